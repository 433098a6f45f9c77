#pragma once
// TFrmSMS: the window in which the user writes a text message, collects its recipients and sends it
// for free through a telecom portal account.
//
// Sending is the program's one send routine (PortalSmsSender); while the window is open the routine
// forwards the four driver events to it (SMSAvailable, SMSDisconnected, SMSStatus, SMSNotice), so
// that the window shows the connection state and sends a message that had to wait for a login.
//
// One press, one send: a press while a send of the routine or a login of this window is under way
// only says so in the status bar. A message waits for a login only when this window started that
// login for it; closing the window drops the wait, and only the driver's confirmation, taken by the
// send routine, records a send.

#include "controls/SkinForm.h"
#include "core/records.h"
#include "sms/senthistory.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

class PortalSmsSender;
class QAction;
class QCheckBox;
class QListWidget;
class QMenu;
class QMouseEvent;
class QTreeWidget;
class QLineEdit;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TAlignEdit;
class TEzBtn;
class THyperGrid;
class TMDTabSet;
class TPhoneEdit;
class TSMSObj;
class TStatusBar;
struct SmsSendState;
struct TDataStore;
namespace dt {
class Clock;
}

// One recipient of the window's list.
struct TSMSRecipient {
    FixedString<20> Name;   // empty when the number is unknown to the address book
    FixedString<20> Number; // digits only
};

// One person and one group of the address book, as the window shows them.
struct SmsPerson {
    std::string Id, Name, Mobile, Phone1, Phone2; // numbers as digits
};
struct SmsGroup {
    std::string Id, Name;
};

// What the window reads of the address book; the program block adapts the person and group store.
// Every function may be left empty (then there is nothing, or the button stays disabled).
struct SmsAddressBook {
    std::function<std::vector<SmsPerson>()> Persons;
    std::function<std::vector<SmsGroup>()> Groups;
    std::function<bool(const std::string &groupId, const std::string &personId)> IsMember;
    // The contact editor for an unknown number; true when it was confirmed, name: the person's name.
    std::function<bool(QWidget *owner, const std::string &number, std::string &name)> AddAsContact;
    // The address book window; true when it closed with OK.
    std::function<bool(QWidget *owner)> OpenAddressBook;
    // The contact statistics of the person; true when a message was taken from them: the person's
    // name, the message's number and its text.
    std::function<bool(QWidget *owner, const std::string &personId, std::string &name, std::string &phone,
                       std::string &text)>
        ShowStatistics;
};

// What the window works with. The program block gives it; every function may be left empty.
struct SmsWindowContext {
    TDataStore &Store;
    PortalSmsSender &Sender;
    SmsSendState &State;
    const dt::Clock &Clock;
    std::string Root; // the folder of "sent.dat" ("" for the current directory)
    PersonNameLookup PersonNameOfPhone;
    // The settings window on the tab (1: the free-SMS accounts); true when it closed with OK.
    // Empty: BtnConfigure stays disabled.
    std::function<bool(QWidget *owner, int tab)> ShowSettings;
    SmsAddressBook Book;
};

class TFrmSMS : public TSkinForm {
    Q_OBJECT

public:
    static constexpr int MaxContentLength = 200; // characters of the memo
    static constexpr int MaxRows = 10;

    explicit TFrmSMS(SmsWindowContext context, QWidget *owner = nullptr);
    ~TFrmSMS() override;

    // Adds a recipient: the digits of number, which must begin with "01" and have at least 9 digits
    // and must not be listed yet. An empty name is looked up in the address book.
    bool AddRecipient(const std::string &name, const std::string &number);
    // The grid from the recipient list.
    void RefreshRecipients();
    const RecordList<TSMSRecipient> &Recipients() const { return recipients_; }
    void SetContent(const std::string &text);

    // The forwarded driver events.
    void SMSAvailable(TSMSObj *driver, int count);
    void SMSDisconnected(TSMSObj *driver);
    void SMSStatus(TSMSObj *driver, const std::string &text);
    void SMSNotice(TSMSObj *driver, const std::string &text);

    // 1 go on with the current account, 0 a login was started, -1 there is no account.
    int EnsureSmsAccount();
    void ConnectSmsAccount(int index, bool force);
    void ShowSettings(int tab);

    // One tick of the clock (TmrApp).
    void TmrAppTimer();

    // The right-hand tabs: the address book and the sent messages.
    void SelectTabByCaption(const std::string &caption);
    void ShowSentTab();
    void ShowSentItems();
    void ShowSentText(int index);
    void ShowPersons(const std::string &filter, int tabIndex);
    void ShowPersonNumbers(int index);
    void AddSentRecipients(const TSentItem &entry, int &added);
    void ApplyAddressChanges();
    const RecordList<TSentItem> &SentItems() const { return sent_; }
    const std::vector<SmsPerson> &ShownPersons() const { return shown_; }
    // What a drop onto the recipient grid brings: the last sent entry, person or group pressed.
    enum class DragSource { None, Sent, Person, Group };
    void DropOnRecipients(DragSource source);

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createControls();
    void MmContentChange();
    void BtnSendClick();
    void BtnConnectClick();
    void BtnResetClick();
    void BtnSpecialClick();
    void BtnSendListClick();
    void BtnTakeDelClick();
    void BtnRowsClick();
    void CheckAllClick();
    void HygDataFixedCellClick(int col, int row);
    void HygDataSelectCell(int col, int row, bool &canSelect);
    void HygDataCellEdited(int col, int row);
    void HygDataRemoveClick(int row);
    bool HygDataDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected);
    void ToggleRowCheck(int row);
    void clearMarks();
    void removeRecipient(int index);
    // A send waits for the login of the account at index, started by this window.
    void waitForLogin(int index);
    // The wait ends; revert: the account's state goes back to what it was.
    void endWait(bool revert);
    bool sendUnderway() const;
    void setPanel(int panel, const std::string &text);
    void warn(const std::string &text);
    bool isKt() const;
    int rowsWanted() const;

    void createTabs();
    // The tabs' share of the event filter; true when the event was taken.
    bool tabEvent(QObject *watched, QEvent *event);
    void MDTabSetTabSelected(int index, bool selected);
    void HygPhoneFixedCellClick(int col, int row);
    bool HygPhoneDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected);
    void HygPhoneClick(int col, int row);
    void HygPhoneMousePress(QMouseEvent *event);
    void BtnCopyClick();
    void BtnDelClick();
    void EdContentChange();
    void BtnSearchClick();
    void LbContentPick();
    void BuildGroupTree();
    void TVGroupClick();
    void MenuAddClick();
    void EdPeopleChange();
    void BtnFindClick();
    void LbSuggestPick();
    void BtnAddrAddClick();
    void BtnAddressClick();
    void BtnGraphClick();
    void sortPersons();
    void fillMembers();
    void startDrag(DragSource source, QWidget *from);
    std::string personNameOf(const std::string &number) const;

    RecordList<TSentItem> sent_;
    std::vector<bool> sentMarks_;
    int sentSort_[5] = {1, 1, 1, 1, 1};
    std::vector<SmsPerson> persons_; // the address book as last read
    std::vector<SmsPerson> shown_;
    std::string filter_;
    int memberSort_ = 1;
    int dragSent_ = -1;
    int dragPerson_ = -1;
    QPoint pressAt_;
    QWidget *pressed_ = nullptr;
    QImage listPicture_;

    SmsWindowContext ctx_;
    RecordList<TSMSRecipient> recipients_;
    std::vector<bool> marks_;
    int nameSort_ = 1;
    bool connectTried_ = false;
    bool changing_ = false;
    int waitingAccount_ = -1; // the account whose login a send waits for
    int waitingPrevState_ = 0;
    QImage check_, checkClick_, remove_;

    QFrame *PnlSend = nullptr;
    QFrame *PnlEtc = nullptr;
    QLabel *LblSMS = nullptr;
    QPlainTextEdit *MmContent = nullptr;
    QLabel *LblLong = nullptr;
    QPushButton *BtnReset = nullptr;
    QPushButton *BtnSpecial = nullptr;
    QLabel *LblSender = nullptr;
    TPhoneEdit *EdSender = nullptr;
    TEzBtn *BtnSendList = nullptr;
    QPushButton *BtnSend = nullptr;
    QLabel *LblCapture = nullptr;
    QPushButton *BtnTakeDel = nullptr;
    QCheckBox *CheckAll = nullptr;
    THyperGrid *HygData = nullptr;
    QLabel *LblRows = nullptr;
    TAlignEdit *EdRows = nullptr;
    QPushButton *BtnRows = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnConnect = nullptr;
    QPushButton *BtnConfigure = nullptr;
    TMDTabSet *MDTabSet = nullptr;
    QFrame *PnlAddress = nullptr;
    QFrame *PnlSent = nullptr;
    THyperGrid *HygPhone = nullptr;
    QCheckBox *ChkAllPhone = nullptr;
    QPlainTextEdit *MmText = nullptr;
    QLabel *LblLength = nullptr;
    QLineEdit *EdContent = nullptr;
    QPushButton *BtnSearch = nullptr;
    QListWidget *LbContent = nullptr;
    QPushButton *BtnCopy = nullptr;
    QPushButton *BtnDel = nullptr;
    QTreeWidget *TVGroup = nullptr;
    QMenu *PopupTree = nullptr;
    QAction *MenuAdd = nullptr;
    TMDTabSet *NameTabSet = nullptr;
    QLineEdit *EdPeople = nullptr;
    QPushButton *BtnFind = nullptr;
    QListWidget *LbSuggest = nullptr;
    THyperGrid *HygMember = nullptr;
    QFrame *PnlPerson = nullptr;
    QLabel *LblName = nullptr;
    QPushButton *BtnAddrAdd = nullptr;
    QPushButton *BtnGraph = nullptr;
    QPushButton *BtnAddress = nullptr;
    TStatusBar *StatusBar = nullptr;
    QTimer *TmrApp = nullptr;
};

// Replaces the memo's text by its first SelStart characters, text and the rest; the caret stays.
void InsertAtCaret(QPlainTextEdit *memo, const QString &text);

// Opens the window modally; a number adds its recipient (a name without a number adds nothing),
// a text goes into the memo.
void ShowSMSForm(QWidget *owner, const SmsWindowContext &context, const std::string &name = {},
                 const std::string &number = {}, const std::string &text = {});
// The same with lines "number=name".
void ShowSMSFormForList(QWidget *owner, const SmsWindowContext &context, const std::vector<std::string> &list,
                        const std::string &text = {});
