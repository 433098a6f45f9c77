#pragma once
// Whole files as bytes, for tests that check exactly what was written.

#include <QFile>

#include <string>

namespace fakes {

// The file's bytes; "<missing>" when it cannot be opened.
inline std::string fileBytes(const std::string &name)
{
    QFile f(QString::fromStdString(name));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// Replaces the file with the bytes; false when it cannot be written.
inline bool writeBytes(const std::string &name, const std::string &bytes)
{
    QFile f(QString::fromStdString(name));
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace fakes
