/*
 * Finds widgets and menu items of the running application by object name, then clicks, fills,
 * reads, photographs or closes them. Name lookups go through openWindows, so while a modal window
 * is active nothing behind it can be reached. Whatever may open a window with its own event loop
 * is posted with a zero timer: there, true means accepted, not yet done. Typing, reading, closing
 * and grabbing happen before the call returns. Posted clicks and choices hold guarded pointers,
 * because the widget may be gone when the timer fires.
 */
#include "app/windowhooks.h"

#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/uMDTabSet.h"
#include "platform/dialogs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

bool OpenWindowByName(const WindowOpeners &openers, const std::string &name)
{
    // An entry with an empty function counts as no entry, since calling an empty std::function
    // throws. The timer keeps its own copy of the routine, so the map need not outlive the wait.
    const auto it = openers.find(name);
    if (it == openers.end() || !it->second) return false;
    QTimer::singleShot(0, qApp, it->second);
    return true;
}

namespace {

std::vector<QWidget *> shownTopLevels()
{
    std::vector<QWidget *> shown;
    // Qt still reports a minimized window as visible, hence the separate test. The pointers are a
    // snapshot without guards, meant for use at once.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && w->width() > 0 && w->height() > 0) shown.push_back(w);
    return shown;
}

// An object name as a part of a file name: letters, digits, '_' and '-' only.
QString fileNamePart(const QWidget *w)
{
    // An unnamed widget goes by its class name. The test below 128 matters because
    // isLetterOrNumber also accepts letters such as Hangul; "Frm Main.1" becomes "Frm_Main_1".
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '_' && c != '-') c = '_';
    return name;
}

} // namespace

int GrabWindows(const std::string &stem)
{
    if (stem.empty()) return 0;
    const QString base = QString::fromStdString(stem);
    int saved = 0;
    // Counts names after fileNamePart has replaced characters, so windows "a.b" and "a b" do not
    // overwrite one another: the first finds 0 and stays "a_b", the second finds 1 and becomes
    // "a_b2".
    std::map<QString, int> seen;
    for (QWidget *w : shownTopLevels()) {
        QString name = fileNamePart(w);
        if (const int n = seen[name]++; n > 0) name += QString::number(n + 1);
        saved += w->grab().save(base + "-" + name + ".png") ? 1 : 0;
    }
    // The screen picture counts as one more in the result. Without a primary screen, or where the
    // platform gives back a null pixmap, the window pictures still stand.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QPixmap shot = screen->grabWindow(0);
        if (!shot.isNull() && shot.save(base + "-screen.png")) ++saved;
    }
    return saved;
}

bool CloseTopWindow(QWidget *keep)
{
    // Here `keep` is not consulted: an active modal window is asked to close whichever it is. A
    // window can refuse in its close event, so true means that closing was requested.
    if (QPointer<QWidget> modal = QApplication::activeModalWidget()) {
        modal->close();
        return true;
    }
    bool closed = false;
    for (QWidget *w : shownTopLevels()) {
        if (w == keep) continue;
        w->close();
        closed = true;
    }
    return closed;
}

namespace {

// The windows a control is looked up in: the active modal window when there is one, otherwise the
// shown top-level windows, the last opened first.
std::vector<QWidget *> openWindows()
{
    std::vector<QWidget *> windows;
    if (QWidget *modal = QApplication::activeModalWidget()) windows.push_back(modal);
    else {
        windows = shownTopLevels();
        std::reverse(windows.begin(), windows.end());
    }
    return windows;
}

} // namespace

QWidget *FindOpenControl(const std::string &name)
{
    // An empty name would equal the object name of any unnamed window, so it is turned away first;
    // the same goes for both halves of the slash form below.
    if (name.empty()) return nullptr;
    // "Window/Control": the control of that window only.
    if (const std::size_t slash = name.find('/'); slash != std::string::npos) {
        // The cut is at the first slash: "A/b/c" looks for "b/c" in window "A". If several open
        // windows are named "A", the search goes on until one of them has the control.
        const QString window = QString::fromStdString(name.substr(0, slash));
        const QString control = QString::fromStdString(name.substr(slash + 1));
        if (window.isEmpty() || control.isEmpty()) return nullptr;
        for (QWidget *w : openWindows())
            if (w->objectName() == window)
                if (QWidget *child = w->findChild<QWidget *>(control)) return child;
        return nullptr;
    }
    const QString objectName = QString::fromStdString(name);
    // A window is compared before its descendants, which findChild searches at any depth. The hit
    // may be hidden or disabled; callers that act on it test that themselves.
    for (QWidget *w : openWindows()) {
        if (w->objectName() == objectName) return w;
        if (QWidget *child = w->findChild<QWidget *>(objectName)) return child;
    }
    return nullptr;
}

bool ClickControl(const std::string &name)
{
    QPointer<QWidget> control = FindOpenControl(name);
    if (!control || !control->isEnabled() || !control->isVisible()) return false;
    // The kind is settled before posting, so that a label or an edit field gives false at once
    // instead of a click that does nothing.
    auto *button = qobject_cast<QAbstractButton *>(control.data());
    auto *image = qobject_cast<TEzBtn *>(control.data());
    if (!button && !image) return false;
    // If the control is destroyed before the timer fires, the guarded pointer is null and the
    // click is dropped, although the caller was already told true.
    QTimer::singleShot(0, qApp, [control] {
        if (!control) return;
        if (auto *b = qobject_cast<QAbstractButton *>(control.data())) b->click();
        else if (auto *e = qobject_cast<TEzBtn *>(control.data())) e->Click();
    });
    return true;
}

bool TypeIntoControl(const std::string &name, const std::string &text)
{
    QWidget *control = FindOpenControl(name);
    if (!control || !control->isEnabled()) return false;
    const QString value = QString::fromStdString(text);
    if (auto *line = qobject_cast<QLineEdit *>(control)) {
        // setText emits neither textEdited nor editingFinished, which Qt keeps for real input.
        // Both are sent by hand so that handlers tied to typing or to leaving the field run too.
        line->setText(value);
        emit line->textEdited(value);
        emit line->editingFinished();
        return true;
    }
    if (auto *box = qobject_cast<QPlainTextEdit *>(control)) {
        box->setPlainText(value);
        return true;
    }
    if (auto *box = qobject_cast<QTextEdit *>(control)) {
        box->setPlainText(value);
        return true;
    }
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        // An editable combo box takes any text. A fixed list needs an entry equal to the text,
        // upper and lower case included; otherwise the selection stays and the result is false.
        if (combo->isEditable()) {
            combo->setEditText(value);
            return true;
        }
        const int index = combo->findText(value);
        if (index < 0) return false;
        combo->setCurrentIndex(index);
        return true;
    }
    if (auto *grid = qobject_cast<THyperGrid *>(control)) {
        // An open cell editor is closed first, so that its own text does not overwrite the typing.
        if (grid->EditorMode()) grid->SetEditorMode(false);
        // The cell is stored before it is reported, so a handler that reads the grid during
        // reportEdited finds the new text.
        const int col = grid->Col(), row = grid->Row();
        if (!grid->CanEditCell(col, row)) return false;
        grid->SetCells(col, row, value);
        grid->reportEdited(col, row);
        return true;
    }
    if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        bool ok = false;
        const int n = value.toInt(&ok);
        // The range is tested here because setValue would quietly clamp: with a range of 1 to 31,
        // "40" would end up as 31 and look like success.
        if (!ok || n < spin->minimum() || n > spin->maximum()) return false;
        spin->setValue(n);
        return true;
    }
    return false;
}

bool QueueMessageAnswer(const std::string &button)
{
    using Button = MessageBox::Button;
    const std::map<std::string, Button> buttons = {
        {"1", Button::Ok}, {"2", Button::Cancel}, {"6", Button::Yes}, {"7", Button::No}};
    // The key is compared as text, so "06" matches nothing and leaves no answer queued.
    const auto it = buttons.find(button);
    if (it == buttons.end()) return false;
    MessageBox::setNextAnswer(it->second);
    return true;
}

// ---- choosing in a control, reading what a control shows ----

namespace {

// The named menu item of the open windows, looked up as FindOpenControl looks up a control.
QAction *findOpenAction(const std::string &name)
{
    // Actions are not widgets, so FindOpenControl cannot return them. "Menu/Exit" gives window
    // "Menu" and action "Exit"; without a slash the window stays empty and is not compared.
    const std::size_t slash = name.find('/');
    const QString window = slash == std::string::npos ? QString() : QString::fromStdString(name.substr(0, slash));
    const QString action = QString::fromStdString(slash == std::string::npos ? name : name.substr(slash + 1));
    if (action.isEmpty() || (slash != std::string::npos && window.isEmpty())) return nullptr;
    for (QWidget *w : openWindows()) {
        if (slash != std::string::npos && w->objectName() != window) continue;
        if (QAction *found = w->findChild<QAction *>(action)) return found;
    }
    return nullptr;
}

// "row,column" or "row", each a number from 0; false for anything else.
bool parseCell(const QString &text, int &row, int &column)
{
    // Splitting an empty text still gives one part, so parts[0] exists and merely fails to
    // convert. "3" gives row 3, column 0; "3, 1" gives row 3, column 1; "1,2,3" is refused.
    // Negative numbers pass here and are left to the caller's index check.
    const QStringList parts = text.split(',');
    if (parts.size() > 2) return false;
    bool rowOk = false, columnOk = true;
    row = parts[0].trimmed().toInt(&rowOk);
    column = parts.size() == 2 ? parts[1].trimmed().toInt(&columnOk) : 0;
    return rowOk && columnOk;
}

} // namespace

bool ChooseInControl(const std::string &name, const std::string &choice)
{
    if (name.empty()) return false;
    const QString value = QString::fromStdString(choice).trimmed();
    // A widget takes precedence over a menu item of the same name: once one is found, the action
    // lookup below is not tried, even if the widget is of a kind that offers no choice.
    if (QWidget *control = FindOpenControl(name)) {
        if (!control->isEnabled()) return false;
        if (auto *tabs = qobject_cast<TMDTabSet *>(control)) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= tabs->Tabs().Count()) return false;
            QTimer::singleShot(0, qApp, [tabs = QPointer<TMDTabSet>(tabs), index] {
                if (tabs) tabs->SetTabIndex(index);
            });
            return true;
        }
        if (auto *view = qobject_cast<QAbstractItemView *>(control)) {
            int row = 0, column = 0;
            if (!view->model() || !parseCell(value, row, column)) return false;
            // Rows count from the view's root index, so in a tree this reaches the rows directly
            // under the root, not those nested deeper.
            const QModelIndex cell = view->model()->index(row, column, view->rootIndex());
            if (!cell.isValid()) return false;
            // The persistent index follows its cell if rows are inserted or removed before the
            // timer fires, and turns invalid if the cell itself goes.
            QTimer::singleShot(0, qApp, [view = QPointer<QAbstractItemView>(view), cell = QPersistentModelIndex(cell)] {
                if (!view || !cell.isValid()) return;
                // setCurrentIndex sends neither pressed nor clicked, so both are emitted by hand,
                // after the move, for handlers that ask the view for its current cell.
                view->setCurrentIndex(cell);
                emit view->pressed(cell);
                emit view->clicked(cell);
            });
            return true;
        }
        return false;
    }
    QPointer<QAction> action = findOpenAction(name);
    if (!action || !action->isEnabled() || !value.isEmpty()) return false;
    QTimer::singleShot(0, qApp, [action] {
        if (action) action->trigger();
    });
    return true;
}

std::optional<std::string> ShownText(const std::string &name)
{
    QWidget *control = FindOpenControl(name);
    if (!control) return std::nullopt;
    QString text;
    if (auto *line = qobject_cast<QLineEdit *>(control)) {
        // A password field tells nothing of what it holds: the trace is a plain file.
        if (line->echoMode() != QLineEdit::Normal) return std::nullopt;
        text = line->text();
    } else if (auto *box = qobject_cast<QPlainTextEdit *>(control)) text = box->toPlainText();
    else if (auto *box = qobject_cast<QTextEdit *>(control)) text = box->toPlainText();
    else if (auto *label = qobject_cast<QLabel *>(control)) text = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(control)) text = button->text();
    else if (auto *combo = qobject_cast<QComboBox *>(control)) text = combo->currentText();
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(control)) text = spin->text();
    else if (auto *view = qobject_cast<QAbstractItemView *>(control); view && view->model()) {
        // Two rows of two cells read "a|b / c|d". Nested tree rows are left out, and a model
        // without rows gives an empty text, not nullopt. A view without a model falls to the
        // accessible description instead.
        const QAbstractItemModel &model = *view->model();
        QStringList rows;
        for (int r = 0; r < model.rowCount(view->rootIndex()); ++r) {
            QStringList cells;
            for (int c = 0; c < model.columnCount(view->rootIndex()); ++c)
                cells << model.index(r, c, view->rootIndex()).data(Qt::DisplayRole).toString();
            rows << cells.join('|');
        }
        text = rows.join(QStringLiteral(" / "));
    } else text = control->accessibleDescription();
    return text.toStdString();
}
