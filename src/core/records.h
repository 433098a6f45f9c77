#pragma once
// Records of the Daum side (cafes, boards, recent articles, notifications, the watched-board
// selection), the lists that own them, and the small text and list routines every unit uses.
//
// Records are plain values; a list owns its records one by one. A record never holds a pointer to a
// record of another list: a board names its cafe by cafe code, an article its board by cafe code and
// board id, a selection entry its cafe or board the same way. Freeing any list therefore leaves
// nothing dangling; look the referenced record up with LookupCafe / LookupBoard when it is needed.
// Pointers returned by the look-ups are valid until their list changes.

#include "platform/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Text of at most N CP949 bytes. Assigning a longer text keeps its longest head that fits,
// never splitting a character.
template <std::size_t N>
class FixedString {
public:
    static constexpr std::size_t Width = N;

    FixedString() = default;
    explicit FixedString(std::string_view s) : value_(text::cutCp949(s, N)) {}

    FixedString &operator=(std::string_view s)
    {
        value_ = text::cutCp949(s, N);
        return *this;
    }
    FixedString &operator=(const char *s) { return *this = std::string_view(s); }
    FixedString &operator=(const std::string &s) { return *this = std::string_view(s); }

    const std::string &str() const { return value_; }
    operator std::string_view() const { return value_; }
    bool empty() const { return value_.empty(); }

    friend bool operator==(const FixedString &a, const FixedString &b) { return a.value_ == b.value_; }
    friend bool operator==(const FixedString &a, std::string_view b) { return a.value_ == b; }

private:
    std::string value_;
};

// A watched cafe.
struct TCafeRec {
    FixedString<20> CafeCode; // the cafe's code in the Daum Cafe API (also in its web address)
    bool Favorite = false;    // listed in the latest favourite-cafes reply
    FixedString<60> Name;
};

// A board of a cafe.
struct TBoardRec {
    FixedString<20> BoardId; // unique only within its cafe
    FixedString<60> Name;
    FixedString<20> CafeCode; // the owning cafe
    bool Loaded = false;      // the board's own article list has been read
};

// A recent article.
struct TArticleRec {
    std::int32_t ArticleId = 0; // number within its board
    std::int32_t CommentCount = 0;
    std::int32_t ViewCount = 0;
    bool Detected = false; // matched the conditions and was shown in an alert popup
    FixedString<255> Title;
    FixedString<60> Writer; // the writer's nickname
    double RegTime = 0;     // days since 1899-12-30
    FixedString<20> CafeCode; // the owning board: its cafe ...
    FixedString<20> BoardId;  // ... and its id within that cafe
};

// A Daum notification.
struct TAlimiRec {
    bool IsBoardAlert = false; // true: about an article of a board; false: a user notification
    FixedString<255> Text;     // the article title or the notification text
    std::int32_t ArticleId = 0; // 0 for user notifications without an article
    FixedString<20> CafeCode;
    FixedString<20> BoardId;
    FixedString<5> TypeLabel; // short label of the notification type
};

// An entry of the watched-board selection: a whole cafe, or a board. A board line of the selection
// file names only the board id, so it selects the board of that id in every watched cafe (an empty
// cafe code); an entry may also name the board of one cafe.
struct TSelectionEntry {
    bool IsBoard = false;     // true: the board BoardId (of cafe CafeCode, or of any cafe); false: the whole cafe
    FixedString<20> CafeCode; // empty for a board of any cafe
    FixedString<20> BoardId;  // empty for a whole cafe
};

template <class T>
using RecordList = std::vector<std::unique_ptr<T>>;

// The Daum lists of the data store, one set per run (held by the program's state). They start
// empty; the exit routine frees them.
struct TDaumLists {
    RecordList<TCafeRec> CafeList;
    RecordList<TBoardRec> BoardList;
    RecordList<TArticleRec> ArticleList;
    RecordList<TAlimiRec> AlimiList;
    RecordList<TSelectionEntry> SelectionList;
    // True while there is no selection file: every board is watched. With a file, only what
    // SelectionList names is watched (nothing, when it names nothing).
    bool WatchAllBoards = true;
    // Cafes with a one-line memo board: lines "cafe code=memo board name(cafe name)".
    std::vector<std::string> MemoBoardList;

    // Frees every record of every list.
    void Clear();
};

// The watched-board selection file, relative to the home folder (the current directory).
// One line "kind|id" per entry: kind 1 and a board id, or another kind (0) and a cafe code.
// A missing file means that everything is watched.
inline constexpr const char *BoardSelectionFile = "board.dat";

// Takes the text before the first separator off Text. The first character of Delimiters (in the
// order listed) that occurs in Text decides the cut at its first occurrence: Token gets what is
// before it, unchanged; Text keeps what follows (skipping as many characters as Delimiters has)
// with every character up to and including the blank removed at both ends. Without a delimiter
// Token gets the whole Text and Text becomes empty.
// Removes every character up to and including the blank (controls too) at both ends, as Delphi's
// Trim does.
std::string_view TrimBlanks(std::string_view s);

void ExtractToken(std::string_view delimiters, std::string &text, std::string &token);
inline std::string ExtractToken(std::string_view delimiters, std::string &text)
{
    std::string token;
    ExtractToken(delimiters, text, token);
    return token;
}

// Reduces a number typed with extras ("1,000원", "010-1234-5678") to its digits and points.
// Removes the first "원" and the first "-"; "0" when nothing is left; otherwise keeps only
// "0".."9" and "." (possibly nothing).
std::string CleanNumber(std::string_view text);

// Frees every record of the list, from the last to the first, and empties it.
template <class T>
void FreeListItems(std::vector<std::unique_ptr<T>> &list)
{
    while (!list.empty())
        list.pop_back();
}

// Raised when a prefix has used up its five-digit numbers.
class RecordIdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The number of a record id: the id with the first occurrence of the prefix removed, read as a
// decimal number; false when what is left is not a number.
bool RecordIdNumber(std::string_view id, std::string_view prefix, long long &number);

// "prefix" and the number in five digits with leading zeros. RecordIdError outside 0..99999: a
// longer number would be cut by the seven-byte id fields into an id already in use.
std::string FormatRecordId(std::string_view prefix, long long number);

// The next record id of a list: one more than the largest of StartMax and the numbers of the ids
// in use (ids that are not numbers count for nothing); number 1 for an empty list. idOf gives the
// id of one list element, e.g. [](const auto &p) { return p->Id.str(); }.
template <class List, class IdOf>
std::string NextRecordId(const List &list, std::string_view prefix, IdOf idOf, long long startMax = 1)
{
    if (std::empty(list))
        return FormatRecordId(prefix, 1);
    long long top = startMax;
    for (const auto &item : list) {
        long long n = 0;
        if (RecordIdNumber(idOf(item), prefix, n))
            top = std::max(top, n);
    }
    return FormatRecordId(prefix, top + 1);
}

// The lines of a text file (CP949) joined with ", "; empty when the file does not exist.
std::string ReadJoinedLines(const std::string &fileName);

// The first cafe of CafeList with exactly this code, its name into *name; none (and *name
// untouched) when absent.
TCafeRec *LookupCafe(const TDaumLists &lists, std::string_view cafeCode, std::string *name = nullptr);

// The first board of BoardList with this id, in whatever cafe; its name into *name.
TBoardRec *LookupBoard(const TDaumLists &lists, std::string_view boardId, std::string *name = nullptr);
// The first board of BoardList with this id in this cafe; its name into *name.
TBoardRec *LookupBoard(const TDaumLists &lists, std::string_view cafeCode, std::string_view boardId,
                       std::string *name = nullptr);

// With an empty board id: the selection holds the whole cafe. With a board id: the selection holds
// the whole cafe, that board of that cafe, or that board id in any cafe.
bool IsBoardSelected(const TDaumLists &lists, std::string_view cafeCode, std::string_view boardId = {});

// Rebuilds SelectionList from the selection file and returns the names of the selected cafes and
// boards joined with ", " ("전체" when there is no file: WatchAllBoards). A line "1|id" selects the
// board of that id in every cafe; any other kind and an id select the cafe with that code. Entries
// whose cafe or board is not known now are kept (they show by their id), so that they count once
// their boards are read; a file that names nothing selects nothing.
std::string LoadBoardSelection(TDaumLists &lists, const std::string &fileName);
