#pragma once
// The tokenizer of the program's XML reader: cuts a byte stream into tags, text, comments,
// CDATA sections and declarations.
//
// TXMLTokenizer reads the stream through a buffer of 4096 bytes that is always refilled at a line
// start; a line longer than the buffer raises XmlParseError("Line too long"), and the reader then
// starts again with TXMLLargeTokenizer, which holds the whole stream at once and never refills.
// Both give the same tokens for the same bytes.
//
// The tokenizer is lenient: a tag, comment, CDATA section or declaration that the input ends
// inside ends there (TokenCut() tells so); it never rejects markup.

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class TXMLTokenKind {
    EndOfInput,
    Comment,     // "<!--" ... "-->"
    Declaration, // "<?" ... "?>": the XML declaration and every processing instruction
    Text,
    StartTag,
    EndTag,   // "</" ...
    EmptyTag, // ... "/>"
    CData,    // "<![CDATA[" ... "]]>"
    Markup,   // any other "<!" ... ">" (DOCTYPE and the like), skipped by the reader
};

// A parser error: "<message> on line <n>".
class XmlParseError : public std::runtime_error {
public:
    XmlParseError(const std::string &message, int line);
    const std::string &message() const { return message_; }
    int line() const { return line_; }

private:
    std::string message_;
    int line_;
};

class TXMLTokenizer {
public:
    static constexpr std::size_t kBufferSize = 4096;

    // Reads from the stream's current position. A UTF-8 byte-order mark at that position is
    // skipped.
    explicit TXMLTokenizer(std::istream &stream, std::size_t bufferSize = kBufferSize);
    virtual ~TXMLTokenizer() = default;
    TXMLTokenizer(const TXMLTokenizer &) = delete;
    TXMLTokenizer &operator=(const TXMLTokenizer &) = delete;

    // Moves to the next token and returns its kind. Throws XmlParseError("Line too long").
    TXMLTokenKind NextToken();
    TXMLTokenKind TokenKind() const { return kind_; }

    // The bytes of the current token as they stand in the input.
    std::string RawToken() const;
    // The current token normalised: except in CDATA, every CR LF and LF CR pair is removed and
    // each run of spaces becomes one space; inside a tag a tab, CR or LF counts as a space.
    std::string TokenString() const;
    // True when the input ended inside the current token (a tag without ">", a comment, CDATA
    // section, declaration or markup without its end).
    bool TokenCut() const { return cut_; }

    // The line (from 1) the reader is on, and the line the current token starts on.
    int LineNumber() const { return line_; }
    int TokenLine() const { return tokenLine_; }

protected:
    struct WholeStream {};
    TXMLTokenizer(std::istream &stream, WholeStream);

private:
    void readBuffer();
    // Makes `count` bytes from the token start usable; false when the input ends before.
    bool ensure(std::size_t count);
    char at(std::size_t offset) const { return buffer_[tokenStart_ + offset]; }
    void skipBlanks();
    // Length of the token that runs to the first `terminator` found at or after `from`
    // (terminator included); at the end of input the token runs to the end and cut_ is set.
    std::size_t scanTo(std::size_t from, std::string_view terminator);
    std::size_t scanMarkup();
    void advance(std::size_t count);
    void skipByteOrderMark();

    std::istream &stream_;
    std::vector<char> buffer_;
    std::size_t dataEnd_ = 0;   // bytes in the buffer
    std::size_t usableEnd_ = 0; // bytes that may be tokenised (up to a line start)
    std::size_t pos_ = 0;       // read position
    std::size_t tokenStart_ = 0;
    std::size_t tokenLength_ = 0;
    bool streamDone_ = false;
    int line_ = 1;
    int tokenLine_ = 1;
    long long bufferOffset_ = 0; // stream offset of the buffer's first byte
    TXMLTokenKind kind_ = TXMLTokenKind::EndOfInput;
    bool cut_ = false;
};

// The same tokenizer over the whole stream in memory.
class TXMLLargeTokenizer : public TXMLTokenizer {
public:
    explicit TXMLLargeTokenizer(std::istream &stream);
};
