/*
 * Covers the record lists and the text files that feed them: fields cut to a byte width, the
 * splitting of lines, number clean-up, new ids, and the cafe and board selection. The file tests
 * work in a temporary current directory, so plain names such as board.dat land there.
 * LoadBoardSelection turns the lines of that file into SelectionList and WatchAllBoards inside
 * TDaumLists, and IsBoardSelected answers from the same object. The lists own their records, while
 * the lookups hand out plain pointers into them, which end when the lists are freed.
 */
#include "core/records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fakes/temp_home.h"

#include <gtest/gtest.h>

namespace {


// Appends without looking for duplicates. The order of the calls matters, since a lookup returns
// the first match.
void addCafe(TDaumLists &lists, const char *code, const char *name)
{
    auto cafe = std::make_unique<TCafeRec>();
    cafe->CafeCode = code;
    cafe->Name = name;
    lists.CafeList.push_back(std::move(cafe));
}

void addBoard(TDaumLists &lists, const char *cafeCode, const char *boardId, const char *name)
{
    auto board = std::make_unique<TBoardRec>();
    board->CafeCode = cafeCode;
    board->BoardId = boardId;
    board->Name = name;
    lists.BoardList.push_back(std::move(board));
}

// Runs in a fresh temporary folder as the current directory, with empty lists.
class RecordFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.ok()); }
    // The member hides the free function of the same name, so the leading :: is needed; without it
    // the call would look only at the member and not compile.
    void addCafe(const char *code, const char *name) { ::addCafe(lists_, code, name); }
    void addBoard(const char *cafeCode, const char *boardId, const char *name)
    {
        ::addBoard(lists_, cafeCode, boardId, name);
    }
    TDaumLists lists_;
    // Truncating matters because the table tests write the same name again for each case. The file
    // is closed when f goes out of scope, so the code under test reads complete content.
    static void writeFile(const char *name, const std::string &bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

private:
    TempHome home_;
};

TEST(Records, FixedFieldsKeepWhatFitsTheirByteWidth)
{
    // The width counts CP949 bytes, two for a Hangul syllable. "a가나" fills the five bytes exactly,
    // while "ab가나" needs six and loses its whole last syllable, leaving four.
    FixedString<5> label;
    struct Case {
        const char *in;
        const char *kept;
    } cases[] = {
        {"abcdefg", "abcde"},
        {"가나다", "가나"}, // 6 bytes: the third syllable does not fit whole
        {"a가나다", "a가나"},
        {"ab가나", "ab가"},
        {"", ""},
    };
    for (const auto &c : cases) {
        label = c.in;
        EXPECT_EQ(label, c.kept) << c.in;
    }

    TCafeRec cafe;
    std::string longName;
    // 31 syllables make 62 bytes, of which the name keeps 60, that is 30 whole syllables.
    for (int i = 0; i < 31; ++i)
        longName += "한";
    cafe.Name = longName;
    EXPECT_EQ(text::cp949Length(cafe.Name), 60u);
    cafe.CafeCode = std::string(25, 'x');
    EXPECT_EQ(cafe.CafeCode, std::string(20, 'x'));

    TArticleRec article;
    // 254 letters and one syllable make 256 bytes. The syllable is dropped whole rather than cut
    // in half, so 254 bytes stay.
    article.Title = std::string(254, 'x') + "가";
    EXPECT_EQ(article.Title, std::string(254, 'x'));
    EXPECT_EQ(article.ArticleId, 0);
    EXPECT_FALSE(article.Detected);
    EXPECT_TRUE(article.Writer.empty());
}

// Each call cuts the token off the front of the line and trims the rest at both ends. The token
// itself is not trimmed, so "mid field " keeps its trailing blank. Without a delimiter the whole
// line becomes the token and the line is left empty.
TEST(Records, ExtractTokenReadsTheFieldsOfALine)
{
    std::string line = "kind| mid field |  last  ";
    EXPECT_EQ(ExtractToken("|", line), "kind");
    EXPECT_EQ(line, "mid field |  last");
    EXPECT_EQ(ExtractToken("|", line), "mid field "); // its own leading blank went with the previous cut
    EXPECT_EQ(line, "last");
    EXPECT_EQ(ExtractToken("|", line), "last");
    EXPECT_EQ(line, "");
}

TEST(Records, ExtractTokenCuts)
{
    struct Case {
        const char *delimiters;
        const char *text;
        const char *token;
        const char *rest;
    } cases[] = {
        {"|", " no delimiter ", " no delimiter ", ""},
        {"|", "", "", ""},
        {"|", "a|", "a", ""},
        {"|", "|x", "", "x"},
        {"|", "a||b", "a", "|b"},
        {"|", "a|\t\r\n b \x01", "a", "b"},    // controls count as blanks
        {"|", "가나| 다라 ", "가나", "다라"},
        {",|", "a|b, c", "a|b", "c"},          // the first listed delimiter decides, not the first in the text
        {"|,", "x|,y", "x", "y"},              // skips as many characters as there are delimiters
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        // Filled beforehand to show that an empty token overwrites the old value instead of
        // leaving it.
        std::string token = "stale";
        ExtractToken(c.delimiters, text, token);
        EXPECT_EQ(token, c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

// Digits and the point are kept. The test for an empty text comes before letters are dropped, so
// "원" gives "0" but "abc" passes the test and ends up empty. Callers must therefore expect an
// empty result as well as "0".
TEST(Records, CleanNumber)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"1,000원", "1000"},
        {"", "0"},
        {"원", "0"},
        {"-", "0"},
        {"abc", ""},
        {"원원", ""}, // only the first is taken off before the test for an empty text
        {"010-1234-5678", "01012345678"},
        {" 3.5 kg ", "3.5"},
        {"(02) 123 - 4567", "021234567"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CleanNumber(c.in), c.out) << c.in;
}

// Seven bytes hold a two-letter prefix and five digits, which makes 99999 the highest number an id
// can carry.
struct IdRec {
    FixedString<7> Id;
};

RecordList<IdRec> idList(std::initializer_list<const char *> ids)
{
    RecordList<IdRec> list;
    for (const char *id : ids) {
        auto rec = std::make_unique<IdRec>();
        rec->Id = id;
        list.push_back(std::move(rec));
    }
    return list;
}

std::string idOf(const std::unique_ptr<IdRec> &rec)
{
    return rec->Id.str();
}

// The next number is one above the larger of startMax and the highest number in the list: sc00002
// with startMax 7 gives sc00008, and me00000 with startMax 1 gives me00002. An empty list is
// different: with startMax 1 it gives 00001, not 00002. The order of the records does not matter.
TEST(Records, NextRecordId)
{
    struct Case {
        std::initializer_list<const char *> ids;
        const char *prefix;
        long long startMax;
        const char *next;
    } cases[] = {
        {{"sc00003", "sc00010"}, "sc", 1, "sc00011"},
        {{"sc00010", "sc00003"}, "sc", 1, "sc00011"},
        {{}, "sc", 1, "sc00001"},
        {{"me00000"}, "me", 1, "me00002"},
        {{"me00001"}, "me", 1, "me00002"},
        {{"ca00004", "caXY", ""}, "ca", 1, "ca00005"}, // ids that are not numbers count for nothing
        {{"sc00002"}, "sc", 7, "sc00008"},
        {{"sc99998"}, "sc", 1, "sc99999"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NextRecordId(idList(c.ids), c.prefix, idOf, c.startMax), c.next) << c.next;

    // A sixth digit would be cut off by the seven-byte id and repeat an id in use.
    EXPECT_THROW(NextRecordId(idList({"sc00001", "sc99999"}), "sc", idOf), RecordIdError);
}

TEST(Records, FreeListItemsFreesFromTheLast)
{
    // Static because the member functions of a local class cannot use the automatic variables of
    // the function around it.
    static std::string freed;
    struct Logged {
        char name;
        ~Logged() { freed += name; }
    };
    RecordList<Logged> list;
    for (char c : {'a', 'b', 'c'})
        list.push_back(std::make_unique<Logged>(Logged{c}));
    // Each temporary Logged{c} has already logged its own destruction, so freed holds "abc" here.
    // Without the clear the result would be "abccba".
    freed.clear();
    FreeListItems(list);
    EXPECT_EQ(freed, "cba");
    EXPECT_TRUE(list.empty());
    FreeListItems(list);
    EXPECT_EQ(freed, "cba");
}

// CRLF, LF and a lone CR each end a line. The line end at the close of the file adds no entry, but
// an empty line in the middle stays as an empty one. Bytes are read as CP949, and one that cannot
// be decoded becomes a question mark.
TEST_F(RecordFiles, ReadJoinedLines)
{
    struct Case {
        std::string bytes;
        const char *joined;
    } cases[] = {
        {text::toCp949("가나\r\n다 라\r\nabc\r\n"), "가나, 다 라, abc"},
        {"a\nb\rc", "a, b, c"},
        {"a\r\n\r\nb\r\n", "a, , b"},
        {"x\xFFy", "x?y"},
        {"", ""},
    };
    for (const auto &c : cases) {
        writeFile("include.dat", c.bytes);
        EXPECT_EQ(ReadJoinedLines("include.dat"), c.joined) << c.joined;
    }
    EXPECT_EQ(ReadJoinedLines("missing.dat"), "");

    // A directory of that name exists but cannot be opened as a file. That has to throw, while a
    // missing file simply reads as empty.
    ASSERT_TRUE(QDir().mkdir("writer.dat"));
    EXPECT_THROW(ReadJoinedLines("writer.dat"), std::runtime_error);
}

TEST_F(RecordFiles, LookupsFindTheFirstExactMatch)
{
    addCafe("cafeA", "카페A");
    addCafe("CAFEA", "대문자");
    addCafe("cafeA", "두번째");
    addBoard("cafeA", "free", "A 자유");
    addBoard("cafeB", "free", "B 자유");

    std::string name = "untouched";
    EXPECT_EQ(LookupCafe(lists_, "cafeA", &name), lists_.CafeList[0].get());
    EXPECT_EQ(name, "카페A");
    EXPECT_EQ(LookupCafe(lists_, "CAFEA", &name), lists_.CafeList[1].get());
    // Reset so that the check after the failed lookup shows that the name is written only on a
    // match.
    name = "untouched";
    EXPECT_EQ(LookupCafe(lists_, "Cafea", &name), nullptr);
    EXPECT_EQ(name, "untouched");

    // Without a cafe code the first board with that id wins, whichever cafe it belongs to; with
    // one, both must match.
    EXPECT_EQ(LookupBoard(lists_, "free", &name), lists_.BoardList[0].get());
    EXPECT_EQ(LookupBoard(lists_, "cafeB", "free", &name), lists_.BoardList[1].get());
    EXPECT_EQ(name, "B 자유");
    name = "untouched";
    EXPECT_EQ(LookupBoard(lists_, "cafeC", "free", &name), nullptr);
    EXPECT_EQ(LookupBoard(lists_, "FREE", &name), nullptr);
    EXPECT_EQ(name, "untouched");
}

TEST_F(RecordFiles, LoadBoardSelectionNames)
{
    addCafe("cafeA", "카페A");
    addCafe("cafeB", "카페B");
    addBoard("cafeA", "b1", "공지");
    addBoard("cafeA", "b2", "자유게시판");

    // Entries not known now are kept, shown by their id; a file that names nothing watches nothing.
    struct Case {
        // Lines hold a kind, a bar and an id. Blank lines and a "1" without an id add no entry, so
        // the fourth case yields two entries from four lines.
        const char *file;
        const char *names;
        std::size_t entries;
    } cases[] = {
        {"1|gone\r\n0|cafeA\r\n1|b2\r\n", "gone, 카페A, 자유게시판", 3},
        {"0|nothere\r\n1|gone\n", "nothere, gone", 2},
        {"2|cafeA\rx|cafeB", "카페A, 카페B", 2},                    // any kind but 1 names a cafe
        {"1| b2 \r\n\r\n1\r\n1|cafeA\r\n", "자유게시판, cafeA", 2}, // id trimmed; a board id is not a cafe code
        {"", "", 0},
    };
    for (const auto &c : cases) {
        // Each load replaces the selection of the one before, otherwise the entry counts would add
        // up from case to case.
        writeFile("board.dat", c.file);
        EXPECT_EQ(LoadBoardSelection(lists_, "board.dat"), c.names) << c.file;
        EXPECT_EQ(lists_.SelectionList.size(), c.entries) << c.file;
        EXPECT_FALSE(lists_.WatchAllBoards) << c.file;
    }

    writeFile("board.dat", "0|cafeA\r\n1|b1\r\n");
    EXPECT_EQ(LoadBoardSelection(lists_, "board.dat"), "카페A, 공지");
    ASSERT_EQ(lists_.SelectionList.size(), 2u);
    EXPECT_FALSE(lists_.SelectionList[0]->IsBoard);
    EXPECT_TRUE(lists_.SelectionList[1]->IsBoard);

    // A missing file means that everything is watched, unlike the empty file above, which selects
    // nothing.
    ASSERT_TRUE(QFile::remove("board.dat"));
    EXPECT_EQ(LoadBoardSelection(lists_, "board.dat"), "전체");
    EXPECT_TRUE(lists_.SelectionList.empty());
    EXPECT_TRUE(lists_.WatchAllBoards);
}

TEST_F(RecordFiles, ABoardLineSelectsThatBoardInEveryCafe)
{
    addCafe("cafeA", "카페A");
    addCafe("cafeB", "카페B");
    addBoard("cafeA", "free", "A 자유");
    addBoard("cafeB", "free", "B 자유");
    // This board's id is also a cafe code, so the checks below fail if a selection entry is
    // matched by its id without regard to its kind.
    addBoard("cafeA", "cafeB", "이름이 카페 코드인 게시판");
    addBoard("cafeB", "notice", "B 공지");

    writeFile("board.dat", "1|free\r\n1|cafeB\r\n");
    LoadBoardSelection(lists_, "board.dat");
    EXPECT_TRUE(IsBoardSelected(lists_, "cafeA", "free"));
    EXPECT_TRUE(IsBoardSelected(lists_, "cafeB", "free")); // the line names the board id only
    EXPECT_TRUE(IsBoardSelected(lists_, "cafeA", "cafeB"));
    EXPECT_FALSE(IsBoardSelected(lists_, "cafeB", "notice"));
    EXPECT_FALSE(IsBoardSelected(lists_, "cafeB"));         // a board id that equals a cafe code
    EXPECT_FALSE(IsBoardSelected(lists_, "cafeA"));         // only boards of it, not the whole cafe

    writeFile("board.dat", "0|cafeB\r\n");
    LoadBoardSelection(lists_, "board.dat");
    EXPECT_TRUE(IsBoardSelected(lists_, "cafeB"));
    EXPECT_TRUE(IsBoardSelected(lists_, "cafeB", "notice"));
    EXPECT_FALSE(IsBoardSelected(lists_, "cafeA", "free"));

    // The boards are freed and read again between selection loads; the selection stays sound, and
    // a board line read before its boards are known counts once they are.
    FreeListItems(lists_.BoardList);
    FreeListItems(lists_.CafeList);
    // Still true with both lists empty: a cafe entry is matched by its own code and needs no cafe
    // or board record.
    EXPECT_TRUE(IsBoardSelected(lists_, "cafeB", "free"));
    EXPECT_FALSE(IsBoardSelected(lists_, "cafeA"));
    writeFile("board.dat", "1|notice\r\n");
    EXPECT_EQ(LoadBoardSelection(lists_, "board.dat"), "notice");
    // No reload follows. The entry kept from the file has to match by board id at the time of the
    // question.
    addBoard("cafeB", "notice", "B 공지");
    EXPECT_TRUE(IsBoardSelected(lists_, "cafeB", "notice"));
}

} // namespace
