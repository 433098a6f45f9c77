#include "app/windowhooks.h"

#include "controls/EzBtn.h"
#include "platform/dialogs.h"

#include <QAbstractButton>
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
    const auto it = openers.find(name);
    if (it == openers.end() || !it->second) return false;
    QTimer::singleShot(0, qApp, it->second);
    return true;
}

namespace {

std::vector<QWidget *> shownTopLevels()
{
    std::vector<QWidget *> shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && w->width() > 0 && w->height() > 0) shown.push_back(w);
    return shown;
}

// An object name as a part of a file name: letters, digits, '_' and '-' only.
QString fileNamePart(const QWidget *w)
{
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
    std::map<QString, int> seen;
    for (QWidget *w : shownTopLevels()) {
        QString name = fileNamePart(w);
        if (const int n = seen[name]++; n > 0) name += QString::number(n + 1);
        saved += w->grab().save(base + "-" + name + ".png") ? 1 : 0;
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QPixmap shot = screen->grabWindow(0);
        if (!shot.isNull() && shot.save(base + "-screen.png")) ++saved;
    }
    return saved;
}

bool CloseTopWindow(QWidget *keep)
{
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

QWidget *FindOpenControl(const std::string &name)
{
    if (name.empty()) return nullptr;
    const QString objectName = QString::fromStdString(name);
    std::vector<QWidget *> windows;
    if (QWidget *modal = QApplication::activeModalWidget()) windows.push_back(modal);
    else {
        windows = shownTopLevels();
        std::reverse(windows.begin(), windows.end());
    }
    for (QWidget *w : windows) {
        if (w->objectName() == objectName) return w;
        if (QWidget *child = w->findChild<QWidget *>(objectName)) return child;
    }
    return nullptr;
}

bool ClickControl(const std::string &name)
{
    QPointer<QWidget> control = FindOpenControl(name);
    if (!control || !control->isEnabled() || !control->isVisible()) return false;
    auto *button = qobject_cast<QAbstractButton *>(control.data());
    auto *image = qobject_cast<TEzBtn *>(control.data());
    if (!button && !image) return false;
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
        if (combo->isEditable()) {
            combo->setEditText(value);
            return true;
        }
        const int index = combo->findText(value);
        if (index < 0) return false;
        combo->setCurrentIndex(index);
        return true;
    }
    if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        bool ok = false;
        const int n = value.toInt(&ok);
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
    const auto it = buttons.find(button);
    if (it == buttons.end()) return false;
    MessageBox::setNextAnswer(it->second);
    return true;
}
