/*
 * Checks in-process window messaging: a window registers a class name, a caption and a handler,
 * gets a handle, and can then be found, sent to or posted to. A send runs the handler before it
 * returns, while a posted message waits until fakes::runPending lets it be delivered. Most tests
 * give their windows a recorder that appends to one shared log, so the order of deliveries across
 * windows can be compared as a single list.
 */
#include "platform/messages.h"

#include "fakes/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <string>
#include <vector>

using namespace messages;

namespace {

struct Received {
    std::string window;
    unsigned msg;
    WParam wParam;
    LParam lParam;
    friend bool operator==(const Received &, const Received &) = default;
};

// Lets GoogleTest print a mismatch readably, for example main:5169(1,2).
std::ostream &operator<<(std::ostream &os, const Received &r)
{
    return os << r.window << ":" << r.msg << "(" << r.wParam << "," << r.lParam << ")";
}

// The log is held by reference and has to outlive the window, so the tests declare it before their
// windows. The name and result are copied.
Handler recorder(std::vector<Received> &log, const std::string &name, LResult result = 0)
{
    return [&log, name, result](unsigned msg, WParam w, LParam l) {
        log.push_back({name, msg, w, l});
        return result;
    };
}

TEST(Messages, FindWindowByClassAndCaption)
{
    std::vector<Received> log;
    MessageWindow main("TFrmMain", "Mirellon", recorder(log, "main"));
    MessageWindow plan("TFrmGooglePlan", "구글캘린더", recorder(log, "plan"));
    MessageWindow otherMain("TFrmMain", "Other", recorder(log, "other"));

    // Class and caption must match in full and in case, and an empty class finds nothing even with
    // an empty caption. A default handle, whose id is 0, stands for not found.
    struct Case {
        const char *className;
        const char *caption;
        WindowHandle expected;
    } cases[] = {
        {"TFrmMain", "Mirellon", main.handle()},
        {"TFrmMain", "Other", otherMain.handle()},
        {"TFrmMain", "", main.handle()}, // any caption: the first registered
        {"TFrmGooglePlan", "구글캘린더", plan.handle()},
        {"TFrmGooglePlan", "Mirellon", {}},
        {"TFrmMai", "Mirellon", {}},
        {"tfrmmain", "Mirellon", {}},
        {"", "", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindWindow(c.className, c.caption).id, c.expected.id) << c.className << " / " << c.caption;

    main.setCaption("Mirellon - 잠금");
    EXPECT_EQ(FindWindow("TFrmMain", "Mirellon").id, 0u);
    EXPECT_EQ(FindWindow("TFrmMain", "Mirellon - 잠금"), main.handle());
    EXPECT_EQ(Caption(main.handle()), "Mirellon - 잠금");
}

TEST(Messages, OwnerDestructionEndsTheWindow)
{
    std::vector<Received> log;
    auto *owner = new QObject;
    const WindowHandle h = RegisterWindow(owner, "TFrmAddress", "주소록", recorder(log, "address"));
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(FindWindow("TFrmAddress"), h);

    // Accepted because the window still exists; it comes up for delivery after the owner is gone
    // and must then be dropped.
    ASSERT_TRUE(PostMessage(h, WM_USER + 160));
    delete owner;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(FindWindow("TFrmAddress").isNull());
    EXPECT_FALSE(SetCaption(h, "x"));

    // A new window of the same class gets a new handle; the old message and handle do not reach it.
    MessageWindow again("TFrmAddress", "주소록", recorder(log, "again"));
    // If the handle were reused, the message still queued for the old window would reach the new
    // one.
    EXPECT_NE(again.handle(), h);
    fakes::runPending();
    EXPECT_EQ(SendMessage(h, WM_USER + 161), 0);
    EXPECT_FALSE(PostMessage(h, WM_USER + 162));
    fakes::runPending();
    EXPECT_TRUE(log.empty());
}

TEST(Messages, PostIsQueuedInOrderAndNeverReentrant)
{
    std::vector<Received> log;
    MessageWindow a("A", "", recorder(log, "a"));
    bool inHandler = false;
    bool reentered = false;
    // Declared before it is filled so that the handler can capture it by reference and post to its
    // own window.
    std::unique_ptr<MessageWindow> b;
    b = std::make_unique<MessageWindow>("B", "", [&](unsigned msg, WParam w, LParam l) -> LResult {
        reentered = reentered || inHandler;
        inHandler = true;
        log.push_back({"b", msg, w, l});
        if (msg == 1) {
            // Posted to itself from inside its handler: must come after what is already queued.
            PostMessage(b->handle(), 4, 40, -40);
            // Had the post run the handler at once, message 4 would now be the last entry.
            if (log.back().msg != 1) reentered = true;
        }
        inHandler = false;
        return 0;
    });

    // Needs more than 32 bits, so a parameter cut to 32 bits on its way through the queue would
    // show.
    const std::intptr_t big = std::intptr_t(1) << 40;
    ASSERT_TRUE(PostMessage(b->handle(), 1, 10, -10));
    ASSERT_TRUE(PostMessage(a.handle(), 2, big, -big));
    ASSERT_TRUE(PostMessage(b->handle(), 3, 30, 0));
    EXPECT_TRUE(log.empty()) << "a post must not call the handler";

    fakes::runPending();
    const std::vector<Received> expected = {
        {"b", 1, 10, -10}, {"a", 2, big, -big}, {"b", 3, 30, 0}, {"b", 4, 40, -40}};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(reentered);

    // Queued for a window that is gone at delivery: dropped, the rest still arrives.
    log.clear();
    ASSERT_TRUE(PostMessage(b->handle(), 5));
    ASSERT_TRUE(PostMessage(a.handle(), 6));
    b.reset();
    fakes::runPending();
    EXPECT_EQ(log, (std::vector<Received>{{"a", 6, 0, 0}}));
}

TEST(Messages, SendCallsDirectlyAndReturnsTheResult)
{
    std::vector<Received> log;
    // 77 tells the handler's own result from the 0 that a send to no window returns.
    MessageWindow w("TFrmMain", "Mirellon", recorder(log, "main", 77));
    EXPECT_EQ(SendMessage(w.handle(), 5169, 1, 2), 77);
    EXPECT_EQ(log, (std::vector<Received>{{"main", 5169, 1, 2}}));
    EXPECT_EQ(SendMessage(WindowHandle{}, 5169), 0);
}

TEST(Messages, HandlerMayDestroyItsOwnWindow)
{
    // The handler deletes its owner while it runs; what it captured must stay alive until it returns.
    struct Probe {
        explicit Probe(bool *flag) : destroyed(flag) {}
        ~Probe() { *destroyed = true; }
        bool *destroyed;
    };
    bool probeDestroyed = false;
    bool aliveAtReturn = false;
    auto probe = std::make_shared<Probe>(&probeDestroyed);
    auto *owner = new QObject;
    const WindowHandle h = RegisterWindow(owner, "TFrmHi", "", [owner, probe, &aliveAtReturn, &probeDestroyed](unsigned, WParam, LParam) -> LResult {
        delete owner;
        aliveAtReturn = !probeDestroyed && probe->destroyed != nullptr;
        return 5;
    });
    // Leaves the handler's copy as the last owner, so the flag is set when the handler's captures
    // are released, which must be after it returns and not during delete owner.
    probe.reset();

    EXPECT_EQ(SendMessage(h, 5170), 5);
    EXPECT_TRUE(aliveAtReturn);
    EXPECT_TRUE(probeDestroyed);
    EXPECT_FALSE(IsWindow(h));
}

} // namespace
