/*
 * Pins the exact text of encoded paths, form values and request headers by comparing small inputs
 * with their full expected output.
 */
#include "online/apiops.h"

#include <gtest/gtest.h>

TEST(ApiEncoding, PathSegmentsAndFormValues)
{
    // The two encodings differ in a blank (%20 against +) and in a segment that is just "." or
    // "..", which is escaped so that it cannot act as a relative path step. In "../x" the escaped
    // slash is enough.
    const struct {
        std::string text;
        std::string segment;
        std::string form;
    } cases[] = {
        {"", "", ""},
        {"abc-._~XYZ09", "abc-._~XYZ09", "abc-._~XYZ09"},
        {"me@gmail.com", "me%40gmail.com", "me%40gmail.com"},
        {"a b+c", "a%20b%2Bc", "a+b%2Bc"},
        {"../x", "..%2Fx", "..%2Fx"},
        {".", "%2E", "."},
        {"..", "%2E%2E", ".."},
        {"카페", "%EC%B9%B4%ED%8E%98", "%EC%B9%B4%ED%8E%98"},
        {"a?b#c&d=e%", "a%3Fb%23c%26d%3De%25", "a%3Fb%23c%26d%3De%25"},
        {std::string("\r\n\0", 3), "%0D%0A%00", "%0D%0A%00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EncodePathSegment(c.text), c.segment);
        EXPECT_EQ(EncodeFormValue(c.text), c.form);
    }
    // Names are encoded as well as values, and an empty value keeps its equals sign.
    EXPECT_EQ(ParamsToList({{"max results", "9 9"}, {"a", ""}}), (std::vector<std::string>{"max+results=9+9", "a="}));
}

TEST(ApiEncoding, PathPatternsTakeEveryValueAsOneSegment)
{
    EXPECT_EQ(ExpandPath("/cafe/v1/articles/{cafeCode}/{boardId}.json", {{"cafeCode", "a/b"}, {"boardId", "_memo"}}),
              "/cafe/v1/articles/a%2Fb/_memo.json");
    EXPECT_EQ(ExpandPath("/tasks/v1/users/@me/lists", {}), "/tasks/v1/users/@me/lists");
    // A placeholder without a value and a brace left open both throw instead of yielding a partial
    // path.
    EXPECT_THROW(ExpandPath("/calendar/v3/calendars/{calendar}", {{"list", "x"}}), std::logic_error);
    EXPECT_THROW(ExpandPath("/calendar/v3/calendars/{calendar", {{"calendar", "x"}}), std::logic_error);
}

TEST(ApiEncoding, AuthHeadersCarryOnlyTheOperationsOwnToken)
{
    using H = HttpHeaders;
    EXPECT_EQ(ApiAuthHeaders(opDeleteQueuedEvents, "g", "d"), (H{{"Authorization", "Bearer g"}, {"GData-Version", "3.0"}}));
    EXPECT_EQ(ApiAuthHeaders(opReadFavoriteCafes, "g", "d"), (H{{"Authorization", "Bearer d"}, {"GData-Version", "3.0"}}));
    // An operation without a token still sends the version header.
    EXPECT_EQ(ApiAuthHeaders(opNone, "g", "d"), (H{{"GData-Version", "3.0"}}));
}
