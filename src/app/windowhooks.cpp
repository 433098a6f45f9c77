#include "app/windowhooks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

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
