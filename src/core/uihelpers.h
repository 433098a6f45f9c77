#pragma once
// Small helpers every window uses: folders and files, trees, initial-consonant tabs, fitting text,
// date and half-hour pickers, window positions, input method, masked text, and starting Chrome.
// The skin, colours, fonts and resource pictures are in core/skin.h (included here).

#include "core/skin.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>

namespace browser {
class BrowserWindow;
}
class QComboBox;
class QDateTimeEdit;
class QFontMetrics;
class QTreeWidget;
class QWidget;

// The user's documents folder.
std::string MyDocumentsPath();

// The whole text of a file (CP949 on disk) as UTF-8; empty when the file does not exist.
std::string ReadTextFile(const std::string &fileName);

// Selects the current node of the tree again: the tree signals currentItemChanged(node, node), so
// what the window does on a selection runs once more. Nothing happens without a current node.
void ReselectTreeNode(QTreeWidget *tree);

// The initial-consonant tab of a name: 1 for ㄱ and ㄲ, 2 ㄴ, 3 ㄷ and ㄸ, 4 ㄹ, 5 ㅁ, 6 ㅂ and ㅃ,
// 7 ㅅ and ㅆ, 8 ㅇ, 9 ㅈ and ㅉ, 10 ㅊ, 11 ㅋ, 12 ㅌ, 13 ㅍ, 14 ㅎ, decided by the initial
// consonant of the first Hangul syllable; 15 ("A") for a name that does not begin with a Hangul
// syllable (Latin letters, digits, other characters, an empty name).
int InitialConsonantIndex(std::string_view name);

// Trims text; when it is wider than maxWidth, whole characters are removed from its end until it
// fits into maxWidth less the width of "..", and ".." is appended.
void FitText(const QFontMetrics &metrics, int maxWidth, QString &text);
void FitText(const QFontMetrics &metrics, int maxWidth, std::string &text);

// Sets the picker's date and selects item hour * 2 of the combo box of 48 half hours, plus 1 from
// minute 30 on. dateTime is a day count from 1899-12-30.
void SetDateAndHalfHour(QDateTimeEdit *datePicker, QComboBox *timeCombo, double dateTime);

// Moves a window of width x height placed at (left, top) into the work area: first so that it does
// not begin left of or above the area, then so that it does not end right of or below it (a window
// larger than the area ends up beginning before the area).
void KeepInWorkArea(int &left, int &top, int width, int height, const QRect &workArea);
// The same for the available geometry of the primary screen.
void KeepInWorkArea(int &left, int &top, int width, int height);
QRect WorkArea();

// Asks the input method of the widget for Korean input or for Latin letters and digits. Cell
// editors of a THyperGrid take the grid's choice.
void SetImeMode(bool korean, QWidget *window);

// As many "*" as the text has bytes in CP949.
std::string MaskText(std::string_view text);

// Chrome or Chromium: the first of "google-chrome", "google-chrome-stable", "chromium",
// "chromium-browser" and "chrome" found on PATH; empty when none is.
QString ChromeProgram();
bool ChromeInstalled();
// Starts Chrome with the arguments (no shell in between); false when Chrome is not installed or
// does not start.
bool RunChrome(const QStringList &arguments);
// How programs are started, for tests: (program, arguments) -> started. Returns the one replaced;
// an empty function restores the real start.
using ProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
ProgramStarter SetProgramStarter(ProgramStarter starter);

// True for an absolute http or https address with a host: the only addresses opened from data.
bool IsWebAddress(std::string_view url);
// The address to open for a text from data: an http or https address with a host; a text without
// "://" ("www.example.com/x") is taken as http. Empty (invalid) for anything else.
QUrl WebAddressOf(std::string_view text);

// Whether a browser window at `current` shows the page `url` asks for: its address occurs within
// url. An empty or blank current address shows no page.
bool ShowsPage(const QUrl &current, const QUrl &url);
// Whether two addresses belong to the same site: scheme, host and port alike (so two pages of
// different hosts that both begin with "https://www." are different sites).
bool SameSite(const QUrl &a, const QUrl &b);
// The top-left corner of a window of width x height at a random place of an area: left uniform in
// 0 .. areaWidth - width - 1, top likewise; 0 on an axis where the window does not fit.
// uniform(lo, hi) returns a number from lo to hi, both included.
QPoint RandomWindowPosition(int width, int height, int areaWidth, int areaHeight,
                            const std::function<int(int lo, int hi)> &uniform);

// --- pages in the program's own browser windows ---
// Only web addresses (WebAddressOf) are opened; for anything else nothing happens.

// Shows url in a browser window and returns whether an open window was reused:
// 1. Without a window in `window`: a top-level window whose address occurs within url is taken
//    (true). Without one a new window is opened on url; with areaWidth > 0 it gets width x height,
//    a fixed size and a random place in the area of areaWidth x areaHeight (RandomWindowPosition).
// 2. With navigateIfDifferent, a reused window that shows another site (SameSite) goes to url.
// 3. The window comes to the front.
// The caller keeps `window` to reuse the same window later; it empties itself when the window goes.
// The windows have no tool or address bars, so withBars changes nothing.
bool OpenInExplorer(QPointer<browser::BrowserWindow> &window, std::string_view url, bool navigateIfDifferent,
                    int height = 0, int width = 0, int areaHeight = 0, int areaWidth = 0, bool withBars = true);
// The same without keeping the window.
bool OpenInExplorer(std::string_view url, bool navigateIfDifferent = false);
// Sends a window to url and brings it to the front.
void NavigateAndShow(browser::BrowserWindow *window, std::string_view url);
// Brings a top-level window that shows exactly url to the front, else opens a new one on it.
void OpenUrl(std::string_view url);

// Opens url in Chrome when it is installed (Chrome brings its window forward itself). Otherwise
// the caller window stops staying on top, the message "구글메일은 크롬에서", a blank line and
// "크롬을 설치하세요." is shown with the caption and a warning icon, and Chrome's download page
// (the "ChromeDownload" host given, path "/intl/ko/chrome/browser/") opens in a browser window.
// titlePart names the page's window title; other programs' windows are not looked at.
void OpenInChrome(QWidget *callerWindow, const std::string &caption, std::string_view url,
                  const std::string &titlePart, const std::string &chromeDownloadHost);
