#pragma once
// Edges and corners for borderless windows: which sizing zone of a window's background a point
// lies in, the cursor that belongs there, and TResizeManager, which runs one drag at a time for
// its form: a resize from an edge or a corner (the opposite corner fixed, within the form's size
// limits, optionally keeping an aspect ratio) or a move (snapping to the work area's edges and
// docking to a partner window). Esc cancels a drag.
//
// The geometry is in plain functions over window-system rectangles (right and bottom exclusive).
// SizingGrip wires a manager to a window in one call: see AttachSizeManager at the end.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QRubberBand;
class QWidget;

// Sizing zones.
enum SizingZone {
    zoneTopLeft = 0, zoneTop = 1, zoneTopRight = 2, zoneLeft = 3, zoneRight = 4,
    zoneBottomLeft = 5, zoneBottom = 6, zoneBottomRight = 7, zoneNone = 8
};
// The corner that stays fixed during a resize.
enum ResizeAnchor { anchorTopLeft = 0, anchorTopRight = 1, anchorBottomLeft = 2, anchorBottomRight = 3 };
// Directions of a resize.
enum ResizeDirections { dirHorizontal = 1, dirVertical = 2, dirBoth = 3 };

// The band at the right end of a caption where the window buttons sit.
inline constexpr int SizingButtonBand = 45;

// The zone of a point of an image of the given size: 5-pixel edges and corners; the top-right
// corner lies in the button band (the band's last ButtonBand pixels of the top 18 rows), so it is
// never a zone of its own.
int GetSizingZone(int X, int Y, int ButtonBand, QSize Image);
int GetSizingZone(int X, int Y, int ButtonBand, const QWidget *Image);
// The cursor of that zone with the band at 45 pixels.
Qt::CursorShape GetSizingCursor(int X, int Y, QSize Image);
Qt::CursorShape GetSizingCursor(int X, int Y, const QWidget *Image);

// The fixed corner and the directions of a resize from a zone; none for zoneNone (and the
// top-right corner).
struct ZoneResize {
    int Anchor;
    int Directions;
};
std::optional<ZoneResize> ResizeOfZone(int zone);
// The window edges of a zone, for the window system's own resize.
Qt::Edges EdgesOfZone(int zone);

// A window-system rectangle: right and bottom are one past the last pixel.
struct FrameRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    void Offset(int dx, int dy)
    {
        Left += dx;
        Right += dx;
        Top += dy;
        Bottom += dy;
    }
    static FrameRect From(const QRect &r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    bool operator==(const FrameRect &) const = default;
};

// Size limits of a form; 0 is no limit.
struct SizeLimits {
    int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

// Keeping the aspect: (width - FixedWidth) : (height - FixedHeight) = RatioX : RatioY.
struct AspectRule {
    int FixedWidth = 0, FixedHeight = 0, RatioX = 1, RatioY = 1;
};

// Whether a resize may follow the point: refused when, along a direction being resized, it lies
// on or beyond the anchor point.
bool IsResizePointValid(int X, int Y, int Anchor, int Directions, QPoint AnchorPoint);
// Brings the frame within the limits, the anchor's sides fixed. The height limits compare the
// window's height (the frame's height plus the caption offset). With an aspect rule the height is
// also at least the one that the minimum width gives.
void ApplyConstraints(FrameRect &Rect, const SizeLimits &Limits, int Anchor, int CaptionOffset,
                      const AspectRule *Aspect = nullptr);
// Makes the frame follow the ratio from its width (lead dirHorizontal) or its height
// (dirVertical), halves rounded to even, the anchor's sides fixed.
void ApplyAspect(FrameRect &Rect, int Lead, const AspectRule &Aspect, int Anchor);
// Moves the rectangle onto the work area's top (Band pixels lower), left, bottom and right edges,
// in that order, each when it is less than SnapDistance away; returns the whole move.
QPoint SnapToWorkArea(FrameRect &Rect, const FrameRect &WorkArea, int Band, int SnapDistance);
// Moves the rectangle against a partner's side (below, above, right of, left of it, in that
// order) when it is less than SnapDistance away and they overlap along it by more than 30 pixels,
// then aligns it with the partner's edges and centre; true when it docked.
bool DockToPartner(FrameRect &Rect, const QRect &Partner, int CaptionOffset, int SnapDistance);

class TResizeManager : public QObject {
    Q_OBJECT

public:
    explicit TResizeManager(QWidget *form);
    ~TResizeManager() override;

    bool ShowFrame = false;
    int FrameWidth = 6;
    int SnapDistance = 15;

    // Starts a resize with the corner Anchor fixed; ignored while a drag or a pending move runs.
    // The ratio is (RatioX, RatioY) when both are set, else the form's size less the fixed parts.
    void BeginResize(int Anchor, int Directions, int CaptionOffset, bool KeepAspect, int FixedWidth,
                     int FixedHeight, int RatioX, int RatioY);
    // Starts a move at once, or (not Immediate) once the mouse is 5 pixels away; a click that
    // never became a move is handed to ClickTarget. Ignored while a drag or a pending move runs.
    void BeginMove(bool Immediate, int CaptionOffset, QWidget *Partner, bool Docked, bool MoveWithPartner,
                   bool DrawPartnerFrame, QWidget *ClickTarget);

    // The mouse at a screen point during a drag, and its button released there.
    void MouseMove(int X, int Y);
    void MouseUp(int X, int Y);
    // A key during a drag: Esc cancels it. True: the key is swallowed.
    bool EscKeyDown(int Key);

    bool Dragging() const { return dragging_; }
    bool PendingMove() const { return pendingMove_; }
    bool Resizing() const { return resizing_; }
    FrameRect Frame() const { return frame_; }
    FrameRect PartnerFrame() const { return partnerFrame_; }

    // Bounds for the form: Left, Top, Width, Height. While dragging, and once at its end (not
    // after Esc: then OnMoving gets the bounds the drag started from).
    std::function<void(int Left, int Top, int Width, int Height)> OnMoving;
    std::function<void(int Left, int Top, int Width, int Height)> OnMoved;
    std::function<void(bool Docked)> OnDockChange;

    // Where the cursor is (screen) and the work area; by default the real cursor and the
    // available geometry of the form's screen.
    std::function<QPoint()> CursorPos;
    std::function<QRect()> WorkArea;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FrameRect formFrame() const;
    SizeLimits formLimits() const;
    void StartResize();
    void StartMove();
    void CheckMoveThreshold(int X, int Y);
    void EndDrag();
    void DrawFrame(const FrameRect &rect, bool partner);
    void EraseFrames();
    void report(const std::function<void(int, int, int, int)> &callback, const FrameRect &rect);
    int LeadDirection(int X, int Y) const;

    QPointer<QWidget> form_;
    bool dragging_ = false, cancelled_ = false, resizing_ = false, pendingMove_ = false;
    int directions_ = 0, anchor_ = 0, captionOffset_ = 0;
    QPoint anchorPoint_, lastMouse_, pendingStart_;
    FrameRect startRect_, frame_;
    // moving
    QPoint frameOffset_, partnerOffset_;
    FrameRect workArea_, partnerFrame_;
    QPointer<QWidget> partner_, clickTarget_;
    bool dockedAtStart_ = false, docked_ = false, moveWithPartner_ = false, drawPartnerFrame_ = false;
    bool partnerFrameShown_ = false;
    // resizing
    bool keepAspect_ = false;
    AspectRule aspect_;
    std::unique_ptr<QRubberBand> frameBand_, partnerBand_;
};

// Wires a manager to a form: a left press on the background asks GetSizingZone with the 45-pixel
// band; an edge or a corner starts the resize of that zone's table (no caption offset, no aspect),
// the form following the mouse through OnMoving and OnMoved; a press in no zone goes on to the
// form's own handling (a skinned form moves itself) unless MoveWindow is set. A maximised or
// full-screen form has no sizing zones. Mouse moves over
// the background set the zone's cursor. Where the window system does not let a window place
// itself (Wayland), edges and corners start the system's own resize instead.
class SizingGrip : public QObject {
    Q_OBJECT

public:
    SizingGrip(QWidget *form, QWidget *background);

    TResizeManager &Manager() { return *manager_; }

    // Whether the window may place itself; false on Wayland.
    bool PlacesItself;
    // The system's own resize from those edges; by default the window handle's.
    std::function<bool(Qt::Edges edges)> SystemResize;
    // Called for a press in no zone instead of passing it on.
    std::function<void()> MoveWindow;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool sizable() const;

    QPointer<QWidget> form_, background_;
    TResizeManager *manager_; // a child of the form
    QPoint lastGlobal_;
};

// The one call: the form's background (the form itself when null) resizes the form. The grip is
// owned by the form.
SizingGrip *AttachSizeManager(QWidget *form, QWidget *background = nullptr);
