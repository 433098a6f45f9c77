/*
 * Keeps one small window on screen that reports how far a long job has come. ShowProgress makes it
 * on first use, rewrites its text and bar on later calls and paints at once; HideProgress destroys
 * it, so the next job starts with a fresh bar. Both reach it through the shared pointer in
 * current(). The code must run on the GUI thread, and its mouse handling lets the user drag the
 * window or click it away.
 */
#include "core/progress.h"

#include "platform/datetime.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// A QPointer turns null when Qt deletes the window along with its owner, so the next ShowProgress
// makes a new window instead of using a dead one.
QPointer<TFrmProgress> &current()
{
    static QPointer<TFrmProgress> window;
    return window;
}

constexpr int LabelTop = 22;
constexpr int BarTop = 50;
constexpr int BarWidth = 200;
constexpr int BarHeight = 16;

// Halves rounding down, also below zero (a label wider than the window).
int floorHalf(int v)
{
    // Plain division rounds toward zero: -3 / 2 is -1, while this gives -((3 + 1) / 2) = -2.
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

} // namespace

QPixmap TFrmProgress::LoadBackground()
{
    QPixmap picture;
    if (!resources::loadPixmap("IMAGE_PROGRESS", resources::Kind::PNG, picture))
        return {};
    return picture;
}

TFrmProgress::TFrmProgress(QWidget *owner, const QPixmap &background)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("TFrmProgress");
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont f = font();
    f.setFamilies({QStringLiteral("맑은 고딕")});
    setFont(f);

    const QSize size = background.isNull() ? QSize(DesignWidth, DesignHeight) : background.size();
    setFixedSize(size);

    ImgBack = new QLabel(this);
    ImgBack->setObjectName("ImgBack");
    ImgBack->setGeometry(0, 0, size.width(), size.height());
    if (!background.isNull())
        ImgBack->setPixmap(background);
    // The picture covers the whole window, and the text and bar let mouse events through, so
    // watching this one label is enough.
    ImgBack->installEventFilter(this);

    LblText = new QLabel(this);
    LblText->setObjectName("LblText");
    LblText->setTextFormat(Qt::PlainText);
    LblText->setAlignment(Qt::AlignCenter);
    LblText->setAttribute(Qt::WA_TranslucentBackground);
    LblText->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont bold = LblText->font();
    bold.setBold(true);
    LblText->setFont(bold);
    LblText->move(0, LabelTop);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    ProgressBar->setGeometry(floorHalf(size.width() - BarWidth), BarTop, BarWidth, BarHeight);
    // Sun colours: an orange bar on a pale yellow trough.
    ProgressBar->setStyleSheet(
        "QProgressBar { border: 1px solid #c88a2a; border-radius: 2px; background: #fff6d8; }"
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #ffe07a, stop:0.5 #ffb020, stop:1 #f08000); }");
}

// Measures against the frame of the owner's top-level window, or the primary screen's usable area;
// with neither, the window stays where it is.
void TFrmProgress::CenterOnOwner()
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    else
        return;
    move(area.x() + floorHalf(area.width() - width()), area.y() + floorHalf(area.height() - height()));
}

bool TFrmProgress::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ImgBack)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            break;
        pressed_ = true;
        dragging_ = false;
        pressAt_ = e->globalPosition().toPoint();
        windowAt_ = pos();
        return true;
    }
    case QEvent::MouseMove: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (!pressed_ || !(e->buttons() & Qt::LeftButton))
            break;
        const QPoint delta = e->globalPosition().toPoint() - pressAt_;
        // A small shake of the hand still counts as a click: with a drag distance of 10, a shift
        // of 3 and 4 pixels adds up to 7 and moves nothing.
        if (!dragging_ && delta.manhattanLength() < QApplication::startDragDistance())
            return true;
        if (!dragging_) {
            dragging_ = true;
            // The window system moves the window from here on; where it cannot, we do.
            if (windowHandle() && windowHandle()->startSystemMove()) {
                // The release may now go to the window system instead of this filter, so the press
                // is closed here; otherwise later moves could count as part of it.
                pressed_ = false;
                return true;
            }
        }
        move(windowAt_ + delta);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton || !pressed_)
            break;
        pressed_ = false;
        if (!dragging_)
            hide();
        dragging_ = false;
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

int ProgressPercent(int Position, int Total)
{
    // Multiplying as double avoids integer overflow for large positions. 1 of 8 gives 12.5 and
    // becomes 12; 7 of 5 gives 140 and is cut to 100.
    const auto percent = dt::roundToInt(static_cast<double>(Position) * 100.0 / Total);
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

void ShowProgress(QWidget *Owner, const std::string &Text, int Position, int Total)
{
    auto &window = current();
    // Owner matters only when the window is made. A window the user has clicked away stays hidden,
    // as show() runs only at creation.
    if (!window) {
        window = new TFrmProgress(Owner);
        window->CenterOnOwner();
        window->show();
    }
    const std::string shown =
        Total <= 0 ? Text : Text + "(" + std::to_string(Position) + "/" + std::to_string(Total) + ")";
    window->LblText->setText(text::qs(shown));
    // The label must take the new text's width before it can be centred; its top stays as set in
    // the constructor.
    window->LblText->adjustSize();
    window->LblText->move(floorHalf(window->width() - window->LblText->width()), window->LblText->y());
    // Without a total the bar keeps its last value, and a zero total never reaches the division.
    if (Total > 0)
        window->ProgressBar->setValue(ProgressPercent(Position, Total));
    // The GUI thread is busy with web requests: paint now, not when the event loop comes by.
    window->repaint();
}

void HideProgress()
{
    auto &window = current();
    if (!window)
        return;
    delete window.data();
    window = nullptr;
}

TFrmProgress *ProgressWindow()
{
    return current().data();
}
