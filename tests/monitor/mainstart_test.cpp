// The main window's start when the machine or the home folder is not as expected: files that
// cannot be read, no sound output. The window still comes up, and the user is told.

#include "monitor/main.h"

#include "core/appstate.h"
#include "fakes/find_child.h"
#include "fakes/recording_media_player.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "platform/dialogs.h"

#include <QDir>
#include <QLineEdit>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MainWindowStart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.ok()); }
    void TearDown() override { MessageBox::reset(); }

    std::unique_ptr<TFrmMain> makeWindow(bool soundOutput = true)
    {
        auto player = std::make_unique<fakes::RecordingMediaPlayer>();
        player->Output = soundOutput;
        auto window = std::make_unique<TFrmMain>(state_, std::move(player));
        window->Hooks.EndProgram = [] {};
        fakes::runPending();
        return window;
    }

    TempHome home_;
    TAppState state_;
};

TEST_F(MainWindowStart, AWordFileThatCannotBeReadIsAnEmptyListAndIsNamed)
{
    // include.dat is a folder: it exists and cannot be read. writer.dat is fine.
    ASSERT_TRUE(QDir(home_.path()).mkpath("include.dat"));
    QFile writer(QDir(home_.path()).filePath("writer.dat"));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("kim\r\nlee\r\n");
    writer.close();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);

    const auto window = makeWindow();
    EXPECT_TRUE(fakes::child<QLineEdit>(*window, "EdInclude")->text().isEmpty());
    EXPECT_EQ(fakes::child<QLineEdit>(*window, "EdWriter")->text(), "kim, lee");
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_NE(MessageBox::shown()[0].text.find("include.dat"), std::string::npos);
    EXPECT_EQ(MessageBox::shown()[0].text.find("writer.dat"), std::string::npos);
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);
}

TEST_F(MainWindowStart, AnUnreadableBoardSelectionWatchesNothingAndIsTold)
{
    ASSERT_TRUE(QDir(home_.path()).mkpath(BoardSelectionFile));
    const auto window = makeWindow();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    window->LoadBoardSelection(); // as stage 2 does
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_NE(MessageBox::shown()[0].text.find(BoardSelectionFile), std::string::npos);
    EXPECT_TRUE(fakes::child<QLineEdit>(*window, "EdBoard")->text().isEmpty());
    EXPECT_TRUE(state_.Data.Daum.SelectionList.empty());
}

TEST_F(MainWindowStart, NoSoundOutputIsSaidInTheStatusLineAndNothingStops)
{
    const auto window = makeWindow(false);
    EXPECT_EQ(fakes::child<QStatusBar>(*window, "StatusBar")->currentMessage().toStdString(), NoSoundOutputText);
    EXPECT_TRUE(MessageBox::shown().empty()) << "no box: the user may be away, and alerts still come";

    const auto withSound = makeWindow(true);
    EXPECT_TRUE(fakes::child<QStatusBar>(*withSound, "StatusBar")->currentMessage().isEmpty());
}

} // namespace
