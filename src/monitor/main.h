#pragma once
// TFrmMain: the window that lives for the whole run, sits in the tray and carries the alarm
// engine. The decisions live in TMonitorSequencer (stages and polls) and TAppTicker (TmrApp);
// this window wires them to its timers, its controls, the tray and the web-services client.
//
// It registers as ("TFrmMain", "Mirellon") with the window messages; every message it receives
// goes to the sequencer. It owns the alert output: the sound player, the tray activity over its
// tray icon, and TAlertOutput with the popups and the SMS to oneself. The program block gives it
// the state, the web-services client's operations and the parts other windows add (calendar view,
// schedule window, account manager, the end of the program); what it tells outward are signals.
// Its controls are its own; tests find them by object name.
//
// The frame is its own too: the skin with the window buttons (moving and resizing through the
// resize manager), the top row that opens the other windows, the tools menu PnlMenu with its seven
// page windows, the settings entry ShowSettings, and the screen lock (ChkLock): the window
// maximised under the cover PnlCover with the lock page, the program's other windows hidden until
// the unlock dialog is answered with the stored Google password.

#include "online/daumops.h"
#include "monitor/alertoutput.h"
#include "monitor/alerts.h"
#include "monitor/apptimer.h"
#include "monitor/hi.h"
#include "monitor/mainframe.h"
#include "monitor/mainviews.h"
#include "monitor/sequencer.h"
#include "monitor/trayactivity.h"
#include "platform/media.h"
#include "platform/messages.h"
#include "platform/notify.h"

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class IdleSource;
class SizingGrip;
class TEzBtn;
class TImage;
class TGoogleCalendarOps;
namespace browser {
class BrowserWindow;
}
class TNavigateClient;


// Told once, in the status line, when a sound cannot be played; alerts come without sound.
inline constexpr const char *NoSoundOutputText = "알림 소리를 낼 수 없습니다. 알림은 소리 없이 보여드립니다.";

// Texts of the tray.
inline constexpr const char *TrayBalloonText = "무료문자로 보내주는 내다음카페 소식";
inline constexpr int TrayBalloonMs = 10000;


class TFrmMain : public QWidget, public MonitorOps, public AppTickOps, public MonitorTimers, public TrayIconView {
    Q_OBJECT

public:
    static constexpr int DesignWidth = 1032;
    static constexpr int DesignHeight = 619;

    // What other windows add to the main window. Each may stay empty; the window then does the
    // plain thing noted beside it.
    struct Parts {
        std::function<void()> LoadAddressBook;       // nothing
        std::function<bool()> OpenCalendarView;      // none: start-up goes on
        std::function<void()> CloseCalendarView;     // nothing
        std::function<QWidget *(TFrmMain *)> CreateScheduleWindow; // none: start-up goes on
        // Alert popups, sound and SMS of one evaluation; empty: the alert output (an SMS that
        // cannot be handed over is reported).
        std::function<void(const AlertResult &)> ShowAlerts;
        // The Daum account manager, opened with its top left corner at the point (global); true
        // when it was confirmed. Without it BtnId does nothing.
        std::function<bool(QPoint at)> EditDaumAccounts;
        // Shows the connection window (the first showing while Google is not signed in).
        std::function<void()> ShowConnectionWindow;
        // The windows of the top row and the tray menu; without one its button and menu item stay
        // disabled, with a tooltip. OpenSmsWindow opens the SMS window with no recipient and no
        // text; ShowSettings shows the settings window modally on the tab (0: the user's own
        // information, 1: the free-SMS accounts) and returns when it is closed.
        std::function<void()> OpenAddressBook;
        std::function<void()> OpenSmsWindow;
        std::function<void(int tab)> ShowSettings;
        // Points the portal drivers' events at the main window again (after the settings window).
        std::function<void()> BindSmsEvents;
        // Posts the one-line memo to the cafe's memo board (BtnWrite); WM_MEMO_WRITTEN tells it is
        // done. Without it BtnWrite stays disabled.
        std::function<void(const std::string &cafeCode, const std::string &text)> WriteMemo;
        // The help on the SMS to oneself, when ChkSMS is checked before it was read; empty: nothing.
        std::function<void()> ShowInfoSms;
        // Ends the program once the exit has saved; empty: the application's event loop ends
        // with code 0.
        std::function<void()> EndProgram;
        // The send routine of the portal SMS (recipients, sender, text, when, show busy); true when
        // the send was taken. Empty: nothing can be sent.
        std::function<bool(const std::vector<std::string> &, const std::string &, const std::string &, double, bool)>
            SendPortalSms;
    };

    // The window plays through a TMediaPlayer, or through the player given.
    explicit TFrmMain(TAppState &state, std::unique_ptr<MediaPlayer> player = nullptr, QWidget *parent = nullptr);
    ~TFrmMain() override;

    Parts Hooks;
    // Makes the lock screen's video view inside the cover; empty: the program's browser view.
    std::function<std::unique_ptr<LockVideoView>(QWidget *cover)> MakeLockVideoView;
    // Whether the desktop has a tray to hide into; empty: asks the desktop.
    std::function<bool()> TrayAvailable;
    // The client's Daum operations; not owned. Without one, reads do not start (and their waits
    // run out).
    void SetDaumClient(DaumClientOps *client) { client_ = client; }
    // The web-services client and its calendar operations; not owned, both or none. With them
    // the alert sound lies in the client's data folder and the SMS to oneself is posted to the
    // calendar; without them an SMS cannot be sent (and that is reported).
    void SetWebClient(TNavigateClient *client, TGoogleCalendarOps *calendar);

    TMonitorSequencer &Sequencer() { return *sequencer_; }
    TAppTicker &Ticker() { return *ticker_; }
    TAlertOutput &Output() { return *output_; }
    TMainViews &Views() { return *views_; }
    TTrayActivity &Tray() { return *tray_; }
    MediaPlayer &Player() { return *player_; }
    messages::WindowHandle Handle() const { return handle_; }

    QPointer<QWidget> ScheduleWindow; // TFrmSchedule once created
    std::string AlertSoundPath;        // also the alert output's, from stage 0 on
    std::vector<std::string> SongList; // "name=video id"
    std::string DocumentsFolder;       // "Mirellon" in the user's documents folder
    int FirstAlimiShown = -1;          // first notification and article of the last evaluations
    int FirstArticleShown = -1;

    // Tray activity (TTrayActivity): cycling icon frames and a balloon; off also hides the
    // progress window, stops the sound and enables the main controls again.
    void SetTrayActivity(bool active, const std::string &text) override;
    void ShowBusy(const std::string &text) override;
    bool TrayCycling() const;
    // WM_POPUP_CLOSED: the alert output frees the slot; the tray activity ends when it says so.
    void PopupClosed(int slot, const QWidget *popup) override;
    void EnableMainControls(bool enabled);
    // The portal SMS of every window that sends to other people (Hooks.SendPortalSms).
    bool SendPortalSms(const std::vector<std::string> &recipients, const std::string &sender,
                       const std::string &text, double when = 0, bool showBusy = true);
    // Panels 1 (free count) and 2 (connection and send status) of the status bar, after the clock.
    void SetStatusPanel(int panel, const std::string &text);

    // The exit: the exit flag, timers and tray off, the saving part, the end of the program.
    void ExitProgram();

    // The settings window on a tab, with TmrApp off meanwhile; afterwards the poll interval and the
    // portal drivers' events are taken up again and the main controls come on.
    void ShowSettings(int Tab);
    // The unlock dialog; true when the typed password is the stored Google password (exactly).
    bool AskUnlock();
    // The lock page with the video, or black for an id that is not a video id (or none).
    void LoadLockVideo(const std::string &VideoId);
    void StopLockVideo();
    // Shows the page in the tools window of the slot: an open window of the slot is reused (and
    // sent to the page when navigateIfDifferent and it shows another address), else a window
    // showing the page, else a new one.
    void OpenToolPage(int Slot, const std::string &Url, bool NavigateIfDifferent);
    browser::BrowserWindow *ToolWindow(int slot) const;
    // The program's windows the lock has hidden, shown again at unlocking.
    std::vector<QPointer<QWidget>> LockHidden;
    // The end of the desktop session asks the program to save: it saves and goes on, as the
    // session may still be cancelled.
    void SaveForSessionEnd();

signals:
    // The views: references into freed lists, lists after a reading, one board's articles.
    void articlesFreed();
    void boardsFreed();
    void readingShown();
    void boardArticlesRead(int boardIndex);
    // The Daum account list changed: the connection window copies it.
    void accountsEdited();
    // ChkLock changed: the lock screen follows.
    void lockChanged(bool locked);
    // The selected lock-screen song is wanted, right after locking.
    void lockSongWanted();
    // The saving part of the exit routine runs (once, at exit or at the end of the session).
    void savingAtExit();
    // One evaluation of the alerts is done (before its output is shown).
    void alertsEvaluated(const AlertResult &result);

public:

    // ---- MonitorOps ----
    void LoadAddressBook() override;
    void FetchAlertSound() override;
    void ShowAccounts(const std::vector<std::string> &ids, int selected) override;
    void SelectAccount(int index) override;
    void EnableAccountList(bool enabled) override;
    bool OpenCalendarView() override;
    void CloseCalendarView() override;
    bool ShowScheduleWindow() override;
    void EvaluateAlerts() override;
    void ShowOpenPanel() override;
    void ReadFavoriteCafes() override;
    void ReadBoards(int cafeIndex) override;
    void ReadAlimis() override;
    void ReadRecentArticles(int cafeIndex) override;
    void ReadBoardArticles(int cafeIndex, int boardIndex) override;
    void SwitchDaumAccount(int accountIndex) override;
    void ShowProgress(const std::string &text, int position, int total) override;
    void ArticlesFreed() override;
    void BoardsFreed() override;
    void ShowMemoBoards(const std::vector<std::string> &names) override;
    void LoadBoardSelection() override;
    void ShowReadingResult() override;
    void BoardArticlesRead(int boardIndex) override;
    void EnableMemoWrite() override;
    void ScheduleClosed() override;
    void ShowMainWindow() override;
    void AccountsEdited() override;
    void ReportError(const std::string &text) override;

    // ---- AppTickOps ----
    void SetClockText(const std::string &text) override;
    bool Locked() const override;
    void LockScreen() override;
    void LoadLockSong() override;
    // A popup that moves a start-up stage on is shown as
    // Sequencer().AwaitPopup(ShowInfoPopup(...)).
    TFrmHi *ShowInfoPopup(const std::string &title, bool autoClose, const std::vector<std::string> &lines) override;

    // ---- TrayIconView (TrayIcon) ----
    void SetTrayIcon(const QIcon &icon) override;
    void ShowTrayBalloon(const QString &title, const QString &text, int timeoutMs) override;
    void HideTrayBalloon() override;

    // ---- MonitorTimers (TmrRead, TmrApp, TmrWatch) ----
    void SetEnabled(MonitorTimer timer, bool enabled) override;
    bool Enabled(MonitorTimer timer) const override;
    void StartWatch(int ms) override;
    void StopWatch() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // FormResize.
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void createChrome();
    void createToolsMenu();
    void createCover();
    void showResizePictures(bool maximised);
    void toggleToolsMenu();
    // FormResize's placing of the skin, the window buttons and the panels.
    void placeFrame();
    void chkLockChanged(bool locked);
    void applyLock(bool locked);
    void hideProgramWindows();
    void showProgramWindows();
    void roadClicked();
    // The video id of CbSongs' item; empty without one.
    std::string lockSongId(int index) const;
    void createTray();
    void loadSongList();
    // The switches, lists and alerted items to disk; may run again.
    void saveState();
    // The end of the run, once: saveState, the schedule window closed, the alert sound removed,
    // then the queued SMS-to-self events deleted.
    void finishOnce();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void createOutput();
    void createViews();
    void showAlerts(const AlertResult &result);
    // Enables a control of a window or action that exists (on), else disables it with a tooltip.
    void offerOnly(QWidget *control, bool available, bool enabled);
    // What the engine is reading, in the tray's tooltip and the status line; empty: nothing.
    void showReadingStatus(const std::string &text);
    // What the exit may prune the alerted-items file against.
    PruneScope pruneScope() const;
    DaumClientOps *client(const char *operation);

    // Components.
    QSystemTrayIcon *TrayIcon = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *MenuOpen = nullptr, *MenuCal = nullptr, *MenuAddr = nullptr, *MenuSMS = nullptr, *MenuEnv = nullptr,
            *MenuUrl = nullptr, *MenuExit = nullptr;
    QTimer *TmrApp = nullptr;
    QTimer *TmrRead = nullptr;
    QTimer *TmrWatch = nullptr;   // watchdog of the waits of the engine
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusClock = nullptr; // panel 0
    QPushButton *BtnCalendar = nullptr, *BtnAddress = nullptr, *BtnSMS = nullptr, *BtnConfigure = nullptr,
                *BtnId = nullptr, *BtnExit = nullptr, *BtnWrite = nullptr, *BtnApply = nullptr;
    QComboBox *CbIdList = nullptr;
    QComboBox *CbSongs = nullptr;
    QComboBox *CbCafe = nullptr;
    QCheckBox *ChkSchedule = nullptr, *ChkLock = nullptr, *ChkPopup = nullptr, *ChkSound = nullptr, *ChkSMS = nullptr;
    QFrame *PnlOpen = nullptr;
    QFrame *PnlMain = nullptr;
    TImage *ImgBack = nullptr;
    TEzBtn *BtnMini = nullptr, *BtnResize = nullptr, *BtnClose = nullptr;
    TEzBtn *BtnOpen = nullptr; // opens and closes the tools menu
    QLabel *LblDaum = nullptr, *LblSchedule = nullptr, *LblLock = nullptr;
    QFrame *PnlMenu = nullptr;
    TImage *ImgMenu = nullptr, *ImgNight = nullptr;
    TEzBtn *BtnCloseMenu = nullptr;
    std::vector<QPushButton *> toolButtons_; // the links and BtnEnv, for the hover captions
    QFrame *PnlCover = nullptr;
    QLabel *LblLockWarning = nullptr;
    std::unique_ptr<LockVideoView> lockView_;
    std::array<QPointer<browser::BrowserWindow>, ToolWindowCount> ToolWindows;
    QLineEdit *EdInclude = nullptr, *EdExclude = nullptr, *EdWriter = nullptr, *EdBoard = nullptr;


    TAppState &state_;
    messages::WindowHandle handle_;
    std::unique_ptr<IdleSource> idle_;
    std::unique_ptr<TMonitorSequencer> sequencer_;
    std::unique_ptr<TAppTicker> ticker_;
    std::unique_ptr<AlertStore> alertStore_;
    DaumClientOps *client_ = nullptr;
    TNavigateClient *webClient_ = nullptr;
    TGoogleCalendarOps *calendar_ = nullptr;
    QIcon programIcon_;
    // Destroyed in the reverse order: the output (with its popups) before the tray activity, both
    // before the player they use.
    std::unique_ptr<MediaPlayer> player_;
    std::unique_ptr<TTrayActivity> tray_;
    std::unique_ptr<TAlertOutput> output_;
    std::unique_ptr<TMainViews> views_;
    SizingGrip *sizeGrip_ = nullptr; // detached at exit
    bool openPanelShown_ = false;    // PnlOpen is shown from stage 5 on
    bool shownOnce_ = false;
    bool finished_ = false;
    // The notifications of each account's last completed reading in this run, by Daum id.
    std::map<std::string, RecordList<TAlimiRec>> alimisByAccount_;
    bool reporting_ = false;    // an error box is open
    bool soundFailureTold_ = false;
    bool pollAfterBox_ = false; // TmrRead is armed once the box is closed
    QString trayToolTip_;
    DesktopNotifier notifier_;
};
