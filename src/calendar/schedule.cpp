/*
 * Shows one month of holidays and schedule entries in a six-week grid, with a list of the entries,
 * their details and a summary of the coming seven days. The data flows one way: year index files
 * give token strings per cell, the tokens give "cell=key" list lines, and the keys are looked up
 * in the calendar data whenever something is drawn or edited. The free functions do this without
 * widgets, and the window keeps their results in layout_, cellTokens_ and dayList_, which belong
 * together and are replaced by ShowMonth. After a change of the data the list is saved first, then
 * the year index is rebuilt, and then the grid and the summary are read anew, since the grid reads
 * the files and not the list. The editor, the week popup and the people look-up come in as
 * callbacks through SetParts and may be empty.
 */
#include "calendar/schedule.h"

#include "calendar/dayindex.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "core/appstate.h"
#include "core/data.h"
#include "core/messageids.h"
#include "core/uihelpers.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

#include <map>

namespace {

// These colours are TColor numbers and go through TColorToQColor before Qt can paint with them.
constexpr unsigned White = 16777215;
constexpr unsigned HolidayColour = 15790847;
constexpr unsigned HighlightColour = 8835583;
constexpr unsigned WindowColour = 15005176;
constexpr unsigned EdgeColour = 14145495;
// The column widths, the hit test in cellAt and the cell painting share these two sizes, so a
// press lands on the cell that was drawn under it.
constexpr int CellWidth = 28, CellHeight = 19;
constexpr int StripWidth = 185, StripHeight = 20;
const char *const Caption = "일정관리";

// Where the grid and the picker lie on the calendar picture.
constexpr QPoint GridOrigin{14, 62};
// Both areas are in the coordinates of the calendar picture, the same ones CalendarImage reports,
// so a press can be tested against them without conversion.
constexpr QRect YearArea{40, 18, 41, 16};  // (40, 18) .. (80, 33)
constexpr QRect MonthArea{155, 18, 26, 16}; // (155, 18) .. (180, 33)

// rfind with position 0 looks at the start of the token and nowhere else, so "ho" further inside a
// key does not count.
bool isHolidayKey(std::string_view token) { return token.rfind("ho", 0) == 0; }
bool isEntryKey(std::string_view token) { return token.rfind("sc", 0) == 0; }

// Splits the "|" separated tokens of one day and drops empty ones, so "ho1||sc2" gives two tokens
// and an empty string gives none. The loop ends because ExtractToken takes each token it returns
// off the front of rest.
std::vector<std::string> splitTokens(std::string_view tokens)
{
    std::vector<std::string> out;
    std::string rest(tokens);
    while (!rest.empty()) {
        std::string t = ExtractToken("|", rest);
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

int yearOf(double date) { return dt::decode(date).year; }

// Numbers outside 1 to 5 give an empty view, so RepeatText can insert the result without a check
// of its own.
std::string_view ordinalName(int n)
{
    static const char *const names[] = {"첫번째", "두번째", "세번째", "네번째", "다섯번째"};
    return n >= 1 && n <= 5 ? names[n - 1] : std::string_view();
}

// "월" .. "일" for the weekday numbers 1 = Monday .. 7 = Sunday.
std::string_view weekdayName(int weekday)
{
    // shortDayName counts from Sunday = 1, so Monday moves from 1 to 2 and Sunday wraps from 7 to
    // 1.
    return weekday >= 1 && weekday <= 7 ? dt::shortDayName(weekday % 7 + 1) : std::string_view();
}

// A 16 x 16 picture of a resource PNG on the cell colour, magenta left out.
QImage kindIcon(const std::string &name, const QColor &cell)
{
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(cell);
    const QImage png = KeyedPicture(name);
    if (png.isNull()) return icon;
    QPainter p(&icon);
    p.drawImage(0, 0, png);
    return icon;
}

// The pictures of a cell's tokens: the first as it is, every further one blended over it; faded
// towards white.
QImage cellIcons(const std::vector<std::string> &pictures, const QColor &cell)
{
    // A null icon marks that no picture has been taken yet. An empty list therefore returns a null
    // image, which the cell delegate leaves undrawn.
    QImage icon;
    for (const std::string &name : pictures) {
        const QImage one = kindIcon(name, cell);
        if (icon.isNull())
            icon = one;
        else
            BlendBitmaps(128, cell, icon, one);
    }
    if (!icon.isNull()) TintBitmap(16, 16, 220, cell, 255, icon);
    return icon;
}

// Draws the cells of the month grid from the items' own data: background, the pictures at
// (7, 2), the day number centred 2 pixels below the top; left and top edges in grey.
class DayCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        p->fillRect(r, index.data(Qt::BackgroundRole).value<QBrush>());
        p->setPen(TColorToQColor(EdgeColour));
        p->drawLine(r.topLeft(), r.topRight());
        p->drawLine(r.topLeft(), r.bottomLeft());
        const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
        if (!icon.isNull()) p->drawImage(r.left() + 7, r.top() + 2, icon);
        p->setFont(index.data(Qt::FontRole).value<QFont>());
        p->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
        // The number is drawn last so that it stays readable on top of the picture.
        p->drawText(QRect(r.left(), r.top() + 2, CellWidth, r.height() - 2), Qt::AlignHCenter | Qt::AlignTop,
                    index.data(Qt::DisplayRole).toString());
    }
};

// The picker's cells: highlighted when hot or selected, text centred.
class PickerDelegate : public QStyledItemDelegate {
public:
    // The delegate keeps a pointer to the hovered cell number and not a copy, so the owner only
    // changes that number and repaints. The pointer has to stay valid for as long as the picker is
    // painted.
    PickerDelegate(const int *hover, QObject *parent) : QStyledItemDelegate(parent), hover_(hover) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Row and column become the index 0 to 11 that showPicker and HgDateClick use as well; row
        // 2, column 1 is cell 9.
        const int cell = index.row() * 4 + index.column();
        const bool hot = cell == *hover_;
        const bool selected = option.state & QStyle::State_Selected;
        QColor back = Qt::white, fore = Qt::black;
        if (hot && selected) {
            back = option.palette.highlight().color();
            fore = option.palette.highlightedText().color();
        } else if (selected) {
            // White text would vanish on this near-white ground: the highlight colour instead.
            back = TColorToQColor(16710901);
            fore = option.palette.highlight().color();
        } else if (hot) {
            back = TColorToQColor(16771327);
            fore = TColorToQColor(8388863);
        }
        p->fillRect(option.rect, back);
        QFont f = UiFont(9, hot || selected);
        p->setFont(f);
        p->setPen(fore);
        p->drawText(option.rect, Qt::AlignCenter, index.data().toString());
    }

private:
    const int *hover_;
};

// The month grid: cell presses, double clicks and hovering reported by cell index.
class DayGrid : public QTableWidget {
public:
    // The handlers may be left empty; each event tests its handler before the call. The mouse
    // overrides do not call the base class, so a press does not move the table's own selection,
    // and the window sets the current cell itself in ShowMonth.
    std::function<void(int)> Click, DblClick, Hover;
    explicit DayGrid(QWidget *parent) : QTableWidget(6, 7, parent)
    {
        // Without tracking, moves would arrive only while a button is held, and hovering would go
        // unnoticed.
        setMouseTracking(true);
        horizontalHeader()->hide();
        verticalHeader()->hide();
        // The minimum is lowered before the sizes are set, because a header raises smaller
        // sections to its minimum and the cells would then no longer match CellWidth and
        // CellHeight.
        horizontalHeader()->setMinimumSectionSize(1);
        verticalHeader()->setMinimumSectionSize(1);
        for (int c = 0; c < 7; ++c) setColumnWidth(c, CellWidth);
        for (int r = 0; r < 6; ++r) setRowHeight(r, CellHeight);
        setShowGrid(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(7 * CellWidth, 6 * CellHeight);
        setItemDelegate(new DayCellDelegate(this));
    }
    // The cell under a point, clamped into the grid (the bottom and right edges belong to the last
    // row and column).
    static int cellAt(QPoint at)
    {
        // Moves with the button held can arrive from outside the grid, so both numbers are
        // clamped. A point at (100, 40) gives column 100 / 28 = 3 and row 40 / 19 = 2, which is
        // cell 17.
        const int col = std::clamp(at.x() / CellWidth, 0, 6);
        const int row = std::clamp(at.y() / CellHeight, 0, 5);
        return row * 7 + col;
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && Click) Click(cellAt(e->position().toPoint()));
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && DblClick) DblClick(cellAt(e->position().toPoint()));
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (Hover) Hover(cellAt(e->position().toPoint()));
    }
};

// The calendar picture: presses and hovering over the header reported in its coordinates.
class CalendarImage : public TImage {
public:
    std::function<void(QPoint)> Press, Move;
    explicit CalendarImage(QWidget *parent) : TImage(parent)
    {
        // Mouse events must reach this picture, so the attribute that would pass them on to the
        // widget below is switched off.
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setMouseTracking(true);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && Press) Press(e->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (Move) Move(e->position().toPoint());
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Plain parts

int WeekdayNumber(double Date)
{
    return (dt::dayOfWeek(Date) + 5) % 7 + 1;
}

// Computes where the month of Date lies in the grid, whose column 0 is Sunday. FirstOffset is the
// cell of the 1st and MonthEnd the cell after the last day, so the month is the half-open range
// between them. A 30-day month that begins on a Wednesday has FirstOffset 3 and MonthEnd 33.
MonthLayout LayoutMonth(double Date, double Today)
{
    const dt::Civil c = dt::decode(Date);
    const double first = *dt::encodeDate(c.year, c.month, 1);
    MonthLayout l;
    // The weekday number doubles as the cell index: Monday is column 1. A month that begins on a
    // Sunday gets 7 and not 0, so its 1st stands in the second row and the first row shows the
    // previous month.
    l.FirstOffset = WeekdayNumber(first);
    l.MonthEnd = dt::daysInMonth(c.year, c.month) + l.FirstOffset;
    const dt::Civil t = dt::decode(Today);
    // TodayCell is set only when today lies in the shown month; a today among the neighbouring
    // month's days in the grid is not marked.
    if (t.year == c.year && t.month == c.month) l.TodayCell = l.FirstOffset + t.day - 1;
    l.GridStart = dt::addDays(first, -l.FirstOffset);
    return l;
}

// Moves Date to another year and month and keeps its time of day. The day is cut to the length of
// the target month, so 31 January becomes 28 or 29 February. A year and month that cannot be
// encoded return Date unchanged.
double WithYearMonth(double Date, int Year, int Month)
{
    const dt::Civil c = dt::decode(dt::datePart(Date));
    const int day = std::min(c.day, dt::daysInMonth(Year, Month));
    const auto d = dt::encodeDate(Year, Month, day);
    return d ? *d + dt::timePart(Date) : Date;
}

// Counts in whole months from year 0, so steps across a year's end need no special case. January
// 2024 minus one month is 2024 * 12 + 0 - 1 = 24287, and that divides back into year 2023 and
// month 11 + 1 = 12.
double AddYearsMonths(double Date, int Years, int Months)
{
    const dt::Civil c = dt::decode(dt::datePart(Date));
    const int months = (c.year + Years) * 12 + (c.month - 1) + Months;
    return WithYearMonth(Date, months / 12, months % 12 + 1);
}

// Collects the token string of each grid cell from the year index files and leaves cells without a
// line empty. A grid can reach into a neighbouring year, so the year is worked out per cell and
// not once for the month.
CellTokenList ReadCellTokens(const CalendarData &Data, const std::string &Folder, double GridStart)
{
    std::map<int, std::map<int, std::string>> years; // year -> day of the year -> tokens
    // Each year is read once per call and then served from the map. The returned reference stays
    // valid when another year is added, since std::map does not move its elements.
    auto yearIndex = [&](int year) -> const std::map<int, std::string> & {
        auto found = years.find(year);
        if (found != years.end()) return found->second;
        const std::string file = YearIndexFile(Folder, year);
        // A missing index file is built on demand, which is how years other than the current one
        // come into being after the indexes were deleted. An existing file is taken as it is, so
        // whoever changes the data must delete or rebuild it first.
        if (!QFile::exists(QString::fromStdString(file))) BuildYearIndex(Data, year, Folder);
        std::map<int, std::string> days;
        for (auto &[day, tokens] : ReadYearIndex(file))
            days.emplace(day, tokens); // the first line of a day counts
        return years.emplace(year, std::move(days)).first->second;
    };
    CellTokenList cells;
    for (int i = 0; i < GridCells; ++i) {
        const double date = dt::addDays(GridStart, i);
        const int year = yearOf(date);
        // The index counts days from 1, hence the + 1: 1 January is day 1 and 1 February is day
        // 32.
        const int dayOfYear = int(dt::daysBetween(*dt::encodeDate(year, 1, 1), date)) + 1;
        const auto &days = yearIndex(year);
        if (auto it = days.find(dayOfYear); it != days.end()) cells[std::size_t(i)] = it->second;
    }
    return cells;
}

// Writes one "cell=key" line for each entry token, in cell order and therefore in date order,
// which the week summary and the search for the next entry rely on. Holidays are left out. An
// entry that covers several days gets a line for each cell it appears in.
std::vector<std::string> BuildDayList(const CellTokenList &Tokens)
{
    std::vector<std::string> list;
    for (int i = 0; i < GridCells; ++i)
        for (const std::string &t : splitTokens(Tokens[std::size_t(i)]))
            if (isEntryKey(t)) list.push_back(std::to_string(i) + "=" + t);
    return list;
}

// Takes a line of BuildDayList apart at the first "=". Cell and Key are written only on success; a
// missing "=", a number that cannot be read or a cell outside the grid returns false and leaves
// them as they were.
bool SplitDayLine(const std::string &Line, int &Cell, std::string &Key)
{
    const auto eq = Line.find('=');
    if (eq == std::string::npos) return false;
    std::int32_t cell = 0;
    if (!ParseWholeNumber(std::string_view(Line).substr(0, eq), cell) || cell < 0 || cell >= GridCells) return false;
    Cell = cell;
    Key = Line.substr(eq + 1);
    return true;
}

unsigned KindColour(int Kind)
{
    static const unsigned colours[] = {12713983, 10353150, 16752111, 15718243, HolidayColour};
    // Kinds run from 0 to 4, the last taking the holiday colour; other numbers fall back to white
    // instead of reading past the table.
    return Kind >= 0 && Kind <= 4 ? colours[Kind] : White;
}

// The highlight wins over any kind. A kind colour appears only when the cell holds exactly one
// token, because several entries could ask for different colours; such cells stay white, as do
// empty ones and those whose entry is not found.
unsigned CellBackground(const CalendarData &Data, const std::string &Tokens, bool Highlighted)
{
    if (Highlighted) return HighlightColour;
    const auto tokens = splitTokens(Tokens);
    if (tokens.size() != 1) return White;
    if (isHolidayKey(tokens[0])) return HolidayColour;
    const TScheduleItem *item = FindScheduleItem(Data, tokens[0]);
    return item ? KindColour(item->Kind) : White;
}

// The tests go from special to general, and their order matters. Days outside the month are
// handled first, so that they do not take the Sunday or Saturday colour, and today takes its own
// colour only while it is selected or hovered.
unsigned CellTextColour(int Cell, const MonthLayout &Layout, bool Selected)
{
    if (Cell < Layout.FirstOffset || Cell >= Layout.MonthEnd) return Selected ? White : 12895428;
    if (Cell == Layout.TodayCell && Selected) return 1938679;
    // The grid starts on a Sunday, so remainder 0 is the Sunday column and remainder 6 the
    // Saturday column.
    if (Cell % 7 == 0) return 3232206;
    if (Cell % 7 == 6) return 11962929;
    return 6645093;
}

// Loads a picture and makes its magenta pixels transparent. A picture that cannot be loaded gives
// a null image, which callers have to expect.
QImage KeyedPicture(const std::string &Name)
{
    QImage png;
    if (!LoadResourcePng(Name, png)) return {};
    // The format with an alpha channel is needed for the loop below: it reads the pixels as QRgb
    // values, and writing 0 makes one fully transparent instead of black.
    png = png.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < png.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(png.scanLine(y));
        // The mask drops the alpha byte, so magenta is recognised whatever its opacity.
        for (int x = 0; x < png.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFF00FF) line[x] = 0;
    }
    return png;
}

const char *KindPicture(int Kind)
{
    static const char *const names[] = {"IMAGE_WORK", "IMAGE_MEETING", "IMAGE_MEMORIAL", "IMAGE_MONEY"};
    // Holidays and unknown kinds share the last picture, so the result is never null.
    return Kind >= 0 && Kind <= 3 ? names[Kind] : "IMAGE_KOREA";
}

// Names the pictures for one cell. A single token whose entry is no longer found gives no picture.
// With several tokens each one gives a picture, and a token without an entry takes the holiday
// picture.
std::vector<std::string> CellPictures(const CalendarData &Data, const std::string &Tokens)
{
    const auto tokens = splitTokens(Tokens);
    std::vector<std::string> pictures;
    if (tokens.size() == 1) {
        // One token: a holiday, or an entry that is still in the schedule.
        if (isHolidayKey(tokens[0]))
            pictures.push_back(KindPicture(KindHoliday));
        else if (const TScheduleItem *item = FindScheduleItem(Data, tokens[0]))
            pictures.push_back(KindPicture(item->Kind));
        return pictures;
    }
    for (const std::string &t : tokens) {
        const TScheduleItem *item = isHolidayKey(t) ? nullptr : FindScheduleItem(Data, t);
        pictures.push_back(KindPicture(item ? item->Kind : KindHoliday));
    }
    return pictures;
}

// Collects the names for a cell's tokens in token order. An unknown holiday is passed over, while
// an unknown entry ends the list; updateStrip follows the same order and the same stop.
std::vector<std::string> CellNames(const CalendarData &Data, const std::string &Tokens)
{
    std::vector<std::string> names;
    for (const std::string &t : splitTokens(Tokens)) {
        if (isHolidayKey(t)) {
            THolidayItem h;
            if (FindHoliday(Data.HolidayTable, t, h)) names.push_back(h.Name.str());
            continue;
        }
        const TScheduleItem *item = FindScheduleItem(Data, t);
        if (!item) break;
        names.push_back(item->Title.str());
    }
    return names;
}

// Turns the repeat code into the text that follows a title. The number ranges carry the meaning:
// 11 and up is a weekday each week, 200 the last day of the month, 201 and up a fixed day, 301 and
// up the last such weekday, 311 and up the nth weekday. Smaller codes give an empty text.
std::string RepeatText(std::int32_t RepeatCode)
{
    const int code = RepeatCode;
    if (code >= 311) {
        // The tens hold the ordinal and the units the weekday: 323 gives (323 - 300) / 10 = 2 and
        // 323 % 10 = 3, the second Wednesday of the month.
        const int n = (code - 300) / 10;
        return "/그달의 " + std::string(ordinalName(n)) + " " + std::string(weekdayName(code % 10)) + "요일마다";
    }
    if (code >= 301 && code <= 310) return "/그달의 마지막 " + std::string(weekdayName(code - 300)) + "요일마다";
    // The day of the month is the distance from 200, so 215 stands for the 15th.
    if (code >= 201 && code <= 300) return "/그달의 " + std::to_string(code - 200) + "일마다";
    if (code == 200) return "/그달의 마지막 날마다";
    if (code >= 11 && code <= 199) return "/매주 " + std::string(weekdayName(code - 10)) + "요일마다";
    return {};
}

// Builds the detail text of one entry, one line per fact, leaving out what the entry does not
// have. The period line is for entries that span days and the time line for timed entries within
// one day; an untimed single day gets neither.
std::vector<std::string> EntryDetailLines(const TScheduleItem &Item, const std::string &Folder,
                                          const PersonLookup &People)
{
    std::vector<std::string> lines;
    const char *timed = "yyyy년 mm월 dd일 hh:nn";
    const char *untimed = "yyyy년 mm월 dd일";
    if (Item.SpanDays > 0) {
        const char *f = Item.UseTime ? timed : untimed;
        lines.push_back("기간: " + dt::formatDateTime(f, Item.Start) + " ~ " + dt::formatDateTime(f, Item.End));
    } else if (Item.UseTime) {
        lines.push_back("시간: " + dt::formatDateTime(timed, Item.Start) + " ~ " + dt::formatDateTime(timed, Item.End));
    }
    lines.push_back("일정: " + Item.Title.str() + (Item.IsLunar ? "(음력)" : "") + RepeatText(Item.RepeatCode));
    if (!Item.Place.str().empty()) lines.push_back("장소: " + Item.Place.str());
    if (Item.HasPeople) {
        std::string line = "참석자: ";
        bool first = true;
        // The attendees are kept outside the entry, in a file named after its key: one id per line
        // in code page 949, converted to UTF-8 before the split. BtnDelClick removes the same file
        // with the entry.
        QFile file(QString::fromStdString(Folder + "/" + Item.Key.str() + ".lst"));
        std::vector<std::string> ids;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            ids = text::splitLines(text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
        }
        // Blank lines and ids the look-up does not know are skipped. If nobody is found, or the
        // file cannot be opened, the line still appears with its label alone.
        for (const std::string &raw : ids) {
            const std::string id(TrimBlanks(raw));
            if (id.empty() || !People) continue;
            const auto person = People(id);
            if (!person) continue;
            // The mobile number is preferred and the other phone is the fallback; without either
            // the name stands alone.
            const std::string number = !person->Mobile.empty() ? person->Mobile : person->Phone;
            line += first ? "" : ", ";
            line += number.empty() ? person->Name + " " : person->Name + "(" + number + ") ";
            // Cleared only after a person has really been added, so skipped ids do not leave a
            // comma at the front.
            first = false;
        }
        lines.push_back(std::string(TrimBlanks(line)));
    }
    if (!Item.Memo.str().empty()) lines.push_back(Item.Memo.str());
    lines.push_back("만든 날짜: " + dt::formatDateTime("yyyy년 m월 d일 h시 n분", Item.Created) +
                    (Item.AlarmSms ? " (알람문자예약)" : ""));
    return lines;
}

// Makes the summary text of the next seven days, today included, and the alarms for today. Each
// day gets one heading before its first entry, which works because DayList is in date order.
// Holidays do not appear, since DayList holds no holiday tokens.
WeekSummary BuildWeekSummaryLines(const CalendarData &Data, const std::vector<std::string> &DayList,
                                  double GridStart, double Now)
{
    WeekSummary summary;
    const std::int64_t today = dt::dayNumber(Now);
    const int todayWeekday = WeekdayNumber(Now);
    // No day in the window has this number, so the first entry is sure to get a heading.
    std::int64_t headed = -1;
    for (const std::string &line : DayList) {
        int cell = 0;
        std::string key;
        if (!SplitDayLine(line, cell, key)) continue;
        const double date = dt::addDays(dt::datePart(GridStart), cell);
        const std::int64_t day = dt::dayNumber(date);
        // The window is today up to today + 6; a line for the same weekday next week is already
        // outside.
        if (day < today || day >= today + 7) continue;
        const TScheduleItem *item = FindScheduleItem(Data, key);
        if (!item) continue;
        if (day != headed) {
            headed = day;
            const std::int64_t ahead = day - today;
            if (ahead == 0)
                summary.Lines.push_back("[오늘]");
            else if (ahead == 1)
                summary.Lines.push_back("[내일]");
            else if (ahead == 2)
                summary.Lines.push_back("[모레]");
            else
                summary.Lines.push_back((WeekdayNumber(date) < todayWeekday ? "[다음주 " : "[이번주 ") +
                                        dt::formatDateTime("dddd", date) + "]");
        }
        std::string text;
        if (item->UseTime) {
            text = dt::formatDateTime("hh:nn", item->Start) + " " + item->Title.str();
            // The alarm is due one hour before the start and is noted only for an entry whose own
            // start date is today, while that moment still lies ahead. A start at 14:00 gives
            // 13:00; at 12:50 it is listed, at 13:05 no longer. The line has the form
            // "moment=key".
            const double alarm = dt::addMinutes(item->Start, -60);
            if (dt::dayNumber(item->Start) == today && Now < alarm)
                summary.Alarms.push_back(DayCountText(alarm) + "=" + item->Key.str());
        } else {
            text = item->Title.str();
        }
        if (!item->Place.str().empty()) text += ", 장소: " + item->Place.str();
        summary.Lines.push_back(text);
    }
    return summary;
}

// A single title is named in the question; for several their number is given instead, so the
// message stays short.
std::string DeleteQuestion(const std::vector<std::string> &Titles)
{
    if (Titles.size() == 1) return "'" + Titles[0] + " 일정'을 삭제하시겠습니까?";
    return "'일정 " + std::to_string(Titles.size()) + "개'를 삭제하시겠습니까?";
}

// Looks the entry up again by its key and works out its next time from Now. No value comes back
// when the entry has gone or has no next time, so the caller must be ready for an alarm without a
// target.
std::optional<TAlarmEntry> ScheduleAlarmEntry(const CalendarData &Data, const TSmsAlarmItem &Item,
                                              const std::string &Folder, double Now)
{
    const TScheduleItem *entry = FindScheduleItem(Data, Item.Key.str());
    if (!entry) return std::nullopt;
    const std::optional<double> next = NextAnniversaryTime(Data, *entry, Folder, Now);
    if (!next) return std::nullopt;
    return TAlarmEntry{*next, entry->UseTime, entry->Title.str(), entry->Place.str(), entry->Memo.str()};
}

// Gives the monitor a function that finds an entry by key at the moment of the call, so later
// edits and deletions are seen. It holds a reference to Data, which must live as long as the
// function is installed; the window's destructor takes it out again.
void InstallScheduleLookup(TMonitorState &Monitor, const CalendarData &Data)
{
    Monitor.FindScheduleItem = [&Data](const std::string &key) -> std::optional<TReminderEntry> {
        const TScheduleItem *item = FindScheduleItem(Data, key);
        if (!item) return std::nullopt;
        return TReminderEntry{item->Start, item->Title.str(), item->Place.str()};
    };
}

// ---------------------------------------------------------------------------------------------
// The window

TFrmSchedule::TFrmSchedule(TAppState &State, CalendarData &Data, std::string Folder, const dt::Clock *Clock,
                           QWidget *parent)
    : TSkinForm(parent), state_(State), data_(Data), folder_(std::move(Folder)), clock_(Clock)
{
    setObjectName("TFrmSchedule");
    setWindowTitle(QString::fromUtf8(Caption));
    setModal(false);
    buildControls();

    // The holidays and the schedule were loaded before the first stage; the indexes are renewed.
    QDir().mkpath(QString::fromStdString(folder_));
    // Old index files go before the current year is built and before ShowMonth reads them,
    // otherwise the grid could show the state of an earlier run.
    DeleteTmpFiles(folder_);
    BuildYearIndex(data_, yearOf(now()), folder_);
    state_.Monitor.AlarmList.clear();
    InstallScheduleLookup(state_.Monitor, data_);
    // This needs the controls from buildControls and the fresh index, so it comes after both.
    ShowMonth(0, 0, now());
    move(10, 5);
}

TFrmSchedule::~TFrmSchedule()
{
    // The reminders wait from now on; the look-up must not outlive the window's owner's data.
    state_.Monitor.FindScheduleItem = nullptr;
    // dirty_ is still set when the last save failed, so the changes get one more chance here.
    if (dirty_) save();
    DeleteTmpFiles(folder_);
}

// The time comes from the given clock if there is one and from the system otherwise. Date logic in
// this class should ask here, so that one clock decides what today is.
double TFrmSchedule::now() const
{
    return clock_ ? clock_->now() : dt::now();
}

// Takes over the callbacks and sets the buttons to match. Without an editor, adding and editing
// are disabled and a hint says why; editing also needs at least one entry in the list. Calling it
// again replaces the whole set.
void TFrmSchedule::SetParts(Parts parts)
{
    parts_ = std::move(parts);
    const bool editor = bool(parts_.EditScheduleEntry);
    const QString hint = editor ? QString() : QString::fromUtf8("일정 편집기가 아직 없습니다.");
    BtnAdd->setEnabled(editor);
    BtnAdd->setToolTip(hint);
    BtnEdit->setToolTip(hint);
    BtnEdit->setEnabled(editor && !dayList_.empty());
}

// Creates the controls once, from the constructor. The order counts in places: the grid and the
// picker are children of the calendar picture, the tick column needs both the list and the check
// box, and SetParts needs the buttons.
void TFrmSchedule::buildControls()
{
    setFixedSize(635, 269);
    // The panel skin instead of the caption skin.
    QImage back;
    DrawPanelSkin(back, 635, 269, TColorToQColor(8092548), TColorToQColor(WindowColour));
    {
        // The close button's white cross needs a dark ground on the light panel.
        QPainter p(&back);
        p.fillRect(635 - CloseButtonRight - 3, ButtonTop - 3, 17, 17, TColorToQColor(8092548));
    }
    ImgBack->SetPicture(back);
    AddSkinButtons(CloseButton);
    if (TSkinForm::BtnClose) TSkinForm::BtnClose->OnClick = [this] { BtnCloseClick(); };

    auto *title = new QLabel(QString::fromUtf8(Caption), this);
    title->setObjectName("LblTitle");
    title->setFont(UiFont(9, true));
    title->setGeometry(245, 6, 200, 18);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);

    ImgDay = new TImage(this);
    ImgDay->setObjectName("ImgDay");
    ImgDay->setGeometry(12, 6, StripWidth, StripHeight);
    strip_ = QImage(StripWidth, StripHeight, QImage::Format_RGB32);
    strip_.fill(TColorToQColor(WindowColour));
    ImgDay->SetPicture(strip_);

    auto *cal = new CalendarImage(this);
    ImgCal = cal;
    ImgCal->setObjectName("ImgCal");
    ImgCal->setGeometry(8, 28, 225, 216);
    cal->Press = [this](QPoint at) { ImgCalMouseDown(at); };
    cal->Move = [this, cal](QPoint at) {
        // While the picker is open a press on the header just closes it, so the hand cursor is not
        // offered.
        if (!PnlSelect->isHidden()) return;
        const bool hot = YearArea.contains(at) || MonthArea.contains(at);
        cal->setCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
    };

    auto *grid = new DayGrid(ImgCal);
    SgDate = grid;
    SgDate->setObjectName("SgDate");
    SgDate->move(GridOrigin);
    grid->Click = [this](int cell) { SgDateClick(cell); };
    grid->DblClick = [this](int cell) { SgDateDblClick(cell); };
    grid->Hover = [this](int cell) { SgDateMouseMove(cell); };
    // The cells need items from the start, because paintCell fills existing items and skips a cell
    // without one.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c) SgDate->setItem(r, c, new QTableWidgetItem);

    auto navButton = [this](const char *name, const char *text, QRect at) {
        auto *b = new QPushButton(QString::fromUtf8(text), ImgCal);
        b->setObjectName(name);
        b->setGeometry(at);
        b->setFlat(true);
        b->setFont(UiFont(8));
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    // The calendar picture has the places of the year steps at its upper right (two squares, one
    // above the other), of the month steps beside the month and of "오늘" at its lower left.
    BtnPrevYear = navButton("BtnPrevYear", "▲", QRect(205, 9, 17, 13));
    BtnNextYear = navButton("BtnNextYear", "▼", QRect(205, 25, 17, 13));
    BtnPrevMonth = navButton("BtnPrevMonth", "◀", QRect(136, 18, 13, 15));
    BtnNextMonth = navButton("BtnNextMonth", "▶", QRect(188, 18, 13, 15));
    BtnToday = navButton("BtnToday", "오늘", QRect(15, 183, 41, 17));
    connect(BtnPrevYear, &QPushButton::clicked, this, [this] { ShowMonth(-1, 0, shownDate_); });
    connect(BtnNextYear, &QPushButton::clicked, this, [this] { ShowMonth(1, 0, shownDate_); });
    connect(BtnPrevMonth, &QPushButton::clicked, this, [this] { ShowMonth(0, -1, shownDate_); });
    connect(BtnNextMonth, &QPushButton::clicked, this, [this] { ShowMonth(0, 1, shownDate_); });
    connect(BtnToday, &QPushButton::clicked, this, [this] { ShowMonth(0, 0, now()); });

    PnlSelect = new QWidget(ImgCal);
    PnlSelect->setObjectName("PnlSelect");
    PnlSelect->setGeometry(3, 38, 160, 78);
    PnlSelect->hide();
    HgDate = new QTableWidget(3, 4, PnlSelect);
    HgDate->setObjectName("HgDate");
    HgDate->horizontalHeader()->hide();
    HgDate->verticalHeader()->hide();
    HgDate->setShowGrid(false);
    HgDate->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HgDate->setSelectionMode(QAbstractItemView::SingleSelection);
    HgDate->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HgDate->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HgDate->setMouseTracking(true);
    HgDate->setGeometry(0, 0, 160, 78);
    for (int c = 0; c < 4; ++c) HgDate->setColumnWidth(c, 40);
    for (int r = 0; r < 3; ++r) HgDate->setRowHeight(r, 26);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) HgDate->setItem(r, c, new QTableWidgetItem);
    // The delegate watches pickerHover_, which the cellEntered handler below changes. The repaint
    // of the whole viewport clears the old hot cell along with drawing the new one.
    HgDate->setItemDelegate(new PickerDelegate(&pickerHover_, HgDate));
    connect(HgDate, &QTableWidget::cellEntered, this, [this](int r, int c) {
        pickerHover_ = r * 4 + c;
        HgDate->viewport()->update();
    });
    connect(HgDate, &QTableWidget::cellClicked, this, [this](int r, int c) { HgDateClick(r * 4 + c); });

    HygDays = new THyperGrid(this);
    HygDays->setObjectName("HygDays");
    HygDays->setGeometry(240, 28, 388, 120);
    HygDays->SetColCount(5);
    HygDays->SetFixedCols(1);
    HygDays->SetRowSelect(true);
    HygDays->SetCells(0, 0, " ");
    HygDays->SetCells(1, 0, "알람");
    HygDays->SetCells(2, 0, "날짜");
    HygDays->SetCells(3, 0, "할일/약속/기념일");
    HygDays->SetCells(4, 0, "장소");
    HygDays->SetColWidths(0, 28);
    HygDays->SetColWidths(1, 34);
    HygDays->SetColWidths(2, 76);
    HygDays->SetColWidths(3, 150);
    HygDays->SetColWidths(4, 90);
    HygDays->SetRowCount(2);
    HygDays->OnFixedCellClick = [this](int col, int row) { HygDaysFixedCellClick(col, row); };
    // Draws the columns that hold more than text and returns true for those; false leaves the cell
    // to the grid. Row 0 is the heading, so row r belongs to dayList_[r - 1], and the blank row of
    // an empty list fails the range test.
    HygDays->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool selected) {
        if (row < 1 || row > int(dayList_.size())) return false;
        int cell = 0;
        std::string key;
        if (!SplitDayLine(dayList_[std::size_t(row - 1)], cell, key)) return false;
        const TScheduleItem *item = FindScheduleItem(data_, key);
        if (col == 0) return ticks_.Draw(p, col, row, r);
        if (col == 1) {
            p.fillRect(r, selected ? palette().highlight() : QBrush(Qt::white));
            QImage alarm;
            if (item && item->AlarmSms && LoadResourceImage(resources::Kind::GIF, "IMAGE_ALARM", alarm))
                p.drawImage(r.left() + 7, r.top() + 5, alarm);
            return true;
        }
        if (col == 3 && item) {
            p.fillRect(r, selected ? palette().highlight() : QBrush(TColorToQColor(16709886)));
            QImage png;
            if (LoadResourcePng(KindPicture(item->Kind), png)) p.drawImage(r.left() + 2, r.top() + 5, png);
            QString title = QString::fromStdString(item->Title.str());
            p.setFont(UiFont(9, selected));
            // The title starts 20 pixels in, to the right of the kind picture, and is shortened to
            // the remaining width less a small margin.
            FitText(p.fontMetrics(), r.width() - 23, title);
            p.setPen(selected ? palette().highlightedText().color() : QColor(Qt::black));
            p.drawText(QRect(r.left() + 20, r.top() + 5, r.width() - 20, r.height() - 5), Qt::AlignLeft | Qt::AlignTop, title);
            return true;
        }
        return false;
    };
    connect(HygDays, &QTableWidget::cellClicked, this, [this](int, int) { HygDaysClick(); });
    connect(HygDays, &QTableWidget::cellDoubleClicked, this, [this](int, int) { HygDaysDblClick(); });

    MmWeekly = new QTextEdit(this);
    MmWeekly->setObjectName("MmWeekly");
    MmWeekly->setReadOnly(true);
    MmWeekly->setGeometry(240, 152, 388, 84);

    CheckAll = new QCheckBox(QString::fromUtf8("전체"), this);
    CheckAll->setObjectName("CheckAll");
    CheckAll->setGeometry(244, 240, 60, 22);
    connect(CheckAll, &QCheckBox::clicked, this, [this] { CheckAllClick(); });
    // The drawing and click handlers reach ticks_ through the window, so it may be set after them,
    // as long as that happens before the list is first painted or filled.
    ticks_ = TickColumn(HygDays, CheckAll);

    auto button = [this](const char *name, const char *text, const char *glyph, int x) {
        auto *b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(name);
        QImage g;
        // The first letter of glyph tells the resource kind and the rest is the name: "PIMAGE_ADD"
        // loads the PNG "IMAGE_ADD" and "GIMAGE_CLOCK" the GIF "IMAGE_CLOCK". If loading fails the
        // button keeps its text alone.
        if (LoadResourceImage(glyph[0] == 'G' ? resources::Kind::GIF : resources::Kind::PNG, glyph + 1, g))
            b->setIcon(QPixmap::fromImage(g));
        b->setGeometry(x, 239, 74, 24);
        return b;
    };
    BtnAdd = button("BtnAdd", "추가", "PIMAGE_ADD", 318);
    BtnEdit = button("BtnEdit", "수정", "PIMAGE_EDIT", 396);
    BtnDel = button("BtnDel", "삭제", "PIMAGE_TRASH", 474);
    BtnNow = button("BtnNow", "이번주", "GIMAGE_CLOCK", 552);
    connect(BtnAdd, &QPushButton::clicked, this, [this] { BtnAddClick(); });
    connect(BtnEdit, &QPushButton::clicked, this, [this] { BtnEditClick(); });
    connect(BtnDel, &QPushButton::clicked, this, [this] { BtnDelClick(); });
    connect(BtnNow, &QPushButton::clicked, this, [this] { BtnNowClick(); });
    // An empty set of callbacks starts the window with adding and editing disabled, until the
    // owner supplies the real ones.
    SetParts({});

    TmrDate = new QTimer(this);
    TmrDate->setObjectName("TmrDate");
    // Checking once a minute is enough to notice midnight. The ticks have no effect until the
    // first summary has set summaryDate_.
    TmrDate->setInterval(60 * 1000);
    connect(TmrDate, &QTimer::timeout, this, [this] { CheckDateChange(); });
    TmrDate->start();
}

// Moves the given date by years and months and rebuilds everything that depends on the month. The
// members are filled in the order of their dependence: the layout gives GridStart, that gives the
// tokens, and these give the list. Painting follows, because it reads all of them.
void TFrmSchedule::ShowMonth(int Years, int Months, double Date)
{
    hidePicker();
    Date = dt::datePart(Date);
    // Showing the same date again would only repeat the work and lose the ticks in the list. The
    // callers here step years or months but not both, so a sum of 0 means no step. A shownDate_ of
    // 0 forces a rebuild, which BuildWeekSummary uses.
    if (Years + Months == 0 && Date == shownDate_ && shownDate_ != 0) return;
    Date = AddYearsMonths(Date, Years, Months);

    layout_ = LayoutMonth(Date, now());
    cellTokens_ = ReadCellTokens(data_, folder_, layout_.GridStart);
    dayList_ = BuildDayList(cellTokens_);
    shownDate_ = Date;
    // The hover mark moves to the chosen day; its old cell number would otherwise highlight an
    // unrelated day of the new month.
    hoverCell_ = int(dt::daysBetween(layout_.GridStart, Date));
    SgDate->setCurrentCell(hoverCell_ / 7, hoverCell_ % 7);
    paintCells();
    paintHeader();
    RefreshDayList();
}

// The cell is derived from the date and not stored, so it cannot disagree with shownDate_ as long
// as layout_ belongs to the same month.
int TFrmSchedule::selectedCell() const
{
    return int(dt::daysBetween(layout_.GridStart, shownDate_));
}

// Writes the look of one cell into its table item, from which DayCellDelegate draws. A cell number
// outside the grid is ignored, so callers may pass a previous hover cell without checking it.
void TFrmSchedule::paintCell(int Cell)
{
    if (Cell < 0 || Cell >= GridCells) return;
    QTableWidgetItem *item = SgDate->item(Cell / 7, Cell % 7);
    if (!item) return;
    const std::string &tokens = cellTokens_[std::size_t(Cell)];
    // Hovering counts as selection for the colours. Today gets the highlighted background as well,
    // but not the selected text colour.
    const bool selected = Cell == selectedCell() || Cell == hoverCell_;
    const bool highlighted = selected || Cell == layout_.TodayCell;
    const QColor back = TColorToQColor(CellBackground(data_, tokens, highlighted));
    item->setText(QString::number(dt::decode(dt::addDays(layout_.GridStart, Cell)).day));
    item->setBackground(back);
    item->setForeground(TColorToQColor(CellTextColour(Cell, layout_, selected)));
    item->setFont(UiFont(9, Cell == layout_.TodayCell || !tokens.empty()));
    item->setData(Qt::UserRole, QString::fromStdString(tokens));
    // The pictures are blended on the cell's own background, so they have to be made again
    // whenever the highlight changes.
    item->setData(Qt::DecorationRole, tokens.empty() ? QImage() : cellIcons(CellPictures(data_, tokens), back));
}

void TFrmSchedule::paintCells()
{
    for (int i = 0; i < GridCells; ++i) paintCell(i);
}

// Draws year, month and full date into a fresh copy of the calendar picture each time, so no text
// of the previous month remains. If the resource is missing, a white picture of the same size
// takes its place and the dates still show.
void TFrmSchedule::paintHeader()
{
    QImage picture;
    if (!LoadResourceImage(resources::Kind::PNG, "IMAGE_SCHEDULE", picture)) {
        picture = QImage(225, 216, QImage::Format_RGB32);
        picture.fill(Qt::white);
    }
    // The loop below writes the pixels as 32-bit values, which needs this format whatever the
    // resource was stored in.
    picture = picture.convertToFormat(QImage::Format_RGB32);
    // The magenta of the two top rows takes the window's colour.
    for (int y = 0; y < std::min(2, picture.height()); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFF00FF) line[x] = TColorToQColor(WindowColour).rgb();
    }
    QPainter p(&picture);
    p.fillRect(2, 8, 200, 30, Qt::white);
    QFont font = UiFont(CaptionFontSize, true);
    p.setFont(font);
    p.setPen(TColorToQColor(2254322));
    const dt::Civil c = dt::decode(shownDate_);
    char year[16];
    std::snprintf(year, sizeof year, "%.4d년", c.year);
    const QString yearText = QString::fromUtf8(year);
    const QFontMetrics m(font);
    p.drawText(42, 18 + m.ascent(), yearText);
    p.fillRect(m.horizontalAdvance(yearText) + 45, 18, 38, 15, Qt::white);
    p.setPen(TColorToQColor(7368816));
    p.drawText(QRect(149, 18, 39, m.height()), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromStdString(std::to_string(c.month) + "월"));
    p.setPen(TColorToQColor(9685));
    p.setBrush(Qt::NoBrush);
    p.drawRect(63, 182, 147, 18);
    font.setBold(false);
    p.setFont(font);
    p.setPen(TColorToQColor(4408135));
    const std::string day = dt::formatDateTime("yyyy년 m월 d일", shownDate_) + " " + dt::formatDateTime("dddd", shownDate_);
    p.drawText(QRect(64, 183, 146, 17), Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(day));
    // The painter has to let go of the picture before it is handed on.
    p.end();
    ImgCal->SetPicture(picture);
}

bool TFrmSchedule::Ticked(int Row) const
{
    return ticks_.Ticked(Row);
}

// Fills the text columns of one list row; list index 0 is grid row 1, below the heading. If the
// entry cannot be found, the title and place are emptied, so nothing from an earlier list remains.
void TFrmSchedule::fillDayRow(int Index)
{
    const int row = Index + 1;
    int cell = 0;
    std::string key;
    if (!SplitDayLine(dayList_[std::size_t(Index)], cell, key)) return;
    HygDays->SetCells(2, row, dt::formatDateTime("yyyy.mm.dd", dt::addDays(layout_.GridStart, cell)));
    const TScheduleItem *item = FindScheduleItem(data_, key);
    HygDays->SetCells(3, row, item ? item->Title.str() : std::string());
    HygDays->SetCells(4, row, item ? item->Place.str() : std::string());
}

// Fills the list from dayList_ and picks the entry to show: the first one today or later, or else
// the first of the list. With entries on cells 4, 12 and 20 and today on cell 12, index 1 is
// picked, which is grid row 2.
void TFrmSchedule::RefreshDayList()
{
    MmWeekly->clear();
    ticks_.Reset(dayList_.size());
    // One row stays below the heading even for an empty list, and it is blanked in the next line
    // because no entry may come to overwrite it.
    HygDays->SetRowCount(int(std::max<std::size_t>(1, dayList_.size())) + 1);
    for (int c = 1; c < 5; ++c) HygDays->SetCells(c, 1, "");
    for (std::size_t i = 0; i < dayList_.size(); ++i) fillDayRow(int(i));

    shownEntry_ = -1;
    const std::int64_t today = dt::dayNumber(now());
    bool upcoming = false;
    for (std::size_t i = 0; i < dayList_.size(); ++i) {
        int cell = 0;
        std::string key;
        if (SplitDayLine(dayList_[i], cell, key) && dt::dayNumber(layout_.GridStart) + cell >= today) {
            shownEntry_ = int(i);
            upcoming = true;
            break;
        }
    }
    if (shownEntry_ < 0 && !dayList_.empty()) shownEntry_ = 0;
    if (shownEntry_ >= 0) {
        HygDays->ScrollRowIntoView(shownEntry_ + 1);
        HygDays->SetRow(shownEntry_ + 1);
        ShowEntryDetails(shownEntry_);
        // Only an entry still to come is ticked in advance. A past one is shown but not ticked, so
        // the delete button does not act on it without a choice by the user.
        if (upcoming) ticks_.Set(shownEntry_ + 1, true);
    }
    BtnDel->setEnabled(!dayList_.empty());
    BtnEdit->setEnabled(!dayList_.empty() && parts_.EditScheduleEntry);
    fitDayColumns();
    HygDays->viewport()->update();
}

void TFrmSchedule::fitDayColumns()
{
    // The title column takes what the others leave of the grid's inside, less a needed scroll bar.
    int others = 0;
    for (int c = 0; c < HygDays->ColCount(); ++c)
        if (c != 3) others += HygDays->ColWidths(c);
    SetGridColWidth(HygDays, 1, 3, HygDays->width() - 2 * HygDays->frameWidth() - others);
}

// Shows the details of one list entry. The text is cleared first, so an index out of range or an
// entry that is gone leaves the box empty; shownEntry_ changes only when an entry was found.
void TFrmSchedule::ShowEntryDetails(int Index)
{
    MmWeekly->clear();
    if (Index < 0 || Index >= int(dayList_.size())) return;
    int cell = 0;
    std::string key;
    if (!SplitDayLine(dayList_[std::size_t(Index)], cell, key)) return;
    const TScheduleItem *item = FindScheduleItem(data_, key);
    if (!item) return;
    shownEntry_ = Index;
    std::string text;
    for (const std::string &line : EntryDetailLines(*item, folder_, parts_.People)) {
        if (!text.empty()) text += "\n";
        text += line;
    }
    MmWeekly->setPlainText(QString::fromStdString(text));
    // Keeps the start of a long text in view.
    MmWeekly->moveCursor(QTextCursor::Start);
}

// Goes back to today, rebuilds the grid and derives the summary and today's alarms from it. The
// result says whether there were entries, not whether the popup appeared, and BtnNowClick uses it
// for its message.
bool TFrmSchedule::BuildWeekSummary(bool ShowPopup)
{
    // The grid of today, rebuilt: the list may have changed.
    shownDate_ = 0;
    ShowMonth(0, 0, now());
    const WeekSummary summary = BuildWeekSummaryLines(data_, dayList_, layout_.GridStart, now());
    // The alarms replace the former list and are in place before the next stage is announced
    // below.
    state_.Monitor.AlarmList = summary.Alarms;
    summaryDate_ = dt::datePart(now());
    const bool any = !summary.Lines.empty();
    // The tests stand in this order so that the popup is called only when it is wanted, has lines
    // and exists. If it is not shown during the schedule stage, the start-up is moved on from
    // here.
    const bool shown = ShowPopup && any && parts_.ShowWeekPopup && parts_.ShowWeekPopup(summary.Lines);
    if (!shown && state_.Monitor.Stage == TStartupStage::Schedule) {
        // The main window's sequencer moves on to the first evaluation.
        messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), WM_NEXT_STAGE);
    }
    return any;
}

// Renews the summary after midnight, without a popup. summaryDate_ is 0 until the first summary,
// and nothing is done before that. The renewal also takes the grid back to the new today.
void TFrmSchedule::CheckDateChange()
{
    if (summaryDate_ != 0 && dt::datePart(now()) != summaryDate_) BuildWeekSummary(false);
}

bool TFrmSchedule::BtnNowClick()
{
    if (BuildWeekSummary(true)) return true;
    MessageBox::show(Caption, "오늘 등록된 일정이 없습니다.", MessageBox::Icon::Information, MessageBox::Buttons::Ok, this);
    return false;
}

// Writes the schedule and keeps dirty_ set when that fails, so that the destructor tries again.
// The data in memory stays as it is, and the user sees the error text.
bool TFrmSchedule::save()
{
    std::string error;
    dirty_ = !SaveScheduleList(data_, folder_, &error);
    if (dirty_)
        MessageBox::show(Caption, "일정을 저장할 수 없습니다.\n" + error, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    return !dirty_;
}

// Brings the files and the view in line with changed data. The index must be rebuilt before the
// summary, because the summary refreshes the grid from the index files. Only the current year is
// built here; ReadCellTokens adds another year when its file is missing.
void TFrmSchedule::afterChange()
{
    DeleteTmpFiles(folder_);
    BuildYearIndex(data_, yearOf(now()), folder_);
    BuildWeekSummary(false);
}

// Saves, refreshes and then goes to the edited entry if it lies ahead. A converted lunar date
// above 0 takes precedence over the entry's own start. For a target no later than today's midnight
// the grid stays on today, where afterChange has put it.
void TFrmSchedule::RefreshAfterEdit(const TScheduleItem &Item)
{
    save();
    afterChange();
    const double lunar = parts_.LastLunarConversion ? parts_.LastLunarConversion() : 0;
    const double target = lunar > 0 ? lunar : Item.Start;
    if (target > dt::datePart(now())) {
        const double day = dt::datePart(target);
        ShowMonth(0, 0, day);
        // The cell is worked out from the layout that ShowMonth has just set; the layout of the
        // earlier month would give a wrong cell.
        SgDateClick(int(dt::daysBetween(layout_.GridStart, day)));
    }
}

// A null entry asks the editor for a new one. When it returns true, the new entry is expected at
// the end of ScheduleList, so an editor must append there.
void TFrmSchedule::BtnAddClick()
{
    if (!parts_.EditScheduleEntry) return;
    if (parts_.CloseCalendarView) parts_.CloseCalendarView();
    const QPoint at = BtnAdd->mapToGlobal(QPoint(-210, 25));
    if (!parts_.EditScheduleEntry(nullptr, shownDate_, at) || data_.ScheduleList.empty()) return;
    // RefreshAfterEdit works on a copy, so it does not depend on the list element while saving and
    // rebuilding.
    const TScheduleItem added = *data_.ScheduleList.back();
    RefreshAfterEdit(added);
}

// Edits the first ticked row or, with nothing ticked, the current one. The editor gets a pointer
// into the schedule and changes the entry in place; false means there is nothing to save or
// refresh.
void TFrmSchedule::BtnEditClick()
{
    if (!parts_.EditScheduleEntry || dayList_.empty()) return;
    if (parts_.CloseCalendarView) parts_.CloseCalendarView();
    const auto ticked = ticks_.Rows();
    const int row = ticked.empty() ? HygDays->Row() : ticked.front();
    if (row < 1 || row > int(dayList_.size())) return;
    int cell = 0;
    std::string key;
    if (!SplitDayLine(dayList_[std::size_t(row - 1)], cell, key)) return;
    TScheduleItem *item = FindScheduleItem(data_, key);
    if (!item) return;
    const QPoint at = BtnAdd->mapToGlobal(QPoint(-210, 25));
    if (!parts_.EditScheduleEntry(item, shownDate_, at)) return;
    const TScheduleItem edited = *item;
    RefreshAfterEdit(edited);
}

void TFrmSchedule::HygDaysDblClick()
{
    if (!BtnEdit->isEnabled()) return;
    const int row = HygDays->Row();
    // BtnEditClick prefers ticked rows over the current one, so the other ticks are removed first;
    // otherwise the double click could open a different entry.
    ticks_.ClearAll();
    ticks_.Set(row, true);
    BtnEditClick();
}

// Deletes the ticked entries after a question; any answer but Yes changes nothing. The entry
// itself is removed, not a single day of it, so the other days of a repeated entry disappear with
// it once the list is rebuilt.
void TFrmSchedule::BtnDelClick()
{
    const auto rows = ticks_.Rows();
    if (rows.empty()) return;
    std::vector<std::string> titles;
    for (int row : rows) titles.push_back(HygDays->CellText(3, row));
    if (MessageBox::show(Caption, DeleteQuestion(titles), MessageBox::Icon::Question, MessageBox::Buttons::YesNoCancel,
                         this) != MessageBox::Button::Yes)
        return;
    // From the last row to the first, so that erasing does not shift the rows still to come. With
    // rows 2 and 5 ticked, index 4 goes first and index 1 still names the right line. rows is a
    // copy and is not touched by ticks_.Erase.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        const std::size_t index = std::size_t(*r - 1);
        int cell = 0;
        std::string key;
        if (index < dayList_.size() && SplitDayLine(dayList_[index], cell, key)) {
            auto found = std::find_if(data_.ScheduleList.begin(), data_.ScheduleList.end(),
                                      [&](const auto &item) { return item->Key == key; });
            // A weekly entry listed on several rows is gone after its first one.
            if (found != data_.ScheduleList.end()) {
                // The alarm and the attendee file hang on the key and are removed while the entry
                // can still be read.
                if (parts_.RemoveScheduleAlarm) parts_.RemoveScheduleAlarm(key);
                if ((*found)->HasPeople) QFile::remove(QString::fromStdString(folder_ + "/" + key + ".lst"));
                data_.ScheduleList.erase(found);
            }
            dayList_.erase(dayList_.begin() + std::ptrdiff_t(index));
        }
        ticks_.Erase(*r);
    }
    save();
    afterChange();
    CheckAll->setChecked(false);
    // setChecked does not send the clicked signal, so the handler is called directly to bring the
    // ticks in line with the box.
    CheckAllClick();
}

// Closing only hides the window, so its state and its minute timer live on. The main window learns
// of it through the posted message, and Qt listeners through the signal.
void TFrmSchedule::BtnCloseClick()
{
    hide();
    messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), WM_SCHEDULE_CLOSED);
    emit scheduleClosed();
}

void TFrmSchedule::CheckAllClick()
{
    ticks_.ApplyAll();
}

void TFrmSchedule::HygDaysClick()
{
    ShowEntryDetails(HygDays->Row() - 1);
}

void TFrmSchedule::HygDaysFixedCellClick(int Col, int Row)
{
    ticks_.FixedCellClick(Col, Row);
}

// Selects a day, which may switch the month, and then its first entry in the list. Days of the
// neighbouring months stop after the switch, because Cell counts in the old grid and means another
// date in the new one.
void TFrmSchedule::SgDateClick(int Cell)
{
    if (Cell < 0 || Cell >= GridCells) return;
    // ShowMonth replaces layout_ and cellTokens_, so what is needed of the old grid is copied
    // before the call.
    const MonthLayout before = layout_;
    const std::string tokens = cellTokens_[std::size_t(Cell)];
    ShowMonth(0, 0, dt::addDays(before.GridStart, Cell));
    if (Cell < before.FirstOffset || Cell >= before.MonthEnd) return;
    // The first entry of the day (a holiday token may come before it).
    std::string first;
    for (const std::string &t : splitTokens(tokens))
        if (isEntryKey(t)) {
            first = t;
            break;
        }
    if (first.empty()) return;
    // The line is put together exactly as BuildDayList writes it, so a plain comparison finds the
    // row; the cell number tells apart the days of an entry listed more than once.
    const std::string line = std::to_string(Cell) + "=" + first;
    const auto found = std::find(dayList_.begin(), dayList_.end(), line);
    if (found == dayList_.end()) return;
    const int row = int(found - dayList_.begin()) + 1;
    ticks_.ClearAll();
    HygDays->SetRow(row);
    ticks_.Set(row, true);
    ShowEntryDetails(row - 1);
}

// Opens the first entry of the cell for editing, or the editor for a new entry when the day has
// none. The new entry gets shownDate_, which the first press of the double click has already set.
void TFrmSchedule::SgDateDblClick(int Cell)
{
    // The "=" belongs to the prefix, so cell 3 does not match a line of cell 31.
    const std::string prefix = std::to_string(Cell) + "=";
    for (std::size_t i = 0; i < dayList_.size(); ++i)
        if (dayList_[i].rfind(prefix, 0) == 0) {
            ticks_.ClearAll();
            HygDays->SetRow(int(i) + 1);
            ticks_.Set(int(i) + 1, true);
            BtnEditClick();
            return;
        }
    if (BtnAdd->isEnabled()) BtnAddClick();
}

void TFrmSchedule::SgDateMouseMove(int Cell)
{
    if (Cell < 0 || Cell >= GridCells) return;
    const int before = hoverCell_;
    // Set before the repaint, because paintCell compares with hoverCell_; the old cell would
    // otherwise be drawn highlighted again.
    hoverCell_ = Cell;
    paintCell(before);
    paintCell(Cell);
    updateStrip(Cell);
}

// Shows the pictures and names of the hovered day in the strip above the calendar. The strip is
// cleared first, so a day without tokens leaves it blank. An entry that is not found ends the row,
// as in CellNames.
void TFrmSchedule::updateStrip(int Cell)
{
    strip_.fill(TColorToQColor(WindowColour));
    const std::string &tokens = cellTokens_[std::size_t(Cell)];
    QPainter p(&strip_);
    int x = 0;
    std::vector<std::string> names;
    for (const std::string &t : splitTokens(tokens)) {
        std::string picture;
        if (isHolidayKey(t)) {
            THolidayItem h;
            if (FindHoliday(data_.HolidayTable, t, h)) names.push_back(h.Name.str());
            picture = KindPicture(KindHoliday);
        } else {
            const TScheduleItem *item = FindScheduleItem(data_, t);
            if (!item) break;
            names.push_back(item->Title.str());
            picture = KindPicture(item->Kind);
        }
        QImage png;
        if (LoadResourcePng(picture, png)) p.drawImage(x, 2, png);
        // Each picture takes 18 pixels, and x ends up where the names begin: after two pictures
        // the text starts at 36 and has 185 - 36 = 149 pixels left.
        x += 18;
    }
    if (!names.empty()) {
        std::string joined;
        for (const std::string &n : names) joined += (joined.empty() ? "" : ", ") + n;
        QFont font = UiFont(CaptionFontSize);
        p.setFont(font);
        QString text = QString::fromStdString(joined);
        FitText(QFontMetrics(font), StripWidth - x, text);
        p.setPen(TColorToQColor(2106256));
        p.drawText(QRect(x, 0, StripWidth - x, StripHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    p.end();
    ImgDay->SetPicture(strip_);
}

void TFrmSchedule::hidePicker()
{
    if (PnlSelect) PnlSelect->hide();
}

// Fills the twelve cells with years or months, marks the shown one and opens the panel below the
// header. pickerYears_ and pickerFirst_ are kept so that HgDateClick can turn a cell back into a
// value.
void TFrmSchedule::showPicker(bool years)
{
    pickerYears_ = years;
    const dt::Civil shown = dt::decode(shownDate_);
    const int thisYear = yearOf(now());
    if (years) {
        // The range always contains the shown year. With 2024 as the current year, 2026 gives 2015
        // to 2026 and 2021 gives 2013 to 2024, while 2010 gives 2005 to 2016 with the shown year
        // in the sixth cell.
        if (shown.year >= thisYear)
            pickerFirst_ = shown.year - 11;
        else if (shown.year >= thisYear - 5)
            pickerFirst_ = thisYear - 11;
        else
            pickerFirst_ = shown.year - 5;
    } else {
        pickerFirst_ = 0;
    }
    int selected = 0;
    for (int i = 0; i < 12; ++i) {
        const int value = years ? pickerFirst_ + i : i + 1;
        HgDate->item(i / 4, i % 4)->setText(QString::fromStdString(std::to_string(value) + (years ? "년" : "월")));
        if (value == (years ? shown.year : shown.month)) selected = i;
    }
    // No cell is hot until the mouse enters one; the number from the last opening would otherwise
    // still be highlighted.
    pickerHover_ = -1;
    HgDate->setCurrentCell(selected / 4, selected % 4);
    // Years need wider cells than months.
    const int cellWidth = years ? 50 : 38;
    for (int c = 0; c < 4; ++c) HgDate->setColumnWidth(c, cellWidth);
    HgDate->setFixedSize(4 * cellWidth, 3 * 26);
    PnlSelect->setFixedSize(HgDate->size());
    PnlSelect->move(years ? 3 : 65, 38);
    PnlSelect->show();
    PnlSelect->raise();
}

// With the picker open, a press anywhere on the picture closes it and does nothing else, so
// pressing the year again does not reopen it at once.
void TFrmSchedule::ImgCalMouseDown(QPoint At)
{
    if (!PnlSelect->isHidden()) {
        hidePicker();
        return;
    }
    if (YearArea.contains(At))
        showPicker(true);
    else if (MonthArea.contains(At))
        showPicker(false);
}

// Keeps the part that was not picked and lets WithYearMonth shorten the day: 29 February with a
// common year picked becomes the 28th. ShowMonth closes the picker, even when the same date was
// picked.
void TFrmSchedule::HgDateClick(int Cell)
{
    if (PnlSelect->isHidden() || Cell < 0 || Cell >= 12) return;
    const dt::Civil shown = dt::decode(shownDate_);
    const double picked = pickerYears_ ? WithYearMonth(shownDate_, pickerFirst_ + Cell, shown.month)
                                       : WithYearMonth(shownDate_, shown.year, Cell + 1);
    ShowMonth(0, 0, picked);
}

void TFrmSchedule::showEvent(QShowEvent *event)
{
    TSkinForm::showEvent(event);
    // The summary opens by itself only the first time; showing the window again after it was
    // closed leaves it as it was.
    if (firstShown_) return;
    firstShown_ = true;
    // The week's summary comes once the window is on the screen.
    QTimer::singleShot(0, this, [this] { BtnNowClick(); });
}

void TFrmSchedule::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through reject, which closes an open picker first and the window only on the
    // next press.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    TSkinForm::keyPressEvent(event);
}

void TFrmSchedule::reject()
{
    if (!PnlSelect->isHidden())
        hidePicker();
    else
        BtnCloseClick();
}

// Passes no clock, so the window runs on system time. With a parent, Qt deletes the window
// together with it; without one the caller has to.
TFrmSchedule *CreateScheduleWindow(TAppState &State, CalendarData &Data, QWidget *parent)
{
    return new TFrmSchedule(State, Data, ScheduleFolder(), nullptr, parent);
}
