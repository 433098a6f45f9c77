/*
 * Cuts a byte stream into XML tokens, one for each NextToken call. A call puts tokenStart_ on the
 * first byte after the blanks, and the scans look ahead from there through ensure, which refills
 * the buffer when bytes are missing. Once the end of the token is known, advance moves pos_ past
 * it and counts the lines. RawToken and TokenString copy the token out of the buffer, so call them
 * before the next NextToken, which may shift or overwrite those bytes.
 */
#include "controls/ECXMLTokenizer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// NUL is not a blank. The cast to unsigned keeps bytes from 128 up, such as those of UTF-8
// sequences, from comparing as negative numbers.
bool isBlank(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 32;
}

// Works in one pass, so a match that forms only where two pieces join stays. An empty `what` is
// not allowed: `from` would stand still and the loop would not end.
void removeAll(std::string &s, std::string_view what)
{
    std::string out;
    out.reserve(s.size());
    std::size_t from = 0;
    for (std::size_t hit; (hit = s.find(what, from)) != std::string::npos; from = hit + what.size())
        out.append(s, from, hit - from);
    out.append(s, from, std::string::npos);
    s = std::move(out);
}

} // namespace

XmlParseError::XmlParseError(const std::string &message, int line)
    : std::runtime_error(message + " on line " + std::to_string(line)), message_(message), line_(line)
{
}

TXMLTokenizer::TXMLTokenizer(std::istream &stream, std::size_t bufferSize)
    : stream_(stream), buffer_(std::max<std::size_t>(bufferSize, 16))
{
}

TXMLTokenizer::TXMLTokenizer(std::istream &stream, WholeStream) : stream_(stream)
{
    // Stream-buffer iterators take every byte as it is, blanks included. With streamDone_ set
    // here, readBuffer returns at once and ensure answers from memory alone.
    std::string all{std::istreambuf_iterator<char>(stream_), std::istreambuf_iterator<char>()};
    buffer_.assign(all.begin(), all.end());
    dataEnd_ = usableEnd_ = buffer_.size();
    streamDone_ = true;
}

TXMLLargeTokenizer::TXMLLargeTokenizer(std::istream &stream) : TXMLTokenizer(stream, WholeStream{}) {}

// Makes at least one more line usable, reaches the end of the stream or throws, so the loop in
// ensure always ends. A token must fit the buffer as a whole: one that starts at byte 0 of a full
// buffer leaves nothing to discard, even when its lines are short.
void TXMLTokenizer::readBuffer()
{
    if (streamDone_)
        return;
    // The bytes before the current token are done with: move the rest to the front.
    const std::size_t keep = tokenStart_;
    if (keep > 0) {
        std::memmove(buffer_.data(), buffer_.data() + keep, dataEnd_ - keep);
        dataEnd_ -= keep;
        usableEnd_ -= keep;
        pos_ -= keep;
        tokenStart_ = 0;
        bufferOffset_ += static_cast<long long>(keep);
    }
    if (dataEnd_ < buffer_.size()) {
        stream_.read(buffer_.data() + dataEnd_, static_cast<std::streamsize>(buffer_.size() - dataEnd_));
        dataEnd_ += static_cast<std::size_t>(stream_.gcount());
        // A short read means the stream has no more to give, so the last line becomes usable even
        // without a line feed.
        if (dataEnd_ < buffer_.size())
            streamDone_ = true;
    }
    if (streamDone_) {
        usableEnd_ = dataEnd_;
        return;
    }
    // A full buffer: the usable text ends at the start of its last line, so no line is cut.
    std::size_t lastLf = dataEnd_;
    while (lastLf > 0 && buffer_[lastLf - 1] != '\n')
        --lastLf;
    // No new line end came in and the buffer is full, so another refill could not help. pos_ still
    // stands at the token start, so the error names the line on which the token begins.
    if (lastLf <= usableEnd_)
        throw XmlParseError("Line too long", line_);
    usableEnd_ = lastLf;
}

bool TXMLTokenizer::ensure(std::size_t count)
{
    while (tokenStart_ + count > usableEnd_) {
        if (streamDone_)
            return false;
        readBuffer();
    }
    return true;
}

// Leaves tokenStart_ alone, so the token stays readable after pos_ has moved on. Counting starts
// at pos_, which keeps a line feed from being counted twice.
void TXMLTokenizer::advance(std::size_t count)
{
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
    const auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(tokenStart_ + count);
    line_ += static_cast<int>(std::count(first, last, '\n'));
    pos_ = tokenStart_ + count;
}

void TXMLTokenizer::skipByteOrderMark()
{
    tokenStart_ = pos_;
    if (ensure(3) && std::memcmp(&buffer_[tokenStart_], "\xEF\xBB\xBF", 3) == 0)
        advance(3);
}

void TXMLTokenizer::skipBlanks()
{
    for (;;) {
        // Moving the token start along lets a refill discard the blanks already passed, so a long
        // run of blank lines does not fill the buffer.
        tokenStart_ = pos_;
        if (!ensure(1) || !isBlank(at(0)))
            return;
        advance(1);
    }
}

std::size_t TXMLTokenizer::scanTo(std::size_t from, std::string_view terminator)
{
    for (std::size_t k = from;; ++k) {
        // ensure fails only when the stream is done and all its data is usable, so a cut token
        // takes everything that is left. For "<a>" with from 1, the terminator is found at k = 2
        // and the length is 3.
        if (!ensure(k + terminator.size())) {
            cut_ = true;
            const std::size_t all = usableEnd_ - tokenStart_;
            advance(all);
            return all;
        }
        if (std::memcmp(&buffer_[tokenStart_ + k], terminator.data(), terminator.size()) == 0) {
            advance(k + terminator.size());
            return k + terminator.size();
        }
    }
}

std::size_t TXMLTokenizer::scanMarkup()
{
    // "<!DOCTYPE x [ <!ENTITY ...> ]>": a ">" inside the brackets does not end it.
    int depth = 0;
    for (std::size_t k = 2;; ++k) {
        if (!ensure(k + 1)) {
            cut_ = true;
            const std::size_t all = usableEnd_ - tokenStart_;
            advance(all);
            return all;
        }
        const char c = at(k);
        if (c == '[')
            ++depth;
        else if (c == ']' && depth > 0)
            --depth;
        else if (c == '>' && depth == 0) {
            advance(k + 1);
            return k + 1;
        }
    }
}

TXMLTokenKind TXMLTokenizer::NextToken()
{
    cut_ = false;
    // Both tests are needed: pos_ can be 0 again after a refill, but only the start of the stream
    // may hold a byte-order mark.
    if (pos_ == 0 && bufferOffset_ == 0)
        skipByteOrderMark();
    skipBlanks();
    tokenStart_ = pos_;
    tokenLine_ = line_;
    tokenLength_ = 0;
    if (!ensure(1))
        return kind_ = TXMLTokenKind::EndOfInput;

    if (at(0) != '<') {
        std::size_t k = 0;
        while (ensure(k + 1) && at(k) != '<')
            ++k;
        // The token loses its trailing blanks, but advance still passes them so that their lines
        // count. For "ab \n<", k is 4 and the token length 2.
        std::size_t length = k;
        while (length > 0 && isBlank(at(length - 1)))
            --length;
        tokenLength_ = length;
        advance(k);
        return kind_ = TXMLTokenKind::Text;
    }

    const auto startsWith = [this](std::string_view prefix, bool ignoreCase = false) {
        // Byte by byte, so a short tag at the end of the usable text reads no further.
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (!ensure(i + 1))
                return false;
            char c = at(i);
            if (ignoreCase && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    // The longer prefixes must come before "<!", which would match them too. Each scan starts
    // behind its prefix, so the dashes of "<!-->" do not also close the comment.
    if (startsWith("<!--")) {
        kind_ = TXMLTokenKind::Comment;
        tokenLength_ = scanTo(4, "-->");
    } else if (startsWith("<![CDATA[")) {
        kind_ = TXMLTokenKind::CData;
        tokenLength_ = scanTo(9, "]]>");
    } else if (startsWith("<?")) {
        kind_ = TXMLTokenKind::Declaration;
        tokenLength_ = scanTo(2, "?>");
    } else if (startsWith("<!")) {
        kind_ = TXMLTokenKind::Markup;
        tokenLength_ = scanMarkup();
    } else {
        tokenLength_ = scanTo(1, ">");
        // A cut tag has no ">" and so cannot be an empty tag: "<a/" at the end of input becomes a
        // start tag.
        if (!cut_ && tokenLength_ >= 3 && at(tokenLength_ - 2) == '/')
            kind_ = TXMLTokenKind::EmptyTag;
        else if (tokenLength_ >= 2 && at(1) == '/')
            kind_ = TXMLTokenKind::EndTag;
        else
            kind_ = TXMLTokenKind::StartTag;
    }
    return kind_;
}

std::string TXMLTokenizer::RawToken() const
{
    return std::string(buffer_.data() + tokenStart_, tokenLength_);
}

std::string TXMLTokenizer::TokenString() const
{
    std::string s = RawToken();
    if (kind_ == TXMLTokenKind::CData)
        return s;
    if (kind_ == TXMLTokenKind::StartTag || kind_ == TXMLTokenKind::EndTag || kind_ == TXMLTokenKind::EmptyTag) {
        std::replace_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    } else {
        // Only pairs are removed here; a single CR or LF in text stays. "a\r\nb" becomes "ab",
        // while inside a tag the same break becomes one space.
        removeAll(s, "\r\n");
        removeAll(s, "\n\r");
    }
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != ' ' || out.empty() || out.back() != ' ')
            out.push_back(c);
    return out;
}
