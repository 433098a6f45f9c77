#include "core/programstart.h"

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

WindowFactory &mainFactory()
{
    static WindowFactory f;
    return f;
}

WindowFactory &connectionFactory()
{
    static WindowFactory f;
    return f;
}

void trace(const char *event)
{
    Trace(event);
}

void openPage(const std::string &url)
{
    const QUrl u(QString::fromStdString(url));
    if (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(u);
}

} // namespace

void SetMainWindowFactory(WindowFactory factory)
{
    mainFactory() = std::move(factory);
}

void SetConnectionWindowFactory(WindowFactory factory)
{
    connectionFactory() = std::move(factory);
}

PermanentWindows CreatePermanentWindows(const std::function<void(const std::string &url)> &openUrl)
{
    if (!mainFactory()) return PermanentWindows::Missing;
    QWidget *main = nullptr;
    try {
        main = mainFactory()();
    } catch (const std::exception &) {
        main = nullptr;
    } catch (...) {
        main = nullptr;
    }
    if (!main) {
        MessageBox::show(ProgramTitle, PlayerMissingText, MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
        if (openUrl) openUrl(HostUrl("MediaPlayer") + PlayerDownloadPath);
        return PermanentWindows::Failed;
    }
    if (connectionFactory()) connectionFactory()();
    return PermanentWindows::Created;
}

int RunProgram(int argc, char **argv)
{
    // The embedded browser needs its switches before the application object exists.
    browser::prepareEnvironment();
    GuardedApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("mirellon"));
    app.setQuitOnLastWindowClosed(false);

    std::string error;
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
        messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), WM_SHOW_MAIN, 0, 0);
    });
    trace("first copy");

    LoadEnvironment();

    delete ShowSplash();
    app.setApplicationDisplayName(QString::fromUtf8(ProgramTitle));

    switch (CreatePermanentWindows(openPage)) {
    case PermanentWindows::Created:
        return app.exec();
    case PermanentWindows::Failed:
        return 0;
    case PermanentWindows::Missing:
        // Nothing to show yet; a watched start keeps its request channel open until it is ended.
        trace("no main window");
        return qEnvironmentVariableIsEmpty("MIRELLON_TRACE") ? 0 : app.exec();
    }
    return 0;
}
