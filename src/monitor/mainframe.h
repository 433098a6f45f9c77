#pragma once
// The main window's frame without the window: the pages of the tools menu and the route query,
// the poll timer's interval, the lock screen's page and the window's place after unlocking; and
// the lock screen's video view (YouTubePlayer) behind a small interface, so the window can be
// tested without a page engine.

#include <QRect>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
struct TInstallSettings;
struct TSettings;

// The poll timer's interval for "Interval" minutes: 0 (no poll timer) for 0 or less, else the
// minutes in milliseconds, at most what a timer can hold.
int PollIntervalMs(int minutes);

// One link of the tools menu: its window slot, button, caption, host key (section "Hosts") and path.
struct ToolPage {
    int Slot;
    const char *Button;
    const char *Caption;
    const char *HostKey;
    const char *Path;
};
inline constexpr int ToolWindowCount = 7;
// The seven links in slot order; slot 3 (BtnRoad) builds its address with RouteUrl.
const std::vector<ToolPage> &ToolPages();
// The page's address: its host and path; empty when its host is empty (no such page set up).
std::string ToolPageUrl(const TInstallSettings &install, const ToolPage &page);

// The route's end name: the address without its last two words, each cut only while the text
// holds a blank and is longer than 3 characters (the last word found from the second-to-last
// character backwards), trimmed.
std::string RouteEndName(std::string_view address);
// The query of the route page: without a map x of the address only the map options; otherwise
// the start at the stored x and y, the end 1000 further on both (two decimals), and both names
// (CP949, FormEncode).
std::string RouteQuery(const TSettings &settings);
// The route page: host "DaumMap", path "/map/index.jsp" and RouteQuery.
std::string RouteUrl(const TInstallSettings &install, const TSettings &settings);

// A video id the lock page may carry: 1 to 20 of ASCII letters, digits, "_" and "-".
bool IsLockVideoId(std::string_view id);
// The black lock page.
inline constexpr const char *BlackLockPage = "<html><body bgcolor=\"#0\"></body></html>";
// The lock page: the template (its one "%s" replaced by the id) for a valid id, else the black page.
QString LockPageHtml(const QString &pageTemplate, std::string_view videoId);
// The address the lock page is shown under (the video needs an origin to play).
inline constexpr const char *LockPageBase = "https://www.youtube.com/";

// Where the window goes after unlocking: 1032 x 619 centred on the screen
// (left = (screen width - 1032) div 2, likewise the top).
QRect UnlockedGeometry(const QRect &screen, int width = 1032, int height = 619);

// The lock screen's view (YouTubePlayer).
class LockVideoView {
public:
    virtual ~LockVideoView() = default;
    virtual QWidget *Widget() = 0;
    // Replaces the page with the text; nothing waits for it to load.
    virtual void ShowPage(const QString &html) = 0;
    // Empties the source of the page's first embedded video, when it has one; errors are ignored.
    virtual void StopVideo() = 0;
};
// The real view: an embedded browser view of the program's own browser, playing without a gesture.
std::unique_ptr<LockVideoView> MakeWebLockVideoView(QWidget *parent);
