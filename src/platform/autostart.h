#pragma once
// Starting the program with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/mirellon.desktop, ~/.config when the variable is unset or not absolute).

#include <QString>

// The entry's file name in the autostart folder.
inline constexpr const char *AutoStartFileName = "mirellon.desktop";

// The autostart folder of the user.
QString AutoStartFolder();

// The Exec value that runs the program at that absolute path with no arguments: the path quoted as
// desktop files want it (double quotes; ", `, $ and \ escaped inside them; "%" doubled), then
// written with the desktop-file string escapes.
QString DesktopExecValue(const QString &programPath);

// On: writes (or replaces) our entry for the program at programPath, creating the folder. Off: removes
// our entry when it is there; a file of that name that the program did not write and every other
// entry stay. False when the entry could not be written or removed.
bool SetAutoStart(bool on, const QString &programPath);
