/*
 * Keeps the address book as CP949 text files in one folder: a person file, a group file and one
 * member file per group. Loading first finishes or drops an interrupted save, then brings the
 * owner's line up to date with the settings and fills the lists. Between BeginGroupEdit and
 * SaveAddressBook, membership is edited in ".~dat" working copies beside the saved ".dat" files. A
 * save stages the new files, writes a commit list and then renames them into place, so an
 * interruption leaves either the old book or one that the next load completes.
 */
#include "addressbook/addressstore.h"

#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>

namespace {

constexpr const char *PersonFileName = "person.dat";
// Fits the "gr*.dat" pattern of the member files, so it is copied, staged and committed together
// with them; MembershipChanged has to take it out.
constexpr const char *GroupFileName = "group.dat";
constexpr const char *GroupWorkFileName = "group.~dat";
// Lists the files of a save being put into place (see the header).
constexpr const char *CommitListName = "commit.lst";
// Appended to the full name, as in "person.dat.new", so a staged file matches neither "gr*.dat"
// nor "gr*.~dat".
constexpr std::string_view StagedSuffix = ".new";

// "%.15g" without an exponent, "." as separator whatever the locale.
std::string dateText(double v)
{
    if (!std::isfinite(v))
        return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    if (s.find('e') == std::string::npos)
        return s;
    // Reached when the short form has an exponent: 0.00001 comes out as "1e-05", is written again
    // as "0.000010000000000" and trimmed to "0.00001".
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 15);
    s.assign(buf, res.ptr);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative such as -1e-20 has lost its digits by now and would leave "-0".
    return s == "-0" ? "0" : s;
}

// Unreadable and non-finite numbers both give 0; `ok` lets the caller tell them from a real 0.
double numberOr0(std::string_view s, bool *ok = nullptr)
{
    const auto v = dt::parseDecimal(s);
    const bool good = v && std::isfinite(*v);
    if (ok) *ok = good;
    return good ? *v : 0.0;
}

std::string lineId(std::string_view line)
{
    return std::string(line.substr(0, line.find('|')));
}

bool startsWithPersonId(std::string_view line)
{
    // The size test has to come first, as it makes reading line[7] valid. A person id takes
    // exactly the seven bytes before the first bar.
    return line.size() > 7 && line[7] == '|' && IsPersonId(line.substr(0, 7));
}

bool readFileBytes(const std::string &path, std::string &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// True for regular files only; a folder of that name counts as missing.
bool fileExists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that is missing or cannot be opened reads as an empty text, so callers that must tell the
// cases apart use fileExists or readFileBytes.
std::string fileText(const std::string &path)
{
    std::string bytes;
    if (!readFileBytes(path, bytes))
        return {};
    return text::fromCp949(bytes);
}

// The last line gets its line end too, and no lines give an empty file. MembershipChanged compares
// raw bytes, so a change of this format would show up there as a changed group.
std::string linesBytes(const std::vector<std::string> &lines)
{
    std::string bytes;
    for (const auto &line : lines)
        bytes += text::toCp949(line) + "\r\n";
    return bytes;
}

// Names of the folder's files: "gr*.<extension>".
std::vector<std::string> groupFileNames(const std::string &folder, std::string_view extension)
{
    std::vector<std::string> names;
    const QDir dir(QString::fromStdString(AddressFolder(folder)));
    const QString pattern = QStringLiteral("gr*.") + QString::fromUtf8(extension.data(), qsizetype(extension.size()));
    // The two extensions give separate sets: "gr00001.~dat" does not end in ".dat", so working
    // copies are not taken for saved files.
    for (const QString &name : dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
        // The pattern is matched without regard to case on some systems: keep the exact ending.
        if (name.startsWith(QLatin1String("gr")) && name.endsWith(QLatin1Char('.') + pattern.section('.', -1)))
            names.push_back(name.toStdString());
    return names;
}

std::string withExtension(const std::string &name, std::string_view from, std::string_view to)
{
    // The name must really end in `from`, as its length is cut off unchecked; the callers pass
    // names that groupFileNames found by that ending.
    return name.substr(0, name.size() - from.size()) + std::string(to);
}

// A name the commit list may name: the person file or a "gr*.dat" of the folder itself.
bool isCommitName(const std::string &name)
{
    // Without separators in the name, the renames and removals of a commit list stay inside the
    // address folder.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name.empty())
        return false;
    if (name == PersonFileName)
        return true;
    // "gr.dat" has six characters, so more than six requires something between the prefix and the
    // extension. The group file passes as well.
    return name.size() > 6 && name.compare(0, 2, "gr") == 0 && name.compare(name.size() - 4, 4, ".dat") == 0;
}

// Returns false so that a failing caller can report and leave in one statement; a null `error`
// drops the text.
bool setError(std::string *error, const std::string &what)
{
    if (error) *error = what;
    return false;
}

} // namespace

// ---- texts and ids ----

std::string BookFieldText(std::string_view s, std::size_t maxBytes, bool keepBar)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // A line break would split the record in the file. "\r\n" counts as one break, so "a\r\nb"
        // becomes "a b" with a single blank.
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            out.push_back(' ');
        } else if (c == '|' && !keepBar) {
            out.append(BarSubstitute);
        } else {
            out.push_back(c);
        }
    }
    // Cut last, because a substituted bar may take more room than the bar it replaces.
    return text::cutCp949(out, maxBytes);
}

// Exactly the prefix and five ASCII digits: with the prefix "gr", "gr00012" passes while "gr12"
// and "gr000123" fail.
bool IsBookId(std::string_view id, std::string_view prefix)
{
    if (id.size() != prefix.size() + 5 || id.substr(0, prefix.size()) != prefix)
        return false;
    for (const char c : id.substr(prefix.size()))
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string WholeNumberText(double v)
{
    if (!std::isfinite(v))
        return "0";
    // The largest finite double has 309 digits before the point, so the buffer holds any value
    // together with its sign.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    std::string s(buf, res.ptr);
    // Values such as -0.3 round to "-0".
    return s == "-0" ? "0" : s;
}

// Keeps the ASCII digits and drops the rest, a leading plus included: "+82 10-12" becomes
// "821012". A text without digits gives an empty number, which the look-ups treat as no number.
std::string CleanPhone(std::string_view text)
{
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    return digits;
}

// ---- lines ----

std::string PersonLine(const TPersonRec &p)
{
    // The order of the fields is the file format and must match ParsePersonLine. Fourteen fields
    // end in a bar; the homepage comes last without one.
    std::string line;
    auto add = [&line](std::string_view field) {
        line.append(field);
        line.push_back('|');
    };
    add(p.Id);
    add(p.Name);
    add(p.Mobile);
    add(p.Phone1);
    add(p.Phone2);
    add(p.Fax);
    add(p.Address);
    add(p.Email);
    add(dateText(p.RegDate));
    add(p.Info);
    // Coordinates are saved as whole numbers, so a fraction does not survive saving and loading.
    add(WholeNumberText(p.PosX));
    add(WholeNumberText(p.PosY));
    add(p.Title);
    add(p.Office);
    line.append(p.Homepage.str());
    return line;
}

TPersonRec ParsePersonLine(std::string_view line, bool *wellFormed)
{
    // Each field ends exactly at its "|", blanks included, so a field reads back as it was written.
    std::string_view rest = line;
    // Once the line is used up, further calls return empty fields, so a short line gives a person
    // with blank texts and zero numbers instead of failing.
    auto next = [&rest]() {
        const auto bar = rest.find('|');
        const std::string_view field = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        return field;
    };
    TPersonRec p;
    p.Id = next();
    p.Name = next();
    p.Mobile = next();
    p.Phone1 = next();
    p.Phone2 = next();
    p.Fax = next();
    p.Address = next();
    p.Email = next();
    bool dateOk = false;
    // The date alone decides `wellFormed`: a blank or unreadable one sets it to false, while bad
    // coordinates just become 0.
    p.RegDate = numberOr0(next(), &dateOk);
    p.Info = next();
    p.PosX = numberOr0(next());
    p.PosY = numberOr0(next());
    p.Title = next();
    p.Office = next();
    // Takes everything that is left, so a bar inside the homepage survives.
    p.Homepage = rest;
    if (wellFormed) *wellFormed = dateOk;
    return p;
}

std::vector<std::string> PersonFileLines(std::string_view fileText)
{
    std::vector<std::string> lines;
    for (auto &line : text::splitLines(fileText)) {
        // A line that begins with a person id starts a new record. Other non-empty lines are taken
        // as the rest of a text broken in two and joined to the record before with a blank;
        // "...|first" followed by "second|..." becomes "...|first second|...". Such lines ahead of
        // the first record are dropped.
        if (startsWithPersonId(line)) {
            lines.push_back(std::move(line));
        } else if (!lines.empty() && !line.empty()) {
            lines.back() += ' ';
            lines.back() += line;
        }
    }
    return lines;
}

void KeepOneOwner(RecordList<TPersonRec> &persons)
{
    // The flag lives outside the predicate because the algorithm may copy the predicate; the
    // copies then share it, and the first owner in the list is the one kept.
    bool seen = false;
    std::erase_if(persons, [&seen](const std::unique_ptr<TPersonRec> &p) {
        if (!(p->Id == OwnerId))
            return false;
        if (!seen) {
            seen = true;
            return false;
        }
        return true;
    });
}

// ---- files ----

bool BookFileOps::write(const std::string &path, std::string_view bytes)
{
    return paths::writeFileAtomic(path, bytes, 0600);
}

bool BookFileOps::rename(const std::string &from, const std::string &to)
{
    // On POSIX systems this replaces an existing target in one step, which applyCommitList depends
    // on when it puts a staged file over the old one.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool BookFileOps::remove(const std::string &path)
{
    // A file that is already gone counts as removed, so a commit list can be run again after an
    // interruption.
    return std::remove(path.c_str()) == 0 || !fileExists(path);
}

BookFileOps &DiskFileOps()
{
    static BookFileOps ops; // stateless
    return ops;
}

std::string AddressFolder(const std::string &folder)
{
    if (folder.empty())
        return AddressFolderName;
    return folder.back() == '/' ? folder + AddressFolderName : folder + "/" + AddressFolderName;
}

std::string BookFilePath(const std::string &folder, std::string_view fileName)
{
    return AddressFolder(folder) + "/" + std::string(fileName);
}

std::string PersonFilePath(const std::string &folder)
{
    return BookFilePath(folder, PersonFileName);
}

std::string MemberFilePath(const std::string &folder, std::string_view groupId, bool working)
{
    // An invalid id gives an empty path. ReadMemberFile takes that as no members, while
    // WriteMemberFile, appendMembers and removeMember report failure.
    if (!IsGroupId(groupId))
        return {};
    return BookFilePath(folder, std::string(groupId) + (working ? ".~dat" : ".dat"));
}

// ---- owner ----

bool RefreshOwnerLines(std::vector<std::string> &lines, const TSettings &settings, double now)
{
    const std::string cell = CleanPhone(settings.CellPhone);
    const std::string mine = CleanPhone(settings.MyPhone);
    const std::string address = BookFieldText(settings.MyAddress, 120, false);
    const std::string x = BookFieldText(settings.MyX, 40, false);
    const std::string y = BookFieldText(settings.MyY, 40, false);
    const std::string head = std::string(OwnerId) + "|" + OwnerName + "|" + cell + "|" + mine + "|";

    auto isOwner = [](const std::string &line) { return lineId(line) == OwnerId; };
    const auto found = std::find_if(lines.begin(), lines.end(), isOwner);
    if (found == lines.end()) {
        // Spells out a whole person line by hand: the bars around the address and the date leave
        // second phone, fax, e-mail and note empty, and the last three close y, title and office.
        // It must keep the fourteen bars that ParsePersonLine expects.
        lines.push_back(head + "||" + address + "||" + dateText(now) + "||" + x + "|" + y + "|||");
        return true;
    }

    bool changed = false;
    // One owner: later owner lines (a renamed owner saved twice, an import) go.
    const auto firstLater = std::remove_if(std::next(found), lines.end(), isOwner);
    if (firstLater != lines.end()) {
        // Erasing behind `found` keeps that iterator valid for the lines below.
        lines.erase(firstLater, lines.end());
        changed = true;
    }
    // The settings decide name, mobile, first phone, address and coordinates; the remaining fields
    // are carried over from the saved line.
    const TPersonRec p = ParsePersonLine(*found);
    std::string line = head + p.Phone2.str() + "|" + p.Fax.str() + "|" + address + "|" + p.Email.str() + "|" +
                       dateText(p.RegDate) + "|" + p.Info.str() + "|";
    // An empty x blanks both coordinates, even if y is set; they then read back as 0 and HasRoute
    // is false.
    if (!x.empty())
        line += x + "|" + y + "|";
    else
        line += "||";
    line += p.Title.str() + "|" + p.Office.str() + "|" + p.Homepage.str();
    // The texts are compared, not the values, so a line that merely spells its date differently is
    // rewritten once and matches from then on.
    if (line != *found) {
        *found = line;
        changed = true;
    }
    return changed;
}

namespace {

// The person file's lines with the owner's refreshed; saved when they changed or the file is new.
bool refreshPersonFile(const std::string &personFile, const TSettings &settings, BookFileOps &ops,
                       std::vector<std::string> &lines)
{
    const bool exists = fileExists(personFile);
    std::string bytes;
    if (exists && !readFileBytes(personFile, bytes)) {
        // A file that cannot be read is never replaced: only the owner is known.
        lines.clear();
        RefreshOwnerLines(lines, settings, dt::now());
        return false;
    }
    lines = PersonFileLines(text::fromCp949(bytes));
    const bool changed = RefreshOwnerLines(lines, settings, dt::now());
    if (!changed && exists)
        return true;
    // `lines` is complete before the write, so LoadPersons can still show the persons when the
    // write fails.
    return ops.write(personFile, linesBytes(lines));
}

} // namespace

bool UpdateOwnerEntry(const std::string &personFile, const TSettings &settings, BookFileOps &ops)
{
    std::vector<std::string> lines;
    return refreshPersonFile(personFile, settings, ops, lines);
}

bool LoadPersons(AddressBook &book, const std::string &personFile, const TSettings &settings, BookFileOps &ops)
{
    FreeListItems(book.PersonList);
    std::vector<std::string> lines;
    const bool saved = refreshPersonFile(personFile, settings, ops, lines);
    for (const auto &line : lines)
        book.PersonList.push_back(std::make_unique<TPersonRec>(ParsePersonLine(line)));
    KeepOneOwner(book.PersonList);
    return saved;
}

// Replaces the book's groups. A missing file leaves none, and a line without a bar is taken as an
// id with an empty name; further bars belong to the name.
void LoadGroups(AddressBook &book, const std::string &groupFile)
{
    FreeListItems(book.GroupList);
    for (const auto &line : text::splitLines(fileText(groupFile))) {
        if (line.empty())
            continue;
        auto g = std::make_unique<TGroupRec>();
        const auto bar = line.find('|');
        g->Id = text::cutCp949(line.substr(0, bar), 7);
        g->Name = bar == std::string::npos ? std::string() : line.substr(bar + 1);
        book.GroupList.push_back(std::move(g));
    }
}

namespace {

// Puts the files named by a commit list into place and removes the list. True when there is none.
bool applyCommitList(const std::string &folder, BookFileOps &ops)
{
    const std::string commitList = BookFilePath(folder, CommitListName);
    if (!fileExists(commitList))
        return true;
    bool ok = true;
    for (const auto &entry : text::splitLines(fileText(commitList))) {
        // Both commands, "put " and "del ", are four characters long, so the name starts at index
        // 4. A shorter entry becomes an empty name, which isCommitName refuses.
        const std::string name = entry.size() > 4 ? entry.substr(4) : std::string();
        if (!isCommitName(name))
            continue;
        const std::string path = BookFilePath(folder, name);
        if (entry.compare(0, 4, "put ") == 0) {
            const std::string staged = path + std::string(StagedSuffix);
            // A missing staged file is no failure: an earlier, interrupted run has already renamed
            // it.
            if (fileExists(staged) && !ops.rename(staged, path))
                ok = false;
        } else if (entry.compare(0, 4, "del ") == 0) {
            if (!ops.remove(path))
                ok = false;
        }
    }
    // The list goes last and only after the other steps succeeded. Otherwise it stays, and the
    // next RecoverAddressFolder runs it again.
    return ok && ops.remove(commitList);
}

} // namespace

bool RecoverAddressFolder(const std::string &folder, BookFileOps &ops)
{
    bool ok = applyCommitList(folder, ops);
    // The staged files are still needed while the commit list stands, so the clean-up below must
    // not run.
    if (!ok)
        return false;
    // Without a commit list an unfinished save is dropped: its staged files and working copies go.
    const QDir dir(QString::fromStdString(AddressFolder(folder)));
    for (const QString &name : dir.entryList({QStringLiteral("*") + QString::fromUtf8(StagedSuffix.data(), StagedSuffix.size())},
                                             QDir::Files | QDir::Hidden | QDir::System))
        ok = ops.remove(BookFilePath(folder, name.toStdString())) && ok;
    // Called before looking at `ok`, so the working copies go even when a staged file could not be
    // removed.
    return DeleteGroupFiles(folder, "~dat") && ok;
}

bool LoadAddressBook(AddressBook &book, const TSettings &settings, const std::string &folder, std::string *error,
                     BookFileOps &ops)
{
    bool ok = true;
    const std::string dir = AddressFolder(folder);
    if (!QDir().mkpath(QString::fromStdString(dir)))
        ok = setError(error, "주소록 폴더를 만들 수 없습니다: " + dir);
    else if (!RecoverAddressFolder(folder, ops))
        ok = setError(error, "주소록의 마치지 못한 저장을 정리할 수 없습니다: " + dir);
    // Must follow the recovery, which may just have put a new group file into place. Loading goes
    // on after a failure, so the book holds whatever can be read.
    LoadGroups(book, BookFilePath(folder, GroupFileName));
    // LoadPersons stands before the test of `ok`, so it runs in either case, and the first error
    // message is not overwritten by a later one.
    if (!LoadPersons(book, PersonFilePath(folder), settings, ops) && ok)
        ok = setError(error, "주소록 파일을 읽거나 저장할 수 없습니다: " + PersonFilePath(folder));
    for (auto &p : book.PersonList) {
        if (!(p->Id == OwnerId))
            continue;
        // Fills gaps in the loaded record only; the file is not written again here.
        if (p->Mobile.empty()) p->Mobile = CleanPhone(settings.CellPhone);
        if (p->Phone1.empty()) p->Phone1 = CleanPhone(settings.MyPhone);
        if (p->Address.empty()) p->Address = settings.MyAddress;
    }
    return ok;
}

// ---- look-ups ----

TPersonRec *FindPersonByPhone(const RecordList<TPersonRec> &persons, std::string_view number)
{
    const std::string n = CleanPhone(number);
    // Without this test an empty number would match the first person with an unused number field.
    if (n.empty())
        return nullptr;
    for (const auto &p : persons)
        if (p->Mobile == n || p->Phone1 == n || p->Phone2 == n || p->Fax == n)
            return p.get();
    return nullptr;
}

std::string PersonNameOfPhone(const RecordList<TPersonRec> &persons, std::string_view number)
{
    const TPersonRec *p = FindPersonByPhone(persons, number);
    return p ? p->Name.str() : std::string();
}

int FindPersonByPhones(const std::vector<std::string> &numbers, const RecordList<TPersonRec> &persons,
                       int &recordIndex)
{
    // Persons form the outer loop, so the earliest person wins, not the earliest number. If the
    // first person holds numbers[1] and the second numbers[0], the result is 1 with recordIndex 0.
    // Without a match both are -1.
    for (std::size_t r = 0; r < persons.size(); ++r) {
        const TPersonRec &p = *persons[r];
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const std::string n = CleanPhone(numbers[i]);
            if (n.empty())
                continue;
            if (p.Mobile == n || p.Phone1 == n || p.Phone2 == n || p.Fax == n) {
                recordIndex = int(r);
                return int(i);
            }
        }
    }
    recordIndex = -1;
    return -1;
}

// ---- members ----

std::vector<std::string> ReadMemberFile(const std::string &path)
{
    std::vector<std::string> ids;
    if (path.empty())
        return ids;
    for (auto &line : text::splitLines(fileText(path)))
        if (!line.empty())
            ids.push_back(std::move(line));
    return ids;
}

bool WriteMemberFile(const std::string &path, const std::vector<std::string> &ids, BookFileOps &ops)
{
    if (path.empty())
        return false;
    // A group without members has no file. When a working copy disappears this way,
    // SaveAddressBook finds the saved file without its counterpart and deletes that too.
    if (ids.empty())
        return ops.remove(path);
    return ops.write(path, linesBytes(ids));
}

namespace {

bool sameIdIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool appendMembers(const std::string &path, const std::vector<std::string> &personIds)
{
    if (path.empty())
        return false;
    auto ids = ReadMemberFile(path);
    // A missing file counts as a change, so it is written; a file that already lists the ids is
    // left alone.
    bool changed = !fileExists(path);
    for (const auto &id : personIds) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
            changed = true;
        }
    }
    return !changed || WriteMemberFile(path, ids);
}

bool removeMember(const std::string &path, std::string_view personId)
{
    // With no file there is nothing to remove, which is success; an empty path comes from an
    // invalid group id and is failure.
    if (path.empty() || !fileExists(path))
        return !path.empty();
    auto ids = ReadMemberFile(path);
    const auto it = std::find(ids.begin(), ids.end(), personId);
    if (it == ids.end())
        return true;
    ids.erase(it);
    return WriteMemberFile(path, ids);
}

} // namespace

bool IsGroupMember(const std::string &folder, std::string_view groupId, std::string_view personId, bool working)
{
    for (const auto &id : ReadMemberFile(MemberFilePath(folder, groupId, working)))
        if (sameIdIgnoringCase(id, personId))
            return true;
    return false;
}

bool RemoveGroupMember(const std::string &folder, std::string_view groupId, std::string_view personId, bool working)
{
    return removeMember(MemberFilePath(folder, groupId, working), personId);
}

bool AddToGroupFile(const std::string &folder, std::string_view groupId, std::string_view personId)
{
    return appendMembers(MemberFilePath(folder, groupId, true), {std::string(personId)});
}

bool SetPersonGroups(const AddressBook &book, const std::string &folder, const std::vector<std::string> &groupIds,
                     std::string_view personId)
{
    bool ok = true;
    // Works on the saved member files, unlike AssignGroups, so the change takes effect at once and
    // needs no SaveAddressBook. The person also leaves the groups that are not listed.
    for (const auto &g : book.GroupList) {
        const bool listed = std::find(groupIds.begin(), groupIds.end(), g->Id.str()) != groupIds.end();
        if (listed)
            ok = appendMembers(MemberFilePath(folder, g->Id, false), {std::string(personId)}) && ok;
        else
            ok = RemoveGroupMember(folder, g->Id, personId, false) && ok;
    }
    return ok;
}

bool AssignGroups(const RecordList<TGroupRec> &groups, const std::string &folder,
                  const std::vector<std::string> &checkedGroupIds, const std::vector<std::string> &personIds)
{
    bool ok = true;
    for (const auto &g : groups) {
        const bool checked = std::find(checkedGroupIds.begin(), checkedGroupIds.end(), g->Id.str()) != checkedGroupIds.end();
        if (checked) {
            ok = appendMembers(MemberFilePath(folder, g->Id, true), personIds) && ok;
        } else {
            // An unchecked group loses the given persons, so the caller has to pass the full set
            // of checked groups, not just the newly checked ones.
            for (const auto &id : personIds)
                ok = RemoveGroupMember(folder, g->Id, id, true) && ok;
        }
    }
    return ok;
}

// ---- working copies ----

bool DeleteGroupFiles(const std::string &folder, std::string_view extension)
{
    bool ok = true;
    for (const auto &name : groupFileNames(folder, extension))
        ok = DiskFileOps().remove(BookFilePath(folder, name)) && ok;
    return ok;
}

bool BeginGroupEdit(const std::string &folder)
{
    // Copies left from an earlier edit go first; otherwise a group that no longer has a saved file
    // would come back with the next save.
    bool ok = DeleteGroupFiles(folder, "~dat");
    for (const auto &name : groupFileNames(folder, "dat")) {
        std::string bytes;
        if (!readFileBytes(BookFilePath(folder, name), bytes)) {
            // The remaining groups are still copied, but the result is false: SaveAddressBook
            // deletes a saved file that has no working copy, so a group missed here would be lost
            // by saving.
            ok = false;
            continue;
        }
        ok = DiskFileOps().write(BookFilePath(folder, withExtension(name, ".dat", ".~dat")), bytes) && ok;
    }
    return ok;
}

bool MembershipChanged(const std::string &folder)
{
    // Names from both sides are needed: a new group has just a working copy, an emptied one just a
    // saved file.
    std::set<std::string> names;
    for (const auto &name : groupFileNames(folder, "dat"))
        names.insert(name);
    for (const auto &name : groupFileNames(folder, "~dat"))
        names.insert(withExtension(name, ".~dat", ".dat"));
    // IsUnchanged compares the group records in memory, so the group file itself is left out.
    names.erase(GroupFileName);
    for (const auto &name : names) {
        std::string saved, working;
        const bool hasSaved = readFileBytes(BookFilePath(folder, name), saved);
        const bool hasWorking = readFileBytes(BookFilePath(folder, withExtension(name, ".dat", ".~dat")), working);
        // Presence is compared as well, since a missing file and an empty one both leave an empty
        // string.
        if (hasSaved != hasWorking || saved != working)
            return true;
    }
    return false;
}

// ---- phone check, save, change test ----

bool IsMobileNumber(std::string_view digits)
{
    // The last test refuses anything but digits: "010-1234-56" has eleven characters and starts
    // with 01 but still fails.
    return (digits.size() == 10 || digits.size() == 11) && digits.substr(0, 2) == "01" &&
           CleanPhone(digits) == digits;
}

bool IsPhoneNumber(std::string_view digits)
{
    return digits.size() >= 9 && CleanPhone(digits) == digits;
}

PhoneFault FindPhoneFault(const RecordList<TPersonRec> &persons)
{
    for (std::size_t i = 0; i < persons.size(); ++i) {
        const TPersonRec &p = *persons[i];
        const std::string numbers[] = {CleanPhone(p.Mobile), CleanPhone(p.Phone1), CleanPhone(p.Phone2), CleanPhone(p.Fax)};
        for (int k = 0; k < 4; ++k) {
            if (numbers[k].empty())
                continue;
            // The first number must be a mobile number, the others at least nine digits; blanks
            // were skipped above. The second value of the result is the grid column: k = 0 gives 2
            // (ColMobile), k = 3 gives 5 (ColFax).
            if (k == 0 ? !IsMobileNumber(numbers[k]) : !IsPhoneNumber(numbers[k]))
                return {int(i), 2 + k};
        }
    }
    return {};
}

bool SaveAddressBook(AddressBook &book, const RecordList<TPersonRec> &persons, const RecordList<TGroupRec> &groups,
                     const std::string &folder, std::string *error, BookFileOps &ops)
{
    // Copies are saved and moved into the book at the end, so an earlier failure leaves the book
    // as it was and the caller's lists are never taken over. The member working copies must exist
    // by now, as made by BeginGroupEdit.
    RecordList<TPersonRec> newPersons = CopyRecordList(persons);
    KeepOneOwner(newPersons);
    RecordList<TGroupRec> newGroups = CopyRecordList(groups);

    std::vector<std::string> personLines, groupLines;
    for (const auto &p : newPersons)
        personLines.push_back(PersonLine(*p));
    for (const auto &g : newGroups)
        groupLines.push_back(g->Id.str() + "|" + g->Name.str());

    if (!QDir().mkpath(QString::fromStdString(AddressFolder(folder))))
        return setError(error, "주소록 폴더를 만들 수 없습니다: " + AddressFolder(folder));
    // Written as a working copy, so the loop over "~dat" below stages the group names together
    // with the member files.
    if (!ops.write(BookFilePath(folder, GroupWorkFileName), linesBytes(groupLines)))
        return setError(error, "그룹 파일을 쓸 수 없습니다.");

    // Stage every file of the new book beside the old one.
    std::vector<std::string> staged;
    std::string commitList;
    auto dropStaged = [&]() {
        for (const auto &name : staged)
            ops.remove(BookFilePath(folder, name) + std::string(StagedSuffix));
    };
    auto stage = [&](const std::string &name, std::string_view bytes) {
        if (!ops.write(BookFilePath(folder, name) + std::string(StagedSuffix), bytes))
            return false;
        // Listed only after the write succeeded, so the commit list names complete staged files.
        staged.push_back(name);
        commitList += "put " + name + "\r\n";
        return true;
    };
    if (!stage(PersonFileName, linesBytes(personLines))) {
        dropStaged();
        return setError(error, "주소록 파일을 쓸 수 없습니다.");
    }
    std::set<std::string> kept;
    for (const auto &work : groupFileNames(folder, "~dat")) {
        const std::string name = withExtension(work, ".~dat", ".dat");
        std::string bytes;
        if (!readFileBytes(BookFilePath(folder, work), bytes) || !stage(name, bytes)) {
            dropStaged();
            return setError(error, "그룹 파일을 쓸 수 없습니다: " + name);
        }
        kept.insert(name);
    }
    // A saved file without a working copy belongs to a deleted or emptied group. The removal is
    // just noted here and happens after the commit.
    for (const auto &name : groupFileNames(folder, "dat"))
        if (!kept.count(name))
            commitList += "del " + name + "\r\n";

    // The book is committed once the commit list is on disk; putting the files into place can be
    // finished by the next load.
    if (!ops.write(BookFilePath(folder, CommitListName), commitList)) {
        dropStaged();
        return setError(error, "주소록을 저장할 수 없습니다.");
    }
    // The save counts as done even if this fails, because the commit list stays for the next load.
    // The function then returns true with a text in `error`, so a caller should look at both.
    if (!applyCommitList(folder, ops) && error)
        *error = "주소록 파일을 바꾸지 못했습니다. 다음 시작 때 마저 바꿉니다.";

    book.PersonList = std::move(newPersons);
    book.GroupList = std::move(newGroups);
    return true;
}

bool StorePerson(AddressBook &book, const TPersonRec &person, const std::string &folder, std::string *error,
                 BookFileOps &ops)
{
    auto same = std::find_if(book.PersonList.begin(), book.PersonList.end(),
                             [&](const auto &p) { return p->Id == person.Id; });
    // The record is recognised by its address, so exactly one line is replaced even if another
    // record had the same id.
    const TPersonRec *replaced = same == book.PersonList.end() ? nullptr : same->get();
    std::vector<std::string> lines;
    for (const auto &p : book.PersonList)
        lines.push_back(PersonLine(p.get() == replaced ? person : *p));
    if (!replaced)
        lines.push_back(PersonLine(person));

    if (!QDir().mkpath(QString::fromStdString(AddressFolder(folder))))
        return setError(error, "주소록 폴더를 만들 수 없습니다: " + AddressFolder(folder));
    // The file is written before the book in memory changes, so a failed write leaves both as they
    // were. A single file needs no commit list.
    if (!ops.write(PersonFilePath(folder), linesBytes(lines)))
        return setError(error, "주소록 파일을 쓸 수 없습니다: " + PersonFilePath(folder));
    // The record is overwritten in place, so pointers to it stay valid.
    if (replaced)
        **same = person;
    else
        book.PersonList.push_back(std::make_unique<TPersonRec>(person));
    return true;
}

bool IsUnchanged(const AddressBook &book, const RecordList<TPersonRec> &persons, const RecordList<TGroupRec> &groups,
                 const std::string &folder)
{
    // Persons without a person file still have to be saved, even when the lists are equal.
    if (!persons.empty() && !fileExists(PersonFilePath(folder)))
        return false;
    // The lists in memory are compared first; the member files are read only if these are equal.
    return SameRecordLists(persons, book.PersonList) && SameRecordLists(groups, book.GroupList) &&
           !MembershipChanged(folder);
}
