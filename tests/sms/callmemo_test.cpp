/*
 * Plays a user on the modal memo dialog and checks the text that EditCallMemo leaves in its in-out
 * argument. Control runs inside out: runMemo queues a callback, then enters the dialog, and the
 * callback types or clicks while EditCallMemo is still waiting. A play callback therefore has to
 * close the dialog as its last act, or the call does not return.
 */
#include "sms/callmemo.h"

#include "controls/EzBtn.h"
#include "fakes/find_child.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

using fakes::child;

namespace {

// Runs EditCallMemo and plays the user on the open dialog once it shows.
std::string runMemo(const std::string &given, const std::function<void(TFrmCallMemo &)> &play,
                    const std::string &title = "문자 전송", QPoint at = {40, 50}, QPoint *shownAt = nullptr,
                    QString *caption = nullptr)
{
    // Queued before EditCallMemo, since that call returns only when the dialog is closed; the
    // callback fires in the dialog's event loop. The references it captures stay valid because
    // this function is still waiting then.
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TFrmCallMemo *>(QApplication::activeModalWidget());
        if (!form) {
            ADD_FAILURE() << "the memo is not shown";
            return;
        }
        if (shownAt)
            *shownAt = form->pos();
        if (caption)
            *caption = form->windowTitle();
        play(*form);
    });
    std::string text = given;
    EditCallMemo(nullptr, at.x(), at.y(), text, title);
    return text;
}

// Typed as the input method delivers it: key events that carry the character.
void typeText(QWidget *w, const QString &s)
{
    // Sends one press per UTF-16 unit, with key code 0 so that only the text counts; a Hangul
    // syllable is one unit.
    for (const QChar ch : s) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
    }
}

QPlainTextEdit *memo(TFrmCallMemo &f) { return child<QPlainTextEdit>(f, "MmText"); }
void clickOk(TFrmCallMemo &f) { child<QPushButton>(f, "BtnOk")->click(); }

} // namespace

TEST(CallMemo, ReturnsTheTrimmedTextOnlyOnOk)
{
    // Escape and the close button empty the text instead of leaving the given one, so the caller
    // cannot get its old text back from the argument.
    struct Case {
        const char *what;
        std::string given;
        std::function<void(TFrmCallMemo &)> play;
        std::string result;
    } cases[] = {
        {"ok", "  안녕  ", clickOk, "안녕"},
        {"blanks only", "  \n \n", clickOk, ""},
        {"esc", "안녕", [](TFrmCallMemo &f) { QTest::keyClick(memo(f), Qt::Key_Escape); }, ""},
        {"close button", "안녕", [](TFrmCallMemo &f) { f.BtnClose->Click(); }, ""},
        {"enter is ok", "안녕",
         [](TFrmCallMemo &f) {
             memo(f)->setFocus();
             QTest::keyClicks(memo(f), "ab");
             // Return closes the dialog and adds no line break to the text.
             QTest::keyClick(memo(f), Qt::Key_Return);
         },
         "안녕ab"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(runMemo(c.given, c.play), c.result) << c.what;
}

TEST(CallMemo, ShowsTheCallersCaptionAndPlace)
{
    QPoint at;
    QString caption;
    runMemo("x", clickOk, "단체 문자 전송", {120, 90}, &at, &caption);
    EXPECT_EQ(at, QPoint(120, 90));
    EXPECT_EQ(caption, "단체 문자 전송");
    TFrmCallMemo plain;
    EXPECT_EQ(plain.windowTitle(), "전화메모");
    EXPECT_EQ(plain.size(), QSize(176, 174));
}

TEST(CallMemo, TypingStopsAtEightyBytesButALongerTextGivenInStaysWhole)
{
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += "a";
    std::string forty;
    for (int i = 0; i < 39; ++i)
        forty += "가";
    const std::string shown = runMemo(hundred, [&](TFrmCallMemo &f) {
        EXPECT_EQ(text::us(memo(f)->toPlainText()), hundred);
        QTest::keyClicks(memo(f), "b");
        EXPECT_EQ(text::us(memo(f)->toPlainText()), hundred) << "typing makes it no longer";
        QTest::keyClick(memo(f), Qt::Key_Backspace);
        EXPECT_EQ(memo(f)->toPlainText().size(), 99) << "shortening is allowed";
        clickOk(f);
    });
    // 100 given minus the one removed: OK returns 99 bytes, still above the typing limit of 80.
    EXPECT_EQ(shown.size(), 99u);

    // 39 Hangul are 78 bytes: one more Hangul would be 80 and fits, the next one does not.
    const std::string typed = runMemo(forty, [](TFrmCallMemo &f) {
        typeText(memo(f), QStringLiteral("나다"));
        clickOk(f);
    });
    EXPECT_EQ(typed, forty + "나");
    EXPECT_EQ(text::cp949Length(typed), 80u);
}
