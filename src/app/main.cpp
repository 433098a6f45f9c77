#include "core/programstart.h"
#include "monitor/main.h"

int main(int argc, char **argv)
{
    SetMainWindowFactory([]() -> QWidget * {
        auto *window = new TFrmMain;
        window->show();
        return window;
    });
    return RunProgram(argc, argv);
}
