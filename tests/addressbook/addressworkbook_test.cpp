/*
 * Checks the exchange of the address book with Excel sheets on three levels: sheet rows merged
 * into person records, person records laid out as a formatted sheet, and both driven through the
 * address book window. Imports start from fixtures or from sheets built in memory, and the
 * resulting records are compared as whole text lines. Exports are read back from the saved file,
 * and one test imports what it exported. The window tests work in a temporary home and queue the
 * answers of message boxes and file dialogs before the action that opens them.
 */
#include "addressbook/addressworkbook.h"

#include "addressbook/address.h"
#include "addressbook/addresslist.h"
#include "controls/HyperGrid.h"
#include "controls/VCL_DragDrop.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/workbook.h"
#include "fakes/temp_home.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

using workbook::Border;
using workbook::HAlign;

// The path starts at the source tree given at build time, so a fixture is found even when the test
// works in another directory.
std::string fixture(const std::string &name)
{
    return std::string(MIRELLON_SOURCE_DIR) + "/tests/fixtures/workbooks/" + name;
}

// A person line from its 15 fields: id, name, mobile, phone 1, phone 2, fax, address, e-mail,
// registration date, note, x, y, title, office, homepage.
std::string line(const std::vector<std::string> &fields)
{
    // Empty fields are kept, since a field is known by its position alone: 15 fields give 14 bars,
    // and an empty tail shows as trailing bars. Nothing is escaped, so a field given here must not
    // hold a bar itself.
    std::string s;
    for (std::size_t i = 0; i < fields.size(); ++i) s += (i ? "|" : "") + fields[i];
    return s;
}

// Each record sits behind its own pointer, so a person's address stays the same while the list
// grows. The import tests rely on this when they compare newcomers with list entries.
RecordList<TPersonRec> personsOf(const std::vector<std::string> &lines)
{
    RecordList<TPersonRec> persons;
    for (const auto &l : lines) persons.push_back(std::make_unique<TPersonRec>(ParsePersonLine(l)));
    return persons;
}

// Turning the records back into lines lets one comparison cover every field of a line and the
// order of the persons at once.
std::vector<std::string> linesOf(const RecordList<TPersonRec> &persons)
{
    std::vector<std::string> lines;
    for (const auto &p : persons) lines.push_back(PersonLine(*p));
    return lines;
}

// Phones are bare digits, and dates are day numbers with the time as a fraction: 45306.375 is
// 2024.01.15 09:00, because 0.375 of 24 hours is 9. The highest id here is me00003, so the tests
// expect newcomers from me00004 on.
const std::string Owner = "me00000|나|01099998888|0212345678|||서울 중구 세종대로 110||45306.375||516120|1108333|||";
const std::string Hong = "me00002|홍길동|01012345678|0311234567||0212349999|경기 성남시 분당구 판교로 1|hong@example.com|"
                         "45306.4375|친구|496036|1127540|과장|한빛상사|www.hong.kr";
const std::string Kim = "me00003|Kim|01022223333||||||45308.5||0|0|||";

// The geocoder of the tests: two known addresses.
struct FakeGeocoder {
    // Every address asked for, in order and whether known or not, so a test can also see which
    // rows caused a lookup.
    std::vector<std::string> asked;
    AddressGeocoder fn()
    {
        // The returned function keeps a pointer to this object, which therefore has to outlive it.
        // For an unknown address it returns false and leaves x and y as they were.
        return [this](const std::string &address, double &x, double &y) {
            asked.push_back(address);
            if (address == "경기 성남시 분당구 판교로 1") {
                x = 496100;
                y = 1127600;
                return true;
            }
            if (address == "서울 강남구 테헤란로 1") {
                x = 505000;
                y = 1113000;
                return true;
            }
            return false;
        };
    }
};

// A sheet's used range from its rows (short rows are padded with empty cells).
workbook::SheetData sheetOf(const std::vector<std::vector<std::string>> &rows, int columns)
{
    // The values are sparse: a missing key stands for an empty cell. The width is passed in and
    // not taken from the longest row, because ImportRows accepts or refuses a sheet by its number
    // of used columns.
    workbook::SheetData s;
    s.rows = int(rows.size());
    s.columns = columns;
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < int(rows[std::size_t(r)].size()); ++c)
            if (!rows[std::size_t(r)][std::size_t(c)].empty()) s.values[{r, c}] = rows[std::size_t(r)][std::size_t(c)];
    return s;
}

// The twelfth title, left out here, heads the registration date. The import takes sheets with or
// without that column.
std::vector<std::string> titles11()
{
    const auto &t = ExchangeTitles();
    return std::vector<std::string>(t.begin(), t.begin() + 11);
}

} // namespace

// Merges the address sheet, once as .xlsx and once as .xls, into a book of three persons. The
// counter covers added and updated rows alike: 6 newcomers and 홍길동 make 7 for the .xlsx, 5
// newcomers and 홍길동 make 6 for the .xls.
TEST(AddressWorkbookImport, CalcFixturesGiveTheExpectedPeople)
{
    const std::string now = "45400.5";
    // The address is the one already in the book, yet the coordinates go from 496036 and 1127540
    // to 496100 and 1127600: a row with an address is looked up again even if the address did not
    // change.
    const std::string hongUpdated = line({"me00002", "홍길동", "01012345678", "0311234567", "", "0212349999",
                                          "경기 성남시 분당구 판교로 1", "hong@example.com", now, "주소 변경 예정", "496100",
                                          "1127600", "부장", "한빛상사", "www.hong.kr"});
    auto person = [&](const std::string &id, const std::string &name, const std::string &mobile,
                      const std::string &phone1 = {}, const std::string &address = {}, const std::string &info = {},
                      const std::string &x = "0", const std::string &y = "0") {
        // Newcomers carry the time of the import as their registration date, and 0 for both
        // coordinates unless an address was located.
        return line({id, name, mobile, phone1, "", "", address, "", now, info, x, y, "", "", ""});
    };
    const struct {
        const char *file;
        int counter;
        std::vector<std::string> lines;
    } cases[] = {
        {"address.xlsx", 7,
         {Owner, hongUpdated, Kim, person("me00004", "최민수", "01066667777", "", "", "=1+1"),
          person("me00005", "박영희", "", "027778888"), person("me00006", "이순신", "01055556666"),
          person("me00007", "가나다라마바사아자차", "01033334444", "", "서울 강남구 테헤란로 1", "", "505000", "1113000"),
          person("me00008", "김철수", "01044445555", "15881234"), person("me00009", "나미래", "01020003000")}},
        // The .xls reader gives no formula results: row 8 reads as blank and is left out.
        {"address.xls", 6,
         {Owner, hongUpdated, Kim, person("me00004", "최민수", "01066667777", "", "", "=1+1"),
          person("me00005", "박영희", "", "027778888"),
          person("me00006", "가나다라마바사아자차", "01033334444", "", "서울 강남구 테헤란로 1", "", "505000", "1113000"),
          person("me00007", "김철수", "01044445555", "15881234"), person("me00008", "나미래", "01020003000")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto read = workbook::readActiveSheet(fixture(c.file));
        ASSERT_TRUE(read.ok()) << read.detail;
        // A fresh book for each file, since ImportRows changes both the list and the counter it is
        // given. The counter holds the last number handed out: from 3 the first newcomer becomes
        // me00004.
        auto persons = personsOf({Owner, Hong, Kim});
        long long counter = 3;
        FakeGeocoder geo;
        const auto outcome = ImportRows(read.sheet, persons, counter, 45400.5, geo.fn());
        EXPECT_EQ(outcome.Counter, c.counter);
        EXPECT_EQ(linesOf(persons), c.lines);
        // Newcomers in the order appended (bottom-up); 홍길순 (홍길동's mobile) is not among them.
        ASSERT_EQ(outcome.Newcomers.size(), c.lines.size() - 3);
        // The newcomers are pointers to the records in the list, not copies. Entry i is the person
        // at position i + 3, behind the three who were there before.
        for (std::size_t i = 0; i < outcome.Newcomers.size(); ++i) EXPECT_EQ(outcome.Newcomers[i], persons[i + 3].get());
        // Rows without an address ask nothing, which leaves two lookups. The one in 서울 comes first
        // because its row lies below 홍길동's and the rows are taken from the bottom.
        EXPECT_EQ(geo.asked, (std::vector<std::string>{"서울 강남구 테헤란로 1", "경기 성남시 분당구 판교로 1"}));
    }
}

// Runs small sheets against one book to pin down which rows are ignored, which update a person and
// which add one. The geocoder is left empty, which ImportRows has to accept.
TEST(AddressWorkbookImport, RowsSkippedMatchedAndAdded)
{
    const std::string hong = line({"me00002", "홍길동", "01012345678", "", "", "", "", "", "45306", "", "0", "0", "", "", ""});
    // Ten syllables, the length to which the book cuts a name. One case below brings the same
    // person with an eleventh syllable.
    const std::string longName =
        line({"me00003", "가나다라마바사아자차", "01077778888", "", "", "", "", "", "45306", "", "0", "0", "", "", ""});
    // Gives each row its type. A bare pair of literals inside nested braces could otherwise be
    // taken as the iterator range of a single string.
    auto row = [](std::vector<std::string> cells) { return cells; };
    // Because rows are worked from the bottom, two rows with one number make the lower one a new
    // person and the upper one its update: the counter is 2 for one added name. A row with a value
    // in the twelfth column alone counts as blank.
    const struct {
        const char *what;
        std::vector<std::vector<std::string>> rows;
        int counter;
        std::vector<std::string> added; // names of the new persons, in the order appended
        std::string hongAfter;          // 홍길동's line after the import ("" = unchanged)
    } cases[] = {
        {"the title row, a shortened one and the owner's row", {titles11(), row({"이름", "핸드폰"}), row({"나", "010-9999-8888"}), row({"  나  "})}, 0, {}, ""},
        {"blank rows and rows of blanks", {row({}), row({" ", "\t", "", " "}), row({"", "", "", "", "", "", "", "", "", "", "", "메모만 12번째"})}, 0, {}, ""},
        {"names and notes that hold the titles' words", {row({"나영희", "010-1111-2222"}), row({"이름없음", "", "", "", "", "", "", "주소동 1"}), row({"주소연", "", "", "", "", "", "", "", "", "", "이름 바꿈"})}, 3, {"주소연", "이름없음", "나영희"}, ""},
        {"another name with 홍길동's number", {row({"홍길순", "", "010-1234-5678"})}, 0, {}, ""},
        {"홍길동 updated by a number typed as a number", {row({"홍길동", "1012345678", "311234567", "", "15881234"})}, 1, {},
         "me00002|홍길동|01012345678|0311234567||15881234|||45400.5||0|0|||"},
        {"a long name matches its cut record", {row({"가나다라마바사아자차카", "010-7777-8888", "", "", "", "long@example.com"})}, 1, {}, ""},
        {"the upper of two rows with one number wins", {row({"김", "010-5555-0000", "", "", "", "upper"}), row({"김", "010-5555-0000", "", "", "", "lower"})}, 2, {"김"}, ""},
        {"rows without numbers are always new", {row({"무번호"}), row({"무번호"})}, 2, {"무번호", "무번호"}, ""},
        {"the second phone takes an empty first phone's place", {row({"박", "", "", "02-777-8888"})}, 1, {"박"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto persons = personsOf({Owner, hong, longName});
        long long counter = 3;
        const auto outcome = ImportRows(sheetOf(c.rows, 12), persons, counter, 45400.5, {});
        EXPECT_EQ(outcome.Counter, c.counter);
        std::vector<std::string> added;
        for (const TPersonRec *p : outcome.Newcomers) added.push_back(p->Name.str());
        EXPECT_EQ(added, c.added);
        ASSERT_EQ(persons.size(), 3 + c.added.size());
        EXPECT_EQ(PersonLine(*persons[0]), Owner);
        EXPECT_EQ(PersonLine(*persons[1]), c.hongAfter.empty() ? hong : c.hongAfter);
        // Ids follow the order of appending, me00004, then me00005 and so on. The one-digit suffix
        // fits as long as a case adds no more than six persons.
        for (std::size_t i = 0; i < outcome.Newcomers.size(); ++i)
            EXPECT_EQ(outcome.Newcomers[i]->Id, "me0000" + std::to_string(4 + i));
    }

    // What the cases above only touch: the cut name keeps its record, the upper row's values,
    // the moved number.
    auto persons = personsOf({Owner, hong, longName});
    // Four rows in one import: 박 at the bottom becomes me00004, the two rows of 김 end as me00005,
    // and the long name refreshes me00003. The counter ends at 5, the last id number used, and not
    // at the number of rows handled.
    long long counter = 3;
    ImportRows(sheetOf({{"가나다라마바사아자차카", "010-7777-8888", "", "", "", "long@example.com"},
                        {"김", "010-5555-0000", "", "", "", "upper"},
                        {"김", "010-5555-0000", "", "", "", "lower"},
                        {"박", "", "", "02-777-8888"}},
                       11),
               persons, counter, 45400.5, {});
    ASSERT_EQ(persons.size(), 5u);
    EXPECT_EQ(PersonLine(*persons[2]), "me00003|가나다라마바사아자차|01077778888|||||long@example.com|45400.5||0|0|||");
    EXPECT_EQ(PersonLine(*persons[3]), "me00004|박||027778888|||||45400.5||0|0|||");
    EXPECT_EQ(PersonLine(*persons[4]), "me00005|김|01055550000|||||upper|45400.5||0|0|||");
    EXPECT_EQ(counter, 5);
}

// The width of the used range alone decides about the layout. A result of -1 marks a refused
// sheet, unlike the 0 of a sheet in which no row was worth importing, and the list then stays as
// it was.
TEST(AddressWorkbookImport, OnlyElevenOrTwelveColumnsHaveTheLayout)
{
    for (const int columns : {1, 10, 11, 12, 13}) {
        SCOPED_TRACE(columns);
        // At 11 and 12 columns the row also fills the address cell, so an address without a
        // geocoder must do no harm. The name is the first syllable of the title 이름 and still has
        // to count as a name.
        std::vector<std::string> cells(std::size_t(columns), "x");
        cells[0] = "이";
        auto persons = personsOf({Owner});
        long long counter = 1;
        const auto outcome = ImportRows(sheetOf({cells}, columns), persons, counter, 45400.5, {});
        const bool layout = columns == 11 || columns == 12;
        EXPECT_EQ(outcome.Counter, layout ? 1 : -1);
        EXPECT_EQ(persons.size(), layout ? 2u : 1u);
    }
}

// Checks the values through a saved file and the formats on the writer itself. Rows count from 0
// in both: row 0 holds the titles and rows 1 to 4 the persons.
TEST(AddressWorkbookExport, SheetTextsFormatsAndWidths)
{
    const auto persons = personsOf({Owner, Hong, Kim, "me00004|Lee|01012345||||||45306||0|0|||"});
    // The order consists of plain pointers into the list, which must stay alive while the sheet is
    // filled. Latin names sort before Hangul ones, so the owner is not first but third.
    const auto order = ExportOrder(persons);
    workbook::SheetWriter sheet("주소록");
    int rows = 0;
    // The callback runs once per person and not for the title row, hence 4 calls for a sheet of 5
    // rows.
    FillExportSheet(sheet, order, [&] { ++rows; });
    EXPECT_EQ(rows, 4);

    // Kim, Lee, 나, 홍길동: every value as text, numbers formatted, an unlisted length keeps its 0.
    QTemporaryDir dir;
    const std::string path = dir.filePath("out.xlsx").toStdString();
    ASSERT_TRUE(sheet.save(path));
    const auto read = workbook::readActiveSheet(path);
    ASSERT_TRUE(read.ok()) << read.detail;
    EXPECT_EQ(read.sheet.rows, 5);
    EXPECT_EQ(read.sheet.columns, 12);
    // The columns do not follow the record's field order: after the fax come e-mail and homepage,
    // then address, title, office, note and date. The day number 45306.4375 turns into 2024.01.15
    // 10:30.
    std::vector<std::string> expected[] = {
        {ExchangeTitles().begin(), ExchangeTitles().end()},
        {"Kim", "010-2222-3333", "", "", "", "", "", "", "", "", "", "2024.01.17 12:00"},
        {"Lee", "01012345", "", "", "", "", "", "", "", "", "", "2024.01.15 00:00"},
        {"나", "010-9999-8888", "02-1234-5678", "", "", "", "", "서울 중구 세종대로 110", "", "", "", "2024.01.15 09:00"},
        {"홍길동", "010-1234-5678", "031-123-4567", "", "02-1234-9999", "hong@example.com", "www.hong.kr",
         "경기 성남시 분당구 판교로 1", "과장", "한빛상사", "친구", "2024.01.15 10:30"},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 12; ++c) EXPECT_EQ(read.sheet.cell(r, c), expected[r][std::size_t(c)]) << r << "," << c;

    // Formats: the whole sheet, the title row, the mobile column and the frame of rows 2 to 5.
    const auto f = [&](int r, int c) { return sheet.format(r, c); };
    // Three cells far apart, one of them in the title row, stand for the settings that hold for
    // the whole sheet.
    for (const auto &[r, c] : std::vector<std::pair<int, int>>{{0, 0}, {2, 6}, {4, 11}}) {
        EXPECT_EQ(f(r, c).fontName, "맑은 고딕");
        EXPECT_EQ(f(r, c).fontSize, 9);
        EXPECT_EQ(f(r, c).vAlign, workbook::VAlign::Center);
    }
    EXPECT_EQ(f(2, 6).hAlign, HAlign::Left);
    EXPECT_EQ(f(0, 5).hAlign, HAlign::Center);
    EXPECT_TRUE(f(0, 5).bold);
    EXPECT_EQ(f(0, 5).fillColor, 0xCCCCFF);
    EXPECT_EQ(f(0, 5).fontColor, 0x000080);
    EXPECT_EQ(f(0, 5).right, Border::Thin);
    EXPECT_EQ(f(0, 5).bottom, Border::Thin);
    EXPECT_EQ(f(0, 1).fillColor, 0x33CCCC);
    EXPECT_EQ(f(0, 1).fontColor, 0xFFFFFF);
    EXPECT_EQ(f(3, 1).fillColor, 0xCCFFCC);
    EXPECT_EQ(f(3, 1).fontColor, 0x000080);
    EXPECT_FALSE(f(3, 1).bold);
    EXPECT_EQ(f(3, 0).hAlign, HAlign::Center);
    // -1 means that no fill was set, so the colour of the mobile column does not spill into its
    // neighbour.
    EXPECT_EQ(f(3, 2).fillColor, -1);
    // Thin lines inside, a medium frame around.
    EXPECT_EQ(f(2, 5).top, Border::None);
    // An inner cell carries its lines on the right and at the bottom; the line above it belongs to
    // the cell above.
    EXPECT_EQ(f(2, 5).right, Border::Thin);
    EXPECT_EQ(f(2, 5).bottom, Border::Thin);
    EXPECT_EQ(f(1, 5).top, Border::Medium);
    EXPECT_EQ(f(2, 0).left, Border::Medium);
    EXPECT_EQ(f(2, 11).right, Border::Medium);
    EXPECT_EQ(f(4, 5).bottom, Border::Medium);
    EXPECT_EQ(f(5, 5).top, Border::None);
    // Widths: the longest text (a syllable counts 2) or the title, and room beside it.
    EXPECT_EQ(sheet.columnWidth(0), 8);   // 홍길동
    // The room is 2 units, so 13 characters give 15. The address has 11 syllables, 4 spaces and a
    // digit, 22 + 4 + 1 = 27, and gets 29. Where a title is longer than the values it decides:
    // (s)He is has 8 characters and gives 10, although the only note, 친구, needs 4.
    EXPECT_EQ(sheet.columnWidth(1), 15);  // 010-1234-5678
    EXPECT_EQ(sheet.columnWidth(3), 11);  // 전화번호2
    EXPECT_EQ(sheet.columnWidth(7), 29);  // 경기 성남시 분당구 판교로 1
    EXPECT_EQ(sheet.columnWidth(10), 10); // (s)He is

    // One person: the frame is row 2 alone.
    workbook::SheetWriter one("주소록");
    // With a single person the first and the last row are the same, so its cells need the medium
    // line both above and below. The callback may be left out.
    FillExportSheet(one, {persons[2].get()});
    EXPECT_EQ(one.format(1, 3).top, Border::Medium);
    EXPECT_EQ(one.format(1, 3).bottom, Border::Medium);
    EXPECT_EQ(one.format(2, 3).top, Border::None);
}

// Sends varied persons through a file twice, into an empty book and back into their own. This
// shows that an export loses nothing an import needs, neither for new records nor for finding old
// ones.
TEST(AddressWorkbookExport, ThousandPersonsComeBackAsTheyWent)
{
    RecordList<TPersonRec> book;
    for (int i = 0; i < 1000; ++i) {
        auto p = std::make_unique<TPersonRec>();
        // The ids run from me00002 to me01001, which is why the counter is set to 1001 before the
        // second import.
        p->Id = FormatRecordId(PersonPrefix, i + 2);
        // The running number makes each name unique, as the lookup by name further down requires.
        // Seven syllables and at most three digits also stay within the length that is kept uncut.
        p->Name = (i % 7 == 0 ? "가나다라마바사" : "사람") + std::to_string(i);
        p->Mobile = "010" + std::to_string(20000000 + i);
        if (i % 2) p->Phone1 = "02" + std::to_string(30000000 + i);
        // A second phone is given only along with a first, because the import moves a lone second
        // phone to the first place. Person 3 has both, person 6 has neither.
        if (i % 2 && i % 3 == 0) p->Phone2 = "031" + std::to_string(4000000 + i);
        if (i % 5 == 0) p->Fax = "15" + std::to_string(880000 + i);
        p->Address = "서울 중구 세종대로 " + std::to_string(i);
        p->Email = "p" + std::to_string(i) + "@example.com";
        // A note that begins like a formula must come back as text. Every fourth note consists of
        // blanks and is expected to come back empty.
        p->Info = i % 4 ? "=1+" + std::to_string(i) : "  ";
        p->Title = "과장";
        // The office holds a full-width bar and the homepage a plain one, the character that
        // separates the fields of a person line.
        p->Office = "한빛｜상사";
        p->Homepage = "http://a.kr/?x=1|y=" + std::to_string(i);
        p->RegDate = 45306 + i;
        book.push_back(std::move(p));
    }
    QTemporaryDir dir;
    const std::string path = dir.filePath("book.xlsx").toStdString();
    std::string error;
    ASSERT_TRUE(WriteAddressWorkbook(path, ExportOrder(book), &error)) << error;
    const auto read = workbook::readActiveSheet(path);
    ASSERT_TRUE(read.ok()) << read.detail;

    // Into an empty book: the same records, ids and registration dates aside.
    RecordList<TPersonRec> imported;
    long long counter = 1;
    EXPECT_EQ(ImportRows(read.sheet, imported, counter, 46000, {}).Counter, 1000);
    ASSERT_EQ(imported.size(), 1000u);
    // The import appends from the bottom row up, so positions in the two lists do not correspond;
    // names do.
    std::map<std::string, const TPersonRec *> byName;
    for (const auto &p : imported) byName[p->Name.str()] = p.get();
    for (const auto &p : book) {
        ASSERT_EQ(byName.count(p->Name.str()), 1u) << p->Name.str();
        // A copy of the original gets the three values that may differ, the new id, the import
        // date and the trimmed note. The rest has to be equal.
        TPersonRec expected = *p;
        expected.Id = byName[p->Name.str()]->Id.str();
        expected.RegDate = 46000;
        expected.Info = std::string(TrimBlanks(p->Info.str()));
        EXPECT_EQ(PersonLine(*byName[p->Name.str()]), PersonLine(expected));
    }

    // Into the book it came from: every person found by number and refreshed, nobody added.
    counter = 1001;
    // The new date 46001 is what proves that each record was reached; an unchanged size and an
    // empty list of newcomers would not show it.
    const auto again = ImportRows(read.sheet, book, counter, 46001, {});
    EXPECT_EQ(again.Counter, 1000);
    EXPECT_TRUE(again.Newcomers.empty());
    EXPECT_EQ(book.size(), 1000u);
    for (const auto &p : book) EXPECT_EQ(p->RegDate, 46001);
}

TEST(AddressWorkbookExport, PathsOfTheExportAndTheTemplate)
{
    // The day is cut and not rounded: 45306.99 is late on 2024.01.15 and still gives 20240115.
    EXPECT_EQ(ExportFilePath("/home/u/문서", 45306.99), "/home/u/문서/Mirellon/주소록(20240115).xlsx");
    EXPECT_EQ(TemplateFilePath("/home/u/문서"), "/home/u/문서/Mirellon/address.xlsx");
}

namespace {

// The address book window over the book of the other tests, with the documents folder inside the
// test's home.
class AddressWorkbookWindow : public ::testing::Test {
protected:
    // The steps depend on each other: the environment points to the temporary home before the
    // window exists, the book file is written before it is loaded, and the hooks are set before
    // the window is shown.
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        // Queued answers and the record of shown boxes are kept outside the test object, so what
        // an earlier test left there has to go.
        MessageBox::reset();
        FileDialog::reset();
        oldHome_ = qgetenv("HOME");
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        // qgetenv gives an empty array both for a variable that is not set and for one set to
        // nothing. This flag tells them apart, so TearDown can remove the variable instead of
        // leaving it empty.
        hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
        documents_ = home_.path().toStdString() + "/Documents";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(documents_)));

        QDir().mkpath("vask");
        // The book file is CP949 with CRLF line ends. It is closed before the load below, or its
        // last bytes could still be in the stream's buffer.
        std::ofstream out("vask/person.dat", std::ios::binary);
        for (const auto &l : {Owner, Hong, Kim}) out << text::toCp949(l) << "\r\n";
        out.close();
        // The same numbers and address as in the Owner line, so that the settings and the book
        // agree on the owner.
        store_.Settings.CellPhone = "01099998888";
        store_.Settings.MyPhone = "0212345678";
        store_.Settings.MyAddress = "서울 중구 세종대로 110";
        LoadAddressBook(book_, store_.Settings);
        form_ = std::make_unique<TFrmAddress>(book_, store_);
        // The opener only records the path, so no program is started, and the fake geocoder
        // answers the addresses. Both hooks point into this test object.
        form_->SetFileOpener([this](const std::string &path) { opened_.push_back(path); });
        form_->SetGeocoder(geo_.fn());
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    void TearDown() override
    {
        // The window goes first, while the resource bundle and the members its hooks point to
        // still exist.
        form_.reset();
        MessageBox::reset();
        FileDialog::reset();
        resources::closeBundle();
        qputenv("HOME", oldHome_);
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", oldConfig_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    template <class T>
    T *child(const char *name)
    {
        T *w = form_->findChild<T *>(QString::fromLatin1(name));
        // EXPECT and not ASSERT, because a fatal assertion may only stand in a function that
        // returns void.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::vector<std::string> tickedNames() const
    {
        std::vector<std::string> names;
        for (const TPersonRec *p : form_->TickedPersons()) names.push_back(p->Name.str());
        return names;
    }

    // Members are destroyed in reverse order, so the geocoder, the book and the store outlive the
    // window they are handed to, and the temporary home goes last.
    TempHome home_;
    QByteArray oldHome_, oldConfig_;
    bool hadConfig_ = false;
    std::string documents_;
    TDataStore store_;
    AddressBook book_;
    FakeGeocoder geo_;
    std::unique_ptr<TFrmAddress> form_;
    std::vector<std::string> opened_;
};

} // namespace

TEST_F(AddressWorkbookWindow, ExportIsSavedToldAndOpenedAfterwards)
{
    // The answer is queued first because click() runs the export, message box included, before it
    // returns.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    child<QPushButton>("BtnExcel")->click();
    // The name depends on the day alone, so a clock read after the click gives the same path as
    // long as the day has not changed.
    const std::string path = ExportFilePath(documents_, dt::now());
    EXPECT_EQ(form_->ExportPath(), path);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].caption, "주소록");
    EXPECT_EQ(MessageBox::shown()[0].text, "'" + path + "' 파일로 저장되었습니다.");
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Information);
    EXPECT_TRUE(child<QPushButton>("BtnExcel")->isEnabled());
    const auto read = workbook::readActiveSheet(path);
    ASSERT_TRUE(read.ok()) << read.detail;
    EXPECT_EQ(read.sheet.rows, 4);
    EXPECT_EQ(read.sheet.cell(1, 0), "Kim");

    // The file is opened by the window's one-shot timer of 100 ms, which then goes.
    EXPECT_TRUE(opened_.empty());
    auto *timer = child<QTimer>("TmrOpen");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 100);
    // Setting the interval of a running timer restarts it with the new value, so it fires as soon
    // as qWaitFor lets the event loop run.
    timer->setInterval(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened_.empty(); }, 5000));
    EXPECT_EQ(opened_, std::vector<std::string>{path});
    // An object released with deleteLater() lives until its deletion event is handled. Sending
    // these events here keeps the timer from being found merely because the event is still
    // waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form_->findChild<QTimer *>(QStringLiteral("TmrOpen")), nullptr);

    // The same day: the file is replaced.
    std::ofstream(path, std::ios::binary) << "old";
    // The file now holds three letters that are no workbook, so being readable after the second
    // export proves that it was replaced.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    child<QPushButton>("BtnExcel")->click();
    EXPECT_TRUE(workbook::readActiveSheet(path).ok());
}

TEST_F(AddressWorkbookWindow, ImportTicksTheNewcomersAndShowsTheTopmost)
{
    FileDialog::setNextFileName(fixture("address.xlsx"));
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    child<QPushButton>("BtnRead")->click();
    ASSERT_EQ(FileDialog::shown().size(), 1u);
    EXPECT_EQ(FileDialog::shown()[0].directory, documents_);
    EXPECT_EQ(FileDialog::shown()[0].filter, "주소록 XLS 파일 (*.xls *.xlsx)");
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "'주소 7개'가 추가(수정)되었습니다.");
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Information);

    // Six names for a message of 7 addresses, because 홍길동 was updated and is no newcomer. They
    // come in sorted order and not in the order of appending, and the grid's current row is the
    // first of them.
    EXPECT_EQ(tickedNames(), (std::vector<std::string>{"가나다라마바사아자차", "김철수", "나미래", "박영희", "이순신", "최민수"}));
    auto *grid = child<THyperGrid>("HygMember");
    EXPECT_EQ(grid->CellText(ColName, grid->Row()), "가나다라마바사아자차");
    EXPECT_FALSE(form_->IsUnchanged());
    EXPECT_EQ(book_.PersonList.size(), 3u); // the book itself changes only on save
}

TEST_F(AddressWorkbookWindow, WrongLayoutHandsOutTheTemplateAndUnreadableFilesAreTold)
{
    // A dropped workbook of five used columns: the layout message, then where the template is;
    // nothing is opened.
    auto *drop = child<TDragDrop>("DragCntl");
    EXPECT_EQ(drop->DropWindow(), form_.get());
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    // Two files are dropped, but only the two messages about the first one's layout appear; the
    // second path adds none.
    drop->OnDropFile(QPoint(), {QString::fromStdString(fixture("kinds.xlsx")), QStringLiteral("/nowhere/other.xls")});
    const std::string templ = TemplateFilePath(documents_);
    ASSERT_EQ(MessageBox::shown().size(), 2u);
    EXPECT_EQ(MessageBox::shown()[0].text, "이엑셀파일의 형식이어야 추가될 수 있습니다.");
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Information);
    EXPECT_EQ(MessageBox::shown()[1].text, "주소록 양식은 '" + templ + "' 파일입니다.");
    const auto read = workbook::readActiveSheet(templ);
    ASSERT_TRUE(read.ok()) << read.detail;
    EXPECT_EQ(read.sheet.rows, 1);
    for (int c = 0; c < 12; ++c) EXPECT_EQ(read.sheet.cell(0, c), ExchangeTitles()[std::size_t(c)]);
    EXPECT_TRUE(form_->IsUnchanged());

    // A template the user already has is kept.
    std::ofstream(templ, std::ios::binary) << "mine";
    // Forgets the boxes shown so far, so the count below belongs to this import alone. Both
    // messages come again although the template is already there.
    MessageBox::reset();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    form_->ImportExcel(fixture("kinds.xls"));
    EXPECT_EQ(MessageBox::shown().size(), 2u);
    QFile kept(QString::fromStdString(templ));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("mine"));

    // A damaged workbook: one warning, nothing imported.
    QFile source(QString::fromStdString(fixture("address.xlsx")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // An .xlsx file is a ZIP archive with its directory of entries at the end, so the first half
    // of the bytes cannot be opened as one.
    QFile half(home_.path() + "/half.xlsx");
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write(bytes.left(bytes.size() / 2));
    half.close();
    MessageBox::reset();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    form_->ImportExcel(half.fileName().toStdString());
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "엑셀 파일이 손상되어 읽을 수 없습니다.");
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);
    EXPECT_TRUE(form_->IsUnchanged());
    EXPECT_TRUE(opened_.empty());
}
