/*
 * Runs the helpers that open web pages against a fake page server and checks which window ends up
 * showing what. Results are read from the registry of open windows, the server's hit list and the
 * recorded message boxes. That state outlives a single test, and the tests compare absolute
 * counts, so TearDown closes the windows and resets the boxes. The Chrome test also changes PATH,
 * the current directory and the program starter, and puts them back itself.
 */
#include "core/data.h"
#include "core/uihelpers.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include "fakes/fake_page_server.h"
#include "fakes/page_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using browser::BrowserWindow;
using browser::Registry;
using fakes::waitFor;

namespace {

class BrowserHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes::useTestProfile();
        // Each page's body is its own path. The last one is the download page that the Chrome test
        // expects to see.
        for (const char *path : {"/cafe/abc", "/cafe/abc/board", "/other", "/fresh", "/intl/ko/chrome/browser/"})
            server.setPage(path, std::string("<html><body>") + path + "</body></html>");
    }
    void TearDown() override
    {
        fakes::closeAllWindows();
        MessageBox::reset();
    }

    static std::string str(const QUrl &url) { return text::us(url.toString()); }
    bool showsAddress(BrowserWindow *w, const QUrl &url)
    {
        // Navigation finishes some time after the call that starts it, so an immediate comparison
        // could still see the old address.
        return waitFor([&] { return w->address() == url; }, 10000);
    }

    fakes::FakePageServer server;
};

} // namespace

TEST_F(BrowserHelpers, OpenInExplorerReusesAWindowShowingThePageOrOpensOne)
{
    BrowserWindow *cafe = fakes::openAndWait(server.url("/cafe/abc"));
    ASSERT_NE(cafe, nullptr);
    // The window starts hidden, so being shown later is the work of OpenInExplorer.
    EXPECT_FALSE(cafe->isShown());

    // A window whose address lies within the wanted one is taken and brought to the front.
    QPointer<BrowserWindow> slot;
    // True is returned only here, where an empty slot takes over a window that was already open. A
    // kept window, a new window and a refused address all give false.
    EXPECT_TRUE(OpenInExplorer(slot, str(server.url("/cafe/abc/board")), false));
    EXPECT_EQ(slot, cafe);
    EXPECT_TRUE(cafe->isShown());
    EXPECT_EQ(Registry::instance().topLevelWindows().size(), 1);

    // A kept window is used as it is, at the same site.
    EXPECT_FALSE(OpenInExplorer(slot, str(server.url("/other")), false));
    EXPECT_EQ(slot, cafe);
    EXPECT_EQ(Registry::instance().topLevelWindows().size(), 1);
    // Navigating only when it shows another site: origin B is another host.
    EXPECT_FALSE(OpenInExplorer(slot, str(server.otherUrl("/other")), true));
    EXPECT_TRUE(showsAddress(cafe, server.otherUrl("/other")));

    // No window shows the page: a new one opens on it.
    QPointer<BrowserWindow> fresh;
    EXPECT_FALSE(OpenInExplorer(fresh, str(server.url("/fresh")), true));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, cafe);
    EXPECT_TRUE(fresh->isShown());
    EXPECT_TRUE(showsAddress(fresh, server.url("/fresh")));
    EXPECT_EQ(server.hits("/fresh").size(), 1u); // loaded once, not sent there twice

    // The slot empties itself when its window goes.
    fresh->closeWindow();
    // QPointer turns null when the window object is destroyed, which may happen after closeWindow
    // has returned.
    EXPECT_TRUE(waitFor([&] { return fresh.isNull(); }));

    // Nothing but web addresses is opened.
    QPointer<BrowserWindow> none;
    EXPECT_FALSE(OpenInExplorer(none, "file:///etc/passwd", false));
    EXPECT_FALSE(OpenInExplorer(none, "javascript:alert(1)", false));
    EXPECT_EQ(none, nullptr);
}

TEST_F(BrowserHelpers, NewWindowsInAnAreaGetTheirSizeAndARandomPlaceInside)
{
    const struct {
        int width, height, areaWidth, areaHeight;
    } cases[] = {{300, 200, 700, 500}, {450, 200, 400, 300}, {200, 350, 400, 300}}; // the last two too large
    for (const auto &c : cases) {
        QPointer<BrowserWindow> slot;
        // The helper takes height before width, for the window and for the area, while the table
        // lists width first.
        OpenInExplorer(slot, str(server.url("/cafe/abc")), false, c.height, c.width, c.areaHeight, c.areaWidth);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->size(), QSize(c.width, c.height));
        EXPECT_EQ(slot->minimumSize(), slot->maximumSize()); // not resizable
        const QPoint at = slot->pos(); // where the window with its frame begins
        EXPECT_GE(at.x(), 0);
        EXPECT_GE(at.y(), 0);
        // For 300 x 200 in 700 x 500, x may be 0 to 399 and y 0 to 299. A window 450 wide in an
        // area of 400 gives max(0, -51) = 0, so x must be exactly 0.
        EXPECT_LE(at.x(), std::max(0, c.areaWidth - c.width - 1));
        EXPECT_LE(at.y(), std::max(0, c.areaHeight - c.height - 1));
        // Without closing it, the next round would find this window on the same page and reuse it
        // with its old size.
        slot->closeWindow();
        ASSERT_TRUE(waitFor([&] { return slot.isNull(); }));
    }
}

TEST_F(BrowserHelpers, OpenUrlWantsExactlyThePageAndNavigateAndShowMovesAWindow)
{
    BrowserWindow *cafe = fakes::openAndWait(server.url("/cafe/abc"));
    ASSERT_NE(cafe, nullptr);
    OpenUrl(str(server.url("/cafe/abc")));
    EXPECT_EQ(Registry::instance().topLevelWindows().size(), 1);
    EXPECT_TRUE(cafe->isShown());

    // OpenInExplorer would accept the cafe window for this address, as the first test shows;
    // OpenUrl does not.
    OpenUrl(str(server.url("/cafe/abc/board"))); // only a longer address: a new window
    ASSERT_EQ(Registry::instance().topLevelWindows().size(), 2);
    // The registry lists the newer window after the cafe one.
    BrowserWindow *board = Registry::instance().topLevelWindows().at(1);
    EXPECT_TRUE(board->isShown());
    EXPECT_TRUE(showsAddress(board, server.url("/cafe/abc/board")));

    NavigateAndShow(cafe, str(server.url("/other")));
    EXPECT_TRUE(showsAddress(cafe, server.url("/other")));
}

TEST_F(BrowserHelpers, ChromeMissingAsksToInstallItAndShowsTheDownloadPage)
{
    // No Chrome on PATH; the download host points at the fake server.
    QTemporaryDir home, emptyPath;
    ASSERT_TRUE(home.isValid() && emptyPath.isValid());
    const QString oldDir = QDir::currentPath();
    const QByteArray oldPath = qgetenv("PATH");
    // Set before the settings file is written, so a relative file name lands in the temporary
    // directory.
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    {
        // The inner block destroys the QFile at its end, which flushes and closes it before
        // LoadEnvironment runs.
        QFile ini(SettingsFile);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[Hosts]\r\nChromeDownload=" + server.originA() + "\r\n").c_str());
    }
    TDataStore store;
    LoadEnvironment(store);
    const std::string chromeHost = store.HostUrl("ChromeDownload");

    // Created with the stay-on-top flag so that the check below can tell that OpenInChrome removed
    // it.
    QWidget caller(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    caller.show();
    // The answer has to be ready beforehand, because the question is asked and answered inside the
    // call.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    OpenInChrome(&caller, "일정 알림", "https://calendar.google.com/calendar/render?tab=mc#m", "캘린더", chromeHost);

    ASSERT_EQ(MessageBox::shown().size(), 1u);
    const MessageBox::Shown &box = MessageBox::shown().front();
    EXPECT_EQ(box.caption, "일정 알림");
    EXPECT_EQ(box.text, "구글메일은 크롬에서\n\n크롬을 설치하세요.");
    EXPECT_EQ(box.icon, MessageBox::Icon::Warning);
    EXPECT_EQ(box.buttons, MessageBox::Buttons::Ok);
    EXPECT_FALSE(caller.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_EQ(Registry::instance().topLevelWindows().size(), 1);
    EXPECT_TRUE(showsAddress(Registry::instance().topLevelWindows().front(), server.url("/intl/ko/chrome/browser/")));

    // With Chrome installed the page goes to Chrome, and nothing is asked.
    QFile chromium(emptyPath.filePath(QStringLiteral("chromium")));
    ASSERT_TRUE(chromium.open(QIODevice::WriteOnly));
    chromium.write("#!/bin/sh\n");
    chromium.close();
    chromium.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QStringList started;
    SetProgramStarter([&](const QString &program, const QStringList &args) {
        // Each start overwrites the list, so if the second call had started anything, its argument
        // would be here instead of the page address.
        started = QStringList{program} + args;
        return true;
    });
    OpenInChrome(&caller, "일정 알림", "https://calendar.google.com/calendar/render?tab=mc#m", "캘린더", chromeHost);
    OpenInChrome(&caller, "일정 알림", "--user-data-dir=/tmp/x", "캘린더", chromeHost); // no web address: nothing
    // The starter refers to the local list, so it is removed before that list goes out of scope.
    SetProgramStarter({});
    EXPECT_EQ(started, (QStringList{chromium.fileName(), QStringLiteral("https://calendar.google.com/calendar/render?tab=mc#m")}));
    // Still the one box from the first part: neither later call asked anything.
    EXPECT_EQ(MessageBox::shown().size(), 1u);

    qputenv("PATH", oldPath);
    // Removed before the directory changes back, as a relative name would then point somewhere
    // else.
    QFile::remove(SettingsFile);
    QDir::setCurrent(oldDir);
}
