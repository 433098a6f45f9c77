#pragma once
// Desktop notifications (the tray's balloons). Where the desktop offers the notification service
// (org.freedesktop.Notifications on the session bus), a new notification replaces the previous one
// of the program instead of piling up beside it; elsewhere the caller shows its tray balloon.

#include <QDBusConnection>
#include <QString>

#include <cstdint>

class DesktopNotifier {
public:
    // The notifications go over this bus (the session bus by default).
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    // Shows title and text for timeoutMs, in place of the one shown before. False when the desktop
    // has no notification service (nothing was shown).
    bool show(const QString &title, const QString &text, int timeoutMs);

    // The id of the notification shown last; 0 before the first.
    std::uint32_t lastId() const { return lastId_; }

private:
    QDBusConnection bus_;
    std::uint32_t lastId_ = 0;
};
