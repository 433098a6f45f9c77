/*
 * Drives a TAlignEdit inside a real, active window with synthetic keys, clipboard pastes and focus
 * changes, and checks the text, caret, colours and fonts that result. The control switches between
 * a single-line and a multi-line editor, so the tests send keys to whichever editor current()
 * finds at that moment. A plain line edit beside it gives the focus somewhere to go.
 */
#include "controls/AlignEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QTest>

#include <memory>

namespace {

// A key whose text is a Hangul syllable (QTest types ASCII only).
void typeHangul(QWidget *target)
{
    // The key code is 0, so the control can judge this key by its text alone.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("가"));
    QApplication::sendEvent(target, &press);
}

class AlignEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        edit = new TAlignEdit(window.get());
        edit->setGeometry(10, 10, 120, 24);
        next = new QLineEdit(window.get());
        next->setGeometry(10, 40, 120, 24);
        window->show();
        window->activateWindow();
        // The focus checks depend on an active window, so a window that does not become active
        // stops the test here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        edit->setFocus();
    }
    // LineEditor() is null in multi-line mode. The cast gives both branches of the conditional one
    // common type.
    QWidget *current() const { return edit->LineEditor() ? static_cast<QWidget *>(edit->LineEditor()) : edit->TextEditor(); }

    // Owns the two widgets below through Qt's parent link, so they are not deleted separately.
    std::unique_ptr<QWidget> window;
    TAlignEdit *edit = nullptr;
    QLineEdit *next = nullptr;
};

} // namespace

TEST_F(AlignEditTest, AcceptsDigitsAndPointOnlyFromKeysAndPastes)
{
    // The letter and the space are dropped, leaving "12.3" with the caret at its end; the later
    // paste of "45" therefore appends and gives "12.345".
    QTest::keyClicks(current(), QStringLiteral("12a.3 "));
    typeHangul(current());
    EXPECT_EQ(edit->Text(), QStringLiteral("12.3"));
    QApplication::clipboard()->setText(QStringLiteral("ab"));
    edit->LineEditor()->paste();
    EXPECT_EQ(edit->Text(), QStringLiteral("12.3"));
    QApplication::clipboard()->setText(QStringLiteral("45"));
    edit->LineEditor()->paste();
    EXPECT_EQ(edit->Text(), QStringLiteral("12.345"));

    // Enter adds nothing and leaves the focus; Up and Down move the caret sideways.
    QTest::keyClick(current(), Qt::Key_Return);
    EXPECT_EQ(edit->Text(), QStringLiteral("12.345"));
    EXPECT_TRUE(current()->hasFocus());
    QTest::keyClick(current(), Qt::Key_Up);
    // The text has six characters, so Up takes the caret from 6 to 5 and Down brings it back.
    EXPECT_EQ(edit->LineEditor()->cursorPosition(), 5);
    QTest::keyClick(current(), Qt::Key_Down);
    EXPECT_EQ(edit->LineEditor()->cursorPosition(), 6);

    edit->SetExitOnReturn(true);
    QTest::keyClick(current(), Qt::Key_Return);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(edit->Text(), QStringLiteral("12.345"));
}

TEST_F(AlignEditTest, AlignmentColoursAndFontsFollowTheFocus)
{
    edit->SetAlignment(Qt::AlignRight);
    EXPECT_EQ(edit->LineEditor()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    edit->setFocus();
    QFont big = edit->font();
    big.setPointSize(15);
    edit->SetColorOnFocus(QColor(255, 255, 200));
    edit->SetFontOnFocus(big);
    EXPECT_EQ(current()->palette().color(QPalette::Base), QColor(255, 255, 200));
    EXPECT_EQ(current()->font().pointSize(), 15);

    QFont small = edit->font();
    small.setPointSize(8);
    edit->SetColorOnNoFocus(QColor(230, 230, 230));
    edit->SetFontOnNoFocus(small);
    next->setFocus();
    EXPECT_EQ(current()->palette().color(QPalette::Base), QColor(230, 230, 230));
    EXPECT_EQ(current()->font().pointSize(), 8);

    // Entering by Tab selects the text; the events fire in turn.
    QStringList events;
    edit->OnEnter = [&] { events << "enter"; };
    edit->OnExit = [&] { events << "exit"; };
    edit->SetText(QStringLiteral("25"));
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->LineEditor()->selectedText(), QStringLiteral("25"));
    EXPECT_EQ(current()->palette().color(QPalette::Base), QColor(255, 255, 200));
    next->setFocus();
    EXPECT_EQ(events, QStringList({"enter", "exit"}));
}

TEST_F(AlignEditTest, MultiLineTakesLineBreaksAndDropsOnlyThemWhenTurnedOff)
{
    edit->SetExitOnReturn(true);
    edit->SetMultiLine(true);
    // Multi-line mode clears the flag set just before; with it still on, Return would leave the
    // control instead of breaking the line.
    EXPECT_FALSE(edit->ExitOnReturn());
    ASSERT_NE(edit->TextEditor(), nullptr);
    edit->TextEditor()->setFocus();
    QTest::keyClicks(current(), QStringLiteral("12"));
    QTest::keyClick(current(), Qt::Key_Return);
    QTest::keyClicks(current(), QStringLiteral("3x4"));
    EXPECT_EQ(edit->Text(), QStringLiteral("12\n34"));
    // The "a" is dropped and the CR LF pair counts as one line feed, so "34" grows to "345"
    // followed by a line "6".
    QApplication::clipboard()->setText(QStringLiteral("5a\r\n6"));
    edit->TextEditor()->paste();
    EXPECT_EQ(edit->Text(), QStringLiteral("12\n345\n6"));

    edit->SetWordWrap(true);
    EXPECT_EQ(edit->TextEditor()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    edit->SetMultiLine(false);
    EXPECT_FALSE(edit->WordWrap());
    ASSERT_NE(edit->LineEditor(), nullptr);
    EXPECT_EQ(edit->Text(), QStringLiteral("123456"));

    // Word wrap alone brings the multi-line editor back.
    edit->SetWordWrap(true);
    EXPECT_TRUE(edit->MultiLine());
    EXPECT_EQ(edit->Text(), QStringLiteral("123456"));
}
