/*
 * Gives the windows small helpers and opens web pages for them. The page-opening functions pass
 * their text through WebAddressOf and stop before touching a window when it gives an invalid
 * address. They then look among the registry's top-level windows for one to reuse, and open a new
 * one when none matches. Chrome runs as a separate process through a replaceable starter;
 * OpenInChrome falls back to the program's own browser window when no Chrome is found. Between
 * calls only the starter and the random engine are kept, both as function-local statics.
 */
#include "core/uihelpers.h"

#include "core/data.h"
#include "platform/browser.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QTreeWidget>
#include <QUrl>

#include <array>
#include <random>

std::string MyDocumentsPath()
{
    return paths::documentsFolder();
}

std::string ReadTextFile(const std::string &fileName)
{
    QFile file(QString::fromStdString(fileName));
    // A file that cannot be opened for whatever reason gives the same result as an empty one, so a
    // caller cannot tell the two apart.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void ReselectTreeNode(QTreeWidget *tree)
{
    if (!tree) return;
    if (QTreeWidgetItem *node = tree->currentItem()) {
        // Current and selected are separate states in Qt, so the current node may have lost its
        // selection.
        node->setSelected(true);
        // Making the current node current again would signal nothing, so the signal is emitted by
        // hand, with the same node as both new and previous.
        emit tree->currentItemChanged(node, node);
    }
}

int InitialConsonantIndex(std::string_view name)
{
    // Tab of each of the 19 initial consonants of a Hangul syllable, in Unicode order:
    // ㄱ ㄲ ㄴ ㄷ ㄸ ㄹ ㅁ ㅂ ㅃ ㅅ ㅆ ㅇ ㅈ ㅉ ㅊ ㅋ ㅌ ㅍ ㅎ
    static constexpr std::array<int, 19> tabOfInitial = {1, 1, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 9, 9, 10, 11, 12, 13, 14};
    const QString s = text::qs(name);
    if (s.isEmpty()) return 15;
    const char16_t first = s.at(0).unicode();
    // Only precomposed syllables lie in this range; a single consonant letter such as ㄱ falls
    // outside it and gives 15.
    if (first < 0xAC00 || first > 0xD7A3) return 15;
    // Each initial consonant covers 21 vowels times 28 finals, 588 code points in a row. For 한
    // (U+D55C) the offset 10588 / 588 gives 18, so the tab is 14. The last syllable, offset 11171,
    // also gives 18, so the index stays inside the table.
    return tabOfInitial[std::size_t((first - 0xAC00) / 588)];
}

void FitText(const QFontMetrics &metrics, int maxWidth, QString &text)
{
    text = text.trimmed();
    if (metrics.horizontalAdvance(text) <= maxWidth) return;
    // This is negative when maxWidth is narrower than the dots; the loop then removes everything
    // and the result is "..", wider than maxWidth.
    const int room = maxWidth - metrics.horizontalAdvance(QStringLiteral(".."));
    // Cut only at character boundaries, so neither a surrogate pair nor a character with its
    // combining marks is ever split.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at the beginning of the text, and the loop steps backwards from the end.
    boundaries.toEnd();
    qsizetype end = text.size();
    // The whole remaining prefix is measured each time, because kerning and shaping make a text's
    // width differ from the sum of its characters.
    while (end > 0 && metrics.horizontalAdvance(text.left(end)) > room) {
        const qsizetype previous = boundaries.toPreviousBoundary();
        // The finder answers -1 when no boundary is left, which must end the loop at 0.
        end = previous < 0 ? 0 : previous;
    }
    text = text.left(end) + QStringLiteral("..");
}

void FitText(const QFontMetrics &metrics, int maxWidth, std::string &text)
{
    QString s = text::qs(text);
    FitText(metrics, maxWidth, s);
    text = text::us(s);
}

void SetDateAndHalfHour(QDateTimeEdit *datePicker, QComboBox *timeCombo, double dateTime)
{
    const dt::Civil c = dt::decode(dateTime);
    if (datePicker) datePicker->setDate(QDate(c.year, c.month, c.day));
    // 14:45 gives 14 * 2 + 1 = 29, and 23:59 gives 47, the last of the 48 items.
    if (timeCombo) timeCombo->setCurrentIndex(c.hour * 2 + (c.minute >= 30 ? 1 : 0));
}

void KeepInWorkArea(int &left, int &top, int width, int height, const QRect &workArea)
{
    if (left < workArea.left()) left = workArea.left();
    // The edge is computed as left plus width because QRect::right() lies one pixel short of it.
    // In an area from 0 to 1920, a window 300 wide at 1800 would end at 2100 and moves to 1620.
    if (left + width > workArea.left() + workArea.width()) left = workArea.left() + workArea.width() - width;
    if (top < workArea.top()) top = workArea.top();
    if (top + height > workArea.top() + workArea.height()) top = workArea.top() + workArea.height() - height;
}

QRect WorkArea()
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

void KeepInWorkArea(int &left, int &top, int width, int height)
{
    KeepInWorkArea(left, top, width, height, WorkArea());
}

void SetImeMode(bool korean, QWidget *window)
{
    if (!window) return;
    Qt::InputMethodHints hints = window->inputMethodHints();
    hints.setFlag(Qt::ImhPreferLatin, !korean);
    // Cleared in both modes, since a Latin-only hint left from earlier would keep Korean input
    // out.
    hints.setFlag(Qt::ImhLatinOnly, false);
    window->setInputMethodHints(hints);
    window->setAttribute(Qt::WA_InputMethodEnabled, true);
    // The focused editor (a grid's cell editor, say) follows at once.
    if (QWidget *focus = window->focusWidget(); focus && focus != window && window->isAncestorOf(focus)) {
        // The editor's other hints are kept; only the two language hints change.
        Qt::InputMethodHints h = focus->inputMethodHints();
        h.setFlag(Qt::ImhPreferLatin, !korean);
        h.setFlag(Qt::ImhLatinOnly, false);
        focus->setInputMethodHints(h);
    }
    if (QGuiApplication::inputMethod()) QGuiApplication::inputMethod()->update(Qt::ImHints);
}

std::string MaskText(std::string_view text)
{
    return std::string(text::cp949Length(text), '*');
}

// --- Chrome ---

namespace {

ProgramStarter &starter()
{
    // Empty until SetProgramStarter fills it, and RunChrome takes an empty function as the real
    // start.
    static ProgramStarter s;
    return s;
}

} // namespace

QString ChromeProgram()
{
    // PATH is searched on every call, so a Chrome installed while the program runs is found
    // without a restart.
    for (const char *name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

bool ChromeInstalled()
{
    return !ChromeProgram().isEmpty();
}

bool RunChrome(const QStringList &arguments)
{
    const QString program = ChromeProgram();
    if (program.isEmpty()) return false;
    // The replaced starter is reached only after the search on PATH succeeded, so a test needs a
    // program of one of these names there.
    if (starter()) return starter()(program, arguments);
    return QProcess::startDetached(program, arguments);
}

ProgramStarter SetProgramStarter(ProgramStarter s)
{
    // The moved-from function has no defined content until the next line assigns it.
    ProgramStarter old = std::move(starter());
    starter() = std::move(s);
    return old;
}

bool IsWebAddress(std::string_view url)
{
    const QUrl u(text::qs(url), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QUrl WebAddressOf(std::string_view text)
{
    QString s = text::qs(text).trimmed();
    if (s.isEmpty()) return {};
    // A text with another scheme, such as ftp, already contains "://" and stays as it is, so the
    // check below turns it down.
    if (!s.contains(QLatin1String("://"))) s.prepend(QLatin1String("http://"));
    const QUrl url(s, QUrl::StrictMode);
    return IsWebAddress(text::us(url.toString())) ? url : QUrl();
}

bool ShowsPage(const QUrl &current, const QUrl &url)
{
    const QString address = current.toString();
    // Every text contains the empty text, so without this test a window with no address would
    // match any url.
    if (address.trimmed().isEmpty() || current.scheme() == QLatin1String("about")) return false;
    // The direction matters: a window at a site's root matches a request for a page below it, but
    // a window on that page does not match a request for the root.
    return url.toString().contains(address);
}

bool SameSite(const QUrl &a, const QUrl &b)
{
    if (a.isEmpty() || b.isEmpty() || a.host().isEmpty()) return false;
    // The default port is filled in, so an https address with port 443 written out equals one
    // without it.
    const auto port = [](const QUrl &u) { return u.port(u.scheme().toLower() == QLatin1String("https") ? 443 : 80); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

QPoint RandomWindowPosition(int width, int height, int areaWidth, int areaHeight,
                            const std::function<int(int lo, int hi)> &uniform)
{
    // A window 800 wide in an area of 1920 gets a left between 0 and 1119. The area has no origin
    // here, so the corner counts from 0.
    const int maxLeft = areaWidth - width - 1, maxTop = areaHeight - height - 1;
    return {maxLeft > 0 ? uniform(0, maxLeft) : 0, maxTop > 0 ? uniform(0, maxTop) : 0};
}

// --- browser windows ---

namespace {

int uniformRandom(int lo, int hi)
{
    // Seeded once per run and then kept, so later calls continue the same sequence.
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<int>(lo, hi)(engine);
}

} // namespace

// Height comes before width in this signature, while setFixedSize and RandomWindowPosition take
// width first.
bool OpenInExplorer(QPointer<browser::BrowserWindow> &window, std::string_view url, bool navigateIfDifferent,
                    int height, int width, int areaHeight, int areaWidth, bool /*withBars*/)
{
    const QUrl target = WebAddressOf(url);
    if (!target.isValid()) return false;
    // A closed window may still exist as an object, so the pointer alone does not show that it can
    // be used.
    if (window && window->isClosed()) window = nullptr;

    // Becomes true only for a window taken from the registry; a window the caller still holds open
    // skips the search and gives false.
    bool found = false;
    bool opened = false;
    bool placed = false;
    if (!window) {
        for (browser::BrowserWindow *w : browser::Registry::instance().topLevelWindows())
            if (!w->isClosed() && ShowsPage(w->address(), target)) {
                window = w;
                found = true;
                break;
            }
        if (!window) {
            window = browser::BrowserWindow::open(target, false);
            opened = true;
            if (areaWidth > 0) {
                window->setFixedSize(width, height);
                placed = true;
            }
        }
    }
    // A window opened just now is on its way to url already.
    if (navigateIfDifferent && !opened && !SameSite(window->address(), target)) window->navigate(target);
    window->bringToFront();
    // Placed once shown, so that the place is that of the window with its frame.
    if (placed) window->move(RandomWindowPosition(width, height, areaWidth, areaHeight, uniformRandom));
    return found;
}

bool OpenInExplorer(std::string_view url, bool navigateIfDifferent)
{
    // Starts empty, so each call searches the registry. Dropping it at the end leaves the window
    // open, as a QPointer does not own its object.
    QPointer<browser::BrowserWindow> window;
    return OpenInExplorer(window, url, navigateIfDifferent);
}

void NavigateAndShow(browser::BrowserWindow *window, std::string_view url)
{
    const QUrl target = WebAddressOf(url);
    if (!window || window->isClosed() || !target.isValid()) return;
    // Unlike OpenInExplorer, this navigates even when the window is already on the same site.
    window->navigate(target);
    window->bringToFront();
}

void OpenUrl(std::string_view url)
{
    const QUrl target = WebAddressOf(url);
    if (!target.isValid()) return;
    // The whole address must be equal here, where OpenInExplorer is content with the looser
    // ShowsPage.
    for (browser::BrowserWindow *w : browser::Registry::instance().topLevelWindows())
        if (!w->isClosed() && w->address() == target) {
            w->bringToFront();
            return;
        }
    browser::BrowserWindow::open(target, true)->bringToFront();
}

void OpenInChrome(QWidget *callerWindow, const std::string &caption, std::string_view url,
                  const std::string & /*titlePart*/, const std::string &chromeDownloadHost)
{
    const QUrl target = WebAddressOf(url);
    if (!target.isValid()) return;
    // The address is handed over fully encoded, so Hangul in it travels as plain ASCII.
    if (ChromeInstalled()) {
        // Chrome opens the page in its running instance and brings that window forward.
        RunChrome({target.toString(QUrl::FullyEncoded)});
        return;
    }
    if (QWidget *top = callerWindow ? callerWindow->window() : nullptr;
        top && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        // Changing a window flag hides the window in Qt, so its visibility is noted first and
        // restored afterwards.
        const bool visible = top->isVisible();
        top->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        if (visible) top->show();
    }
    MessageBox::show(caption, "구글메일은 크롬에서\n\n크롬을 설치하세요.", MessageBox::Icon::Warning,
                     MessageBox::Buttons::Ok, callerWindow);
    OpenInExplorer(chromeDownloadHost + "/intl/ko/chrome/browser/");
}
