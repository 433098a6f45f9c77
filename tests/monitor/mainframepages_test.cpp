// The main window's pages in a real page engine: the tools menu's windows and the lock page.

#include "monitor/main.h"
#include "monitor/mainframe.h"

#include "core/appstate.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "fakes/fake_page_server.h"
#include "fakes/find_child.h"
#include "fakes/page_wait.h"
#include "fakes/recording_media_player.h"
#include "fakes/temp_home.h"
#include "platform/browser.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

using browser::BrowserWindow;
using browser::Registry;
using fakes::waitFor;

namespace {

class MainFramePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        QStandardPaths::setTestModeEnabled(true);
        fakes::useTestProfile();
        for (const char *path : {"/exchange/exchangeMain.daum", "/map/index.jsp", "/other"})
            server_.setPage(path, std::string("<html><body>") + path + "</body></html>");
    }
    void TearDown() override
    {
        window_.reset();
        fakes::closeAllWindows();
        QStandardPaths::setTestModeEnabled(false);
    }

    std::string origin() const { return server_.originA(); }
    void makeWindow()
    {
        state_.Data.Install.HostOverrides = {{"DaumFinance", origin()}, {"DaumMap", origin()}, {"Maker", ""}};
        window_ = std::make_unique<TFrmMain>(state_, std::make_unique<fakes::RecordingMediaPlayer>());
        window_->Hooks.EndProgram = [] {};
    }
    QPushButton *link(const char *name) { return fakes::child<QPushButton>(*window_, name); }
    static bool showsAddress(BrowserWindow *w, const QUrl &url)
    {
        return waitFor([&] { return w && w->address() == url; }, 10000);
    }
    // The page's own value of a script expression, as text.
    static QString pageValue(BrowserWindow *w, const QString &script)
    {
        QString value;
        bool done = false;
        w->page()->runJavaScript(script, [&](const QVariant &v) {
            value = v.toString();
            done = true;
        });
        waitFor([&] { return done; });
        return value;
    }

    TempHome home_;
    TAppState state_;
    fakes::FakePageServer server_;
    std::unique_ptr<TFrmMain> window_;
};

} // namespace

TEST_F(MainFramePages, EachLinkKeepsItsWindowUntilItIsClosed)
{
    makeWindow();
    const QUrl exchange = server_.url("/exchange/exchangeMain.daum");
    link("BtnXRate")->click();
    BrowserWindow *first = window_->ToolWindow(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(showsAddress(first, exchange));
    EXPECT_TRUE(first->isShown());

    // The same link again: the same window, not loaded again.
    link("BtnXRate")->click();
    EXPECT_EQ(window_->ToolWindow(0), first);
    EXPECT_EQ(Registry::instance().topLevelWindows().size(), 1);
    EXPECT_EQ(server_.hits("/exchange/exchangeMain.daum").size(), 1u);

    // Moved on to another page of the same site, it is sent back: the whole address counts.
    NavigateAndShow(first, text::us(server_.url("/other").toString()));
    ASSERT_TRUE(showsAddress(first, server_.url("/other")));
    link("BtnXRate")->click();
    EXPECT_TRUE(showsAddress(first, exchange));

    // Closed by the user, the slot is free and the next click opens a new window.
    first->closeWindow();
    ASSERT_TRUE(waitFor([&] { return window_->ToolWindow(0) == nullptr; }));
    link("BtnXRate")->click();
    BrowserWindow *second = window_->ToolWindow(0);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(showsAddress(second, exchange));

    // The route page without a stored map x: the map options only. It is not sent anywhere else
    // once open.
    state_.Data.Settings.MyX.clear();
    link("BtnRoad")->click();
    BrowserWindow *road = window_->ToolWindow(3);
    ASSERT_NE(road, nullptr);
    ASSERT_TRUE(waitFor([&] { return !server_.hits("/map/index.jsp").empty(); }, 10000));
    const auto hit = server_.hits("/map/index.jsp").front();
    EXPECT_EQ(hit.params.find("map_type")->second, "TYPE_SKYVIEW");
    EXPECT_EQ(hit.params.find("target")->second, "car");
    EXPECT_EQ(hit.params.count("sX"), 0u);

    // The exit asks every tools window to quit.
    window_->ExitProgram();
    EXPECT_TRUE(waitFor([] { return Registry::instance().topLevelWindows().isEmpty(); }));
}

TEST_F(MainFramePages, TheLockPageCarriesOnlyAVideoId)
{
    // The program's page template holds the id where the video goes.
    ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
    std::vector<std::string> lines;
    ASSERT_TRUE(LoadResourceImage(resources::Kind::TXT, "YOUTUBE_SCRIPT", lines));
    resources::closeBundle();
    QString bundled;
    for (const auto &l : lines)
        bundled += QString::fromStdString(l) + "\n";
    EXPECT_TRUE(LockPageHtml(bundled, "abc_DEF-123").contains("/embed/abc_DEF-123?"));

    // In the page engine, with a page that reaches nothing outside.
    const QString pageTemplate =
        QStringLiteral("<html><body bgcolor=\"#000000\"><embed src=\"%1/embed/%s\" type=\"text/html\"></body></html>")
            .arg(QString::fromStdString(origin()));
    QWidget cover;
    cover.resize(400, 300);
    auto view = MakeWebLockVideoView(&cover);
    cover.show();
    auto *page = qobject_cast<BrowserWindow *>(view->Widget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), "YouTubePlayer");
    int loads = 0;
    QObject::connect(page, &BrowserWindow::loadFinished, [&](bool) { ++loads; });

    view->ShowPage(LockPageHtml(pageTemplate, "abc_DEF-123"));
    ASSERT_TRUE(waitFor([&] { return loads >= 1; }, 10000));
    EXPECT_EQ(pageValue(page, "document.querySelector('embed').getAttribute('src')"),
              QString::fromStdString(origin()) + "/embed/abc_DEF-123");
    view->StopVideo();
    EXPECT_TRUE(waitFor([&] {
        return pageValue(page, "document.querySelector('embed').getAttribute('src')") == "about:blank";
    }));

    // An id with markup gives the black page, and nothing of it runs.
    view->ShowPage(LockPageHtml(pageTemplate, "x\"><script>window.p=1</script>"));
    ASSERT_TRUE(waitFor([&] { return loads >= 2; }, 10000));
    EXPECT_EQ(pageValue(page, "document.querySelectorAll('embed').length"), "0");
    EXPECT_EQ(pageValue(page, "typeof window.p"), "undefined");
    EXPECT_EQ(pageValue(page, "document.body.getAttribute('bgcolor')"), "#0");
    view->StopVideo(); // nothing to stop: no harm
}
