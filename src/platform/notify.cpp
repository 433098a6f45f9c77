/*
 * Asks the desktop's notification service over D-Bus to show a text, waits for the answer and
 * keeps the id it returns. The next call passes that id back, which is how one notification takes
 * the place of another.
 */
#include "platform/notify.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr const char *Service = "org.freedesktop.Notifications";
constexpr const char *Path = "/org/freedesktop/Notifications";

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

bool DesktopNotifier::show(const QString &title, const QString &text, int timeoutMs)
{
    // interface() is null without a connection, so it is tested before use. A failed query yields
    // false as its value and counts as no service.
    if (!bus_.isConnected() || !bus_.interface() ||
        !bus_.interface()->isServiceRegistered(QString::fromLatin1(Service)).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                                       QString::fromLatin1(Service), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QStringLiteral("Mirellon") << static_cast<uint>(lastId_) << QString() << title << text << QStringList()
         << QVariantMap() << timeoutMs;
    // Blocks the caller for up to 2000 ms. An error, a timeout or an answer of another type makes
    // the reply invalid, and lastId_ then keeps its old value.
    const QDBusReply<uint> reply = bus_.call(call, QDBus::Block, 2000);
    if (!reply.isValid())
        return false;
    lastId_ = reply.value();
    return true;
}
