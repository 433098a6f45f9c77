// The event editor against the fake Google calendar: a new event goes out whole, a change only
// with what the user changed, and what the editor does not show survives every change.

#include "calendar/evtform.h"

#include "calendar/google_editors.h"
#include "fakes/find_child.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Adds three calendars and a few widget helpers to the shared editor fixture. Most tests follow
// the same path: writeLists(), a context, a TFrmEvent built on it, LoadEvent(), then input through
// the named child widgets or the form's own handlers. The result is read either from Body(),
// without sending, or from the requests the fake received after BtnOkClick().
class EventEditorTest : public GoogleEditorTest {
protected:
    void SetUp() override
    {
        GoogleEditorTest::SetUp();
        // The returned id is kept in team, while the tests spell out "team1" themselves, so the id
        // passed here and those literals have to change together.
        team = google.addCalendar({{"summary", "팀"}, {"colorId", "9"}}, "team1");
        // This calendar and the birthday one below exist to be left out: the first test expects
        // just two entries in CbCalendar, the account's own and this fixture's team calendar.
        google.addCalendar({{"summary", "대한민국의 휴일"}}, "ko.south_korea#holiday@group.v.calendar.google.com");
        google.addCalendar({{"summary", "주소록 친구의 생일"}}, "contacts#contacts@group.v.calendar.google.com");
    }

    // The item the view would hand to the editor.
    TGoogleItem itemOf(const std::string &calendar, const std::string &id)
    {
        // The item points at the fixture's single node, so it is valid as long as the fixture
        // lives, and a second call with another calendar would change the node under an earlier
        // item too. The event must already exist in the fake, because the result of the lookup is
        // dereferenced unchecked. The dump and parse turn it into the ordered JSON passed to
        // FillGoogleItem.
        TGoogleItem item;
        item.Node = &node;
        node.Id = calendar;
        node.Title = "팀";
        item.Id = id;
        std::vector<int> colours;
        FillGoogleItem(item, nlohmann::ordered_json::parse(google.event(calendar, id)->dump()), false, colours);
        return item;
    }

    // setText emits textChanged but not textEdited, so a form slot tied to textEdited would not
    // run through this helper.
    static void type(TFrmEvent &f, const char *name, const QString &text)
    {
        fakes::child<QLineEdit>(f, name)->setText(text);
    }

    // Slots are half hours from midnight: 20 is 10:00, 21 is 10:30 and 22 is 11:00. DateFinal is
    // left alone, so a test that depends on the end date sets it itself.
    static void timed(TFrmEvent &f, const QDate &day, int startSlot, int endSlot)
    {
        // Unchecked without its click, which would open the clock dial.
        fakes::child<QCheckBox>(f, "ChkDay")->setChecked(false);
        fakes::child<QDateEdit>(f, "DateStart")->setDate(day);
        fakes::child<QComboBox>(f, "CbStartTime")->setCurrentIndex(startSlot);
        fakes::child<QComboBox>(f, "CbFinalTime")->setCurrentIndex(endSlot);
    }

    // A member and not a local of itemOf, because items keep a pointer to it after that call
    // returns.
    TPlanNode node;
    std::string team;
};

} // namespace

TEST_F(EventEditorTest, ANewEventGoesOutWholeInItsZoneWithItsOffsetOfThatDay)
{
    writeLists();
    GoogleEditContext c = context(when(2027, 3, 3));
    // A calendar id with a null item opens the editor for a new event; the change tests pass an
    // empty id and an item instead.
    TFrmEvent f(c, "team1", nullptr);
    f.LoadEvent();
    // Only calendars one may write to, by the account's name for the account's own.
    const auto *calendars = fakes::child<QComboBox>(f, "CbCalendar");
    ASSERT_EQ(calendars->count(), 2);
    EXPECT_EQ(calendars->itemText(0).toStdString(), "나");
    EXPECT_EQ(calendars->currentText().toStdString(), "팀");
    EXPECT_FALSE(fakes::child<QPushButton>(f, "BtnOk")->isEnabled()) << "no title yet";

    // The blanks around the title are there on purpose: the body expected below has it trimmed.
    type(f, "EdName", "  주간 회의 ");
    timed(f, QDate(2027, 3, 3), 20, 22);
    type(f, "EdTimeZone", "America/New_York");
    fakes::child<QCheckBox>(f, "ChkRepeat")->setChecked(true);
    // The rule is set straight on the form. It goes out as the one element of the recurrence
    // array.
    f.RecurrenceRule = "RRULE:FREQ=WEEKLY;BYDAY=WE";
    // The trailing semicolon must not produce a third, empty guest.
    type(f, "EdAttendee", "a@x.com; b@y.com;");
    fakes::child<QPlainTextEdit>(f, "MmDescription")->setPlainText("안건\n\"예산\" 검토");
    // The arguments are column, row and text, with column 0 the method, 1 the amount and 2 the
    // unit. Row 1 gets only an amount, so its method and its unit, minutes, are the defaults of a
    // new row.
    f.HygAlarmSetText(0, 0, "문자전송");
    f.HygAlarmSetText(1, 0, "1");
    f.HygAlarmSetText(2, 0, "시간");
    f.HygAlarmSetText(1, 1, "1.5");
    ASSERT_TRUE(fakes::child<QPushButton>(f, "BtnOk")->isEnabled());
    ASSERT_TRUE(f.BtnOkClick()) << (errors.empty() ? "" : errors.front());

    const auto sent = bodies("POST", "/calendar/v3/calendars/team1/events");
    ASSERT_EQ(sent.size(), 1u);
    // Minutes the editor writes are strings here, "60" and not 60, and the JSON comparison tells
    // the two apart.
    const Json expected = {
        {"summary", "주간 회의"},
        {"start", {{"dateTime", "2027-03-03T10:00:00-05:00"}, {"timeZone", "America/New_York"}}},
        {"end", {{"dateTime", "2027-03-03T11:00:00-05:00"}, {"timeZone", "America/New_York"}}},
        {"recurrence", {"RRULE:FREQ=WEEKLY;BYDAY=WE"}},
        {"description", "안건\n\"예산\" 검토"},
        {"attendees", {{{"email", "a@x.com"}}, {{"email", "b@y.com"}}}},
        // 1 시간 and 1.5 분 (the half goes to the even minute); a new alarm row without a method is a popup.
        {"reminders", {{"useDefault", false},
                       {"overrides", {{{"method", "sms"}, {"minutes", "60"}}, {{"method", "popup"}, {"minutes", "2"}}}}}},
    };
    EXPECT_EQ(sent[0], expected);
    const std::string ev = google.eventIds("team1").at(0);
    // The moment is the one meant in New York (15:00 UTC before summer time).
    EXPECT_EQ(google.eventStart("team1", ev)->toString(Qt::ISODate).toStdString(), "2027-03-03T15:00:00Z");
    // After a new event the changed id is that of the calendar; after a change to an existing one
    // it is the event's id, as the change test expects.
    EXPECT_EQ(ops->LastChangedId, "team1");

    // After the change to summer time the same wall-clock time has the summer offset.
    TFrmEvent later(c, "team1", nullptr);
    later.LoadEvent();
    type(later, "EdName", "회의");
    timed(later, QDate(2027, 3, 17), 20, 22);
    type(later, "EdTimeZone", "America/New_York");
    ASSERT_TRUE(later.BtnOkClick());
    // The request log has not been cleared since the first form was sent, so the second POST is at
    // index 1.
    EXPECT_EQ(bodies("POST", "/calendar/v3/calendars/team1/events").at(1).at("start").at("dateTime"),
              "2027-03-17T10:00:00-04:00");
    // Checks nothing: it saves a picture of the first form, and only when the variable names a
    // directory.
    if (const QByteArray dir = qgetenv("MIRELLON_SCREENSHOTS"); !dir.isEmpty()) {
        f.show();
        f.grab().save(QDir(QString::fromUtf8(dir)).filePath("evtform.png"));
    }
}

TEST_F(EventEditorTest, StartsAndEndsAsGoogleWantsThem)
{
    writeLists();
    // The slots count only for timed cases; an all-day case never calls timed().
    struct Case {
        const char *name;
        bool allDay;
        int startSlot, endSlot, endDays; // end date = start + endDays
        const char *zone;
        Json start, end;
    };
    const std::vector<Case> cases = {
        // Google's end date is exclusive: a one-day event ends on the next day.
        {"one day", true, 0, 0, 0, "", {{"date", "2027-03-10"}}, {{"date", "2027-03-11"}}},
        {"three days", true, 0, 0, 2, "", {{"date", "2027-03-10"}}, {{"date", "2027-03-13"}}},
        {"timed in Seoul", false, 20, 22, 0, "Asia/Seoul",
         {{"dateTime", "2027-03-10T10:00:00+09:00"}, {"timeZone", "Asia/Seoul"}},
         {{"dateTime", "2027-03-10T11:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
        // An end less than half an hour after the start, or before it, becomes start + 30 minutes.
        {"end 10 minutes early", false, 21, 20, 0, "Asia/Seoul",
         {{"dateTime", "2027-03-10T10:30:00+09:00"}, {"timeZone", "Asia/Seoul"}},
         {{"dateTime", "2027-03-10T11:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
        {"end an hour early", false, 22, 20, 0, "Asia/Seoul",
         {{"dateTime", "2027-03-10T11:00:00+09:00"}, {"timeZone", "Asia/Seoul"}},
         {{"dateTime", "2027-03-10T11:30:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
        // A zone that is not in the list falls back to Seoul.
        {"unknown zone", false, 20, 22, 0, "Mars/Olympus",
         {{"dateTime", "2027-03-10T10:00:00+09:00"}, {"timeZone", "Asia/Seoul"}},
         {{"dateTime", "2027-03-10T11:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
    };
    for (const Case &k : cases) {
        // The context's day is also the start date of a new event: the all-day cases never set
        // DateStart and still expect 10 March.
        GoogleEditContext c = context(when(2027, 3, 10));
        TFrmEvent f(c, "team1", nullptr);
        f.LoadEvent();
        type(f, "EdName", k.name);
        if (!k.allDay) timed(f, QDate(2027, 3, 10), k.startSlot, k.endSlot);
        // The form holds the last day inclusively. With endDays 2 it shows 12 March, and the body
        // must say 13 March.
        fakes::child<QDateEdit>(f, "DateFinal")->setDate(QDate(2027, 3, 10).addDays(k.endDays));
        type(f, "EdTimeZone", k.zone);
        // Body() builds the request without sending it, so the fields can be checked before the
        // click below sends the event.
        const Json body = Json::parse(f.Body().dump());
        EXPECT_EQ(body.at("start"), k.start) << k.name;
        EXPECT_EQ(body.at("end"), k.end) << k.name;
        EXPECT_FALSE(body.contains("attendees")) << k.name << ": the hint text is no guest";
        EXPECT_FALSE(body.contains("colorId")) << k.name << ": the calendar's colour";
        // With no alarm row touched, the calendar's default reminders apply and no overrides
        // member is sent.
        EXPECT_EQ(body.at("reminders"), Json({{"useDefault", true}})) << k.name;
        ASSERT_TRUE(f.BtnOkClick()) << k.name;
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(google.eventIds("team1").size(), cases.size()) << "Google took every one";
}

TEST_F(EventEditorTest, AChangeSendsOnlyWhatChangedAndKeepsWhatTheEditorDoesNotShow)
{
    // Much of this would be lost if a change rewrote the event from the form: the guests' answers
    // and names, the EXDATE line beside the rule, the transparency and the third reminder.
    const Json rich = {
        {"summary", "월례 회의"},
        {"location", "본사 3층"},
        {"description", "첫 줄\n둘째 줄"},
        {"start", {{"dateTime", "2027-03-03T10:00:00-05:00"}, {"timeZone", "America/New_York"}}},
        {"end", {{"dateTime", "2027-03-03T11:00:00-05:00"}, {"timeZone", "America/New_York"}}},
        {"recurrence", {"RRULE:FREQ=WEEKLY;BYDAY=WE", "EXDATE;TZID=America/New_York:20270310T100000"}},
        {"attendees", {{{"email", "a@x.com"}, {"responseStatus", "accepted"}, {"displayName", "에이"}},
                       {{"email", "b@y.com"}, {"responseStatus", "declined"}}}},
        {"colorId", "3"},
        {"transparency", "transparent"},
        {"reminders", {{"useDefault", false},
                       {"overrides", {{{"method", "popup"}, {"minutes", 90}},
                                      {{"method", "email"}, {"minutes", 120}},
                                      {{"method", "sms"}, {"minutes", 10080}}}}}},
    };
    const std::string ev = google.addEvent("team1", rich);
    writeLists();
    // Taken once, before the loop, so it keeps describing the event as first added while the cases
    // pile their changes up in the fake. A patch with only the user's change therefore also leaves
    // the results of earlier cases alone.
    const TGoogleItem item = itemOf("team1", ev);
    const std::string path = "/calendar/v3/calendars/team1/events/" + ev;

    struct Case {
        const char *name;
        std::function<void(TFrmEvent &)> change;
        // The exact body expected, in merge-patch form: a null removes the member, as for the
        // cleared place and the calendar's colour. Reminders and guests are arrays, which such a
        // patch replaces whole, so their unchanged entries must be repeated.
        Json patch;
    };
    const std::vector<Case> cases = {
        {"title", [](TFrmEvent &f) { type(f, "EdName", "월례 회의 (변경)"); }, {{"summary", "월례 회의 (변경)"}}},
        {"place cleared", [](TFrmEvent &f) { type(f, "EdPlace", ""); }, {{"location", nullptr}}},
        // The third reminder is not shown, and stays.
        {"reminder", [](TFrmEvent &f) { f.HygAlarmSetText(1, 0, "45"); },
         {{"reminders", {{"useDefault", false},
                         {"overrides", {{{"method", "popup"}, {"minutes", "45"}},
                                        {{"method", "email"}, {"minutes", "120"}},
                                        {{"method", "sms"}, {"minutes", 10080}}}}}}}},
        // A new guest beside the others, who keep their answers.
        {"guest", [](TFrmEvent &f) { type(f, "EdAttendee", "a@x.com;b@y.com;c@z.com"); },
         {{"attendees", {{{"email", "a@x.com"}, {"responseStatus", "accepted"}, {"displayName", "에이"}},
                         {{"email", "b@y.com"}, {"responseStatus", "declined"}},
                         {{"email", "c@z.com"}}}}}},
        // The calendar's colour again.
        {"colour", [](TFrmEvent &f) { f.ImgClrCalClick(); }, {{"colorId", nullptr}}},
    };
    for (const Case &k : cases) {
        writeLists();
        // Read afresh for each case, since earlier cases have already altered the event.
        const Json before = withoutStamps(*google.event("team1", ev));
        GoogleEditContext c = context();
        TFrmEvent f(c, "", &item);
        f.LoadEvent();
        EXPECT_FALSE(fakes::child<QComboBox>(f, "CbCalendar")->isEnabled()) << k.name;
        k.change(f);
        // Cleared after loading and just before OK, so that the single PATCH counted below is this
        // case's own; earlier cases used the same path.
        google.clearRequests();
        ASSERT_TRUE(f.BtnOkClick()) << k.name << ": " << (errors.empty() ? "" : errors.back());
        const auto sent = bodies("PATCH", path);
        ASSERT_EQ(sent.size(), 1u) << k.name;
        EXPECT_EQ(sent[0], k.patch) << k.name;
        // Every other member of the event is as it was.
        Json after = withoutStamps(*google.event("team1", ev)), expected = before;
        expected.merge_patch(k.patch);
        if (k.patch.contains("reminders")) expected["reminders"] = k.patch["reminders"];
        if (k.patch.contains("attendees")) expected["attendees"] = k.patch["attendees"];
        EXPECT_EQ(after, expected) << k.name;
        EXPECT_EQ(ops->LastChangedId, ev) << k.name;
    }

    // Opened and closed with OK unchanged: nothing goes out.
    writeLists();
    GoogleEditContext c = context();
    TFrmEvent f(c, "", &item);
    f.LoadEvent();
    google.clearRequests();
    EXPECT_TRUE(f.BtnOkClick());
    // Stricter than finding no PATCH: pressing OK on an unchanged event makes no request of any
    // kind.
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(EventEditorTest, RemindersLoadByTheirLargestWholeUnitAndTwoAreTheMost)
{
    // A larger unit is taken when it divides evenly and gives more than one: 2880 is 2 days and
    // 20160 is 2 weeks, but 1440 stays 24 hours and 10080 stays 7 days. 90 and 61 are not whole
    // hours and remain minutes.
    const struct {
        int minutes;
        double amount;
        const char *unit;
    } cases[] = {{90, 90, "분"}, {120, 2, "시간"}, {1440, 24, "시간"}, {2880, 2, "일"}, {10080, 7, "일"},
                 {20160, 2, "주"}, {61, 61, "분"}, {10, 10, "분"}};
    for (const auto &k : cases) {
        TEventAlarm a;
        ASSERT_TRUE(AlarmOfOverride("popup", k.minutes, a));
        EXPECT_EQ(a.Amount, k.amount) << k.minutes;
        EXPECT_EQ(a.Unit, k.unit) << k.minutes;
        EXPECT_EQ(AlarmMinutes(a), k.minutes) << "back to the same minutes";
    }
    TEventAlarm other;
    // A method other than the ones the editor offers is refused through the return value.
    EXPECT_FALSE(AlarmOfOverride("push", 10, other));
    // Halves go to the even number, so 2.5 goes down to 2 while 3.5 goes up to 4.
    EXPECT_EQ(AlarmMinutes({"팝업", 2.5, "분"}), 2);
    EXPECT_EQ(AlarmMinutes({"팝업", 3.5, "분"}), 4);

    writeLists();
    GoogleEditContext c = context();
    TFrmEvent f(c, "team1", nullptr);
    f.LoadEvent();
    EXPECT_TRUE(f.AddAlarm("팝업", "10", "분"));
    EXPECT_TRUE(f.AddAlarm("이메일", "", ""));
    EXPECT_EQ(f.Alarms[1].Amount, 30) << "no amount: 30";
    EXPECT_EQ(f.Alarms[1].Unit, "분");
    EXPECT_FALSE(f.AddAlarm("문자전송", "5", "분")) << "a third one";
    // Deleting row 0 moves the e-mail alarm up into its place.
    f.HygAlarmDelete(0);
    ASSERT_EQ(f.Alarms.size(), 1u);
    EXPECT_EQ(f.Alarms[0].Method, "이메일");
}

TEST_F(EventEditorTest, PaletteClicksAndAllDayLoading)
{
    // The swatches begin at x = 9 and repeat every 23 pixels, so the second is at 32 and the
    // eleventh at 9 + 10 * 23 = 239. The first covers 9 to 24, and 25 falls in the gap. Zero means
    // no colour was hit: 262 would be a twelfth swatch, 5 lies left of the first, and y = 22 is
    // below the row.
    const struct {
        int x, y, colour;
    } clicks[] = {{9, 6, 1}, {24, 6, 1}, {25, 6, 0}, {32, 6, 2}, {239, 6, 11}, {262, 6, 0}, {9, 22, 0}, {5, 6, 0}};
    for (const auto &k : clicks) EXPECT_EQ(EventColorAt(k.x, k.y, 11), k.colour) << k.x << "," << k.y;

    // An all-day event of two days shows its last day as the end, and goes back unchanged.
    const std::string ev = google.addEvent("team1", {{"summary", "출장"}, {"start", {{"date", "2027-03-10"}}},
                                                     {"end", {{"date", "2027-03-12"}}}});
    writeLists();
    const TGoogleItem item = itemOf("team1", ev);
    GoogleEditContext c = context();
    TFrmEvent f(c, "", &item);
    f.LoadEvent();
    EXPECT_TRUE(fakes::child<QCheckBox>(f, "ChkDay")->isChecked());
    // Google's exclusive end of 12 March is shown as 11 March; the body adds the day back, so
    // loading and saving do not shorten or lengthen the event.
    EXPECT_EQ(fakes::child<QDateEdit>(f, "DateFinal")->date(), QDate(2027, 3, 11));
    EXPECT_EQ(Json::parse(f.Body().dump()).at("end"), Json({{"date", "2027-03-12"}}));
    // x = 32 is the left edge of the second swatch. The choice is held as the number 2 and goes
    // out as the string "2".
    f.ImgColorMouseDown(32, 8);
    EXPECT_EQ(f.PendingColorId, 2);
    EXPECT_EQ(Json::parse(f.Body().dump()).at("colorId"), "2");
}
