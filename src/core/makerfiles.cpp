/*
 * Gets the maker's data files from a web host when the "Maker" setting names one, and otherwise
 * from the resource bundle, either as a file on disk or as lines in memory. The functions that
 * write files leave an existing one alone, so deleting a file is what makes it be fetched again.
 * They return nothing, so a caller learns of a failure only from the file itself.
 */
#include "core/makerfiles.h"

#include "core/data.h"
#include "core/webfetch.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {

// Opens the bundle on first use, then reads the named file from its DAT folder. On failure bytes
// is left untouched.
bool bundledBytes(const std::string &name, QByteArray &bytes)
{
    if (!resources::bundleOpen())
        resources::openBundle();
    QFile file(QStringLiteral(":") + QString::fromLatin1(resources::MapRoot) + QStringLiteral("/DAT/") +
               QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

} // namespace

void DownloadIfMissing(const WebAccess &web, const std::string &Url, const std::string &File)
{
    const QString path = QString::fromStdString(File);
    if (QFileInfo::exists(path))
        return;
    // Creating the file first means that a path that cannot be written ends the call before any
    // request is sent.
    QFile created(path);
    if (!created.open(QIODevice::WriteOnly))
        return;
    created.close();
    DownloadToFile(web, Url, File); // only a complete reply replaces the empty file
}

void FetchMakerFile(const TInstallSettings &install, const std::string &Path, const std::string &BundleName,
                    const std::string &File)
{
    const std::string host = install.HostUrl("Maker");
    if (!host.empty()) {
        // HostUrl carries no trailing "/", so Path must begin with one. A failed download does not
        // fall back to the bundle.
        DownloadIfMissing(WebAccess::From(install), host + Path, File);
        return;
    }
    CopyBundledFile(BundleName, File);
}

void CopyBundledFile(const std::string &BundleName, const std::string &File)
{
    if (QFileInfo::exists(QString::fromStdString(File)))
        return;
    QByteArray bytes;
    if (!bundledBytes(BundleName, bytes))
        return;
    // Reached only with the bytes in hand, so a name the bundle lacks creates no file.
    paths::writeFileAtomic(File, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600);
}

std::vector<std::string> ReadMakerLines(const TInstallSettings &install, const std::string &Path,
                                        const std::string &BundleName)
{
    std::vector<std::string> lines;
    const std::string host = install.HostUrl("Maker");
    if (!host.empty()) {
        DownloadToStrings(WebAccess::From(install), host + Path, lines);
        return lines;
    }
    QByteArray bytes;
    if (bundledBytes(BundleName, bytes)) {
        // The bundled copy is CP949 text and is converted here, so callers get UTF-8 lines.
        for (auto &line : text::splitLines(text::fromCp949(std::string_view(bytes.constData(), bytes.size()))))
            lines.push_back(std::move(line));
    }
    return lines;
}
