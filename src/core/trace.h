#pragma once
// The program's trace, for watching a run from outside: when the environment variable
// MIRELLON_TRACE names a file, each event is appended to it as one line (start of a copy, readings,
// evaluations, popups opened with their titles). Without the variable nothing is written.
//
// A traced run also takes requests from outside, each a file named like the trace file with a
// suffix added; TraceRequests removes the file and tells the request:
//   ".poll"  a poll at once, so that a watcher need not wait for the poll interval;
//   ".exit"  the end of the program as through the tray menu's exit item (the exit routine runs);
//   ".closepopups"  every popup open is closed as its user closes it (a watcher measuring the
//            program at rest need not wait for the user);
//   ".show"  the window named in the file (its first line) is opened as its control opens it;
//   ".grab"  pictures of the open windows are saved, under the file stem written in the file;
//   ".close" the topmost window opened is closed as its user closes it;
//   ".answer" the next message box is answered with the button whose number is in the file
//            (1 Ok, 2 Cancel, 6 Yes, 7 No), without showing it;
//   ".file"  the next file dialog is answered with the file name in the file (empty: cancelled);
//   ".type"  the control named on the first line of the open windows gets the text of the second
//            line, as if typed;
//   ".click" the control named in the file of the open windows is clicked;
//   ".choose" the control named on the first line of the open windows gets the choice of the
//            second line, as if the user picked it (see ChooseInControl);
//   ".read"  what the control named in the file of the open windows shows is written to the trace.
// Of several requests found together, answers and file names are queued before typing and
// clicking, typing goes before clicking, choosing after clicking and reading after choosing.
// A request with content is written whole before it appears under its name (written beside it and
// renamed), so that it is never read half-written.

#include <QObject>

#include <cstdint>
#include <string>

class QFileSystemWatcher;

// True when the run is traced.
bool Tracing();
// The trace file's name; empty when the run is not traced.
std::string TraceFile();
// Appends the line to the trace file (nothing when the run is not traced).
void Trace(const std::string &line);

// How many seconds a traced run moves the clock of its schedule reminders: the whole number in
// the environment variable MIRELLON_CLOCK_OFFSET (negative: back), so that a watcher sees a
// reminder come without waiting for its hour. 0 when the run is not traced, or the variable is
// missing or holds no whole number.
std::int64_t TraceClockOffsetSeconds();

// The requests of a traced run; created by the program block only when the run is traced. It
// watches the trace file's folder, so nothing runs while no request comes.
class TraceRequests : public QObject {
    Q_OBJECT

public:
    explicit TraceRequests(QObject *parent = nullptr);

signals:
    void pollRequested();
    void exitRequested();
    void closePopupsRequested();
    void showRequested(const std::string &window);
    void grabRequested(const std::string &stem);
    void closeRequested();
    void answerRequested(const std::string &button);
    void fileRequested(const std::string &name);
    void typeRequested(const std::string &control, const std::string &text);
    void clickRequested(const std::string &control);
    // ---- choosing in a control, reading what a control shows ----
    void chooseRequested(const std::string &control, const std::string &choice);
    void readRequested(const std::string &control);

private:
    void look();

    QFileSystemWatcher *watcher_ = nullptr;
};
