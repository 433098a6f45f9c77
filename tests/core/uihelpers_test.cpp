/*
 * Checks the helpers the windows share: the consonant tab a name belongs under, shortening text to
 * a pixel width, placing windows, reading text files, tree and input-method behaviour, starting a
 * browser and judging web addresses. Most tests walk a table of inputs and expected results and
 * name the input when a row fails. The browser-starting tests differ in that they change state of
 * the whole process, the PATH variable and the installed program starter, so their fixture sets
 * both up and puts them back around each test. The syllable tests share two small helpers that
 * turn code points into text and sort them by their CP949 bytes.
 */
#include "core/uihelpers.h"

#include "fakes/wait.h"

#include "platform/datetime.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string utf8Of(char32_t cp)
{
    return text::us(QString::fromUcs4(&cp, 1));
}

// One of the 2350 syllables of the common set: CP949 codes B0A1 to C8FE.
bool inCommonSet(const std::string &syllable)
{
    // Text that does not convert to exactly two bytes cannot have the lead and trail byte tested
    // below.
    const std::string bytes = text::toCp949(syllable);
    if (bytes.size() != 2) return false;
    // Plain char may be signed, and 0xB0 would then read as -80 and fail the range test; the casts
    // keep the bytes in 0 to 255.
    const auto lead = static_cast<unsigned char>(bytes[0]), trail = static_cast<unsigned char>(bytes[1]);
    // 25 lead bytes times 94 trail bytes give the 2350 codes.
    return lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1 && trail <= 0xFE;
}

} // namespace

// Tabs 1 to 14 follow the plain initial consonants, and a doubled consonant shares the tab of its
// plain one: 쌍 goes with 사 to 7. Whatever does not begin with a full syllable gets 15. 깋 and 힣 are
// edge rows, the last syllable of the plain ㄱ group and the last of the whole Unicode block.
TEST(InitialConsonant, TabOfTheFirstSyllable)
{
    const struct {
        const char *name;
        int tab;
    } cases[] = {
        {"Kim", 15},  {"010-1234", 15}, {"", 15},      {" 가", 15}, // a blank first is no syllable
        {"ㄱ", 15},   {"金", 15},       {"Ａ", 15},     // jamo, hanja, full-width letters
        {"가", 1},    {"까치", 1},      {"깋", 1},      {"나", 2},   {"냐옹", 2}, {"다", 3},
        {"따", 3},    {"라", 4},        {"마", 5},      {"바", 6},   {"빠", 6},   {"사", 7},
        {"쌍", 7},    {"아", 8},        {"자", 9},      {"짜장", 9}, {"차", 10},  {"카", 11},
        {"타", 12},   {"파", 13},       {"하", 14},     {"홍길동", 14}, {"힣", 14},
        // Syllables outside the common set: their CP949 codes are not in syllable order.
        {"똠방각하", 3}, {"햏", 14},    {"뷁", 6},
    };
    for (const auto &c : cases) EXPECT_EQ(InitialConsonantIndex(c.name), c.tab) << c.name;

    // Guards the table itself: if one of these were in the common set, its row would no longer
    // cover the case it is there for.
    for (const char *rare : {"똠", "햏", "뷁"}) EXPECT_FALSE(inCommonSet(rare)) << rare;
}

TEST(InitialConsonant, AgreesWithTheByteOrderOfTheCommonSyllables)
{
    // For the 2350 syllables of the common set CP949 order is Unicode order, so counting the
    // 13 tab syllables at or below the name gives the same tab.
    const char *tabs[] = {"나", "다", "라", "마", "바", "사", "아", "자", "차", "카", "타", "파", "하"};
    int common = 0;
    // The bounds are the first and last precomposed Hangul syllables in Unicode, so the whole
    // block is tried and the filter picks the common ones.
    for (char32_t cp = 0xAC00; cp <= 0xD7A3; ++cp) {
        const std::string name = utf8Of(cp);
        if (!inCommonSet(name)) continue;
        ++common;
        // Tab 1 has no entry in the list, so the count starts at 1. For 다 the entries 나 and 다 are
        // at or below it, giving 3; for 하 all 13 are, giving 14.
        int byteRule = 1;
        for (const char *t : tabs) byteRule += text::compareCp949(t, name) <= 0 ? 1 : 0;
        ASSERT_EQ(InitialConsonantIndex(name), byteRule) << name;
    }
    // Keeps the loop from passing emptily: if the conversion failed, every syllable would be
    // skipped and no tab compared.
    EXPECT_EQ(common, 2350);
}

// Tries every pixel width from 0 to just past the full text and checks each result by its
// properties, not by fixed strings, because the widths depend on the font at hand.
TEST(FitText, CutsWholeCharactersAndAppendsTwoDots)
{
    const QFont font = UiFont(9);
    const QFontMetrics fm(font);
    // The emoji takes two UTF-16 units and the e with its combining accent is two code points, so
    // a cut by single units would split either one.
    const QString original = QStringLiteral("가나다라😀e\u0301마바사 Mirellon");
    const int full = fm.horizontalAdvance(original);
    const int dots = fm.horizontalAdvance(QStringLiteral(".."));

    // Every head of the text that ends on a character boundary.
    std::vector<qsizetype> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, original);
    // Position 0 goes in first, so an empty head counts as a proper cut. toNextBoundary returns -1
    // past the end, which ends the loop.
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) cuts.push_back(at);

    for (int width = 0; width <= full + 2; ++width) {
        // The blanks around the text must be gone in the result and must not count towards its
        // width: at exactly the full width the bare text still fits uncut.
        QString s = QStringLiteral("  ") + original + QStringLiteral(" ");
        FitText(fm, width, s);
        if (width >= full) {
            EXPECT_EQ(s, original) << width;
            continue;
        }
        // Narrower: cut.
        ASSERT_TRUE(s.endsWith(QStringLiteral(".."))) << width;
        const QString head = s.chopped(2);
        ASSERT_TRUE(original.startsWith(head)) << width;
        EXPECT_NE(std::find(cuts.begin(), cuts.end(), head.size()), cuts.end())
            << "cut inside a character at width " << width << ": " << head.toStdString();
        // An empty head is exempt: at widths smaller than the two dots, width - dots is negative
        // and the dots alone remain.
        if (!head.isEmpty()) {
            EXPECT_LE(fm.horizontalAdvance(head), width - dots) << width;
        }
        // The longest head that fits: one more character would not.
        const auto next = std::upper_bound(cuts.begin(), cuts.end(), head.size());
        // upper_bound finds the first boundary after the head. Adding that one character must
        // overflow the room left beside the dots, otherwise the cut came too early.
        if (next != cuts.end()) {
            EXPECT_GT(fm.horizontalAdvance(original.left(*next)), width - dots) << width;
        }
    }

    // UTF-8 text is cut the same way, never inside a character's bytes.
    const std::string whole = "일정: 주간 회의 및 점심";
    std::string utf8 = whole;
    // The width is that of the first five characters alone, so the dots have to take room from
    // them and the head ends up shorter.
    FitText(fm, fm.horizontalAdvance(QStringLiteral("일정: 주")), utf8);
    ASSERT_GE(utf8.size(), 2u);
    EXPECT_EQ(utf8.substr(utf8.size() - 2), "..");
    const std::string head = utf8.substr(0, utf8.size() - 2);
    EXPECT_EQ(whole.compare(0, head.size(), head), 0);
    // A head cut inside a character would hold an incomplete byte sequence, which does not survive
    // the trip through QString unchanged.
    EXPECT_EQ(text::us(text::qs(head)), head);
    EXPECT_LT(head.size(), whole.size());
}

// The item is twice the hour, plus one from minute 30 on: 13:29 gives 26, 13:30 gives 27 and 23:59
// gives 47, the last of the 48 items.
TEST(DateAndHalfHour, SelectsTheHalfHourItem)
{
    QDateEdit picker;
    QComboBox combo;
    for (int i = 0; i < 48; ++i) combo.addItem(QString::number(i));
    const struct {
        int hour, minute, item;
    } cases[] = {{13, 29, 26}, {13, 30, 27}, {0, 0, 0}, {0, 29, 0}, {23, 59, 47}, {9, 30, 19}};
    for (const auto &c : cases) {
        // 59 seconds and 999 milliseconds put each time at the very end of its minute, so rounding
        // up would show: 13:29:59.999 must stay at item 26. The date is a leap day that exists,
        // which the dereference relies on.
        const double when = *dt::encode({2024, 2, 29, c.hour, c.minute, 59, 999});
        SetDateAndHalfHour(&picker, &combo, when);
        EXPECT_EQ(combo.currentIndex(), c.item) << c.hour << ":" << c.minute;
        EXPECT_EQ(picker.date(), QDate(2024, 2, 29));
    }
}

// A window past the right or bottom edge is moved back until it ends there: 1024 - 300 = 724 and
// 768 - 200 = 568. The area's own top counts too: below the bar the bottom is 30 + 738 = 768, so a
// height of 100 gives 668.
TEST(WorkArea, KeepsWindowsInside)
{
    const QRect screen(0, 0, 1024, 768);
    const QRect underTopBar(0, 30, 1024, 738);
    const struct {
        QRect area;
        int left, top, width, height;
        int wantLeft, wantTop;
    } cases[] = {
        {screen, 100, 100, 300, 200, 100, 100},
        {screen, -5, -7, 300, 200, 0, 0},
        {screen, 900, 700, 300, 200, 724, 568},
        {screen, 10, 10, 1200, 100, -176, 10}, // wider than the screen: begins before it
        {screen, 10, 10, 100, 800, 10, -32},
        {underTopBar, 10, 0, 100, 100, 10, 30},
        {underTopBar, 10, 700, 100, 100, 10, 668},
    };
    for (const auto &c : cases) {
        // The helper changes left and top in place, so it works on copies and the table values
        // stay available for the messages.
        int left = c.left, top = c.top;
        KeepInWorkArea(left, top, c.width, c.height, c.area);
        EXPECT_EQ(left, c.wantLeft) << c.left << "," << c.top;
        EXPECT_EQ(top, c.wantTop) << c.left << "," << c.top;
    }
    // Without an area: the primary screen's available geometry.
    int left = -100, top = 100000;
    KeepInWorkArea(left, top, 10, 10);
    EXPECT_EQ(left, WorkArea().left());
    // Written as top plus height because QRect::bottom() is one less than that sum.
    EXPECT_EQ(top, WorkArea().top() + WorkArea().height() - 10);
}

// The mask has one star per CP949 byte, not per character or UTF-8 byte: 한글a is 2 + 2 + 1 = 5,
// where UTF-8 would give 7.
TEST(TextHelpers, MaskTextAndReadTextFile)
{
    EXPECT_EQ(MaskText("abc12"), "*****");
    EXPECT_EQ(MaskText("한글a"), "*****"); // two bytes per syllable
    EXPECT_EQ(MaskText(""), "");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = text::us(dir.filePath(QStringLiteral("include.dat")));
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file holds CP949 bytes while the expected text is UTF-8, so the read has to convert; the
    // line ends must come back as CR LF.
    const std::string bytes = text::toCp949("매매\r\n급매\r\n");
    f.write(bytes.data(), qint64(bytes.size()));
    // QFile buffers its writes; without the close the read below could find the file still empty.
    f.close();
    EXPECT_EQ(ReadTextFile(file), "매매\r\n급매\r\n");
    EXPECT_EQ(ReadTextFile(text::us(dir.filePath(QStringLiteral("missing.dat")))), "");
}

TEST(TreeHelpers, ReselectRunsTheSelectionHandlerOnce)
{
    QTreeWidget tree;
    auto *root = new QTreeWidgetItem(&tree, {QStringLiteral("전체")});
    auto *group = new QTreeWidgetItem(root, {QStringLiteral("가족")});
    std::vector<QTreeWidgetItem *> seen;
    QObject::connect(&tree, &QTreeWidget::currentItemChanged,
                     [&](QTreeWidgetItem *current, QTreeWidgetItem *) { seen.push_back(current); });
    ReselectTreeNode(&tree);
    EXPECT_TRUE(seen.empty()); // nothing selected: nothing runs
    tree.setCurrentItem(group);
    // Selecting the group has already run the handler, so that call is dropped before counting.
    seen.clear();
    ReselectTreeNode(&tree);
    // Comparing the whole list also catches a passing null: clearing the selection and setting it
    // again with signals on would add a second entry.
    EXPECT_EQ(seen, std::vector<QTreeWidgetItem *>{group});
    EXPECT_EQ(tree.currentItem(), group);
    EXPECT_TRUE(group->isSelected());
}

TEST(InputMethod, KoreanOrLatinHints)
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    SetImeMode(false, &window);
    EXPECT_TRUE(window.inputMethodHints().testFlag(Qt::ImhPreferLatin));
    // This call has to follow the one with false: it shows that the Latin hint set before is taken
    // away again.
    SetImeMode(true, &window);
    EXPECT_FALSE(window.inputMethodHints().testFlag(Qt::ImhPreferLatin));
    SetImeMode(false, edit);
    EXPECT_TRUE(edit->inputMethodHints().testFlag(Qt::ImhPreferLatin));
}

// Gives each test a PATH that holds just one temporary folder, so a browser installed on the
// machine cannot be found and a test decides itself whether there is one.
class Chrome : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", dir_.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath_);
        // A test's starter may capture its local variables by reference, so it must not outlive
        // the test.
        SetProgramStarter({});
    }
    // A stand-in browser that writes its arguments, one a line, next to itself.
    void installFakeChromium()
    {
        const QString path = dir_.filePath(QStringLiteral("chromium"));
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes to a .tmp file and renames it to args.txt when done, so a test waiting
        // for args.txt cannot read half a list. mv is called by its full path because PATH does
        // not lead to it.
        const QByteArray out = dir_.filePath(QStringLiteral("args")).toLocal8Bit();
        // Only shell built-ins: PATH holds nothing but this folder.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".tmp'\n"
                     "/bin/mv '" + out + ".tmp' '" + out + ".txt'\n");
        // Linux refuses to run a file that is still open for writing, so the script is closed
        // before anything starts it.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir dir_;
    QByteArray savedPath_;
};

TEST_F(Chrome, NotInstalledWithoutABinaryOnPath)
{
    EXPECT_FALSE(ChromeInstalled());
    EXPECT_TRUE(ChromeProgram().isEmpty());
    bool started = false;
    // The assignment both records the call and returns true, so the starter would report success.
    // The false from RunChrome can then come just from the missing binary.
    SetProgramStarter([&](const QString &, const QStringList &) { return started = true; });
    EXPECT_FALSE(RunChrome({QStringLiteral("https://calendar.google.com/")}));
    EXPECT_FALSE(started);
}

TEST_F(Chrome, StartsTheBinaryWithTheArgumentsAsGiven)
{
    installFakeChromium();
    ASSERT_TRUE(ChromeInstalled());
    EXPECT_EQ(ChromeProgram(), dir_.filePath(QStringLiteral("chromium")));
    // No shell in between: blanks, quotes and ";" arrive as they are.
    const QStringList args = {QStringLiteral("https://x.test/a b?q='1';rm -rf"), QStringLiteral("$HOME")};
    ASSERT_TRUE(RunChrome(args));
    QFile out(dir_.filePath(QStringLiteral("args.txt")));
    // The started program runs on its own, so its output may appear some time after RunChrome has
    // returned.
    ASSERT_TRUE(fakes::waitUntil([&] { return fakes::fileLines(out.fileName()).size() >= args.size(); },
                                 "the arguments written by the started program", 20000));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The script ends each argument with a newline, hence the one added after the join. $HOME
    // arriving unexpanded shows that no shell read it on the way.
    EXPECT_EQ(QString::fromUtf8(out.readAll()), args.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST(WebAddresses, OnlyHttpAndHttpsWithAHost)
{
    const struct {
        const char *url;
        bool ok;
    } cases[] = {
        {"https://cafe.daum.net/abc", true},  {"http://127.0.0.1:8080/x", true}, {"HTTPS://Example.com", true},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},   {"https:///nohost", false},
        {"--user-data-dir=/tmp", false},      {"", false},                       {"ftp://host/x", false},
    };
    for (const auto &c : cases) EXPECT_EQ(IsWebAddress(c.url), c.ok) << c.url;
}

TEST(WebAddresses, TextsFromDataBecomeWebAddressesOrNothing)
{
    const struct {
        const char *text;
        const char *url; // "" for none
    } cases[] = {
        {"https://cafe.daum.net/abc", "https://cafe.daum.net/abc"},
        {" www.naver.com ", "http://www.naver.com"},
        {"blog.example.com/a?b=1", "http://blog.example.com/a?b=1"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"", ""},
        {"-incognito", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(WebAddressOf(c.text).toString().toStdString(), c.url) << c.text;
}

TEST(BrowserReuse, SamePageAndSameSite)
{
    const QUrl cafe(QStringLiteral("https://cafe.daum.net/abc"));
    const struct {
        const char *current, *url;
        bool shows;
    } pages[] = {
        {"https://cafe.daum.net/abc", "https://cafe.daum.net/abc", true},
        {"https://cafe.daum.net/abc", "https://cafe.daum.net/abc/board/1", true},
        {"https://cafe.daum.net/abc/board/1", "https://cafe.daum.net/abc", false},
        {"", "https://cafe.daum.net/abc", false},          // a window that shows nothing yet
        {"about:blank", "https://cafe.daum.net/abc", false},
    };
    // The test has a direction: a window that has moved deeper below the wanted page still shows
    // it, but one at /abc/board/1 does not show /abc/board/1's parent when that is... asked for
    // exactly.
    for (const auto &p : pages)
        EXPECT_EQ(ShowsPage(QUrl(QString::fromUtf8(p.current)), QUrl(QString::fromUtf8(p.url))), p.shows)
            << p.current << " / " << p.url;

    const struct {
        const char *a, *b;
        bool same;
    } sites[] = {
        {"https://www.daum.net/x", "https://www.daum.net/y", true},
        {"https://www.daum.net/x", "https://www.naver.com/x", false}, // both begin "https://www."
        {"https://cafe.daum.net/", "http://cafe.daum.net/", false},
        {"https://CAFE.daum.net/", "https://cafe.daum.net:443/", true},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
        {"", "https://www.daum.net/", false},
    };
    // Scheme, host and port must all agree. The host ignores case and a port left out counts as
    // the scheme's default, so https with :443 matches https without it.
    for (const auto &s : sites)
        EXPECT_EQ(SameSite(QUrl(QString::fromUtf8(s.a)), QUrl(QString::fromUtf8(s.b))), s.same) << s.a << " / " << s.b;
    EXPECT_TRUE(SameSite(cafe, cafe));
}

TEST(BrowserReuse, RandomPlacementStaysInTheArea)
{
    std::vector<std::pair<int, int>> asked;
    // Takes the place of the random source: it notes the range asked for and returns its upper
    // end, which makes the result exact.
    const auto highest = [&](int lo, int hi) {
        asked.emplace_back(lo, hi);
        return hi;
    };
    // The upper ends are area minus window minus one: 1024 - 300 - 1 = 723 and 768 - 200 - 1 =
    // 567. The horizontal position is drawn first.
    EXPECT_EQ(RandomWindowPosition(300, 200, 1024, 768, highest), QPoint(723, 567));
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 723}, {0, 567}}));
    asked.clear();
    // Larger than the area on one axis or both: that axis starts at 0 and nothing is drawn for it.
    EXPECT_EQ(RandomWindowPosition(1200, 200, 1024, 768, highest), QPoint(0, 567));
    EXPECT_EQ(RandomWindowPosition(1024, 900, 1024, 768, highest), QPoint(0, 0));
    // Covers both calls above: the one draw is the vertical one of the first call. A window
    // exactly as wide as the area, 1024, gets no draw either.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 567}}));
}
