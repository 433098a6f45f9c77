/*
 * Turns pointer positions on a round dial into angles, angles into half-hour slots, and slots into
 * a time range that is painted over the clock picture. DialImage forwards mouse events to
 * TFrmTime, which passes them to DialRange and, when that reports a change, redraws the slice, the
 * status texts and the cursor. A press acts on what the preceding move found under the pointer, so
 * a move has to come before each press and release. PickTimeRange sets the range before the window
 * opens and reads it back only after OK.
 */
#include "calendar/timeselect.h"

#include "controls/StatusBar.h"
#include "core/skin.h"
#include "platform/datetime.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

constexpr double SlotDegrees = 7.5;
constexpr int DialSize = 300;
constexpr int CircleRadius = 145;
constexpr unsigned HourLineColour = 9671571; // 0x939393
constexpr unsigned RangeColour = 9950975;    // 0x97D6FF
constexpr unsigned KeyColour = 16711935;     // fuchsia

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Rounds to the nearest slot: 100 degrees is 13.33 slots and gives 13, which is 06:30.
int slotOf(double angle) { return int(dt::roundToInt(angle / SlotDegrees)); }

Qt::CursorShape shapeOf(DialCursor c)
{
    switch (c) {
    case DialCursor::Hand: return Qt::PointingHandCursor;
    case DialCursor::SizeHor: return Qt::SizeHorCursor;
    case DialCursor::SizeVer: return Qt::SizeVerCursor;
    case DialCursor::SizeBDiag: return Qt::SizeBDiagCursor;
    case DialCursor::SizeFDiag: return Qt::SizeFDiagCursor;
    case DialCursor::Arrow: break;
    }
    return Qt::ArrowCursor;
}

} // namespace

// The 300 x 300 dial control: shows the form's clock picture and hands the pointer to the form.
class DialImage : public QWidget {
public:
    explicit DialImage(TFrmTime *form, QWidget *parent) : QWidget(parent), form_(form)
    {
        // Move events must arrive with no button held too, or the edges could not be found by
        // hovering.
        setMouseTracking(true);
        setFixedSize(DialSize, DialSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, form_->ClockImage());
    }
    void mouseMoveEvent(QMouseEvent *e) override { form_->ClockMouseMove(e->position().toPoint()); }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton) return;
        // Brings the angle, handle and cursor up to date for this very point; Press decides by
        // them.
        form_->ClockMouseMove(e->position().toPoint());
        form_->ClockMouseDown();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton) return;
        // Release reads the slot stored by this move, so the order matters.
        form_->ClockMouseMove(e->position().toPoint());
        form_->ClockMouseUp();
    }

private:
    // Not owned. The dial is a descendant of the form's own panel, so the form outlives it.
    TFrmTime *form_;
};

QPoint PointOnDial(double Radius, double Angle, QPoint Centre)
{
    // Cosine and sine start at the right-hand side, so a quarter turn is taken off to start at the
    // top. As y grows downwards, larger angles run clockwise: 0 gives a point straight above
    // Centre, 90 one to its right.
    const double a = radians(Angle - 90);
    return {Centre.x() + int(dt::roundToInt(std::cos(a) * Radius)), Centre.y() + int(dt::roundToInt(std::sin(a) * Radius))};
}

DialAngle AngleOfPoint(QPoint Centre, QPoint Point, double Previous)
{
    // The axes are handled apart, which also avoids dividing by a zero dx. Elsewhere the
    // arctangent covers just half a turn, and a negative dx adds the other half: dx = -50, dy = 50
    // gives -45 + 90 + 180 = 225 degrees, slot 30, 15:00.
    const int dx = Point.x() - Centre.x(), dy = Point.y() - Centre.y();
    double angle;
    if (dx == 0 && dy == 0)
        angle = Previous;
    else if (dx == 0)
        angle = dy < 0 ? 0 : 180;
    else if (dy == 0)
        angle = dx > 0 ? 90 : 270;
    else {
        angle = std::atan(double(dy) / double(dx)) * 180.0 / std::numbers::pi + 90;
        if (dx < 0) angle += 180;
    }
    angle = std::fmod(angle, 360.0);
    if (angle < 0) angle += 360;
    // Angles from 356.25 up round to slot 48, the end of the day, which stays distinct from slot 0
    // so that an end edge can be dragged to midnight.
    return {angle, std::clamp(slotOf(angle), 0, 48)};
}

int AngleToTime(double Angle)
{
    double a = std::fmod(Angle, 360.0);
    if (a < 0) a += 360;
    // 200 degrees rounds to slot 27, 810 minutes, 13:30. At 359 degrees the slot is 48 and the
    // 1440 minutes wrap to 0.
    const int minutes = slotOf(a) * 30;
    return minutes % (24 * 60);
}

std::string HalfHourText(int Minutes)
{
    // The encoded time is dereferenced without a check, so Minutes must form a valid time of day;
    // AngleToTime yields 0 to 1410.
    return dt::formatDateTime("ampm hh:nn", *dt::encodeTime(Minutes / 60, Minutes % 60));
}

DialTable MakeDialTable(QPoint Centre)
{
    DialTable table;
    for (int k = 0; k < int(table.size()); ++k)
        table[std::size_t(k)] = PointOnDial(CircleRadius, k / 2.0, Centre);
    return table;
}

QPolygon RangeOutline(const DialTable &Table, QPoint Centre, double StartAngle, double EndAngle)
{
    // Two table points per degree: 90 to 135 degrees gives a span of 45, a count of 92 and a first
    // index of 180. The upper limit of 721 lets a full turn come back to its first point, and a
    // negative span ends at 0 points.
    const int span = int(dt::roundToInt(EndAngle - StartAngle));
    const int count = std::clamp(2 * span + 2, 0, int(Table.size()) + 1);
    const int first = int(dt::roundToInt(2 * StartAngle));
    const int n = int(Table.size());
    QPolygon outline;
    outline << Centre;
    for (int i = 0; i < count; ++i) {
        // The remainder is taken twice because % keeps the sign of a negative index. Past the end
        // it wraps as well: 730 becomes 10.
        const QPoint p = Table[std::size_t(((first + i) % n + n) % n)];
        // The first circle point is exempt, since it lies a whole radius away from the centre
        // before it. Neighbours on the circle are only about 1.3 px apart.
        if (outline.size() >= 2) {
            const QPoint &before = outline.back();
            if (std::abs(p.x() - before.x()) > 10 || std::abs(p.y() - before.y()) > 10) break;
        }
        outline << p;
    }
    outline << Centre;
    return outline;
}

DialCursor EdgeCursor(double Angle)
{
    double a = std::fmod(Angle, 360.0);
    if (a < 0) a += 360;
    // The cursor points across the edge, in the direction it can be dragged: an edge pointing
    // straight up moves sideways. The last return covers the quarters from 0 to 90 and from 180 to
    // 270.
    if (a == 0 || a == 180) return DialCursor::SizeHor;
    if (a == 90 || a == 270) return DialCursor::SizeVer;
    if ((a > 90 && a < 180) || (a > 270 && a < 360)) return DialCursor::SizeBDiag;
    return DialCursor::SizeFDiag;
}

// ---------------------------------------------------------------------------------------------
// DialRange

void DialRange::setAngles(double start, double end)
{
    // The start stays within the day, the end within a day after the start.
    while (start >= 360) {
        start -= 360;
        end -= 360;
    }
    // A range centred near midnight can begin before it. It is then slid forward at full length:
    // -22.5 to 37.5 becomes 0 to 60. The end has to be shifted first, while start still holds the
    // negative amount.
    if (start < 0) {
        end -= start;
        start = 0;
    }
    if (end < start) end += 360;
    // A full turn collapses to an empty range, so 0 to 360 becomes 0 to 0, the case Release tests
    // for.
    if (end - start >= 360) end -= 360;
    start_ = start;
    end_ = end;
}

void DialRange::SetRange(int StartSlot, int EndSlot, bool NextDay)
{
    StartSlot = std::clamp(StartSlot, 0, 47);
    EndSlot = std::clamp(EndSlot, 0, 47);
    // Slots 46 and 2 without the flag become 345 and 15 + 360 = 375 degrees. The flag is dropped
    // again where the end is not before the start.
    if (!NextDay && EndSlot < StartSlot) NextDay = true;
    if (NextDay && EndSlot >= StartSlot) NextDay = false; // a whole day or more is no range
    start_ = SlotDegrees * StartSlot;
    end_ = SlotDegrees * EndSlot + (NextDay ? 360 : 0);
    handle_ = 0;
    dragState_ = 0;
    moved_ = false;
}

void DialRange::Slots(int &StartSlot, int &EndSlot, bool &NextDay) const
{
    NextDay = this->NextDay();
    StartSlot = std::clamp(slotOf(start_), 0, 47);
    // Takes the extra turn off again, so 375 degrees returns as slot 2 with NextDay set.
    EndSlot = std::clamp(slotOf(NextDay ? end_ - 360 : end_), 0, 47);
}

void DialRange::hover(const DialAngle &at)
{
    const double a = at.Angle;
    // The start is tested first and wins where both edges lie within 2 degrees of the pointer.
    // Press and Move later act on the handle and cursor chosen here.
    if (std::abs(a - start_) < 2) {
        handle_ = -1;
        cursor_ = EdgeCursor(start_);
    } else if (std::abs(a - end_) < 2) {
        handle_ = 1;
        cursor_ = EdgeCursor(end_);
    } else {
        handle_ = 0;
        cursor_ = start_ < a && a < end_ ? DialCursor::Hand : DialCursor::Arrow;
    }
}

bool DialRange::Move(QPoint Point)
{
    // The first move after a release goes back to hovering.
    if (dragState_ == -1) dragState_ = 0;
    last_ = AngleOfPoint(Centre, Point, last_.Angle);
    // The handle is looked up only while hovering, so a drag keeps the edge it began with even
    // when it crosses the other one.
    if (dragState_ == 0) {
        hover(last_);
        return false;
    }
    // A drag from inside the slice changes nothing yet; Release then centres the range on the slot
    // where the button came up.
    if (handle_ == 0) return false;
    const double at = SlotDegrees * last_.Slot;
    if (handle_ < 0) {
        start_ = at;
        // A start pulled past the end, or to slot 48 at 360 degrees, falls back to midnight.
        if (start_ > end_ || start_ < 0 || start_ >= 360) start_ = 0;
        if (end_ - start_ >= 360) end_ -= 360;
    } else {
        end_ = at;
        // An end pulled before the start means the next day: with the start at 345, slot 2 gives
        // 15 + 360 = 375.
        if (start_ > end_) end_ += 360;
    }
    moved_ = true;
    movedStart_ = start_;
    movedEnd_ = end_;
    return true;
}

bool DialRange::Press()
{
    if (cursor_ == DialCursor::Arrow) return false;
    dragState_ = 1;
    return true;
}

bool DialRange::Release()
{
    const int s = last_.Slot;
    // There are three outcomes: a dragged edge is normalised, a click on the range or an edge
    // moves the whole range there, and a click elsewhere starts a new one.
    if (moved_) {
        setAngles(movedStart_, movedEnd_);
        moved_ = false;
    } else if (cursor_ != DialCursor::Arrow) {
        // Centred on the slot in whole slots, so the range keeps its length.
        const double length = end_ - start_;
        const int count = slotOf(length);
        // At slot 20 a range of 60 degrees, 8 slots, starts at slot 16 and runs from 120 to 180,
        // with 150 in the middle.
        const int first = s - count / 2;
        setAngles(SlotDegrees * first, SlotDegrees * first + length);
    } else {
        const double start = s == 48 ? 0 : SlotDegrees * s;
        // A new range is one hour long. From slot 47 it runs from 352.5 to 367.5, into the next
        // day.
        setAngles(start, start + 15);
    }
    dragState_ = -1;
    // Both angles at 0 mean an empty range at midnight; the caller then neither redraws nor moves
    // the pointer.
    if (start_ + end_ == 0) return false;
    handle_ = 0;
    cursor_ = DialCursor::Hand;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TFrmTime

TFrmTime::TFrmTime(QWidget *parent) : TSkinForm(parent)
{
    setObjectName("TFrmTime");
    setFixedSize(330, 413);
    SetSkin(TColorToQColor(2960685), TColorToQColor(12615680), TColorToQColor(15921906));
    AddSkinButtons(CloseButton);

    PnlMain = new QWidget(this);
    PnlMain->setObjectName("PnlMain");
    PnlMain->setGeometry(15, 38, DialSize, DialSize + 22);
    ImgClock = new DialImage(this, PnlMain);
    ImgClock->setObjectName("ImgClock");
    ImgClock->move(0, 0);
    ImgClock->setCursor(Qt::PointingHandCursor);
    StatusBar = new TStatusBar(PnlMain, 2);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setGeometry(0, DialSize, DialSize, 22);
    StatusBar->SetPanelWidth(0, 152);
    StatusBar->SetPanelWidth(1, 150);

    BtnOk = new QPushButton(QString::fromUtf8("확인(&O)"), this);
    BtnOk->setObjectName("BtnOk");
    QImage glyph;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_OK", glyph)) BtnOk->setIcon(QPixmap::fromImage(glyph));
    BtnOk->setGeometry(125, 372, 80, 28);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);

    TmrCursor = new QTimer(this);
    TmrCursor->setObjectName("TmrCursor");
    TmrCursor->setInterval(100);
    // Fires once per showing. Putting the pointer in place needs the dial's position on the
    // screen, so it waits until the window is up.
    TmrCursor->setSingleShot(true);
    connect(TmrCursor, &QTimer::timeout, this, [this] { TmrCursorTimer(); });

    // DrawRange reads this table, so it has to be filled before any range is set. The plain dial
    // is copied to clock_ so that there is a picture to paint before then.
    table_ = MakeDialTable(DialRange::Centre);
    DrawDial();
    clock_ = dial_;
}

void TFrmTime::DrawDial()
{
    QImage picture;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_24CLOCK", picture))
        dial_ = picture.convertToFormat(QImage::Format_RGB32);
    else
        dial_ = QImage();
    // A missing picture or one of another size is replaced by a plain white square, as the drawing
    // below assumes these dimensions.
    if (dial_.size() != QSize(DialSize, DialSize)) {
        dial_ = QImage(DialSize, DialSize, QImage::Format_RGB32);
        dial_.fill(Qt::white);
    }
    QPainter p(&dial_);
    const QPoint c = DialRange::Centre;
    p.setPen(QPen(TColorToQColor(HourLineColour), 2, Qt::SolidLine));
    for (int h = 0; h < 24; ++h)
        p.drawLine(c, PointOnDial(120, 15.0 * h, c));
    // The black pen is inverted and combined by OR with the picture, so the dots of the half-hour
    // lines come out white on any background.
    p.setCompositionMode(QPainter::RasterOp_NotSourceOrDestination);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    for (int h = 0; h < 24; ++h)
        p.drawLine(c, PointOnDial(100, 15.0 * h + 7.5, c));
}

void TFrmTime::DrawRange()
{
    const QPolygon outline = RangeOutline(table_, DialRange::Centre, range_.StartAngle(), range_.EndAngle());
    DrawDial();
    QImage overlay(dial_.size(), QImage::Format_RGB32);
    // Pixels left in this colour count as untouched and let the dial show through. The comparison
    // needs exact colours, so antialiasing on this painter would leave tinted fringes round the
    // slice.
    overlay.fill(TColorToQColor(KeyColour));
    {
        QPainter p(&overlay);
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBrush(TColorToQColor(RangeColour));
        p.drawPolygon(outline);
    }
    // Writing to the copy detaches it, so dial_ keeps the picture without the range.
    clock_ = dial_;
    const QRgb key = TColorToQColor(KeyColour).rgb() & 0xFFFFFF, white = 0xFFFFFF;
    for (int y = 0; y < clock_.height(); ++y) {
        auto *target = reinterpret_cast<QRgb *>(clock_.scanLine(y));
        const auto *over = reinterpret_cast<const QRgb *>(overlay.constScanLine(y));
        for (int x = 0; x < clock_.width(); ++x) {
            const QRgb o = over[x] & 0xFFFFFF;
            if (o == key) continue;
            if (o == white) {
                target[x] = 0xFF000000u | white;
                continue;
            }
            const QRgb d = target[x];
            // Integer blend of roughly 41 percent dial and 59 percent slice: 200 under 100 gives
            // (21000 + 15000) / 256 = 140. The weights add up to 255, so the result cannot
            // overflow a byte.
            auto mix = [](int dial, int over) { return (105 * dial + 150 * over) / 256; };
            target[x] = qRgb(mix(qRed(d), qRed(o)), mix(qGreen(d), qGreen(o)), mix(qBlue(d), qBlue(o)));
        }
    }
    if (ImgClock) ImgClock->update();
}

void TFrmTime::ShowRangeTimes()
{
    StatusBar->SetPanelText(0, QString::fromStdString("[시작] " + HalfHourText(AngleToTime(range_.StartAngle()))));
    StatusBar->SetPanelText(1, QString::fromStdString("[종료] " + HalfHourText(AngleToTime(range_.EndAngle()))));
}

void TFrmTime::SetRange(int StartSlot, int EndSlot, bool NextDay)
{
    range_.SetRange(StartSlot, EndSlot, NextDay);
    DrawRange();
    ShowRangeTimes();
    // Hidden until the pointer has been put into the range.
    ImgClock->setCursor(Qt::BlankCursor);
}

void TFrmTime::showEvent(QShowEvent *event)
{
    TSkinForm::showEvent(event);
    TmrCursor->start();
}

void TFrmTime::TmrCursorTimer()
{
    TmrCursor->stop();
    DrawRange();
    putPointer();
    ShowRangeTimes();
}

void TFrmTime::putPointer()
{
    // The target is halfway along the slice, also across midnight: 345 to 375 gives 360, straight
    // up.
    QCursor::setPos(ImgClock->mapToGlobal(range_.PointerTarget()));
    ImgClock->setCursor(Qt::PointingHandCursor);
}

void TFrmTime::applyCursor()
{
    ImgClock->setCursor(shapeOf(range_.Cursor()));
}

void TFrmTime::ClockMouseMove(QPoint at)
{
    if (range_.Move(at)) {
        DrawRange();
        ShowRangeTimes();
    }
    // Needed even when the range did not change, because hovering may have picked another cursor.
    applyCursor();
}

void TFrmTime::ClockMouseDown()
{
    range_.Press();
}

void TFrmTime::ClockMouseUp()
{
    if (!range_.Release()) return;
    DrawRange();
    putPointer();
    ShowRangeTimes();
}

void TFrmTime::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    TSkinForm::keyPressEvent(event);
}

bool PickTimeRange(QWidget *Owner, const std::string &Title, int &StartSlot, bool &NextDay, int &EndSlot)
{
    TFrmTime form(Owner);
    form.setWindowTitle(QString::fromStdString(Title + " 시간 설정"));
    // Has to precede exec, or the window would open on the default first hour. The caller's
    // variables are written only after OK.
    form.SetRange(StartSlot, EndSlot, NextDay);
    if (form.exec() != QDialog::Accepted) return false;
    form.Range().Slots(StartSlot, EndSlot, NextDay);
    return true;
}
