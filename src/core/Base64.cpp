/*
 * Converts bytes to Base64 text and back, three bytes to four characters at a time. Both
 * directions gather a group in one 24-bit number, first item highest, then cut it into 6-bit or
 * 8-bit pieces.
 */
#include "core/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return unsigned(c - 'A');
    if (c >= 'a' && c <= 'z')
        return unsigned(c - 'a') + 26;
    if (c >= '0' && c <= '9')
        return unsigned(c - '0') + 52;
    if (c == '+')
        return 62;
    // The padding sign also becomes 63 here; Base64Decode drops the bits it fills in.
    return 63; // "/" and everything else
}

} // namespace

std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    // Integer division rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without unsigned char, a byte from 0x80 up could sign-extend over the higher bits.
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16
                           | unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8
                           | unsigned(static_cast<unsigned char>(bytes[i + 2]));
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The missing bytes count as zero: the byte 0x4D gives 19 and 16, hence "TQ==".
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16
                           | unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        throw Base64Error();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const unsigned v = sextet(text[i]) << 18 | sextet(text[i + 1]) << 12
                           | sextet(text[i + 2]) << 6 | sextet(text[i + 3]);
        // Only the final group can end early; elsewhere "=" decodes as 63. For "TQ==" the first
        // byte is 19 * 4 + 16 / 16 = 77, and the loop stops there.
        const bool last = i + 4 == text.size();
        out += char((v >> 16) & 0xFF);
        if (last && text[i + 2] == '=')
            break;
        out += char((v >> 8) & 0xFF);
        if (last && text[i + 3] == '=')
            break;
        out += char(v & 0xFF);
    }
    return out;
}
