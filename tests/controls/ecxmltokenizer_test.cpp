/*
 * Splits XML text into tokens with TXMLTokenizer, which reads through a buffer of a given size,
 * and with TXMLLargeTokenizer, which needs none, and expects the same tokens from both. Tokens are
 * pulled with NextToken until EndOfInput, and TokenString gives the text of the token just read,
 * so it is taken before the next call.
 */
#include "controls/ECXMLTokenizer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<TXMLTokenKind, std::string>>;

Tokens readAll(TXMLTokenizer &tokenizer)
{
    Tokens out;
    // kind gets its first value in the loop condition; EndOfInput ends the loop and is not stored.
    for (TXMLTokenKind kind; (kind = tokenizer.NextToken()) != TXMLTokenKind::EndOfInput;)
        out.emplace_back(kind, tokenizer.TokenString());
    return out;
}

Tokens tokens(const std::string &bytes, std::size_t bufferSize = TXMLTokenizer::kBufferSize)
{
    std::istringstream in(bytes);
    TXMLTokenizer tokenizer(in, bufferSize);
    return readAll(tokenizer);
}

Tokens largeTokens(const std::string &bytes)
{
    std::istringstream in(bytes);
    TXMLLargeTokenizer tokenizer(in);
    return readAll(tokenizer);
}

TEST(ECXMLTokenizer, ClassifiesAndNormalisesTokens)
{
    using K = TXMLTokenKind;
    // Runs of white space inside a tag or a text shrink to one space, and white space between
    // markup gives no token. The CDATA section keeps its CR LF and spaces.
    const std::string doc = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<?xml-stylesheet href=\"a.xsl\"?>"
                            "<!DOCTYPE feed [ <!ENTITY x \"y\"> ]>\n"
                            "<feed\n\txmlns='u'>  one\r\n  two   three \n"
                            "<!-- a > b --><![CDATA[ <raw>\r\n ]]><e a=\"1\"/></feed>";
    const Tokens expected = {
        {K::Declaration, "<?xml version=\"1.0\"?>"},
        {K::Declaration, "<?xml-stylesheet href=\"a.xsl\"?>"},
        {K::Markup, "<!DOCTYPE feed [ <!ENTITY x \"y\"> ]>"},
        {K::StartTag, "<feed xmlns='u'>"},
        {K::Text, "one two three"},
        {K::Comment, "<!-- a > b -->"},
        {K::CData, "<![CDATA[ <raw>\r\n ]]>"},
        {K::EmptyTag, "<e a=\"1\"/>"},
        {K::EndTag, "</feed>"},
    };
    EXPECT_EQ(tokens(doc), expected);
    EXPECT_EQ(largeTokens(doc), expected);
}

TEST(ECXMLTokenizer, InputEndingInsideMarkupEndsTheToken)
{
    // In the DOCTYPE case the ">" stands inside an open bracket and so does not end the markup.
    for (const std::string doc : {"<a", "<!-- never closed", "<![CDATA[ x ]]", "<?pi", "<!DOCTYPE [ >"}) {
        std::istringstream in(doc);
        TXMLTokenizer tokenizer(in);
        EXPECT_NE(tokenizer.NextToken(), TXMLTokenKind::EndOfInput) << doc;
        EXPECT_TRUE(tokenizer.TokenCut()) << doc;
        EXPECT_EQ(tokenizer.RawToken(), doc);
        // The cut token comes out once; the next call must report the end, or a reading loop would
        // not finish.
        EXPECT_EQ(tokenizer.NextToken(), TXMLTokenKind::EndOfInput) << doc;
    }
}

TEST(ECXMLTokenizer, BufferRefillsAtLineStartsGiveTheSameTokens)
{
    // Lines of 90 to 110 bytes: with every buffer size the refills land inside tags, texts and
    // attributes somewhere, and a text may run over several lines.
    std::string doc = "<feed>\n";
    for (int i = 0; doc.size() < 9000; ++i) {
        std::string line = "<entry n=\"" + std::to_string(i) + "\" title='t " + std::to_string(i * 7) + "'>";
        line += std::string(static_cast<std::size_t>(40 + i % 21), static_cast<char>('a' + i % 26));
        line += (i % 5 == 0) ? "\n  more text of the same entry\n" : "";
        line += "</entry>";
        // Pads short lines to 90 bytes. The size is made signed first, because an unsigned
        // subtraction would wrap for longer lines.
        doc += line + std::string(static_cast<std::size_t>(std::max<int>(0, 90 - static_cast<int>(line.size()))), ' ') + "\n";
    }
    doc += "</feed>\n";

    const Tokens whole = largeTokens(doc);
    ASSERT_GT(whole.size(), 250u);
    // The lines of the document all fit the smallest buffer, as a longer one would be an error.
    for (std::size_t size : {256u, 300u, 512u, 1000u, 4096u})
        EXPECT_EQ(tokens(doc, size), whole) << "buffer " << size;
}

TEST(ECXMLTokenizer, LineLongerThanTheBufferIsAnError)
{
    const std::string doc = "<a>\n<b>" + std::string(5000, 'x') + "</b>\n</a>";
    std::istringstream in(doc);
    TXMLTokenizer tokenizer(in);
    EXPECT_EQ(tokenizer.NextToken(), TXMLTokenKind::StartTag);
    try {
        while (tokenizer.NextToken() != TXMLTokenKind::EndOfInput) {
        }
        FAIL() << "no error";
    } catch (const XmlParseError &error) {
        EXPECT_EQ(error.message(), "Line too long");
        EXPECT_EQ(error.line(), 2);
        EXPECT_STREQ(error.what(), "Line too long on line 2");
    }
}

} // namespace
