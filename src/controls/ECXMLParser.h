#pragma once
// The program's own XML reader and writer: a stream or file becomes a tree of TXMLItem (element
// name, attributes, text, CDATA, sub-items), and a tree is written back as indented XML.
//
// The reader is lenient: end tags close the current element whatever their name, unclosed
// elements are closed by the end of input and surplus end tags are ignored. It does tell when a
// document was not whole (cut short, unclosed, surplus end tags, nested too deep): Damage() is
// empty only for a whole document, so a caller can refuse a feed that arrived truncated.
//
// Text is UTF-8 in memory. Text and attribute values are stored unescaped (&lt; &gt; &amp;
// &quot; &apos;, numeric references, and "<br/>" for CR LF); line breaks inside one text are
// dropped and runs of spaces collapsed; the texts of one element around its sub-items are joined
// with CR LF. Processing instructions, comments, DOCTYPE and other "<!...>" markup are skipped;
// the stylesheet reference of the "xml-stylesheet" instruction is kept in StyleSheet().

#include "controls/ECXMLTokenizer.h"

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class TECXMLParser;

// The attributes of an element: name=value entries in document order. Names are looked up
// ignoring ASCII case.
class XmlParams {
public:
    struct Entry {
        std::string name;
        std::string value;
        bool operator==(const Entry &) const = default;
    };

    int Count() const { return static_cast<int>(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    const Entry &operator[](int index) const { return entries_.at(static_cast<std::size_t>(index)); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    int IndexOfName(std::string_view name) const; // -1 when absent
    bool Has(std::string_view name) const { return IndexOfName(name) >= 0; }
    // The value of the first entry of that name; empty when absent.
    std::string Value(std::string_view name) const;
    // Sets the value of the first entry of that name, or appends one; an empty value removes it.
    void SetValue(std::string_view name, std::string value);
    void Add(std::string name, std::string value);
    void Clear() { entries_.clear(); }

    bool operator==(const XmlParams &) const = default;

private:
    std::vector<Entry> entries_;
};

class TXMLItem {
public:
    explicit TXMLItem(TECXMLParser *owner = nullptr);
    ~TXMLItem();
    TXMLItem(const TXMLItem &) = delete;
    TXMLItem &operator=(const TXMLItem &) = delete;

    const std::string &Name() const { return name_; }
    void SetName(std::string name);
    const std::string &Text() const { return text_; }
    void SetText(std::string text);
    const std::string &CData() const { return cdata_; }
    void SetCData(std::string cdata);
    const XmlParams &Params() const { return params_; }
    void SetParams(XmlParams params);

    TXMLItem *Parent() const { return parent_; }
    // Moves the item from its parent's sub-items to the end of newParent's. Throws
    // std::invalid_argument for no parent, for a root item, or for the item itself or one of its
    // sub-items (the tree would become a loop).
    void SetParent(TXMLItem *newParent);

    int SubItemCount() const { return static_cast<int>(items_.size()); }
    int Count() const { return SubItemCount(); }
    // Throws std::out_of_range for a wrong index.
    TXMLItem *SubItem(int index) const;

    // The names from the root down to this item, each followed by "/".
    std::string FullName() const;

    bool Formatted() const { return formatted_; }
    void SetFormatted(bool formatted) { formatted_ = formatted; }
    TECXMLParser *Owner() const { return owner_; }

    // Deletes every sub-item and clears Params, Name, Text and CData, without change events.
    void Clear();
    // A new sub-item at the end.
    TXMLItem *New();
    void Delete(int index);
    // Moves a sub-item of this item to newIndex (clamped to the list).
    void Move(TXMLItem *item, int newIndex);
    int IndexOf(const TXMLItem *item) const;
    // The first sub-item from startIndex whose name equals `name` ignoring case; -1 when none.
    int IndexOfName(std::string_view name, int startIndex = 0) const;

    // The item at a path of names ("a/b", "/root/a/b" from the root); items missing on the way
    // are created. Null for an empty path.
    TXMLItem *ItemByPath(std::string_view path);

    // The item and its subtree as XML at indentation `level`. An item without a name is no
    // element and writes nothing.
    std::string WriteItem(int level);
    std::string AsXMLText() { return WriteItem(0); }

private:
    friend class TECXMLParser;
    void changed();
    void setOwnerTree(TECXMLParser *owner);
    std::string startTagText() const;
    void writeTo(std::string &out, int level);

    std::string name_;
    std::string text_;
    std::string cdata_;
    XmlParams params_;
    TXMLItem *parent_ = nullptr;
    std::vector<std::unique_ptr<TXMLItem>> items_;
    TECXMLParser *owner_ = nullptr;
    bool formatted_ = true;
    bool notify_ = true;
};

class TECXMLParser {
public:
    // Elements nested deeper than this are kept as sub-items of the deepest allowed element.
    static constexpr int kMaxDepth = 512;

    TECXMLParser();
    ~TECXMLParser();
    TECXMLParser(const TECXMLParser &) = delete;
    TECXMLParser &operator=(const TECXMLParser &) = delete;

    // The document element itself.
    TXMLItem *RootItem() const { return root_.get(); }

    const std::string &StyleSheet() const { return styleSheet_; }
    void SetStyleSheet(std::string fileName) { styleSheet_ = std::move(fileName); }
    bool DefaultLargeTokenizer() const { return defaultLargeTokenizer_; }
    void SetDefaultLargeTokenizer(bool on) { defaultLargeTokenizer_ = on; }
    bool CrLfInAsString() const { return root_->Formatted(); }
    void SetCrLfInAsString(bool on) { root_->SetFormatted(on); }
    bool EventsEnabled() const { return eventsEnabled_; }
    void SetEventsEnabled(bool on) { eventsEnabled_ = on; }

    // Events. The Before* handlers may set Allow to false to stop the operation.
    std::function<void(TECXMLParser &sender, TXMLItem &item)> XMLItemChanged;
    std::function<void(TECXMLParser &sender)> OnLoaded;
    std::function<void(TECXMLParser &sender)> OnCleared;
    std::function<void(TECXMLParser &sender)> OnSaved;
    std::function<void(TECXMLParser &sender, bool &allow)> BeforeLoad;
    std::function<void(TECXMLParser &sender, bool &allow)> BeforeSave;
    std::function<void(TECXMLParser &sender, bool &allow)> BeforeClear;

    // Loads from the stream's current position. A parser error makes the load start again from
    // that position with the whole-stream tokenizer; other exceptions pass to the caller.
    void LoadFromStream(std::istream &stream);
    // Throws std::runtime_error when the file cannot be opened.
    void LoadFromFile(const std::string &fileName);
    // Builds the tree into the root from the tokens (the root is cleared first).
    void LoadFromTokenizer(TXMLTokenizer &tokenizer);

    // Empty when the last load read a whole document; otherwise what was wrong with it
    // ("<what> on line <n>", the first problem met).
    const std::string &Damage() const { return damage_; }

    // The declaration, the stylesheet line (unless noStyleSheet or StyleSheet is blank) and the
    // root at indentation 2.
    void SaveToStream(std::ostream &stream, bool noStyleSheet = false);
    // Writes the file atomically; no stylesheet line for a ".xsl" file. Throws
    // std::runtime_error when the file cannot be written.
    void SaveToFile(const std::string &fileName);

    void Clear();

private:
    friend class TXMLItem;
    void itemChanged(TXMLItem &item);
    bool allowed(const std::function<void(TECXMLParser &, bool &)> &before);
    std::string documentText(bool noStyleSheet);
    void loadWith(std::istream &stream, bool large);

    std::unique_ptr<TXMLItem> root_;
    std::string styleSheet_;
    std::string damage_;
    bool defaultLargeTokenizer_ = false;
    bool eventsEnabled_ = true;
    bool loading_ = false;
};

// Forwards loading and saving to its primary document.
class TXMLGhost {
public:
    TECXMLParser *PrimaryDocument() const { return primary_; }
    void SetPrimaryDocument(TECXMLParser *document) { primary_ = document; }

    // Nothing happens without a primary document.
    void LoadFromStream(std::istream &stream);
    void LoadFromFile(const std::string &fileName);
    void SaveToStream(std::ostream &stream, bool noStyleSheet = false);
    void SaveToFile(const std::string &fileName);

private:
    TECXMLParser *primary_ = nullptr;
};

// "&" "<" ">" and the double quote as entities, CR LF as "<br/>".
std::string EscapeXML(std::string_view text);
// "<br/>" as CR LF; &lt; &gt; &quot; &apos; &amp; and numeric references (&#N; &#xH;) decoded
// once. A reference that names no character is kept as written.
std::string UnescapeXML(std::string_view text);
// The element name of a (normalised) start or empty tag.
std::string TagName(std::string_view token);
// The attributes of a (normalised) start or empty tag.
XmlParams ParseAttributes(std::string_view token);
