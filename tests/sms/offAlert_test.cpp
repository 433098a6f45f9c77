/*
 * Runs the pop-up closer and the dialog finder against real browser windows fed by a local page
 * server. Both watchers work in timed passes, emit passDone after each pass and finished at the
 * end, then delete themselves. The tests count those signals and use them to open a pop-up or
 * dialog at a chosen pass. Windows and the pop-up allow list live in the shared Registry, so the
 * fixture resets them after each test.
 */
#include "sms/offAlert.h"
#include "sms/removeAlert.h"

#include "fakes/fake_page_server.h"
#include "fakes/page_wait.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

using namespace browser;
using fakes::runOneAndWait;
using fakes::waitFor;

namespace {

// Passes a few milliseconds apart instead of seconds; the tests steer by the pass signals.
constexpr int kPass = 10;

// GoogleTest builds a new fixture for each test, so the server member exists before SetUp and is
// not shared between tests.
class PopupCloserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes::useTestProfile();
        Registry::instance().allowList().add("127.0.0.1");
    }
    void TearDown() override
    {
        // The allow list belongs to the Registry singleton and outlives the fixture; without this
        // the added host would carry over into later tests.
        Registry::instance().allowList() = PopupAllowList();
        fakes::closeAllWindows();
    }

    // Fatal assertions need a void function, so a failure is only recorded here and null may be
    // returned; callers assert on the result before using it.
    BrowserWindow *open(const std::string &path)
    {
        BrowserWindow *w = fakes::openAndWait(server.url(path));
        EXPECT_NE(w, nullptr) << path;
        return w;
    }

    // Opens the notice pop-up from the opener page and waits until it shows its address.
    BrowserWindow *popUp(BrowserWindow *opener)
    {
        BrowserWindow *popup = nullptr;
        // Connected before the action runs, because the window may be added while the action is
        // still in progress. The lambda writes to a local by reference, so the connection has to
        // be cut before this function returns.
        auto c = QObject::connect(&Registry::instance(), &Registry::windowAdded, [&](BrowserWindow *w) { popup = w; });
        EXPECT_TRUE(runOneAndWait(opener->document(), Action::call("openPopup", {"/popup/notice"})).ok());
        QObject::disconnect(c);
        EXPECT_TRUE(popup && waitFor([&] { return popup->address().path() == "/popup/notice"; }));
        return popup;
    }

    fakes::FakePageServer server;
};

// Ends a watch still running when a test leaves early, so it cannot call into the test's dead locals.
struct EndAtExit {
    explicit EndAtExit(QObject *o) : object(o) {}
    // A watcher that already freed itself has cleared the QPointer, and deleting null does
    // nothing, so the guard works for both early and normal exits.
    ~EndAtExit() { delete object.data(); }
    QPointer<QObject> object;
};

// Totals over a whole watch: closed adds up the windows closed in each pass, not just those of the
// last one.
struct Watch {
    int passes = 0;
    int closed = 0;
    bool finished = false;
};

// The caller owns the result and must keep it alive while the watcher can still emit, since both
// lambdas hold its raw address. Connect before returning to the event loop, or early passes go
// uncounted.
Watch *watch(TOffAlertThread *t)
{
    auto *w = new Watch;
    QObject::connect(t, &TOffAlertThread::passDone, [w](int, int closed) {
        ++w->passes;
        w->closed += closed;
    });
    QObject::connect(t, &TOffAlertThread::finished, [w] { w->finished = true; });
    return w;
}

TEST_F(PopupCloserTest, AnAddressThatNeverShowsEndsTheWatchAfterTenPasses)
{
    BrowserWindow *opener = open("/popup/opener");
    ASSERT_TRUE(opener);
    QPointer<TOffAlertThread> t = new TOffAlertThread(server.url("/popup/notice").toString(), kPass);
    EndAtExit end(t);
    std::unique_ptr<Watch> w(watch(t));
    ASSERT_TRUE(waitFor([&] { return w->finished; }));
    EXPECT_EQ(w->passes, 10);
    EXPECT_EQ(w->closed, 0);
    // Deletion comes separately from the finished signal, so it needs its own wait.
    EXPECT_TRUE(waitFor([&] { return t.isNull(); })); // it freed itself
    EXPECT_TRUE(Registry::instance().windows().contains(opener));
}

TEST_F(PopupCloserTest, APopupThatShowsInTheThirdPassIsClosedAndTheWatchEnds)
{
    BrowserWindow *opener = open("/popup/opener");
    ASSERT_TRUE(opener);
    QPointer<BrowserWindow> popup;
    // Only the path: a part of the address is enough.
    auto *t = new TOffAlertThread("/popup/notice", kPass);
    EndAtExit end(t);
    std::unique_ptr<Watch> w(watch(t));
    QObject::connect(t, &TOffAlertThread::passDone, [&](int passesLeft, int) {
        // The signal counts down from ten: the first pass reports 10 and the second 9. Opening the
        // pop-up here makes the third pass the first that can see it, hence the expected count of
        // 3.
        if (passesLeft == 9) // after the second pass: the next one runs once this returns
            popup = popUp(opener);
    });
    ASSERT_TRUE(waitFor([&] { return w->finished; }));
    EXPECT_EQ(w->passes, 3);
    EXPECT_EQ(w->closed, 1);
    // Closed: out of the registry (the object itself stays blank until its opener goes).
    EXPECT_TRUE(waitFor([&] { return popup.isNull() || popup->isClosed(); }));
    EXPECT_FALSE(Registry::instance().windows().contains(popup.data()));
    EXPECT_TRUE(Registry::instance().windows().contains(opener));
}

// Four windows besides the opener cover the cases: two pop-ups at the watched address, one
// top-level window at another address, and one view inside a widget that shows the watched address
// yet must survive.
TEST_F(PopupCloserTest, EveryMatchingWindowOfAPassIsClosedButNoEmbeddedViewOrOtherWindow)
{
    BrowserWindow *opener = open("/popup/opener");
    ASSERT_TRUE(opener);
    QPointer<BrowserWindow> first = popUp(opener);
    QPointer<BrowserWindow> second = popUp(opener);
    BrowserWindow *other = open("/form");
    QWidget form;
    auto *embedded = new BrowserWindow(&form);
    ASSERT_TRUE(fakes::loadAndWait(embedded, server.url("/popup/notice")));

    auto *t = new TOffAlertThread(server.url("/popup/notice").toString(), kPass);
    EndAtExit end(t);
    std::unique_ptr<Watch> w(watch(t));
    ASSERT_TRUE(waitFor([&] { return w->finished; }));
    // Both pop-ups are open before the watch starts, so a single pass must take both; stopping at
    // the first match would give closed as 1.
    EXPECT_EQ(w->passes, 1);
    EXPECT_EQ(w->closed, 2);
    EXPECT_TRUE(waitFor([&] { return (first.isNull() || first->isClosed()) && (second.isNull() || second->isClosed()); }));
    const auto windows = Registry::instance().windows();
    EXPECT_TRUE(windows.contains(opener));
    EXPECT_TRUE(windows.contains(other));
    EXPECT_TRUE(windows.contains(embedded));
}

TEST_F(PopupCloserTest, FindDialogAnswersThePageDialogOfItsCaption)
{
    BrowserWindow *w = open("/dialogs");
    ASSERT_TRUE(w);
    ASSERT_TRUE(runOneAndWait(w->document(), Action::call("warn", {"보안문자가 틀렸습니다"})).ok());
    ASSERT_EQ(w->openDialogs().size(), 1);

    // Another caption leaves the page's message alone and gives up after its passes.
    QPointer<TFindDialog> other = new TFindDialog("보안 경고", false, kPass);
    EndAtExit endOther(other);
    int otherPasses = 0;
    // Starts as true so that the later false proves the finished handler ran and copied the
    // result.
    bool otherFound = true;
    QObject::connect(other, &TFindDialog::passDone, [&] { ++otherPasses; });
    // Found is copied while the signal is being delivered, because the finder is gone by the time
    // the wait below ends.
    QObject::connect(other, &TFindDialog::finished, [&] { otherFound = other->Found; });
    ASSERT_TRUE(waitFor([&] { return other.isNull(); }));
    EXPECT_EQ(otherPasses, 10);
    EXPECT_FALSE(otherFound);
    EXPECT_EQ(w->openDialogs().size(), 1);

    QPointer<TFindDialog> find = new TFindDialog(QString::fromUtf8(kPageDialogCaption), false, kPass);
    EndAtExit end(find);
    int passes = 0;
    bool found = false;
    QObject::connect(find, &TFindDialog::passDone, [&] { ++passes; });
    QObject::connect(find, &TFindDialog::finished, [&] { found = find->Found; });
    ASSERT_TRUE(waitFor([&] { return find.isNull(); }));
    EXPECT_TRUE(found);
    // The dialog was already open, so the first pass answers it and no further pass follows.
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(w->openDialogs().isEmpty());
}

// The other window's dialog has the same caption and is open from the start. A finder that ignored
// its window argument would answer that one in the first pass and stop with passes at 1, which the
// final check rejects.
TEST_F(PopupCloserTest, FindDialogGivenAWindowAnswersOnlyThatWindowsDialog)
{
    BrowserWindow *mine = open("/dialogs");
    BrowserWindow *other = open("/dialogs");
    ASSERT_TRUE(mine && other);
    ASSERT_TRUE(runOneAndWait(other->document(), Action::call("warn", {"다른 창"})).ok());
    QPointer<TFindDialog> find = new TFindDialog(QString::fromUtf8(kPageDialogCaption), false, kPass, mine);
    EndAtExit end(find);
    int passes = 0;
    QObject::connect(find, &TFindDialog::passDone, [&] {
        // Equality rather than a lower bound raises the message once only, even if more passes
        // follow.
        if (++passes == 3)
            runOneAndWait(mine->document(), Action::call("warn", {"내 창"}));
    });
    ASSERT_TRUE(waitFor([&] { return find.isNull() || find->Found; }));
    EXPECT_EQ(other->openDialogs().size(), 1) << "another window's dialog stays";
    EXPECT_TRUE(waitFor([&] { return mine->openDialogs().isEmpty(); }));
    EXPECT_GE(passes, 3);
}

// The second constructor argument, true, lifts the ten-pass limit. The question is raised from the
// handler of pass 12, so pass 13 is the first able to find it, and the exact count shows that the
// finder neither gave up nor missed a pass.
TEST_F(PopupCloserTest, FindDialogWaitingForeverOutlastsItsPassesUntilTheDialogShows)
{
    BrowserWindow *w = open("/dialogs");
    ASSERT_TRUE(w);
    QPointer<TFindDialog> find = new TFindDialog(QString::fromUtf8(kPageDialogCaption), true, kPass);
    EndAtExit end(find);
    int passes = 0;
    bool found = false;
    QObject::connect(find, &TFindDialog::passDone, [&] {
        if (++passes == 12) // past the ten passes of a watch that does not wait forever
            runOneAndWait(w->document(), Action::call("ask", {"전송할까요?"}));
    });
    QObject::connect(find, &TFindDialog::finished, [&] { found = find->Found; });
    ASSERT_TRUE(waitFor([&] { return find.isNull(); }));
    EXPECT_TRUE(found);
    EXPECT_EQ(passes, 13);
    EXPECT_TRUE(w->openDialogs().isEmpty());
}

} // namespace
