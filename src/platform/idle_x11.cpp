/*
 * Reads the idle time of a whole X11 display from its screen-saver extension. Open either returns
 * a source holding both a connection and an info buffer or releases what it acquired and returns
 * null, so the other methods need no null checks.
 */
#include "platform/idle.h"

#include <QtGlobal>

// The X11 headers define words such as None and Bool as macros: they come after everything else.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

std::unique_ptr<X11IdleSource> X11IdleSource::Open()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    XScreenSaverInfo *info = nullptr;
    // The buffer is allocated once and reused by each query; info stays null if either step fails.
    if (XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        info = XScreenSaverAllocInfo();
    if (!info) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<X11IdleSource>(new X11IdleSource(display, info));
}

X11IdleSource::~X11IdleSource()
{
    XFree(info_);
    XCloseDisplay(static_cast<Display *>(display_));
}

std::int64_t X11IdleSource::IdleMilliseconds()
{
    auto *display = static_cast<Display *>(display_);
    auto *info = static_cast<XScreenSaverInfo *>(info_);
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        return 0;
    return static_cast<std::int64_t>(info->idle);
}
