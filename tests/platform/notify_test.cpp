// Desktop notifications over a private session bus with a notification service of the test's own.

#include "platform/notify.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Received {
    uint replaces;
    QString summary;
    QString body;
    int timeout;
};

// Plays the desktop's notification service. The class info gives the D-Bus interface name under
// which the exported slot is called, and Q_OBJECT in a source file needs the moc include at the
// end.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    std::vector<Received> received;

public slots:
    // The parameter types make up the D-Bus signature of the method, so the unused ones have to
    // stay.
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int timeout)
    {
        received.push_back({replaces, summary, body, timeout});
        // The entry is stored first, so the first new notification gets 41 + 1 = 42. A replacement
        // keeps the id it was given.
        return replaces ? replaces : 41 + static_cast<uint>(received.size());
    }
};

TEST(DesktopNotifier, ANewNotificationReplacesTheOneBeforeAndNoServiceMeansNone)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    ASSERT_FALSE(daemon.isEmpty()) << "dbus-daemon is installed by the project's scripts";
    QProcess bus;
    // --print-address=1 writes the bus address to standard output, where the test reads it;
    // --nofork keeps the daemon a child that can be terminated below.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    {
        // The inner block ends the connection object, the notifier and the service before the bus
        // connection is closed by name.
        QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("mirellon-notify-test"));
        ASSERT_TRUE(connection.isConnected());

        // No service yet: nothing is shown, and the caller falls back to its tray balloon.
        DesktopNotifier notifier(connection);
        EXPECT_FALSE(notifier.show(QStringLiteral("Mirellon"), QStringLiteral("없음"), 1000));

        FakeNotifications service;
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));

        EXPECT_TRUE(notifier.show(QStringLiteral("Mirellon"), QStringLiteral("카페 알림"), 10000));
        EXPECT_TRUE(notifier.show(QStringLiteral("Mirellon"), QStringLiteral("게시판 알림"), 10000));
        ASSERT_EQ(service.received.size(), 2u);
        // 0 asks for a new notification; the failed attempt above left no id to replace.
        EXPECT_EQ(service.received[0].replaces, 0u);
        EXPECT_EQ(service.received[0].body, QStringLiteral("카페 알림"));
        EXPECT_EQ(service.received[1].replaces, 42u) << "the second replaces the first";
        EXPECT_EQ(service.received[1].timeout, 10000);
        // A second new notification would have got 43.
        EXPECT_EQ(notifier.lastId(), 42u);
        connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("mirellon-notify-test"));
    bus.terminate();
    bus.waitForFinished(5000);
}

} // namespace

#include "notify_test.moc"
