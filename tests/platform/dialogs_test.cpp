/*
 * Checks the message and file dialogs with scripted answers, without a script, and once with a
 * real Qt box on the screen. Answers are queued before the dialog is called; the call takes the
 * next one and records what would have been shown. A dialog that finds no usable answer returns
 * its cancelling result and reports itself through a handler, which the fixture points at a
 * vector.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

namespace {

using B = MessageBox::Button;
using Bs = MessageBox::Buttons;
using I = MessageBox::Icon;

// The script queues, the records and the handler are static and outlive a single test, so the
// fixture clears them on both sides of each test.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::reset();
        FileDialog::reset();
        // The handler captures this fixture, so it must not stay installed after the fixture is
        // gone.
        previous_ = dialogs::setUnansweredHandler([this](const std::string &d) { unanswered_.push_back(d); });
    }
    void TearDown() override
    {
        // Runs even when a failed ASSERT has left the test body early, so the earlier handler
        // comes back in that case too.
        dialogs::setUnansweredHandler(std::move(previous_));
        MessageBox::reset();
        FileDialog::reset();
    }
    std::vector<std::string> unanswered_;

private:
    dialogs::UnansweredHandler previous_;
};

TEST_F(Dialogs, ScriptedAnswersAreTakenInOrderAndRecorded)
{
    MessageBox::setNextAnswer(B::Yes);
    MessageBox::setNextAnswer(B::Cancel);
    MessageBox::setNextAnswer(B::Ok);

    EXPECT_EQ(MessageBox::show("주소록", "선택한 그룹을 삭제하시겠습니까?", I::Question, Bs::YesNoCancel), B::Yes);
    EXPECT_EQ(MessageBox::show("환경설정", "저장할까요?", I::Question, Bs::OkCancel), B::Cancel);
    EXPECT_EQ(MessageBox::show("Mirellon", "윈도우즈 미디어 플레이어가 설치되어 있어야합니다.", I::Warning, Bs::Ok), B::Ok);

    const auto &shown = MessageBox::shown();
    // An ASSERT, because the lines below index into the records.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, "주소록");
    EXPECT_EQ(shown[0].text, "선택한 그룹을 삭제하시겠습니까?");
    EXPECT_EQ(shown[0].icon, I::Question);
    EXPECT_EQ(shown[0].buttons, Bs::YesNoCancel);
    EXPECT_EQ(shown[1].answer, B::Cancel);
    EXPECT_EQ(shown[2].caption, "Mirellon");
    EXPECT_EQ(shown[2].text, "윈도우즈 미디어 플레이어가 설치되어 있어야합니다.");
    EXPECT_EQ(shown[2].icon, I::Warning);
    for (const auto &s : shown) EXPECT_TRUE(s.scripted);
    EXPECT_TRUE(unanswered_.empty());
}

TEST_F(Dialogs, UnscriptedBoxDoesNotBlockAndIsReported)
{
    // Without a script each kind of box gives what closing it gives, and is reported.
    const struct {
        Bs buttons;
        B expected;
    } cases[] = {{Bs::Ok, B::Ok}, {Bs::OkCancel, B::Cancel}, {Bs::YesNo, B::No}, {Bs::YesNoCancel, B::Cancel}};
    for (const auto &c : cases) EXPECT_EQ(MessageBox::show("삭제", "지울까요?", I::Question, c.buttons), c.expected);

    ASSERT_EQ(MessageBox::shown().size(), 4u);
    EXPECT_FALSE(MessageBox::shown()[0].scripted);
    ASSERT_EQ(unanswered_.size(), 4u);
    // The report has to carry the text of the box, so that a reader can tell which question went
    // unanswered.
    EXPECT_NE(unanswered_[0].find("지울까요?"), std::string::npos) << unanswered_[0];

    // A scripted answer the box does not offer is a mistake of the caller: reported, default taken.
    unanswered_.clear();
    // The box below offers only Ok, so this Yes cannot be given.
    MessageBox::setNextAnswer(B::Yes);
    EXPECT_EQ(MessageBox::show("Mirellon", "완료되었습니다.", I::Information, Bs::Ok), B::Ok);
    EXPECT_EQ(unanswered_.size(), 1u);
}

TEST_F(Dialogs, FileNamesAreScriptedAndCancelIsEmpty)
{
    FileDialog::setNextFileName("/tmp/주소록.xlsx");
    // An empty name in the script means the user cancels. The caller gets the same "" as without a
    // script, but nothing is reported.
    FileDialog::setNextFileName("");
    EXPECT_EQ(FileDialog::getSaveFileName("엑셀로 저장", "/tmp", "엑셀 파일 (*.xlsx)"), "/tmp/주소록.xlsx");
    EXPECT_EQ(FileDialog::getOpenFileName("엑셀 파일 열기", "", "엑셀 파일 (*.xls *.xlsx)"), "");
    EXPECT_TRUE(unanswered_.empty());

    EXPECT_EQ(FileDialog::getOpenFileName("열기"), ""); // unscripted: cancelled and reported
    EXPECT_EQ(unanswered_.size(), 1u);

    const auto &shown = FileDialog::shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].mode, FileDialog::Mode::Save);
    EXPECT_EQ(shown[0].caption, "엑셀로 저장");
    EXPECT_EQ(shown[0].directory, "/tmp");
    EXPECT_EQ(shown[0].filter, "엑셀 파일 (*.xlsx)");
    EXPECT_EQ(shown[1].mode, FileDialog::Mode::Open);
    EXPECT_TRUE(shown[1].scripted);
    EXPECT_FALSE(shown[2].scripted);
}

TEST_F(Dialogs, RealBoxShowsKoreanButtonsAndPlainText)
{
    // Drive a real modal box: find it once it is up, check it, press the button named "아니요".
    const auto previous = dialogs::setAttendance(dialogs::Attendance::Attended);
    QString title, text, buttons;
    // Format and icon start with values other than the expected ones, so the checks fail if the
    // callback never saw a box.
    Qt::TextFormat format = Qt::RichText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer poll;
    // MessageBox::show blocks in the event loop of the modal box, so the box has to be driven by a
    // timer started beforehand.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Falls back to visible top-level windows when Qt names no active modal widget.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!box && w->isVisible()) box = qobject_cast<QMessageBox *>(w);
        if (!box) return;
        // Stopped before the click, so that the timer does not fire again while the box is
        // closing.
        poll.stop();
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        icon = box->icon();
        QAbstractButton *no = nullptr;
        for (QAbstractButton *b : box->buttons()) {
            buttons += b->text() + "|";
            if (b->text() == QString::fromUtf8("아니요(&N)")) no = b;
        }
        // Without the expected button the box is still closed, so the test fails on the answer and
        // does not hang.
        if (no) no->click();
        else box->reject();
    });
    poll.start(10);
    const B answer = MessageBox::show("주소록", "<b>삭제</b>할까요?", I::Error, Bs::YesNoCancel);
    // Put back before the checks, so that later tests do not open real boxes.
    dialogs::setAttendance(previous);

    EXPECT_EQ(answer, B::No);
    EXPECT_EQ(title, QString::fromUtf8("주소록"));
    // The tags must appear as typed; as rich text they would be taken for markup and vanish from
    // the screen.
    EXPECT_EQ(text, QString::fromUtf8("<b>삭제</b>할까요?"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Critical);
    for (const char *label : {"예(&Y)|", "아니요(&N)|", "취소|"})
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(label))) << buttons.toStdString();
    EXPECT_TRUE(MessageBox::shown().empty()); // a real box is not recorded
}

} // namespace
