// The resource bundle rscdata.rcc: every picture, template and data copy the windows ask
// for by name is there, decodes as its kind and has the size, transparent colour and
// placeholders the using windows rely on.

#include "platform/text.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMovie>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QXmlStreamReader>

#include <optional>
#include <string>
#include <vector>

namespace {

// Registers the compiled bundle as a Qt resource tree and reads its entries back through
// ":/rscdata/..." paths. The tables state what must be there, and one test compares them with the
// tree in both directions. Small helpers turn a kind and name into a path, raw bytes, an ARGB
// image or decoded text, and the tests check pixels, frames, line formats or parsed XML and JSON
// made from these. Template tests fill the placeholders and join the pieces before parsing, so
// they prove that the pieces fit together. Lookups work only between the fixture's suite set-up
// and tear-down.
constexpr QRgb Magenta = 0xFF00FF;
constexpr QRgb White = 0xFFFFFF;
constexpr QRgb Grey242 = 0xF2F2F2;

struct Picture {
    const char *kind;
    const char *name;
    int width = 0; // 0: the size is free
    // Checked only when width is above 0: a row that gave a height but left the width at 0 would
    // have its height ignored.
    int height = 0;
    // Holds RGB with the alpha bits zero, so a pixel has to be cut down with 0xFFFFFF before
    // comparing: opaque magenta reads as 0xFFFF00FF and would never equal 0x00FF00FF. An empty
    // optional means no masking check; black (0) would still count as a key.
    std::optional<QRgb> key = std::nullopt; // the transparent colour its windows mask it by
};

// Every picture the program loads. Sizes are given where a window depends on them:
// 16 x 16 image lists and icon cells, the clock dial, the calendar frame, the palettes,
// the popup animation and the help picture (at least its copied area).
const std::vector<Picture> &pictures()
{
    // Built on the first call and kept, so the returned reference stays valid. The kind is both
    // the folder in the resource path and the lookup key for the expected format. A picture added
    // to the bundle needs a row here, or the test for unlisted names fails.
    static const std::vector<Picture> all = {
        {"JPG", "IMAGE_HELLO"},
        {"ICO", "IMAGE_PROGRAM", 16, 16},
        {"ICO", "IMAGE_GOOGLEICO", 16, 16},
        {"GIF", "IMAGE_CHEER", 40, 24},
        {"GIF", "IMAGE_CLOCK"},
        {"GIF", "IMAGE_EXCEL"},
        {"GIF", "IMAGE_MEMBER", 16, 16, White},
        {"GIF", "IMAGE_MENU_NIGHT"},
        {"GIF", "IMAGE_ALARM"},
        {"PNG", "IMAGE_CONFIGURE"},
        {"PNG", "IMAGE_PROGRESS"},
        {"PNG", "IMAGE_CLOSE"},
        {"PNG", "IMAGE_CLOSE_ON"},
        {"PNG", "IMAGE_MINIMIZE"},
        {"PNG", "IMAGE_MINIMIZE_ON"},
        {"PNG", "IMAGE_MAXMIZE"},
        {"PNG", "IMAGE_MAXMIZE_ON"},
        {"PNG", "IMAGE_NORMAL"},
        {"PNG", "IMAGE_NORMAL_ON"},
        {"PNG", "IMAGE_OK"},
        {"PNG", "IMAGE_ADD", 16, 16, White},
        {"PNG", "IMAGE_EDIT", 16, 16, White},
        {"PNG", "IMAGE_TRASH", 16, 16, White},
        {"PNG", "IMAGE_SEARCH"},
        {"PNG", "IMAGE_APPLY"},
        {"PNG", "IMAGE_BYE"},
        {"PNG", "IMAGE_DOWN"},
        {"PNG", "IMAGE_DOWNED"},
        {"PNG", "IMAGE_MENU"},
        {"PNG", "IMAGE_MENU_ON"},
        {"PNG", "IMAGE_MENUOFF"},
        {"PNG", "IMAGE_MENUOFF_ON"},
        {"PNG", "IMAGE_MENU_BACK"},
        {"PNG", "IMAGE_CONNECT", 16, 16, White},
        {"PNG", "IMAGE_CONNECTING", 16, 16, White},
        {"PNG", "IMAGE_DISCONNECT", 16, 16, White},
        {"PNG", "IMAGE_GOOGLE"},
        {"PNG", "IMAGE_DAUM"},
        {"PNG", "IMAGE_MAP"},
        {"PNG", "IMAGE_PERSON", 16, 16, White},
        {"PNG", "IMAGE_PHONE", 16, 16, Magenta},
        {"PNG", "IMAGE_VISIT_SITE", 16, 16, White},
        {"PNG", "IMAGE_CAR", 16, 16, White},
        {"PNG", "IMAGE_ADDRBOOK", 16, 16, Magenta},
        {"PNG", "IMAGE_SMS", 16, 16, Grey242},
        {"PNG", "IMAGE_SMSPIC", 16, 16},
        {"PNG", "IMAGE_SMS_OUT", 16, 16, Magenta},
        {"PNG", "IMAGE_CHART"},
        {"PNG", "IMAGE_CALCULATOR"},
        {"PNG", "IMAGE_BOARD", 16, 16, White},
        {"PNG", "IMAGE_GROUP", 16, 16, Magenta},
        {"PNG", "IMAGE_ENVSMS"},
        {"PNG", "IMAGE_24CLOCK", 300, 300},
        {"PNG", "IMAGE_CHECK"},
        {"PNG", "IMAGE_CHECKCLICK"},
        {"PNG", "IMAGE_RCHECK"},
        {"PNG", "IMAGE_RCHECKCLICK"},
        {"PNG", "IMAGE_SELECT", 16, 16},
        {"PNG", "IMAGE_UNSELECT", 16, 16},
        {"PNG", "IMAGE_FAVORITE", 16, 16},
        {"PNG", "IMAGE_NEW", 16, 16, Magenta},
        {"PNG", "IMAGE_REPLY"},
        {"PNG", "IMAGE_GRADE"},
        {"PNG", "IMAGE_LIST", 16, 16},
        {"PNG", "IMAGE_PIN", 16, 16},
        {"PNG", "IMAGE_NULL", 16, 16, Magenta},
        {"PNG", "IMAGE_BUSY0", 16, 16, Magenta},
        {"PNG", "IMAGE_BUSY1", 16, 16, Magenta},
        {"PNG", "IMAGE_BUSY2", 16, 16, Magenta},
        {"PNG", "IMAGE_BUSY3", 16, 16, Magenta},
        {"PNG", "IMAGE_BUSY4", 16, 16, Magenta},
        {"PNG", "IMAGE_BUSY5", 16, 16, Magenta},
        {"PNG", "IMAGE_BUSY6", 16, 16, Magenta},
        {"PNG", "IMAGE_BUSY7", 16, 16, Magenta},
        {"PNG", "IMAGE_WORK", 16, 16, Magenta},
        {"PNG", "IMAGE_MEETING", 16, 16, Magenta},
        {"PNG", "IMAGE_MEMORIAL", 16, 16, Magenta},
        {"PNG", "IMAGE_MONEY", 16, 16, Magenta},
        {"PNG", "IMAGE_KOREA", 16, 16, Magenta},
        {"PNG", "IMAGE_D", 16, 16, Magenta},
        {"PNG", "IMAGE_W", 16, 16, Magenta},
        {"PNG", "IMAGE_M", 16, 16, Magenta},
        {"PNG", "IMAGE_Y", 16, 16, Magenta},
        {"PNG", "IMAGE_GCAL", 16, 16, Magenta},
        {"PNG", "IMAGE_GTASK", 16, 16, Magenta},
        {"PNG", "IMAGE_GTASKS", 16, 16, Magenta},
        {"PNG", "IMAGE_SCHEDULE", 225, 216},
        {"PNG", "IMAGE_COLORSEL", 248, 48},
        {"PNG", "IMAGE_COLOREVT", 264, 28},
        // the tab strip's buttons: left, right, list, close, then pressed
        {"PNG", "TABSET_SCROLLER", 96, 12, Magenta},
    };
    return all;
}

const QStringList &templateNames()
{
    // These lie in the TXT folder and are stored as CP949, so read them through templateText
    // rather than as raw bytes.
    static const QStringList names = {"GOOGLE_BATCH", "GOOGLE_ADD",  "GOOGLE_EDIT",     "GOOGLE_DEL",    "GOOGLE_INDEX",
                                      "GOOGLE_FIELD", "GOOGLE_TASK", "GOOGLE_TIMEZONE", "YOUTUBE_SCRIPT"};
    return names;
}

const QStringList &dataNames()
{
    // These lie in the DAT folder, and here the extension is part of the resource name.
    static const QStringList names = {"holiday.dat", "find.mp3", "movie.dat", "wakeup.mp3"};
    return names;
}

QString pathOf(const QString &kind, const QString &name)
{
    // ("PNG", "IMAGE_OK") gives ":/rscdata/PNG/IMAGE_OK". The first part must match the root given
    // to registerResource in the fixture. No extension is added.
    return QStringLiteral(":/rscdata/%1/%2").arg(kind, name);
}

// A file that can't be opened gives the same empty array as an empty file, so callers have to
// check the content or size themselves.
QByteArray bytesOf(const QString &kind, const QString &name)
{
    QFile f(pathOf(kind, name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QImage imageOf(const char *kind, const char *name)
{
    QImageReader reader(pathOf(kind, name));
    // ARGB32 is not premultiplied, so the colour stored under a fully transparent pixel survives
    // for the mask test. Converting a failed read gives a null image again, which callers can test
    // with isNull. For an animated file this is the first frame.
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

// A template as the program reads it: CP949 bytes turned into UTF-8. A byte sequence that is
// not CP949 comes back as "?", so a clean decode keeps the count of "?" unchanged.
std::string templateText(const QString &name)
{
    const QByteArray raw = bytesOf(QStringLiteral("TXT"), name);
    const std::string utf8 = text::fromCp949(std::string_view(raw.constData(), std::size_t(raw.size())));
    // An ASSERT can't be used in a function that returns a value, so a bad decode is reported and
    // the text still goes back to the caller. Counting raw bytes is sound because 0x3F is never
    // the second byte of a CP949 pair. A missing template passes here with 0 on both sides and has
    // to be caught by the caller.
    EXPECT_EQ(std::count(utf8.begin(), utf8.end(), '?'), std::count(raw.begin(), raw.end(), '?'))
        << name.toStdString() << " is not clean CP949";
    return utf8;
}

std::vector<std::string> templateLines(const QString &name)
{
    return text::splitLines(templateText(name));
}

// Counts matches that don't overlap: "aa" is found once in "aaa". The needle must not be empty,
// since the search position would then never move on.
int occurrences(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (std::size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size()))
        ++n;
    return n;
}

// Leaves the string alone when the text is not found, without a report. Callers that need the
// placeholder to exist check for it first.
void replaceFirst(std::string &s, const std::string &what, const std::string &with)
{
    const std::size_t pos = s.find(what);
    if (pos != std::string::npos)
        s.replace(pos, what.size(), with);
}

void replaceAll(std::string &s, const std::string &what, const std::string &with)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again and the loop ends.
    for (std::size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
}

// Parses a batch feed; returns the error text, empty when the XML is well formed.
// Collects the attributes of every gd:phoneNumber rel and the hrefs of memberships.
struct FeedCheck {
    // Parsing stops at the first XML error, so when this is set the other fields hold just what
    // was read before it.
    std::string error;
    int entries = 0;
    // Kept in document order, which lets the contact test tell the numbers apart by index. An
    // element without a rel attribute adds an empty string.
    QStringList phoneRels;
    QStringList memberships;
    // The text of id elements at any depth, not just those directly below an entry. Reading the
    // text moves the reader on to the closing tag, and a child element inside an id counts as an
    // error.
    QStringList ids;
};

FeedCheck parseFeed(const std::string &utf8)
{
    FeedCheck out;
    QXmlStreamReader xml(QByteArray::fromStdString(utf8));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // The prefix is compared as written, without resolving namespaces: the same phone element
        // under a prefix other than "gd" would not be collected.
        const QString q = xml.qualifiedName().toString();
        if (q == QLatin1String("entry"))
            ++out.entries;
        else if (q == QLatin1String("gd:phoneNumber"))
            out.phoneRels.append(xml.attributes().value(QStringLiteral("rel")).toString());
        else if (q == QLatin1String("gContact:groupMembershipInfo"))
            out.memberships.append(xml.attributes().value(QStringLiteral("href")).toString());
        else if (q == QLatin1String("id"))
            out.ids.append(xml.readElementText());
    }
    if (xml.hasError())
        out.error = xml.errorString().toStdString();
    return out;
}

// The fragment of GOOGLE_FIELD that GOOGLE_INDEX names for a key ("start|count" or "start").
std::vector<std::string> fragment(const std::string &key)
{
    // Line numbers in the index count from 0 into this list, so inserting or removing a line in
    // GOOGLE_FIELD shifts the entries behind it.
    const auto field = templateLines(QStringLiteral("GOOGLE_FIELD"));
    for (const std::string &line : templateLines(QStringLiteral("GOOGLE_INDEX"))) {
        const std::size_t eq = line.find('=');
        // The key must match the whole text before "=", so "phone" does not find "phone1". The
        // first matching line decides, even when its range turns out to be bad.
        if (eq == std::string::npos || line.substr(0, eq) != key)
            continue;
        const std::string value = line.substr(eq + 1);
        const std::size_t bar = value.find('|');
        const int start = std::stoi(value.substr(0, bar));
        const int count = bar == std::string::npos ? 1 : std::stoi(value.substr(bar + 1));
        // With 10 field lines, start 7 and count 3 just fit (7 + 3 = 10), while start 8 and count
        // 3 do not. A bad range returns the same empty result as an unknown key, and callers treat
        // both as a failure.
        if (start < 0 || count < 1 || start + count > int(field.size()))
            return {};
        return {field.begin() + start, field.begin() + start + count};
    }
    return {};
}

// The last line gets its line end too, so the next piece of the feed starts on a line of its own.
std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\r\n";
    return s;
}

// Placeholders that a template lacks are skipped silently, which is why GOOGLE_ADD can be filled
// with an empty id. The address is already percent-encoded because it becomes part of a URL:
// target "contacts" and id "c9" end up as ".../contacts/me%40example.com/base/c9".
std::string filledHead(const char *name, const std::string &target, const std::string &id)
{
    std::string head = templateText(QString::fromLatin1(name));
    replaceAll(head, "타겟", target);
    replaceAll(head, "이메일", "me%40example.com");
    replaceAll(head, "아이디", id);
    return head;
}

// Holds no state per test. The tests share the registered bundle and only read it, so their order
// doesn't matter.
class BundleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The root is put in front of the paths stored in the bundle, which is how "PNG/IMAGE_OK"
        // becomes reachable below ":/rscdata". MIRELLON_BUNDLE has to expand to a string literal,
        // as QStringLiteral accepts nothing else.
        ASSERT_TRUE(QResource::registerResource(QStringLiteral(MIRELLON_BUNDLE), QStringLiteral("/rscdata")))
            << "cannot open " << MIRELLON_BUNDLE;
    }
    static void TearDownTestSuite()
    {
        // File and root must be the same pair as at registration, or Qt finds nothing to remove.
        QResource::unregisterResource(QStringLiteral(MIRELLON_BUNDLE), QStringLiteral("/rscdata"));
    }
};

TEST_F(BundleTest, EveryPictureIsThereAndDecodesAsItsKindAndSize)
{
    // Maps the folder name to the name QImageReader reports, which is "jpeg" for JPG. The resource
    // paths have no extension, so the reader has to recognise the format from the bytes, and a
    // picture filed under the wrong kind shows up.
    const QHash<QString, QByteArray> formats = {
        {"PNG", "png"}, {"ICO", "ico"}, {"GIF", "gif"}, {"JPG", "jpeg"}};
    for (const Picture &p : pictures()) {
        SCOPED_TRACE(std::string(p.kind) + "/" + p.name);
        QImageReader reader(pathOf(p.kind, p.name));
        // A picture that can't be read ends the whole test, so the rows behind it stay unchecked
        // in that run. A wrong format or size is recorded and the loop goes on.
        ASSERT_TRUE(reader.canRead()) << "missing or unreadable";
        EXPECT_EQ(reader.format(), formats.value(p.kind));
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
        if (p.width > 0) {
            EXPECT_EQ(img.width(), p.width);
            EXPECT_EQ(img.height(), p.height);
        }
    }
}

TEST_F(BundleTest, BundleHoldsNoNameOutsideTheList)
{
    // A set, so a name listed twice in a table counts once and doesn't disturb the comparison of
    // the totals at the end.
    QSet<QString> known;
    for (const Picture &p : pictures())
        known.insert(pathOf(p.kind, p.name));
    for (const QString &n : templateNames())
        known.insert(pathOf("TXT", n));
    for (const QString &n : dataNames())
        known.insert(pathOf("DAT", n));
    // Starting at this root makes the iterator return paths in the same form as pathOf, so they
    // can be looked up as plain strings.
    QDirIterator it(QStringLiteral(":/rscdata"), QDir::Files, QDirIterator::Subdirectories);
    int seen = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_TRUE(known.contains(path)) << path.toStdString() << " is not a name the program asks for";
        ++seen;
    }
    // The loop has shown that each path found is known, so equal totals mean that no listed name
    // is missing. With 100 known names and 99 files, all known, one listed entry is absent.
    EXPECT_EQ(seen, known.size());
}

// Windows put these pictures into image lists or onto bitmaps with the colour named by
// the window as the transparent one. Transparent pixels carry that colour (so even a copy
// without alpha masks right), and no visible pixel has it (it would turn into a hole).
TEST_F(BundleTest, MaskedPicturesUseTheirWindowsTransparentColour)
{
    for (const Picture &p : pictures()) {
        if (!p.key)
            continue;
        SCOPED_TRACE(p.name);
        const QImage img = imageOf(p.kind, p.name);
        ASSERT_FALSE(img.isNull());
        int transparent = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                if (qAlpha(c) == 0) {
                    ++transparent;
                    // Only PNG is held to the colour stored under zero alpha. For a masked GIF
                    // such as IMAGE_MEMBER just the visible pixels are compared with the key.
                    if (QByteArray(p.kind) == "PNG") {
                        ASSERT_EQ(c & 0xFFFFFF, *p.key) << "transparent pixel " << x << "," << y;
                    }
                } else {
                    // Visible means any alpha above 0, so a faint edge pixel in the key colour
                    // fails as well.
                    ASSERT_NE(c & 0xFFFFFF, *p.key) << "visible pixel " << x << "," << y << " has the key colour";
                }
            }
        // A picture with no transparent pixel at all would be drawn as a full square, so naming a
        // key colour for it would make no sense.
        EXPECT_GT(transparent, 0);
    }
}

TEST_F(BundleTest, SmsTrayFramesCutTheWholeEnvelope)
{
    // The SMS window copies the 11 x 7 area at (3, 4) into two tray frames: the envelope
    // fills exactly that area (its outline on the area's edge, nothing outside it nearby).
    const QImage img = imageOf("PNG", "IMAGE_SMS");
    // QRect's right and bottom edges are inclusive: right is 3 + 11 - 1 = 13 and bottom is 4 + 7 -
    // 1 = 10, hence the <= in the loops. The clear pixels are looked for in rows 3 and 11 and
    // columns 2 and 14, all still inside the 16 x 16 picture. The four diagonal corners outside
    // the area are not checked.
    const QRect area(3, 4, 11, 7);
    for (int x = area.left(); x <= area.right(); ++x) {
        EXPECT_EQ(qAlpha(img.pixel(x, area.top())), 255) << x;
        EXPECT_EQ(qAlpha(img.pixel(x, area.bottom())), 255) << x;
        EXPECT_EQ(qAlpha(img.pixel(x, area.top() - 1)), 0) << x;
        EXPECT_EQ(qAlpha(img.pixel(x, area.bottom() + 1)), 0) << x;
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        EXPECT_EQ(qAlpha(img.pixel(area.left(), y)), 255) << y;
        EXPECT_EQ(qAlpha(img.pixel(area.right(), y)), 255) << y;
        EXPECT_EQ(qAlpha(img.pixel(area.left() - 1, y)), 0) << y;
        EXPECT_EQ(qAlpha(img.pixel(area.right() + 1, y)), 0) << y;
    }
}

TEST_F(BundleTest, PicturesDrawnAsPlainBitmapsAreOpaque)
{
    // The dial is blended pixel by pixel, the palettes are saved as bitmap files, the help
    // picture is copied onto the window: a transparent pixel would come out black.
    struct Case {
        const char *name;
        // First row that must be fully opaque; the rows above it are left to the separate check of
        // the calendar frame.
        int fromRow;
    };
    const Case cases[] = {{"IMAGE_24CLOCK", 0}, {"IMAGE_COLORSEL", 0}, {"IMAGE_COLOREVT", 0},
                          {"IMAGE_ENVSMS", 0},  {"IMAGE_MENU_BACK", 0}, {"IMAGE_PROGRESS", 0},
                          // The calendar frame may be rounded in its two top rows only: the
                          // windows replace its magenta pixels there by their own colour.
                          {"IMAGE_SCHEDULE", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = imageOf("PNG", c.name);
        ASSERT_FALSE(img.isNull());
        for (int y = c.fromRow; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ASSERT_EQ(qAlpha(img.pixel(x, y)), 255) << x << "," << y;
    }
    const QImage frame = imageOf("PNG", "IMAGE_SCHEDULE");
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb c = frame.pixel(x, y);
            // A half-transparent pixel counts here too: anything short of alpha 255 in rows 0 and
            // 1 must be magenta underneath, so that the windows' replacement catches it.
            if (qAlpha(c) != 255) {
                ASSERT_EQ(c & 0xFFFFFF, Magenta) << x << "," << y;
            }
        }
    // These rows were found opaque in the loop over the cases, so magenta here would be a visible
    // pixel in the colour that stands for "replace me".
    for (int y = 2; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            ASSERT_NE(frame.pixel(x, y) & 0xFFFFFF, Magenta) << x << "," << y;
}

TEST_F(BundleTest, HelpPictureCoversTheCopiedArea)
{
    const QImage img = imageOf("PNG", "IMAGE_ENVSMS");
    // Lower bounds only: the picture table leaves this size free, and a larger picture still
    // covers the area.
    EXPECT_GE(img.width(), 925);
    EXPECT_GE(img.height(), 389);
}

TEST_F(BundleTest, ConnectGlyphsHoldNormalAndDisabledSideBySide)
{
    for (const char *name : {"IMAGE_GOOGLE", "IMAGE_DAUM"}) {
        SCOPED_TRACE(name);
        const QImage img = imageOf("PNG", name);
        // Two square halves, for example 32 x 16 with half = 16. This also keeps x + half inside
        // the picture in the loop below.
        ASSERT_EQ(img.width(), 2 * img.height());
        const int half = img.width() / 2;
        int colourful = 0, visibleRight = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < half; ++x) {
                const QRgb l = img.pixel(x, y), r = img.pixel(x + half, y);
                // The spread between the strongest and weakest channel measures colour: (200, 120,
                // 60) gives 140 and counts, while a grey gives 0. Mostly transparent pixels are
                // left out, since their colour hardly shows.
                if (qAlpha(l) > 128 && std::max({qRed(l), qGreen(l), qBlue(l)}) - std::min({qRed(l), qGreen(l), qBlue(l)}) > 60)
                    ++colourful;
                if (qAlpha(r) > 0) {
                    ++visibleRight;
                    // A spread of up to 8 still passes as grey, which leaves room for small
                    // rounding differences between the channels.
                    EXPECT_LE(std::max({qRed(r), qGreen(r), qBlue(r)}) - std::min({qRed(r), qGreen(r), qBlue(r)}), 8)
                        << "disabled half is not grey at " << x << "," << y;
                }
            }
        EXPECT_GT(colourful, 10) << "normal half has no colour";
        EXPECT_GT(visibleRight, 10) << "disabled half is empty";
    }
}

TEST_F(BundleTest, AnimatedPicturesLoopThroughSeveralFrames)
{
    for (const char *name : {"IMAGE_CHEER", "IMAGE_MENU_NIGHT", "IMAGE_CLOCK"}) {
        SCOPED_TRACE(name);
        QMovie movie(pathOf("GIF", name));
        ASSERT_TRUE(movie.isValid());
        EXPECT_GT(movie.frameCount(), 1);
        // QMovie reports -1 for an endless animation; 0 would mean that it plays once and stops.
        EXPECT_EQ(movie.loopCount(), -1) << "should loop forever";
        // Every frame moves on from the one before it (the last one from the first).
        std::vector<QImage> frames;
        // Frames are visited in ascending order because a GIF frame may hold just the changes to
        // the one before it.
        for (int i = 0; i < movie.frameCount(); ++i) {
            ASSERT_TRUE(movie.jumpToFrame(i));
            frames.push_back(movie.currentImage().convertToFormat(QImage::Format_ARGB32));
        }
        // The remainder closes the circle: with 3 frames the pairs are 0-1, 1-2 and 2-0. A single
        // frame would be compared with itself and fail.
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_NE(frames[i], frames[(i + 1) % frames.size()]) << "frame " << i << " stands still";
    }
}

TEST_F(BundleTest, BusyFramesTurnEvenlyRoundTheCycle)
{
    // The tray cycles BUSY0..BUSY7 and back to BUSY0: every step changes the picture by
    // about the same amount, the step from 7 to 0 included.
    std::vector<QImage> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(imageOf("PNG", QStringLiteral("IMAGE_BUSY%1").arg(i).toLatin1().constData()));
    std::vector<long> steps;
    for (int i = 0; i < 8; ++i) {
        const QImage &a = frames[i], &b = frames[(i + 1) % 8];
        long diff = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                // Sums the distance over all four channels. A pixel going from opaque black to
                // transparent magenta adds 255 + 0 + 255 + 255 = 765, so the colour hidden under
                // transparent pixels has a part in the result.
                diff += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
                        std::abs(qAlpha(p) - qAlpha(q));
            }
        steps.push_back(diff);
    }
    const auto [lo, hi] = std::minmax_element(steps.begin(), steps.end());
    EXPECT_GT(*lo, 0);
    // Steps of 2100 and 3000 give about 1.43 and pass; 2100 and 3200 give about 1.52 and fail.
    // Dividing as double means that a still frame, already reported above, fails here again
    // instead of stopping the program with an integer division by zero.
    EXPECT_LT(double(*hi) / double(*lo), 1.5) << "uneven step in the busy cycle";
}

TEST_F(BundleTest, IconsStartWithTheirSmallImage)
{
    for (const char *name : {"IMAGE_PROGRAM", "IMAGE_GOOGLEICO"}) {
        SCOPED_TRACE(name);
        QImageReader reader(pathOf("ICO", name));
        // An icon file can hold several images and a single read returns the first, so the order
        // inside the file matters. Later images are not looked at.
        const QImage first = reader.read();
        EXPECT_EQ(first.size(), QSize(16, 16));
        EXPECT_TRUE(first.hasAlphaChannel());
    }
}

TEST_F(BundleTest, ContactBatchFromTheTemplatesIsAWellFormedFeed)
{
    // One feed as the address book builds it: the head, a group insert and update, a delete,
    // and a contact update with every field fragment filled in the documented order.
    const std::string add = templateText("GOOGLE_ADD");
    // Exactly one each: a second copy of a placeholder could stay unfilled in the feed, and none
    // would mean that the value is lost.
    EXPECT_EQ(occurrences(add, "타겟"), 1);
    for (const char *head : {"GOOGLE_EDIT", "GOOGLE_DEL"})
        for (const char *placeholder : {"타겟", "이메일", "아이디"})
            EXPECT_EQ(occurrences(templateText(head), placeholder), 1) << head << " " << placeholder;

    std::string feed = templateText("GOOGLE_BATCH");
    // The add and edit heads leave their entry open, so the title and the closing tag follow here.
    // The delete head gets nothing added and must close its own entry for the XML to balance. The
    // last edit stays open until the contact fields are in.
    feed += filledHead("GOOGLE_ADD", "groups", "") + "      <title type=\"text\">친구</title>\r\n  </entry>\r\n";
    feed += filledHead("GOOGLE_EDIT", "groups", "g1") + "      <title type=\"text\">가족</title>\r\n  </entry>\r\n";
    feed += filledHead("GOOGLE_DEL", "contacts", "c9");
    feed += filledHead("GOOGLE_EDIT", "contacts", "c1");

    struct Field {
        const char *key;
        std::vector<std::pair<const char *, const char *>> values;
    };
    // The order of the rows fixes the order of the phone numbers checked at the end: mobile,
    // phone1, phone2, fax. Within a row, "$성명" must come before "$성", which is its beginning: the
    // other way round, the short one would be replaced inside the long one and leave a stray "명".
    const std::vector<Field> fields = {
        {"name", {{"$성명", "홍 길동"}, {"$이름", "길동"}, {"$성", "홍"}}},
        {"mobile", {{"$전화번호", "010-1234-5678"}}},
        {"phone1", {{"$전화번호", "02-123-4567"}}},
        {"phone2", {{"$전화번호", "031-987-6543"}}},
        {"fax", {{"$전화번호", "02-555-0000"}}},
        {"address", {{"$전체주소", "서울시 강남구 역삼동 1-2"}, {"$시", "서울시"}, {"$구동", "강남구 역삼동"}, {"$그외", "1-2"}}},
        {"title", {{"$회사", "미렐론"}, {"$직위", "팀장"}}},
        {"email", {{"$이메일", "hong@example.com"}}},
        {"info", {{"$그는", "메모"}}},
        {"homepage", {{"$웹", "http://example.com"}}},
        {"group", {{"이메일", "me%40example.com"}, {"그룹아이디", "6"}}},
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.key);
        const std::vector<std::string> lines = fragment(f.key);
        ASSERT_FALSE(lines.empty()) << "no fragment lines";
        std::string text = joined(lines);
        for (const auto &[placeholder, value] : f.values) {
            // Checked before replacing, because replaceFirst says nothing when the placeholder is
            // absent. The search runs on the text as already filled by the earlier values of the
            // row.
            ASSERT_NE(text.find(placeholder), std::string::npos) << placeholder;
            replaceFirst(text, placeholder, value);
        }
        feed += text;
    }
    feed += "  </entry>\r\n</feed>\r\n";

    const FeedCheck check = parseFeed(feed);
    ASSERT_EQ(check.error, "") << feed;
    // Group insert, group update, contact delete and contact update.
    EXPECT_EQ(check.entries, 4);
    // The read side tells the numbers apart by their rel: "#mobile", anything with "fax",
    // and the rest as phones.
    ASSERT_EQ(check.phoneRels.size(), 4);
    // The size was asserted first, so indexes 0 to 3 exist. A phone must match neither mark, and
    // the fax must not look like a mobile number as well.
    EXPECT_TRUE(check.phoneRels[0].contains("#mobile"));
    EXPECT_FALSE(check.phoneRels[1].contains("fax") || check.phoneRels[1].contains("#mobile"));
    EXPECT_FALSE(check.phoneRels[2].contains("fax") || check.phoneRels[2].contains("#mobile"));
    EXPECT_TRUE(check.phoneRels[3].contains("fax") && !check.phoneRels[3].contains("#mobile"));
    ASSERT_EQ(check.memberships.size(), 1);
    EXPECT_TRUE(check.memberships[0].endsWith("/m8/feeds/groups/me%40example.com/base/6"));
    // Comes from the delete head, which shows that target, address and id each landed in their own
    // place in the URL.
    EXPECT_TRUE(check.ids.contains("http://www.google.com/m8/feeds/contacts/me%40example.com/base/c9"));
}

TEST_F(BundleTest, OrganisationFragmentHasCompanyAndTitleOnItsLinesOneAndTwo)
{
    // The address book drops line 2, then line 1, of this fragment when a value is empty.
    const std::vector<std::string> lines = fragment("title");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("$회사"), std::string::npos);
    EXPECT_NE(lines[2].find("$직위"), std::string::npos);
    std::string withoutTitle = joined({lines[0], lines[1]});
    for (std::size_t i = 3; i < lines.size(); ++i)
        withoutTitle += lines[i] + "\r\n";
    replaceFirst(withoutTitle, "$회사", "미렐론");
    const std::string feed = templateText("GOOGLE_BATCH") + filledHead("GOOGLE_ADD", "contacts", "") + withoutTitle +
                             "  </entry>\r\n</feed>\r\n";
    EXPECT_EQ(parseFeed(feed).error, "");
}

TEST_F(BundleTest, TaskTemplateBecomesAListOfOneItem)
{
    const std::string t = templateText("GOOGLE_TASK");
    EXPECT_EQ(occurrences(t, "%s"), 1);
    EXPECT_NE(t.find("\"items\":"), std::string::npos) << "later additions look for \"items\":";
    std::string filled = t;
    // The inserted text is a bare object, so the template has to supply the array brackets around
    // "%s".
    replaceFirst(filled, "%s", R"({"id": "task1", "title": "할 일"})");
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(filled), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    // A missing or wrongly typed "items" becomes an empty array, which the size check then
    // reports.
    const QJsonArray items = doc.object().value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toObject().value("id").toString(), "task1");
}

TEST_F(BundleTest, LockPageHasOneVideoPlaceholderInItsEmbed)
{
    const std::string page = templateText("YOUTUBE_SCRIPT");
    EXPECT_EQ(occurrences(page, "%s"), 1);
    // Together with the count above, this means that the one percent sign belongs to "%s". An
    // escaped "%%" would count as two and fail.
    EXPECT_EQ(occurrences(page, "%"), 1) << "any other % would break the format";
    // The lock screen stops the video by emptying the first embed's source.
    const std::size_t embed = page.find("<embed");
    ASSERT_NE(embed, std::string::npos);
    // The search starts at the embed tag, so a src on an earlier element is not mistaken for it.
    const std::size_t src = page.find("src=\"", embed);
    ASSERT_NE(src, std::string::npos);
    // The 5 skips src=" itself, so the quote found is the closing one. The placeholder must lie
    // between the two quotes, not merely somewhere behind the tag.
    const std::size_t end = page.find('"', src + 5);
    EXPECT_NE(page.substr(src, end - src).find("%s"), std::string::npos);
}

TEST_F(BundleTest, TimeZoneListGivesEveryZoneItsOffset)
{
    const auto lines = templateLines("GOOGLE_TIMEZONE");
    ASSERT_GT(lines.size(), 300u);
    // A name may have any number of parts: "UTC" has one, "Asia/Seoul" two. The sign is required
    // even for zero, and hours and minutes take two digits each, so "UTC=0:00" fails.
    const QRegularExpression re(QStringLiteral("^([A-Za-z0-9_+\\-]+(/[A-Za-z0-9_+\\-]+)*)=([+-])(\\d\\d):(\\d\\d)$"));
    QSet<QString> names;
    QHash<QString, QString> offsets;
    for (const std::string &l : lines) {
        const auto m = re.match(QString::fromStdString(l));
        ASSERT_TRUE(m.hasMatch()) << l;
        EXPECT_FALSE(names.contains(m.captured(1))) << "twice: " << l;
        names.insert(m.captured(1));
        // Stores the text behind "=" with its sign, "+09:00" for example, in the form compared
        // below.
        offsets.insert(m.captured(1), l.substr(l.find('=') + 1).c_str());
        EXPECT_LE(m.captured(4).toInt(), 14) << l;
        EXPECT_TRUE(m.captured(5) == "00" || m.captured(5) == "30" || m.captured(5) == "45") << l;
    }
    EXPECT_EQ(offsets.value("Asia/Seoul"), "+09:00");
    EXPECT_EQ(offsets.value("UTC"), "+00:00");
    // The list holds one fixed offset per zone; for New York that is standard time, not summer
    // time.
    EXPECT_EQ(offsets.value("America/New_York"), "-05:00");
    EXPECT_EQ(offsets.value("Asia/Kolkata"), "+05:30");
}

TEST_F(BundleTest, HolidayCopyReadsAsHolidayLines)
{
    const QByteArray raw = bytesOf("DAT", "holiday.dat");
    const auto lines = text::splitLines(text::fromCp949(std::string_view(raw.constData(), std::size_t(raw.size()))));
    ASSERT_FALSE(lines.empty());
    // "ho3=1|3|8/15|추석" gives key ho3, flag 1, length 3, month 8, day 15 and the name. Group 7 is
    // the optional tail with its bar and group 8 the four-digit year alone, empty when the line
    // has none.
    const QRegularExpression re(QStringLiteral("^(ho\\d+)=([01])\\|(\\d+)\\|(\\d+)/(\\d+)\\|([^|]+)(\\|(\\d{4}))?$"));
    QSet<QString> keys;
    QSet<QString> lunarThreeDay;
    for (const std::string &l : lines) {
        const auto m = re.match(QString::fromStdString(l));
        ASSERT_TRUE(m.hasMatch()) << l;
        // "ho" and up to five digits.
        EXPECT_LE(m.captured(1).size(), 7) << "key longer than 7 bytes: " << l;
        EXPECT_FALSE(keys.contains(m.captured(1))) << "key twice: " << l;
        keys.insert(m.captured(1));
        // The limit applies to the CP949 length, where a Hangul syllable takes two bytes instead
        // of the three of UTF-8: ten syllables just fit.
        EXPECT_LE(text::cp949Length(m.captured(6).toStdString()), 20u) << l;
        const int month = m.captured(4).toInt(), day = m.captured(5).toInt();
        // Without a year there is no calendar to check against, so only the ranges are tested,
        // with 30 as the last day for both flags. With a year the exact date must exist: 2/29
        // passes for 2024 but not for 2023.
        if (m.captured(8).isEmpty()) {
            EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 30) << l;
        } else {
            EXPECT_EQ(m.captured(2), "0") << "dated holidays are solar: " << l;
            EXPECT_TRUE(QDate(m.captured(8).toInt(), month, day).isValid()) << l;
        }
        if (m.captured(2) == "1" && m.captured(3) == "3")
            lunarThreeDay.insert(m.captured(6));
    }
    // Compared as whole sets, so a missing name and an additional three-day lunar holiday both
    // fail.
    EXPECT_EQ(lunarThreeDay, (QSet<QString>{"설날", "추석"}));
}

TEST_F(BundleTest, SongListAndChimeAreUsableCopies)
{
    const QByteArray songs = bytesOf("DAT", "movie.dat");
    const auto lines = text::splitLines(text::fromCp949(std::string_view(songs.constData(), std::size_t(songs.size()))));
    ASSERT_FALSE(lines.empty());
    // The title can't contain "=", so the split is unambiguous, and the part behind it must be
    // exactly 11 characters long.
    const QRegularExpression re(QStringLiteral("^[^=]+=[A-Za-z0-9_-]{11}$"));
    for (const std::string &l : lines)
        EXPECT_TRUE(re.match(QString::fromStdString(l)).hasMatch()) << l;

    for (const char *sound : {"find.mp3", "wakeup.mp3"}) {
        SCOPED_TRACE(sound);
        const QByteArray mp3 = bytesOf("DAT", sound);
        // The minimum size also makes it safe to read the tag header bytes 6 to 9 below.
        ASSERT_GT(mp3.size(), 4096);
        qsizetype start = 0;
        // An ID3v2 tag has a 10-byte header whose size field uses 7 bits of each byte. Size bytes
        // 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the audio starts at 267. Without a tag it starts
        // at 0.
        if (mp3.startsWith("ID3"))
            start = 10 + ((mp3[6] & 0x7F) << 21 | (mp3[7] & 0x7F) << 14 | (mp3[8] & 0x7F) << 7 | (mp3[9] & 0x7F));
        // An MPEG-1 layer III frame header: sync bits, version 1, layer 3.
        ASSERT_LT(start + 1, mp3.size());
        // The cast matters because char may be signed, and 0xFF would then compare as -1.
        EXPECT_EQ(quint8(mp3[start]), 0xFF);
        // The mask drops the lowest bit, which tells whether a checksum follows the header, so
        // 0xFA and 0xFB both pass.
        EXPECT_EQ(quint8(mp3[start + 1]) & 0xFE, 0xFA);
    }
    EXPECT_NE(bytesOf("DAT", "find.mp3"), bytesOf("DAT", "wakeup.mp3")) << "two sounds, not one twice";
}

} // namespace
