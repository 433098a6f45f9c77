#pragma once
// The start of the program: one running copy, the settings, the splash window, the two windows
// that live until the end, and the message loop.

#include "core/smsdriver.h"

#include <functional>
#include <memory>
#include <string>

struct TAppState;

// What the program block builds once the settings are loaded: the permanent windows and the
// services they share, alive until the message loop ends.
class ProgramParts {
public:
    virtual ~ProgramParts() = default;
};
// Builds the parts over the state; throws when the main window cannot be made (its sound player
// is missing, say).
using ProgramBuilder = std::function<std::unique_ptr<ProgramParts>(TAppState &state)>;

// The message shown when the main window cannot be created, and the page opened then.
inline constexpr const char *PlayerMissingText = "윈도우즈 미디어 플레이어가 설치되어 있어야합니다.";
inline constexpr const char *PlayerDownloadPath = "/ko-kr/windows/download-windows-media-player";

// Builds the parts inside a guard. On failure shows the message, opens the player's download page
// (under the "MediaPlayer" host) through openUrl and returns null.
std::unique_ptr<ProgramParts> CreatePermanentWindows(TAppState &state, const ProgramBuilder &build,
                                                     const std::function<void(const std::string &url)> &openUrl);

// Makes the factory of the portal drivers over the state. The factory is kept until the state is
// gone, so whatever it owns may serve the drivers it made.
using DriverFactoryMaker = std::function<SmsDriverFactory(TAppState &state)>;

// The whole start: the application, the home folder, one running copy, the state with the
// settings loaded (the portal drivers made by the factory), the splash, the parts and the message
// loop. Returns the process's exit code.
int RunProgram(int argc, char **argv, const ProgramBuilder &build, const DriverFactoryMaker &drivers = {});
