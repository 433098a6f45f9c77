#include <gtest/gtest.h>

#include <QApplication>

#include "platform/browser.h"

// One runner for everything; GUI tests need the application object.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // WebEngine needs its settings before the application object exists.
    browser::prepareEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
