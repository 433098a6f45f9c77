#pragma once
// Pictures and text templates of the resource bundle "rscdata.rcc" beside the executable.
//
// Inside the bundle every resource sits at "/<KIND>/<NAME>": KIND one of PNG, ICO, GIF, JPG,
// TXT, NAME the resource's name without extension ("/PNG/IMAGE_CLOSE", "/TXT/GOOGLE_BATCH").
// A qrc file lists them as
//   <qresource prefix="/PNG"><file alias="IMAGE_CLOSE">PNG/IMAGE_CLOSE.png</file></qresource>
//
// A missing bundle, a missing name or data that does not decode never ends the program: the
// call returns false, leaves its target as it was and writes a warning.

#include <QString>

#include <string>
#include <string_view>

class QByteArray;
class QImage;
class QPixmap;

namespace resources {

enum class Kind { PNG = 0, ICO = 1, GIF = 2, JPG = 3, TXT = 4 };

// Where the bundle is mapped in Qt's resource tree.
inline constexpr const char *MapRoot = "/rscdata";

// applicationDirPath() + "/rscdata.rcc".
QString defaultBundlePath();

// Opens a bundle in place of the one open before. False, and no bundle open, when the file is
// missing or no bundle. The first load without any open call opens the default bundle.
bool openBundle(const QString &path = defaultBundlePath());
void closeBundle();
bool bundleOpen();

// The bytes of a resource as stored (a GIF's bytes feed a QMovie through a QBuffer).
bool loadBytes(std::string_view name, Kind kind, QByteArray &target);

// A picture decoded in the format of its kind (a GIF gives its first frame). False for TXT.
bool loadImage(std::string_view name, Kind kind, QImage &target);
bool loadPixmap(std::string_view name, Kind kind, QPixmap &target);

// A TXT template: stored in CP949, returned as UTF-8 with its line ends as stored.
bool loadText(std::string_view name, std::string &target);

} // namespace resources
