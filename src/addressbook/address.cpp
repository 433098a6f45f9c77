#include "addressbook/address.h"

#include "addressbook/addresslist.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/StatusBar.h"
#include "controls/VCL_DragDrop.h"
#include "controls/uMDTabSet.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <QApplication>
#include <QCheckBox>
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

namespace {

constexpr int ClientWidth = 1015;
constexpr int ClientHeight = 581;
constexpr int MinGridRows = 11;
constexpr unsigned FocusColour = 9436895;
constexpr unsigned TreeColour = 15269882;
constexpr unsigned WhiteColour = 16777215;
constexpr unsigned MobileTitleColour = 15980937;
constexpr unsigned MobileColumnColour = 16710897;

struct ColumnDef {
    const char *title;
    int width;
};
constexpr ColumnDef Columns[AddressColumnCount] = {
    {"", 29},          {"이름", 105},   {"핸드폰", 92}, {"전화번호1", 92}, {"전화번호2", 92},
    {"팩스번호", 92},  {"주소", 200},   {"직위", 68},   {"회사", 80},      {"등록일", 101},
    {"이메일", 200},   {"(s)He is", 200}, {"홈페이지", 60}, {"길찾기", 60},
};
constexpr std::uint32_t SortColumns = ColumnSet({ColName, ColAddress, ColTitle, ColOffice, ColRegDate, ColEmail, ColInfo});

QString q(const char *utf8) { return QString::fromUtf8(utf8); }

void setBaseColour(QWidget *w, unsigned tcolor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, TColorToQColor(tcolor));
    w->setPalette(p);
}

QPushButton *flatButton(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(q(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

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

} // namespace

TFrmAddress::TFrmAddress(AddressBook &book, const TDataStore &store, std::string folder, QWidget *parent)
    : TSkinForm(parent), book_(book), store_(store), folder_(std::move(folder))
{
    setObjectName(QStringLiteral("TFrmAddress"));
    setWindowTitle(q("주소록"));
    setWindowModality(Qt::ApplicationModal);
    resize(ClientWidth, ClientHeight);
    setMinimumSize(ClientWidth, ClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, TColorToQColor(15921906));
    setPalette(pal);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    openPage_ = [this](const std::string &url, bool route) { openPageInBrowser(routeBrowser_, url, route); };

    // Esc: the window's own key handling for the whole application while it is open.
    EscCloses = false;

    SetSkin(TColorToQColor(2960685), TColorToQColor(12615680), TColorToQColor(15921906));
    AddSkinButtons(CloseButton | MinimizeButton | MaximizeButton);
    BtnClose->setToolTip(q("종료"));
    BtnClose->OnClick = [this] { BtnCloseClick(); };
    BtnMini->OnClick = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->showMinimized();
    };
    BtnResize->OnClick = [this] { BtnResizeClick(); };
    createControls();
    loadPictures();

    sortDirection_.fill(1);

    // Groups: the root and one node per working copy of a group.
    auto *root = new QTreeWidgetItem(TreeView, {q("전체")});
    if (images_.size() > 0) root->setIcon(0, images_[0]);
    for (const auto &g : book_.GroupList) {
        groups_.push_back(std::make_unique<TGroupRec>(*g));
        auto *node = new QTreeWidgetItem(root, {text::qs(g->Name)});
        node->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(groups_.back().get())));
        if (images_.size() > 1) node->setIcon(0, images_[1]);
    }
    groupCounter_ = LargestIdNumber(groups_, GroupPrefix);
    TreeView->expandAll();

    BeginGroupEdit(folder_);
    persons_ = CopyRecordList(book_.PersonList);
    KeepOneOwner(persons_);
    personCounter_ = std::max(1LL, LargestIdNumber(persons_, PersonPrefix));

    TreeView->setCurrentItem(root);
    TreeViewClick();

    DragCntl->AttachDropWindow(this);
    layoutControls();
    // One filter for the whole application sees the keys, focus changes and mouse moves of the
    // window's controls (and Esc wherever the focus is in the window).
    qApp->installEventFilter(this);
}

TFrmAddress::~TFrmAddress()
{
    qApp->removeEventFilter(this);
    DragCntl->AttachDropWindow(nullptr);
    DeleteGroupFiles(folder_, "~dat");
}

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
    setBaseColour(TreeView, TreeColour);
    connect(TreeView, &QTreeWidget::itemClicked, this, [this] { TreeViewClick(); });

    MDTabSet = new TMDTabSet(this);
    MDTabSet->setObjectName(QStringLiteral("MDTabSet"));
    for (const auto &caption : IndexTabCaptions())
        MDTabSet->Tabs().Add(text::qs(caption));
    MDTabSet->SetTabIndex(0);
    MDTabSet->Tabs().TabItems(0)->SetModified(true);
    MDTabSet->OnTabSelected = [this](TMDTabSet *, TMDTab *tab, bool selected) { MDTabSetTabSelected(tab, selected); };

    HygMember = new THyperGrid(this);
    HygMember->setObjectName(QStringLiteral("HygMember"));
    HygMember->setFont(UiFont(8));
    HygMember->SetColCount(AddressColumnCount);
    HygMember->SetFixedCols(1);
    HygMember->SetRowCount(MinGridRows);
    HygMember->SetRowHeights(0, 28);
    HygMember->SetDefaultRowHeight(25);
    HygMember->SetEditing(true);
    // A double click chooses the person for an SMS; editing starts by typing or F2.
    HygMember->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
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
    connect(HygMember, &QTableWidget::cellDoubleClicked, this, [this](int tableRow, int) { HygMemberDblClick(tableRow + 1); });
    HygMember->viewport()->setMouseTracking(true);
    HygMember->horizontalHeader()->setMouseTracking(true);

    CheckAll = new QCheckBox(HygMember);
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    CheckAll->move(8, 6);
    connect(CheckAll, &QCheckBox::clicked, this, [this] { CheckAllClick(); });
    // The box stays over column 0's title when the grid scrolls sideways.
    connect(HygMember->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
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
    DragCntl->SetFilterEXT({QStringLiteral(".XLS")});

    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    connect(BtnFind, &QPushButton::clicked, this, [this] { BtnFindClick(); });
}

void TFrmAddress::loadPictures()
{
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
    if (HygMember) layoutControls();
}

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
    if (!node) return nullptr;
    return reinterpret_cast<TGroupRec *>(node->data(0, Qt::UserRole).value<quintptr>());
}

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
    return std::max(0, MDTabSet->TabIndex());
}

void TFrmAddress::ShowMembers(const std::string &filter, int tabIndex)
{
    TreeView->clearSelection();
    auto selectHandler = std::move(HygMember->OnSelectCell);
    HygMember->OnSelectCell = nullptr;
    filter_ = filter;
    shown_ = ShownPersons(persons_, folder_, filter, text::us(EdPeople->text()), tabIndex);

    const bool isGroup = filter != SearchFilter && filter.find(GroupPrefix) != std::string::npos;
    QTreeWidgetItem *root = TreeView->topLevelItem(0);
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
        sortDirection_[ColName] = 1;
        sortShownRows(ColName);
    }
    HygMember->OnSelectCell = std::move(selectHandler);
}

void TFrmAddress::sortShownRows(int column)
{
    sortColumn_ = column;
    SortPersons(shown_, column, sortDirection_[std::size_t(column)]);
    sortDirection_[std::size_t(column)] = -sortDirection_[std::size_t(column)];
    RefreshMemberGrid(true);
}

void TFrmAddress::RefreshMemberGrid(bool firstProfile)
{
    hideSuggestions();
    SetGridRowCount(HygMember, MinGridRows, int(shown_.size()));
    ticks_.assign(shown_.size(), false);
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
    CheckAllClick();
    BtnEdit->setEnabled(!shown_.empty());
    BtnDel->setEnabled(!shown_.empty());
    BtnExcel->setEnabled(!persons_.empty());
    SetStatusText(StatusBar, 0, q("전체 등록된 주소 %1개").arg(persons_.size()));
}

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
    MmProfile->verticalScrollBar()->setValue(0);
    MmProfile->moveCursor(QTextCursor::Start);
    HygMember->SetRow(index + 1);
}

TPersonRec *TFrmAddress::shownPerson(int row) const
{
    return row >= 1 && row <= int(shown_.size()) ? shown_[std::size_t(row - 1)] : nullptr;
}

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
    if (!LbSuggest->isVisible()) return;
    LbSuggest->hide();
    EdPeople->clear();
}

void TFrmAddress::EdPeopleKeyUp(int key)
{
    if (EdPeople->text().isEmpty()) return;
    switch (key) {
    case Qt::Key_Down:
        if (LbSuggest->count() > 0) {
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

void TFrmAddress::BtnFindClick()
{
    LbSuggest->hide();
    filter_ = SearchFilter;
    {
        // Selecting the first tab shows the matches once, whether it was selected or not.
        auto handler = std::move(MDTabSet->OnTabSelected);
        MDTabSet->OnTabSelected = nullptr;
        MDTabSet->SetTabIndex(0);
        for (int i = 0; i < MDTabSet->Tabs().Count(); ++i)
            MDTabSet->Tabs().TabItems(i)->SetModified(i == 0);
        MDTabSet->OnTabSelected = std::move(handler);
    }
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
    if (shownPerson(row) && row - 1 != profileIndex_) ShowProfile(row - 1);
}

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
    if (!p || !openPage_) return;
    if (col == ColHomepage && !p->Homepage.empty()) {
        const QUrl url = HomepageUrl(*p);
        if (url.isValid() && !url.isEmpty()) openPage_(text::us(url.toString(QUrl::FullyEncoded)), false);
    } else if (col == ColRoute && HasRoute(*p)) {
        openPage_(store_.HostUrl("DaumMap") + RoutePath(store_.Settings, *p), true);
    }
}

void TFrmAddress::HygMemberDblClick(int row)
{
    const TPersonRec *p = shownPerson(row);
    if (!p || p->Mobile.empty()) return;
    const QString name = text::qs(p->Name), number = text::qs(p->Mobile);
    if (!IsUnchanged()) {
        const auto answer = MessageBox::show(text::us(windowTitle()), "바뀐 내용을 저장하시겠습니까?",
                                             MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel, this);
        if (answer == MessageBox::Button::Cancel) return;
        if (answer == MessageBox::Button::Yes) {
            if (!ValidatePhones()) return;
            SaveAddressBook();
            if (result() != QDialog::Accepted) return;
        }
    }
    emit SmsRecipientChosen(name, number);
    if (isVisible()) reject();
}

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
    if (!persons_.empty()) takeOverPendingEdit();
    if (QTreeWidgetItem *node = TreeView->currentItem(); node && TreeView->isPersistentEditorOpen(node))
        TreeView->closePersistentEditor(node);
    const PhoneFault fault = FindPhoneFault(persons_);
    if (fault.person < 0) return true;
    MessageBox::show(text::us(windowTitle()), "잘못된 전화번호입니다.\n전화번호를 다시 입력하시기 바랍니다.",
                     MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    const TPersonRec *bad = persons_[std::size_t(fault.person)].get();
    const auto it = std::find(shown_.begin(), shown_.end(), bad);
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
    if (ValidatePhones()) SaveAddressBook();
}

void TFrmAddress::BtnCloseClick()
{
    if (!IsUnchanged()) {
        const auto answer = MessageBox::show(text::us(windowTitle()), "바뀐 내용을 저장하시겠습니까?",
                                             MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel, this);
        if (answer == MessageBox::Button::Yes) {
            BtnOkClick();
            return;
        }
    }
    reject();
}

// ---- events ----

bool TFrmAddress::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        auto *w = qobject_cast<QWidget *>(watched);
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
        if (type == QEvent::InputMethod && watched == EdPeople) {
            // Hangul typed through an input method arrives as a commit, not as keys.
            if (!static_cast<QInputMethodEvent *>(event)->commitString().isEmpty())
                QTimer::singleShot(0, this, [this] { EdPeopleKeyUp(0); });
        }
    }
    if (watched == HygMember && type == QEvent::KeyPress && !HygMember->EditorMode()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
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
