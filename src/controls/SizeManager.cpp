/*
 * Turns mouse and key events at the borders of a form without a native frame into resizing and
 * moving. The free functions are plain geometry on a frame rectangle: they find the zone under the
 * mouse, clamp sizes, keep an aspect, and snap to the work area or to a partner window.
 * TResizeManager holds the state of one drag at a time: BeginResize or BeginMove starts it,
 * MouseMove computes each new frame from the mouse position, and MouseUp or Escape ends it, with
 * results going out through callbacks. SizingGrip feeds it the form's mouse events and applies the
 * reported geometry to the form.
 */
#include "controls/SizeManager.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The first matching test wins, so corners come before the edges they share. The left and top
// tests have no lower bound, while the right and bottom tests accept points up to 4 pixels on
// either side of the edge.
int GetSizingZone(int X, int Y, int ButtonBand, QSize Image)
{
    const int W = Image.width(), H = Image.height();
    if (X < 5 && Y < 5) return zoneTopLeft;
    // This must precede the top and right tests: it keeps the title buttons clickable. With W =
    // 400 and ButtonBand = 60, the point (350, 2) gives no zone although it lies within 5 pixels
    // of the top. There is therefore no top right sizing corner, and the right edge starts sizing
    // only below Y = 17.
    if (std::abs(X - W) < ButtonBand && Y <= 17) return zoneNone;
    if (Y < 5) return zoneTop;
    if (X < 5 && std::abs(Y - H) < 5) return zoneBottomLeft;
    if (std::abs(X - W) < 5 && std::abs(Y - H) < 5) return zoneBottomRight;
    if (std::abs(Y - H) < 5) return zoneBottom;
    if (X < 5) return zoneLeft;
    if (std::abs(X - W) < 5) return zoneRight;
    return zoneNone;
}

int GetSizingZone(int X, int Y, int ButtonBand, const QWidget *Image)
{
    return GetSizingZone(X, Y, ButtonBand, Image->size());
}

Qt::CursorShape GetSizingCursor(int X, int Y, QSize Image)
{
    switch (GetSizingZone(X, Y, SizingButtonBand, Image)) {
    case zoneTopLeft:
    case zoneBottomRight: return Qt::SizeFDiagCursor;
    case zoneBottomLeft: return Qt::SizeBDiagCursor;
    case zoneTop:
    case zoneBottom: return Qt::SizeVerCursor;
    case zoneLeft:
    case zoneRight: return Qt::SizeHorCursor;
    default: return Qt::ArrowCursor;
    }
}

Qt::CursorShape GetSizingCursor(int X, int Y, const QWidget *Image)
{
    return GetSizingCursor(X, Y, Image->size());
}

// The anchor is a corner that stays put while the dragged edges move, so it lies opposite to them.
// Where one direction is sized, the anchor also decides which side gives way if a limit changes
// the other dimension. No zone gives nullopt, which SizingGrip takes as a press that does not
// resize.
std::optional<ZoneResize> ResizeOfZone(int zone)
{
    switch (zone) {
    case zoneTopLeft: return ZoneResize{anchorBottomRight, dirBoth};
    case zoneTop: return ZoneResize{anchorBottomRight, dirVertical};
    case zoneLeft: return ZoneResize{anchorBottomRight, dirHorizontal};
    case zoneRight: return ZoneResize{anchorTopLeft, dirHorizontal};
    case zoneBottomLeft: return ZoneResize{anchorTopRight, dirBoth};
    case zoneBottom: return ZoneResize{anchorTopLeft, dirVertical};
    case zoneBottomRight: return ZoneResize{anchorTopLeft, dirBoth};
    default: return std::nullopt;
    }
}

// The same zones in the form Qt's system resize expects; a zone that sizes nothing gives no edges.
Qt::Edges EdgesOfZone(int zone)
{
    switch (zone) {
    case zoneTopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case zoneTop: return Qt::TopEdge;
    case zoneLeft: return Qt::LeftEdge;
    case zoneRight: return Qt::RightEdge;
    case zoneBottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case zoneBottom: return Qt::BottomEdge;
    case zoneBottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

namespace {

bool rightAnchor(int anchor) { return anchor == anchorTopRight || anchor == anchorBottomRight; }
bool bottomAnchor(int anchor) { return anchor == anchorBottomLeft || anchor == anchorBottomRight; }

// Changes the width by moving the edge away from the anchor: with a right anchor the left edge
// moves, otherwise the right one. setHeight does the same for top and bottom.
void setWidth(FrameRect &r, int width, int anchor)
{
    if (rightAnchor(anchor)) r.Left = r.Right - width;
    else r.Right = r.Left + width;
}

void setHeight(FrameRect &r, int height, int anchor)
{
    if (bottomAnchor(anchor)) r.Top = r.Bottom - height;
    else r.Bottom = r.Top + height;
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundEven(double value) { return int(std::nearbyint(value)); }

// Length shared by two ranges; negative when there is a gap between them.
int overlap(int a1, int a2, int b1, int b2) { return std::min(a2, b2) - std::max(a1, b1); }

} // namespace

// The mouse must be strictly on the moving side of the anchor in each sized direction. A point
// level with the anchor is refused too, so a drag can neither turn the frame inside out nor make
// it empty.
bool IsResizePointValid(int X, int Y, int Anchor, int Directions, QPoint AnchorPoint)
{
    if (Directions & dirHorizontal) {
        if (!rightAnchor(Anchor) && X <= AnchorPoint.x()) return false;
        if (rightAnchor(Anchor) && X >= AnchorPoint.x()) return false;
    }
    if (Directions & dirVertical) {
        if (!bottomAnchor(Anchor) && Y <= AnchorPoint.y()) return false;
        if (bottomAnchor(Anchor) && Y >= AnchorPoint.y()) return false;
    }
    return true;
}

// A limit of 0 or less is off. The frame leaves out the top CaptionOffset pixels, whereas the
// height limits count them: MinHeight 200 with CaptionOffset 20 allows a frame height of 180. The
// maximum is applied after the minimum and wins if the two conflict.
void ApplyConstraints(FrameRect &Rect, const SizeLimits &Limits, int Anchor, int CaptionOffset, const AspectRule *Aspect)
{
    if (Limits.MinWidth > 0 && Rect.Width() < Limits.MinWidth) setWidth(Rect, Limits.MinWidth, Anchor);
    if (Limits.MinHeight > 0 && Rect.Height() + CaptionOffset < Limits.MinHeight)
        setHeight(Rect, Limits.MinHeight - CaptionOffset, Anchor);
    if (Limits.MaxWidth > 0 && Rect.Width() > Limits.MaxWidth) setWidth(Rect, Limits.MaxWidth, Anchor);
    if (Limits.MaxHeight > 0 && Rect.Height() + CaptionOffset > Limits.MaxHeight)
        setHeight(Rect, Limits.MaxHeight - CaptionOffset, Anchor);
    // The height must also be large enough for the width derived from it to reach MinWidth. With
    // MinWidth 200, no fixed parts and a ratio of 4:3, the least height is 200 * 3 / 4 = 150.
    if (Aspect && Aspect->RatioX != 0) {
        const int fromWidth =
            roundEven(double(Limits.MinWidth - Aspect->FixedWidth) * Aspect->RatioY / Aspect->RatioX) + Aspect->FixedHeight;
        const int least = std::max(fromWidth, Limits.MinHeight - CaptionOffset);
        if (Rect.Height() < least) setHeight(Rect, least, Anchor);
    }
}

// Lead names the dimension that is kept; the other is computed from it. The fixed parts stand
// outside the ratio: with a ratio of 4:3, fixed width 10 and fixed height 30, a width of 410 gives
// (410 - 10) * 3 / 4 + 30 = 330. A zero in the ratio leaves the rectangle alone, which also avoids
// dividing by zero.
void ApplyAspect(FrameRect &Rect, int Lead, const AspectRule &Aspect, int Anchor)
{
    if (Aspect.RatioX == 0 || Aspect.RatioY == 0) return;
    if (Lead == dirHorizontal)
        setHeight(Rect, roundEven(double(Rect.Width() - Aspect.FixedWidth) * Aspect.RatioY / Aspect.RatioX) + Aspect.FixedHeight,
                  Anchor);
    else
        setWidth(Rect, roundEven(double(Rect.Height() - Aspect.FixedHeight) * Aspect.RatioX / Aspect.RatioY) + Aspect.FixedWidth,
                 Anchor);
}

// Moves the rectangle without resizing it and returns the total shift, so that the caller can move
// a second rectangle along. Band keeps room for a caption above the rectangle's top.
QPoint SnapToWorkArea(FrameRect &Rect, const FrameRect &WorkArea, int Band, int SnapDistance)
{
    QPoint total;
    const auto snap = [&](int d, bool vertical) {
        if (std::abs(d) >= SnapDistance) return;
        if (vertical) {
            Rect.Offset(0, d);
            total.ry() += d;
        } else {
            Rect.Offset(d, 0);
            total.rx() += d;
        }
    };
    // Each distance is taken from the rectangle as the previous snaps left it, so when opposite
    // edges are both in reach, bottom wins over top and right over left. With SnapDistance 10, a
    // left edge 6 pixels inside the area moves onto it, while one 10 pixels away stays.
    snap(WorkArea.Top + Band - Rect.Top, true);
    snap(WorkArea.Left - Rect.Left, false);
    snap(WorkArea.Bottom - Rect.Bottom, true);
    snap(WorkArea.Right - Rect.Right, false);
    return total;
}

// Tries below, above, right and left of the partner in that order and takes the first side that is
// near enough. The rectangle must also share more than 30 pixels with the partner along that side,
// so windows that merely pass near a corner do not dock. Returns false with the rectangle
// untouched when no side fits.
bool DockToPartner(FrameRect &Rect, const QRect &Partner, int CaptionOffset, int SnapDistance)
{
    // Far edges are computed as left + width, because QRect::right() and bottom() lie one pixel
    // short of that, while FrameRect uses the full edge.
    const int pl = Partner.left(), pt = Partner.top(), pw = Partner.width(), ph = Partner.height();
    const auto near = [&](int d) { return std::abs(d) < SnapDistance; };
    // The three tests run in turn on the already shifted rectangle, so the last one in reach
    // decides. With SnapDistance 10, a partner from 100 to 400 and a rectangle from 104 to 394:
    // right edges align to 110..400, the left edges are then 10 apart and ignored, and centring
    // shifts it to 105..395.
    const auto alignHorizontally = [&] {
        int d = pl + pw - Rect.Right;
        if (near(d)) Rect.Offset(d, 0);
        d = pl - Rect.Left;
        if (near(d)) Rect.Offset(d, 0);
        d = pw / 2 + pl - (Rect.Left + Rect.Right) / 2;
        if (near(d)) Rect.Offset(d, 0);
    };
    const auto alignVertically = [&] {
        int d = pt + ph - Rect.Bottom;
        if (near(d)) Rect.Offset(0, d);
        // The partner's geometry is taken whole but the rectangle starts below its caption, so the
        // offset brings the two window tops level.
        d = pt + CaptionOffset - Rect.Top;
        if (near(d)) Rect.Offset(0, d);
        d = ph / 2 + pt - (Rect.Top + Rect.Bottom) / 2;
        if (near(d)) Rect.Offset(0, d);
    };
    const bool besideHorizontally = overlap(Rect.Left, Rect.Right, pl, pl + pw) > 30;
    const bool besideVertically = overlap(Rect.Top, Rect.Bottom, pt, pt + ph) > 30;

    int d = pt + ph + CaptionOffset - Rect.Top; // below
    if (near(d) && besideHorizontally) {
        Rect.Offset(0, d);
        alignHorizontally();
        return true;
    }
    d = pt - Rect.Bottom; // above
    if (near(d) && besideHorizontally) {
        Rect.Offset(0, d);
        alignHorizontally();
        return true;
    }
    d = pl + pw - Rect.Left; // at its right
    if (near(d) && besideVertically) {
        Rect.Offset(d, 0);
        alignVertically();
        return true;
    }
    d = pl - Rect.Right; // at its left
    if (near(d) && besideVertically) {
        Rect.Offset(d, 0);
        alignVertically();
        return true;
    }
    return false;
}

// ---- the manager

TResizeManager::TResizeManager(QWidget *form) : QObject(form), form_(form)
{
    // Both sources are replaceable functions; SizingGrip puts the position of the last mouse event
    // in place of the cursor query.
    CursorPos = [] { return QCursor::pos(); };
    WorkArea = [this] {
        QScreen *screen = form_ ? form_->screen() : QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    };
}

TResizeManager::~TResizeManager()
{
    if (dragging_) qApp->removeEventFilter(this);
}

// The form's geometry less its top captionOffset_ pixels, with right and bottom as left + width
// and top + height. captionOffset_ must be set before the call; report() adds the offset back.
FrameRect TResizeManager::formFrame() const
{
    const QRect g = form_->geometry();
    return {g.left(), g.top() + captionOffset_, g.left() + g.width(), g.top() + g.height()};
}

SizeLimits TResizeManager::formLimits() const
{
    // QWIDGETSIZE_MAX is Qt's value for a widget without a maximum; it becomes 0, which
    // ApplyConstraints takes as no limit.
    const auto limit = [](int value) { return value >= QWIDGETSIZE_MAX ? 0 : value; };
    return {form_->minimumWidth(), form_->minimumHeight(), limit(form_->maximumWidth()), limit(form_->maximumHeight())};
}

void TResizeManager::BeginResize(int Anchor, int Directions, int CaptionOffset, bool KeepAspect, int FixedWidth,
                                 int FixedHeight, int RatioX, int RatioY)
{
    // A drag under way or waiting for its threshold is left undisturbed; the new request is
    // dropped.
    if (dragging_ || pendingMove_ || !form_) return;
    anchor_ = Anchor;
    directions_ = Directions;
    captionOffset_ = CaptionOffset;
    keepAspect_ = KeepAspect;
    frame_ = formFrame();
    aspect_ = {FixedWidth, FixedHeight, RatioX, RatioY};
    // Without a ratio, the present proportions are kept: a 400 by 330 frame with fixed height 30
    // and no fixed width gives 400:300.
    if (RatioX == 0 || RatioY == 0) {
        aspect_.RatioX = frame_.Width() - FixedWidth;
        aspect_.RatioY = frame_.Height() - FixedHeight;
    }
    anchorPoint_ = QPoint(rightAnchor(Anchor) ? frame_.Right : frame_.Left, bottomAnchor(Anchor) ? frame_.Bottom : frame_.Top);
    StartResize();
}

// An immediate move starts at once. Otherwise the press is only remembered, and the move starts
// when the mouse has gone far enough; if the button comes up first, the release is passed to
// ClickTarget as an ordinary click.
void TResizeManager::BeginMove(bool Immediate, int CaptionOffset, QWidget *Partner, bool Docked, bool MoveWithPartner,
                               bool DrawPartnerFrame, QWidget *ClickTarget)
{
    if (dragging_ || pendingMove_ || !form_) return;
    captionOffset_ = CaptionOffset;
    partner_ = Partner;
    dockedAtStart_ = docked_ = Docked;
    moveWithPartner_ = MoveWithPartner;
    drawPartnerFrame_ = DrawPartnerFrame;
    if (Immediate) {
        clickTarget_ = nullptr;
        StartMove();
        return;
    }
    pendingMove_ = true;
    pendingStart_ = CursorPos();
    clickTarget_ = ClickTarget;
}

void TResizeManager::StartResize()
{
    cancelled_ = false;
    resizing_ = true;
    startRect_ = frame_;
    qApp->installEventFilter(this); // the form's keys go to EscKeyDown during the drag
    dragging_ = true;
    lastMouse_ = CursorPos();
    DrawFrame(frame_, false);
}

void TResizeManager::StartMove()
{
    cancelled_ = false;
    resizing_ = false;
    // The work area is read once here and stays the same for the whole move.
    workArea_ = FrameRect::From(WorkArea());
    frame_ = formFrame();
    const QPoint cursor = CursorPos();
    // The distance from the cursor to the frame is fixed at the start, so the frame does not jump
    // to the mouse. After a pending press it is measured where the threshold was crossed, not
    // where the button went down.
    frameOffset_ = QPoint(frame_.Left - cursor.x(), frame_.Top - cursor.y());
    if (partner_) {
        partnerFrame_ = FrameRect::From(partner_->geometry());
        partnerOffset_ = QPoint(partnerFrame_.Left - cursor.x(), partnerFrame_.Top - cursor.y());
    }
    startRect_ = frame_;
    qApp->installEventFilter(this);
    dragging_ = true;
    lastMouse_ = cursor;
    DrawFrame(frame_, false);
    if (partner_ && moveWithPartner_ && dockedAtStart_ && drawPartnerFrame_) DrawFrame(partnerFrame_, true);
}

void TResizeManager::CheckMoveThreshold(int X, int Y)
{
    // Five pixels along either axis are enough: a shift of (4, 4) still waits, (5, 0) starts the
    // move. The event that crosses the threshold only starts it; the frame follows from the next
    // one.
    if (std::abs(X - pendingStart_.x()) < 5 && std::abs(Y - pendingStart_.y()) < 5) return;
    pendingMove_ = false;
    StartMove();
}

int TResizeManager::LeadDirection(int X, int Y) const
{
    // A choice is needed only when both directions are sized under a fixed aspect, since one
    // dimension then has to follow from the other. The distances are measured to the moving edges
    // of the frame as last set, so this must run before frame_ is replaced.
    if (!keepAspect_ || directions_ != dirBoth) return directions_;
    const int movingX = (anchor_ == anchorTopLeft || anchor_ == anchorBottomLeft) ? frame_.Right : frame_.Left;
    const int movingY = (anchor_ == anchorTopLeft || anchor_ == anchorTopRight) ? frame_.Bottom : frame_.Top;
    const int dx = std::abs(X - movingX), dy = std::abs(Y - movingY);
    return dy > dx ? dirHorizontal : dirVertical;
}

void TResizeManager::MouseMove(int X, int Y)
{
    if (pendingMove_) {
        CheckMoveThreshold(X, Y);
        return;
    }
    if (!dragging_) return;
    if (resizing_) {
        // A refused point leaves the frame at its last valid size and reports nothing.
        if (!IsResizePointValid(X, Y, anchor_, directions_, anchorPoint_)) return;
        const int lead = LeadDirection(X, Y);
        FrameRect r = frame_;
        if (directions_ & dirHorizontal) {
            r.Left = std::min(anchorPoint_.x(), X);
            r.Right = std::max(anchorPoint_.x(), X);
        }
        if (directions_ & dirVertical) {
            r.Top = std::min(anchorPoint_.y(), Y);
            r.Bottom = std::max(anchorPoint_.y(), Y);
        }
        // The limits come before the aspect, which then derives one dimension from the limited
        // other one.
        ApplyConstraints(r, formLimits(), anchor_, captionOffset_, keepAspect_ ? &aspect_ : nullptr);
        if (keepAspect_) ApplyAspect(r, lead, aspect_, anchor_);
        if (!(r == frame_)) {
            EraseFrames();
            frame_ = r;
            DrawFrame(frame_, false);
        }
        lastMouse_ = QPoint(X, Y);
    } else {
        FrameRect r = frame_;
        // The position is computed anew from the mouse, not from the previous frame: with an
        // offset of -50 and X = 300 the left edge is 250, whatever an earlier snap did. This lets
        // a snapped frame come loose once the mouse has moved far enough.
        r.Offset(frameOffset_.x() + X - r.Left, frameOffset_.y() + Y - r.Top);
        bool docked = false;
        if (partner_ && moveWithPartner_ && dockedAtStart_) {
            FrameRect p = partnerFrame_;
            p.Offset(partnerOffset_.x() + X - p.Left, partnerOffset_.y() + Y - p.Top);
            // The partner snaps first and its shift is passed to the frame, then the frame snaps
            // and passes its shift back. Both always move by the same amount, so the docked pair
            // keeps its arrangement.
            const QPoint partnerSnap = SnapToWorkArea(p, workArea_, 0, SnapDistance);
            r.Offset(partnerSnap.x(), partnerSnap.y());
            const QPoint frameSnap = SnapToWorkArea(r, workArea_, captionOffset_, SnapDistance);
            p.Offset(frameSnap.x(), frameSnap.y());
            if (!(r == frame_)) {
                EraseFrames();
                frame_ = r;
                partnerFrame_ = p;
                DrawFrame(frame_, false);
                if (drawPartnerFrame_) DrawFrame(partnerFrame_, true);
            }
            docked = true;
        } else {
            // Docking runs after the screen edges and so has the last word when both are in reach.
            SnapToWorkArea(r, workArea_, captionOffset_, SnapDistance);
            docked = partner_ && DockToPartner(r, partner_->geometry(), captionOffset_, SnapDistance);
            if (!(r == frame_)) {
                EraseFrames();
                frame_ = r;
                DrawFrame(frame_, false);
            }
        }
        lastMouse_ = QPoint(X, Y);
        // Only a change of the docked state is reported. An exception from the callback is
        // swallowed so that the drag goes on and the position below is still reported.
        if (docked != docked_) {
            docked_ = docked;
            try {
                if (OnDockChange) OnDockChange(docked);
            } catch (...) {
            }
        }
    }
    report(OnMoving, frame_);
}

void TResizeManager::MouseUp(int X, int Y)
{
    if (pendingMove_) {
        pendingMove_ = false;
        // A click that never became a move reaches its control.
        if (clickTarget_) {
            // The target expects its own coordinates, while the manager works in global ones. The
            // event queue takes ownership of the posted event.
            const QPointF local = clickTarget_->mapFromGlobal(QPointF(X, Y));
            QCoreApplication::postEvent(clickTarget_, new QMouseEvent(QEvent::MouseButtonRelease, local, QPointF(X, Y),
                                                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
        return;
    }
    if (dragging_) EndDrag();
}

// True means that the key belongs to the drag, which holds for every key while one is active; only
// Escape has an effect.
bool TResizeManager::EscKeyDown(int Key)
{
    if (!dragging_) return false;
    if (Key == Qt::Key_Escape) {
        cancelled_ = true;
        EndDrag();
    }
    return true;
}

// The drag state is cleared before the callback runs, so code called from it already finds the
// manager idle. A cancelled drag reports its starting rectangle through OnMoving and never reaches
// OnMoved.
void TResizeManager::EndDrag()
{
    EraseFrames();
    qApp->removeEventFilter(this);
    dragging_ = false;
    resizing_ = false;
    // The form has followed the mouse: a cancelled drag puts it back where it started.
    if (cancelled_) report(OnMoving, startRect_);
    else report(OnMoved, frame_);
}

// Converts the frame back to the form's whole geometry: top 120 and height 180 with an offset of
// 20 are reported as 100 and 200. Exceptions stop here because Qt does not support them passing
// through its event handling.
void TResizeManager::report(const std::function<void(int, int, int, int)> &callback, const FrameRect &rect)
{
    if (!callback) return;
    try {
        callback(rect.Left, rect.Top - captionOffset_, rect.Width(), rect.Height() + captionOffset_);
    } catch (...) {
    }
}

void TResizeManager::DrawFrame(const FrameRect &rect, bool partner)
{
    // Without a visible frame the drag still works; the callbacks alone show its progress.
    if (!ShowFrame) return;
    std::unique_ptr<QRubberBand> &band = partner ? partnerBand_ : frameBand_;
    if (!band) band = std::make_unique<QRubberBand>(QRubberBand::Rectangle);
    // The partner's rectangle already covers its whole window, so only the form's own outline is
    // extended upward by the caption.
    const int top = partner ? rect.Top : rect.Top - captionOffset_;
    band->setGeometry(QRect(rect.Left, top, rect.Width(), rect.Bottom - top));
    band->show();
    if (partner) partnerFrameShown_ = true;
}

void TResizeManager::EraseFrames()
{
    // The bands are hidden, not deleted, and DrawFrame uses them again.
    if (frameBand_) frameBand_->hide();
    if (partnerBand_) partnerBand_->hide();
    partnerFrameShown_ = false;
}

bool TResizeManager::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application, so keys are caught whichever widget has the focus. Qt
    // sends ShortcutOverride ahead of the KeyPress for the same key; both are withheld, but only
    // the KeyPress is acted on.
    if (dragging_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        if (event->type() == QEvent::KeyPress) EscKeyDown(static_cast<QKeyEvent *>(event)->key());
        return true;
    }
    if (dragging_ && event->type() == QEvent::KeyRelease) return true;
    return QObject::eventFilter(watched, event);
}

// ---- wiring

SizingGrip::SizingGrip(QWidget *form, QWidget *background)
    : QObject(form), form_(form), background_(background ? background : form), manager_(new TResizeManager(form))
{
    // Wayland does not let a client place its own windows, so there the resize is handed to the
    // compositor through startSystemResize.
    PlacesItself = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    SystemResize = [this](Qt::Edges edges) {
        QWindow *window = form_ ? form_->windowHandle() : nullptr;
        return window && window->startSystemResize(edges);
    };
    manager_->CursorPos = [this] { return lastGlobal_; };
    const auto follow = [this](int left, int top, int width, int height) {
        if (form_) form_->setGeometry(left, top, width, height);
    };
    // The form follows the mouse during the drag and takes the final geometry through the same
    // function, which also restores it after Escape.
    manager_->OnMoving = follow;
    manager_->OnMoved = follow;
    // Without mouse tracking Qt sends move events only while a button is down, and the cursor
    // would not change when hovering over an edge.
    form->setMouseTracking(true);
    form->installEventFilter(this);
}

// A maximized or full-screen form has no sizing edges; pressing on it can still reach MoveWindow.
bool SizingGrip::sizable() const
{
    return !(form_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

bool SizingGrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != form_ || !background_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) break;
        // This must be stored before BeginResize, which reads the start position through
        // CursorPos.
        lastGlobal_ = mouse->globalPosition().toPoint();
        const QPoint at = background_->mapFromGlobal(lastGlobal_);
        // Zones are measured on the background widget, so a press elsewhere on the form is left to
        // normal handling.
        if (!background_->rect().contains(at)) break;
        const int zone = sizable() ? GetSizingZone(at.x(), at.y(), SizingButtonBand, background_.data()) : zoneNone;
        const std::optional<ZoneResize> resize = ResizeOfZone(zone);
        if (!resize) {
            if (!MoveWindow) break;
            MoveWindow();
            return true;
        }
        if (!PlacesItself) {
            SystemResize(EdgesOfZone(zone));
            return true;
        }
        // The aspect is not kept here, so the fixed sizes and the zero ratio have no influence on
        // the drag.
        manager_->BeginResize(resize->Anchor, resize->Directions, 0, false, form_->width(), form_->height(), 0, 0);
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        lastGlobal_ = mouse->globalPosition().toPoint();
        if (manager_->Dragging() || manager_->PendingMove()) {
            manager_->MouseMove(lastGlobal_.x(), lastGlobal_.y());
            return true;
        }
        // The cursor shape changes only while no button is held. The event is then passed on, so
        // the form still receives its hover moves.
        if (mouse->buttons() == Qt::NoButton) {
            const QPoint at = background_->mapFromGlobal(lastGlobal_);
            const Qt::CursorShape shape = sizable() ? GetSizingCursor(at.x(), at.y(), background_.data()) : Qt::ArrowCursor;
            if (shape == Qt::ArrowCursor) form_->unsetCursor();
            else form_->setCursor(shape);
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !(manager_->Dragging() || manager_->PendingMove())) break;
        lastGlobal_ = mouse->globalPosition().toPoint();
        manager_->MouseUp(lastGlobal_.x(), lastGlobal_.y());
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// The grip is a child of the form and is deleted with it; the caller need not keep the pointer.
// Without a background the form itself serves for the zones.
SizingGrip *AttachSizeManager(QWidget *form, QWidget *background)
{
    return new SizingGrip(form, background);
}
