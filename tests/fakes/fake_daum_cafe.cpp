/*
 * Answers Daum Cafe requests from lists held in memory, so a test can set up cafes, boards,
 * articles and notifications and read back the memos a client posted. The add methods store an
 * item and, for cafes and boards, also register handlers on the token endpoint's server. A handler
 * checks the token first, then filters the lists by cafe, board or account and builds a JSON
 * reply. One mutex guards the lists, tokens and counters. A thread cannot lock it twice, and calls
 * into the server are made with it released.
 */
#include "fake_daum_cafe.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace {

using json = nlohmann::ordered_json;

FakeReply jsonReply(int status, const json &body)
{
    // The replace handler turns bytes that are not valid UTF-8 into the replacement character. The
    // default handler would throw from inside the request handler, and a memo can hold whatever
    // bytes a client posted.
    return {status, body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json;charset=UTF-8"};
}

json articleJson(const FakeDaumCafe::Article &a)
{
    // The double braces around value make userName an object with one key; single braces would
    // give an array of two strings.
    return {{"articleId", a.id},
            {"boardId", a.boardId},
            {"cafeCode", a.cafeCode},
            {"name", a.title},
            {"commentCount", a.comments},
            {"viewCount", a.views},
            {"regDateTime", a.regDateTime},
            {"userName", {{"value", a.writer}}},
            {"imageUrl", ""}};
}

// Newest first, as the service lists them.
std::vector<FakeDaumCafe::Article> newestFirst(std::vector<FakeDaumCafe::Article> list)
{
    // The sort is stable, so articles with the same time keep the order in which they were added.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a.regDateTime > b.regDateTime; });
    return list;
}

} // namespace

FakeDaumCafe::FakeDaumCafe(FakeTokenEndpoint &server) : server_(server)
{
    // No cafe or board is stored yet, so this registers just the favourites and notification
    // paths; the others follow from addCafe and addBoard. The handlers hold a pointer to this
    // object, so it must live as long as the server may call them.
    serve();
}

// Loops over the copies that cafes() and boards() make under the lock, so the handlers are
// registered without holding it.
void FakeDaumCafe::serve()
{
    server_.handle("GET", FavoritesPath, [this](const RecordedRequest &r) { return favorites(r); });
    server_.handle("GET", AlimisPath, [this](const RecordedRequest &r) { return alimis(r); });
    for (const Cafe &c : cafes()) serveCafe(c.code);
    for (const Board &b : boards()) serveBoard(b.cafeCode, b.id);
}

void FakeDaumCafe::serveCafe(const std::string &code)
{
    // The code is captured by value because the handlers run after the caller's string may be
    // gone.
    server_.handle("GET", boardsPath(code), [this, code](const RecordedRequest &r) { return boardsOf(r, code); });
    server_.handle("GET", recentPath(code), [this, code](const RecordedRequest &r) { return recentOf(r, code); });
    server_.handle("POST", memoPath(code), [this, code](const RecordedRequest &r) { return writeMemo(r, code); });
}

void FakeDaumCafe::serveBoard(const std::string &code, const std::string &id)
{
    server_.handle("GET", articlesPath(code, id),
                   [this, code, id](const RecordedRequest &r) { return articlesOf(r, code, id); });
}

std::string FakeDaumCafe::boardsPath(const std::string &cafeCode)
{
    return "/cafe/v1/boards/" + cafeCode + ".json";
}

std::string FakeDaumCafe::recentPath(const std::string &cafeCode)
{
    return "/cafe/v1/recent_articles/" + cafeCode + ".json";
}

std::string FakeDaumCafe::articlesPath(const std::string &cafeCode, const std::string &boardId)
{
    return "/cafe/v1/articles/" + cafeCode + "/" + boardId + ".json";
}

std::string FakeDaumCafe::memoPath(const std::string &cafeCode)
{
    return "/cafe/v1/write_article/" + cafeCode + "/_memo.json";
}

// Nothing takes a token out of the set again, so it stays good beside whatever token the endpoint
// hands out later.
void FakeDaumCafe::acceptToken(std::string token)
{
    std::lock_guard lock(mutex_);
    tokens_.insert(std::move(token));
}

// The function is called by mine() while mutex_ is held, so it must not call a method of this
// object that locks.
void FakeDaumCafe::setAccountOfToken(std::function<std::string(const std::string &)> accountOf)
{
    std::lock_guard lock(mutex_);
    accountOf_ = std::move(accountOf);
}

// Expects the caller to hold mutex_ and to have passed authorised() first, for it looks at the
// length of the header and not at its prefix. With "Bearer abc" the account function gets "abc",
// and its answer must equal the item's account exactly.
bool FakeDaumCafe::mine(const RecordedRequest &request, const std::string &account) const
{
    if (account.empty() || !accountOf_) return true;
    const std::string header = request.header("Authorization");
    const std::string prefix = "Bearer ";
    return header.size() > prefix.size() && accountOf_(header.substr(prefix.size())) == account;
}

void FakeDaumCafe::addCafe(Cafe cafe)
{
    // Copied first, because the move below may leave the code in the parameter empty. The inner
    // block then ends the lock before serveCafe calls into the server.
    const std::string code = cafe.code;
    {
        std::lock_guard lock(mutex_);
        cafes_.push_back(std::move(cafe));
    }
    serveCafe(code);
}

// A board whose cafe was not added gets its article path only, since the board list and the recent
// articles are served by the cafe's handlers.
void FakeDaumCafe::addBoard(Board board)
{
    const std::string code = board.cafeCode;
    const std::string id = board.id;
    {
        std::lock_guard lock(mutex_);
        boards_.push_back(std::move(board));
    }
    serveBoard(code, id);
}

// Registers no path. The cafe and board handlers read articles_ anew for each request, so an
// article added later shows up in the next reply.
void FakeDaumCafe::addArticle(Article article)
{
    std::lock_guard lock(mutex_);
    // Keeps the ids given to new memos above every id added by hand. Adding article 9500 moves the
    // next id from 9000 to 9501, while adding article 100 leaves it at 9000.
    nextArticleId_ = std::max(nextArticleId_, article.id + 1);
    articles_.push_back(std::move(article));
}

void FakeDaumCafe::addBoardAlimi(BoardAlimi alimi)
{
    std::lock_guard lock(mutex_);
    boardAlimis_.push_back(std::move(alimi));
}

void FakeDaumCafe::addUserAlimi(UserAlimi alimi)
{
    std::lock_guard lock(mutex_);
    userAlimis_.push_back(std::move(alimi));
}

void FakeDaumCafe::clearAlimis()
{
    std::lock_guard lock(mutex_);
    boardAlimis_.clear();
    userAlimis_.clear();
}

// Returns a copy, as the other list getters do, so a test can walk it while requests change the
// original.
std::vector<FakeDaumCafe::Cafe> FakeDaumCafe::cafes() const
{
    std::lock_guard lock(mutex_);
    return cafes_;
}

std::vector<FakeDaumCafe::Board> FakeDaumCafe::boards() const
{
    std::lock_guard lock(mutex_);
    return boards_;
}

std::vector<FakeDaumCafe::Article> FakeDaumCafe::articles() const
{
    std::lock_guard lock(mutex_);
    return articles_;
}

std::vector<FakeDaumCafe::Memo> FakeDaumCafe::memos() const
{
    std::lock_guard lock(mutex_);
    return memos_;
}

int FakeDaumCafe::rejected() const
{
    std::lock_guard lock(mutex_);
    return rejected_;
}

// Takes mutex_ itself, so a handler must call it before taking its own lock. It also counts the
// refusal, so it should run once per request.
bool FakeDaumCafe::authorised(const RecordedRequest &request)
{
    const std::string header = request.header("Authorization");
    const std::string latest = server_.lastAccessToken();
    std::lock_guard lock(mutex_);
    const std::string prefix = "Bearer ";
    // The prefix must stand at the very start and be followed by something. Without the length
    // check a bare "Bearer " would give an empty token, which could match an empty latest one.
    const bool ok = header.rfind(prefix, 0) == 0 && header.size() > prefix.size() &&
                    (header.substr(prefix.size()) == latest || tokens_.count(header.substr(prefix.size())) != 0);
    if (!ok) ++rejected_;
    return ok;
}

namespace {

FakeReply unauthorised()
{
    return jsonReply(401, {{"errorType", "AccessDeniedError"}, {"message", "유효하지 않은 토큰입니다."}});
}

} // namespace

FakeReply FakeDaumCafe::favorites(const RecordedRequest &request)
{
    if (!authorised(request)) return unauthorised();
    std::lock_guard lock(mutex_);
    json list = json::array();
    int id = 20000000;
    for (const Cafe &c : cafes_) {
        // Counted before the filter, so a cafe keeps its number whoever asks: the third cafe is
        // 20000003 even when the first two are left out.
        ++id;
        if (!c.favorite || !mine(request, c.account)) continue;
        list.push_back({{"cafeId", id}, {"cafeCode", c.code}, {"name", c.name}, {"iconImage", ""}});
    }
    return jsonReply(200, {{"cafe", list}});
}

FakeReply FakeDaumCafe::boardsOf(const RecordedRequest &request, const std::string &cafeCode)
{
    if (!authorised(request)) return unauthorised();
    std::lock_guard lock(mutex_);
    json list = json::array();
    for (const Board &b : boards_) {
        if (b.cafeCode != cafeCode) continue;
        // The type follows from the board id alone: "_memo" gives M and any other id gives N.
        list.push_back({{"boardId", b.id}, {"name", b.name}, {"boardType", b.id == "_memo" ? "M" : "N"}});
    }
    return jsonReply(200, {{"board", list}});
}

// Filters by cafe only, so an article is listed here even if its board was not added and has no
// path of its own.
FakeReply FakeDaumCafe::recentOf(const RecordedRequest &request, const std::string &cafeCode)
{
    if (!authorised(request)) return unauthorised();
    std::lock_guard lock(mutex_);
    // This local list hides the member function mine(), which is not needed here because articles
    // are not split by account.
    std::vector<Article> mine;
    for (const Article &a : articles_)
        if (a.cafeCode == cafeCode) mine.push_back(a);
    json list = json::array();
    for (const Article &a : newestFirst(std::move(mine))) list.push_back(articleJson(a));
    return jsonReply(200, {{"article", list}});
}

// Compares both cafe and board, because board ids recur: populate() gives each of its cafes a
// board "Fb1A".
FakeReply FakeDaumCafe::articlesOf(const RecordedRequest &request, const std::string &cafeCode,
                                   const std::string &boardId)
{
    if (!authorised(request)) return unauthorised();
    std::lock_guard lock(mutex_);
    std::vector<Article> mine;
    for (const Article &a : articles_)
        if (a.cafeCode == cafeCode && a.boardId == boardId) mine.push_back(a);
    json list = json::array();
    for (const Article &a : newestFirst(std::move(mine))) list.push_back(articleJson(a));
    return jsonReply(200, {{"article", list}});
}

FakeReply FakeDaumCafe::alimis(const RecordedRequest &request)
{
    if (!authorised(request)) return unauthorised();
    std::lock_guard lock(mutex_);
    // Both lists are filtered by account before their sizes are taken, so totalCount is the number
    // of items this requester sees.
    json bbs = json::array();
    for (const BoardAlimi &a : boardAlimis_)
        if (mine(request, a.account))
            bbs.push_back({{"alimType", a.type},
                       {"cafeCode", a.cafeCode},
                       {"boardId", a.boardId},
                       {"articleId", a.articleId},
                       {"articleTitle", a.title},
                       {"regDateTime", 1772290800000LL}});
    json user = json::array();
    for (const UserAlimi &a : userAlimis_)
        if (mine(request, a.account))
            user.push_back({{"alimType", a.type}, {"cafeCode", a.cafeCode}, {"alimDesc", a.text}});
    return jsonReply(200, {{"alimiBbs", {{"totalCount", bbs.size()}, {"item", bbs}}},
                           {"alimiUser", {{"totalCount", user.size()}, {"item", user}}}});
}

FakeReply FakeDaumCafe::writeMemo(const RecordedRequest &request, const std::string &cafeCode)
{
    if (!authorised(request)) return unauthorised();
    // The form comes as one line; its line end is not part of the text.
    std::string form = request.body;
    while (!form.empty() && (form.back() == '\n' || form.back() == '\r')) form.pop_back();
    // With several content fields the last one wins; with none the text stays empty and the memo
    // is still accepted.
    std::string content;
    for (const auto &[name, value] : FakeTokenEndpoint::parseForm(form))
        if (name == "content") content = value;

    std::lock_guard lock(mutex_);
    // Recorded before the board is looked for, so memos() also shows posts that get the fail
    // reply. The body is stored with the line end that was cut off for parsing.
    memos_.push_back({cafeCode, request.body, request.header("Content-Type"), content});
    const bool hasMemoBoard = std::any_of(boards_.begin(), boards_.end(), [&](const Board &b) {
        return b.cafeCode == cafeCode && b.id == "_memo";
    });
    if (!hasMemoBoard) return jsonReply(200, {{"status", "fail"}, {"message", "한줄메모장이 없는 카페입니다."}});
    Article memo;
    memo.cafeCode = cafeCode;
    memo.boardId = "_memo";
    memo.id = nextArticleId_++;
    memo.title = content;
    memo.writer = "나";
    // The time grows with the id, so a later memo is at least one second newer than an earlier one
    // and sorts before it. Id 9000 gives 9000 seconds after the base time.
    memo.regDateTime = 1772290800000LL + memo.id * 1000;
    articles_.push_back(memo);
    return jsonReply(200, {{"articleId", memo.id}, {"cafeCode", cafeCode}, {"boardId", "_memo"}});
}

// Goes through the public add methods, which lock and register paths one item at a time, so it
// must be called without mutex_ held.
void FakeDaumCafe::populate()
{
    struct CafeSeed {
        const char *code;
        const char *name;
        bool favorite;
    };
    static const CafeSeed seeds[] = {
        {"travelers", "여행을 좋아하는 사람들", true},  {"photodad", "사진 찍는 아빠들", true},
        {"homebake", "홈베이킹 맘 모임", true},         {"hiking7", "주말 산행 동호회", true},
        {"campers", "캠핑 & 차박 이야기", true},         {"nightbook", "책 읽는 밤", true},
        {"guitarroom", "통기타 사랑방", true},           {"withdogs", "반려견과 함께", true},
        {"seoulrun", "서울 러닝 크루", true},            {"cooking1", "자취생 요리 교실", true},
        {"seafishing", "바다낚시 정보 공유", true},      {"balcony", "베란다 텃밭 가꾸기", false},
    };
    // Every cafe has the notice and free boards under the same ids; the rest are its own.
    struct BoardSeed {
        const char *id;
        const char *name;
    };
    static const BoardSeed common[] = {{"Fb1A", "공지사항"}, {"Fb2B", "자유게시판"}, {"_memo", "한줄메모장"}};
    static const char *const ownNames[] = {"가입인사", "정보나눔", "질문과 답변", "사진 올리기", "모임 후기", "장터"};
    static const char *const titles[] = {
        "제주 올레길 7코스 다녀왔어요", "초보인데 장비 추천 부탁드립니다", "이번 주 토요일 정모 공지",
        "[후기] 비 오는 날의 산책", "오늘 구운 바게트 사진 ㅎㅎ", "가입했습니다! 잘 부탁드려요~",
        "중고 텐트 팝니다 (상태 좋음)", "질문) 이거 어떻게 하나요?", "[필독] 게시판 이용 규칙 안내",
    };
    static const char *const writers[] = {"산들바람", "하늘바라기", "빵굽는곰", "별빛여행자", "초록숲",
                                          "달리는거북", "책벌레", "바다소년"};
    constexpr std::int64_t March1st = 1772290800000LL; // 2026-03-01 00:00 in Korea

    // Runs on over all cafes and boards, so no two articles here share a time and the newest-first
    // order has no ties.
    int n = 0;
    for (std::size_t c = 0; c < std::size(seeds); ++c) {
        const CafeSeed &seed = seeds[c];
        addCafe({seed.code, seed.name, seed.favorite});
        std::vector<Board> boards;
        for (const BoardSeed &b : common) boards.push_back({seed.code, b.id, b.name});
        // A cafe gets two to five boards of its own. The cafe at index 2, homebake, gets four,
        // Q2x0 to Q2x3, and starts at the third name; the remainder wraps the names round.
        for (std::size_t k = 0; k < 2 + c % 4; ++k)
            boards.push_back({seed.code, "Q" + std::to_string(c) + "x" + std::to_string(k),
                              ownNames[(c + k) % std::size(ownNames)]});
        for (const Board &b : boards) {
            addBoard(b);
            const int count = b.id == "_memo" ? 2 : 3;
            for (int i = 0; i < count; ++i, ++n) {
                Article a;
                a.cafeCode = seed.code;
                a.boardId = b.id;
                // Ids start again at 100 on each board, so an article is known only by cafe, board
                // and id together.
                a.id = 100 + i;
                a.title = b.id == "_memo" ? std::string("오늘도 좋은 하루 보내세요 :)") : titles[n % std::size(titles)];
                a.writer = writers[n % std::size(writers)];
                // Each article is 37 minutes later than the one before: n = 2 falls 74 minutes
                // after the start.
                a.regDateTime = March1st + static_cast<std::int64_t>(n) * 37 * 60 * 1000;
                a.comments = n % 7;
                a.views = 10 + n * 3;
                addArticle(a);
            }
        }
    }

    // The articles named here are among those made above. A change to the board ids or to the
    // count per board would leave these notifications pointing at nothing.
    addBoardAlimi({"travelers", "Fb2B", 101,
                   "<b>제주 올레길</b> 7코스 다녀왔어요 <img src=\"//cafe.daum.net/new.gif\">\n(사진 많음)", "COMMENT"});
    addBoardAlimi({"travelers", "Fb2B", 102, "초보인데 <span style=\"color:#ff0000\">장비</span> 추천", "REPLY"});
    addBoardAlimi({"homebake", "Q2x0", 100, "질문) 반죽이 <i>너무</i> 질어요", "QA_ANSWER"});
    // This title has a bare > in its text and a b tag that is not closed.
    addBoardAlimi({"campers", "Fb1A", 102, "3 > 2 텐트 비교 <b>후기", "QA_CHOSEN"});
    addUserAlimi({"hiking7", "<strong>주말 산행 동호회</strong> 카페에서 <em>정회원</em>으로 등업되었습니다.\n축하합니다!",
                  "LEVEL_UP"});
    addUserAlimi({"balcony", "<b>베란다 텃밭 가꾸기</b> 카페 가입이 승인되었습니다.", "ACCEPT_JOIN"});
    addUserAlimi({"seoulrun", "<a href=\"https://cafe.daum.net/seoulrun\">서울 러닝 크루</a> 새 소식", "NOTICE"});
}
