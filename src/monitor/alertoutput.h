#pragma once
// The output of an alert: the alert popups and the information popups in the shared PopupSlots,
// their places on the screen, the looped sound and the tray animation while an alert is up, and
// the SMS to the user's own phone.
//
// The main window owns one TAlertOutput and routes to it:
//   - the popups of each evaluation and its SMS (ShowAlerts), and every ShowInfoPopup;
//   - WM_POPUP_CLOSED (PopupClosed): the slot is freed when the closing popup still holds it,
//     and the tray activity ends (sound and animation) only when no alert is left on the screen.
//
// Popup k of the run (both kinds counted) takes slot k mod 20. A newer alert popup with the same
// title replaces the older one; a popup still open in the slot taken next is closed when it is of
// the same kind, and keeps running, no longer registered, when it is of the other kind.
// A closed popup is freed.

#include "core/appstate.h"
#include "monitor/alerts.h"
#include "monitor/alertsms.h"
#include "platform/media.h"
#include "platform/messages.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <string>
#include <vector>

class TFrmHi;
class TFrmPopup;
class TPopupForm;
class TTrayActivity;

// The wake-up sound of reminders, beside the executable.
inline constexpr const char *WakeUpSoundFile = "mp3/wakeup.mp3";

class TAlertOutput : public QObject {
    Q_OBJECT

public:
    // The popups go into the slots; the switches default to the settings. The tray's StopSound
    // becomes this object's (the player's loop off and stop). All must outlive this object.
    TAlertOutput(TPopupSlots &popupSlots, const TSettings &settings, MediaPlayer &player, TTrayActivity &tray,
                 QObject *parent = nullptr);
    // Frees the popups still open, without notifying.
    ~TAlertOutput() override;

    // The main window, told of every popup's close (WM_POPUP_CLOSED, wParam the slot, lParam the
    // popup).
    messages::WindowHandle Notify;
    // Switches; by default the settings "Pop", "Sound" and "AlarmSound". The main window gives
    // its ChkPopup for PopupsOn.
    std::function<bool()> PopupsOn;
    std::function<bool()> SoundOn;
    std::function<bool()> AlarmSoundOn;
    // The alert sound ("find.mp3" of the data folder) and the wake-up sound.
    std::string AlertSoundPath;
    std::string WakeUpSoundPath = WakeUpSoundFile;
    // The screen's area (default: the primary screen without its panels) and a uniform random
    // number lo..hi (default: the global generator).
    std::function<QRect()> ScreenArea;
    std::function<int(int lo, int hi)> Uniform;
    // How link lines open their page (default: the popup's own, OpenInExplorer).
    std::function<void(const QString &address)> OpenLink;
    // How long a popup slides in.
    int SlideMs = 200;
    // Where the SMS to oneself goes, asked for at each SMS (account, time zone and clock as they
    // are then).
    std::function<AlertSmsRoute()> SmsRoute;

    // Popups opened so far in this run, both kinds.
    int PopupCounter = 0;

    // The alert popup (nothing at all while popups are off; returns null then).
    TFrmPopup *ShowAlertPopup(const std::string &title, const std::string &icon,
                              const std::vector<std::string> &lines);
    // The information popup; with lines they are shown, otherwise the title. Returns the popup
    // shown, or the open one with the same title (and, for an empty title, the same text), which
    // only comes to the front.
    TFrmHi *ShowInfoPopup(const std::string &title, bool autoClose, const std::vector<std::string> &lines);
    // The alert sound looped when the sound is on, the tray cycling between the picture icon
    // and "IMAGE_NULL" with a balloon of the text.
    void StartAlertSound(const std::string &text, const std::string &icon);

    // The popups of an evaluation, then its SMS when it is to be sent. Returns the SMS's error
    // text, empty when there was none (or no SMS).
    std::string ShowAlerts(const AlertResult &result);

    // WM_POPUP_CLOSED: frees the slot when the popup (null: whatever is registered there) still
    // holds it. True when the tray activity is to end: no alert popup and no popup playing a
    // sound is left open. Otherwise the sound of the newest of those plays on (when the closing
    // popup's sound was playing).
    bool PopupClosed(int slot, const QWidget *popup);

    // The popups still open, oldest first.
    std::vector<TPopupForm *> OpenPopups() const;
    // The popup whose sound plays, or null.
    TPopupForm *SoundOwner() const;

private:
    void place(TPopupForm *popup);
    void playLooped(const std::string &file, TPopupForm *owner);
    void stopSound();

    TPopupSlots &slots_;
    MediaPlayer &player_;
    TTrayActivity &tray_;
    std::vector<QPointer<TPopupForm>> popups_;
    QPointer<TPopupForm> soundOwner_;
};
