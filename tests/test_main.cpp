#include <gtest/gtest.h>

#include "platform/appguard.h"
#include "platform/browser.h"
#include "platform/dialogs.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

// A test that ends the application's event loops (QCoreApplication::exit or quit outside a running
// exec) makes every later modal dialog and wait return at once. After each test an event loop must
// still run: the test that broke it is named and fails, and the loops are made to run again so
// the tests after it are judged on their own.
class EventLoopCheck : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        if (loopRuns()) return;
        std::fprintf(stderr, "%s.%s ended the application's event loops\n", test.test_suite_name(), test.name());
        broken_ = true;
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec(); // its end lets event loops run again
    }
    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        if (broken_) std::fprintf(stderr, "a test ended the application's event loops (see above)\n");
    }

    static bool loopRuns()
    {
        QEventLoop loop;
        bool ran = false;
        QTimer::singleShot(0, &loop, [&] {
            ran = true;
            loop.exit(0);
        });
        loop.exec();
        return ran;
    }

public:
    bool broken_ = false;
};

} // namespace

// One runner for everything; GUI tests need the application object. It is the program's own
// guarded application, so an exception escaping an event handler becomes a recorded message box.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // WebEngine needs its settings before the application object exists.
    browser::prepareEnvironment();
    GuardedApplication app(argc, argv);
    // A dialog that no test scripted never waits for a person: it fails the running test.
    dialogs::setUnansweredHandler([](const std::string &what) { ADD_FAILURE() << what; });
    ::testing::InitGoogleTest(&argc, argv);
    auto *check = new EventLoopCheck; // owned by the listener list
    ::testing::UnitTest::GetInstance()->listeners().Append(check);
    const int result = RUN_ALL_TESTS();
    return check->broken_ ? 1 : result;
}
