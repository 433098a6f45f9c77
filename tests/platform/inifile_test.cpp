/*
 * Exercises IniFile on real files in a temporary directory: how names and values are looked up,
 * how integers are parsed, what a write keeps of the rest of the file, and what a failed save
 * leaves behind. Tests put raw bytes on disk with writeBytes, work through an IniFile and compare
 * with readBytes, so line breaks and encoding count as much as the values. The write test edits
 * the list from windowsLines by position to build its expected file, so reordering that list
 * shifts those positions.
 */
#include "platform/inifile.h"
#include "platform/text.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Binary mode keeps CR and LF as they are on disk, which the byte comparisons depend on. A file
// that cannot be opened gives an empty string.
std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
// the statement and the next read sees the complete bytes.
void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string joined(const std::vector<std::string> &lines, const std::string &eol)
{
    std::string s;
    for (const auto &l : lines) s += l + eol;
    return s;
}

// A settings file as the old program left it: CRLF, CP949, keys in other case, a comment,
// a repeated key and a repeated section.
std::vector<std::string> windowsLines()
{
    // The write test relies on these positions: GoogleId at index 2, the blank line at 3 and
    // interval at 5, before it inserts a line of its own.
    return {
        "; settings",
        "[Login]",
        "GoogleId=abc",
        "",
        "[daum]",
        "interval=7",
        "POP=0",
        "Interval=9",
        "Name=" + text::toCp949("한글 카페"),
        "Pw= secret ",
        "Hex=0x10",
        "Bad=abc",
        "Neg=-1",
        "Empty=",
        "",
        "[Other]",
        "Unknown=keep me",
        "[Header only]",
        "[DAUM]",
        "Sound=0",
    };
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const char *name = "tolvane.ini") const { return QDir(dir.path()).filePath(name).toStdString(); }
    // Hidden entries are listed too, so a leftover work file with a leading dot would show up.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    QTemporaryDir dir;
};

TEST_F(IniFileTest, ReadsWindowsFileWithAnyLineBreak)
{
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        writeBytes(path(), joined(windowsLines(), eol));
        const IniFile ini(path());
        SCOPED_TRACE(eol == "\r\n" ? "CRLF" : eol == "\n" ? "LF" : "CR");
        EXPECT_EQ(ini.readString("login", "googleid", "-"), "abc");
        EXPECT_EQ(ini.readString("Daum", "Name", "-"), "한글 카페");
        EXPECT_EQ(ini.readString("Daum", "Pw", "-"), " secret "); // blanks belong to the value
        EXPECT_EQ(ini.readString("Daum", "Empty", "-"), "");      // present but empty is not the default
        EXPECT_EQ(ini.readString("Daum", "Missing", "dflt"), "dflt");
        EXPECT_EQ(ini.readString("Nowhere", "Name", "dflt"), "dflt");
        EXPECT_EQ(ini.readInteger("DAUM", "INTERVAL", 5), 7); // first line of a key wins
        EXPECT_EQ(ini.readInteger("Daum", "Hex", 5), 16);
        EXPECT_EQ(ini.readInteger("Daum", "Bad", 5), 5);
        EXPECT_EQ(ini.readInteger("Daum", "Empty", 5), 5);
        EXPECT_FALSE(ini.readBool("Daum", "Pop", true));
        EXPECT_TRUE(ini.readBool("Daum", "Neg", false)); // any integer but 0 is true
        EXPECT_TRUE(ini.readBool("Daum", "Bad", true));
        EXPECT_FALSE(ini.readBool("Daum", "Bad", false));
        // Only the first section of a name is read.
        EXPECT_TRUE(ini.readBool("Daum", "Sound", true));
        EXPECT_FALSE(ini.valueExists("Daum", "Sound"));
        EXPECT_TRUE(ini.valueExists("daum", "EMPTY"));
        EXPECT_TRUE(ini.sectionExists("OTHER"));
        // The header is in the file, but with no key under it the section does not count as
        // existing.
        EXPECT_FALSE(ini.sectionExists("Header only"));
        EXPECT_FALSE(ini.sectionExists("Nowhere"));
        // Keys come in file order and in the spelling of their first line: interval is listed once
        // although Interval=9 follows, and Sound from the second section is absent.
        EXPECT_EQ(ini.readSection("Daum"),
                  (std::vector<std::string>{"interval", "POP", "Name", "Pw", "Hex", "Bad", "Neg", "Empty"}));
    }
}

TEST_F(IniFileTest, IntegerForms)
{
    // The default passed below is -99, so a case expecting -99 is text that must be refused as an
    // integer. 2147483648 is one above INT_MAX and falls back instead of wrapping, while $FFFFFFFF
    // is taken as a 32-bit pattern and gives -1. Blanks around a number are accepted, but not
    // between the sign and the digits.
    struct Case {
        const char *value;
        int expected;
    } cases[] = {
        {"12", 12},       {" 12 ", 12},   {"+3", 3},       {"-2147483648", INT_MIN}, {"2147483647", INT_MAX},
        {"2147483648", -99}, {"$ff", 255}, {"0XFF", 255},  {"$FFFFFFFF", -1},        {"1.5", -99},
        {"12abc", -99},   {"", -99},      {"0x", -99},     {"- 1", -99},
    };
    std::vector<std::string> lines{"[N]"};
    for (std::size_t i = 0; i < std::size(cases); ++i) lines.push_back("K" + std::to_string(i) + "=" + cases[i].value);
    writeBytes(path(), joined(lines, "\r\n"));
    const IniFile ini(path());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.readInteger("N", "K" + std::to_string(i), -99), cases[i].expected) << cases[i].value;
}

TEST_F(IniFileTest, WritesKeepEverythingElseByteForByte)
{
    auto lines = windowsLines();
    lines.insert(lines.begin() + 3, "Odd=\xFF\xFE ok"); // bytes that are no CP949
    writeBytes(path(), joined(lines, "\n"));              // LF on disk: rewritten with CRLF
    IniFile ini(path());
    // Each byte that cannot be decoded reads as one question mark; the bytes on disk must survive,
    // as the comparison below shows.
    EXPECT_EQ(ini.readString("Login", "Odd", "-"), "?? ok");

    ASSERT_TRUE(ini.writeInteger("DAUM", "INTERVAL", 3));       // replaces the first line, keeps its spelling
    ASSERT_TRUE(ini.writeString("Login", "GooglePw", "비밀 "));  // new key at the end of its section
    ASSERT_TRUE(ini.writeBool("Cafe", "Fav", true));            // new section at the end of the file
    ASSERT_TRUE(ini.writeString("Cafe", "Item0", "c1|카페"));

    auto expected = lines;
    // Index 6 is interval now that Odd was inserted above it. This has to come before the next
    // insert, which moves interval to index 7.
    expected[6] = "interval=3";
    expected.insert(expected.begin() + 4, "GooglePw=" + text::toCp949("비밀 "));
    // A blank line separates the new section from the text before it, and Item0 joins the section
    // that the Fav write created.
    expected.insert(expected.end(), {"", "[Cafe]", "Fav=1", "Item0=c1|" + text::toCp949("카페")});
    EXPECT_EQ(readBytes(path()), joined(expected, "\r\n"));

    // A fresh object has to read the file, so these values come from disk and not from what ini
    // may hold in memory.
    const IniFile again(path());
    EXPECT_EQ(again.readInteger("Daum", "Interval", 5), 3);
    EXPECT_EQ(again.readString("login", "googlepw", "-"), "비밀 ");
    EXPECT_EQ(again.readString("Cafe", "Item0", "-"), "c1|카페");
    EXPECT_TRUE(again.readBool("Cafe", "Fav", false));
    EXPECT_EQ(again.readString("Other", "Unknown", "-"), "keep me");
}

TEST_F(IniFileTest, ValuesCannotAddLinesAndBadNamesAreRefused)
{
    writeBytes(path(), "[Login]\r\nGoogleId=abc\r\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.writeString("Cafe", "Item0", "name\r\n[Login]\r\nGoogleId=evil\n"));
    EXPECT_EQ(ini.readString("Login", "GoogleId", "-"), "abc");
    // CR and LF are each replaced by one blank: a CRLF pair leaves two, the lone LF at the end
    // leaves one.
    EXPECT_EQ(ini.readString("Cafe", "Item0", "-"), "name  [Login]  GoogleId=evil ");
    EXPECT_EQ(IniFile(path()).readSection("Cafe"), std::vector<std::string>{"Item0"});

    const std::string before = readBytes(path());
    // Names that would not read back as written: a=b would split at its first equals sign, ;k
    // would start a comment and [k would look like a header. Outer blanks and line breaks are
    // refused too.
    const std::pair<const char *, const char *> refused[] = {
        {"", "k"}, {"a]b", "k"}, {" S", "k"}, {"S\n", "k"}, {"S", ""},  {"S", "a=b"},
        {"S", " k"}, {"S", "k "}, {"S", ";k"}, {"S", "[k"}, {"S", "k\r"},
    };
    for (const auto &[section, key] : refused) EXPECT_FALSE(ini.writeString(section, key, "v")) << section << "/" << key;
    EXPECT_EQ(readBytes(path()), before);
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    writeBytes(path(), joined(windowsLines(), "\r\n"));
    IniFile ini(path());
    ASSERT_TRUE(ini.deleteKey("Daum", "INTERVAL")); // both lines of the key go
    EXPECT_FALSE(ini.valueExists("Daum", "Interval"));
    EXPECT_EQ(ini.readInteger("Daum", "Interval", 5), 5);
    ASSERT_TRUE(ini.eraseSection("Daum")); // every section of that name goes
    EXPECT_FALSE(ini.sectionExists("Daum"));
    // The blank line after Empty= belonged to the erased section and went with it; the one that
    // remains closes [Login].
    EXPECT_EQ(readBytes(path()), joined({"; settings", "[Login]", "GoogleId=abc", "", "[Other]", "Unknown=keep me",
                                         "[Header only]"},
                                        "\r\n"));
    // Removing what is not there changes nothing and succeeds.
    EXPECT_TRUE(ini.eraseSection("Nowhere"));
    EXPECT_TRUE(ini.deleteKey("Login", "Nothing"));
    EXPECT_TRUE(ini.deleteKey("Nowhere", "Nothing"));
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreatedPrivateOnWrite)
{
    IniFile ini(path());
    EXPECT_EQ(ini.readString("Login", "GoogleId", "dflt"), "dflt");
    EXPECT_EQ(ini.readInteger("Daum", "Interval", 5), 5);
    EXPECT_TRUE(ini.readSection("Login").empty());
    EXPECT_TRUE(ini.eraseSection("Login"));
    EXPECT_TRUE(entries().isEmpty()); // nothing to erase writes nothing

    ASSERT_TRUE(ini.writeBool("Daum", "SMS", false));
    // In an empty file the new section gets no blank line in front of it.
    EXPECT_EQ(readBytes(path()), "[Daum]\r\nSMS=0\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), QStringList{"tolvane.ini"}); // no sibling left behind

    // A file that was readable by others becomes private when rewritten.
    ASSERT_EQ(chmod(path().c_str(), 0644), 0);
    ASSERT_TRUE(ini.writeInteger("Daum", "Interval", -4));
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), QStringList{"tolvane.ini"});
    EXPECT_EQ(IniFile(path()).readInteger("Daum", "Interval", 5), -4);
}

TEST_F(IniFileTest, FailedSaveReportsAndChangesNothing)
{
    IniFile nowhere(path("missing/tolvane.ini"));
    EXPECT_FALSE(nowhere.writeString("S", "K", "v"));
    // The value that could not be saved must not linger in the object either.
    EXPECT_EQ(nowhere.readString("S", "K", "dflt"), "dflt");

    // A name that cannot be read as a file is not overwritten.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    IniFile folder(path("folder.ini"));
    EXPECT_EQ(folder.readString("S", "K", "dflt"), "dflt");
    EXPECT_FALSE(folder.writeString("S", "K", "v"));
    // Erasing from a missing file succeeds, but here the content cannot be read, so the call
    // cannot claim that the section is gone.
    EXPECT_FALSE(folder.eraseSection("S"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path("folder.ini"))).isDir());
}

TEST_F(IniFileTest, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    IniFile a(path());
    IniFile b(path());
    EXPECT_EQ(b.readString("S", "A", "-"), "-"); // b has read the (missing) file
    ASSERT_TRUE(a.writeString("S", "A", "1"));
    ASSERT_TRUE(b.writeString("S", "B", "2"));   // must not drop a's key
    EXPECT_EQ(a.readString("S", "B", "-"), "2");
    EXPECT_EQ(readBytes(path()), "[S]\r\nA=1\r\nB=2\r\n");

    // A change by another program is seen as well.
    writeBytes(path(), "[S]\r\nA=changed\r\n");
    EXPECT_EQ(a.readString("S", "A", "-"), "changed");
    EXPECT_FALSE(a.valueExists("S", "B"));
}

} // namespace
