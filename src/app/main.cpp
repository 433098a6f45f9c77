#include "core/programstart.h"
#include "monitor/main.h"
#include "online/gcalops.h"
#include "online/navwindow.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace {

// The calendar operations of the connection window's client, used by the alerts' SMS to oneself.
std::unique_ptr<TGoogleCalendarOps> calendarOps;

} // namespace

int main(int argc, char **argv)
{
    SetMainWindowFactory([]() -> QWidget * {
        auto *window = new TFrmMain;
        window->show();
        return window;
    });
    // Created hidden; the main window shows it at its first showing while Google is not signed in.
    SetConnectionWindowFactory([]() -> QWidget * {
        auto *window = new TFrmNavigate;
        // At the end the window goes, and its data folder with it.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                         [window = QPointer<TFrmNavigate>(window)] {
                             if (TFrmMain *main = TFrmMain::Instance()) {
                                 main->SetDaumClient(nullptr);
                                 main->SetWebClient(nullptr, nullptr);
                             }
                             calendarOps.reset();
                             delete window.data();
                         });
        if (TFrmMain *main = TFrmMain::Instance()) {
            // The main window's Daum reads are carried out by the connection window's client.
            main->SetDaumClient(&window->DaumOps());
            calendarOps = std::make_unique<TGoogleCalendarOps>(*window);
            main->SetWebClient(window, calendarOps.get());
            main->Hooks.AccountsEdited = [window] { window->FillAccountList(); };
        }
        return window;
    });
    return RunProgram(argc, argv);
}
