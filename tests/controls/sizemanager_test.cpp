/*
 * Tests window resizing and moving from the bottom up. First come the pure functions for zones,
 * aspect, snapping and docking, then TResizeManager driven with made-up pointer positions, and
 * last the SizingGrip that turns real mouse events on a form into such drags. A drag runs from
 * BeginResize or BeginMove through MouseMove to MouseUp; OnMoving reports the bounds on the way
 * and OnMoved the final ones. FrameRect holds four edges, while the callbacks pass left, top,
 * width and height.
 */
#include "controls/SizeManager.h"
#include "controls/SkinForm.h"
#include "core/skin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

TEST(SizeManager, ZonesAndCursorsOfABackground)
{
    // On a 400 x 300 background the left and top zones reach to coordinate 4, the right one starts
    // at 396 and the bottom one at 296. In the top-right corner, from x = 356 and down to y = 17,
    // SizingButtonBand leaves the points without a zone.
    const QSize image(400, 300);
    const struct {
        int x, y, zone;
        Qt::CursorShape cursor;
    } cases[] = {
        {0, 0, zoneTopLeft, Qt::SizeFDiagCursor},     {4, 4, zoneTopLeft, Qt::SizeFDiagCursor},
        {5, 4, zoneTop, Qt::SizeVerCursor},           {200, 5, zoneNone, Qt::ArrowCursor},
        {355, 0, zoneTop, Qt::SizeVerCursor},         {356, 0, zoneNone, Qt::ArrowCursor},
        {399, 17, zoneNone, Qt::ArrowCursor},         {399, 18, zoneRight, Qt::SizeHorCursor},
        {4, 150, zoneLeft, Qt::SizeHorCursor},        {5, 150, zoneNone, Qt::ArrowCursor},
        {396, 150, zoneRight, Qt::SizeHorCursor},     {395, 150, zoneNone, Qt::ArrowCursor},
        {4, 295, zoneLeft, Qt::SizeHorCursor},        {4, 296, zoneBottomLeft, Qt::SizeBDiagCursor},
        {396, 296, zoneBottomRight, Qt::SizeFDiagCursor}, {200, 296, zoneBottom, Qt::SizeVerCursor},
        {200, 295, zoneNone, Qt::ArrowCursor},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetSizingZone(c.x, c.y, SizingButtonBand, image), c.zone) << c.x << "," << c.y;
        EXPECT_EQ(GetSizingCursor(c.x, c.y, image), c.cursor) << c.x << "," << c.y;
    }
    // A narrower band leaves the top-right corner to the top edge.
    EXPECT_EQ(GetSizingZone(390, 2, 5, image), zoneTop);
    // An empty result means that no drag can start from the zone. Where there is one, the anchor
    // is the opposite corner, the point that stays put.
    EXPECT_FALSE(ResizeOfZone(zoneNone));
    EXPECT_FALSE(ResizeOfZone(zoneTopRight));
    EXPECT_EQ(ResizeOfZone(zoneBottomLeft)->Anchor, anchorTopRight);
    EXPECT_EQ(ResizeOfZone(zoneBottomLeft)->Directions, dirBoth);
}

TEST(SizeManager, AspectSnapAndDockGeometry)
{
    // Aspect 2:1, halves to even.
    for (const auto &[width, height] : {std::pair{301, 150}, {303, 152}, {300, 150}}) {
        FrameRect r{0, 0, width, 10};
        // The width leads and the height of 10 is replaced: 301 / 2 = 150.5 becomes 150, and 303 /
        // 2 = 151.5 becomes 152.
        ApplyAspect(r, dirHorizontal, {0, 0, 2, 1}, anchorTopLeft);
        EXPECT_EQ(r.Height(), height) << width;
    }
    FrameRect tall{100, 100, 200, 161};
    ApplyAspect(tall, dirVertical, {0, 20, 2, 1}, anchorBottomRight); // (61 - 20) * 2 + 0
    // The width becomes 82, and with the right edge anchored at 200 the left one moves to 118.
    EXPECT_EQ(tall, (FrameRect{118, 100, 200, 161}));

    // Snapping to a work area of (0, 0)-(1000, 700), 15 pixels.
    const FrameRect work{0, 0, 1000, 700};
    // The rectangles are 100 x 100. A distance of 10 snaps and 15 does not, so the limit itself is
    // excluded; -14 shows that it works from outside too. A band of 20 lowers the upper limit to
    // 20. In the last case right and bottom, at 995 and 690, snap together.
    const struct {
        int left, top, band;
        FrameRect snapped;
    } snaps[] = {
        {10, 200, 0, {0, 200, 100, 300}},  {15, 200, 0, {15, 200, 115, 300}}, {-14, 200, 0, {0, 200, 100, 300}},
        {500, 12, 0, {500, 0, 600, 100}},  {500, 12, 20, {500, 20, 600, 120}}, {895, 590, 0, {900, 600, 1000, 700}},
    };
    for (const auto &s : snaps) {
        FrameRect r{s.left, s.top, s.left + 100, s.top + 100};
        // The return value is the shift that was applied, and the size stays the same.
        const QPoint moved = SnapToWorkArea(r, work, s.band, 15);
        EXPECT_EQ(r, s.snapped) << s.left << "," << s.top;
        EXPECT_EQ(moved, QPoint(s.snapped.Left - s.left, s.snapped.Top - s.top));
    }

    // Docking below a partner at (100, 100) 200 x 100: 10 pixels away, overlapping by 31 or 30.
    const QRect partner(100, 100, 200, 100);
    FrameRect below{269, 210, 469, 300};
    // The partner spans 100 to 300, so a left edge at 269 overlaps it by 31 pixels and one at 270
    // by 30, which is too little.
    EXPECT_TRUE(DockToPartner(below, partner, 0, 15));
    EXPECT_EQ(below, (FrameRect{269, 200, 469, 290}));
    FrameRect apart{270, 210, 470, 300};
    EXPECT_FALSE(DockToPartner(apart, partner, 0, 15));
    EXPECT_EQ(apart, (FrameRect{270, 210, 470, 300}));
    // Near its left edge it aligns to it as well; beside it, to its top.
    FrameRect aligned{108, 206, 308, 300};
    EXPECT_TRUE(DockToPartner(aligned, partner, 0, 15));
    EXPECT_EQ(aligned, (FrameRect{100, 200, 300, 294}));
    FrameRect beside{310, 150, 400, 190};
    EXPECT_TRUE(DockToPartner(beside, partner, 0, 15));
    // The left edge meets the partner's right edge at 300, and the bottom goes from 190 to the
    // partner's 200, which takes the top to 160.
    EXPECT_EQ(beside, (FrameRect{300, 160, 390, 200}));
    // The alignments follow one another: bottoms, then tops, then centres.
    FrameRect stacked{310, 95, 400, 190};
    EXPECT_TRUE(DockToPartner(stacked, partner, 0, 15));
    // The height is 95. Aligned bottoms give 105 to 200, aligned tops then 100 to 195, and
    // centring on the partner's 100 pixels ends at 103 to 198.
    EXPECT_EQ(stacked, (FrameRect{300, 103, 390, 198}));
}

namespace {

// One reported position, with comparison by value so that expectations can be written as literals.
struct Bounds {
    int left, top, width, height;
    bool operator==(const Bounds &) const = default;
};

// Lets a failed comparison print readable bounds; it must stay in the namespace of Bounds to be
// found by argument-dependent lookup.
std::ostream &operator<<(std::ostream &out, const Bounds &b)
{
    return out << "(" << b.left << "," << b.top << " " << b.width << "x" << b.height << ")";
}

// Holds a form at (100, 100) with 400 x 300 pixels, so its right edge is at 500 and its bottom at
// 400. Pointer and work area come from the test through callbacks, which makes the results
// independent of the real screen and mouse.
class ResizeDrag : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.setGeometry(100, 100, 400, 300);
        manager = std::make_unique<TResizeManager>(&form);
        // Read at call time, so a test moves the pointer by assigning to cursor.
        manager->CursorPos = [this] { return cursor; };
        manager->WorkArea = [] { return QRect(0, 0, 1000, 700); };
        manager->OnMoving = [this](int l, int t, int w, int h) { moving.push_back({l, t, w, h}); };
        manager->OnMoved = [this](int l, int t, int w, int h) { moved.push_back({l, t, w, h}); };
    }
    // Members are destroyed in reverse order, so the vectors that the callbacks write to would go
    // before the manager. Resetting it here ends it while they and the form still exist.
    void TearDown() override { manager.reset(); }
    Bounds lastMoving() const { return moving.empty() ? Bounds{} : moving.back(); }
    // Starts a resize as a press in that zone would. The zone must be one that ResizeOfZone knows,
    // as the optional is used unchecked; 400 and 300 repeat the size of the form.
    void zone(int z, int captionOffset = 0)
    {
        const auto r = ResizeOfZone(z);
        manager->BeginResize(r->Anchor, r->Directions, captionOffset, false, 400, 300, 0, 0);
    }

    QWidget form;
    std::unique_ptr<TResizeManager> manager;
    QPoint cursor{100, 250};
    std::vector<Bounds> moving, moved;
};

} // namespace

TEST_F(ResizeDrag, EdgesAndCornersWithinTheLimitsOppositeSideFixed)
{
    form.setMinimumWidth(300);
    form.setMaximumWidth(600);
    zone(zoneLeft);
    EXPECT_TRUE(manager->Dragging());
    manager->MouseMove(150, 260);
    // The left edge follows the pointer to 150, and 500 - 150 = 350 remains as the width.
    EXPECT_EQ(lastMoving(), (Bounds{150, 100, 350, 300}));
    manager->MouseMove(250, 260); // narrower than 300: the right edge stays
    EXPECT_EQ(lastMoving(), (Bounds{200, 100, 300, 300}));
    const size_t seen = moving.size();
    manager->MouseMove(500, 260); // on the anchor: refused
    manager->MouseMove(650, 260);
    EXPECT_EQ(moving.size(), seen);
    // A second drag request while this one runs is ignored.
    zone(zoneBottomRight);
    // The y of 900 would stretch the height if the bottom-right request had been taken; the
    // running drag changes the width only.
    manager->MouseMove(120, 900);
    EXPECT_EQ(lastMoving(), (Bounds{120, 100, 380, 300}));
    manager->MouseUp(120, 900);
    EXPECT_FALSE(manager->Dragging());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], (Bounds{120, 100, 380, 300}));

    // The maximum width caps a bottom-right drag.
    form.setGeometry(100, 100, 400, 300);
    zone(zoneBottomRight);
    manager->MouseMove(900, 500);
    // The pointer asks for 900 - 100 = 800, which is cut to 600, while the height follows freely
    // to 500 - 100 = 400.
    EXPECT_EQ(lastMoving(), (Bounds{100, 100, 600, 400}));
    manager->MouseUp(900, 500);

    // The top edge dragged past the bottom stops; sideways past the window it keeps resizing.
    form.setGeometry(100, 100, 400, 300);
    zone(zoneTop);
    manager->MouseMove(300, 380);
    EXPECT_EQ(lastMoving(), (Bounds{100, 380, 400, 20}));
    const size_t before = moving.size();
    // At 400 the height would be zero and at 450 negative; neither is reported, and the drag goes
    // on.
    manager->MouseMove(300, 400);
    manager->MouseMove(300, 450);
    EXPECT_EQ(moving.size(), before);
    manager->MouseMove(900, 390);
    EXPECT_EQ(lastMoving(), (Bounds{100, 390, 400, 10}));
    manager->MouseUp(900, 390);
}

TEST_F(ResizeDrag, HeightLimitsCompareTheWindowHeightWithACaptionOffset)
{
    form.setMinimumHeight(200);
    form.setMaximumHeight(350);
    zone(zoneTop, 20); // the frame starts 20 pixels below the window's top
    manager->MouseMove(300, 350);
    // The bottom stays at 400, so the minimum height of 200 puts the top at 200. For the maximum
    // of 350 it is 50. The reported bounds are those of the whole window, not of the frame below
    // the caption.
    EXPECT_EQ(lastMoving(), (Bounds{100, 200, 400, 200}));
    manager->MouseMove(300, 20);
    EXPECT_EQ(lastMoving(), (Bounds{100, 50, 400, 350}));
    manager->MouseUp(300, 20);
}

TEST_F(ResizeDrag, EscEndsTheDragAtItsStartWithoutOnMoved)
{
    // Collects the visible rubber bands among the top-level windows, which is how the drag frame
    // shows itself.
    const auto frames = [] {
        std::vector<QRect> shown;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QRubberBand *>(w) && w->isVisible()) shown.push_back(w->geometry());
        return shown;
    };
    manager->ShowFrame = true;
    zone(zoneBottomRight);
    manager->MouseMove(600, 500);
    EXPECT_EQ(lastMoving(), (Bounds{100, 100, 500, 400}));
    EXPECT_EQ(frames(), std::vector<QRect>({QRect(100, 100, 500, 400)}));
    // Every key goes to the drag; Esc ends it.
    QLineEdit edit(&form);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // The letter is sent straight to a child of the form and still does not arrive, so the drag
    // catches keys meant for other widgets as well.
    QApplication::sendEvent(&edit, &letter);
    EXPECT_EQ(edit.text(), QString());
    EXPECT_TRUE(manager->Dragging());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&form, &esc);
    EXPECT_FALSE(manager->Dragging());
    // Cancelling reports the starting bounds through OnMoving, so a listener that follows the drag
    // gets back to where it began.
    EXPECT_EQ(lastMoving(), (Bounds{100, 100, 400, 300}));
    EXPECT_TRUE(moved.empty());
    EXPECT_TRUE(frames().empty());
    // Keys reach the form again.
    QKeyEvent after(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&edit, &after);
    EXPECT_EQ(edit.text(), QStringLiteral("a"));
}

TEST_F(ResizeDrag, MovesSnapToTheWorkAreaAndStartAfterFivePixels)
{
    std::vector<bool> docks;
    manager->OnDockChange = [&](bool docked) { docks.push_back(docked); };
    cursor = QPoint(300, 110);
    manager->BeginMove(false, 0, nullptr, false, false, false, nullptr);
    EXPECT_TRUE(manager->PendingMove());
    // Four pixels either way are still a click; the move stays pending and nothing is reported.
    manager->MouseMove(304, 106);
    EXPECT_FALSE(manager->Dragging());
    // The move counts from the position that CursorPos gives as the drag begins, here (305, 110)
    // and not the press at (300, 110). The pointer at 215 is therefore 90 to the left, which puts
    // the form at 10 before snapping, and 220 puts it at 15.
    cursor = QPoint(305, 110);
    manager->MouseMove(305, 110);
    EXPECT_TRUE(manager->Dragging());
    manager->MouseMove(215, 130); // the form's left would be 10: snapped to 0
    EXPECT_EQ(lastMoving(), (Bounds{0, 120, 400, 300}));
    manager->MouseMove(220, 130); // 15 away: stays
    EXPECT_EQ(lastMoving(), (Bounds{15, 120, 400, 300}));
    manager->MouseUp(220, 130);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], (Bounds{15, 120, 400, 300}));

    // Docking to a partner reports the change.
    QWidget partner;
    partner.setGeometry(100, 500, 400, 100);
    form.setGeometry(100, 100, 400, 300);
    cursor = QPoint(300, 110);
    manager->BeginMove(true, 0, &partner, false, false, false, nullptr);
    // Five pixels up start the drag. CursorPos still gives (300, 110), so the next point shifts
    // the form by (8, 90) to (108, 190), from where docking pulls it to (100, 200).
    manager->MouseMove(300, 105); // bottom at 395, partner's top 500: too far
    manager->MouseMove(308, 200); // bottom at 490: docks above it, left edges aligned
    EXPECT_EQ(lastMoving(), (Bounds{100, 200, 400, 300}));
    // Back at the starting height the bottom is 100 pixels from the partner, which undocks the
    // form and gives the second report, false.
    manager->MouseMove(308, 110);
    manager->MouseUp(308, 110);
    EXPECT_EQ(docks, std::vector<bool>({true, false}));
}

TEST_F(ResizeDrag, AClickThatNeverMovedReachesItsControl)
{
    QPushButton button(&form);
    button.setGeometry(10, 10, 80, 30);
    form.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    cursor = button.mapToGlobal(QPoint(5, 5));
    // The last argument names the control that was pressed, so that a move which never starts can
    // still end as its click.
    manager->BeginMove(false, 0, nullptr, false, false, false, &button);
    manager->MouseMove(cursor.x() + 2, cursor.y() + 1);
    manager->MouseUp(cursor.x() + 2, cursor.y() + 1);
    // Delivers what was posted for the button before the clicks are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(manager->Dragging());
    EXPECT_TRUE(moved.empty());
}

namespace {

// Sends the event directly to the widget, with the local position worked out from the global one.
// A move carries no button of its own, only the state of those held down.
void sendMouse(QWidget *target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(SizingGripTest, TheBackgroundResizesItsFormOrHandsThePressOn)
{
    QWidget form;
    form.setGeometry(100, 100, 400, 300);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    SizingGrip *grip = AttachSizeManager(&form);
    grip->PlacesItself = true;
    int moves = 0;
    std::vector<Qt::Edges> systemResizes;
    // Takes the place of the system's own resize: it notes the edges asked for and returns true.
    grip->SystemResize = [&](Qt::Edges edges) {
        systemResizes.push_back(edges);
        return true;
    };

    // The left edge dragged to the left widens the window; the right edge stays.
    const QPoint start = form.mapToGlobal(QPoint(2, 150));
    // A move without a button starts nothing and only sets the cursor shape for the edge below it.
    sendMouse(&form, QEvent::MouseMove, start, Qt::NoButton);
    EXPECT_EQ(form.cursor().shape(), Qt::SizeHorCursor);
    sendMouse(&form, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(&form, QEvent::MouseMove, start - QPoint(50, 0), Qt::LeftButton);
    sendMouse(&form, QEvent::MouseButtonRelease, start - QPoint(50, 0), Qt::NoButton);
    // The edge goes to the pointer itself: pressed at 102 and dragged 50 to the left it ends at
    // 52, and 500 - 52 = 448.
    EXPECT_EQ(form.geometry(), QRect(52, 100, 448, 300));
    EXPECT_FALSE(grip->Manager().Dragging());

    // Inside: the default cursor, and the press goes on (or to MoveWindow).
    sendMouse(&form, QEvent::MouseMove, form.mapToGlobal(QPoint(200, 150)), Qt::NoButton);
    EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
    grip->MoveWindow = [&] { ++moves; };
    sendMouse(&form, QEvent::MouseButtonPress, form.mapToGlobal(QPoint(200, 150)), Qt::LeftButton);
    sendMouse(&form, QEvent::MouseButtonRelease, form.mapToGlobal(QPoint(200, 150)), Qt::NoButton);
    EXPECT_EQ(moves, 1);
    EXPECT_FALSE(grip->Manager().Dragging());

    // A maximised window has no edges to drag.
    form.setWindowState(Qt::WindowMaximized);
    const QPoint edge = form.mapToGlobal(QPoint(2, 150));
    sendMouse(&form, QEvent::MouseButtonPress, edge, Qt::LeftButton);
    sendMouse(&form, QEvent::MouseButtonRelease, edge, Qt::NoButton);
    // The press at the edge is treated like one in the middle and goes to MoveWindow.
    EXPECT_EQ(moves, 2);
    EXPECT_FALSE(grip->Manager().Dragging());
    form.setWindowState(Qt::WindowNoState);
    form.setGeometry(52, 100, 448, 300);

    // Where the window cannot place itself, the system resizes from that corner.
    grip->PlacesItself = false;
    // On a window of 448 x 300 this point lies in both the right and the bottom zone.
    sendMouse(&form, QEvent::MouseButtonPress, form.mapToGlobal(QPoint(446, 297)), Qt::LeftButton);
    ASSERT_EQ(systemResizes.size(), 1u);
    EXPECT_EQ(systemResizes[0], Qt::BottomEdge | Qt::RightEdge);
    // The geometry is unchanged, because with PlacesItself off the grip leaves the resizing to the
    // callback, which only records.
    EXPECT_EQ(form.geometry(), QRect(52, 100, 448, 300));
}

namespace {

// Counts the presses that reach the form's own background handler, in place of what TSkinForm does
// there.
class CountingForm : public TSkinForm {
public:
    int backPresses = 0;

protected:
    void ImgBackMouseDown(QMouseEvent *) override { ++backPresses; }
};

} // namespace

TEST(SizingGripTest, ASkinnedFormResizesFromItsEdgesAndStillMovesFromItsBackground)
{
    CountingForm form;
    form.setGeometry(100, 100, 400, 300);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The second argument is the image that serves as the form's background; it has to keep the
    // form's size when a corner is dragged.
    SizingGrip *grip = AttachSizeManager(&form, form.ImgBack);
    grip->PlacesItself = true;

    const QPoint corner = form.mapToGlobal(QPoint(398, 298));
    sendMouse(&form, QEvent::MouseButtonPress, corner, Qt::LeftButton);
    sendMouse(&form, QEvent::MouseMove, corner + QPoint(30, 20), Qt::LeftButton);
    sendMouse(&form, QEvent::MouseButtonRelease, corner + QPoint(30, 20), Qt::NoButton);
    // The corner goes to the pointer, which was pressed 2 pixels inside it.
    EXPECT_EQ(form.size(), QSize(428, 318));
    EXPECT_EQ(form.ImgBack->size(), QSize(428, 318));
    // A press taken for resizing must not reach the background handler too, or one press would
    // start both a resize and a move.
    EXPECT_EQ(form.backPresses, 0);

    sendMouse(&form, QEvent::MouseButtonPress, form.mapToGlobal(QPoint(200, 150)), Qt::LeftButton);
    sendMouse(&form, QEvent::MouseButtonRelease, form.mapToGlobal(QPoint(200, 150)), Qt::NoButton);
    EXPECT_EQ(form.backPresses, 1);
}
