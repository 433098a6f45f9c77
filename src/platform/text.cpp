/*
 * Converts between UTF-8 and CP949 through iconv, and measures, cuts and compares text by its
 * CP949 bytes. toCp949 and fromCp949 return pure ASCII as it is, then try the whole text in one
 * go, and only when that fails walk it piece by piece to put "?" where something does not convert.
 * Each direction has one converter per thread, opened on first use; utf8SequenceLength sets the
 * steps of the UTF-8 walks.
 */
#include "platform/text.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace text {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length (0 when invalid).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and lead bytes above 0xF4 would pass
    // U+10FFFF, so both count as invalid.
    if ((c & 0xE0) == 0xC0 && c >= 0xC2) len = 2;
    else if ((c & 0xF0) == 0xE0) len = 3;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) len = 4;
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (len == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) return 0; // overlong, surrogate
    if (len == 4 && ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))) return 0;
    return len;
}

class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from))
    {
        // Throwing from the constructor means the destructor does not run, so iconv_close is not
        // called on the failed handle.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts one unit; returns false when it cannot be converted.
    bool convert(std::string_view in, std::string &out)
    {
        // Puts the descriptor back to its initial state, as an earlier call may have stopped in
        // the middle of its input.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char *inp = const_cast<char *>(in.data());
        std::size_t inLeft = in.size();
        char *outp = buf;
        std::size_t outLeft = sizeof buf;
        if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return false;
        out.append(buf, static_cast<std::size_t>(outp - buf));
        return true;
    }

    // Converts a whole text in one go; false (out unchanged) when any part of it cannot be converted.
    bool convertAll(std::string_view in, std::string &out)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string result(in.size() * 2 + 4, '\0');
        char *inp = const_cast<char *>(in.data());
        std::size_t inLeft = in.size();
        char *outp = result.data();
        std::size_t outLeft = result.size();
        while (inLeft > 0) {
            // iconv moves inp and outp along, so after E2BIG the loop goes on where it stopped;
            // outp is rebuilt from its offset because resize may move the buffer.
            if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) {
                if (errno != E2BIG) return false;
                const std::size_t used = static_cast<std::size_t>(outp - result.data());
                result.resize(result.size() * 2);
                outp = result.data() + used;
                outLeft = result.size() - used;
            }
        }
        result.resize(static_cast<std::size_t>(outp - result.data()));
        out += result;
        return true;
    }

private:
    iconv_t cd_;
};

Converter &toCp949Converter()
{
    // thread_local because an iconv descriptor holds conversion state and must not be used by two
    // threads at once.
    thread_local Converter c("CP949", "UTF-8");
    return c;
}

Converter &fromCp949Converter()
{
    thread_local Converter c("UTF-8", "CP949");
    return c;
}

bool isAscii(std::string_view s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

} // namespace

std::string toCp949(std::string_view utf8)
{
    std::string out;
    if (isAscii(utf8)) return std::string(utf8);
    auto &conv = toCp949Converter();
    if (conv.convertAll(utf8, out)) return out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t len = utf8SequenceLength(utf8, i);
        if (len == 0) {
            out.push_back('?');
            // Steps one byte only, so a valid character right after the bad byte is still found.
            ++i;
            continue;
        }
        if (len == 1) {
            out.push_back(utf8[i]);
        } else if (!conv.convert(utf8.substr(i, len), out)) {
            out.push_back('?');
        }
        i += len;
    }
    return out;
}

std::string fromCp949(std::string_view cp949)
{
    std::string out;
    if (isAscii(cp949)) return std::string(cp949);
    auto &conv = fromCp949Converter();
    if (conv.convertAll(cp949, out)) return out;
    out.reserve(cp949.size() * 3 / 2);
    for (std::size_t i = 0; i < cp949.size();) {
        const auto c = static_cast<unsigned char>(cp949[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // A pair that fails costs only its first byte: 0x81 followed by "1" gives "?1", keeping
        // the ASCII character.
        if (c >= 0x81 && c <= 0xFE && i + 1 < cp949.size() && conv.convert(cp949.substr(i, 2), out)) {
            i += 2;
            continue;
        }
        out.push_back('?');
        ++i;
    }
    return out;
}

std::size_t cp949Length(std::string_view utf8)
{
    if (isAscii(utf8)) return utf8.size();
    std::size_t n = 0;
    std::string tmp;
    auto &conv = toCp949Converter();
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t len = utf8SequenceLength(utf8, i);
        // Counts an invalid byte as one, the same as the "?" toCp949 writes for it.
        if (len <= 1) {
            ++n;
            ++i;
            continue;
        }
        tmp.clear();
        n += conv.convert(utf8.substr(i, len), tmp) ? tmp.size() : 1;
        i += len;
    }
    return n;
}

std::string cutCp949(std::string_view utf8, std::size_t maxBytes)
{
    std::size_t n = 0;
    std::string tmp;
    auto &conv = toCp949Converter();
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t len = utf8SequenceLength(utf8, i);
        std::size_t bytes = 1;
        if (len == 0) {
            len = 1;
        } else if (len > 1) {
            tmp.clear();
            bytes = conv.convert(utf8.substr(i, len), tmp) ? tmp.size() : 1;
        }
        // Stops at the first character that does not fit, even if a narrower one follows: "가나a"
        // cut to 3 bytes takes 가 (2 bytes), then 나 would make 4, so the result is "가".
        if (n + bytes > maxBytes) break;
        n += bytes;
        i += len;
    }
    return std::string(utf8.substr(0, i));
}

int compareCp949(std::string_view a, std::string_view b)
{
    const std::string ca = toCp949(a);
    const std::string cb = toCp949(b);
    // std::string compares its chars as unsigned, so bytes from 0x80 up sort after ASCII.
    const int r = ca.compare(cb);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::vector<std::string> splitLines(std::string_view s)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            lines.emplace_back(s.substr(start, i - start));
            // Takes CRLF as one break: "a\r\n\r\nb" gives "a", "" and "b".
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < s.size()) lines.emplace_back(s.substr(start));
    return lines;
}

QString qs(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string us(const QString &s)
{
    return s.toStdString();
}

} // namespace text

bool text::fitsCp949(std::string_view utf8)
{
    // A lost character comes back as "?" and breaks the equality, while a "?" that was in the text
    // survives both ways.
    return fromCp949(toCp949(utf8)) == utf8;
}
