#pragma once
// A fresh, empty home folder for one test: made the current directory while the object lives, as
// the program's start makes its home folder the current directory. The old directory comes back
// and the folder is removed at the end.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <string>

class TempHome {
public:
    TempHome() : old_(QDir::currentPath())
    {
        entered_ = dir_.isValid() && QDir::setCurrent(dir_.path());
    }
    ~TempHome() { QDir::setCurrent(old_); }
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    // False when the folder could not be made or entered; tests ASSERT on it.
    bool ok() const { return entered_; }
    QString path() const { return dir_.path(); }
    std::string file(const std::string &name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

private:
    QString old_;
    QTemporaryDir dir_;
    bool entered_ = false;
};
