// The main window's error boxes: one at a time, and no poll begins while one waits for the user.

#include "monitor/main.h"

#include "core/appstate.h"
#include "fakes/find_child.h"
#include "fakes/recording_media_player.h"
#include "fakes/temp_home.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(MainWindowBoxes, ALaterFailureGoesToTheStatusLineAndNoPollStartsUnderTheBox)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    TAppState state;
    TFrmMain window(state, std::make_unique<fakes::RecordingMediaPlayer>());
    window.Hooks.EndProgram = [] {};
    QTimer *poll = fakes::child<QTimer>(window, "TmrRead");
    poll->setInterval(60000);
    poll->start();

    // A real box, answered by a person (here: an Esc pressed while the box's own loop runs).
    const dialogs::Attendance before = dialogs::setAttendance(dialogs::Attendance::Attended);
    int boxes = 0;
    bool pollWhileOpen = true;
    QString statusWhileOpen;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ++boxes;
        window.ReportError("둘째 실패");            // folded into the status line
        window.SetEnabled(MonitorTimer::Read, true); // the engine arms the poll meanwhile
        pollWhileOpen = poll->isActive();
        statusWhileOpen = fakes::child<QStatusBar>(window, "StatusBar")->currentMessage();
        if (QApplication::activeModalWidget() != box) ++boxes; // a second box would be on top now
        QTest::keyClick(box, Qt::Key_Escape);
    });
    window.ReportError("첫째 실패");
    dialogs::setAttendance(before);

    EXPECT_EQ(boxes, 1);
    EXPECT_FALSE(pollWhileOpen) << "no poll may begin underneath the box";
    EXPECT_EQ(statusWhileOpen.toStdString(), "둘째 실패");
    EXPECT_TRUE(poll->isActive()) << "the poll comes back once the box is closed";
    EXPECT_EQ(poll->interval(), 60000);

    // After an exit has begun, closing a box arms nothing.
    poll->stop();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    window.ExitProgram();
    window.ReportError("끝난 뒤");
    EXPECT_FALSE(poll->isActive());
    MessageBox::reset();
}

} // namespace
