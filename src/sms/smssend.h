#pragma once
// The one send routine of the portal SMS, with the handling of the portal accounts.
//
// Every window that sends a message to other people calls SendPortalSms. The routine trims the text
// for the current portal, uses the connected account or logs one in, hands the message to the driver
// and, when the driver confirms, records the send in "sent.dat" and the history folder "smsout".
// Every send ends exactly once: confirmed, failed (the driver's error, a write that failed) or timed
// out on the step clock; the pending values are cleared then, so the next send starts afresh.
//
// The routine owns no window: what it shows goes through SmsSendUi, which the program block points at
// the main window; message boxes go through MessageBox.

#include "core/smsdriver.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

class StepClock;
struct TDataStore;
struct TSMSAccount;
namespace dt {
class Clock;
}

// The state of the send in progress. The program block owns it.
struct SmsSendState {
    std::string PendingSmsSender;              // as the caller gave it
    std::string PendingSmsText;                // after TrimSmsText
    std::vector<std::string> PendingRecipients; // empty: no send pending
    TSMSObj *CurrentSmsDriver = nullptr;
    const TSMSAccount *CurrentAccount = nullptr; // the account the current driver was logged in with
    bool Dispatched = false; // handed to the driver; only its confirmation or an error ends it now
};

// The forwarded driver events of the SMS window while it is open.
struct SmsWindowEvents {
    std::function<void(TSMSObj *driver, int available)> SMSAvailable;
    std::function<void(TSMSObj *driver)> SMSDisconnected;
    std::function<void(TSMSObj *driver, const std::string &text)> SMSStatus;
    std::function<void(TSMSObj *driver, const std::string &text)> SMSNotice;
};

// What the routine shows on the main window. Every part may be left empty.
struct SmsSendUi {
    std::string Caption = "Mirellon";                         // caption of its message boxes
    std::function<void(int panel, const std::string &)> SetStatusPanel; // panels 1 and 2 of the status bar
    std::function<void(bool on, const std::string &)> SetTrayActivity;
    std::function<void(const std::string &)> ShowProgress;
    std::function<void()> HideProgress;
    std::function<void(const std::string &)> ShowBusy;
    // The tray frames of a send (SmsBusyFrames), set before the tray activity goes on.
    std::function<void(const std::vector<QImage> &)> SetBusyFrames;
    std::function<void(bool)> EnableMainControls;
    std::function<void(int tab)> ShowSettings;
    std::function<void(const std::string &)> ShowInfoPopup;
    std::function<void()> BringToFront;
};

// The text rule of the driver: SK Telecom turns every line break (CRLF, LF, CR) into one blank, the
// others turn CRLF and CR into LF; the text is cut to 140 CP949 bytes for the KT drivers and to 80
// otherwise, never inside a character. False (text untouched, *error set) when the text holds a
// character CP949 cannot hold.
bool TrimSmsText(const TDataStore &store, const TSMSObj *driver, std::string &text, std::string *error = nullptr);

// The two 16 x 16 tray frames of a send: the envelope, the 11 x 7 area at (3, 4) of the picture, at
// (3, 3) in the first frame and at (3, 5) in the second, on a transparent ground (the light grey
// 242, 242, 242 of the frames is their transparent colour).
std::vector<QImage> SmsBusyFrames(const QImage &picture);

// At most this many recipients a send.
inline constexpr int MaxSmsRecipients = 10;
// A send, or a login a send waits for, that no driver event ends within this time fails. The drivers
// bound their own waits (a captcha gets five minutes); this catches a driver that never reports.
inline constexpr int SmsSendTimeoutMs = 600000;

class PortalSmsSender {
public:
    // root: the program's folder, where "sent.dat" and "smsout" are written.
    PortalSmsSender(TDataStore &store, SmsSendState &state, StepClock &clock, const dt::Clock &now, std::string root,
                    SmsSendUi ui = {});
    ~PortalSmsSender();
    PortalSmsSender(const PortalSmsSender &) = delete;
    PortalSmsSender &operator=(const PortalSmsSender &) = delete;

    // Points the four events of every driver of the store at this routine.
    void BindSmsEvents();

    // Starts a send. When and ShowBusy as the callers pass them (0, true). A call while a send is
    // pending is refused with a status text. Returns whether the send was taken (it ends later).
    bool SendPortalSms(const std::vector<std::string> &recipients, const std::string &sender,
                       const std::string &text, double when = 0, bool showBusy = true);

    // Logs in the account at index unless it is the connected current one.
    void ConnectSmsAccount(int index);
    // -1 no usable account (the caller stops), 0 the current account is connected and ready, 1 a login
    // was started (the send waits for it).
    int PickSmsAccount();
    // Hands the pending message to the current driver; false when the send ended here.
    bool DispatchSms();

    void SmsAccountAvailable(TSMSObj *driver, int newAvailable);
    void SmsAccountDisconnected(TSMSObj *driver);
    void SmsAccountStatus(TSMSObj *driver, const std::string &text);
    void SmsAccountNotice(TSMSObj *driver, const std::string &text);

    // The SMS window's handlers while it is open; empty ones when it closes.
    void SetSmsWindow(SmsWindowEvents events) { smsWindow_ = std::move(events); }
    SmsSendUi &Ui() { return ui_; }

    bool Pending() const { return !state_.PendingRecipients.empty(); }
    // Index in SmsAccountList of the account the driver serves: the current account when it is the
    // driver's, otherwise the first account of the driver; -1 when none.
    int AccountIndexOf(const TSMSObj *driver) const;

private:
    void SmsSendDone();
    void endSend(const std::string &status);
    void armTimeout();
    void stopTimeout();
    void setPanel(int panel, const std::string &text);
    void warn(const std::string &text);
    bool hasWindow() const;

    TDataStore &store_;
    SmsSendState &state_;
    StepClock &clock_;
    const dt::Clock &now_;
    std::string root_;
    SmsSendUi ui_;
    SmsWindowEvents smsWindow_;
    unsigned long long timeout_ = 0;
    bool timeoutArmed_ = false;
    std::string panel2_;
    std::vector<QImage> busyFrames_;
};
