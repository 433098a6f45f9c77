#pragma once
// A tray icon that shows nothing and records what it was given: for the activity display and the
// windows that drive it.

#include "monitor/trayactivity.h"

#include <QIcon>
#include <QString>

#include <vector>

namespace fakes {

class RecordingTray : public TrayIconView {
public:
    struct Balloon {
        QString title;
        QString text;
        int timeoutMs = 0;
    };

    void SetTrayIcon(const QIcon &icon) override { Icons.push_back(icon); }
    void ShowTrayBalloon(const QString &title, const QString &text, int timeoutMs) override
    {
        Balloons.push_back({title, text, timeoutMs});
        BalloonUp = true;
    }
    void HideTrayBalloon() override { BalloonUp = false; }

    // The icons in the order shown; the last one is showing.
    std::vector<QIcon> Icons;
    std::vector<Balloon> Balloons;
    bool BalloonUp = false;
};

} // namespace fakes
