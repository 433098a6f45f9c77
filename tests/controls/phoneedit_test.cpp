/*
 * Tests how TPhoneEdit groups phone numbers, first through the static FormatPhoneNumber and then
 * in the live field. Typing, input method, paste and setText all have to end in a text of digits
 * and hyphens only. Grouping while typing differs from FormatPhoneNumber for some short numbers,
 * so the two have separate expectations.
 */
#include "controls/PhoneEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>

namespace {

// A key whose text is a Hangul syllable (QTest types ASCII only).
void typeHangul(QWidget *target)
{
    // Key code 0 leaves the text as the only content of the event, so the field has to judge the
    // character itself.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("가"));
    QApplication::sendEvent(target, &press);
}

} // namespace

TEST(PhoneEdit, FormatPhoneNumberGroupsByPrefixAndDigitCount)
{
    // The prefix picks the first group and the digit count the rest: 9 digits after Seoul's 02
    // give 2-3-4, and 10 give 2-4-4. A count without a rule returns the input itself, hyphens
    // included, which is why "1-2" does not become "12".
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", ""}, {"abc", ""}, {"0", "0"},
        // first digit not 0
        {"1234", "123-4"}, {"1234567", "123-4567"}, {"12345678", "1234-5678"}, {"12345", "12345"},
        // Seoul
        {"021", "02-1"}, {"021234", "02-123-4"}, {"021234567", "02-123-4567"},
        {"0212345678", "02-1234-5678"}, {"02123", "02123"}, {"02", "02"},
        // mobile
        {"010", "010"}, {"0101", "010-1"}, {"0101234", "010-123-4"}, {"0101234567", "010-123-4567"},
        {"01012345678", "010-1234-5678"},
        // other areas
        {"031", "031"}, {"031123", "031-123"}, {"031123456", "031-12-3456"},
        {"0311234567", "031-123-4567"}, {"07012345678", "070-1234-5678"},
        // separators go; unlisted counts come back as given
        {"010-1234-5678", "010-1234-5678"}, {"010 1234 5678", "010-1234-5678"},
        {"02)123-4567", "02-123-4567"}, {"010123456789", "010123456789"}, {"1-2", "1-2"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TPhoneEdit::FormatPhoneNumber(c.in), c.out) << c.in;
        // The UTF-8 and the QString overload must agree.
        EXPECT_EQ(TPhoneEdit::FormatPhoneNumber(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

class PhoneEditTyping : public ::testing::Test {
protected:
    void SetUp() override
    {
        edit.show();
        edit.setFocus();
    }
    TPhoneEdit edit;
};

TEST_F(PhoneEditTyping, EachTypedDigitShowsTheIntermediateForm)
{
    // Five digits show "02-123" here, though FormatPhoneNumber leaves "02123" ungrouped. The tenth
    // digit moves the second hyphen, from 02-123-4567 to 02-1234-5678.
    const QStringList shown = {"0", "02", "02-1", "02-12", "02-123", "02-123-4", "02-123-45",
                               "02-123-456", "02-123-4567", "02-1234-5678"};
    const QString digits = QStringLiteral("0212345678");
    for (int i = 0; i < digits.size(); ++i) {
        QTest::keyClick(&edit, digits.at(i).toLatin1());
        EXPECT_EQ(edit.text(), shown.at(i));
        // The cursor has to step over inserted hyphens, or the next digit would land before the
        // end.
        EXPECT_EQ(edit.cursorPosition(), edit.text().size());
    }
    EXPECT_EQ(edit.PhoneDigits(), digits);

    // Backspace at the end regroups the rest.
    edit.setText(QStringLiteral("01012345678"));
    EXPECT_EQ(edit.text(), QStringLiteral("010-1234-5678"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // Ten digits remain, 0101234567, and their grouping is 3-3-4 instead of 3-4-4.
    EXPECT_EQ(edit.text(), QStringLiteral("010-123-4567"));
}

TEST_F(PhoneEditTyping, OnlyDigitsGetInWhateverTheRoad)
{
    QTest::keyClicks(&edit, QStringLiteral("01"));
    for (const char *key : {"a", "-", "|", " ", "(", "~"}) QTest::keyClicks(&edit, QString::fromLatin1(key));
    typeHangul(&edit);
    EXPECT_EQ(edit.text(), QStringLiteral("01"));

    // An input method's commit.
    QInputMethodEvent commit;
    // Only the 3 survives, added after the "01" already in the field.
    commit.setCommitString(QStringLiteral("가 3"));
    QApplication::sendEvent(&edit, &commit);
    EXPECT_EQ(edit.text(), QStringLiteral("013"));

    // A paste keeps the pasted digits only.
    edit.clear();
    QApplication::clipboard()->setText(QStringLiteral("1|2"));
    edit.paste();
    EXPECT_EQ(edit.text(), QStringLiteral("12"));
    QApplication::clipboard()->setText(QStringLiteral("34-567 "));
    edit.paste();
    // The pasted digits 34567 join the 12 already there, and the seven digits are grouped as one
    // number.
    EXPECT_EQ(edit.text(), QStringLiteral("123-4567"));

    // Text set by code, a stored number and a typed-in one alike.
    edit.setText(QStringLiteral("0212345678"));
    EXPECT_EQ(edit.text(), QStringLiteral("02-1234-5678"));
    edit.setText(QStringLiteral("010 12가"));
    // Five digits set at once come out without hyphens, as this prefix has no rule for that count.
    EXPECT_EQ(edit.text(), QStringLiteral("01012"));
    edit.setText(QString());
    EXPECT_EQ(edit.text(), QString());
}

TEST_F(PhoneEditTyping, OthersSeeOnlyTheFormattedText)
{
    // Listeners must not see a raw step in between: the fourth key gives "010-1" without an
    // earlier "0101", and setText sends one signal with the finished form.
    QStringList seen;
    QObject::connect(&edit, &QLineEdit::textChanged, [&](const QString &t) { seen << t; });
    QTest::keyClicks(&edit, QStringLiteral("0101"));
    edit.setText(QStringLiteral("a0311234567"));
    EXPECT_EQ(seen, QStringList({"0", "01", "010", "010-1", "031-123-4567"}));
}
