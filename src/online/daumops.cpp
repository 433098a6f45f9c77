/*
 * Runs the Daum Cafe requests and turns their JSON replies into records of the shared lists. An
 * operation begins on the client, sends its request, and on success parses the reply through the
 * field helpers into local containers; the lists are changed only after that, so an exception from
 * a bad field cannot leave half a reply in them. The constructor registers a replay for each
 * request, and the replays take their arguments from the client's own fields, which is why a
 * method with arguments stores them there before it begins. Cafes and boards are chosen by list
 * index, so their codes are copied out before the request goes out. An account switch sends
 * nothing itself and only drives the steps held in SignIn.
 */
#include "online/daumops.h"

#include "core/appstate.h"
#include "core/messageids.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using json = nlohmann::json;

namespace {

// ---- reading reply fields ----

std::string quoted(const char *key)
{
    return std::string("\"") + key + "\"";
}

// The result refers into the parsed reply, so the reply must outlive it. A key that is present
// with a null value passes here; the typed readers built on this one decide what null means to
// them. A value that is no object gets its own message, apart from that of a missing key.
const json &member(const json &object, const char *key)
{
    if (!object.is_object()) throw TDaumReplyError("an element holding " + quoted(key) + " is no JSON object");
    const auto it = object.find(key);
    if (it == object.end()) throw TDaumReplyError("no " + quoted(key) + " in the reply");
    return *it;
}

// A text field; a number is taken as its decimal text and null as empty.
std::string textField(const json &object, const char *key)
{
    const json &v = member(object, key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    // The number's JSON text is used, so an id sent as 123 and one sent as "123" give the same
    // string. Booleans, arrays and objects fall through to the exception.
    if (v.is_number()) return v.dump();
    throw TDaumReplyError(quoted(key) + " is no text");
}

// A whole number: an integer, a number with a fraction (rounded half to even) or a decimal text.
std::int64_t integerField(const json &object, const char *key)
{
    // Beyond any moment the day counts can hold, and far beyond any id or count.
    constexpr double Limit = 1e17;
    const json &v = member(object, key);
    // Unsigned values must be tested first: the library also counts them as integers, and reading
    // one above the signed 64-bit range as std::int64_t would turn it negative and could slip past
    // the range check below.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(Limit)) throw TDaumReplyError(quoted(key) + " is out of range");
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i > Limit || i < -Limit) throw TDaumReplyError(quoted(key) + " is out of range");
        return i;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range is checked before rounding, so the rounded value is sure to fit 64 bits. NaN
        // needs the separate test because every comparison with it is false.
        if (!std::isfinite(d) || std::fabs(d) > Limit) throw TDaumReplyError(quoted(key) + " is out of range");
        return dt::roundToInt(d);
    }
    if (v.is_string()) {
        const std::string_view s = TrimBlanks(v.get_ref<const std::string &>());
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // The parse has to reach the end of the text: "12a" stops at the "a" and "1.5" at the dot,
        // and both are refused. A leading plus sign is refused too, as from_chars does not accept
        // one.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n > Limit || n < -Limit)
            throw TDaumReplyError(quoted(key) + " is no number");
        return n;
    }
    throw TDaumReplyError(quoted(key) + " is no number");
}

// Refuses a value that does not fit instead of cutting it: 3000000000 passes integerField but
// throws here, since the largest 32-bit value is 2147483647.
std::int32_t int32Field(const json &object, const char *key)
{
    const std::int64_t n = integerField(object, key);
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        throw TDaumReplyError(quoted(key) + " is out of range");
    return static_cast<std::int32_t>(n);
}

// The strict counterpart of optionalArray: a missing key or a null throws here, so it is meant for
// arrays a reply cannot do without.
const json &arrayField(const json &object, const char *key)
{
    const json &v = member(object, key);
    if (!v.is_array()) throw TDaumReplyError(quoted(key) + " is no array");
    return v;
}

// The array of a key whose absence (or null) simply means nothing to read.
const json *optionalArray(const json &object, const char *key)
{
    // No check that the value is an object is made here; the callers pass the reply itself, which
    // ReadReply has already checked.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    if (!it->is_array()) throw TDaumReplyError(quoted(key) + " is no array");
    // Points at the element inside the reply, so it holds only as long as the reply lives and is
    // not changed.
    return &*it;
}

// An empty object is returned as present, not as null. ReadAlimis then asks it for "item" with
// arrayField, so a section that is there must also carry its array.
const json *optionalObject(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    if (!it->is_object()) throw TDaumReplyError(quoted(key) + " is no JSON object");
    return &*it;
}

// Walks the value depth first and rewrites the strings in place; iterating over an object gives
// its values, so member names stay as they are. It is a template because ReadAlimis cleans a plain
// json and CleanAlimiJson an ordered_json.
template <class Json>
void cleanValues(Json &value)
{
    if (value.is_string()) {
        value = CleanAlimiText(value.template get_ref<const std::string &>());
    } else if (value.is_structured()) {
        for (auto &child : value) cleanValues(child);
    }
}

// ---- the notification kinds ----

struct AlimType {
    // The kind as the reply spells it in "alimType"; Label is the text put into a record's
    // TypeLabel.
    FixedString<20> Key;
    FixedString<20> Label;
};

// The table is built on the first call and shared by reference afterwards.
const std::array<AlimType, 9> &alimTypes()
{
    // Keys are compared whole, so "LEVEL_UP" never catches "LEVEL_UP_ADMIN" and the order of the
    // rows does not matter. Two kinds share the label "승인", so a label cannot be turned back into
    // its kind.
    static const std::array<AlimType, 9> table = {{
        {FixedString<20>("REPLY"), FixedString<20>("답글")},
        {FixedString<20>("COMMENT"), FixedString<20>("댓글")},
        {FixedString<20>("QA_CHOSEN"), FixedString<20>("채택")},
        {FixedString<20>("QA_ANSWER"), FixedString<20>("답변")},
        {FixedString<20>("LEVEL_UP_ADMIN"), FixedString<20>("승인")},
        {FixedString<20>("LEVEL_UP"), FixedString<20>("등업")},
        {FixedString<20>("LEVEL_CHANGED"), FixedString<20>("강등")},
        {FixedString<20>("ACCEPT_JOIN"), FixedString<20>("승인")},
        {FixedString<20>("DISMISS_ADMIN"), FixedString<20>("해제")},
    }};
    return table;
}

// ---- list positions ----

const TCafeRec &cafeAt(const TDaumLists &lists, int index)
{
    // The index may be out of date by the time a replay uses it, so it is checked on each call.
    // The sign is tested first because a negative int turns into a huge number in the cast.
    const auto &CafeList = lists.CafeList;
    if (index < 0 || static_cast<std::size_t>(index) >= CafeList.size())
        throw std::out_of_range("no cafe at index " + std::to_string(index) + " of the cafe list");
    // The record is held by pointer, so the reference stays good when the list grows, but not when
    // this cafe is removed.
    return *CafeList[static_cast<std::size_t>(index)];
}

// The index counts through the boards of every cafe together, not within one cafe;
// ReadBoardArticles checks the owner separately.
const TBoardRec &boardAt(const TDaumLists &lists, int index)
{
    const auto &BoardList = lists.BoardList;
    if (index < 0 || static_cast<std::size_t>(index) >= BoardList.size())
        throw std::out_of_range("no board at index " + std::to_string(index) + " of the board list");
    return *BoardList[static_cast<std::size_t>(index)];
}

} // namespace

// what() gives the whole Korean sentence with the detail at its end, while Detail() gives the bare
// detail.
TDaumReplyError::TDaumReplyError(const std::string &detail)
    : std::runtime_error("다음카페 응답을 읽을 수 없습니다: " + detail), detail_(detail)
{
}

// ---- routines over the shared lists ----

TCafeRec *FindCafe(const TDaumLists &lists, std::string_view cafeCode)
{
    return LookupCafe(lists, FixedString<20>(cafeCode).str());
}

TBoardRec *FindBoard(const TDaumLists &lists, std::string_view cafeCode, std::string_view boardId)
{
    return LookupBoard(lists, FixedString<20>(cafeCode).str(), FixedString<20>(boardId).str());
}

bool IsArticleKnown(std::string_view cafeCode, std::string_view boardId, std::int32_t articleId,
                    const RecordList<TArticleRec> &articles)
{
    // The arguments are narrowed to the width of the record fields first; otherwise an over-long
    // code would never equal its stored, cut form and the same article would be added again.
    const FixedString<20> cafe(cafeCode);
    const FixedString<20> board(boardId);
    return std::any_of(articles.begin(), articles.end(), [&](const auto &a) {
        return a->ArticleId == articleId && a->BoardId == board && a->CafeCode == cafe;
    });
}

// A known article is dropped, not merged: the stored record keeps its old title and counts even if
// the new one carries later numbers. The check reads the article before it is moved into the list.
bool AddArticle(TDaumLists &lists, TArticleRec article)
{
    if (IsArticleKnown(article.CafeCode, article.BoardId, article.ArticleId, lists.ArticleList)) return false;
    lists.ArticleList.push_back(std::make_unique<TArticleRec>(std::move(article)));
    return true;
}

// An unknown kind gives an empty label instead of an exception, so one new kind in a reply does
// not lose the whole notification list.
std::string AlimTypeLabel(std::string_view alimType)
{
    for (const AlimType &t : alimTypes())
        if (t.Key == alimType) return t.Label.str();
    return {};
}

double ArticleRegTime(std::int64_t regDateTimeMs)
{
    // Far enough to reach either end of the calendar, near enough to never overflow.
    constexpr std::int64_t Reach = 10000LL * 366 * dt::MSecsPerDay;
    // Midnight UTC of the Unix epoch is 09:00 in Korea, so milliseconds counted from the epoch
    // come out as Korean wall-clock time whatever zone the machine is in. For example 0 gives
    // 1970-01-01 09:00 and 86400000 the same hour one day later.
    static const double base = *dt::encode({1970, 1, 1, 9, 0, 0, 0});
    // integerField lets through values up to 1e17, far more than the calendar holds, so the count
    // is cut to the reach on either side before the addition.
    return dt::addMilliseconds(base, std::clamp(regDateTimeMs, -Reach, Reach));
}

// Breaks are removed without putting a blank in their place, so the words on both sides join: "a",
// a line feed and "b" become "ab".
std::string CleanAlimiText(std::string_view text)
{
    std::string s(text);
    // Line breaks: the two characters backslash and "n", and the line break characters themselves.
    for (std::size_t at = s.find("\\n"); at != std::string::npos; at = s.find("\\n", at)) s.erase(at, 2);
    std::erase_if(s, [](char c) { return c == '\n' || c == '\r'; });
    // Markup: from the first "<" through the first ">" after it, again and again.
    for (;;) {
        // Each pass cuts one stretch and starts again from the beginning: "a<b>c</b>d" becomes
        // "ac</b>d" and then "acd". The cut starts at the first "<", so "a<b<c>d" becomes "ad".
        // Every pass shortens the text, and a "<" with no ">" after it ends the loop.
        const std::size_t open = s.find('<');
        if (open == std::string::npos) break;
        const std::size_t close = s.find('>', open + 1);
        if (close == std::string::npos) break;
        s.erase(open, close - open + 1);
    }
    return s;
}

std::string CleanAlimiJson(std::string_view reply)
{
    // ordered_json keeps the members in the order of the reply, where plain json would sort them.
    // With exceptions switched off, bad text comes back as a discarded value.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(reply, nullptr, false);
    if (j.is_discarded()) throw TDaumReplyError("the notification reply is no JSON");
    cleanValues(j);
    // Compact output without line breaks. The replace handler puts a substitute character where a
    // string is not valid UTF-8; the default handler would throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Every field read here is required, and the first one missing throws before a record is returned.
// The cafe and board come from the caller, not from the element, because the list of a single
// board is read with the board already known.
TArticleRec ReadArticle(const json &element, std::string_view cafeCode, std::string_view boardId)
{
    if (!element.is_object()) throw TDaumReplyError("an article is no JSON object");
    TArticleRec a;
    a.ArticleId = int32Field(element, "articleId");
    a.CommentCount = int32Field(element, "commentCount");
    a.ViewCount = int32Field(element, "viewCount");
    a.Title = textField(element, "name");
    // The writer's name sits one level deeper, as "value" inside the object "userName".
    a.Writer = textField(member(element, "userName"), "value");
    a.RegTime = ArticleRegTime(integerField(element, "regDateTime"));
    a.CafeCode = cafeCode;
    a.BoardId = boardId;
    return a;
}

std::string MemoBody(std::string_view text)
{
    std::string encoded = EncodeFormValue(TrimBlanks(text));
    // Only the two digits after each percent sign are lowered, so letters of the text itself keep
    // their case: "A가" is encoded as "A%EA%B0%80" and ends as "A%ea%b0%80".
    for (std::size_t at = encoded.find('%'); at != std::string::npos; at = encoded.find('%', at + 1))
        for (std::size_t k = at + 1; k <= at + 2 && k < encoded.size(); ++k)
            if (encoded[k] >= 'A' && encoded[k] <= 'F') encoded[k] = static_cast<char>(encoded[k] - 'A' + 'a');
    return "content=" + encoded + "\r\n";
}

// ---- the operations ----

TDaumCafeOps::TDaumCafeOps(TNavigateClient &client) : client_(client)
{
    // The callbacks hold this object's address, which is why the class cannot be copied and the
    // destructor has to take them back. The client's fields are read when a replay runs, not at
    // registration.
    client_.RegisterOperation(opReadFavoriteCafes, [this] { ReadFavoriteCafes(); });
    client_.RegisterOperation(opReadBoards, [this] { ReadBoards(client_.CafeIndex); });
    client_.RegisterOperation(opReadAlimis, [this] { ReadAlimis(); });
    client_.RegisterOperation(opReadRecentArticles, [this] { ReadRecentArticles(client_.CafeIndex); });
    client_.RegisterOperation(opReadBoardArticles,
                              [this] { ReadBoardArticles(client_.CafeIndex, client_.BoardIndex); });
    client_.RegisterOperation(opWriteMemo, [this] {
        // Copied first, because WriteMemo takes references and assigns to these same two client
        // fields.
        const std::string cafeCode = client_.TargetId;
        const std::string text = client_.SubId;
        WriteMemo(cafeCode, text);
    });
}

TDaumCafeOps::~TDaumCafeOps()
{
    // Walks the codes as a range, so the Daum operation codes must stay consecutive, from
    // opReadFavoriteCafes up to opWriteMemo.
    for (std::uint8_t op = opReadFavoriteCafes; op <= opWriteMemo; ++op) client_.RegisterOperation(op, {});
}

TDaumLists &TDaumCafeOps::lists() const
{
    return client_.State().Data.Daum;
}

// Once this returns, the reply is known to be an object, which the optional readers rely on. An
// array at the top level is refused just like broken JSON.
json TDaumCafeOps::ReadReply() const
{
    // The reply as the client received it; its copy in the reply file is for the other readers.
    json reply = json::parse(client_.ResponseStream(), nullptr, false);
    if (reply.is_discarded()) throw TDaumReplyError("the reply is no JSON");
    if (!reply.is_object()) throw TDaumReplyError("the reply is no JSON object");
    return reply;
}

void TDaumCafeOps::ReadFavoriteCafes()
{
    if (!client_.BeginDaumOperation(opReadFavoriteCafes)) return;
    client_.SendOperationRequest(client_.IdHTTP(), 0);
    if (client_.RequestSucceeded()) {
        const json reply = ReadReply();
        // Read in full before CafeList is touched: if the third cafe lacks its name, the first two
        // must not have been added already.
        std::vector<std::pair<std::string, std::string>> listed; // code, name
        for (const json &element : arrayField(reply, "cafe"))
            listed.emplace_back(textField(element, "cafeCode"), textField(element, "name"));

        for (const auto &[code, name] : listed) {
            // Looked up again for each entry, so a code that comes twice in one reply finds the
            // cafe added a moment before.
            TCafeRec *cafe = FindCafe(lists(), code);
            if (!cafe) {
                auto added = std::make_unique<TCafeRec>();
                added->CafeCode = code;
                added->Name = name;
                // The plain pointer is taken before the move; moving the owner into the list does
                // not move the cafe itself.
                cafe = added.get();
                lists().CafeList.push_back(std::move(added));
            }
            // The flag is only ever set here; a cafe that has dropped out of the reply keeps it.
            cafe->Favorite = true;
        }
        // The stage sequencer moves on to the next stage.
        client_.PostCompletion();
    }
    client_.CloseWindow();
}

void TDaumCafeOps::ReadBoards(int cafeIndex)
{
    // Kept for the replay, which has no caller to give it the index.
    client_.CafeIndex = cafeIndex;
    const TCafeRec &cafe = cafeAt(lists(), cafeIndex);
    const std::string cafeCode = cafe.CafeCode.str();
    const std::string cafeName = cafe.Name.str();
    if (!client_.BeginDaumOperation(opReadBoards)) return;
    client_.SendOperationRequest(client_.IdHTTP(), 0, {{"cafeCode", cafeCode}});
    if (client_.RequestSucceeded()) {
        const json reply = ReadReply();
        RecordList<TBoardRec> boards;
        // A cafe without "board" adds nothing, yet the completion message is still posted.
        if (const json *listed = optionalArray(reply, "board")) {
            for (const json &element : *listed) {
                auto board = std::make_unique<TBoardRec>();
                board->BoardId = textField(element, "boardId");
                board->Name = textField(element, "name");
                board->CafeCode = cafeCode;
                boards.push_back(std::move(board));
            }
        }
        for (auto &board : boards) {
            // Must come before the move below, which empties the pointer. For a cafe "abc" named
            // Books with a memo board named Memo, the entry is "abc=Memo(Books)".
            if (board->BoardId == MemoBoardId)
                lists().MemoBoardList.push_back(cafeCode + "=" + board->Name.str() + "(" + cafeName + ")");
            lists().BoardList.push_back(std::move(board));
        }
        client_.PostCompletion();
    }
    client_.CloseWindow();
}

void TDaumCafeOps::ReadAlimis()
{
    if (!client_.BeginDaumOperation(opReadAlimis)) return;
    client_.SendOperationRequest(client_.IdHTTP(), 0);
    if (client_.RequestSucceeded()) {
        json reply = ReadReply();
        // Cleaned before any field is read, so codes and ids that come as strings pass through the
        // same cleaning as the titles.
        cleanValues(reply);
        RecordList<TAlimiRec> alimis;
        if (const json *bbs = optionalObject(reply, "alimiBbs")) {
            for (const json &item : arrayField(*bbs, "item")) {
                auto alimi = std::make_unique<TAlimiRec>();
                alimi->IsBoardAlert = true;
                alimi->Text = textField(item, "articleTitle");
                alimi->ArticleId = int32Field(item, "articleId");
                alimi->CafeCode = textField(item, "cafeCode");
                alimi->BoardId = textField(item, "boardId");
                alimi->TypeLabel = AlimTypeLabel(textField(item, "alimType"));
                alimis.push_back(std::move(alimi));
            }
        }
        if (const json *user = optionalObject(reply, "alimiUser")) {
            for (const json &item : arrayField(*user, "item")) {
                auto alimi = std::make_unique<TAlimiRec>();
                // These items concern the user and not an article, so the article id, board id and
                // IsBoardAlert keep the defaults of the record.
                alimi->Text = textField(item, "alimDesc");
                alimi->CafeCode = textField(item, "cafeCode");
                alimi->TypeLabel = AlimTypeLabel(textField(item, "alimType"));
                alimis.push_back(std::move(alimi));
            }
        }
        // Replaced in one step after both sections are read. A reply with neither section leaves
        // the list empty, and pointers to the old records are no longer valid.
        lists().AlimiList = std::move(alimis);
        client_.PostCompletion();
    }
    client_.CloseWindow();
}

void TDaumCafeOps::ReadRecentArticles(int cafeIndex)
{
    client_.CafeIndex = cafeIndex;
    const TCafeRec &cafe = cafeAt(lists(), cafeIndex);
    const std::string cafeCode = cafe.CafeCode.str();
    const std::string cafeName = cafe.Name.str();
    if (!client_.BeginDaumOperation(opReadRecentArticles)) return;
    client_.SendOperationRequest(client_.IdHTTP(), 0, {{"cafeCode", cafeCode}});
    if (client_.RequestSucceeded()) {
        const json reply = ReadReply();
        std::vector<TArticleRec> articles;
        if (const json *listed = optionalArray(reply, "article"))
            for (const json &element : *listed)
                articles.push_back(ReadArticle(element, cafeCode, textField(element, "boardId")));

        for (TArticleRec &article : articles) {
            // The lookup sees boards added earlier in this loop, so several articles on one
            // unlisted board add it once.
            if (!FindBoard(lists(), cafeCode, article.BoardId)) {
                // The reply does not name the board: it goes by its cafe's name until its own is read.
                auto board = std::make_unique<TBoardRec>();
                board->BoardId = article.BoardId;
                board->Name = cafeName;
                board->CafeCode = cafeCode;
                lists().BoardList.push_back(std::move(board));
            }
            // The article is moved from here, so the board lookup above has to come first. A known
            // article is dropped without notice.
            AddArticle(lists(), std::move(article));
        }
        client_.PostCompletion();
    }
    client_.CloseWindow();
}

void TDaumCafeOps::ReadBoardArticles(int cafeIndex, int boardIndex)
{
    client_.CafeIndex = cafeIndex;
    client_.BoardIndex = boardIndex;
    const std::string cafeCode = cafeAt(lists(), cafeIndex).CafeCode.str();
    const TBoardRec &board = boardAt(lists(), boardIndex);
    // BoardList mixes the boards of all cafes, so two valid indexes can still belong to different
    // cafes. That is caught before any request goes out.
    if (board.CafeCode != cafeCode)
        throw std::invalid_argument("the board at index " + std::to_string(boardIndex) + " is not a board of the cafe " +
                                    cafeCode);
    const std::string boardId = board.BoardId.str();
    if (!client_.BeginDaumOperation(opReadBoardArticles)) return;
    client_.SendOperationRequest(client_.IdHTTP(), 0, {{"cafeCode", cafeCode}, {"boardId", boardId}});
    if (client_.RequestSucceeded()) {
        const json reply = ReadReply();
        std::vector<TArticleRec> articles;
        if (const json *listed = optionalArray(reply, "article"))
            for (const json &element : *listed) articles.push_back(ReadArticle(element, cafeCode, boardId));
        // AddArticle skips the articles already known on this board.
        for (TArticleRec &article : articles) AddArticle(lists(), std::move(article));
        client_.PostCompletion(boardIndex);
    }
    client_.CloseWindow();
}

void TDaumCafeOps::WriteMemo(const std::string &cafeCode, const std::string &text)
{
    client_.TargetId = cafeCode;
    client_.SubId = text;
    if (!client_.BeginDaumOperation(opWriteMemo)) return;
    client_.SendOperationRequest(client_.IdHTTP(), 0, {{"cafeCode", cafeCode}}, MemoBody(text));
    if (client_.RequestSucceeded()) {
        // A reply that cannot be read tells nothing was written: the failure is shown, and the
        // write button still comes back with the completion message.
        const json reply = json::parse(client_.ResponseStream(), nullptr, false);
        bool written = false;
        // ReadReply is not used here because it would throw. Text that is no JSON, a reply that is
        // no object, and a missing or null "articleId" all count as not written.
        if (reply.is_object()) {
            const auto id = reply.find("articleId");
            written = id != reply.end() && !id->is_null();
        }
        MessageBox::show(ProgramTitle, written ? MemoWrittenText : MemoFailedText,
                         written ? MessageBox::Icon::Information : MessageBox::Icon::Warning, MessageBox::Buttons::Ok);
    }
    client_.PostCompletion();
    client_.CloseWindow();
}

void TDaumCafeOps::SwitchDaumAccount(int accountIndex)
{
    // The needed steps are checked together before the first one runs, so a missing one cannot
    // leave the switch half done. DisableReconnect may be absent and is simply skipped.
    if (!SignIn.SelectAccount || !SignIn.Reconnect || !SignIn.UseGrantShortcut)
        throw std::logic_error("no connection window to sign the Daum account in");
    SignIn.SelectAccount(accountIndex);
    SignIn.Reconnect();
    if (SignIn.DisableReconnect) SignIn.DisableReconnect();
    SignIn.UseGrantShortcut();
    SignIn.Reconnect();
}
