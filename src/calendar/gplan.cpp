#include "calendar/gplan.h"

#include "calendar/dayindex.h"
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

#include <QComboBox>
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
    if (text.size() != 7 || text[0] != '#') return 0;
    try {
        return int(std::stoul(text.substr(1), nullptr, 16));
    } catch (...) {
        return 0;
    }
}

QColor rgbColor(int rgb)
{
    return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
}

} // namespace

// ---- the day grid ----

class TDayGrid : public QWidget {
public:
    explicit TDayGrid(TFrmGooglePlan *form) : QWidget(form), form_(form)
    {
        setObjectName("SgDate");
        setMouseTracking(true);
        setFixedSize(7 * TFrmGooglePlan::CellWidth, 6 * TFrmGooglePlan::CellHeight);
    }
    int Selected = -1;
    bool ClickAttached = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int k = 0; k < 42; ++k) {
            const QRect r((k % 7) * TFrmGooglePlan::CellWidth, (k / 7) * TFrmGooglePlan::CellHeight,
                          TFrmGooglePlan::CellWidth, TFrmGooglePlan::CellHeight);
            form_->paintCell(p, k, r, k == Selected || k == form_->hoverCell_);
        }
    }
    void mouseMoveEvent(QMouseEvent *e) override { form_->SgDateMouseMove(e->pos().x(), e->pos().y()); }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton) return;
        const int col = e->pos().x() / TFrmGooglePlan::CellWidth, row = e->pos().y() / TFrmGooglePlan::CellHeight;
        if (col < 0 || col > 6 || row < 0 || row > 5) return;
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
    resize(900, 600);
    SetSkin(tc(SkinShadow), tc(SkinFrame), tc(SkinBody));
    AddSkinButtons(CloseButton | MinimizeButton | MaximizeButton);
    loadPictures();
    createControls();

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

    ShowMonth(0, 0, dt::now());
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
    if (ReadThread) {
        delete ReadThread.data();
        if (hooks_.SetTrayActivity) hooks_.SetTrayActivity(false, {});
    }
    window_.reset();
}

void TFrmGooglePlan::loadPictures()
{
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
    TreeView->setGeometry(left, top + 276, 225, height() - top - 286);
    AllNode = new QTreeWidgetItem(TreeView, QStringList{"전체"});
    AllNode->setFlags(AllNode->flags() | Qt::ItemIsUserCheckable);
    AllNode->setCheckState(0, Qt::Checked);
    CalendarsNode = new QTreeWidgetItem(AllNode, QStringList{"캘린더"});
    CalendarsNode->setFlags(CalendarsNode->flags() | Qt::ItemIsUserCheckable);
    CalendarsNode->setCheckState(0, Qt::Checked);
    CalendarsNode->setIcon(0, QIcon(QPixmap::fromImage(treeImages_[0])));
    TreeView->expandAll();

    // The commands and the item grid come with the editors.
    const int right = left + 240;
    CbYear = new QComboBox(this);
    CbYear->setObjectName("CbYear");
    CbYear->addItem("전체");
    CbYear->setGeometry(right, top, 90, 22);
    EdFind = new QLineEdit(this);
    EdFind->setObjectName("EdFind");
    EdFind->setGeometry(right + 100, top, 200, 22);
    BtnFind = button("BtnFind", "찾기", QRect(right + 305, top, 50, 22));
    HygPlan = new QTableWidget(0, 4, this);
    HygPlan->setObjectName("HygPlan");
    HygPlan->setHorizontalHeaderLabels({"제목", "시작", "끝", "상태"});
    HygPlan->setGeometry(right, top + 30, width() - right - 10, height() - top - 80);
    BtnDel = button("BtnDel", "목록 삭제", QRect(right, height() - 42, 80, 24));
    BtnPlanEdit = button("BtnPlanEdit", "수정", QRect(right + 90, height() - 42, 60, 24));
    BtnPlanDel = button("BtnPlanDel", "삭제", QRect(right + 160, height() - 42, 60, 24));
    BtnSMS = button("BtnSMS", "문자", QRect(right + 230, height() - 42, 60, 24));
    BtnOk = button("BtnOk", "확인", QRect(width() - 80, height() - 42, 70, 24));
    for (QWidget *w : std::initializer_list<QWidget *>{CbYear, EdFind, BtnFind, HygPlan, BtnDel, BtnPlanEdit,
                                                      BtnPlanDel, BtnSMS, BtnOk}) {
        w->setEnabled(false);
        w->setToolTip(NotYetText);
    }
}

void TFrmGooglePlan::showEvent(QShowEvent *event)
{
    TSkinForm::showEvent(event);
}

std::string TFrmGooglePlan::file(const std::string &name) const
{
    return client_.DataFolder() + name;
}

bool TFrmGooglePlan::exists(const std::string &name) const
{
    std::error_code ec;
    return std::filesystem::exists(file(name), ec);
}

// ---- messages ----

messages::LResult TFrmGooglePlan::WndProc(unsigned msg, messages::WParam wParam, messages::LParam)
{
    try {
        switch (msg) {
        case WM_CALENDARS_READ:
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
        if (reading_) chainFailed(e.what());
        else if (hooks_.ReportError) hooks_.ReportError(e.what());
    }
    return 0;
}

void TFrmGooglePlan::waitFor(unsigned msg, int index)
{
    waitingMsg_ = msg;
    waitingIndex_ = index;
    TmrWait->start(readWaitMs_);
}

void TFrmGooglePlan::stepDone()
{
    waitingMsg_ = 0;
    waitingIndex_ = -1;
    TmrWait->stop();
}

void TFrmGooglePlan::waitExpired()
{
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

ordered_json readJson(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(path + " cannot be read");
    const QByteArray bytes = f.readAll();
    ordered_json j = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!j.is_object()) throw std::runtime_error(path + " holds no JSON object");
    return j;
}

const ordered_json &itemsOf(const ordered_json &j)
{
    static const ordered_json empty = ordered_json::array();
    const auto it = j.find("items");
    return it != j.end() && it->is_array() ? *it : empty;
}

} // namespace

QTreeWidgetItem *TFrmGooglePlan::addPlanNode(QTreeWidgetItem *parent, const TPlanNode &node)
{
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
    for (std::size_t i = 3; i < treeImages_.size(); ++i)
        if (treeImages_[i].pixelColor(3, 3) == colour) return int(i);
    QImage square = treeImages_[0].convertToFormat(QImage::Format_ARGB32);
    QPainter p(&square);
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
        if (!account.empty() && summary.find(account) != std::string::npos) {
            const std::string shown = hooks_.GoogleDisplayName ? hooks_.GoogleDisplayName() : std::string();
            node.Title = text::cutCp949(shown.empty() ? summary : shown, 80);
        }
        else if (summary.find("주소록 친구의") != std::string::npos) node.Title = "주소록 친구들";
        else node.Title = text::cutCp949(summary, 80);
        const int colour = hexColor(str(e, "backgroundColor"));
        if (TPlanNode *same = const_cast<TPlanNode *>(nodeOfId(id)); same && !same->IsTaskList) {
            node.ColorIndex = 0;
            *same = node;
            if (QTreeWidgetItem *item = itemOf(same)) item->setText(0, QString::fromStdString(same->Title.str()));
            continue;
        }
        node.ColorIndex = colorImageIndex(colour);
        addPlanNode(CalendarsNode, node);
    }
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
    if (const auto at = account.find('@'); at != std::string::npos) account.resize(at);
    for (const auto &e : itemsOf(list)) {
        TPlanNode node;
        node.IsTaskList = true;
        node.ColorIndex = 1;
        node.Id = str(e, "id");
        if (node.Id.empty()) continue;
        const std::string title = str(e, "title");
        node.Title = (!account.empty() && title.find(account) != std::string::npos) ? std::string("할일") : text::cutCp949(title, 80);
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
        const int x = twoRows ? 6 + 20 * int(i % 12) : 9 + 23 * int(i);
        const int y = twoRows ? (i < 12 ? 6 : 26) : 6;
        p.fillRect(x, y, 16, 16, rgbColor(colours[i]));
    }
    p.end();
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
    EventColors = paletteOf(readJson(file("clr_event.txt")), "event");
    savePalette(file("evtcolors.dat"), "IMAGE_COLOREVT", EventColors, false);
    startReading();
}

void TFrmGooglePlan::addReadEntry(TPlanNode *node)
{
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
    auto *thread = new TCountThread(int(data_.PlanReadList.size()), this, paceMs_);
    ReadThread = thread;
    thread->OnCount = [this](TCountThread *, int index) { readNextCalendar(index); };
    thread->OnTerminate = [this](TCountThread *) { FinishReading(); };
    thread->Resume();
}

void TFrmGooglePlan::readNextCalendar(int index)
{
    if (ReadThread) ReadThread->Suspend();
    const int count = int(data_.PlanReadList.size());
    if (hooks_.ShowBusy) hooks_.ShowBusy(ReadingText);
    ShowProgress(this, ReadingText, index + 1, count);
    if (hooks_.SetTrayActivity)
        hooks_.SetTrayActivity(true, std::string(ReadingText) + "(" + std::to_string(index + 1) + "/" +
                                         std::to_string(count) + ")");
    if (index < 0 || index >= count) {
        if (ReadThread) ReadThread->Resume();
        return;
    }
    const TPlanReadEntry &entry = data_.PlanReadList[std::size_t(index)];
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

TGoogleItem *TFrmGooglePlan::addItemFromAction(TPlanNode *node, bool isTaskList)
{
    const ordered_json j = readJson(file(ActionFile));
    auto item = std::make_unique<TGoogleItem>();
    item->Node = node;
    FillGoogleItem(*item, j, isTaskList, EventColors);
    if (isTaskList && !j.contains("completed")) item->End = 0;
    if (item->ColorId > 0) item->ColorIndex = colorImageIndex(item->Color);
    data_.GoogleItemList.push_back(std::move(item));
    return data_.GoogleItemList.back().get();
}

void TFrmGooglePlan::LoadCalendarItems(int index)
{
    stepDone();
    const auto entryIt = std::find_if(data_.PlanReadList.begin(), data_.PlanReadList.end(),
                                      [index](const TPlanReadEntry &e) { return e.Index == index; });
    if (entryIt != data_.PlanReadList.end()) {
        TPlanNode *node = entryIt->Node;
        const std::string detail = "detail" + std::to_string(index) + ".txt";
        const bool fromDetail = exists(detail);
        const std::string cache = ListCacheFile(node->Id);
        if (fromDetail || exists(cache)) {
            const ordered_json j = readJson(file(fromDetail ? detail : cache));
            for (const auto &e : itemsOf(j)) {
                const std::string id = str(e, "id");
                if (str(e, "summary").find("새예약메일 ") != std::string::npos) {
                    ops_.QueueEventDeletion(node->Id, id);
                    continue;
                }
                bool alarm = false;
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
    if (ReadThread) ReadThread->Resume();
}

void TFrmGooglePlan::removeDuplicates()
{
    auto &list = data_.GoogleItemList;
    if (list.size() <= 1) return;
    // One marking pass, then one sweep: an item is freed once whatever marked it.
    std::set<std::size_t> recorded, removeNow;
    std::string remembered;
    for (std::size_t a = list.size() - 1; a >= 1; --a) {
        const TGoogleItem &prev = *list[a - 1], &cur = *list[a];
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
        if (!stale && !removeNow.count(i)) kept.push_back(std::move(list[i]));
    }
    list = std::move(kept);
}

void TFrmGooglePlan::revalidateAlarms()
{
    auto &alarms = state_.Data.SmsAlarmList;
    const double now = dt::now();
    for (std::size_t i = alarms.size(); i-- > 0;) {
        TSmsAlarmItem &a = *alarms[i];
        TScheduleItem *entry = FindScheduleItem(calendar_, a.Key.str());
        a.Entry = entry;
        const bool repeats = entry && entry->RepeatCode != 0;
        try {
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
    CbYear->setCurrentIndex(0);
}

void TFrmGooglePlan::FinishReading()
{
    stepDone();
    ReadThread = nullptr;
    reading_ = false;
    HideProgress();
    if (hooks_.SetTrayActivity) hooks_.SetTrayActivity(false, {});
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
    const QSignalBlocker block(CbYear);
    CbYear->setCurrentIndex(0);
    QTreeWidgetItemIterator it(TreeView);
    for (; *it; ++it) (*it)->setCheckState(0, Qt::Unchecked);
    if (QTreeWidgetItem *item = itemOf(node)) item->setCheckState(0, Qt::Checked);
    TreeView->viewport()->update();
}

std::vector<const TPlanNode *> TFrmGooglePlan::CheckedLists() const
{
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
    addReadEntry(added);
    client_.WriteDataFile(ListCacheFile(added->Id), j.dump());
    CacheAddItem(client_.DataFolder(), CalendarListFile);
    ShowOnlyList(added);
    ShowWeekAhead(false);
}

void TFrmGooglePlan::CalendarChanged()
{
    auto *node = const_cast<TPlanNode *>(EditedNode);
    if (!node) return;
    const ordered_json j = readJson(file(ActionFile));
    node->Title = text::cutCp949(str(j, "summary"), 80);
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
}

void TFrmGooglePlan::TaskListChanged()
{
    auto *node = const_cast<TPlanNode *>(EditedNode);
    if (!node) return;
    const ordered_json j = readJson(file(ActionFile));
    node->Title = text::cutCp949(str(j, "title"), 80);
    if (QTreeWidgetItem *item = itemOf(node)) item->setText(0, QString::fromStdString(node->Title.str()));
    CacheUpdateItem(client_.DataFolder(), TaskListFile, node->Id);
    ShowWeekAhead(false);
    ShowOnlyList(node);
}

void TFrmGooglePlan::removeListItems(const TPlanNode *node)
{
    auto &list = data_.GoogleItemList;
    list.erase(std::remove_if(list.begin(), list.end(), [node](const auto &i) { return i->Node == node; }), list.end());
}

void TFrmGooglePlan::deleteNode(const TPlanNode *node)
{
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
        const std::string id = node->Id;
        const bool taskList = node->IsTaskList;
        // Gone from what is shown first, then from the cache.
        deleteNode(node);
        CacheDeleteItem(client_.DataFolder(), taskList ? TaskListFile : CalendarListFile, id);
        ShowWeekAhead(false);
    }
    refreshView();
}

void TFrmGooglePlan::EventAdded()
{
    const auto entry = std::find_if(data_.PlanReadList.begin(), data_.PlanReadList.end(),
                                    [this](const TPlanReadEntry &e) { return e.Node->Id == ops_.LastChangedId; });
    if (entry == data_.PlanReadList.end()) return;
    TGoogleItem *item = addItemFromAction(entry->Node, entry->Node->IsTaskList);
    CacheAddItem(client_.DataFolder(), ListCacheFile(entry->Node->Id));
    refreshView();
    ShowWeekAhead(false);
    if (const double day = FindItemDayThisYear(*item); day != 0) ShowMonth(0, 0, day);
}

void TFrmGooglePlan::TaskAdded()
{
    EventAdded();
}

void TFrmGooglePlan::EventChanged()
{
    TGoogleItem *item = FindGoogleItem(data_, ops_.LastChangedId);
    if (!item || !item->Node) return;
    const ordered_json j = readJson(file(ActionFile));
    const FixedString<80> oldTitle = item->Title;
    const FixedString<20> oldState = item->StateText;
    FillGoogleItem(*item, j, false, EventColors);
    if (!j.contains("summary")) item->Title = oldTitle;
    if (item->Kind == KindSingleEvent) item->StateText = oldState;
    item->ColorIndex = item->ColorId > 0 ? colorImageIndex(item->Color) : 0;
    CacheUpdateItem(client_.DataFolder(), ListCacheFile(item->Node->Id), item->Id);
    ShowWeekAhead(false);
}

void TFrmGooglePlan::TaskChanged()
{
    TGoogleItem *item = FindGoogleItem(data_, ops_.LastChangedId);
    if (!item || !item->Node) return;
    const ordered_json j = readJson(file(ActionFile));
    const double start = item->Start, end = item->End;
    FillGoogleItem(*item, j, true, EventColors);
    if (!j.contains("due")) item->Start = start;
    item->End = j.contains("completed") ? ParseGoogleTime(str(j, "completed")) : end;
    CacheUpdateItem(client_.DataFolder(), ListCacheFile(item->Node->Id), item->Id);
    ShowWeekAhead(false);
}

void TFrmGooglePlan::removeItem(const TGoogleItem *item)
{
    auto &list = data_.GoogleItemList;
    list.erase(std::remove_if(list.begin(), list.end(), [item](const auto &i) { return i.get() == item; }), list.end());
}

void TFrmGooglePlan::EventsDeleted()
{
    const std::vector<std::string> ids = std::move(DeleteIds);
    DeleteIds.clear();
    for (const std::string &id : ids) {
        TGoogleItem *item = FindGoogleItem(data_, id);
        if (!item) continue;
        const std::string list = item->Node ? item->Node->Id : std::string();
        // Out of what is shown before the cache is touched.
        removeItem(item);
        if (!list.empty()) CacheDeleteItem(client_.DataFolder(), ListCacheFile(list), id);
    }
    ShowWeekAhead(false);
    refreshView();
}

// ---- the month calendar ----

void TFrmGooglePlan::ShowMonth(int years, int months, double date)
{
    if (dt::datePart(date) == month_.ShownDate && years + months == 0 && month_.FirstCellDate != 0) return;
    SgDate->ClickAttached = false;
    const double moved = dt::datePart(AddYearsMonths(date, years, months));
    const dt::Civil c = dt::decode(moved);
    month_ = ComputeGoogleMonth(moved, dt::today(), data_, calendar_.HolidayTable, client_.DataFolder(),
                                exists(CalendarListFile));
    const int cell = month_.MonthOffset + c.day - 1;
    SgDate->Selected = cell;
    hoverCell_ = cell;
    paintHeader();
    SgDate->update();
    SgDate->ClickAttached = true;
    if (reclickDay_) SgDateClick(cell);
}

void TFrmGooglePlan::paintHeader()
{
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
        if (tokens.find('|') != std::string::npos) icon = DrawDayIcons(back, tokens);
        else if (const TGoogleItem *item = FindGoogleItem(data_, tokens)) icon = DrawKindIcon(back, item->Kind);
        else if (IsHolidayToken(calendar_.HolidayTable, tokens)) icon = DrawKindIcon(back, 4);
        if (!icon.isNull()) p.drawImage(r.left() + 7, r.top() + 2, icon);
    }
    const bool inMonth = cell >= month_.MonthOffset && cell < month_.MonthEnd;
    const int column = cell % 7;
    QColor pen;
    if (!inMonth) pen = selected ? QColor(Qt::white) : tc(TextOutside);
    else if (cell == month_.TodayCell && selected) pen = tc(TextToday);
    else if (column == 0) pen = tc(TextSunday);
    else if (column == 6) pen = tc(TextSaturday);
    else pen = tc(TextDay);
    p.setPen(pen);
    p.setFont(UiFont(8, cell == month_.TodayCell || !tokens.empty()));
    p.drawText(QRect(r.left(), r.top() + 2, r.width(), r.height() - 2), Qt::AlignHCenter | Qt::AlignTop,
               QString::number(month_.DayNumbers[std::size_t(cell)]));
}

void TFrmGooglePlan::SgDateMouseMove(int x, int y)
{
    dayStrip_.fill(tc(StripBack));
    const int col = x / CellWidth, row = y / CellHeight;
    if (col < 0 || col > 6 || row < 0 || row > 5) return;
    hoverCell_ = row * 7 + col;
    SgDate->update();
    QPainter p(&dayStrip_);
    int iconX = 0;
    std::vector<std::string> texts;
    for (const std::string &token : SplitTokens(month_.DayCells[std::size_t(hoverCell_)])) {
        QImage png;
        if (IsHolidayToken(calendar_.HolidayTable, token) && !FindGoogleItem(data_, token)) {
            THolidayItem h;
            FindHoliday(calendar_.HolidayTable, token, h);
            LoadResourcePng("IMAGE_KOREA", png);
            texts.push_back(h.Name.str());
        } else {
            const TGoogleItem *item = FindGoogleItem(data_, token);
            if (!item) break;
            LoadResourcePng(kindPicture(item->Kind), png);
            static const char *const prefix[] = {"반복(일): ", "반복(주): ", "반복(월): ", "반복(연): "};
            if (item->Kind >= 0 && item->Kind <= 3) texts.push_back(text::cutCp949(std::string(prefix[item->Kind]) + item->Title.str(), 90));
            else if (item->Kind == KindTask) texts.push_back(text::cutCp949("일정: " + item->Title.str(), 86));
            else texts.push_back(item->Title.str());
        }
        if (!png.isNull()) p.drawImage(iconX, 2, png);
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
        reclickDay_ = true;
        ShowMonth(0, 0, date);
        return;
    }
    reclickDay_ = false;
    ShowMonth(0, 0, date);
    // The item grid and the new-event editor come with the commands.
}


// ---- the coming week and the reminders ----

void TFrmGooglePlan::advanceStage()
{
    // The main window's sequencer moves on to stage 1.
    if (state_.Monitor.Stage != TStartupStage::Start) return;
    messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), WM_NEXT_STAGE);
}

bool TFrmGooglePlan::ShowWeekAhead(bool showPopup)
{
    // The calendar shows today's month.
    reclickDay_ = false;
    month_.FirstCellDate = 0; // drawn again even when today is shown already
    ShowMonth(0, 0, dt::now());
    TmrAlarm->stop();
    const double now = dt::now();
    WeekAhead week = ComputeWeekAhead(month_, data_, now);
    googleAlarmLines_ = std::move(week.AlarmLines);
    const bool any = !week.Lines.empty();
    const bool shown = showPopup && any && hooks_.ShowInfoPopup && hooks_.ShowInfoPopup(week.Lines);
    if (!shown) advanceStage();
    lastSummaryTime_ = now;
    TmrAlarm->start();
    return any;
}

void TFrmGooglePlan::TmrAlarmTimer()
{
    TmrAlarm->stop();
    const double now = dt::now();
    if (dt::dayNumber(now) != dt::dayNumber(lastSummaryTime_)) {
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
    if (!std::filesystem::exists(index, ec)) BuildGoogleYearIndex(data_, calendar_.HolidayTable, year, client_.DataFolder());
    for (const auto &[day, tokens] : ReadYearIndex(index))
        if (tokens == item.Id) return dt::addDays(*dt::encodeDate(year, 1, 1), day - 1);
    return 0;
}

// ---- GooglePlanView ----

GooglePlanView::GooglePlanView(TAppState &state, TNavigateClient &client, TGoogleCalendarOps &ops, CalendarData &calendar)
    : state_(state), client_(client), ops_(ops), calendar_(calendar)
{
}

GooglePlanView::~GooglePlanView() = default;

void GooglePlanView::Open()
{
    if (!window_) window_ = std::make_unique<TFrmGooglePlan>(state_, client_, ops_, calendar_, data_, hooks_);
    window_->show();
    window_->raise();
}

void GooglePlanView::Close()
{
    if (window_) window_->hide();
}

const TPlanNode *GooglePlanView::FindItemList(const std::string &itemId) const
{
    const TGoogleItem *item = FindGoogleItem(data_, itemId);
    return item ? item->Node : nullptr;
}
