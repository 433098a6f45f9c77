#include "core/programstart.h"
#include "monitor/main.h"
#include "online/navwindow.h"
#include "platform/browser.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace {

// The main window's Daum operations, carried out by the connection window's client.
class ConnectionDaumOps : public DaumClientOps {
public:
    explicit ConnectionDaumOps(TFrmNavigate &window) : window_(window) {}
    void ReadFavoriteCafes() override { window_.DaumOps().ReadFavoriteCafes(); }
    void ReadBoards(int cafeIndex) override { window_.DaumOps().ReadBoards(cafeIndex); }
    void ReadAlimis() override { window_.DaumOps().ReadAlimis(); }
    void ReadRecentArticles(int cafeIndex) override { window_.DaumOps().ReadRecentArticles(cafeIndex); }
    void ReadBoardArticles(int cafeIndex, int boardIndex) override
    {
        window_.DaumOps().ReadBoardArticles(cafeIndex, boardIndex);
    }
    void SwitchDaumAccount(int accountIndex) override { window_.DaumOps().SwitchDaumAccount(accountIndex); }

private:
    TFrmNavigate &window_;
};

std::unique_ptr<ConnectionDaumOps> daumOps;

} // namespace

int main(int argc, char **argv)
{
    // The connection window's browser needs its settings before the application object exists.
    browser::prepareEnvironment();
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
                             if (TFrmMain *main = TFrmMain::Instance()) main->SetDaumClient(nullptr);
                             daumOps.reset();
                             delete window.data();
                         });
        if (TFrmMain *main = TFrmMain::Instance()) {
            daumOps = std::make_unique<ConnectionDaumOps>(*window);
            main->SetDaumClient(daumOps.get());
            main->Hooks.AccountsEdited = [window] { window->FillAccountList(); };
        }
        return window;
    });
    return RunProgram(argc, argv);
}
