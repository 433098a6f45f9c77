#pragma once
// The window hooks of a traced run (core/trace.h): the program's windows by name, each with the
// routine that opens it as its control does, the pictures of what is open, and the closing of the
// topmost window, so that a script can show every window and take its picture.

#include <functional>
#include <map>
#include <string>

class QWidget;

// Window name -> the routine that opens that window as its button (or menu item) does.
using WindowOpeners = std::map<std::string, std::function<void()>>;

// Runs the opener of the name on the next pass of the event loop, so that a modal window runs its
// own loop while the requests keep coming. False (nothing runs) for a name without an opener.
bool OpenWindowByName(const WindowOpeners &openers, const std::string &name);

// Saves a picture of every visible top-level window as "<stem>-<object name>.png" (the window's own
// painting) and, when the screen can be read, the whole screen as "<stem>-screen.png". The number
// of pictures saved.
int GrabWindows(const std::string &stem);

// Closes the active modal window; without one, every visible top-level window except `keep`.
// False when nothing was open.
bool CloseTopWindow(QWidget *keep);
