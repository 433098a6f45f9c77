#pragma once
// The window hooks of a traced run (core/trace.h): the program's windows by name, each with the
// routine that opens it as its control does, the pictures of what is open, and the closing of the
// topmost window, so that a script can show every window and take its picture; and the controls of
// the open windows driven by name (a click, typed text, the answer of the next message box or file
// dialog), so that a script can do what a user does inside a window.

#include <functional>
#include <map>
#include <optional>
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

// The named control of the open windows: of the active modal window when there is one, otherwise
// of the shown top-level windows (the last opened first). "Window/Control" names the control of the
// window of that object name only (two windows may have controls of one name). Null when none has
// that name.
QWidget *FindOpenControl(const std::string &name);

// Clicks the named button (or image button) of the open windows on the next pass of the event
// loop, so that a window it opens runs its own loop. False (nothing runs) when there is no such
// enabled and visible control.
bool ClickControl(const std::string &name);

// Puts the text into the named line edit, text box, combo box or spin box of the open windows as
// if typed (the control's change signals are sent); into a grid's current cell as if typed there
// (the grid reports the cell edited). False when there is no such control or it takes no text (the
// spin box: no number in its range; the grid: its current cell cannot be edited).
bool TypeIntoControl(const std::string &name, const std::string &text);

// Queues the answer of the next message box: "1" Ok, "2" Cancel, "6" Yes, "7" No. False (nothing
// queued) for anything else.
bool QueueMessageAnswer(const std::string &button);

// ---- choosing in a control, reading what a control shows ----

// Chooses in the named control of the open windows on the next pass of the event loop, as the user
// picks with the mouse: a menu item (the choice empty) is chosen; a tab set selects the tab of the
// number (from 0); a table, list or tree presses and clicks its cell "row,column" (from 0; a lone
// number is column 0), which becomes the current one first. False (nothing runs) when there is no
// such enabled control or the choice does not fit it.
bool ChooseInControl(const std::string &name, const std::string &choice);

// What the named control of the open windows shows, as text: a text control's text, a label's or
// button's caption, a combo box's current entry, a spin box's number, the rows of a table, list or
// tree (each its cells joined by "|", the rows by " / "); for any other control what it tells a
// screen reader (its accessible description). Nullopt when there is no such control, and for a
// password field (its text is never read out).
std::optional<std::string> ShownText(const std::string &name);
