#pragma once
// Paces step-by-step work on the GUI thread: calls OnCount(sender, index) once per step, with
// index 0, 1, ... Count - 1, at least IntervalMs after the previous step returned.
//
// Owner protocol: a step that starts a web request calls Suspend() first; the completion of that
// request calls Resume(), and the next step follows once the interval has passed. After the last
// step OnTerminate runs (once, later, from the event loop) as soon as the pacer is not suspended,
// and then the pacer deletes itself; the owner forgets its pointer there. A completion that never
// comes leaves the pacer suspended; deleting it then stops it without OnTerminate.
//
// Every call, and every call-back, happens on the GUI thread; a call-back never runs from inside
// Resume() or Suspend().

#include <QObject>

#include <functional>
#include <memory>

// The time the pacer runs on: a steady clock and one single-shot wake-up. The default one is the
// event loop's (QElapsedTimer and a precise QTimer); tests hand in one whose time they move.
class PaceTimer {
public:
    virtual ~PaceTimer() = default;
    // Milliseconds of a steady clock.
    virtual qint64 nowMs() const = 0;
    // Calls onTimeout once, later, from the event loop, when ms have passed; a new start replaces
    // the pending one.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    std::function<void()> onTimeout;
};

// The event loop's time.
std::unique_ptr<PaceTimer> makeEventLoopPaceTimer();

class TCountThread : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultIntervalMs = 100;

    using CountEvent = std::function<void(TCountThread *sender, int index)>;
    using TerminateEvent = std::function<void(TCountThread *sender)>;

    // Created suspended with Count steps still to run and Index 0. Throws std::invalid_argument
    // when Count is below 1 (such a pacer would never end).
    // Without a timer the pacer runs on the event loop's time.
    explicit TCountThread(int Count, QObject *parent = nullptr, int IntervalMs = DefaultIntervalMs,
                          std::unique_ptr<PaceTimer> timer = nullptr);
    ~TCountThread() override;

    CountEvent OnCount;
    TerminateEvent OnTerminate;

    void Resume();
    void Suspend();
    bool Suspended() const { return suspended_; }
    // Steps still to run and the number of the next one.
    int Count() const { return count_; }
    int Index() const { return index_; }
    // True once the last step has run (OnTerminate may still be pending).
    bool Terminated() const { return count_ == 0; }

private:
    void schedule();
    void tick();
    void finish();

    int count_;
    int index_ = 0;
    int intervalMs_;
    bool suspended_ = true;
    bool finishing_ = false;
    bool stepped_ = false;      // a step has run: the next one waits for the interval
    qint64 stepEndMs_ = 0;       // when the previous step returned
    std::unique_ptr<PaceTimer> timer_;
};
