/*
 * Checks web access against small HTTP servers run inside the test: encoding form values, cleaning
 * replies, posting forms, downloading to a file or a list of lines, and looking up an address. The
 * lookup is the longest path: it posts the address, shortens it while it is unknown, then posts
 * the coordinates found for conversion. The rule tested throughout is that a failure is told by
 * false or an empty string, while outputs and files keep what they held. The last test joins the
 * parts, from a settings file through the loaded settings to a finished lookup.
 */
#include "core/webfetch.h"

#include "core/data.h"
#include "fakes/fake_daum_local.h"
#include "fakes/fake_file_host.h"
#include "platform/text.h"

#include "fakes/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

// A file that cannot be opened gives a marker, not "", so that the tests can tell a missing file
// from an empty one.
std::string readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray bytes = f.readAll();
    // Built from pointer and length because the downloaded bytes may contain a zero, at which a
    // plain C string would end.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void writeFile(const QString &path, const std::string &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A URL where nothing listens: the port of a server that has ended.
std::string deadUrl()
{
    std::string url;
    {
        // The inner scope ends the server before the address is handed out, so the URL has to be
        // copied into the outer string first.
        FakeHttpServer gone;
        url = gone.baseUrl();
    }
    return url + "/file";
}

} // namespace

// Letters, digits and a few marks stay; every other byte becomes a percent sign and two lower-case
// hex digits. Text is taken byte by byte as UTF-8, so 서 turns into %ec%84%9c, and a plus becomes
// %2b.
TEST(UrlEncodeUtf8, EncodesAsAFormValueWithPercent20ForBlanks)
{
    const struct {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"Abc019", "Abc019"},
        {"!$'()*-.@_", "!$'()*-.@_"},
        {"서울 중구", "%ec%84%9c%ec%9a%b8%20%ec%a4%91%ea%b5%ac"},
        {"a b  c", "a%20b%20%20c"},
        {"a+b", "a%2bb"}, // a plus of the text is not taken for a blank
        {"a&b=c%d", "a%26b%3dc%25d"},
        {"~/,:;?#\"", "%7e%2f%2c%3a%3b%3f%23%22"},
        {"\t\n", "%09%0a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlEncodeUtf8(c.text), c.encoded) << c.text;
}

// Blanks at the ends go before the marks are looked for: in the second row the bar is last just
// because the line end after it has been dropped. A reply of a single mark must give an empty
// text.
TEST(CleanReply, DropsOneLeadingQuestionMarkOneTrailingBarAndBlanks)
{
    const struct {
        std::string reply;
        std::string cleaned;
    } cases[] = {
        {"?{\"a\":1}|", "{\"a\":1}"},
        {"  ?응답|\r\n", "응답"},
        {"\xEF\xBB\xBF{\"a\":1}|", "{\"a\":1}"}, // the byte-order mark is the "?"
        {"??a||", "?a|"},                       // only one of each
        {"a?b|c", "a?b|c"},
        {"?", ""},
        {"|", ""},
        {"", ""},
        {" \t ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CleanReply(c.reply), c.cleaned) << c.reply;
}

TEST(HttpPostForm, PostsTheLinesJoinedAsTheyAreWithUserAgentA)
{
    FakeHttpServer server;
    // The byte-order mark, the bar and the line end are all absent from the result expected below,
    // which shows that the post cleans its reply.
    server.reply("POST", "/form", {200, "\xEF\xBB\xBF{\"ok\":true}|\r\n", "application/json"});
    const std::string url = server.baseUrl() + "/form";

    // The list alternates names and values. The last entry has no value to go with it and is left
    // out of the body.
    EXPECT_EQ(HttpPostForm(WebAccess{}, url, {"name", "홍 길동", "sign", "a+b&c", "dangling"}, true), "{\"ok\":true}");
    auto sent = server.lastRequest();
    EXPECT_EQ(sent.body, "name=%ed%99%8d%20%ea%b8%b8%eb%8f%99&sign=a%2bb%26c");
    EXPECT_EQ(sent.formField("name"), "홍 길동");
    EXPECT_EQ(sent.header("User-Agent"), "a");
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");

    // Without encoding the values go as given, not encoded a second time.
    EXPECT_EQ(HttpPostForm(WebAccess{}, url, {"q", "%ec%84%9c", "raw", "a b"}, false), "{\"ok\":true}");
    // Encoding a second time would turn each % into %25, and the blank would become %20.
    EXPECT_EQ(server.lastRequest().body, "q=%ec%84%9c&raw=a b");
}

TEST(HttpPostForm, EveryFailureGivesAnEmptyReply)
{
    FakeHttpServer server;
    server.reply("POST", "/error", {500, "?server error|"});
    // The redirect points at a path that does answer, so following it would return "reached" and
    // not the empty text expected.
    server.reply("POST", "/moved", {302, "?moved|", "text/plain", {{"Location", "/form"}}});
    server.reply("POST", "/form", {200, "reached"});
    for (const std::string &url :
         {server.baseUrl() + "/error", server.baseUrl() + "/moved", server.baseUrl() + "/missing", deadUrl(),
          std::string("not a url")})
        EXPECT_EQ(HttpPostForm(WebAccess{}, url, {"a", "1"}, true), "") << url;
    // Checks on the server's side that the redirect was not followed, whatever the caller got
    // back.
    EXPECT_TRUE(server.requests("POST", "/form").empty());
}

TEST(WebClient, EachCallGetsAClientWithTheInstallationsSettings)
{
    TInstallSettings install;
    // The two timeouts differ from each other, so a mix-up between them would show.
    install.ConnectTimeoutMs = 1234;
    install.TotalTimeoutMs = 5678;
    install.CaFile = "";
    std::vector<HttpSettings> made;
    WebAccess web = WebAccess::From(install);
    // Notes the settings and still builds a real client, so the same calls can also be checked by
    // what reaches the server. The list it fills is declared earlier and so outlives it.
    web.Factory = [&](const HttpSettings &s) {
        made.push_back(s);
        return std::make_unique<CurlHttpClient>(s);
    };

    FakeFileHost host;
    host.serveFile("/list.dat", "a\r\n");
    host.reply("POST", "/form", {200, "ok"});
    std::vector<std::string> lines;
    EXPECT_TRUE(DownloadToStrings(web, host.url("/list.dat"), lines));
    EXPECT_EQ(HttpPostForm(web, host.url("/form"), {"a", "1"}, true), "ok");

    // One client for the download and one for the post, in that order; the checks on made[0] and
    // made[1] depend on it.
    ASSERT_EQ(made.size(), 2u);
    for (const auto &s : made) {
        EXPECT_EQ(s.connectTimeoutMs, 1234);
        EXPECT_EQ(s.totalTimeoutMs, 5678);
    }
    // Downloads name the default user agent, while form posts name "a".
    EXPECT_EQ(made[0].userAgent, DefaultUserAgent);
    EXPECT_EQ(made[1].userAgent, "a");
    EXPECT_EQ(host.requests("GET", "/list.dat").at(0).header("User-Agent"), DefaultUserAgent);
}

TEST(WebClient, AFactoryThatFailsIsSwallowed)
{
    WebAccess web;
    // Throws before there is a client, so nothing is sent. Both functions have to catch it and
    // report it like a failed request.
    web.Factory = [](const HttpSettings &) -> std::unique_ptr<HttpClient> { throw HttpError("no network here"); };
    std::vector<std::string> lines = {"kept"};
    EXPECT_FALSE(DownloadToStrings(web, "http://127.0.0.1:9/x", lines));
    EXPECT_EQ(HttpPostForm(web, "http://127.0.0.1:9/x", {"a", "1"}, true), "");
    EXPECT_EQ(lines, std::vector<std::string>{"kept"});
}

TEST(DownloadToFile, WritesTheBytesOfA2xxReplyOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("holiday.dat");
    // The length is given because the first byte is zero; without it the string would be empty.
    const std::string bytes("\x00\x01\xff\r\nbinary", 10);

    FakeFileHost host;
    host.serveFile("/program/holiday.dat", bytes);
    host.reply("GET", "/empty", {204, ""});
    host.failFile("/gone", 404, "not here");
    host.failFile("/broken", 500, "oops");
    // The target serves the very bytes already in the file, so following the redirect could not be
    // seen in the content; the false result is what tells.
    host.reply("GET", "/moved", {302, "moved", "text/plain", {{"Location", "/program/holiday.dat"}}});

    EXPECT_TRUE(DownloadToFile(WebAccess{}, host.url("/program/holiday.dat"), text::us(file)));
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_EQ(host.lastRequest().header("User-Agent"), DefaultUserAgent);

    // Every failure leaves the file as it was.
    for (const std::string &url : {host.url("/gone"), host.url("/broken"), host.url("/moved"), deadUrl()}) {
        EXPECT_FALSE(DownloadToFile(WebAccess{}, url, text::us(file))) << url;
        EXPECT_EQ(readFile(file), bytes) << url;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"holiday.dat"}); // no sibling left over

    // An empty success is a success: the file becomes empty.
    EXPECT_TRUE(DownloadToFile(WebAccess{}, host.url("/empty"), text::us(file)));
    // The empty text shows that the old content was replaced, since a file that had vanished would
    // read as "<missing>".
    EXPECT_EQ(readFile(file), "");

    // A failure creates nothing either.
    const QString other = dir.filePath("other.dat");
    // The file tested before already existed; this one does not, so a failed download that opened
    // its target too early would leave an empty file behind.
    EXPECT_FALSE(DownloadToFile(WebAccess{}, host.url("/gone"), text::us(other)));
    EXPECT_FALSE(QFile::exists(other));
}

TEST(DownloadToStrings, ReplacesTheLinesOnSuccessOnly)
{
    FakeFileHost host;
    // Sent as CP949 and expected back as UTF-8. The lines end in CR LF, in LF alone and in
    // nothing, and must still come out as three without a trailing carriage return.
    host.serveFile("/program/movie.dat", text::toCp949("봄날=abc123\r\n여름 밤=def456\nlast"), "text/plain");
    host.failFile("/gone", 404);

    // Four old lines against three new ones: a download that appended or overwrote line by line
    // would leave some of the old text behind.
    std::vector<std::string> lines = {"old 1", "old 2", "old 3", "old 4"};
    EXPECT_FALSE(DownloadToStrings(WebAccess{}, host.url("/gone"), lines));
    EXPECT_FALSE(DownloadToStrings(WebAccess{}, deadUrl(), lines));
    EXPECT_EQ(lines.size(), 4u);

    EXPECT_TRUE(DownloadToStrings(WebAccess{}, host.url("/program/movie.dat"), lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"봄날=abc123", "여름 밤=def456", "last"}));
}

// ---- geocoding ----

namespace {

// Coordinates are kept as text, so the tests compare the digits exactly, without rounding through
// a floating-point number.
constexpr const char *StreetLng = "126.9779692";
constexpr const char *StreetLat = "37.5662952";

// Holds a service that knows one street, and the four outputs of a lookup. Its host and key are
// set up anew for each test.
class Geocode : public ::testing::Test {
protected:
    void SetUp() override
    {
        geo_.addAddress("서울특별시 중구 세종대로", StreetLng, StreetLat, "496000.5", "1131000");
        service_ = {geo_.baseUrl(), geo_.apiKey()};
    }

    // Runs the lookup on outputs that start out as "old".
    bool lookup(const std::string &address, const GeoService *service = nullptr)
    {
        lng_ = lat_ = y_ = x_ = "old";
        // The outputs go in as longitude, latitude, y, x, with y before x. All four are strings,
        // so the compiler would not notice a swap. Without a service of its own, a test uses the
        // fixture's.
        return GeocodeAddress(address, lng_, lat_, y_, x_, service ? *service : service_);
    }
    void expectUntouched() const
    {
        EXPECT_EQ(lng_, "old");
        EXPECT_EQ(lat_, "old");
        EXPECT_EQ(y_, "old");
        EXPECT_EQ(x_, "old");
    }
    std::vector<std::string> askedAddresses() const
    {
        std::vector<std::string> q;
        // Takes just the address requests, in the order they came in, so the conversion that
        // follows a hit is not counted among them.
        for (const auto &r : geo_.requests("POST", FakeDaumLocal::AddrPath))
            q.push_back(r.formField("q"));
        return q;
    }

    FakeDaumLocal geo_;
    GeoService service_;
    std::string lng_, lat_, y_, x_;
};

} // namespace

// The words are counted after blanks, tabs and line ends around the text are dropped, so padding
// does not lift a two-word address over the limit.
TEST_F(Geocode, AnAddressOfAtMostTwoWordsIsNeverSent)
{
    for (const std::string address : {"", "서울특별시", "서울특별시 중구", "   서울특별시 중구   ", "\t서울 중구 \r\n"}) {
        EXPECT_FALSE(lookup(address)) << address;
        expectUntouched();
    }
    EXPECT_TRUE(geo_.requests().empty());
}

TEST_F(Geocode, DropsTheLastWordUntilTheServiceKnowsTheAddress)
{
    // Five words are unknown, then four, and the third try with three is the hit. Blanks at both
    // ends are gone from the first request already.
    ASSERT_TRUE(lookup("  서울특별시 중구 세종대로 110 3층 "));
    EXPECT_EQ(askedAddresses(),
              (std::vector<std::string>{"서울특별시 중구 세종대로 110 3층", "서울특별시 중구 세종대로 110",
                                        "서울특별시 중구 세종대로"}));
    EXPECT_EQ(lng_, StreetLng);
    EXPECT_EQ(lat_, StreetLat);
    EXPECT_EQ(x_, "496000.5");
    EXPECT_EQ(y_, "1131000");
    // The conversion waits for a hit and is then asked once, not once per try.
    EXPECT_EQ(geo_.transRequests(), 1);
}

TEST_F(Geocode, SendsTheDocumentedFormsWithUtf8AndPercent20)
{
    ASSERT_TRUE(lookup("서울특별시 중구 세종대로"));
    const auto requests = geo_.requests();
    // The address request comes first and the conversion second, because the second carries the
    // longitude and latitude returned by the first.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/local/geo/addr2coord");
    // Compares the whole body, so the order of the fields counts as well as their encoding.
    EXPECT_EQ(requests[0].body, "apikey=" + geo_.apiKey() +
                                    "&result=10&q=%ec%84%9c%ec%9a%b8%ed%8a%b9%eb%b3%84%ec%8b%9c%20%ec%a4%91%ea%b5%ac"
                                    "%20%ec%84%b8%ec%a2%85%eb%8c%80%eb%a1%9c&pageno=1&output=json");
    EXPECT_EQ(requests[1].path, "/local/geo/transcoord");
    EXPECT_EQ(requests[1].body, "apikey=" + geo_.apiKey() + "&x=" + StreetLng + "&y=" + StreetLat +
                                    "&fromCoord=WGS84&toCoord=congnamul");
    for (const auto &r : requests)
        EXPECT_EQ(r.header("User-Agent"), "a");
}

TEST_F(Geocode, ReadsTheMarkupFormOfTheConversion)
{
    // Changes just the form of the conversion's reply; the four values must come out as they do
    // from JSON.
    geo_.setTranscoordFormat(FakeDaumLocal::Format::Markup);
    ASSERT_TRUE(lookup("서울특별시 중구 세종대로 110"));
    EXPECT_EQ(lng_, StreetLng);
    EXPECT_EQ(lat_, StreetLat);
    EXPECT_EQ(x_, "496000.5");
    EXPECT_EQ(y_, "1131000");
}

TEST_F(Geocode, AnUnknownAddressSetsNothing)
{
    EXPECT_FALSE(lookup("부산광역시 해운대구 없는길 7"));
    // Four words are tried, then three. Two would be below the limit, so the search ends there and
    // no conversion is asked for.
    EXPECT_EQ(askedAddresses(),
              (std::vector<std::string>{"부산광역시 해운대구 없는길 7", "부산광역시 해운대구 없는길"}));
    EXPECT_EQ(geo_.transRequests(), 0);
    expectUntouched();
}

TEST_F(Geocode, AFailedOrOddReplySetsNothingAndRaisesNothing)
{
    const std::string addr = FakeDaumLocal::AddrPath;
    const std::string trans = FakeDaumLocal::TransPath;
    const struct {
        const char *what;
        std::string path;
        FakeReply reply;
    } cases[] = {
        {"addr2coord fails", addr, {500, "{\"channel\":{}}"}},
        {"not json", addr, {200, "channel: <none>"}},
        {"channel is no object", addr, {200, "{\"channel\":\"x\"}"}},
        {"no totalCount", addr, {200, R"({"channel":{"item":[{"lng":1,"lat":2}]}})"}},
        {"empty item array", addr, {200, R"({"channel":{"totalCount":"3","item":[]}})"}},
        {"item without lat", addr, {200, R"({"channel":{"totalCount":1,"item":[{"lng":1}]}})"}},
        {"transcoord fails", trans, {500, R"({"x":1,"y":2})"}},
        {"transcoord not json", trans, {200, "x=1 y=2"}},
        {"transcoord without y", trans, {200, R"({"x":1})"}},
        {"markup without x", trans, {200, "<result y='2' />"}},
    };
    for (const auto &c : cases) {
        // Each row gets its own server, so a reply set for one row does not carry over to the
        // next.
        FakeDaumLocal geo;
        geo.addAddress("서울특별시 중구 세종대로", StreetLng, StreetLat, "1", "2");
        // Replaces the reply of one path; the other path still works. A row with a broken
        // conversion therefore gets as far as valid coordinates, and even those must not reach the
        // outputs.
        geo.reply("POST", c.path, c.reply);
        const GeoService service{geo.baseUrl(), geo.apiKey()};
        EXPECT_FALSE(lookup("서울특별시 중구 세종대로", &service)) << c.what;
        expectUntouched();
        EXPECT_EQ(geo.requests("POST", addr).size(), 1u) << c.what; // a failure is not retried shorter
    }

    // Same host and same known address as in the passing tests, so the key is the one thing that
    // can make this fail.
    const GeoService wrongKey{geo_.baseUrl(), "not the key"};
    EXPECT_FALSE(lookup("서울특별시 중구 세종대로", &wrongKey));
    expectUntouched();
    const GeoService nowhere{deadUrl(), geo_.apiKey()};
    EXPECT_FALSE(lookup("서울특별시 중구 세종대로", &nowhere));
    expectUntouched();
}

TEST(GeocodeSettings, TheHostAndKeyComeFromTheSettingsFile)
{
    FakeDaumLocal geo("fedcba9876543210fedcba9876543210fedcba98");
    geo.addAddress("서울특별시 중구 세종대로", StreetLng, StreetLat, "496000", "1131000");

    TempHome home;
    ASSERT_TRUE(home.ok());
    // The temporary home has to be in place before this write, and the write has to come before
    // LoadEnvironment reads the file. The host is written with a slash at its end.
    writeFile(SettingsFile, "[Clients]\r\nDaumLocalKey=" + geo.apiKey() + "\r\n[Hosts]\r\nDaumLocal=" + geo.baseUrl() +
                                "/\r\n");
    TDataStore store;
    LoadEnvironment(store);
    const GeoService service = DefaultGeoService(store.Install);
    std::string lng, lat, y, x;
    const bool found = GeocodeAddress("서울특별시 중구 세종대로 110", lng, lat, y, x, service);

    // The slash from the file is gone, so paths that begin with one can be appended directly.
    EXPECT_EQ(service.BaseUrl, geo.baseUrl());
    EXPECT_EQ(service.ApiKey, geo.apiKey());
    EXPECT_TRUE(found);
    EXPECT_EQ(x, "496000");
    // Settings that were not loaded from a file still name a host, but the key stays empty.
    EXPECT_EQ(DefaultGeoService(TInstallSettings{}).BaseUrl, "http://apis.daum.net");
    EXPECT_EQ(DefaultGeoService(TInstallSettings{}).ApiKey, "");
}
