/*
 * Edits the user's settings and portal accounts in a modal window with three tab panels and saves
 * them on OK. The window works on copies: loadValues fills the controls and AccountRows_ from the
 * store, and BtnOkClick writes them back through SaveEnvSettings and SaveAccountRows. Grid edits
 * run through the column delegates and HygSMSCellEdited into AccountRows_, from which the grid is
 * filled again. Logins started from a row report back through driver callbacks, and the map lookup
 * is a chain of timers and page calls that leaves its result in located_.
 */
#include "sms/env.h"

#include "controls/AlignEdit.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "controls/StatusBar.h"
#include "controls/uMDTabSet.h"
#include "core/uihelpers.h"
#include "core/webfetch.h"
#include "platform/autostart.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/text.h"
#include "sms/senthistory.h"
#include "sms/smsobj.h"

#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <algorithm>

namespace {

const char *const kCellLengthError = "전화 번호 길이 오류입니다.";
const char *const kBusyConnect = "현재 '%s' 사이트 접속중입니다.\r\n잠시후 접속시도해주시기 바랍니다.";
const char *const kTotalLeft = "전체 남은 문자: %s";
const char *const kDeleteOne = "'%s 계정'을 삭제하시겠습니까?";
const char *const kDeleteMany = "'%s개 계정'을 삭제하시겠습니까?";
const char *const kNoPassword = "'%s' 계정(%s)은 비밀번호가 없어 저장하지 않습니다.";
const char *const kNotSaved = "설정을 파일에 저장하지 못했습니다.";
const char *const kAutoStartFailed = "컴퓨터를 시작할 때 자동실행되도록 설정하지 못했습니다.";
const char *const kNotYet = "아직 쓸 수 없는 기능입니다.";
const char *const kMapPage = "/examples/maps/MissA/step1.php";
// What a password cell shows: the same for every password, so the display tells nothing of it.
const char *const kPasswordMask = "********";

constexpr unsigned FormColour = 15921906;
constexpr unsigned FocusedColour = 9436895;
// Shared by two waits: the delay before the map page is tried, or tried again, and the pause
// between two reads of its form.
constexpr int TimerMs = 1000;

// The values are the grid's column numbers, and createControls lists the widths and titles in the
// same order, so a new column has to go in at the same place in all three.
enum Column { ColCheck = 0, ColServer = 1, ColId = 2, ColPassword = 3, ColLeft = 4, ColConnect = 5, ColSite = 6 };

// The marker kept as the object of a checked row's cell (0, row).
int checkedMark = 1;

// Marks the grid as being filled by the window (nested fills count): edits reported meanwhile are
// the window's own.
class FillGuard {
public:
    explicit FillGuard(int &depth) : depth_(depth) { ++depth_; }
    ~FillGuard() { --depth_; }
    FillGuard(const FillGuard &) = delete;
    FillGuard &operator=(const FillGuard &) = delete;

private:
    int &depth_;
};

QLabel *label(QWidget *parent, const char *text, int x, int y, int w)
{
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(x, y, w, 22);
    return l;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const char *text, int x, int y)
{
    auto *c = new QCheckBox(QString::fromUtf8(text), parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(x, y, 300, 22);
    return c;
}

QToolButton *toolButton(QWidget *parent, const char *name, const char *text, const char *glyph)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(text));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    QImage picture;
    // The glyphs hold the normal and the disabled picture side by side.
    if (glyph && LoadResourceImage(resources::Kind::PNG, glyph, picture) && picture.width() >= 2) {
        // A picture at least twice as wide as high is taken as a pair and only its left half is
        // used: 32 by 16 gives a 16 by 16 icon, while 16 by 16 is used whole.
        const int w = picture.width() >= 2 * picture.height() ? picture.width() / 2 : picture.width();
        b->setIcon(QIcon(QPixmap::fromImage(picture.copy(0, 0, w, picture.height()))));
    }
    return b;
}

// A resource that cannot be loaded gives a null pixmap, which createControls still stores so that
// later images keep their index. An invalid colour means no mask, and a picture with its own alpha
// channel keeps that instead.
QPixmap listImage(resources::Kind kind, const char *name, const QColor &transparent)
{
    QImage picture;
    if (!LoadResourceImage(kind, name, picture))
        return {};
    QPixmap pixmap = QPixmap::fromImage(picture);
    if (transparent.isValid() && !picture.hasAlphaChannel())
        pixmap.setMask(pixmap.createMaskFromColor(transparent, Qt::MaskInColor));
    return pixmap;
}

std::string trimmed(const std::string &s)
{
    return std::string(TrimBlanks(s));
}

// The digits of a phone number as typed.
std::string phoneDigits(const std::string &typed)
{
    // Everything but ASCII digits is dropped, so "010-1234-5678" becomes "01012345678" and a text
    // without digits becomes empty.
    std::string digits;
    for (char c : typed)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

// The write stands to the left of && so that it is carried out even after an earlier one failed;
// ok only remembers that something went wrong. With the operands swapped, one failure would skip
// all later keys.
void writeEnciphered(const TDataStore &store, IniFile &ini, const char *section, const char *key,
                     const std::string &value, bool &ok)
{
    // An empty value is written empty: it reads back as nothing without holding any cipher text.
    ok = ini.writeString(section, key, value.empty() ? std::string() : store.Encrypt(value)) && ok;
}

} // namespace

std::string PortalNameOfKind(int kind)
{
    // A kind outside 0 to 2 gives an empty name, which the grid shows as a blank server cell.
    return kind >= 0 && kind <= 2 ? PortalNames[kind] : std::string();
}

int PortalKindOfName(const std::string &name)
{
    // The reverse of PortalNameOfKind: the position in PortalNames is the kind. The text must
    // match in full, and -1 tells callers that it names no portal.
    for (int k = 0; k <= 2; ++k)
        if (name == PortalNames[k])
            return k;
    return -1;
}

int PollPeriodOf(const std::string &text)
{
    const std::string t = trimmed(text);
    // Nine digits at most keep std::stoi within an int, since 999999999 still fits. Blank text, a
    // sign, a decimal point or a letter gives MinInterval, and so does a number below it.
    if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return MinInterval;
    return std::max(MinInterval, std::stoi(t));
}

// Each value goes into store.Settings before it is written to the file, so the running program has
// the new settings even when a write fails. The result is true only if every write succeeded.
bool SaveEnvSettings(TDataStore &store, IniFile &ini, const TEnvEdits &edits,
                     const std::optional<TLocatedAddress> &located, const EnvGeocoder &geocode)
{
    TSettings &s = store.Settings;
    bool ok = true;

    s.MyPhone = phoneDigits(edits.MyPhone);
    writeEnciphered(store, ini, "Environment", "MyPhone", s.MyPhone, ok);
    s.CellPhone = phoneDigits(edits.CellPhone);
    writeEnciphered(store, ini, "Environment", "CellPhone", s.CellPhone, ok);

    const std::string address = trimmed(edits.Address);
    if (address.empty()) {
        // Without an address its coordinates go too, as they would mark a place that is no longer
        // named.
        s.MyAddress.clear();
        s.MyLongitude.clear();
        s.MyLatitude.clear();
        s.MyX.clear();
        s.MyY.clear();
    } else if (located && located->Address == address) {
        // The map page has already located this very text, so its position is taken over without
        // another lookup. An address edited after the map was used no longer matches and goes to
        // the next case.
        s.MyAddress = address;
        s.MyLongitude = located->Longitude;
        s.MyLatitude = located->Latitude;
        s.MyX = located->X;
        s.MyY = located->Y;
    } else if (address != s.MyAddress || s.MyLongitude.empty()) {
        // A lookup is made for a changed address, or for an unchanged one that still has no
        // longitude. It fills locals, so a failed lookup for the same address leaves the stored
        // coordinates as they are.
        std::string lng, lat, y, x;
        // The geocoder takes y before x, the reverse of the order in which the fields are saved.
        // All four are strings, so the compiler would not notice a swap.
        const bool found = geocode && geocode(address, lng, lat, y, x);
        if (found) {
            s.MyLongitude = lng;
            s.MyLatitude = lat;
            s.MyX = x;
            s.MyY = y;
        } else if (address != s.MyAddress) {
            // The coordinates of the old address would place the new one elsewhere; without any,
            // the next OK looks the address up again.
            s.MyLongitude.clear();
            s.MyLatitude.clear();
            s.MyX.clear();
            s.MyY.clear();
        }
        s.MyAddress = address;
    }
    // Five fields even when empty: an empty value would read back as the default location.
    writeEnciphered(store, ini, "Environment", "MyAddress",
                    s.MyAddress + "|" + s.MyLongitude + "|" + s.MyLatitude + "|" + s.MyX + "|" + s.MyY, ok);

    s.AlarmSound = edits.AlarmSound;
    s.AutoLock = edits.AutoLock;
    s.AutoExe = edits.AutoExe;
    ok = ini.writeBool("Environment", "AlarmSound", s.AlarmSound) && ok;
    ok = ini.writeBool("Environment", "AutoLock", s.AutoLock) && ok;
    ok = ini.writeBool("Environment", "AutoExe", s.AutoExe) && ok;

    s.GoogleId = trimmed(edits.GoogleId);
    // A bare name gets the installation's mail suffix. One with an @ is kept as typed, and an
    // empty one stays empty so that no lone suffix is stored.
    if (!s.GoogleId.empty() && s.GoogleId.find('@') == std::string::npos)
        s.GoogleId += store.Install.MailSuffix;
    // Unlike the id this is not trimmed, since blanks at the ends may belong to the password.
    s.GooglePw = edits.GooglePw;
    writeEnciphered(store, ini, "Login", "GoogleId", s.GoogleId, ok);
    writeEnciphered(store, ini, "Login", "GooglePw", s.GooglePw, ok);

    // The text is turned into a usable number first, so the store and the file hold the same
    // value, never below MinInterval.
    s.Interval = PollPeriodOf(edits.Period);
    ok = ini.writeInteger("Daum", "Interval", s.Interval) && ok;
    return ok;
}

bool SaveAccountRows(TDataStore &store, SmsSendState &send, IniFile &ini, const std::vector<TAccountRow> &rows)
{
    // The list is rebuilt rather than patched, so rows removed or reordered in the grid need no
    // handling of their own and the list takes the grid's order. Pointers to the old records are
    // invalid from here on.
    FreeListItems(store.SmsAccountList);
    // A row needs both a user id and a password to be kept; with either missing it stays out of
    // the list that is saved.
    for (const TAccountRow &row : rows)
        if (!row.Account.UserId.empty() && !row.Account.Password.empty())
            store.SmsAccountList.push_back(std::make_unique<TSMSAccount>(row.Account));
    // The old records are gone: the current account is the new one of its driver.
    send.CurrentAccount = nullptr;
    if (const int i = store.AccountIndexOf(send.CurrentSmsDriver); i >= 0)
        send.CurrentAccount = store.SmsAccountList[static_cast<std::size_t>(i)].get();
    return SaveSmsAccounts(store, ini);
}

// --- the grid's editors --------------------------------------------------------------------------

// The server column: a list of the three portals; a choice applies at once.
class TFrmEnv::ServerDelegate : public QStyledItemDelegate {
public:
    // The grid is the parent and deletes the delegate with itself, because
    // setItemDelegateForColumn does not take ownership.
    explicit ServerDelegate(TFrmEnv *form) : QStyledItemDelegate(form->HygSMS), form_(form) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("CbServer"));
        for (const char *name : PortalNames)
            combo->addItem(QString::fromUtf8(name));
        // activated fires for a choice by the user but not for setCurrentIndex in setEditorData,
        // so opening the editor commits nothing. The const_cast is needed because createEditor is
        // const and emitting the signal is not.
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo](int) {
            auto *self = const_cast<ServerDelegate *>(this);
            emit self->commitData(combo);
        });
        form_->HygSMS->editorCreated(combo);
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        // A blank or unknown name is not found and gives index -1, so the list opens without a
        // choice. Its current text is then empty, and setModelData leaves the row alone.
        combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // The model is not written here; ServerChosen sets the cell and runs the edit handler.
        // Model rows start at 0 below the header and grid rows at 1, hence the + 1.
        const QString name = static_cast<QComboBox *>(editor)->currentText();
        if (!name.isEmpty())
            form_->ServerChosen(index.row() + 1, name);
    }
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
    }

private:
    TFrmEnv *form_;
};

// The password column: a masked editor that starts with the password; whatever is typed is the
// password. The cell itself only ever shows the mask.
class TFrmEnv::PasswordDelegate : public QStyledItemDelegate {
public:
    explicit PasswordDelegate(TFrmEnv *form) : QStyledItemDelegate(form->HygSMS), form_(form) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("EdCellPassword"));
        edit->setEchoMode(QLineEdit::Password);
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        form_->HygSMS->editorCreated(edit);
        return edit;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The editor is filled from the record because the cell holds only the mask; with the
        // cell's text, the mask itself would be committed as the password.
        static_cast<QLineEdit *>(editor)->setText(QString::fromStdString(form_->rowPassword(index.row() + 1)));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // An editor closed without a change reports nothing, so merely passing through the cell
        // does not touch the row.
        const std::string typed = static_cast<QLineEdit *>(editor)->text().toStdString();
        if (typed != form_->rowPassword(index.row() + 1))
            form_->PasswordEdited(index.row() + 1, typed);
    }

private:
    TFrmEnv *form_;
};

// --- the window ----------------------------------------------------------------------------------

TFrmEnv::TFrmEnv(TDataStore &store, SmsSendState &send, Parts parts, QWidget *owner)
    : TSkinForm(owner), store_(store), send_(send), parts_(std::move(parts))
{
    setObjectName(QStringLiteral("TFrmEnv"));
    setWindowTitle(QString::fromStdString(caption_));
    setModal(true);
    QFont f = UiFont(9);
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(ClientWidth, ClientHeight);
    SetSkin(TColorToQColor(2960685), TColorToQColor(12615680), TColorToQColor(FormColour));
    AddSkinButtons(CloseButton);
    if (parts_.Clock) {
        // clock_ never owns what it points to. A clock handed in must outlive the window, whose
        // destructor may still stop timers on it; without one the window creates its own and keeps
        // it in ownClock_.
        clock_ = parts_.Clock;
    } else {
        ownClock_ = std::make_unique<QtStepClock>();
        clock_ = ownClock_.get();
    }
    createControls();
    loadValues();
    // The driver callbacks look up AccountRows_ and write to the grid, so they are bound only
    // after both have been filled.
    bindDriverEvents(true);
    // Keys, focus changes and the grid's mouse are looked at before any control of the window sees
    // them (only events of this window's own widgets are taken).
    qApp->installEventFilter(this);
    if (owner)
        move(owner->geometry().center() - rect().center());
    SelectTab(0);
}

TFrmEnv::~TFrmEnv()
{
    // The filter goes first, because taking the window down can still cause events, and
    // eventFilter uses the grid and other members without checking them.
    qApp->removeEventFilter(this);
    stopTimer();
    if (formPollOn_)
        clock_->stop(formPoll_);
    bindDriverEvents(false);
    // The grid is a child widget and is deleted by the base class after this body, when
    // AccountRows_ and the other members its handlers use are already destroyed. Empty handlers
    // keep it from calling into them.
    HygSMS->OnCellEdited = nullptr;
    HygSMS->OnDrawCell = nullptr;
    HygSMS->OnSelectCell = nullptr;
    HygSMS->OnFixedCellClick = nullptr;
}

void TFrmEnv::createControls()
{
    // The order is fixed: OnDrawCell picks pictures 3 to 6 by number and the tabs take 0, 1 and 7.
    // A picture that fails to load still takes its place as a null pixmap.
    images_.clear();
    const QColor white(Qt::white), magenta(255, 0, 255);
    images_.push_back(listImage(resources::Kind::PNG, "IMAGE_PERSON", white));
    images_.push_back(listImage(resources::Kind::PNG, "IMAGE_SMS_OUT", magenta));
    images_.push_back(listImage(resources::Kind::PNG, "IMAGE_PHONE", magenta));
    images_.push_back(listImage(resources::Kind::PNG, "IMAGE_CONNECT", white));
    images_.push_back(listImage(resources::Kind::PNG, "IMAGE_CONNECTING", white));
    images_.push_back(listImage(resources::Kind::PNG, "IMAGE_DISCONNECT", white));
    images_.push_back(listImage(resources::Kind::PNG, "IMAGE_VISIT_SITE", white));
    images_.push_back(listImage(resources::Kind::ICO, "IMAGE_GOOGLEICO", QColor()));
    LoadResourceImage(resources::Kind::PNG, "IMAGE_CHECKCLICK", checkOn_);
    LoadResourceImage(resources::Kind::PNG, "IMAGE_CHECK", checkOff_);

    MDTabSet = new TMDTabSet(this);
    MDTabSet->setObjectName(QStringLiteral("MDTabSet"));
    MDTabSet->SetButtons({});
    MDTabSet->SetSelectedColor(TColorToQColor(16758587));
    MDTabSet->SetUnselectedColor(TColorToQColor(FormColour));
    MDTabSet->SetTabBorderColor(TColorToQColor(6582129));
    MDTabSet->SetColor(TColorToQColor(FormColour));
    QFont selected = font();
    selected.setBold(true);
    MDTabSet->SetSelectedFont(selected);
    MDTabSet->SetModifiedColor(Qt::white);
    QList<QPixmap> tabImages;
    for (int i : {0, 1, 7}) {
        const QPixmap &p = images_[static_cast<std::size_t>(i)];
        // A missing picture is passed on as it is, since there is nothing to scale; leaving it out
        // would shift the image index of the tabs after it.
        tabImages.push_back(p.isNull() ? p : p.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    MDTabSet->SetImages(tabImages);
    int imageIndex = 0;
    for (const char *caption : {"내정보", "무료문자 계정", "포털 계정"})
        MDTabSet->Tabs().Add(QString::fromUtf8(caption))->SetImageIndex(imageIndex++);
    // Attached after the tabs are added, so filling the tab set does not run it. The first panel
    // is brought up by SelectTab(0) at the end of the constructor.
    MDTabSet->OnTabSelected = [this](TMDTabSet *, TMDTab *tab, bool selected) {
        tab->SetModified(selected);
        if (selected)
            MDTabSetTabSelected(tab->Index());
    };

    PnlMain = new QWidget(this);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    PnlMyInfo = new QWidget(PnlMain);
    PnlMyInfo->setObjectName(QStringLiteral("PnlMyInfo"));
    PnlSMS = new QWidget(PnlMain);
    PnlSMS->setObjectName(QStringLiteral("PnlSMS"));
    PnlPortal = new QWidget(PnlMain);
    PnlPortal->setObjectName(QStringLiteral("PnlPortal"));

    // Own data.
    label(PnlMyInfo, "내전화번호:", 20, 16, 80);
    EdMyPhone = new TPhoneEdit(PnlMyInfo);
    EdMyPhone->setObjectName(QStringLiteral("EdMyPhone"));
    EdMyPhone->setGeometry(104, 16, 160, 22);
    label(PnlMyInfo, "휴대폰:", 20, 46, 80);
    EdCell = new TPhoneEdit(PnlMyInfo);
    EdCell->setObjectName(QStringLiteral("EdCell"));
    EdCell->setGeometry(104, 46, 160, 22);
    label(PnlMyInfo, "주소:", 20, 76, 80);
    EdAddress = new QLineEdit(PnlMyInfo);
    EdAddress->setObjectName(QStringLiteral("EdAddress"));
    EdAddress->setGeometry(104, 76, 340, 22);
    BtnMap = toolButton(PnlMyInfo, "BtnMap", "약도", "IMAGE_MAP");
    BtnMap->setGeometry(450, 75, 70, 24);
    ChkSound = checkBox(PnlMyInfo, "ChkSound", "알람 소리", 20, 116);
    ChkAutoLock = checkBox(PnlMyInfo, "ChkAutoLock", "30분이상 자리 비우면 자동 잠금", 20, 142);
    ChkWindow = checkBox(PnlMyInfo, "ChkWindow", "컴퓨터를 시작할 때 자동실행", 20, 168);

    // Portal accounts.
    BtnAdd = toolButton(PnlSMS, "BtnAdd", "행추가", "IMAGE_ADD");
    BtnDel = toolButton(PnlSMS, "BtnDel", "삭제", "IMAGE_TRASH");
    // RefreshAccountGrid enables it as soon as there is at least one account.
    BtnDel->setEnabled(false);
    HygSMS = new THyperGrid(PnlSMS);
    HygSMS->setObjectName(QStringLiteral("HygSMS"));
    HygSMS->SetColCount(7);
    HygSMS->SetFixedCols(1);
    HygSMS->SetEditing(true);
    HygSMS->SetAlwaysShowEditor(true);
    HygSMS->SetRowHeights(0, 28);
    HygSMS->SetDefaultRowHeight(25);
    const int widths[] = {29, 137, 80, 80, 60, 50, 50};
    const char *titles[] = {"", "서버", "아이디", "비밀번호", "남은문자", "접속", "사이트"};
    for (int c = 0; c < 7; ++c) {
        HygSMS->SetColWidths(c, widths[c]);
        HygSMS->SetCells(c, 0, titles[c]);
    }
    for (int c : {ColCheck, ColLeft, ColConnect, ColSite})
        HygSMS->SetColReadOnly(c, true);
    HygSMS->SetColAlignment(ColServer, Qt::AlignCenter);
    HygSMS->SetColAlignment(ColLeft, Qt::AlignCenter);
    HygSMS->SetColAlignment(ColSite, Qt::AlignCenter);
    HygSMS->setItemDelegateForColumn(ColServer, new ServerDelegate(this));
    HygSMS->setItemDelegateForColumn(ColPassword, new PasswordDelegate(this));
    // Without tracking, moves arrive only while a button is held, and eventFilter could not show
    // the hand cursor over the connect and site columns.
    HygSMS->viewport()->setMouseTracking(true);
    // Keeps the current cell, and with it the editor that is always shown, on the three columns
    // that can be edited.
    HygSMS->OnSelectCell = [this](int col, int, bool &can) { can = col == ColServer || col == ColId || col == ColPassword; };
    HygSMS->OnCellEdited = [this](int col, int row) { HygSMSCellEdited(col, row); };
    // Row 0 is the header, where CheckAll does the marking, so single marks start at row 1.
    HygSMS->OnFixedCellClick = [this](int col, int row) {
        if (col == ColCheck && row >= 1)
            ToggleRowCheck(row);
    };
    // The result is true for cells painted here in full and false for those left to the grid: the
    // header, the text columns, and the connect and site cells of a row without an account. The
    // check column of such a row gets its background but no mark.
    HygSMS->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool) {
        if (row < 1)
            return false;
        const bool account = row <= static_cast<int>(AccountRows_.size());
        if (col == ColCheck) {
            p.fillRect(r, palette().button());
            const QPixmap &mark = HygSMS->Objects(ColCheck, row) ? checkOn_ : checkOff_;
            if (account && !mark.isNull())
                p.drawPixmap(r.left() + 9, r.top() + (r.height() - mark.height()) / 2 - 5, mark);
            return true;
        }
        if ((col == ColConnect || col == ColSite) && account) {
            const TAccountRow &a = AccountRows_[static_cast<std::size_t>(row - 1)];
            // The site column has one fixed picture. In the connect column State 1 comes before a
            // login under way, and a row with neither gets picture 5.
            const int image = col == ColSite ? 6 : a.Account.State == 1 ? 3 : a.Connecting ? 4 : 5;
            p.fillRect(r, Qt::white);
            p.drawPixmap(r.left() + 16, r.top() + 5, images_[static_cast<std::size_t>(image)]);
            return true;
        }
        return false;
    };
    CheckAll = new QCheckBox(PnlSMS);
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    StatusBar = new TStatusBar(PnlSMS, 1);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);

    // Google and Daum.
    label(PnlPortal, "구글 아이디:", 20, 16, 120);
    EdGoogle = new QLineEdit(PnlPortal);
    EdGoogle->setObjectName(QStringLiteral("EdGoogle"));
    EdGoogle->setGeometry(144, 16, 220, 22);
    label(PnlPortal, "구글 비밀번호:", 20, 46, 120);
    EdGooglePw = new QLineEdit(PnlPortal);
    EdGooglePw->setObjectName(QStringLiteral("EdGooglePw"));
    EdGooglePw->setEchoMode(QLineEdit::Password);
    EdGooglePw->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    EdGooglePw->setGeometry(144, 46, 220, 22);
    label(PnlPortal, "다음 까페 확인 주기:", 20, 86, 120);
    EdPeriod = new TAlignEdit(PnlPortal);
    EdPeriod->setObjectName(QStringLiteral("EdPeriod"));
    EdPeriod->SetAlignment(Qt::AlignRight);
    EdPeriod->SetColorOnFocus(TColorToQColor(FocusedColour));
    EdPeriod->SetColorOnNoFocus(Qt::white);
    EdPeriod->SetText(QStringLiteral("5"));
    EdPeriod->setGeometry(144, 86, 50, 22);
    label(PnlPortal, "분마다", 200, 86, 60);

    BtnOk = toolButton(this, "BtnOk", "확인(&O)", "IMAGE_OK");

    connect(EdAddress, &QLineEdit::textChanged, this, [this] { EdAddressChange(); });
    connect(BtnMap, &QToolButton::clicked, this, [this] { BtnMapClick(); });
    connect(BtnAdd, &QToolButton::clicked, this, [this] { BtnAddClick(); });
    connect(BtnDel, &QToolButton::clicked, this, [this] { BtnDelClick(); });
    connect(CheckAll, &QCheckBox::clicked, this, [this] { CheckAllClick(); });
    connect(BtnOk, &QToolButton::clicked, this, [this] { BtnOkClick(); });
    placeControls();
}

void TFrmEnv::placeControls()
{
    MDTabSet->setGeometry(8, 36, ClientWidth - 16, 24);
    PnlMain->setGeometry(8, 60, ClientWidth - 16, ClientHeight - 60 - 40);
    // The three panels lie on top of one another at full size; MDTabSetTabSelected shows one of
    // them at a time.
    for (QWidget *p : {PnlMyInfo, PnlSMS, PnlPortal})
        p->setGeometry(0, 0, PnlMain->width(), PnlMain->height());
    const int w = PnlMain->width();
    BtnAdd->setGeometry(w - 160, 4, 76, 24);
    BtnDel->setGeometry(w - 80, 4, 76, 24);
    HygSMS->setGeometry(4, 32, w - 8, PnlMain->height() - 32 - 26);
    // CheckAll belongs to the panel, not to the grid, and lies over the header of the check
    // column: 8 pixels in and 16 wide, it fits the column's 29. If the grid is moved, it has to be
    // moved along.
    CheckAll->setGeometry(HygSMS->x() + 8, HygSMS->y() + 6, 16, 16);
    CheckAll->raise();
    StatusBar->setGeometry(4, PnlMain->height() - 24, w - 8, 22);
    BtnOk->setGeometry(ClientWidth - 75 - 12, ClientHeight - 33, 75, 25);
}

void TFrmEnv::loadValues()
{
    const TSettings &s = store_.Settings;
    if (!s.MyPhone.empty())
        EdMyPhone->setText(QString::fromStdString(TPhoneEdit::FormatPhoneNumber(s.MyPhone)));
    if (!s.CellPhone.empty())
        EdCell->setText(QString::fromStdString(TPhoneEdit::FormatPhoneNumber(s.CellPhone)));
    EdAddress->setText(QString::fromStdString(s.MyAddress));
    // Called by hand because setText emits no textChanged when the text stays the same: with an
    // empty stored address the map button would otherwise stay enabled.
    EdAddressChange();
    ChkSound->setChecked(s.AlarmSound);
    ChkAutoLock->setChecked(s.AutoLock);
    ChkWindow->setChecked(s.AutoExe);
    EdGoogle->setText(QString::fromStdString(s.GoogleId));
    EdGooglePw->setText(QString::fromStdString(s.GooglePw));
    EdPeriod->SetText(QString::number(s.Interval));

    AccountRows_.clear();
    // Each account is copied, so edits in the grid leave the store's records alone until OK. The
    // driver pointer in the copy still leads to the shared driver object.
    for (const auto &a : store_.SmsAccountList)
        AccountRows_.push_back(TAccountRow{false, *a});
    RefreshAccountGrid();
    ConnectBusy_ = false;
    ConnectDriver_ = nullptr;
}

void TFrmEnv::bindDriverEvents(bool on)
{
    // The callbacks hold a QPointer and test it, so a report that comes when the window is gone
    // does nothing.
    QPointer<TFrmEnv> self(this);
    for (TSMSObj *d : {store_.SKTDriver.get(), store_.KTDriver.get(), store_.KTMobileDriver.get(),
                       store_.ChollianDriver.get()}) {
        if (!d)
            continue;
        if (!on) {
            // There is one slot per event, so binding replaces what was set before and unbinding
            // leaves the slot empty.
            d->OnAlarm = nullptr;
            d->OnStatus = nullptr;
            d->OnError = nullptr;
            continue;
        }
        d->OnAlarm = [self](TSMSObj *s, int n) {
            if (self)
                self->AccountAlarm(s, n);
        };
        d->OnStatus = [self](TSMSObj *s, const std::string &t) {
            if (self)
                self->AccountStatus(s, t);
        };
        d->OnError = [self](TSMSObj *s, const std::string &t) {
            if (self)
                self->AccountError(s, t);
        };
    }
}

void TFrmEnv::SelectTab(int index)
{
    // An index out of range goes to the nearest tab. When that tab is already current the panel is
    // shown directly, so the constructor's SelectTab(0) brings up a panel whichever tab the set
    // starts on.
    index = std::clamp(index, 0, 2);
    if (MDTabSet->TabIndex() != index)
        MDTabSet->SetTabIndex(index); // runs the tab handler
    else
        MDTabSetTabSelected(index);
}

void TFrmEnv::MDTabSetTabSelected(int index)
{
    QWidget *panels[] = {PnlMyInfo, PnlSMS, PnlPortal};
    for (int i = 0; i < 3; ++i)
        panels[i]->setVisible(i == index);
    panels[index]->raise();
    // The input method is switched on for the first tab alone, which holds the address field.
    SetImeMode(index == 0, this);
}

// Installed on the application, this sees the events of all its windows and has to test whom each
// one is for. True swallows an event and false lets it go on to its receiver. Keys come first,
// then the grid's mouse, then focus changes.
bool TFrmEnv::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    auto *widget = qobject_cast<QWidget *>(watched);
    const bool ours = widget && widget->window() == this;

    if (type == QEvent::KeyPress && ours) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The test includes the grid's children, because an open cell editor is the widget
            // that receives the key. Enter moves from cell to cell there, and in a line edit
            // elsewhere it acts like Tab.
            if (widget == HygSMS || HygSMS->isAncestorOf(widget)) {
                GridEnter();
                return true;
            }
            if (qobject_cast<QLineEdit *>(widget) && widget != HygSMS->focusWidget()) {
                focusNextChild();
                return true;
            }
        }
        return false;
    }
    if (watched == HygSMS->viewport()) {
        if (type == QEvent::MouseButtonPress) {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() != Qt::LeftButton)
                return false;
            int col = -1, row = -1;
            // The event comes in coordinates of the viewport and is mapped to those of the grid,
            // which is what MouseToCell is given.
            HygSMS->MouseToCell(HygSMS->viewport()->mapTo(HygSMS, m->position().toPoint()).x(),
                                HygSMS->viewport()->mapTo(HygSMS, m->position().toPoint()).y(), col, row);
            if (row >= 1) {
                // A press on a row only prepares a drag. It becomes one in the move branch below,
                // so a plain click stays a click.
                DragRow_ = row;
                dragging_ = false;
                dragStart_ = m->position().toPoint();
            }
            // These two columns act on the press itself, which is then swallowed so that the grid
            // does not handle it as well. The range test here is what ConnectRow and OpenSite rely
            // on, as neither checks its row.
            if (row >= 1 && row <= static_cast<int>(AccountRows_.size()) && (col == ColConnect || col == ColSite)) {
                if (col == ColConnect)
                    ConnectRow(row);
                else
                    OpenSite(row);
                return true;
            }
            return false;
        }
        if (type == QEvent::MouseMove) {
            auto *m = static_cast<QMouseEvent *>(event);
            int col = -1, row = -1;
            const QPoint at = HygSMS->viewport()->mapTo(HygSMS, m->position().toPoint());
            HygSMS->MouseToCell(at.x(), at.y(), col, row);
            HygSMS->viewport()->setCursor(row >= 1 && (col == ColConnect || col == ColSite) ? Qt::PointingHandCursor
                                                                                          : Qt::ArrowCursor);
            // manhattanLength adds both directions, so 3 pixels across and 1 down make 4 and start
            // the drag. Once started it stays one until the release, even if the mouse comes back.
            if (DragRow_ >= 1 && (m->buttons() & Qt::LeftButton) &&
                (m->position().toPoint() - dragStart_).manhattanLength() >= 4)
                dragging_ = true;
            return dragging_;
        }
        if (type == QEvent::MouseButtonRelease) {
            auto *m = static_cast<QMouseEvent *>(event);
            const bool wasDragging = dragging_;
            const int from = DragRow_;
            // Reset before the first return, so that no way out of the release leaves a drag
            // behind; the copies above carry on with the old values.
            dragging_ = false;
            DragRow_ = -1;
            if (!wasDragging)
                return false;
            int col = -1, row = -1;
            const QPoint at = HygSMS->viewport()->mapTo(HygSMS, m->position().toPoint());
            HygSMS->MouseToCell(at.x(), at.y(), col, row);
            // A drop on the starting row or on the header changes nothing. Rows past the last
            // account get through here and are refused by SwapRows.
            if (row >= 1 && row != from)
                SwapRows(from, row);
            return true;
        }
        return false;
    }
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        // (The numeric edit colours itself.)
        if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && ours && edit->parentWidget() != HygSMS->viewport() &&
                                                             !qobject_cast<TAlignEdit *>(edit->parentWidget())) {
            // Leaving the field, not the window: focus that goes with the window (another window
            // activated, the window hidden) comes back to the field as it was.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // After a refused number the branch is left early and the field keeps its focus
            // colour, since EdCellExit is about to send the focus back to it.
            if (type == QEvent::FocusOut && edit == EdCell && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason && !EdCellExit())
                return false;
            QPalette p = edit->palette();
            p.setColor(QPalette::Base, type == QEvent::FocusIn ? TColorToQColor(FocusedColour) : QColor(Qt::white));
            edit->setPalette(p);
        }
    }
    return TSkinForm::eventFilter(watched, event);
}

bool TFrmEnv::EdCellExit()
{
    const std::string text = trimmed(EdCell->text().toStdString());
    if (text.empty())
        return true;
    // An empty field is accepted above. Otherwise the cleaned number must start with 01 and have
    // at least nine digits: 0111234567 passes, while 01012345 is too short and 0212345678 has the
    // wrong start.
    const std::string digits = CleanNumber(text);
    if (digits.rfind("01", 0) == 0 && digits.size() >= 9)
        return true;
    MessageBox::show(caption_, kCellLengthError, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    // The focus is set from the event loop, after the change now under way is finished; done at
    // once, it would run in the middle of that change. The QPointer covers the field being deleted
    // in between.
    QPointer<TPhoneEdit> cell(EdCell);
    QMetaObject::invokeMethod(
        this,
        [cell] {
            if (cell)
                cell->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
    return false;
}

void TFrmEnv::EdAddressChange()
{
    QString text = EdAddress->text();
    const QString metro = QStringLiteral("직할시");
    if (const int at = text.indexOf(metro); at >= 0) {
        text.remove(at, metro.size());
        // Read before setText, which moves the cursor to the end. For "부산직할시 중구" the word is found
        // at 2 and has 3 letters, so a cursor at 5, right behind it, goes to 2; one in front of
        // the word stays where it is.
        const int cursor = EdAddress->cursorPosition();
        EdAddress->setText(text); // runs this handler again
        EdAddress->setCursorPosition(std::min<int>(cursor >= at + metro.size() ? cursor - metro.size() : cursor,
                                                   text.size()));
        return;
    }
    BtnMap->setEnabled(!text.isEmpty());
}

// --- the account grid ----------------------------------------------------------------------------

std::string TFrmEnv::rowPassword(int row) const
{
    // A row with an account has its password in the record. A row below those has it in
    // newRowPasswords_ if one was typed, and otherwise the result is empty.
    if (row >= 1 && row <= static_cast<int>(AccountRows_.size()))
        return AccountRows_[static_cast<std::size_t>(row - 1)].Account.Password.str();
    for (const auto &[r, pw] : newRowPasswords_)
        if (r == row)
            return pw;
    return {};
}

void TFrmEnv::FillAccountRow(int i)
{
    // With the guard up and the edit handler detached, the cell writes below cannot come back into
    // HygSMSCellEdited and be taken for typing.
    const FillGuard guard(filling_);
    auto edited = std::move(HygSMS->OnCellEdited);
    HygSMS->OnCellEdited = nullptr;
    const int row = i + 1;
    // The check mark lives in the grid and not in the record, so it is read before the row is
    // cleared and put back afterwards.
    void *mark = i >= 0 ? HygSMS->Objects(ColCheck, row) : nullptr;
    ClearGridRow(HygSMS, std::max(row, 1));
    if (i >= 0 && i < static_cast<int>(AccountRows_.size())) {
        const TSMSAccount &a = AccountRows_[static_cast<std::size_t>(i)].Account;
        HygSMS->SetObjects(ColCheck, row, mark);
        HygSMS->SetCells(ColServer, row, PortalNameOfKind(a.Kind));
        HygSMS->SetCells(ColId, row, a.UserId.str());
        HygSMS->SetCells(ColPassword, row, a.Password.empty() ? "" : kPasswordMask);
        const int left = a.Driver ? a.Driver->iAvailable : 0;
        // A count is shown after a login, even 0, or when the driver still knows a count above 0
        // and the row has a user id. Without a login, 12 left shows "12" and 0 left shows "-".
        const bool show = a.Driver && (a.State == 1 || (left > 0 && !a.UserId.empty()));
        HygSMS->SetCells(ColLeft, row, show ? std::to_string(left) : std::string("-"));
    }
    HygSMS->OnCellEdited = std::move(edited);
}

void TFrmEnv::RefreshAccountGrid()
{
    const int rows = static_cast<int>(AccountRows_.size());
    const int current = HygSMS->Row();
    {
        // The open editor goes first and no cell stays current while rows go: the grid would open
        // its editor again on a row being removed.
        const FillGuard guard(filling_);
        HygSMS->SetEditorMode(false);
        HygSMS->setCurrentIndex(QModelIndex());
        // There is a header and at least one row below it: no accounts give 2 rows, the second one
        // blank for a first account, and three accounts give 4.
        HygSMS->SetRowCount(std::max(2, rows + 1));
    }
    // These passwords are kept by row number, which may mean another row after the rebuild.
    // AddAccountFromRow has copied the one it needs into the new record before it comes here.
    newRowPasswords_.clear();
    for (int r = 1; r < HygSMS->RowCount(); ++r) {
        if (r <= rows) {
            FillAccountRow(r - 1);
        } else {
            ClearGridRow(HygSMS, r);
        }
    }
    // The cursor returns to its row or to the nearest one left: from row 5 in a grid cut down to 4
    // rows it goes to row 3. With no current row before, it goes to row 1.
    HygSMS->SetCurrentCell(ColServer, std::clamp(current, 1, HygSMS->RowCount() - 1));
    BtnDel->setEnabled(rows > 0);
    CheckAll->setEnabled(rows > 0);
    SetGridColWidth(HygSMS, 5, ColServer, 137);
    HygSMS->viewport()->update();
}

// exceptRow is a grid row counted from 1 and leaves that row out of the comparison; -1 leaves out
// none.
bool TFrmEnv::kindTaken(int kind, int exceptRow) const
{
    for (std::size_t i = 0; i < AccountRows_.size(); ++i)
        if (static_cast<int>(i) + 1 != exceptRow && AccountRows_[i].Account.Kind == kind)
            return true;
    return false;
}

void TFrmEnv::ServerChosen(int row, const QString &name)
{
    // While the window fills the grid itself, a commit from an editor being closed is not a choice
    // by the user.
    if (filling_)
        return;
    // The cell is written first because HygSMSCellEdited takes the choice from the grid.
    HygSMS->SetCells(ColServer, row, name);
    HygSMSCellEdited(ColServer, row);
}

void TFrmEnv::PasswordEdited(int row, const std::string &password)
{
    if (filling_)
        return;
    if (row >= 1 && row <= static_cast<int>(AccountRows_.size())) {
        AccountRows_[static_cast<std::size_t>(row - 1)].Account.Password = password;
        // The row is filled again from the record, so the cell gets the mask, or nothing for an
        // empty password.
        FillAccountRow(row - 1);
        return;
    }
    // A row without an account keeps what was typed until it gets its server.
    auto it = std::find_if(newRowPasswords_.begin(), newRowPasswords_.end(), [row](const auto &p) { return p.first == row; });
    if (it != newRowPasswords_.end())
        it->second = password;
    else
        newRowPasswords_.emplace_back(row, password);
    HygSMS->SetCells(ColPassword, row, password.empty() ? "" : kPasswordMask);
}

void TFrmEnv::HygSMSCellEdited(int col, int row)
{
    if (filling_)
        return;
    const std::string text = trimmed(HygSMS->CellText(col, row));
    if (text.empty())
        return;
    // A row below the accounts has no record yet and gets one when its server is known, so an id
    // typed first just waits in its cell.
    if (row > static_cast<int>(AccountRows_.size())) {
        if (!trimmed(HygSMS->CellText(ColServer, row)).empty())
            AddAccountFromRow(row);
        return;
    }
    TAccountRow &r = AccountRows_[static_cast<std::size_t>(row - 1)];
    switch (col) {
    case ColServer: {
        const int kind = PortalKindOfName(text);
        // One account per portal: a row is not switched to a portal another row has.
        if (kind >= 0 && kind != r.Account.Kind && !kindTaken(kind, row)) {
            // Another portal means another driver, and the login state belonged to the old one, so
            // it starts again at 0. The user id and password stay with the row.
            r.Account.Kind = kind;
            r.Account.Driver = store_.SmsObjectOfType(kind);
            r.Account.State = 0;
        }
        break;
    }
    case ColId:
        r.Account.UserId = HygSMS->CellText(ColId, row);
        break;
    default:
        break;
    }
    // Writing the row again from the record also undoes a refused choice: the server cell falls
    // back to the portal the account still has.
    FillAccountRow(row - 1);
}

void TFrmEnv::AddAccountFromRow(int row)
{
    const int kind = PortalKindOfName(trimmed(HygSMS->CellText(ColServer, row)));
    if (kind < 0)
        return;
    // If another row already has this portal no record is made, and the refresh below removes the
    // new row again.
    if (!kindTaken(kind, -1)) {
        TAccountRow r;
        r.Account.State = 0;
        r.Account.Kind = kind;
        r.Account.UserId = trimmed(HygSMS->CellText(ColId, row));
        r.Account.Password = trimmed(rowPassword(row));
        r.Account.Driver = store_.SmsObjectOfType(kind);
        AccountRows_.push_back(r);
    }
    RefreshAccountGrid();
}

int TFrmEnv::FindAccountRow(const TSMSObj *driver) const
{
    if (!driver)
        return -1;
    // Rows are matched by the driver that the store gives for their kind, not by the pointer in
    // the record. The result counts from 0, so the grid row is one higher, and -1 means that no
    // row belongs to the driver.
    for (std::size_t i = 0; i < AccountRows_.size(); ++i)
        if (store_.SmsObjectOfType(AccountRows_[i].Account.Kind) == driver)
            return static_cast<int>(i);
    return -1;
}

namespace {

std::string providerName(const TDataStore &store, const TSMSObj *driver)
{
    // A driver that serves one of the three portals is named as the grid names it; its own
    // provider name is only the fallback.
    for (int k = 0; k <= 2; ++k)
        if (driver && store.SmsObjectOfType(k) == driver)
            return PortalNameOfKind(k);
    return PortalDriver::GetProviderName(driver);
}

} // namespace

void TFrmEnv::ConnectRow(int row)
{
    TAccountRow &r = AccountRows_[static_cast<std::size_t>(row - 1)];
    if (r.Account.State == 1)
        return;
    // One login at a time for the whole window. AccountAlarm and AccountError lift the busy state
    // again.
    if (ConnectBusy_ && ConnectDriver_) {
        MessageBox::show(caption_, fillIn(kBusyConnect, {providerName(store_, ConnectDriver_)}),
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
        raise();
        activateWindow();
        return;
    }
    // A login that cannot start would leave the window busy for good.
    if (!r.Account.Driver || r.Account.UserId.empty())
        return;
    // Tested before anything is marked, so a driver of another class leaves only a note in the
    // status bar and the window does not become busy.
    if (!dynamic_cast<PortalDriver *>(r.Account.Driver)) {
        SetStatusText(StatusBar, 0, kNotYet);
        return;
    }
    // The row shows the connecting picture until AccountAlarm or AccountError clears the flag. All
    // of this is set before the login starts, so that a report finds it in place.
    r.Connecting = true;
    HygSMS->SetCells(ColLeft, row, "0");
    HygSMS->viewport()->update();
    ConnectBusy_ = true;
    ConnectDriver_ = r.Account.Driver;
    // The driver in use so far is signed off before the new login is started.
    DisconnectCurrentDriver();
    LoginSmsAccount(r.Account);
}

void TFrmEnv::DisconnectCurrentDriver()
{
    if (TSMSObj *driver = send_.CurrentSmsDriver) {
        if (const int i = store_.AccountIndexOf(driver); i >= 0)
            store_.SmsAccountList[static_cast<std::size_t>(i)]->State = 2;
        driver->Disconnect();
    }
    // Driver and account are a pair, so both are cleared, even when the driver had no account in
    // the list.
    send_.CurrentSmsDriver = nullptr;
    send_.CurrentAccount = nullptr;
}

void TFrmEnv::OpenSite(int row)
{
    const int kind = AccountRows_[static_cast<std::size_t>(row - 1)].Account.Kind;
    std::string url;
    // Each portal has its own page below a host that the store supplies. A kind outside 0 to 2
    // opens nothing.
    switch (kind) {
    case 0: url = store_.HostUrl("SktPortal") + "/normal.do?serviceId=SDUMMY1000&viewId=V_MINS0099&SiteCd=est"; break;
    case 1: url = store_.HostUrl("KtLogin") + "/wamui/MemSelectMemberType.do?domainNameCd=2"; break;
    case 2: url = store_.HostUrl("ChollianMobile") + "/chol_sms_new.php?returl=cash"; break;
    default: return;
    }
    if (parts_.OpenPage)
        parts_.OpenPage(url);
    else
        OpenInExplorer(url, true);
}

void TFrmEnv::AccountAlarm(TSMSObj *sender, int newAvailable)
{
    // The login is over even when its driver has no row here. Lifted any later, the early return
    // below would leave the window busy and further connects refused.
    ConnectBusy_ = false;
    int sum = 0;
    // The total covers all four drivers, also those without a row, while the row's cell shows the
    // sender's number alone: with 10, 0, 5 and 20 left the status bar says 35.
    for (TSMSObj *d : {store_.SKTDriver.get(), store_.KTDriver.get(), store_.KTMobileDriver.get(),
                       store_.ChollianDriver.get()})
        if (d)
            sum += d->iAvailable;
    const int i = FindAccountRow(sender);
    if (i < 0)
        return;
    TAccountRow &r = AccountRows_[static_cast<std::size_t>(i)];
    r.Account.State = 1;
    r.Connecting = false;
    HygSMS->SetCells(ColLeft, i + 1, std::to_string(newAvailable));
    HygSMS->viewport()->update();
    SetStatusText(StatusBar, 0, fillIn(kTotalLeft, {std::to_string(sum)}));
}

void TFrmEnv::AccountStatus(TSMSObj *, const std::string &statusText)
{
    // An empty status would wipe out the note that the connection is complete, so it is ignored
    // while that note stands. Any other text replaces it.
    if (statusText.empty() && StatusBar->PanelText(0).contains(QStringLiteral("접속 완료")))
        return;
    SetStatusText(StatusBar, 0, statusText);
}

void TFrmEnv::AccountError(TSMSObj *sender, const std::string &statusText)
{
    MessageBox::show(caption_, statusText, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    raise();
    activateWindow();
    AccountStatus(sender, statusText);
    ConnectBusy_ = false;
    // As after a success, a driver without a row still ends the busy state; only the connecting
    // picture needs a row to be reset.
    if (const int i = FindAccountRow(sender); i >= 0) {
        AccountRows_[static_cast<std::size_t>(i)].Connecting = false;
        HygSMS->viewport()->update();
    }
}

void TFrmEnv::ToggleRowCheck(int row)
{
    if (row > static_cast<int>(AccountRows_.size()))
        return;
    const bool checked = HygSMS->Objects(ColCheck, row) != nullptr;
    // Only whether the cell has an object matters: the address of checkedMark serves as a non-null
    // value and its number is not read.
    HygSMS->SetObjects(ColCheck, row, checked ? nullptr : &checkedMark);
    // With one row unmarked, CheckAll can no longer be true and is cleared, while the other rows
    // keep their marks. Marking the last open row does not set it.
    if (checked && CheckAll->isChecked()) {
        const QSignalBlocker block(CheckAll);
        CheckAll->setChecked(false);
    }
    HygSMS->viewport()->update();
}

void TFrmEnv::CheckAllClick()
{
    const bool on = CheckAll->isChecked();
    for (int r = 1; r <= static_cast<int>(AccountRows_.size()); ++r)
        HygSMS->SetObjects(ColCheck, r, on ? &checkedMark : nullptr);
    HygSMS->viewport()->update();
}

void TFrmEnv::BtnDelClick()
{
    std::vector<int> checked;
    for (int r = 1; r <= static_cast<int>(AccountRows_.size()); ++r)
        if (HygSMS->Objects(ColCheck, r))
            checked.push_back(r);
    // Stays false when no row is checked, in which case no question is asked.
    bool go = false;
    if (!checked.empty()) {
        const std::string text = checked.size() == 1
                                     ? fillIn(kDeleteOne, {HygSMS->CellText(ColServer, checked[0])})
                                     : fillIn(kDeleteMany, {std::to_string(checked.size())});
        go = MessageBox::show(caption_, text, MessageBox::Icon::Information, MessageBox::Buttons::YesNoCancel, this) ==
             MessageBox::Button::Yes;
    }
    if (go) {
        // From the bottom up, because erasing a record moves the ones below it: with rows 1 and 3
        // checked, removing 1 first would make the old row 3 row 2, and the wrong account would go
        // next.
        for (auto it = checked.rbegin(); it != checked.rend(); ++it) {
            const int r = *it;
            if (trimmed(HygSMS->CellText(ColServer, r)).empty())
                continue;
            // The driver is signed off at once, but the store's list keeps the account until OK.
            if (TSMSObj *driver = AccountRows_[static_cast<std::size_t>(r - 1)].Account.Driver)
                driver->Disconnect();
            AccountRows_.erase(AccountRows_.begin() + (r - 1));
            HygSMS->SetObjects(ColCheck, r, nullptr);
        }
        RefreshAccountGrid();
    }
    // setChecked does not emit clicked, so CheckAllClick is called by hand to clear the marks.
    // This happens after a No as well.
    CheckAll->setChecked(false);
    CheckAllClick();
}

void TFrmEnv::BtnAddClick()
{
    HygSMS->SetEditorMode(false);
    // Only the grid grows here. The record follows in AddAccountFromRow once a server is chosen.
    AppendGridRow(HygSMS, ColServer);
}

void TFrmEnv::SwapRows(int a, int b)
{
    const int n = static_cast<int>(AccountRows_.size());
    // Rows without an account cannot take part: with two accounts, dropping row 1 on a blank row 3
    // changes nothing.
    if (a < 1 || b < 1 || a > n || b > n)
        return;
    std::swap(AccountRows_[static_cast<std::size_t>(a - 1)], AccountRows_[static_cast<std::size_t>(b - 1)]);
    RefreshAccountGrid();
}

void TFrmEnv::GridEnter()
{
    HygSMS->SetEditorMode(false);
    // From the server Enter goes to the id in the same row, and from the other columns to the
    // server of the next row. On the last row it stays where it is.
    if (HygSMS->Col() == ColServer)
        HygSMS->SetCol(ColId);
    else if (HygSMS->Row() < HygSMS->RowCount() - 1)
        HygSMS->SetCurrentCell(ColServer, HygSMS->Row() + 1);
}

// --- the map lookup ------------------------------------------------------------------------------

EnvGeocoder TFrmEnv::geocoder() const
{
    if (parts_.Geocode)
        return parts_.Geocode;
    // The service is captured by value, so the returned function does not depend on this window.
    const GeoService service = DefaultGeoService(store_.Install);
    return [service](const std::string &a, std::string &lng, std::string &lat, std::string &y, std::string &x) {
        return GeocodeAddress(a, lng, lat, y, x, service);
    };
}

void TFrmEnv::startTimer()
{
    // At most one tick is pending: a new start replaces the old one.
    stopTimer();
    QPointer<TFrmEnv> self(this);
    timer_ = clock_->start(TimerMs, [self] {
        if (self) {
            // Cleared before the tick, because TimerTick calls stopTimer, which would otherwise
            // stop a timer that has already fired.
            self->timerOn_ = false;
            self->TimerTick();
        }
    });
    timerOn_ = true;
}

void TFrmEnv::stopTimer()
{
    if (timerOn_)
        clock_->stop(timer_);
    timerOn_ = false;
}

void TFrmEnv::BtnMapClick()
{
    MapPageReady_ = false;
    const std::string url = store_.HostUrl("DaumMap") + kMapPage;
    // Noted before the call, which may create the browser. loadFinished must be connected once per
    // browser, or a second click would make the handler run twice for each load.
    const bool hadBrowser = static_cast<bool>(MapBrowser_);
    const bool reused = OpenInExplorer(MapBrowser_, url, true);
    if (!MapBrowser_)
        return;
    if (!hadBrowser) {
        connect(MapBrowser_.data(), &browser::BrowserWindow::loadFinished, this, [this](bool) { MapDocumentComplete(); });
    }
    // A reused window that already shows the page is searched at once instead of after a load. The
    // flag is set first because readMapForm refuses to run without it, and it makes
    // MapDocumentComplete ignore a load reported later.
    if (reused && ShowsPage(MapBrowser_->address(), QUrl(QString::fromStdString(url)))) {
        MapPageReady_ = true;
        TimerTick();
    }
}

void TFrmEnv::MapDocumentComplete()
{
    // Only the first load after a click on BtnMap counts; later ones would start the search again
    // over a position the user may have moved. The search then waits one timer period.
    if (MapPageReady_)
        return;
    MapPageReady_ = true;
    startTimer();
}

void TFrmEnv::TimerTick()
{
    if (!MapBrowser_)
        return;
    stopTimer();
    const std::string address = trimmed(EdAddress->text().toStdString());
    // The stored position belongs to the stored address only.
    TLocatedAddress found{address, {}, {}, {}, {}};
    if (address == store_.Settings.MyAddress)
        found = {address, store_.Settings.MyLongitude, store_.Settings.MyLatitude, store_.Settings.MyX,
                 store_.Settings.MyY};
    // Set before the lookup, so that a failed one still leaves the address together with whatever
    // position is stored for it.
    mapAddress_ = found;
    // An address looked up once is not asked for again while the page is retried.
    if (!(located_ && located_->Address == address)) {
        const EnvGeocoder geocode = geocoder();
        if (geocode(address, found.Longitude, found.Latitude, found.Y, found.X)) {
            located_ = found;
            mapAddress_ = found;
        }
    } else {
        // The earlier result is used again, including a position that readMapForm has taken from
        // the page since.
        mapAddress_ = *located_;
    }
    QPointer<TFrmEnv> self(this);
    // The address goes into the page's field first, and searchPosition is called only when that
    // worked. The callbacks test the window, and the browser where they use it, because either may
    // be gone by the time the page answers.
    MapBrowser_->document().set(
        browser::Element::byId(QStringLiteral("q")), browser::Property::Value, QString::fromStdString(address),
        [self](const browser::Outcome &set) {
            if (!self || !self->MapBrowser_)
                return;
            if (!set.ok()) {
                // The page is not ready for it yet: again on the next tick.
                self->startTimer();
                return;
            }
            self->MapBrowser_->document().callFunction(QStringLiteral("searchPosition"), {QStringLiteral("q")},
                                                       [self](const browser::Outcome &) {
                                                           if (self)
                                                               self->readMapForm();
                                                       },
                                                       self);
        },
        this);
}

// The page shows the position it found, and where the user moves it, in its form "mapFrm"; the
// window takes it from there for as long as the page is open.
void TFrmEnv::readMapForm()
{
    // This is where the polling ends: nothing more is scheduled once the browser is gone or a new
    // click on BtnMap has reset the flag.
    if (!MapBrowser_ || !MapPageReady_)
        return;
    QPointer<TFrmEnv> self(this);
    const QString form = QStringLiteral("mapFrm");
    MapBrowser_->document().run(
        {browser::Action::get(browser::Element::byFormField(form, QStringLiteral("longitude")), browser::Property::Value),
         browser::Action::get(browser::Element::byFormField(form, QStringLiteral("latitude")), browser::Property::Value)},
        [self](const browser::Reply &reply) {
            if (!self)
                return;
            const QString lng = reply.at(0).text(), lat = reply.at(1).text();
            // A form that is still empty or could not be read leaves the last position in located_
            // as it was.
            if (reply.ok() && reply.at(1).ok() && !lat.isEmpty()) {
                // The page shows the address it was given, whatever the edit holds by now.
                TLocatedAddress found = self->mapAddress_;
                found.Longitude = lng.toStdString();
                found.Latitude = lat.toStdString();
                self->located_ = found;
            }
            if (!self->MapBrowser_)
                return;
            // Scheduled after a failed read as well. A marker the user moves thus reaches located_
            // within about a second, in time for OK to save it.
            self->formPoll_ = self->clock_->start(TimerMs, [self] {
                if (self) {
                    self->formPollOn_ = false;
                    self->readMapForm();
                }
            });
            self->formPollOn_ = true;
        },
        this);
}

// --- OK ------------------------------------------------------------------------------------------

void TFrmEnv::BtnOkClick()
{
    // The cell editor is closed before anything is read, so that no edit is still open while the
    // rows are checked and saved.
    HygSMS->SetEditorMode(false);
    IniFile ini(SettingsFile);

    TEnvEdits edits;
    edits.MyPhone = EdMyPhone->text().toStdString();
    edits.CellPhone = EdCell->text().toStdString();
    edits.Address = EdAddress->text().toStdString();
    edits.AlarmSound = ChkSound->isChecked();
    edits.AutoLock = ChkAutoLock->isChecked();
    edits.AutoExe = ChkWindow->isChecked();
    edits.GoogleId = EdGoogle->text().toStdString();
    edits.GooglePw = EdGooglePw->text().toStdString();
    edits.Period = EdPeriod->Text().toStdString();
    // Used only when located_ does not fit the address in the field; SaveEnvSettings decides which
    // of the two applies.
    const EnvGeocoder geocode = geocoder();
    bool ok = SaveEnvSettings(store_, ini, edits, located_, geocode);

    // Called on every OK, to switch the automatic start off as well as on. A failure is reported
    // but does not hold up the rest.
    const bool autoStarted = parts_.SetAutoStart
                                 ? parts_.SetAutoStart(edits.AutoExe)
                                 : SetAutoStart(edits.AutoExe, QCoreApplication::applicationFilePath());
    if (!autoStarted)
        MessageBox::show(caption_, kAutoStartFailed, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);

    // The warning comes from here because SaveAccountRows leaves such rows out without a word. A
    // row without a user id is dropped with no message.
    for (const TAccountRow &r : AccountRows_)
        if (!r.Account.UserId.empty() && r.Account.Password.empty())
            MessageBox::show(caption_, fillIn(kNoPassword, {PortalNameOfKind(r.Account.Kind), r.Account.UserId.str()}),
                             MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    // The call stands to the left of && so that the accounts are saved even when the settings
    // could not be.
    ok = SaveAccountRows(store_, send_, ini, AccountRows_) && ok;
    if (!ok)
        MessageBox::show(caption_, kNotSaved, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);

    if (TSMSObj *driver = send_.CurrentSmsDriver) {
        const int i = store_.AccountIndexOf(driver);
        if (i >= 0) {
            TSMSAccount &a = *store_.SmsAccountList[static_cast<std::size_t>(i)];
            // The driver is still logged in with what it was given then. If the saved id or
            // password now differs, it is signed off and no longer current, so the old login is
            // not used on with the new account.
            if (a.UserId.str() != driver->UserId || a.Password.str() != driver->UserPasswd) {
                a.State = 2;
                driver->Disconnect();
                send_.CurrentSmsDriver = nullptr;
                send_.CurrentAccount = nullptr;
            }
        }
    }
    // The window closes after a failed save too; the new values are in the store by then and hold
    // for as long as the program runs.
    accept();
}
