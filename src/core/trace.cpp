#include "core/trace.h"

#include <QFile>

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
