/*
 * Switches autostart by writing or deleting one desktop entry in the user's autostart folder. The
 * program path passes through two layers of escaping before it lands in the entry, and a marker
 * line written with it is what later permits the entry's removal.
 */
#include "platform/autostart.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Marks the entries this program wrote; only those are ever removed.
const char *const kOwnMarker = "X-Mirellon-AutoStart=true";

QString quotedArgument(const QString &argument)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

// The string escapes of a desktop entry value.
QString escapedValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        // A lone % would begin a field code in an Exec value.
        case '%': out += QLatin1String("%%"); break;
        default: out += c;
        }
    }
    return out;
}

QString entryPath()
{
    return QDir(AutoStartFolder()).filePath(QString::fromLatin1(AutoStartFileName));
}

// A file that cannot be opened counts as foreign, so switching off leaves it in place.
bool isOwnEntry(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.trimmed() == kOwnMarker)
            return true;
    return false;
}

} // namespace

QString AutoStartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("autostart"));
}

QString DesktopExecValue(const QString &programPath)
{
    // Quoting comes first: /opt/a$b becomes "/opt/a\$b", then the second pass doubles the
    // backslash, giving "/opt/a\\$b".
    return escapedValue(quotedArgument(programPath));
}

bool SetAutoStart(bool on, const QString &programPath)
{
    const QString path = entryPath();
    if (!on) {
        // Nothing of ours to remove is a success too.
        if (!QFileInfo::exists(path) || !isOwnEntry(path))
            return true;
        return QFile::remove(path);
    }
    const QString program = QFileInfo(programPath).absoluteFilePath();
    if (programPath.isEmpty() || !QDir().mkpath(AutoStartFolder()))
        return false;
    // One arg call fills both places in a single pass; with chained calls, the %2 inside an
    // escaped path such as /opt/a%%2 would be taken for the marker's place.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Mirellon\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "%2\n")
                             .arg(DesktopExecValue(program), QString::fromLatin1(kOwnMarker));
    return paths::writeFileAtomic(path.toStdString(), text.toStdString(), 0644);
}
