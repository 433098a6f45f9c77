#pragma once
// TFrmEnv: the modal settings window ("환경설정") with its three tabs: the user's own data (phone
// numbers, address with its map position, the alarm sound, the automatic lock, the start with the
// desktop session), the telecom portal accounts, and the Google account with the Daum poll period.
//
// Nothing is written before OK: the window edits copies (the account rows) and the settings file,
// the shared account list and the autostart entry change only on OK; Close discards. A login started
// from the account grid, and the disconnects of deleted accounts, act on the shared drivers at once.
// While the window is open it takes over OnAlarm, OnStatus and OnError of the four drivers; it gives
// them up (empty) when it goes, and the opener binds them again.

#include "controls/SkinForm.h"
#include "core/data.h"
#include "sms/smssend.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class IniFile;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QWidget;
class StepClock;
class TAlignEdit;
class THyperGrid;
class TMDTabSet;
class TPhoneEdit;
class TStatusBar;
namespace browser {
class BrowserWindow;
}

// One row of the account grid: a copy of a portal account and whether a login started from the
// window runs for it.
struct TAccountRow {
    bool Connecting = false;
    TSMSAccount Account;
};

// The names of the portals in the account grid, by kind; empty for another kind.
std::string PortalNameOfKind(int kind);
// The kind of a portal name; -1 for an unknown name.
int PortalKindOfName(const std::string &name);

// Finds the coordinates of an address: (address, longitude, latitude, map y, map x) -> found.
using EnvGeocoder = std::function<bool(const std::string &address, std::string &longitude,
                                           std::string &latitude, std::string &y, std::string &x)>;

// Coordinates found for an address while the window was open (the map lookup).
struct TLocatedAddress {
    std::string Address;
    std::string Longitude;
    std::string Latitude;
    std::string X;
    std::string Y;
};

// The values of the window's first and third tabs as OK takes them.
struct TEnvEdits {
    std::string MyPhone;   // as typed; stored as its digits
    std::string CellPhone;
    std::string Address;
    bool AlarmSound = true;
    bool AutoLock = true;
    bool AutoExe = false;
    std::string GoogleId;
    std::string GooglePw;
    std::string Period; // minutes, as typed
};

// The poll period of a typed text: a number below 2, or no number, gives 2.
int PollPeriodOf(const std::string &text);

// Puts the edits into the store's settings and writes their keys (personal values enciphered):
// phone numbers as digits, an empty field clearing its value; the address with the coordinates of
// the map lookup when they were found for this text, the stored ones when neither the text changed
// nor they are missing, otherwise those the geocoder finds (none when it finds nothing); the Google
// id with the mail suffix when it has no "@"; the period (PollPeriodOf). False when the file could
// not be written.
bool SaveEnvSettings(TDataStore &store, IniFile &ini, const TEnvEdits &edits,
                     const std::optional<TLocatedAddress> &located, const EnvGeocoder &geocode);

// Replaces SmsAccountList with the rows that have a user id and a password, in row order (State and
// driver kept), and writes them ("SMS"/"Count", "Account%d"). The send routine's current account is
// pointed at the new record of its driver (or nothing). False when the file could not be written.
bool SaveAccountRows(TDataStore &store, SmsSendState &send, IniFile &ini, const std::vector<TAccountRow> &rows);

// What the settings window works with besides the store; each may stay empty.
struct EnvWindowParts {
    // Writes or removes the autostart entry; empty: the desktop's autostart folder for the
    // running program.
    std::function<bool(bool on)> SetAutoStart;
    // Looks an address up; empty: the Daum local service of the installation.
    EnvGeocoder Geocode;
    // Opens a portal's page for the site column; empty: a browser window of the program.
    std::function<void(const std::string &url)> OpenPage;
    // The timer of the map lookup; empty: a timer of the window.
    StepClock *Clock = nullptr;
};

class TFrmEnv : public TSkinForm {
    Q_OBJECT

public:
    using Parts = EnvWindowParts;

    static constexpr int ClientWidth = 567;
    static constexpr int ClientHeight = 322;

    TFrmEnv(TDataStore &store, SmsSendState &send, Parts parts = {}, QWidget *owner = nullptr);
    ~TFrmEnv() override;

    // Selects a tab (0 own data, 1 portal accounts, 2 Google and Daum) as a click on it does.
    void SelectTab(int index);

    // The account rows as the grid shows them.
    const std::vector<TAccountRow> &AccountRows() const { return AccountRows_; }
    bool ConnectBusy() const { return ConnectBusy_; }
    TSMSObj *ConnectDriver() const { return ConnectDriver_; }
    bool MapPageReady() const { return MapPageReady_; }
    browser::BrowserWindow *MapBrowser() const { return MapBrowser_; }
    // The coordinates found by the map lookup, for the address text they belong to.
    const std::optional<TLocatedAddress> &Located() const { return located_; }

    // The driver events while the window is open.
    void AccountAlarm(TSMSObj *sender, int newAvailable);
    void AccountStatus(TSMSObj *sender, const std::string &statusText);
    void AccountError(TSMSObj *sender, const std::string &statusText);
    // Index of the first row whose kind is served by the driver; -1 when none.
    int FindAccountRow(const TSMSObj *driver) const;

    // The map lookup's steps (the map button, a completed page load, the timer's tick).
    void BtnMapClick();
    void MapDocumentComplete();
    void TimerTick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class PasswordDelegate;
    class ServerDelegate;
    friend class PasswordDelegate;
    friend class ServerDelegate;

    void createControls();
    void placeControls();
    void loadValues();
    void bindDriverEvents(bool on);

    void MDTabSetTabSelected(int index);
    bool EdCellExit();
    void EdAddressChange();

    // The account grid.
    void FillAccountRow(int i);
    void RefreshAccountGrid();
    void HygSMSCellEdited(int col, int row);
    void AddAccountFromRow(int row);
    void ServerChosen(int row, const QString &name);
    void PasswordEdited(int row, const std::string &password);
    void ConnectRow(int row);
    void OpenSite(int row);
    void DisconnectCurrentDriver();
    void ToggleRowCheck(int row);
    void CheckAllClick();
    void BtnDelClick();
    void BtnAddClick();
    void SwapRows(int a, int b);
    void GridEnter();
    bool kindTaken(int kind, int exceptRow) const;
    std::string rowPassword(int row) const;

    void BtnOkClick();
    EnvGeocoder geocoder() const;
    void startTimer();
    void stopTimer();
    void readMapForm();

    TDataStore &store_;
    SmsSendState &send_;
    Parts parts_;
    std::string caption_ = "환경설정";

    std::vector<TAccountRow> AccountRows_;
    // Passwords typed into grid rows that hold no account yet, by grid row.
    std::vector<std::pair<int, std::string>> newRowPasswords_;
    bool ConnectBusy_ = false;
    TSMSObj *ConnectDriver_ = nullptr;
    int DragRow_ = -1;
    bool dragging_ = false;
    QPoint dragStart_;
    QPointer<browser::BrowserWindow> MapBrowser_;
    bool MapPageReady_ = false;
    std::optional<TLocatedAddress> located_;
    TLocatedAddress mapAddress_; // the address the map page was given, with what is known of it
    std::unique_ptr<StepClock> ownClock_;
    StepClock *clock_ = nullptr;
    unsigned long long timer_ = 0;
    bool timerOn_ = false;
    unsigned long long formPoll_ = 0;
    bool formPollOn_ = false;
    int filling_ = 0;

    TMDTabSet *MDTabSet = nullptr;
    QWidget *PnlMain = nullptr;
    QWidget *PnlMyInfo = nullptr;
    QWidget *PnlSMS = nullptr;
    QWidget *PnlPortal = nullptr;
    TPhoneEdit *EdMyPhone = nullptr;
    TPhoneEdit *EdCell = nullptr;
    QLineEdit *EdAddress = nullptr;
    QToolButton *BtnMap = nullptr;
    QCheckBox *ChkSound = nullptr;
    QCheckBox *ChkAutoLock = nullptr;
    QCheckBox *ChkWindow = nullptr;
    QLineEdit *EdGoogle = nullptr;
    QLineEdit *EdGooglePw = nullptr;
    TAlignEdit *EdPeriod = nullptr;
    QToolButton *BtnDel = nullptr;
    QToolButton *BtnAdd = nullptr;
    QCheckBox *CheckAll = nullptr;
    TStatusBar *StatusBar = nullptr;
    THyperGrid *HygSMS = nullptr;
    QToolButton *BtnOk = nullptr;
    std::vector<QPixmap> images_;
    QPixmap checkOn_, checkOff_;
};
