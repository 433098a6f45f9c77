// The right-hand tabs of the SMS window: the address book and the sent messages, from which
// recipients and texts are taken.
#include "sms/sms.h"

#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "controls/uMDTabSet.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/text.h"
#include "sms/phonelist.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The captions also serve as keys: MDTabSetTabSelected compares a tab's caption with kAddressTab,
// and ShowSentTab finds its tab by kSentTab. Use these constants wherever a caption is written or
// compared.
const char *const kSentTab = "보낸문자";
const char *const kAddressTab = "주소록";
// What a drag onto the recipient grid carries; the source itself is the window's.
const char *const kDragFormat = "application/x-mirellon-sms-recipients";

// Column numbers of HygPhone. The titles and widths arrays in createTabs are in the same order, so
// a column moved here has to move there too.
constexpr int PhMark = 0, PhName = 1, PhNumber = 2, PhTime = 3, PhText = 4;

QString q(const char *utf8) { return QString::fromUtf8(utf8); }

// Auto-default is switched off because a dialog otherwise lets Enter press such a button while the
// focus is in another field.
QPushButton *tabButton(QWidget *parent, const char *name, const char *caption, bool flat)
{
    auto *b = new QPushButton(q(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(flat);
    b->setAutoDefault(false);
    return b;
}

// A picture that cannot be loaded leaves the button without an icon. The icon size follows the
// picture, so it is not scaled to the style's default size.
void setGlyph(QPushButton *b, resources::Kind kind, const char *picture)
{
    QPixmap glyph;
    if (LoadResourceImage(kind, picture, glyph)) {
        b->setIcon(QIcon(glyph));
        b->setIconSize(glyph.size());
    }
}

// Turns each CR LF pair into one blank, so that a message fits on one line of a grid or list:
// "a\r\nb" becomes "a b". A CR or LF standing alone is kept as it is.
std::string blanksForBreaks(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Drops a CR just where an LF follows it: the four bytes of "a\r\nb" become the three of "a\nb". A
// lone CR stays.
std::string lfOnly(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

// A byte-wise, case-sensitive search. An empty needle is found in every string, so the callers
// test for an empty search text themselves.
bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

} // namespace

// Gives an empty name when the window was opened without a name lookup.
std::string TFrmSMS::personNameOf(const std::string &number) const
{
    if (ctx_.PersonNameOfPhone)
        return ctx_.PersonNameOfPhone(number);
    return {};
}

// Builds both panels over the same area of PnlEtc; MDTabSetTabSelected later decides which one is
// seen. HygData has to exist before this runs. Event filters are installed while later widgets are
// still missing, which is why tabEvent waits for BtnAddress.
void TFrmSMS::createTabs()
{
    MDTabSet = new TMDTabSet(PnlEtc);
    MDTabSet->setObjectName(QStringLiteral("MDTabSet"));
    {
        // The position in this list is the number given to SetImageIndex below: 2 is the address
        // book picture, 3 the message picture.
        QList<QPixmap> images(4);
        LoadResourceImage(resources::Kind::PNG, "IMAGE_GROUP", images[0]);
        LoadResourceImage(resources::Kind::GIF, "IMAGE_MEMBER", images[1]);
        LoadResourceImage(resources::Kind::PNG, "IMAGE_ADDRBOOK", images[2]);
        LoadResourceImage(resources::Kind::PNG, "IMAGE_SMS", images[3]);
        MDTabSet->SetImages(images);
    }
    MDTabSet->Tabs().Add(q(kAddressTab))->SetImageIndex(2);
    MDTabSet->Tabs().Add(q(kSentTab))->SetImageIndex(3);
    MDTabSet->setGeometry(6, 6, 630, 24);
    // The handler is called for the tab being left as well as for the one being entered; the flag
    // tells them apart.
    MDTabSet->OnTabSelected = [this](TMDTabSet *, TMDTab *tab, bool selected) {
        MDTabSetTabSelected(tab->Index(), selected);
    };
    LoadResourcePng("IMAGE_LIST", listPicture_);

    // ---- the sent messages ----
    PnlSent = new QFrame(PnlEtc);
    PnlSent->setObjectName(QStringLiteral("PnlSent"));
    PnlSent->setGeometry(6, 32, 630, 356);
    HygPhone = new THyperGrid(PnlSent);
    HygPhone->setObjectName(QStringLiteral("HygPhone"));
    HygPhone->SetColCount(5);
    HygPhone->SetFixedCols(1);
    HygPhone->SetRowSelect(true);
    HygPhone->SetDefaultRowHeight(22);
    HygPhone->SetRowHeights(0, 22);
    const char *titles[] = {"", "이름", "전화번호", "보낸시각", "문자"};
    const int widths[] = {28, 80, 118, 136, 240};
    for (int c = 0; c < 5; ++c) {
        HygPhone->SetCells(c, 0, titles[c]);
        HygPhone->SetColWidths(c, widths[c]);
    }
    // These are the columns HygPhoneFixedCellClick sorts by. The number column does nothing when
    // its title is clicked, so it gets no hint.
    for (int c : {PhName, PhTime, PhText})
        if (auto *item = HygPhone->horizontalHeaderItem(c))
            item->setToolTip(q("여기를 클릭하면 정렬이 됩니다."));
    HygPhone->setGeometry(0, 0, 630, 232);
    HygPhone->OnFixedCellClick = [this](int col, int row) { HygPhoneFixedCellClick(col, row); };
    HygPhone->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool selected) {
        return HygPhoneDrawCell(p, col, row, r, selected);
    };
    // Qt's signals count table rows without the title row, while THyperGrid's own calls count the
    // title as row 0. Table row 0 is therefore both sent_[0] and grid row 1, and can be used as an
    // index directly.
    connect(HygPhone, &QTableWidget::currentCellChanged, this, [this](int tableRow, int, int, int) {
        if (tableRow >= 0)
            ShowSentText(tableRow);
    });
    // HygPhoneClick expects a grid row, hence the 1 added for the title row.
    connect(HygPhone, &QTableWidget::cellClicked, this, [this](int tableRow, int col) { HygPhoneClick(col, tableRow + 1); });
    // An empty list still shows one blank row, and a double click on it must not copy anything.
    connect(HygPhone, &QTableWidget::cellDoubleClicked, this, [this](int tableRow, int) {
        if (tableRow < static_cast<int>(sent_.size()))
            BtnCopyClick();
    });
    // Without tracking, the viewport reports mouse moves just while a button is down, and tabEvent
    // could not change the cursor over a recipient list.
    HygPhone->viewport()->setMouseTracking(true);
    HygPhone->viewport()->installEventFilter(this);
    ChkAllPhone = new QCheckBox(HygPhone);
    ChkAllPhone->setObjectName(QStringLiteral("ChkAllPhone"));
    ChkAllPhone->move(8, 3);
    // The clicked signal comes from the user's click and not from setChecked, so code that clears
    // the box does not wipe the marks of the rows.
    connect(ChkAllPhone, &QCheckBox::clicked, this, [this] {
        sentMarks_.assign(sent_.size(), ChkAllPhone->isChecked());
        HygPhone->viewport()->update();
    });

    MmText = new QPlainTextEdit(PnlSent);
    MmText->setObjectName(QStringLiteral("MmText"));
    MmText->setReadOnly(true);
    MmText->installEventFilter(this);
    MmText->setGeometry(0, 238, 396, 92);
    LblLength = new QLabel(q("0 Bytes"), PnlSent);
    LblLength->setObjectName(QStringLiteral("LblLength"));
    LblLength->setGeometry(0, 334, 200, 20);
    EdContent = new QLineEdit(PnlSent);
    EdContent->setObjectName(QStringLiteral("EdContent"));
    EdContent->setGeometry(404, 238, 190, 24);
    EdContent->installEventFilter(this);
    // textEdited is not sent by setText or clear. LbContentPick depends on this: a rebuild of the
    // list on its setText would lose the current item before BtnSearchClick reads it.
    connect(EdContent, &QLineEdit::textEdited, this, [this] { EdContentChange(); });
    BtnSearch = tabButton(PnlSent, "BtnSearch", "", false);
    BtnSearch->setToolTip(q("내역 찾기"));
    setGlyph(BtnSearch, resources::Kind::PNG, "IMAGE_SEARCH");
    BtnSearch->setGeometry(596, 238, 34, 24);
    connect(BtnSearch, &QPushButton::clicked, this, [this] { BtnSearchClick(); });
    BtnCopy = tabButton(PnlSent, "BtnCopy", "선택(&C)", true);
    BtnCopy->setGeometry(404, 300, 110, 26);
    connect(BtnCopy, &QPushButton::clicked, this, [this] { BtnCopyClick(); });
    BtnDel = tabButton(PnlSent, "BtnDel", "삭제(&D)", true);
    BtnDel->setGeometry(520, 300, 110, 26);
    connect(BtnDel, &QPushButton::clicked, this, [this] { BtnDelClick(); });
    LbContent = new QListWidget(PnlSent);
    LbContent->setObjectName(QStringLiteral("LbContent"));
    // The list lies over the place of BtnCopy and BtnDel, so EdContentChange raises it when it has
    // something to show.
    LbContent->setGeometry(404, 262, 226, 92);
    LbContent->hide();
    LbContent->installEventFilter(this);
    connect(LbContent, &QListWidget::itemActivated, this, [this] { LbContentPick(); });

    // ---- the address book ----
    PnlAddress = new QFrame(PnlEtc);
    PnlAddress->setObjectName(QStringLiteral("PnlAddress"));
    PnlAddress->setGeometry(6, 32, 630, 356);
    TVGroup = new QTreeWidget(PnlAddress);
    TVGroup->setObjectName(QStringLiteral("TVGroup"));
    TVGroup->setHeaderHidden(true);
    TVGroup->setGeometry(0, 0, 120, 356);
    TVGroup->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupTree = new QMenu(this);
    PopupTree->setObjectName(QStringLiteral("PopupTree"));
    MenuAdd = PopupTree->addAction(q("그룹전체추가(&C)"));
    MenuAdd->setObjectName(QStringLiteral("MenuAdd"));
    connect(MenuAdd, &QAction::triggered, this, [this] { MenuAddClick(); });
    connect(TVGroup, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupTree->popup(TVGroup->viewport()->mapToGlobal(at)); });
    // Code that changes the current item without wanting the persons reloaded has to block the
    // tree's signals.
    connect(TVGroup, &QTreeWidget::currentItemChanged, this, [this] { TVGroupClick(); });
    TVGroup->viewport()->installEventFilter(this);

    NameTabSet = new TMDTabSet(PnlAddress);
    NameTabSet->setObjectName(QStringLiteral("NameTabSet"));
    NameTabSet->SetButtons({sbLeft, sbRight});
    // Tab 0 sets no limit. The index of any other tab is compared with InitialConsonantIndex in
    // ShowPersons, so the order here has to match that function's numbering: "가" is 1 and "A" is
    // 15.
    for (const char *c : {"전체", "가", "나", "다", "라", "마", "바", "사", "아", "자", "차", "카", "타", "파", "하", "A"})
        NameTabSet->Tabs().Add(q(c));
    NameTabSet->setGeometry(124, 0, 506, 24);
    // Changing the letter keeps filter_, so the chosen group stays in force and is narrowed by the
    // new tab.
    NameTabSet->OnTabSelected = [this](TMDTabSet *, TMDTab *tab, bool selected) {
        tab->SetModified(selected);
        if (selected)
            ShowPersons(filter_, tab->Index());
    };
    EdPeople = new QLineEdit(PnlAddress);
    EdPeople->setObjectName(QStringLiteral("EdPeople"));
    EdPeople->setGeometry(124, 28, 200, 24);
    EdPeople->installEventFilter(this);
    connect(EdPeople, &QLineEdit::textEdited, this, [this] { EdPeopleChange(); });
    BtnFind = tabButton(PnlAddress, "BtnFind", "", false);
    BtnFind->setToolTip(q("사람 찾기"));
    setGlyph(BtnFind, resources::Kind::PNG, "IMAGE_SEARCH");
    BtnFind->setGeometry(326, 28, 32, 24);
    connect(BtnFind, &QPushButton::clicked, this, [this] { BtnFindClick(); });
    HygMember = new THyperGrid(PnlAddress);
    HygMember->setObjectName(QStringLiteral("HygMember"));
    HygMember->setFont(UiFont(8));
    HygMember->SetColCount(4);
    HygMember->SetFixedCols(0);
    HygMember->SetRowSelect(true);
    HygMember->SetDefaultRowHeight(22);
    const char *memberTitles[] = {"이름", "핸드폰", "전화번호1", "전화번호2"};
    const int memberWidths[] = {62, 96, 90, 80};
    for (int c = 0; c < 4; ++c) {
        HygMember->SetCells(c, 0, memberTitles[c]);
        HygMember->SetColWidths(c, memberWidths[c]);
    }
    if (auto *item = HygMember->horizontalHeaderItem(0))
        item->setToolTip(q("여기를 클릭하면 정렬이 됩니다."));
    HygMember->setGeometry(124, 56, 332, 300);
    // Each click on the name title sorts the other way round, since sortPersons flips its
    // direction after use. The grid is refilled because its rows are copies of shown_.
    HygMember->OnFixedCellClick = [this](int col, int row) {
        if (row == 0 && col == 0 && !shown_.empty()) {
            sortPersons();
            fillMembers();
        }
    };
    // The blank row of an empty list is not a person, so moving onto it leaves the panel alone.
    connect(HygMember, &QTableWidget::currentCellChanged, this, [this](int tableRow, int, int, int) {
        if (!shown_.empty() && tableRow >= 0)
            ShowPersonNumbers(tableRow);
    });
    connect(HygMember, &QTableWidget::cellDoubleClicked, this, [this] { BtnAddrAddClick(); });
    HygMember->viewport()->installEventFilter(this);
    LbSuggest = new QListWidget(PnlAddress);
    LbSuggest->setObjectName(QStringLiteral("LbSuggest"));
    LbSuggest->setGeometry(124, 52, 234, 140);
    LbSuggest->hide();
    LbSuggest->installEventFilter(this);
    connect(LbSuggest, &QListWidget::itemActivated, this, [this] { LbSuggestPick(); });

    PnlPerson = new QFrame(PnlAddress);
    PnlPerson->setObjectName(QStringLiteral("PnlPerson"));
    PnlPerson->setGeometry(460, 28, 170, 328);
    LblName = new QLabel(PnlPerson);
    LblName->setObjectName(QStringLiteral("LblName"));
    LblName->setFont(UiFont(CaptionFontSize, true));
    LblName->setGeometry(2, 40, 164, 20);
    // The rows are found again by these object names in ShowPersonNumbers and BtnAddrAddClick, so
    // the names and the count of three must agree with those methods. The boxes lie at y = 48 +
    // 20k, which is 68, 88 and 108.
    for (int k = 1; k <= 3; ++k) {
        auto *box = new QCheckBox(PnlPerson);
        box->setObjectName(QStringLiteral("CheckNum%1").arg(k));
        box->setGeometry(2, 48 + 20 * k, 16, 16);
        box->hide();
        auto *number = new QLabel(PnlPerson);
        number->setObjectName(QStringLiteral("LblNum%1").arg(k));
        number->setGeometry(20, 49 + 20 * k, 146, 16);
    }
    BtnAddrAdd = tabButton(PnlPerson, "BtnAddrAdd", "추가(&A)", true);
    BtnAddrAdd->setGeometry(2, 140, 164, 26);
    connect(BtnAddrAdd, &QPushButton::clicked, this, [this] { BtnAddrAddClick(); });
    BtnGraph = tabButton(PnlPerson, "BtnGraph", "그(녀)는(&G)", false);
    setGlyph(BtnGraph, resources::Kind::PNG, "IMAGE_CHART");
    BtnGraph->setGeometry(2, 256, 164, 30);
    BtnGraph->setEnabled(false); // until a person other than the owner is shown
    if (!ctx_.Book.ShowStatistics)
        BtnGraph->setToolTip(q("아직 쓸 수 없는 기능입니다."));
    connect(BtnGraph, &QPushButton::clicked, this, [this] { BtnGraphClick(); });
    BtnAddress = tabButton(PnlPerson, "BtnAddress", "주소록관리(&B)", false);
    setGlyph(BtnAddress, resources::Kind::PNG, "IMAGE_ADDRBOOK");
    BtnAddress->setGeometry(2, 294, 164, 30);
    connect(BtnAddress, &QPushButton::clicked, this, [this] { BtnAddressClick(); });
    if (!ctx_.Book.OpenAddressBook) {
        BtnAddress->setEnabled(false);
        BtnAddress->setToolTip(q("아직 쓸 수 없는 기능입니다."));
    }
    for (QPushButton *b : {BtnAddrAdd, BtnCopy, BtnDel})
        b->installEventFilter(this);
    // Setting the colour without a colour group covers the disabled state too, so EdContent stays
    // white when there are no messages to search.
    for (QWidget *w : {static_cast<QWidget *>(EdPeople), static_cast<QWidget *>(EdContent),
                       static_cast<QWidget *>(LbContent), static_cast<QWidget *>(MmText)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, Qt::white);
        w->setPalette(p);
    }

    // Drops onto the recipient grid.
    HygData->setAcceptDrops(true);
    // Drag events arrive at the viewport of a scrolling widget, and tabEvent looks for them there.
    HygData->viewport()->setAcceptDrops(true);
    // This has to stay near the end: selecting the tab runs ShowPersons, which reaches the tree,
    // the member grid, the check boxes and BtnGraph.
    NameTabSet->SetTabIndex(0); // "전체"
}

// ---- the tabs ----

void TFrmSMS::MDTabSetTabSelected(int index, bool selected)
{
    if (TMDTab *tab = MDTabSet->Tabs().TabItems(index))
        tab->SetModified(selected);
    // The call for the tab being left ends here, after its mark has been removed.
    if (!selected)
        return;
    if (MDTabSet->Tabs().TabItems(index)->Caption() == q(kAddressTab)) {
        PnlAddress->raise();
        PnlAddress->show();
        PnlSent->hide();
        return;
    }
    // The history is read again each time this tab is selected, so messages stored since the last
    // visit appear. ShowSentItems then brings sentMarks_ to the new length; the two must not be
    // used together before that.
    MmText->clear();
    sent_.clear();
    LoadHistoryIndex(ctx_.Root, SentHistoryFolder, sent_, ctx_.PersonNameOfPhone);
    ShowSentItems();
    PnlSent->raise();
    PnlSent->show();
    PnlAddress->hide();
}

// Selects the first tab with this caption and does nothing if there is none. For a tab that is
// already selected the handler is called directly, which reloads its contents; ApplyAddressChanges
// relies on that to show new names.
void TFrmSMS::SelectTabByCaption(const std::string &caption)
{
    for (int i = 0; i < MDTabSet->Tabs().Count(); ++i)
        if (MDTabSet->Tabs().TabItems(i)->Caption() == text::qs(caption)) {
            if (MDTabSet->TabIndex() == i)
                MDTabSetTabSelected(i, true); // already selected: shown again
            else
                MDTabSet->SetTabIndex(i);
            return;
        }
}

void TFrmSMS::ShowSentTab() { SelectTabByCaption(kSentTab); }

// ---- the sent messages ----

void TFrmSMS::ShowSentItems()
{
    // Filling the grid would move the current cell and send currentCellChanged for a half-filled
    // list. With the signals blocked, the text of the first message has to be shown by hand below.
    const QSignalBlocker quiet(HygPhone);
    const int count = static_cast<int>(sent_.size());
    // One title row and at least one blank row: no messages give 2 rows, one message also 2, three
    // messages 4. Row handlers therefore check against sent_.size() and not against the grid's row
    // count.
    HygPhone->SetRowCount(std::max(2, count + 1));
    for (int r = 1; r < HygPhone->RowCount(); ++r)
        ClearGridRow(HygPhone, r);
    for (int i = 0; i < count; ++i) {
        const TSentItem &e = *sent_[static_cast<std::size_t>(i)];
        HygPhone->SetCells(PhName, i + 1, e.Name.str());
        HygPhone->SetCells(PhNumber, i + 1, TPhoneEdit::FormatPhoneNumber(e.Number.str()));
        HygPhone->SetCells(PhTime, i + 1, dt::formatDateTime("yyyy.mm.dd hh:nn:ss", e.Time));
        HygPhone->SetCells(PhText, i + 1, blanksForBreaks(e.Text));
    }
    if (count > 0) {
        ShowSentText(0);
        HygPhone->SetCurrentCell(PhNumber, 1);
    } else {
        MmText->clear();
        LblLength->setText(q("0 Bytes"));
    }
    ChkAllPhone->setChecked(false);
    // Marks belong to positions in sent_, not to messages. After a sort or a deletion the
    // positions mean other messages, so the marks start anew, with exactly one for each entry.
    sentMarks_.assign(sent_.size(), false);
    for (QWidget *w : {static_cast<QWidget *>(EdContent), static_cast<QWidget *>(BtnSearch),
                       static_cast<QWidget *>(BtnCopy), static_cast<QWidget *>(BtnDel)})
        w->setEnabled(count > 0);
    HygPhone->viewport()->update();
}

// Takes an index into sent_, counted from 0. An index out of range leaves the text and length on
// display unchanged.
void TFrmSMS::ShowSentText(int index)
{
    if (index < 0 || index >= static_cast<int>(sent_.size()))
        return;
    const std::string &t = sent_[static_cast<std::size_t>(index)]->Text;
    MmText->setPlainText(text::qs(lfOnly(t)));
    // The length is taken after the breaks are reduced to LF, so a line break counts once and not
    // as CR plus LF.
    LblLength->setText(text::qs("글자수: " + std::to_string(text::cp949Length(lfOnly(t))) + " Bytes"));
}

// Paints the mark, name and number cells of real messages and returns true. The title row, the
// blank row and the time and text columns return false and are left to the grid. sentMarks_ is
// read by row here, so it must be as long as sent_ whenever the grid repaints.
bool TFrmSMS::HygPhoneDrawCell(QPainter &p, int col, int row, const QRect &rect, bool selected)
{
    if (row < 1 || row > static_cast<int>(sent_.size()) || col > PhNumber)
        return false;
    const TSentItem &e = *sent_[static_cast<std::size_t>(row - 1)];
    const QPalette &pal = HygPhone->palette();
    // The mark cell stays white in the selected row, so that the check picture remains readable.
    p.fillRect(rect, selected && col != PhMark ? pal.color(QPalette::Highlight) : QColor(Qt::white));
    p.setPen(selected ? pal.color(QPalette::HighlightedText) : QColor(Qt::black));
    const int baseline = rect.top() + 5 + p.fontMetrics().ascent();
    if (col == PhMark) {
        // The picture starts 5 pixels above the middle of the row: in a row 22 high that is 6
        // pixels below its top.
        p.drawImage(rect.left() + 9, rect.top() + rect.height() / 2 - 5,
                    sentMarks_[static_cast<std::size_t>(row - 1)] ? checkClick_ : check_);
    } else if (col == PhName) {
        QString name = text::qs(e.Name.str());
        FitText(p.fontMetrics(), rect.width() - 4, name);
        p.drawText(rect.left() + 2, baseline, name);
    } else {
        if (e.HasList && !listPicture_.isNull())
            p.drawImage(QRect(rect.left() + 2, rect.top() + 3, 16, 16), listPicture_);
        // The cell already holds the formatted number from ShowSentItems, so it is not formatted
        // again on each repaint. The text starts at 20, clear of the list picture, which spans 2
        // to 18.
        QString number = HygPhone->Cells(PhNumber, row);
        FitText(p.fontMetrics(), rect.width() - 17, number);
        p.drawText(rect.left() + 20, baseline, number);
    }
    return true;
}

// A click on a title sorts the messages; a click on a row's mark cell toggles that mark.
void TFrmSMS::HygPhoneFixedCellClick(int col, int row)
{
    if (row == 0) {
        if (col != PhName && col != PhTime && col != PhText)
            return;
        // The direction is a factor of 1 or -1 kept for each column, so a column remembers its own
        // next direction while others are sorted.
        const int dir = sentSort_[col];
        std::stable_sort(sent_.begin(), sent_.end(), [col, dir](const auto &a, const auto &b) {
            int c = 0;
            if (col == PhName)
                c = QString::compare(text::qs(a->Name.str()), text::qs(b->Name.str()), Qt::CaseInsensitive);
            else if (col == PhTime)
                c = a->Time < b->Time ? -1 : (a->Time > b->Time ? 1 : 0);
            else
                c = QString::compare(text::qs(a->Text), text::qs(b->Text), Qt::CaseInsensitive);
            // Multiplying by the direction turns the order round. With names A and B the
            // comparison gives -1: direction 1 leaves -1 and puts A first, direction -1 gives 1
            // and puts B first. Equal entries give 0 either way, so the stable sort keeps their
            // earlier order.
            return c * dir < 0;
        });
        sentSort_[col] = -dir;
        ShowSentItems();
        return;
    }
    // The row check also keeps the blank row of an empty list from being marked.
    if (col != PhMark || row > static_cast<int>(sent_.size()))
        return;
    const std::size_t i = static_cast<std::size_t>(row - 1);
    sentMarks_[i] = !sentMarks_[i];
    // Once one row is unmarked, "all" no longer holds. The box alone is cleared; the other rows
    // keep their marks.
    if (!sentMarks_[i] && ChkAllPhone->isChecked()) {
        const QSignalBlocker quiet(ChkAllPhone);
        ChkAllPhone->setChecked(false);
    }
    HygPhone->viewport()->update();
}

// A click on the empty name cell of a message offers its number to the address book; any click on
// a message ends by showing its text.
void TFrmSMS::HygPhoneClick(int col, int row)
{
    if (row < 1 || row > static_cast<int>(sent_.size()))
        return;
    TSentItem &e = *sent_[static_cast<std::size_t>(row - 1)];
    if (col == PhName && e.Name.empty() && ctx_.Book.AddAsContact) {
        std::string name;
        // ApplyAddressChanges selects the current tab again, which empties and reloads sent_. The
        // reference e must not be used after it, so the last step works from the row number, which
        // ShowSentText checks against the new list.
        if (ctx_.Book.AddAsContact(this, e.Number.str(), name)) {
            e.Name = name;
            ApplyAddressChanges();
        }
    }
    ShowSentText(row - 1);
}

// Handles a left press passed on by tabEvent. Either the recipient list of a group message is
// opened, or the row is remembered as a possible drag; the drag itself starts later, in tabEvent,
// once the mouse has moved far enough.
void TFrmSMS::HygPhoneMousePress(QMouseEvent *event)
{
    // The event is in viewport coordinates, while MouseToCell is given a point of the whole grid,
    // titles included.
    const QPoint at = HygPhone->viewport()->mapTo(HygPhone, event->position().toPoint());
    int col = -1, row = -1;
    HygPhone->MouseToCell(at.x(), at.y(), col, row);
    if (row < 1 || row > static_cast<int>(sent_.size()))
        return;
    const TSentItem &e = *sent_[static_cast<std::size_t>(row - 1)];
    if (col == PhNumber && e.HasList) {
        std::string number;
        const QPoint global = event->globalPosition().toPoint();
        // number receives the recipient chosen in the list and stays empty if none was. No drag is
        // prepared on this path: tabEvent has already cleared pressed_, and the return below
        // leaves it so.
        ShowRecipientList(this, HistoryPath(ctx_.Root, SentHistoryFolder, e.Id.str() + ".lst"), global.x(), number,
                          global.y(), ctx_.PersonNameOfPhone);
        if (!number.empty()) {
            AddRecipient({}, number);
            RefreshRecipients();
            MmContentChange();
        }
        return;
    }
    // The row is kept as an index into sent_, because the drag data itself carries no row.
    dragSent_ = row - 1;
    pressed_ = HygPhone;
    pressAt_ = event->position().toPoint();
}

// Raises added by the number of recipients AddRecipient accepted, and leaves the refresh of the
// grid to the caller, so that many messages need one refresh. A message with a list contributes
// the lines of that list, each with its name looked up now, instead of its own name and number.
void TFrmSMS::AddSentRecipients(const TSentItem &entry, int &added)
{
    if (!entry.HasList) {
        if (AddRecipient(entry.Name.str(), entry.Number.str()))
            ++added;
        return;
    }
    for (const std::string &line : LoadRecipientList(ctx_.Root, SentHistoryFolder, entry.Id.str()))
        if (AddRecipient(personNameOf(line), line))
            ++added;
}

// Recipients come from the marked messages, but the text comes from the current row. With rows 1
// and 3 marked and row 5 current, the recipients of 1 and 3 are added and the text of 5 is taken.
void TFrmSMS::BtnCopyClick()
{
    if (sent_.empty())
        return;
    int added = 0;
    for (std::size_t i = 0; i < sent_.size(); ++i)
        if (sentMarks_[i])
            AddSentRecipients(*sent_[i], added);
    const int row = HygPhone->Row();
    const bool current = row >= 1 && row <= static_cast<int>(sent_.size());
    // The current message supplies the recipients if the marked ones added none, whether because
    // nothing was marked or because AddRecipient turned each of them down.
    if (added == 0 && current)
        AddSentRecipients(*sent_[static_cast<std::size_t>(row - 1)], added);
    if (added > 0)
        RefreshRecipients();
    // The text as it was sent, line breaks and all.
    if (current)
        SetContent(lfOnly(sent_[static_cast<std::size_t>(row - 1)]->Text));
    MmContent->setFocus();
}

// Deletes marked messages; the current row alone is not enough. Answering anything but Yes also
// removes the marks.
void TFrmSMS::BtnDelClick()
{
    int count = 0;
    std::string label;
    // label ends up as the last marked message, which is enough because the question names a
    // message just when there is a single one.
    for (std::size_t i = 0; i < sent_.size(); ++i)
        if (sentMarks_[i]) {
            ++count;
            label = sent_[i]->Name.empty() ? TPhoneEdit::FormatPhoneNumber(sent_[i]->Number.str()) : sent_[i]->Name.str();
        }
    if (count == 0) {
        ChkAllPhone->setChecked(false);
        sentMarks_.assign(sent_.size(), false);
        HygPhone->viewport()->update();
        return;
    }
    const std::string tab = MDTabSet->SelectedTab() ? text::us(MDTabSet->SelectedTab()->Caption()) : kSentTab;
    const std::string question = count == 1 ? "'" + label + " 내역'을 삭제하시겠습니까?"
                                            : "'" + tab + "내역 " + std::to_string(count) + "개'를 삭제하시겠습니까?";
    if (MessageBox::show("문자전송", question, MessageBox::Icon::Information, MessageBox::Buttons::YesNoCancel, this) !=
        MessageBox::Button::Yes) {
        ChkAllPhone->setChecked(false);
        sentMarks_.assign(sent_.size(), false);
        HygPhone->viewport()->update();
        return;
    }
    std::vector<std::string> ids;
    // Runs from the end so that an erase moves none of the entries still to be looked at. With 0
    // and 2 marked, 2 goes first and entry 0 keeps its place. sentMarks_ is not shortened here, so
    // its positions stay right during the loop; ShowSentItems resets it afterwards.
    for (std::size_t i = sent_.size(); i-- > 0;)
        if (sentMarks_[i]) {
            ids.push_back(sent_[i]->Id.str());
            sent_.erase(sent_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    std::string error;
    if (!DeleteHistoryEntries(ctx_.Root, SentHistoryFolder, ids, &error))
        MessageBox::show("문자전송", error, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    ShowSentItems();
}

// ---- the text search of the sent messages ----

void TFrmSMS::EdContentChange()
{
    LbContent->clear();
    const std::string wanted = text::us(EdContent->text());
    if (!wanted.empty())
        for (std::size_t i = 0; i < sent_.size(); ++i) {
            // Plain text: the search has no pattern syntax.
            std::string caption;
            if (contains(sent_[i]->Text, wanted))
                SentItemCaption(*sent_[i], false, caption);
            else if (contains(sent_[i]->Line.str(), wanted))
                SentItemCaption(*sent_[i], true, caption);
            else
                continue;
            auto *item = new QListWidgetItem(text::qs(blanksForBreaks(caption)), LbContent);
            // The item remembers a position in sent_, so a suggestion is good as long as that list
            // is neither sorted nor reloaded.
            item->setData(Qt::UserRole, static_cast<int>(i));
        }
    LbContent->setVisible(LbContent->count() > 0);
    if (LbContent->isVisible())
        LbContent->raise();
}

// Puts the part of the caption after its first blank into the field, so "ab cd ef" gives "cd ef";
// a caption without a blank is taken whole. BtnSearchClick then does the jump and empties the
// field.
void TFrmSMS::LbContentPick()
{
    if (QListWidgetItem *item = LbContent->currentItem()) {
        const QString caption = item->text();
        const int blank = caption.indexOf(' ');
        EdContent->setText(blank < 0 ? caption : caption.mid(blank + 1));
    }
    BtnSearchClick();
}

// Jumps to the message of the suggestion that is current in the list. Without a current suggestion
// it just closes the list and empties the field.
void TFrmSMS::BtnSearchClick()
{
    LbContent->hide();
    if (QListWidgetItem *item = LbContent->currentItem()) {
        // The index has to be read before LbContent->clear() below, which deletes the items.
        // Hiding the list does not affect its current item.
        const int index = item->data(Qt::UserRole).toInt();
        if (index >= 0 && index < static_cast<int>(sent_.size())) {
            HygPhone->ScrollRowIntoView(index + 1);
            HygPhone->SetCurrentCell(PhNumber, index + 1);
            // Called even though moving the cell may already show the text: if the cell was
            // current before, Qt sends no change signal.
            ShowSentText(index);
        }
    }
    LbContent->clear();
    EdContent->clear();
}

// ---- the address book ----

void TFrmSMS::BuildGroupTree()
{
    // Without an address book the window works with an empty list of persons.
    persons_ = ctx_.Book.Persons ? ctx_.Book.Persons() : std::vector<SmsPerson>{};
    // Stays in force to the end of the method. Clearing the tree and setting the current item
    // would otherwise each start TVGroupClick; it is called once at the end instead, when the tree
    // is complete.
    const QSignalBlocker quiet(TVGroup);
    TVGroup->clear();
    // The root stands for all persons. It carries no id and is recognised elsewhere by having no
    // parent.
    auto *root = new QTreeWidgetItem(TVGroup, QStringList(q("전체")));
    QPixmap group, member;
    LoadResourceImage(resources::Kind::PNG, "IMAGE_GROUP", group);
    LoadResourceImage(resources::Kind::GIF, "IMAGE_MEMBER", member);
    root->setIcon(0, QIcon(group));
    if (ctx_.Book.Groups)
        for (const SmsGroup &g : ctx_.Book.Groups()) {
            auto *node = new QTreeWidgetItem(root, QStringList(text::qs(g.Name)));
            node->setIcon(0, QIcon(member));
            // The id kept here is the filter for ShowPersons and the group passed to IsMember; the
            // visible name is never used for that.
            node->setData(0, Qt::UserRole, text::qs(g.Id));
        }
    TVGroup->expandAll();
    TVGroup->setCurrentItem(root);
    TVGroupClick();
}

void TFrmSMS::TVGroupClick()
{
    QTreeWidgetItem *node = TVGroup->currentItem();
    if (!node)
        return;
    // A tab set with no selection reports a negative index, which is treated as tab 0, no limit by
    // letter.
    const int tab = NameTabSet->TabIndex() < 0 ? 0 : NameTabSet->TabIndex();
    ShowPersons(node->parent() ? text::us(node->data(0, Qt::UserRole).toString()) : std::string(), tab);
}

// Fills shown_ from persons_. The filter has three forms: empty for everyone, "g" for a search by
// the text in EdPeople, and an id containing "gr" for a group. Group ids have to contain "gr",
// since any other text is not tested for membership. The plain "g" does not contain it, so a
// search is never taken for a group.
void TFrmSMS::ShowPersons(const std::string &filter, int tabIndex)
{
    filter_ = filter;
    shown_.clear();
    const bool group = filter.find("gr") != std::string::npos;
    const std::string wanted = text::us(EdPeople->text());
    for (const SmsPerson &p : persons_) {
        if (filter == "g") {
            // A name, or a part of one of the person's numbers.
            const std::string digits = PhoneDigits(wanted);
            // The text counts as a number just when PhoneDigits gives it back unchanged. A piece
            // of a number in digits alone is thus looked up in the three numbers, while one typed
            // with dashes is compared with names only.
            const bool byNumber = !digits.empty() && digits == wanted &&
                                  (contains(p.Mobile, digits) || contains(p.Phone1, digits) || contains(p.Phone2, digits));
            if (!wanted.empty() && (contains(p.Name, wanted) || byNumber))
                shown_.push_back(p);
            continue;
        }
        // If the address book offers no membership test, a group shows nobody.
        if (group && !(ctx_.Book.IsMember && ctx_.Book.IsMember(filter, p.Id)))
            continue;
        if (tabIndex != 0 && InitialConsonantIndex(p.Name) != tabIndex)
            continue;
        shown_.push_back(p);
    }
    // The tree shows where the persons come from.
    QTreeWidgetItem *root = TVGroup->topLevelItem(0);
    QTreeWidgetItem *node = root;
    if (group && root)
        for (int i = 0; i < root->childCount(); ++i)
            if (text::us(root->child(i)->data(0, Qt::UserRole).toString()) == filter)
                node = root->child(i);
    // Blocking the signals keeps currentItemChanged from calling TVGroupClick and so this method
    // again. After a search the tree is left alone, because BtnFindClick sets it from the person
    // found.
    if (node && TVGroup->currentItem() != node && filter != "g") {
        const QSignalBlocker quiet(TVGroup);
        TVGroup->setCurrentItem(node);
    }
    // A new list begins in ascending order. sortPersons then flips the direction, so the first
    // click on the title sorts it descending.
    memberSort_ = 1;
    if (!shown_.empty())
        sortPersons();
    fillMembers();
}

// Sorts in the current direction and then reverses it for the next call, so each call has to be a
// wanted change of order. Names differing just in case are equal and keep their order.
void TFrmSMS::sortPersons()
{
    const int dir = memberSort_;
    std::stable_sort(shown_.begin(), shown_.end(), [dir](const SmsPerson &a, const SmsPerson &b) {
        return QString::compare(text::qs(a.Name), text::qs(b.Name), Qt::CaseInsensitive) * dir < 0;
    });
    memberSort_ = -dir;
}

// Copies shown_ into the grid, person i into grid row i + 1, with one blank row left when nobody
// is shown. Signals are blocked meanwhile, so the number panel is updated by hand at the end;
// index -1 empties it.
void TFrmSMS::fillMembers()
{
    const QSignalBlocker quiet(HygMember);
    const int count = static_cast<int>(shown_.size());
    HygMember->SetRowCount(std::max(2, count + 1));
    for (int r = 1; r < HygMember->RowCount(); ++r)
        ClearGridRow(HygMember, r);
    for (int i = 0; i < count; ++i) {
        const SmsPerson &p = shown_[static_cast<std::size_t>(i)];
        HygMember->SetCells(0, i + 1, p.Name);
        HygMember->SetCells(1, i + 1, TPhoneEdit::FormatPhoneNumber(p.Mobile));
        if (!p.Phone1.empty())
            HygMember->SetCells(2, i + 1, TPhoneEdit::FormatPhoneNumber(p.Phone1));
        if (!p.Phone2.empty())
            HygMember->SetCells(3, i + 1, TPhoneEdit::FormatPhoneNumber(p.Phone2));
    }
    if (count > 0)
        HygMember->SetCurrentCell(0, 1);
    ShowPersonNumbers(count > 0 ? 0 : -1);
}

// Resets the whole panel before it checks the index, so an index out of range, such as -1 from
// fillMembers, leaves it blank.
void TFrmSMS::ShowPersonNumbers(int index)
{
    BtnGraph->setEnabled(false);
    LblName->clear();
    QCheckBox *boxes[3];
    QLabel *labels[3];
    for (int k = 1; k <= 3; ++k) {
        boxes[k - 1] = PnlPerson->findChild<QCheckBox *>(QStringLiteral("CheckNum%1").arg(k));
        labels[k - 1] = PnlPerson->findChild<QLabel *>(QStringLiteral("LblNum%1").arg(k));
        // Needed because a person with a single number had that line moved to the top; without it
        // the next person's lines could overlap.
        boxes[k - 1]->move(2, 48 + 20 * k);
        boxes[k - 1]->hide();
        boxes[k - 1]->setChecked(false);
        labels[k - 1]->move(20, 49 + 20 * k);
        labels[k - 1]->clear();
    }
    if (index < 0 || index >= static_cast<int>(shown_.size()))
        return;
    const SmsPerson &p = shown_[static_cast<std::size_t>(index)];
    LblName->setText(text::qs(p.Name));
    const std::string *numbers[3] = {&p.Mobile, &p.Phone1, &p.Phone2};
    int shownCount = 0, last = -1;
    for (int k = 0; k < 3; ++k) {
        if (numbers[k]->empty())
            continue;
        boxes[k]->show();
        // The mobile number is ticked in advance and the other two are not. A person with two
        // phones and no mobile starts with nothing ticked.
        boxes[k]->setChecked(k == 0);
        labels[k]->setText(text::qs(TPhoneEdit::FormatPhoneNumber(*numbers[k])));
        ++shownCount;
        last = k;
    }
    // A single number moves to the first line and is ticked whichever kind it is. With just Phone2
    // filled, its box goes from y = 108 to 68.
    if (shownCount == 1) {
        boxes[last]->move(2, 68);
        labels[last]->move(20, 69);
        boxes[last]->setChecked(true);
    }
    // The owner's own entry has no statistics.
    BtnGraph->setEnabled(ctx_.Book.ShowStatistics && p.Id != "me00000");
}

// ShowStatistics fills in the name, number and message, which then become a recipient and the text
// to send. If it returns false, recipients and text stay as they are.
void TFrmSMS::BtnGraphClick()
{
    const int row = HygMember->Row();
    if (!ctx_.Book.ShowStatistics || row < 1 || row > static_cast<int>(shown_.size()))
        return;
    std::string name, phone, message;
    if (!ctx_.Book.ShowStatistics(this, shown_[static_cast<std::size_t>(row - 1)].Id, name, phone, message))
        return;
    AddRecipient(name, phone);
    RefreshRecipients();
    SetContent(message);
    MmContentChange();
    MmContent->setFocus();
}

void TFrmSMS::BtnAddrAddClick()
{
    for (int k = 1; k <= 3; ++k) {
        auto *box = PnlPerson->findChild<QCheckBox *>(QStringLiteral("CheckNum%1").arg(k));
        auto *number = PnlPerson->findChild<QLabel *>(QStringLiteral("LblNum%1").arg(k));
        // isHidden reports whether the box itself was hidden, while isVisible would also depend on
        // its parents being on screen.
        if (box->isChecked() && !box->isHidden())
            AddRecipient(text::us(LblName->text()), text::us(number->text()));
    }
    RefreshRecipients();
}

// Goes through persons_ and not shown_, so neither the letter tab nor a search limits what is
// added. The root adds everyone, and persons without a mobile number are passed over. Dropping a
// group on the recipients ends here as well.
void TFrmSMS::MenuAddClick()
{
    QTreeWidgetItem *node = TVGroup->currentItem();
    if (!node)
        return;
    const std::string group = node->parent() ? text::us(node->data(0, Qt::UserRole).toString()) : std::string();
    for (const SmsPerson &p : persons_) {
        if (p.Mobile.empty())
            continue;
        if (!group.empty() && !(ctx_.Book.IsMember && ctx_.Book.IsMember(group, p.Id)))
            continue;
        AddRecipient(p.Name, p.Mobile);
    }
    RefreshRecipients();
}

// Suggestions match names alone; a typed number is looked up when the search itself runs, in
// ShowPersons.
void TFrmSMS::EdPeopleChange()
{
    LbSuggest->clear();
    const std::string wanted = text::us(EdPeople->text());
    if (!wanted.empty())
        for (const SmsPerson &p : persons_)
            if (contains(p.Name, wanted))
                LbSuggest->addItem(text::qs(p.Name));
    LbSuggest->setVisible(LbSuggest->count() > 0);
    if (LbSuggest->isVisible())
        LbSuggest->raise();
}

// setText does not send textEdited, so the list is not rebuilt while its item is in use.
void TFrmSMS::LbSuggestPick()
{
    if (QListWidgetItem *item = LbSuggest->currentItem())
        EdPeople->setText(item->text());
    BtnFindClick();
}

void TFrmSMS::BtnFindClick()
{
    LbSuggest->hide();
    // Has to be set before the tab changes, since the tab's handler passes filter_ on to
    // ShowPersons.
    filter_ = "g";
    if (NameTabSet->TabIndex() != 0)
        NameTabSet->SetTabIndex(0); // its handler shows the persons found
    else
        ShowPersons("g", 0);
    // ShowPersons reads the search text from this field, so it can be emptied only after the
    // search has run.
    EdPeople->clear();
    if (shown_.empty() || !ctx_.Book.IsMember)
        return;
    QTreeWidgetItem *root = TVGroup->topLevelItem(0);
    // The tree moves to the first group that contains the first person found. If that person is in
    // no group, the tree keeps its current item.
    for (int i = 0; root && i < root->childCount(); ++i)
        if (ctx_.Book.IsMember(text::us(root->child(i)->data(0, Qt::UserRole).toString()), shown_.front().Id)) {
            // Unblocked, the change would run TVGroupClick and replace the persons found with the
            // whole group.
            const QSignalBlocker quiet(TVGroup);
            TVGroup->setCurrentItem(root->child(i));
            return;
        }
}

// When OpenAddressBook returns false, nothing is reloaded. Otherwise the tree and persons are
// rebuilt first, then the names already shown among the recipients and messages.
void TFrmSMS::BtnAddressClick()
{
    if (!ctx_.Book.OpenAddressBook || !ctx_.Book.OpenAddressBook(this))
        return;
    BuildGroupTree();
    ApplyAddressChanges();
}

void TFrmSMS::ApplyAddressChanges()
{
    // Read here as well because HygPhoneClick arrives without going through BuildGroupTree.
    persons_ = ctx_.Book.Persons ? ctx_.Book.Persons() : std::vector<SmsPerson>{};
    // The number is what identifies a recipient; the name is replaced by whatever the lookup
    // gives, even an empty one.
    for (auto &r : recipients_)
        r->Name = personNameOf(r->Number.str());
    RefreshRecipients();
    // Selecting the current tab again reloads the sent messages with the new names if that tab is
    // open.
    if (const TMDTab *tab = MDTabSet->SelectedTab())
        SelectTabByCaption(text::us(tab->Caption()));
}

// ---- drag and drop onto the recipients ----

void TFrmSMS::startDrag(DragSource source, QWidget *from)
{
    auto *data = new QMimeData;
    // Just the kind of source travels with the drag, as decimal text that tabEvent turns back into
    // a DragSource. The row stays in dragSent_ or dragPerson_, and a group is the tree's current
    // item.
    data->setData(kDragFormat, QByteArray::number(static_cast<int>(source)));
    auto *drag = new QDrag(from);
    drag->setMimeData(data);
    // Blocks until the drag ends, so the drop is handled before this returns. QDrag owns the data,
    // and Qt disposes of the drag object.
    drag->exec(Qt::CopyAction);
}

void TFrmSMS::DropOnRecipients(DragSource source)
{
    int added = 0;
    switch (source) {
    case DragSource::Sent:
        // The remembered row is checked against the present list, as it was stored when the mouse
        // was pressed.
        if (dragSent_ >= 0 && dragSent_ < static_cast<int>(sent_.size()))
            AddSentRecipients(*sent_[static_cast<std::size_t>(dragSent_)], added);
        break;
    case DragSource::Person:
        if (dragPerson_ >= 0 && dragPerson_ < static_cast<int>(shown_.size()) &&
            AddRecipient(shown_[static_cast<std::size_t>(dragPerson_)].Name, shown_[static_cast<std::size_t>(dragPerson_)].Mobile))
            ++added;
        break;
    case DragSource::Group:
        // MenuAddClick refreshes the recipients itself, so this path skips the refresh below.
        MenuAddClick();
        return;
    case DragSource::None:
        break;
    }
    if (added > 0)
        RefreshRecipients();
}

void TFrmSMS::reject()
{
    // Esc: an open suggestion list first, then the window.
    if (LbContent && LbContent->isVisible()) {
        // Clearing the field by code sends no textEdited, so EdContentChange does not run and the
        // list has to be hidden here.
        EdContent->clear();
        LbContent->hide();
        return;
    }
    if (LbSuggest && LbSuggest->isVisible()) {
        EdPeople->clear();
        LbSuggest->hide();
        return;
    }
    TSkinForm::reject();
}

// Returns true for events that are used up here and false for those the widget should still handle
// itself. Presses on the grids and the tree return false, so selecting a row or group works as
// usual beside the preparation of a drag.
bool TFrmSMS::tabEvent(QObject *watched, QEvent *event)
{
    if (!BtnAddress)
        return false; // still being built
    const QEvent::Type type = event->type();
    if (watched == HygPhone->viewport() || watched == HygMember->viewport() || watched == TVGroup->viewport()) {
        if (type == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            // Forgets the previous press first; the branches below set it again only where a drag
            // may begin.
            pressed_ = nullptr;
            if (watched == HygPhone->viewport()) {
                HygPhoneMousePress(mouse);
            } else if (watched == HygMember->viewport()) {
                const QPoint at = HygMember->viewport()->mapTo(HygMember, mouse->position().toPoint());
                int col = -1, row = -1;
                HygMember->MouseToCell(at.x(), at.y(), col, row);
                if (row >= 1 && row <= static_cast<int>(shown_.size())) {
                    dragPerson_ = row - 1;
                    // A drag adds the person's mobile number, so a person without one cannot be
                    // dragged.
                    if (!shown_[static_cast<std::size_t>(row - 1)].Mobile.empty())
                        pressed_ = HygMember;
                    pressAt_ = mouse->position().toPoint();
                }
            } else if (TVGroup->itemAt(mouse->position().toPoint())) {
                pressed_ = TVGroup;
                pressAt_ = mouse->position().toPoint();
            }
        } else if (type == QEvent::MouseMove && pressed_) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The distance is the sum of both directions and must exceed 4 pixels: 3 across and 2
            // down start a drag, 2 and 2 do not. Small movements during a click therefore do
            // nothing.
            if ((mouse->buttons() & Qt::LeftButton) && (mouse->position().toPoint() - pressAt_).manhattanLength() > 4) {
                QWidget *from = pressed_;
                // Cleared before the drag starts, because startDrag runs until the drop and the
                // viewport may not see the release of the button. Otherwise a later move could
                // start a second drag.
                pressed_ = nullptr;
                startDrag(from == HygPhone ? DragSource::Sent : from == HygMember ? DragSource::Person : DragSource::Group,
                          from);
                return true;
            }
        } else if (type == QEvent::MouseButtonRelease) {
            pressed_ = nullptr;
        }
        if (watched == HygPhone->viewport() && type == QEvent::MouseMove) {
            const QPoint at = HygPhone->viewport()->mapTo(HygPhone, static_cast<QMouseEvent *>(event)->position().toPoint());
            int col = -1, row = -1;
            HygPhone->MouseToCell(at.x(), at.y(), col, row);
            // The hand appears over the same cells for which HygPhoneMousePress opens the
            // recipient list.
            const bool hand = col == PhNumber && row >= 1 && row <= static_cast<int>(sent_.size()) &&
                              sent_[static_cast<std::size_t>(row - 1)]->HasList;
            HygPhone->viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
        return false;
    }
    if (watched == HygData->viewport() && (type == QEvent::DragEnter || type == QEvent::DragMove)) {
        // The cast fits both events, as QDragEnterEvent is derived from QDragMoveEvent. Drags in
        // another format are passed on unhandled.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (drag->mimeData()->hasFormat(kDragFormat)) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    if (watched == HygData->viewport() && type == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData()->hasFormat(kDragFormat))
            return false;
        drop->acceptProposedAction();
        DropOnRecipients(static_cast<DragSource>(drop->mimeData()->data(kDragFormat).toInt()));
        return true;
    }
    if ((watched == EdContent || watched == EdPeople) && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        QListWidget *list = watched == EdContent ? LbContent : LbSuggest;
        // Down moves from the field into its suggestions and selects the first one, so that Enter
        // there can pick it.
        if (key == Qt::Key_Down && list->count() > 0) {
            list->setCurrentRow(0);
            list->setFocus();
            return true;
        }
        // Enter starts the search that belongs to the field and is consumed, so the dialog does
        // not act on it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            watched == EdContent ? BtnSearchClick() : BtnFindClick();
            return true;
        }
    }
    if ((watched == LbContent || watched == LbSuggest) && type == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Sends Esc pressed inside a suggestion list through reject, which closes the list before
        // it would close the window.
        reject();
        return true;
    }
    return false;
}
