/*
 * Checks that an exception thrown while an event is handled ends in a message box and that the
 * event loop carries on. Throwing and recording events are queued in turn, runPending delivers
 * them, and the boxes and the recorded numbers are then compared.
 */
#include "platform/appguard.h"

#include "fakes/wait.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class AppGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shown boxes and scripted answers are static state, so they are cleared before and after
        // the test.
        MessageBox::reset();
        title_ = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName("Mirellon");
    }
    void TearDown() override
    {
        QGuiApplication::setApplicationDisplayName(title_);
        MessageBox::reset();
    }

private:
    QString title_;
};

TEST_F(AppGuard, ExceptionFromEventHandlerIsShownAndTheProgramGoesOn)
{
    // Needs a GuardedApplication as the running application object, so the test stops here without
    // one.
    ASSERT_NE(dynamic_cast<GuardedApplication *>(QCoreApplication::instance()), nullptr);
    std::vector<int> after;

    // From a slot, from a posted window message, and something that is not a std::exception;
    // each event after a throwing one still runs.
    QObject context;
    // Queued, so the throw happens during event delivery and not in this call.
    QMetaObject::invokeMethod(&context, [] { throw std::runtime_error("서버 요청 실패: 404 - Not Found"); },
                              Qt::QueuedConnection);
    QMetaObject::invokeMethod(&context, [&] { after.push_back(1); }, Qt::QueuedConnection);

    messages::MessageWindow window("TFrmNavigate", "", [&](unsigned msg, messages::WParam, messages::LParam) -> messages::LResult {
        if (msg == 1) throw std::runtime_error("알 수 없는 오류가 발생하였습니다.");
        if (msg == 2) throw 42;
        after.push_back(int(msg));
        return 0;
    });
    // Messages 1 and 2 throw and 3 and 4 are recorded, so a recording one follows each throw.
    for (unsigned msg : {1u, 3u, 2u, 4u}) messages::PostMessage(window.handle(), msg);

    // One answer for each of the three expected boxes.
    for (int i = 0; i < 3; ++i) MessageBox::setNextAnswer(MessageBox::Button::Ok);
    fakes::runPending();

    EXPECT_EQ(after, (std::vector<int>{1, 3, 4}));
    const auto &shown = MessageBox::shown();
    ASSERT_EQ(shown.size(), 3u);
    // An int has no what(), so the last box shows the general text.
    const char *texts[] = {"서버 요청 실패: 404 - Not Found", "알 수 없는 오류가 발생하였습니다.",
                           "알 수 없는 오류가 발생하였습니다."};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].caption, "Mirellon");
        EXPECT_EQ(shown[i].text, texts[i]);
        EXPECT_EQ(shown[i].buttons, MessageBox::Buttons::Ok);
        EXPECT_TRUE(shown[i].scripted);
    }
}

} // namespace
