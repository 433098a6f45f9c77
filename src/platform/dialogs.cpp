/*
 * Shows message boxes and file dialogs, or answers them without showing anything. Both kinds take
 * the same path: a queued answer is used first, then an unattended run gets the default answer and
 * a report, and only then does a real Qt dialog open and block. Queues and call records live in
 * two separate static scripts that last until their own reset. The unanswered handler and the
 * attendance setting are shared by both kinds.
 */
#include "platform/dialogs.h"

#include "platform/text.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <deque>
#include <utility>

namespace dialogs {
namespace {

// A function-local static is built on first use, so the handler can be installed even during
// static initialisation.
UnansweredHandler &unansweredHandler()
{
    static UnansweredHandler handler;
    return handler;
}

Attendance attendance = Attendance::Auto;

} // namespace

UnansweredHandler setUnansweredHandler(UnansweredHandler handler)
{
    // The previous handler is handed back so that a caller can restore it. Under Auto, installing
    // a handler also makes the run unattended, and an empty one undoes that.
    return std::exchange(unansweredHandler(), std::move(handler));
}

Attendance setAttendance(Attendance value)
{
    return std::exchange(attendance, value);
}

bool unattended()
{
    // The order matters: a forced setting beats everything else, including an installed handler.
    if (attendance != Attendance::Auto) return attendance == Attendance::Unattended;
    if (unansweredHandler()) return true;
    // The cast gives null both without an application object and with one that has no widgets.
    // Past this point a QApplication exists, so its platform name can be asked for.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

namespace {

void reportUnanswered(const std::string &description)
{
    // The description is passed as an argument, not as the format, so a percent sign in a caption
    // or text prints as it is.
    qWarning("%s", description.c_str());
    if (unansweredHandler()) unansweredHandler()(description);
}

} // namespace
} // namespace dialogs

namespace {

const char *iconName(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Icon::Warning: return "warning";
    case MessageBox::Icon::Information: return "information";
    case MessageBox::Icon::Question: return "question";
    case MessageBox::Icon::Error: return "error";
    }
    return "?";
}

// The order here is the order in which runBox adds the buttons. show() also uses the list to check
// scripted answers.
std::vector<MessageBox::Button> buttonsOf(MessageBox::Buttons buttons)
{
    using B = MessageBox::Button;
    switch (buttons) {
    case MessageBox::Buttons::Ok: return {B::Ok};
    case MessageBox::Buttons::OkCancel: return {B::Ok, B::Cancel};
    case MessageBox::Buttons::YesNo: return {B::Yes, B::No};
    case MessageBox::Buttons::YesNoCancel: return {B::Yes, B::No, B::Cancel};
    }
    return {B::Ok};
}

// What closing the box (Esc or the window's close button) answers.
MessageBox::Button closingAnswer(MessageBox::Buttons buttons)
{
    switch (buttons) {
    case MessageBox::Buttons::Ok: return MessageBox::Button::Ok;
    case MessageBox::Buttons::YesNo: return MessageBox::Button::No;
    case MessageBox::Buttons::OkCancel:
    case MessageBox::Buttons::YesNoCancel: return MessageBox::Button::Cancel;
    }
    return MessageBox::Button::Ok;
}

// Answers leave from the front as calls use them up, while shown keeps growing until reset.
struct BoxScript {
    std::deque<MessageBox::Button> answers;
    std::vector<MessageBox::Shown> shown;
};

BoxScript &boxScript()
{
    static BoxScript script;
    return script;
}

struct FileScript {
    std::deque<std::string> names;
    std::vector<FileDialog::Shown> shown;
};

FileScript &fileScript()
{
    static FileScript script;
    return script;
}

std::string describe(const MessageBox::Shown &s)
{
    return "message box [" + s.caption + "] \"" + s.text + "\" (" + iconName(s.icon) + ")";
}

QWidget *parentOr(QWidget *parent)
{
    // May still be null when the program has no active window; the dialog then has no parent.
    return parent ? parent : QApplication::activeWindow();
}

MessageBox::Button runBox(const std::string &caption, const std::string &text, MessageBox::Icon icon,
                          MessageBox::Buttons buttons, QWidget *parent)
{
    QMessageBox::Icon qicon = QMessageBox::Warning;
    switch (icon) {
    case MessageBox::Icon::Warning: qicon = QMessageBox::Warning; break;
    case MessageBox::Icon::Information: qicon = QMessageBox::Information; break;
    case MessageBox::Icon::Question: qicon = QMessageBox::Question; break;
    case MessageBox::Icon::Error: qicon = QMessageBox::Critical; break;
    }
    QMessageBox box(qicon, text::qs(caption), text::qs(text), QMessageBox::NoButton, parentOr(parent));
    // Keeps Qt from detecting markup, so text such as "<b>" appears literally.
    box.setTextFormat(Qt::PlainText);
    struct Label {
        MessageBox::Button button;
        QMessageBox::StandardButton standard;
        const char *text;
    } const labels[] = {
        {MessageBox::Button::Ok, QMessageBox::Ok, "확인"},
        {MessageBox::Button::Cancel, QMessageBox::Cancel, "취소"},
        {MessageBox::Button::Yes, QMessageBox::Yes, "예(&Y)"},
        {MessageBox::Button::No, QMessageBox::No, "아니요(&N)"},
    };
    for (const MessageBox::Button b : buttonsOf(buttons)) {
        for (const auto &l : labels)
            if (l.button == b) box.addButton(l.standard)->setText(QString::fromUtf8(l.text));
    }
    box.exec();
    // Without a clicked button this matches no label, and the box answers as if it had been
    // closed.
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const auto &l : labels)
        if (l.standard == pressed) return l.button;
    return closingAnswer(buttons);
}

} // namespace

MessageBox::Button MessageBox::show(const std::string &caption, const std::string &text, Icon icon,
                                    Buttons buttons, QWidget *parent)
{
    BoxScript &script = boxScript();
    // The record starts with the closing answer, so an unattended call or an unusable scripted
    // answer needs nothing more.
    Shown call{caption, text, icon, buttons, closingAnswer(buttons), false};
    // The queue is checked before attendance, so a scripted answer is used even under Attended.
    if (!script.answers.empty()) {
        const Button answer = script.answers.front();
        script.answers.pop_front();
        call.scripted = true;
        // With Yes queued for an OkCancel box, the answer is used up, the mismatch is reported and
        // Cancel is returned. The record still says scripted.
        const auto offered = buttonsOf(buttons);
        if (std::find(offered.begin(), offered.end(), answer) != offered.end())
            call.answer = answer;
        else
            dialogs::reportUnanswered("scripted answer is not a button of " + describe(call));
        script.shown.push_back(call);
        return call.answer;
    }
    if (dialogs::unattended()) {
        script.shown.push_back(call);
        dialogs::reportUnanswered("unscripted " + describe(call));
        return call.answer;
    }
    // Boxes that are really shown are not added to shown().
    return runBox(caption, text, icon, buttons, parent);
}

void MessageBox::setNextAnswer(Button answer)
{
    // Several answers may be queued and are used in order. Whether one fits is checked only when
    // its box comes up.
    boxScript().answers.push_back(answer);
}

const std::vector<MessageBox::Shown> &MessageBox::shown()
{
    // This is the live list, not a copy: later calls extend it and reset empties it.
    return boxScript().shown;
}

void MessageBox::reset()
{
    // The handler and the attendance setting stay as they were.
    boxScript() = {};
}

namespace {

std::string chooseFile(FileDialog::Mode mode, const std::string &caption, const std::string &directory,
                       const std::string &filter, QWidget *parent)
{
    FileScript &script = fileScript();
    FileDialog::Shown call{mode, caption, directory, filter, {}, false};
    // The test is on the queue, not on the name, so a queued empty name counts as a scripted
    // cancel. Names are returned as queued, without checking that the file exists.
    if (!script.names.empty()) {
        call.answer = script.names.front();
        script.names.pop_front();
        call.scripted = true;
        script.shown.push_back(call);
        return call.answer;
    }
    if (dialogs::unattended()) {
        // Recorded before the report, so the handler already finds this call in shown().
        script.shown.push_back(call);
        dialogs::reportUnanswered(std::string("unscripted file dialog [") + caption + "]");
        return {};
    }
    const QString name = mode == FileDialog::Mode::Open
        ? QFileDialog::getOpenFileName(parentOr(parent), text::qs(caption), text::qs(directory), text::qs(filter))
        : QFileDialog::getSaveFileName(parentOr(parent), text::qs(caption), text::qs(directory), text::qs(filter));
    return text::us(name);
}

} // namespace

std::string FileDialog::getOpenFileName(const std::string &caption, const std::string &directory,
                                        const std::string &filter, QWidget *parent)
{
    return chooseFile(Mode::Open, caption, directory, filter, parent);
}

std::string FileDialog::getSaveFileName(const std::string &caption, const std::string &directory,
                                        const std::string &filter, QWidget *parent)
{
    return chooseFile(Mode::Save, caption, directory, filter, parent);
}

void FileDialog::setNextFileName(const std::string &name)
{
    // This queue is separate from the message box answers, so the order between the two kinds of
    // dialog is not checked.
    fileScript().names.push_back(name);
}

const std::vector<FileDialog::Shown> &FileDialog::shown()
{
    return fileScript().shown;
}

void FileDialog::reset()
{
    // Clears only the file dialog script; message box answers have their own reset.
    fileScript() = {};
}
