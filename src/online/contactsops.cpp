/*
 * Reads the Google groups and contacts feeds into text files of the data folder, and posts the
 * address book's batch feeds. A user's read runs the groups feed first and then the contacts feed:
 * XMLLoaded parses the loaded pages and moves ContactsPhase from 0 to 1, which makes
 * ReadGoogleContacts choose the second feed. Both feeds share readFeed, which fills pages_ for the
 * parsers. An upload posts one prepared file, checks the answer entry by entry, and then asks for
 * the next batch or finishes the step; a finished group upload reads the groups feed again first.
 * The client's ApiOp decides which request is sent and what XMLLoaded does, so it must be set
 * before either runs.
 */
#include "online/contactsops.h"

#include "controls/ECXMLParser.h"
#include "core/records.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QByteArray>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and all other bytes must
// match exactly. The whole name is compared, prefix included: "Entry" equals "entry", but
// "atom:entry" does not.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The first sub-item of that name; null when none (a missing element reads as empty text).
const TXMLItem *child(const TXMLItem &item, std::string_view name)
{
    const int at = item.IndexOfName(name);
    return at < 0 ? nullptr : item.SubItem(at);
}

// An attribute's value without the quotes around it (the reader keeps single quotes).
std::string attr(const TXMLItem &item, std::string_view name)
{
    std::string v = item.Params().Value(name);
    // The length test keeps a lone quote from counting as both the opening and the closing one. A
    // quoted 'next' has 6 characters and gives the 4 between the quotes.
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
}

// One line: line breaks and tabs become blanks, then trimmed.
std::string oneLine(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r' || c == '\n' || c == '\t') {
            // A CRLF pair counts as one break and gives one blank, while two line feeds in a row
            // give two.
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return std::string(TrimBlanks(out));
}

// Takes the first match at both levels, so a contact with several postal addresses gives only its
// first. A missing level gives empty text, which the caller drops.
std::string childText(const TXMLItem &item, std::string_view name, std::string_view sub)
{
    const TXMLItem *c = child(item, name);
    if (!c) return {};
    const TXMLItem *s = child(*c, sub);
    return s ? oneLine(s->Text()) : std::string();
}

// Every attribute value of the element, for the "contains" tests of a phone number's kind.
std::string attributeText(const TXMLItem &item)
{
    std::string all;
    // The blank after each value keeps a search from matching across the end of one value and the
    // start of the next.
    for (const auto &p : item.Params()) all += attr(item, p.name) + " ";
    return all;
}

// Notes: CRLF between lines, nothing else changed.
std::string notesText(std::string_view s)
{
    std::string out;
    bool first = true;
    for (const std::string &line : text::splitLines(s)) {
        if (!first) out += "\r\n";
        out += line;
        first = false;
    }
    return out;
}

bool isEntry(const TXMLItem &item)
{
    return sameName(item.Name(), "entry");
}

// The href of the root's <link rel="next">; empty when none.
std::string nextLink(const TXMLItem &root)
{
    for (int i = 0; i < root.SubItemCount(); ++i) {
        const TXMLItem &link = *root.SubItem(i);
        if (sameName(link.Name(), "link") && attr(link, "rel") == "next") return attr(link, "href");
    }
    return {};
}

// Plus signs are turned into blanks before the percent codes are decoded. In the other order an
// encoded plus would be lost: "a+b%2Bc" must give "a b+c".
std::string percentDecoded(std::string_view s)
{
    QByteArray raw(s.data(), static_cast<qsizetype>(s.size()));
    raw.replace('+', ' ');
    return QByteArray::fromPercentEncoding(raw).toStdString();
}

// "a=1&b=2" as parameters.
TParamList queryParams(std::string_view query)
{
    TParamList params;
    std::size_t pos = 0;
    while (pos < query.size()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string_view::npos) amp = query.size();
        const std::string_view pair = query.substr(pos, amp - pos);
        // Empty pieces, as in "a=1&&b=2", are skipped. The split is at the first "=", so "q=a=b"
        // gives "q" with the value "a=b", and a piece without "=" becomes a name with an empty
        // value.
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos) params.emplace_back(percentDecoded(pair), "");
            else params.emplace_back(percentDecoded(pair.substr(0, eq)), percentDecoded(pair.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return params;
}

} // namespace

// Searches from the end, so an earlier "/base/" in the URL does no harm: "groups/me/base/6f" gives
// "6f". A URL that ends in "/base/" gives empty text, the same as one without it.
std::string FeedBareId(std::string_view url)
{
    constexpr std::string_view base = "/base/";
    const std::size_t at = url.rfind(base);
    if (at == std::string_view::npos) return {};
    return std::string(TrimBlanks(url.substr(at + base.size())));
}

// The id is used as a file name by ParseContacts and stands before the "=" in the index file, so
// path separators, dots and "=" must not get through.
bool IsSafeContactId(std::string_view id)
{
    if (id.empty()) return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

// Appends to the list without clearing it, so calling it once per page gathers the whole feed in
// page order.
void ParseGroupEntries(const TXMLItem &root, TGroupLines &out)
{
    for (int i = 0; i < root.SubItemCount(); ++i) {
        const TXMLItem &entry = *root.SubItem(i);
        if (!isEntry(entry) || child(entry, "gContact:systemGroup")) continue;
        const TXMLItem *id = child(entry, "id");
        const std::string gid = id ? FeedBareId(oneLine(id->Text())) : std::string();
        // A group line is "id=title": an id that could not be read back from it is left out.
        if (gid.empty() || gid.find_first_of("=|") != std::string::npos) continue;
        const TXMLItem *title = child(entry, "title");
        // A group without a title is kept with an empty one and gives the line "id=".
        out.emplace_back(gid, title ? oneLine(title->Text()) : std::string());
    }
}

void ParseContactEntries(const TXMLItem &root, TContactsRead &out)
{
    for (int i = 0; i < root.SubItemCount(); ++i) {
        const TXMLItem &entry = *root.SubItem(i);
        if (!isEntry(entry)) continue;
        const TXMLItem *idItem = child(entry, "id");
        const std::string id = idItem ? FeedBareId(oneLine(idItem->Text())) : std::string();
        if (!IsSafeContactId(id)) continue;

        // Must come before any field is added, because the current line count is then the
        // contact's first line. If the first contact gives 3 lines, its index is 0 and the next
        // contact's is 3. A contact without fields shares its index with the one after it.
        out.MemberIndex.emplace_back(id, static_cast<int>(out.MemberLines.size()));
        // Empty values are left out, so a key that is missing in the file means the contact has no
        // such value. Values are made one line before they get here, since a line break inside one
        // would shift the indexes of all later contacts.
        const auto add = [&out](const char *key, const std::string &value) {
            if (!value.empty()) out.MemberLines.push_back(std::string(key) + "=" + value);
        };
        add("name", childText(entry, "gd:name", "gd:fullName"));
        add("address", childText(entry, "gd:structuredPostalAddress", "gd:formattedAddress"));
        add("office", childText(entry, "gd:organization", "gd:orgName"));
        add("title", childText(entry, "gd:organization", "gd:orgTitle"));

        for (int k = 0; k < entry.SubItemCount(); ++k) {
            const TXMLItem &field = *entry.SubItem(k);
            const std::string &name = field.Name();
            if (sameName(name, "gd:phoneNumber")) {
                const std::string kind = attributeText(field);
                // The tests run in this order over all attribute values together, so "#mobile"
                // wins over "fax". A kind such as "work_fax" gives "fax", and one that matches
                // neither, such as "home", gives "phone".
                const char *key = kind.find("#mobile") != std::string::npos ? "mobile"
                                  : kind.find("fax") != std::string::npos   ? "fax"
                                                                            : "phone";
                add(key, CleanNumber(oneLine(field.Text())));
            } else if (sameName(name, "gd:email")) {
                add("email", oneLine(attr(field, "address")));
            } else if (sameName(name, "gContact:website")) {
                const std::string href = oneLine(attr(field, "href"));
                if (href.find('.') != std::string::npos) add("homepage", href);
            } else if (sameName(name, "gContact:groupMembershipInfo")) {
                // A membership marked as deleted is still listed in the entry; it is passed over
                // and the loop goes on with the next field.
                if (attr(field, "deleted") == "true") continue;
                const std::string gid = FeedBareId(oneLine(attr(field, "href")));
                // Ids of three characters or fewer are left out: "6" gives no line, "6f0a" does.
                if (gid.size() > 3) add("group", gid);
            }
        }

        if (const TXMLItem *content = child(entry, "content")) out.Notes[id] = notesText(content->Text());
    }
}

// Entries are matched to the batch by order alone: the third entry of the reply is taken as the
// answer to position 2 of the batch sent.
std::vector<TBatchFailure> ParseBatchReply(const std::string &reply, int entriesSent)
{
    TECXMLParser xml;
    std::istringstream in(reply);
    xml.LoadFromStream(in);
    if (!xml.Damage().empty() || !sameName(xml.RootItem()->Name(), "feed"))
        throw std::runtime_error("the batch reply cannot be read");
    std::vector<TBatchFailure> failures;
    int position = 0;
    const TXMLItem &root = *xml.RootItem();
    for (int i = 0; i < root.SubItemCount(); ++i) {
        const TXMLItem &entry = *root.SubItem(i);
        if (!isEntry(entry)) continue;
        const TXMLItem *status = child(entry, "batch:status");
        const std::string codeText = status ? attr(*status, "code") : std::string();
        int code = 0;
        try {
            // A missing, empty or non-numeric code makes stoi throw and becomes 0. That lies
            // outside 200 to 299, so an entry without a readable status is reported as failed and
            // not taken as done.
            code = std::stoi(codeText);
        } catch (...) {
            code = 0;
        }
        if (code < 200 || code > 299) {
            std::string reason = status ? oneLine(attr(*status, "reason")) : std::string();
            if (reason.empty()) reason = "no status";
            failures.push_back({position, code, reason});
        }
        // Counts successes and failures alike, but no other elements of the feed, so a link or
        // title between entries does not shift the positions.
        ++position;
    }
    if (position < entriesSent) throw std::runtime_error("the batch reply does not answer every entry");
    return failures;
}

std::vector<std::pair<int, std::string>> BatchFailureTexts(const std::vector<TBatchFailure> &failures)
{
    std::vector<std::pair<int, std::string>> texts;
    for (const TBatchFailure &f : failures) texts.emplace_back(f.Position, std::to_string(f.Code) + " " + f.Reason);
    return texts;
}

// Uses the same entry test as ParseBatchReply, so the number sent and the number answered can be
// compared.
int CountBatchEntries(const std::string &feed)
{
    TECXMLParser xml;
    std::istringstream in(feed);
    xml.LoadFromStream(in);
    int n = 0;
    const TXMLItem &root = *xml.RootItem();
    for (int i = 0; i < root.SubItemCount(); ++i)
        if (isEntry(*root.SubItem(i))) ++n;
    return n;
}

// ---- the operations ----

TGoogleContactsOps::TGoogleContactsOps(TNavigateClient &client) : nav_(client)
{
    // The callbacks hold this object's address, which is why the class cannot be copied and the
    // destructor takes them back.
    nav_.RegisterOperation(opReadGoogleContacts, [this] { ReadGoogleContacts(); });
    nav_.RegisterOperation(opUploadGroupBatch, [this] { UploadGroupBatch(); });
    nav_.RegisterOperation(opUploadContactBatch, [this] { UploadContactBatch(); });
}

TGoogleContactsOps::~TGoogleContactsOps()
{
    for (std::uint8_t op : {opReadGoogleContacts, opUploadGroupBatch, opUploadContactBatch})
        nav_.RegisterOperation(op, {});
}

void TGoogleContactsOps::StartRead()
{
    // A finished read leaves ContactsPhase at 1, so without this reset the next read would skip
    // the groups feed.
    nav_.ContactsPhase = 0;
    ReadGoogleContacts();
}

void TGoogleContactsOps::ReadGoogleContacts()
{
    // Nothing here changes ContactsPhase before this return, so when the operation is run again it
    // goes on with the feed that was due.
    if (!nav_.BeginGoogleOperation(opReadGoogleContacts)) return;
    if (nav_.ContactsPhase == 1) ReadContactsFeed();
    else ReadGroupsFeed();
}

void TGoogleContactsOps::ReadGroupsFeed()
{
    // The read, or (after a group upload) the groups feed read again by that operation.
    nav_.ContactsPhase = 0;
    // The request index depends on the operation: the group upload has its batch post at index 0
    // and the groups feed at 1, while the read has the groups feed at 0.
    readFeed(nav_.ApiOp == opUploadGroupBatch ? 1 : 0);
    XMLLoaded();
    if (readContactsNext_) {
        // Not inside the load of the groups feed: the contacts feed is a read of its own.
        readContactsNext_ = false;
        // XMLLoaded has set ContactsPhase to 1 by now, so this call takes the contacts branch. The
        // flag is cleared first, or a later groups read after an upload would start a contacts
        // read too.
        ReadGoogleContacts();
    }
}

void TGoogleContactsOps::ReadContactsFeed()
{
    nav_.ContactsPhase = 1;
    // Notes of an earlier read must not outlive a note deleted on Google.
    std::error_code ignored;
    // Runs before the first request, so a read that fails afterwards leaves no notes. A folder
    // that does not exist is no error.
    std::filesystem::remove_all(nav_.DataFolder() + NotesFolderName, ignored);
    readFeed(1);
    XMLLoaded();
}

// Loads every page before anything is parsed, so a failure on a later page leaves the files of
// that feed as they were.
void TGoogleContactsOps::readFeed(std::size_t request)
{
    pages_.clear();
    const TApiRequestSpec &spec = ApiOpInfo(nav_.ApiOp).Requests.at(request);
    std::string url = nav_.OperationUrl(request);
    TParamList params = spec.Query;
    // The closing slash makes the prefix test below end at the full host name; without it, a
    // longer name that merely starts with this one would match.
    const std::string host = nav_.Hosts.GoogleContacts + "/";
    // Holds the next links, not the first URL. If page 1 names page 2 and page 2 names page 1,
    // page 1 is fetched a second time, and its link to page 2 is then found to be a repeat.
    std::set<std::string> seen;
    while (true) {
        nav_.SendRequest(nav_.IdHTTP(), HttpMethod::Get, {}, params, url);
        auto page = std::make_unique<TECXMLParser>();
        std::istringstream in(nav_.ResponseStream());
        page->LoadFromStream(in);
        if (!page->Damage().empty()) throw std::runtime_error("the contacts feed cannot be read: " + page->Damage());
        const std::string next = nextLink(*page->RootItem());
        pages_.push_back(std::move(page));
        if (next.empty()) break;
        // The token goes to the Contacts host only, and a feed that pages in a circle ends.
        if (next.rfind(host, 0) != 0) throw std::runtime_error("the contacts feed names a next page on another host");
        if (!seen.insert(next).second) throw std::runtime_error("the contacts feed repeats a page");
        // From the second page on, the parameters come from the link alone and replace those of
        // the operation table. Without a "?" the whole link is the URL.
        const std::size_t q = next.find('?');
        url = next.substr(0, q);
        params = q == std::string::npos ? TParamList{} : queryParams(std::string_view(next).substr(q + 1));
    }
}

// The operation is tested before the phase, because ReadGroupsFeed sets ContactsPhase to 0 for a
// read and for an upload alike.
void TGoogleContactsOps::XMLLoaded()
{
    if (nav_.ApiOp == opUploadGroupBatch) {
        ParseGroups();
        nav_.PostCompletion(0, true);
        return;
    }
    if (nav_.ContactsPhase == 1) {
        ParseContacts();
    } else {
        ParseGroups();
        // Set only after the group file is written, so a failure in ParseGroups leaves both the
        // phase and the flag unchanged.
        nav_.ContactsPhase = 1;
        readContactsNext_ = true;
    }
}

// Every line ends in CRLF, the last one too. An empty list is written as well, so lines of an
// earlier read do not stay behind.
void TGoogleContactsOps::writeCp949Lines(const char *file, const std::vector<std::string> &lines)
{
    std::string bytes;
    for (const std::string &line : lines) bytes += text::toCp949(line) + "\r\n";
    nav_.WriteDataFile(file, bytes);
}

void TGoogleContactsOps::ParseGroups()
{
    TGroupLines groups;
    for (const auto &page : pages_) ParseGroupEntries(*page->RootItem(), groups);
    std::vector<std::string> lines;
    for (const auto &[id, title] : groups) lines.push_back(id + "=" + title);
    writeCp949Lines(GroupListFile, lines);
}

void TGoogleContactsOps::ParseContacts()
{
    TContactsRead read;
    // All pages go into one result, so the line indexes run on across pages and fit the single
    // member file.
    for (const auto &page : pages_) ParseContactEntries(*page->RootItem(), read);
    std::vector<std::string> index;
    for (const auto &[id, first] : read.MemberIndex) index.push_back(id + "=" + std::to_string(first));
    writeCp949Lines(MemberTextFile, read.MemberLines);
    writeCp949Lines(MemberIndexFile, index);
    if (!read.Notes.empty()) {
        const std::string folder = nav_.DataFolder() + NotesFolderName;
        std::filesystem::create_directories(folder);
        // Replaces whatever mode the folder was created with, so only the owner can enter it; the
        // note files get owner-only access as well.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        for (const auto &[id, notes] : read.Notes) {
            std::string error;
            if (!paths::writeFileAtomic(folder + "/" + id + ".txt", text::toCp949(notes), 0600, &error))
                throw std::runtime_error("cannot write the notes of " + id + ": " + error);
        }
    }
    // Posted after the last file is written, so the window that is told finds the lines, the index
    // and the notes complete. An exception above skips it.
    nav_.PostCompletion();
    nav_.CloseWindow();
}

void TGoogleContactsOps::UploadGroupBatch()
{
    uploadBatch(opUploadGroupBatch, GroupBatchFile, "주소록 그룹 전송중...", 2);
}

void TGoogleContactsOps::UploadContactBatch()
{
    uploadBatch(opUploadContactBatch, ContactBatchFile, "주소록 계정 전송중...", 3);
}

void TGoogleContactsOps::uploadBatch(std::uint8_t op, const char *file, const char *busyText, int step)
{
    if (ShowBusy) ShowBusy(busyText);
    if (Progress) Progress(std::string(busyText) + " ", step, 3);
    // Set before the token check and the post, since the request, the completion message and the
    // branch in XMLLoaded all depend on it.
    nav_.ApiOp = op;
    if (!nav_.CheckGoogleToken(nav_.IdHTTP())) return;
    // Cleared before the post, so if sending or parsing throws, the list does not show the
    // failures of an earlier batch.
    failures_.clear();
    const std::string body = nav_.ReadDataFile(file);
    nav_.SendOperationRequest(nav_.IdHTTP(), 0, {}, body);
    // The reply must be parsed here, because reading the groups feed below replaces it. Entries
    // that failed are only recorded; they do not stop the step.
    failures_ = ParseBatchReply(nav_.ResponseStream(), CountBatchEntries(body));

    // Asked after failures_ is filled, so the callback can already look at LastBatchFailures. An
    // empty callback means this was the last batch.
    const bool more = MoreToSend && MoreToSend();
    if (more) nav_.PostCompletion(0, false);
    else if (op == opUploadGroupBatch) ReadGroupsFeed();
    else nav_.PostCompletion(0, true);
}
