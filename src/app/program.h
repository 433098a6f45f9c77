#pragma once
// The program block's wiring: the web-services client with its Daum and Google operations, the
// main window and the connection window, put together over one state. The program runs exactly
// this, and so do the tests that run the program whole.

#include "addressbook/addressstore.h"
#include "app/windowhooks.h"
#include "addressbook/googlesync.h"

#include "addressbook/heis.h"
#include "calendar/calendardata.h"
#include "core/programstart.h"
#include "sms/sms.h"
#include "sms/smssend.h"

#include <functional>
#include <memory>

class HttpClient;
class MediaPlayer;
class TDaumCafeOps;
class TFrmMain;
class TFrmNavigate;
class QWidget;
class TGoogleCalendarOps;
class TGoogleContactsOps;
class TNavigateClient;
class TraceRequests;
class GooglePlanView;
class QtStepClock;
struct TAppState;
namespace dt {
class Clock;
}

struct ProgramOptions {
    // The clients of the web-services client (operations and token requests; the deletes at
    // exit); null: made from the installation's settings.
    std::unique_ptr<HttpClient> Http;
    std::unique_ptr<HttpClient> Sms;
    // The alarm sound's player; null: the real one.
    std::unique_ptr<MediaPlayer> Player;
    // Makes the main window over the state with the player; null: a plain TFrmMain, shown.
    std::function<std::unique_ptr<TFrmMain>(TAppState &, std::unique_ptr<MediaPlayer>)> MakeMainWindow;
    // False: no connection window; whoever runs the program then plays the sign-in (the Daum
    // operations' SignIn steps) itself.
    bool ConnectionWindow = true;
    // False: no Google calendar view (a run that plays no Google sign-in); the start-up then goes
    // on past stage 0 by itself.
    bool CalendarView = true;
    // Ends the program (the exit, and closing the connection window before both sign-ins);
    // null: the application's event loop ends with code 0.
    std::function<void()> EndProgram;
};

class TProgram : public ProgramParts {
public:
    // Creates the client, its operations and the two windows (the connection window hidden).
    // Throws what the main window's creation throws.
    TProgram(TAppState &state, ProgramOptions options);
    ~TProgram() override;
    TProgram(const TProgram &) = delete;
    TProgram &operator=(const TProgram &) = delete;

    TAppState &State() const { return state_; }
    // The local schedule and the holidays, loaded before the first stage.
    CalendarData &Calendar() { return calendar_; }
    // The persons and groups, loaded at stage 0.
    AddressBook &Book() { return book_; }
    TNavigateClient &Client() const { return *client_; }
    TDaumCafeOps &DaumOps() const { return *daumOps_; }
    TGoogleCalendarOps &CalendarOps() const { return *calendarOps_; }
    TFrmMain &MainWindow() const { return *main_; }
    // Null when the options asked for none.
    TFrmNavigate *ConnectionWindow() const { return connection_.get(); }

    // The end of the program, as the exit and the connection window call it.
    void EndProgram();
    // Stage 0: the address book from its files, with the owner's entry from the settings.
    void LoadAddressBook();
    // The address book window, modal over owner (null: the main window), with the Google Contacts
    // exchange; true when it closed with OK.
    bool OpenAddressBook(QWidget *owner = nullptr);
    // The SMS window, modal over the main window, with a recipient and a text when given.
    void OpenSmsWindow(const std::string &name = {}, const std::string &number = {}, const std::string &text = {});
    // What the SMS window works with: the send routine, the address book, the settings window.
    SmsWindowContext SmsWindowContextOf();
    // The statistics window of the person (the SMS window's statistics button opens it), modal over
    // owner, on the address book and the history folders of the home folder. True when a message
    // was taken: the person's name, the message's number and its text are in name, phone and text.
    bool ShowContactStatistics(QWidget *owner, const std::string &personId, std::string &name, std::string &phone,
                               std::string &text);
    // Stage 4: the schedule window over the local schedule, hidden.
    QWidget *CreateScheduleWindow(TFrmMain &main);
    // The settings window, modal over the main window on the tab; true after OK. The drivers'
    // events go back to the send routine afterwards.
    bool ShowSettings(int tab);
    // The send routine of the portal SMS, bound to the drivers' events; it writes to the main
    // window's status bar and records the sends in the home folder.
    PortalSmsSender &SmsSender() { return *smsSender_; }
    SmsSendState &SmsState() { return smsState_; }

    // The program's windows by name with the routines that open them, for the traced run's
    // window hooks; a window added to the program adds its line in FillWindowOpeners.
    const WindowOpeners &Windows() const { return windows_; }

private:
    void WireSmsSender();
    void FillWindowOpeners();

    TAppState &state_;
    std::function<void()> end_;
    // The clock of the schedule reminders in a traced run that moves it (TraceClockOffsetSeconds);
    // kept before the main window, so that it outlives the ticker that reads it.
    std::unique_ptr<dt::Clock> reminderClock_;
    CalendarData calendar_;
    AddressBook book_;
    // Made in this order and destroyed in the reverse one: the windows go before the operations
    // they call, the operations before the client.
    std::unique_ptr<TNavigateClient> client_;
    std::unique_ptr<TDaumCafeOps> daumOps_;
    std::unique_ptr<TGoogleCalendarOps> calendarOps_;
    std::unique_ptr<TGoogleContactsOps> contactsOps_;
    std::unique_ptr<GooglePlanView> calendarView_;
    std::unique_ptr<TFrmNavigate> connection_;
    std::unique_ptr<TFrmMain> main_;
    // The send routine goes before the main window it writes to.
    std::unique_ptr<QtStepClock> smsClock_;
    SmsSendState smsState_;
    std::unique_ptr<PortalSmsSender> smsSender_;
    std::unique_ptr<TraceRequests> traceRequests_;
    WindowOpeners windows_;
};

// The address book's link to the contacts operations of the client; endBusy ends the busy tray
// animation and the progress window.
GoogleContactsLink MakeContactsLink(TNavigateClient &client, TGoogleContactsOps &ops, std::function<void()> endBusy);

// The history folders of root (the home folder; empty: the current directory) for the statistics
// window: the sent history's reader, the entries in the order of the index.
HistoryReader HistoryFolderReader(std::string root);

// The builder RunProgram takes: a TProgram with the default options.
ProgramBuilder DefaultProgram();
// The portal drivers of the program, on the program's own browser windows and step timers.
SmsDriverFactory PortalDrivers(TAppState &state);
