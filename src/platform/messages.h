#pragma once
// Window messages between the program's own windows.
//
// A window registers under a class name and a caption and gets a handle. Other windows find it
// with FindWindow and talk to it with PostMessage (queued, delivered in FIFO order through the Qt
// event loop) or SendMessage (a direct call that returns the handler's result).
//
// Handles are never reused: a handle kept after its window is gone stays dead, so a late post
// never reaches a newer window. Everything here is used from the GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QObject;

namespace messages {

using WParam = std::intptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// The base of the program's own message numbers; every message is WM_USER plus a fixed offset.
inline constexpr unsigned WM_USER = 1024;

// What a window does with a message: (message number, wParam, lParam) -> result.
using Handler = std::function<LResult(unsigned msg, WParam wParam, LParam lParam)>;

struct WindowHandle {
    std::uint64_t id = 0;

    bool isNull() const { return id == 0; }
    explicit operator bool() const { return id != 0; }
    friend bool operator==(WindowHandle, WindowHandle) = default;
};

// Registers a window. With an owner the registration ends by itself when the owner is destroyed;
// without one the caller ends it with UnregisterWindow (or uses MessageWindow below).
WindowHandle RegisterWindow(QObject *owner, std::string_view className, std::string_view caption,
                            Handler handler);

// Ends a registration; messages still queued for it are dropped. Unknown handles are ignored.
void UnregisterWindow(WindowHandle window);

// True while the handle belongs to a registered window.
bool IsWindow(WindowHandle window);

// Changes the caption FindWindow matches. False for an unknown handle.
bool SetCaption(WindowHandle window, std::string_view caption);

// The current caption, empty for an unknown handle.
std::string Caption(WindowHandle window);

// The first registered window (in order of registration) whose class name equals className
// and, unless caption is empty, whose caption equals caption. Both compare exactly.
// A null handle when there is none.
WindowHandle FindWindow(std::string_view className, std::string_view caption = {});

// Queues the message; the handler runs later from the event loop, never inside this call.
// Messages are delivered in the order they were posted. A message whose window is gone by
// delivery time is dropped. False (nothing queued) when the window is unknown at post time.
bool PostMessage(WindowHandle window, unsigned msg, WParam wParam = 0, LParam lParam = 0);

// Calls the window's handler at once and returns its result; 0 for an unknown window.
LResult SendMessage(WindowHandle window, unsigned msg, WParam wParam = 0, LParam lParam = 0);

// A registration held by a plain object (one that is not a QObject, or that must stop receiving
// before its own members are torn down): the window exists as long as this object.
class MessageWindow {
public:
    MessageWindow(std::string_view className, std::string_view caption, Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;

    WindowHandle handle() const { return handle_; }
    void setCaption(std::string_view caption) { SetCaption(handle_, caption); }

private:
    WindowHandle handle_;
};

} // namespace messages
