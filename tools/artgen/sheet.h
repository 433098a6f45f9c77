#pragma once
#include <QString>

// Lays every picture of the bundle folders (PNG, ICO, GIF, JPG under resourceDir) out on
// one PNG with its name, small ones enlarged, animation frames side by side, so that the
// whole set can be looked at at once. `filter` (a regular expression on the name) narrows it.
bool writeContactSheet(const QString &resourceDir, const QString &out, const QString &filter, int smallScale);
