/*
 * Runs the Google calendar window: it reads the account's lists and items, shows them as tree,
 * month and grid, and sends edits out. Start-up is a chain of calendars, task lists, calendar
 * colours, event colours and items, where each link uses its file in the data folder or requests
 * it and goes on in WndProc. Editors and commands send a request and return; the matching
 * completion handler then updates memory, cache file and view. Tree nodes and grid rows hold raw
 * pointers into data_, so they must be rebuilt after anything there is freed.
 */
#include "calendar/gplan.h"

#include "calendar/calform.h"
#include "calendar/dayindex.h"
#include "calendar/evtform.h"
#include "calendar/rrule.h"
#include "calendar/taskform.h"
#include "calendar/tasklist.h"
#include "calendar/schedule.h"
#include "controls/EzBtn.h"
#include "core/appstate.h"
#include "core/countthread.h"
#include "core/messageids.h"
#include "core/progress.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "online/apiops.h"
#include "online/gcalops.h"
#include "online/navigate.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr const char *ReadingText = "구글일정을 읽습니다...";
constexpr const char *NotYetText = "아직 쓸 수 없는 기능입니다.";
// BtnPlanEditClick and BtnPlanDelClick recognise the contacts calendar by this title, so it must
// stay equal to the name that LoadCalendars and CalendarTitle give that calendar.
constexpr const char *ContactsList = "주소록 친구들";
// The role under which a tree item keeps its TPlanNode pointer. The two group nodes have no such
// data and read back as null, which is how loops over the tree skip them.
constexpr int NodeRole = Qt::UserRole + 1;

// Colours of this window, TColor numbers.
constexpr unsigned SkinShadow = 2960685, SkinFrame = 12615680, SkinBody = 15921906;
constexpr unsigned CellWhite = 0xFFFFFF, CellSeveral = 16772856, CellHoliday = 15790847, CellSelected = 8835583,
                   CellBorder = 14145495;
constexpr unsigned TextOutside = 12895428, TextToday = 1938679, TextSunday = 3232206, TextSaturday = 11962929,
                   TextDay = 6645093, StripText = 2106144, StripBack = 15921906;

QColor tc(unsigned c)
{
    return TColorToQColor(c);
}

// Single events and tasks share the default colour; only recurring kinds have one of their own.
unsigned kindBackground(int kind)
{
    switch (kind) {
    case KindDaily: return 14935039;
    case KindWeekly: return 12713983;
    case KindMonthly: return 7991459;
    case KindOtherRecurring: return 16767481;
    default: return 10353150;
    }
}

// 4 is no GoogleItemKind. The drawing code passes it for a holiday, which has a token in the day
// cell but no item.
const char *kindPicture(int kind)
{
    switch (kind) {
    case KindDaily: return "IMAGE_D";
    case KindWeekly: return "IMAGE_W";
    case KindMonthly: return "IMAGE_M";
    case KindOtherRecurring: return "IMAGE_Y";
    case 4: return "IMAGE_KOREA";
    case KindTask: return "IMAGE_GTASKS";
    default: return "IMAGE_GCAL";
    }
}

std::string str(const ordered_json &j, const char *name)
{
    if (!j.is_object()) return {};
    const auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "#RRGGBB" as the number 0xRRGGBB; 0 for anything else.
int hexColor(const std::string &text)
{
    // "#FF8000" gives 0xFF8000 = 16744448. stoul throws for text without hex digits, and the catch
    // turns that into 0, so black and unreadable text give the same result.
    if (text.size() != 7 || text[0] != '#') return 0;
    try {
        return int(std::stoul(text.substr(1), nullptr, 16));
    } catch (...) {
        return 0;
    }
}

// Takes red from the high byte, as Google's colours are stored here. The window's own constants
// are TColor numbers and go through tc instead; the two converters are not interchangeable.
QColor rgbColor(int rgb)
{
    return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
}

} // namespace

// ---- the day grid ----

class TDayGrid : public QWidget {
public:
    // A thin view: it keeps the selected cell and hands painting, hovering and clicks to the form.
    // Mouse tracking is on so that moves arrive without a pressed button, which the strip under
    // the calendar depends on.
    explicit TDayGrid(TFrmGooglePlan *form) : QWidget(form), form_(form)
    {
        setObjectName("SgDate");
        setMouseTracking(true);
        setFixedSize(7 * TFrmGooglePlan::CellWidth, 6 * TFrmGooglePlan::CellHeight);
    }
    int Selected = -1;
    // ShowMonth clears this while it rebuilds the month, so that a press during that time selects
    // a cell without starting a click on half-changed data.
    bool ClickAttached = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Cells run row by row, so cell 17 is column 3 of row 2. The hovered cell is painted like
        // the selected one.
        for (int k = 0; k < 42; ++k) {
            const QRect r((k % 7) * TFrmGooglePlan::CellWidth, (k / 7) * TFrmGooglePlan::CellHeight,
                          TFrmGooglePlan::CellWidth, TFrmGooglePlan::CellHeight);
            form_->paintCell(p, k, r, k == Selected || k == form_->hoverCell_);
        }
    }
    void mouseMoveEvent(QMouseEvent *e) override { form_->SgDateMouseMove(e->pos().x(), e->pos().y()); }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        // The hover cell is brought up to date first, because popupIAdd takes the date of the new
        // item from it.
        form_->SgDateMouseMove(e->pos().x(), e->pos().y());
        form_->popupIAdd(true, e->globalPos());
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton) return;
        const int col = e->pos().x() / TFrmGooglePlan::CellWidth, row = e->pos().y() / TFrmGooglePlan::CellHeight;
        if (col < 0 || col > 6 || row < 0 || row > 5) return;
        // Selected is set before the form is told: SgDateClick may switch the month, and ShowMonth
        // then puts its own value there.
        Selected = row * 7 + col;
        update();
        if (ClickAttached) form_->SgDateClick(Selected);
    }

private:
    TFrmGooglePlan *form_;
};

// ---- creation ----

TFrmGooglePlan::TFrmGooglePlan(TAppState &state, TNavigateClient &client, TGoogleCalendarOps &ops,
                               CalendarData &calendar, GooglePlanData &data, Hooks hooks, QWidget *parent,
                               int readWaitMs, int paceMs)
    : TSkinForm(parent), state_(state), client_(client), ops_(ops), calendar_(calendar), data_(data),
      hooks_(std::move(hooks)), readWaitMs_(readWaitMs), paceMs_(paceMs)
{
    setObjectName(GooglePlanClass);
    setWindowTitle(QString::fromUtf8(GooglePlanCaption));
    setModal(false);
    resize(940, 626);
    SetSkin(tc(SkinShadow), tc(SkinFrame), tc(SkinBody));
    AddSkinButtons(CloseButton | MinimizeButton | MaximizeButton);
    // The pictures come first because createControls already uses calBase_, dayStrip_ and
    // treeImages_[0].
    loadPictures();
    createControls();

    // The answers to requests arrive at this message window under the class and caption of the
    // form and are passed on to WndProc.
    window_ = std::make_unique<messages::MessageWindow>(
        GooglePlanClass, GooglePlanCaption,
        [this](unsigned msg, messages::WParam w, messages::LParam l) { return WndProc(msg, w, l); });

    TmrAlarm = new QTimer(this);
    TmrAlarm->setObjectName("TmrAlarm");
    TmrAlarm->setInterval(1000);
    connect(TmrAlarm, &QTimer::timeout, this, &TFrmGooglePlan::TmrAlarmTimer);
    TmrWait = new QTimer(this);
    TmrWait->setSingleShot(true);
    connect(TmrWait, &QTimer::timeout, this, &TFrmGooglePlan::waitExpired);

    // Draws today's month from whatever data_ holds, so the window is filled before the first list
    // has been read. It needs the controls made above.
    ShowMonth(0, 0, dt::now());
    // While this is set, WndProc treats an exception as a broken link of the chain and calls
    // chainFailed instead of merely reporting it.
    reading_ = true;
    // The first link runs from the event loop, so the creator has the window before anything posts.
    QTimer::singleShot(0, this, [this] {
        if (exists(CalendarListFile)) LoadCalendars();
        else {
            waitFor(WM_CALENDARS_READ, 0);
            try {
                ops_.ReadCalendarList();
            } catch (const std::exception &e) {
                chainFailed(e.what());
            }
        }
    });
}

TFrmGooglePlan::~TFrmGooglePlan()
{
    // The reading thread calls back into this form, so it has to go before the members do.
    // FinishReading will not run for it then, which is why the tray display is switched off here.
    if (ReadThread) {
        delete ReadThread.data();
        if (hooks_.SetTrayActivity) hooks_.SetTrayActivity(false, {});
    }
    // Released in the destructor's body, while all members still exist, so that no message can
    // reach WndProc on a form that is half destroyed.
    window_.reset();
}

void TFrmGooglePlan::loadPictures()
{
    // The order fixes the image numbers: 0 is a calendar, 1 a task list and 2 a finished task.
    // Each entry is pushed even if its picture is missing, so the numbers hold; the colour squares
    // of colorImageIndex follow from 3 on.
    for (const char *name : {"IMAGE_GCAL", "IMAGE_GTASKS", "IMAGE_GTASK"}) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        LoadResourcePng(name, img);
        treeImages_.push_back(img);
    }
    calBase_ = QImage(225, 216, QImage::Format_RGB32);
    calBase_.fill(tc(SkinBody));
    QImage schedule;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_SCHEDULE", schedule)) {
        // The rounded corners (magenta in the two top rows) take the window's body colour.
        schedule = schedule.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < std::min(2, schedule.height()); ++y)
            for (int x = 0; x < schedule.width(); ++x)
                if (schedule.pixelColor(x, y) == QColor(255, 0, 255)) schedule.setPixelColor(x, y, tc(SkinBody));
        calBase_ = schedule;
    }
    dayStrip_ = QImage(225, 20, QImage::Format_RGB32);
    dayStrip_.fill(tc(StripBack));
}

void TFrmGooglePlan::createControls()
{
    const int left = 10, top = 40;
    ImgCal = new TImage(this);
    ImgCal->setObjectName("ImgCal");
    ImgCal->setGeometry(left, top, 225, 216);
    ImgCal->SetPicture(calBase_);

    SgDate = new TDayGrid(this);
    SgDate->move(left + 14, top + 62);

    auto button = [this](const char *name, const QString &text, const QRect &r) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setGeometry(r);
        b->setFlat(true);
        b->setFont(UiFont(8));
        return b;
    };
    BtnPrevYear = button("BtnPrevYear", "▲", QRect(left + 205, top + 9, 17, 13));
    BtnNextYear = button("BtnNextYear", "▼", QRect(left + 205, top + 25, 17, 13));
    BtnPrevMonth = button("BtnPrevMonth", "◀", QRect(left + 136, top + 18, 13, 15));
    BtnNextMonth = button("BtnNextMonth", "▶", QRect(left + 188, top + 18, 13, 15));
    BtnToday = button("BtnToday", "오늘", QRect(left + 15, top + 183, 41, 17));
    BtnPrevYear->setToolTip("이전 해");
    BtnNextYear->setToolTip("다음 해");
    BtnPrevMonth->setToolTip("이전 달");
    BtnNextMonth->setToolTip("다음 달");
    // The lambdas read month_.ShownDate when clicked, so each step starts from the month shown at
    // that moment.
    connect(BtnPrevYear, &QPushButton::clicked, this, [this] { ShowMonth(-1, 0, month_.ShownDate); });
    connect(BtnNextYear, &QPushButton::clicked, this, [this] { ShowMonth(1, 0, month_.ShownDate); });
    connect(BtnPrevMonth, &QPushButton::clicked, this, [this] { ShowMonth(0, -1, month_.ShownDate); });
    connect(BtnNextMonth, &QPushButton::clicked, this, [this] { ShowMonth(0, 1, month_.ShownDate); });
    connect(BtnToday, &QPushButton::clicked, this, [this] { ShowMonth(0, 0, dt::now()); });

    ImgDay = new TImage(this);
    ImgDay->setObjectName("ImgDay");
    ImgDay->setGeometry(left, top + 220, 225, 20);
    ImgDay->SetPicture(dayStrip_);

    BtnNow = button("BtnNow", "오늘 일정", QRect(left, top + 246, 80, 22));
    BtnNow->setToolTip("다가오는 한 주의 일정");
    connect(BtnNow, &QPushButton::clicked, this, &TFrmGooglePlan::BtnNowClick);

    TreeView = new QTreeWidget(this);
    TreeView->setObjectName("TreeView");
    TreeView->setHeaderHidden(true);
    TreeView->setGeometry(left, top + 276, 225, height() - top - 326);
    AllNode = new QTreeWidgetItem(TreeView, QStringList{"전체"});
    AllNode->setFlags(AllNode->flags() | Qt::ItemIsUserCheckable);
    AllNode->setCheckState(0, Qt::Checked);
    CalendarsNode = new QTreeWidgetItem(AllNode, QStringList{"캘린더"});
    CalendarsNode->setFlags(CalendarsNode->flags() | Qt::ItemIsUserCheckable);
    CalendarsNode->setCheckState(0, Qt::Checked);
    CalendarsNode->setIcon(0, QIcon(QPixmap::fromImage(treeImages_[0])));
    TreeView->expandAll();

    // Comes last because it connects the tree's itemChanged signal. The check states set above
    // would otherwise call TreeViewChecked before the combo box and the grid exist.
    createCommandControls(left + 235, top);
}

void TFrmGooglePlan::showEvent(QShowEvent *event)
{
    TSkinForm::showEvent(event);
}

std::string TFrmGooglePlan::file(const std::string &name) const
{
    // The name is appended as it is, so DataFolder() has to end with its separator.
    return client_.DataFolder() + name;
}

bool TFrmGooglePlan::exists(const std::string &name) const
{
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // missing, and the caller then asks Google.
    std::error_code ec;
    return std::filesystem::exists(file(name), ec);
}

// ---- messages ----

messages::LResult TFrmGooglePlan::WndProc(unsigned msg, messages::WParam wParam, messages::LParam)
{
    try {
        switch (msg) {
        case WM_CALENDARS_READ:
            // Each link runs only while its own answer is awaited. stepDone clears waitingMsg_, so
            // an answer that comes twice or after the time limit does nothing.
            if (waitingMsg_ == msg) LoadCalendars();
            break;
        case WM_TASKLISTS_READ:
            if (waitingMsg_ == msg) LoadTaskLists();
            break;
        case WM_CALENDAR_COLORS_READ:
            if (waitingMsg_ == msg) LoadCalendarColors();
            break;
        case WM_EVENT_COLORS_READ:
            if (waitingMsg_ == msg) LoadEventColors();
            break;
        case WM_ITEMS_READ:
            // Only the answer the reading waits for: one that comes after its wait ran out is dropped.
            if (waitingMsg_ == msg && waitingIndex_ == int(wParam)) LoadCalendarItems(int(wParam));
            break;
        // The completion messages below have no wait to match. Their handlers check for themselves
        // whether the list or item concerned is still known.
        case WM_CALENDAR_ADDED: CalendarAdded(); break;
        case WM_CALENDAR_CHANGED: CalendarChanged(); break;
        case WM_LIST_DELETED: ListDeleted(); break;
        case WM_EVENT_ADDED: EventAdded(); break;
        case WM_EVENT_CHANGED: EventChanged(); break;
        case WM_EVENTS_DELETED: EventsDeleted(); break;
        case WM_TASKLIST_ADDED: TaskListAdded(); break;
        case WM_TASKLIST_CHANGED: TaskListChanged(); break;
        case WM_TASK_ADDED: TaskAdded(); break;
        case WM_TASK_CHANGED: TaskChanged(); break;
        default: break;
        }
    } catch (const std::exception &e) {
        // No exception leaves this handler. During the reading chainFailed also has to move the
        // chain on, as otherwise it would stand still with its thread suspended.
        if (reading_) chainFailed(e.what());
        else if (hooks_.ReportError) hooks_.ReportError(e.what());
    }
    return 0;
}

// Notes which answer is expected and starts the time limit. Callers do this before sending the
// request, so that the answer cannot come ahead of the note.
void TFrmGooglePlan::waitFor(unsigned msg, int index)
{
    waitingMsg_ = msg;
    waitingIndex_ = index;
    TmrWait->start(readWaitMs_);
}

void TFrmGooglePlan::stepDone()
{
    waitingMsg_ = 0;
    // -1 matches no list index, so a late WM_ITEMS_READ finds nothing waiting.
    waitingIndex_ = -1;
    TmrWait->stop();
}

void TFrmGooglePlan::waitExpired()
{
    // Copied first, because stepDone resets waitingMsg_ to 0.
    const unsigned msg = waitingMsg_;
    stepDone();
    if (msg == WM_ITEMS_READ) {
        // That list stays unread; the next one follows.
        if (ReadThread) ReadThread->Resume();
        return;
    }
    if (msg) chainFailed("구글 캘린더가 응답하지 않습니다.");
}

// A link of the chain that cannot go on: what was read so far is shown and the start-up goes on.
void TFrmGooglePlan::chainFailed(const std::string &what)
{
    if (hooks_.ReportError) hooks_.ReportError(what);
    // While items are being read a failure costs only the current list: the thread is resumed and
    // counts on to the next. Before that stage the later links depend on the failed one, so the
    // reading ends with what there is.
    if (waitingMsg_ == WM_ITEMS_READ || ReadThread) {
        stepDone();
        if (ReadThread) ReadThread->Resume();
        return;
    }
    stepDone();
    if (reading_) FinishReading();
}

// ---- the start chain ----

namespace {

// Unlike ReadDataJson this throws, since its callers cannot go on without the file; the exception
// ends in WndProc or chainFailed and is reported there.
ordered_json readJson(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(path + " cannot be read");
    const QByteArray bytes = f.readAll();
    ordered_json j = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!j.is_object()) throw std::runtime_error(path + " holds no JSON object");
    return j;
}

// Returns a reference into j, or to one shared empty array when there is no "items" array. j must
// therefore be a named object that outlives the loop over the result.
const ordered_json &itemsOf(const ordered_json &j)
{
    static const ordered_json empty = ordered_json::array();
    const auto it = j.find("items");
    return it != j.end() && it->is_array() ? *it : empty;
}

} // namespace

QTreeWidgetItem *TFrmGooglePlan::addPlanNode(QTreeWidgetItem *parent, const TPlanNode &node)
{
    // PlanNodes owns each node through a unique_ptr, so the address stays the same when the vector
    // grows. The tree item, the read entries and the items all keep that raw pointer.
    data_.PlanNodes.push_back(std::make_unique<TPlanNode>(node));
    TPlanNode *owned = data_.PlanNodes.back().get();
    auto *item = new QTreeWidgetItem(parent, QStringList{QString::fromStdString(owned->Title.str())});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    item->setData(0, NodeRole, QVariant::fromValue(static_cast<void *>(owned)));
    if (owned->ColorIndex >= 0 && std::size_t(owned->ColorIndex) < treeImages_.size())
        item->setIcon(0, QIcon(QPixmap::fromImage(treeImages_[std::size_t(owned->ColorIndex)])));
    TreeView->expandAll();
    return item;
}

QTreeWidgetItem *TFrmGooglePlan::itemOf(const TPlanNode *node) const
{
    // Walks the whole tree and compares pointers. node must not be null: the group nodes carry no
    // pointer and would match it.
    QTreeWidgetItemIterator it(TreeView);
    for (; *it; ++it)
        if ((*it)->data(0, NodeRole).value<void *>() == node) return *it;
    return nullptr;
}

const TPlanNode *TFrmGooglePlan::nodeOfId(const std::string &id) const
{
    for (const auto &n : data_.PlanNodes)
        if (n->Id == id) return n.get();
    return nullptr;
}

int TFrmGooglePlan::colorImageIndex(int rgb)
{
    const QColor colour = rgbColor(rgb);
    // An existing square is recognised by its pixel at (3, 3), which lies inside the filled area
    // of columns 0 to 10 and rows 1 to 14. The list only grows, so an index stored in a node or
    // item stays valid.
    for (std::size_t i = 3; i < treeImages_.size(); ++i)
        if (treeImages_[i].pixelColor(3, 3) == colour) return int(i);
    QImage square = treeImages_[0].convertToFormat(QImage::Format_ARGB32);
    QPainter p(&square);
    // Source mode writes the transparent pixels over the calendar picture; normal blending would
    // leave it showing through. Columns 14 and 15 of the picture remain beside the square.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(0, 0, 14, 16, Qt::transparent);
    p.fillRect(0, 1, 11, 14, colour);
    p.end();
    treeImages_.push_back(square);
    return int(treeImages_.size() - 1);
}

void TFrmGooglePlan::LoadCalendars()
{
    stepDone();
    const ordered_json list = readJson(file(CalendarListFile));
    const std::string account = state_.Data.Settings.GoogleId;
    for (const auto &e : itemsOf(list)) {
        const std::string id = str(e, "id");
        // Holiday calendars are shown by the program's own holidays.
        if (id.empty() || id.find("holiday") != std::string::npos) continue;
        TPlanNode node;
        node.IsTaskList = false;
        node.Id = id;
        const std::string summary = str(e, "summary");
        // find with an empty account would match every summary, hence the first test. The
        // account's own calendar takes the display name if there is one.
        if (!account.empty() && summary.find(account) != std::string::npos) {
            const std::string shown = hooks_.GoogleDisplayName ? hooks_.GoogleDisplayName() : std::string();
            node.Title = text::cutCp949(shown.empty() ? summary : shown, 80);
        }
        else if (summary.find("주소록 친구의") != std::string::npos) node.Title = "주소록 친구들";
        else node.Title = text::cutCp949(summary, 80);
        const int colour = hexColor(str(e, "backgroundColor"));
        // A calendar already in the tree is overwritten in place, because its items, read entry
        // and tree item point at this very TPlanNode. Only new ones get a tree item.
        if (TPlanNode *same = const_cast<TPlanNode *>(nodeOfId(id)); same && !same->IsTaskList) {
            node.ColorIndex = 0;
            *same = node;
            if (QTreeWidgetItem *item = itemOf(same)) item->setText(0, QString::fromStdString(same->Title.str()));
            continue;
        }
        node.ColorIndex = colorImageIndex(colour);
        addPlanNode(CalendarsNode, node);
    }
    if (CalendarsNode->childCount() > 0) BtnDel->setEnabled(true);
    // Existing task list nodes mean that the chain has passed this point before, so a renewed
    // reading of the calendars does not run the later links again.
    if (!TaskListNodes.empty()) return;
    if (exists(TaskListFile)) LoadTaskLists();
    else {
        waitFor(WM_TASKLISTS_READ, 0);
        ops_.ReadTaskLists();
    }
}

void TFrmGooglePlan::LoadTaskLists()
{
    stepDone();
    const ordered_json list = readJson(file(TaskListFile));
    std::string account = state_.Data.Settings.GoogleId;
    // The name is compared without the part from "@" on: "name@host" becomes "name". A task list
    // whose title contains it is shown as "할일", the title that EditListNode refuses and
    // CurrentListNode passes over among the checked lists.
    if (const auto at = account.find('@'); at != std::string::npos) account.resize(at);
    for (const auto &e : itemsOf(list)) {
        TPlanNode node;
        node.IsTaskList = true;
        node.ColorIndex = 1;
        node.Id = str(e, "id");
        if (node.Id.empty()) continue;
        const std::string title = str(e, "title");
        node.Title = (!account.empty() && title.find(account) != std::string::npos) ? std::string("할일") : text::cutCp949(title, 80);
        // The tree items are collected here because LoadCalendars tests this list, and deleteNode
        // has to take them out again before they are freed.
        TaskListNodes.push_back(addPlanNode(AllNode, node));
    }
    if (exists("clr_calendar.txt")) LoadCalendarColors();
    else {
        waitFor(WM_CALENDAR_COLORS_READ, 0);
        ops_.ReadCalendarColors();
    }
}

namespace {

std::vector<int> paletteOf(const ordered_json &j, const char *name)
{
    std::vector<int> colours;
    const auto it = j.find(name);
    if (it == j.end() || !it->is_object()) return colours;
    // The members are named "1", "2" and so on. Stopping at the first gap keeps position i - 1
    // equal to number i, which FillGoogleItem relies on when it looks up a colorId.
    for (int i = 1; i <= 1000; ++i) {
        const auto m = it->find(std::to_string(i));
        if (m == it->end()) break;
        colours.push_back(hexColor(str(*m, "background")));
    }
    return colours;
}

// The palette picture: one filled 16x16 square per colour.
void savePalette(const std::string &path, const char *picture, const std::vector<int> &colours, bool twoRows)
{
    QImage img;
    if (!LoadResourceImage(resources::Kind::PNG, picture, img)) img = QImage(twoRows ? 248 : 264, twoRows ? 48 : 28, QImage::Format_RGB32), img.fill(Qt::white);
    img = img.convertToFormat(QImage::Format_RGB32);
    QPainter p(&img);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // With two rows of 12, colour 13 lies in column 1 of the second row, at x = 26, y = 26. In
        // a single row colour 3 begins at x = 9 + 69 = 78. Counting starts at 0.
        const int x = twoRows ? 6 + 20 * int(i % 12) : 9 + 23 * int(i);
        const int y = twoRows ? (i < 12 ? 6 : 26) : 6;
        p.fillRect(x, y, 16, 16, rgbColor(colours[i]));
    }
    p.end();
    // The format is given by name because the ".dat" ending tells QImage nothing.
    img.save(QString::fromStdString(path), "BMP");
}

} // namespace

void TFrmGooglePlan::LoadCalendarColors()
{
    stepDone();
    CalendarColors = paletteOf(readJson(file("clr_calendar.txt")), "calendar");
    savePalette(file("mycolors.dat"), "IMAGE_COLORSEL", CalendarColors, true);
    if (exists("clr_event.txt")) LoadEventColors();
    else {
        waitFor(WM_EVENT_COLORS_READ, 0);
        ops_.ReadEventColors();
    }
}

void TFrmGooglePlan::LoadEventColors()
{
    stepDone();
    // The event palette has to be filled before startReading, since each event read afterwards
    // looks up its colour in it.
    EventColors = paletteOf(readJson(file("clr_event.txt")), "event");
    savePalette(file("evtcolors.dat"), "IMAGE_COLOREVT", EventColors, false);
    startReading();
}

void TFrmGooglePlan::addReadEntry(TPlanNode *node)
{
    // The index is the number under which the thread, the "detail" file and the wParam of
    // WM_ITEMS_READ refer to this list.
    data_.PlanReadList.push_back({int(data_.PlanReadList.size()), node});
}

void TFrmGooglePlan::startReading()
{
    data_.PlanReadList.clear();
    // Every list of the tree; the group nodes are never read, even when they have no children.
    QTreeWidgetItemIterator it(TreeView);
    for (; *it; ++it)
        if ((*it)->childCount() == 0)
            if (auto *node = static_cast<TPlanNode *>((*it)->data(0, NodeRole).value<void *>()); node && !node->Id.empty())
                addReadEntry(node);
    if (data_.PlanReadList.empty()) {
        FinishReading();
        return;
    }
    // The thread only counts; each count reads one list in readNextCalendar. ReadThread is set
    // before Resume, so the first count already finds it there to suspend.
    auto *thread = new TCountThread(int(data_.PlanReadList.size()), this, paceMs_);
    ReadThread = thread;
    thread->OnCount = [this](TCountThread *, int index) { readNextCalendar(index); };
    thread->OnTerminate = [this](TCountThread *) { FinishReading(); };
    thread->Resume();
}

void TFrmGooglePlan::readNextCalendar(int index)
{
    // Suspended until this list is finished, so lists are read strictly one after another. Each
    // way out has to lead to a Resume: at once for an index out of range, otherwise through
    // LoadCalendarItems, chainFailed or waitExpired.
    if (ReadThread) ReadThread->Suspend();
    const int count = int(data_.PlanReadList.size());
    if (hooks_.ShowBusy) hooks_.ShowBusy(ReadingText);
    ShowProgress(this, ReadingText, index + 1, count);
    if (hooks_.SetTrayActivity)
        hooks_.SetTrayActivity(true, std::string(ReadingText) + "(" + std::to_string(index + 1) + "/" +
                                         std::to_string(count) + ")");
    // The count is taken anew at each step, since deleting a list shortens PlanReadList while the
    // thread still counts to the old length.
    if (index < 0 || index >= count) {
        if (ReadThread) ReadThread->Resume();
        return;
    }
    const TPlanReadEntry &entry = data_.PlanReadList[std::size_t(index)];
    // A file that is already there is loaded without asking Google. Here the exception is caught
    // on the spot, because this call comes from the thread's callback and not through WndProc.
    if (exists("detail" + std::to_string(entry.Index) + ".txt") || exists(ListCacheFile(entry.Node->Id))) {
        try {
            LoadCalendarItems(entry.Index);
        } catch (const std::exception &e) {
            chainFailed(e.what());
        }
        return;
    }
    itemsRequest_.Index = entry.Index;
    itemsRequest_.Node = entry.Node;
    waitFor(WM_ITEMS_READ, entry.Index);
    try {
        ops_.ReadCalendarItems(itemsRequest_);
    } catch (const std::exception &e) {
        chainFailed(e.what());
    }
}

// Turns the reply in the action file into a new item at the end of the list. The list owns it; the
// returned pointer is good until the item is removed.
TGoogleItem *TFrmGooglePlan::addItemFromAction(TPlanNode *node, bool isTaskList)
{
    const ordered_json j = readJson(file(ActionFile));
    auto item = std::make_unique<TGoogleItem>();
    item->Node = node;
    FillGoogleItem(*item, j, isTaskList, EventColors);
    // FillGoogleItem sets End to the due date for an open task; a newly added one gets 0 instead.
    if (isTaskList && !j.contains("completed")) item->End = 0;
    if (item->ColorId > 0) item->ColorIndex = colorImageIndex(item->Color);
    data_.GoogleItemList.push_back(std::move(item));
    return data_.GoogleItemList.back().get();
}

void TFrmGooglePlan::LoadCalendarItems(int index)
{
    // Ends the wait first, so a repeated message for the same index cannot load the items a second
    // time.
    stepDone();
    const auto entryIt = std::find_if(data_.PlanReadList.begin(), data_.PlanReadList.end(),
                                      [index](const TPlanReadEntry &e) { return e.Index == index; });
    if (entryIt != data_.PlanReadList.end()) {
        TPlanNode *node = entryIt->Node;
        const std::string detail = "detail" + std::to_string(index) + ".txt";
        // A "detail" file is the newer reply and wins over the cache file. After its items are
        // taken over it is renamed to the cache name, so later reads and changes find it there.
        const bool fromDetail = exists(detail);
        const std::string cache = ListCacheFile(node->Id);
        if (fromDetail || exists(cache)) {
            const ordered_json j = readJson(file(fromDetail ? detail : cache));
            for (const auto &e : itemsOf(j)) {
                const std::string id = str(e, "id");
                // Events with this text in the summary are queued for deletion at Google and do
                // not become items.
                if (str(e, "summary").find("새예약메일 ") != std::string::npos) {
                    ops_.QueueEventDeletion(node->Id, id);
                    continue;
                }
                bool alarm = false;
                // An event that belongs to an SMS alarm is not shown either. It is marked as
                // present in Google, and revalidateAlarms later decides by that mark which alarms
                // to book again or drop.
                for (auto &a : state_.Data.SmsAlarmList)
                    if (!id.empty() && a->EventId == id) {
                        a->InGoogle = true; // MarkAlarmEvent
                        alarm = true;
                    }
                if (alarm) continue;
                auto item = std::make_unique<TGoogleItem>();
                item->Node = node;
                FillGoogleItem(*item, e, node->IsTaskList, EventColors);
                if (item->ColorId > 0) item->ColorIndex = colorImageIndex(item->Color);
                data_.GoogleItemList.push_back(std::move(item));
            }
            if (fromDetail) {
                std::error_code ec;
                std::filesystem::rename(file(detail), file(cache), ec);
            }
        }
    }
    // Reached even if no entry or file was found, so the count goes on. When something above
    // throws, the callers' chainFailed does this instead.
    if (ReadThread) ReadThread->Resume();
}

void TFrmGooglePlan::removeDuplicates()
{
    auto &list = data_.GoogleItemList;
    // Besides having nothing to compare, an empty list would make size() - 1 wrap around to a huge
    // index below.
    if (list.size() <= 1) return;
    // One marking pass, then one sweep: an item is freed once whatever marked it.
    std::set<std::size_t> recorded, removeNow;
    std::string remembered;
    // Walks backwards over neighbours and records runs with equal titles but different starts;
    // remembered catches the first item of a run. If this year is 2025 and A stands there for
    // 2019, 2020 and 2025, all three are recorded, and the year test further down keeps only that
    // of 2025.
    for (std::size_t a = list.size() - 1; a >= 1; --a) {
        const TGoogleItem &prev = *list[a - 1], &cur = *list[a];
        // An item with neither title nor start is removed whatever its neighbours are.
        if (cur.Title.str().empty() && cur.Start == 0) removeNow.insert(a);
        const bool same = prev.Title == cur.Title;
        if ((same && prev.Start != cur.Start) || (!same && cur.Title.str() == remembered)) {
            recorded.insert(a);
            remembered = cur.Title.str();
        }
    }
    if (list[0]->Title.str().empty() && list[0]->Start == 0) removeNow.insert(0);
    if (list[0]->Title.str() == remembered) recorded.insert(0);
    const int year = dt::decode(dt::now()).year;
    RecordList<TGoogleItem> kept;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const bool stale = recorded.count(i) && dt::decode(list[i]->Start).year != year;
        // The kept items are moved, not copied, so their addresses stay the same. Removed ones are
        // freed when list is replaced, and shownItems_ must be refilled afterwards.
        if (!stale && !removeNow.count(i)) kept.push_back(std::move(list[i]));
    }
    list = std::move(kept);
}

void TFrmGooglePlan::revalidateAlarms()
{
    auto &alarms = state_.Data.SmsAlarmList;
    const double now = dt::now();
    // Counts down because an alarm may be erased in the loop; the ones still to come keep their
    // positions.
    for (std::size_t i = alarms.size(); i-- > 0;) {
        TSmsAlarmItem &a = *alarms[i];
        TScheduleItem *entry = FindScheduleItem(calendar_, a.Key.str());
        a.Entry = entry;
        // The schedule entry may be missing, and then the alarm counts as not repeating.
        const bool repeats = entry && entry->RepeatCode != 0;
        try {
            // A one-time alarm whose event was not found at Google is dropped, and its entry loses
            // the SMS mark. A repeating one is armed again if its event is missing or its time has
            // passed. What is left, found at Google but over or without an entry, is removed
            // through ops_.
            if (!a.InGoogle && !repeats) {
                if (entry) entry->AlarmSms = false;
                alarms.erase(alarms.begin() + std::ptrdiff_t(i));
            } else if (entry && now <= a.AlarmTime) {
                // Its event is gone from Google: booked again.
                if (!a.InGoogle) ops_.ArmScheduleAlarm(a);
            } else if (repeats) {
                ops_.ArmScheduleAlarm(a);
            } else {
                ops_.RemoveScheduleAlarm(a.Key.str());
            }
        } catch (const std::exception &e) {
            if (hooks_.ReportError) hooks_.ReportError(e.what());
        }
    }
}

void TFrmGooglePlan::refreshView()
{
    TreeView->viewport()->update();
    {
        // The signal is blocked and CbYearChange called by hand. That way it runs exactly once,
        // also when the box already stood on this entry and would have sent no signal.
        const QSignalBlocker block(CbYear);
        CbYear->setCurrentIndex(YearAll);
    }
    CbYearChange();
}

void TFrmGooglePlan::FinishReading()
{
    stepDone();
    ReadThread = nullptr;
    // From here on errors are only reported, since there is no chain left to move on.
    reading_ = false;
    HideProgress();
    if (hooks_.SetTrayActivity) hooks_.SetTrayActivity(false, {});
    // The order matters: duplicates go first, then the year indexes made while lists were still
    // missing, and refreshView refills shownItems_, which may point at freed items. The alarms
    // come after the reading because their InGoogle marks are set during it.
    removeDuplicates();
    DeleteTmpFiles(client_.DataFolder());
    refreshView();
    revalidateAlarms();
    readingDone_ = true;
    ShowWeekAhead(state_.Monitor.Stage == TStartupStage::Start);
    emit readingFinished();
}

// ---- the tree ----

void TFrmGooglePlan::ShowOnlyList(const TPlanNode *node)
{
    {
        const QSignalBlocker block(CbYear);
        CbYear->setCurrentIndex(YearAll);
    }
    // setNodeChecks changes many tree items, and each change sends itemChanged. The flag holds
    // TreeViewChecked back until one call at the end works on the final state.
    treeUpdating_ = true;
    setNodeChecks(AllNode, Qt::Unchecked);
    QTreeWidgetItem *item = itemOf(node);
    if (item) item->setCheckState(0, Qt::Checked);
    treeUpdating_ = false;
    TreeView->viewport()->update();
    if (item) TreeViewChecked(item);
}

std::vector<const TPlanNode *> TFrmGooglePlan::CheckedLists() const
{
    // Includes each checked item that carries a node; the groups carry none and drop out.
    std::vector<const TPlanNode *> nodes;
    QTreeWidgetItemIterator it(TreeView);
    for (; *it; ++it)
        if ((*it)->checkState(0) == Qt::Checked)
            if (auto *n = static_cast<const TPlanNode *>((*it)->data(0, NodeRole).value<void *>())) nodes.push_back(n);
    return nodes;
}

// ---- completion of the editors' requests ----

void TFrmGooglePlan::CalendarAdded()
{
    const ordered_json j = readJson(file(ActionFile));
    TPlanNode node;
    node.Id = str(j, "id");
    if (node.Id.empty()) return;
    node.Title = text::cutCp949(str(j, "summary"), 80);
    node.ColorIndex = colorImageIndex(hexColor(str(j, "backgroundColor")));
    addPlanNode(CalendarsNode, node);
    TPlanNode *added = data_.PlanNodes.back().get();
    // EventAdded and the menu commands look for lists in PlanReadList, so a new calendar must be
    // entered there before events can be added to it.
    addReadEntry(added);
    // The reply itself becomes the start of the new list's cache file. It is a JSON object without
    // items yet, and CacheAddItem gives it the array with the first event.
    client_.WriteDataFile(ListCacheFile(added->Id), j.dump());
    CacheAddItem(client_.DataFolder(), CalendarListFile);
    ShowOnlyList(added);
    ShowWeekAhead(false);
    BtnDel->setEnabled(true);
}

void TFrmGooglePlan::CalendarChanged()
{
    // EditListNode or BtnDelClick set EditedNode; the reply does not have to name the list. Null
    // means that no existing list is being edited.
    auto *node = const_cast<TPlanNode *>(EditedNode);
    if (!node) return;
    const ordered_json j = readJson(file(ActionFile));
    // Goes through CalendarTitle, so the account's and the contacts' calendars keep their special
    // names after a change.
    node->Title = text::cutCp949(CalendarTitle(str(j, "summary"), state_.Data.Settings.GoogleId,
                                               hooks_.GoogleDisplayName ? hooks_.GoogleDisplayName() : std::string()),
                                 80);
    node->ColorIndex = colorImageIndex(hexColor(str(j, "backgroundColor")));
    if (QTreeWidgetItem *item = itemOf(node)) item->setText(0, QString::fromStdString(node->Title.str()));
    CacheUpdateItem(client_.DataFolder(), CalendarListFile, node->Id);
    ShowWeekAhead(false);
    ShowOnlyList(node);
}

void TFrmGooglePlan::TaskListAdded()
{
    const ordered_json j = readJson(file(ActionFile));
    TPlanNode node;
    node.IsTaskList = true;
    node.ColorIndex = 1;
    node.Id = str(j, "id");
    if (node.Id.empty()) return;
    node.Title = text::cutCp949(str(j, "title"), 80);
    TaskListNodes.push_back(addPlanNode(AllNode, node));
    TPlanNode *added = data_.PlanNodes.back().get();
    addReadEntry(added);
    client_.WriteDataFile(ListCacheFile(added->Id), j.dump());
    CacheAddItem(client_.DataFolder(), TaskListFile);
    ShowWeekAhead(false);
    ShowOnlyList(added);
    BtnDel->setEnabled(true);
}

void TFrmGooglePlan::TaskListChanged()
{
    auto *node = const_cast<TPlanNode *>(EditedNode);
    if (!node) return;
    const ordered_json j = readJson(file(ActionFile));
    node->Title = text::cutCp949(str(j, "title"), 80);
    if (QTreeWidgetItem *item = itemOf(node)) item->setText(0, QString::fromStdString(node->Title.str()));
    // The file gets the complete JSON of the reply in place of the old element, and the year
    // indexes are deleted with it.
    CacheUpdateItem(client_.DataFolder(), TaskListFile, node->Id);
    ShowWeekAhead(false);
    ShowOnlyList(node);
}

void TFrmGooglePlan::removeListItems(const TPlanNode *node)
{
    auto &list = data_.GoogleItemList;
    // This frees the items while shownItems_ may still point at them. The caller has to refill
    // that list before the grid is used again.
    list.erase(std::remove_if(list.begin(), list.end(), [node](const auto &i) { return i->Node == node; }), list.end());
}

void TFrmGooglePlan::deleteNode(const TPlanNode *node)
{
    // Everything that points at the node goes first and the node itself last. TaskListNodes is
    // cleared while itemOf can still find the tree item; only then is the tree item deleted, which
    // also takes it out of the tree.
    removeListItems(node);
    auto &reads = data_.PlanReadList;
    reads.erase(std::remove_if(reads.begin(), reads.end(), [node](const TPlanReadEntry &e) { return e.Node == node; }),
                reads.end());
    TaskListNodes.erase(std::remove_if(TaskListNodes.begin(), TaskListNodes.end(),
                                       [this, node](QTreeWidgetItem *i) { return i == itemOf(node); }),
                        TaskListNodes.end());
    delete itemOf(node);
    auto &nodes = data_.PlanNodes;
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [node](const auto &n) { return n.get() == node; }), nodes.end());
}

void TFrmGooglePlan::ListDeleted()
{
    if (const TPlanNode *node = EditedNode) {
        EditedNode = nullptr;
        // Id and kind are copied because deleteNode frees the node, and the cache step after it
        // needs both.
        const std::string id = node->Id;
        const bool taskList = node->IsTaskList;
        // Gone from what is shown first, then from the cache.
        deleteNode(node);
        CacheDeleteItem(client_.DataFolder(), taskList ? TaskListFile : CalendarListFile, id);
        int nodes = 0;
        for (QTreeWidgetItemIterator it(TreeView); *it; ++it) ++nodes;
        // The count includes the two group nodes, so more than 3 means that at least two lists are
        // left.
        BtnDel->setEnabled(nodes > 3);
        ShowWeekAhead(false);
    }
    // Refills shownItems_ after the list's items were freed.
    refreshView();
}

void TFrmGooglePlan::EventAdded()
{
    // For an addition LastChangedId holds the id of the list that received the item; for a change
    // it is the id of the item itself.
    const auto entry = std::find_if(data_.PlanReadList.begin(), data_.PlanReadList.end(),
                                    [this](const TPlanReadEntry &e) { return e.Node->Id == ops_.LastChangedId; });
    if (entry == data_.PlanReadList.end()) return;
    TGoogleItem *item = addItemFromAction(entry->Node, entry->Node->IsTaskList);
    CacheAddItem(client_.DataFolder(), ListCacheFile(entry->Node->Id));
    refreshView();
    ShowWeekAhead(false);
    // CacheAddItem has deleted the year indexes before this, so the day is looked up in an index
    // that knows the new item.
    if (const double day = FindItemDayThisYear(*item); day != 0) ShowMonth(0, 0, day);
}

void TFrmGooglePlan::TaskAdded()
{
    // The same steps serve a task, because addItemFromAction takes the kind of item from the list.
    EventAdded();
}

void TFrmGooglePlan::EventChanged()
{
    TGoogleItem *item = FindGoogleItem(data_, ops_.LastChangedId);
    if (!item || !item->Node) return;
    const ordered_json j = readJson(file(ActionFile));
    const FixedString<80> oldTitle = item->Title;
    const FixedString<20> oldState = item->StateText;
    // The item is refilled in place, so the pointers in shownItems_ stay valid and its row can be
    // updated without a new filter run.
    FillGoogleItem(*item, j, false, EventColors);
    if (!j.contains("summary")) item->Title = oldTitle;
    if (item->Kind == KindSingleEvent) item->StateText = oldState;
    // Set to 0 when the reply has no colour, so that FillPlanRow falls back to the picture of the
    // list.
    item->ColorIndex = item->ColorId > 0 ? colorImageIndex(item->Color) : 0;
    // Older ticks are removed first; selectItemRow then ticks the changed event alone, and the
    // next command applies to it.
    clearTicks();
    CacheUpdateItem(client_.DataFolder(), ListCacheFile(item->Node->Id), item->Id);
    ShowWeekAhead(false);
    selectItemRow(item, true);
    HygPlanClick();
}

void TFrmGooglePlan::TaskChanged()
{
    // Released before anything can return or throw, so the state boxes accept clicks again even if
    // the task is no longer known.
    taskToggleBusy_ = false;
    TmrToggle->stop();
    TGoogleItem *item = FindGoogleItem(data_, ops_.LastChangedId);
    if (!item || !item->Node) return;
    clearTicks();
    const ordered_json j = readJson(file(ActionFile));
    // FillGoogleItem would replace End by the due date when "completed" is missing. The former
    // values are kept here and put back for members the reply does not have.
    const double start = item->Start, end = item->End;
    FillGoogleItem(*item, j, true, EventColors);
    if (!j.contains("due")) item->Start = start;
    item->End = j.contains("completed") ? ParseGoogleTime(str(j, "completed")) : end;
    CacheUpdateItem(client_.DataFolder(), ListCacheFile(item->Node->Id), item->Id);
    ShowWeekAhead(false);
    selectItemRow(item, false);
    HygPlanClick();
}

void TFrmGooglePlan::removeItem(const TGoogleItem *item)
{
    auto &list = data_.GoogleItemList;
    list.erase(std::remove_if(list.begin(), list.end(), [item](const auto &i) { return i.get() == item; }), list.end());
}

void TFrmGooglePlan::EventsDeleted()
{
    const std::vector<std::string> ids = std::move(DeleteIds);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
    // deletion fills it.
    DeleteIds.clear();
    for (const std::string &id : ids) {
        TGoogleItem *item = FindGoogleItem(data_, id);
        if (!item) continue;
        // The list's id is copied here, because removeItem frees the item through which it is
        // reached.
        const std::string list = item->Node ? item->Node->Id : std::string();
        // Out of what is shown before the cache is touched.
        removeItem(item);
        if (!list.empty()) CacheDeleteItem(client_.DataFolder(), ListCacheFile(list), id);
    }
    ShowWeekAhead(false);
    // shownItems_ still holds the freed items until this call rebuilds it. ShowWeekAhead may run
    // in between because it draws only the month and does not select rows.
    refreshView();
}

// ---- the month calendar ----

void TFrmGooglePlan::ShowMonth(int years, int months, double date)
{
    // Nothing is drawn again for the date already shown. ShowWeekAhead sets FirstCellDate to 0 to
    // get past this test when the data has changed but the date has not.
    if (dt::datePart(date) == month_.ShownDate && years + months == 0 && month_.FirstCellDate != 0) return;
    SgDate->ClickAttached = false;
    const double moved = dt::datePart(AddYearsMonths(date, years, months));
    const dt::Civil c = dt::decode(moved);
    month_ = ComputeGoogleMonth(moved, dt::today(), data_, calendar_.HolidayTable, client_.DataFolder(),
                                exists(CalendarListFile));
    // The cell of the day within the grid: with three leading days of the previous month, the 10th
    // is cell 3 + 10 - 1 = 12.
    const int cell = month_.MonthOffset + c.day - 1;
    SgDate->Selected = cell;
    hoverCell_ = cell;
    paintHeader();
    SgDate->update();
    // The painted days told as text, for a screen reader.
    SgDate->setAccessibleDescription(QString::fromStdString(MonthDescription()));
    SgDate->ClickAttached = true;
    // Set by SgDateClick when a day of a neighbouring month was pressed. Now that its month is
    // shown, the click is carried out on the cell the day has moved to.
    if (reclickDay_) SgDateClick(cell);
}

void TFrmGooglePlan::paintHeader()
{
    // Draws on a copy, so calBase_ stays without text and the next month starts from the plain
    // background.
    QImage img = calBase_;
    QPainter p(&img);
    p.fillRect(2, 8, 200, 30, Qt::white);
    const dt::Civil c = dt::decode(month_.ShownDate);
    QFont bold = UiFont(CaptionFontSize, true);
    p.setFont(bold);
    p.setPen(tc(2254322));
    char year[16];
    std::snprintf(year, sizeof year, "%.4d년", c.year);
    const QString yearText = QString::fromUtf8(year);
    const QFontMetrics fm(bold);
    p.drawText(42, 18 + fm.ascent(), yearText);
    // Blanks the space to the right of the year, whose start depends on the width of the text just
    // drawn.
    p.fillRect(fm.horizontalAdvance(yearText) + 45, 18, 38, 15, Qt::white);
    p.setPen(tc(7368816));
    p.drawText(QRect(149, 18, 39, fm.height()), Qt::AlignHCenter | Qt::AlignTop, QString("%1월").arg(c.month));
    p.setPen(tc(8388608));
    p.setBrush(Qt::NoBrush);
    p.drawRect(63, 182, 147, 18);
    p.setFont(UiFont(CaptionFontSize, false));
    p.setPen(tc(4408135));
    const std::string text = dt::formatDateTime("yyyy년 m월 d일", month_.ShownDate) + " " +
                             std::string(dt::shortDayName(dt::dayOfWeek(month_.ShownDate))) + "요일";
    p.drawText(QRect(64, 183, 146, 17), Qt::AlignCenter, QString::fromStdString(text));
    p.end();
    ImgCal->SetPicture(img);
}

QColor TFrmGooglePlan::CellBackground(int cell, bool selected) const
{
    // The tests go from strong to weak: selection or today, empty day, several tokens joined by
    // "|", one known item, and what is left is a holiday.
    if (selected || cell == month_.TodayCell) return tc(CellSelected);
    const std::string &tokens = month_.DayCells[std::size_t(cell)];
    if (tokens.empty()) return tc(CellWhite);
    if (tokens.find('|') != std::string::npos) return tc(CellSeveral);
    if (const TGoogleItem *item = FindGoogleItem(data_, tokens)) return tc(kindBackground(item->Kind));
    return tc(CellHoliday);
}

QImage TFrmGooglePlan::DrawKindIcon(const QColor &background, int kind) const
{
    QImage icon(16, 16, QImage::Format_RGB32);
    // The square starts in the cell's colour, so a missing picture leaves just a plain area.
    icon.fill(background);
    QImage png;
    if (LoadResourcePng(kindPicture(kind), png)) {
        QPainter p(&icon);
        p.drawImage(0, 0, png);
    }
    TintBitmap(16, 16, 220, background, 255, icon);
    return icon;
}

QImage TFrmGooglePlan::DrawDayIcons(const QColor &background, const std::string &tokens) const
{
    QImage result;
    for (const std::string &token : SplitTokens(tokens)) {
        const TGoogleItem *item = FindGoogleItem(data_, token);
        // A token without an item is drawn as a holiday. The first icon is the base and each
        // further one is blended into it, so a day with several entries still fills a single 16x16
        // icon.
        const QImage icon = DrawKindIcon(background, item ? item->Kind : 4);
        if (result.isNull()) result = icon;
        else BlendBitmaps(128, background, result, icon);
    }
    return result;
}

void TFrmGooglePlan::paintCell(QPainter &p, int cell, const QRect &r, bool selected) const
{
    const QColor back = CellBackground(cell, selected);
    p.fillRect(r, back);
    p.setPen(tc(CellBorder));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    const std::string &tokens = month_.DayCells[std::size_t(cell)];
    if (!tokens.empty()) {
        QImage icon;
        // A single token is drawn only if it is an item or a known holiday; otherwise the cell
        // keeps its background without an icon.
        if (tokens.find('|') != std::string::npos) icon = DrawDayIcons(back, tokens);
        else if (const TGoogleItem *item = FindGoogleItem(data_, tokens)) icon = DrawKindIcon(back, item->Kind);
        else if (IsHolidayToken(calendar_.HolidayTable, tokens)) icon = DrawKindIcon(back, 4);
        if (!icon.isNull()) p.drawImage(r.left() + 7, r.top() + 2, icon);
    }
    const bool inMonth = cell >= month_.MonthOffset && cell < month_.MonthEnd;
    const int column = cell % 7;
    QColor pen;
    // The order decides the colour: days outside the month come first, so their Sundays are not
    // red. Today has its own colour only while selected or hovered, and otherwise that of its
    // weekday.
    if (!inMonth) pen = selected ? QColor(Qt::white) : tc(TextOutside);
    else if (cell == month_.TodayCell && selected) pen = tc(TextToday);
    else if (column == 0) pen = tc(TextSunday);
    else if (column == 6) pen = tc(TextSaturday);
    else pen = tc(TextDay);
    p.setPen(pen);
    // Bold marks today and each day that has an entry.
    p.setFont(UiFont(8, cell == month_.TodayCell || !tokens.empty()));
    p.drawText(QRect(r.left(), r.top() + 2, r.width(), r.height() - 2), Qt::AlignHCenter | Qt::AlignTop,
               QString::number(month_.DayNumbers[std::size_t(cell)]));
}

std::vector<std::pair<const char *, std::string>> TFrmGooglePlan::dayEntries(int cell) const
{
    std::vector<std::pair<const char *, std::string>> entries;
    if (cell < 0 || cell >= 42) return entries;
    for (const std::string &token : SplitTokens(month_.DayCells[std::size_t(cell)])) {
        // The item list is asked as well, so a token that is both a holiday key and an item id is
        // treated as the item.
        if (IsHolidayToken(calendar_.HolidayTable, token) && !FindGoogleItem(data_, token)) {
            THolidayItem h;
            FindHoliday(calendar_.HolidayTable, token, h);
            entries.emplace_back("IMAGE_KOREA", h.Name.str());
            continue;
        }
        const TGoogleItem *item = FindGoogleItem(data_, token);
        if (!item) break;
        static const char *const prefix[] = {"반복(일): ", "반복(주): ", "반복(월): ", "반복(연): "};
        std::string text;
        // The recurring kinds are numbered 0 to 3 and serve directly as index into prefix. The
        // test guards the array against the negative kinds of tasks and single events.
        if (item->Kind >= 0 && item->Kind <= 3) text = text::cutCp949(std::string(prefix[item->Kind]) + item->Title.str(), 90);
        else if (item->Kind == KindTask) text = text::cutCp949("일정: " + item->Title.str(), 86);
        else text = item->Title.str();
        entries.emplace_back(kindPicture(item->Kind), text);
    }
    return entries;
}

std::string TFrmGooglePlan::MonthDescription() const
{
    std::string out;
    // Only days of the shown month are told. Entries A and B on the 3rd and C on the 15th give "3일
    // A, B / 15일 C".
    for (int cell = month_.MonthOffset; cell < month_.MonthEnd && cell < 42; ++cell) {
        const auto entries = dayEntries(cell);
        if (entries.empty()) continue;
        out += (out.empty() ? "" : " / ") + std::to_string(month_.DayNumbers[std::size_t(cell)]) + "일 ";
        for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? ", " : "") + entries[i].second;
    }
    return out;
}

void TFrmGooglePlan::SgDateMouseMove(int x, int y)
{
    dayStrip_.fill(tc(StripBack));
    const int col = x / CellWidth, row = y / CellHeight;
    // Outside the 7 by 6 cells the hover cell and the displayed strip stay as they were.
    if (col < 0 || col > 6 || row < 0 || row > 5) return;
    hoverCell_ = row * 7 + col;
    SgDate->update();
    QPainter p(&dayStrip_);
    int iconX = 0;
    std::vector<std::string> texts;
    for (const auto &[picture, text] : dayEntries(hoverCell_)) {
        QImage png;
        LoadResourcePng(picture, png);
        texts.push_back(text);
        if (!png.isNull()) p.drawImage(iconX, 2, png);
        // Each entry takes 18 pixels for its icon, and the text gets the rest: two entries leave
        // 225 - 36 = 189. FitText adapts the joined texts to that width.
        iconX += 18;
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? ", " : "") + texts[i];
    const QFont font = UiFont(CaptionFontSize);
    FitText(QFontMetrics(font), 225 - iconX, joined);
    dayStripText_ = joined;
    p.setFont(font);
    p.setPen(tc(StripText));
    p.drawText(QRect(iconX, 0, 225 - iconX, 20), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(joined));
    p.end();
    ImgDay->SetPicture(dayStrip_);
}

void TFrmGooglePlan::SgDateClick(int cell)
{
    if (cell < 0 || cell >= 42) return;
    const double date = dt::addDays(month_.FirstCellDate, cell);
    if (cell < month_.MonthOffset || cell >= month_.MonthEnd) {
        // A day of a neighbouring month needs two rounds. ShowMonth switches to its month and,
        // because of this flag, calls SgDateClick again with the new cell; that call finds the day
        // inside the month and clears the flag, which ends the recursion.
        reclickDay_ = true;
        ShowMonth(0, 0, date);
        return;
    }
    reclickDay_ = false;
    ShowMonth(0, 0, date);
    const std::string &tokens = month_.DayCells[std::size_t(cell)];
    if (!tokens.empty()) {
        clearTicks();
        // Ticks the row of each item on that day. Items hidden by the year or list filter have no
        // row, and selectItemRow passes over them.
        for (const auto &[c, id] : month_.DayCellItems)
            if (c == cell)
                if (const TGoogleItem *item = FindGoogleItem(data_, id)) selectItemRow(item, true);
        HygPlan->viewport()->update();
    } else if (dt::dayNumber(date) > dt::dayNumber(dt::today())) {
        // An empty day in the future opens the editor for a new event on that date. Today and past
        // days do nothing.
        NewItemDate = date;
        MenuCAddClick();
    }
}


// ---- the coming week and the reminders ----

void TFrmGooglePlan::advanceStage()
{
    // The main window's sequencer moves on to stage 1.
    if (state_.Monitor.Stage != TStartupStage::Start) return;
    // ShowWeekAhead comes here after later changes too; the test above makes those calls do
    // nothing once the start-up has moved on.
    messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), WM_NEXT_STAGE);
}

// Redraws today's month, collects the coming week and the reminders, and restarts the alarm timer.
// The result says whether there is anything to show, not whether a popup appeared; BtnNowClick
// uses it for its message.
bool TFrmGooglePlan::ShowWeekAhead(bool showPopup)
{
    // The calendar shows today's month.
    reclickDay_ = false;
    month_.FirstCellDate = 0; // drawn again even when today is shown already
    ShowMonth(0, 0, dt::now());
    // Stopped until the end, so that no tick works on the reminder lines while they are replaced
    // or a popup is being handled.
    TmrAlarm->stop();
    const double now = dt::now();
    WeekAhead week = ComputeWeekAhead(month_, data_, now);
    googleAlarmLines_ = std::move(week.AlarmLines);
    const bool any = !week.Lines.empty();
    // The hook is asked only if a popup is wanted and there are lines. Without one, or if the hook
    // returns false, the start-up is moved on here.
    const bool shown = showPopup && any && hooks_.ShowInfoPopup && hooks_.ShowInfoPopup(week.Lines);
    if (!shown) advanceStage();
    // TmrAlarmTimer compares the day with this time, so each run of this function puts off the
    // daily summary until the date changes.
    lastSummaryTime_ = now;
    TmrAlarm->start();
    return any;
}

void TFrmGooglePlan::TmrAlarmTimer()
{
    TmrAlarm->stop();
    const double now = dt::now();
    if (dt::dayNumber(now) != dt::dayNumber(lastSummaryTime_)) {
        // The first tick of a new day shows the week again. The early return is right because
        // ShowWeekAhead has started the timer itself.
        ShowWeekAhead(true);
        return;
    }
    const std::vector<std::string> lines = TakeDueAlarms(googleAlarmLines_, data_, now);
    if (!lines.empty() && hooks_.ShowInfoPopup) hooks_.ShowInfoPopup(lines);
    TmrAlarm->start();
}

void TFrmGooglePlan::BtnNowClick()
{
    if (!ShowWeekAhead(true))
        MessageBox::show(windowTitle().toStdString(), "오늘 등록된 일정이 없습니다.", MessageBox::Icon::Information,
                         MessageBox::Buttons::Ok, this);
}

double TFrmGooglePlan::FindItemDayThisYear(const TGoogleItem &item) const
{
    if (!exists(CalendarListFile)) return 0;
    const int year = dt::decode(dt::now()).year;
    const std::string index = YearIndexFile(client_.DataFolder(), year);
    std::error_code ec;
    // The index is built only if its file is missing, so it must have been deleted after the last
    // change to an item.
    if (!std::filesystem::exists(index, ec)) BuildGoogleYearIndex(data_, calendar_.HolidayTable, year, client_.DataFolder());
    // Day numbers in the index start at 1, so 32 means 1 January plus 31 days, which is 1
    // February. 0 tells the caller that no day was found.
    for (const auto &[day, tokens] : ReadYearIndex(index))
        if (tokens == item.Id) return dt::addDays(*dt::encodeDate(year, 1, 1), day - 1);
    return 0;
}


// ---- the item grid and the commands ----

namespace {

// The value for column 2, the title, is only a starting width; layoutCommands computes the real
// one and takes the others from here.
constexpr int PlanColumnWidths[] = {29, 29, 392, 29, 44, 70, 68};
constexpr unsigned GridHighlight = 16756991;
// FillPlanRow recognises a finished task by comparing StateText with this, so it must equal the
// text FillGoogleItem writes.
constexpr const char *DoneText = "완료";

QIcon pictureIcon(const char *name)
{
    QImage img;
    if (!LoadResourcePng(name, img)) return {};
    return QIcon(QPixmap::fromImage(img));
}

std::string lowerUtf8(const std::string &s)
{
    // Goes through QString because lowering the bytes one by one would miss letters outside ASCII.
    return QString::fromStdString(s).toLower().toStdString();
}

// Notes and descriptions: the first line "내용: ", every further one indented by eight blanks.
std::string detailText(const std::string &text)
{
    std::string out;
    std::size_t pos = 0;
    bool first = true;
    // The condition includes pos == size, so empty text and text ending in a line break still give
    // a last line. "a\r\nb" becomes "내용: a" and, on the next line, eight blanks and "b"; trimmed()
    // then takes off blanks and empty lines at the end.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += (first ? "내용: " : "\n        ") + line;
        first = false;
        pos = end + 1;
    }
    return QString::fromStdString(out).trimmed().toStdString();
}

std::string googleTime(const std::string &text, const char *pattern)
{
    return dt::formatDateTime(pattern, ParseGoogleTime(text));
}

} // namespace

void TFrmGooglePlan::createCommandControls(int right, int top)
{
    auto button = [](QWidget *parent, const char *name, const QString &text, const char *picture, const QRect &r) {
        auto *b = new QPushButton(text, parent);
        b->setObjectName(name);
        b->setGeometry(r);
        b->setFlat(true);
        b->setFont(UiFont(9));
        if (picture) b->setIcon(pictureIcon(picture));
        return b;
    };
    auto toolButton = [](QWidget *parent, const char *name, const QString &text, const char *picture, const QRect &r) {
        auto *b = new QToolButton(parent);
        b->setObjectName(name);
        b->setText(text);
        b->setGeometry(r);
        b->setAutoRaise(true);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (picture) b->setIcon(pictureIcon(picture));
        return b;
    };

    TBCategory = new QWidget(this);
    TBCategory->setObjectName("TBCategory");
    TBCategory->setGeometry(right, top, 146, 26);
    BtnCAdd = toolButton(TBCategory, "BtnCAdd", " 추가", "IMAGE_ADD", QRect(0, 0, 72, 26));
    PopupAdd = new QMenu(this);
    PopupAdd->setObjectName("PopupAdd");
    QAction *MenuCalendar = PopupAdd->addAction("캘린더(&C)");
    MenuCalendar->setObjectName("MenuCalendar");
    MenuCalendar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    QAction *MenuTodo = PopupAdd->addAction("일정(&T)");
    MenuTodo->setObjectName("MenuTodo");
    MenuTodo->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    BtnCAdd->setMenu(PopupAdd);
    connect(MenuCalendar, &QAction::triggered, this, &TFrmGooglePlan::MenuCalendarClick);
    connect(MenuTodo, &QAction::triggered, this, &TFrmGooglePlan::MenuTodoClick);
    BtnDel = button(TBCategory, "BtnDel", "삭제", "IMAGE_TRASH", QRect(74, 0, 72, 26));
    // Stays disabled until a list is in the tree; the load and add steps enable it.
    BtnDel->setEnabled(false);
    connect(BtnDel, &QPushButton::clicked, this, &TFrmGooglePlan::BtnDelClick);

    CbYear = new QComboBox(this);
    CbYear->setObjectName("CbYear");
    CbYear->addItems({"전체", "올해", "작년이전", "내년이후"});
    CbYear->setGeometry(right + 152, top + 2, 84, 22);
    // Connected after the entries are added. Filling an empty box selects its first entry and
    // sends this signal, and CbYearChange would then use a grid that does not exist yet.
    connect(CbYear, &QComboBox::currentIndexChanged, this, &TFrmGooglePlan::CbYearChange);
    EdSubject = new QLineEdit(this);
    EdSubject->setObjectName("EdSubject");
    EdSubject->setGeometry(right + 242, top + 2, 170, 22);
    ColourOnFocus(EdSubject);
    SetImeMode(true, EdSubject);
    EdSubject->installEventFilter(this);
    BtnFind = button(this, "BtnFind", "", "IMAGE_SEARCH", QRect(right + 414, top + 1, 26, 24));
    BtnFind->setToolTip("일정 찾기");
    connect(BtnFind, &QPushButton::clicked, this, &TFrmGooglePlan::BtnFindClick);
    auto *itemLabel = new QLabel("일정:", this);
    itemLabel->setGeometry(right + 446, top + 2, 34, 22);
    TBItem = new QWidget(this);
    TBItem->setObjectName("TBItem");
    TBItem->setGeometry(right + 480, top, 210, 26);
    BtnIAdd = toolButton(TBItem, "BtnIAdd", " 추가", "IMAGE_ADD", QRect(0, 0, 60, 26));
    PopupIAdd = new QMenu(this);
    PopupIAdd->setObjectName("PopupIAdd");
    QAction *MenuCAdd = PopupIAdd->addAction("이벤트 추가(&E)");
    MenuCAdd->setObjectName("MenuCAdd");
    QAction *MenuTAdd = PopupIAdd->addAction("할일 추가(&T)");
    MenuTAdd->setObjectName("MenuTAdd");
    connect(MenuCAdd, &QAction::triggered, this, &TFrmGooglePlan::MenuCAddClick);
    connect(MenuTAdd, &QAction::triggered, this, &TFrmGooglePlan::MenuTAddClick);
    BtnIAdd->setMenu(PopupIAdd);
    // The menu of the button proposes today. When popupIAdd opens the same menu from the month
    // grid, monthMenu_ is set and the date of the cell stays.
    connect(PopupIAdd, &QMenu::aboutToShow, this, [this] {
        if (!monthMenu_) NewItemDate = dt::now();
    });
    BtnPlanEdit = button(TBItem, "BtnPlanEdit", "수정", "IMAGE_EDIT", QRect(62, 0, 48, 26));
    BtnPlanDel = button(TBItem, "BtnPlanDel", "삭제", "IMAGE_TRASH", QRect(112, 0, 48, 26));
    BtnSMS = button(TBItem, "BtnSMS", "문자", "IMAGE_SMS_OUT", QRect(162, 0, 48, 26));
    connect(BtnPlanEdit, &QPushButton::clicked, this, &TFrmGooglePlan::BtnPlanEditClick);
    connect(BtnPlanDel, &QPushButton::clicked, this, &TFrmGooglePlan::BtnPlanDelClick);
    connect(BtnSMS, &QPushButton::clicked, this, &TFrmGooglePlan::BtnSMSClick);
    BtnPlanEdit->setEnabled(false);
    BtnPlanDel->setEnabled(false);
    // Without an SMS window the button offers nothing.
    BtnSMS->setEnabled(bool(hooks_.ShowSmsForm));
    if (!hooks_.ShowSmsForm) BtnSMS->setToolTip(NotYetText);

    HygPlan = new QTableWidget(1, 7, this);
    HygPlan->setObjectName("HygPlan");
    HygPlan->setHorizontalHeaderLabels({"", "", "일정", "", "상태", "날짜", "시간"});
    HygPlan->verticalHeader()->hide();
    HygPlan->verticalHeader()->setDefaultSectionSize(25);
    HygPlan->horizontalHeader()->setFixedHeight(28);
    HygPlan->horizontalHeader()->setSectionsClickable(true);
    HygPlan->setSelectionBehavior(QAbstractItemView::SelectRows);
    HygPlan->setSelectionMode(QAbstractItemView::SingleSelection);
    HygPlan->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HygPlan->setIconSize(QSize(16, 16));
    HygPlan->setFont(UiFont(8));
    for (int c = 0; c < 7; ++c) HygPlan->setColumnWidth(c, PlanColumnWidths[c]);
    QPalette pal = HygPlan->palette();
    pal.setColor(QPalette::Highlight, TColorToQColor(GridHighlight));
    pal.setColor(QPalette::HighlightedText, QColor(0, 0, 128));
    HygPlan->setPalette(pal);
    // The box lies on the header itself, above the column of the row ticks.
    CheckPlan = new QCheckBox(HygPlan->horizontalHeader()->viewport());
    CheckPlan->setObjectName("CheckPlan");
    CheckPlan->setGeometry(8, 6, 16, 16);
    // clicked is sent for the user's clicks and not for setChecked. Code that changes the box
    // therefore calls CheckPlanClick itself when the rows should follow.
    connect(CheckPlan, &QCheckBox::clicked, this, &TFrmGooglePlan::CheckPlanClick);
    // Column 0 holds the tick and column 3 the state of a task; a press in any other column just
    // selects the row.
    connect(HygPlan, &QTableWidget::cellPressed, this, [this](int row, int column) {
        if (column == 0) ToggleRowMark(row);
        else if (column == 3) TaskStateClick(row);
    });
    connect(HygPlan, &QTableWidget::currentCellChanged, this, [this] { HygPlanClick(); });
    connect(HygPlan, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        if (column != 0 && column != 3) BtnPlanEditClick();
    });
    connect(HygPlan->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFrmGooglePlan::SortBy);
    // The hand over a task's state box.
    HygPlan->setMouseTracking(true);
    connect(HygPlan, &QTableWidget::cellEntered, this, [this](int row, int column) {
        const bool task = column == 3 && row >= 0 && row < int(shownItems_.size()) &&
                          shownItems_[std::size_t(row)]->Kind == KindTask;
        HygPlan->viewport()->setCursor(task ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });

    MmDetail = new QPlainTextEdit(this);
    MmDetail->setObjectName("MmDetail");
    MmDetail->setReadOnly(true);

    LbSuggest = new QListWidget(this);
    LbSuggest->setObjectName("LbSuggest");
    LbSuggest->setGeometry(right + 242, top + 24, 170, 160);
    LbSuggest->hide();
    // The form filters the list's keys as well, since Down moves the focus from the edit into it.
    LbSuggest->installEventFilter(this);
    connect(LbSuggest, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *i) {
        // A double click has already made the entry current, and BtnFindClick goes by the current
        // row, not by this text.
        EdSubject->setText(i->text());
        BtnFindClick();
    });

    BtnOk = button(this, "BtnOk", "확인(&S)", nullptr, QRect(0, 0, 90, 28));
    BtnOk->setIcon(pictureIcon("IMAGE_OK"));
    connect(BtnOk, &QPushButton::clicked, this, &QWidget::hide);

    PopupTree = new QMenu(this);
    PopupTree->setObjectName("PopupTree");
    QMenu *add = PopupTree->addMenu("추가(&A)");
    QAction *MenuCal = add->addAction("캘린더(&C)");
    MenuCal->setObjectName("MenuCal");
    QAction *MenuTodos = add->addAction("일정(&T)");
    MenuTodos->setObjectName("MenuTodos");
    QAction *MenuEdit = PopupTree->addAction("수정(&E)");
    MenuEdit->setObjectName("MenuEdit");
    QAction *MenuDel = PopupTree->addAction("삭제(&D)");
    MenuDel->setObjectName("MenuDel");
    connect(MenuCal, &QAction::triggered, this, &TFrmGooglePlan::MenuCalendarClick);
    connect(MenuTodos, &QAction::triggered, this, &TFrmGooglePlan::MenuTodoClick);
    connect(MenuEdit, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem *n = focusedNode(); n && n->childCount() == 0)
            if (auto *node = static_cast<const TPlanNode *>(n->data(0, NodeRole).value<void *>())) EditListNode(node);
    });
    connect(MenuDel, &QAction::triggered, this, &TFrmGooglePlan::BtnDelClick);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupTree->popup(TreeView->viewport()->mapToGlobal(p)); });
    // itemChanged comes for changes by code as well as by the user. treeUpdating_ is set during
    // the form's own bulk changes to keep them out.
    connect(TreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        if (!treeUpdating_) TreeViewChecked(item);
    });
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        if (item->childCount() == 0)
            if (auto *node = static_cast<const TPlanNode *>(item->data(0, NodeRole).value<void *>())) EditListNode(node);
    });
    TreeView->installEventFilter(this);

    TmrToggle = new QTimer(this);
    TmrToggle->setSingleShot(true);
    // A state change whose answer never comes does not keep the state clicks blocked.
    connect(TmrToggle, &QTimer::timeout, this, [this] { taskToggleBusy_ = false; });
    layoutCommands();
    // Makes the one-row empty grid and the states of the buttons that go with it, before any item
    // is read.
    FillPlanGrid();
}

void TFrmGooglePlan::layoutCommands()
{
    // A resize may arrive before the controls are made; there is nothing to arrange then.
    if (!HygPlan) return;
    const int right = 245, w = width() - right - 10;
    HygPlan->setGeometry(right, 72, w, height() - 72 - 196);
    MmDetail->setGeometry(right, height() - 190, w, 140);
    BtnOk->move((width() - BtnOk->width()) / 2, height() - 42);
    TreeView->setGeometry(10, 316, 225, height() - 316 - 50);
    // The title column takes what the others leave of the grid's inside, less the vertical scroll
    // bar when the rows need one (decided from the rows: the bar itself shows only later).
    const int inside = HygPlan->width() - 2 * HygPlan->frameWidth();
    const int rowsRoom = HygPlan->height() - 2 * HygPlan->frameWidth() - HygPlan->horizontalHeader()->height();
    const int scroll = HygPlan->verticalHeader()->length() > rowsRoom
                           ? HygPlan->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, HygPlan->verticalScrollBar())
                           : 0;
    int others = 0;
    for (int c = 0; c < 7; ++c)
        if (c != 2) others += PlanColumnWidths[c];
    // At a window width of 940, w is 685 and the other columns take 269, so the title gets 416
    // less the frame and a scroll bar. It does not shrink below 60, and in a very narrow window
    // the grid scrolls sideways instead.
    HygPlan->setColumnWidth(2, std::max(60, inside - others - scroll));
}

void TFrmGooglePlan::resizeEvent(QResizeEvent *event)
{
    TSkinForm::resizeEvent(event);
    layoutCommands();
}

bool TFrmGooglePlan::eventFilter(QObject *watched, QEvent *event)
{
    // The release is only observed. The edit has handled the key by then, so its text already
    // includes the typed character.
    if (event->type() == QEvent::KeyRelease && watched == EdSubject) SuggestKeyUp(static_cast<QKeyEvent *>(event)->key());
    if (event->type() == QEvent::KeyRelease && watched == LbSuggest) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The search runs before the list is hidden and reads the chosen entry from it. Escape
        // just closes the list.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) BtnFindClick();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) LbSuggest->hide();
    }
    if (event->type() == QEvent::KeyPress && watched == TreeView &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        BtnDelClick();
        // True keeps the tree from handling the Delete key as well.
        return true;
    }
    return TSkinForm::eventFilter(watched, event);
}

void TFrmGooglePlan::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // The first Escape closes the suggestions and empties the edit, the next one hides the
        // window.
        if (LbSuggest->isVisible()) {
            LbSuggest->hide();
            EdSubject->clear();
        } else {
            hide();
        }
        return;
    }
    TSkinForm::keyPressEvent(event);
}

// ---- the tree ----

void TFrmGooglePlan::setNodeChecks(QTreeWidgetItem *node, Qt::CheckState state)
{
    // Each change sends itemChanged, so callers set treeUpdating_ around this recursion.
    node->setCheckState(0, state);
    for (int i = 0; i < node->childCount(); ++i) setNodeChecks(node->child(i), state);
}

QTreeWidgetItem *TFrmGooglePlan::focusedNode() const
{
    return TreeView->currentItem();
}

void TFrmGooglePlan::TreeViewChecked(QTreeWidgetItem *node)
{
    if (!node) return;
    treeUpdating_ = true;
    const Qt::CheckState state = node->checkState(0);
    // A change goes down to all children. Upwards only unchecking is passed on: a group with one
    // unchecked list is no longer complete, but checking that list again does not check the group.
    for (int i = 0; i < node->childCount(); ++i) setNodeChecks(node->child(i), state);
    // An unchecked list unchecks every group above it, "전체" included.
    if (state == Qt::Unchecked)
        for (QTreeWidgetItem *p = node->parent(); p; p = p->parent())
            if (p->checkState(0) != Qt::Unchecked) p->setCheckState(0, Qt::Unchecked);
    treeUpdating_ = false;
    TreeView->viewport()->update();
    // Starts again from all items of the chosen year, since lists checked just now need items that
    // an earlier filter had taken out.
    FilterByYear(CbYear->currentIndex());
    std::vector<std::string> checked;
    QTreeWidgetItemIterator it(TreeView);
    for (; *it; ++it)
        if ((*it)->childCount() == 0 && (*it)->checkState(0) == Qt::Checked)
            if (auto *n = static_cast<const TPlanNode *>((*it)->data(0, NodeRole).value<void *>()); n && !n->Id.empty())
                checked.push_back(n->Id);
    // The rows are the items that pass both filters, year and checked lists. An item without Node
    // belongs to no list and drops out.
    if (checked.empty()) shownItems_.clear();
    else
        shownItems_.erase(std::remove_if(shownItems_.begin(), shownItems_.end(),
                                         [&checked](const TGoogleItem *i) {
                                             return !i->Node || std::find(checked.begin(), checked.end(), i->Node->Id) == checked.end();
                                         }),
                          shownItems_.end());
    FillPlanGrid();
}

void TFrmGooglePlan::CbYearChange()
{
    treeUpdating_ = true;
    // Choosing a year checks all lists again, so afterwards the year alone decides what is shown.
    setNodeChecks(AllNode, Qt::Checked);
    treeUpdating_ = false;
    TreeView->viewport()->update();
    FilterByYear(CbYear->currentIndex());
    FillPlanGrid();
}

void TFrmGooglePlan::FilterByYear(int year)
{
    // shownItems_ gets raw pointers in the order of the item list, so an earlier sorting is lost
    // and freed items disappear from it.
    shownItems_.clear();
    const int thisYear = dt::decode(dt::now()).year;
    const double jan1 = *dt::encodeDate(thisYear, 1, 1), nextJan1 = *dt::encodeDate(thisYear + 1, 1, 1);
    for (const auto &item : data_.GoogleItemList) {
        const double start = item->Start;
        // The year is half open: midnight on 1 January belongs to the new year. An item without a
        // start has 0 and so falls under the years before.
        const bool take = year == YearThis     ? start >= jan1 && start < nextJan1
                          : year == YearBefore ? start < jan1
                          : year == YearAfter  ? start >= nextJan1
                                               : true;
        if (take) shownItems_.push_back(item.get());
    }
}

const TPlanNode *TFrmGooglePlan::CurrentListNode() const
{
    // With everything checked the check marks single out no list, so the selected tree item
    // counts. Otherwise the first checked list is taken, passing over the one titled "할일"; if
    // there is none, the selected item is used here too.
    if (AllNode->checkState(0) != Qt::Checked) {
        QTreeWidgetItemIterator it(TreeView);
        for (; *it; ++it)
            if ((*it)->childCount() == 0 && (*it)->checkState(0) == Qt::Checked)
                if (auto *n = static_cast<const TPlanNode *>((*it)->data(0, NodeRole).value<void *>());
                    n && !n->Id.empty() && n->Title.str() != "할일")
                    return n;
    }
    if (QTreeWidgetItem *f = focusedNode())
        if (auto *n = static_cast<const TPlanNode *>(f->data(0, NodeRole).value<void *>()); n && !n->Id.empty()) return n;
    return nullptr;
}

// ---- the grid ----

void TFrmGooglePlan::FillPlanGrid()
{
    // The suggestions refer to the rows shown until now, so an open list is closed before they are
    // replaced.
    if (LbSuggest->isVisible()) {
        LbSuggest->hide();
        EdSubject->clear();
    }
    // setRowCount and setCurrentCell would send currentCellChanged and fill the detail text from
    // half-built rows. HygPlanClick is called once at the end instead.
    const QSignalBlocker block(HygPlan);
    HygPlan->clearContents();
    // At least one row remains, so an empty list shows a blank row. currentRow and the tick
    // functions check against shownItems_, which keeps that row out of all commands.
    HygPlan->setRowCount(std::max<int>(1, int(shownItems_.size())));
    // ticks_ runs parallel to the rows and must be resized with them; each refill clears all
    // ticks.
    ticks_.assign(std::size_t(HygPlan->rowCount()), false);
    for (int i = 0; i < int(shownItems_.size()); ++i) FillPlanRow(i);
    if (shownItems_.empty()) {
        for (int c = 0; c < 7; ++c) HygPlan->setItem(0, c, new QTableWidgetItem);
        HygPlan->horizontalHeaderItem(1)->setIcon(QIcon(QPixmap::fromImage(treeImages_[0])));
    } else {
        HygPlan->horizontalHeaderItem(1)->setIcon(QIcon());
    }
    CheckPlan->setChecked(false);
    CheckPlanClick();
    HygPlan->setEnabled(true);
    HygPlan->scrollToTop();
    if (!shownItems_.empty()) HygPlan->setCurrentCell(0, 2);
    HygPlanClick();
    BtnPlanEdit->setEnabled(!shownItems_.empty());
    BtnPlanDel->setEnabled(!shownItems_.empty());
    // Called again because the number of rows decides whether room is kept for the scroll bar.
    layoutCommands();
}

void TFrmGooglePlan::FillPlanRow(int index)
{
    if (index < 0 || index >= int(shownItems_.size())) return;
    const TGoogleItem &item = *shownItems_[std::size_t(index)];
    const bool done = item.StateText.str() == DoneText;
    auto cell = [this, index, done](int column, const std::string &text) {
        auto *c = new QTableWidgetItem(QString::fromStdString(text));
        QFont f = c->font();
        f.setStrikeOut(done);
        c->setFont(f);
        HygPlan->setItem(index, column, c);
        return c;
    };
    cell(0, "")->setIcon(pictureIcon(RowTicked(index) ? "IMAGE_CHECKCLICK" : "IMAGE_CHECK"));
    // The item's own colour goes first, then the picture for a finished task (2), then that of its
    // list. An item without a list gets picture 0.
    int image = item.ColorIndex > 0 ? item.ColorIndex : done ? 2 : (item.Node ? item.Node->ColorIndex : 0);
    QTableWidgetItem *icon = cell(1, "");
    if (image >= 0 && std::size_t(image) < treeImages_.size()) icon->setIcon(QIcon(QPixmap::fromImage(treeImages_[std::size_t(image)])));
    cell(2, item.Title.str());
    QTableWidgetItem *state = cell(3, "");
    if (item.Kind == KindTask) state->setIcon(pictureIcon(done ? "IMAGE_CHECKCLICK" : "IMAGE_CHECK"));
    cell(4, item.StateText.str())->setTextAlignment(Qt::AlignCenter);
    cell(5, item.Start > 0 ? dt::formatDateTime("yyyy-mm-dd", item.Start) : std::string());
    const dt::Civil c = dt::decode(item.Start);
    // The time is shown only if hour or minute is not 0, so all-day items, and anything at
    // midnight, leave the column empty.
    cell(6, item.Start > 0 && (c.hour || c.minute) ? dt::formatDateTime("ampm hh:nn", item.Start) : std::string());
}

bool TFrmGooglePlan::RowTicked(int row) const
{
    return row >= 0 && std::size_t(row) < ticks_.size() && ticks_[std::size_t(row)];
}

void TFrmGooglePlan::ToggleRowMark(int row)
{
    if (row < 0 || row >= int(shownItems_.size())) return;
    ticks_[std::size_t(row)] = !ticks_[std::size_t(row)];
    if (QTableWidgetItem *c = HygPlan->item(row, 0))
        c->setIcon(pictureIcon(ticks_[std::size_t(row)] ? "IMAGE_CHECKCLICK" : "IMAGE_CHECK"));
    // Once a row is unticked the box in the header no longer holds for all rows and is cleared,
    // without touching the other ticks.
    if (!ticks_[std::size_t(row)]) {
        const QSignalBlocker block(CheckPlan);
        CheckPlan->setChecked(false);
    }
}

void TFrmGooglePlan::CheckPlanClick()
{
    const bool on = CheckPlan->isChecked();
    for (std::size_t r = 0; r < ticks_.size(); ++r) {
        // The blank row of an empty grid is not ticked, even when the header box is.
        ticks_[r] = on && r < shownItems_.size();
        if (r < shownItems_.size())
            if (QTableWidgetItem *c = HygPlan->item(int(r), 0)) c->setIcon(pictureIcon(ticks_[r] ? "IMAGE_CHECKCLICK" : "IMAGE_CHECK"));
    }
}

void TFrmGooglePlan::clearTicks()
{
    CheckPlan->setChecked(false);
    CheckPlanClick();
}

int TFrmGooglePlan::currentRow() const
{
    const int row = HygPlan->currentRow();
    // Gives -1 for the blank row as well, as it has no item behind it.
    return row >= 0 && row < int(shownItems_.size()) ? row : -1;
}

void TFrmGooglePlan::selectItemRow(const TGoogleItem *item, bool tick)
{
    const auto it = std::find(shownItems_.begin(), shownItems_.end(), item);
    // An item that the filter leaves out has no row, and the selection stays as it is.
    if (it == shownItems_.end()) return;
    const int row = int(it - shownItems_.begin());
    // The cells are made anew first, because the item may just have been changed by a reply.
    FillPlanRow(row);
    HygPlan->scrollToItem(HygPlan->item(row, 2));
    {
        const QSignalBlocker block(HygPlan);
        HygPlan->setCurrentCell(row, 2);
    }
    // Only sets the tick: a row that has one already is left alone, since toggling would remove
    // it.
    if (tick && !RowTicked(row)) ToggleRowMark(row);
    HygPlanClick();
}

void TFrmGooglePlan::SortBy(int column)
{
    if (column != 2 && column != 4 && column != 5) return;
    const int direction = SortDirections[column];
    auto key = [column](const TGoogleItem *i) { return lowerUtf8(column == 2 ? i->Title.str() : i->StateText.str()); };
    // The sort is stable, so rows with equal keys keep the order of the sort before. c is -1, 0 or
    // 1, and multiplying by direction reverses it for a descending sort; equal keys give 0 and
    // count as not less in both directions.
    std::stable_sort(shownItems_.begin(), shownItems_.end(), [&](const TGoogleItem *a, const TGoogleItem *b) {
        int c = 0;
        if (column == 5) c = a->Start < b->Start ? -1 : a->Start > b->Start ? 1 : 0;
        else c = key(a).compare(key(b)) < 0 ? -1 : key(a) == key(b) ? 0 : 1;
        return c * direction < 0;
    });
    // Turned round for the next click on the same column; the indicator below still uses the
    // direction just applied.
    SortDirections[column] = -direction;
    SortColumn = column;
    FillPlanGrid();
    HygPlan->horizontalHeader()->setSortIndicatorShown(true);
    HygPlan->horizontalHeader()->setSortIndicator(column, direction > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

std::string TFrmGooglePlan::DetailText() const
{
    return MmDetail->toPlainText().toStdString();
}

void TFrmGooglePlan::HygPlanClick()
{
    MmDetail->clear();
    const int row = currentRow();
    if (row < 0) return;
    const TGoogleItem &item = *shownItems_[std::size_t(row)];
    // The details come from the list's cache file and are not held in the item. Without the file
    // the field stays empty.
    if (!item.Node || !exists(ListCacheFile(item.Node->Id))) return;
    // The title comes from the item, so this line appears even if the cache file has no element
    // for it.
    std::vector<std::string> lines{"일정: " + item.Title.str()};
    if (const auto e = FindCachedElement(client_, ListCacheFile(item.Node->Id), item.Id)) {
        // text() may be called only after has() for the same name: it converts without a check of
        // its own and would throw for a missing or non-string member.
        auto has = [&e](const char *k) { return e->contains(k) && (*e)[k].is_string(); };
        auto text = [&e](const char *k) { return (*e)[k].get<std::string>(); };
        if (item.Node->IsTaskList) {
            if (has("updated")) lines.push_back("작성일: " + googleTime(text("updated"), "yyyy-mm-dd hh:nn"));
            if (has("notes")) lines.push_back(detailText(text("notes")));
            if (has("due")) lines.push_back("마감: " + googleTime(text("due"), "yyyy-mm-dd"));
            if (has("completed")) lines.push_back("완료: " + googleTime(text("completed"), "yyyy-mm-dd hh:nn"));
        } else {
            if (has("created")) lines.push_back("작성일: " + googleTime(text("created"), "yyyy-mm-dd hh:nn"));
            if (has("htmlLink")) lines.push_back("링크: " + text("htmlLink"));
            if (has("description")) lines.push_back(detailText(text("description")));
            if (has("location")) lines.push_back("장소: " + text("location"));
            // An all-day event of one day ends on the following date, so a difference below 2 is
            // shown as a single date and anything longer as a period.
            if (item.IsTimed)
                lines.push_back("시간: " + dt::formatDateTime("yyyy-mm-dd ampm hh:nn", item.Start) + " ~ " +
                                dt::formatDateTime("yyyy-mm-dd ampm hh:nn", item.End));
            else if (dt::daysBetween(item.End, item.Start) < 2)
                lines.push_back("날짜: " + dt::formatDateTime("yyyy-mm-dd", item.Start));
            else
                lines.push_back("기간: " + dt::formatDateTime("yyyy-mm-dd", item.Start) + " ~ " +
                                dt::formatDateTime("yyyy-mm-dd", item.End));
            // The first line that DescribeRecurrence can put into words is shown; lines that give
            // an empty text are passed over.
            if (const auto r = e->find("recurrence"); r != e->end() && r->is_array())
                for (const auto &line : *r)
                    if (line.is_string())
                        if (const std::string d = DescribeRecurrence(line.get<std::string>()); !d.empty()) {
                            lines.push_back("반복설정: " + d);
                            break;
                        }
            if (const auto a = e->find("attendees"); a != e->end() && a->is_array()) {
                bool first = true;
                for (const auto &p : *a) {
                    const std::string mail = str(p, "email");
                    lines.push_back(first ? "참석자: " + mail : "          " + mail);
                    first = false;
                }
            }
        }
    }
    std::string all;
    for (std::size_t i = 0; i < lines.size(); ++i) all += (i ? "\n" : "") + lines[i];
    MmDetail->setPlainText(QString::fromStdString(all));
    MmDetail->verticalScrollBar()->setValue(0);
}

// ---- task state ----

void TFrmGooglePlan::TaskStateClick(int row)
{
    // One state change at a time. The flag is released by TaskChanged, by a failure below, or by
    // TmrToggle when no answer comes.
    if (row < 0 || row >= int(shownItems_.size()) || taskToggleBusy_) return;
    const TGoogleItem &item = *shownItems_[std::size_t(row)];
    if (item.Kind != KindTask) return;
    taskToggleBusy_ = true;
    GoogleEditContext context = editContext();
    try {
        // False means that no request is on its way, so there is no answer to wait for.
        if (!ToggleTaskDone(context, item)) taskToggleBusy_ = false;
    } catch (const std::exception &e) {
        // The task stays as it was, and the next click may try again.
        taskToggleBusy_ = false;
        if (hooks_.ReportError) hooks_.ReportError(e.what());
    }
    if (taskToggleBusy_) TmrToggle->start(readWaitMs_);
}

// ---- the search ----

std::vector<std::string> TFrmGooglePlan::Suggestions() const
{
    std::vector<std::string> out;
    for (int i = 0; i < LbSuggest->count(); ++i) out.push_back(LbSuggest->item(i)->text().toStdString());
    return out;
}

void TFrmGooglePlan::SuggestKeyUp(int key)
{
    // True comes back only when the typed text calls for a new search. Enter is handled inside the
    // call through the lambda.
    if (!SuggestionKeyUp(EdSubject, LbSuggest, key, true, [this] { BtnFindClick(); })) return;
    suggestItems_.clear();
    std::vector<std::string> titles;
    const std::string typed = lowerUtf8(EdSubject->text().toStdString());
    // Looks through the rows now shown, not all items. Titles and items are added in pairs, so row
    // n of the list belongs to suggestItems_[n], which BtnFindClick relies on.
    for (TGoogleItem *item : shownItems_)
        if (lowerUtf8(item->Title.str()).find(typed) != std::string::npos) {
            titles.push_back(item->Title.str());
            suggestItems_.push_back(item);
        }
    ShowSuggestions(LbSuggest, titles);
}

void TFrmGooglePlan::BtnFindClick()
{
    LbSuggest->hide();
    const int chosen = LbSuggest->currentRow();
    // A current row alone is not enough; it must also be selected, so Enter in the edit without a
    // chosen suggestion only empties the edit.
    if (chosen >= 0 && std::size_t(chosen) < suggestItems_.size() && LbSuggest->item(chosen)->isSelected())
        selectItemRow(suggestItems_[std::size_t(chosen)], true);
    EdSubject->clear();
}

// ---- the editors ----

GoogleEditContext TFrmGooglePlan::editContext()
{
    // The context refers to client_ and ops_ and copies the rest, so it describes the state at the
    // moment the editor opens.
    GoogleEditContext c{client_, ops_, state_.Data.Settings.GoogleId,
                        hooks_.GoogleDisplayName ? hooks_.GoogleDisplayName() : std::string(), NewItemDate, {}};
    c.ReportError = hooks_.ReportError;
    // 0 means that no date has been chosen yet.
    if (c.NewItemDate == 0) c.NewItemDate = dt::now();
    return c;
}

bool TFrmGooglePlan::runEditor(const EditorRequest &r)
{
    GoogleEditContext context = editContext();
    // If RunEditor is set it takes the place of the real editors and receives the same context and
    // request.
    if (RunEditor) return RunEditor(context, r);
    switch (r.Kind) {
    case EditorKind::Calendar: return EditGoogleCalendar(this, context, r.X, r.Y, r.Node);
    case EditorKind::TaskList: return EditGoogleTaskList(this, context, r.X, r.Y, r.Node);
    case EditorKind::Event: return EditGoogleEvent(this, context, r.ListId, r.X, r.Item, r.Y);
    case EditorKind::Task: return EditGoogleTask(this, context, r.ListId, r.X, r.Item, r.Y);
    }
    return false;
}

void TFrmGooglePlan::EditListNode(const TPlanNode *node)
{
    if (!node || node->Id.empty() || node->Title.str() == "할일") return;
    // Remembered for CalendarChanged or TaskListChanged, which run later when the reply has
    // arrived.
    EditedNode = node;
    const QPoint at = TreeView->mapToGlobal(QPoint(0, 0));
    if (node->IsTaskList) runEditor({EditorKind::TaskList, at.x() - 109, at.y() + 25, node, {}, nullptr});
    else runEditor({EditorKind::Calendar, at.x() - 159, at.y() + 25, node, {}, nullptr});
}

void TFrmGooglePlan::MenuCalendarClick()
{
    // Cleared because this is a new list; an edit begun earlier must not be taken for the target
    // of a later reply.
    EditedNode = nullptr;
    const QPoint at = TBCategory->mapToGlobal(QPoint(0, 0));
    runEditor({EditorKind::Calendar, at.x() - 159, at.y() + 25, nullptr, {}, nullptr});
}

void TFrmGooglePlan::MenuTodoClick()
{
    EditedNode = nullptr;
    const QPoint at = TBCategory->mapToGlobal(QPoint(0, 0));
    runEditor({EditorKind::TaskList, at.x() - 109, at.y() + 25, nullptr, {}, nullptr});
}

void TFrmGooglePlan::popupIAdd(bool fromMonth, const QPoint &globalPos)
{
    NewItemDate = fromMonth && hoverCell_ >= 0 ? dt::addDays(month_.FirstCellDate, hoverCell_) : dt::now();
    // Tells the menu's aboutToShow handler to leave NewItemDate alone. exec returns after the menu
    // has closed, so the flag covers just this one display.
    monthMenu_ = fromMonth;
    PopupIAdd->exec(globalPos);
    monthMenu_ = false;
}

void TFrmGooglePlan::MenuCAddClick()
{
    const bool anyCalendar = std::any_of(data_.PlanReadList.begin(), data_.PlanReadList.end(),
                                         [](const TPlanReadEntry &e) { return e.Node && !e.Node->IsTaskList; });
    // An event needs a calendar to go into. Without one the user is led to the calendar editor
    // instead.
    if (!anyCalendar) {
        MessageBox::show(windowTitle().toStdString(), "캘린더가 없습니다.\r\n\r\n캘린더부터 추가하세요!",
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
        MenuCalendarClick();
        return;
    }
    const TPlanNode *node = CurrentListNode();
    const QPoint at = TBItem->mapToGlobal(QPoint(0, 0));
    // The list id is empty when the current list is missing or is a task list, so the editor gets
    // no list of the wrong kind.
    runEditor({EditorKind::Event, at.x() - 158, at.y() + 25, nullptr, node && !node->IsTaskList ? node->Id : "", nullptr});
}

void TFrmGooglePlan::MenuTAddClick()
{
    const bool anyList = std::any_of(data_.PlanReadList.begin(), data_.PlanReadList.end(),
                                     [](const TPlanReadEntry &e) { return e.Node && e.Node->IsTaskList; });
    if (!anyList) {
        MessageBox::show(windowTitle().toStdString(), "할일목록이 없습니다.\r\n\r\n할일목록부터 추가하세요!",
                         MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
        MenuTodoClick();
        return;
    }
    const TPlanNode *node = CurrentListNode();
    const QPoint at = TBItem->mapToGlobal(QPoint(0, 0));
    runEditor({EditorKind::Task, at.x() - 158, at.y() + 25, nullptr, node && node->IsTaskList ? node->Id : "", nullptr});
}

TGoogleItem *TFrmGooglePlan::itemOfCommand() const
{
    // A ticked row goes before the current one, and of several ticked rows the topmost is taken.
    for (std::size_t r = 0; r < shownItems_.size(); ++r)
        if (RowTicked(int(r))) return shownItems_[r];
    const int row = currentRow();
    return row >= 0 ? shownItems_[std::size_t(row)] : nullptr;
}

void TFrmGooglePlan::BtnPlanEditClick()
{
    const TGoogleItem *item = itemOfCommand();
    if (!item || !item->Node) return;
    // These events come from the address book and cannot be changed through the calendar, so the
    // request is not even begun.
    if (item->Node->Title.str() == ContactsList) {
        MessageBox::show(windowTitle().toStdString(), "'주소록 일정 수정'은 구글주소록에서 하세요.", MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
        return;
    }
    const QPoint at = BtnPlanEdit->mapToGlobal(QPoint(0, 0));
    runEditor({item->Kind == KindTask ? EditorKind::Task : EditorKind::Event, at.x() - 158, at.y() + 25, nullptr,
               item->Node->Id, item});
}

void TFrmGooglePlan::BtnPlanDelClick()
{
    std::vector<std::string> ids;
    // All ticked rows are taken; only without any tick does the current row count.
    for (std::size_t r = 0; r < shownItems_.size(); ++r)
        if (RowTicked(int(r))) ids.push_back(shownItems_[r]->Id);
    if (ids.empty())
        if (const int row = currentRow(); row >= 0) ids.push_back(shownItems_[std::size_t(row)]->Id);
    // remove_if moves the ids to keep to the front and returns the start of the rest. That rest
    // covers the contacts' events and ids without an item, so the lookup for the question below
    // finds its item.
    const auto contacts = std::remove_if(ids.begin(), ids.end(), [this](const std::string &id) {
        const TGoogleItem *i = FindGoogleItem(data_, id);
        return !i || (i->Node && i->Node->Title.str() == ContactsList);
    });
    const bool anyContacts = contacts != ids.end();
    ids.erase(contacts, ids.end());
    const std::string caption = windowTitle().toStdString();
    if (anyContacts)
        MessageBox::show(caption, "'주소록 일정 삭제'는 구글주소록에서 하세요.", MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
    if (!ids.empty()) {
        const std::string question = ids.size() == 1
                                         ? "'" + FindGoogleItem(data_, ids[0])->Title.str() + "' 일정을 삭제하시겠습니까?"
                                         : "'일정 " + std::to_string(ids.size()) + "개'를 삭제하시겠습니까?";
        if (MessageBox::show(caption, question, MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel, this) ==
            MessageBox::Button::Yes) {
            // Set before the request, because EventsDeleted removes exactly these ids when the
            // answer comes.
            DeleteIds = ids;
            try {
                ops_.DeleteEvents(DeleteIds);
            } catch (const std::exception &e) {
                if (hooks_.ReportError) hooks_.ReportError(e.what());
            }
            return;
        }
    }
    // Reached when nothing was left to delete or the user declined; after a request the ticks go
    // when the view is refreshed.
    clearTicks();
}

void TFrmGooglePlan::BtnDelClick()
{
    const TPlanNode *node = CurrentListNode();
    if (!node || node->Id.empty()) return;
    const std::string caption = windowTitle().toStdString();
    // The first list read is the one that cannot be deleted, which is why ListDeleted disables the
    // button when only one list is left.
    if (!data_.PlanReadList.empty() && data_.PlanReadList.front().Node == node) {
        MessageBox::show(caption, "'" + node->Title.str() + "' 목록은 삭제할 수 없습니다!", MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok, this);
        return;
    }
    const std::string question = "'" + node->Title.str() + (node->IsTaskList ? "' 할일 목록을 " : "' 캘린더를 ") +
                                 "삭제하시겠습니까?";
    if (MessageBox::show(caption, question, MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel, this) !=
        MessageBox::Button::Yes)
        return;
    // The list and its items leave the view when Google has deleted it (WM_LIST_DELETED); its
    // items go with the container, so only the container is deleted.
    EditedNode = node;
    try {
        ops_.DeleteItems(true, node->IsTaskList, {}, node->Id);
    } catch (const std::exception &e) {
        // No answer will come for this request, so the node must not stay marked as the one being
        // deleted.
        EditedNode = nullptr;
        if (hooks_.ReportError) hooks_.ReportError(e.what());
    }
}

// ---- SMS ----

std::pair<std::vector<std::string>, std::string> TFrmGooglePlan::SmsOfItem(const TGoogleItem &item) const
{
    const std::string own = state_.Data.Settings.CellPhone;
    std::vector<std::string> recipients;
    if (!item.Node) return {recipients, {}};
    const auto e = FindCachedElement(client_, ListCacheFile(item.Node->Id), item.Id);
    if (!e) return {recipients, {}};
    auto has = [&e](const char *k) { return e->contains(k) && (*e)[k].is_string(); };
    auto text = [&e](const char *k) { return (*e)[k].get<std::string>(); };
    // The text starts with the date and the title in brackets; the time is added only for a timed
    // event. Everything after it comes from the cached element.
    std::string sms = dt::formatDateTime(item.IsTimed ? "yyyy.mm.dd hh:nn" : "yyyy.mm.dd", item.Start) + "\r\n[" +
                      item.Title.str() + "]";
    if (item.Kind == KindTask) {
        if (!own.empty()) {
            // Recipients are passed on as "number=", with nothing behind the sign here. A task
            // goes to the user's own phone; for an event the numbers are looked up from the
            // attendees' mail addresses.
            recipients.push_back(own + "=");
            if (has("notes")) sms += "\r\n" + text("notes");
            if (has("due")) sms += "\r\n마감: " + googleTime(text("due"), "yyyy-mm-dd");
            if (has("completed")) sms += "\r\n완료: " + text("completed");
        }
    } else {
        if (has("location")) sms += "\r\n장소: " + text("location");
        if (has("description")) sms += "\r\n" + text("description");
        if (hooks_.MobileByEmail)
            if (const auto a = e->find("attendees"); a != e->end() && a->is_array())
                for (const auto &p : *a)
                    if (const std::string mobile = hooks_.MobileByEmail(str(p, "email")); !mobile.empty())
                        recipients.push_back(mobile + "=");
    }
    return {recipients, sms};
}

void TFrmGooglePlan::BtnSMSClick()
{
    if (!hooks_.ShowSmsForm) return;
    const std::string own = state_.Data.Settings.CellPhone;
    const TGoogleItem *item = nullptr;
    for (std::size_t r = 0; r < shownItems_.size() && !item; ++r)
        if (RowTicked(int(r))) item = shownItems_[r];
    // Without a ticked item, or without its cache file, the form opens with the user's own number
    // and no text. The current row alone does not count here, unlike for editing.
    if (!item || !item->Node || !exists(ListCacheFile(item->Node->Id))) {
        hooks_.ShowSmsForm({own + "="}, {});
        return;
    }
    auto [recipients, text] = SmsOfItem(*item);
    if (recipients.size() < 2) hooks_.ShowSmsForm({own + "="}, text);
    else hooks_.ShowSmsForm(recipients, text);
}

// ---- GooglePlanView ----

GooglePlanView::GooglePlanView(TAppState &state, TNavigateClient &client, TGoogleCalendarOps &ops, CalendarData &calendar)
    : state_(state), client_(client), ops_(ops), calendar_(calendar)
{
}

GooglePlanView::~GooglePlanView() = default;

void GooglePlanView::Open()
{
    // Creating the window also starts the reading, so this happens at the first opening only.
    // Later calls bring up the same window with its data.
    if (!window_) window_ = std::make_unique<TFrmGooglePlan>(state_, client_, ops_, calendar_, data_, hooks_);
    window_->show();
    window_->raise();
}

void GooglePlanView::Close()
{
    // The window is only hidden, so its timers and message window keep working and reminders still
    // come.
    if (window_) window_->hide();
}

const TPlanNode *GooglePlanView::FindItemList(const std::string &itemId) const
{
    // Null both for an unknown id and for an item that belongs to no list.
    const TGoogleItem *item = FindGoogleItem(data_, itemId);
    return item ? item->Node : nullptr;
}
