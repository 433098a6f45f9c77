// The program's own wiring, as RunProgram builds it: its end comes through one routine, whoever
// asks for it.

#include "app/program.h"

#include "core/appstate.h"
#include "fakes/recording_media_player.h"
#include "fakes/temp_home.h"
#include "monitor/main.h"
#include "online/navwindow.h"
#include "platform/dialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        // Nothing to reach: the windows are made, no page is ever loaded.
        state_.Data.Install.HostOverrides = {{"GoogleSignIn", "http://127.0.0.1:9"}, {"DaumLogin", "http://127.0.0.1:9"},
                                             {"DaumApi", "http://127.0.0.1:9"}, {"Maker", ""}};
    }
    void TearDown() override { MessageBox::reset(); }

    std::unique_ptr<TProgram> makeProgram(std::function<void()> end = {})
    {
        ProgramOptions options;
        options.Player = std::make_unique<fakes::RecordingMediaPlayer>();
        options.MakeMainWindow = [](TAppState &s, std::unique_ptr<MediaPlayer> player) {
            return std::make_unique<TFrmMain>(s, std::move(player)); // not shown: no first showing
        };
        options.EndProgram = std::move(end);
        return std::make_unique<TProgram>(state_, std::move(options));
    }

    // Runs the application's own event loop until the program ends it (its code), or gives up
    // after the bound (-99).
    static int runUntilEnded(const std::function<void()> &act)
    {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
        guard.start(10000);
        QTimer::singleShot(0, act);
        return QCoreApplication::exec();
    }

    TempHome home_;
    TAppState state_;
};

TEST_F(ProgramEnd, ClosingTheConnectionWindowBeforeTheSignInsEndsTheRunningProgram)
{
    const auto program = makeProgram(); // the real end: the application's loop ends
    ASSERT_NE(program->ConnectionWindow(), nullptr);
    program->ConnectionWindow()->show();
    MessageBox::setNextAnswer(MessageBox::Button::Ok); // "구글연결이 안되면 ..."
    const int code = runUntilEnded([&] { program->ConnectionWindow()->BtnOk->click(); });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, NoGoogleQuitText);
    EXPECT_TRUE(state_.Monitor.ExitFlag == false) << "closing the window is no exit routine of the main window";
}

TEST_F(ProgramEnd, TheExitAndTheConnectionWindowEndThroughTheSameRoutine)
{
    int ended = 0;
    const auto program = makeProgram([&] { ++ended; });
    program->ConnectionWindow()->show();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    program->ConnectionWindow()->BtnOk->click();
    EXPECT_EQ(ended, 1);

    program->MainWindow().findChild<QAction *>("MenuExit")->trigger();
    EXPECT_EQ(ended, 2);
    EXPECT_TRUE(state_.Monitor.ExitFlag);
}

} // namespace
