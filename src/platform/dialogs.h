#pragma once
// Message boxes and file dialogs.
//
// Every message box of the program goes through MessageBox::show, every file choice through
// FileDialog. Texts are UTF-8.
//
// Scripted answers: tests queue answers (MessageBox::setNextAnswer, FileDialog::setNextFileName).
// While an answer is queued no dialog is shown: the call takes the answer and records what would
// have been shown, so tests can check the exact caption, text, icon and buttons.
//
// Unattended runs: when nobody can answer a dialog (the "offscreen" or "minimal" platform, no
// widget application, or an unanswered handler installed) a call without a queued answer does
// not block either. It records the dialog as unscripted, prints a warning, calls the unanswered
// handler (the test runner makes that a test failure) and returns what closing the dialog
// would give: Ok for an Ok box, No for Yes/No, Cancel where there is a Cancel button, and an
// empty file name. A queued answer that is not one of the box's buttons is reported the same way.

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace dialogs {

// Called with a description of each dialog that could not be answered (see above).
// Returns the handler it replaces.
using UnansweredHandler = std::function<void(const std::string &description)>;
UnansweredHandler setUnansweredHandler(UnansweredHandler handler);

// Auto decides as described above; the others force the choice (a test that drives a real
// dialog itself uses Attended). Returns the setting it replaces.
enum class Attendance { Auto, Attended, Unattended };
Attendance setAttendance(Attendance attendance);

// True when dialogs must not wait for a person.
bool unattended();

} // namespace dialogs

class MessageBox {
public:
    enum class Icon { Warning, Information, Question, Error };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Button { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

    // What a scripted or unattended call would have shown, and what it answered.
    struct Shown {
        std::string caption;
        std::string text;
        Icon icon;
        Buttons buttons;
        Button answer;
        bool scripted; // false: answered by the unattended default
    };

    // Shows a modal box over parent (the active window when null) and returns the button pressed.
    // The text is shown as plain text.
    static Button show(const std::string &caption, const std::string &text, Icon icon, Buttons buttons,
                       QWidget *parent = nullptr);

    // Queues the answer for the next call.
    static void setNextAnswer(Button answer);
    // Every call answered by a script or by the unattended default, oldest first.
    static const std::vector<Shown> &shown();
    // Forgets queued answers and recorded calls.
    static void reset();
};

class FileDialog {
public:
    enum class Mode { Open, Save };

    struct Shown {
        Mode mode;
        std::string caption;
        std::string directory;
        std::string filter;
        std::string answer;
        bool scripted;
    };

    // Filters in Qt's form, e.g. "엑셀 파일 (*.xls *.xlsx);;모든 파일 (*)".
    // Both return the chosen file name, empty when cancelled.
    static std::string getOpenFileName(const std::string &caption, const std::string &directory = {},
                                       const std::string &filter = {}, QWidget *parent = nullptr);
    static std::string getSaveFileName(const std::string &caption, const std::string &directory = {},
                                       const std::string &filter = {}, QWidget *parent = nullptr);

    // Queues the answer for the next call; an empty name answers "cancelled".
    static void setNextFileName(const std::string &name);
    static const std::vector<Shown> &shown();
    static void reset();
};
