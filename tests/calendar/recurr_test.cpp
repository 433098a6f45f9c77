// The recurrence editor, offscreen: ticks and fields in, the rule and its status text out; a rule
// loaded back into the tab and fields.

#include "calendar/recurr.h"

#include "calendar/rrule.h"
#include "controls/AlignEdit.h"
#include "controls/GroupCheckBox.h"
#include "controls/StatusBar.h"
#include "controls/uMDTabSet.h"
#include "platform/datetime.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Weekday indices count from Monday = 0. In the week grids an item is row * 7 + weekday, so 1 * 7
// + Tue = 8 is the Tuesday of the second row.
constexpr int Mon = 0, Tue = 1, Fri = 4, Sun = 6;

// GoogleTest builds a new fixture for each test, so every test begins with an untouched form. The
// form is never shown here; its rule and status text are read straight after each input, without
// running an event loop.
class RecurrEditor : public ::testing::Test {
protected:
    // The start date feeds the defaults: its weekday becomes BYDAY=MO on the weekly tab, and the
    // proposed end date of each tab is reckoned from it. Changing this date changes the expected
    // values of several tests.
    void SetUp() override { form.SetStart(*dt::encodeDate(2025, 3, 10)); } // a Monday

    QString status() const { return form.StatusBar->PanelText(0); }
    // Setting an item from code has to reach the form as a user's tick would, because the tests
    // read Rule() right after it.
    void tick(TCheckGroup *g, int i) { g->SetItemChecked(i, true); }
    bool ticked(TCheckGroup *g, int i) const { return g->GetItemChecked(i); }
    void selectTab(int i) { form.MDTabSet->SetTabIndex(i); }

    TFrmRecurr form;
};

TEST_F(RecurrEditor, StartsOnTheMonthlyTabWithItsDefaults)
{
    EXPECT_EQ(form.windowTitle(), "반복 설정");
    EXPECT_EQ(form.MDTabSet->TabIndex(), TFrmRecurr::TabMonthly);
    EXPECT_EQ(form.height(), 629);
    // An interval of 1 and an endless repetition leave no part in the rule, so the defaults give
    // the bare frequency.
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=MONTHLY");
    EXPECT_EQ(status(), "매월");
    EXPECT_EQ(form.LblPeriod->text(), "개월");
    EXPECT_EQ(form.EdMonth->Text(), "1");
    EXPECT_FALSE(form.ChkMonthADay->isEnabled());
    // isVisibleTo asks whether the field would show if the form did. Plain isVisible would be
    // false for all fields of a form that is not on screen, and so would prove nothing.
    EXPECT_FALSE(form.EdCount->isVisibleTo(&form));
    EXPECT_FALSE(form.DateFinal->isVisibleTo(&form));
}

TEST_F(RecurrEditor, EachTabSetsItsSizeUnitEndDateAndResetsTheFields)
{
    const struct {
        int tab, height;
        const char *unit;
        QDate final;
        const char *rule;
    } cases[] = {
        {TFrmRecurr::TabDaily, 272, "일", QDate(2025, 3, 17), "RRULE:FREQ=DAILY"},
        {TFrmRecurr::TabWeekly, 240, "주", QDate(2025, 4, 14), "RRULE:FREQ=WEEKLY;BYDAY=MO"},
        {TFrmRecurr::TabMonthly, 629, "개월", QDate(2028, 2, 10), "RRULE:FREQ=MONTHLY"},
        {TFrmRecurr::TabYearly, 513, "년", QDate(2030, 3, 10), "RRULE:FREQ=YEARLY"},
    };
    // All cases run on one form, which starts on the monthly tab. The order daily, weekly,
    // monthly, yearly therefore makes each step a real change of tab, and each has to undo the 3,
    // the 4 and the end option entered just before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tab);
        // Whatever was entered before, a tab change starts from 1, 10 and "계속".
        form.EdInterval->SetText("3");
        form.EdCount->SetText("4");
        form.CbOptions->setCurrentIndex(1);
        selectTab(c.tab);
        EXPECT_EQ(form.height(), c.height);
        EXPECT_EQ(form.LblPeriod->text(), c.unit);
        // Counted from 10 March 2025, the proposed end is 7 days on for daily, 35 days (5 weeks)
        // for weekly, 35 months for monthly and 5 years for yearly.
        EXPECT_EQ(form.DateFinal->date(), c.final);
        EXPECT_EQ(form.EdInterval->Text(), "1");
        EXPECT_EQ(form.EdCount->Text(), "10");
        EXPECT_EQ(form.CbOptions->currentText(), "계속");
        EXPECT_EQ(form.Rule(), c.rule);
        EXPECT_EQ(form.ChkDailyMonth->isVisibleTo(&form), c.tab == TFrmRecurr::TabDaily);
        EXPECT_EQ(form.ChkWeeky->isVisibleTo(&form), c.tab == TFrmRecurr::TabWeekly);
        EXPECT_EQ(form.PnlMonth->isVisibleTo(&form), c.tab == TFrmRecurr::TabMonthly);
        // The day-of-month panel serves both the monthly and the yearly tab. The comparison relies
        // on those two having the highest tab numbers.
        EXPECT_EQ(form.PnlMonthDay->isVisibleTo(&form), c.tab >= TFrmRecurr::TabMonthly);
        EXPECT_EQ(form.PnlYear->isVisibleTo(&form), c.tab == TFrmRecurr::TabYearly);
    }
}

TEST_F(RecurrEditor, MonthlyLastWeekday)
{
    for (int d = Mon; d <= Fri; ++d)
        tick(form.ChkMonthWeek, d);
    // The position boxes come alive once a weekday is ticked. This has to hold before the next
    // step, since click() does nothing on a disabled box.
    EXPECT_TRUE(form.ChkMonthLast->isEnabled());
    form.ChkMonthLast->click();
    EXPECT_TRUE(form.EdMonth->isEnabled());
    // BYSETPOS=-1 takes the last day of the whole Monday to Friday set in each month, which is the
    // last working day: 31 March in March 2025. A position inside BYDAY would mean the last of
    // each weekday instead.
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1");
    EXPECT_EQ(status(), "[매월] 월요일, 화요일, 수요일, 목요일, 금요일중에서 그달의 마지막날");
    // The two position boxes exclude each other.
    form.ChkMonthADay->click();
    EXPECT_FALSE(form.ChkMonthLast->isChecked());
    // The number field supplies the position while the numbered box is ticked. With 2, March 2025
    // would give Tuesday the 4th, as its first weekday is Monday the 3rd.
    form.EdMonth->SetText("2");
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=2");
}

TEST_F(RecurrEditor, MonthlyWeeksOfTheMonthRowByRow)
{
    tick(form.ChkMonthLeft, 0 * 7 + Fri);  // first week
    tick(form.ChkMonthLeft, 1 * 7 + Tue);  // second week
    // Item 4 * 7 + 0 = 28 becomes -1MO and not 5MO: the bottom row counts from the end of the
    // month, so it also has a day in months with only four Mondays.
    tick(form.ChkMonthRight, 4 * 7 + Mon); // bottom row: the last week
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=MONTHLY;BYDAY=1FR,2TU,-1MO");
    EXPECT_EQ(status(), "[매월] 첫번째금요일, 두번째화요일, 마지막월요일");

    // A day of the month clears the week ticks; days count from the start and from the end.
    tick(form.ChkMonthDay, 0);      // " 1일"
    tick(form.ChkMonthDay, 30);     // "31일"
    // Item 30 means day 31 in one group and the last day in the other, which is why the same index
    // gives both 31 and -1 in the rule below.
    tick(form.ChkMonthDayLast, 30); // "1일" from the end
    EXPECT_FALSE(ticked(form.ChkMonthLeft, Fri));
    EXPECT_FALSE(ticked(form.ChkMonthRight, 4 * 7 + Mon));
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=MONTHLY;BYMONTHDAY=1,31,-1");
}

// A rule holds a single BYDAY part, so the plain weekday row and the week grids cannot both feed
// it. The later tick wins and clears the other side, tested in both directions and with both
// grids.
TEST_F(RecurrEditor, OneByDayPartWhateverTheTickOrder)
{
    tick(form.ChkMonthLeft, 1 * 7 + Tue);
    tick(form.ChkMonthWeek, Mon);
    EXPECT_FALSE(ticked(form.ChkMonthLeft, 1 * 7 + Tue));
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=MONTHLY;BYDAY=MO");

    tick(form.ChkMonthRight, 4 * 7 + Fri);
    EXPECT_FALSE(ticked(form.ChkMonthWeek, Mon));
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=MONTHLY;BYDAY=-1FR");
}

TEST_F(RecurrEditor, YearlyLastSundayOfMarch)
{
    selectTab(TFrmRecurr::TabYearly);
    // Months are counted from 0 here, so item 2 is March and is written as BYMONTH=3.
    tick(form.ChkYearMonth, 2);
    // A month alone is not enough for the last-week box; it needs a weekday to apply to.
    EXPECT_FALSE(form.ChkYearLast->isEnabled());
    tick(form.ChkWeek, Sun);
    ASSERT_TRUE(form.ChkYearLast->isEnabled());
    form.ChkYearLast->click();
    // The yearly tab puts the position into BYDAY itself, as -1SU, where the monthly tab's weekday
    // row uses a separate BYSETPOS part.
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU");
    EXPECT_EQ(status(), "[매년] 3월, 마지막일요일");
    // The rule lands on the days Google shows it: the last Sunday of March.
    const auto dates = recurrenceDates(form.Rule(), 2025, *dt::encodeDate(2025, 3, 10), "Asia/Seoul");
    // The size is asserted first because the next line reads dates[0]. One date is expected, as a
    // single Sunday of 2025 fits the rule.
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dt::formatDateTime("yyyy-mm-dd", dates[0]), "2025-03-30");
}

TEST_F(RecurrEditor, EndConditions)
{
    selectTab(TFrmRecurr::TabWeekly);
    // The interval goes in after the tab is chosen, since a change of tab would set it back to 1.
    form.EdInterval->SetText("2");
    // Option 0 repeats without end, 1 ends after a count and 2 ends on a date. The count of 10 in
    // the rule below is the field's default, as nothing is typed into it.
    form.CbOptions->setCurrentIndex(1);
    EXPECT_TRUE(form.EdCount->isVisibleTo(&form));
    EXPECT_EQ(form.LblFinalMent->text(), "번만");
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=WEEKLY;BYDAY=MO;INTERVAL=2;COUNT=10");
    EXPECT_EQ(status(), "[매주] 월요일, 2주마다, 10회만");

    // The two ends exclude each other: choosing the date hides the count, and UNTIL takes the
    // place of COUNT in the rule.
    form.CbOptions->setCurrentIndex(2);
    EXPECT_FALSE(form.EdCount->isVisibleTo(&form));
    EXPECT_TRUE(form.DateFinal->isVisibleTo(&form));
    EXPECT_EQ(form.LblFinalMent->text(), "까지");
    form.DateFinal->setDate(QDate(2025, 6, 30));
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=WEEKLY;BYDAY=MO;INTERVAL=2;UNTIL=20250630T000000Z");

    // An emptied edit keeps the last rule until it holds a number again.
    form.EdInterval->SetText("");
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=WEEKLY;BYDAY=MO;INTERVAL=2;UNTIL=20250630T000000Z");
}

TEST_F(RecurrEditor, DailyMonthsAscending)
{
    selectTab(TFrmRecurr::TabDaily);
    // December is ticked before January, yet the rule lists 1,12. The months follow the order of
    // the items, not the order of the ticks.
    tick(form.ChkDailyMonth, 11);
    tick(form.ChkDailyMonth, 0);
    EXPECT_EQ(form.Rule(), "RRULE:FREQ=DAILY;BYMONTH=1,12");
}

TEST_F(RecurrEditor, LoadedRulesShowTheirTabAndFields)
{
    form.LoadRecurrenceRule("RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=5");
    EXPECT_EQ(form.MDTabSet->TabIndex(), TFrmRecurr::TabMonthly);
    for (int d = Mon; d <= Fri; ++d)
        EXPECT_TRUE(ticked(form.ChkMonthWeek, d)) << d;
    EXPECT_TRUE(form.ChkMonthLast->isChecked());
    // The loaded position is -1, which belongs to the last-day box, so the number field keeps its
    // default of 1.
    EXPECT_EQ(form.EdMonth->Text(), "1");
    EXPECT_EQ(form.CbOptions->currentText(), "횟수");
    EXPECT_EQ(form.EdCount->Text(), "5");

    // This loads over the monthly rule above, so the form has to change tab and replace the count
    // by an end date. The -1SU splits into two controls, the Sunday tick and the last-week box.
    form.LoadRecurrenceRule("RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;INTERVAL=2;UNTIL=20300101T000000Z");
    EXPECT_EQ(form.MDTabSet->TabIndex(), TFrmRecurr::TabYearly);
    EXPECT_EQ(form.height(), 513);
    EXPECT_TRUE(ticked(form.ChkYearMonth, 2));
    EXPECT_TRUE(ticked(form.ChkWeek, Sun));
    EXPECT_TRUE(form.ChkYearLast->isChecked());
    EXPECT_EQ(form.EdInterval->Text(), "2");
    EXPECT_EQ(form.CbOptions->currentText(), "종료일");
    EXPECT_EQ(form.DateFinal->date(), QDate(2030, 1, 1));

    // Every kind of rule the editor writes comes back out as it went in.
    const char *rules[] = {
        "RRULE:FREQ=DAILY",
        "RRULE:FREQ=DAILY;BYMONTH=1,12;INTERVAL=3",
        "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2;COUNT=10",
        "RRULE:FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=2",
        "RRULE:FREQ=MONTHLY;BYDAY=1FR,2TU,-1MO",
        "RRULE:FREQ=MONTHLY;BYMONTHDAY=1,31,-1;UNTIL=20250630T000000Z",
        "RRULE:FREQ=YEARLY;BYMONTH=5;BYDAY=2SU",
        "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1",
    };
    // The rules are loaded one after another into the same form. A tick, interval or end left from
    // one rule would turn up in the next one's text, so this also tests that loading clears the
    // old state.
    for (const char *rule : rules) {
        form.LoadRecurrenceRule(rule);
        EXPECT_EQ(form.Rule(), rule);
    }
}

TEST(RecurrEditorDialog, OkGivesTheRuleAndClosingGivesNone)
{
    const double start = *dt::encodeDate(2025, 3, 10);
    // A value that no outcome produces, so both results below show that the call really wrote to
    // the string.
    std::string rule = "old";
    // EditRecurrence does not return until its dialog ends, so the answer is queued first. The
    // zero timer fires once the dialog's own event loop runs, when the form is the active modal
    // widget.
    QTimer::singleShot(0, [] {
        auto *form = qobject_cast<TFrmRecurr *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->MDTabSet->SetTabIndex(TFrmRecurr::TabDaily);
        form->BtnOk->click();
    });
    EXPECT_TRUE(EditRecurrence(nullptr, 100, 100, rule, start));
    // Plain daily repetition is a rule of its own.
    EXPECT_EQ(rule, "RRULE:FREQ=DAILY");

    rule = "old";
    QTimer::singleShot(0, [] {
        auto *form = qobject_cast<TFrmRecurr *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->reject();
    });
    EXPECT_FALSE(EditRecurrence(nullptr, 100, 100, rule, start));
    // Closing empties the caller's string instead of leaving the old rule in it. A caller that
    // wants to keep the old rule has to test the returned bool or hold its own copy.
    EXPECT_EQ(rule, "");
}

} // namespace
