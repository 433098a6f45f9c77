/*
 * Shows the start picture growing out of a capture of the desktop, by a transition that runs in a
 * blocking loop. ShowSplash loads the picture, lets Prepare size the window and capture the screen
 * before the window is shown, and then calls Execute. Execute advances progress_ and repaints;
 * paintEvent draws the background and then the picture through the clip or opacity that paintFrame
 * sets. At progress 100 PicShowProgress starts Timer, whose ticks run another transition or hide
 * the picture.
 */
#include "core/splash.h"

#include "core/trace.h"
#include "platform/resources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// Draws nothing itself: it sets a clip or an opacity on p for progress t from 0 to 1, and the
// caller then draws the whole picture through it.
void paintFrame(QPainter &p, const QRect &r, int style, bool reverse, double t)
{
    const int w = r.width();
    const int h = r.height();
    QPainterPath clip;
    switch (style) {
    case TPicShow::WipeHorizontal: {
        const int x = static_cast<int>(w * t);
        clip.addRect(reverse ? QRect(w - x, 0, x, h) : QRect(0, 0, x, h));
        break;
    }
    case TPicShow::WipeVertical: {
        const int y = static_cast<int>(h * t);
        clip.addRect(reverse ? QRect(0, h - y, w, y) : QRect(0, 0, w, y));
        break;
    }
    case TPicShow::CircleOut: {
        // Half the diagonal is the distance from the centre to a corner, so the circle covers the
        // whole rectangle at t 1. In reverse a hole of that radius shrinks instead.
        const double radius = std::hypot(w, h) / 2.0 * t;
        const QPointF c(w / 2.0, h / 2.0);
        if (reverse) {
            clip.addRect(r);
            QPainterPath hole;
            hole.addEllipse(c, std::hypot(w, h) / 2.0 * (1 - t), std::hypot(w, h) / 2.0 * (1 - t));
            clip = clip.subtracted(hole);
        } else {
            clip.addEllipse(c, radius, radius);
        }
        break;
    }
    case TPicShow::BlindsHorizontal:
    case TPicShow::BlindsVertical: {
        const int bands = 12;
        const bool horizontal = style == TPicShow::BlindsHorizontal;
        const int span = horizontal ? h : w;
        const double band = span / static_cast<double>(bands);
        for (int i = 0; i < bands; ++i) {
            // In reverse each band grows from its far edge back to its start. The extra 0.5 on the
            // length makes neighbouring bands overlap, so no seam shows between them.
            const double start = i * band + (reverse ? band * (1 - t) : 0);
            const double len = band * t;
            if (horizontal)
                clip.addRect(QRectF(0, start, w, len + 0.5));
            else
                clip.addRect(QRectF(start, 0, len + 0.5, h));
        }
        break;
    }
    case TPicShow::Checker: {
        const int cell = 24;
        const int cols = (w + cell - 1) / cell;
        const int rows = (h + cell - 1) / cell;
        const int total = cols * rows;
        const int shown = static_cast<int>(total * t);
        // A fixed scatter of the cells: multiplying by a number prime to the count visits each once.
        const int stride = total > 7 && total % 7 ? 7 : 1;
        for (int k = 0; k < shown; ++k) {
            // A 598 x 277 window has 25 x 12 = 300 cells and stride 7, so k 42 gives cell 294 and
            // k 43 wraps to cell 1.
            const int idx = static_cast<int>((static_cast<long long>(k) * stride) % total);
            const int cellIdx = reverse ? total - 1 - idx : idx;
            clip.addRect(QRect((cellIdx % cols) * cell, (cellIdx / cols) * cell, cell, cell));
        }
        break;
    }
    case TPicShow::Diagonal: {
        // With legs of w + h the triangle's long side passes through the opposite corner, so the
        // picture is fully uncovered at t 1.
        const double d = (w + h) * t;
        QPolygonF poly;
        if (reverse)
            poly << QPointF(w, h) << QPointF(w - d, h) << QPointF(w, h - d);
        else
            poly << QPointF(0, 0) << QPointF(d, 0) << QPointF(0, d);
        clip.addPolygon(poly);
        clip.closeSubpath();
        break;
    }
    case TPicShow::SplitCentre: {
        if (reverse) {
            const int y = static_cast<int>(h / 2.0 * t);
            clip.addRect(QRect(0, h / 2 - y, w, 2 * y));
        } else {
            const int x = static_cast<int>(w / 2.0 * t);
            clip.addRect(QRect(w / 2 - x, 0, 2 * x, h));
        }
        break;
    }
    default:
        break;
    }
    // Unknown styles leave no path and fade too, as does Checker before its first cell; at t 0 the
    // opacity is 0 and the picture stays hidden.
    if (style == TPicShow::Fade || clip.isEmpty()) {
        p.setOpacity(t);
        return;
    }
    p.setClipPath(clip);
}

} // namespace

TPicShow::TPicShow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PicShow"));
}

void TPicShow::setPicture(const QImage &picture)
{
    picture_ = picture;
    resize(picture.size());
    update();
}

void TPicShow::setBackground(const QImage &background)
{
    background_ = background;
    update();
}

// Returns only when the transition is complete or stopped. With Step 6 and Delay 30 the progress
// runs 0, 6, up to 96 and then 100: 18 frames with 17 pauses, so WaitedMs ends at 510. The stop
// flag is cleared on entry, so Stop works only when called during the run, from OnProgress or an
// event handled in the loop.
void TPicShow::Execute()
{
    busy_ = true;
    stopRequested_ = false;
    progress_ = 0;
    WaitedMs = 0;
    // A Step of zero or less would keep the loop from ever reaching 100.
    const int step = std::max(1, Step);
    while (true) {
        repaint();
        // Let the window system put the frame on screen; user input waits until the splash is done.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const bool complete = progress_ >= 100;
        if (OnProgress) OnProgress(this, progress_);
        if (complete || stopRequested_) break;
        if (Delay > 0) {
            QThread::msleep(static_cast<unsigned long>(Delay));
            WaitedMs += Delay;
        }
        progress_ = std::min(100, progress_ + step);
    }
    busy_ = false;
}

void TPicShow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!background_.isNull())
        p.drawImage(0, 0, background_);
    else
        p.fillRect(rect(), palette().window());
    if (picture_.isNull()) return;
    p.save();
    paintFrame(p, rect(), Style, Reverse, progress_ / 100.0);
    p.drawImage(0, 0, picture_);
    p.restore();
}

void TPicShow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && OnClick) OnClick(this);
}

TSplashForm::TSplashForm(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen),
      ImgBack(new QLabel(this)), PicShow(new TPicShow(this)), Timer(new QTimer(this)),
      random_(std::random_device{}())
{
    setObjectName(QStringLiteral("TSplashForm"));
    ImgBack->setObjectName(QStringLiteral("ImgBack"));
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(500);
    Timer->setSingleShot(false);
    resize(598, 277);
    Sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    PicShow->OnClick = [this](TPicShow *) { PicShowClick(); };
    PicShow->OnProgress = [this](TPicShow *, int progress) { PicShowProgress(progress); };
    connect(Timer, &QTimer::timeout, this, &TSplashForm::TimerTimer);
}

int TSplashForm::randomStyle()
{
    std::uniform_int_distribution<int> pick(1, TPicShow::StyleCount);
    return pick(random_);
}

void TSplashForm::Prepare(const QImage &picture)
{
    PicShow->setPicture(picture);
    const QSize size = picture.isNull() ? this->size() : picture.size();
    resize(size);
    PicShow->move(0, 0);
    PicShow->resize(size);
    ImgBack->setGeometry(0, 0, size.width(), size.height());

    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, size.width(), size.height());
    // The screen's origin is added because the primary screen need not start at 0,0. On a 1920 x
    // 1080 screen at the origin, a 598 x 277 picture goes to (661, 401).
    move(area.x() + ((area.width() - size.width()) >> 1), area.y() + ((area.height() - size.height()) >> 1));

    // The desktop under the window, so that the picture grows out of it.
    QImage capture;
    if (screen && QGuiApplication::platformName() != QLatin1String("offscreen"))
        capture = screen->grabWindow(0, x() - area.x(), y() - area.y(), size.width(), size.height()).toImage();
    // A capture of another pixel size, as a scaled screen can give, would not line up with the
    // picture, so it is dropped as well.
    if (capture.isNull() || capture.size() != size) {
        PicShow->Style = TPicShow::Fade;
        PicShow->setBackground(QImage());
    } else {
        PicShow->setBackground(capture);
        ImgBack->setPixmap(QPixmap::fromImage(capture));
        PicShow->Style = randomStyle();
    }
}

void TSplashForm::PicShowClick()
{
    PicShow->hide();
}

void TSplashForm::PicShowProgress(int progress)
{
    if (progress < 100) return;
    PicShow->Style = randomStyle();
    PicShow->Reverse = !PicShow->Reverse;
    Sleep(500);
    // Started after the blocking pause, so the interval counts from its end.
    Timer->start();
}

void TSplashForm::TimerTimer()
{
    // Execute below processes events, so a timer left running could fire again in the middle of
    // the transition. PicShowProgress restarts it at 100.
    Timer->stop();
    --TimerTag;
    // TimerTag counts the ticks left: from 1 the first tick hides the picture, from 2 the first
    // tick runs one more transition and the second hides it.
    if (TimerTag <= 0) {
        PicShow->hide();
        return;
    }
    PicShow->Stop();
    PicShow->Reverse = !PicShow->Reverse;
    PicShow->Style = randomStyle();
    PicShow->Execute();
    Sleep(500);
}

TSplashForm *ShowSplash()
{
    auto *form = new TSplashForm;
    QImage picture;
    resources::loadImage("IMAGE_HELLO", resources::Kind::JPG, picture);
    form->Prepare(picture);
    form->show();
    form->repaint();
    // The waits of the splash, for a watcher of the trace: its pauses and the transition's steps.
    int waited = 0;
    const std::function<void(int)> sleep = form->Sleep;
    form->Sleep = [&waited, sleep](int ms) {
        waited += ms;
        sleep(ms);
    };
    form->PicShow->Execute();
    form->Sleep(500);
    // The counting wrapper refers to the local waited, so the plain function must be back before
    // the form is returned.
    form->Sleep = sleep;
    waited += form->PicShow->WaitedMs;
    Trace("wait: splash " + std::to_string(waited) + " ms");
    return form;
}
