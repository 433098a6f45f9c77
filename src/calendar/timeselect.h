#pragma once
// The clock-dial time picker: a time range on a 24-hour dial in half-hour slots.
//
// The whole day is one turn: 360 degrees are 24 hours, 7.5 degrees one half-hour slot, counted
// clockwise from the top (midnight at the top, 06:00 right, 12:00 at the bottom, 18:00 left).
// Slot s is the angle 7.5 s and the time s x 30 minutes. The range is a pie slice from a start
// angle to an end angle; the end lies on the next day when its angle is 360 or more.
//
// DialRange holds the range and decides what the pointer does to it (hover, press, drag,
// release); TFrmTime paints it and feeds it the pointer. PickTimeRange is what the editors call.

#include "controls/SkinForm.h"

#include <QImage>
#include <QPoint>
#include <QPolygon>
#include <QString>

#include <array>
#include <string>

class QLabel;
class QPushButton;
class QTimer;
class TStatusBar;
class DialImage;

// The point at Radius on the dial's angle (degrees clockwise from the top) around Centre, both
// coordinates rounded half to even.
QPoint PointOnDial(double Radius, double Angle, QPoint Centre);

// The angle of Point seen from Centre (degrees clockwise from the top, 0 up to below 360) and its
// nearest slot (0..48). A point on the centre has no direction: the angle is Previous.
struct DialAngle {
    double Angle = 0;
    int Slot = 0;
};
DialAngle AngleOfPoint(QPoint Centre, QPoint Point, double Previous = 0);

// The time of day of an angle in minutes (0..1439), to the nearest half hour: angles outside
// 0..360 are brought into the day, and the end of the day is 00:00.
int AngleToTime(double Angle);
// "ampm hh:nn" of those minutes ("오전 09:00").
std::string HalfHourText(int Minutes);

// The 720 points of the circle of radius 145, one per half degree (point k at angle k / 2).
using DialTable = std::array<QPoint, 720>;
DialTable MakeDialTable(QPoint Centre);

// The outline of the range's pie slice: the centre, the circle points from StartAngle to EndAngle
// and the centre again; cut and closed where two points lie more than 10 px apart.
QPolygon RangeOutline(const DialTable &Table, QPoint Centre, double StartAngle, double EndAngle);

// The cursor shown over the dial.
enum class DialCursor { Arrow, Hand, SizeHor, SizeVer, SizeBDiag, SizeFDiag };
// The resize cursor for an edge at Angle.
DialCursor EdgeCursor(double Angle);

class DialRange {
public:
    static constexpr QPoint Centre{150, 150};

    // The range from slots; an end before the start means the next day.
    void SetRange(int StartSlot, int EndSlot, bool NextDay);
    // The slots a caller gets: StartSlot 0..47, EndSlot 0..47 with NextDay for an end after midnight.
    void Slots(int &StartSlot, int &EndSlot, bool &NextDay) const;

    double StartAngle() const { return start_; }
    double EndAngle() const { return end_; }
    bool NextDay() const { return end_ >= 360; }
    int Handle() const { return handle_; }
    DialCursor Cursor() const { return cursor_; }
    // Where the pointer goes after a change: radius 80 on the middle angle of the range.
    QPoint PointerTarget() const { return PointOnDial(80, (start_ + end_) / 2, Centre); }

    // The pointer moved to Point (in the dial's coordinates). True when the range changed.
    bool Move(QPoint Point);
    // The button went down: a press starts only where the cursor is not the arrow.
    bool Press();
    // The button came up: the net result of the press (or of a click). True when the range changed
    // (and the pointer is to be put on PointerTarget).
    bool Release();

private:
    void hover(const DialAngle &at);
    void setAngles(double start, double end);

    double start_ = 0, end_ = 15;
    int handle_ = 0;    // -1 start edge, +1 end edge, 0 none
    int dragState_ = 0; // 0 hovering, 1 button held, -1 just released
    bool moved_ = false;
    double movedStart_ = 0, movedEnd_ = 0;
    DialAngle last_;
    DialCursor cursor_ = DialCursor::Arrow;
};

// The modal picker. Form name "TFrmTime"; controls "BtnClose", "BtnOk", "PnlMain", "ImgClock",
// the status bar "StatusBar" and the timer "TmrCursor".
class TFrmTime : public TSkinForm {
    Q_OBJECT

public:
    explicit TFrmTime(QWidget *parent = nullptr);

    DialRange &Range() { return range_; }
    // Shows the range on the dial and the times in the status bar.
    void SetRange(int StartSlot, int EndSlot, bool NextDay);
    void DrawDial();
    void DrawRange();
    void ShowRangeTimes();
    // The dial as painted now.
    const QImage &ClockImage() const { return clock_; }

    // Pointer input on the dial, in its coordinates (also what the dial control forwards).
    void ClockMouseMove(QPoint at);
    void ClockMouseDown();
    void ClockMouseUp();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void TmrCursorTimer();
    void applyCursor();
    void putPointer();

    DialRange range_;
    DialTable table_;
    QImage dial_;  // the dial picture with its lines
    QImage clock_; // the dial with the range
    QPushButton *BtnOk = nullptr;
    QWidget *PnlMain = nullptr;
    DialImage *ImgClock = nullptr;
    TStatusBar *StatusBar = nullptr;
    QTimer *TmrCursor = nullptr;
};

// Lets the user pick a time range under the caption "<Title> 시간 설정". On OK the slots and the
// next-day flag are the picked range and the result is true; otherwise they stay and the result is
// false.
bool PickTimeRange(QWidget *Owner, const std::string &Title, int &StartSlot, bool &NextDay, int &EndSlot);
