/*
 * Converts between UTF-8 and CP949 and checks the functions that measure, cut and compare UTF-8
 * text by its CP949 bytes, along with line splitting. Strings go in and come out as UTF-8 except
 * where a conversion is the point, so expected lengths and orders follow from the CP949 form and
 * not from the bytes passed in. The tests share no state and can run in any order.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, Cp949RoundTripsAndSubstitutes)
{
    // `back` is separate from `utf8` because substitution loses information: the emoji becomes "?"
    // in CP949 and stays "?" on the way back.
    struct Case {
        const char *utf8;
        const char *cp949;
        const char *back;
    } cases[] = {
        {"", "", ""},
        {"abc 123", "abc 123", "abc 123"},
        {"가", "\xB0\xA1", "가"},
        {"한글 테스트", "\xC7\xD1\xB1\xDB \xC5\xD7\xBD\xBA\xC6\xAE", "한글 테스트"},
        {"똠방각하", "\x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF", "똠방각하"}, // extended Hangul (UHC area)
        {"a😀b", "a?b", "a?b"},                                     // emoji has no CP949 form
        {"x\xFFy", "x?y", "x?y"},                                   // invalid UTF-8 byte
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text::toCp949(c.utf8), c.cp949) << c.utf8;
        EXPECT_EQ(text::fromCp949(c.cp949), c.back) << c.utf8;
    }
}

TEST(Text, InvalidCp949NeverCrashes)
{
    EXPECT_EQ(text::fromCp949("\xB0"), "?");           // truncated lead byte
    // The literal is split because a hex escape takes every hex digit after it, and `a` is one.
    EXPECT_EQ(text::fromCp949("\xFF\xFF" "a"), "??a"); // bytes outside the code page
    // The newline is no valid second byte, so it is kept as a character and the lead byte alone is
    // replaced.
    EXPECT_EQ(text::fromCp949("\xB0\x0A"), "?\n");     // lead byte followed by a control
}

TEST(Text, ByteLengthAndCut)
{
    // One ASCII byte and ten syllables of two bytes each: 1 + 10 * 2 = 21.
    const std::string aAndTen = "A가나다라마바사아자차";
    EXPECT_EQ(text::cp949Length(aAndTen), 21u);
    // The emoji counts as the single byte of its "?" substitute. Cutting uses the same count but
    // returns the original characters, so "a😀b" cut to 2 keeps the emoji.
    EXPECT_EQ(text::cp949Length("a😀"), 2u);

    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {aAndTen, 20, "A가나다라마바사아자"}, // 19 bytes: the last syllable would be split
        {aAndTen, 21, aAndTen},
        {aAndTen, 0, ""},
        {"가", 1, ""},
        {"abc", 2, "ab"},
        {"a😀b", 2, "a😀"},
    };
    for (const auto &c : cases) {
        const std::string cut = text::cutCp949(c.in, c.max);
        EXPECT_EQ(cut, c.out) << c.in << " / " << c.max;
        EXPECT_LE(text::cp949Length(cut), c.max);
    }
    EXPECT_EQ(text::cp949Length(text::cutCp949(aAndTen, 20)), 19u);
}

TEST(Text, CompareFollowsCp949ByteOrder)
{
    EXPECT_LT(text::compareCp949("가", "나"), 0);
    EXPECT_LT(text::compareCp949("Z", "가"), 0);      // ASCII sorts before double-byte
    // Unicode order would say the opposite, as 가 is its first Hangul syllable; here B0 A1 is
    // compared with 8C 63.
    EXPECT_GT(text::compareCp949("가", "똠"), 0);     // extended syllables (0x8C..) sort before KS X 1001 ones
    EXPECT_EQ(text::compareCp949("abc", "abc"), 0);
    EXPECT_LT(text::compareCp949("ab", "abc"), 0);
}

TEST(Text, SplitLinesOnEveryBreak)
{
    using V = std::vector<std::string>;
    // CR LF counts as one break, while a lone CR or LF is a break too.
    EXPECT_EQ(text::splitLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
    // Empty lines in the middle are kept, but a break at the very end starts no further line.
    EXPECT_EQ(text::splitLines("a\r\n\r\nb\r\n"), (V{"a", "", "b"}));
    EXPECT_EQ(text::splitLines(""), V{});
    EXPECT_EQ(text::splitLines("\n"), V{""});
}

} // namespace
