/*
 * Maps one Qt resource bundle into the resource tree and reads pictures and texts from it. One
 * process-wide record holds the bundle's state. Loads build on each other: loadPixmap calls
 * loadImage, and loadImage and loadText call loadBytes, which opens the default bundle when no
 * open or close has happened before. Targets are assigned last, after the checks have passed.
 */
#include "platform/resources.h"

#include "platform/text.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QResource>

namespace resources {
namespace {

// NotTried differs from Closed so that the default bundle is opened automatically at most once:
// after a failed open or a closeBundle call, loads fail at once until openBundle is called again.
enum class State { NotTried, Open, Closed };

struct Bundle {
    State state = State::NotTried;
    QString path;
};

Bundle &bundle()
{
    static Bundle b;
    return b;
}

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::PNG: return "PNG";
    case Kind::ICO: return "ICO";
    case Kind::GIF: return "GIF";
    case Kind::JPG: return "JPG";
    case Kind::TXT: return "TXT";
    }
    return "";
}

bool ensureOpen()
{
    if (bundle().state == State::NotTried) openBundle();
    return bundle().state == State::Open;
}

} // namespace

QString defaultBundlePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/rscdata.rcc");
}

bool openBundle(const QString &path)
{
    // Unregisters the old bundle before the new one takes the same root, and sets Closed, which is
    // the state a failed open leaves behind.
    closeBundle();
    if (QFileInfo(path).isFile() && QResource::registerResource(path, QString::fromLatin1(MapRoot))) {
        bundle() = {State::Open, path};
        return true;
    }
    qWarning("resource bundle %s cannot be opened", qPrintable(path));
    return false;
}

void closeBundle()
{
    Bundle &b = bundle();
    // Qt wants the same file name and map root as at registration, hence the path kept in Bundle.
    if (b.state == State::Open) QResource::unregisterResource(b.path, QString::fromLatin1(MapRoot));
    b = {State::Closed, {}};
}

bool bundleOpen()
{
    return bundle().state == State::Open;
}

bool loadBytes(std::string_view name, Kind kind, QByteArray &target)
{
    // A name is one path segment: it never reaches outside its kind's folder.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        qWarning("invalid resource name \"%.*s\"", int(name.size()), name.data());
        return false;
    }
    if (!ensureOpen()) return false;
    QFile file(QStringLiteral(":") + QString::fromLatin1(MapRoot) + QLatin1Char('/') +
               QString::fromLatin1(kindName(kind)) + QLatin1Char('/') + text::qs(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("resource %s/%.*s not found", kindName(kind), int(name.size()), name.data());
        return false;
    }
    target = file.readAll();
    return true;
}

bool loadImage(std::string_view name, Kind kind, QImage &target)
{
    if (kind == Kind::TXT) return false;
    QByteArray bytes;
    if (!loadBytes(name, kind, bytes)) return false;
    QImage image;
    if (!image.loadFromData(bytes, kindName(kind))) {
        qWarning("resource %s/%.*s is no readable picture", kindName(kind), int(name.size()), name.data());
        return false;
    }
    target = std::move(image);
    return true;
}

bool loadPixmap(std::string_view name, Kind kind, QPixmap &target)
{
    // Decodes into a local QImage first, so a failure leaves the caller's pixmap alone.
    QImage image;
    if (!loadImage(name, kind, image)) return false;
    target = QPixmap::fromImage(std::move(image));
    return true;
}

bool loadText(std::string_view name, std::string &target)
{
    QByteArray bytes;
    if (!loadBytes(name, Kind::TXT, bytes)) return false;
    target = text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    return true;
}

} // namespace resources
