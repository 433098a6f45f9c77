// The schedule window: the month's layout, the cells of the grid, the day list and the details,
// the coming week with its reminders, deleting, and what the window tells the main window.

#include "calendar/schedule.h"

#include "calendar/dayindex.h"
#include "controls/HyperGrid.h"
#include "core/appstate.h"
#include "core/data.h"
#include "core/skin.h"
#include "core/messageids.h"
#include "fakes/find_child.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>

namespace {

// A moment is a double: whole days plus the time as a fraction of a day, so 15:00 adds 0.625. Both
// encoders return an optional that is read unchecked, so tests have to pass real dates and times.
double date(int y, int m, int d, int hh = 0, int nn = 0)
{
    return *dt::encodeDate(y, m, d) + *dt::encodeTime(hh, nn);
}

std::string ymd(double v) { return dt::formatDateTime("yyyy-mm-dd", v); }

// The minutes also decide the kind of entry: 0 makes one without a time whose end equals its
// start. The list holds pointers, so the returned reference stays good while more entries are
// added, until that entry is removed.
TScheduleItem &addEntry(CalendarData &data, const std::string &key, double start, int kind, int code,
                        const std::string &title, const std::string &place = {}, int minutes = 0)
{
    auto item = std::make_unique<TScheduleItem>();
    item->Key = key;
    // A fixed creation time, because the detail texts print it and the tests compare those texts
    // word for word.
    item->Created = date(2024, 1, 1, 12);
    item->Start = start;
    item->End = dt::addMinutes(start, minutes);
    item->UseTime = minutes > 0;
    item->Kind = kind;
    item->RepeatCode = code;
    item->Title = title;
    item->Place = place;
    data.ScheduleList.push_back(std::move(item));
    return *data.ScheduleList.back();
}

std::string readBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    // The marker keeps a missing file apart from an empty one. The delete test relies on this, as
    // it expects schedule.dat to exist with nothing in it.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), std::size_t(b.size()));
}

// Handling one event can post another, for example a layout change after a show. Several rounds
// let such chains settle before a test looks at the window.
void processEvents()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

} // namespace

TEST(ScheduleMonth, LayoutOfTheGrid)
{
    // The first two numbers are cell indices in a grid of six weeks that begin on Sunday.
    // FirstOffset is the cell of the 1st and MonthEnd is one past the last day: 1 March 2025 is a
    // Saturday, so 6 and 6 + 31 = 37.
    struct Case {
        int year, month;
        int first, monthEnd;
        const char *gridStart;
    };
    const Case cases[] = {
        {2026, 2, 7, 35, "2026-01-25"}, // begins on a Sunday: the first row is January's
        {2025, 9, 1, 31, "2025-08-31"},
        {2025, 3, 6, 37, "2025-02-23"},
        {2025, 12, 1, 32, "2025-11-30"},
    };
    for (const Case &c : cases) {
        // The 15th is passed to show that any day of the month gives the same layout. The "today"
        // of 2000 lies outside all four grids, hence TodayCell -1 below.
        const MonthLayout l = LayoutMonth(date(c.year, c.month, 15), date(2000, 1, 1));
        EXPECT_EQ(l.FirstOffset, c.first) << c.year << "-" << c.month;
        EXPECT_EQ(l.MonthEnd, c.monthEnd) << c.year << "-" << c.month;
        EXPECT_EQ(ymd(l.GridStart), c.gridStart);
        EXPECT_EQ(l.TodayCell, -1);
    }
    const MonthLayout march = LayoutMonth(date(2025, 3, 1), date(2025, 3, 31, 9));
    // The 31st is 30 cells after the 1st, so 6 + 30 = 36. The 9:00 in the passed time must not
    // shift the cell.
    EXPECT_EQ(march.TodayCell, 36); // row 5, column 1
    EXPECT_EQ(ymd(dt::addDays(march.GridStart, 37)), "2025-04-01");
    // Cell 41 is the last of the 6 * 7 cells, and 41 days after 31 August is 11 October.
    EXPECT_EQ(ymd(dt::addDays(LayoutMonth(date(2025, 9, 1), 0).GridStart, 41)), "2025-10-11");

    // Moving by months and picking a month keep the day where the month has it.
    EXPECT_EQ(ymd(WithYearMonth(date(2024, 1, 31), 2024, 2)), "2024-02-29");
    EXPECT_EQ(ymd(WithYearMonth(date(2024, 2, 29), 2025, 2)), "2025-02-28");
    EXPECT_EQ(ymd(AddYearsMonths(date(2024, 3, 31), 0, -1)), "2024-02-29");
    EXPECT_EQ(ymd(AddYearsMonths(date(2024, 12, 15), 0, 1)), "2025-01-15");
    // Years and months are applied together and carry over: a year back from January 2025 is
    // January 2024, and a month before that is December 2023.
    EXPECT_EQ(ymd(AddYearsMonths(date(2025, 1, 15), -1, -1)), "2023-12-15");
}

TEST(ScheduleMonth, DecemberReadsTheNextYearsIndex)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = text::us(dir.path());
    CalendarData data;
    // The December 2025 grid starts on 30 November, so 5 January is 36 days on and falls in cell
    // 36. Its entry can only show if the tokens are read for 2026 as well.
    addEntry(data, "sc00001", date(2026, 1, 5), KindTodo, 0, "새해 할일");
    const MonthLayout l = LayoutMonth(date(2025, 12, 1), 0);
    const CellTokenList cells = ReadCellTokens(data, folder, l.GridStart);
    EXPECT_EQ(cells[36], "sc00001"); // Monday 5 January in the last row
    // Reading the tokens leaves an index file for the second year on disk, which is why the tests
    // work in a temporary folder.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(YearIndexFile(folder, 2026))));
    // A day list item is the cell number, an equals sign and the key. The window turns these items
    // into the rows of its list.
    EXPECT_EQ(BuildDayList(cells), std::vector<std::string>{"36=sc00001"});
}

// The calendar operations' look-up of an alarm's entry: the next occurrence and the texts.
TEST(ScheduleDetails, AlarmEntryOfAnItem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CalendarData data;
    TScheduleItem &card = addEntry(data, "sc00001", date(2025, 5, 6), KindPayment, 0, "카드대금");
    card.Memo = "결제";
    TSmsAlarmItem alarm;
    alarm.Key = "sc00001";
    const auto entry = ScheduleAlarmEntry(data, alarm, text::us(dir.path()), date(2025, 4, 20, 10));
    ASSERT_TRUE(entry);
    // The entry has no time of its own, so 09:00 on its day stands in for it. UseTime stays false,
    // which tells the caller that this hour was not set by the user.
    EXPECT_EQ(dt::formatDateTime("yyyy-mm-dd hh:nn", entry->NextTime), "2025-05-06 09:00");
    EXPECT_FALSE(entry->UseTime);
    EXPECT_EQ(entry->Title, "카드대금");
    EXPECT_EQ(entry->Memo, "결제");
    // An entry that is gone has none.
    alarm.Key = "sc00009";
    EXPECT_FALSE(ScheduleAlarmEntry(data, alarm, text::us(dir.path()), date(2025, 4, 20, 10)));
}

TEST(ScheduleDetails, RepeatTextsAndDetailLines)
{
    // The codes are read by their digits. From 311 to 357 style values, 322 is week 2 and weekday
    // 2 (Tuesday), while 305 has week 0 for the last Friday. 17 is weekday 7, Sunday; 231 is day
    // 31 and 200 the last day. Weekdays count from Monday = 1, unlike the cells of the grid.
    const std::pair<int, const char *> repeats[] = {
        {322, "/그달의 두번째 화요일마다"}, {17, "/매주 일요일마다"},      {305, "/그달의 마지막 금요일마다"},
        {231, "/그달의 31일마다"},          {200, "/그달의 마지막 날마다"}, {0, ""},
        {1, ""},                            {351, "/그달의 다섯번째 월요일마다"},
    };
    for (const auto &[code, text] : repeats) EXPECT_EQ(RepeatText(code), text) << code;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CalendarData data;
    TScheduleItem &item = addEntry(data, "sc00002", date(2025, 3, 10, 15), KindMeeting, 322, "치과", "강남역", 60);
    item.Memo = "검진";
    item.AlarmSms = true;
    const std::vector<std::string> expected = {
        "시간: 2025년 03월 10일 15:00 ~ 2025년 03월 10일 16:00", "일정: 치과/그달의 두번째 화요일마다", "장소: 강남역", "검진",
        "만든 날짜: 2024년 1월 1일 12시 0분 (알람문자예약)"};
    // The empty look-up will do here because this entry has no people, and so there is nobody to
    // find.
    EXPECT_EQ(EntryDetailLines(item, text::us(dir.path()), {}), expected);

    // A lunar entry over days, with people from the address book.
    TScheduleItem lunar = item;
    lunar.IsLunar = true;
    lunar.UseTime = false;
    lunar.RepeatCode = 1;
    // Without a time the first line becomes a period of plain dates. The end set below is two days
    // after the start and agrees with this span.
    lunar.SpanDays = 2;
    lunar.End = date(2025, 3, 12);
    // An empty place and memo leave out their lines altogether instead of printing bare labels.
    lunar.Place = "";
    lunar.Memo = "";
    lunar.AlarmSms = false;
    // The flag makes the text read the people from a file named after the entry's key, here
    // sc00002.lst in the given folder.
    lunar.HasPeople = true;
    QFile lst(dir.filePath("sc00002.lst"));
    ASSERT_TRUE(lst.open(QIODevice::WriteOnly));
    // One id to a line. pe00009 is unknown to the look-up below and is dropped without leaving a
    // gap, while the others keep the order of the file.
    lst.write("pe00001\r\npe00002\r\npe00009\r\npe00003\r\n");
    // Closing flushes the text to disk; the detail lines read the file by its path later on.
    lst.close();
    const PersonLookup people = [](const std::string &id) -> std::optional<SchedulePerson> {
        // The three people cover the choice of number: the first of the two if there is one, else
        // the second, else the name without brackets.
        if (id == "pe00001") return SchedulePerson{"김철수", "010-1234-5678", "02-111-2222"};
        if (id == "pe00002") return SchedulePerson{"이영희", "", "02-333-4444"};
        if (id == "pe00003") return SchedulePerson{"박민수", "", ""};
        return std::nullopt;
    };
    const std::vector<std::string> lunarLines = {
        "기간: 2025년 03월 10일 ~ 2025년 03월 12일", "일정: 치과(음력)",
        "참석자: 김철수(010-1234-5678) , 이영희(02-333-4444) , 박민수", "만든 날짜: 2024년 1월 1일 12시 0분"};
    EXPECT_EQ(EntryDetailLines(lunar, text::us(dir.path()), people), lunarLines);

    // One title is quoted in the question. From several, only their number is named.
    EXPECT_EQ(DeleteQuestion({"치과"}), "'치과 일정'을 삭제하시겠습니까?");
    EXPECT_EQ(DeleteQuestion({"a", "b", "c"}), "'일정 3개'를 삭제하시겠습니까?");
}

namespace {

// The week of Wednesday 2026-03-04: today 15:00 at a place, tomorrow, Saturday, next Monday, and
// one a week ahead that is left out.
struct WeekFixture {
    QTemporaryDir dir;
    CalendarData data;
    std::string folder() const { return text::us(dir.path()); }
    WeekFixture()
    {
        addEntry(data, "sc00001", date(2026, 3, 4, 15), KindMeeting, 0, "치과", "강남역", 60);
        addEntry(data, "sc00002", date(2026, 3, 5), KindTodo, 0, "보고서");
        addEntry(data, "sc00003", date(2026, 3, 7), KindTodo, 0, "등산");
        addEntry(data, "sc00004", date(2026, 3, 9), KindTodo, 0, "회의");
        // Wednesday the 11th is seven days after the 4th and so just past the end of the list. It
        // tests the outer edge of the week.
        addEntry(data, "sc00005", date(2026, 3, 11), KindTodo, 0, "X");
        // A weekly timed entry stored on another day: listed, but no reminder.
        addEntry(data, "sc00006", date(2026, 2, 25, 18), KindTodo, 13, "요가", "", 60);
    }
    // Takes the same route for any moment: month layout, cell tokens, day list, then the summary.
    // The one value passed as now fixes both the month that is read and the day the headings are
    // counted from.
    WeekSummary at(double now)
    {
        const MonthLayout l = LayoutMonth(now, now);
        return BuildWeekSummaryLines(data, BuildDayList(ReadCellTokens(data, folder(), l.GridStart)), l.GridStart, now);
    }
};

} // namespace

TEST(ScheduleWeek, HeadsTheDaysAndArmsTodaysReminders)
{
    WeekFixture f;
    ASSERT_TRUE(f.dir.isValid());
    const WeekSummary before = f.at(date(2026, 3, 4, 10));
    // Wednesday a week on is today + 7: the list runs to today + 6.
    const std::vector<std::string> lines = {"[오늘]", "15:00 치과, 장소: 강남역", "18:00 요가", "[내일]", "보고서",
                                            "[이번주 토요일]", "등산", "[다음주 월요일]", "회의"};
    EXPECT_EQ(before.Lines, lines);
    // A reminder is the moment and the key. Day 46085 is 4 March 2026 and .5833333333 is 14/24, so
    // it rings at 14:00, one hour before the appointment. The yoga entry at 18:00 is listed but
    // not armed.
    EXPECT_EQ(before.Alarms, std::vector<std::string>{"46085.5833333333=sc00001"});

    // Built after 14:00 there is nothing ahead any more.
    EXPECT_TRUE(f.at(date(2026, 3, 4, 14, 1)).Alarms.empty());

    // On Friday: Thursday's entry has passed, Monday is next week's.
    const WeekSummary friday = f.at(date(2026, 3, 6, 8));
    ASSERT_GE(friday.Lines.size(), 4u);
    // Seen from Friday, Saturday is tomorrow, and that heading takes precedence over the one for
    // this week's Saturday.
    EXPECT_EQ(friday.Lines[0], "[내일]");
    EXPECT_EQ(friday.Lines[1], "등산");
    EXPECT_EQ(friday.Lines[2], "[다음주 월요일]");
}

namespace {

// Holds what the window refers to and builds the window on request, so a test can fill the data
// and set the clock before it. The declaration order matters: window is the last member and so is
// destroyed before the state, data and clock it works with.
class ScheduleWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        ASSERT_TRUE(dir.isValid());
        // A single holiday, 1 March, instead of the real table, so the cells hold nothing a test
        // did not put there.
        data.HolidayTable = ReadHolidayLines({"ho01=0|0|3/1|삼일절"});
        // The record of shown boxes and the prepared answer are shared by the whole test program,
        // so they are cleared before and after each test.
        MessageBox::reset();
    }
    void TearDown() override
    {
        // The window goes first, while the resource bundle it draws from is still open.
        window.reset();
        MessageBox::reset();
        resources::closeBundle();
    }
    std::string folder() const { return text::us(dir.path()); }
    std::string file(const std::string &name) const { return folder() + "/" + name; }
    // Called once a test has its entries in place, since the window reads them while it is built.
    TFrmSchedule &open()
    {
        window = std::make_unique<TFrmSchedule>(state, data, folder(), &clock);
        return *window;
    }
    // Turns a cell number into row and column of the 7-column table: cell 36 is row 5, column 1.
    QTableWidgetItem *cell(int index) { return fakes::child<QTableWidget>(*window, "SgDate")->item(index / 7, index % 7); }
    unsigned background(int index) { return QColorToTColor(cell(index)->background().color()); }
    unsigned foreground(int index) { return QColorToTColor(cell(index)->foreground().color()); }

    QTemporaryDir dir;
    TAppState state;
    CalendarData data;
    // Wednesday 5 March 2025, 10:00, which is cell 10 of its month. Time stands still unless a
    // test sets it, so "today" cannot change during a run.
    dt::ManualClock clock{date(2025, 3, 5, 10)};
    std::unique_ptr<TFrmSchedule> window;
};

// March 2025: the 1st is a Saturday holiday with an entry, a meeting on the 10th, a weekly
// memorial day on Thursdays.
void marchEntries(CalendarData &data)
{
    addEntry(data, "sc00001", date(2025, 3, 10, 15), KindMeeting, 0, "치과", "강남역", 60);
    addEntry(data, "sc00002", date(2025, 3, 1), KindTodo, 0, "대청소");
    // Stored on Thursday 2 January with the weekly code 14, this one entry fills the Thursday
    // cells 4, 11, 18, 25, 32 and 39 of the March grid, including those of February and April.
    addEntry(data, "sc00003", date(2025, 1, 2), KindMemorial, 14, "목요 모임");
}

} // namespace

TEST_F(ScheduleWindow, MonthGridShowsHolidaysAndEntriesInTheirCells)
{
    marchEntries(data);
    TFrmSchedule &w = open();
    EXPECT_EQ(ymd(w.GridStart()), "2025-02-23");
    // The list holds entries only: cell 6 also has a holiday, but just sc00002 appears for it. A
    // weekly entry takes one row for each day it falls on, which makes eight rows out of three
    // entries.
    EXPECT_EQ(w.DayList(), (std::vector<std::string>{"4=sc00003", "6=sc00002", "11=sc00003", "15=sc00001",
                                                     "18=sc00003", "25=sc00003", "32=sc00003", "39=sc00003"}));
    // Holidays come before entries in a cell's tokens, joined by a bar. The pictures and names
    // checked further down keep that order.
    EXPECT_EQ(w.CellTokens()[6], "ho01|sc00002");

    struct Cell {
        int index;
        const char *day;
        unsigned back, fore;
    };
    const Cell cells[] = {
        {0, "23", 16777215, 12895428},  // February: grey
        {4, "27", 16752111, 12895428},  // the weekly memorial day in February
        {6, "1", 16777215, 11962929},   // holiday and entry: white; Saturday
        {7, "2", 16777215, 3232206},    // Sunday
        {10, "5", 8835583, 1938679},    // today, selected
        {11, "6", 16752111, 6645093},   // the memorial day
        {15, "10", 10353150, 6645093},  // the meeting
        {39, "3", 16752111, 12895428},  // April
    };
    for (const Cell &c : cells) {
        EXPECT_EQ(cell(c.index)->text().toStdString(), c.day) << c.index;
        EXPECT_EQ(background(c.index), c.back) << c.index;
        EXPECT_EQ(foreground(c.index), c.fore) << c.index;
    }
    // Cell 6 has tokens and is drawn bold, while cell 12, the 7th, has none.
    EXPECT_TRUE(cell(6)->font().bold());
    EXPECT_FALSE(cell(12)->font().bold());
    EXPECT_FALSE(cell(6)->data(Qt::DecorationRole).value<QImage>().isNull());
    EXPECT_EQ(CellPictures(data, w.CellTokens()[6]), (std::vector<std::string>{"IMAGE_KOREA", "IMAGE_WORK"}));
    EXPECT_EQ(CellNames(data, w.CellTokens()[6]), (std::vector<std::string>{"삼일절", "대청소"}));
    // A holiday alone is drawn like kind 4.
    EXPECT_EQ(CellBackground(data, "ho01", false), 15790847u);

    // The day list: dates, titles, places; the first entry from today on is shown and ticked.
    auto *days = fakes::child<THyperGrid>(w, "HygDays");
    // Row 0 is the heading, so the eight items of the day list stand in rows 1 to 8 and
    // "15=sc00001", the fourth, is in row 4.
    ASSERT_EQ(days->RowCount(), 9);
    EXPECT_EQ(days->CellText(2, 4), "2025.03.10");
    EXPECT_EQ(days->CellText(3, 4), "치과");
    EXPECT_EQ(days->CellText(4, 4), "강남역");
    // Today is cell 10 and the first item from there on is "11=sc00003", the third in the list.
    // Row 1 has the same key but lies before today, so a tick belongs to a row and not to an
    // entry.
    EXPECT_TRUE(w.Ticked(3));
    EXPECT_FALSE(w.Ticked(1));
    EXPECT_EQ(fakes::child<QTextEdit>(w, "MmWeekly")->toPlainText().toStdString(),
              "일정: 목요 모임/매주 목요일마다\n만든 날짜: 2024년 1월 1일 12시 0분");

    // A click on the holiday's day picks its entry, though the holiday comes first.
    w.SgDateClick(6);
    EXPECT_EQ(ymd(w.ShownDate()), "2025-03-01");
    EXPECT_EQ(days->Row(), 2);
    EXPECT_TRUE(w.Ticked(2));
    // Choosing a day moves the tick: the row ticked at the start is cleared, so a later edit or
    // delete does not act on an entry from another day.
    EXPECT_FALSE(w.Ticked(3));

    // A day of the next month shows that month.
    w.SgDateClick(40);
    // Cell 40 is 40 days after 23 February. The window changes to April, whose 1st is a Tuesday,
    // hence the offset of 2.
    EXPECT_EQ(ymd(w.ShownDate()), "2025-04-04");
    EXPECT_EQ(w.Layout().FirstOffset, 2);

    w.ShowMonth(0, 0, date(2025, 3, 5));
    w.SgDateMouseMove(6);
    w.show();
    processEvents();
    // The picture is written only when the environment variable names a folder, so a normal run
    // leaves no files behind.
    if (const QByteArray shots = qgetenv("MIRELLON_SHOTS"); !shots.isEmpty())
        w.grab().save(QString::fromUtf8(shots) + "/schedule.png");
    w.hide();
}

TEST_F(ScheduleWindow, TheDayListsTitleColumnFillsTheListWithAndWithoutAScrollBar)
{
    marchEntries(data);
    TFrmSchedule &w = open();
    w.show();
    auto *days = fakes::child<THyperGrid>(w, "HygDays");
    // March 2025 lists eight entries, more than the list shows; November 2024 none.
    const struct {
        double month;
        bool scrolls;
    } cases[] = {{date(2025, 3, 5), true}, {date(2024, 11, 5), false}, {date(2025, 3, 5), true}};
    // The first month comes round again at the end, so the column has to give width back when the
    // scroll bar returns and not just take it when the bar goes.
    for (const auto &c : cases) {
        w.ShowMonth(0, 0, c.month);
        processEvents();
        // Makes sure the month really brings about the case it stands for; otherwise the width
        // check would compare the same situation three times.
        ASSERT_EQ(days->verticalScrollBar()->isVisible(), c.scrolls) << ymd(c.month);
        int columns = 0;
        for (int col = 0; col < days->ColCount(); ++col) columns += days->ColWidths(col);
        // The viewport's width leaves out the scroll bar. Equal sums mean no empty strip on the
        // right, and one pixel more would bring up the horizontal scroll bar checked next.
        EXPECT_EQ(columns, days->viewport()->width()) << ymd(c.month);
        EXPECT_FALSE(days->horizontalScrollBar()->isVisible()) << ymd(c.month);
    }
    w.hide();
}

TEST_F(ScheduleWindow, PickersAndTheBottomRow)
{
    // The clock is set before the window opens. The expected blocks of years below were chosen for
    // a today in 2026.
    clock.set(date(2026, 5, 1, 9));
    TFrmSchedule &w = open();
    auto *picker = fakes::child<QTableWidget>(w, "HgDate");
    // The picker shows twelve years, and the block has to hold the shown one: 2026 and 2030 come
    // last in theirs, while 2020 and 2000 come sixth.
    const std::pair<int, int> years[] = {{2026, 2015}, {2021, 2015}, {2020, 2015}, {2030, 2019}, {2000, 1995}};
    for (const auto &[shown, first] : years) {
        w.ShowMonth(0, 0, date(shown, 5, 1));
        w.ImgCalMouseDown(QPoint(50, 20));
        ASSERT_TRUE(fakes::child<QWidget>(w, "PnlSelect")->isVisibleTo(&w));
        EXPECT_EQ(picker->item(0, 0)->text().toStdString(), std::to_string(first) + "년") << shown;
        // The picker has three rows of four, so row 2, column 3 is the twelfth field and holds the
        // first year + 11.
        EXPECT_EQ(picker->item(2, 3)->text().toStdString(), std::to_string(first + 11) + "년") << shown;
        w.ImgCalMouseDown(QPoint(50, 20)); // a second press hides it
        EXPECT_FALSE(fakes::child<QWidget>(w, "PnlSelect")->isVisibleTo(&w));
    }
    if (const QByteArray shots = qgetenv("MIRELLON_SHOTS"); !shots.isEmpty()) {
        MessageBox::setNextAnswer(MessageBox::Button::Ok); // no entry this week
        w.show();
        processEvents();
        w.ImgCalMouseDown(QPoint(50, 20));
        w.grab().save(QString::fromUtf8(shots) + "/schedule-years.png");
        w.ImgCalMouseDown(QPoint(50, 20));
        w.hide();
    }
    // February picked while the 31st is shown: its last day.
    w.ShowMonth(0, 0, date(2024, 1, 31));
    // A press further to the right opens the same picker with months instead of years.
    w.ImgCalMouseDown(QPoint(160, 20));
    EXPECT_EQ(picker->item(0, 0)->text().toStdString(), "1월");
    // The picker counts its fields from 0, so 1 is February. Leap year 2024 keeps the 31st as the
    // 29th.
    w.HgDateClick(1);
    EXPECT_EQ(ymd(w.ShownDate()), "2024-02-29");
    w.ImgCalMouseDown(QPoint(50, 20));
    // With 2015 in field 0, 2024 is field 9 and one more gives 2025. The shown 29 February has no
    // match there and becomes the 28th.
    w.HgDateClick(2024 - 2015 + 1); // 2025
    EXPECT_EQ(ymd(w.ShownDate()), "2025-02-28");

    fakes::child<QPushButton>(w, "BtnNextMonth")->click();
    // The day moves on from the 28th, not from the 31st first shown: a day cut to fit a short
    // month is not remembered.
    EXPECT_EQ(ymd(w.ShownDate()), "2025-03-28");

    // A press on the grid's bottom right edge is the last cell, never one past the sixth row.
    auto *grid = fakes::child<QTableWidget>(w, "SgDate");
    // The width and height name the point just past the last pixel. Dividing it by the cell size
    // without a limit could give row 6 or column 7, outside the grid.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(grid->width(), grid->height()), grid->mapToGlobal(QPointF(0, 0)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The event goes to the viewport, where a Qt table receives its mouse presses. sendEvent
    // handles it before it returns, so no event round is needed.
    QCoreApplication::sendEvent(grid->viewport(), &press);
    EXPECT_EQ(ymd(w.ShownDate()), "2025-04-05"); // cell 41 of March 2025
}

TEST_F(ScheduleWindow, FirstShowingWithoutEntriesMovesTheStartUpOn)
{
    std::vector<unsigned> received;
    // Stands in for the main window: created under its class and title, it receives what the
    // schedule window sends and records the message numbers in order.
    messages::MessageWindow main(MainWindowClass, ProgramTitle, [&](unsigned msg, messages::WParam, messages::LParam) {
        received.push_back(msg);
        return messages::LResult(0);
    });
    state.Monitor.Stage = TStartupStage::Schedule;
    TFrmSchedule &w = open();
    EXPECT_EQ(state.Monitor.Stage, TStartupStage::Schedule); // nothing before it is shown
    // The answer is prepared before the window is shown, because the message box comes up as part
    // of the first showing.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    w.show();
    processEvents();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "오늘 등록된 일정이 없습니다.");
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Information);
    EXPECT_EQ(state.Monitor.Stage, TStartupStage::Schedule) << "the main window's sequencer moves the stage";
    // One message only: with nothing to list there is no popup to move the start-up on, so the
    // window asks for the next stage itself.
    EXPECT_EQ(received, std::vector<unsigned>{WM_NEXT_STAGE});

    // Hidden by its close button: the main window hears of it.
    fakes::child<QWidget>(w, "BtnClose");
    w.BtnCloseClick();
    processEvents();
    EXPECT_FALSE(w.isVisible());
    // Closing hides the window and adds just its own message; the request for the next stage is
    // not sent a second time.
    EXPECT_EQ(received, (std::vector<unsigned>{WM_NEXT_STAGE, WM_SCHEDULE_CLOSED}));
}

TEST_F(ScheduleWindow, WeekPopupWaitsAndRemindersFollowTheDate)
{
    clock.set(date(2026, 3, 4, 10));
    WeekFixture week;
    // The window reads the fixture's data, and each list owns its entries, so the entries are
    // copied one by one into new objects.
    for (auto &item : week.data.ScheduleList) data.ScheduleList.push_back(std::make_unique<TScheduleItem>(*item));
    state.Monitor.Stage = TStartupStage::Schedule;
    TFrmSchedule &w = open();
    std::vector<std::string> popup;
    TFrmSchedule::Parts parts;
    // Takes the place of the real popup and keeps the lines it was given. Returning true reports
    // that the popup was shown.
    parts.ShowWeekPopup = [&](const std::vector<std::string> &lines) {
        popup = lines;
        return true;
    };
    w.SetParts(parts);
    EXPECT_TRUE(w.BtnNowClick());
    ASSERT_FALSE(popup.empty());
    EXPECT_EQ(popup[1], "15:00 치과, 장소: 강남역");
    // The popup moves the start-up on when it closes; the window leaves the stage alone.
    EXPECT_EQ(state.Monitor.Stage, TStartupStage::Schedule);
    EXPECT_EQ(state.Monitor.AlarmList, std::vector<std::string>{"46085.5833333333=sc00001"});
    // The window puts this look-up into the shared state for the monitor to use. It is tested
    // first because calling an empty function object would throw.
    ASSERT_TRUE(state.Monitor.FindScheduleItem);
    const auto entry = state.Monitor.FindScheduleItem("sc00001");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Title, "치과");
    EXPECT_EQ(entry->Place, "강남역");
    EXPECT_FALSE(state.Monitor.FindScheduleItem("sc99999"));

    // Past midnight the reminders of the new day are armed without a click.
    data.ScheduleList.push_back(std::make_unique<TScheduleItem>());
    data.ScheduleList.back()->Key = "sc00007";
    data.ScheduleList.back()->Start = date(2026, 3, 5, 9);
    data.ScheduleList.back()->End = date(2026, 3, 5, 10);
    data.ScheduleList.back()->UseTime = true;
    data.ScheduleList.back()->Title = "아침 회의";
    // The new entry went into the list directly, past the window. Files worked out from the old
    // list are removed so that the next reading sees it.
    DeleteTmpFiles(folder());
    clock.set(date(2026, 3, 4, 23, 59));
    w.CheckDateChange();
    // At 23:59 the day is still the same and the check leaves the reminders alone, although the
    // list already holds a new entry.
    EXPECT_EQ(state.Monitor.AlarmList, std::vector<std::string>{"46085.5833333333=sc00001"});
    clock.set(date(2026, 3, 5, 0, 1));
    w.CheckDateChange();
    // The new day's list replaces the old one rather than adding to it. 46086.3333333333 is 5
    // March at 08:00, one hour before the 9:00 entry.
    EXPECT_EQ(state.Monitor.AlarmList, std::vector<std::string>{"46086.3333333333=sc00007"});
}

TEST_F(ScheduleWindow, DeletingAsksAndWritesAtOnce)
{
    marchEntries(data);
    data.ScheduleList[1]->HasPeople = true;
    // Puts all three entries on disk first, so the later search of schedule.dat shows a real
    // removal.
    ASSERT_TRUE(SaveScheduleList(data, folder()));
    QFile lst(QString::fromStdString(file("sc00002.lst")));
    ASSERT_TRUE(lst.open(QIODevice::WriteOnly));
    lst.close();
    std::vector<std::string> removedAlarms;
    TFrmSchedule &w = open();
    TFrmSchedule::Parts parts;
    // Records the keys in the order of removal. The test compares the whole list, so a key
    // reported twice would be noticed.
    parts.RemoveScheduleAlarm = [&](const std::string &key) { removedAlarms.push_back(key); };
    w.SetParts(parts);

    // Row 2 is "대청소" (its people list goes with it); row 3 (ticked from the start) is the weekly entry.
    w.HygDaysFixedCellClick(0, 3);
    // A click in column 0 flips the tick of its row. The weekly entry is ticked from the start and
    // has to be cleared, or it would be deleted along with row 2.
    ASSERT_FALSE(w.Ticked(3));
    w.HygDaysFixedCellClick(0, 2);
    MessageBox::setNextAnswer(MessageBox::Button::No);
    w.BtnDelClick();
    EXPECT_EQ(MessageBox::shown().back().text, "'대청소 일정'을 삭제하시겠습니까?");
    // Answering No leaves the list as it was; the tick stays too, as the second attempt needs no
    // new click.
    EXPECT_EQ(data.ScheduleList.size(), 3u);

    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    w.BtnDelClick();
    EXPECT_EQ(data.ScheduleList.size(), 2u);
    EXPECT_EQ(removedAlarms, std::vector<std::string>{"sc00002"});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file("sc00002.lst"))));
    EXPECT_EQ(readBytes(file("schedule.dat")).find("sc00002"), std::string::npos);
    // The holiday stays in the cell, because it comes from the holiday table and not from the
    // entry list.
    EXPECT_EQ(w.CellTokens()[6], "ho01");

    // Every row ticked: the weekly entry on six rows goes once.
    ASSERT_EQ(w.DayList().size(), 7u);
    // Ticks all seven rows: six of the weekly entry and one of the meeting.
    fakes::child<QCheckBox>(w, "CheckAll")->click();
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    w.BtnDelClick();
    // The question counts rows and not entries, so it says 7 although two entries are left.
    EXPECT_EQ(MessageBox::shown().back().text, "'일정 7개'를 삭제하시겠습니까?");
    // The weekly entry comes first because its row for cell 4 stands at the top. Its five further
    // rows add no more removals.
    EXPECT_EQ(removedAlarms, (std::vector<std::string>{"sc00002", "sc00003", "sc00001"}));
    EXPECT_TRUE(data.ScheduleList.empty());
    EXPECT_TRUE(w.DayList().empty());
    // The last entry gone: an empty file, written before the window goes.
    EXPECT_EQ(readBytes(file("schedule.dat")), "");
    // With an empty list there is nothing to act on, so the button goes dead.
    EXPECT_FALSE(fakes::child<QPushButton>(w, "BtnDel")->isEnabled());
}

TEST_F(ScheduleWindow, AddingThroughTheEditorIsSavedAtOnce)
{
    TFrmSchedule &w = open();
    auto *add = fakes::child<QPushButton>(w, "BtnAdd");
    auto *edit = fakes::child<QPushButton>(w, "BtnEdit");
    // Without the editor neither button is live, and they say why.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(add->toolTip().isEmpty());

    double askedFor = 0;
    TFrmSchedule::Parts parts;
    // One part serves both buttons: a null item asks for a new entry on the given day, otherwise
    // the entry is changed in place. The editor puts a new entry into the list itself, and true
    // tells the window to save and refresh.
    parts.EditScheduleEntry = [&](TScheduleItem *item, double day, QPoint) {
        askedFor = day;
        if (item) {
            item->Title = "치과 (변경)";
            return true;
        }
        addEntry(data, "sc00001", date(2025, 3, 20, 15), KindMeeting, 0, "치과", "", 60);
        return true;
    };
    w.SetParts(parts);
    // Handing over the editor makes the button live without opening the window again. This has to
    // hold first, since click() on a disabled button would do nothing.
    ASSERT_TRUE(add->isEnabled());
    add->click();
    // The editor is offered the day shown in the window, here the clock's today.
    EXPECT_EQ(ymd(askedFor), "2025-03-05");
    // On disk before any exit; the window shows the new entry's day.
    EXPECT_NE(readBytes(file("schedule.dat")).find("sc00001|"), std::string::npos);
    EXPECT_EQ(ymd(w.ShownDate()), "2025-03-20");
    // The 20th is 19 cells after the 1st in cell 6, so the entry is in cell 25.
    EXPECT_EQ(w.DayList(), std::vector<std::string>{"25=sc00001"});
    // The new entry is the selected one, so the edit button now has something to work on.
    ASSERT_TRUE(edit->isEnabled());
    edit->click();
    // The file is written in CP949, so its bytes are converted before they can match the Korean
    // text of this source.
    EXPECT_NE(text::fromCp949(readBytes(file("schedule.dat"))).find("치과 (변경)"), std::string::npos);
    EXPECT_EQ(fakes::child<THyperGrid>(w, "HygDays")->CellText(3, 1), "치과 (변경)");
}
