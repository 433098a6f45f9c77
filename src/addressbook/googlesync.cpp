/*
 * Merges contacts and groups read from Google into the working address book, then builds the batch
 * files that send local changes back. MergeGoogleRead matches the downloaded entries to local
 * records and leaves files in the data folder that record the state both sides then share. The
 * upload compares the working lists with those files: what differs is edited, what is gone locally
 * is deleted, what is left over is added. BeginGroups comes before BuildGroupBatch and
 * BeginContacts before BuildContactBatch; each build makes one batch of limited size and keeps the
 * rest for the next call, with MoreToSend telling whether something is left.
 */
#include "addressbook/googlesync.h"

#include "controls/ECXMLParser.h"
#include "controls/PhoneEdit.h"
#include "core/records.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

constexpr const char *GroupTxt = "group.txt";
constexpr const char *GroupOrg = "group.org";
constexpr const char *GroupInf = "group.inf";
constexpr const char *MemberDat = "member.dat";
constexpr const char *MemberTxt = "member.txt";
constexpr const char *MemberMap = "member.map";
constexpr const char *Snapshot = "person.dat";
constexpr const char *GroupBatch = "group.dat";
constexpr const char *ContactBatch = "contacts.dat";
constexpr const char *Notes = "notes/";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The error_code overload does not throw for a file system error; such a path counts as missing.
bool exists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

void removeFile(const std::string &path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The lines of a CP949 file as UTF-8; none when it is missing.
std::vector<std::string> readLines(const std::string &path)
{
    if (!exists(path)) return {};
    return text::splitLines(text::fromCp949(readBytes(path)));
}

// Throws when the file cannot be written, which ends the merge or the batch in progress; the mode
// 0600 limits access to the user's own account.
void writeBytes(const std::string &path, std::string_view bytes)
{
    std::string error;
    if (!paths::writeFileAtomic(path, bytes, 0600, &error))
        throw std::runtime_error("cannot write " + path + ": " + error);
}

// Converts the UTF-8 lines to CP949, the counterpart of readLines. An empty list still leaves a
// file, of zero length.
void writeLines(const std::string &path, const std::vector<std::string> &lines)
{
    std::string bytes;
    for (const std::string &line : lines) bytes += text::toCp949(line) + "\r\n";
    writeBytes(path, bytes);
}

// Splits at the first c, so a value may contain '=' itself. Without c the whole line is the first
// part and the second is empty.
std::pair<std::string, std::string> splitAt(const std::string &line, char c)
{
    const std::size_t at = line.find(c);
    if (at == std::string::npos) return {line, {}};
    return {line.substr(0, at), line.substr(at + 1)};
}

// Used for "name|Google id", where the name may contain '|': "A|B|g1" gives "A|B" and "g1".
std::pair<std::string, std::string> splitAtLast(const std::string &line, char c)
{
    const std::size_t at = line.rfind(c);
    if (at == std::string::npos) return {line, {}};
    return {line.substr(0, at), line.substr(at + 1)};
}

// Keeps the file's order and repeated keys; lines without '=' are dropped.
Pairs readPairs(const std::string &path)
{
    Pairs pairs;
    for (const std::string &line : readLines(path)) {
        if (line.find('=') == std::string::npos) continue;
        pairs.push_back(splitAt(line, '='));
    }
    return pairs;
}

std::vector<std::string> pairLines(const Pairs &pairs)
{
    std::vector<std::string> lines;
    for (const auto &[k, v] : pairs) lines.push_back(k + "=" + v);
    return lines;
}

std::string trimmed(std::string_view s)
{
    return std::string(TrimBlanks(s));
}

// Every double blank reduced to one (one pass over the text, as often as it takes).
std::string singleBlanks(std::string s)
{
    std::size_t at;
    while ((at = s.find("  ")) != std::string::npos) s.erase(at, 1);
    return s;
}

std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Replaces just the '@'; other characters stay as they are.
std::string percentAt(const std::string &account)
{
    std::string out;
    for (const char c : account) out += c == '@' ? std::string("%40") : std::string(1, c);
    return out;
}

std::string join(const std::vector<std::string> &parts, std::string_view sep)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// The first pair with the key wins. The pointer leads into pairs and is valid until that list
// changes.
const std::string *valueOf(const Pairs &pairs, const std::string &key)
{
    for (const auto &[k, v] : pairs)
        if (k == key) return &v;
    return nullptr;
}

// A contact id that can be part of a file name.
bool safeId(std::string_view id)
{
    // Neither dots nor path separators pass, so an id cannot lead out of the notes folder.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

bool isOwner(const TPersonRec &p)
{
    return p.Id == OwnerId;
}

// The working groups whose working member file lists the person, in working order.
std::vector<std::string> memberGroups(const SyncContext &ctx, const std::string &personId)
{
    std::vector<std::string> ids;
    for (const auto &g : *ctx.Groups)
        if (IsGroupMember(ctx.BookFolder, g->Id.str(), personId, true)) ids.push_back(g->Id.str());
    return ids;
}

// ---- the merge ----

struct ContactLine {
    std::string key, value;
};

// Compares by kind: a mobile number with Mobile, a fax number with Fax, a phone number with either
// phone field. Lines of other kinds do not match.
bool numberMatches(const TPersonRec &p, const ContactLine &line)
{
    if (line.value.empty()) return false;
    if (line.key == "mobile") return p.Mobile == line.value;
    if (line.key == "phone") return p.Phone1 == line.value || p.Phone2 == line.value;
    if (line.key == "fax") return p.Fax == line.value;
    return false;
}

// Unlike numberMatches, this looks in all four fields whatever the kind, so the owner is
// recognised even when Google files the number under another kind.
bool holdsNumber(const TPersonRec &p, const std::string &number)
{
    if (number.empty()) return false;
    return p.Mobile == number || p.Phone1 == number || p.Phone2 == number || p.Fax == number;
}

// Lays one Google line over the person. Most fields are overwritten, but email and homepage are
// filled only while empty, so of several such lines the first counts and a local value stays.
// Unknown keys are ignored.
void applyContactField(TPersonRec &p, const ContactLine &line, const MergeHooks &hooks)
{
    const std::string &k = line.key;
    const std::string v = trimmed(line.value);
    if (k == "name") {
        p.Name = v;
    } else if (k == "mobile") {
        p.Mobile = v;
    } else if (k == "phone") {
        // A number the person holds already is not stored twice.
        if (p.Phone1 == v || p.Phone2 == v) return;
        if (p.Phone1.empty()) p.Phone1 = v;
        else p.Phone2 = v;
    } else if (k == "fax") {
        p.Fax = v;
    } else if (k == "address") {
        p.Address = v;
        double x = 0, y = 0;
        if (hooks.Geocode && hooks.Geocode(p.Address.str(), x, y)) {
            p.PosX = x;
            p.PosY = y;
        }
    } else if (k == "title") {
        p.Title = v;
    } else if (k == "office") {
        p.Office = v;
    } else if (k == "email") {
        if (p.Email.empty()) p.Email = v;
    } else if (k == "info") {
        p.Info = v;
    } else if (k == "homepage") {
        if (p.Homepage.empty()) p.Homepage = v;
    }
}

} // namespace

// Returns surname and given name. "김철수" gives "김" and "철수", "남궁민수" gives "남궁" and "민수"; a name in
// Latin letters is split at its first blank, so "John Smith" gives "Smith" and "John". Without a
// blank such a name is all given name.
std::pair<std::string, std::string> SplitName(std::string_view input)
{
    const std::string name = singleBlanks(std::string(input));
    const std::string bytes = text::toCp949(name);
    // CP949 starts its two-byte characters at 0x81, while ASCII stays below 0x80, so the first
    // byte tells which way the name is split.
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) >= 0x81) {
        static const char *const twoSyllables[] = {"황보", "남궁", "사공", "제갈", "선우", "독고"};
        std::string surname;
        for (const char *s : twoSyllables)
            if (name.rfind(s, 0) == 0) {
                surname = s;
                break;
            }
        // Two CP949 bytes are one Korean syllable, the usual length of a surname.
        if (surname.empty()) surname = text::cutCp949(name, 2);
        std::string given = name;
        // Both strings are UTF-8 here, so the surname's size is the right number of bytes to
        // remove.
        given.erase(0, surname.size());
        return {surname, trimmed(given)};
    }
    const std::size_t blank = name.find(' ');
    if (blank == std::string::npos) return {{}, trimmed(name)};
    return {trimmed(name.substr(blank + 1)), name.substr(0, blank)};
}

// Returns false when a text is missing or an index number cannot be read; t may then be partly
// filled.
bool LoadSyncTemplates(SyncTemplates &t)
{
    std::string field, index;
    if (!resources::loadText("GOOGLE_BATCH", t.Batch) || !resources::loadText("GOOGLE_ADD", t.Add) ||
        !resources::loadText("GOOGLE_EDIT", t.Edit) || !resources::loadText("GOOGLE_DEL", t.Del) ||
        !resources::loadText("GOOGLE_FIELD", field) || !resources::loadText("GOOGLE_INDEX", index))
        return false;
    t.FieldLines = text::splitLines(field);
    t.Index.clear();
    for (const std::string &line : text::splitLines(index)) {
        const auto [key, range] = splitAt(line, '=');
        // "name=3|4" means four lines of FieldLines from position 3, counted from 0; "name=3"
        // means that one line.
        if (key.empty() || range.empty()) continue;
        const auto [first, count] = splitAt(range, '|');
        // std::stoi throws for text without a number and for a number out of range.
        try {
            t.Index[trimmed(key)] = {std::stoi(first), count.empty() ? 1 : std::stoi(count)};
        } catch (...) {
            return false;
        }
    }
    return true;
}

// Finds the places in the original text first and puts the values in afterwards, so a value that
// contains a placeholder is not filled again. Earlier pairs claim their places first: where one
// placeholder begins with another, the longer must be listed before the shorter. With all false,
// each pair fills one free place. Values are escaped for XML here, so callers pass them plain.
std::string FillPlaceholders(std::string_view textIn, const Pairs &values, bool all)
{
    struct Hit {
        std::size_t at, length;
        std::string value;
    };
    std::vector<Hit> hits;
    // Tests two half-open ranges for overlap: a hit at 4 of length 3 blocks 4 to 6, and a
    // placeholder at 7 is still free.
    const auto taken = [&hits](std::size_t at, std::size_t length) {
        for (const Hit &h : hits)
            if (at < h.at + h.length && h.at < at + length) return true;
        return false;
    };
    for (const auto &[placeholder, value] : values) {
        if (placeholder.empty()) continue;
        std::size_t from = 0;
        while (true) {
            const std::size_t at = textIn.find(placeholder, from);
            if (at == std::string_view::npos) break;
            // Advances before the overlap test, so the search moves on past a place already
            // claimed by an earlier pair.
            from = at + 1;
            if (taken(at, placeholder.size())) continue;
            hits.push_back({at, placeholder.size(), EscapeXML(value)});
            if (!all) break;
        }
    }
    // The hits were gathered pair by pair; the copy below needs them by position, or h.at - pos
    // would wrap around.
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.at < b.at; });
    std::string out;
    std::size_t pos = 0;
    for (const Hit &h : hits) {
        out += textIn.substr(pos, h.at - pos);
        out += h.value;
        pos = h.at + h.length;
    }
    out += textIn.substr(pos);
    return out;
}

// Returns false, with nothing changed, when neither member file exists. Groups are merged first
// because the group lines of the contacts are resolved through groupLines. Both member files are
// read before the end of the function, where member.dat is replaced by its other form.
bool MergeGoogleRead(const SyncContext &ctx, const MergeHooks &hooks)
{
    const std::string &d = ctx.DataFolder;
    if (!exists(d + MemberDat) && !exists(d + MemberTxt)) return false;
    RecordList<TGroupRec> &groups = *ctx.Groups;
    RecordList<TPersonRec> &persons = *ctx.Persons;

    // Groups: the one matched before (by Google id), else one of that name not taken, else new.
    Pairs groupLines; // local id -> "name|Google id"
    Pairs groupOrg;
    if (exists(d + GroupTxt)) {
        std::map<std::string, std::string> before; // Google id -> local id
        for (const auto &[local, google] : readPairs(d + GroupOrg)) before[google] = local;
        std::set<std::string> used;
        // Passes over groups already matched, so one local group is not tied to two Google groups.
        const auto findGroup = [&](auto pred) -> TGroupRec * {
            for (const auto &g : groups)
                if (!used.count(g->Id.str()) && pred(*g)) return g.get();
            return nullptr;
        };
        for (const auto &[gid, title] : readPairs(d + GroupTxt)) {
            if (gid.empty()) continue;
            TGroupRec *group = nullptr;
            if (const auto it = before.find(gid); it != before.end())
                group = findGroup([&](const TGroupRec &g) { return g.Id == it->second; });
            const BookText<100, true> name(trimmed(title));
            if (!group) group = findGroup([&](const TGroupRec &g) { return g.Name == name; });
            if (!group && hooks.AddGroup) group = hooks.AddGroup(name.str());
            // Without a local group, as when no AddGroup hook is set, the Google group is in
            // neither file, and memberships in it are ignored below.
            if (!group) continue;
            used.insert(group->Id.str());
            // Stores the name as Google has it, not the local one. If the group matched by id has
            // another name locally, BuildGroupBatch sees the difference and sends the local name.
            groupLines.emplace_back(group->Id.str(), name.str() + "|" + gid);
            groupOrg.emplace_back(group->Id.str(), gid);
        }
        writeLines(d + GroupTxt, pairLines(groupLines));
        writeLines(d + GroupOrg, pairLines(groupOrg));
    }

    // Persons.
    if (!exists(d + MemberDat)) return true;
    const std::vector<std::string> memberText = readLines(d + MemberTxt);
    const Pairs index = readPairs(d + MemberDat);
    std::map<std::string, std::string> before; // Google id -> person id
    // The pairs of the previous merge, turned round to look up a person by contact id.
    for (const auto &[person, google] : readPairs(d + MemberMap)) before[google] = person;

    const TPersonRec *owner = nullptr;
    for (const auto &p : persons)
        if (isOwner(*p)) owner = p.get();

    std::set<std::string> taken;
    Pairs groupInf, members;
    std::vector<std::string> snapshot;
    for (std::size_t k = 0; k < index.size(); ++k) {
        const std::string &cid = index[k].first;
        const auto position = [&](std::size_t i) -> std::size_t {
            if (i >= index.size()) return memberText.size();
            try {
                return std::min<std::size_t>(static_cast<std::size_t>(std::max(0, std::stoi(index[i].second))),
                                             memberText.size());
            } catch (...) {
                return memberText.size();
            }
        };
        // If the next contact starts earlier than this one, the range is empty rather than
        // reversed.
        const std::size_t first = position(k), last = std::max(first, position(k + 1));
        std::vector<ContactLine> lines;
        for (std::size_t i = first; i < last; ++i) {
            auto [key, value] = splitAt(memberText[i], '=');
            if (!value.empty()) lines.push_back({key, value});
        }
        if (lines.empty() || cid.empty()) continue;
        // The owner's own contact on Google is left alone.
        if (owner && std::any_of(lines.begin(), lines.end(), [&](const ContactLine &l) {
                return (l.key == "mobile" || l.key == "phone" || l.key == "fax") && holdsNumber(*owner, l.value);
            }))
            continue;

        // A person takes at most one contact per merge, and the owner takes none.
        const auto free = [&](const TPersonRec &p) { return !isOwner(p) && !taken.count(p.Id.str()); };
        TPersonRec *person = nullptr;
        // The tries go from the surest to the weakest: the person tied to this contact last time,
        // then a shared number, then the same name together with the same email, and last a new
        // person.
        if (const auto it = before.find(cid); it != before.end())
            for (const auto &p : persons)
                if (p->Id == it->second && free(*p)) person = p.get();
        // The order of the contact's lines decides first, the working order of the persons second.
        for (std::size_t i = 0; !person && i < lines.size(); ++i)
            for (const auto &p : persons)
                if (free(*p) && numberMatches(*p, lines[i])) {
                    person = p.get();
                    break;
                }
        if (!person) {
            std::string name, email;
            for (const ContactLine &l : lines) {
                if (l.key == "name" && name.empty()) name = trimmed(l.value);
                if (l.key == "email" && email.empty()) email = trimmed(l.value);
            }
            // Name and email are compared as BookText, and both must be present: a name alone is
            // not enough to tie a contact to a person.
            const BookText<20> bookName(name);
            const BookText<80> bookEmail(email);
            if (!bookName.empty() && !bookEmail.empty())
                for (const auto &p : persons)
                    if (free(*p) && p->Name == bookName && p->Email == bookEmail) {
                        person = p.get();
                        break;
                    }
        }
        if (!person) {
            auto created = std::make_unique<TPersonRec>();
            // Without a PersonCounter hook the count starts from 0 for this person; with one, the
            // advanced value is written back for the next.
            long long counter = hooks.PersonCounter ? *hooks.PersonCounter : 0;
            created->Id = NewId(persons, PersonPrefix, counter);
            if (hooks.PersonCounter) *hooks.PersonCounter = counter;
            created->RegDate = hooks.Now;
            person = created.get();
            // Moving the unique_ptr does not move the record, so person remains valid.
            persons.push_back(std::move(created));
        }
        const std::string pid = person->Id.str();
        taken.insert(pid);

        for (const ContactLine &l : lines) {
            if (l.key != "group") {
                applyContactField(*person, l, hooks);
                continue;
            }
            // Membership: the local group of that Google id.
            for (const auto &[local, rest] : groupLines) {
                // rest is "name|Google id", and the id is the part after the last '|'.
                if (splitAtLast(rest, '|').second != l.value) continue;
                AddToGroupFile(ctx.BookFolder, local, pid);
                // Builds the person's line for group.inf, such as "g1|g2", with a local group
                // listed once even if the contact names it twice.
                auto it = std::find_if(groupInf.begin(), groupInf.end(), [&](const auto &e) { return e.first == pid; });
                if (it == groupInf.end()) groupInf.emplace_back(pid, local);
                else {
                    std::istringstream in(it->second);
                    std::string id;
                    bool has = false;
                    while (std::getline(in, id, '|')) has = has || id == local;
                    if (!has) it->second += "|" + local;
                }
                break;
            }
        }
        // The initialiser just composes the path; the id is checked before the disk is touched.
        // The note comes after the contact's lines, so it replaces an "info" value from them.
        if (const std::string notes = d + Notes + cid + ".txt"; safeId(cid) && exists(notes)) {
            // A note of several lines is kept on one line.
            applyContactField(*person, {"info", join(readLines(notes), " ")}, hooks);
        }
        // Taken after the contact's fields and note are applied, so an unedited person yields the
        // same line again at upload. Insertion at the front puts the contacts in reverse order.
        snapshot.insert(snapshot.begin(), PersonLine(*person));
        members.emplace_back(pid, cid);
    }
    writeLines(d + Snapshot, snapshot);
    writeLines(d + GroupInf, pairLines(groupInf));
    writeLines(d + MemberDat, pairLines(members));
    // The same pairs as in member.dat, under the name from which the next merge reads them; that
    // merge takes member.dat as an index of lines.
    writeLines(d + MemberMap, pairLines(members));
    return true;
}

// ---- the upload ----

void TGoogleSync::Reset()
{
    GoogleSnapshot.clear();
    PendingSyncList.Groups.clear();
    PendingSyncList.Persons.clear();
    BatchEntryCount = 0;
    names_.clear();
    snapshotLines_.clear();
    memberIds_.clear();
    groupInf_.clear();
    groupOrg_.clear();
    // In this phase MoreToSend returns false until a Begin method is called.
    phase_ = Phase::Idle;
}

// Works on a copy because BuildGroupBatch removes groups from the pending list as it deals with
// them; the working groups must stay.
void TGoogleSync::BeginGroups(const SyncContext &ctx)
{
    Reset();
    PendingSyncList.Groups = CopyRecordList(*ctx.Groups);
    phase_ = Phase::Groups;
}

// Adds to items, names_ and the count together, so the name at position i belongs to entry i of
// the batch.
void TGoogleSync::addItem(std::string item, std::string name, std::vector<std::string> &items)
{
    items.push_back(std::move(item));
    names_.push_back(std::move(name));
    ++BatchEntryCount;
}

// Returns false and writes no file when there are no entries. The closing feed tag is added here,
// so the Batch template has to leave the feed open. The file is written in the strings' UTF-8, not
// in CP949 like the line files.
bool TGoogleSync::finish(const SyncContext &ctx, const char *file, std::vector<std::string> &items)
{
    if (items.empty()) return false;
    std::string all = ctx.Templates->Batch + "\r\n";
    for (const std::string &item : items) all += item + "\r\n";
    all += "</feed>\r\n";
    // Every pair of consecutive line breaks reduced to one, in one pass.
    std::string out;
    // Three line breaks in a row become two and four become two, since what was written out is not
    // looked at again.
    for (std::size_t i = 0; i < all.size();) {
        if (all.compare(i, 4, "\r\n\r\n") == 0) {
            out += "\r\n";
            i += 4;
        } else {
            out += all[i++];
        }
    }
    writeBytes(ctx.DataFolder + file, out);
    return true;
}

// First compares the groups recorded in group.txt with the pending ones: a changed name makes an
// edit, a missing group a deletion. The pending groups left after that are not known to Google and
// are added. The unread part of group.txt and the pending list carry the state from one call to
// the next.
bool TGoogleSync::BuildGroupBatch(const SyncContext &ctx)
{
    const SyncTemplates &t = *ctx.Templates;
    BatchEntryCount = 0;
    names_.clear();
    // Removed first, so that after a false result no batch of an earlier call is lying there.
    removeFile(ctx.DataFolder + GroupBatch);
    std::vector<std::string> items;
    const std::string account = percentAt(ctx.Account);
    const auto head = [&](const std::string &tpl, const std::string &id) {
        return FillPlaceholders(tpl, {{"타겟", "groups"}, {"이메일", account}, {"아이디", id}}, true);
    };
    // The title is filled apart from the template, so "$" is replaced in this one line only. The
    // entry is closed here; the Del template is used without such an ending.
    const auto groupEntry = [&](const std::string &tpl, const std::string &id, const std::string &name) {
        return head(tpl, id) + "\r\n" +
               FillPlaceholders("      <title type=\"text\">$</title>", {{"$", name}}, false) + "\r\n  </entry>";
    };

    const std::string file = ctx.DataFolder + GroupTxt;
    if (exists(file)) {
        std::vector<std::string> lines = readLines(file);
        while (!lines.empty()) {
            const auto [local, rest] = splitAt(lines.back(), '=');
            const auto [nameAtRead, gid] = splitAtLast(rest, '|');
            lines.pop_back();
            auto &pending = PendingSyncList.Groups;
            const auto it = std::find_if(pending.rbegin(), pending.rend(), [&](const auto &g) { return g->Id == local; });
            if (it != pending.rend()) {
                const std::string name = (*it)->Name.str();
                if (name != nameAtRead && !gid.empty()) addItem(groupEntry(t.Edit, gid, name), name, items);
                // A reverse iterator's base() points one element further on; std::next makes it
                // the group just found. It is removed even if unchanged, so that it is not added
                // below.
                pending.erase(std::next(it).base());
            } else if (!gid.empty()) {
                addItem(head(t.Del, gid), nameAtRead, items);
            }
            // Saves the lines not yet handled, so the next call goes on from there. When none are
            // left the file has to go, because its presence means more work to MoreToSend.
            if (BatchEntryCount >= BatchEntryLimit) {
                if (lines.empty()) removeFile(file);
                else writeLines(file, lines);
                return finish(ctx, GroupBatch, items);
            }
        }
        removeFile(file);
    }
    auto &pending = PendingSyncList.Groups;
    while (!pending.empty()) {
        const std::string name = pending.front()->Name.str();
        addItem(groupEntry(t.Add, "", name), name, items);
        pending.erase(pending.begin());
        if (BatchEntryCount >= BatchEntryLimit) break;
    }
    return finish(ctx, GroupBatch, items);
}

// Loads what the merge left on disk, so it must run after it. The owner is kept out of both the
// pending persons and the snapshot and is therefore neither sent nor deleted.
void TGoogleSync::BeginContacts(const SyncContext &ctx)
{
    GoogleSnapshot.clear();
    snapshotLines_.clear();
    PendingSyncList.Groups.clear();
    PendingSyncList.Persons.clear();
    for (const auto &p : *ctx.Persons)
        if (!isOwner(*p)) PendingSyncList.Persons.push_back(std::make_unique<TPersonRec>(*p));
    const std::string file = ctx.DataFolder + Snapshot;
    // Without a snapshot file the comparison has nothing to go by, and BuildContactBatch treats
    // the pending persons as new.
    const std::string bytes = exists(file) ? text::fromCp949(readBytes(file)) : std::string();
    for (const std::string &line : PersonFileLines(bytes)) {
        auto record = std::make_unique<TPersonRec>(ParsePersonLine(line));
        if (isOwner(*record)) continue;
        GoogleSnapshot.push_back(std::move(record));
        // Kept beside the record, at the same position, because changes are detected by comparing
        // whole lines. The two lists must grow and shrink together.
        snapshotLines_.push_back(line);
    }
    memberIds_.clear();
    for (const auto &[person, google] : readPairs(ctx.DataFolder + MemberDat)) memberIds_[person] = google;
    groupInf_ = readPairs(ctx.DataFolder + GroupInf);
    groupOrg_.clear();
    for (const auto &[local, google] : readPairs(ctx.DataFolder + GroupOrg)) groupOrg_[local] = google;
    phase_ = Phase::Contacts;
}

// An empty googleId selects the Add template, any other the Edit template. The entry gets a
// fragment for each field that has a value, then one per group, and is closed at the end.
std::string TGoogleSync::contactEntry(const SyncContext &ctx, const TPersonRec &p, const std::string &googleId)
{
    const SyncTemplates &t = *ctx.Templates;
    const std::string account = percentAt(ctx.Account);
    std::string entry = FillPlaceholders(googleId.empty() ? t.Add : t.Edit,
                                         {{"타겟", "contacts"}, {"이메일", account}, {"아이디", googleId}}, true);
    // Takes the lines of FieldLines that the index gives for key, fills them and appends them.
    // Nothing is added when both values are blank or the index lacks the key.
    const auto fragment = [&](const std::string &key, std::string value, std::string second = {}) {
        value = trimmed(value);
        second = trimmed(second);
        const auto it = t.Index.find(key);
        if ((value.empty() && second.empty()) || it == t.Index.end()) return;
        std::vector<std::string> lines;
        for (int i = it->second.first; i < it->second.first + it->second.second; ++i)
            if (i >= 0 && i < static_cast<int>(t.FieldLines.size())) lines.push_back(t.FieldLines[i]);
        Pairs values;
        if (key == "name") {
            const auto [surname, given] = SplitName(value);
            // "$성" is also the start of "$성명", so the full name must come first to claim its
            // place.
            values = {{"$성명", value}, {"$이름", given}, {"$성", surname}};
        } else if (key == "mobile" || key == "phone1" || key == "phone2" || key == "fax") {
            values = {{"$전화번호", TPhoneEdit::FormatPhoneNumber(std::string_view(value))}};
        } else if (key == "address") {
            // Words are dealt out by position: "A B C D E" gives A for "$시", "B C" for "$구동" and
            // "D E" for "$그외". Missing words are left empty.
            const std::string address = singleBlanks(value);
            const std::vector<std::string> w = words(address);
            const auto word = [&w](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
            std::vector<std::string> rest(w.size() > 3 ? w.begin() + 3 : w.end(), w.end());
            values = {{"$전체주소", address},
                      {"$시", word(0)},
                      {"$구동", trimmed(word(1) + " " + word(2))},
                      {"$그외", join(rest, " ")}};
        } else if (key == "title") {
            // value: the company, second: the job title.
            if (second.empty() && lines.size() > 2) lines.erase(lines.begin() + 2);
            // Position 1 is the company's line and position 2 the job title's. The later one is
            // erased first, so the earlier position still holds.
            if (value.empty() && lines.size() > 1) lines.erase(lines.begin() + 1);
            values = {{"$회사", value}, {"$직위", second}};
        } else if (key == "email") {
            values = {{"$이메일", value}};
        } else if (key == "info") {
            values = {{"$그는", value}};
        } else if (key == "homepage") {
            values = {{"$웹", value}};
        } else if (key == "group") {
            values = {{"이메일", account}, {"그룹아이디", value}};
        }
        entry += "\r\n" + FillPlaceholders(join(lines, "\r\n"), values, false);
    };
    fragment("name", p.Name.str());
    fragment("mobile", p.Mobile.str());
    fragment("phone1", p.Phone1.str());
    fragment("phone2", p.Phone2.str());
    fragment("fax", p.Fax.str());
    fragment("address", p.Address.str());
    fragment("title", p.Office.str(), p.Title.str());
    fragment("email", p.Email.str());
    fragment("info", p.Info.str());
    fragment("homepage", p.Homepage.str());
    fragment("group", "6");
    const std::string pid = p.Id.str();
    std::vector<std::string> locals;
    // BuildContactBatch brings groupInf_ up to date before it asks for an edit entry, so a line
    // found here is current. A person without a line, such as a new one, is looked up in the
    // working member files.
    if (const std::string *line = valueOf(groupInf_, pid)) {
        std::istringstream in(*line);
        std::string id;
        while (std::getline(in, id, '|'))
            if (!id.empty()) locals.push_back(id);
    } else {
        locals = memberGroups(ctx, pid);
    }
    // A local group without a known Google id is left out of the entry.
    for (const std::string &local : locals)
        if (const auto it = groupOrg_.find(local); it != groupOrg_.end()) fragment("group", it->second);
    return entry + "\r\n  </entry>";
}

// Goes through the snapshot first: a person still pending is edited if changed, a person gone is
// deleted. Those left in the pending list were not in the snapshot and are added. Both lists
// shrink as they are handled, so a further call continues where this one stopped.
bool TGoogleSync::BuildContactBatch(const SyncContext &ctx)
{
    BatchEntryCount = 0;
    names_.clear();
    removeFile(ctx.DataFolder + ContactBatch);
    std::vector<std::string> items;
    auto &pending = PendingSyncList.Persons;
    const auto saveGroupInf = [&] { writeLines(ctx.DataFolder + GroupInf, pairLines(groupInf_)); };

    while (!GoogleSnapshot.empty()) {
        // Copied, because the next lines remove the originals from both lists.
        const TPersonRec record = *GoogleSnapshot.front();
        const std::string line = snapshotLines_.front();
        GoogleSnapshot.erase(GoogleSnapshot.begin());
        snapshotLines_.erase(snapshotLines_.begin());
        const std::string pid = record.Id.str();
        const auto idIt = memberIds_.find(pid);
        const std::string googleId = idIt == memberIds_.end() ? std::string() : idIt->second;

        const auto it = std::find_if(pending.rbegin(), pending.rend(), [&](const auto &p) { return p->Id == pid; });
        if (it != pending.rend()) {
            const TPersonRec &person = **it;
            const std::string current = join(memberGroups(ctx, pid), "|");
            auto inf = std::find_if(groupInf_.begin(), groupInf_.end(), [&](const auto &e) { return e.first == pid; });
            const std::string old = inf == groupInf_.end() ? std::string() : inf->second;
            const bool setChanged = current != old;
            if (setChanged) {
                // Updated before contactEntry below, which reads the groups from here. An empty
                // current set that differs from the old one means a line existed, so inf can be
                // erased.
                if (current.empty()) groupInf_.erase(inf);
                else if (inf == groupInf_.end()) groupInf_.emplace_back(pid, current);
                else inf->second = current;
            }
            // Either a changed group set or a changed person line is enough for an edit, which
            // also needs the contact's Google id.
            if ((setChanged || PersonLine(person) != line) && !googleId.empty())
                addItem(contactEntry(ctx, person, googleId), person.Name.str(), items);
            pending.erase(std::next(it).base());
        } else if (!googleId.empty()) {
            const std::string account = percentAt(ctx.Account);
            addItem(FillPlaceholders(ctx.Templates->Del, {{"타겟", "contacts"}, {"이메일", account}, {"아이디", googleId}},
                                     true),
                    record.Name.str(), items);
        }
        // Unchanged persons do not count towards the limit, so one call may pass over many of
        // them.
        if (BatchEntryCount >= BatchEntryLimit) {
            saveGroupInf();
            return finish(ctx, ContactBatch, items);
        }
    }
    while (!pending.empty()) {
        addItem(contactEntry(ctx, *pending.front(), {}), pending.front()->Name.str(), items);
        pending.erase(pending.begin());
        if (BatchEntryCount >= BatchEntryLimit) break;
    }
    // Saved even when there is nothing to send, as the group sets may have changed in memory.
    saveGroupInf();
    return finish(ctx, ContactBatch, items);
}

bool TGoogleSync::MoreToSend(const SyncContext &ctx) const
{
    switch (phase_) {
    case Phase::Groups:
        return !PendingSyncList.Groups.empty() || exists(ctx.DataFolder + GroupTxt);
    case Phase::Contacts:
        return !PendingSyncList.Persons.empty() || !GoogleSnapshot.empty();
    case Phase::Idle:
        break;
    }
    return false;
}
