/*
 * Runs the window in which a text message is written, its recipients are gathered and both are
 * handed to the send routine. recipients_ and marks_ run in parallel and are the real data; the
 * grid is a view that RefreshRecipients rebuilds, with recipient i on row i + 1. Logins are
 * asynchronous: ConnectSmsAccount starts one and the answer comes back through the callbacks given
 * to Sender.SetSmsWindow. A send that finds no login is parked in waitingAccount_ and repeated by
 * SMSAvailable, or dropped by SMSDisconnected or SMSNotice. MmContentChange must follow a change
 * of text, recipients or driver, as it sets the Send button, the trimming and the byte count.
 */
#include "sms/sms.h"

#include "controls/AlignEdit.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "controls/StatusBar.h"
#include "controls/uMDTabSet.h"
#include "core/data.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/text.h"
#include "sms/sent.h"
#include "sms/smsobj.h"
#include "sms/smssend.h"
#include "sms/special.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int ClientWidth = 966;
constexpr int ClientHeight = 495;
constexpr unsigned BodyColour = 15921906;
constexpr unsigned FocusColour = 9436895;

// The grid's columns from left to right. Drawing, clicking and editing all tell the cells apart by
// these numbers, so a new column means changing them together with SetColCount in createControls.
constexpr int ColMark = 0, ColName = 1, ColNumber = 2, ColRemove = 3;

const char *const kCaption = "문자전송";
const char *const kConnected = "무료 문자 접속 완료";
const char *const kTooMany = "최대 10개까지 동시전송이 가능합니다.";
const char *const kNotYet = "아직 쓸 수 없는 기능입니다.";

QString q(const char *utf8) { return QString::fromUtf8(utf8); }

void setBase(QWidget *w, const QColor &c)
{
    // Working on a copy of the widget's own palette changes the background alone and keeps its
    // other colours, such as the text colour.
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

QPushButton *flatButton(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(q(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter in another
    // field could then press it.
    b->setAutoDefault(false);
    b->setFont(UiFont(CaptionFontSize));
    return b;
}

QPushButton *glyphButton(QWidget *parent, const char *name, const char *caption, const char *picture)
{
    auto *b = new QPushButton(q(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    QPixmap glyph;
    // When the picture cannot be loaded the button is still usable, with its caption alone.
    if (LoadResourceImage(resources::Kind::PNG, picture, glyph)) {
        b->setIcon(QIcon(glyph));
        b->setIconSize(glyph.size());
    }
    return b;
}

QLabel *label(QWidget *parent, const char *name, const char *caption)
{
    auto *l = new QLabel(q(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// rfind with position 0 tests the prefix without searching further. "01012345678" passes;
// "0212345678" has the wrong prefix and "010123456" is a digit short.
bool validForSending(const std::string &digits) { return digits.rfind("01", 0) == 0 && digits.size() >= 10; }

} // namespace

void InsertAtCaret(QPlainTextEdit *memo, const QString &insert)
{
    // With "abcd", the caret after "b" and "X" to insert, the text becomes "abXcd" and the caret
    // stays before the "X". A selection is not replaced: the insertion goes in front of it.
    const int caret = memo->textCursor().selectionStart();
    const QString old = memo->toPlainText();
    memo->setPlainText(old.left(caret) + insert + old.mid(caret));
    QTextCursor c = memo->textCursor();
    // setPlainText puts the caret at the start and fires textChanged, whose handler may shorten
    // the text. The length is therefore read again, since a position beyond the end would be
    // rejected.
    c.setPosition(std::min<int>(caret, memo->toPlainText().size()));
    memo->setTextCursor(c);
}

TFrmSMS::TFrmSMS(SmsWindowContext context, QWidget *owner) : TSkinForm(owner), ctx_(std::move(context))
{
    setObjectName(QStringLiteral("TFrmSMS"));
    setWindowTitle(q(kCaption));
    setFixedSize(ClientWidth, ClientHeight);
    // Puts the window 10 pixels from the top right corner: on a screen 1920 wide, x is 1920 - 966
    // - 10 = 944.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().width() - ClientWidth - 10, 10);
    SetSkin(TColorToQColor(2960685), TColorToQColor(8388608), TColorToQColor(BodyColour));
    AddSkinButtons(CloseButton);
    BtnClose->setToolTip(q("폼숨기기"));
    // The close button closes, whatever suggestion list is open.
    BtnClose->OnClick = [this] { done(QDialog::Rejected); };
    LoadResourcePng("IMAGE_CHECK", check_);
    LoadResourcePng("IMAGE_CHECKCLICK", checkClick_);
    LoadResourcePng("IMAGE_CLOSE_ON", remove_);
    // The widgets must exist before the lines below, which fill the fields, the status bar and the
    // grid.
    createControls();

    // The mobile number goes first; the other own number is used when no mobile number is set.
    const std::string &own = ctx_.Store.Settings.CellPhone.empty() ? ctx_.Store.Settings.MyPhone
                                                                    : ctx_.Store.Settings.CellPhone;
    EdSender->setText(text::qs(TPhoneEdit::FormatPhoneNumber(own)));
    // The window chooses its account afresh; a send of the routine under way keeps its driver.
    if (!ctx_.Sender.Pending())
        ctx_.State.CurrentSmsDriver = nullptr;
    setPanel(0, "남은 문자: 0");
    SelectTabByCaption("보낸문자");
    BuildGroupTree();
    RefreshRecipients();
    // Called directly so that the byte label and the Send button are right from the start, without
    // waiting for an edit.
    MmContentChange();

    // The callbacks hold this and touch the widgets, so they are registered after the window is
    // built, and the destructor takes them back.
    SmsWindowEvents events;
    events.SMSAvailable = [this](TSMSObj *d, int n) { SMSAvailable(d, n); };
    events.SMSDisconnected = [this](TSMSObj *d) { SMSDisconnected(d); };
    events.SMSStatus = [this](TSMSObj *d, const std::string &t) { SMSStatus(d, t); };
    events.SMSNotice = [this](TSMSObj *d, const std::string &t) { SMSNotice(d, t); };
    ctx_.Sender.SetSmsWindow(std::move(events));
    TmrApp->start();
    TmrAppTimer();
}

TFrmSMS::~TFrmSMS()
{
    // Clearing the callbacks comes before the rest of the teardown, so that a late driver report
    // cannot reach a window that is half gone. endWait touches the account list and not the
    // widgets.
    TmrApp->stop();
    ctx_.Sender.SetSmsWindow({});
    // A message that waited for a login is not sent once the window is gone.
    endWait(true);
}

void TFrmSMS::createControls()
{
    // The widgets are children of the window or of its panels, so Qt deletes them with it. PnlSend
    // on the left holds the message and its recipients, PnlEtc on the right the tabs and the
    // account buttons.
    PnlSend = new QFrame(this);
    PnlSend->setObjectName(QStringLiteral("PnlSend"));
    PnlSend->setFrameShape(QFrame::StyledPanel);
    PnlSend->setGeometry(8, 36, 300, 432);

    LblSMS = label(PnlSend, "LblSMS", "보내는 문자:");
    LblSMS->setFont(UiFont(CaptionFontSize, true));
    LblSMS->setGeometry(8, 4, 140, 18);
    MmContent = new QPlainTextEdit(PnlSend);
    MmContent->setObjectName(QStringLiteral("MmContent"));
    MmContent->setGeometry(8, 24, 284, 82);
    MmContent->setTabChangesFocus(true);
    MmContent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBase(MmContent, Qt::white);
    connect(MmContent, &QPlainTextEdit::textChanged, this, [this] { MmContentChange(); });
    LblLong = label(PnlSend, "LblLong", "0/80 Bytes");
    LblLong->setGeometry(8, 110, 130, 22);
    BtnReset = flatButton(PnlSend, "BtnReset", "리셋(&R)");
    BtnReset->setGeometry(148, 110, 70, 22);
    BtnSpecial = flatButton(PnlSend, "BtnSpecial", "특수문자");
    BtnSpecial->setGeometry(222, 110, 70, 22);

    LblSender = label(PnlSend, "LblSender", "보내는 번호:");
    LblSender->setFont(UiFont(CaptionFontSize, true));
    LblSender->setGeometry(8, 138, 84, 22);
    EdSender = new TPhoneEdit(PnlSend);
    EdSender->setObjectName(QStringLiteral("EdSender"));
    EdSender->setGeometry(94, 137, 172, 24);
    BtnSendList = new TEzBtn(PnlSend);
    BtnSendList->setObjectName(QStringLiteral("BtnSendList"));
    BtnSendList->setToolTip(q("보낸 번호 리스트"));
    {
        QImage down, downed;
        if (LoadResourceImage(resources::Kind::PNG, "IMAGE_DOWN", down)) BtnSendList->SetAFlatBitmap(down);
        if (LoadResourceImage(resources::Kind::PNG, "IMAGE_DOWNED", downed)) BtnSendList->SetAUpBitmap(downed);
    }
    BtnSendList->setGeometry(268, 137, 24, 24);
    BtnSendList->OnClick = [this] { BtnSendListClick(); };

    BtnSend = glyphButton(PnlSend, "BtnSend", "보내기(&S)", "IMAGE_SMS");
    BtnSend->setGeometry(8, 166, 284, 30);
    BtnSend->setEnabled(false);

    LblCapture = label(PnlSend, "LblCapture", "받는 사람:");
    LblCapture->setFont(UiFont(CaptionFontSize, true));
    LblCapture->setGeometry(8, 202, 104, 22);
    LblRows = label(PnlSend, "LblRows", "칸수:");
    LblRows->setGeometry(114, 202, 32, 22);
    EdRows = new TAlignEdit(PnlSend);
    EdRows->setObjectName(QStringLiteral("EdRows"));
    EdRows->SetAlignment(Qt::AlignRight);
    EdRows->SetText(QStringLiteral("10"));
    EdRows->SetColorOnFocus(TColorToQColor(FocusColour));
    EdRows->SetColorOnNoFocus(Qt::white);
    EdRows->setGeometry(146, 201, 30, 24);
    // The filter lets Enter in this field apply the row count; eventFilter swallows the key so
    // that it goes no further.
    EdRows->LineEditor()->installEventFilter(this);
    BtnRows = flatButton(PnlSend, "BtnRows", "설정(&S)");
    BtnRows->setGeometry(178, 202, 56, 22);
    BtnTakeDel = flatButton(PnlSend, "BtnTakeDel", "삭제(&D)");
    BtnTakeDel->setGeometry(236, 202, 56, 22);

    HygData = new THyperGrid(PnlSend);
    HygData->setObjectName(QStringLiteral("HygData"));
    HygData->SetColCount(4);
    // The mark column is a fixed one, so its clicks arrive through OnFixedCellClick and flip a
    // mark instead of moving the current cell.
    HygData->SetFixedCols(1);
    HygData->SetDefaultRowHeight(18);
    HygData->SetRowHeights(0, 20);
    // Editing is on for the grid and off again for the name and remove columns, which leaves the
    // number column for typing.
    HygData->SetEditing(true);
    HygData->SetColReadOnly(ColName, true);
    HygData->SetColReadOnly(ColRemove, true);
    HygData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HygData->SetCells(ColName, 0, "이름");
    HygData->SetCells(ColNumber, 0, "전화번호");
    HygData->SetCells(ColRemove, 0, "삭제");
    HygData->SetColWidths(ColMark, 28);
    HygData->SetColWidths(ColName, 88);
    HygData->SetColWidths(ColNumber, 122);
    HygData->SetColWidths(ColRemove, 40);
    if (auto *item = HygData->horizontalHeaderItem(ColName))
        item->setToolTip(q("여기를 클릭하면 정렬이 됩니다."));
    if (auto *item = HygData->horizontalHeaderItem(ColRemove))
        item->setToolTip(q("여기를 클릭하면 전체 받는 사람들을 삭제합니다."));
    HygData->setGeometry(8, 226, 284, 204);
    HygData->OnFixedCellClick = [this](int col, int row) { HygDataFixedCellClick(col, row); };
    HygData->OnSelectCell = [this](int col, int row, bool &canSelect) { HygDataSelectCell(col, row, canSelect); };
    HygData->OnCellEdited = [this](int col, int row) { HygDataCellEdited(col, row); };
    HygData->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool selected) {
        return HygDataDrawCell(p, col, row, r, selected);
    };
    // Without mouse tracking, move events come just while a button is held, and the hand cursor
    // over the remove column would not appear.
    HygData->viewport()->setMouseTracking(true);
    HygData->viewport()->installEventFilter(this);
    CheckAll = new QCheckBox(HygData);
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    CheckAll->move(8, 3);
    // clicked fires for the user's click and not for setChecked. ToggleRowCheck and
    // RefreshRecipients rely on this: they can untick the box without CheckAllClick overwriting
    // the marks.
    connect(CheckAll, &QCheckBox::clicked, this, [this] { CheckAllClick(); });

    PnlEtc = new QFrame(this);
    PnlEtc->setObjectName(QStringLiteral("PnlEtc"));
    PnlEtc->setFrameShape(QFrame::StyledPanel);
    PnlEtc->setGeometry(316, 36, 642, 432);
    createTabs();

    BtnConnect = glyphButton(PnlEtc, "BtnConnect", "무료문자연결", "IMAGE_BUSY0");
    // The three buttons are laid out from the panel's right edge, 112 wide with gaps of 4 and a
    // margin of 6, which gives x = 292, 408 and 524 in a panel 642 wide.
    BtnConnect->setGeometry(642 - 6 - 3 * 112 - 8, 394, 112, 30);
    BtnConfigure = glyphButton(PnlEtc, "BtnConfigure", "환경설정", "IMAGE_CONFIGURE");
    BtnConfigure->setGeometry(642 - 6 - 2 * 112 - 4, 394, 112, 30);
    BtnOk = glyphButton(PnlEtc, "BtnOk", "확인(&O)", "IMAGE_OK");
    BtnOk->setGeometry(642 - 6 - 112, 394, 112, 30);
    // Without a settings callback the button stays visible but disabled, with a tooltip saying so.
    // The later places that enable it test the same callback.
    if (!ctx_.ShowSettings) {
        BtnConfigure->setEnabled(false);
        BtnConfigure->setToolTip(q(kNotYet));
    }

    StatusBar = new TStatusBar(this, 3);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->SetPanelWidth(0, 320);
    StatusBar->SetPanelWidth(1, 460);
    StatusBar->SetPanelWidth(2, 160);
    StatusBar->setGeometry(2, ClientHeight - 24, ClientWidth - 4, 22);

    TmrApp = new QTimer(this);
    TmrApp->setObjectName(QStringLiteral("TmrApp"));
    TmrApp->setInterval(1000);
    connect(TmrApp, &QTimer::timeout, this, [this] { TmrAppTimer(); });

    // Fields get their white background here, and the filter swaps it for the focus colour and
    // back.
    for (QWidget *w : {static_cast<QWidget *>(MmContent), static_cast<QWidget *>(EdSender)}) {
        setBase(w, Qt::white);
        w->installEventFilter(this);
    }
    for (QPushButton *b : {BtnReset, BtnSpecial, BtnTakeDel, BtnRows})
        b->installEventFilter(this);

    connect(BtnSend, &QPushButton::clicked, this, [this] { BtnSendClick(); });
    connect(BtnConnect, &QPushButton::clicked, this, [this] { BtnConnectClick(); });
    connect(BtnConfigure, &QPushButton::clicked, this, [this] { ShowSettings(1); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { accept(); });
    connect(BtnReset, &QPushButton::clicked, this, [this] { BtnResetClick(); });
    connect(BtnSpecial, &QPushButton::clicked, this, [this] { BtnSpecialClick(); });
    connect(BtnTakeDel, &QPushButton::clicked, this, [this] { BtnTakeDelClick(); });
    connect(BtnRows, &QPushButton::clicked, this, [this] { BtnRowsClick(); });
}

void TFrmSMS::showEvent(QShowEvent *event)
{
    TSkinForm::showEvent(event);
    MmContent->setFocus();
}

bool TFrmSMS::eventFilter(QObject *watched, QEvent *event)
{
    // The tabs see the event first. True from this method stops an event, so what they handled
    // does not reach the cases below.
    if (tabEvent(watched, event))
        return true;
    const QEvent::Type type = event->type();
    const bool coloured = watched == MmContent || watched == EdSender || watched == EdPeople ||
                          watched == EdContent || watched == LbContent || watched == MmText;
    if (coloured) {
        // The field in use stands out; the text fields take Hangul.
        if (type == QEvent::FocusIn) {
            setBase(static_cast<QWidget *>(watched), TColorToQColor(FocusColour));
            SetImeMode(watched != EdSender && watched != LbContent, static_cast<QWidget *>(watched));
        } else if (type == QEvent::FocusOut) {
            setBase(static_cast<QWidget *>(watched), Qt::white);
        }
    } else if (watched == EdRows->LineEditor() && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BtnRowsClick();
            return true;
        }
    } else if (watched == HygData->viewport() && (type == QEvent::MouseMove || type == QEvent::MouseButtonPress)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The event's position is relative to the viewport, while MouseToCell gets coordinates of
        // the grid itself, headers included.
        const QPoint at = HygData->viewport()->mapTo(HygData, mouse->position().toPoint());
        int col = -1, row = -1;
        HygData->MouseToCell(at.x(), at.y(), col, row);
        // Row 0 is the header and the rows after the last recipient are blank, so neither shows
        // the hand nor removes anything. With 3 recipients, rows 1 to 3 count.
        const bool onRemove = col == ColRemove && row >= 1 && row <= static_cast<int>(recipients_.size());
        if (type == QEvent::MouseMove) {
            HygData->viewport()->setCursor(onRemove ? Qt::PointingHandCursor : Qt::ArrowCursor);
        } else if (onRemove && mouse->button() == Qt::LeftButton) {
            // A click on the remove column takes the recipient off at once.
            HygDataRemoveClick(row);
            // The press is swallowed, so the grid does not go on to handle a click on a row that
            // has just been removed.
            return true;
        } else if (col == ColName && row >= 1 && row <= static_cast<int>(recipients_.size()) &&
                   mouse->button() == Qt::LeftButton && ctx_.Book.AddAsContact) {
            // A number nobody has yet can become a contact.
            TSMSRecipient &r = *recipients_[static_cast<std::size_t>(row - 1)];
            std::string name;
            // AddAsContact is asked just for a recipient without a name. If it returns false, the
            // press falls through to the grid as an ordinary click.
            if (r.Name.empty() && ctx_.Book.AddAsContact(this, r.Number.str(), name)) {
                r.Name = name;
                ApplyAddressChanges();
                return true;
            }
        }
    } else if (auto *b = qobject_cast<QPushButton *>(watched); b && (type == QEvent::Enter || type == QEvent::Leave)) {
        // The flat buttons light up under the mouse.
        const bool over = type == QEvent::Enter;
        b->setFont(UiFont(CaptionFontSize + (over ? 1 : 0), over));
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, over ? QColor(Qt::white) : QColor(Qt::black));
        b->setPalette(p);
    }
    return TSkinForm::eventFilter(watched, event);
}

// ---- status and messages ----

void TFrmSMS::setPanel(int panel, const std::string &text) { StatusBar->SetPanelText(panel, text::qs(text)); }

void TFrmSMS::warn(const std::string &text)
{
    MessageBox::show(kCaption, text, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
}

bool TFrmSMS::isKt() const { return IsKtDriver(ctx_.Store, ctx_.State.CurrentSmsDriver); }

void TFrmSMS::TmrAppTimer()
{
    // Stopping and restarting gives a full interval after each pass. The panel is written when its
    // text differs, so a tick within the same minute does not repaint it.
    TmrApp->stop();
    const QString now = text::qs(dt::formatDateTime("mm월 dd일 ampm hh:nn ", ctx_.Clock.now()));
    if (StatusBar->PanelText(2) != now)
        StatusBar->SetPanelText(2, now);
    TmrApp->start();
}

// ---- message text ----

void TFrmSMS::SetContent(const std::string &content) { MmContent->setPlainText(text::qs(content)); }

void TFrmSMS::MmContentChange()
{
    // The setPlainText further down fires textChanged and so calls this method again; the flag
    // makes that inner call return at once.
    if (changing_)
        return;
    QString shown = MmContent->toPlainText();
    // Send needs both a text and a recipient. That is why the methods that add or remove
    // recipients also call this one, although the text did not change.
    BtnSend->setEnabled(!shown.isEmpty() && !recipients_.empty());
    // This cut counts the UTF-16 units of the QString. It works without a driver; the portal's own
    // limit is applied afterwards to what is left.
    if (shown.size() > MaxContentLength)
        shown.truncate(MaxContentLength);
    std::string t = text::us(shown);
    // The limit is the portal's: the text is cut only once the portal is known.
    if (ctx_.State.CurrentSmsDriver) {
        std::string trimmed = t;
        if (TrimSmsText(ctx_.Store, ctx_.State.CurrentSmsDriver, trimmed))
            t = trimmed;
    }
    const QString result = text::qs(t);
    if (result != MmContent->toPlainText()) {
        // setPlainText moves the caret to the start. It is put back where the user was typing, or
        // at the end when the text became shorter than that.
        const int caret = MmContent->textCursor().position();
        changing_ = true;
        MmContent->setPlainText(result);
        changing_ = false;
        QTextCursor c = MmContent->textCursor();
        c.setPosition(std::min<int>(caret, result.size()));
        MmContent->setTextCursor(c);
    }
    // The count is in CP949 bytes, where a Hangul syllable takes two and an ASCII character one:
    // "안녕 hi" shows 4 + 1 + 2 = 7, as "7/80 Bytes". The figure after the slash is for display;
    // TrimSmsText does the cutting.
    const std::string limit = isKt() ? "140" : "80";
    LblLong->setText(text::qs(std::to_string(text::cp949Length(t)) + "/" + limit + " Bytes"));
}

void TFrmSMS::BtnResetClick()
{
    MmContent->clear();
    MmContentChange();
    MmContent->setFocus();
}

void TFrmSMS::BtnSpecialClick()
{
    TFrmSpecial picker(this);
    // The picker is placed sideways from the memo's left edge and downwards from the caret's line,
    // so it opens under the text being written, whatever the caret's column.
    const QRect caret = MmContent->cursorRect();
    const QPoint memoLeft = MmContent->mapToGlobal(QPoint(0, 0));
    const QPoint caretAt = MmContent->viewport()->mapToGlobal(caret.topLeft());
    picker.move(memoLeft.x() - 97, caretAt.y() + 15);
    if (picker.exec() == QDialog::Accepted)
        InsertAtCaret(MmContent, picker.Chosen());
}

// ---- sender number ----

void TFrmSMS::BtnSendListClick()
{
    // For such a driver SMSAvailable makes the sender field read-only, so there is no number to
    // choose.
    if (isKt())
        return;
    TFrmSent picker(ctx_.Store, ctx_.Root, this);
    const QPoint at = BtnSend->mapToGlobal(QPoint(0, 0));
    picker.move(at.x() - 132, at.y());
    // The field shows a formatted number while SelectNumber takes digits, so the dashes are
    // removed first.
    picker.SelectNumber(PhoneDigits(text::us(EdSender->text())));
    if (picker.exec() == QDialog::Accepted)
        EdSender->setText(text::qs(picker.Result()));
}

// ---- recipients ----

bool TFrmSMS::AddRecipient(const std::string &name, const std::string &number)
{
    // Numbers that do not start with "01", have fewer than nine digits or are already listed are
    // refused with false. "010-1234-5678" is refused when "01012345678" is there. The grid is not
    // touched, so the caller follows one or more additions with RefreshRecipients.
    const std::string digits = PhoneDigits(number);
    if (digits.rfind("01", 0) != 0 || digits.size() < 9)
        return false;
    for (const auto &r : recipients_)
        if (PhoneDigits(r->Number.str()) == digits)
            return false;
    auto rec = std::make_unique<TSMSRecipient>();
    rec->Name = name.empty() ? personNameOf(digits) : name;
    rec->Number = digits;
    recipients_.push_back(std::move(rec));
    // Each recipient needs a mark at the same index, because the drawing and deleting code uses
    // one index for both vectors.
    marks_.push_back(false);
    MmContentChange();
    return true;
}

int TFrmSMS::rowsWanted() const
{
    bool ok = false;
    // Text that is not a whole number counts as MaxRows, so a cleared field still gives a usable
    // grid.
    const int n = EdRows->Text().toInt(&ok);
    return ok ? n : MaxRows;
}

void TFrmSMS::RefreshRecipients()
{
    const int count = static_cast<int>(recipients_.size());
    // The extra row is the header. With 10 rows wanted and 3 recipients the grid has 11 rows;
    // recipients beyond the wanted count add rows, so none is hidden.
    HygData->SetRowCount(std::max(rowsWanted(), count) + 1);
    CheckAll->setChecked(false);
    // The marks belong to positions, and after a removal or a sort a position may hold another
    // recipient. They are therefore dropped and not carried over.
    marks_.assign(recipients_.size(), false);
    for (int r = 1; r < HygData->RowCount(); ++r)
        ClearGridRow(HygData, r);
    HygData->SetCurrentCell(ColNumber, 1);
    if (count == 0) {
        LblCapture->setText(q("받는 사람:"));
        HygData->viewport()->update();
        return;
    }
    LblCapture->setText(text::qs("받는 사람: " + std::to_string(count) + "명"));
    for (int i = 0; i < count; ++i) {
        HygData->SetCells(ColName, i + 1, recipients_[static_cast<std::size_t>(i)]->Name.str());
        HygData->SetCells(ColNumber, i + 1,
                          TPhoneEdit::FormatPhoneNumber(recipients_[static_cast<std::size_t>(i)]->Number.str()));
    }
    HygData->SetCurrentCell(ColNumber, count);
    HygData->viewport()->update();
}

void TFrmSMS::removeRecipient(int index)
{
    // The two vectors shrink together. The index must be valid, and later recipients move down by
    // one, so a caller removing several works from the end.
    recipients_.erase(recipients_.begin() + index);
    marks_.erase(marks_.begin() + index);
}

bool TFrmSMS::HygDataDrawCell(QPainter &p, int col, int row, const QRect &rect, bool)
{
    // False hands the cell back to the grid's own drawing. That covers the header, the blank rows
    // and the name and number columns.
    if (row < 1 || row > static_cast<int>(recipients_.size()))
        return false;
    const int y = rect.top() + rect.height() / 2 - 5;
    if (col == ColMark) {
        p.fillRect(rect, HygData->palette().color(QPalette::Button));
        p.drawImage(rect.left() + 9, y, marks_[static_cast<std::size_t>(row - 1)] ? checkClick_ : check_);
        return true;
    }
    if (col == ColRemove) {
        p.fillRect(rect, Qt::white);
        p.drawImage(rect.left() + 11, y, remove_);
        return true;
    }
    return false;
}

void TFrmSMS::HygDataSelectCell(int col, int, bool &canSelect)
{
    // The current cell stays in the number column, the one where typing makes sense. Marks and
    // removals work through clicks and need no selection.
    canSelect = col == ColNumber;
}

void TFrmSMS::HygDataRemoveClick(int row)
{
    // Removes without a question, unlike BtnTakeDelClick. RefreshRecipients then moves the later
    // rows up, and MmContentChange disables Send if that was the last recipient.
    if (row < 1 || row > static_cast<int>(recipients_.size()))
        return;
    removeRecipient(row - 1);
    RefreshRecipients();
    MmContentChange();
}

void TFrmSMS::HygDataCellEdited(int col, int row)
{
    if (col != ColNumber)
        return;
    const std::string typed = HygData->CellText(ColNumber, row);
    // A blank row means a new recipient, whichever blank row was used: with 3 recipients, a number
    // typed in row 5 becomes the fourth and shows up in row 4. If AddRecipient refuses it, the
    // rebuild wipes the typed text.
    if (row > static_cast<int>(recipients_.size())) {
        AddRecipient({}, typed);
        // The rows are rebuilt once the grid has closed its editor.
        QTimer::singleShot(0, this, [this] {
            RefreshRecipients();
            MmContentChange();
        });
        return;
    }
    TSMSRecipient &r = *recipients_[static_cast<std::size_t>(row - 1)];
    const std::string digits = PhoneDigits(typed);
    r.Number = digits;
    // The name is looked up again for the new number, so the previous person's name does not stay
    // beside it.
    r.Name = personNameOf(digits);
    HygData->SetCells(ColName, row, r.Name.str());
    HygData->viewport()->update();
}

void TFrmSMS::HygDataFixedCellClick(int col, int row)
{
    if (row == 0) {
        if (col == ColName) {
            // nameSort_ is 1 or -1 and multiplies the comparison, so each click on the header
            // reverses the order. The stable sort leaves recipients with the same name in their
            // present order.
            const int dir = nameSort_;
            std::stable_sort(recipients_.begin(), recipients_.end(), [dir](const auto &a, const auto &b) {
                return QString::compare(text::qs(a->Name.str()), text::qs(b->Name.str()), Qt::CaseInsensitive) * dir < 0;
            });
            nameSort_ = -nameSort_;
            RefreshRecipients();
        } else if (col == ColRemove) {
            // setChecked does not fire clicked, so CheckAllClick is called by hand to set the
            // marks. BtnTakeDelClick then asks its usual question before everything goes.
            CheckAll->setChecked(true);
            CheckAllClick();
            BtnTakeDelClick();
        }
        return;
    }
    if (col == ColMark)
        ToggleRowCheck(row);
}

void TFrmSMS::ToggleRowCheck(int row)
{
    if (row < 1 || row > static_cast<int>(recipients_.size()))
        return;
    const std::size_t i = static_cast<std::size_t>(row - 1);
    marks_[i] = !marks_[i];
    // A ticked box stands for every row being marked, so taking one mark away unticks it. Marking
    // the rows one by one does not tick it.
    if (!marks_[i] && CheckAll->isChecked()) {
        const QSignalBlocker quiet(CheckAll);
        CheckAll->setChecked(false);
    }
    HygData->viewport()->update();
}

void TFrmSMS::CheckAllClick()
{
    marks_.assign(recipients_.size(), CheckAll->isChecked());
    HygData->viewport()->update();
}

void TFrmSMS::clearMarks()
{
    CheckAll->setChecked(false);
    marks_.assign(recipients_.size(), false);
    HygData->viewport()->update();
}

void TFrmSMS::BtnTakeDelClick()
{
    int count = 0;
    // Holds the index of the last mark found. It is read just when the count is 1, where it is the
    // one marked recipient whose number the question shows.
    std::size_t one = 0;
    for (std::size_t i = 0; i < marks_.size(); ++i)
        if (marks_[i]) {
            ++count;
            one = i;
        }
    // The box can be ticked while the list is empty, so it is reset here even though there is
    // nothing to delete.
    if (count == 0) {
        clearMarks();
        MmContentChange();
        return;
    }
    const std::string question =
        count == 1 ? "'" + TPhoneEdit::FormatPhoneNumber(recipients_[one]->Number.str()) + "' 번호를 삭제하시겠습니까?"
                   : "'번호 " + std::to_string(count) + "개'를 삭제하시겠습니까?";
    if (MessageBox::show(kCaption, question, MessageBox::Icon::Information, MessageBox::Buttons::YesNoCancel, this) !=
        MessageBox::Button::Yes) {
        // No, Cancel and closing the box count alike: nothing is deleted and the marks are gone as
        // well.
        clearMarks();
        return;
    }
    // Going backwards keeps the remaining indexes valid: with marks at 1 and 3, removing 3 first
    // leaves 1 where it was. The test before the decrement also ends the unsigned loop for an
    // empty list.
    for (std::size_t i = marks_.size(); i-- > 0;)
        if (marks_[i])
            removeRecipient(static_cast<int>(i));
    RefreshRecipients();
    MmContentChange();
}

void TFrmSMS::BtnRowsClick()
{
    // The count cannot go below the recipients: with 6 of them and "4" typed, the field changes to
    // "6" and the grid gets 7 rows with its header.
    if (static_cast<int>(recipients_.size()) >= rowsWanted())
        EdRows->SetText(QString::number(recipients_.size()));
    if (rowsWanted() > MaxRows) {
        warn(kTooMany);
        EdRows->SetText(QStringLiteral("10"));
    }
    HygData->SetRowCount(rowsWanted() + 1);
}

// ---- the account ----

bool TFrmSMS::sendUnderway() const { return ctx_.Sender.Pending() || waitingAccount_ >= 0; }

void TFrmSMS::waitForLogin(int index)
{
    auto &list = ctx_.Store.SmsAccountList;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return;
    // From here sendUnderway is true, so further clicks on Send or Connect just show the busy
    // text. The old state is kept for endWait; an invalid index starts no wait.
    waitingAccount_ = index;
    waitingPrevState_ = list[static_cast<std::size_t>(index)]->State;
    list[static_cast<std::size_t>(index)]->State = 3;
}

void TFrmSMS::endWait(bool revert)
{
    if (waitingAccount_ < 0)
        return;
    auto &list = ctx_.Store.SmsAccountList;
    // The old state returns just when the account still carries the 3 set by waitForLogin and no
    // send is running. A state that a report has set in the meantime is newer and stays.
    if (revert && static_cast<std::size_t>(waitingAccount_) < list.size() &&
        list[static_cast<std::size_t>(waitingAccount_)]->State == 3 && !ctx_.Sender.Pending())
        list[static_cast<std::size_t>(waitingAccount_)]->State = waitingPrevState_;
    waitingAccount_ = -1;
}

int TFrmSMS::EnsureSmsAccount()
{
    // Returns 1 to go on, 0 when a login has just been started and -1 when there is no account.
    // After the first attempt the answer is 1 even if no driver came of it, so callers still have
    // to test CurrentSmsDriver.
    if (connectTried_)
        return 1;
    connectTried_ = true;
    TSMSObj *found = nullptr;
    for (const auto &account : ctx_.Store.SmsAccountList) {
        TSMSObj *d = account->Driver;
        // A count kept from an earlier connection does not count: the driver must be on its page.
        if (d && d->iAvailable > 0 && d->State == SmsState::Ready && d->UserId == account->UserId.str()) {
            found = d;
            break;
        }
    }
    if (found) {
        ctx_.State.CurrentSmsDriver = found;
        // A driver that is already logged in has nothing new to report, so its report is made here
        // by hand. This brings the account state, the panels and the trimming up to date.
        SMSAvailable(found, found->iAvailable);
        return 1;
    }
    if (ctx_.Store.SmsAccountList.empty()) {
        warn("무료문자 계정을 입력하세요.");
        ShowSettings(1);
        return -1;
    }
    ConnectSmsAccount(0, false);
    return 0;
}

void TFrmSMS::ConnectSmsAccount(int index, bool force)
{
    auto &list = ctx_.Store.SmsAccountList;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return;
    TSMSAccount &account = *list[static_cast<std::size_t>(index)];
    TSMSObj *driver = account.Driver;
    if (!driver)
        return;
    // The user id and password are compared too, so an account edited in the settings is logged in
    // again although its state says connected.
    const bool same = account.State == 1 && driver == ctx_.State.CurrentSmsDriver &&
                      driver->UserId == account.UserId.str() && driver->UserPasswd == account.Password.str();
    if (same && !force)
        return;
    // A forced connection is a new login, also for the account that is connected now.
    if (same && driver->State != SmsState::Idle)
        driver->Disconnect();
    setPanel(0, "[" + PortalDriver::GetProviderName(driver) + "] 남은 문자: 0");
    // The button stays disabled during the login; SMSAvailable or SMSNotice enables it again.
    BtnConnect->setEnabled(false);
    ctx_.Sender.ConnectSmsAccount(index);
}

void TFrmSMS::BtnConnectClick()
{
    if (sendUnderway()) {
        setPanel(1, SmsBusyText);
        return;
    }
    // When the first attempt has just started a login, this click has done its work. Moving on to
    // the next account would interrupt that login.
    if (EnsureSmsAccount() != 1)
        return;
    // Takes the accounts in turn: with three, index 2 gives 3, which wraps to 0. A driver without
    // an account has index -1 and also leads to 0. With a single account the next is the same one,
    // and the forced connection logs it in anew.
    int next = ctx_.State.CurrentSmsDriver ? ctx_.Sender.AccountIndexOf(ctx_.State.CurrentSmsDriver) + 1 : 0;
    if (next < 0 || static_cast<std::size_t>(next) >= ctx_.Store.SmsAccountList.size())
        next = 0;
    ConnectSmsAccount(next, true);
}

void TFrmSMS::ShowSettings(int tab)
{
    if (!ctx_.ShowSettings)
        return;
    const bool ok = ctx_.ShowSettings(this, tab);
    // The settings window points the driver events at itself while it is open.
    ctx_.Sender.BindSmsEvents();
    // Settings may have gained a mobile number while the window was open. It fills an empty field
    // and does not replace a number already there.
    if (EdSender->text().isEmpty() && !ctx_.Store.Settings.CellPhone.empty())
        EdSender->setText(text::qs(TPhoneEdit::FormatPhoneNumber(ctx_.Store.Settings.CellPhone)));
    if (ok)
        ShowPersons(filter_, NameTabSet->TabIndex() < 0 ? 0 : NameTabSet->TabIndex());
}

// ---- sending ----

void TFrmSMS::BtnSendClick()
{
    if (sendUnderway()) {
        setPanel(1, SmsBusyText);
        return;
    }
    // A 0 means that account 0 is logging in, so the message is parked with it and SMSAvailable
    // presses Send again. A -1 ends the attempt without a wait.
    const int ensured = EnsureSmsAccount();
    if (ensured == 0)
        waitForLogin(0);
    if (ensured != 1)
        return;
    if (EdSender->text().isEmpty()) {
        warn("보내는 번호를 입력하세요.");
        EdSender->setFocus();
        return;
    }
    // The number being typed into the grid counts.
    if (HygData->EditorMode())
        HygData->SetEditorMode(false);

    TSMSObj *driver = ctx_.State.CurrentSmsDriver;
    auto &list = ctx_.Store.SmsAccountList;
    if (!driver && !list.empty()) {
        // An earlier login of this window did not last: log in again and send then.
        ConnectSmsAccount(0, false);
        waitForLogin(0);
        return;
    }
    const int index = ctx_.Sender.AccountIndexOf(driver);
    // The driver is known but its account is not connected, for instance after SMSDisconnected set
    // state 2. The same account is logged in again and the message waits for it.
    if (driver && index >= 0 && list[static_cast<std::size_t>(index)]->State != 1) {
        ConnectSmsAccount(index, false);
        waitForLogin(index);
        return;
    }

    std::vector<std::string> valid;
    std::string invalid;
    for (const auto &r : recipients_) {
        const std::string n = PhoneDigits(r->Number.str());
        if (validForSending(n)) {
            // AddRecipient refuses duplicates, but editing an existing row does not compare
            // numbers. Dropping repeats here sends the message once to each number.
            if (std::find(valid.begin(), valid.end(), n) == valid.end())
                valid.push_back(n);
        } else {
            if (!invalid.empty())
                invalid += ", ";
            invalid += TPhoneEdit::FormatPhoneNumber(n);
        }
    }
    // The limit applies to the different valid numbers, so duplicates and invalid entries do not
    // use it up.
    if (valid.size() > static_cast<std::size_t>(MaxRows)) {
        warn(kTooMany);
        return;
    }
    // Invalid numbers are reported but do not stop the rest: with "01012345678" and "0212345678"
    // the second is named in the warning and the first is still sent to.
    if (!invalid.empty())
        warn("'" + invalid + "' -> 잘못된 전화번호입니다.\n다시 확인하시기 바랍니다.");
    if (valid.empty()) {
        warn("보낼 번호가 없어 문자전송을 취소합니다.");
        return;
    }
    ctx_.Sender.SendPortalSms(valid, text::us(EdSender->text()), text::us(MmContent->toPlainText()), 0, true);
}

// ---- the forwarded driver events ----

void TFrmSMS::SMSAvailable(TSMSObj *driver, int count)
{
    // Reached from a driver's report and from EnsureSmsAccount, so it must also work for a driver
    // that was connected before the window opened.
    BtnConnect->setEnabled(true);
    EdSender->setReadOnly(IsKtDriver(ctx_.Store, driver));
    ShowSentTab();
    // The portal's own number only fills an empty field: a number the user chose stays.
    if (!driver->SendPhoneNum.empty() && EdSender->text().isEmpty())
        EdSender->setText(text::qs(TPhoneEdit::FormatPhoneNumber(driver->SendPhoneNum)));
    // The end of a send is the send routine's: it has recorded it before this report.
    if (ctx_.ShowSettings)
        BtnConfigure->setEnabled(true);
    // While a send is pending the tray activity belongs to that send and is left on.
    if (ctx_.Sender.Ui().SetTrayActivity && !ctx_.Sender.Pending())
        ctx_.Sender.Ui().SetTrayActivity(false, {});
    ctx_.State.CurrentSmsDriver = driver;
    setPanel(0, "[" + PortalDriver::GetProviderName(driver) + "] 남은 문자: " + std::to_string(count));
    setPanel(1, kConnected);
    // The driver has to be set before this call: now that the portal is known, the text is cut to
    // its limit and the label shows the matching figure.
    MmContentChange();

    const int index = ctx_.Sender.AccountIndexOf(driver);
    if (index < 0) {
        // No account uses this driver any more: the send routine connects an idle one or tells that
        // none is left.
        raise();
        activateWindow();
        return;
    }
    TSMSAccount &account = *ctx_.Store.SmsAccountList[static_cast<std::size_t>(index)];
    // BtnSendClick logs in again unless the state is 1, so it has to be set before the parked
    // message is sent below.
    if (driver->State == SmsState::Ready)
        account.State = 1;
    if (waitingAccount_ == index) {
        // The wait ends first; otherwise sendUnderway would stop the click as busy. click does
        // nothing on a disabled button, so a message whose text or recipients were removed during
        // the login is not sent.
        endWait(false);
        BtnSend->click();
    }
}

void TFrmSMS::SMSDisconnected(TSMSObj *driver)
{
    const int index = ctx_.Sender.AccountIndexOf(driver);
    if (index < 0)
        return;
    // State 2 replaces the waiting state 3. For that reason the wait is cleared directly instead
    // of through endWait, which is there to bring back the older state.
    ctx_.Store.SmsAccountList[static_cast<std::size_t>(index)]->State = 2;
    // The login a message waited for is gone.
    if (waitingAccount_ == index)
        waitingAccount_ = -1;
}

void TFrmSMS::SMSStatus(TSMSObj *, const std::string &text)
{
    // An empty status does not wipe the connected message; it does clear other texts, and a
    // non-empty status replaces either.
    if (text.empty() && StatusBar->PanelText(1) == q(kConnected))
        return;
    setPanel(1, text);
}

void TFrmSMS::SMSNotice(TSMSObj *driver, const std::string &text)
{
    if (ctx_.Sender.Ui().SetTrayActivity)
        ctx_.Sender.Ui().SetTrayActivity(false, {});
    // The wait ends before the modal message is shown, so the parked text is not sent by a login
    // that succeeds while the user is still reading.
    endWait(true);
    BtnConnect->setEnabled(true);
    warn(text);
    SMSStatus(driver, text);
    // A notice containing this word ends with the message. Other notices bring the window to the
    // front and open the settings, where the account can be corrected.
    if (text.find("본인인증") == std::string::npos) {
        raise();
        activateWindow();
        if (ctx_.ShowSettings)
            BtnConfigure->setEnabled(true);
        ShowSettings(1);
    }
}

// ---- launchers ----

void ShowSMSForm(QWidget *owner, const SmsWindowContext &context, const std::string &name, const std::string &number,
                 const std::string &text)
{
    TFrmSMS window(context, owner);
    if (!number.empty()) {
        // A refused number is not reported: the window then opens with an empty list. The refresh
        // is needed because AddRecipient leaves the grid as it was.
        window.AddRecipient(name, number);
        window.RefreshRecipients();
    }
    if (!text.empty())
        window.SetContent(text);
    // exec returns when the window is closed. The window lives on the stack, so its destructor
    // then removes the callbacks from the send routine.
    window.exec();
}

void ShowSMSFormForList(QWidget *owner, const SmsWindowContext &context, const std::vector<std::string> &list,
                        const std::string &text)
{
    TFrmSMS window(context, owner);
    for (const std::string &line : list) {
        const std::size_t eq = line.find('=');
        // A line is "number=name", split at the first "=": "01012345678=Kim" gives the name "Kim".
        // A line without "=" is a number as a whole, and AddRecipient looks up its name.
        window.AddRecipient(eq == std::string::npos ? std::string() : line.substr(eq + 1), line.substr(0, eq));
    }
    // One refresh after the loop is enough, since the additions change the data and not the grid.
    window.RefreshRecipients();
    if (!text.empty())
        window.SetContent(text);
    window.exec();
}
