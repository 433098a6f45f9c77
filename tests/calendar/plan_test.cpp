// The schedule entry editor: repeat codes and their choices, the defaults of a date, the texts,
// the people, and what the editor stores and books when the user confirms.

#include "calendar/plan.h"

#include "calendar/dayindex.h"
#include "controls/HyperGrid.h"
#include "core/data.h"
#include "core/skin.h"
#include "fakes/find_child.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>

namespace {

// Gives a date-time as a day number whose fraction is the time of day. Both encoder results are
// dereferenced unchecked, so callers must pass a date and time that exist.
double date(int y, int m, int d, int hh = 0, int nn = 0)
{
    return *dt::encodeDate(y, m, d) + *dt::encodeTime(hh, nn);
}

// Moments are compared as text to the minute, which keeps rounding in the time fraction out of the
// expectations. Seconds are dropped, so two moments within one minute look equal.
std::string stamp(double v) { return dt::formatDateTime("yyyy-mm-dd hh:nn", v); }

// A file that cannot be opened yields a marker instead of an empty string, so a missing people
// list is told apart from an empty one. The file is opened without text translation, so the checks
// see the real CR LF line ends.
std::string readBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), std::size_t(b.size()));
}

// Here n counts copies, not bytes: each Hangul syllable is three bytes in these UTF-8 literals,
// while the editor's limits count it as two.
std::string repeated(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

} // namespace

// ---- plain parts ----

TEST(PlanRepeat, ChoicesAndCodes)
{
    // The choice's fields are repeat kind, weekday, ordinal and month day, all counted from 0,
    // with Monday as weekday 0. A weekly code is 10 + weekday + 1 and a month day code is 200 +
    // day + 1. A monthly weekday code is 300 + 10 * (ordinal + 1) + weekday + 1, so ordinal 1 and
    // weekday 1 give 322. "Last" puts 0 in the middle digit (301) or, for month days, is 200
    // itself.
    struct Case {
        RepeatChoice choice;
        int code;
    };
    const Case cases[] = {
        {{LoopOnce, 3, 1, 5}, 0},
        {{LoopYearly, 3, 1, 5}, 1},
        {{LoopWeekly, 0, 0, 0}, 11},           // 매주 월요일
        {{LoopWeekly, 6, 0, 0}, 17},           // 매주 일요일
        {{LoopMonthDay, 0, 0, 0}, 201},        // 01일
        {{LoopMonthDay, 0, 0, 30}, 231},       // 31일
        {{LoopMonthDay, 0, 0, MonthDayLast}, 200},
        {{LoopMonthWeek, 0, 0, 0}, 311},       // 첫번째 월요일
        {{LoopMonthWeek, 1, 1, 0}, 322},       // 두번째 화요일
        {{LoopMonthWeek, 6, 3, 0}, 347},       // 네번째 일요일
        {{LoopMonthWeek, 0, OrdLast, 0}, 301}, // 마지막 월요일
        {{LoopMonthWeek, 6, OrdLast, 0}, 307},
        {{LoopMonthWeek, 4, OrdFifth, 0}, 355}, // a fifth Friday, from a file of elsewhere
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RepeatCodeOf(c.choice), c.code);
        // The second argument supplies the fields that the code does not decide. The way back is
        // judged by its code, because two choices that differ only in such fields mean the same
        // rule.
        const RepeatChoice back = RepeatChoiceOf(c.code, c.choice);
        EXPECT_EQ(RepeatCodeOf(back), c.code) << c.code;
    }
    // Every code the schedule knows comes back as itself, whatever the combos held before.
    for (int code = 0; code <= 400; ++code) {
        // The range has gaps between the groups of codes; those numbers are no rule and have no
        // choice to come back to.
        if (!IsValidRepeatCode(code)) continue;
        EXPECT_EQ(RepeatCodeOf(RepeatChoiceOf(code, {LoopOnce, 2, 2, 9})), code);
    }
    // What a code does not decide stays as it was.
    const RepeatChoice weekly = RepeatChoiceOf(13, {LoopOnce, 0, 2, 9});
    // Code 13 decides only the kind and the weekday: 13 - 10 - 1 = 2, a Wednesday. Ordinal 2 and
    // month day 9 are taken over from the choice passed in.
    EXPECT_EQ(weekly, (RepeatChoice{LoopWeekly, 2, 2, 9}));
}

TEST(PlanRepeat, DefaultsOfADate)
{
    // The ordinal is (day - 1) / 7 up to the 28th and "last" from the 29th on. The 28th is the
    // month's last Friday as well as its fourth, and it still gets 3, the fourth.
    struct Case {
        int day;
        int ordinal;
    };
    // March 2025: the 1st is a Saturday.
    const Case cases[] = {{1, 0}, {7, 0}, {8, 1}, {28, 3}, {29, OrdLast}, {30, OrdLast}, {31, OrdLast}};
    for (const Case &c : cases) {
        const RepeatChoice r = RepeatDefaults(date(2025, 3, c.day), {LoopMonthWeek, 0, 0, 0});
        EXPECT_EQ(r.MonthOrd, c.ordinal) << c.day;
        // The month day is an index from 0, so the 31st gives 30.
        EXPECT_EQ(r.MonthDay, c.day - 1);
        EXPECT_EQ(r.Loop, LoopMonthWeek) << "the repeat itself is the user's";
    }
    // Sunday the 30th, monthly by weekday: the last Sunday.
    EXPECT_EQ(RepeatCodeOf(RepeatDefaults(date(2025, 3, 30), {LoopMonthWeek})), 307);
    EXPECT_EQ(RepeatDefaults(date(2025, 3, 10)).Week, 0); // Monday
}

TEST(PlanTexts, SmsAlarmMomentAndLunarMessage)
{
    // Lines are joined by CR LF with none at the end. An empty place or memo leaves out its whole
    // line, label included, as the next case shows.
    EXPECT_EQ(EntrySmsText(date(2025, 3, 10, 10), "회의", "본사", "안건"), "2025.03.10 10:00\r\n[회의]\r\n장소: 본사\r\n안건");
    EXPECT_EQ(EntrySmsText(date(2025, 3, 10, 9), "회의", "", ""), "2025.03.10 09:00\r\n[회의]");

    // The alarm comes one day before the entry. A timed entry uses its half-hour slot: 31 / 2 =
    // 15:30. An untimed one uses 09:00, and then both the slot and the 17:00 inside the date are
    // ignored. The second case also steps back over a month's end.
    EXPECT_EQ(stamp(AlarmMomentOf(date(2025, 3, 10), true, 31)), "2025-03-09 15:30");
    EXPECT_EQ(stamp(AlarmMomentOf(date(2025, 3, 1, 17), false, 31)), "2025-02-28 09:00");

    // The solar date names its year only when it differs from the lunar year: the 15th of month 8
    // stays within 2024, while the 20th of month 12 falls in January 2025.
    EXPECT_EQ(LunarConversionText(2024, 8, 15, date(2024, 9, 17)), "2024년의 음력 8월 15일은 '9월 17일'입니다.");
    EXPECT_EQ(LunarConversionText(2024, 12, 20, date(2025, 1, 19)), "2024년의 음력 12월 20일은 '2025년 1월 19일'입니다.");

    // One person is asked about by name, several by their number only.
    EXPECT_EQ(PeopleDeleteQuestion({"김철수"}), "'김철수' 님을 삭제하시겠습니까?");
    EXPECT_EQ(PeopleDeleteQuestion({"a", "b", "c"}), "'3명'을 삭제하시겠습니까?");
}

TEST(PlanPeople, RowsAndNameOrder)
{
    // A person lists id, name and mobile, then three more numbers. The row's phone is the first of
    // those three that is not empty, and the mobile never stands in for it. Dashes follow the area
    // code, two digits for 02 and three for 031.
    struct Case {
        PlanPerson person;
        PeopleRow row;
    };
    const Case cases[] = {
        {{"me00001", "김철수", "01012345678", "0212345678", "0311234567", "0299998888"},
         {"김철수", "02-1234-5678", "010-1234-5678"}},
        {{"me00002", "이영희", "", "", "0311234567", "0299998888"}, {"이영희", "031-123-4567", ""}},
        {{"me00003", "박", "01099998888", "", "", "0299998888"}, {"박", "02-9999-8888", "010-9999-8888"}},
    };
    for (const Case &c : cases) {
        const PeopleRow r = PeopleRowOf(c.person);
        EXPECT_EQ(r.Name, c.row.Name);
        EXPECT_EQ(r.Phone, c.row.Phone) << c.person.Name;
        EXPECT_EQ(r.Mobile, c.row.Mobile) << c.person.Name;
    }
    // Latin letters whatever their case, before Hangul in its own order.
    std::vector<PlanPerson> people;
    for (const char *name : {"이영희", "bob", "김철수", "Alice", "ALAN"}) people.push_back(PlanPerson{"", name, "", "", "", ""});
    // Only a negative result counts as "before", so equal names compare false both ways, as
    // std::sort requires.
    std::sort(people.begin(), people.end(), [](const auto &a, const auto &b) { return ComparePersonNames(a, b) < 0; });
    std::vector<std::string> names;
    for (const auto &p : people) names.push_back(p.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"ALAN", "Alice", "bob", "김철수", "이영희"}));
}

// ---- the form ----

class PlanForm : public ::testing::Test {
protected:
    // Every outside service of the form is replaced by a lambda that records its call in the
    // fixture and answers from a member. A test steers the form by changing those members and then
    // checks what was recorded.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder = text::us(dir_.path());
        store.Settings.CellPhone = "01055556666";
        store.Settings.AlarmInfo = true;
        // The persons are deliberately not in name order, so the sorting is the form's own work.
        // 박민수 has no mobile number, which the SMS cases rely on.
        persons = {{"me00002", "이영희", "01022223333", "", "", ""},
                   {"me00001", "김철수", "01012345678", "0212345678", "", ""},
                   {"me00003", "박민수", "", "0311234567", "", ""}};
        // The list is copied at the moment of the call, so a test can change persons and have the
        // next form see the change.
        parts.Persons = [this] { return persons; };
        parts.SmsAccountInUse = [this] { return smsAccount; };
        parts.ShowInfoSms = [this](QWidget *) { ++infoShown; };
        // The offered text is recorded before the answer overwrites it. With no answer set the
        // text goes back unchanged, as if the user had accepted it; an empty answer plays the
        // cancelled memo.
        parts.EditCallMemo = [this](QWidget *, QPoint, std::string &text, const std::string &caption) {
            memoText = text;
            memoCaption = caption;
            text = memoAnswer.value_or(text);
        };
        parts.SendPortalSms = [this](const std::vector<std::string> &to, const std::string &from,
                                     const std::string &text, double when, bool busy) {
            sent.push_back({to, from, text, when, busy});
            return true;
        };
        // The call is recorded before the throw, so armed counts attempts, not successful
        // bookings.
        parts.ArmScheduleAlarm = [this](TSmsAlarmItem &item) {
            armed.push_back(item.Key.str());
            armedEntry = item.Entry;
            if (armFails) throw std::runtime_error("서버 요청 실패: 500 - x");
        };
        // The record is really taken out of the store here, by its key. Tests that expect an empty
        // SmsAlarmList after a removal depend on this lambda doing the erasing.
        parts.RemoveScheduleAlarm = [this](const std::string &key) {
            removed.push_back(key);
            auto &list = store.SmsAlarmList;
            list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &a) { return a->Key == key; }),
                       list.end());
        };
        // The incoming range is recorded before the answer replaces it. Returning false plays a
        // cancelled dial and leaves the caller's values alone. The parameters run start, nextDay,
        // end, but Pick stores start, end, nextDay.
        parts.PickTime = [this](QWidget *, const std::string &title, int &start, bool &nextDay, int &end) {
            picks.push_back({title, start, end, nextDay});
            if (!pickAnswer) return false;
            start = pickAnswer->start;
            end = pickAnswer->end;
            nextDay = pickAnswer->nextDay;
            return true;
        };
        // This is "now" for every test that does not move the clock: 09:00, which is slot 18.
        clock.set(date(2025, 4, 20, 9));
    }
    // The form goes first, while the data and the store it works on still exist. The message box
    // record is shared by all tests and must be emptied, or the next test would count this one's
    // messages.
    void TearDown() override
    {
        form_.reset();
        MessageBox::reset();
    }

    // Each call replaces the form, so a reference from an earlier open() is dead afterwards, and
    // child() looks in the new form. The form is opened but not shown. A null item means a new
    // entry.
    TFrmPlan &open(TScheduleItem *item = nullptr, double day = 0, const std::string &title = {})
    {
        form_ = std::make_unique<TFrmPlan>(data, store, folder, parts, &clock);
        form_->Open(item, day, title);
        return *form_;
    }

    // The list owns the entry through a pointer, so the returned reference stays good while the
    // list grows and ends when the list is cleared. The key is taken as given; no check is made
    // for a duplicate.
    TScheduleItem &addEntry(const std::string &key, double start, double end, int code, bool timed = false)
    {
        auto item = std::make_unique<TScheduleItem>();
        item->Key = key;
        item->Created = date(2024, 1, 1, 12);
        item->Start = start;
        item->End = end;
        item->UseTime = timed;
        item->RepeatCode = code;
        item->Title = "치과";
        data.ScheduleList.push_back(std::move(item));
        return *data.ScheduleList.back();
    }

    template <class T>
    T *child(const char *name)
    {
        return fakes::child<T>(*form_, name);
    }
    // setText() raises textChanged, so the form's rules for the title run as they would for typed
    // text.
    void type(const char *name, const std::string &text) { child<QLineEdit>(name)->setText(QString::fromStdString(text)); }
    // The combo signals only a real change: picking the index it already has runs no rule in the
    // form.
    void pick(const char *name, int index) { child<QComboBox>(name)->setCurrentIndex(index); }
    void setDay(const char *name, int y, int m, int d) { child<QDateEdit>(name)->setDate(QDate(y, m, d)); }
    std::string lastMessage() const { return MessageBox::shown().empty() ? "" : MessageBox::shown().back().text; }

    struct Sent {
        std::vector<std::string> to;
        std::string from, text;
        double when;
        bool busy;
    };
    struct Pick {
        std::string title;
        int start, end;
        bool nextDay;
    };
    struct PickAnswer {
        int start, end;
        bool nextDay;
    };

    // The folder and the people lists in it are deleted when the fixture is destroyed.
    QTemporaryDir dir_;
    std::string folder;
    CalendarData data;
    TDataStore store;
    dt::ManualClock clock;
    std::vector<PlanPerson> persons;
    TFrmPlan::Parts parts;
    bool smsAccount = true;
    bool armFails = false;
    int infoShown = 0;
    std::string memoText, memoCaption;
    // Three states: unset keeps the offered text, empty means cancelled, and anything else is the
    // text as the user changed it.
    std::optional<std::string> memoAnswer;
    std::vector<Sent> sent;
    std::vector<std::string> armed, removed;
    // Only compared by address, to show that the booked record points at the stored entry itself
    // and not at a copy.
    void *armedEntry = nullptr;
    std::vector<Pick> picks;
    std::optional<PickAnswer> pickAnswer;
    // Declared last and so destroyed first, before the data, store and clock it was given, even
    // when a test ends early.
    std::unique_ptr<TFrmPlan> form_;
};

TEST_F(PlanForm, ANewTimedEntryIsStoredWithItsFieldsPeopleAndCuts)
{
    // One entry numbered 4 shows that the next key follows the highest number, not the count: the
    // new entry becomes sc00005, not sc00002.
    addEntry("sc00004", date(2025, 1, 1), date(2025, 1, 1), 0);
    TFrmPlan &f = open(nullptr, date(2025, 5, 6), "카드");
    EXPECT_EQ(child<QLabel>("LblTitle")->text(), "일정 관리 추가");
    EXPECT_EQ(child<QLineEdit>("EdTitle")->text(), "카드");
    EXPECT_EQ(child<QDateEdit>("DateStart")->date(), QDate(2025, 5, 6));
    EXPECT_EQ(child<QComboBox>("CbStartTime")->currentIndex(), 18) << "the current time of day, 09:00";

    // 41 Hangul are 82 bytes: the title keeps 40; a memo of 128 Hangul keeps 127 (254 bytes).
    type("EdTitle", "  " + repeated("가", 41) + " ");
    // A cut never splits a syllable. One Latin letter and 40 Hangul are 81 bytes; with a limit of
    // 80 the last syllable would be halved, so it goes whole and 79 bytes remain. The title above
    // also shows that blanks are trimmed before the cut, since two leading blanks would otherwise
    // cost it a syllable.
    type("EdPlace", "a" + repeated("나", 40));
    child<QPlainTextEdit>("MmPlan")->setPlainText(QString::fromStdString(repeated("다", 128)));
    pick("CbSort", KindPayment);
    child<QCheckBox>("ChkTime")->setChecked(true);
    pick("CbStartTime", 30); // 15:00
    EXPECT_EQ(child<QComboBox>("CbFinalTime")->currentIndex(), 31) << "the end follows half an hour later";
    // The end day is set after the start time. Two days after the 6th gives the SpanDays of 2
    // checked below.
    setDay("DateFinal", 2025, 5, 8);
    pick("CbLoop", LoopMonthWeek);
    pick("CbMonthOrd", 1);
    pick("CbWeek", 1);

    // Two persons ticked, one of them twice: each is taken once.
    ASSERT_TRUE(child<QPushButton>("BtnAdd")->isEnabled());
    f.BtnAddClick();
    auto *list = child<QListWidget>("ChkPeople");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "김철수") << "sorted by name";
    list->item(0)->setCheckState(Qt::Checked);
    list->item(2)->setCheckState(Qt::Checked);
    f.BtnPeopleClick();
    // The second click finds the same two boxes ticked and both persons already taken, so it must
    // add nothing.
    f.BtnPeopleClick();
    ASSERT_EQ(f.Participants().size(), 2u);
    auto *grid = child<THyperGrid>("HygPeople");
    // Cells are addressed by column, then row. Row 0 is the heading, so the second person is in
    // row 2; columns 1 to 3 are name, phone and mobile.
    EXPECT_EQ(grid->CellText(1, 2), "이영희");
    EXPECT_EQ(grid->CellText(3, 2), "010-2222-3333");
    EXPECT_EQ(grid->CellText(2, 1), "02-1234-5678");

    ASSERT_TRUE(f.Save());
    ASSERT_EQ(data.ScheduleList.size(), 2u);
    const TScheduleItem &e = *data.ScheduleList.back();
    EXPECT_EQ(e.Key.str(), "sc00005");
    EXPECT_EQ(stamp(e.Created), "2025-04-20 09:00");
    EXPECT_EQ(stamp(e.Start), "2025-05-06 15:00");
    EXPECT_EQ(stamp(e.End), "2025-05-08 15:30");
    EXPECT_EQ(e.SpanDays, 2);
    EXPECT_TRUE(e.UseTime);
    EXPECT_FALSE(e.IsLunar);
    EXPECT_EQ(e.Kind, KindPayment);
    EXPECT_EQ(e.RepeatCode, 322);
    EXPECT_EQ(e.Title.str(), repeated("가", 40));
    EXPECT_EQ(e.Place.str(), "a" + repeated("나", 39));
    EXPECT_EQ(e.Memo.str(), repeated("다", 127));
    EXPECT_TRUE(e.HasPeople);
    EXPECT_FALSE(e.AlarmSms);
    // The file holds one id per line, each ended by CR LF, under a name made from the entry's new
    // key.
    EXPECT_EQ(readBytes(PeopleListFile(folder, "sc00005")), "me00001\r\nme00002\r\n");
    EXPECT_TRUE(armed.empty());
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(PlanForm, AnExistingEntryOpensAsItWasAndSavesTheSameRule)
{
    // Each code must survive opening and saving untouched, including 355, a fifth weekday that the
    // date defaults never produce.
    struct Case {
        int code;
        int loop;
        const char *shown; // the combo that tells the rule, and its text
        const char *text;
    };
    const Case cases[] = {
        {322, LoopMonthWeek, "CbMonthOrd", "두번째"},
        {305, LoopMonthWeek, "CbMonthOrd", "마지막"},
        {355, LoopMonthWeek, "CbMonthOrd", "다섯번째"},
        {17, LoopWeekly, "CbWeek", "일요일"},
        {215, LoopMonthDay, "CbMonthDay", "15일"},
        {200, LoopMonthDay, "CbMonthDay", "마지막날"},
        {1, LoopYearly, "CbLoop", "매년"},
        {0, LoopOnce, "CbLoop", "한번만"},
    };
    for (const Case &c : cases) {
        data.ScheduleList.clear();
        TScheduleItem &e = addEntry("sc00001", date(2025, 3, 11, 15), date(2025, 3, 11, 16), c.code, true);
        e.Kind = KindMeeting;
        e.Place = "강남역";
        e.HasPeople = true;
        {
            // The inner scope closes the file and so writes out its bytes before the form reads
            // it. me00009 is in no person of the fixture.
            QFile lst(QString::fromStdString(PeopleListFile(folder, "sc00001")));
            ASSERT_TRUE(lst.open(QIODevice::WriteOnly));
            lst.write("me00003\r\nme00009\r\n");
        }
        TFrmPlan &f = open(&e);
        EXPECT_EQ(child<QLabel>("LblTitle")->text(), "일정 관리 수정");
        EXPECT_EQ(child<QComboBox>("CbLoop")->currentIndex(), c.loop) << c.code;
        EXPECT_EQ(child<QComboBox>(c.shown)->currentText(), QString::fromUtf8(c.text)) << c.code;
        EXPECT_EQ(child<QComboBox>("CbStartTime")->currentIndex(), 30);
        EXPECT_EQ(child<QComboBox>("CbFinalTime")->currentIndex(), 32);
        EXPECT_EQ(child<QComboBox>("CbSort")->currentIndex(), KindMeeting);
        EXPECT_EQ(child<QLineEdit>("EdPlace")->text(), "강남역");
        ASSERT_EQ(f.Participants().size(), 1u) << "an id no longer in the address book is left out";
        EXPECT_EQ(f.Participants()[0]->Name, "박민수");
        ASSERT_TRUE(f.Save());
        // Saving an existing entry changes it in place: the list does not grow, and e still refers
        // to the stored entry.
        EXPECT_EQ(data.ScheduleList.size(), 1u);
        EXPECT_EQ(e.RepeatCode, c.code);
        EXPECT_EQ(stamp(e.Start), "2025-03-11 15:00");
        EXPECT_EQ(stamp(e.End), "2025-03-11 16:00");
    }
}

TEST_F(PlanForm, LunarDatesAreStoredUntimedAndTheirSolarDateIsTold)
{
    struct Case {
        int year;
        const char *month, *day;
        const char *message;
        const char *solar;
    };
    const Case cases[] = {
        {2024, "08", "15", "2024년의 음력 8월 15일은 '9월 17일'입니다.", "2024-09-17 00:00"},
        {2024, "12", "20", "2024년의 음력 12월 20일은 '2025년 1월 19일'입니다.", "2025-01-19 00:00"},
    };
    for (const Case &c : cases) {
        data.ScheduleList.clear();
        MessageBox::reset();
        // The clock and the opened day are set to the same year, so the lunar date is taken in the
        // case's year, and the month field can start from today's month.
        clock.set(date(c.year, 4, 2, 10));
        TFrmPlan &f = open(nullptr, date(c.year, 4, 2));
        type("EdTitle", "제사");
        // Ticked before the lunar choice, and an appointment: still no time of day.
        child<QCheckBox>("ChkTime")->setChecked(true);
        // An end three days later is set on purpose: the lunar choice must drop it, leaving
        // SpanDays at 0 and the end equal to the start.
        setDay("DateFinal", c.year, 4, 5);
        pick("CbDayType", 1);
        EXPECT_FALSE(child<QCheckBox>("ChkTime")->isEnabled());
        EXPECT_TRUE(child<QDateEdit>("DateStart")->isHidden());
        EXPECT_FALSE(child<QLineEdit>("EdLeapMon")->isHidden());
        EXPECT_EQ(child<QLineEdit>("EdLeapMon")->text(), "04") << "today's month";
        EXPECT_EQ(child<QLabel>("LblFinal")->text(), "음력:        월        일");
        pick("CbSort", KindMeeting);
        type("EdLeapMon", c.month);
        type("EdLeapDay", c.day);
        // The message appears inside Save(), so its answer has to be ready beforehand.
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        ASSERT_TRUE(f.Save());
        const TScheduleItem &e = *data.ScheduleList.back();
        EXPECT_TRUE(e.IsLunar);
        EXPECT_FALSE(e.UseTime);
        EXPECT_EQ(e.SpanDays, 0);
        EXPECT_EQ(e.Start, e.End);
        // Start keeps the lunar month and day as they were typed, for example 2024-08-15, and not
        // the solar date, which goes to LastLunarConversion. The year here is read from Start
        // itself, so the next line has to check it separately.
        EXPECT_EQ(stamp(e.Start), dt::formatDateTime("yyyy-", e.Start) + c.month + "-" + c.day + " 00:00");
        EXPECT_EQ(dt::decode(e.Start).year, c.year);
        EXPECT_EQ(stamp(data.LastLunarConversion), c.solar);
        ASSERT_EQ(MessageBox::shown().size(), 1u);
        EXPECT_EQ(MessageBox::shown()[0].text, c.message);
        EXPECT_EQ(MessageBox::shown()[0].caption, "일정 관리 추가");
        EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Information);
    }

    // A month or day no lunar date has, or one this year has no day for, is refused.
    for (auto [month, day] : {std::pair{"13", "1"}, {"0", "5"}, {"3", "31"}, {"2", "30"}}) {
        // The list and the message record are emptied for each pair, so the checks below count
        // only what this refusal did: one warning and no entry.
        data.ScheduleList.clear();
        MessageBox::reset();
        TFrmPlan &f = open();
        pick("CbDayType", 1);
        type("EdLeapMon", month);
        type("EdLeapDay", day);
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        EXPECT_FALSE(f.Save()) << month << "/" << day;
        EXPECT_TRUE(data.ScheduleList.empty());
        EXPECT_EQ(MessageBox::shown().size(), 1u);
        EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);
    }
}

TEST_F(PlanForm, ControlRules)
{
    TFrmPlan &f = open(nullptr, date(2025, 3, 5));
    // Moving the start takes the end and the repeat defaults along; the end never lies before it.
    setDay("DateStart", 2025, 3, 30);
    // The end was on 5 March and would now lie before the start, so it is moved to the same day.
    EXPECT_EQ(child<QDateEdit>("DateFinal")->date(), QDate(2025, 3, 30));
    EXPECT_EQ(child<QComboBox>("CbMonthOrd")->currentText(), "마지막");
    EXPECT_EQ(child<QComboBox>("CbWeek")->currentText(), "일요일");
    EXPECT_EQ(child<QComboBox>("CbMonthDay")->currentText(), "30일");
    pick("CbLoop", LoopMonthWeek);
    EXPECT_EQ(RepeatCodeOf(f.Repeat()), 307);
    // isHidden() reads the widget's own flag and works while the form is not shown; isVisible()
    // would be false for every control until then.
    EXPECT_FALSE(child<QComboBox>("CbMonthOrd")->isHidden());
    // The weekday combo moves right to make room for the ordinal combo and returns to 294 when a
    // weekly repeat hides it.
    EXPECT_EQ(child<QComboBox>("CbWeek")->x(), 357);
    pick("CbLoop", LoopWeekly);
    EXPECT_TRUE(child<QComboBox>("CbMonthOrd")->isHidden());
    EXPECT_EQ(child<QComboBox>("CbWeek")->x(), 294);
    setDay("DateFinal", 2025, 3, 20);
    // An end before the start is not kept; it springs back to the start's day.
    EXPECT_EQ(child<QDateEdit>("DateFinal")->date(), QDate(2025, 3, 30));

    // The last start slot keeps its end there.
    pick("CbStartTime", 47);
    // Slot 47 is 23:30, the last of the day. Half an hour later would be slot 48, which does not
    // exist.
    EXPECT_EQ(child<QComboBox>("CbFinalTime")->currentIndex(), 47);

    // An appointment has a time: the dial opens with a range of its own when start and end meet.
    EXPECT_FALSE(child<QComboBox>("CbStartTime")->isEnabled());
    // Set before the kind is picked, because choosing an appointment opens the dial at once.
    pickAnswer = PickAnswer{44, 2, true};
    pick("CbSort", KindMeeting);
    EXPECT_TRUE(child<QCheckBox>("ChkTime")->isChecked());
    EXPECT_TRUE(child<QComboBox>("CbStartTime")->isEnabled());
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].title, "일정관리");
    // Start and end were both at slot 47, so the dial is given an hour that ends there: 45 to 47,
    // 22:30 to 23:30.
    EXPECT_EQ(picks[0].start, 45);
    EXPECT_EQ(picks[0].end, 47);
    EXPECT_FALSE(picks[0].nextDay);
    // A range past midnight ends the next day, and back again.
    EXPECT_EQ(child<QComboBox>("CbStartTime")->currentIndex(), 44);
    EXPECT_EQ(child<QComboBox>("CbFinalTime")->currentIndex(), 2);
    // The end at slot 2 is 01:00, earlier on the clock than the start at 22:00, so it is the date
    // that has to carry the range past midnight.
    EXPECT_EQ(child<QDateEdit>("DateFinal")->date(), QDate(2025, 3, 31));
    pickAnswer = PickAnswer{20, 22, false};
    f.BtnTimeClick();
    // The form told the dial "next day" because the end date was one day after the start. The
    // answer without it then pulls the end date back to the start's day.
    EXPECT_TRUE(picks.back().nextDay);
    EXPECT_EQ(child<QDateEdit>("DateFinal")->date(), QDate(2025, 3, 30));
    // Two whole days: no dial.
    setDay("DateFinal", 2025, 4, 1);
    // The dial can only tell the same day from the next; 30 March to 1 April is more than it can
    // express.
    EXPECT_FALSE(child<QPushButton>("BtnTime")->isEnabled());

    // The date calculator: the 100th day counted from the start.
    f.BtnCalClick();
    EXPECT_FALSE(child<QWidget>("PnlCal")->isHidden());
    EXPECT_EQ(child<QDateEdit>("DateBase")->date(), QDate(2025, 3, 30));
    f.BtnDayClick();
    EXPECT_TRUE(child<QWidget>("PnlCal")->isHidden());
    // The start counts as day 1, so the 100th day is 99 days later: 30 March + 99 = 7 July. The
    // end, still on 1 April, is taken along.
    EXPECT_EQ(child<QDateEdit>("DateStart")->date(), QDate(2025, 7, 7));
    EXPECT_EQ(child<QDateEdit>("DateFinal")->date(), QDate(2025, 7, 7));

    // Esc: the people panel first, then the calculator, then the editor.
    type("EdTitle", "회의");
    f.BtnAddClick();
    f.BtnCalClick();
    // The last Esc is checked through isVisible(), which needs a form that was really shown.
    f.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent() delivers at once and does not take ownership, so one event on the stack can be
    // sent three times.
    QApplication::sendEvent(&f, &esc);
    EXPECT_TRUE(child<QWidget>("PnlPeople")->isHidden());
    EXPECT_FALSE(child<QWidget>("PnlCal")->isHidden());
    QApplication::sendEvent(&f, &esc);
    EXPECT_TRUE(child<QWidget>("PnlCal")->isHidden());
    EXPECT_TRUE(f.isVisible());
    QApplication::sendEvent(&f, &esc);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_TRUE(data.ScheduleList.empty());
}

TEST_F(PlanForm, FieldsChangeColourWhileFocused)
{
    open();
    for (const char *name : {"EdTitle", "EdPlace", "MmPlan", "EdLeapMon", "DateStart", "DateFinal", "EdOff"}) {
        auto *field = child<QWidget>(name);
        EXPECT_EQ(field->palette().color(QPalette::Base), TColorToQColor(15269882)) << name;
        // Focus events are sent straight to the field, so the test does not depend on the window
        // becoming active on the machine it runs on.
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(field, &in);
        EXPECT_EQ(field->palette().color(QPalette::Base), TColorToQColor(9436895)) << name;
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(field, &out);
        EXPECT_EQ(field->palette().color(QPalette::Base), TColorToQColor(15269882)) << name;
    }
}

TEST_F(PlanForm, PeopleAreAddedWhenTheyCanBeReachedAndRemovedAfterTheQuestion)
{
    struct Case {
        bool persons, cellPhone;
        const char *title;
        bool enabled;
    };
    const Case cases[] = {
        {true, true, "회의", true},
        {true, true, "  ", false},
        {true, false, "회의", false},
        {false, true, "회의", false},
    };
    const std::vector<PlanPerson> everyone = persons;
    // Persons and the own number are put in place before the form opens. The title is typed
    // afterwards, so the button must also follow the text; one of blanks only counts as no title.
    for (const Case &c : cases) {
        persons = c.persons ? everyone : std::vector<PlanPerson>{};
        store.Settings.CellPhone = c.cellPhone ? "01055556666" : "";
        open();
        type("EdTitle", c.title);
        EXPECT_EQ(child<QPushButton>("BtnAdd")->isEnabled(), c.enabled) << c.persons << c.cellPhone << c.title;
    }

    persons = everyone;
    store.Settings.CellPhone = "01055556666";
    TFrmPlan &f = open();
    // Both buttons act on participants and stay off until the entry has one.
    EXPECT_FALSE(child<QPushButton>("BtnDel")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("BtnSMS")->isEnabled());
    auto *list = child<QListWidget>("ChkPeople");
    for (int i = 0; i < 3; ++i) list->item(i)->setCheckState(Qt::Checked);
    f.BtnPeopleClick();
    EXPECT_TRUE(child<QPushButton>("BtnDel")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("BtnSMS")->isEnabled());

    // A click in column 0 ticks the row. The rows are in name order, so row 2 is 박민수.
    f.HygPeopleFixedCellClick(0, 2);
    MessageBox::setNextAnswer(MessageBox::Button::No);
    f.BtnDelClick();
    EXPECT_EQ(lastMessage(), "'박민수' 님을 삭제하시겠습니까?");
    EXPECT_EQ(MessageBox::shown().back().caption, "일정 관리 추가");
    EXPECT_EQ(f.Participants().size(), 3u);
    // Answering No left row 2 ticked, so this second tick makes two and the question changes from
    // a name to a number.
    f.HygPeopleFixedCellClick(0, 3);
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    f.BtnDelClick();
    EXPECT_EQ(lastMessage(), "'2명'을 삭제하시겠습니까?");
    ASSERT_EQ(f.Participants().size(), 1u);
    EXPECT_EQ(f.Participants()[0]->Name, "김철수");

    // The last one gone: the entry keeps no people list.
    f.HygPeopleFixedCellClick(0, 1);
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    f.BtnDelClick();
    EXPECT_TRUE(f.Participants().empty());
    type("EdTitle", "회의");
    ASSERT_TRUE(f.Save());
    EXPECT_FALSE(data.ScheduleList.back()->HasPeople);
    // The schedule was empty, so the new entry's key is sc00001 and its list file would have had
    // this name.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(PeopleListFile(folder, "sc00001"))));
}

TEST_F(PlanForm, TheSmsGoesToTheTickedMobilesFromTheOwnNumber)
{
    TFrmPlan &f = open(nullptr, date(2025, 5, 6));
    type("EdTitle", " 회의 ");
    type("EdPlace", "본사");
    child<QPlainTextEdit>("MmPlan")->setPlainText("안건");
    child<QCheckBox>("ChkTime")->setChecked(true);
    pick("CbStartTime", 20);
    auto *list = child<QListWidget>("ChkPeople");
    for (int i = 0; i < 3; ++i) list->item(i)->setCheckState(Qt::Checked);
    f.BtnPeopleClick(); // 김철수, 박민수 (no mobile), 이영희

    // Nobody ticked: the current row's person.
    child<THyperGrid>("HygPeople")->SetRow(3);
    memoAnswer = "고친 문자";
    f.BtnSMSClick();
    EXPECT_EQ(memoText, "2025.05.06 10:00\r\n[회의]\r\n장소: 본사\r\n안건");
    EXPECT_EQ(memoCaption, "문자 전송");
    ASSERT_EQ(sent.size(), 1u);
    // Numbers are sent as stored, digits only; the dashes belong to the grid alone.
    EXPECT_EQ(sent[0].to, std::vector<std::string>{"01022223333"});
    EXPECT_EQ(sent[0].from, "01055556666");
    EXPECT_EQ(sent[0].text, "고친 문자");
    // The entry's 10:00 appears only in the text; the time handed to the sender is 0.
    EXPECT_EQ(sent[0].when, 0);
    EXPECT_TRUE(sent[0].busy);

    // All ticked: those with a mobile number, as a group.
    child<QCheckBox>("CheckAll")->setChecked(true);
    // setChecked() raises no clicked signal, so the handler is called by hand after the box is
    // set.
    f.CheckAllClick();
    memoAnswer.reset();
    f.BtnSMSClick();
    EXPECT_EQ(memoCaption, "단체 문자 전송");
    ASSERT_EQ(sent.size(), 2u);
    // 박민수 is ticked as well but has no mobile, so he is left out while the others still get the
    // text.
    EXPECT_EQ(sent[1].to, (std::vector<std::string>{"01012345678", "01022223333"}));

    // Cancelled memo, or only a person without a mobile: nothing is sent.
    memoAnswer = "";
    f.BtnSMSClick();
    child<QCheckBox>("CheckAll")->setChecked(false);
    f.CheckAllClick();
    // All ticks were cleared first, so the one person ticked is 박민수 and no receiver remains.
    f.HygPeopleFixedCellClick(0, 2);
    memoAnswer.reset();
    f.BtnSMSClick();
    EXPECT_EQ(sent.size(), 2u);

    // Without a portal account in use the button is not offered.
    smsAccount = false;
    // The first form is gone from here on and f must not be used again. The person added below
    // still allows deletion, so the SMS button is off because of the account alone.
    TFrmPlan &g = open();
    child<QListWidget>("ChkPeople")->item(0)->setCheckState(Qt::Checked);
    g.BtnPeopleClick();
    EXPECT_TRUE(child<QPushButton>("BtnDel")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("BtnSMS")->isEnabled());
}

TEST_F(PlanForm, TheAlarmTickIsRefusedWhenItsMomentHasPassed)
{
    // Slots are half hours, so 16 is 08:00. The untimed case marks the limit: its alarm falls on
    // exactly 09:00, the present minute, and only an earlier moment is refused.
    struct Case {
        int loop;
        int day, slot;
        bool timed, lunar;
        bool kept;
    };
    // Now: 2025-04-20 09:00.
    const Case cases[] = {
        {LoopOnce, 21, 16, true, false, false},  // tomorrow 08:00: its alarm was today 08:00
        {LoopOnce, 21, 20, true, false, true},   // tomorrow 10:00
        {LoopOnce, 21, 0, false, false, true},   // tomorrow, untimed: today 09:00 is not past yet
        {LoopOnce, 20, 40, true, false, false},  // today
        {LoopWeekly, 20, 16, true, false, true}, // a repeating entry has a next time
    };
    for (const Case &c : cases) {
        MessageBox::reset();
        // Reset for each case, so that the help is due every time and infoShown counts just this
        // tick.
        store.Settings.AlarmInfo = false;
        infoShown = 0;
        open(nullptr, date(2025, 4, c.day));
        child<QCheckBox>("ChkTime")->setChecked(c.timed);
        pick("CbStartTime", c.slot);
        pick("CbLoop", c.loop);
        auto *alarm = child<QCheckBox>("ChkAlarm");
        // An answer is prepared only where a refusal is due; a tick that is kept shows no message.
        if (!c.kept) MessageBox::setNextAnswer(MessageBox::Button::Ok);
        // The date, time and repeat are set before this, since the moment is judged when the box
        // is clicked. click() is used because setChecked() would not count as the user's click.
        alarm->click();
        EXPECT_EQ(infoShown, 1) << "the SMS help comes first while it is not switched off";
        EXPECT_EQ(alarm->isChecked(), c.kept) << c.day << " " << c.slot;
        if (!c.kept) EXPECT_EQ(lastMessage(), "예정시간이 촉박하여 알람문자를 전송할 수 없습니다.");
        else EXPECT_TRUE(MessageBox::shown().empty());
    }
    store.Settings.AlarmInfo = true;
    infoShown = 0;
    open(nullptr, date(2025, 5, 1));
    child<QCheckBox>("ChkAlarm")->click();
    EXPECT_EQ(infoShown, 0);
}

TEST_F(PlanForm, SavingBooksRemovesOrDropsTheAlarm)
{
    // A new entry with the alarm: one record with the entry and its key, booked.
    TFrmPlan &f = open(nullptr, date(2025, 5, 6));
    type("EdTitle", "카드대금");
    child<QCheckBox>("ChkAlarm")->click();
    ASSERT_TRUE(f.Save());
    // The entry is owned by a pointer in the list, so this address stays valid through the later
    // saves and additions.
    TScheduleItem *entry = data.ScheduleList.back().get();
    ASSERT_EQ(store.SmsAlarmList.size(), 1u);
    EXPECT_EQ(store.SmsAlarmList[0]->Key.str(), "sc00001");
    EXPECT_EQ(store.SmsAlarmList[0]->Entry, entry);
    EXPECT_EQ(armed, std::vector<std::string>{"sc00001"});
    EXPECT_EQ(armedEntry, entry);
    EXPECT_TRUE(entry->AlarmSms);

    // Saved again with the alarm: the same record is booked again (its event moves), none added.
    store.SmsAlarmList[0]->EventId = "ev1";
    open(entry);
    setDay("DateStart", 2025, 5, 9);
    ASSERT_TRUE(form_->Save());
    // The record is found again by the entry it belongs to, so a changed date leads to a second
    // booking call but not to a second record.
    EXPECT_EQ(store.SmsAlarmList.size(), 1u);
    EXPECT_EQ(armed.size(), 2u);

    // Moved into the past: the alarm can no longer come, and the booked one must not.
    open(entry);
    // The entry is untimed and now falls today, so its alarm was due on 19 April at 09:00. The
    // tick was allowed for the earlier date, so Save() has to judge the moment again.
    setDay("DateStart", 2025, 4, 20);
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    // A lost alarm does not stop the save: it returns true with the new date stored and only the
    // alarm dropped.
    ASSERT_TRUE(form_->Save());
    EXPECT_EQ(lastMessage(), "예정시간이 촉박하여 알람문자를 전송할 수 없습니다.");
    EXPECT_EQ(removed, std::vector<std::string>{"sc00001"});
    EXPECT_FALSE(entry->AlarmSms);
    EXPECT_TRUE(store.SmsAlarmList.empty());
    EXPECT_EQ(armed.size(), 2u);

    // Ticked again and then cleared at the next save: removed.
    open(entry);
    setDay("DateStart", 2025, 6, 1);
    child<QCheckBox>("ChkAlarm")->click();
    ASSERT_TRUE(form_->Save());
    EXPECT_EQ(armed.size(), 3u);
    open(entry);
    // The box opens ticked because the entry has its alarm, so this one click clears it.
    child<QCheckBox>("ChkAlarm")->click();
    ASSERT_TRUE(form_->Save());
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_TRUE(store.SmsAlarmList.empty());

    // A booking that fails keeps the entry and says so; the record waits for the next save.
    MessageBox::reset();
    // From here the booking lambda throws, after it has recorded the call.
    armFails = true;
    open(nullptr, date(2025, 7, 1));
    type("EdTitle", "보험");
    child<QCheckBox>("ChkAlarm")->click();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    EXPECT_TRUE(form_->Save());
    EXPECT_EQ(data.ScheduleList.back()->Title.str(), "보험");
    // The entry keeps its alarm mark and the record stays in the store, so entry and record still
    // agree.
    EXPECT_TRUE(data.ScheduleList.back()->AlarmSms);
    EXPECT_EQ(store.SmsAlarmList.size(), 1u);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    // Only the start of the server's error is looked for, so the words around it in the message
    // may change.
    EXPECT_NE(lastMessage().find("서버 요청 실패: 500"), std::string::npos);
}
