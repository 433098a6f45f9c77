/*
 * Turns settings and install data into values the main window can use as they are: a timer
 * interval, page addresses, the lock page's text and a rectangle. Addresses are built in layers:
 * RouteUrl puts a host before RouteQuery, which takes the end name from RouteEndName, and an unset
 * host gives an empty address instead of half a one. WebLockVideoView wraps one browser window, so
 * the lock screen only shows a page and later stops its video.
 */
#include "monitor/mainframe.h"

#include "core/data.h"
#include "core/records.h"
#include "core/webfetch.h"
#include "platform/browser.h"
#include "platform/datetime.h"
#include "platform/text.h"

#include <QJsonArray>
#include <QUrl>
#include <QWebEngineSettings>

#include <cstdint>
#include <limits>

int PollIntervalMs(int minutes)
{
    if (minutes <= 0)
        return 0;
    // Multiplied in 64 bits because an int overflows above 35791 minutes: 35792 gives 2147520000,
    // which is cut to 2147483647.
    const std::int64_t ms = std::int64_t(minutes) * 60000;
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(ms);
}

const std::vector<ToolPage> &ToolPages()
{
    static const std::vector<ToolPage> pages = {
        {0, "BtnXRate", "환율정보", "DaumFinance", "/exchange/exchangeMain.daum"},
        {1, "BtnWeather", "날씨", "DaumPortal", "/?t__nil_bestservice_more=weather"},
        {2, "BtnDic", "영어사전", "NaverDic", "/"},
        {3, "BtnRoad", "길찾기", "DaumMap", "/map/index.jsp"},
        {4, "BtnPostOffice", "우체국", "KoreaPost", ""},
        {5, "Btn114", "전화번호부 114", "Directory114", "/"},
        {6, "BtnFood", "테이스티로드", "FoodBlog", "/"},
    };
    return pages;
}

std::string ToolPageUrl(const TInstallSettings &install, const ToolPage &page)
{
    const std::string host = install.HostUrl(page.HostKey);
    if (host.empty())
        return {};
    // The test reads the first character, so Path may be empty, as for KoreaPost, but not null; an
    // empty one becomes "/".
    return host + (*page.Path ? page.Path : "/");
}

namespace {

// The text without its last word, when it holds a blank and is longer than 3 characters.
QString withoutLastWord(const QString &text)
{
    if (!text.contains(QLatin1Char(' ')) || text.size() <= 3)
        return text;
    // Starting at the second-to-last character ignores a blank at the very end. "AB 12" has its
    // blank at index 2 and gives "AB".
    for (qsizetype i = text.size() - 2; i >= 0; --i)
        if (text[i] == QLatin1Char(' '))
            return text.left(i).trimmed();
    return text;
}

} // namespace

std::string RouteEndName(std::string_view address)
{
    const QString text = text::qs(TrimBlanks(address));
    return text::us(withoutLastWord(withoutLastWord(text)));
}

std::string RouteQuery(const TSettings &settings)
{
    std::string query = "map_type=TYPE_SKYVIEW&map_hybrid=true&target=car";
    const auto x = dt::parseDecimal(settings.MyX);
    const auto y = dt::parseDecimal(settings.MyY);
    // One missing or unreadable coordinate drops the whole route, names included, so the page
    // never gets a start without an end.
    if (TrimBlanks(settings.MyX).empty() || !x || !y)
        return query;
    const auto fixed2 = [](double v) { return QString::number(v, 'f', 2).toStdString(); };
    // The stored coordinates go into the query encoded: they are text of the settings file.
    query += "&sX=" + FormEncode(settings.MyX) + "&sY=" + FormEncode(settings.MyY);
    // The end is computed from the parsed numbers: a stored x of 200000.5 gives eX=201000.50,
    // while sX keeps the stored text.
    query += "&eX=" + fixed2(*x + 1000) + "&eY=" + fixed2(*y + 1000);
    query += "&sName=" + FormEncode(text::toCp949(settings.MyAddress));
    query += "&eName=" + FormEncode(text::toCp949(RouteEndName(settings.MyAddress)));
    return query;
}

std::string RouteUrl(const TInstallSettings &install, const TSettings &settings)
{
    const std::string host = install.HostUrl("DaumMap");
    if (host.empty())
        return {};
    return host + "/map/index.jsp?" + RouteQuery(settings);
}

bool IsLockVideoId(std::string_view id)
{
    if (id.empty() || id.size() > 20)
        return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString LockPageHtml(const QString &pageTemplate, std::string_view videoId)
{
    const qsizetype at = pageTemplate.indexOf(QStringLiteral("%s"));
    // The id is checked before it goes into the markup, so it can't bring quotes or tags; a
    // template without "%s" also ends in the black page.
    if (!IsLockVideoId(videoId) || at < 0)
        return QString::fromLatin1(BlackLockPage);
    QString page = pageTemplate;
    page.replace(at, 2, QString::fromLatin1(videoId.data(), qsizetype(videoId.size())));
    return page;
}

// The screen's own origin is added, so a second monitor works too. A 1920 x 1080 screen at 0,0
// gives left 444 and top 230.
QRect UnlockedGeometry(const QRect &screen, int width, int height)
{
    // div truncates toward zero, as the design has it.
    return QRect(screen.x() + (screen.width() - width) / 2, screen.y() + (screen.height() - height) / 2, width, height);
}

namespace {

class WebLockVideoView : public LockVideoView {
public:
    explicit WebLockVideoView(QWidget *parent) : view_(new browser::BrowserWindow(parent))
    {
        view_->setObjectName(QStringLiteral("YouTubePlayer"));
        // Without this the engine holds back playback until the user clicks in the page.
        view_->page()->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    }
    QWidget *Widget() override { return view_; }
    void ShowPage(const QString &html) override { view_->setHtml(html, QUrl(QString::fromLatin1(LockPageBase))); }
    void StopVideo() override
    {
        view_->document().runOne(browser::Action::call(
            {{QStringLiteral("document.querySelector"), QJsonArray{QStringLiteral("embed")}},
             {QStringLiteral("setAttribute"), QJsonArray{QStringLiteral("src"), QStringLiteral("about:blank")}}}));
    }

private:
    browser::BrowserWindow *view_; // a child of the cover
};

} // namespace

std::unique_ptr<LockVideoView> MakeWebLockVideoView(QWidget *parent)
{
    return std::make_unique<WebLockVideoView>(parent);
}
