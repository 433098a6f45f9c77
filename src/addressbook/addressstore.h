#pragma once
// The address book's persons and groups and their files.
//
// Files, all in the folder "vask" inside the home folder, CP949 text with CRLF lines, written whole:
// - "person.dat": one person per line, 15 fields joined by "|" (PersonLine);
// - "group.dat": one group per line, "id|name";
// - one member file per group, "grNNNNN.dat", the ids of its persons one per line (a group without
//   members has no file);
// - while the address book window is open, a working copy "*.~dat" of every "gr*.dat" (group.dat
//   included), which takes the window's membership edits until they are saved or dropped.
//
// Stored texts never hold a line break, and no field but the last (the homepage) holds "|": both
// are replaced when a value is assigned (see BookText), so what is written reads back the same.
//
// A save replaces the whole book at once: the new files are written beside the old ones, a commit
// list naming them is written, and only then are they renamed into place. An interrupted save is
// finished (commit list present) or dropped (no commit list) by the next load, so a load always gives
// either the old book or the new one.
//
// The folder arguments below are the home folder (empty: the current directory); the files are in
// its "vask" folder.

#include "core/data.h"
#include "core/records.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *AddressFolderName = "vask";
inline constexpr const char *OwnerId = "me00000";
inline constexpr const char *OwnerName = "나";
inline constexpr const char *PersonPrefix = "me";
inline constexpr const char *GroupPrefix = "gr";

// The character that stands for "|" inside a stored text ("｜", FULLWIDTH VERTICAL LINE, CP949 A3 FC).
inline constexpr std::string_view BarSubstitute = "\xEF\xBD\x9C";

// A text as the address book stores it: line breaks (CR, LF) become blanks and, unless KeepBar is
// set, "|" becomes BarSubstitute; then it is cut to at most N CP949 bytes without splitting a
// character.
std::string BookFieldText(std::string_view s, std::size_t maxBytes, bool keepBar);

template <std::size_t N, bool KeepBar = false>
class BookText {
public:
    static constexpr std::size_t Width = N;

    BookText() = default;
    explicit BookText(std::string_view s) : value_(BookFieldText(s, N, KeepBar)) {}

    BookText &operator=(std::string_view s)
    {
        value_ = BookFieldText(s, N, KeepBar);
        return *this;
    }
    BookText &operator=(const char *s) { return *this = std::string_view(s); }
    BookText &operator=(const std::string &s) { return *this = std::string_view(s); }

    const std::string &str() const { return value_; }
    operator std::string_view() const { return value_; }
    bool empty() const { return value_.empty(); }

    friend bool operator==(const BookText &a, const BookText &b) { return a.value_ == b.value_; }
    friend bool operator==(const BookText &a, std::string_view b) { return a.value_ == b; }

private:
    std::string value_;
};

// One person of the address book.
struct TPersonRec {
    BookText<7> Id;          // "me" and five digits; "me00000" is the owner's own entry
    BookText<20> Name;       // "나" for the owner
    BookText<20> Mobile;     // digits only (CleanPhone)
    BookText<20> Phone1;     // digits only
    BookText<20> Phone2;     // digits only
    BookText<20> Fax;        // digits only
    BookText<120> Address;
    BookText<80> Title;
    BookText<80> Office;
    BookText<80> Email;
    double RegDate = 0;      // days since 1899-12-30: created, or last imported
    BookText<120> Info;      // free note, "(s)He is"
    double PosX = 0;         // map coordinates of the address, whole numbers; 0 = none
    double PosY = 0;
    BookText<120, true> Homepage; // the last field of a line: may hold "|"

    bool operator==(const TPersonRec &) const = default;
};

// One group.
struct TGroupRec {
    BookText<7> Id;          // "gr" and five digits
    BookText<100, true> Name;

    bool operator==(const TGroupRec &) const = default;
};

// The address book the program holds: loaded at start, replaced as a whole by a save of the
// address book window. The caller owns it and hands it to whoever reads or saves it.
struct AddressBook {
    RecordList<TPersonRec> PersonList;
    RecordList<TGroupRec> GroupList;
};

// ---- ids ----

// Whether the text is the prefix followed by exactly five decimal digits ("me00002", "gr00001").
bool IsBookId(std::string_view id, std::string_view prefix);
inline bool IsPersonId(std::string_view id) { return IsBookId(id, PersonPrefix); }
inline bool IsGroupId(std::string_view id) { return IsBookId(id, GroupPrefix); }

// The largest number among the list's ids with the prefix; 0 when there is none.
template <class T>
long long LargestIdNumber(const RecordList<T> &list, std::string_view prefix)
{
    long long top = 0;
    for (const auto &item : list) {
        long long n = 0;
        if (IsBookId(item->Id.str(), prefix) && RecordIdNumber(item->Id.str(), prefix, n) && n > top)
            top = n;
    }
    return top;
}

// A new id: the prefix and one more than the larger of the counter and the largest number in use,
// in five digits; the counter takes that number. So no number is handed out twice while the caller
// keeps its counter, even when the list has been emptied meanwhile. RecordIdError past 99999.
template <class T>
std::string NewId(const RecordList<T> &list, std::string_view prefix, long long &counter)
{
    const long long number = std::max(counter, LargestIdNumber(list, prefix)) + 1;
    std::string id = FormatRecordId(prefix, number);
    counter = number;
    return id;
}

// ---- records and lines ----

// The text of a phone number as stored: its digits only; empty when it has none.
std::string CleanPhone(std::string_view text);

// A coordinate as the person file writes it: rounded to a whole number, no decimal point ("%.0f").
std::string WholeNumberText(double v);

// One line of the person file: the 15 fields joined by "|" (no line end).
std::string PersonLine(const TPersonRec &p);
// Reads a person line. Fields 1 to 14 end at the next "|" (nothing trimmed), the homepage takes the
// rest. Fields 11
// and 12 read as 0 when they are not numbers; so does field 9, and then *wellFormed is false.
TPersonRec ParsePersonLine(std::string_view line, bool *wellFormed = nullptr);

// The lines of a person file's text: a line that does not begin with a person id and "|" is the
// continuation of the previous line (a note broken by a line break in an old file) and is joined to
// it with a blank; such a text before the first person and empty lines are dropped.
std::vector<std::string> PersonFileLines(std::string_view fileText);

// Keeps the first owner entry of the list and removes every later record with the owner's id.
void KeepOneOwner(RecordList<TPersonRec> &persons);

// True when both lists have the same length and equal records at every position.
template <class T>
bool SameRecordLists(const RecordList<T> &a, const RecordList<T> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(*a[i] == *b[i]))
            return false;
    return true;
}

template <class T>
RecordList<T> CopyRecordList(const RecordList<T> &list)
{
    RecordList<T> copy;
    copy.reserve(list.size());
    for (const auto &item : list)
        copy.push_back(std::make_unique<T>(*item));
    return copy;
}

// ---- files ----

// The file operations a save goes through, so that a test can make one of them fail.
class BookFileOps {
public:
    virtual ~BookFileOps() = default;
    // Replaces the file with the bytes (never leaving it half-written).
    virtual bool write(const std::string &path, std::string_view bytes);
    virtual bool rename(const std::string &from, const std::string &to);
    // Removes the file; a missing file is success.
    virtual bool remove(const std::string &path);
};
BookFileOps &DiskFileOps();

// "<folder>/vask" ("vask" for an empty folder), and a file in it.
std::string AddressFolder(const std::string &folder);
std::string BookFilePath(const std::string &folder, std::string_view fileName);
std::string PersonFilePath(const std::string &folder);
// The member file of a group ("grNNNNN.dat", or "grNNNNN.~dat" for the working copy); empty when the
// id is not a group id, so nothing else ever becomes a path.
std::string MemberFilePath(const std::string &folder, std::string_view groupId, bool working);

// The owner's line of the person file, refreshed from the settings: numbers and address from the
// settings, the other fields kept from the stored line (none: a new entry registered at `now`).
// lines are the person file's lines (PersonFileLines); the owner's line is the first whose id is
// "me00000", later owner lines are dropped, and without one the new line is appended.
// Returns true when the lines changed.
bool RefreshOwnerLines(std::vector<std::string> &lines, const TSettings &settings, double now);

// Adds or refreshes the owner's line in the person file (creating the file) and saves it when it
// changed. False when it could not be saved.
bool UpdateOwnerEntry(const std::string &personFile, const TSettings &settings, BookFileOps &ops = DiskFileOps());

// Empties the person list, refreshes the owner's line (UpdateOwnerEntry) and reads every person of
// the file, in file order, into the list. The list holds the owner even when the file could not be
// saved. False when the refreshed file could not be saved.
bool LoadPersons(AddressBook &book, const std::string &personFile, const TSettings &settings,
                 BookFileOps &ops = DiskFileOps());

// Reads the group file into the group list (emptied first); a missing file means no groups.
void LoadGroups(AddressBook &book, const std::string &groupFile);

// Finishes or drops a save that was interrupted (see the top of this file) and removes working
// copies left by a window that did not close. False when something could not be finished.
bool RecoverAddressFolder(const std::string &folder, BookFileOps &ops = DiskFileOps());

// The start-up load: creates "vask" when missing, recovers an interrupted save, reads the groups,
// refreshes the owner's entry from the settings and reads the persons; an owner's empty mobile
// number, first phone and address are filled from the settings. False (with a reason) when the
// folder could not be made or a file could not be saved; the lists are filled all the same.
bool LoadAddressBook(AddressBook &book, const TSettings &settings, const std::string &folder = {},
                     std::string *error = nullptr, BookFileOps &ops = DiskFileOps());

// ---- look-ups by phone number ----

// The first person of the list with the number (CleanPhone) as mobile, first or second phone or fax,
// in that order per person. A number without digits matches nobody.
TPersonRec *FindPersonByPhone(const RecordList<TPersonRec> &persons, std::string_view number);
// That person's name; empty when none.
std::string PersonNameOfPhone(const RecordList<TPersonRec> &persons, std::string_view number);
// For each person in order, each number text in order (texts without digits skipped): the first
// text equal to the person's mobile, phones or fax. Returns the text's position and gives the
// person's position in recordIndex; -1 for both when nothing matches.
int FindPersonByPhones(const std::vector<std::string> &numbers, const RecordList<TPersonRec> &persons,
                       int &recordIndex);

// ---- group members ----

// The ids listed in a member file; empty when it is missing.
std::vector<std::string> ReadMemberFile(const std::string &path);
// Saves the ids (the file is deleted when there are none).
bool WriteMemberFile(const std::string &path, const std::vector<std::string> &ids, BookFileOps &ops = DiskFileOps());

// Whether the person is listed in the group's member file (letter case ignored); false when missing.
bool IsGroupMember(const std::string &folder, std::string_view groupId, std::string_view personId, bool working);
// Removes the first line equal to the person id; the file is deleted when nothing is left.
bool RemoveGroupMember(const std::string &folder, std::string_view groupId, std::string_view personId, bool working);
// Appends the person to the group's working copy when not listed yet (creating the copy).
bool AddToGroupFile(const std::string &folder, std::string_view groupId, std::string_view personId);
// On the saved files: the person joins each group of the book whose id is listed and leaves the others.
bool SetPersonGroups(const AddressBook &book, const std::string &folder, const std::vector<std::string> &groupIds,
                     std::string_view personId);
// On the working copies, for every group of the list: a checked group gets every person not listed
// yet (in the given order); any other group loses them all.
bool AssignGroups(const RecordList<TGroupRec> &groups, const std::string &folder,
                  const std::vector<std::string> &checkedGroupIds, const std::vector<std::string> &personIds);

// ---- working copies ----

// Deletes every "gr*.<extension>" of the folder ("dat" or "~dat").
bool DeleteGroupFiles(const std::string &folder, std::string_view extension);
// Drops old working copies and copies every "gr*.dat" to "gr*.~dat".
bool BeginGroupEdit(const std::string &folder);
// Whether any working copy differs from its saved file (group.dat aside), i.e. the window has
// unsaved membership edits.
bool MembershipChanged(const std::string &folder);

// ---- the window's save, phone check and change test ----

// A number of the working list that fails the phone check: the person's position and the grid
// column of the number (2 mobile, 3 first phone, 4 second phone, 5 fax).
struct PhoneFault {
    int person = -1;
    int column = -1;
};

// A mobile number: 10 or 11 digits beginning with "01". Every check of a mobile number uses it.
bool IsMobileNumber(std::string_view digits);
// Another phone number (phone, fax): at least 9 digits.
bool IsPhoneNumber(std::string_view digits);
// The first non-empty number of the persons, in list order and per person mobile, phone 1, phone 2,
// fax, that fails its rule; person -1 when all pass.
PhoneFault FindPhoneFault(const RecordList<TPersonRec> &persons);

// Saves the working lists as the whole book: person.dat, the groups (written to "group.~dat"
// first), and every member working copy becomes the saved member file (saved files without a
// working copy are deleted). Only when the book is committed are the book's lists replaced by
// copies of the working lists (one owner kept). False (book and files as they were) when it could
// not be committed; `error` says why.
bool SaveAddressBook(AddressBook &book, const RecordList<TPersonRec> &persons, const RecordList<TGroupRec> &groups,
                     const std::string &folder, std::string *error = nullptr, BookFileOps &ops = DiskFileOps());

// Saves one person outside the address book window: the book's record with the person's id is
// replaced by it, or the person is appended when no record has that id, and "person.dat" is
// written whole from the result (creating "vask" when missing). The book's list changes only when
// the file was written; false (book and file as they were) otherwise, `error` says why.
bool StorePerson(AddressBook &book, const TPersonRec &person, const std::string &folder = {},
                 std::string *error = nullptr, BookFileOps &ops = DiskFileOps());

// True when nothing is to be saved: the working lists equal the book's and no working copy differs
// from its saved file. False when the working list holds persons and the person file is missing.
bool IsUnchanged(const AddressBook &book, const RecordList<TPersonRec> &persons, const RecordList<TGroupRec> &groups,
                 const std::string &folder);
