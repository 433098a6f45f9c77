#pragma once
// A window's control found by its object name, as a test reaches the controls a window keeps to
// itself. A missing control fails the test at once.

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace fakes {

template <class T>
T *child(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found) ADD_FAILURE() << "no control " << name << " of that kind in " << window.objectName().toStdString();
    return found;
}

} // namespace fakes
