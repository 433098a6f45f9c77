// The calendar editor against the fake Google calendar: a new calendar goes out whole with its
// colour, a change only with what the user changed.

#include "calendar/calform.h"

#include "calendar/google_editors.h"
#include "fakes/find_child.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

// Drives the calendar editor through its widgets and compares the requests that reach the fake
// server, and what it then stores, with exact JSON. Each test writes the lists and makes a context
// before it builds a form; LoadCalendar then fills the fields, from a plan node for an existing
// calendar or with defaults when the node is null, and BtnOkClick sends the result. Name,
// description, place and zone belong to the calendar itself, while the colour belongs to its entry
// in the user's calendar list, so the two are checked apart. The last test covers the palette's
// geometry and the keyboard handling of the zone suggestions.
TEST_F(GoogleEditorTest, ANewCalendarGoesOutWholeWithTheDefaultColour)
{
    writeLists();
    GoogleEditContext c = context();
    TFrmCalendar f(c, nullptr);
    f.LoadCalendar();
    EXPECT_EQ(f.ChosenColor(), 6);
    EXPECT_FALSE(fakes::child<QPushButton>(f, "BtnOk")->isEnabled());
    // The outer blanks must be gone from the request, while the quotes and the backslash must
    // survive the JSON encoding.
    fakes::child<QLineEdit>(f, "EdName")->setText(" 팀 \"일정\"\\ ");
    fakes::child<QPlainTextEdit>(f, "MmDescription")->setPlainText("a\nb\nc");
    fakes::child<QLineEdit>(f, "EdPlace")->setText("서울");
    fakes::child<QLineEdit>(f, "EdTimeZone")->setText("  ");
    ASSERT_TRUE(fakes::child<QPushButton>(f, "BtnOk")->isEnabled());
    ASSERT_TRUE(f.BtnOkClick()) << (errors.empty() ? "" : errors.front());

    const auto sent = bodies("POST", "/calendar/v3/calendars");
    ASSERT_EQ(sent.size(), 1u);
    // The whole body is compared, so an extra field fails too. The blank zone goes out as
    // Asia/Seoul, and the colour is not here but on the list entry checked below.
    EXPECT_EQ(sent[0], Json({{"summary", "팀 \"일정\"\\"}, {"description", "a\nb\nc"}, {"location", "서울"},
                             {"timeZone", "Asia/Seoul"}}));
    const std::string id = google.calendarIds().back();
    EXPECT_EQ(google.calendar(id)->at("summary"), "팀 \"일정\"\\");
    EXPECT_EQ(google.calendarListEntry(id)->at("colorId"), "6");
    // Saves a picture only when the variable names a folder; the checks don't depend on it.
    if (const QByteArray dir = qgetenv("MIRELLON_SCREENSHOTS"); !dir.isEmpty()) {
        f.show();
        f.grab().save(QDir(QString::fromUtf8(dir)).filePath("calform.png"));
    }
}

TEST_F(GoogleEditorTest, AChangedCalendarSendsOnlyWhatTheUserChanged)
{
    // The entry's own name, its reminder and its colour are values that a full rewrite could lose;
    // the second block checks that they are still there.
    const std::string team = google.addCalendar(
        {{"summary", "팀"}, {"description", "우리 팀"}, {"timeZone", "Asia/Seoul"}, {"colorId", "19"},
         {"summaryOverride", "내 팀"}, {"defaultReminders", Json::array({{{"method", "popup"}, {"minutes", 30}}})}});
    writeLists();
    TPlanNode own = planNode(false, 3, "나", Account), node = planNode(false, 4, "팀", team);

    // The account's own calendar shows the account's name; a new colour does not rename it.
    {
        GoogleEditContext c = context();
        TFrmCalendar f(c, &own);
        f.LoadCalendar();
        EXPECT_EQ(fakes::child<QLineEdit>(f, "EdName")->text().toStdString(), "나");
        // Read before the click, because the form shows the node's name and the stored summary has
        // to be compared with itself.
        const std::string summary = google.calendar(Account)->at("summary");
        // The top left corner of colour 7: six steps of 20 pixels from x = 6 give 126.
        f.ImgColorMouseDown(126, 6);
        ASSERT_TRUE(f.BtnOkClick());
        EXPECT_TRUE(google.requests("PATCH", std::string("/calendar/v3/calendars/") + Account).empty());
        EXPECT_EQ(bodies("PATCH", std::string("/calendar/v3/users/me/calendarList/") + Account),
                  std::vector<Json>{Json({{"colorId", "7"}})});
        EXPECT_EQ(google.calendar(Account)->at("summary"), summary);
    }
    // A new place: the calendar gets it, the entry keeps its own name, reminders and colour.
    {
        GoogleEditContext c = context();
        TFrmCalendar f(c, &node);
        f.LoadCalendar();
        EXPECT_EQ(f.ChosenColor(), 19);
        EXPECT_EQ(fakes::child<QPlainTextEdit>(f, "MmDescription")->toPlainText().toStdString(), "우리 팀");
        fakes::child<QLineEdit>(f, "EdPlace")->setText("부산");
        ASSERT_TRUE(f.BtnOkClick());
        // One request with one field: a second PATCH or an unchanged field sent along would fail
        // the comparison.
        EXPECT_EQ(bodies("PATCH", "/calendar/v3/calendars/" + team), std::vector<Json>{Json({{"location", "부산"}})});
        const Json entry = *google.calendarListEntry(team);
        EXPECT_EQ(entry.at("summaryOverride"), "내 팀");
        EXPECT_EQ(entry.at("colorId"), "19");
        EXPECT_EQ(entry.at("defaultReminders").size(), 1u);
        EXPECT_EQ(google.calendar(team)->at("description"), "우리 팀");
    }
    // The message is built only when the check fails, and then errors has a first element.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(GoogleEditorTest, PaletteClicksAndZoneSuggestions)
{
    // Squares are 16 pixels wide and start every 20, twelve to a row, so x 6 to 21 is colour 1, 22
    // to 25 is a gap and 26 begins colour 2. The second row starts at y = 26 with colour 13, and 0
    // means no square was hit.
    const struct {
        int x, y, colour;
    } clicks[] = {{6, 6, 1},  {21, 6, 1},  {22, 6, 0},   {26, 6, 2},   {237, 6, 12}, {242, 6, 0},
                  {6, 22, 0}, {6, 26, 13}, {241, 41, 24}, {5, 6, 0},   {6, 42, 0}};
    for (const auto &k : clicks) EXPECT_EQ(CalendarColorAt(k.x, k.y), k.colour) << k.x << "," << k.y;
    EXPECT_EQ(CalendarColorSquare(7), QPoint(126, 6));
    EXPECT_EQ(CalendarColorSquare(19), QPoint(126, 26));
    for (int id = 1; id <= 24; ++id) EXPECT_EQ(CalendarColorAt(CalendarColorSquare(id).x(), CalendarColorSquare(id).y()), id);

    writeLists();
    GoogleEditContext c = context();
    TFrmCalendar f(c, nullptr);
    f.LoadCalendar();
    f.show();
    auto *zone = fakes::child<QLineEdit>(f, "EdTimeZone");
    auto *list = fakes::child<QListWidget>(f, "LbSuggest");
    // The zone is emptied when it gains focus, so the window is made active and the pending events
    // are run before the text is checked.
    QApplication::setActiveWindow(&f);
    zone->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(zone->text().isEmpty()) << "entering the zone empties it";
    QTest::keyClicks(zone, "new_y");
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text().toStdString(), "America/New_York");
    // Down is sent to the field, but Return goes to the list, which takes the choice and puts it
    // in the field.
    QTest::keyClick(zone, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(zone->text().toStdString(), "America/New_York");
    // Esc with the list open closes the list, not the window.
    zone->clear();
    // Typed into the field just cleared; otherwise the letters would follow America/New_York.
    QTest::keyClicks(zone, "seoul");
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(zone, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(f.isVisible());
}
