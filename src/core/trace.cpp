#include "core/trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <unistd.h>

#include <vector>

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
        // The trace is the user's own: a new one is readable by nobody else.
        if (f.size() == 0) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Line breaks inside the event would split it; they are written as spaces.
        QByteArray text = QByteArray::fromStdString(line);
        text.replace('\n', ' ');
        text.replace('\r', ' ');
        f.write(text + '\n');
    }
}

std::int64_t TraceClockOffsetSeconds()
{
    if (!Tracing()) return 0;
    bool ok = false;
    const qlonglong seconds = qgetenv("MIRELLON_CLOCK_OFFSET").trimmed().toLongLong(&ok);
    // More than a century either way is no offset of a clock but a typing error.
    constexpr qlonglong Limit = 100LL * 366 * 24 * 3600;
    return ok && seconds >= -Limit && seconds <= Limit ? seconds : 0;
}

namespace {

// A request counts only when the user running the program made it: the trace may sit in a folder
// others can write to.
bool ownRequest(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.ownerId() == ::geteuid();
}

} // namespace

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
    if (ownRequest(exit)) {
        QFile::remove(exit);
        Trace("exit requested");
        emit exitRequested();
        return;
    }
    const QString close = QString::fromStdString(trace + ".closepopups");
    if (ownRequest(close)) {
        QFile::remove(close);
        Trace("close popups requested");
        emit closePopupsRequested();
    }
    // The first lines of a request file, removed with it; none when there is no such file.
    auto takeLines = [&trace](const char *suffix, bool &found) {
        QFile f(QString::fromStdString(trace + suffix));
        std::vector<std::string> lines;
        found = ownRequest(f.fileName()) && f.open(QIODevice::ReadOnly);
        if (!found) return lines;
        for (int i = 0; i < 2 && !f.atEnd(); ++i) {
            QByteArray line = f.readLine();
            while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
            lines.push_back(line.toStdString());
        }
        f.remove();
        return lines;
    };
    auto take = [&takeLines](const char *suffix, bool &found) {
        const std::vector<std::string> lines = takeLines(suffix, found);
        return lines.empty() ? std::string() : QByteArray::fromStdString(lines[0]).trimmed().toStdString();
    };
    bool found = false;
    take(".close", found);
    if (found) {
        Trace("close requested");
        emit closeRequested();
    }
    const std::string button = take(".answer", found);
    if (found) {
        Trace("answer requested: " + button);
        emit answerRequested(button);
    }
    const std::string file = take(".file", found);
    if (found) {
        Trace("file requested: " + file);
        emit fileRequested(file);
    }
    const std::vector<std::string> typing = takeLines(".type", found);
    if (found) {
        const std::string control = typing.empty() ? std::string() : QByteArray::fromStdString(typing[0]).trimmed().toStdString();
        Trace("type requested: " + control);
        emit typeRequested(control, typing.size() > 1 ? typing[1] : std::string());
    }
    const std::string clicked = take(".click", found);
    if (found) {
        Trace("click requested: " + clicked);
        emit clickRequested(clicked);
    }
    // ---- choosing in a control, reading what a control shows ----
    const std::vector<std::string> choosing = takeLines(".choose", found);
    if (found) {
        const std::string control = choosing.empty() ? std::string() : QByteArray::fromStdString(choosing[0]).trimmed().toStdString();
        const std::string choice = choosing.size() > 1 ? QByteArray::fromStdString(choosing[1]).trimmed().toStdString() : std::string();
        Trace("choose requested: " + control);
        emit chooseRequested(control, choice);
    }
    const std::string read = take(".read", found);
    if (found) {
        Trace("read requested: " + read);
        emit readRequested(read);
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
    if (!ownRequest(poll)) return;
    QFile::remove(poll);
    Trace("poll requested");
    emit pollRequested();
}
