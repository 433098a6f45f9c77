/*
 * Runs a small dialog that edits one contact and turns the result into a stored person. The opener
 * first calls LoadGroups, then ShowPerson, so the baseline snapshot covers both the fields and the
 * chosen groups; leaving the dialog compares against that snapshot. After OK the dialog object
 * still holds the answers, and TakeEditorPerson copies them into a record, looking up the address
 * only when the dialog has no coordinates of its own. AddAsContact is the whole path in one call:
 * find the holder of a number, edit, reject numbers another person holds, store the person, then
 * write the groups.
 */
#include "addressbook/addname.h"

#include "addressbook/addressedit.h"
#include "addressbook/addresslist.h"
#include "addressbook/addressui.h"
#include "addressbook/setgroup.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "core/webfetch.h"
#include "platform/browser.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

using namespace addressui;

constexpr int ClientWidth = 682;
constexpr int ClientHeight = 314;
constexpr unsigned CaptionColour = 11534424;

struct ColumnDef {
    const char *title;
    int width;
};
// The array is indexed by the AddNameColumn values, so its order must follow that enum. The widths
// add up to 713 while the grid is 666 wide, which is why the constructor leaves room for a
// horizontal scroll bar.
constexpr ColumnDef Columns[NameColumnCount] = {
    {"그룹", 92}, {"이름", 105}, {"핸드폰", 92}, {"전화번호1", 92},
    {"전화번호2", 92}, {"팩스번호", 92}, {"직위", 68}, {"회사", 80},
};

QString q(const char *utf8) { return QString::fromUtf8(utf8); }

QLabel *label(QWidget *parent, const char *caption, int x, int y, int w)
{
    auto *l = new QLabel(q(caption), parent);
    l->setGeometry(x, y, w, 22);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLineEdit *edit(QWidget *parent, const char *name, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    setBaseColour(e, WhiteColour);
    return e;
}

// A picture that cannot be loaded leaves the button with its caption alone; nothing is reported.
QPushButton *button(QWidget *parent, const char *name, const char *caption, const char *picture)
{
    auto *b = new QPushButton(q(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setAutoDefault(false); // Enter moves on from cell to cell and edit to edit
    QPixmap pixmap;
    if (LoadResourceImage(resources::Kind::PNG, picture, pixmap)) {
        b->setIcon(QIcon(pixmap));
        b->setIconSize(pixmap.size());
    }
    return b;
}

} // namespace

// The result depends on the order of the ids: the name shown is that of chosenIds.front(),
// wherever that group stands in the list. With ids for "A" and "B" chosen in that order the text
// is "A외". An id that matches no group contributes an empty name.
std::string GroupCellText(const RecordList<TGroupRec> &groups, const std::vector<std::string> &chosenIds)
{
    if (chosenIds.empty()) return "그룹 미지정";
    std::string first;
    for (const auto &g : groups)
        if (g->Id == chosenIds.front()) first = g->Name.str();
    return chosenIds.size() == 1 ? first : first + "외";
}

// Builds the controls by hand at fixed positions and ends with a first snapshot, so Changed() has
// a baseline even when the opener calls neither LoadGroups nor ShowPerson. The store is kept by
// reference and must outlive the dialog.
TFrmAddName::TFrmAddName(const TDataStore &store, QWidget *parent) : TSkinForm(parent), store_(store)
{
    setObjectName(QStringLiteral("TFrmAddName"));
    setWindowTitle(q("주소록 추가"));
    setFixedSize(ClientWidth, ClientHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    SetSkin(TColorToQColor(2960685), TColorToQColor(CaptionColour), TColorToQColor(BodyColour));
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };

    openUrl_ = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    // The QPointer turns null by itself when the browser window is destroyed, so the next route
    // takes the second branch instead of using a dead window.
    openRoute_ = [this](const std::string &url) {
        if (routeBrowser_)
            NavigateAndShow(routeBrowser_, url);
        else
            OpenInExplorer(routeBrowser_, url, false);
    };

    constexpr int left = 8, labelWidth = 70;
    auto *phoneLabel = label(this, "전화번호 :", left, 38, labelWidth);
    phoneLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    HygMember = new THyperGrid(this);
    HygMember->setObjectName(QStringLiteral("HygMember"));
    HygMember->setFont(UiFont(8));
    HygMember->SetColCount(NameColumnCount);
    HygMember->SetFixedCols(0);
    HygMember->SetRowCount(2);
    HygMember->SetRowHeights(0, 28);
    HygMember->SetDefaultRowHeight(25);
    HygMember->SetEditing(true);
    HygMember->verticalHeader()->hide();
    HygMember->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HygMember->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int c = 0; c < NameColumnCount; ++c) {
        HygMember->SetCells(c, 0, Columns[c].title);
        HygMember->SetColWidths(c, Columns[c].width);
    }
    HygMember->SetColReadOnly(NameColGroups, true);
    // The height is made up of the 28 pixel title row, one 25 pixel data row, 2 pixels for the
    // frame, and the horizontal scroll bar. A change to the row heights above has to be repeated
    // here, since vertical scrolling is switched off.
    HygMember->setGeometry(left, 62, ClientWidth - 2 * left,
                           28 + 25 + 2 + HygMember->horizontalScrollBar()->sizeHint().height());
    HygMember->OnSelectCell = [this](int, int, bool &) { SetImeMode(true, HygMember); };
    HygMember->OnCellEdited = [this](int col, int row) { HygMemberCellEdited(col, row); };
    // Returning true means the cell is finished; returning false lets the grid go on and draw its
    // text. The data row therefore gets just a coloured background here, while the mobile title is
    // painted completely, frame and text included.
    HygMember->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool selected) {
        if (col != NameColMobile) return false;
        if (row == 0) {
            p.fillRect(r, TColorToQColor(MobileTitleColour));
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.drawText(r, Qt::AlignCenter, HygMember->Cells(col, 0));
            return true;
        }
        if (!selected) p.fillRect(r, TColorToQColor(MobileColumnColour));
        return false;
    };

    // The group cell: the summary and the button that opens the group picker.
    auto *groupCell = new QWidget;
    auto *cellLayout = new QHBoxLayout(groupCell);
    cellLayout->setContentsMargins(3, 0, 0, 0);
    cellLayout->setSpacing(0);
    LbGroups = new QLabel(groupCell);
    LbGroups->setObjectName(QStringLiteral("LbGroups"));
    BtnGroups = new QToolButton(groupCell);
    BtnGroups->setObjectName(QStringLiteral("BtnGroups"));
    BtnGroups->setText(QStringLiteral("..."));
    BtnGroups->setFixedSize(18, 21);
    cellLayout->addWidget(LbGroups, 1);
    cellLayout->addWidget(BtnGroups);
    // The table widget counts its rows without the title, so its row 0 is row 1 in the grid's own
    // SetCells and CellText. The table takes ownership of the cell widget.
    HygMember->setCellWidget(0, NameColGroups, groupCell);
    connect(BtnGroups, &QToolButton::clicked, this, [this] { GroupButtonClick(); });

    // The edits start at 8 + 70 + 6 = 84. The two buttons begin at 84 + 448 = 532 and end at 632,
    // which is also where the 548 wide note edit ends.
    const int editLeft = left + labelWidth + 6;
    int y = 148;
    label(this, "홈페이지:", left, y, labelWidth);
    EdUrl = edit(this, "EdUrl", 120);
    EdUrl->setGeometry(editLeft, y, 440, 22);
    BtnUrl = button(this, "BtnUrl", "열기(&O)", "IMAGE_VISIT_SITE");
    BtnUrl->setGeometry(editLeft + 448, y - 2, 100, 26);
    y += 32;
    label(this, "주소 :", left, y, labelWidth);
    EdAddress = edit(this, "EdAddress", 120);
    EdAddress->setGeometry(editLeft, y, 440, 22);
    BtnMap = button(this, "BtnMap", "길찾기(&R)", "IMAGE_MAP");
    BtnMap->setGeometry(editLeft + 448, y - 2, 100, 26);
    y += 32;
    label(this, "  이메일:", left, y, labelWidth);
    EdEmail = edit(this, "EdEmail", 80);
    EdEmail->setGeometry(editLeft, y, 440, 22);
    y += 32;
    label(this, "(s)He is :", left, y, labelWidth);
    EdComment = edit(this, "EdComment", 120);
    EdComment->setGeometry(editLeft, y, 548, 22);

    BtnOk = button(this, "BtnOk", "확인(&O)", "IMAGE_OK");
    BtnOk->setGeometry((ClientWidth - 90) / 2, ClientHeight - 38, 90, 30);
    BtnOk->setEnabled(false);
    BtnUrl->setEnabled(false);
    BtnMap->setEnabled(false);

    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    connect(BtnUrl, &QPushButton::clicked, this, [this] { BtnUrlClick(); });
    connect(BtnMap, &QPushButton::clicked, this, [this] { BtnMapClick(); });
    // textChanged also fires for setText, so the open and map buttons follow what ShowPerson fills
    // in, not just what the user types.
    connect(EdUrl, &QLineEdit::textChanged, this, [this] { BtnUrl->setEnabled(!EdUrl->text().isEmpty()); });
    connect(EdAddress, &QLineEdit::textChanged, this, [this] { EdAddressChange(); });
    for (QLineEdit *e : {EdUrl, EdAddress, EdEmail, EdComment}) {
        e->installEventFilter(this);
        // textEdited reports typing only, so filling the edits from code does not enable OK by
        // this route; ShowPerson enables it explicitly.
        connect(e, &QLineEdit::textEdited, this, [this] { BtnOk->setEnabled(true); });
    }
    HygMember->installEventFilter(this);

    refreshGroupCell();
    shownValues_ = snapshot();
}

// Takes its own copy of the groups, so the picker and the summary do not depend on the opener's
// list staying alive. An empty person id, as for a new contact, leaves no group chosen. The
// snapshot is taken again because the chosen ids are part of it.
void TFrmAddName::LoadGroups(const RecordList<TGroupRec> &groups, const std::string &personId, bool working,
                             const std::string &folder)
{
    groups_ = CopyRecordList(groups);
    chosenIds_.clear();
    if (!personId.empty())
        for (const auto &g : groups_)
            if (IsGroupMember(folder, g->Id, personId, working)) chosenIds_.push_back(g->Id.str());
    refreshGroupCell();
    shownValues_ = snapshot();
}

// Fills the grid row and the edits and makes the result the new baseline. A number put in by the
// opener for a new contact therefore does not count as a change, and leaving at once asks nothing.
void TFrmAddName::ShowPerson(const TPersonRec &p)
{
    auto edited = std::move(HygMember->OnCellEdited);
    // The handler is taken out while the cells are filled, so that a stored number with a bad
    // length does not bring up the warning before the dialog is shown. A moved-from std::function
    // has an unspecified state, hence the explicit nullptr.
    HygMember->OnCellEdited = nullptr;
    HygMember->SetCells(NameColName, 1, p.Name.str());
    HygMember->SetCells(NameColMobile, 1, TPhoneEdit::FormatPhoneNumber(p.Mobile.str()));
    HygMember->SetCells(NameColPhone1, 1, TPhoneEdit::FormatPhoneNumber(p.Phone1.str()));
    HygMember->SetCells(NameColPhone2, 1, TPhoneEdit::FormatPhoneNumber(p.Phone2.str()));
    HygMember->SetCells(NameColFax, 1, TPhoneEdit::FormatPhoneNumber(p.Fax.str()));
    HygMember->SetCells(NameColTitle, 1, p.Title.str());
    HygMember->SetCells(NameColOffice, 1, p.Office.str());
    EdUrl->setText(text::qs(p.Homepage));
    EdAddress->setText(text::qs(p.Address));
    EdEmail->setText(text::qs(p.Email));
    EdComment->setText(text::qs(p.Info));
    HygMember->OnCellEdited = std::move(edited);
    BtnOk->setEnabled(true);
    // Taken after the cells hold their formatted numbers, so the added formatting is not mistaken
    // for an edit.
    shownValues_ = snapshot();
}

std::string TFrmAddName::CellValue(int col) const { return HygMember->CellText(col, 1); }
std::vector<std::string> TFrmAddName::Numbers() const
{
    return EditorNumbers(CellValue(NameColMobile), CellValue(NameColPhone1), CellValue(NameColPhone2),
                         CellValue(NameColFax));
}

std::string TFrmAddName::UrlText() const { return text::us(EdUrl->text()); }
std::string TFrmAddName::AddressText() const { return text::us(EdAddress->text()); }
std::string TFrmAddName::EmailText() const { return text::us(EdEmail->text()); }
std::string TFrmAddName::CommentText() const { return text::us(EdComment->text()); }

// Lists the seven cells from name to office, the four edits, then the chosen ids. The group cell
// is left out because its text is only a summary: swapping the second of two groups would not
// alter it, but does alter the ids. Since the ids come last and vary in number, the eleven values
// before them keep their places.
std::vector<std::string> TFrmAddName::snapshot() const
{
    std::vector<std::string> v;
    for (int c = NameColName; c < NameColumnCount; ++c) v.push_back(CellValue(c));
    for (const QLineEdit *e : {EdUrl, EdAddress, EdEmail, EdComment}) v.push_back(text::us(e->text()));
    v.insert(v.end(), chosenIds_.begin(), chosenIds_.end());
    return v;
}

bool TFrmAddName::Changed() const
{
    return snapshot() != shownValues_;
}

// Writes the summary both into the grid cell and into the label of the widget that lies over it,
// so the two stay alike. Call it after each change of chosenIds_.
void TFrmAddName::refreshGroupCell()
{
    const std::string summary = GroupCellText(groups_, chosenIds_);
    HygMember->SetCells(NameColGroups, 1, summary);
    LbGroups->setText(text::qs(summary));
}

void TFrmAddName::GroupButtonClick()
{
    const QPoint at = HygMember->mapToGlobal(QPoint(0, 0)) + QPoint(-43, 55);
    if (!SelectGroups(this, at, chosenIds_, groups_)) return;
    // Set whenever the picker is confirmed, even with the same groups as before. Changed() still
    // compares the ids themselves, so this flag decides only whether the opener writes the groups.
    groupsChanged_ = true;
    BtnOk->setEnabled(true);
    refreshGroupCell();
}

// An empty mobile cell passes, since a contact need not have a mobile number. On a bad number the
// cursor returns to the cell and the caller must stop; BtnOkClick relies on the false for that.
bool TFrmAddName::CheckMobileCell()
{
    const std::string typed = std::string(TrimBlanks(CellValue(NameColMobile)));
    if (typed.empty() || IsMobileNumber(CleanPhone(typed))) return true;
    MessageBox::show(text::us(windowTitle()), "전화 번호 길이 오류입니다. 빠진 번호가 없는지 확인해주세요.",
                     MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    HygMember->SetCurrentCell(NameColMobile, 1);
    HygMember->setFocus();
    return false;
}

// Runs after each finished cell edit. Only the number columns from mobile to fax are reformatted;
// name, title and office stay as typed. The other three number columns are formatted without a
// length check.
void TFrmAddName::HygMemberCellEdited(int col, int row)
{
    BtnOk->setEnabled(true);
    if (row != 1 || col < NameColMobile || col > NameColFax) return;
    const std::string typed = std::string(TrimBlanks(CellValue(col)));
    if (col == NameColMobile && !typed.empty() && !IsMobileNumber(CleanPhone(typed))) {
        CheckMobileCell(); // says so and puts the cursor back; the cell stays as typed
        return;
    }
    HygMember->SetCells(col, row, TPhoneEdit::FormatPhoneNumber(typed));
}

// Removes the first "직할시" from the text, then brings the map button and the coordinates into line
// with the new address. It runs for typing and for setText alike, so ShowPerson also resets the
// coordinates to -1.
void TFrmAddName::EdAddressChange()
{
    QString address = EdAddress->text();
    const int at = address.indexOf(q("직할시"));
    if (at >= 0) {
        address.remove(at, 3);
        // Without the blocker, setText would call this same method again. The cursor is read
        // before the text is replaced and then capped: with 10 characters left and the cursor at
        // 13, it goes to 10.
        const QSignalBlocker block(EdAddress);
        const int cursor = EdAddress->cursorPosition();
        EdAddress->setText(address);
        EdAddress->setCursorPosition(std::min<int>(cursor, int(address.size())));
    }
    BtnMap->setEnabled(!address.isEmpty());
    // Coordinates looked up belong to the address they were found for.
    mapX_ = -1;
    mapY_ = -1;
}

void TFrmAddName::BtnOkClick()
{
    // Ends an open cell editor first, so that the check below looks at the cell and not at text
    // still in the editor.
    if (HygMember->EditorMode()) HygMember->SetEditorMode(false);
    if (!CheckMobileCell()) return;
    accept();
}

// Esc and the close button both arrive here. The base class method is called only once the user
// has agreed to lose the changes or there are none.
void TFrmAddName::reject()
{
    if (Changed()) {
        const auto answer = MessageBox::show(text::us(windowTitle()), "바뀐 내용을 저장하시겠습니까?",
                                             MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel, this);
        if (answer == MessageBox::Button::Cancel) return;
        if (answer == MessageBox::Button::Yes) {
            // Goes through the same check as OK. A bad mobile number therefore keeps the dialog
            // open, and the return below prevents it from being closed as rejected.
            BtnOkClick();
            return;
        }
    }
    QDialog::reject();
}

void TFrmAddName::BtnUrlClick()
{
    const QUrl url = WebAddressOf(text::us(EdUrl->text()));
    if (!url.isValid() || url.isEmpty()) {
        MessageBox::show(text::us(windowTitle()), "http 또는 https 주소만 열 수 있습니다.", MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
        return;
    }
    if (openUrl_) openUrl_(url);
}

// Looks the address up, keeps the coordinates for TakeEditorPerson, and opens the route page. The
// record built here is temporary and carries just what RoutePath is given: address and position.
// On a failed look-up the coordinates kept so far are left alone.
void TFrmAddName::BtnMapClick()
{
    const std::string address = text::us(EdAddress->text());
    std::string lng, lat, y, x;
    if (!GeocodeAddress(address, lng, lat, y, x, DefaultGeoService(store_.Install))) {
        MessageBox::show(text::us(windowTitle()), "'" + address + "' 주소는 지도상에 존재하지 않습니다.",
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
        return;
    }
    TPersonRec target;
    target.Address = address;
    target.PosX = dt::parseDecimal(x).value_or(0);
    target.PosY = dt::parseDecimal(y).value_or(0);
    mapX_ = target.PosX;
    mapY_ = target.PosY;
    if (openRoute_) openRoute_(store_.HostUrl("DaumMap") + RoutePath(store_.Settings, target));
}

// Watches the grid and the four edits: focus changes recolour an edit and set the input method,
// which is on for address and note and off for homepage and e-mail. Enter walks through the
// fields, and in the note it acts as OK.
bool TFrmAddName::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    auto *lineEdit = qobject_cast<QLineEdit *>(watched);
    if (lineEdit && (type == QEvent::FocusIn || type == QEvent::FocusOut)) {
        setBaseColour(lineEdit, type == QEvent::FocusIn ? FocusColour : WhiteColour);
        if (type == QEvent::FocusIn) SetImeMode(lineEdit == EdAddress || lineEdit == EdComment, lineEdit);
    }
    if (type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // While a cell editor is open, Enter is left to it. Otherwise it moves one column
            // right, and from the office column it goes to the address edit.
            if (watched == HygMember && !HygMember->EditorMode()) {
                if (HygMember->Col() >= NameColOffice)
                    EdAddress->setFocus();
                else
                    HygMember->SetCol(HygMember->Col() + 1);
                return true;
            }
            // From edit to edit; the buttons beside them are reached by Tab.
            if (watched == EdUrl || watched == EdAddress || watched == EdEmail) {
                (watched == EdUrl ? EdAddress : watched == EdAddress ? EdEmail : EdComment)->setFocus();
                return true;
            }
            if (watched == EdComment) {
                if (BtnOk->isEnabled()) BtnOkClick();
                return true;
            }
        }
    }
    return TSkinForm::eventFilter(watched, event);
}

// Both coordinates must parse before either output is written, so on false x and y keep the
// caller's values. The rounding follows the current floating point mode; in the default one,
// halves go to the even number, 12.5 to 12 and 13.5 to 14.
bool geocodeWithDaum(const TInstallSettings &install, const std::string &address, double &x, double &y)
{
    std::string longitude, latitude, mapY, mapX;
    if (!GeocodeAddress(address, longitude, latitude, mapY, mapX, DefaultGeoService(install))) return false;
    const auto px = dt::parseDecimal(mapX);
    const auto py = dt::parseDecimal(mapY);
    if (!px || !py) return false;
    x = std::nearbyint(*px);
    y = std::nearbyint(*py);
    return true;
}

// The numbers must hold at least four entries in the order mobile, phone 1, phone 2, fax; they are
// indexed without a check. Id and registration date are not touched, so the caller sets them for a
// new person.
void TakeEditorPerson(const TFrmAddName &editor, const std::vector<std::string> &numbers, TPersonRec &p,
                      const AddressGeocoder &geocode)
{
    const auto trimmed = [](const std::string &s) { return std::string(TrimBlanks(s)); };
    p.Name = trimmed(editor.CellValue(NameColName));
    p.Mobile = numbers[0];
    p.Phone1 = numbers[1];
    p.Phone2 = numbers[2];
    p.Fax = numbers[3];
    p.Title = trimmed(editor.CellValue(NameColTitle));
    p.Office = trimmed(editor.CellValue(NameColOffice));
    p.Homepage = trimmed(editor.UrlText());
    p.Address = trimmed(editor.AddressText());
    p.Email = trimmed(editor.EmailText());
    p.Info = trimmed(editor.CommentText());
    // -1 marks "not looked up", and EdAddressChange puts it back whenever the address text
    // changes, so coordinates found for an earlier address are not taken. Without them a non-empty
    // address is looked up on every OK, even when it was not edited.
    if (editor.MapX() != -1 && editor.MapY() != -1) {
        p.PosX = editor.MapX();
        p.PosY = editor.MapY();
    } else if (!p.Address.empty()) {
        double x = 0, y = 0;
        if (geocode && geocode(p.Address.str(), x, y)) {
            p.PosX = x;
            p.PosY = y;
        }
    }
}

bool AddAsContact(QWidget *owner, AddressBook &book, const TDataStore &store, const std::string &number,
                  std::string &name, const std::string &folder, BookFileOps &ops)
{
    const TPersonRec *known = FindPersonByPhone(book.PersonList, number);
    TFrmAddName editor(store, owner);
    TPersonRec shown;
    if (known) {
        shown = *known;
    } else {
        // Only a mobile number begins with "01"; any other goes with the phones.
        const std::string digits = CleanPhone(number);
        (digits.rfind("01", 0) == 0 ? shown.Mobile : shown.Phone1) = digits;
    }
    editor.LoadGroups(book.GroupList, known ? known->Id.str() : std::string(), false, folder);
    editor.ShowPerson(shown);
    if (editor.exec() != QDialog::Accepted) return false;

    const std::vector<std::string> numbers = editor.Numbers();
    std::string matched;
    const std::string caption = owner ? text::us(owner->windowTitle()) : text::us(editor.windowTitle());
    // The known person is passed along as the exception, so keeping one's own number is no clash.
    // For a new contact it is null and everyone in the book is compared.
    if (FindOtherPersonByPhones(book.PersonList, numbers, known, &matched)) {
        MessageBox::show(caption,
                         "'" + TPhoneEdit::FormatPhoneNumber(matched) + "' 전화번호는 이미 존재합니다.",
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok, owner);
        return true;
    }
    // Starts from the record that was shown, so whatever the editor has no field for, such as the
    // id, the registration date and the old position, survives the edit.
    TPersonRec person = shown;
    if (!known) {
        long long counter = 0;
        person.Id = NewId(book.PersonList, PersonPrefix, counter);
        person.RegDate = dt::now();
    }
    TakeEditorPerson(editor, numbers, person, [&store](const std::string &address, double &x, double &y) {
        return geocodeWithDaum(store.Install, address, x, y);
    });
    std::string error;
    if (!StorePerson(book, person, folder, &error, ops)) {
        MessageBox::show(caption, error, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, owner);
        return false;
    }
    // The person is in the book even when a member file cannot be written.
    if (editor.GroupsChanged() && !SetPersonGroups(book, folder, editor.ChosenIds(), person.Id.str()))
        MessageBox::show(caption, "그룹 파일을 쓸 수 없습니다.", MessageBox::Icon::Warning, MessageBox::Buttons::Ok, owner);
    // Set only after the store has succeeded; the earlier returns leave the caller's name as it
    // was.
    name = person.Name.str();
    return true;
}
