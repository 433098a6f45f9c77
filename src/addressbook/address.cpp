/*
 * Runs the address book window on working copies: groups and persons are copied from the book at
 * opening, and the book itself is written only through SaveAddressBook. A click in the tree, a tab
 * or a search leads to ShowMembers, which picks the rows, sorts them and redraws the grid. shown_
 * holds plain pointers into persons_, ticks_ runs parallel to it, and grid row r stands for
 * shown_[r - 1], so the three must change together. Memberships are edited in working files beside
 * the lists. The Google exchange advances by posted messages, and the window is locked during an
 * upload.
 */
#include "addressbook/address.h"

#include "addressbook/addname.h"
#include "addressbook/addressedit.h"
#include "addressbook/addresslist.h"
#include "addressbook/addressui.h"
#include "addressbook/setgroup.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "controls/StatusBar.h"
#include "controls/VCL_DragDrop.h"
#include "controls/uMDTabSet.h"
#include "core/skin.h"
#include "core/makerfiles.h"
#include "core/messageids.h"
#include "core/uihelpers.h"
#include "core/webfetch.h"
#include "platform/datetime.h"
#include "platform/inifile.h"
#include "platform/messages.h"
#include "platform/browser.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/workbook.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <cmath>

namespace {

using namespace addressui;

constexpr int ClientWidth = 1015;
constexpr int ClientHeight = 581;
// Counts the title row, so an empty list still shows ten blank rows to type into.
constexpr int MinGridRows = 11;
constexpr unsigned TreeColour = 15269882;

struct ColumnDef {
    const char *title;
    int width;
};
// Indexed by column number in createControls, so the entries must stand in the order of the column
// constants. The first has no title because the tick-all box lies over it.
constexpr ColumnDef Columns[AddressColumnCount] = {
    {"", 29},          {"이름", 105},   {"핸드폰", 92}, {"전화번호1", 92}, {"전화번호2", 92},
    {"팩스번호", 92},  {"주소", 200},   {"직위", 68},   {"회사", 80},      {"등록일", 101},
    {"이메일", 200},   {"(s)He is", 200}, {"홈페이지", 60}, {"길찾기", 60},
};
// What a row dragged onto a group carries: the person's id.
constexpr const char *PersonMimeType = "application/x-mirellon-person";

// Feeds the hint shown while the mouse moves over the titles. Clicks on a title ask IsSortColumn
// instead, so a change to the sortable columns concerns both places.
constexpr std::uint32_t SortColumns = ColumnSet({ColName, ColAddress, ColTitle, ColOffice, ColRegDate, ColEmail, ColInfo});

QString q(const char *utf8) { return QString::fromUtf8(utf8); }

// With size 0 the picture keeps its own size; otherwise it is fitted into a square without
// distortion, so 32 by 16 at size 16 becomes 16 by 8. A picture that fails to load leaves the
// button as it was.
void setGlyph(QPushButton *button, resources::Kind kind, const char *picture, int size = 0)
{
    QPixmap pixmap;
    if (!LoadResourceImage(kind, picture, pixmap))
        return;
    if (size > 0)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.size());
}

// Ordinary pages open without a window of ours. A route reuses the route browser while it exists;
// the QPointer is null again after that window is destroyed, and then a new one is opened.
void openPageInBrowser(QPointer<browser::BrowserWindow> &routeBrowser, const std::string &url, bool route)
{
    if (!route) {
        OpenInExplorer(url, false);
    } else if (routeBrowser) {
        NavigateAndShow(routeBrowser, url);
    } else {
        OpenInExplorer(routeBrowser, url, false);
    }
}

// What the user is told when a workbook cannot be read.
std::string unreadableText(workbook::ReadError error)
{
    // CannotOpen shares the general text at the end. None stands there too so that every value of
    // the switch is handled; ImportExcel calls this only after a failed read.
    switch (error) {
    case workbook::ReadError::Protected: return "암호가 걸린 엑셀 파일은 읽을 수 없습니다.";
    case workbook::ReadError::NotWorkbook: return "엑셀 파일이 아닙니다.";
    case workbook::ReadError::Damaged: return "엑셀 파일이 손상되어 읽을 수 없습니다.";
    case workbook::ReadError::NoSheet: return "엑셀 파일에 시트가 없습니다.";
    case workbook::ReadError::CannotOpen:
    case workbook::ReadError::None: break;
    }
    return "엑셀 파일을 열 수 없습니다.";
}

} // namespace

// The class name other windows find this one by.
constexpr const char *AddressWindowClass = "TFrmAddress";

// The order matters: controls before pictures, pictures before the tree nodes that use them, group
// and person copies before the first list, and the event filter last. The book and the store are
// held by reference and must outlive the window.
TFrmAddress::TFrmAddress(AddressBook &book, TDataStore &store, std::string folder, QWidget *parent)
    : TSkinForm(parent), book_(book), store_(store), folder_(std::move(folder))
{
    setObjectName(QStringLiteral("TFrmAddress"));
    setWindowTitle(q("주소록"));
    setWindowModality(Qt::ApplicationModal);
    resize(ClientWidth, ClientHeight);
    setMinimumSize(ClientWidth, ClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, TColorToQColor(BodyColour));
    setPalette(pal);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The openers and the look-up are stored as functions, so the rest of the class calls them
    // through one place each; callers test for an empty one before use.
    openPage_ = [this](const std::string &url, bool route) { openPageInBrowser(routeBrowser_, url, route); };
    openFile_ = [](const std::string &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))); };
    geocode_ = [this](const std::string &address, double &x, double &y) {
        return geocodeWithDaum(store_.Install, address, x, y);
    };

    // Esc: the window's own key handling for the whole application while it is open.
    EscCloses = false;

    SetSkin(TColorToQColor(2960685), TColorToQColor(12615680), TColorToQColor(BodyColour));
    AddSkinButtons(CloseButton | MinimizeButton | MaximizeButton);
    BtnClose->setToolTip(q("종료"));
    BtnClose->OnClick = [this] { BtnCloseClick(); };
    // The window is application-modal, so the others could not be used while it is open; all
    // visible top-level windows are minimised together.
    BtnMini->OnClick = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->showMinimized();
    };
    BtnResize->OnClick = [this] { BtnResizeClick(); };
    createControls();
    loadPictures();

    // A 1 or -1 for each column; sortShownRows uses the value and then flips it, so repeated
    // clicks on a title alternate.
    sortDirection_.fill(1);

    // Groups: the root and one node per working copy of a group.
    auto *root = new QTreeWidgetItem(TreeView, {q("전체")});
    if (images_.size() > 0) root->setIcon(0, images_[0]);
    for (const auto &g : book_.GroupList) {
        // Each record has its own heap allocation, so the raw pointers kept in the tree nodes stay
        // valid when the vector grows.
        groups_.push_back(std::make_unique<TGroupRec>(*g));
        addGroupNode(groups_.back().get());
    }
    // The highest number in use is the starting point for NewId, so ids handed out in this session
    // continue after the existing ones.
    groupCounter_ = LargestIdNumber(groups_, GroupPrefix);
    TreeView->expandAll();
    connect(TreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node, int) { TreeViewEdited(node); });

    // Begins group editing in this folder before any list is shown. From here on the class passes
    // true to the member file functions when it changes or reads memberships under edit, which
    // selects the working copy.
    BeginGroupEdit(folder_);
    persons_ = CopyRecordList(book_.PersonList);
    KeepOneOwner(persons_);
    // The counter starts at 1 at the least, also for an empty list; with 37 as the largest number
    // it starts at 37.
    personCounter_ = std::max(1LL, LargestIdNumber(persons_, PersonPrefix));

    TreeView->setCurrentItem(root);
    // Setting the current item from code does not emit itemClicked, so the first list is requested
    // explicitly.
    TreeViewClick();

    DragCntl->AttachDropWindow(this);
    layoutControls();
    // One filter for the whole application sees the keys, focus changes and mouse moves of the
    // window's controls (and Esc wherever the focus is in the window).
    qApp->installEventFilter(this);
}

// The filter goes first, so that no event reaches eventFilter while the window is being taken
// down. The working files are deleted however the window was closed.
TFrmAddress::~TFrmAddress()
{
    qApp->removeEventFilter(this);
    DragCntl->AttachDropWindow(nullptr);
    DeleteGroupFiles(folder_, "~dat");
    // The operations must not ask a window that is gone whether more is to be sent.
    if (google_.SetMoreToSend) google_.SetMoreToSend({});
}

// Creates the controls and connects them; positions are set later in layoutControls and most
// pictures in loadPictures. Handlers are plain lambdas on this, so they end with the window.
void TFrmAddress::createControls()
{
    BtnGroupAdd = flatButton(this, "BtnGroupAdd", "그룹추가(&G)");
    BtnGroupModify = flatButton(this, "BtnGroupModify", "그룹수정(&E)");
    BtnGroupDel = flatButton(this, "BtnGroupDel", "그룹삭제(&R)");
    BtnRead = flatButton(this, "BtnRead", "엑셀읽기");
    BtnExcel = flatButton(this, "BtnExcel", "엑셀저장");
    BtnReadGoogle = flatButton(this, "BtnReadGoogle", "구글읽기(&I)");
    BtnWriteGoogle = flatButton(this, "BtnWriteGoogle", "구글저장(&S)");
    BtnWriteGoogle->setEnabled(false);
    BtnGroup = flatButton(this, "BtnGroup", "그룹지정");
    BtnAdd = flatButton(this, "BtnAdd", "행추가(&A)");
    BtnEdit = flatButton(this, "BtnEdit", "수정(&E)");
    BtnDel = flatButton(this, "BtnDel", "삭제(&D)");
    BtnOk = flatButton(this, "BtnOk", "저장");
    BtnOk->setToolTip(q("완료"));
    BtnFind = flatButton(this, "BtnFind", "");
    BtnFind->setToolTip(q("사람 찾기"));

    EdPeople = new QLineEdit(this);
    EdPeople->setObjectName(QStringLiteral("EdPeople"));
    LbSuggest = new QListWidget(this);
    LbSuggest->setObjectName(QStringLiteral("LbSuggest"));
    LbSuggest->hide();
    connect(LbSuggest, &QListWidget::itemDoubleClicked, this, [this] { LbSuggestDblClick(); });

    TreeView = new QTreeWidget(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    TreeView->viewport()->setAcceptDrops(true);
    setBaseColour(TreeView, TreeColour);
    connect(TreeView, &QTreeWidget::itemClicked, this, [this] { TreeViewClick(); });

    MDTabSet = new TMDTabSet(this);
    MDTabSet->setObjectName(QStringLiteral("MDTabSet"));
    for (const auto &caption : IndexTabCaptions())
        MDTabSet->Tabs().Add(text::qs(caption));
    MDTabSet->SetTabIndex(0);
    // The modified mark is what shows a tab as the selected one; MDTabSetTabSelected and
    // selectFirstTab keep it on exactly the current tab.
    MDTabSet->Tabs().TabItems(0)->SetModified(true);
    MDTabSet->OnTabSelected = [this](TMDTabSet *, TMDTab *tab, bool selected) { MDTabSetTabSelected(tab, selected); };

    HygMember = new THyperGrid(this);
    HygMember->setObjectName(QStringLiteral("HygMember"));
    HygMember->setFont(UiFont(8));
    HygMember->SetColCount(AddressColumnCount);
    // Column 0 holds the ticks. As a fixed column it reports clicks through OnFixedCellClick, not
    // as a cell selection.
    HygMember->SetFixedCols(1);
    HygMember->SetRowCount(MinGridRows);
    HygMember->SetRowHeights(0, 28);
    HygMember->SetDefaultRowHeight(25);
    // Cells are edited by typing or a click on the current cell; a double click chooses the person
    // for an SMS.
    HygMember->SetEditing(true);
    HygMember->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    HygMember->OnCellEdited = [this](int col, int row) { HygMemberCellEdited(col, row); };
    HygMember->setTabKeyNavigation(true);
    HygMember->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < AddressColumnCount; ++c) {
        HygMember->SetCells(c, 0, Columns[c].title);
        HygMember->SetColWidths(c, Columns[c].width);
    }
    HygMember->SetColReadOnly(ColRegDate, true);
    HygMember->SetColReadOnly(ColRoute, true);
    HygMember->SetColAlignment(ColRegDate, Qt::AlignCenter);
    HygMember->OnFixedCellClick = [this](int col, int row) { HygMemberFixedCellClick(col, row); };
    HygMember->OnSelectCell = [this](int col, int row, bool &canSelect) { HygMemberSelectCell(col, row, canSelect); };
    HygMember->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool selected) {
        return HygMemberDrawCell(p, col, row, r, selected);
    };
    connect(HygMember, &QTableWidget::cellClicked, this, [this] { HygMemberClick(); });
    // The table's signal counts data rows from 0, while the grid and shownPerson count the title
    // as row 0, hence the + 1.
    connect(HygMember, &QTableWidget::cellDoubleClicked, this, [this](int tableRow, int) { HygMemberDblClick(tableRow + 1); });
    // Without tracking, move events arrive only while a button is held down, and neither the sort
    // hint nor the hand cursor would follow the mouse.
    HygMember->viewport()->setMouseTracking(true);
    HygMember->horizontalHeader()->setMouseTracking(true);

    CheckAll = new QCheckBox(HygMember);
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    CheckAll->move(8, 6);
    // clicked is not emitted by setChecked, so code that changes the box calls CheckAllClick
    // itself to bring the ticks into line.
    connect(CheckAll, &QCheckBox::clicked, this, [this] { CheckAllClick(); });
    // The box stays over column 0's title when the grid scrolls sideways.
    connect(HygMember->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // With the grid scrolled 20 pixels, x is -20 and the box would sit at -12, so it is
        // hidden; scrolled back to 0 it returns to 8.
        const int x = HygMember->horizontalHeader()->sectionViewportPosition(ColTick);
        CheckAll->move(x + 8, 6);
        CheckAll->setVisible(x + 8 >= 0);
    });

    MmProfile = new QPlainTextEdit(this);
    MmProfile->setObjectName(QStringLiteral("MmProfile"));
    MmProfile->setReadOnly(true);
    setBaseColour(MmProfile, TreeColour);
    setBaseColour(EdPeople, WhiteColour);
    setBaseColour(LbSuggest, WhiteColour);

    StatusBar = new TStatusBar(this, 2);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);

    DragCntl = new TDragDrop(this);
    DragCntl->setObjectName(QStringLiteral("DragCntl"));
    // ".XLS" is found in ".xlsx" names as well.
    DragCntl->SetFilterEXT({QStringLiteral(".XLS")});
    // Of several files dropped together only the first is imported.
    DragCntl->OnDropFile = [this](const QPoint &, const QStringList &files) {
        if (!files.isEmpty()) ImportExcel(text::us(files.first()));
    };

    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    connect(BtnRead, &QPushButton::clicked, this, [this] { BtnReadClick(); });
    connect(BtnExcel, &QPushButton::clicked, this, [this] { BtnExcelClick(); });
    connect(BtnFind, &QPushButton::clicked, this, [this] { BtnFindClick(); });
    connect(BtnGroupAdd, &QPushButton::clicked, this, [this] { BtnGroupAddClick(); });
    connect(BtnGroupModify, &QPushButton::clicked, this, [this] { BtnGroupModifyClick(); });
    connect(BtnGroupDel, &QPushButton::clicked, this, [this] { BtnGroupDelClick(); });
    connect(BtnGroup, &QPushButton::clicked, this, [this] { BtnGroupClick(); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] { BtnAddClick(); });
    connect(BtnEdit, &QPushButton::clicked, this, [this] { BtnEditClick(); });
    connect(BtnDel, &QPushButton::clicked, this, [this] { BtnDelClick(); });

    connect(BtnReadGoogle, &QPushButton::clicked, this, [this] { BtnReadGoogleClick(); });
    connect(BtnWriteGoogle, &QPushButton::clicked, this, [this] { BtnWriteGoogleClick(); });
    // Without the Google operations the exchange is shown, but cannot be pressed.
    for (QPushButton *b : {BtnReadGoogle, BtnWriteGoogle}) {
        b->setEnabled(false);
        b->setToolTip(QStringLiteral("아직 쓸 수 없는 기능입니다."));
    }
    messages::RegisterWindow(this, AddressWindowClass, "주소록",
                             [this](unsigned msg, messages::WParam, messages::LParam) -> messages::LResult {
                                 // The result tells the sender whether the message was one of the
                                 // sync messages.
                                 return DispatchSyncMessage(msg) ? 1 : 0;
                             });
}

void TFrmAddress::loadPictures()
{
    // The positions are fixed: 0 is the tree root, 1 a group node, 2 the homepage cell, 3 the
    // route cell. A picture that fails to load stays a null pixmap, and the drawing code then
    // falls back to the plain cell.
    images_.assign(4, QPixmap());
    LoadResourceImage(resources::Kind::PNG, "IMAGE_GROUP", images_[0]);
    LoadResourceImage(resources::Kind::GIF, "IMAGE_MEMBER", images_[1]);
    LoadResourceImage(resources::Kind::PNG, "IMAGE_VISIT_SITE", images_[2]);
    LoadResourceImage(resources::Kind::PNG, "IMAGE_CAR", images_[3]);
    LoadResourcePng("IMAGE_CHECK", check_);
    LoadResourcePng("IMAGE_CHECKCLICK", checkClick_);
    for (QPushButton *b : {BtnGroupAdd, BtnAdd}) setGlyph(b, resources::Kind::PNG, "IMAGE_ADD");
    for (QPushButton *b : {BtnGroupModify, BtnEdit}) setGlyph(b, resources::Kind::PNG, "IMAGE_EDIT");
    for (QPushButton *b : {BtnGroupDel, BtnDel}) setGlyph(b, resources::Kind::PNG, "IMAGE_TRASH");
    for (QPushButton *b : {BtnRead, BtnExcel}) setGlyph(b, resources::Kind::GIF, "IMAGE_EXCEL");
    setGlyph(BtnGroup, resources::Kind::GIF, "IMAGE_MEMBER");
    setGlyph(BtnFind, resources::Kind::PNG, "IMAGE_SEARCH");
    setGlyph(BtnOk, resources::Kind::PNG, "IMAGE_OK");
    for (QPushButton *b : {BtnReadGoogle, BtnWriteGoogle}) setGlyph(b, resources::Kind::ICO, "IMAGE_GOOGLEICO", 16);
}

// Places everything from the current size. At the minimum of 1015 by 581 the status bar starts at
// 557, the grid at 224, 96 with 783 by 421, the tree takes 100 to 302 and the profile 308 to 517.
// The left button row then ends at 674 and the right one begins at 687, so a smaller minimum width
// would make them overlap.
void TFrmAddress::layoutControls()
{
    const int w = width(), h = height();
    constexpr int left = 8, top = 38, side = 210, gap = 6;
    const int right = left + side + gap;
    const int statusTop = h - 24;

    int x = left;
    for (QPushButton *b : {BtnGroupAdd, BtnGroupModify, BtnGroupDel}) {
        b->setGeometry(x, top, 98, 26);
        x += 100;
    }
    x += 8;
    for (QPushButton *b : {BtnRead, BtnExcel, BtnReadGoogle, BtnWriteGoogle}) {
        b->setGeometry(x, top, 88, 26);
        x += 90;
    }
    x = w - 8 - 4 * 80;
    for (QPushButton *b : {BtnGroup, BtnAdd, BtnEdit, BtnDel}) {
        b->setGeometry(x, top, 78, 26);
        x += 80;
    }

    EdPeople->setGeometry(left, top + 32, side - 30, 24);
    BtnFind->setGeometry(left + side - 28, top + 32, 28, 24);
    LbSuggest->setGeometry(left, top + 56, side - 30, 120);
    // The suggestion list covers the upper part of the tree, so it has to lie on top of it.
    LbSuggest->raise();
    const int treeTop = top + 62;
    const int profileTop = treeTop + (statusTop - 40 - treeTop) / 2;
    TreeView->setGeometry(left, treeTop, side, profileTop - treeTop - gap);
    MmProfile->setGeometry(left, profileTop, side, statusTop - 40 - profileTop);

    MDTabSet->setGeometry(right, top + 32, w - right - 8, 24);
    HygMember->setGeometry(right, top + 58, w - right - 8, statusTop - 40 - (top + 58));
    BtnOk->setGeometry((w - 51) / 2, statusTop - 34, 51, 28);
    StatusBar->setGeometry(2, statusTop, w - 4, 22);
}

void TFrmAddress::resizeEvent(QResizeEvent *event)
{
    TSkinForm::resizeEvent(event);
    // The null test covers a resize that comes before createControls has run.
    if (HygMember) layoutControls();
}

// A double click on the title strip, the top 30 pixels where nothing but the background image
// lies, acts as the resize button.
void TFrmAddress::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < 30 &&
        childAt(event->position().toPoint()) == ImgBack) {
        BtnResizeClick();
        return;
    }
    TSkinForm::mouseDoubleClickEvent(event);
}

void TFrmAddress::BtnResizeClick()
{
    // Read once before the change, since isMaximized() answers differently afterwards. The picture
    // and the tool tip name what the next click will do, not the present state.
    const bool maximise = !isMaximized();
    maximise ? showMaximized() : showNormal();
    QImage flat, over;
    const char *picture = maximise ? "IMAGE_NORMAL" : "IMAGE_MAXMIZE";
    if (LoadResourceImage(resources::Kind::PNG, picture, flat)) BtnResize->SetAFlatBitmap(flat);
    if (LoadResourceImage(resources::Kind::PNG, std::string(picture) + "_ON", over)) BtnResize->SetAUpBitmap(over);
    BtnResize->setToolTip(q(maximise ? "원래 화면크기로" : "최대화"));
}

// ---- the list ----

TGroupRec *TFrmAddress::nodeGroup(QTreeWidgetItem *node) const
{
    // The root carries no data, so its value converts to 0 and comes back as null. Callers read
    // null as "the whole list" or "not a group".
    if (!node) return nullptr;
    return reinterpret_cast<TGroupRec *>(node->data(0, Qt::UserRole).value<quintptr>());
}

// Matches on the group id, not on the label, so it also finds a new group whose name is still
// empty. Null means there is no such node, and callers have to expect it.
QTreeWidgetItem *TFrmAddress::FindNodeByKey(QTreeWidgetItem *node, const std::string &key)
{
    if (!node) return nullptr;
    QTreeWidgetItemIterator it(node);
    // The iterator walks the whole tree from the node on, in tree order.
    for (; *it; ++it) {
        auto *g = reinterpret_cast<TGroupRec *>((*it)->data(0, Qt::UserRole).value<quintptr>());
        if (g && g->Id == key) return *it;
    }
    return nullptr;
}

int TFrmAddress::currentTab() const
{
    // A tab set without a selection may report a negative index; the first tab is used then.
    return std::max(0, MDTabSet->TabIndex());
}

// The central step behind every change of the list. The filter is empty for the whole list,
// SearchFilter for the text in the search field, or a group id. It is remembered in filter_, so
// that a change of tab can repeat the same choice.
void TFrmAddress::ShowMembers(const std::string &filter, int tabIndex)
{
    TreeView->clearSelection();
    // Sorting and showing the first profile move the current row, which would call the selection
    // handler for rows nobody chose. It is put back at the end, so a new early return in between
    // would lose it.
    auto selectHandler = std::move(HygMember->OnSelectCell);
    HygMember->OnSelectCell = nullptr;
    filter_ = filter;
    // The search text has to be read here, before the redraw below: RefreshMemberGrid hides open
    // suggestions and clears the search field with them.
    shown_ = ShownPersons(persons_, folder_, filter, text::us(EdPeople->text()), tabIndex);

    const bool isGroup = filter != SearchFilter && filter.find(GroupPrefix) != std::string::npos;
    QTreeWidgetItem *root = TreeView->topLevelItem(0);
    // A group id that is no longer in the tree gives null: then no node is selected and the status
    // text is cleared.
    QTreeWidgetItem *node = isGroup ? FindNodeByKey(root, filter) : root;
    if (node && node != root) {
        const QString label = node->text(0);
        if (!shown_.empty())
            StatusBar->SetPanelText(1, q("'%1' 그룹에 등록된 주소는 %2개입니다.").arg(label).arg(shown_.size()));
        else
            StatusBar->SetPanelText(1, q("'%1' 그룹에 등록된 주소가 없습니다.").arg(label));
    } else {
        // The whole list and the search name no group.
        StatusBar->SetPanelText(1, QString());
    }
    if (node) node->setSelected(true);

    if (shown_.empty()) {
        RefreshMemberGrid(true);
    } else {
        // Each new list starts in name order with direction 1. sortShownRows flips the value
        // afterwards, so the first click on the name title reverses the order.
        sortDirection_[ColName] = 1;
        sortShownRows(ColName);
    }
    HygMember->OnSelectCell = std::move(selectHandler);
}

// Sorts the pointers in shown_ only; the order of persons_ does not change. The redraw that
// follows drops all ticks, since they belong to positions and not to persons.
void TFrmAddress::sortShownRows(int column)
{
    sortColumn_ = column;
    SortPersons(shown_, column, sortDirection_[std::size_t(column)]);
    sortDirection_[std::size_t(column)] = -sortDirection_[std::size_t(column)];
    RefreshMemberGrid(true);
}

// Redraws all rows from shown_ and starts with fresh ticks. With firstProfile false the profile is
// emptied and profileIndex_ set to -1, so the next click on any row shows its profile again.
void TFrmAddress::RefreshMemberGrid(bool firstProfile)
{
    hideSuggestions();
    SetGridRowCount(HygMember, MinGridRows, int(shown_.size()));
    ticks_.assign(shown_.size(), false);
    // Rows beyond the list are cleared as well, because the grid keeps a minimum height and would
    // still show the previous list there.
    for (int r = 1; r < HygMember->RowCount(); ++r) {
        if (r - 1 < int(shown_.size()))
            ShowPersonRow(r - 1);
        else
            ClearGridRow(HygMember, r);
    }
    if (firstProfile && !shown_.empty()) {
        ShowProfile(0);
    } else {
        MmProfile->clear();
        profileIndex_ = -1;
    }
    CheckAll->setChecked(false);
    // Needed after setChecked, which does not emit clicked; it also resets the ticks to match the
    // box.
    CheckAllClick();
    BtnExcel->setEnabled(!persons_.empty());
    SetStatusText(StatusBar, 0, q("전체 등록된 주소 %1개").arg(persons_.size()));
}

// A negative index clears the first data row and the profile, and an index past the end does
// nothing. The texts stop at ColInfo; the homepage and route cells get their content from
// HygMemberDrawCell.
void TFrmAddress::ShowPersonRow(int index)
{
    if (index < 0) {
        MmProfile->clear();
        ClearGridRow(HygMember, 1);
        return;
    }
    if (index >= int(shown_.size())) return;
    const int row = index + 1;
    ClearGridRow(HygMember, row);
    const TPersonRec &p = *shown_[std::size_t(index)];
    for (int c = ColName; c <= ColInfo; ++c)
        HygMember->SetCells(c, row, PersonCellText(p, c));
}

void TFrmAddress::ShowProfile(int index)
{
    if (index < 0 || index >= int(shown_.size())) return;
    profileIndex_ = index;
    MmProfile->clear();
    for (const auto &line : ProfileLines(*shown_[std::size_t(index)], groups_, folder_))
        MmProfile->appendPlainText(text::qs(line));
    // Appending text scrolls to the end, so view and cursor are set back to the first line. SetRow
    // then makes the person the current row, which BtnEditClick uses when nothing is ticked.
    MmProfile->verticalScrollBar()->setValue(0);
    MmProfile->moveCursor(QTextCursor::Start);
    HygMember->SetRow(index + 1);
}

// The one place that turns a grid row into a person: row 1 is shown_[0]. The title row, blank rows
// and the -1 used for "no cell" give null, so callers can pass any row.
TPersonRec *TFrmAddress::shownPerson(int row) const
{
    return row >= 1 && row <= int(shown_.size()) ? shown_[std::size_t(row - 1)] : nullptr;
}

// Taking one tick away also clears the tick-all box, since it would no longer be true; the blocker
// keeps its signals quiet. The other ticks stay. Ticking the last open row does not set the box.
void TFrmAddress::ToggleRowCheck(int col, int row)
{
    if (col != ColTick || !shownPerson(row)) return;
    const std::size_t i = std::size_t(row - 1);
    if (ticks_[i]) {
        ticks_[i] = false;
        if (CheckAll->isChecked()) {
            const QSignalBlocker block(CheckAll);
            CheckAll->setChecked(false);
        }
    } else {
        ticks_[i] = true;
    }
    HygMember->viewport()->update();
}

std::vector<const TPersonRec *> TFrmAddress::TickedPersons() const
{
    std::vector<const TPersonRec *> ticked;
    for (std::size_t i = 0; i < shown_.size() && i < ticks_.size(); ++i)
        if (ticks_[i]) ticked.push_back(shown_[i]);
    return ticked;
}

// Gives each shown row the state of the box, and at the same time brings ticks_ to the length of
// shown_.
void TFrmAddress::CheckAllClick()
{
    ticks_.assign(shown_.size(), CheckAll->isChecked());
    HygMember->viewport()->update();
}

void TFrmAddress::TreeViewClick()
{
    QTreeWidgetItem *node = TreeView->currentItem();
    if (TGroupRec *g = nodeGroup(node))
        ShowMembers(g->Id.str(), currentTab());
    else
        ShowMembers({}, currentTab());
}

// Called for the tab being left as well as for the new one; only the new one loads a list. An open
// cell edit is ended before that, while its row still belongs to the person it was typed for.
void TFrmAddress::MDTabSetTabSelected(TMDTab *tab, bool selected)
{
    tab->SetModified(selected);
    if (!selected) return;
    if (!persons_.empty()) takeOverPendingEdit();
    ShowMembers(filter_, tab->Index());
}

void TFrmAddress::takeOverPendingEdit()
{
    if (HygMember->EditorMode()) HygMember->SetEditorMode(false);
}

// Fixed cells are the title row and the tick column: a click in row 0 sorts, and one further down
// toggles the tick.
void TFrmAddress::HygMemberFixedCellClick(int col, int row)
{
    if (row == 0) {
        if (IsSortColumn(col)) sortShownRows(col);
        return;
    }
    ToggleRowCheck(col, row);
}

// ---- search ----

void TFrmAddress::hideSuggestions()
{
    // The search text is cleared only together with an open list, so a redraw does not wipe text
    // while no suggestions are showing.
    if (!LbSuggest->isVisible()) return;
    LbSuggest->hide();
    EdPeople->clear();
}

// Works on key release, when the edit already contains the typed character. Editing and arrow keys
// leave the list as it is; any other key, including the 0 sent for an input method commit,
// rebuilds it from the current text.
void TFrmAddress::EdPeopleKeyUp(int key)
{
    if (EdPeople->text().isEmpty()) return;
    switch (key) {
    case Qt::Key_Down:
        if (LbSuggest->count() > 0) {
            // Gives the list a current row before it gets the focus, so Enter there has a selected
            // name to take.
            LbSuggest->setCurrentRow(0);
            LbSuggest->setFocus();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        BtnFindClick();
        return;
    case Qt::Key_Escape:
        hideSuggestions();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
        return;
    default:
        break;
    }
    LbSuggest->clear();
    for (const auto &name : SearchSuggestions(persons_, text::us(EdPeople->text())))
        LbSuggest->addItem(text::qs(name));
    LbSuggest->setVisible(LbSuggest->count() > 0);
    if (LbSuggest->isVisible()) LbSuggest->raise();
}

// Enter takes the selected name and searches. Esc closes the list but leaves the search text
// alone, unlike Esc in the search field.
void TFrmAddress::LbSuggestKeyUp(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        LbSuggestDblClick();
        LbSuggest->hide();
    } else if (key == Qt::Key_Escape) {
        LbSuggest->hide();
    }
}

void TFrmAddress::LbSuggestDblClick()
{
    const auto selected = LbSuggest->selectedItems();
    if (selected.isEmpty()) return;
    EdPeople->setText(selected.first()->text());
    BtnFindClick();
}

// Searches for the text in the field. ShowMembers has to run before the field is cleared, because
// it reads the text from there. Afterwards the tree marks the first group that the first match
// belongs to, without loading that group's list.
void TFrmAddress::BtnFindClick()
{
    LbSuggest->hide();
    filter_ = SearchFilter;
    selectFirstTab(); // the matches are shown once below, whether the tab was selected or not
    if (!persons_.empty()) takeOverPendingEdit();
    ShowMembers(filter_, 0);
    EdPeople->clear();
    TreeView->clearSelection();
    if (groups_.empty() || shown_.empty()) return;
    const std::string first = shown_.front()->Id.str();
    QTreeWidgetItem *root = TreeView->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) {
        TGroupRec *g = nodeGroup(root->child(i));
        if (g && IsGroupMember(folder_, g->Id, first, false)) {
            root->child(i)->setSelected(true);
            break;
        }
    }
}

// ---- grid ----

bool TFrmAddress::IsLinkCell(int col, int row) const
{
    const TPersonRec *p = shownPerson(row);
    if (!p) return false;
    switch (col) {
    case ColMobile: return !p->Mobile.empty();
    case ColPhone1: return !p->Phone1.empty();
    case ColPhone2: return !p->Phone2.empty();
    case ColFax: return !p->Fax.empty();
    case ColHomepage: return !p->Homepage.empty();
    case ColRoute: return HasRoute(*p);
    default: return false;
    }
}

// Switches the input method on for columns with Korean text and off for e-mail and homepage;
// number columns leave it as it is. A filled homepage cell refuses the selection and acts as a
// link, while an empty one can be selected and typed into.
void TFrmAddress::HygMemberSelectCell(int col, int row, bool &canSelect)
{
    if (col == ColName || col == ColAddress || col == ColTitle || col == ColOffice || col == ColInfo)
        SetImeMode(true, HygMember);
    else if (col == ColEmail || col == ColHomepage)
        SetImeMode(false, HygMember);
    if (const TPersonRec *p = shownPerson(row)) {
        if (col == ColRoute || (col == ColHomepage && !p->Homepage.empty()))
            canSelect = false;
    }
}

void TFrmAddress::HygMemberClick()
{
    const int row = HygMember->Row();
    // Clicks on other cells of the same row do not rebuild the profile, so its scroll position is
    // kept.
    if (shownPerson(row) && row - 1 != profileIndex_) ShowProfile(row - 1);
}

// The point is in the coordinates of the grid widget, with the title row included. Events from the
// viewport and from the header are therefore mapped before they come here.
void TFrmAddress::HygMemberMouseMove(const QPoint &gridPoint)
{
    ShowSortHint(HygMember, gridPoint.x(), gridPoint.y(), SortColumns);
    int col = -1, row = -1;
    HygMember->MouseToCell(gridPoint.x(), gridPoint.y(), col, row);
    HygMember->viewport()->setCursor(IsLinkCell(col, row) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The links open on a mouse click only, never when the cursor is moved onto the cell by keys.
void TFrmAddress::HygMemberMouseClick(const QPoint &gridPoint)
{
    int col = -1, row = -1;
    HygMember->MouseToCell(gridPoint.x(), gridPoint.y(), col, row);
    const TPersonRec *p = shownPerson(row);
    // Blank rows and an unset opener end here; after that only the homepage and route columns do
    // something.
    if (!p || !openPage_) return;
    if (col == ColHomepage && !p->Homepage.empty()) {
        const QUrl url = HomepageUrl(*p);
        if (url.isValid() && !url.isEmpty()) openPage_(text::us(url.toString(QUrl::FullyEncoded)), false);
    } else if (col == ColRoute && HasRoute(*p)) {
        openPage_(store_.HostUrl("DaumMap") + RoutePath(store_.Settings, *p), true);
    }
}

// Hands the person over as SMS recipient and closes the window. Unsaved changes are asked about
// first: Cancel stays, Yes must pass the phone check and the save, No gives them up.
void TFrmAddress::HygMemberDblClick(int row)
{
    const TPersonRec *p = shownPerson(row);
    if (!p || p->Mobile.empty()) return;
    // Copied before the save, so that the signal below does not depend on the record still being
    // there.
    const QString name = text::qs(p->Name), number = text::qs(p->Mobile);
    if (!IsUnchanged()) {
        const auto answer = MessageBox::show(text::us(windowTitle()), "바뀐 내용을 저장하시겠습니까?",
                                             MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel, this);
        if (answer == MessageBox::Button::Cancel) return;
        if (answer == MessageBox::Button::Yes) {
            if (!ValidatePhones()) return;
            SaveAddressBook();
            // SaveAddressBook reports a failure to the user and leaves the result unchanged, so
            // anything but Accepted means the save did not happen and the window stays.
            if (result() != QDialog::Accepted) return;
        }
    }
    emit SmsRecipientChosen(name, number);
    // After a save, accept() has already hidden the window. Otherwise the base class is called
    // directly, because this class's reject() would ask about the changes a second time.
    if (isVisible()) QDialog::reject(); // the changes were saved or given up above
}

// True means the cell is completely painted; false lets the grid draw its text on top. The mobile
// column uses both: its title is painted in full here, its other cells get just the background.
bool TFrmAddress::HygMemberDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected)
{
    if (row == 0) {
        if (col != ColMobile) return false;
        painter.fillRect(rect, TColorToQColor(MobileTitleColour));
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        painter.drawText(rect, Qt::AlignCenter, HygMember->Cells(col, 0));
        return true;
    }
    if (col == ColTick) {
        painter.fillRect(rect, palette().button());
        if (!shownPerson(row) || std::size_t(row - 1) >= ticks_.size()) return true;
        const QImage &tick = ticks_[std::size_t(row - 1)] ? checkClick_ : check_;
        // In a row 25 high the picture starts 12 - 5 = 7 pixels below the top.
        if (!tick.isNull()) painter.drawImage(rect.left() + 9, rect.top() + rect.height() / 2 - 5, tick);
        return true;
    }
    if (col == ColMobile && !selected) painter.fillRect(rect, TColorToQColor(MobileColumnColour));
    const TPersonRec *p = shownPerson(row);
    if (p && col == ColHomepage && !p->Homepage.empty() && !images_[2].isNull()) {
        painter.drawPixmap(rect.left() + 22, rect.top() + 5, images_[2]);
        return true;
    }
    if (p && col == ColRoute && HasRoute(*p) && !images_[3].isNull()) {
        painter.drawPixmap(rect.left() + 22, rect.top() + 5, images_[3]);
        return true;
    }
    return false;
}

// ---- save and close ----

bool TFrmAddress::ValidatePhones()
{
    // Both kinds of open editor, grid cell and tree label, are ended first, so that what is saved
    // afterwards includes the text still being typed.
    if (!persons_.empty()) takeOverPendingEdit();
    takeOverTreeEdit();
    // All persons are checked, not just the shown ones. The fault gives an index into persons_ and
    // a column; a negative index means there is none.
    const PhoneFault fault = FindPhoneFault(persons_);
    if (fault.person < 0) return true;
    MessageBox::show(text::us(windowTitle()), "잘못된 전화번호입니다.\n전화번호를 다시 입력하시기 바랍니다.",
                     MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    const TPersonRec *bad = persons_[std::size_t(fault.person)].get();
    const auto it = std::find(shown_.begin(), shown_.end(), bad);
    // A person outside the current list has no row to go to; then only the column is set and the
    // list stays as it is.
    if (it != shown_.end())
        HygMember->SetCurrentCell(fault.column, int(it - shown_.begin()) + 1);
    else
        HygMember->SetCol(fault.column);
    HygMember->setFocus();
    return false;
}

void TFrmAddress::SaveAddressBook()
{
    std::string error;
    // The leading :: reaches the free function; without it the method of the same name would hide
    // it. On failure the window stays open with the working copies untouched, so the user can try
    // again.
    if (!::SaveAddressBook(book_, persons_, groups_, folder_, &error)) {
        MessageBox::show(text::us(windowTitle()), "주소록을 저장하지 못했습니다.\n" + error, MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
        return;
    }
    accept();
}

bool TFrmAddress::IsUnchanged() const
{
    return ::IsUnchanged(book_, persons_, groups_, folder_);
}

void TFrmAddress::BtnOkClick()
{
    if (syncing_) return; // the upload saves when it ends
    if (ValidatePhones()) SaveAddressBook();
}

void TFrmAddress::BtnCloseClick()
{
    reject();
}

// True means the window may close without saving. Yes also returns false, because BtnOkClick ends
// the window itself when the save succeeds and the caller must not reject it on top of that.
bool TFrmAddress::askToKeepChanges()
{
    if (IsUnchanged()) return true;
    const auto answer = MessageBox::show(text::us(windowTitle()), "바뀐 내용을 저장하시겠습니까?",
                                         MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel, this);
    if (answer == MessageBox::Button::Yes) {
        BtnOkClick(); // ends the window Accepted, or stays when the check or the save fails
        return false;
    }
    return answer == MessageBox::Button::No;
}

void TFrmAddress::reject()
{
    // An upload runs from batch to batch through posted messages: the window stays until it ends.
    if (syncing_) return;
    if (askToKeepChanges()) QDialog::reject();
}

// ---- Google Contacts ----

void TFrmAddress::SetGoogleLink(GoogleContactsLink link)
{
    // Saving stays disabled whatever the link can do: it is enabled by mergeGoogleRead, once a
    // read has been merged.
    google_ = std::move(link);
    const bool on = static_cast<bool>(google_);
    BtnReadGoogle->setEnabled(on);
    BtnWriteGoogle->setEnabled(false);
    for (QPushButton *b : {BtnReadGoogle, BtnWriteGoogle}) b->setToolTip(on ? QString() : q("아직 쓸 수 없는 기능입니다."));
}

// Built anew for each call. It carries pointers to the window's own lists, so it is for immediate
// use and not to be kept beyond the window.
SyncContext TFrmAddress::syncContext()
{
    return {google_.DataFolder, google_.Account, folder_, &groups_, &persons_, &templates_};
}

// Wraps each step of the exchange, because exceptions must not pass through Qt's event handling.
// Whatever a step throws ends the exchange in syncFailed, and uploading selects the message and
// the state of the buttons.
template <class F>
void TFrmAddress::guarded(bool uploading, F &&step)
{
    try {
        step();
    } catch (const std::exception &e) {
        syncFailed(e.what(), uploading);
    }
}

// Undoes everything an exchange has set up: busy display, callback, flag, lock and sync state.
// This comes before the message box, whose event loop runs while it is open and should find the
// window unlocked.
void TFrmAddress::syncFailed(const std::string &why, bool uploading)
{
    if (google_.EndBusy) google_.EndBusy();
    if (google_.SetMoreToSend) google_.SetMoreToSend({});
    syncing_ = false;
    lockForSync(false);
    sync_.Reset();
    // A broken upload has used up part of the read's reference: a new read comes first.
    BtnReadGoogle->setEnabled(static_cast<bool>(google_));
    if (uploading) BtnWriteGoogle->setEnabled(false);
    MessageBox::show(text::us(windowTitle()), (uploading ? "구글 주소록 저장에 실패하였습니다.\n"
                                                         : "구글 주소록 읽기에 실패하였습니다.\n") + why,
                     MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
}

// Locks the controls that can change the lists or save them. The two Google buttons are not among
// them; their state is handled by the steps of the exchange.
void TFrmAddress::lockForSync(bool on)
{
    // What the upload sends is read from the working lists between its batches: no edits meanwhile.
    for (QWidget *w : std::initializer_list<QWidget *>{TreeView, HygMember, EdPeople, BtnGroupAdd, BtnGroupModify,
                                                      BtnGroupDel, BtnRead, BtnExcel, BtnGroup, BtnAdd, BtnEdit,
                                                      BtnDel, BtnOk})
        w->setEnabled(!on);
}

void TFrmAddress::BtnReadGoogleClick()
{
    if (!google_ || syncing_) return;
    guarded(false, [this] { google_.ReadGoogleContacts(); });
}

// Each message reports that an operation has ended and starts the next step. An upload goes
// through group batches, then contact batches, and then the save. Every upload step first collects
// the failures of the batch just sent, since the names belonging to its positions are read from
// sync_ and the next build starts a new batch.
bool TFrmAddress::DispatchSyncMessage(unsigned msg)
{
    switch (msg) {
    case WM_CONTACTS_READ:
        guarded(false, [this] { mergeGoogleRead(); });
        return true;
    case WM_GROUP_BATCH_NEXT:
        guarded(true, [this] {
            collectBatchFailures();
            if (sync_.BuildGroupBatch(syncContext())) {
                batchSent_ = true;
                google_.UploadGroupBatch();
            } else {
                groupsSynced();
            }
        });
        return true;
    // Ends the group phase at once, without asking for another group batch.
    case WM_GROUPS_SYNCED:
        guarded(true, [this] {
            collectBatchFailures();
            groupsSynced();
        });
        return true;
    case WM_CONTACT_BATCH_NEXT:
        guarded(true, [this] {
            collectBatchFailures();
            nextContactBatch();
        });
        return true;
    case WM_CONTACTS_SYNCED:
        guarded(true, [this] {
            collectBatchFailures();
            finishSync();
        });
        return true;
    default:
        return false;
    }
}

// Merges what was read into the working lists, so the book itself is not changed until the user
// saves. New groups go through AddWorkingGroup and so appear in the tree, and new persons draw on
// the window's own counter.
void TFrmAddress::mergeGoogleRead()
{
    MergeHooks hooks;
    hooks.AddGroup = [this](const std::string &name) { return AddWorkingGroup(name); };
    hooks.Geocode = [this](const std::string &address, double &x, double &y) {
        return geocode_ && geocode_(address, x, y);
    };
    hooks.Now = dt::now();
    hooks.PersonCounter = &personCounter_;
    if (!MergeGoogleRead(syncContext(), hooks)) {
        MessageBox::show(text::us(windowTitle()), "구글 주소록 읽기에 실패하였습니다.", MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
        return;
    }
    // Reading and saving take turns: after a merge only saving is offered.
    BtnReadGoogle->setEnabled(false);
    BtnWriteGoogle->setEnabled(true);
    ReselectTreeNode(TreeView);
    selectFirstTab();
    ShowMembers({}, AllTab);
}

void TFrmAddress::BtnWriteGoogleClick()
{
    // Nothing is sent while another upload runs, for an empty list, or with a bad phone number.
    // The save at the end does not check the numbers again, so this check is what it depends on.
    if (!google_ || syncing_ || persons_.empty() || !ValidatePhones()) return;
    if (!LoadSyncTemplates(templates_)) {
        syncFailed("구글 전송 서식을 읽지 못했습니다.", true);
        return;
    }
    BtnWriteGoogle->setEnabled(false);
    syncing_ = true;
    lockForSync(true);
    syncFailures_.clear();
    batchSent_ = false;
    const std::string text = "주소록 구글형식 전환중...";
    if (google_.ShowBusy) google_.ShowBusy(text);
    if (google_.Progress) google_.Progress(text, 1, 3);
    // The callback captures this window; finishSync, syncFailed and the destructor each replace it
    // with an empty one.
    if (google_.SetMoreToSend) google_.SetMoreToSend([this] { return sync_.MoreToSend(syncContext()); });
    guarded(true, [this] {
        sync_.BeginGroups(syncContext());
        // When there is no group to send, no message would come back to continue, so the contacts
        // are started directly.
        if (sync_.BuildGroupBatch(syncContext())) {
            batchSent_ = true;
            google_.UploadGroupBatch();
        } else {
            groupsSynced();
        }
    });
}

// batchSent_ is cleared first, so that one batch is not collected twice when several messages
// follow it, and a step with nothing sent adds nothing. A position outside the list of names is
// reported under "?" and its reason is kept.
void TFrmAddress::collectBatchFailures()
{
    if (!batchSent_) return;
    batchSent_ = false;
    if (!google_.LastBatchFailures) return;
    const std::vector<std::string> &names = sync_.BatchNames();
    for (const auto &[position, reason] : google_.LastBatchFailures()) {
        const std::string name = position >= 0 && position < static_cast<int>(names.size())
                                     ? names[static_cast<std::size_t>(position)]
                                     : std::string("?");
        syncFailures_.push_back(name + ": " + reason);
    }
}

// Contacts are prepared only after the groups are through.
void TFrmAddress::groupsSynced()
{
    sync_.BeginContacts(syncContext());
    nextContactBatch();
}

void TFrmAddress::nextContactBatch()
{
    if (sync_.BuildContactBatch(syncContext())) {
        batchSent_ = true;
        google_.UploadContactBatch();
    } else {
        finishSync();
    }
}

// Releases the window first and then saves, so that after a failed save it can be used and closed
// again. Entries that could not be sent are listed for the user but do not prevent the save.
void TFrmAddress::finishSync()
{
    if (google_.EndBusy) google_.EndBusy();
    if (google_.SetMoreToSend) google_.SetMoreToSend({});
    syncing_ = false;
    lockForSync(false);
    sync_.Reset();
    if (!syncFailures_.empty()) {
        std::string list;
        for (const std::string &f : syncFailures_) list += "\n" + f;
        MessageBox::show(text::us(windowTitle()), "구글 주소록에 저장하지 못한 항목이 있습니다." + list,
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    }
    SaveAddressBook();
}

// ---- events ----

bool TFrmAddress::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        auto *w = qobject_cast<QWidget *>(watched);
        // isAncestorOf stays within one window, so Esc in a dialog or message box opened over this
        // one is left to that dialog.
        if (w && (w == this || isAncestorOf(w))) {
            if (HygMember->EditorMode()) return false; // Esc ends the cell editor first
            if (LbSuggest->isVisible()) {
                LbSuggest->hide();
                EdPeople->clear();
            } else {
                reject();
            }
            return true;
        }
    }
    if (watched == EdPeople || watched == LbSuggest || watched == TreeView || watched == MmProfile) {
        if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            const bool in = type == QEvent::FocusIn;
            const bool light = watched == EdPeople || watched == LbSuggest;
            setBaseColour(static_cast<QWidget *>(watched), in ? FocusColour : (light ? WhiteColour : TreeColour));
        }
        if (type == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (watched == EdPeople) EdPeopleKeyUp(key);
            if (watched == LbSuggest) LbSuggestKeyUp(key);
        }
        // The filter runs before the edit has taken in the text, so the suggestions are built in
        // the next turn of the event loop.
        if (type == QEvent::InputMethod && watched == EdPeople) {
            // Hangul typed through an input method arrives as a commit, not as keys.
            if (!static_cast<QInputMethodEvent *>(event)->commitString().isEmpty())
                QTimer::singleShot(0, this, [this] { EdPeopleKeyUp(0); });
        }
    }
    // While a label is being edited the key goes to the label's editor, not to the tree, so Delete
    // there removes characters and not the group.
    if (watched == TreeView && type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        BtnGroupDelClick();
        return true;
    }
    if (watched == TreeView->viewport() &&
        (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)) {
        // The enter and move events are derived from QDropEvent, so the one cast serves all three
        // types.
        auto *drop = static_cast<QDropEvent *>(event);
        QTreeWidgetItem *node = TreeView->itemAt(drop->position().toPoint());
        const bool person = drop->mimeData() && drop->mimeData()->hasFormat(QString::fromLatin1(PersonMimeType));
        if (type == QEvent::DragEnter) {
            // Only rows of the person grid are taken; the node under them decides at each move.
            person ? drop->acceptProposedAction() : drop->ignore();
        } else if (person && nodeGroup(node)) {
            drop->acceptProposedAction();
            if (type == QEvent::Drop)
                TreeViewDragDrop(node, drop->mimeData()->data(QString::fromLatin1(PersonMimeType)).toStdString());
        } else {
            drop->ignore();
        }
        // Taken over completely, accepted or not, so the tree's own drop handling does not run.
        return true;
    }
    // A press only notes where a drag could begin and passes on, so the grid still selects the
    // cell. The drag starts once the mouse has travelled far enough; 6 pixels across and 5 down
    // count as 11.
    if (watched == HygMember->viewport() && (type == QEvent::MouseButtonPress || type == QEvent::MouseMove)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            int col = -1, row = -1;
            const QPoint gridPoint = HygMember->viewport()->mapTo(HygMember, at);
            HygMember->MouseToCell(gridPoint.x(), gridPoint.y(), col, row);
            dragStart_ = at;
            // The tick column and blank rows set -1, which keeps the move branch from starting a
            // drag there.
            dragRow_ = shownPerson(row) && col != ColTick ? row : -1;
        } else if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton) && dragRow_ > 0 &&
                   !HygMember->EditorMode() &&
                   (at - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
            const int row = dragRow_;
            // Reset before the drag starts, because the drag runs its own event loop and must not
            // be started again from within it.
            dragRow_ = -1;
            startPersonDrag(row);
            return true;
        }
    }
    if (watched == HygMember && type == QEvent::KeyPress && !HygMember->EditorMode()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter walks to the right and stops at the route column; it is swallowed there too.
            if (HygMember->Col() < ColRoute) HygMember->SetCol(HygMember->Col() + 1);
            return true;
        }
    }
    if (watched == HygMember->viewport() || watched == HygMember->horizontalHeader()) {
        auto *w = static_cast<QWidget *>(watched);
        if (type == QEvent::MouseMove) {
            HygMemberMouseMove(w->mapTo(HygMember, static_cast<QMouseEvent *>(event)->position().toPoint()));
        } else if (type == QEvent::MouseButtonRelease && watched == HygMember->viewport() &&
                   static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            HygMemberMouseClick(w->mapTo(HygMember, static_cast<QMouseEvent *>(event)->position().toPoint()));
        }
    }
    return TSkinForm::eventFilter(watched, event);
}

// ---- workbook import and export ----

void TFrmAddress::BtnReadClick()
{
    const std::string path = FileDialog::getOpenFileName("열기", MyDocumentsPath(), "주소록 XLS 파일 (*.xls *.xlsx)", this);
    if (!path.empty()) ImportExcel(path);
}

// Serves the button and dropped files alike. A positive counter is the number of persons added or
// changed, a negative one means the sheet does not have the expected layout, and zero ends without
// a message. The file is read completely before the lists are touched.
void TFrmAddress::ImportExcel(const std::string &path)
{
    const std::string caption = text::us(windowTitle());
    const workbook::ReadResult read = workbook::readActiveSheet(path);
    if (!read.ok()) {
        MessageBox::show(caption, unreadableText(read.error), MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
        return;
    }
    // An open cell edit is ended before the import changes persons_, so the typed text goes to its
    // own person.
    takeOverPendingEdit();
    const ImportOutcome outcome = ImportRows(read.sheet, persons_, personCounter_, dt::now(), geocode_);
    if (outcome.Counter > 0) {
        char message[96];
        std::snprintf(message, sizeof message, "'주소 %d개'가 추가(수정)되었습니다.", outcome.Counter);
        MessageBox::show(caption, message, MessageBox::Icon::Information, MessageBox::Buttons::Ok, this);
        // Must come before the ticks are set, because the redraw resets them. The import shows the
        // whole list: coming from it the current tab is kept, coming from a group or a search the
        // first tab's list is taken.
        ShowMembers({}, filter_.empty() ? currentTab() : 0);
        // From the bottom row up, so that the topmost newcomer ends as the current row.
        bool ticked = false;
        for (int i = int(shown_.size()) - 1; i >= 0; --i) {
            if (std::find(outcome.Newcomers.begin(), outcome.Newcomers.end(), shown_[std::size_t(i)]) ==
                outcome.Newcomers.end())
                continue;
            ticks_[std::size_t(i)] = true;
            ShowProfile(i);
            ticked = true;
        }
        if (ticked) HygMember->viewport()->update();
    } else if (outcome.Counter < 0) {
        MessageBox::show(caption, "이엑셀파일의 형식이어야 추가될 수 있습니다.", MessageBox::Icon::Information,
                         MessageBox::Buttons::Ok, this);
        handOutTemplate();
    }
}

void TFrmAddress::handOutTemplate()
{
    // The template of the layout goes into the export folder (a file of that name already there
    // is the user's and stays); the user is told where it is.
    const std::string documents = MyDocumentsPath();
    // Neither the folder nor the copy is checked on its own: the test for the file below covers
    // both, and without a file nothing is announced.
    const std::string path = TemplateFilePath(documents);
    QDir().mkpath(QString::fromStdString(documents + "/" + ExportFolderName));
    CopyBundledFile(TemplateBundleName, path);
    if (!QFileInfo::exists(QString::fromStdString(path))) return;
    MessageBox::show(text::us(windowTitle()), "주소록 양식은 '" + path + "' 파일입니다.", MessageBox::Icon::Information,
                     MessageBox::Buttons::Ok, this);
}

// Exports all persons in the order given by ExportOrder, not the rows currently shown.
void TFrmAddress::BtnExcelClick()
{
    if (persons_.empty()) return;
    takeOverPendingEdit();
    // The export processes events while it writes, so the button could be pressed again in the
    // middle; every way out below enables it again.
    BtnExcel->setEnabled(false);
    const std::string caption = text::us(windowTitle());
    const std::string documents = MyDocumentsPath();
    exportPath_ = ExportFilePath(documents, dt::now());
    sortDirection_[ColName] = 1;

    std::string error;
    const bool folder = QDir().mkpath(QString::fromStdString(documents + "/" + ExportFolderName));
    const bool saved = folder && WriteAddressWorkbook(exportPath_, ExportOrder(persons_), &error,
                                                      [] { QCoreApplication::processEvents(); });
    if (!saved) {
        // When the folder could not be made, nothing was written and the error text is empty, so
        // the documents path is named instead.
        MessageBox::show(caption, "'" + exportPath_ + "' 파일로 저장하지 못했습니다.\n" + (folder ? error : documents),
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
        BtnExcel->setEnabled(true);
        return;
    }
    MessageBox::show(caption, "'" + exportPath_ + "' 파일로 저장되었습니다.", MessageBox::Icon::Information,
                     MessageBox::Buttons::Ok, this);
    BtnExcel->setEnabled(true);
    openLater(exportPath_, 100);
}

// The timer is a child of the window: if the window is destroyed before the delay is over, the
// file is not opened. The path is captured by value, and the timer removes itself after firing.
void TFrmAddress::openLater(const std::string &path, int delayMs)
{
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("TmrOpen"));
    timer->setSingleShot(true);
    timer->setInterval(delayMs);
    connect(timer, &QTimer::timeout, this, [this, timer, path] {
        timer->deleteLater();
        if (openFile_) openFile_(path);
    });
    timer->start();
}

// ---- groups ----

QTreeWidgetItem *TFrmAddress::addGroupNode(TGroupRec *group)
{
    // Filling in the node would emit itemChanged, and TreeViewEdited would take the new label for
    // a rename by the user.
    const QSignalBlocker block(TreeView);
    auto *node = new QTreeWidgetItem(TreeView->topLevelItem(0), {text::qs(group->Name)});
    // The node does not own the group. BtnGroupDelClick has to remove both, or the pointer stored
    // here would dangle.
    node->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(group)));
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    if (images_.size() > 1) node->setIcon(0, images_[1]);
    return node;
}

// Adds a group to the working list and to the tree in one step; used by the add button and by the
// Google merge. The pointer returned belongs to groups_ and is valid until the group is deleted.
TGroupRec *TFrmAddress::AddWorkingGroup(const std::string &name)
{
    auto group = std::make_unique<TGroupRec>();
    group->Id = NewId(groups_, GroupPrefix, groupCounter_);
    group->Name = name;
    groups_.push_back(std::move(group));
    addGroupNode(groups_.back().get());
    return groups_.back().get();
}

void TFrmAddress::BtnGroupAddClick()
{
    TGroupRec *group = AddWorkingGroup({});
    QTreeWidgetItem *node = FindNodeByKey(TreeView->topLevelItem(0), group->Id.str());
    TreeView->clearSelection();
    TreeView->setCurrentItem(node);
    TreeView->setFocus();
    SetImeMode(true, TreeView); // group names are Korean
    TreeView->editItem(node, 0);
}

void TFrmAddress::BtnGroupModifyClick()
{
    QTreeWidgetItem *node = TreeView->currentItem();
    // The check also covers an empty tree selection, for which nodeGroup gives null.
    if (!nodeGroup(node)) return; // the root is not renamed
    TreeView->setFocus();
    SetImeMode(true, TreeView); // group names are Korean
    TreeView->editItem(node, 0);
}

// Commits a label being edited in the tree, as leaving the editor would.
void TFrmAddress::takeOverTreeEdit()
{
    // The QPointer notices when committing the label destroys the editor, so the second test does
    // not touch a deleted object.
    for (QPointer<QLineEdit> editor : TreeView->viewport()->findChildren<QLineEdit *>()) {
        if (!editor->isVisible()) continue; // closed, waiting to be deleted
        emit TreeView->itemDelegate()->commitData(editor);
        // Taking the label may redraw the tree, which closes the editor itself.
        if (editor && editor->isVisible())
            emit TreeView->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// Runs for each change of a node, so its own corrections of the label are marked with
// treeUpdating_ and ignored. An accepted name goes into the working group, and its list is then
// shown.
void TFrmAddress::TreeViewEdited(QTreeWidgetItem *node)
{
    TGroupRec *group = nodeGroup(node);
    if (!group || treeUpdating_) return;
    const std::string label = text::us(node->text(0));
    auto setLabel = [&](const std::string &text) {
        treeUpdating_ = true;
        node->setText(0, text::qs(text));
        treeUpdating_ = false;
    };
    if (label.empty()) {
        setLabel(group->Name.str()); // an empty label renames nothing
        return;
    }
    for (const auto &other : groups_) {
        // The label is brought into the stored form first, limited as BookText does it, and then
        // compared: two long names that differ only in the part that is cut off count as the same.
        if (other.get() != group && other->Name == BookText<100, true>(label).str()) {
            setLabel(group->Name.str());
            MessageBox::show(text::us(windowTitle()), "같은 그룹이름이 이미 존재합니다.", MessageBox::Icon::Warning,
                             MessageBox::Buttons::Ok, this);
            return;
        }
    }
    group->Name = label;
    // Shows the name as it was stored, which may be shorter than what was typed.
    setLabel(group->Name.str());
    TreeView->setCurrentItem(node);
    TreeViewClick();
}

void TFrmAddress::BtnGroupDelClick()
{
    QTreeWidgetItem *root = TreeView->topLevelItem(0);
    root->setSelected(false);
    std::vector<QTreeWidgetItem *> selected;
    // Only the direct children of the root are looked at. They are collected before the question,
    // so deleting does not walk a tree that is changing under it.
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->isSelected() && nodeGroup(root->child(i))) selected.push_back(root->child(i));
    if (selected.empty()) {
        MessageBox::show(text::us(windowTitle()), "삭제할 그룹을 선택하세요.", MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
        return;
    }
    const std::string question = selected.size() == 1
                                     ? "'" + text::us(selected.front()->text(0)) + "' 그룹을 삭제하시겠습니까?"
                                     : "'그룹 " + std::to_string(selected.size()) + "개'를 삭제하시겠습니까?";
    if (MessageBox::show(text::us(windowTitle()), question, MessageBox::Icon::Question,
                         MessageBox::Buttons::YesNoCancel, this) != MessageBox::Button::Yes)
        return;
    // The persons stay; their memberships go with the groups' working copies.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        TGroupRec *group = nodeGroup(*it);
        // The file name needs the group's id, so the file goes before the record; erasing the
        // record frees the group.
        QFile::remove(QString::fromStdString(MemberFilePath(folder_, group->Id, true)));
        groups_.erase(std::find_if(groups_.begin(), groups_.end(), [&](const auto &g) { return g.get() == group; }));
        delete *it;
    }
    TreeView->clearSelection();
    TreeView->setCurrentItem(root);
    selectFirstTab();
    ShowMembers({}, AllTab);
}

// Selects the first tab without showing its list.
void TFrmAddress::selectFirstTab()
{
    // The handler is taken out because SetTabIndex would call it and load a list that the caller
    // is about to load itself. That leaves the marks to be set by hand here.
    auto handler = std::move(MDTabSet->OnTabSelected);
    MDTabSet->OnTabSelected = nullptr;
    MDTabSet->SetTabIndex(0);
    for (int i = 0; i < MDTabSet->Tabs().Count(); ++i)
        MDTabSet->Tabs().TabItems(i)->SetModified(i == 0);
    MDTabSet->OnTabSelected = std::move(handler);
}

void TFrmAddress::startPersonDrag(int row)
{
    const TPersonRec *p = shownPerson(row);
    if (!p) return;
    ShowProfile(row - 1);
    auto *data = new QMimeData;
    // The id travels, not a pointer; TreeViewDragDrop looks the person up again and ignores an id
    // it does not find.
    data->setData(QString::fromLatin1(PersonMimeType), QByteArray::fromStdString(p->Id.str()));
    auto *drag = new QDrag(HygMember);
    drag->setMimeData(data);
    // Blocks until the drag is over. A drop on a group runs TreeViewDragDrop inside this call and
    // replaces shown_, so the row number means nothing afterwards.
    drag->exec(Qt::CopyAction);
}

// Adds the person to the group's member file and shows that group on the first tab, with the
// dropped person's profile. The profile is looked up by position, since the new list has its own
// order.
void TFrmAddress::TreeViewDragDrop(QTreeWidgetItem *node, const std::string &personId)
{
    TGroupRec *group = nodeGroup(node);
    const auto it = std::find_if(persons_.begin(), persons_.end(), [&](const auto &p) { return p->Id == personId; });
    if (!group || it == persons_.end()) return;
    const TPersonRec *person = it->get();
    AddToGroupFile(folder_, group->Id, person->Id);
    TreeView->setCurrentItem(node);
    selectFirstTab();
    ShowMembers(group->Id.str(), AllTab);
    const auto shownAt = std::find(shown_.begin(), shown_.end(), person);
    if (shownAt != shown_.end()) ShowProfile(int(shownAt - shown_.begin()));
}

// Returns grid rows counted from 1, in ascending order. BtnDelClick depends on that order when it
// walks them backwards.
std::vector<int> TFrmAddress::checkedRows() const
{
    std::vector<int> rows;
    for (std::size_t i = 0; i < shown_.size() && i < ticks_.size(); ++i)
        if (ticks_[i]) rows.push_back(int(i) + 1);
    return rows;
}

void TFrmAddress::BtnGroupClick()
{
    const std::vector<int> rows = checkedRows();
    if (rows.empty()) {
        MessageBox::show(text::us(windowTitle()), "그룹지정할 주소를 체크해주시기 바랍니다!", MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
        return;
    }
    takeOverTreeEdit();
    std::vector<std::string> personIds, chosen;
    // The ids are collected before the picker opens, and the steps after it work with them and not
    // with row numbers.
    for (int row : rows) personIds.push_back(shownPerson(row)->Id.str());
    // With a single person the picker starts with that person's groups marked; for several it
    // starts empty, since their groups may differ.
    if (personIds.size() == 1)
        for (const auto &g : groups_)
            if (IsGroupMember(folder_, g->Id, personIds.front(), true)) chosen.push_back(g->Id.str());
    const QPoint at = BtnGroup->mapToGlobal(QPoint(0, 0)) + QPoint(-49, 27);
    if (SelectGroups(this, at, chosen, groups_)) {
        AssignGroups(groups_, folder_, chosen, personIds);
        if (!chosen.empty()) {
            TreeView->setCurrentItem(FindNodeByKey(TreeView->topLevelItem(0), chosen.front()));
            selectFirstTab();
            ShowMembers(chosen.front(), AllTab);
        } else {
            ShowMembers(filter_, currentTab()); // the list as it was, memberships redrawn
        }
    }
    // The ticks are dropped in any case, also when the picker was cancelled.
    CheckAll->setChecked(false);
    CheckAllClick();
}

// ---- persons ----

void TFrmAddress::BtnAddClick()
{
    // Adds just a row to the grid. A person comes into being only when HygMemberCellEdited
    // receives a first storable value in it.
    takeOverPendingEdit();
    AppendGridRow(HygMember, ColName);
}

// Writes to the settings file in the window's folder, or to the default one when no folder is set.
// The value is encrypted first. A failure is shown in the status bar only; the value already set
// in memory stays.
void TFrmAddress::writeOwnerSetting(const char *key, const std::string &value)
{
    IniFile ini(folder_.empty() ? std::string(SettingsFile) : folder_ + "/" + SettingsFile);
    if (!ini.writeString("Environment", key, store_.Encrypt(value)))
        SetStatusText(StatusBar, 1, q("설정 파일에 저장하지 못했습니다."));
}

// On failure the outputs keep what the caller put there, and the status bar names the address. The
// longitude and latitude are optional, and null skips them.
bool TFrmAddress::geocode(const std::string &address, double &x, double &y, std::string *lng, std::string *lat)
{
    std::string longitude, latitude, mapY, mapX;
    if (!GeocodeAddress(address, longitude, latitude, mapY, mapX, DefaultGeoService(store_.Install))) {
        SetStatusText(StatusBar, 1, q("'%1' 주소의 좌표를 찾지 못했습니다.").arg(text::qs(address)));
        return false;
    }
    x = dt::parseDecimal(mapX).value_or(0);
    y = dt::parseDecimal(mapY).value_or(0);
    if (lng) *lng = longitude;
    if (lat) *lat = latitude;
    return true;
}

// Carries the owner's own entry over into the program settings. The mobile number always replaces
// the old one, the first phone number only fills an empty setting, and other columns do nothing
// here.
void TFrmAddress::storeOwnerSetting(int column, const TPersonRec &owner)
{
    TSettings &settings = store_.Settings;
    if (column == ColMobile) {
        settings.CellPhone = owner.Mobile.str();
        writeOwnerSetting("CellPhone", settings.CellPhone);
    } else if (column == ColPhone1 && settings.MyPhone.empty()) {
        settings.MyPhone = owner.Phone1.str();
        writeOwnerSetting("MyPhone", settings.MyPhone);
    } else if (column == ColAddress) {
        settings.MyAddress = owner.Address.str();
        double x = 0, y = 0;
        std::string lng, lat;
        if (geocode(settings.MyAddress, x, y, &lng, &lat)) {
            settings.MyLongitude = lng;
            settings.MyLatitude = lat;
            settings.MyX = WholeNumberText(x);
            settings.MyY = WholeNumberText(y);
        } else {
            // Coordinates of the old address would send every route from the wrong place.
            settings.MyLongitude.clear();
            settings.MyLatitude.clear();
            settings.MyX.clear();
            settings.MyY.clear();
        }
        // Five fields joined by bars. When the address was not found the last four are empty, so
        // the value ends in "||||" and the field count stays the same.
        writeOwnerSetting("MyAddress", settings.MyAddress + "|" + settings.MyLongitude + "|" + settings.MyLatitude +
                                           "|" + settings.MyX + "|" + settings.MyY);
    }
}

// Takes a finished cell edit into the record. On a row with a person the value is stored or the
// old one shown again; on a blank row a new person is made from it. Registration date and route
// are not taken from typing.
void TFrmAddress::HygMemberCellEdited(int col, int row)
{
    if (col < ColName || col > ColHomepage || col == ColRegDate) return;
    const std::string typed = HygMember->CellText(col, row);
    TPersonRec *p = shownPerson(row);
    const bool isNew = !p;
    if (isNew) {
        TPersonRec probe;
        // No person was found, so only a row above the list, such as the title row, can meet this
        // test.
        if (row <= int(shown_.size())) return;
        // Tried on a throwaway record first, so that a value that cannot be stored neither creates
        // a person nor uses up an id.
        if (!StoreCellValue(probe, col, typed)) {
            HygMember->SetCells(col, row, ""); // nothing to make a person of
            return;
        }
        auto person = std::make_unique<TPersonRec>();
        person->Id = NewId(persons_, PersonPrefix, personCounter_);
        person->RegDate = dt::now();
        persons_.push_back(std::move(person));
        p = persons_.back().get();
        // shown_ and ticks_ grow together. With 3 persons shown and the value typed in row 9, the
        // new person gets index 3, which is row 4; the delayed redraw moves it there.
        shown_.push_back(p);
        ticks_.push_back(false);
    }
    if (!StoreCellValue(*p, col, typed)) {
        ShowPersonRow(row - 1); // nothing to store: the old value again
        return;
    }
    // For the owner a new address goes into the settings with its coordinates; the position in the
    // record is left as it was. For others a failed look-up keeps the old position.
    if (p->Id == OwnerId) {
        storeOwnerSetting(col, *p);
    } else if (col == ColAddress) {
        double x = 0, y = 0;
        if (geocode(p->Address.str(), x, y)) {
            p->PosX = x;
            p->PosY = y;
        }
    }
    if (isNew) {
        if (p->Name.empty()) p->Name = "그사람";
        // The typed row may lie below the rows the grid keeps: redrawn once its editor has closed.
        QTimer::singleShot(0, this, [this] { RefreshMemberGrid(false); });
    } else {
        ShowPersonRow(row - 1);
    }
}

// Edits the first ticked person, or the one in the current row when nothing is ticked. The working
// copies of the groups are used, so memberships changed earlier in this window are seen.
void TFrmAddress::BtnEditClick()
{
    if (!persons_.empty()) takeOverPendingEdit();
    const std::vector<int> rows = checkedRows();
    TPersonRec *p = shownPerson(rows.empty() ? HygMember->Row() : rows.front());
    if (!p) return;

    TFrmAddName editor(store_, this);
    // Sends the editor's route pages through this window's opener, so both share one route
    // browser.
    editor.SetRouteOpener([this](const std::string &url) {
        if (openPage_) openPage_(url, true);
    });
    editor.LoadGroups(groups_, p->Id.str(), true, folder_);
    editor.ShowPerson(*p);
    if (editor.exec() != QDialog::Accepted) return;

    const std::vector<std::string> numbers = editor.Numbers();
    std::string matched;
    // The person being edited is passed as the exception to the search. On a clash nothing from
    // the editor is taken over, neither fields nor groups.
    if (FindOtherPersonByPhones(persons_, numbers, p, &matched)) {
        MessageBox::show(text::us(windowTitle()),
                         "'" + TPhoneEdit::FormatPhoneNumber(matched) + "' 전화번호는 이미 존재합니다.",
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
        return;
    }
    if (editor.GroupsChanged()) AssignGroups(groups_, folder_, editor.ChosenIds(), {p->Id.str()});
    TakeEditorPerson(editor, numbers, *p,
                     [this](const std::string &address, double &x, double &y) { return geocode(address, x, y); });
    RefreshMemberGrid(false);
}

// The pointer leaves shown_ before the record is destroyed in persons_, so the list does not hold
// a dead pointer in between. The caller redraws the grid.
void TFrmAddress::RemoveShownPerson(int index)
{
    if (index < 0 || index >= int(shown_.size())) return;
    TPersonRec *person = shown_[std::size_t(index)];
    shown_.erase(shown_.begin() + index);
    if (std::size_t(index) < ticks_.size()) ticks_.erase(ticks_.begin() + index);
    // By the record itself: two records may share an id in a damaged book.
    persons_.erase(std::find_if(persons_.begin(), persons_.end(), [&](const auto &p) { return p.get() == person; }));
}

void TFrmAddress::BtnDelClick()
{
    const std::vector<int> rows = checkedRows();
    if (!rows.empty()) {
        const std::string question = rows.size() == 1
                                         ? "'" + shownPerson(rows.front())->Name.str() + "' 주소를 삭제하시겠습니까?"
                                         : "'주소 " + std::to_string(rows.size()) + "개'를 삭제하시겠습니까?";
        if (MessageBox::show(text::us(windowTitle()), question, MessageBox::Icon::Question,
                             MessageBox::Buttons::YesNoCancel, this) == MessageBox::Button::Yes) {
            // From the bottom up, because each removal moves the rows below it: with rows 2 and 5
            // ticked, removing 2 first would turn 5 into 4.
            for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
                // Copied, and used for the member files before RemoveShownPerson destroys the
                // record. The memberships are taken out of the working copies only.
                const std::string id = shownPerson(*it)->Id.str();
                for (const auto &g : groups_) RemoveGroupMember(folder_, g->Id, id, true);
                RemoveShownPerson(*it - 1);
            }
            RefreshMemberGrid(true);
        }
    }
    // The ticks are cleared whatever the answer was, so a later delete starts from a new choice.
    CheckAll->setChecked(false);
    CheckAllClick();
}
