/*
 * Checks when the client asks Google and Daum for tokens, and what becomes of the operation that
 * needed them. A test fills in state and the fake servers, sets the clock, calls RunOperation or
 * an Exchange call, then compares the recorded grants and API requests with the tokens left in
 * state. An operation that meets a missing or expired token is counted in runs but sends nothing;
 * after the grant it runs once more, so two runs go with one API request. Results arrive as posted
 * messages, so runPending comes before a look at received.
 */
#include "navigate_fixture.h"

#include "core/records.h"

using namespace navtest;

namespace {

using Names = std::vector<std::string>;

// Names are compared as ordered lists, so their order in the form counts too: Google's code comes
// first, Daum's fourth.
const Names GoogleCodeFields = {"code", "client_id", "client_secret", "redirect_uri", "grant_type"};
// Serves both services: a refresh sends neither a code nor a redirect_uri.
const Names RefreshFields = {"client_id", "client_secret", "refresh_token", "grant_type"};
const Names DaumCodeFields = {"client_id", "client_secret", "redirect_uri", "code", "grant_type"};

// A clock that moves one second on with every reading, as a real one does between two checks.
class TickingClock : public dt::Clock {
public:
    // The step is taken before the value is returned, so a start of 10:00:00 gives 10:00:01 on the
    // first reading and 10:00:02 on the second.
    explicit TickingClock(double start) : now_(start) {}
    double now() const override
    {
        now_ = dt::addMilliseconds(now_, 1000);
        return now_;
    }

private:
    // Mutable because now() is const and still has to move the time on.
    mutable double now_;
};

} // namespace

class TokensTest : public NavigateFixture {
protected:
    // Prepares a calendar read with an empty but valid reply, so a test can run opReadCalendarList
    // without further set-up.
    void SetUp() override
    {
        NavigateFixture::SetUp();
        googleApi.reply("GET", "/calendar/v3/users/me/calendarList", {200, R"({"items":[]})"});
        registerFrame(opReadCalendarList);
    }

    // Takes the header of every request googleApi has recorded, whatever its path. A test that
    // wants the calendar reads of one round alone has to keep other reads away from googleApi and
    // clear its requests between rounds.
    std::vector<std::string> calendarBearers() const
    {
        std::vector<std::string> tokens;
        for (const auto &r : googleApi.requests()) tokens.push_back(r.header("Authorization"));
        return tokens;
    }
};

TEST_F(TokensTest, GoogleTokenIsObtainedUsedUpToItsExpiryAndThenRefreshed)
{
    state.Google.Code = "4/first";
    signIn.setCode("4/first");

    // 10:00:00, nothing obtained yet (expiry 0): the code grant, then the operation.
    client->RunOperation(opReadCalendarList);
    ASSERT_EQ(signIn.grants().size(), 1u);
    const auto code = signIn.grants()[0];
    EXPECT_EQ(code.fieldNames(), GoogleCodeFields);
    EXPECT_EQ(code.field("code"), "4/first");
    EXPECT_EQ(code.field("client_id"), GoogleId);
    EXPECT_EQ(code.field("client_secret"), GoogleSecret);
    EXPECT_EQ(code.field("redirect_uri"), GoogleRedirect);
    EXPECT_EQ(code.field("grant_type"), "authorization_code");
    EXPECT_EQ(code.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(state.Google.AccessToken, "google-access-1");
    EXPECT_EQ(state.Google.RefreshToken, "google-refresh-1");
    // The hour counts from the clock's time at the grant, 10:00:00. Milliseconds are compared
    // because the expiry is a floating-point time reached by arithmetic, where equal moments may
    // differ in the last bits.
    EXPECT_EQ(dt::toMilliseconds(state.Google.Expiry), dt::toMilliseconds(at(11, 0, 0)));
    EXPECT_EQ(calendarBearers(), Names{"Bearer google-access-1"});

    // 10:59:59 and 11:00:00 (the expiry itself): the token as it is.
    for (const double when : {at(10, 59, 59), at(11, 0, 0)}) {
        clock.set(when);
        client->RunOperation(opReadCalendarList);
    }
    // A client that took "now equals expiry" as expired would have made a second grant at
    // 11:00:00.
    EXPECT_EQ(signIn.grants().size(), 1u);

    // 11:00:01: the refresh grant first; its reply has no refresh token, so the old one stays.
    clock.set(at(11, 0, 1));
    client->RunOperation(opReadCalendarList);
    ASSERT_EQ(signIn.grants().size(), 2u);
    const auto refresh = signIn.grants()[1];
    EXPECT_EQ(refresh.fieldNames(), RefreshFields);
    EXPECT_EQ(refresh.field("refresh_token"), "google-refresh-1");
    EXPECT_EQ(refresh.field("grant_type"), "refresh_token");
    EXPECT_EQ(state.Google.AccessToken, "google-access-2");
    EXPECT_EQ(state.Google.RefreshToken, "google-refresh-1");
    EXPECT_EQ(dt::toMilliseconds(state.Google.Expiry), dt::toMilliseconds(at(12, 0, 1)));
    // Four requests for six runs: the two runs that found no usable token stopped before sending
    // anything.
    EXPECT_EQ(calendarBearers(), (Names{"Bearer google-access-1", "Bearer google-access-1", "Bearer google-access-1",
                                        "Bearer google-access-2"}));
    EXPECT_EQ(runs[opReadCalendarList], 6) << "four calls, the first and the last run again after their grants";

    // A refresh that hands out a new refresh token replaces the old one.
    signIn.setRotateRefreshTokens(true);
    // One second past the 12:00:01 set by the last refresh, so this call has to refresh again.
    clock.set(at(12, 0, 2));
    client->RunOperation(opReadCalendarList);
    EXPECT_EQ(state.Google.RefreshToken, signIn.lastRefreshToken());
    EXPECT_NE(state.Google.RefreshToken, "google-refresh-1");

    fakes::runPending();
    // Five calls give five messages, although three of them needed a grant and a second run. A run
    // that stops for a grant posts nothing.
    EXPECT_EQ(received.size(), 5u);
    for (const auto &r : received) EXPECT_EQ(r, (Received{"plan", WM_CALENDARS_READ, 0}));
}

// Takes the same expired token through five ways a refresh can fail. Each has to throw TApiError,
// keep the old tokens and expiry, send nothing to the calendar and leave no operation pending,
// since a later sign-in would run a pending one.
TEST_F(TokensTest, AFailedGrantLeavesTheTokensAndRunsNothing)
{
    struct Case {
        const char *name;
        int status; // 0: the endpoint is gone
        const char *body;
        // An error status is reported with its number and the body; a 200 without a usable token,
        // or no answer at all, gives the general text.
        const char *message;
    };
    const Case cases[] = {
        {"refused", 400, R"({"error":"invalid_grant"})", R"(서버 요청 실패: 400 - {"error":"invalid_grant"})"},
        {"server error", 500, "down", "서버 요청 실패: 500 - down"},
        {"no access token", 200, R"({"expires_in":3600})", TApiError::UnknownText},
        {"not JSON", 200, "<html>sign in</html>", TApiError::UnknownText},
        {"unreachable", 0, "", TApiError::UnknownText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so the checks after the call have known values to compare with,
        // and a token that is an hour past its expiry at 10:00.
        haveGoogleTokens(at(8, 0, 0)); // expired at 09:00
        runs.clear();
        googleApi.clearRequests();
        if (c.status) {
            signIn.failWith(c.status, c.body);
        } else {
            FakeHttpServer gone;
            // The server is destroyed at the end of this block, so nothing listens at its address
            // when the operation runs.
            client->Hosts.GoogleSignIn = gone.baseUrl();
        }

        try {
            client->RunOperation(opReadCalendarList);
            // This records the failure without leaving the test, so the checks and the restoring
            // lines below still run.
            ADD_FAILURE() << "no error";
        } catch (const TApiError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(state.Google.AccessToken, "google-old");
        EXPECT_EQ(state.Google.RefreshToken, "google-refresh-0");
        EXPECT_EQ(dt::toMilliseconds(state.Google.Expiry), dt::toMilliseconds(at(9, 0, 0)));
        EXPECT_TRUE(googleApi.requests().empty());
        EXPECT_EQ(runs[opReadCalendarList], 1) << "not run again";
        EXPECT_EQ(client->PendingOperation(), opNone);
        // Both kinds of failure are undone here, so the next case starts with a sign-in server
        // that is reachable and answers.
        client->Hosts.GoogleSignIn = signIn.baseUrl();
        signIn.succeed();
    }
    fakes::runPending();
    EXPECT_TRUE(received.empty());

    // The next operation tries again, since the expiry is still past.
    const std::size_t before = signIn.grants().size();
    haveGoogleTokens(at(8, 0, 0), "google-old", "");
    signIn.setCode("4/again");
    state.Google.Code = "4/again";
    state.Google.Expiry = 0; // as after a first start: the code grant
    client->RunOperation(opReadCalendarList);
    // Checked as a difference, so it does not matter how many of the failed attempts were
    // recorded.
    EXPECT_EQ(signIn.grants().size(), before + 1);
    // The last failing case left googleApi without requests, so the list holds just this one.
    EXPECT_EQ(calendarBearers(), Names{"Bearer " + signIn.lastAccessToken()});
}

// With a lifetime of zero, a token granted at 10:00:05 is past its expiry at the next reading,
// 10:00:06. A client that went back for a grant whenever the new token looked expired would never
// finish; the counts show that the second run goes ahead with the token just granted.
TEST_F(TokensTest, ALifetimeOfZeroOrLessMakesOneGrantPerOperation)
{
    // A clock that stands still would not do: now would equal the expiry, which still counts as
    // valid.
    TickingClock ticking(at(10, 0, 0));
    client->SetClock(&ticking);
    for (const long long lifetime : {0LL, -60LL}) {
        SCOPED_TRACE(lifetime);
        runs.clear();
        googleApi.clearRequests();
        const std::size_t before = signIn.grants().size();
        signIn.setExpiresIn(lifetime);
        state.Google.Code = "4/code" + std::to_string(lifetime);
        signIn.setCode(state.Google.Code);
        // The round before left an expiry and a refresh token behind; zero brings back the code
        // grant.
        state.Google.Expiry = 0;

        client->RunOperation(opReadCalendarList); // the code grant
        // Kept before the second call, whose grant moves lastAccessToken on.
        const std::string first = signIn.lastAccessToken();
        client->RunOperation(opReadCalendarList); // the refresh grant
        EXPECT_EQ(signIn.grants().size(), before + 2);
        // Two operations with two runs each: one that finds the token unusable, one after the
        // grant.
        EXPECT_EQ(runs[opReadCalendarList], 4);
        EXPECT_EQ(calendarBearers(), (Names{"Bearer " + first, "Bearer " + signIn.lastAccessToken()}));
    }
    fakes::runPending();
    EXPECT_EQ(received.size(), 4u);
}

// Lets the token run out between two different operations, to show that the one repeated is the
// one that met the expiry, and for the cafe it was called for.
TEST_F(TokensTest, DaumRefreshRepeatsTheSameReadOfTheSameCafe)
{
    state.Data.Daum.CafeList.clear();
    for (const char *code : {"c0", "c1", "c2", "c3"}) {
        auto cafe = std::make_unique<TCafeRec>();
        cafe->CafeCode = code;
        state.Data.Daum.CafeList.push_back(std::move(cafe));
    }
    // The index is read when the lambda is called, not when it is registered, so the CafeIndex set
    // further down takes effect. An index outside the list makes at() throw.
    const auto cafeValues = [this] {
        return TPathValues{{"cafeCode", state.Data.Daum.CafeList.at(client->CafeIndex)->CafeCode.str()}};
    };
    registerFrame(opReadAlimis);
    registerFrame(opReadRecentArticles, cafeValues);
    daum.reply("GET", "/cafe/v1/alimis.json", {200, "{}"});
    daum.reply("GET", "/cafe/v1/recent_articles/c3.json", {200, R"({"article":[]})"});

    // Signed in at 09:00 for an hour; the notifications were read at 09:30.
    clock.set(at(9, 0, 0));
    state.Daum.Code = "daum-code";
    daum.setCode("daum-code");
    client->ExchangeDaumCode();
    clock.set(at(9, 30, 0));
    client->RunOperation(opReadAlimis);

    // One second past the expiry, which is an hour after the 09:00:00 sign-in.
    clock.set(at(10, 0, 1));
    client->CafeIndex = 3;
    client->RunOperation(opReadRecentArticles);

    const auto grants = daum.grants();
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(grants[0].fieldNames(), DaumCodeFields);
    EXPECT_EQ(grants[0].field("redirect_uri"), DaumRedirect);
    EXPECT_EQ(grants[1].fieldNames(), RefreshFields);
    EXPECT_EQ(grants[1].field("refresh_token"), "daum-refresh-1");
    // The earlier read is not repeated, although it was the last one to succeed before the
    // refresh.
    EXPECT_EQ(runs[opReadAlimis], 1);
    EXPECT_EQ(runs[opReadRecentArticles], 2);
    const auto reads = daum.requests("GET", "/cafe/v1/recent_articles/c3.json");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].header("Authorization"), "Bearer daum-access-2");
    EXPECT_EQ(state.Daum.RefreshToken, "daum-refresh-1");
    fakes::runPending();
    EXPECT_EQ(received, (std::vector<Received>{{"main", WM_ALIMIS_READ, 0}, {"main", WM_RECENT_ARTICLES_READ, 0}}));
}

// The memo is a POST, so repeating it would write a second article. It is finished by the time the
// second code is exchanged, so nothing is left waiting for that grant.
TEST_F(TokensTest, ADaumSignInForAnAccountSwitchRepeatsNoOperation)
{
    registerFrame(opWriteMemo, [] { return TPathValues{{"cafeCode", "cafe1"}}; });
    daum.reply("POST", "/cafe/v1/write_article/cafe1/_memo.json", {200, R"({"articleId":7})"});
    state.Daum.Code = "first";
    daum.setCode("first");
    client->ExchangeDaumCode();
    client->RunOperation(opWriteMemo);
    EXPECT_EQ(daum.requests("POST", "/cafe/v1/write_article/cafe1/_memo.json").size(), 1u);

    // Another account signs in: its code replaces the tokens, and the memo is not posted again.
    state.Daum.Code = "second";
    daum.setCode("second");
    client->ExchangeDaumCode();
    EXPECT_EQ(daum.requests("POST", "/cafe/v1/write_article/cafe1/_memo.json").size(), 1u);
    EXPECT_EQ(runs[opWriteMemo], 1);
    EXPECT_EQ(state.Daum.AccessToken, daum.lastAccessToken());
    EXPECT_EQ(state.Daum.RefreshToken, daum.lastRefreshToken());
    // The code field shows a code grant, not a refresh with the first account's token.
    EXPECT_EQ(daum.grants().back().field("code"), "second");
}

TEST_F(TokensTest, AGoogleSignInRepeatsOnlyTheOperationThatWaitedForIt)
{
    registerFrame(opReadTaskLists);
    googleApi.reply("GET", "/tasks/v1/users/@me/lists", {200, "{}"});

    // The first sign-in of the run: nothing waits.
    state.Google.Code = "4/a";
    signIn.setCode("4/a");
    client->ExchangeGoogleCode(client->IdHTTP());
    EXPECT_TRUE(googleApi.requests().empty());

    // An operation found Google signed out; a Daum sign-in in between leaves it waiting.
    state.Google.Code.clear();
    // The token from the first exchange would last until 11:00:00, but without a code the
    // operation waits all the same. The call returns without an error and leaves its name in
    // PendingOperation.
    client->RunOperation(opReadTaskLists);
    EXPECT_EQ(client->PendingOperation(), opReadTaskLists);
    daum.setCode("d");
    state.Daum.Code = "d";
    client->ExchangeDaumCode();
    EXPECT_TRUE(googleApi.requests().empty());
    EXPECT_EQ(client->PendingOperation(), opReadTaskLists);

    state.Google.Code = "4/b";
    signIn.setCode("4/b");
    client->ExchangeGoogleCode(client->IdHTTP());
    EXPECT_EQ(googleApi.requests("GET", "/tasks/v1/users/@me/lists").size(), 1u);
    EXPECT_EQ(client->PendingOperation(), opNone);

    // Later grants run it no more.
    clock.set(at(11, 0, 1));
    client->RunOperation(opReadCalendarList);
    EXPECT_EQ(googleApi.requests("GET", "/tasks/v1/users/@me/lists").size(), 1u);
    // One run that found no code and one after the sign-in; the calendar's refresh added none.
    EXPECT_EQ(runs[opReadTaskLists], 2);
}

// One client talks to both services, so a bearer header left from one could go out to the other.
// Daum and Google reads alternate, and both tokens expire halfway, to bring that out.
TEST_F(TokensTest, EachServiceSeesOnlyItsOwnToken)
{
    registerFrame(opReadAlimis);
    daum.reply("GET", "/cafe/v1/alimis.json", {200, "{}"});
    registerFrame(opReadGoogleContacts);
    contacts.reply("GET", "/m8/feeds/groups/me@gmail.com/full", {200, "<feed/>"});

    state.Google.Code = "4/g";
    signIn.setCode("4/g");
    state.Daum.Code = "d";
    daum.setCode("d");
    client->ExchangeGoogleCode(client->IdHTTP());
    client->ExchangeDaumCode();
    // Operations and grants in turn, every token refreshed once on the way.
    client->RunOperation(opReadAlimis);
    client->RunOperation(opReadCalendarList);
    clock.set(at(11, 0, 1));
    client->RunOperation(opReadAlimis);
    client->RunOperation(opReadGoogleContacts);
    client->RunOperation(opReadAlimis);

    // Per service, one code grant at the start and one refresh after 11:00:00: Daum's by the
    // second alimis read, Google's by the contacts read.
    ASSERT_EQ(signIn.grants().size(), 2u);
    ASSERT_EQ(daum.grants().size(), 2u);
    for (const auto &g : signIn.grants()) EXPECT_EQ(g.authorization, "") << "a grant carries no bearer token";
    for (const auto &g : daum.grants()) EXPECT_EQ(g.authorization, "");
    // The cast gives the braced list a single pointer type, which the loop needs to deduce it. The
    // search goes by prefix, as the fakes' tokens begin with google- or daum-.
    for (const FakeHttpServer *google : {static_cast<FakeHttpServer *>(&signIn), &googleApi, &contacts})
        for (const auto &r : google->requests()) EXPECT_EQ(wholeRequest(r).find("daum-"), std::string::npos) << wholeRequest(r);
    // The daum fake serves both grants and cafe reads, so its one record covers both.
    for (const auto &r : daum.requests()) EXPECT_EQ(wholeRequest(r).find("google-"), std::string::npos) << wholeRequest(r);
    // This read comes right after a Google refresh and a contacts read, where a leftover header
    // would show.
    EXPECT_EQ(daum.requests("GET", "/cafe/v1/alimis.json").back().header("Authorization"), "Bearer " + state.Daum.AccessToken);
    EXPECT_EQ(contacts.lastRequest().header("Authorization"), "Bearer " + state.Google.AccessToken);
}
