/*
 * Reads XML into a tree of items, lets callers edit the tree and writes it back as text. Loading
 * pulls tokens one by one, turns tags into items through TagName and ParseAttributes, and answers
 * malformed structure by recording the first problem in damage_ and going on. A parent owns its
 * children through its list and the parser owns the root, while plain pointers lead back to parent
 * and parser. Item setters report through changed() to the parser, which stays silent while
 * loading_ is set. Writing walks the tree recursively and escapes text in the form that
 * UnescapeXML reverses.
 */
#include "controls/ECXMLParser.h"

#include "platform/paths.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Folds only A to Z and ignores the locale, so the bytes of a multi-byte UTF-8 character pass
// unchanged.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads b for as long as a runs.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

// The result is as long as the input, so a position found in it is valid in the original too;
// LoadFromTokenizer relies on that.
std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Bytes 1 to 32 count, so tabs and line breaks are blank but a zero byte is not.
bool isBlank(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 32;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Splits the code point into six-bit groups behind a lead byte that tells the length. 0xE9 gives
// C3 A9: 0xE9 >> 6 is 3 and the low six bits are 0x29. Surrogates and values above 0x10FFFF are
// not checked, so the caller must exclude them, as numericReference does.
void appendUtf8(std::string &out, unsigned long cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The character a numeric reference body ("#39", "#x27") names; 0 when none a document may hold.
unsigned long numericReference(std::string_view body)
{
    if (body.size() < 2 || body[0] != '#')
        return 0;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    // Eight digits keep the sum within 32 bits in either base; the largest is FFFFFFFF.
    if (digits.empty() || digits.size() > 8)
        return 0;
    unsigned long cp = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        // For "#x27" this is 2 * 16 + 7 = 39, the same apostrophe as "#39".
        cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
    }
    // These are the characters XML 1.0 permits. Zero is not among them, so it can serve as the
    // failure result.
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    return allowed ? cp : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Escaping

std::string EscapeXML(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Only the pair CR LF becomes a break tag, which UnescapeXML turns back into the pair; a
        // lone CR or LF is copied. A break tag already in the text has its bracket escaped and
        // cannot be mistaken for one.
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                out += "<br/>";
                ++i;
            } else {
                out.push_back(c);
            }
            break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Works in one pass and never looks at decoded output again, so an escaped ampersand followed by
// "lt;" yields the four characters of that entity, not a bracket. A reference that is unknown,
// unterminated or out of range is copied as it stands.
std::string UnescapeXML(std::string_view text)
{
    static constexpr struct {
        std::string_view name;
        char value;
    } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"amp", '&'}};

    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '<' && text.compare(i, 5, "<br/>") == 0) {
            out += "\r\n";
            i += 5;
            continue;
        }
        if (c == '&') {
            const std::size_t semi = text.find(';', i + 1);
            // Allows eleven characters between "&" and ";", enough for "#x" and eight digits, so a
            // stray ampersand is not paired with a distant semicolon.
            if (semi != std::string_view::npos && semi - i <= 12) {
                const std::string_view body = text.substr(i + 1, semi - i - 1);
                bool done = false;
                for (const auto &entity : kNamed)
                    if (body == entity.name) {
                        out.push_back(entity.value);
                        done = true;
                        break;
                    }
                if (!done)
                    if (const unsigned long cp = numericReference(body)) {
                        appendUtf8(out, cp);
                        done = true;
                    }
                if (done) {
                    i = semi + 1;
                    continue;
                }
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

std::string TagName(std::string_view token)
{
    if (token.empty())
        return {};
    std::string_view rest = token.substr(1);
    // The blank is tried before the slash because an attribute value may hold a slash: with
    // href="x/y" in the tag, the name still ends at the blank. Only a tag without a blank is cut
    // at its slash or closing bracket.
    std::size_t end = rest.find(' ');
    if (end == std::string_view::npos)
        end = rest.find('/');
    if (end == std::string_view::npos)
        end = rest.empty() ? 0 : rest.size() - (rest.back() == '>' ? 1 : 0);
    return std::string(rest.substr(0, end));
}

XmlParams ParseAttributes(std::string_view token)
{
    XmlParams params;
    const std::size_t space = token.find(' ');
    if (space == std::string_view::npos)
        return params;
    std::string_view part = token.substr(space + 1);
    if (part.size() >= 2 && part.substr(part.size() - 2) == "/>")
        part.remove_suffix(2);
    else if (!part.empty() && part.back() == '>')
        part.remove_suffix(1);

    // Split at the blanks outside quotes; a quote only ends at the same quote character.
    std::vector<std::string_view> pieces;
    char quote = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ' ') {
            pieces.push_back(part.substr(from, i - from));
            from = i + 1;
        }
    }
    // The last piece has no blank behind it. An unclosed quote also ends here, with the rest of
    // the tag as one piece.
    pieces.push_back(part.substr(from));

    for (std::string_view piece : pieces) {
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view name = trimmed(piece.substr(0, eq));
        // Of two attributes with the same name, compared without regard to case, the first stored
        // one wins.
        if (name.empty() || params.Has(name))
            continue;
        std::string_view value = trimmed(piece.substr(eq + 1));
        // Double quotes around the value go; single quotes stay.
        if (!value.empty() && value.front() == '"')
            value.remove_prefix(1);
        if (!value.empty() && value.back() == '"')
            value.remove_suffix(1);
        // Quotes and blanks are stripped before decoding, so a quote or blank written as a
        // character reference survives at either end of the value.
        value = trimmed(value);
        // An attribute without a value is not stored, in line with SetValue, where an empty value
        // removes the entry.
        if (value.empty())
            continue;
        params.Add(std::string(name), UnescapeXML(value));
    }
    return params;
}

// ---------------------------------------------------------------------------------------------
// XmlParams

int XmlParams::IndexOfName(std::string_view name) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (sameIgnoringCase(entries_[i].name, name))
            return static_cast<int>(i);
    return -1;
}

std::string XmlParams::Value(std::string_view name) const
{
    const int i = IndexOfName(name);
    // A missing name gives an empty string; IndexOfName tells whether an entry exists.
    return i < 0 ? std::string() : entries_[static_cast<std::size_t>(i)].value;
}

// An existing entry is overwritten in place and keeps its position, a new one goes to the end, and
// an empty value erases the entry.
void XmlParams::SetValue(std::string_view name, std::string value)
{
    const int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            entries_.erase(entries_.begin() + i);
    } else if (i >= 0) {
        entries_[static_cast<std::size_t>(i)].value = std::move(value);
    } else {
        entries_.push_back({std::string(name), std::move(value)});
    }
}

// Appends without looking for a duplicate, so a caller that wants unique names checks first, as
// ParseAttributes does.
void XmlParams::Add(std::string name, std::string value)
{
    entries_.push_back({std::move(name), std::move(value)});
}

// ---------------------------------------------------------------------------------------------
// TXMLItem

TXMLItem::TXMLItem(TECXMLParser *owner) : owner_(owner) {}

TXMLItem::~TXMLItem()
{
    // Freed without recursion, however deep the tree.
    notify_ = false;
    std::vector<std::unique_ptr<TXMLItem>> pending = std::move(items_);
    while (!pending.empty()) {
        std::unique_ptr<TXMLItem> item = std::move(pending.back());
        pending.pop_back();
        item->notify_ = false;
        // Moving the children out leaves the item with an empty list, so its own destructor, run
        // at the end of this pass, has nothing to descend into.
        for (auto &sub : item->items_)
            pending.push_back(std::move(sub));
        item->items_.clear();
    }
}

void TXMLItem::changed()
{
    if (notify_ && owner_ != nullptr)
        owner_->itemChanged(*this);
}

void TXMLItem::SetName(std::string name)
{
    name_ = std::move(name);
    changed();
}

void TXMLItem::SetText(std::string text)
{
    text_ = std::move(text);
    changed();
}

void TXMLItem::SetCData(std::string cdata)
{
    cdata_ = std::move(cdata);
    changed();
}

void TXMLItem::SetParams(XmlParams params)
{
    params_ = std::move(params);
    changed();
}

// Needed when an item moves into another parser's tree: everything below it must report to the new
// owner. The explicit list keeps a deep tree off the call stack.
void TXMLItem::setOwnerTree(TECXMLParser *owner)
{
    std::vector<TXMLItem *> pending{this};
    while (!pending.empty()) {
        TXMLItem *item = pending.back();
        pending.pop_back();
        item->owner_ = owner;
        for (auto &sub : item->items_)
            pending.push_back(sub.get());
    }
}

// Moves the item, with everything below it, to the end of newParent's list. The checks precede the
// first change, so a refused move leaves the tree as it was. An item without a parent cannot be
// moved, and none can be detached.
void TXMLItem::SetParent(TXMLItem *newParent)
{
    if (newParent == parent_)
        return;
    if (newParent == nullptr || parent_ == nullptr)
        throw std::invalid_argument("TXMLItem::SetParent: an item moves only between parents");
    // Starts at newParent itself, so an item cannot become its own parent either. A cycle would
    // cut the subtree off from the root and make upward walks endless.
    for (const TXMLItem *up = newParent; up != nullptr; up = up->parent_)
        if (up == this)
            throw std::invalid_argument("TXMLItem::SetParent: the new parent is inside the item");
    TXMLItem *oldParent = parent_;
    auto it = std::find_if(oldParent->items_.begin(), oldParent->items_.end(),
                           [this](const auto &p) { return p.get() == this; });
    // Ownership is taken before the erase, which would otherwise destroy this item inside its own
    // method.
    std::unique_ptr<TXMLItem> self = std::move(*it);
    oldParent->items_.erase(it);
    parent_ = newParent;
    setOwnerTree(newParent->owner_);
    newParent->items_.push_back(std::move(self));
    // Reported last, when both lists, the parent link and the owner agree.
    oldParent->changed();
    newParent->changed();
}

TXMLItem *TXMLItem::SubItem(int index) const
{
    // A negative index turns into a huge unsigned value, so at() throws std::out_of_range for it
    // as well.
    return items_.at(static_cast<std::size_t>(index)).get();
}

// Collects the items up to the root and joins the names in reverse. Item b under a under doc gives
// "doc/a/b/", with a closing slash but no leading one, so ItemByPath would read it as relative.
std::string TXMLItem::FullName() const
{
    std::vector<const TXMLItem *> chain;
    for (const TXMLItem *up = this; up != nullptr; up = up->parent_)
        chain.push_back(up);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        out += (*it)->name_ + "/";
    return out;
}

// Empties the item without a change event; its parent and owner stay. The former notify_ value is
// put back, so an item that was muted stays muted. Pointers to items below it become invalid.
void TXMLItem::Clear()
{
    const bool was = notify_;
    notify_ = false;
    items_.clear();
    params_.Clear();
    name_.clear();
    text_.clear();
    cdata_.clear();
    notify_ = was;
}

// The tree keeps ownership of the returned item. Its parent link is set before the change is
// reported, so a handler can walk up from it.
TXMLItem *TXMLItem::New()
{
    auto item = std::make_unique<TXMLItem>(owner_);
    item->parent_ = this;
    TXMLItem *raw = item.get();
    items_.push_back(std::move(item));
    changed();
    return raw;
}

void TXMLItem::Delete(int index)
{
    if (index < 0 || index >= SubItemCount())
        throw std::out_of_range("TXMLItem::Delete: index out of range");
    // Destroys the item with everything under it, so pointers into that subtree are dead before
    // the change is reported.
    items_.erase(items_.begin() + index);
    changed();
}

void TXMLItem::Move(TXMLItem *item, int newIndex)
{
    const int from = IndexOf(item);
    if (from < 0)
        return;
    std::unique_ptr<TXMLItem> moving = std::move(items_[static_cast<std::size_t>(from)]);
    items_.erase(items_.begin() + from);
    // The index counts in the list without the moved item. With a, b, c, moving a to 2 gives b, c,
    // a; larger values also mean the end and negative ones the start.
    newIndex = std::clamp(newIndex, 0, SubItemCount());
    items_.insert(items_.begin() + newIndex, std::move(moving));
}

int TXMLItem::IndexOf(const TXMLItem *item) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

// Passing the last result plus one finds the next item of the same name. A negative start counts
// as zero, and one past the end gives -1.
int TXMLItem::IndexOfName(std::string_view name, int startIndex) const
{
    for (int i = std::max(startIndex, 0); i < SubItemCount(); ++i)
        if (sameIgnoringCase(items_[static_cast<std::size_t>(i)]->name_, name))
            return i;
    return -1;
}

// Follows names parted by slashes and creates each one it does not find, so a lookup can change
// the tree and only an empty path gives null. A leading slash starts at the root, otherwise the
// walk starts at this item. With root doc, "/doc/a/b" finds or makes a under doc, then b under a.
TXMLItem *TXMLItem::ItemByPath(std::string_view path)
{
    if (path.empty())
        return nullptr;
    if (path == "/") {
        TXMLItem *root = this;
        while (root->parent_ != nullptr)
            root = root->parent_;
        return root;
    }
    if (path.back() == '/')
        path.remove_suffix(1);
    TXMLItem *item = this;
    if (!path.empty() && path.front() == '/') {
        while (item->parent_ != nullptr)
            item = item->parent_;
        // The first name is skipped without being compared, so "/x/a" and "/doc/a" lead to the
        // same item.
        path.remove_prefix(1);
        // The first name is the root's own.
        const std::size_t slash = path.find('/');
        if (slash == std::string_view::npos)
            return item;
        path.remove_prefix(slash + 1);
    }
    if (path.empty())
        return item;
    for (;;) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        const int index = item->IndexOfName(name);
        if (index >= 0) {
            item = item->SubItem(index);
        } else {
            // The item joins the tree nameless and is named afterwards, so a change handler can
            // meet it with an empty name.
            TXMLItem *made = item->New();
            made->SetName(std::string(name));
            item = made;
        }
        if (slash == std::string_view::npos)
            return item;
        path.remove_prefix(slash + 1);
    }
}

std::string TXMLItem::startTagText() const
{
    std::string out = name_;
    for (const auto &param : params_) {
        // Inside a tag a line break or tab would read back as a blank and "<br/>" would end the
        // tag: they go as character references.
        std::string value;
        for (const char c : EscapeXML(param.value)) {
            switch (c) {
            case '\t': value += "&#9;"; break;
            case '\n': value += "&#10;"; break;
            case '\r': value += "&#13;"; break;
            default: value.push_back(c);
            }
        }
        // EscapeXML has escaped the bracket of any break tag in the value itself, so the ones
        // found here all stand for CR LF.
        std::size_t at = 0;
        while ((at = value.find("<br/>", at)) != std::string::npos)
            value.replace(at, 5, "&#13;&#10;");
        out += " " + param.name + "=\"" + value + "\"";
    }
    return out;
}

std::string TXMLItem::WriteItem(int level)
{
    std::string out;
    writeTo(out, level);
    return out;
}

// Appends the whole subtree to one string. The order is start tag, text, CDATA, then children, so
// text read from between two children comes out ahead of both.
void TXMLItem::writeTo(std::string &out, int level)
{
    if (name_.empty())
        return; // "<>" or "</>" would read back as other markup
    const std::string_view end = formatted_ ? "\r\n" : "";
    // Unformatted output has no line ends and no further indent per level, but the starting level
    // still applies.
    const int step = formatted_ ? 2 : 0;
    const std::string indent(static_cast<std::size_t>(std::max(level, 0)), ' ');
    const std::string inner(static_cast<std::size_t>(std::max(level + step, 0)), ' ');
    const bool noText = trimmed(text_).empty();

    out += indent + "<" + startTagText() + ">";
    out += end;
    if (!noText) {
        out += inner + EscapeXML(text_);
        out += end;
    }
    if (!cdata_.empty()) {
        out += inner + "<![CDATA[" + cdata_ + "]]>";
        out += end;
    }
    for (auto &sub : items_) {
        // The setting of the item where writing began overwrites that of everything written below
        // it.
        sub->formatted_ = formatted_;
        sub->writeTo(out, level + step);
    }
    out += indent + "</" + name_ + ">";
    out += end;
}

// ---------------------------------------------------------------------------------------------
// TECXMLParser

TECXMLParser::TECXMLParser() : root_(std::make_unique<TXMLItem>(this)) {}

TECXMLParser::~TECXMLParser() = default;

void TECXMLParser::itemChanged(TXMLItem &item)
{
    if (eventsEnabled_ && !loading_ && XMLItemChanged)
        XMLItemChanged(*this, item);
}

// The hook receives true and may set it to false to veto the action. Without a hook the action
// goes ahead.
bool TECXMLParser::allowed(const std::function<void(TECXMLParser &, bool &)> &before)
{
    bool allow = true;
    if (before)
        before(*this, allow);
    return allow;
}

void TECXMLParser::LoadFromTokenizer(TXMLTokenizer &tokenizer)
{
    // No change events while the tree is built.
    struct Loading {
        // The destructor resets the flag, so an exception from the tokenizer does not leave change
        // events switched off.
        bool &flag;
        explicit Loading(bool &f) : flag(f) { flag = true; }
        ~Loading() { flag = false; }
    } loading(loading_);

    TXMLItem *root = root_.get();
    // The root object is emptied and reused: pointers to it stay valid across a load, those to
    // items below it do not.
    root->Clear();
    damage_.clear();
    const auto note = [&](const std::string &what) {
        // Keeps the first problem only, since later ones may just follow from it.
        if (damage_.empty())
            damage_ = what + " on line " + std::to_string(tokenizer.TokenLine());
    };

    TXMLItem *current = root;
    bool rootSeen = false;
    int depth = 0;    // open elements, the root included
    int overflow = 0; // open elements beyond kMaxDepth, kept flat
    const auto addChild = [&](const std::string &token) {
        TXMLItem *item = current->New();
        item->name_ = TagName(token);
        item->params_ = ParseAttributes(token);
        return item;
    };

    for (TXMLTokenKind kind; (kind = tokenizer.NextToken()) != TXMLTokenKind::EndOfInput;) {
        if (tokenizer.TokenCut())
            note("input ends inside markup");
        switch (kind) {
        case TXMLTokenKind::Declaration: {
            const std::string token = tokenizer.TokenString();
            // Upper case serves the search alone; the value is cut from the original token at the
            // same positions.
            const std::string upper = upperAscii(token);
            if (upper.find("XML-STYLESHEET") == std::string::npos)
                break;
            std::size_t at = upper.find("HREF=");
            if (at == std::string::npos)
                break;
            at += 5;
            char quote = '"';
            if (at < token.size() && (token[at] == '"' || token[at] == '\'')) {
                quote = token[at];
                ++at;
            }
            // The value ends at the kind of quote that opened it, or with the token if that quote
            // is missing.
            const std::size_t close = token.find(quote, at);
            styleSheet_ = token.substr(at, close == std::string::npos ? std::string::npos : close - at);
            break;
        }
        case TXMLTokenKind::Text: {
            if (depth == 0)
                note("text outside the document element");
            std::string text = UnescapeXML(tokenizer.TokenString());
            // Runs of text in one item, for instance before and after a child, are joined with a
            // line break. A blank earlier run is replaced.
            if (trimmed(current->text_).empty())
                current->text_ = std::move(text);
            else
                current->text_ += "\r\n" + text;
            break;
        }
        case TXMLTokenKind::StartTag: {
            const std::string token = tokenizer.TokenString();
            // The first element fills the existing root instead of becoming its child, so current
            // stays on the root while depth becomes 1.
            if (!rootSeen) {
                rootSeen = true;
                root->name_ = TagName(token);
                root->params_ = ParseAttributes(token);
                depth = 1;
                break;
            }
            if (depth == 0)
                note("element after the document element");
            // Past the limit current no longer descends: elements become its children and are
            // counted in overflow. Two starts past the limit make overflow 2, and two end tags
            // bring it back to 0 before current moves again. This also bounds the recursion of
            // writeTo for a loaded tree.
            if (depth >= kMaxDepth) {
                note("elements nested too deep");
                addChild(token);
                ++overflow;
                break;
            }
            current = addChild(token);
            ++depth;
            break;
        }
        case TXMLTokenKind::EndTag:
            // End tags are matched by count, not by name. After its own end tag the root stays
            // current, so stray content that follows is attached to it.
            if (overflow > 0) {
                --overflow;
            } else if (depth == 0) {
                note("surplus end tag");
            } else {
                --depth;
                if (current != root)
                    current = current->parent_;
            }
            break;
        case TXMLTokenKind::EmptyTag: {
            const std::string token = tokenizer.TokenString();
            // A break belongs to text, not to the structure, so it makes no item and cannot become
            // the root.
            if (sameIgnoringCase(token, "<br/>"))
                break;
            if (!rootSeen) {
                // A document that is one empty element.
                rootSeen = true;
                root->name_ = TagName(token);
                root->params_ = ParseAttributes(token);
                // depth stays 0 because the element is already closed, so elements that follow are
                // noted as standing after it.
                break;
            }
            if (depth == 0)
                note("element after the document element");
            addChild(token);
            break;
        }
        case TXMLTokenKind::CData: {
            const std::string raw = tokenizer.RawToken();
            std::string_view content(raw);
            // The opening marker has nine characters and the closing one three; a cut token has
            // lost its end, so nothing is taken off there. Several sections in one item are joined
            // directly.
            content.remove_prefix(9);
            if (!tokenizer.TokenCut() && content.size() >= 3)
                content.remove_suffix(3);
            current->cdata_ += content;
            break;
        }
        case TXMLTokenKind::Comment:
        case TXMLTokenKind::Markup:
        case TXMLTokenKind::EndOfInput:
            break;
        }
    }
    if (!rootSeen)
        note("no document element");
    else if (depth > 0)
        note("unclosed element <" + current->name_ + ">");
}

void TECXMLParser::loadWith(std::istream &stream, bool large)
{
    std::unique_ptr<TXMLTokenizer> tokenizer;
    if (large)
        tokenizer = std::make_unique<TXMLLargeTokenizer>(stream);
    else
        tokenizer = std::make_unique<TXMLTokenizer>(stream);
    LoadFromTokenizer(*tokenizer);
}

void TECXMLParser::LoadFromStream(std::istream &stream)
{
    const std::istream::pos_type start = stream.tellg();
    if (start == std::istream::pos_type(-1)) {
        // Not seekable: read it whole first, so a second pass stays possible.
        std::stringstream copy;
        if (stream.rdbuf() != nullptr)
            copy << stream.rdbuf();
        // Copying sets a failure flag when the input was empty, and seekg would then do nothing.
        copy.clear();
        copy.seekg(0);
        // The nested call sees a seekable stream and takes the normal path. BeforeLoad is asked
        // only there, so once per load.
        if (copy.tellg() != std::istream::pos_type(-1))
            LoadFromStream(copy);
        return;
    }
    if (!allowed(BeforeLoad))
        return;
    try {
        loadWith(stream, defaultLargeTokenizer_);
    } catch (const XmlParseError &) {
        // The failed pass may have left the stream at its end, so its flags are cleared before
        // going back to where this load began, which need not be position 0. The half-built tree
        // is emptied by the next pass. A second parse error reaches the caller and skips OnLoaded.
        stream.clear();
        stream.seekg(start);
        loadWith(stream, true);
    }
    if (OnLoaded)
        OnLoaded(*this);
}

void TECXMLParser::LoadFromFile(const std::string &fileName)
{
    // Binary mode keeps CR LF pairs intact and makes the position used for a second pass exact.
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot open file \"" + fileName + "\"");
    LoadFromStream(file);
}

std::string TECXMLParser::documentText(bool noStyleSheet)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO8859-1\" ?>\r\n";
    if (!noStyleSheet && !trimmed(styleSheet_).empty())
        out += "<?xml-stylesheet type=\"text/xsl\" href=\"" + styleSheet_ + "\"?>\r\n";
    // The root is indented by two blanks and, in formatted output, each level below by two more.
    out += root_->WriteItem(2);
    return out;
}

void TECXMLParser::SaveToStream(std::ostream &stream, bool noStyleSheet)
{
    if (!allowed(BeforeSave))
        return;
    stream << documentText(noStyleSheet);
    if (OnSaved)
        OnSaved(*this);
}

void TECXMLParser::SaveToFile(const std::string &fileName)
{
    if (!allowed(BeforeSave))
        return;
    const std::size_t dot = fileName.rfind('.');
    // A slash after the last dot means the dot belongs to a folder, as in "dir.xsl/data". A name
    // ending in .xsl, in any letter case, is saved without the stylesheet line.
    const bool xsl = dot != std::string::npos && fileName.find('/', dot) == std::string::npos &&
                     upperAscii(fileName.substr(dot)) == ".XSL";
    std::string error;
    // A failed write throws, so OnSaved is reached only after a successful one.
    if (!paths::writeFileAtomic(fileName, documentText(xsl), 0600, &error))
        throw std::runtime_error("Cannot write file \"" + fileName + "\": " + error);
    if (OnSaved)
        OnSaved(*this);
}

void TECXMLParser::Clear()
{
    if (!allowed(BeforeClear))
        return;
    // The root object survives, emptied, and no change event is raised; OnCleared is the only
    // notice.
    root_->Clear();
    if (OnCleared)
        OnCleared(*this);
}

// ---------------------------------------------------------------------------------------------
// TXMLGhost

void TXMLGhost::LoadFromStream(std::istream &stream)
{
    // Passes the call to the primary parser, whose hooks, events and exceptions apply, and does
    // nothing when there is none. The other three methods follow the same rule.
    if (primary_ != nullptr)
        primary_->LoadFromStream(stream);
}

void TXMLGhost::LoadFromFile(const std::string &fileName)
{
    if (primary_ != nullptr)
        primary_->LoadFromFile(fileName);
}

void TXMLGhost::SaveToStream(std::ostream &stream, bool noStyleSheet)
{
    if (primary_ != nullptr)
        primary_->SaveToStream(stream, noStyleSheet);
}

void TXMLGhost::SaveToFile(const std::string &fileName)
{
    if (primary_ != nullptr)
        primary_->SaveToFile(fileName);
}
