/*
 * Measures idle time from the input events of this program and picks the idle source to use.
 * InputIdleSource stores the clock reading at each input event that its application-wide filter
 * sees, and the idle time is the distance from that reading to now.
 */
#include "platform/idle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

InputIdleSource::InputIdleSource(SteadyClock clock, QObject *parent) : QObject(parent), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] {
            // Being static, the timer starts once and is shared by the sources that use the
            // default clock.
            static const QElapsedTimer started = [] {
                QElapsedTimer t;
                t.start();
                return t;
            }();
            return static_cast<std::int64_t>(started.elapsed());
        };
    lastInput_ = clock_();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

InputIdleSource::~InputIdleSource()
{
    // The application object may already be gone when the source is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

std::int64_t InputIdleSource::IdleMilliseconds()
{
    return clock_() - lastInput_;
}

bool InputIdleSource::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
        lastInput_ = clock_();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

std::unique_ptr<IdleSource> CreateIdleSource()
{
    // Open returns null when X11 cannot be used, which leads to the fallback.
    if (auto x11 = X11IdleSource::Open())
        return x11;
    return std::make_unique<InputIdleSource>();
}
