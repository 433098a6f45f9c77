/*
 * Finds and frees the Daum records, reads the CP949 text files that go with them, and converts
 * typed numbers and record ids. LoadBoardSelection ties much of this together: it reads the file,
 * splits each line with ExtractToken, names the entries through the look-ups and fills the
 * selection that IsBoardSelected later searches. Text is UTF-8 once read, so cutting steps over
 * whole characters. A missing file is a normal case, while one that exists but cannot be read
 * throws.
 */
#include "core/records.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

void TDaumLists::Clear()
{
    FreeListItems(CafeList);
    FreeListItems(BoardList);
    FreeListItems(ArticleList);
    FreeListItems(AlimiList);
    FreeListItems(SelectionList);
    MemoBoardList.clear();
}

namespace {

// Length of the UTF-8 character starting at s[i] (1 for a stray byte), never past the end.
std::size_t charLength(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    if (c >= 0xC0 && c < 0xE0) len = 2;
    else if (c >= 0xE0 && c < 0xF0) len = 3;
    else if (c >= 0xF0 && c < 0xF8) len = 4;
    // A character cut off by the end of the text yields just the bytes that are left.
    return std::min(len, s.size() - i);
}


// Reads a CP949 text file into UTF-8. False when the file does not exist; an existing file that
// cannot be read is an error.
bool readTextFile(const std::string &fileName, std::string &content)
{
    std::error_code ec;
    const auto st = std::filesystem::status(fileName, ec);
    if (st.type() == std::filesystem::file_type::not_found)
        return false;
    std::ifstream in(fileName, std::ios::binary);
    std::string bytes;
    if (in)
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Opening a directory can succeed on some systems, so that case is tested apart from a failed
    // open.
    if (!in.is_open() || in.bad() || std::filesystem::is_directory(st))
        throw std::runtime_error("파일을 읽을 수 없습니다: " + fileName);
    content = text::fromCp949(bytes);
    return true;
}

} // namespace

std::string_view TrimBlanks(std::string_view s)
{
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

void ExtractToken(std::string_view delimiters, std::string &text, std::string &token)
{
    std::size_t cut = std::string::npos;
    std::size_t delimiterCount = 0;
    // The loop runs on after a hit to count all the delimiters, since that count decides how much
    // is skipped. With ",|" and "a|b, c" the comma is listed first and wins: the token is "a|b",
    // the comma and the blank are skipped, and "c" remains.
    for (std::size_t i = 0; i < delimiters.size(); ++delimiterCount) {
        const std::size_t len = charLength(delimiters, i);
        if (cut == std::string::npos)
            cut = text.find(delimiters.substr(i, len));
        i += len;
    }
    if (cut == std::string::npos) {
        token = std::move(text);
        text.clear();
        return;
    }
    std::size_t restStart = cut;
    for (std::size_t k = 0; k < delimiterCount && restStart < text.size(); ++k)
        restStart += charLength(text, restStart);
    // Copied before text is overwritten, because the trimmed view points into it.
    std::string rest(TrimBlanks(std::string_view(text).substr(restStart)));
    token = text.substr(0, cut);
    text = std::move(rest);
}

std::string CleanNumber(std::string_view text)
{
    std::string s(text);
    if (const auto p = s.find("원"); p != std::string::npos)
        s.erase(p, std::string_view("원").size());
    if (const auto p = s.find('-'); p != std::string::npos)
        s.erase(p, 1);
    // Tested before the filter: "원" or "-" alone gives "0", but "abc" passes and ends as an empty
    // result.
    if (s.empty())
        return "0";
    std::string digits;
    for (const char c : s)
        if ((c >= '0' && c <= '9') || c == '.')
            digits.push_back(c);
    return digits;
}

bool RecordIdNumber(std::string_view id, std::string_view prefix, long long &number)
{
    std::string s(id);
    if (const auto p = s.find(prefix); p != std::string::npos)
        s.erase(p, prefix.size());
    if (s.empty())
        return false;
    // The number must reach the end of the rest: with prefix "S", "S00042" gives 42, while "S42x"
    // is refused although number has already been set to 42.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), number);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string FormatRecordId(std::string_view prefix, long long number)
{
    // The range check also keeps the text within the buffer: five digits and the closing zero.
    if (number < 0 || number > 99999)
        throw RecordIdError("새 번호를 만들 수 없습니다: \"" + std::string(prefix) + "\" 번호 00000~99999를 모두 썼습니다.");
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05lld", number);
    return std::string(prefix) + digits;
}

std::string ReadJoinedLines(const std::string &fileName)
{
    std::string content;
    if (!readTextFile(fileName, content))
        return {};
    std::string joined;
    bool first = true;
    for (const auto &line : text::splitLines(content)) {
        // A flag, not a test for empty text, so that an empty first line still gets its separator.
        if (!first)
            joined += ", ";
        joined += line;
        first = false;
    }
    return joined;
}

TCafeRec *LookupCafe(const TDaumLists &lists, std::string_view cafeCode, std::string *name)
{
    for (const auto &cafe : lists.CafeList) {
        if (cafe->CafeCode == cafeCode) {
            if (name)
                *name = cafe->Name.str();
            return cafe.get();
        }
    }
    return nullptr;
}

// Ids can repeat across cafes, so this may return another cafe's board; use the overload with a
// cafe code where the cafe is known.
TBoardRec *LookupBoard(const TDaumLists &lists, std::string_view boardId, std::string *name)
{
    for (const auto &board : lists.BoardList) {
        if (board->BoardId == boardId) {
            if (name)
                *name = board->Name.str();
            return board.get();
        }
    }
    return nullptr;
}

TBoardRec *LookupBoard(const TDaumLists &lists, std::string_view cafeCode, std::string_view boardId, std::string *name)
{
    for (const auto &board : lists.BoardList) {
        if (board->CafeCode == cafeCode && board->BoardId == boardId) {
            if (name)
                *name = board->Name.str();
            return board.get();
        }
    }
    return nullptr;
}

// Looks at SelectionList alone. After a load without a selection file that list is empty and the
// answer is false, so callers have to ask WatchAllBoards as well.
bool IsBoardSelected(const TDaumLists &lists, std::string_view cafeCode, std::string_view boardId)
{
    for (const auto &entry : lists.SelectionList) {
        if (entry->CafeCode != cafeCode && !(entry->IsBoard && entry->CafeCode.empty()))
            continue;
        if (!entry->IsBoard)
            return true;
        if (!boardId.empty() && entry->BoardId == boardId)
            return true;
    }
    return false;
}

std::string LoadBoardSelection(TDaumLists &lists, const std::string &fileName)
{
    auto &SelectionList = lists.SelectionList;
    FreeListItems(SelectionList);
    std::string names;
    std::string content;
    // If the read throws, the selection is already empty and WatchAllBoards keeps its earlier
    // value.
    lists.WatchAllBoards = !readTextFile(fileName, content);
    for (auto &line : text::splitLines(content)) {
        // Leaves the id in line: "1|abc" gives kind "1" and id "abc". A line without "|" goes
        // wholly into kind and is skipped for its empty id.
        const std::string kind = ExtractToken("|", line);
        const std::string &id = line;
        if (id.empty())
            continue;
        auto entry = std::make_unique<TSelectionEntry>();
        // The look-ups leave name alone when they find nothing, so the id is shown instead.
        std::string name = id;
        if (kind == "1") {
            LookupBoard(lists, id, &name);
            entry->IsBoard = true;
            entry->BoardId = id;
        } else {
            LookupCafe(lists, id, &name);
            entry->CafeCode = id;
        }
        // Asks the list before this entry joins it, so the first name gets no comma.
        if (!SelectionList.empty())
            names += ", ";
        SelectionList.push_back(std::move(entry));
        names += name;
    }
    return lists.WatchAllBoards ? std::string("전체") : names;
}
