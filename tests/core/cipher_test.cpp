/*
 * Pins down the stored form of enciphered text: text becomes CP949 bytes, the bytes are enciphered
 * under a key string, and the result is kept as Base64. The cipher tests go through EncryptText
 * and DecryptText and use Base64Decode where they must see the raw cipher bytes. The Base64 tests
 * then fix the codec by itself, including its lenient treatment of odd characters. Values already
 * on disk depend on these exact results, so a changed expectation means old settings no longer
 * read back.
 */
#include "core/Base64.h"
#include "core/cipher.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

class Cipher : public ::testing::Test {
protected:
    static constexpr const char *Key = DefaultCipherKeyString;
};

TEST_F(Cipher, KnownValuesUnderDefaultKey)
{
    // The rows grow one plaintext from one byte to three, covering both padding forms and the
    // unpadded one. Decoded, they are 32, then 32 FF, then 32 FF 66 in hex: a longer text keeps
    // the cipher bytes of its shorter prefix.
    struct Case {
        const char *plain;
        const char *stored;
    } cases[] = {
        {"", ""},
        {"a", "Mg=="},
        {"ab", "Mv8="},
        {"abc", "Mv9m"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EncryptText(Key, c.plain), c.stored) << c.plain;
        EXPECT_EQ(DecryptText(Key, c.stored), c.plain) << c.stored;
    }
}

TEST_F(Cipher, RoundTripsAndStoredLength)
{
    std::string longText;
    // The 200 pieces add up to 2,690 CP949 bytes, so the stored form is 4 * 897 = 3,588
    // characters.
    for (int i = 0; i < 200; ++i)
        longText += "긴 문장 " + std::to_string(i) + " | ";
    const char *cases[] = {
        "",
        "한",                         // 2 CP949 bytes
        "홍길동",                     // 6 bytes
        "서울시 강남구 역삼동 123-4", // mixed Hangul and ASCII
        "똠방각하",                   // extended Hangul area
        "id|pass=word|==|",
        "x",
        "\r\n\t\x01 end",
    };
    auto check = [](const std::string &plain) {
        const std::string stored = EncryptText(Key, plain);
        // The length is counted in CP949 bytes, not in the UTF-8 bytes of the source. Three Hangul
        // syllables are 6 bytes, so 4 * ((6 + 2) / 3) gives 8 characters; the cipher itself adds
        // no bytes.
        const std::size_t n = text::cp949Length(plain);
        EXPECT_EQ(stored.size(), 4 * ((n + 2) / 3)) << plain;
        EXPECT_EQ(DecryptText(Key, stored), plain) << plain;
        // Empty text is left out because both sides of the comparison would be empty and equal.
        if (n > 0) {
            EXPECT_NE(Base64Decode(stored), text::toCp949(plain)) << "not enciphered: " << plain;
        }
    };
    for (const char *c : cases)
        check(c);
    check(longText);
}

TEST_F(Cipher, SamePrefixGivesSameStoredPrefix)
{
    // One key and one IV for every value: the keystream depends only on the bytes before.
    const std::string a = Base64Decode(EncryptText(Key, "비밀번호1234"));
    const std::string b = Base64Decode(EncryptText(Key, "비밀번호5678"));
    // Four syllables make 8 bytes. The comparison needs decoded bytes, because 8 is no multiple of
    // 3 and the third Base64 group mixes shared and differing bytes.
    const std::size_t common = text::cp949Length("비밀번호");
    EXPECT_EQ(a.substr(0, common), b.substr(0, common));
    EXPECT_NE(a.substr(common), b.substr(common));
}

TEST_F(Cipher, TextCp949CannotHoldComesBackAsQuestionMark)
{
    // The emoji is four bytes in UTF-8 but comes back as a single question mark: the replacement
    // is made per character.
    EXPECT_EQ(DecryptText(Key, EncryptText(Key, "a😀b")), "a?b");
}

TEST_F(Cipher, MalformedStoredValue)
{
    // The lengths are 5, 1, 2, 3 and 6; a stored value must have a multiple of four characters.
    for (const char *bad : {"Mv9mM", "M", "Mv", "Mv9", "Mv9mMv"}) {
        try {
            DecryptText(Key, bad);
            // ADD_FAILURE records the failure without throwing, so the handler below does not
            // catch it and the loop goes on.
            ADD_FAILURE() << "no error for " << bad;
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "Base64: Incorrect string format") << bad;
        }
        EXPECT_EQ(DecryptTextOrEmpty(Key, bad), "") << bad;
    }
    // Well-formed values pass through the tolerant form unchanged.
    EXPECT_EQ(DecryptTextOrEmpty(Key, "Mv9m"), "abc");
    EXPECT_EQ(DecryptTextOrEmpty(Key, ""), "");
    // Damage that keeps the length is not detected: it deciphers to other text.
    EXPECT_NE(DecryptText(Key, "Mv9n"), "abc");
}

TEST_F(Cipher, KeyStringSelectsTheCipherKey)
{
    const std::string plain = "010-1234-5678|홍길동";
    const std::string underDefault = EncryptText(Key, plain);

    const std::string underOther = EncryptText("abcde", plain);
    EXPECT_NE(underOther, underDefault);
    EXPECT_EQ(underOther.size(), underDefault.size());
    EXPECT_EQ(DecryptText("abcde", underOther), plain);
    EXPECT_NE(DecryptText("abcde", underDefault), plain); // wrong key: garbled, no error

    // Repeating the default key after another one shows that no key state carries over between
    // calls.
    EXPECT_EQ(EncryptText(Key, plain), underDefault);
    EXPECT_EQ(DecryptText(Key, underDefault), plain);
}

TEST(Base64, Encode)
{
    struct Case {
        // A std::string built with the s suffix keeps a zero byte; from a plain literal the string
        // would end before it. The row FB EF BE splits into four groups of 111110, which is 62,
        // hence four plus signs.
        std::string bytes;
        const char *text;
    } cases[] = {
        {"", ""},
        {"M", "TQ=="},
        {"Ma", "TWE="},
        {"Man", "TWFu"},
        {"Many", "TWFueQ=="},
        {"\0"s, "AA=="},
        {"\xFF\xFE\xFD", "//79"},
        {"\xFB\xEF\xBE", "++++"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.text;
}

TEST(Base64, Decode)
{
    // Padding counts only in the last group of four. In "TQ==TWFu" the first group is read as 19,
    // 16, 63, 63, which packs into 4D 0F FF, and decoding continues with the next group.
    struct Case {
        const char *text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"TQ==", "M"},
        {"TWE=", "Ma"},
        {"TWFu", "Man"},
        {"TWFueQ==", "Many"},
        {"TQ=A", "M"},               // "=" in the third place ends the value after one byte
        {"AA==", "\0"s},
        {"//79", "\xFF\xFE\xFD"},
        {"++++", "\xFB\xEF\xBE"},
        {"*.-~", "\xFF\xFF\xFF"},    // characters outside the alphabet stand for 63
        {"TQ==TWFu", "M\x0F\xFF" "Man"}, // "=" inside the value is an ordinary character (63)
        {"TW\xEA\xB0", "M\x6F\xFF"}, // bytes of a multibyte character too
    };
    for (const auto &c : cases)
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, AllByteValuesRoundTrip)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    // Lengths 0 to 5 meet each remainder of division by three, both without and with a full group
    // in front.
    for (std::size_t n = 0; n <= 5; ++n) {
        const std::string head = bytes.substr(0, n);
        EXPECT_EQ(Base64Decode(Base64Encode(head)), head) << n;
    }
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    EXPECT_THROW(Base64Decode("TQ="), Base64Error);
}

} // namespace
