#include "core/trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

bool Tracing()
{
    return !qEnvironmentVariableIsEmpty("MIRELLON_TRACE");
}

std::string TraceFile()
{
    return qgetenv("MIRELLON_TRACE").toStdString();
}

void Trace(const std::string &line)
{
    const QByteArray path = qgetenv("MIRELLON_TRACE");
    if (path.isEmpty()) return;
    QFile f(QString::fromLocal8Bit(path));
    if (f.open(QIODevice::Append)) {
        // Line breaks inside the event would split it; they are written as spaces.
        QByteArray text = QByteArray::fromStdString(line);
        text.replace('\n', ' ');
        text.replace('\r', ' ');
        f.write(text + '\n');
    }
}

TraceRequests::TraceRequests(QObject *parent) : QObject(parent), watcher_(new QFileSystemWatcher(this))
{
    const QString folder = QFileInfo(QString::fromLocal8Bit(qgetenv("MIRELLON_TRACE"))).absolutePath();
    if (QDir(folder).exists()) watcher_->addPath(folder);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { look(); });
    // A request made before the watch began is taken at once.
    QTimer::singleShot(0, this, [this] { look(); });
}

void TraceRequests::look()
{
    const std::string trace = TraceFile();
    if (trace.empty()) return;
    const QString exit = QString::fromStdString(trace + ".exit");
    if (QFile::exists(exit)) {
        QFile::remove(exit);
        Trace("exit requested");
        emit exitRequested();
        return;
    }
    const QString close = QString::fromStdString(trace + ".closepopups");
    if (QFile::exists(close)) {
        QFile::remove(close);
        Trace("close popups requested");
        emit closePopupsRequested();
    }
    // The first line of a request file, removed with it; empty when there is none.
    auto take = [&trace](const char *suffix, bool &found) {
        QFile f(QString::fromStdString(trace + suffix));
        found = f.open(QIODevice::ReadOnly);
        if (!found) return std::string();
        const QByteArray line = f.readLine().trimmed();
        f.remove();
        return line.toStdString();
    };
    bool found = false;
    take(".close", found);
    if (found) {
        Trace("close requested");
        emit closeRequested();
    }
    const std::string window = take(".show", found);
    if (found) {
        Trace("show requested: " + window);
        emit showRequested(window);
    }
    const std::string stem = take(".grab", found);
    if (found) {
        Trace("grab requested");
        emit grabRequested(stem);
    }
    const QString poll = QString::fromStdString(trace + ".poll");
    if (!QFile::exists(poll)) return;
    QFile::remove(poll);
    Trace("poll requested");
    emit pollRequested();
}
