#include <gtest/gtest.h>

#include "platform/appguard.h"
#include "platform/browser.h"
#include "platform/dialogs.h"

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
    return RUN_ALL_TESTS();
}
