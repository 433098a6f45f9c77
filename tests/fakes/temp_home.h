#pragma once
// A fresh, empty home folder for one test: made the current directory and named by MIRELLON_HOME
// while the object lives, as the program's start makes its home folder the current directory. The
// old directory and variable come back and the folder is removed at the end.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <string>

class TempHome {
public:
    TempHome() : old_(QDir::currentPath()), hadHome_(qEnvironmentVariableIsSet("MIRELLON_HOME")),
                 oldHome_(qgetenv("MIRELLON_HOME"))
    {
        entered_ = dir_.isValid() && QDir::setCurrent(dir_.path());
        if (entered_) qputenv("MIRELLON_HOME", dir_.path().toUtf8());
    }
    ~TempHome()
    {
        QDir::setCurrent(old_);
        if (hadHome_)
            qputenv("MIRELLON_HOME", oldHome_);
        else
            qunsetenv("MIRELLON_HOME");
    }
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    // False when the folder could not be made or entered; tests ASSERT on it.
    bool ok() const { return entered_; }
    QString path() const { return dir_.path(); }
    std::string file(const std::string &name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

private:
    QString old_;
    bool hadHome_;
    QByteArray oldHome_;
    QTemporaryDir dir_;
    bool entered_ = false;
};
