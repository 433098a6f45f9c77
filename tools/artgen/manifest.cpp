/*
 * Reads the picture list line by line into entries and throws at the first line it cannot accept,
 * so a caller gets a full list or none. Each line is split at white space into three fixed tokens
 * and then sources and options in free order. The checks that concern several tokens together come
 * after the whole line is read. An entry that is returned has a known kind and at least one size
 * and one source, which lets its users take the first of each without asking.
 */
#include "manifest.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <stdexcept>

namespace {

// It does not return, so the callers need no way out after it.
[[noreturn]] void fail(int line, const QString &what)
{
    throw std::runtime_error(QStringLiteral("manifest line %1: %2").arg(line).arg(what).toStdString());
}

QColor parseColour(int line, const QString &text)
{
    // The pattern is stricter than QColor, which would also take colour names and short forms such
    // as #FFF.
    static const QRegularExpression re(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!re.match(text).hasMatch())
        fail(line, QStringLiteral("bad colour %1").arg(text));
    return QColor(text);
}

QList<QSize> parseSizes(int line, const QString &kind, const QString &text)
{
    QList<QSize> sizes;
    if (kind == QLatin1String("ICO")) {
        // An icon lists its square sizes: 16,32 gives 16x16 and 32x32. An empty part, as in
        // 16,,32, is not a number and fails. 256 is the largest size the icon directory can state.
        for (const QString &part : text.split(QLatin1Char(','))) {
            bool ok = false;
            const int n = part.toInt(&ok);
            if (!ok || n < 1 || n > 256)
                fail(line, QStringLiteral("bad icon size %1").arg(part));
            sizes.append(QSize(n, n));
        }
        return sizes;
    }
    // The other kinds have exactly one size, so a comma list is refused here.
    static const QRegularExpression re(QStringLiteral("^(\\d+)x(\\d+)$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        fail(line, QStringLiteral("bad size %1").arg(text));
    sizes.append(QSize(m.captured(1).toInt(), m.captured(2).toInt()));
    return sizes;
}

} // namespace

QList<Entry> readManifest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error(("cannot read " + path).toStdString());
    QTextStream in(&file);
    QList<Entry> entries;
    int lineNo = 0;
    static const QStringList kinds = {QStringLiteral("PNG"), QStringLiteral("ICO"), QStringLiteral("GIF"),
                                      QStringLiteral("JPG")};
    while (!in.atEnd()) {
        const QString raw = in.readLine();
        // Comments and blank lines are counted too, so the number in a message is the one an
        // editor shows.
        ++lineNo;
        // A '#' inside a colour or a frame selector is part of a token: comments are whole lines.
        if (raw.trimmed().startsWith(QLatin1Char('#')) || raw.trimmed().isEmpty())
            continue;
        // Runs of spaces and tabs shrink to one space first, so columns may be lined up freely
        // without giving empty tokens.
        const QStringList tokens = raw.simplified().split(QLatin1Char(' '));
        if (tokens.size() < 4)
            fail(lineNo, QStringLiteral("expected KIND NAME SIZE SOURCE"));
        Entry e;
        // Kept for errors that come up later, when the picture is made.
        e.line = lineNo;
        e.kind = tokens[0];
        if (!kinds.contains(e.kind))
            fail(lineNo, QStringLiteral("unknown kind %1").arg(e.kind));
        e.name = tokens[1];
        e.sizes = parseSizes(lineNo, e.kind, tokens[2]);
        for (int i = 3; i < tokens.size(); ++i) {
            const QString &t = tokens[i];
            // The source test comes first and looks anywhere in the token, so a name with a frame
            // selector behind it, such as a.svg#frame-2, is a source. When an option with a value
            // is given twice, the later one counts.
            if (t.contains(QLatin1String(".svg"))) {
                e.sources.append(t);
            } else if (t == QLatin1String("pair")) {
                e.pair = true;
            } else if (t == QLatin1String("hard")) {
                e.hard = true;
            } else if (t.startsWith(QLatin1String("key="))) {
                e.key = parseColour(lineNo, t.mid(4));
            } else if (t.startsWith(QLatin1String("matte="))) {
                e.matte = parseColour(lineNo, t.mid(6));
            } else if (t.startsWith(QLatin1String("delay="))) {
                e.delay = t.mid(6).toInt();
            } else if (t.startsWith(QLatin1String("quality="))) {
                e.quality = t.mid(8).toInt();
            } else {
                fail(lineNo, QStringLiteral("unknown option %1").arg(t));
            }
        }
        // Checked after the loop because key= may stand behind hard on the line.
        if (e.hard && !e.key)
            fail(lineNo, QStringLiteral("hard needs a key"));
        if (e.sources.isEmpty())
            fail(lineNo, QStringLiteral("no source"));
        // A GIF takes several sources as frames and an ICO as drawings for its sizes; the others
        // would use just the first.
        if (e.kind != QLatin1String("GIF") && e.sources.size() > 1 && e.kind != QLatin1String("ICO"))
            fail(lineNo, QStringLiteral("several sources are for GIF and ICO only"));
        entries.append(e);
    }
    return entries;
}
