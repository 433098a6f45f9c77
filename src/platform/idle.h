#pragma once
// How long the user has left keyboard and mouse alone.
//
// Where an X11 display with the screen-saver extension is reachable, the time counts input to any
// program on the display; otherwise only input to this program's own windows counts.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class IdleSource {
public:
    virtual ~IdleSource() = default;
    // Milliseconds since the last key or mouse input.
    virtual std::int64_t IdleMilliseconds() = 0;
};

// Input to this program: key, mouse, wheel and touch events seen by an application-wide filter.
// Counts from its creation until the first input.
class InputIdleSource : public QObject, public IdleSource {
    Q_OBJECT

public:
    // Milliseconds of a steady clock; the default is the monotonic clock.
    using SteadyClock = std::function<std::int64_t()>;

    // Filters the events of the application (nothing is filtered out).
    explicit InputIdleSource(SteadyClock clock = {}, QObject *parent = nullptr);
    ~InputIdleSource() override;

    std::int64_t IdleMilliseconds() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SteadyClock clock_;
    std::int64_t lastInput_ = 0;
};

// The X11 screen-saver extension of the display named by $DISPLAY, over a connection of its own.
class X11IdleSource : public IdleSource {
public:
    // Nothing when there is no display or it lacks the extension.
    static std::unique_ptr<X11IdleSource> Open();
    ~X11IdleSource() override;
    X11IdleSource(const X11IdleSource &) = delete;
    X11IdleSource &operator=(const X11IdleSource &) = delete;

    // 0 when the query fails.
    std::int64_t IdleMilliseconds() override;

private:
    X11IdleSource(void *display, void *info) : display_(display), info_(info) {}
    void *display_; // Display *
    void *info_;    // XScreenSaverInfo *
};

// The X11 source where present, else the program's own input.
std::unique_ptr<IdleSource> CreateIdleSource();
