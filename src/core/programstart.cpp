/*
 * Brings the program up step by step and runs its message loop. RunProgram prepares the browser
 * and the application object, enters the home folder, makes sure it is the first copy, loads the
 * settings, and then has CreatePermanentWindows call the builder. The order matters, since later
 * steps rely on earlier ones; a failed step shows a message box and ends the run. The state
 * outlives the parts built over it.
 */
#include "core/programstart.h"

#include "core/appstate.h"
#include "core/data.h"
#include "core/messageids.h"
#include "core/splash.h"
#include "core/trace.h"
#include "platform/appguard.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/singleinstance.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <exception>

namespace {

void trace(const char *event)
{
    Trace(event);
}

// Hands a web address to the system. An address with another scheme, such as file:, is dropped
// silently, because openUrl would pass it to whatever program is registered for it.
void openPage(const std::string &url)
{
    const QUrl u(QString::fromStdString(url));
    if (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(u);
}

} // namespace

std::unique_ptr<ProgramParts> CreatePermanentWindows(TAppState &state, const ProgramBuilder &build,
                                                     const std::function<void(const std::string &url)> &openUrl)
{
    std::unique_ptr<ProgramParts> parts;
    try {
        if (build) parts = build(state);
    } catch (const std::exception &) {
        parts.reset();
    } catch (...) {
        parts.reset();
    }
    // An empty builder, a thrown exception and a null result all arrive here as null, so one
    // branch handles the three.
    if (!parts) {
        MessageBox::show(ProgramTitle, PlayerMissingText, MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
        if (openUrl) openUrl(state.Data.HostUrl("MediaPlayer") + PlayerDownloadPath);
    }
    return parts;
}

int RunProgram(int argc, char **argv, const ProgramBuilder &build, const SmsDriverFactory &drivers)
{
    // The embedded browser needs its switches before the application object exists.
    browser::prepareEnvironment();
    GuardedApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("mirellon"));
    // Closing the last window must not end exec(): the program goes on without a visible window
    // until it is told to quit.
    app.setQuitOnLastWindowClosed(false);

    std::string error;
    // Comes before the settings load because relative file names, such as the board selection
    // file, are resolved against this folder.
    if (!paths::enterHomeFolder(&error)) {
        MessageBox::show(ProgramTitle, "프로그램 폴더를 만들 수 없습니다.\n" + error, MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok);
        return 1;
    }

    SingleInstance instance;
    const SingleInstance::Result lock = instance.acquire();
    if (lock.status == SingleInstance::Status::Running) {
        // A copy runs already: ask it to show its main window and end without showing anything.
        trace(instance.notifyRunning() ? "second copy: show request taken" : "second copy: no answer");
        return 0;
    }
    if (lock.status == SingleInstance::Status::Error) {
        MessageBox::show(ProgramTitle, "프로그램을 시작할 수 없습니다.\n" + lock.error, MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok);
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::showRequested, [] {
        trace("show request");
        // The window is looked up at each request, as this connection is made before the main
        // window exists.
        messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), WM_SHOW_MAIN, 0, 0);
    });
    trace("first copy");

    // The state of this run; everything built below gets it by reference and goes before it.
    TAppState state;
    LoadEnvironment(state.Data, drivers);
    // Without the program's registrations no sign-in can ever work: say which are missing.
    if (const auto missing = MissingClientSettings(state.Data.Install); !missing.empty()) {
        trace("start: client settings missing");
        MessageBox::show(ProgramTitle, MissingClientSettingsText(missing), MessageBox::Icon::Warning,
                         MessageBox::Buttons::Ok);
        return 1;
    }

    delete ShowSplash();
    app.setApplicationDisplayName(QString::fromUtf8(ProgramTitle));

    std::unique_ptr<ProgramParts> parts = CreatePermanentWindows(state, build, openPage);
    if (!parts) return 0;
    const int code = app.exec();
    // Destroys the windows while the state they refer to and the application object still exist.
    parts.reset();
    return code;
}
