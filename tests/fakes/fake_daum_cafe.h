#pragma once
// The Daum Cafe open API for tests, served on the Daum API host beside its token endpoint:
//
//   GET  /cafe/v1/favorite_cafes.json                {"cafe":[{"cafeCode","name",...}]}
//   GET  /cafe/v1/boards/{cafeCode}.json             {"board":[{"boardId","name",...}]}
//   GET  /cafe/v1/alimis.json                        {"alimiBbs":{"item":[...]},"alimiUser":{"item":[...]}}
//   GET  /cafe/v1/recent_articles/{cafeCode}.json    {"article":[...]}, every board of the cafe, newest first
//   GET  /cafe/v1/articles/{cafeCode}/{boardId}.json {"article":[...]}, that board, newest first
//   POST /cafe/v1/write_article/{cafeCode}/_memo.json form field "content"; {"articleId":N,...}
//
// Articles carry "articleId", "boardId", "name" (the title), "commentCount", "viewCount",
// "regDateTime" (milliseconds) and "userName" {"value": nickname}. Notification texts come as the
// service writes them: HTML markup and escaped line breaks included.
//
// Every Cafe request must carry "Authorization: Bearer <token>" with the access token the token
// endpoint handed out last, or one given to acceptToken(); any other gets 401 and is counted.
// A cafe or board that was never added has no routes (404). A memo goes onto the cafe's "_memo"
// board as a new article; a cafe without that board answers 200 without "articleId".
//
//     FakeDaumToken daum(...);
//     FakeDaumCafe cafe(daum);
//     cafe.addCafe({"travel", "여행을 좋아하는 사람들"});
//     cafe.addBoard({"travel", "AbCd", "자유게시판"});
//     ... client reads daum.baseUrl() + "/cafe/v1/boards/travel.json" ...

#include "fake_oauth.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FakeDaumCafe {
public:
    struct Cafe {
        std::string code;
        std::string name;
        bool favorite = true; // listed by favorite_cafes.json
        std::string account = {}; // whose favourite it is; empty: every account's
    };
    struct Board {
        std::string cafeCode;
        std::string id;
        std::string name;
    };
    struct Article {
        std::string cafeCode;
        std::string boardId;
        std::int64_t id = 0;
        std::string title;
        std::string writer;
        std::int64_t regDateTime = 0; // milliseconds
        int comments = 0;
        int views = 0;
    };
    struct BoardAlimi {
        std::string cafeCode;
        std::string boardId;
        std::int64_t articleId = 0;
        std::string title; // "articleTitle", as the service sends it
        std::string type;  // "alimType"
        std::string account = {}; // whose notification it is; empty: every account's
    };
    struct UserAlimi {
        std::string cafeCode;
        std::string text; // "alimDesc"
        std::string type;
        std::string account = {};
    };
    struct Memo {
        std::string cafeCode;
        std::string body; // as it came
        std::string contentType;
        std::string content; // the decoded "content" field
    };

    // Serves the Cafe paths on the token endpoint's server.
    explicit FakeDaumCafe(FakeTokenEndpoint &server);
    FakeDaumCafe(const FakeDaumCafe &) = delete;
    FakeDaumCafe &operator=(const FakeDaumCafe &) = delete;

    FakeTokenEndpoint &server() { return server_; }

    void acceptToken(std::string token);
    // Tells the account a token was granted by (FakeDaumPages::accountOf): the favourites and the
    // notifications are then answered per account. Without it every request is everyone's.
    void setAccountOfToken(std::function<std::string(const std::string &)> accountOf);

    void addCafe(Cafe cafe);
    void addBoard(Board board);
    void addArticle(Article article);
    void addBoardAlimi(BoardAlimi alimi);
    void addUserAlimi(UserAlimi alimi);
    void clearAlimis();
    // Registers every Cafe route again, replacing the replies scripted on the server meanwhile.
    void serve();

    // A whole community: many cafes (most of them favourites) with Korean names, several boards
    // each (one-line memo boards among them, and board ids that recur in other cafes), articles on
    // every board, and notifications with markup in their texts.
    void populate();

    std::vector<Cafe> cafes() const;
    std::vector<Board> boards() const;
    std::vector<Article> articles() const;
    std::vector<Memo> memos() const;
    // Cafe requests turned away for their token.
    int rejected() const;

    // The paths, for scripting other replies on the server.
    static std::string boardsPath(const std::string &cafeCode);
    static std::string recentPath(const std::string &cafeCode);
    static std::string articlesPath(const std::string &cafeCode, const std::string &boardId);
    static std::string memoPath(const std::string &cafeCode);
    static constexpr const char *FavoritesPath = "/cafe/v1/favorite_cafes.json";
    static constexpr const char *AlimisPath = "/cafe/v1/alimis.json";

private:
    void serveCafe(const std::string &cafeCode);
    void serveBoard(const std::string &cafeCode, const std::string &boardId);
    bool authorised(const RecordedRequest &request);
    // Whether an item of the account is the requester's (an item of no account is everyone's).
    bool mine(const RecordedRequest &request, const std::string &account) const;
    FakeReply favorites(const RecordedRequest &request);
    FakeReply boardsOf(const RecordedRequest &request, const std::string &cafeCode);
    FakeReply recentOf(const RecordedRequest &request, const std::string &cafeCode);
    FakeReply articlesOf(const RecordedRequest &request, const std::string &cafeCode, const std::string &boardId);
    FakeReply alimis(const RecordedRequest &request);
    FakeReply writeMemo(const RecordedRequest &request, const std::string &cafeCode);

    FakeTokenEndpoint &server_;
    mutable std::mutex mutex_;
    std::set<std::string> tokens_;
    std::function<std::string(const std::string &)> accountOf_;
    std::vector<Cafe> cafes_;
    std::vector<Board> boards_;
    std::vector<Article> articles_;
    std::vector<BoardAlimi> boardAlimis_;
    std::vector<UserAlimi> userAlimis_;
    std::vector<Memo> memos_;
    int rejected_ = 0;
    std::int64_t nextArticleId_ = 9000;
};
