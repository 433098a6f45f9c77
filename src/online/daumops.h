#pragma once
// The Daum Cafe operations of the web-services client: the user's favourite cafes, the boards of
// a cafe, the user's Daum notifications ("alimi"), the recent articles of a cafe, the articles of
// one board, and the one-line memo post. They fill the Daum lists of the data store (CafeList,
// BoardList, AlimiList, ArticleList, MemoBoardList, in the client's state) and tell the main window
// by a posted message when each read is done.
//
// Every operation follows the client's frame: record the code and the arguments (so that a
// token refresh can run it again), check the Daum token, send the request (the reply is saved in
// "daum.txt" for other readers), and on status 200 read the reply and post the completion message;
// in every case the connection window is closed (hidden) at the end.
//
// A reply is read whole before any list changes: a reply that is no JSON object, or lacks a field
// the read needs, raises TDaumReplyError and leaves every list as it was, so the next poll starts
// from consistent lists. Boards are looked up within their own cafe (a board id is unique only
// there).

#include "core/records.h"
#include "online/navigate.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// The reply file of every Daum operation, in the data folder.
inline constexpr const char *DaumReplyFile = "daum.txt";

// The texts the memo post shows, titled with the product name.
inline constexpr const char *MemoWrittenText = "한줄쓰기가 완료되었습니다.";
inline constexpr const char *MemoFailedText = "한줄쓰기가 실패하였습니다.";

// The id of a cafe's one-line memo board.
inline constexpr const char *MemoBoardId = "_memo";

// A Daum reply that cannot be read: no JSON object, or a field missing or of the wrong kind.
class TDaumReplyError : public std::runtime_error {
public:
    explicit TDaumReplyError(const std::string &detail);
    const std::string &Detail() const { return detail_; }

private:
    std::string detail_;
};

// ---- routines over the shared lists ----

// The first cafe of CafeList with this code (compared as the record stores it, cut to its width);
// null when there is none.
TCafeRec *FindCafe(const TDaumLists &lists, std::string_view cafeCode);
// The first board of BoardList with this id in this cafe; null when the cafe has none. A board of
// the same id in another cafe never counts.
TBoardRec *FindBoard(const TDaumLists &lists, std::string_view cafeCode, std::string_view boardId);
// Adds the article to ArticleList unless an article with the same ArticleId on the same board (cafe
// code and board id) is already there. True when added.
bool AddArticle(TDaumLists &lists, TArticleRec article);
// True when the list holds an article with this article id on the board of this id in this cafe.
bool IsArticleKnown(std::string_view cafeCode, std::string_view boardId, std::int32_t articleId,
                    const RecordList<TArticleRec> &articles);

// The short label of a notification kind ("REPLY" -> "답글", ...); empty for a kind not listed.
std::string AlimTypeLabel(std::string_view alimType);

// The registration time of an article: 1970-01-01 09:00:00 plus the milliseconds, as a day count.
double ArticleRegTime(std::int64_t regDateTimeMs);

// The notification reply with its texts cleaned: every string value loses its line breaks (line
// feeds, carriage returns and the two characters backslash and "n") and its markup (from a "<" up
// to and including the next ">"; a "<" without a ">" after it stays, and so does a ">" before any
// "<"). The reply is parsed first, so markup or escapes never reach across values or break the
// JSON. Returns the cleaned reply as JSON text, members in their order. Throws TDaumReplyError when
// the reply is no JSON.
std::string CleanAlimiJson(std::string_view reply);
// The cleaning of one text value.
std::string CleanAlimiText(std::string_view text);

// The record of one article element of a reply, on the given board (its cafe code and board id).
// Throws TDaumReplyError for a missing or unreadable field.
TArticleRec ReadArticle(const nlohmann::json &element, std::string_view cafeCode, std::string_view boardId);

// The memo body: "content=" and the trimmed text form-encoded (letters, digits and "-._~" pass, a
// blank becomes "+", every other byte "%" and two lowercase hexadecimal digits), then CR LF.
std::string MemoBody(std::string_view text);

// ---- the operations ----

// What an account switch needs from the connection window: the window's own Daum sign-in.
struct TDaumSignInSteps {
    // Makes the account at this index of the window's account list current, as picking it there
    // does (the account and its password).
    std::function<void(int accountIndex)> SelectAccount;
    // The reconnect button: logs out of Daum, then opens the authorize page after a while.
    std::function<void()> Reconnect;
    std::function<void()> DisableReconnect;
    // From now on the authorize page is answered with the grant shortcut.
    std::function<void()> UseGrantShortcut;
};

// The Daum operations of the web-services client, as the main window starts them. Each ends with
// its completion message to the main window.
class DaumClientOps {
public:
    virtual ~DaumClientOps() = default;
    virtual void ReadFavoriteCafes() = 0;
    virtual void ReadBoards(int cafeIndex) = 0;
    virtual void ReadAlimis() = 0;
    virtual void ReadRecentArticles(int cafeIndex) = 0;
    virtual void ReadBoardArticles(int cafeIndex, int boardIndex) = 0;
    virtual void SwitchDaumAccount(int accountIndex) = 0;
};

class TDaumCafeOps : public DaumClientOps {
public:
    // Registers the six operations (codes 21 to 26) with the client, each running again with the
    // arguments the client keeps. The client must outlive this object.
    explicit TDaumCafeOps(TNavigateClient &client);
    // Takes the registrations back.
    ~TDaumCafeOps() override;
    TDaumCafeOps(const TDaumCafeOps &) = delete;
    TDaumCafeOps &operator=(const TDaumCafeOps &) = delete;

    TDaumSignInSteps SignIn;

    // GET /cafe/v1/favorite_cafes.json, array "cafe": each cafe not yet in CafeList is appended with
    // its code and name; every listed cafe gets Favorite (a known cafe keeps its stored name). Then
    // WM_NEXT_STAGE is posted: the main window's stage sequencer moves on.
    void ReadFavoriteCafes() override;
    // GET /cafe/v1/boards/{cafeCode}.json of the cafe at the index, array "board" (when present):
    // every board is appended to BoardList for that cafe (a second read lists the boards again);
    // a "_memo" board adds "cafe code=board name(cafe name)" to MemoBoardList. WM_BOARDS_READ.
    void ReadBoards(int cafeIndex) override;
    // GET /cafe/v1/alimis.json: the cleaned reply's "alimiBbs" and "alimiUser" items (each when
    // present) replace AlimiList. WM_ALIMIS_READ.
    void ReadAlimis() override;
    // GET /cafe/v1/recent_articles/{cafeCode}.json of the cafe at the index, array "article" (when
    // present): each article goes on its board of that cafe, a board not yet listed being appended
    // under the cafe's name; AddArticle. WM_RECENT_ARTICLES_READ.
    void ReadRecentArticles(int cafeIndex) override;
    // GET /cafe/v1/articles/{cafeCode}/{boardId}.json of the cafe and board at the indexes (the
    // board must be one of that cafe), array "article" (when present): every article not yet known
    // on that board is added. WM_ARTICLES_READ with the board index.
    void ReadBoardArticles(int cafeIndex, int boardIndex) override;
    // POST /cafe/v1/write_article/{cafeCode}/_memo.json with MemoBody(text). On status 200 the
    // product-titled box tells whether the reply carries "articleId" (written) or not (failed).
    // WM_MEMO_WRITTEN is posted whatever the status was, once the request went through.
    void WriteMemo(const std::string &cafeCode, const std::string &text);

    // Signs in the Daum account at the index of the account list: the account is made current in
    // the connection window, its reconnect runs, then, with the reconnect button disabled and the
    // grant shortcut on, once more. The new tokens and the following WM_NEXT_STAGE come from the
    // sign-in. Throws std::logic_error when no connection window gave its steps.
    void SwitchDaumAccount(int accountIndex) override;

private:
    TDaumLists &lists() const;
    nlohmann::json ReadReply() const;

    TNavigateClient &client_;
};
