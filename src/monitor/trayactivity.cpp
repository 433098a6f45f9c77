/*
 * Turns named resource pictures into frames and steps the tray icon through them on a timer;
 * whether that timer runs is the only record of activity being on. Frames are loaded before the
 * switch to on, as ShowBusy does, and switching off drops them, so a later start has to load them
 * again.
 */
#include "monitor/trayactivity.h"

#include "core/messageids.h"
#include "core/progress.h"
#include "core/skin.h"

#include <QPixmap>
#include <QTimer>

QImage LoadTrayFrame(std::string_view name)
{
    QImage picture;
    if (!LoadResourcePng(name, picture))
        return {};
    return TrayFrame(picture);
}

QImage TrayFrame(const QImage &source)
{
    // ARGB32 makes each pixel one 32-bit value with alpha, which the cast of a scan line to QRgb
    // below depends on.
    QImage picture = source.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = TrayFrameKeyColour;
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((row[x] & 0xFFFFFF) == key)
                row[x] = 0;
    }
    return picture;
}

TTrayActivity::TTrayActivity(TrayIconView &tray, MediaPlayer &player, QObject *parent)
    : QObject(parent), CycleTimer(new QTimer(this)), tray_(tray), player_(player)
{
    CycleTimer->setInterval(TrayFrameMs);
    connect(CycleTimer, &QTimer::timeout, this, &TTrayActivity::CycleTick);
    HideProgress = [] { ::HideProgress(); };
    StopSound = [this] {
        player_.SetLoop(false);
        player_.Stop();
    };
}

void TTrayActivity::SetFrames(const std::vector<std::string> &names)
{
    ImageBusy.clear();
    for (const auto &name : names)
        ImageBusy.push_back(LoadTrayFrame(name));
    frame_ = 0;
    if (Cycling())
        showFrame();
}

void TTrayActivity::ShowBusy(const std::string &text)
{
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i)
        names.push_back("IMAGE_BUSY" + std::to_string(i));
    SetFrames(names);
    SetTrayActivity(true, text);
}

void TTrayActivity::SetTrayActivity(bool active, const std::string &text)
{
    if (active) {
        // A repeated call while cycling keeps the current frame and the timer's rhythm; just the
        // balloon is renewed.
        if (!Cycling()) {
            frame_ = 0;
            CycleTimer->start();
        }
        showFrame();
        if (!text.empty()) {
            Tag = 1;
            tray_.ShowTrayBalloon(QString::fromUtf8(ProgramTitle), QString::fromStdString(text),
                                  TrayBalloonTimeoutMs);
        }
        return;
    }
    if (HideProgress)
        HideProgress();
    if (StopSound)
        StopSound();
    CycleTimer->stop();
    ImageBusy.clear();
    frame_ = 0;
    tray_.SetTrayIcon(ProgramIcon);
    if (Tag == 1) {
        Tag = 0;
        tray_.HideTrayBalloon();
    }
    if (EnableMainControls)
        EnableMainControls(true);
}

bool TTrayActivity::Cycling() const
{
    return CycleTimer->isActive();
}

void TTrayActivity::CycleTick()
{
    // Must come before the modulo, which would divide by zero. With eight frames, index 7 is
    // followed by (7 + 1) % 8 = 0.
    if (ImageBusy.empty())
        return;
    frame_ = (frame_ + 1) % ImageBusy.size();
    showFrame();
}

void TTrayActivity::showFrame()
{
    if (frame_ < ImageBusy.size())
        tray_.SetTrayIcon(QIcon(QPixmap::fromImage(ImageBusy[frame_])));
}
