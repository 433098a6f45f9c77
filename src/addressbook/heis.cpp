/*
 * Shows one person's text messages and calls: two grids of messages, a bar chart of counts per
 * weekday and the mean time of day. The persons are copied from the book once, and the drop-down
 * list holds them in the same order, so its index is also the index into that copy. Choosing a
 * person reads the four history folders through the reader, keeps the entries with one of the
 * person's numbers, and stores their counts and means. Switching between messages and calls only
 * redraws from these stored values. Taking a message copies its name, number and text and closes
 * the window with the one result that the calling function reports as true.
 */
#include "addressbook/heis.h"

#include "addressbook/addresslist.h"
#include "addressbook/addressui.h"
#include "addressbook/barchart.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "controls/SizeManager.h"
#include "controls/StatusBar.h"
#include "core/skin.h"
#include "platform/datetime.h"
#include "platform/text.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int ClientWidth = 987;
constexpr int ClientHeight = 546;
constexpr int PhoneColumnWidth = 104;
constexpr int TimeColumnWidth = 132;
constexpr int TextColumnWidth = 183;
// Rows beyond which the text column makes room for the vertical scroll bar.
constexpr int ScrollRows = 6;
constexpr unsigned ReceivedColour = 15980937;
constexpr unsigned SentColour = 16750591;

QString q(const char *utf8) { return QString::fromUtf8(utf8); }
using addressui::flatButton;

QComboBox *dropDownList(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(false);
    return c;
}

// Both grids get the same column order: 0 number, 1 time, 2 text. FillGrid writes by these
// positions, and the click handlers sort on column 1, so a change of order must be made in all
// three places.
THyperGrid *historyGrid(QWidget *parent, const char *name, const char *timeTitle)
{
    auto *g = new THyperGrid(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setFont(UiFont(8));
    g->SetColCount(3);
    g->SetFixedCols(0);
    g->SetRowSelect(true);
    g->SetRowCount(2);
    g->SetCells(0, 0, "전화번호");
    g->SetCells(1, 0, timeTitle);
    g->SetCells(2, 0, "문자");
    g->SetColWidths(0, PhoneColumnWidth);
    g->SetColWidths(1, TimeColumnWidth);
    g->SetColWidths(2, TextColumnWidth);
    return g;
}

// "받은문자: 오전 10:00", or the text for none.
std::string meanText(const char *head, const RecordList<THistoryItem> &items, double mean, const char *none)
{
    // The list decides, not the mean: a mean of 0 is also what messages around midnight give, so
    // it can't stand for "no entries".
    if (items.empty()) return none;
    return std::string(head) + dt::formatDateTime("ampm hh:nn", mean);
}

} // namespace

// ---- the statistics ----

std::vector<TGraphPerson> GraphPersons(const RecordList<TPersonRec> &persons)
{
    std::vector<TGraphPerson> list;
    for (const auto &p : persons) {
        // The owner is left out by id: a renamed owner stays out, a person called "나" stays in.
        if (p->Name.empty() || p->Id == OwnerId) continue;
        TGraphPerson g;
        g.Id = p->Id.str();
        g.Name = p->Name.str();
        g.Mobile = p->Mobile.str();
        g.Phone1 = p->Phone1.str();
        g.Phone2 = p->Phone2.str();
        g.Fax = p->Fax.str();
        list.push_back(std::move(g));
    }
    // This order becomes the order of the drop-down list. The sort is stable, so persons whose
    // names compare equal stay in the order of the book.
    std::stable_sort(list.begin(), list.end(), [](const TGraphPerson &a, const TGraphPerson &b) {
        return CompareListText(a.Name, b.Name) < 0;
    });
    return list;
}

// Both sides are compared after CleanPhone, so different ways of writing a number still match,
// while the item keeps the number as the entry had it. Entries stay in the order given, and one
// that matches several of the person's fields is still added once.
RecordList<THistoryItem> PersonHistory(const std::vector<HistoryEntry> &entries, const TGraphPerson &person)
{
    std::vector<std::string> numbers;
    for (const auto *n : {&person.Mobile, &person.Phone1, &person.Phone2, &person.Fax}) {
        const std::string digits = CleanPhone(n->str());
        if (!digits.empty()) numbers.push_back(digits);
    }
    RecordList<THistoryItem> items;
    for (const HistoryEntry &e : entries) {
        // The whole number, not a part of it: 0101234567 is not 01012345678.
        const std::string digits = CleanPhone(e.Number);
        // An entry whose number cleans to nothing belongs to nobody. A person without usable
        // numbers ends up with an empty history.
        if (digits.empty() || std::find(numbers.begin(), numbers.end(), digits) == numbers.end()) continue;
        auto item = std::make_unique<THistoryItem>();
        item->Phone = e.Number;
        item->Time = e.Time;
        item->Text = e.Text;
        items.push_back(std::move(item));
    }
    return items;
}

// Gives 1 for Monday to 7 for Sunday. Sunday comes in as 1: (1 + 5) % 7 + 1 = 7; Monday as 2: 7 %
// 7 + 1 = 1; Saturday as 7: 12 % 7 + 1 = 6.
int IsoWeekday(double time)
{
    // dayOfWeek counts from Sunday (1) to Saturday (7).
    return (dt::dayOfWeek(time) + 5) % 7 + 1;
}

// The weekday is used directly as the index, so slots 1 to 7 are filled and slot 0 stays zero.
// CbSortChange reads the same slots.
WeekdayCounts CountByWeekday(const RecordList<THistoryItem> &items)
{
    WeekdayCounts counts{};
    for (const auto &item : items) ++counts[std::size_t(IsoWeekday(item->Time))];
    return counts;
}

// Returns the mean as a fraction of a day, from 0 up to but not including 1; 0.25 is 06:00. An
// empty list gives 0, so callers must check the list to tell it from midnight.
double MeanTimeOfDay(const RecordList<THistoryItem> &items)
{
    if (items.empty()) return 0;
    constexpr double turn = 2 * std::numbers::pi;
    std::vector<double> times;
    double sine = 0, cosine = 0;
    for (const auto &item : items) {
        // The date is dropped here; only the position within the day counts. Each time then
        // becomes a point on a circle, so 06:00 (0.25) adds 1 to the sine sum and about 0 to the
        // cosine sum.
        const double t = dt::msecOfDay(item->Time) / double(dt::MSecsPerDay);
        times.push_back(t);
        sine += std::sin(turn * t);
        cosine += std::cos(turn * t);
    }
    const double n = double(times.size());
    // The clock is cut opposite the times' direction on the circle, and the times are averaged as
    // offsets from that direction: 23:50 and 00:10 are 10 minutes before and after midnight.
    double mean = 0;
    // Times that cancel out on the circle, such as 06:00 and 18:00, leave a sum that is only
    // rounding noise, and its angle would be arbitrary. The limit grows with the number of times
    // because the sums do. For these two the plain mean gives 12:00.
    if (std::hypot(sine, cosine) < 1e-9 * n) {
        // No direction: the plain mean.
        for (double t : times) mean += t;
        mean /= n;
    } else {
        // The direction alone is not the mean. For 00:00, 00:00 and 06:00 it points to about
        // 01:46; averaging the offsets from it corrects this to 02:00.
        const double centre = std::atan2(sine, cosine) / turn;
        double offsets = 0;
        for (double t : times) {
            // For 23:50 the fraction is about 0.993, and with a centre of 0 the raw offset would
            // be nearly a whole day. Taking off the nearest whole turn makes it about -0.007,
            // which cancels the +0.007 of 00:10 and gives midnight instead of noon.
            double d = t - centre;
            d -= std::floor(d + 0.5); // into [-1/2, 1/2)
            offsets += d;
        }
        mean = centre + offsets / n;
        // The centre can be negative, as atan2 covers half a turn each way; a mean of -0.01
        // becomes 0.99, the same time on the clock.
        mean -= std::floor(mean);
    }
    // Rounding can reach a full day for a mean just before midnight. The remainder turns that into
    // 0, which keeps the result below 1.
    const std::int64_t ms = std::llround(mean * double(dt::MSecsPerDay)) % dt::MSecsPerDay;
    return double(ms) / double(dt::MSecsPerDay);
}

// ---- the window ----

TFrmGraph::TFrmGraph(const AddressBook &book, HistoryReader reader, QWidget *parent)
    : TSkinForm(parent), reader_(std::move(reader)), persons_(GraphPersons(book.PersonList))
{
    setObjectName(QStringLiteral("TFrmGraph"));
    setWindowTitle(q("그(녀)는"));
    setWindowModality(Qt::ApplicationModal);
    resize(ClientWidth, ClientHeight);
    setMinimumSize(640, 400);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    SetSkin(TColorToQColor(2960685), TColorToQColor(12160785), TColorToQColor(addressui::BodyColour));
    AddSkinButtons(CloseButton | MinimizeButton | MaximizeButton);
    BtnClose->OnClick = [this] { reject(); };
    // The window is application modal, so minimising it alone would leave the program's other
    // windows on screen but unusable.
    BtnMini->OnClick = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->showMinimized();
    };
    BtnResize->OnClick = [this] { ToggleMaximised(); };
    createControls();
    for (const TGraphPerson &p : persons_) CbPerson->addItem(text::qs(p.Name));
    // Qt selects the first item added to an empty drop-down list. Going back to -1 keeps a name
    // from being shown before any history is loaded for it.
    CbPerson->setCurrentIndex(-1);
    AttachSizeManager(this);
    layoutControls();
}

TFrmGraph::~TFrmGraph() = default;

void TFrmGraph::createControls()
{
    BtnOk = flatButton(this, "BtnOk", "확인");
    BtnOk->setToolTip(q("완료"));
    QImage ok;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_OK", ok)) {
        BtnOk->setIcon(QIcon(QPixmap::fromImage(ok)));
        BtnOk->setIconSize(ok.size());
    }
    // Confirming merely closes the window, like the close button. A message is handed back through
    // TakeMessage, which ends with ModalResultYes.
    connect(BtnOk, &QPushButton::clicked, this, [this] { reject(); });

    CbPerson = dropDownList(this, "CbPerson");
    // The activated signal comes from the user's choice, not from setCurrentIndex. Code that sets
    // the index must therefore call the handler itself, as SelectPerson does; the same holds for
    // CbSort.
    connect(CbPerson, &QComboBox::activated, this, [this] { CbPersonChange(); });

    LblReceived = new QLabel(q("받은 문자"), this);
    LblReceived->setObjectName(QStringLiteral("LblReceived"));
    HygReceived = historyGrid(this, "HygReceived", "받은시각");
    BtnCopy = flatButton(this, "BtnCopy", "복사(&C)");
    LblSent = new QLabel(q("보낸 문자"), this);
    LblSent->setObjectName(QStringLiteral("LblSent"));
    HygSent = historyGrid(this, "HygSent", "보낸시각");
    BtnSentCopy = flatButton(this, "BtnSentCopy", "복사(&P)");
    for (THyperGrid *g : {HygReceived, HygSent}) addressui::setBaseColour(g, addressui::WhiteColour);

    HygReceived->OnFixedCellClick = [this](int col, int row) {
        if (row == 0 && col == 1) SortByTime(HygReceived, received_, receivedDirection_);
    };
    HygSent->OnFixedCellClick = [this](int col, int row) {
        if (row == 0 && col == 1) SortByTime(HygSent, sent_, sentDirection_);
    };
    connect(HygReceived, &QTableWidget::cellDoubleClicked, this, [this] { TakeMessage(received_, HygReceived); });
    connect(HygSent, &QTableWidget::cellDoubleClicked, this, [this] { TakeMessage(sent_, HygSent); });
    connect(BtnCopy, &QPushButton::clicked, this, [this] { TakeMessage(received_, HygReceived); });
    connect(BtnSentCopy, &QPushButton::clicked, this, [this] { TakeMessage(sent_, HygSent); });

    CbSort = dropDownList(this, "CbSort");
    CbSort->addItems({q("문자분석"), q("통화분석")});
    CbSort->setCurrentIndex(0);
    connect(CbSort, &QComboBox::activated, this, [this] { CbSortChange(); });

    PnlGraph = new QWidget(this);
    PnlGraph->setObjectName(QStringLiteral("PnlGraph"));
    Graph = new BarChart(PnlGraph);
    Graph->setObjectName(QStringLiteral("Graph"));
    Graph->SetBottomAxisTitle(q("요일"));
    Graph->SetLeftAxisTitle(q("문자 "));
    // The order of these two calls fixes the series numbers: CbSortChange fills series 0 with what
    // came in and series 1 with what went out, for calls as well.
    Graph->AddSeries(QStringLiteral("BarSeries1"), q("받은 문자"), TColorToQColor(ReceivedColour));
    Graph->AddSeries(QStringLiteral("BarSeries2"), q("보낸 문자"), TColorToQColor(SentColour));
    // The index counts the points in the order they were added, starting at 0, and is not the x
    // value of 1 to 7. Point 5 asks for day name 7, Saturday, and point 6 for day name 1, Sunday.
    Graph->OnGetAxisLabel = [](int index) {
        // Point 0 is Monday; dayOfWeek names count from Sunday.
        return index >= 0 && index < 7 ? text::qs(dt::shortDayName(index == 6 ? 1 : index + 2)) : QString();
    };

    StatusBar = new TStatusBar(this, 3);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->SetPanelWidth(0, 60);
    StatusBar->Panel(0)->setAlignment(Qt::AlignCenter);
    StatusBar->SetPanelWidth(1, 132);
    StatusBar->SetPanelWidth(2, 50);
}

void TFrmGraph::layoutControls()
{
    // A resize can arrive before the controls exist. The status bar is the last one createControls
    // makes, so once it is set everything placed below exists too; a control created after it
    // would break this test.
    if (!StatusBar) return;
    const int w = width(), h = height();
    const int left = 10, top = 38;
    const int statusTop = h - 26;
    const int okTop = statusTop - 36;
    // Each half gives up 30 pixels for the label row and the gaps. At a height of 546, okTop is
    // 484 and a grid gets (484 - 8 - 38) / 2 - 30 = 189 pixels.
    const int gridHeight = (okTop - 8 - top) / 2 - 30;
    // The grids are as wide as their columns, so that the titles reach the right edge.
    const int gridWidth = PhoneColumnWidth + TimeColumnWidth + TextColumnWidth + 2 * HygReceived->frameWidth();

    LblReceived->setGeometry(left, top + 4, 200, 20);
    BtnCopy->setGeometry(left + gridWidth - 80, top, 80, 26);
    HygReceived->setGeometry(left, top + 28, gridWidth, gridHeight);
    const int sentTop = top + 28 + gridHeight + 6;
    LblSent->setGeometry(left, sentTop + 4, 200, 20);
    BtnSentCopy->setGeometry(left + gridWidth - 80, sentTop, 80, 26);
    // The lower grid takes whatever is left above the button row instead of gridHeight, so
    // rounding and gaps can't push it into the button. At a height of 546 it starts at 289 and is
    // 187 high.
    HygSent->setGeometry(left, sentTop + 28, gridWidth, okTop - 8 - (sentTop + 28));

    const int right = left + gridWidth + 12;
    CbPerson->setGeometry(right, top, 180, 26);
    CbSort->setGeometry(right + 190, top, 120, 26);
    PnlGraph->setGeometry(right, top + 32, w - right - 10, okTop - 8 - (top + 32));
    Graph->setGeometry(PnlGraph->rect());

    BtnOk->setGeometry((w - 80) / 2, okTop, 80, 30);
    StatusBar->setGeometry(2, statusTop, w - 4, 24);
    for (THyperGrid *g : {HygReceived, HygSent}) SetGridColWidth(g, ScrollRows, 2, TextColumnWidth);
}

void TFrmGraph::resizeEvent(QResizeEvent *event)
{
    TSkinForm::resizeEvent(event);
    layoutControls();
}

void TFrmGraph::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only the top 22 pixels act as a title bar, and only where the background image itself is
    // hit, so a double click on a button there does not toggle the size.
    if (event->button() == Qt::LeftButton && event->position().y() < 22 &&
        childAt(event->position().toPoint()) == ImgBack) {
        ToggleMaximised();
        return;
    }
    TSkinForm::mouseDoubleClickEvent(event);
}

// An id that is not in the list, such as that of the owner or of a person without a name, changes
// nothing, and the window opens with no one selected.
void TFrmGraph::SelectPerson(const std::string &id)
{
    for (std::size_t i = 0; i < persons_.size(); ++i) {
        if (persons_[i].Id == id) {
            CbPerson->setCurrentIndex(int(i));
            CbPersonChange();
            return;
        }
    }
}

void TFrmGraph::CbPersonChange()
{
    const int index = CbPerson->currentIndex();
    if (index < 0 || index >= int(persons_.size())) return;
    // Must be set before the loads below, because LoadHistory takes the person from selected_ and
    // not from a parameter.
    selected_ = index;
    LoadHistory(ReceivedSmsFolder, received_, HygReceived, receivedCounts_, receivedMean_);
    LoadHistory(SentSmsFolder, sent_, HygSent, sentCounts_, sentMean_);
    // Calls have no grid; they are loaded for their counts and mean times, which the chart and the
    // status bar show.
    LoadHistory(ReceivedCallFolder, callsIn_, nullptr, callsInCounts_, callsInMean_);
    LoadHistory(MadeCallFolder, callsOut_, nullptr, callsOutCounts_, callsOutMean_);
    // The lists are in reading order again, so the first click on a time heading sorts oldest
    // first for the new person.
    receivedDirection_ = sentDirection_ = 1;
    CbSort->setCurrentIndex(0);
    CbSortChange();
}

void TFrmGraph::LoadHistory(const char *folderName, RecordList<THistoryItem> &list, THyperGrid *grid,
                            WeekdayCounts &counts, double &mean)
{
    // Cleared first, so that without a selection the outputs are empty instead of keeping the last
    // person's values.
    list.clear();
    counts = {};
    mean = 0;
    if (selected_ >= 0) {
        // A folder nothing has written reads as no entries.
        const std::vector<HistoryEntry> entries = reader_ ? reader_(folderName) : std::vector<HistoryEntry>{};
        list = PersonHistory(entries, persons_[std::size_t(selected_)]);
        counts = CountByWeekday(list);
        mean = MeanTimeOfDay(list);
    }
    if (grid) FillGrid(grid, list);
}

// Row i + 1 shows list[i]. TakeMessage turns the current row back into an index by this rule, so
// the list must not be reordered without filling the grid again.
void TFrmGraph::FillGrid(THyperGrid *grid, const RecordList<THistoryItem> &list)
{
    SetGridRowCount(grid, 2, int(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const THistoryItem &item = *list[i];
        const int row = int(i) + 1;
        // Formatting is for display only; the item keeps its number as read, and that is what
        // TakeMessage hands back.
        grid->SetCells(0, row, TPhoneEdit::FormatPhoneNumber(item.Phone.str()));
        grid->SetCells(1, row, dt::formatDateTime("yyyy.mm.dd hh:nn:ss", item.Time));
        grid->SetCells(2, row, item.Text.str());
    }
    // With no items the loop writes nothing, and row 1 could still show a message of the person
    // selected before.
    if (list.empty()) ClearGridRow(grid, 1);
    SetGridColWidth(grid, ScrollRows, 2, TextColumnWidth);
}

// Sorts the list itself and refills the grid, which keeps rows and items in step. The direction
// belongs to the caller's grid and is flipped here, so repeated clicks alternate between ascending
// and descending.
void TFrmGraph::SortByTime(THyperGrid *grid, RecordList<THistoryItem> &list, int &direction)
{
    const int d = direction;
    // The comparison yields -1, 0 or 1 and is multiplied by the direction: with -1, a later time
    // gives 1 * -1 < 0 and goes first. Equal times give 0 either way, so they keep their order.
    std::stable_sort(list.begin(), list.end(), [d](const auto &a, const auto &b) {
        return (a->Time < b->Time ? -1 : (a->Time > b->Time ? 1 : 0)) * d < 0;
    });
    direction = -direction;
    FillGrid(grid, list);
}

void TFrmGraph::CbSortChange()
{
    BarSeries *in = Graph->Series(0);
    BarSeries *out = Graph->Series(1);
    in->Clear();
    out->Clear();
    const bool messages = CbSort->currentIndex() != 1;
    const WeekdayCounts &inCounts = messages ? receivedCounts_ : callsInCounts_;
    const WeekdayCounts &outCounts = messages ? sentCounts_ : callsOutCounts_;
    if (messages) {
        Graph->SetLeftAxisTitle(q("문자 "));
        SetStatusPanels("문자평균", meanText("받은문자: ", received_, receivedMean_, "받은문자: 없음"),
                        meanText("보낸문자: ", sent_, sentMean_, "보낸문자: 없음"));
    } else {
        Graph->SetLeftAxisTitle(q("통화 "));
        SetStatusPanels("통화평균", meanText("받은전화: ", callsIn_, callsInMean_, "받은전화: 없음"),
                        meanText("내가 건 전화: ", callsOut_, callsOutMean_, "전화시도: 없음"));
    }
    // Days without entries are added as zero too. This keeps seven points in each series, Monday
    // first, which the axis labels depend on.
    for (int w = 1; w <= 7; ++w) {
        in->AddXY(w, inCounts[std::size_t(w)]);
        out->AddXY(w, outCounts[std::size_t(w)]);
    }
}

void TFrmGraph::SetStatusPanels(const std::string &mode, const std::string &in, const std::string &out)
{
    StatusBar->SetPanelText(0, text::qs(mode));
    StatusBar->SetPanelText(1, text::qs(in));
    // The last panel takes what its text needs.
    SetStatusText(StatusBar, 2, out);
    // A short text would otherwise leave the panel narrower than the 50 pixels it is created with.
    if (StatusBar->PanelWidth(2) < 50) StatusBar->SetPanelWidth(2, 50);
}

void TFrmGraph::TakeMessage(const RecordList<THistoryItem> &list, THyperGrid *grid)
{
    // The clamp below needs at least one item, since its upper bound would otherwise be smaller
    // than its lower bound.
    if (list.empty() || selected_ < 0) return;
    // The current row may be the heading or lie outside the list. With three items, row 0 gives
    // index 0 and row 5 gives index 2.
    const int index = std::clamp(grid->Row(), 1, int(list.size())) - 1;
    name_ = persons_[std::size_t(selected_)].Name.str();
    phone_ = list[std::size_t(index)]->Phone.str();
    text_ = list[std::size_t(index)]->Text.str();
    done(ModalResultYes);
}

// Returns true only when a message was taken; otherwise name, phone and text are left as the
// caller set them. The person is selected before the window runs, so it opens with the history
// already loaded.
bool ShowContactStatistics(QWidget *owner, const AddressBook &book, const HistoryReader &reader,
                           const std::string &personId, std::string &name, std::string &phone, std::string &text)
{
    TFrmGraph window(book, reader, owner);
    window.SelectPerson(personId);
    if (window.exec() != ModalResultYes) return false;
    name = window.Name();
    phone = window.Phone();
    text = window.Text();
    return true;
}
