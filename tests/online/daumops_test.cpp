/*
 * Checks TDaumCafeOps against a fake Daum service: how replies for cafes, boards, notifications,
 * articles and memos end up in the lists of TAppState. Operations take list positions, so a test
 * usually reads or pushes cafes first, then boards, then articles, and looks up the position by
 * code. A finished operation reports by posting a message to the main window, which takeReceived()
 * collects, and the stage number stays where it was. Failure tests compare a text dump of the
 * lists before and after. The two plain tests, on cleaning notification text and on field widths,
 * need no sign-in.
 */
#include "navigate_fixture.h"

#include "core/appstate.h"
#include "fakes/fake_daum_cafe.h"
#include "online/daumops.h"
#include "platform/dialogs.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>

using namespace navtest;

namespace {

// Every Daum list as text, to see that a failed read changed nothing.
std::string listsAsText(const TAppState &state)
{
    // Records are written in list order, so a record that merely moved also makes the text differ.
    std::ostringstream s;
    for (const auto &c : state.Data.Daum.CafeList) s << "cafe " << c->CafeCode.str() << "|" << c->Name.str() << "|" << c->Favorite << "\n";
    for (const auto &b : state.Data.Daum.BoardList)
        s << "board " << b->CafeCode.str() << "|" << b->BoardId.str() << "|" << b->Name.str() << "|" << b->Loaded << "\n";
    for (const auto &a : state.Data.Daum.ArticleList)
        s << "article " << a->CafeCode.str() << "|" << a->BoardId.str() << "|" << a->ArticleId << "|" << a->Title.str()
          << "|" << a->Writer.str() << "|" << a->RegTime << "\n";
    for (const auto &a : state.Data.Daum.AlimiList)
        s << "alimi " << a->IsBoardAlert << "|" << a->CafeCode.str() << "|" << a->BoardId.str() << "|" << a->ArticleId
          << "|" << a->Text.str() << "|" << a->TypeLabel.str() << "\n";
    for (const auto &m : state.Data.Daum.MemoBoardList) s << "memo " << m << "\n";
    return s.str();
}

// The favourite flag is off unless asked for, so a test can tell that a read has switched it on.
// The caller moves the record into CafeList.
std::unique_ptr<TCafeRec> cafeRec(const char *code, const char *name, bool favorite = false)
{
    auto c = std::make_unique<TCafeRec>();
    c->CafeCode = code;
    c->Name = name;
    c->Favorite = favorite;
    return c;
}

// Loaded is left at the record's default; a test that looks at it sees what the operations did
// with it.
std::unique_ptr<TBoardRec> boardRec(const char *cafe, const char *id, const char *name)
{
    auto b = std::make_unique<TBoardRec>();
    b->CafeCode = cafe;
    b->BoardId = id;
    b->Name = name;
    return b;
}

// The operations take a cafe by its position, not its code. A missing cafe gives -1, which
// ReadBoards answers with std::out_of_range, so a wrong code in a test does not pass unnoticed.
int cafeIndexOf(const TAppState &state, std::string_view code)
{
    for (std::size_t i = 0; i < state.Data.Daum.CafeList.size(); ++i)
        if (state.Data.Daum.CafeList[i]->CafeCode == code) return static_cast<int>(i);
    return -1;
}

// Both keys must match, since several cafes use the same board id; "Fb2B" alone would find
// whichever cafe was read first.
int boardIndexOf(const TAppState &state, std::string_view cafe, std::string_view id)
{
    for (std::size_t i = 0; i < state.Data.Daum.BoardList.size(); ++i)
        if (state.Data.Daum.BoardList[i]->CafeCode == cafe && state.Data.Daum.BoardList[i]->BoardId == id) return static_cast<int>(i);
    return -1;
}

// Gives the stored time as calendar fields, so that a mismatch prints readably. ASSERT_* cannot be
// used in a function that returns a value, so a missing article is recorded as a non-fatal failure
// and an empty time returned; the caller goes on with its other cases.
dt::Civil regTimeOf(const TAppState &state, std::string_view cafe, std::string_view board, std::int32_t id)
{
    for (const auto &a : state.Data.Daum.ArticleList)
        if (a->CafeCode == cafe && a->BoardId == board && a->ArticleId == id) return dt::decode(a->RegTime);
    ADD_FAILURE() << "no article " << cafe << "/" << board << "/" << id;
    return {};
}

} // namespace

class DaumOpsTest : public NavigateFixture {
protected:
    void SetUp() override
    {
        // The base comes first, because the lines below use the client and state it prepares.
        NavigateFixture::SetUp();
        // The message box fake keeps static state, so answers and boxes left from an earlier test
        // have to be dropped.
        MessageBox::reset();
        // A known start value: later checks that the stage is still 1 show that no operation moved
        // it.
        state.Monitor.Stage = TStartupStage(1);
        ops = std::make_unique<TDaumCafeOps>(*client);
        // The code held by the application and the one the fake expects must agree for the
        // exchange to yield a token. This exchange is one request in the log, which tests either
        // clear, filter out or count.
        state.Daum.Code = "daum-code";
        daum.setCode("daum-code");
        client->ExchangeDaumCode();
    }

    void TearDown() override
    {
        // ops was built on *client, so it is destroyed before the base takes its own parts down.
        ops.reset();
        MessageBox::reset();
        NavigateFixture::TearDown();
    }

    // Delivers the posted messages still waiting, then hands over the collected ones and leaves
    // the list empty. Each call therefore covers just the time since the previous one, and a call
    // with an unused result discards the messages of the preparation.
    std::vector<Received> takeReceived()
    {
        fakes::runPending();
        return std::exchange(received, {});
    }

    // Bound to the fixture's daum, which exists by then because base classes are constructed
    // before members.
    FakeDaumCafe cafe{daum};
    std::unique_ptr<TDaumCafeOps> ops;
};

TEST_F(DaumOpsTest, FavouriteCafesKeepTheirStoredNamesAndNewOnesAreAppended)
{
    cafe.populate();
    // One stored cafe is among the service's favourites under another name, the other is not. The
    // first must keep the user's name and gain the flag; the second must stay listed with the flag
    // off.
    state.Data.Daum.CafeList.push_back(cafeRec("homebake", "우리 빵집 (내 이름)"));
    state.Data.Daum.CafeList.push_back(cafeRec("gone", "예전 카페"));

    ops->ReadFavoriteCafes();

    // Stored cafes keep their places at the front, and new favourites follow in the order of the
    // service.
    std::vector<std::string> expected = {"homebake|우리 빵집 (내 이름)|1", "gone|예전 카페|0"};
    for (const auto &c : cafe.cafes())
        if (c.favorite && c.code != "homebake") expected.push_back(c.code + "|" + c.name + "|1");
    std::vector<std::string> got;
    for (const auto &c : state.Data.Daum.CafeList) got.push_back(c->CafeCode.str() + "|" + c->Name.str() + "|" + (c->Favorite ? "1" : "0"));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(FindCafe(state.Data.Daum, "balcony"), nullptr) << "a cafe that is no favourite is not listed";
    EXPECT_EQ(StageNumber(state.Monitor.Stage), 1) << "the operation reports; the main window's sequencer moves on";
    EXPECT_EQ(takeReceived(), (std::vector<Received>{{"main", WM_NEXT_STAGE, 0}}));
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(cafe.rejected(), 0);
    EXPECT_EQ(daum.lastRequest().header("Authorization"), "Bearer " + daum.lastAccessToken());
}

// The start-up reading over a whole community: favourites, the boards of every cafe, the
// notifications, the recent articles of every cafe.
TEST_F(DaumOpsTest, AWholeReadingFilesEveryBoardAndArticleUnderItsOwnCafe)
{
    cafe.populate();
    ops->ReadFavoriteCafes();
    // The order matters. Cafes must be listed before they can be addressed by position, and boards
    // must be read before recent articles, or the articles would create the missing boards under
    // the cafe's name.
    for (int i = 0; i < static_cast<int>(state.Data.Daum.CafeList.size()); ++i) ops->ReadBoards(i);
    ops->ReadAlimis();
    for (int i = 0; i < static_cast<int>(state.Data.Daum.CafeList.size()); ++i) ops->ReadRecentArticles(i);

    std::set<std::string> favourites;
    for (const auto &c : cafe.cafes())
        if (c.favorite) favourites.insert(c.code);
    // Guards the test data: with few or no favourites the comparisons below could succeed while
    // proving little.
    ASSERT_GE(favourites.size(), 10u);

    std::vector<std::string> expectedBoards, expectedMemo;
    for (const auto &b : cafe.boards()) {
        if (!favourites.count(b.cafeCode)) continue;
        expectedBoards.push_back(b.cafeCode + "/" + b.id + "=" + b.name);
        // A board with the id "_memo" is also entered in MemoBoardList, as cafe code, "=", board
        // name and the cafe's name in brackets.
        if (b.id == "_memo") expectedMemo.push_back(b.cafeCode + "=" + b.name + "(" + FindCafe(state.Data.Daum, b.cafeCode)->Name.str() + ")");
    }
    std::vector<std::string> boards;
    for (const auto &b : state.Data.Daum.BoardList) boards.push_back(b->CafeCode.str() + "/" + b->BoardId.str() + "=" + b->Name.str());
    EXPECT_EQ(boards, expectedBoards) << "no board is made up by the recent articles: all were read";
    EXPECT_EQ(state.Data.Daum.MemoBoardList, expectedMemo);

    // Articles are compared without regard to order. A multiset rather than a set, so that an
    // article filed twice still shows up as a difference.
    std::multiset<std::string> expectedArticles, articles;
    for (const auto &a : cafe.articles())
        if (favourites.count(a.cafeCode))
            expectedArticles.insert(a.cafeCode + "/" + a.boardId + "/" + std::to_string(a.id) + " " + a.title + " by " + a.writer);
    for (const auto &a : state.Data.Daum.ArticleList) {
        articles.insert(a->CafeCode.str() + "/" + a->BoardId.str() + "/" + std::to_string(a->ArticleId) + " " +
                        a->Title.str() + " by " + a->Writer.str());
    }
    EXPECT_EQ(articles, expectedArticles);

    // Fatal, because the next lines index into the list.
    ASSERT_EQ(state.Data.Daum.AlimiList.size(), 7u);
    EXPECT_EQ(state.Data.Daum.AlimiList[0]->Text.str(), "제주 올레길 7코스 다녀왔어요 (사진 많음)");
    EXPECT_EQ(state.Data.Daum.AlimiList[4]->Text.str(), "주말 산행 동호회 카페에서 정회원으로 등업되었습니다.축하합니다!");

    const std::vector<Received> got = takeReceived();
    // One message per call, in call order. With 10 cafes that is 1 + 10 + 1 + 10 = 22 messages.
    std::vector<Received> expected = {{"main", WM_NEXT_STAGE, 0}};
    for (std::size_t i = 0; i < state.Data.Daum.CafeList.size(); ++i) expected.push_back({"main", WM_BOARDS_READ, 0});
    expected.push_back({"main", WM_ALIMIS_READ, 0});
    for (std::size_t i = 0; i < state.Data.Daum.CafeList.size(); ++i) expected.push_back({"main", WM_RECENT_ARTICLES_READ, 0});
    EXPECT_EQ(got, expected);
    EXPECT_EQ(cafe.rejected(), 0);
}

TEST_F(DaumOpsTest, BoardsReadTwiceAreListedTwice)
{
    cafe.addCafe({"c1", "첫째 카페"});
    cafe.addBoard({"c1", "_memo", "한줄메모장"});
    cafe.addBoard({"c1", "Fb2B", "자유게시판"});
    state.Data.Daum.CafeList.push_back(cafeRec("c1", "첫째 카페"));

    // ReadBoards appends without looking for boards already listed, unlike the article reads,
    // which skip known ones. A caller that wants each board once has to read each cafe once.
    ops->ReadBoards(0);
    ops->ReadBoards(0);

    std::vector<std::string> boards;
    // A "+" would mark a loaded board. None is expected: reading the list of boards does not count
    // as loading a board's articles.
    for (const auto &b : state.Data.Daum.BoardList) boards.push_back(b->CafeCode.str() + "/" + b->BoardId.str() + (b->Loaded ? "+" : ""));
    EXPECT_EQ(boards, (std::vector<std::string>{"c1/_memo", "c1/Fb2B", "c1/_memo", "c1/Fb2B"}));
    EXPECT_EQ(state.Data.Daum.MemoBoardList, (std::vector<std::string>{"c1=한줄메모장(첫째 카페)", "c1=한줄메모장(첫째 카페)"}));
}

// A board id is unique only inside its cafe.
TEST_F(DaumOpsTest, RecentArticlesGoOnTheBoardOfTheirOwnCafe)
{
    // Both cafes get the same board id and, below, the same article id 11, so a lookup that leaves
    // out the cafe code would mix them up.
    for (const char *code : {"north", "south"}) {
        cafe.addCafe({code, code});
        cafe.addBoard({code, "Fb2B", "자유게시판"});
    }
    cafe.addArticle({"north", "Fb2B", 11, "북쪽 글", "산들바람", 1000, 1, 2});
    cafe.addArticle({"south", "Fb2B", 11, "남쪽 글", "바다소년", 2000, 3, 4});
    cafe.addArticle({"south", "New1", 5, "새 게시판의 글", "초록숲", 3000, 0, 1});
    // The stored names differ from the ones the fake has ("north", "south"), which shows below
    // that a created board is named from the record in CafeList.
    state.Data.Daum.CafeList.push_back(cafeRec("north", "북쪽 카페"));
    state.Data.Daum.CafeList.push_back(cafeRec("south", "남쪽 카페"));
    // Just the north board is known beforehand. Reading south must not take it for its own "Fb2B".
    state.Data.Daum.BoardList.push_back(boardRec("north", "Fb2B", "북쪽 자유게시판"));

    ops->ReadRecentArticles(1);
    ops->ReadRecentArticles(0);
    ops->ReadRecentArticles(1); // read again: nothing is added twice

    std::vector<std::string> boards;
    for (const auto &b : state.Data.Daum.BoardList) boards.push_back(b->CafeCode.str() + "/" + b->BoardId.str() + "=" + b->Name.str());
    // The first read creates both south boards, "New1" ahead of "Fb2B"; reading north then finds
    // its board and creates nothing.
    EXPECT_EQ(boards, (std::vector<std::string>{"north/Fb2B=북쪽 자유게시판", "south/New1=남쪽 카페",
                                                "south/Fb2B=남쪽 카페"}))
        << "unknown boards are made under their own cafe, named after it";
    std::vector<std::string> articles;
    for (const auto &a : state.Data.Daum.ArticleList)
        articles.push_back(a->CafeCode.str() + "/" + a->BoardId.str() + "/" + std::to_string(a->ArticleId) + " " +
                           a->Title.str() + " " + std::to_string(a->CommentCount) + "/" + std::to_string(a->ViewCount));
    // The last pair is comments/views: the north article was added with 1 and 2 and shows as 1/2.
    // Three articles remain after three reads, because the third met known ones.
    EXPECT_EQ(articles, (std::vector<std::string>{"south/New1/5 새 게시판의 글 0/1", "south/Fb2B/11 남쪽 글 3/4",
                                                  "north/Fb2B/11 북쪽 글 1/2"}));
    // Cafe, board and article id must all match; changing just the article id or just the cafe
    // makes the answer false.
    EXPECT_TRUE(IsArticleKnown("south", "Fb2B", 11, state.Data.Daum.ArticleList));
    EXPECT_FALSE(IsArticleKnown("south", "Fb2B", 12, state.Data.Daum.ArticleList));
    EXPECT_FALSE(IsArticleKnown("east", "Fb2B", 11, state.Data.Daum.ArticleList));
    EXPECT_EQ(FindBoard(state.Data.Daum, "south", "Fb2B")->Name.str(), "남쪽 카페");
    EXPECT_EQ(FindBoard(state.Data.Daum, "east", "Fb2B"), nullptr);
}

TEST_F(DaumOpsTest, RegistrationTimeIsNineOClockOnNewYear1970PlusTheMilliseconds)
{
    state.Data.Daum.CafeList.push_back(cafeRec("c1", "카페"));
    state.Data.Daum.BoardList.push_back(boardRec("c1", "b", "게시판"));
    struct Case {
        const char *regDateTime; // as the reply writes it
        dt::Civil expected;
    };
    // The zero point is 09:00, so 0 gives nine o'clock and -32400000 (minus nine hours) gives
    // midnight of the same day. 86400000 is one day later. 1.5 and 2.5 both become 2 milliseconds;
    // rounding halves up would turn 2.5 into 3.
    const Case cases[] = {
        {"0", {1970, 1, 1, 9, 0, 0, 0}},
        {"86400000", {1970, 1, 2, 9, 0, 0, 0}},
        {"1772290800000", {2026, 3, 1, 0, 0, 0, 0}},
        {"1772290800000.4", {2026, 3, 1, 0, 0, 0, 0}},
        {"1.5", {1970, 1, 1, 9, 0, 0, 2}}, // a fraction rounds half to even
        {"2.5", {1970, 1, 1, 9, 0, 0, 2}},
        {"-32400000", {1970, 1, 1, 0, 0, 0, 0}},
        {"\"86400000\"", {1970, 1, 2, 9, 0, 0, 0}}, // a number written as text
    };
    // The reply is put together as text so that each number arrives exactly as written in the
    // case, with its fraction or quotes. Article ids run from 1 and lead back to the case:
    // cases[4] is article 5.
    std::string reply = R"({"article":[)";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        reply += (i ? "," : "") + std::string(R"({"articleId":)") + std::to_string(i + 1) +
                 R"(,"boardId":"b","name":"t","commentCount":0,"viewCount":0,"userName":{"value":"w"},"regDateTime":)" +
                 cases[i].regDateTime + "}";
    reply += "]}";
    // A fixed reply takes the place of the fake's own answer for this path.
    daum.reply("GET", FakeDaumCafe::recentPath("c1"), {200, reply, "application/json"});

    ops->ReadRecentArticles(0);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].regDateTime);
        EXPECT_EQ(regTimeOf(state, "c1", "b", static_cast<std::int32_t>(i + 1)), cases[i].expected);
    }
}

TEST_F(DaumOpsTest, NotificationsReplaceTheListWithEveryKindLabelled)
{
    struct Case {
        const char *type;
        const char *label;
    };
    // The last three types have no label: an unknown one, a known one in small letters, and an
    // empty one. The match is exact and case-sensitive, and an unknown type is still listed, with
    // an empty label.
    const Case cases[] = {
        {"REPLY", "답글"},        {"COMMENT", "댓글"},      {"QA_CHOSEN", "채택"},      {"QA_ANSWER", "답변"},
        {"LEVEL_UP_ADMIN", "승인"}, {"LEVEL_UP", "등업"},     {"LEVEL_CHANGED", "강등"}, {"ACCEPT_JOIN", "승인"},
        {"DISMISS_ADMIN", "해제"}, {"NEW_TYPE", ""},        {"reply", ""},             {"", ""},
    };
    // Each type is sent once in the board half and once in the user half. The user text carries a
    // tag, to see that it is stripped on the way into the list.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cafe.addBoardAlimi({"c1", "Fb2B", static_cast<std::int64_t>(i + 1), "글 " + std::to_string(i), cases[i].type});
        cafe.addUserAlimi({"c2", "<b>소식</b> " + std::to_string(i), cases[i].type});
    }
    // An entry from an earlier read, which must be gone afterwards: notifications replace the
    // list, where cafes, boards and articles are added to it.
    auto old = std::make_unique<TAlimiRec>();
    old->Text = "지난번 알림";
    state.Data.Daum.AlimiList.push_back(std::move(old));

    ops->ReadAlimis();

    // Twelve types in two halves give 24 entries, the old one not among them. Fatal, because the
    // loop indexes up to 23.
    ASSERT_EQ(state.Data.Daum.AlimiList.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].type);
        const TAlimiRec &bbs = *state.Data.Daum.AlimiList[i];
        EXPECT_TRUE(bbs.IsBoardAlert);
        EXPECT_EQ(bbs.TypeLabel.str(), cases[i].label);
        EXPECT_EQ(AlimTypeLabel(cases[i].type), cases[i].label);
        EXPECT_EQ(bbs.ArticleId, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(bbs.CafeCode.str() + "/" + bbs.BoardId.str(), "c1/Fb2B");
        EXPECT_EQ(bbs.Text.str(), "글 " + std::to_string(i));
        // User entries follow all board entries, so type i is found at 12 + i.
        const TAlimiRec &user = *state.Data.Daum.AlimiList[std::size(cases) + i];
        EXPECT_FALSE(user.IsBoardAlert);
        EXPECT_EQ(user.TypeLabel.str(), cases[i].label);
        // A user notification points at no article or board, so these fields stay zero and empty.
        EXPECT_EQ(user.ArticleId, 0);
        EXPECT_EQ(user.BoardId.str(), "");
        EXPECT_EQ(user.CafeCode.str(), "c2");
        EXPECT_EQ(user.Text.str(), "소식 " + std::to_string(i));
    }
    EXPECT_EQ(takeReceived(), (std::vector<Received>{{"main", WM_ALIMIS_READ, 0}}));

    // Either half may be missing.
    daum.reply("GET", FakeDaumCafe::AlimisPath,
               {200, R"({"alimiUser":{"item":[{"alimType":"LEVEL_UP","cafeCode":"c3","alimDesc":"등업"}]}})"});
    ops->ReadAlimis();
    ASSERT_EQ(state.Data.Daum.AlimiList.size(), 1u);
    EXPECT_EQ(state.Data.Daum.AlimiList[0]->Text.str() + state.Data.Daum.AlimiList[0]->TypeLabel.str(), "등업등업");
    // An empty object is a valid reply and clears the list. That differs from an unreadable reply,
    // which raises an error and leaves the list alone.
    daum.reply("GET", FakeDaumCafe::AlimisPath, {200, "{}"});
    ops->ReadAlimis();
    EXPECT_TRUE(state.Data.Daum.AlimiList.empty());
}

TEST(DaumCleanAlimiJson, CleansTextValuesWithoutBreakingTheReply)
{
    struct Case {
        const char *reply;
        const char *cleaned;
    };
    // Each text value is cleaned by itself. A "<" counts as a tag only with a ">" after it in the
    // same value: in "3 > 2 <b>후기" the lone ">" stays and "<b>" goes. A backslash followed by "n"
    // is removed as a pair, so "a\\nb" becomes "ab", while the one in "C:\\temp" stays.
    const Case cases[] = {
        // a "<" in one item and a ">" in a later one stay apart
        {R"({"item":[{"t":"a < b"},{"t":"c > d"}]})", R"({"item":[{"t":"a < b"},{"t":"c > d"}]})"},
        {R"({"t":"<b>굵은</b> 글 <img src=\"x.gif\">"})", R"({"t":"굵은 글 "})"},
        {R"({"t":"3 > 2 <b>후기"})", R"({"t":"3 > 2 후기"})"},
        {R"({"t":"열린 < 괄호만"})", R"({"t":"열린 < 괄호만"})"},
        {R"({"t":"<a><b>x</b></a>y<"})", R"({"t":"xy<"})"},
        // escaped line breaks, a literal backslash and "n", and a backslash before something else
        {R"({"t":"첫줄\n둘째줄\r\n셋째"})", R"({"t":"첫줄둘째줄셋째"})"},
        {R"({"t":"a\\nb"})", R"({"t":"ab"})"},
        {R"({"t":"C:\\temp \"따옴표\""})", R"({"t":"C:\\temp \"따옴표\""})"},
        // keys, numbers and the order of members are kept; nested values are cleaned too
        {R"({"z<b>":1,"a":[2.5,true,null,{"n":"<i>x</i>"}]})", R"({"z<b>":1,"a":[2.5,true,null,{"n":"x"}]})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const std::string cleaned = CleanAlimiJson(c.reply);
        EXPECT_EQ(cleaned, c.cleaned);
        // Without exceptions, parse() marks bad input as discarded. The cleaned text still has to
        // be valid JSON, with its quotes and backslashes escaped.
        EXPECT_FALSE(nlohmann::json::parse(cleaned, nullptr, false).is_discarded());
    }
    // Input that is not complete JSON raises an error instead of being passed on partly cleaned.
    EXPECT_THROW(CleanAlimiJson(R"({"t":"잘린)"), TDaumReplyError);
    EXPECT_THROW(CleanAlimiJson("<html>점검 중</html>"), TDaumReplyError);
}

// A reply that cannot be read raises a clear error and leaves every list as it was; the next
// read goes on as usual.
TEST_F(DaumOpsTest, AnUnreadableReplyChangesNoListAndTheNextReadWorks)
{
    cafe.populate();
    // Fills the lists first, so that the comparisons below have something to lose, and lists the
    // travelers board that ReadBoardArticles needs.
    ops->ReadFavoriteCafes();
    ops->ReadBoards(cafeIndexOf(state, "travelers"));
    ops->ReadRecentArticles(cafeIndexOf(state, "homebake"));
    ops->ReadAlimis();
    const int travelers = cafeIndexOf(state, "travelers");
    // These two positions stay valid to the end of the test, because later reads append cafes and
    // boards behind the existing ones.
    const int free = boardIndexOf(state, "travelers", "Fb2B");
    ASSERT_GE(free, 0);
    takeReceived();

    // A complete article, placed ahead of a broken one in a case below.
    const std::string article = R"({"articleId":1,"boardId":"X","name":"t","commentCount":0,"viewCount":0,"regDateTime":0,"userName":{"value":"w"}})";
    struct Case {
        const char *name;
        std::uint8_t op;
        std::string path;
        std::string body;
    };
    // Several bodies put a good entry before the bad one. An operation that filed entries while
    // still reading would leave "brandnew" or "N1" behind, so the whole reply must be read before
    // a list is touched.
    const Case cases[] = {
        {"favourites not JSON", opReadFavoriteCafes, FakeDaumCafe::FavoritesPath, "<html>점검 중입니다</html>"},
        {"favourites without the array", opReadFavoriteCafes, FakeDaumCafe::FavoritesPath, R"({"result":"ok"})"},
        {"a favourite without its code", opReadFavoriteCafes, FakeDaumCafe::FavoritesPath,
         R"({"cafe":[{"cafeCode":"brandnew","name":"새 카페"},{"name":"코드 없음"}]})"},
        {"a board without its name", opReadBoards, FakeDaumCafe::boardsPath("travelers"),
         R"({"board":[{"boardId":"N1","name":"새 게시판"},{"boardId":"_memo"}]})"},
        {"boards cut short", opReadBoards, FakeDaumCafe::boardsPath("travelers"), R"({"board":[{"boardId":"N1",)"},
        {"a notification without its kind", opReadAlimis, FakeDaumCafe::AlimisPath,
         R"({"alimiBbs":{"item":[{"alimType":"REPLY","articleTitle":"t","articleId":1,"cafeCode":"c","boardId":"b"},)"
         R"({"articleTitle":"t","articleId":2,"cafeCode":"c","boardId":"b"}]}})"},
        {"notifications without items", opReadAlimis, FakeDaumCafe::AlimisPath, R"({"alimiUser":{"totalCount":3}})"},
        {"a recent article without its writer", opReadRecentArticles, FakeDaumCafe::recentPath("travelers"),
         R"({"article":[)" + article + R"(,{"articleId":2,"boardId":"Y","name":"t","commentCount":0,"viewCount":0,"regDateTime":0}]})"},
        {"an article id that is no number", opReadBoardArticles, FakeDaumCafe::articlesPath("travelers", "Fb2B"),
         R"({"article":[{"articleId":"열두","boardId":"Fb2B","name":"t","commentCount":0,"viewCount":0,"regDateTime":0,"userName":{"value":"w"}}]})"},
        {"articles as an object", opReadBoardArticles, FakeDaumCafe::articlesPath("travelers", "Fb2B"),
         R"({"article":{"articleId":1}})"},
    };
    // Lets the cases name an operation by its code while the positions come from this test.
    const auto run = [&](std::uint8_t op) {
        switch (op) {
        case opReadFavoriteCafes: ops->ReadFavoriteCafes(); break;
        case opReadBoards: ops->ReadBoards(travelers); break;
        case opReadAlimis: ops->ReadAlimis(); break;
        case opReadRecentArticles: ops->ReadRecentArticles(travelers); break;
        case opReadBoardArticles: ops->ReadBoardArticles(travelers, free); break;
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = listsAsText(state);
        const int stageBefore = StageNumber(state.Monitor.Stage);
        daum.reply("GET", c.path, {200, c.body, "application/json"});
        EXPECT_THROW(run(c.op), TDaumReplyError);
        EXPECT_EQ(listsAsText(state), before);
        EXPECT_EQ(StageNumber(state.Monitor.Stage), stageBefore);
        // No message either: the main window must not take a failed read for a finished one.
        EXPECT_TRUE(takeReceived().empty());
    }

    // The service answers properly again: the next poll reads as usual.
    cafe.serve();
    // Something new for each kind of list, so that the checks below prove the data was really
    // taken in, not just that no error was raised.
    cafe.addCafe({"late", "늦게 만든 카페"});
    cafe.addBoard({"travelers", "N1", "새 게시판"});
    cafe.addArticle({"travelers", "N1", 1, "새 글", "작성자", 0, 0, 0});
    cafe.addArticle({"travelers", "Fb2B", 555, "자유 글", "작성자", 0, 0, 0});
    // Boards come before recent articles, so "N1" is listed under its own name by the time its
    // article arrives.
    for (std::uint8_t op : {opReadFavoriteCafes, opReadBoards, opReadAlimis, opReadRecentArticles, opReadBoardArticles})
        EXPECT_NO_THROW(run(op)) << int(op);
    EXPECT_NE(FindCafe(state.Data.Daum, "late"), nullptr);
    EXPECT_NE(FindBoard(state.Data.Daum, "travelers", "N1"), nullptr);
    EXPECT_TRUE(IsArticleKnown("travelers", "N1", 1, state.Data.Daum.ArticleList));
    EXPECT_TRUE(IsArticleKnown("travelers", "Fb2B", 555, state.Data.Daum.ArticleList));
    EXPECT_EQ(takeReceived().size(), 5u);
}

TEST_F(DaumOpsTest, AReplyOtherThan200TouchesNoListAndPostsNothing)
{
    cafe.populate();
    ops->ReadFavoriteCafes();
    takeReceived();
    const int cafes = static_cast<int>(state.Data.Daum.CafeList.size());
    const int hiddenBefore = hidden;
    // 204 is a success status with no content. It raises no error, unlike a 500, so the operations
    // themselves have to notice that there is nothing to read.
    for (const std::string &path : {std::string(FakeDaumCafe::FavoritesPath), FakeDaumCafe::boardsPath("travelers"),
                                    std::string(FakeDaumCafe::AlimisPath), FakeDaumCafe::recentPath("travelers")})
        daum.reply("GET", path, {204, ""});
    const std::string before = listsAsText(state);

    ops->ReadFavoriteCafes();
    ops->ReadBoards(cafeIndexOf(state, "travelers"));
    ops->ReadAlimis();
    ops->ReadRecentArticles(cafeIndexOf(state, "travelers"));

    EXPECT_EQ(listsAsText(state), before);
    EXPECT_EQ(static_cast<int>(state.Data.Daum.CafeList.size()), cafes);
    EXPECT_EQ(StageNumber(state.Monitor.Stage), 1) << "no operation moves the stage";
    EXPECT_TRUE(takeReceived().empty());
    // Four operations, four closings; the window would otherwise stay open after a reply that
    // brought no data.
    EXPECT_EQ(hidden, hiddenBefore + 4) << "the connection window closes in every case";
}

TEST_F(DaumOpsTest, BoardArticlesAddOnlyWhatIsNewAndTellTheBoardIndex)
{
    cafe.populate();
    ops->ReadFavoriteCafes();
    for (int i = 0; i < static_cast<int>(state.Data.Daum.CafeList.size()); ++i) ops->ReadBoards(i);
    // Makes some campers articles known beforehand, so that the board read meets both known and
    // new ones.
    ops->ReadRecentArticles(cafeIndexOf(state, "campers"));
    const std::size_t known = state.Data.Daum.ArticleList.size();
    takeReceived();
    cafe.addArticle({"campers", "Fb1A", 777, "새로 올라온 공지", "운영자", 1772290800000LL + 86400000, 0, 9});

    const int board = boardIndexOf(state, "campers", "Fb1A");
    ops->ReadBoardArticles(cafeIndexOf(state, "campers"), board);
    // The second read adds nothing but still posts its message, so the main window can finish its
    // work for the board even when nothing is new.
    ops->ReadBoardArticles(cafeIndexOf(state, "campers"), board);

    EXPECT_EQ(state.Data.Daum.ArticleList.size(), known + 1);
    EXPECT_EQ(state.Data.Daum.ArticleList.back()->Title.str(), "새로 올라온 공지");
    EXPECT_EQ(state.Data.Daum.ArticleList.back()->CafeCode.str() + "/" + state.Data.Daum.ArticleList.back()->BoardId.str(), "campers/Fb1A");
    // This message carries the board's position, where the other operations send 0.
    EXPECT_EQ(takeReceived(), (std::vector<Received>{{"main", WM_ARTICLES_READ, board}, {"main", WM_ARTICLES_READ, board}}));

    // A board of another cafe, or indexes outside the lists: an error before any request.
    daum.clearRequests();
    // The board exists but belongs to campers, so the pair is refused. Positions of -1 and of
    // size(), one past the end, are refused as out of range.
    EXPECT_THROW(ops->ReadBoardArticles(cafeIndexOf(state, "travelers"), board), std::invalid_argument);
    EXPECT_THROW(ops->ReadBoardArticles(cafeIndexOf(state, "travelers"), static_cast<int>(state.Data.Daum.BoardList.size())), std::out_of_range);
    EXPECT_THROW(ops->ReadBoards(-1), std::out_of_range);
    EXPECT_THROW(ops->ReadRecentArticles(static_cast<int>(state.Data.Daum.CafeList.size())), std::out_of_range);
    // The arguments are checked before anything is sent, so a wrong position costs no request.
    EXPECT_TRUE(daum.requests().empty());
}

TEST_F(DaumOpsTest, CafeCodesAndBoardIdsAreEncodedInPaths)
{
    // A space, a slash, a question mark and a hash sign: left as they are, they would split the
    // path, start a query or begin a fragment.
    cafe.addCafe({"a b/c?", "이상한 카페"});
    cafe.addBoard({"a b/c?", "x#1", "게시판"});
    cafe.addArticle({"a b/c?", "x#1", 3, "글", "w", 0, 0, 0});
    state.Data.Daum.CafeList.push_back(cafeRec("a b/c?", "이상한 카페"));
    state.Data.Daum.BoardList.push_back(boardRec("a b/c?", "x#1", "게시판"));

    ops->ReadBoards(0);
    ops->ReadRecentArticles(0);
    ops->ReadBoardArticles(0, 0);
    // Writing a memo ends in a message box here, so the answer is queued before the call.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    ops->WriteMemo("a b/c?", "메모");

    std::vector<std::string> targets;
    // Keeps the cafe requests and drops the sign-in from SetUp. rfind with position 0 tests for a
    // prefix.
    for (const auto &r : daum.requests())
        if (r.path.rfind("/cafe/", 0) == 0) targets.push_back(r.target);
    // The slash inside the code becomes %2F, while the slash between cafe and board stays a
    // separator. The reads end in "?" and the memo post does not.
    EXPECT_EQ(targets, (std::vector<std::string>{"/cafe/v1/boards/a%20b%2Fc%3F.json?",
                                                 "/cafe/v1/recent_articles/a%20b%2Fc%3F.json?",
                                                 "/cafe/v1/articles/a%20b%2Fc%3F/x%231.json?",
                                                 "/cafe/v1/write_article/a%20b%2Fc%3F/_memo.json"}));
    // The lists hold the codes unencoded; the encoding belongs to the request path alone.
    EXPECT_TRUE(IsArticleKnown("a b/c?", "x#1", 3, state.Data.Daum.ArticleList));
}

TEST_F(DaumOpsTest, MemoPostSendsTheExactBodyAndAlwaysTellsTheMainWindow)
{
    cafe.populate();
    cafe.addCafe({"plain", "메모장 없는 카페"});
    // The outer spaces and the tab are trimmed, and inner spaces become "+". A real "+" must
    // therefore become %2b, or it would be read back as a space. "=", "&" and "%" are escaped as
    // well, "~_.-" stay, and the body ends with a line break.
    const std::string text = "  안녕 하세요! a+b=c & 100%~_.-\t";
    const std::string body =
        "content=%ec%95%88%eb%85%95+%ed%95%98%ec%84%b8%ec%9a%94%21+a%2bb%3dc+%26+100%25~_.-\r\n";
    EXPECT_EQ(MemoBody(text), body);

    struct Case {
        const char *name;
        std::string cafeCode;
        std::optional<FakeReply> reply; // none: the fake's own answer
        const char *shown;              // the box shown; "" = none
        MessageBox::Icon icon;
    };
    // Status 200 leads to a box: the success text if the memo was written, the failure text if the
    // reply says otherwise or is no JSON. 201 shows no box, so the icon in that row is not
    // compared.
    const Case cases[] = {
        {"written", "travelers", std::nullopt, MemoWrittenText, MessageBox::Icon::Information},
        {"no memo board", "plain", std::nullopt, MemoFailedText, MessageBox::Icon::Warning},
        {"no JSON", "campers", FakeReply{200, "<html>오류</html>"}, MemoFailedText, MessageBox::Icon::Warning},
        {"status 201", "hiking7", FakeReply{201, R"({"articleId":5})"}, "", MessageBox::Icon::Information},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageBox::reset();
        if (c.reply) daum.reply("POST", FakeDaumCafe::memoPath(c.cafeCode), *c.reply);
        // An empty text means no box is expected, and then no answer is queued.
        if (*c.shown) MessageBox::setNextAnswer(MessageBox::Button::Ok);
        daum.clearRequests();

        ops->WriteMemo(c.cafeCode, text);

        const RecordedRequest r = daum.lastRequest();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, FakeDaumCafe::memoPath(c.cafeCode));
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
        EXPECT_EQ(r.header("Authorization"), "Bearer " + daum.lastAccessToken());
        if (*c.shown) {
            ASSERT_EQ(MessageBox::shown().size(), 1u);
            EXPECT_EQ(MessageBox::shown()[0].caption, "Mirellon");
            EXPECT_EQ(MessageBox::shown()[0].text, c.shown);
            EXPECT_EQ(MessageBox::shown()[0].icon, c.icon);
        } else {
            EXPECT_TRUE(MessageBox::shown().empty());
        }
        // The message is posted in all four cases, also after a failed memo, so the main window
        // learns that the attempt is over.
        EXPECT_EQ(takeReceived(), (std::vector<Received>{{"main", WM_MEMO_WRITTEN, 0}}));
    }
    ASSERT_FALSE(cafe.memos().empty());
    // What the service stored is the trimmed text, with the escapes undone and the final line
    // break gone.
    EXPECT_EQ(cafe.memos()[0].content, "안녕 하세요! a+b=c & 100%~_.-");
    // The client still holds the arguments of the last case, with the text as it was passed in,
    // before trimming.
    EXPECT_EQ(client->TargetId, "hiking7");
    EXPECT_EQ(client->SubId, text);

    // An error status fails the request itself: the error is raised, no message is posted.
    daum.reply("POST", FakeDaumCafe::memoPath("travelers"), {500, "서버 오류"});
    // Caught by hand rather than with EXPECT_THROW, because the wording matters too: it holds the
    // status and the body of the reply.
    try {
        ops->WriteMemo("travelers", "다시");
        ADD_FAILURE() << "no error raised";
    } catch (const TApiError &e) {
        EXPECT_STREQ(e.what(), "서버 요청 실패: 500 - 서버 오류");
    }
    EXPECT_TRUE(takeReceived().empty());
}

// After the token has run out, the refresh runs the operation again with the same arguments.
TEST_F(DaumOpsTest, AnExpiredTokenIsRefreshedAndTheSameOperationRunsAgain)
{
    cafe.populate();
    ops->ReadFavoriteCafes();
    for (int i = 0; i < static_cast<int>(state.Data.Daum.CafeList.size()); ++i) ops->ReadBoards(i);
    takeReceived();
    const int campers = cafeIndexOf(state, "campers");
    const int board = boardIndexOf(state, "campers", "Q4x1");
    ASSERT_GE(board, 0);

    struct Case {
        const char *name;
        std::function<void()> call;
        std::string method;
        std::string path;
        Received message;
    };
    const Case cases[] = {
        {"favourites", [&] { ops->ReadFavoriteCafes(); }, "GET", FakeDaumCafe::FavoritesPath, {"main", WM_NEXT_STAGE, 0}},
        {"boards", [&] { ops->ReadBoards(campers); }, "GET", FakeDaumCafe::boardsPath("campers"), {"main", WM_BOARDS_READ, 0}},
        {"notifications", [&] { ops->ReadAlimis(); }, "GET", FakeDaumCafe::AlimisPath, {"main", WM_ALIMIS_READ, 0}},
        {"recent", [&] { ops->ReadRecentArticles(campers); }, "GET", FakeDaumCafe::recentPath("campers"),
         {"main", WM_RECENT_ARTICLES_READ, 0}},
        {"board articles", [&] { ops->ReadBoardArticles(campers, board); }, "GET",
         FakeDaumCafe::articlesPath("campers", "Q4x1"), {"main", WM_ARTICLES_READ, board}},
        {"memo", [&] { ops->WriteMemo("campers", "한 줄"); }, "POST", FakeDaumCafe::memoPath("campers"),
         {"main", WM_MEMO_WRITTEN, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string oldToken = state.Daum.AccessToken;
        // One second past the current expiry. It is worked out anew in each round, because every
        // round starts with the token the previous one fetched.
        clock.set(dt::addMilliseconds(state.Daum.Expiry, 1000));
        // The memo is the one operation here that ends in a message box.
        if (c.message.msg == WM_MEMO_WRITTEN) MessageBox::setNextAnswer(MessageBox::Button::Ok);
        daum.clearRequests();

        c.call();

        const auto requests = daum.requests();
        // Exactly two requests: the refresh, then the operation. The old token is not tried first,
        // which would make three. Fatal, because both are indexed below.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].path, "/oauth2/token");
        EXPECT_EQ(requests[0].formField("grant_type"), "refresh_token");
        EXPECT_EQ(requests[1].method, c.method);
        EXPECT_EQ(requests[1].path, c.path);
        EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + daum.lastAccessToken());
        EXPECT_NE(state.Daum.AccessToken, oldToken);
        // One message although the operation was started over: the interrupted first run posts
        // nothing.
        EXPECT_EQ(takeReceived(), std::vector<Received>{c.message});
    }
    EXPECT_EQ(cafe.memos().back().content, "한 줄");
    EXPECT_EQ(cafe.rejected(), 0);
}

TEST_F(DaumOpsTest, AnOldTokenIsTurnedAwayByTheService)
{
    cafe.populate();
    // The token is replaced but its expiry is left alone, so the client sees no reason to refresh
    // and sends it. The service refuses it, and the refusal reaches the caller as TApiError.
    state.Daum.AccessToken = "daum-access-0";
    EXPECT_THROW(ops->ReadFavoriteCafes(), TApiError);
    EXPECT_EQ(cafe.rejected(), 1);
    EXPECT_TRUE(state.Data.Daum.CafeList.empty());
    EXPECT_TRUE(takeReceived().empty());
}

TEST_F(DaumOpsTest, AnAccountSwitchSignsInTwiceTheSecondTimeWithTheGrantShortcut)
{
    std::vector<std::string> steps;
    bool shortcut = false;
    // With no sign-in handlers set, the switch raises an error instead of doing part of the work.
    EXPECT_THROW(ops->SwitchDaumAccount(2), std::logic_error);

    // The handlers write down their calls. The shortcut leaves no step of its own; it shows in the
    // label of the next reconnect, which proves it was switched on after the first sign-in and
    // before the second.
    ops->SignIn.SelectAccount = [&](int index) { steps.push_back("select " + std::to_string(index)); };
    ops->SignIn.Reconnect = [&] { steps.push_back(shortcut ? "reconnect with shortcut" : "reconnect"); };
    ops->SignIn.DisableReconnect = [&] { steps.push_back("disable"); };
    ops->SignIn.UseGrantShortcut = [&] { shortcut = true; };
    ops->SwitchDaumAccount(2);

    EXPECT_EQ(steps, (std::vector<std::string>{"select 2", "reconnect", "disable", "reconnect with shortcut"}));
    EXPECT_EQ(daum.requests().size(), 1u) << "only the fixture's sign-in: the switch itself sends nothing";
}

TEST(DaumRecords, FieldsLongerThanTheirWidthAreCutAndCodesComparedAsStored)
{
    TAppState state;
    // The code field holds 20 characters, so "abcdefghijklmnopqrst" is stored. A lookup cuts its
    // argument the same way and finds the cafe by the long code as well as by the cut one; "abc"
    // is merely a prefix and finds nothing.
    const std::string longCode = "abcdefghijklmnopqrstuvwxyz"; // 26 > 20
    auto c = std::make_unique<TCafeRec>();
    c->CafeCode = longCode;
    state.Data.Daum.CafeList.push_back(std::move(c));
    EXPECT_EQ(FindCafe(state.Data.Daum, longCode), state.Data.Daum.CafeList[0].get()) << "a long code finds the cafe stored with it";
    EXPECT_EQ(FindCafe(state.Data.Daum, "abcdefghijklmnopqrst"), state.Data.Daum.CafeList[0].get());
    EXPECT_EQ(FindCafe(state.Data.Daum, "abc"), nullptr);

    // A title of 300 characters against a width of 255, a writer of 35 syllables against 60 bytes,
    // and the largest article id a signed 32-bit field can hold.
    const nlohmann::json element = nlohmann::json::parse(
        R"({"articleId":2147483647,"name":")" + std::string(300, 'x') +
        R"(","commentCount":1,"viewCount":2,"regDateTime":0,"userName":{"value":"가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사"}})");
    const TArticleRec a = ReadArticle(element, "c", "b");
    EXPECT_EQ(a.Title.str(), std::string(255, 'x'));
    // The width is counted in CP949, where a Hangul syllable takes two bytes, so 30 fit. str()
    // returns UTF-8 with three bytes each, hence 90. The cut falls between syllables.
    EXPECT_EQ(a.Writer.str().size(), 30u * 3) << "60 bytes of CP949: 30 Hangul syllables";
    EXPECT_EQ(a.ArticleId, 2147483647);
    // One more than the largest 32-bit value. Text that is too long is cut, but a number that is
    // too large is refused, since a wrapped id would point at another article.
    const nlohmann::json tooBig = nlohmann::json::parse(
        R"({"articleId":2147483648,"name":"","commentCount":1,"viewCount":2,"regDateTime":0,"userName":{"value":""}})");
    EXPECT_THROW(ReadArticle(tooBig, "c", "b"), TDaumReplyError);
}
