// The clock-dial time picker: dial geometry, the range under the pointer, and the modal picker.

#include "calendar/timeselect.h"

#include "controls/StatusBar.h"
#include "fakes/find_child.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace {

constexpr QPoint C{150, 150};

struct Slots {
    int start, end;
    bool nextDay;
    bool operator==(const Slots &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Slots &s)
{
    return os << s.start << ".." << s.end << (s.nextDay ? " next day" : "");
}

Slots slotsOf(const DialRange &r)
{
    Slots s{};
    r.Slots(s.start, s.end, s.nextDay);
    return s;
}

// A point on the dial at a time of day (hours), well inside the circle.
QPoint at(double hours, double radius = 100) { return PointOnDial(radius, hours * 15, C); }

// One press: to the point, button down, (optionally) dragged, button up at the last point.
void press(DialRange &r, QPoint down, std::initializer_list<QPoint> drag = {})
{
    r.Move(down);
    r.Press();
    QPoint last = down;
    for (QPoint p : drag) {
        r.Move(p);
        last = p;
    }
    r.Move(last);
    r.Release();
}

} // namespace

TEST(DialGeometry, PointsOnTheCircleAndBack)
{
    struct Case {
        double radius, angle;
        QPoint point;
    };
    const Case cases[] = {
        {145, 0, {150, 5}},     {145, 0.5, {151, 5}},    {145, 15, {188, 10}},   {145, 45, {253, 47}},
        {145, 90, {295, 150}},  {145, 135, {253, 253}},  {145, 180, {150, 295}}, {145, 225, {47, 253}},
        {145, 270, {5, 150}},   {145, 315, {47, 47}},    {145, 359.5, {149, 5}}, {80, 142.5, {199, 213}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PointOnDial(c.radius, c.angle, C), c.point) << c.radius << " at " << c.angle;

    struct Back {
        QPoint point;
        double angle;
        int slot;
    };
    const Back backs[] = {
        {{150, 5}, 0, 0},     {{295, 150}, 90, 12}, {{150, 295}, 180, 24}, {{5, 150}, 270, 36},
        {{253, 47}, 45, 6},   {{50, 250}, 225, 30}, {{149, 5}, 359.6, 48},
    };
    for (const Back &b : backs) {
        const DialAngle a = AngleOfPoint(C, b.point);
        EXPECT_NEAR(a.Angle, b.angle, 0.05) << b.point.x() << "," << b.point.y();
        EXPECT_EQ(a.Slot, b.slot) << b.point.x() << "," << b.point.y();
    }
    // The centre has no direction: the angle stays where it was.
    EXPECT_EQ(AngleOfPoint(C, C, 97.5).Angle, 97.5);
    EXPECT_EQ(AngleOfPoint(C, C, 97.5).Slot, 13);
}

TEST(DialGeometry, AnglesGiveTimesOfTheDay)
{
    struct Case {
        double angle;
        int minutes;
    };
    const Case cases[] = {{0, 0},           {7.5, 30},         {135, 9 * 60}, {352.5, 23 * 60 + 30},
                          {360, 0},         {-11.25, 23 * 60}, {356.25, 0},   {719.9, 0},
                          {-7.5, 23 * 60 + 30}};
    for (const Case &c : cases) EXPECT_EQ(AngleToTime(c.angle), c.minutes) << c.angle;

    // Points of the circle through the pointer's angle to a time: near the top edge never 24:00.
    const struct {
        double angle;
        int minutes;
    } points[] = {{0, 0}, {90, 6 * 60}, {356, 23 * 60 + 30}, {359.9, 0}};
    for (const auto &p : points)
        EXPECT_EQ(AngleToTime(AngleOfPoint(C, PointOnDial(145, p.angle, C)).Angle), p.minutes) << p.angle;

    EXPECT_EQ(HalfHourText(0), "오전 12:00");
    EXPECT_EQ(HalfHourText(30), "오전 12:30");
    EXPECT_EQ(HalfHourText(12 * 60), "오후 12:00");
    EXPECT_EQ(HalfHourText(13 * 60), "오후 01:00");
    EXPECT_EQ(HalfHourText(23 * 60 + 30), "오후 11:30");
}

TEST(DialGeometry, OutlineStaysOnTheTableForAnyStart)
{
    const DialTable table = MakeDialTable(C);
    // A negative start and a range over midnight are read round the table.
    for (double start : {-11.25, 0.0, 352.5, 356.25}) {
        const QPolygon outline = RangeOutline(table, C, start, start + 30);
        ASSERT_GE(outline.size(), 3) << start;
        EXPECT_EQ(outline.front(), C);
        EXPECT_EQ(outline.back(), C);
        for (int i = 1; i + 1 < outline.size(); ++i)
            EXPECT_NEAR(std::hypot(outline[i].x() - 150, outline[i].y() - 150), 145, 1.0) << start;
    }
    // A whole-day range closes once round and no more.
    EXPECT_LE(RangeOutline(table, C, 0, 359.5).size(), 723);
}

TEST(DialRangeTest, DraggingTheEdges)
{
    // The end from 22:00 over midnight to 01:00.
    DialRange r;
    r.SetRange(40, 44, false);
    press(r, at(22, 145), {at(23.5, 145), at(0, 145), at(1, 145)});
    EXPECT_EQ(slotsOf(r), (Slots{40, 2, true}));

    // The start dragged beyond the end goes to 00:00.
    r.SetRange(18, 20, false);
    press(r, at(9, 145), {at(9.5, 145), at(11, 145)});
    EXPECT_EQ(slotsOf(r), (Slots{0, 20, false}));

    // An end dragged over midnight and back within one press is on the same day again.
    r.SetRange(44, 47, false);
    press(r, at(23.5, 145), {at(0, 145), at(1, 145), at(23, 145)});
    EXPECT_EQ(slotsOf(r), (Slots{44, 46, false}));
}

TEST(DialRangeTest, ClicksAndMovesOfTheWholeRange)
{
    struct Case {
        const char *what;
        Slots before;
        QPoint click;
        Slots after;
    };
    const Case cases[] = {
        {"outside at 15:00", {18, 20, false}, at(15), {30, 32, false}},
        {"outside at the very top", {18, 20, false}, QPoint(150, 5), {0, 2, false}},
        {"outside just left of the top", {18, 20, false}, QPoint(149, 5), {0, 2, false}},
        {"inside, released at 12:00", {20, 24, false}, at(12), {22, 26, false}},
        {"three slots keep three", {20, 23, false}, at(11), {21, 24, false}},
        {"three slots at an odd slot", {20, 23, false}, at(10.5), {20, 23, false}},
        // Centred near the top: the start would be before midnight; the range keeps its length.
        {"centred on the top", {2, 6, false}, at(0.25), {0, 4, false}},
    };
    for (const Case &c : cases) {
        DialRange r;
        r.SetRange(c.before.start, c.before.end, c.before.nextDay);
        // Presses inside begin inside the range; outside ones where they are.
        if (std::string(c.what).rfind("outside", 0) == 0) {
            press(r, c.click);
        } else {
            r.Move(PointOnDial(100, (r.StartAngle() + r.EndAngle()) / 2, C));
            ASSERT_EQ(r.Cursor(), DialCursor::Hand) << c.what;
            r.Press();
            r.Move(c.click);
            r.Release();
        }
        EXPECT_EQ(slotsOf(r), c.after) << c.what;
        int start, end;
        bool next;
        r.Slots(start, end, next);
        EXPECT_TRUE(start >= 0 && start <= 47 && end >= 0 && end <= 47) << c.what;
    }
}

TEST(DialRangeTest, PressAtTheCentreAndEdgeCursors)
{
    DialRange r;
    r.SetRange(18, 20, false);
    r.Move(at(9.5)); // inside
    r.Press();
    r.Move(C); // the centre keeps the last angle
    r.Release();
    EXPECT_EQ(slotsOf(r), (Slots{18, 20, false}));

    // Over the edges the resize cursors; the target lies in the middle of the range.
    r.SetRange(0, 12, false);
    r.Move(PointOnDial(100, 0.5, C));
    EXPECT_EQ(r.Handle(), -1);
    EXPECT_EQ(r.Cursor(), DialCursor::SizeHor);
    r.Move(PointOnDial(100, 90, C));
    EXPECT_EQ(r.Handle(), 1);
    EXPECT_EQ(r.Cursor(), DialCursor::SizeVer);
    r.Move(PointOnDial(100, 200, C));
    EXPECT_EQ(r.Cursor(), DialCursor::Arrow);
    EXPECT_FALSE(r.Press());
    EXPECT_EQ(r.PointerTarget(), PointOnDial(80, 45, C));
    EXPECT_EQ(EdgeCursor(135), DialCursor::SizeBDiag);
    EXPECT_EQ(EdgeCursor(315), DialCursor::SizeBDiag);
    EXPECT_EQ(EdgeCursor(45), DialCursor::SizeFDiag);

    // An end before the start from a caller is the next day.
    r.SetRange(44, 2, false);
    EXPECT_EQ(slotsOf(r), (Slots{44, 2, true}));
}

namespace {

// Runs PickTimeRange and lets `act` play the user on the open picker.
bool pick(int &start, bool &next, int &end, std::function<void(TFrmTime &)> act)
{
    QTimer::singleShot(0, [act] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TFrmTime *>(w); form && form->isVisible()) {
                act(*form);
                return;
            }
        ADD_FAILURE() << "no picker open";
    });
    return PickTimeRange(nullptr, "일정관리", start, next, end);
}

} // namespace

class TimePicker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE)); }
    void TearDown() override { resources::closeBundle(); }
};

TEST_F(TimePicker, ShowsTheRangeAndReturnsItOnOk)
{
    int start = 18, end = 20;
    bool next = false;
    std::string shownStart, shownEnd, caption;
    const bool ok = pick(start, next, end, [&](TFrmTime &form) {
        auto *bar = fakes::child<TStatusBar>(form, "StatusBar");
        shownStart = bar->PanelText(0).toStdString();
        shownEnd = bar->PanelText(1).toStdString();
        caption = form.windowTitle().toStdString();
        fakes::child<QPushButton>(form, "BtnOk")->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(shownStart, "[시작] 오전 09:00");
    EXPECT_EQ(shownEnd, "[종료] 오전 10:00");
    EXPECT_EQ(caption, "일정관리 시간 설정");
    EXPECT_EQ((Slots{start, end, next}), (Slots{18, 20, false}));

    // A drag of the end over midnight comes back as the next day's slot.
    ASSERT_TRUE(pick(start, next, end, [&](TFrmTime &form) {
        form.ClockMouseMove(at(10, 145));
        form.ClockMouseDown();
        for (double h : {11.0, 15.0, 20.0, 23.5, 0.0, 1.0}) form.ClockMouseMove(at(h, 145));
        form.ClockMouseUp();
        shownEnd = fakes::child<TStatusBar>(form, "StatusBar")->PanelText(1).toStdString();
        form.accept();
    }));
    EXPECT_EQ(shownEnd, "[종료] 오전 01:00");
    EXPECT_EQ((Slots{start, end, next}), (Slots{18, 2, true}));
}

TEST_F(TimePicker, CancelLeavesEverything)
{
    int start = 18, end = 20;
    bool next = false;
    const bool ok = pick(start, next, end, [](TFrmTime &form) {
        form.ClockMouseMove(at(15));
        form.ClockMouseDown();
        form.ClockMouseUp();
        form.reject();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ((Slots{start, end, next}), (Slots{18, 20, false}));
}

TEST_F(TimePicker, PaintsTheRangeOverTheDial)
{
    TFrmTime form;
    const QPoint probe = PointOnDial(130, 40, C);
    form.SetRange(24, 36, false); // 12:00 .. 18:00: the probe shows the plain dial
    const QColor plain = form.ClockImage().pixelColor(probe);
    form.SetRange(0, 12, false); // 00:00 .. 06:00, the top right quarter
    ASSERT_EQ(form.ClockImage().size(), QSize(300, 300));
    const QColor tinted = form.ClockImage().pixelColor(probe);
    // Inside the slice each channel is 105/256 of the dial and 150/256 of the range colour
    // (red 255, green 214, blue 151).
    EXPECT_EQ(tinted.red(), (105 * plain.red() + 150 * 255) / 256);
    EXPECT_EQ(tinted.green(), (105 * plain.green() + 150 * 214) / 256);
    EXPECT_EQ(tinted.blue(), (105 * plain.blue() + 150 * 151) / 256);
    // MIRELLON_SHOTS names a folder to look at the picker in.
    if (const QByteArray shots = qgetenv("MIRELLON_SHOTS"); !shots.isEmpty())
        form.grab().save(QString::fromUtf8(shots) + "/dial.png");
}
