/*
 * Keeps one table of windows for the whole process, keyed by a growing id, and routes messages to
 * their handlers. A posted message is wrapped in an event and queued on a single dispatcher
 * object, which passes it to SendMessage when the event loop reaches it. Both paths therefore look
 * the id up at the moment of delivery, and a window erased in between is simply not found. The
 * table, the id counter and the dispatcher are shared without a lock, so they rely on one thread.
 */
#include "platform/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

namespace messages {
namespace {

struct Entry {
    std::string className;
    std::string caption;
    // Shared so that a handler that ends its own window (or deletes its owner) while it runs
    // keeps its function object alive until it returns.
    std::shared_ptr<const Handler> handler;
    QMetaObject::Connection ownerWatch;
};

// Ordered by id, which is the order of registration.
std::map<std::uint64_t, Entry> &registry()
{
    // Built on first use, so a registration made while other static objects are being set up still
    // finds a table.
    static std::map<std::uint64_t, Entry> windows;
    return windows;
}

// Starts at 1 because id 0 is the null handle.
std::uint64_t nextId = 1;

const QEvent::Type MessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    MessageEvent(WindowHandle window, unsigned msg, WParam wParam, LParam lParam)
        : QEvent(MessageEventType), window(window), msg(msg), wParam(wParam), lParam(lParam)
    {
    }
    WindowHandle window;
    unsigned msg;
    WParam wParam;
    LParam lParam;
};

// Receives every posted message from the event loop. One object for all windows, so the
// event queue's own order is the order of delivery.
class Dispatcher : public QObject {
public:
    using QObject::QObject;

    bool event(QEvent *e) override
    {
        // Other events, such as a deferred delete, still need the handling QObject gives them.
        if (e->type() != MessageEventType) return QObject::event(e);
        const auto *m = static_cast<MessageEvent *>(e);
        SendMessage(m->window, m->msg, m->wParam, m->lParam);
        return true;
    }
};

Dispatcher *dispatcher()
{
    // The application owns the dispatcher and deletes it at its end. The QPointer then turns null,
    // so a later application gets a new dispatcher instead of a dangling pointer.
    static QPointer<Dispatcher> instance;
    if (!instance && QCoreApplication::instance()) instance = new Dispatcher(QCoreApplication::instance());
    return instance.data();
}

} // namespace

WindowHandle RegisterWindow(QObject *owner, std::string_view className, std::string_view caption,
                            Handler handler)
{
    const WindowHandle window{nextId++};
    Entry entry{std::string(className), std::string(caption),
                std::make_shared<const Handler>(std::move(handler)), {}};
    if (owner)
        entry.ownerWatch = QObject::connect(owner, &QObject::destroyed, [window] { UnregisterWindow(window); });
    registry().emplace(window.id, std::move(entry));
    return window;
}

void UnregisterWindow(WindowHandle window)
{
    auto &windows = registry();
    const auto it = windows.find(window.id);
    if (it == windows.end()) return;
    // The connection is stored in the entry, so it is cut before the erase; otherwise the owner
    // would carry the lambda until its own end.
    QObject::disconnect(it->second.ownerWatch);
    windows.erase(it);
}

bool IsWindow(WindowHandle window)
{
    return registry().count(window.id) != 0;
}

bool SetCaption(WindowHandle window, std::string_view caption)
{
    auto &windows = registry();
    const auto it = windows.find(window.id);
    if (it == windows.end()) return false;
    it->second.caption = std::string(caption);
    return true;
}

std::string Caption(WindowHandle window)
{
    const auto &windows = registry();
    const auto it = windows.find(window.id);
    return it == windows.end() ? std::string() : it->second.caption;
}

WindowHandle FindWindow(std::string_view className, std::string_view caption)
{
    for (const auto &[id, entry] : registry()) {
        if (entry.className == className && (caption.empty() || entry.caption == caption))
            return WindowHandle{id};
    }
    return {};
}

bool PostMessage(WindowHandle window, unsigned msg, WParam wParam, LParam lParam)
{
    Dispatcher *target = dispatcher();
    if (!target || !IsWindow(window)) return false;
    // The event queue takes ownership of the event and deletes it after delivery, so it must come
    // from the heap.
    QCoreApplication::postEvent(target, new MessageEvent(window, msg, wParam, lParam));
    return true;
}

LResult SendMessage(WindowHandle window, unsigned msg, WParam wParam, LParam lParam)
{
    const auto &windows = registry();
    const auto it = windows.find(window.id);
    if (it == windows.end()) return 0;
    // From here on neither the iterator nor the entry is used, so the handler may register,
    // unregister or send messages itself.
    const std::shared_ptr<const Handler> handler = it->second.handler;
    // Calling an empty std::function would throw; it counts as a window that answers 0.
    return *handler ? (*handler)(msg, wParam, lParam) : 0;
}

MessageWindow::MessageWindow(std::string_view className, std::string_view caption, Handler handler)
    : handle_(RegisterWindow(nullptr, className, caption, std::move(handler)))
{
}

MessageWindow::~MessageWindow()
{
    UnregisterWindow(handle_);
}

} // namespace messages
