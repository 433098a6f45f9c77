/*
 * Reads .xls and .xlsx workbooks and writes new ones, checking cell texts, used ranges, error
 * codes and what is left on disk. Reading starts from fixture files in the source tree; renamed,
 * damaged and protected variants are made from their bytes, or built as small zip archives, in a
 * temporary folder that goes away with the test. Cell positions in a read sheet are zero-based and
 * count from the top left of its used range. The main write test sends its output back through the
 * reader, then looks up formats and sizes in the XML inside the archive.
 */
#include "platform/workbook.h"

#include "fakes/file_bytes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <fstream>
#include <sstream>

using workbook::ReadError;

namespace {

std::string fixture(const std::string &name)
{
    return std::string(MIRELLON_SOURCE_DIR) + "/tests/fixtures/workbooks/" + name;
}

using fakes::writeBytes;
const auto readBytes = fakes::fileBytes;

// A zip archive with the given members (name, content); encrypted members need a password.
bool writeZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &members,
              bool encrypt = false)
{
    int err = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const auto &[name, content] : members) {
        // The final 0 leaves ownership with the caller: libzip neither copies nor frees the buffer
        // and reads it as late as zip_close. `members` must therefore stay alive until then, which
        // is why the loop binds references and not copies.
        zip_source_t *src = zip_source_buffer(z, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
        if (index < 0) return false;
        if (encrypt && zip_file_set_encryption(z, zip_uint64_t(index), ZIP_EM_AES_256, "secret") != 0) return false;
    }
    // The archive is written here, so a bad path or a failed encryption may first show up in this
    // result.
    return zip_close(z) == 0;
}

// Returns an empty string both for an archive that cannot be opened and for a missing member. A
// check that some text is absent would pass on that, so pair it with one that some text is
// present.
std::string zipMember(const std::string &path, const std::string &name)
{
    int err = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return {};
    std::string out;
    if (zip_file_t *f = zip_fopen(z, name.c_str(), 0)) {
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        zip_fclose(f);
    }
    // Closes the archive without writing anything, which suits a handle that was opened for
    // reading.
    zip_discard(z);
    return out;
}

using Cells = std::map<std::pair<int, int>, std::string>;

// The cells of kinds.xls(x), used range B3:F7. Formulas and booleans are what the .xls reader
// cannot give: they read as empty there, and nothing moves.
Cells kindCells(bool xls)
{
    // Keys are row and column offsets from B3, so {0, 0} is B3 and {4, 4} is F7. Cells without a
    // key are empty; the two blanks at {3, 0} are a value and must survive.
    Cells c = {
        {{0, 0}, "텍스트"}, {{0, 1}, "1012345678"}, {{0, 2}, "3.25"},
        {{1, 0}, "10123456789012"}, {{1, 1}, "-42"}, {{1, 2}, "6"},
        {{2, 0}, "TRUE"}, {{2, 1}, "2024-01-15"}, {{2, 2}, "10:30:00"},
        {{3, 0}, "  "}, {{3, 1}, "가나"},
        {{4, 4}, "끝"},
    };
    if (xls) {
        // D4, B5 and C6 go. Their neighbours keep their keys, as a cell the reader cannot give
        // must not pull others into its place.
        c.erase({1, 2});
        c.erase({2, 0});
        c.erase({3, 1});
    }
    return c;
}

} // namespace

TEST(WorkbookRead, CellsAndUsedRangeOfCalcFilesWhateverTheirName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string xlsAsXlsx = dir.filePath("really-xls.xlsx").toStdString();
    const std::string xlsxAsXls = dir.filePath("really-xlsx.xls").toStdString();
    // The bytes of one format under the extension of the other: the reader has to go by content,
    // so the expected cells follow the bytes and not the name.
    writeBytes(xlsAsXlsx, readBytes(fixture("kinds.xls")));
    writeBytes(xlsxAsXls, readBytes(fixture("kinds.xlsx")));

    const struct {
        std::string path;
        bool xls;
    } cases[] = {
        {fixture("kinds.xlsx"), false},
        {fixture("kinds.xls"), true},
        {xlsAsXlsx, true},
        {xlsxAsXls, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = workbook::readActiveSheet(c.path);
        ASSERT_TRUE(r.ok()) << r.detail;
        EXPECT_EQ(r.sheet.name, "kinds");
        // The formatted but empty H9 is outside; B3 .. F7 holds every value.
        EXPECT_EQ(r.sheet.firstRow, 2);
        // Column B is 1 and row 3 is 2, counted from zero, while `rows` and `columns` are sizes:
        // rows 3 to 7 and columns B to F give 5 each.
        EXPECT_EQ(r.sheet.firstColumn, 1);
        EXPECT_EQ(r.sheet.rows, 5);
        EXPECT_EQ(r.sheet.columns, 5);
        // Comparing whole maps also catches surplus entries, such as an empty cell stored with an
        // empty string.
        EXPECT_EQ(r.sheet.values, kindCells(c.xls));
        EXPECT_EQ(r.sheet.cell(4, 4), "끝");
        EXPECT_EQ(r.sheet.cell(4, 3), "");
        // A position outside the used range reads as empty and is no error.
        EXPECT_EQ(r.sheet.cell(99, 99), "");
    }
}

TEST(WorkbookRead, ActiveSheetWithRichTextLineBreaksAndBlankRows)
{
    for (const char *name : {"address.xlsx", "address.xls"}) {
        SCOPED_TRACE(name);
        const auto r = workbook::readActiveSheet(fixture(name));
        ASSERT_TRUE(r.ok()) << r.detail;
        // The first of two sheets is the active one; the second ("메모") is never read.
        EXPECT_EQ(r.sheet.name, "주소록");
        // Row 12 has only a fill: the used range ends with row 11.
        EXPECT_EQ(r.sheet.rows, 11);
        EXPECT_EQ(r.sheet.columns, 12);
        EXPECT_EQ(r.sheet.cell(0, 11), "등록일");
        EXPECT_EQ(r.sheet.cell(4, 0), "  김철수  ");
        EXPECT_EQ(r.sheet.cell(4, 2), "15881234");
        EXPECT_EQ(r.sheet.cell(5, 0), "가나다라마바사아자차카"); // bold first syllable, one text
        EXPECT_EQ(r.sheet.cell(5, 7), "서울 강남구\n테헤란로 1");
        EXPECT_EQ(r.sheet.cell(8, 10), " ");
        // This is stored text that looks like a formula. It is expected from the .xls as well,
        // where a real formula would read as empty.
        EXPECT_EQ(r.sheet.cell(10, 10), "=1+1");
        EXPECT_EQ(r.sheet.cell(10, 11), "2024-01-15 10:30:00");
        // The fourth row is blank but lies inside the used range, so it counts towards `rows` and
        // later rows keep their numbers.
        for (int c = 0; c < 12; ++c) EXPECT_EQ(r.sheet.cell(3, c), "") << c;
    }
    EXPECT_EQ(workbook::readActiveSheet(fixture("address.xlsx")).sheet.cell(7, 1), "010-5555-6666");
}

TEST(WorkbookRead, DamagedProtectedAndForeignFilesAreErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto file = [&](const std::string &name) { return dir.filePath(QString::fromStdString(name)).toStdString(); };
    const std::string xls = readBytes(fixture("kinds.xls"));
    const std::string xlsx = readBytes(fixture("kinds.xlsx"));

    writeBytes(file("text.xls"), "이름,핸드폰\r\n");
    writeBytes(file("empty.xlsx"), "");
    // The start of the file still carries the zip signature, but the central directory at the end
    // is gone. That makes it a damaged workbook, whereas text.xls has no known signature and is no
    // workbook at all.
    writeBytes(file("half.xlsx"), xlsx.substr(0, xlsx.size() / 2));
    // The first 1024 bytes keep the compound file signature, so the file is recognised before its
    // missing rest is noticed.
    writeBytes(file("half.xls"), xls.substr(0, 1024));
    // A sound archive without xl/workbook.xml, to show that the zip signature alone does not make
    // a workbook.
    ASSERT_TRUE(writeZip(file("other.zip"), {{"readme.txt", "hello"}}));
    ASSERT_TRUE(writeZip(file("badxml.xlsx"), {{"[Content_Types].xml", "<Types/>"},
                                               {"xl/workbook.xml", "<workbook><sheets><sheet name=\"a\""}}));
    // Well-formed XML with an empty sheet list, unlike badxml.xlsx, whose XML breaks off inside a
    // tag; the two must give different errors.
    ASSERT_TRUE(writeZip(file("nosheet.xlsx"), {{"[Content_Types].xml", "<Types/>"},
                                                {"xl/workbook.xml", "<workbook><sheets/></workbook>"}}));
    ASSERT_TRUE(writeZip(file("encrypted.xlsx"), {{"[Content_Types].xml", "<Types/>"},
                                                  {"xl/workbook.xml", "<workbook/>"}}, true));

    // A workbook stream that declares itself password-protected (FILEPASS in place of the
    // WRITEACCESS record of the same length).
    std::string filepass = xls;
    // Record number 0x005C followed by length 0x0070, both little-endian. The explicit 4 is needed
    // because the literal contains zero bytes and would otherwise end after the first character.
    const auto writeAccess = filepass.find(std::string("\x5C\x00\x70\x00", 4));
    ASSERT_NE(writeAccess, std::string::npos);
    // Changing the low byte turns record 0x005C into 0x002F. The length of 112 bytes stays, so the
    // records after it are still found where they were.
    filepass[writeAccess] = '\x2F';
    writeBytes(file("filepass.xls"), filepass);
    // An encrypted .xlsx as Office writes it: a compound file holding "EncryptedPackage" instead
    // of a workbook stream.
    std::string package = xls;
    // A compound file directory entry has a 64-byte UTF-16LE name field, followed by the name's
    // length in bytes with its terminator. The new name covers 16 * 2 = 32 bytes, the old 16 and
    // the padding behind them, and the length becomes (16 + 1) * 2 = 34. Nothing is inserted, so
    // all offsets in the file stay valid.
    const std::u16string wb = u"Workbook", ep = u"EncryptedPackage";
    // Taking the characters as raw bytes gives UTF-16LE on a little-endian machine, which is the
    // order used in the file.
    const std::string wbBytes(reinterpret_cast<const char *>(wb.data()), wb.size() * 2);
    const auto entry = package.find(wbBytes);
    ASSERT_NE(entry, std::string::npos);
    package.replace(entry, ep.size() * 2, reinterpret_cast<const char *>(ep.data()), ep.size() * 2);
    package[entry + 64] = char((ep.size() + 1) * 2);
    writeBytes(file("encrypted-package.xlsx"), package);

    const struct {
        std::string name;
        ReadError error;
    } cases[] = {
        {"missing.xlsx", ReadError::CannotOpen},
        {"text.xls", ReadError::NotWorkbook},
        {"empty.xlsx", ReadError::NotWorkbook},
        {"other.zip", ReadError::NotWorkbook},
        {"half.xlsx", ReadError::Damaged},
        {"half.xls", ReadError::Damaged},
        {"badxml.xlsx", ReadError::Damaged},
        {"nosheet.xlsx", ReadError::NoSheet},
        {"encrypted.xlsx", ReadError::Protected},
        {"filepass.xls", ReadError::Protected},
        {"encrypted-package.xlsx", ReadError::Protected},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = workbook::readActiveSheet(file(c.name));
        EXPECT_EQ(r.error, c.error) << r.detail;
        EXPECT_FALSE(r.ok());
        // An error comes with no cells, so a caller never sees part of a sheet.
        EXPECT_TRUE(r.sheet.values.empty());
    }
}

TEST(WorkbookRead, NumbersAsTheirDigits)
{
    // Numbers must come out in plain decimal notation, without exponent or binary rounding noise:
    // 0.1 + 0.2 is 0.30000000000000004 as a double and becomes "0.3", and negative zero loses its
    // sign.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {1012345678.0, "1012345678"},
        {1.0123456789e10, "10123456789"},
        {15881234, "15881234"},
        {-42, "-42"},
        {-0.0, "0"},
        {3.25, "3.25"},
        {0.1 + 0.2, "0.3"},
        {1e-7, "0.0000001"},
        {1e20, "100000000000000000000"},
    };
    for (const auto &c : cases) EXPECT_EQ(workbook::numberText(c.value), c.text) << c.value;
}

TEST(WorkbookRead, ChoosesTheReaderBySignature)
{
    using workbook::FileKind;
    EXPECT_EQ(workbook::detectKind(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)), FileKind::Ole2);
    EXPECT_EQ(workbook::detectKind(std::string("PK\x03\x04rest", 8)), FileKind::Zip);
    // A signature has to be complete. Two of the four zip bytes are not enough, nor are four of
    // the eight compound file bytes below.
    EXPECT_EQ(workbook::detectKind("PK"), FileKind::Unknown);
    EXPECT_EQ(workbook::detectKind("PKzip..."), FileKind::Unknown);
    EXPECT_EQ(workbook::detectKind(std::string("\xD0\xCF\x11\xE0", 4)), FileKind::Unknown);
}

TEST(WorkbookWrite, TextCellsFormatsAndSizesReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("주소록.xlsx").toStdString();
    // The target already exists with other content, so saving has to replace it.
    writeBytes(path, "old content");

    workbook::SheetWriter w("주소록");
    workbook::CellFormat base;
    base.fontName = "맑은 고딕";
    base.fontSize = 9;
    base.vAlign = workbook::VAlign::Center;
    w.setBaseFormat(base);
    // Texts that a spreadsheet would otherwise take as a number, a formula or a date.
    const std::vector<std::string> texts = {"이름", "01012345", "=1+1", "1e5", "2024.01.15 10:30", " 공백 "};
    for (int c = 0; c < int(texts.size()); ++c) w.setText(0, c, texts[size_t(c)]);
    // The callback gets the format of each cell in the range to change in place, so settings it
    // does not touch are kept. Arguments are first row, first column, last row, last column.
    w.formatRange(0, 0, 0, 5, [](workbook::CellFormat &f) {
        f.bold = true;
        f.fillColor = 0xCCCCFF;
        f.fontColor = 0x000080;
        f.hAlign = workbook::HAlign::Center;
        f.right = f.bottom = workbook::Border::Thin;
    });
    // Overlaps the last cell of the range above: its right border turns from thin to medium, while
    // bold and the thin bottom border remain.
    w.formatRange(0, 5, 0, 5, [](workbook::CellFormat &f) { f.right = workbook::Border::Medium; });
    workbook::CellFormat black;
    // Black is zero, yet it must count as a colour that was set; the search for FF000000 in the
    // styles below depends on it.
    black.fontColor = 0x000000;
    w.setCell(1, 0, "검정", black);
    w.formatRange(2, 3, 2, 3, [](workbook::CellFormat &f) { f.top = workbook::Border::Medium; }); // only a format

    // Range formats add to the base format; a cell given its own format has only that one.
    const auto title = w.format(0, 5);
    EXPECT_EQ(title.fontName, "맑은 고딕");
    EXPECT_TRUE(title.bold);
    EXPECT_EQ(title.right, workbook::Border::Medium);
    EXPECT_EQ(title.bottom, workbook::Border::Thin);
    EXPECT_EQ(w.format(0, 4).right, workbook::Border::Thin);
    EXPECT_EQ(w.format(1, 0).fontName, "");
    // A cell nobody touched reports the base format.
    EXPECT_EQ(w.format(9, 9).fontName, "맑은 고딕");
    w.setDefaultRowHeight(20);
    w.setColumnWidth(0, 12.5);
    std::string error;
    ASSERT_TRUE(w.save(path, &error)) << error;

    const auto r = workbook::readActiveSheet(path);
    ASSERT_TRUE(r.ok()) << r.detail;
    EXPECT_EQ(r.sheet.name, "주소록");
    // D3 has a format but no text, so the third row does not extend the used range even though the
    // cell is in the file.
    EXPECT_EQ(r.sheet.rows, 2);
    EXPECT_EQ(r.sheet.columns, 6);
    for (int c = 0; c < int(texts.size()); ++c) EXPECT_EQ(r.sheet.cell(0, c), texts[size_t(c)]);
    EXPECT_EQ(r.sheet.cell(1, 0), "검정");

    const std::string sheet = zipMember(path, "xl/worksheets/sheet1.xml");
    const std::string styles = zipMember(path, "xl/styles.xml");
    // Text beginning with "=" must not be stored as a formula. The checks after this one fail on
    // an empty string, so a missing sheet member cannot go unnoticed.
    EXPECT_EQ(sheet.find("<f>"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"D3\" s=\""), std::string::npos); // the formatted blank
    EXPECT_NE(sheet.find("defaultRowHeight=\"20\""), std::string::npos);
    EXPECT_NE(sheet.find("width=\"13.2"), std::string::npos); // 12.5 characters and the cell padding
    // Colours are given as RGB and stored with an FF alpha byte in front: 0xCCCCFF becomes
    // FFCCCCFF.
    for (const char *s : {"FFCCCCFF", "FF000080", "FF000000", "맑은 고딕", "<b/>", "style=\"medium\"", "style=\"thin\"",
                          "horizontal=\"center\"", "vertical=\"center\""})
        EXPECT_NE(styles.find(s), std::string::npos) << s;

    // Nothing but the workbook is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(WorkbookWrite, UnwritableTargetKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    workbook::SheetWriter w("a");
    w.setText(0, 0, "x");
    std::string error;
    // The parent folder does not exist, and saving must fail without creating it.
    EXPECT_FALSE(w.save(dir.filePath("missing/out.xlsx").toStdString(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    const std::string old = dir.filePath("out.xlsx").toStdString();
    writeBytes(old, "old");
    // A slash is not allowed in a sheet name, so this save fails for a reason other than the path.
    // The old file must still be whole, which rules out emptying the target before the new
    // workbook is complete.
    workbook::SheetWriter badName("a/b");
    EXPECT_FALSE(badName.save(old, &error));
    EXPECT_EQ(readBytes(old), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// Text with line breaks is as wide as its widest line: "서울 강남구" is 4 + 1 + 6 = 11 and "테헤란로 1" is
// 8 + 1 + 1 = 10, so the result is 11. Full-width Latin letters count as two, like Hangul.
TEST(WorkbookWrite, DisplayWidthCountsWideCharactersTwice)
{
    const struct {
        const char *text;
        int width;
    } cases[] = {
        {"", 0}, {"abc", 3}, {"이름", 4}, {"(s)He is", 8}, {"010-1234-5678", 13}, {"서울 강남구\n테헤란로 1", 11},
        {"ｌ全角", 6},
    };
    for (const auto &c : cases) EXPECT_EQ(workbook::displayWidth(c.text), c.width) << c.text;
}
