#pragma once
// The tray's activity display: the tray icon cycling through the frames of ImageBusy every
// 400 ms, with a balloon telling what goes on, and its end.
//
// The main window owns one TTrayActivity and gives it its tray icon through TrayIconView (over
// QSystemTrayIcon) and the sound player. Every window with a long operation goes through the
// main window's SetTrayActivity and ShowBusy, which end up here.

#include "platform/media.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

// What the activity display does with the tray icon.
class TrayIconView {
public:
    virtual ~TrayIconView() = default;
    virtual void SetTrayIcon(const QIcon &icon) = 0;
    virtual void ShowTrayBalloon(const QString &title, const QString &text, int timeoutMs) = 0;
    virtual void HideTrayBalloon() = 0;
};

inline constexpr int TrayFrameMs = 400;
inline constexpr int TrayBalloonTimeoutMs = 10000;
// The colour that is transparent in the tray frames.
inline constexpr unsigned TrayFrameKeyColour = 0xFF00FF;

// A picture as a tray frame: pixels of the key colour become transparent.
QImage TrayFrame(const QImage &picture);
// A PNG of the resource bundle as a tray frame; a missing picture gives an empty (null) frame.
QImage LoadTrayFrame(std::string_view name);

class TTrayActivity : public QObject {
    Q_OBJECT

public:
    TTrayActivity(TrayIconView &tray, MediaPlayer &player, QObject *parent = nullptr);

    // The icon the tray shows while nothing goes on (the program's icon).
    QIcon ProgramIcon;
    // The frames the tray icon cycles through.
    std::vector<QImage> ImageBusy;
    // 1 while a balloon shown by SetTrayActivity is up.
    int Tag = 0;
    // The timer of the frames (TrayFrameMs); its ticks call CycleTick.
    QTimer *CycleTimer;

    // Run by SetTrayActivity off, in this order after the progress window is gone and the sound
    // stopped. HideProgress defaults to the shared progress window's; StopSound to loop mode off
    // and stop on the player; EnableMainControls to nothing.
    std::function<void()> HideProgress;
    std::function<void()> StopSound;
    std::function<void(bool enabled)> EnableMainControls;

    // On: the tray icon cycles through ImageBusy (the first frame at once); with a text a balloon
    // "Mirellon" shows it for 10 s and Tag becomes 1. Off: the progress window is hidden, the
    // sound stops, cycling stops and the frames are dropped, the tray shows ProgramIcon again, a
    // balloon shown here is hidden, and the main controls are enabled again.
    void SetTrayActivity(bool active, const std::string &text);
    // The eight frames "IMAGE_BUSY0" .. "IMAGE_BUSY7", then activity on with the text.
    void ShowBusy(const std::string &text);
    // Replaces ImageBusy with the pictures of the names (PNG).
    void SetFrames(const std::vector<std::string> &names);

    bool Cycling() const;
    // The frame shown now (an index into ImageBusy).
    std::size_t Frame() const { return frame_; }
    // Shows the next frame.
    void CycleTick();

private:
    void showFrame();

    TrayIconView &tray_;
    MediaPlayer &player_;
    std::size_t frame_ = 0;
};
