#pragma once
// The start of the program: one running copy, the settings, the splash window, the two windows
// that live until the end, and the message loop.

#include <QWidget>

#include <functional>
#include <string>

// Creates one of the permanent windows. The main window's factory throws when the window cannot
// be made (its sound player is missing, say).
using WindowFactory = std::function<QWidget *()>;

// Registered by the program block before RunProgram.
void SetMainWindowFactory(WindowFactory factory);
void SetConnectionWindowFactory(WindowFactory factory);

// The message shown when the main window cannot be created, and the page opened then.
inline constexpr const char *PlayerMissingText = "윈도우즈 미디어 플레이어가 설치되어 있어야합니다.";
inline constexpr const char *PlayerDownloadPath = "/ko-kr/windows/download-windows-media-player";

enum class PermanentWindows {
    Created, // both windows exist: run the message loop
    Failed,  // the main window could not be created: the failure path has run, end the program
    Missing, // no main window is registered in this build
};

// Creates the main window inside a guard and then the connection window. On failure shows the
// message, opens the player's download page through openUrl and creates nothing more.
PermanentWindows CreatePermanentWindows(const std::function<void(const std::string &url)> &openUrl);

// The whole start; returns the process's exit code.
int RunProgram(int argc, char **argv);
