/*
 * Runs the connection window with its real browser page against local fake Google and Daum
 * servers, from the first page to the message that tells the main window to go on. The fixture
 * gives the servers and the application state the same ids and accounts, builds the window, and
 * plays the user by pressing page elements. Tests then compare three sides: what the servers
 * recorded, what the shared state holds, and which messages and boxes appeared. Since pages load
 * asynchronously, a test first waits for a visible result and then, where it claims that nothing
 * more happens, lets some time pass. Answers for message boxes are set before the step that may
 * raise them.
 */
#include "online/navwindow.h"

#include "core/appstate.h"
#include "core/cipher.h"
#include "core/data.h"
#include "core/messageids.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_signin_pages.h"
#include "fakes/find_child.h"
#include "fakes/page_wait.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/messages.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using browser::Action;
using browser::Element;
using fakes::runOneAndWait;
using fakes::waitUntil;

namespace {

constexpr const char *ClientId = "123456789012-abc.apps.googleusercontent.com";
constexpr const char *ClientSecret = "AbCdEfGhIjKlMnOpQrStUvWx";
constexpr const char *Oob = "urn:ietf:wg:oauth:2.0:oob";
constexpr const char *DaumClient = "12345678";
constexpr const char *DaumSecret = "0123456789abcdef0123456789abcdef";
// Appended to the base address of the fake maker server, which is known only at run time.
constexpr const char *RedirectPath = "/~vantrope/program/vantrope.php";

// The account the fake Google pages accept and, unless a test clears it, the one already stored in
// the settings.
constexpr const char *GoogleAccount = "me@gmail.com";
constexpr const char *GooglePassword = "Pa55 w0rd!";
// What a password may hold: quotes, a backslash, Hangul.
const std::string DaumPassword1 = "a\"b'c\\d 한글";
// Differs from the first password, so a switch that sent the wrong account's password would show
// up in the recorded logins.
const std::string DaumPassword2 = "second-pw";

// The upper limit of a wait in milliseconds, not a fixed delay; it is generous because a whole
// sign-in runs through a browser engine.
constexpr int FlowMs = 30000;

// Owns the servers, the state and the window for one test. A test adjusts the state first and
// calls makeWindow afterwards, because the window and its client are built on that state.
class ConnectionWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes its files
        // without a temporary folder.
        ASSERT_TRUE(home.ok());
        fakes::useTestProfile();
        MessageBox::reset();
        // The former value is kept so that TearDown can restore it. The optional tells a variable
        // that was not set from one that was set to an empty text.
        if (const char *old = std::getenv("MIRELLON_HOME")) oldHome = old;
        setenv("MIRELLON_HOME", home.path().toStdString().c_str(), 1);
        state.Data.Install.GoogleClientId = ClientId;
        state.Data.Install.GoogleClientSecret = ClientSecret;
        state.Data.Install.GoogleRedirectUri = Oob;
        state.Data.Install.DaumClientId = DaumClient;
        state.Data.Install.DaumClientSecret = DaumSecret;
        state.Data.Install.DaumRedirectUri = redirect;
        state.Data.Install.MailSuffix = "@gmail.com";
        state.Data.Install.ConnectTimeoutMs = 5000;
        state.Data.Install.TotalTimeoutMs = 5000;
        state.Data.Settings.GoogleId = GoogleAccount;
        state.Data.Settings.GooglePw = GooglePassword;
        // One "name=password" line per account. Index 0 is daumer, who signs in first; index 1 is
        // second, the target of the switches.
        state.Data.DaumAccountList = {"daumer=" + DaumPassword1, "second=" + DaumPassword2};
        state.Data.SelectDaumAccount(0);
        // The fake login pages get the same pairs as the account list, so a refused login points
        // to a password changed on its way through the form.
        daum.addAccount("daumer", DaumPassword1);
        daum.addAccount("second", DaumPassword2);
    }

    void TearDown() override
    {
        // The window and the operations were built on a reference to the client, so the client
        // goes last.
        nav.reset();
        ops.reset();
        client.reset();
        fakes::closeAllWindows();
        MessageBox::reset();
        if (oldHome) setenv("MIRELLON_HOME", oldHome->c_str(), 1);
        else unsetenv("MIRELLON_HOME");
    }

    // Builds the client, the operations and the window on the current state. The addresses are
    // given twice: Hosts for the requests of the client, Pages for recognising what the browser
    // shows, in the order Google, Daum login, Daum API, redirect.
    void makeWindow()
    {
        client = std::make_unique<TNavigateClient>(state);
        client->Hosts.GoogleSignIn = google.baseUrl();
        client->Hosts.DaumApi = daum.api.baseUrl();
        ops = std::make_unique<TDaumCafeOps>(*client);
        nav = std::make_unique<TFrmNavigate>(*client);
        // The operations get their sign-in steps from the window, so this can only be done once
        // the window exists; SwitchDaumAccount starts the window's sign-in through them.
        ops->SignIn = nav->DaumSignInSteps();
        nav->Pages = {google.baseUrl(), daum.login.baseUrl(), daum.api.baseUrl(), redirect};
        nav->Timing = {5, 5, 10, 30};
        // Counts instead of ending, so that the test process lives on and can check how often the
        // end was asked for.
        nav->EndProgram = [this] { ++ended; };
    }

    std::string address() const { return nav->WebBrowser->address().toEncoded().toStdString(); }

    // What the user does on a consent page: waits for it and presses the element.
    void press(const std::string &path, const QString &id)
    {
        // A fatal failure here leaves only this helper; the calling test goes on and fails at its
        // next wait.
        ASSERT_TRUE(waitUntil(
            [&] {
                // The path is tested first, so the document is asked for the element only on the
                // right page. The address can change before the content is there, which is why
                // both are needed.
                return nav->WebBrowser->address().path().toStdString() == path &&
                       runOneAndWait(nav->WebBrowser->document(), Action::exists(Element::byId(id)), 1000).ok();
            },
            "the " + id.toStdString() + " button", FlowMs))
            << "no " << id.toStdString() << " on " << path << "; at " << address();
        // The press is answered once the page's agent has done it, which under load may take as
        // long as any step of the sign-in.
        const browser::Outcome clicked = runOneAndWait(nav->WebBrowser->document(), Action::click(Element::byId(id)), FlowMs);
        EXPECT_TRUE(clicked.ok()) << id.toStdString() << " on " << path << ": " << clicked.error.toStdString() << "; at " << address();
    }

    // The page does nothing while the window waits for the next sign-in.
    ::testing::AssertionResult pageAtRest() const
    {
        // Both conditions count: a discarded page has given up its document, and it must not be
        // visible, since a visible page has to be active.
        QWebEnginePage *page = nav->WebBrowser->page();
        return waitUntil([page] { return page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded && !page->isVisible(); },
                         "the page at rest", FlowMs);
    }

    // The main window is told once: the sign-in is over.
    ::testing::AssertionResult toldNextStage() { return mainWindow.wait(WM_NEXT_STAGE, 1, FlowMs); }

    // Lets the window go on a while, to see that nothing more comes. This one waits for real time:
    // what could still come is the work of the page engine (loads, script replies), which gives
    // no sign that it is quiet.
    static void settle() { QTest::qWait(400); }

    // The first start up to the window's hiding after the Daum sign-in.
    void firstSignIn()
    {
        // Each wait marks the point where the next step becomes possible: consent for Google, the
        // end of the Google phase, consent for Daum, and finally the message to the main window.
        // Tests about a later switch start from here with daumer signed in.
        makeWindow();
        nav->show();
        press("/o/oauth2/auth", "submit_approve_access");
        ASSERT_TRUE(waitUntil([&] { return !nav->InGooglePhase(); }, "the end of the Google phase", FlowMs)) << address();
        press("/oauth2/authorize", "allow");
        ASSERT_TRUE(toldNextStage()) << address();
    }

    TempHome home;
    std::optional<std::string> oldHome;
    TAppState state;

    // The order of these members matters, as they are initialised from top to bottom: the redirect
    // needs the maker server's address, and the Daum pages need the redirect.
    FakeHttpServer maker; // the maker's web site, where the Daum redirect points
    const std::string redirect = maker.baseUrl() + RedirectPath;
    FakeGooglePages google{ClientId, ClientSecret, Oob, GoogleAccount, GooglePassword, "나 자신"};
    FakeDaumPages daum{DaumClient, DaumSecret, redirect};
    // Stands in for the main window under its class and title and records the messages it
    // receives. It exists before the connection window is made, so an early message is recorded
    // too.
    fakes::MessageLog mainWindow{MainWindowClass, ProgramTitle};
    std::unique_ptr<TNavigateClient> client;
    std::unique_ptr<TDaumCafeOps> ops;
    std::unique_ptr<TFrmNavigate> nav;
    // How often the window asked for the program to end.
    int ended = 0;
};

// Splits a text into the single characters expected as key presses. It goes by UTF-16 units, so a
// character that needs two of them would come apart; the Google password used here has none.
std::vector<std::string> keysOf(const std::string &text)
{
    std::vector<std::string> keys;
    for (QChar c : QString::fromStdString(text)) keys.push_back(QString(c).toStdString());
    return keys;
}

TEST_F(ConnectionWindowTest, FirstStartSignsInToGoogleThenDaumAndTellsTheMainWindowOnce)
{
    firstSignIn();
    // A second message or a second code exchange would arrive after the first; without this pause
    // the counts below could be read too early.
    settle();

    // Google: the sign-out page first, the authorization request, the password typed key by key
    // into the sign-in page (Enter sending it), the code exchanged once.
    EXPECT_FALSE(google.requests("GET", "/Logout").empty());
    // Stops the test if the count is wrong, because the next line reads the first entry.
    ASSERT_EQ(google.authRequests().size(), 1u);
    EXPECT_EQ(google.authRequests()[0], (FakeTokenEndpoint::Fields{{"client_id", ClientId},
                                                                   {"redirect_uri", Oob},
                                                                   {"scope", GoogleAuthScope},
                                                                   {"response_type", "code"}}));
    ASSERT_EQ(google.logins().size(), 1u);
    EXPECT_EQ(google.logins()[0].password, GooglePassword);
    // "Pa55 w0rd!" gives ten keys and the closing Enter makes eleven. Comparing the keys, not just
    // the password, shows that the field was typed into and not filled by script.
    std::vector<std::string> typed = keysOf(GooglePassword);
    typed.push_back("Enter");
    EXPECT_EQ(google.logins()[0].keys, typed);
    ASSERT_EQ(google.grants().size(), 1u);
    EXPECT_EQ(google.grants()[0].field("code"), google.codesIssued().at(0));
    EXPECT_EQ(state.Google.Code, google.codesIssued().at(0));
    EXPECT_EQ(state.Google.AccessToken, google.lastAccessToken());
    EXPECT_EQ(nav->GoogleDisplayName, "나 자신");

    // Daum: the account and its password through the login form exactly as stored, the code
    // taken from the redirect that never reached the maker's site, exchanged once.
    ASSERT_EQ(daum.logins().size(), 1u);
    EXPECT_EQ(daum.logins()[0].id, "daumer");
    EXPECT_EQ(daum.logins()[0].password, DaumPassword1);
    EXPECT_TRUE(maker.requests().empty());
    ASSERT_EQ(daum.codesIssued().size(), 1u);
    EXPECT_EQ(state.Daum.Code, daum.codesIssued()[0].code);
    ASSERT_EQ(daum.api.grants().size(), 1u);
    EXPECT_EQ(daum.api.grants()[0].field("code"), state.Daum.Code);
    EXPECT_EQ(state.Daum.AccessToken, daum.api.lastAccessToken());

    // Compares the whole list, so both a repeated message and an unexpected other one would fail.
    EXPECT_EQ(mainWindow.received(), (std::vector<unsigned>{WM_NEXT_STAGE}));
    EXPECT_EQ(nav->windowTitle().toStdString(), DaumPhaseCaption);
    EXPECT_FALSE(nav->isVisible());
    EXPECT_EQ(state.Data.DaumId, "daumer");
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(ConnectionWindowTest, AccountSwitchSignsTheOtherAccountInWithTheGrantShortcut)
{
    firstSignIn();
    settle();
    // Between the sign-ins the hidden window's page has let its document go; the switch wakes it.
    ASSERT_TRUE(pageAtRest()) << address();
    // Kept to show later that the switch brought a new token and did not leave the old one
    // standing.
    const std::string firstToken = state.Daum.AccessToken;
    // The message of the first sign-in has to go, or the wait for one message after the switch
    // would succeed at once.
    mainWindow.clear();

    // The stage comes before the switch, because the page rules read it to tell an account switch
    // from the first sign-in.
    state.Monitor.Stage = TStartupStage(AccountSwitchStage);
    ops->SwitchDaumAccount(1);
    // Nobody presses the allow button this time, so the message can only come if the grant
    // shortcut gave the consent.
    ASSERT_TRUE(toldNextStage()) << address();
    settle();
    EXPECT_TRUE(pageAtRest()) << address();

    EXPECT_EQ(mainWindow.received(), (std::vector<unsigned>{WM_NEXT_STAGE}));
    // One login for each of the two sign-ins; a third would mean that the form was sent twice.
    ASSERT_EQ(daum.logins().size(), 2u);
    EXPECT_EQ(daum.logins()[1].id, "second");
    EXPECT_EQ(daum.logins()[1].password, DaumPassword2);
    ASSERT_EQ(daum.codesIssued().size(), 2u);
    EXPECT_EQ(daum.codesIssued()[1].account, "second");
    EXPECT_EQ(state.Daum.Code, daum.codesIssued()[1].code);
    EXPECT_NE(state.Daum.AccessToken, firstToken);
    EXPECT_EQ(state.Daum.AccessToken, daum.api.lastAccessToken());
    EXPECT_EQ(state.Data.DaumId, "second");
    EXPECT_TRUE(maker.requests().empty());
    // Only the sign-in went to the API host: no Daum operation ran again.
    for (const RecordedRequest &r : daum.api.requests()) {
        SCOPED_TRACE(r.target);
        // Searching backwards from position 0 can match only at the start, so this reads "the path
        // begins with /oauth2/".
        EXPECT_EQ(r.path.rfind("/oauth2/", 0), 0u);
    }
    // Runs only if the maker's site was asked after all, and then prints the requests with their
    // headers to show where they came from.
    for (const RecordedRequest &r : maker.requests()) {
        std::string h;
        for (const auto &[n, v] : r.headers) h += n + ": " + v + "\n";
        ADD_FAILURE() << r.method << " " << r.target << "\n" << h;
    }
    EXPECT_FALSE(nav->isVisible());
    EXPECT_TRUE(MessageBox::shown().empty());
}

// The authorize page may not cut the log-out short: the session of the account signed in before
// would still stand and the page would hand out that account's code.
TEST_F(ConnectionWindowTest, ASwitchWaitsForASlowLogOutBeforeTheAuthorizePage)
{
    firstSignIn();
    settle();
    mainWindow.clear();
    // The first sign-in may have visited both pages already, so the checks compare with these
    // counts and not with zero.
    const std::size_t logoutsBefore = daum.login.requests("GET", "/accounts/logout.do").size();
    const std::size_t authorizeBefore = daum.api.requests("GET", "/oauth2/authorize").size();

    // The request is recorded but gets no answer until release, which stretches the log-out beyond
    // the window's own waiting time.
    daum.login.hold("GET", "/accounts/logout.do");
    state.Monitor.Stage = TStartupStage(AccountSwitchStage);
    ops->SwitchDaumAccount(1);
    // Found by its object name; renaming the timer in the window breaks this lookup, and the next
    // line then stops the test.
    QTimer *wait = fakes::child<QTimer>(*nav, "authorizeTimer");
    ASSERT_NE(wait, nullptr);
    // This is the critical moment: the log-out has been asked for, the timer has run out, and the
    // answer is still held back. A window that relied on the timer alone would open the authorize
    // page now.
    ASSERT_TRUE(waitUntil(
        [&] { return daum.login.requests("GET", "/accounts/logout.do").size() > logoutsBefore && !wait->isActive(); },
        "the log-out asked for and the wait over", FlowMs));
    EXPECT_EQ(daum.api.requests("GET", "/oauth2/authorize").size(), authorizeBefore) << "the log-out has not answered yet";
    // With the answer given, the switch can go on by itself to the end.
    daum.login.release();

    ASSERT_TRUE(toldNextStage()) << address();
    ASSERT_EQ(daum.logins().size(), 2u) << "the second account signed in itself";
    EXPECT_EQ(daum.logins()[1].id, "second");
    ASSERT_EQ(daum.codesIssued().size(), 2u);
    EXPECT_EQ(daum.codesIssued()[1].account, "second");
    EXPECT_EQ(state.Daum.Code, daum.codesIssued()[1].code);
    EXPECT_EQ(state.Data.DaumId, "second");
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(ConnectionWindowTest, RefusedSwitchIsToldAndTheSignedInAccountStays)
{
    firstSignIn();
    settle();
    // The code and token of daumer, which a refused switch must leave untouched.
    const std::string code = state.Daum.Code;
    const std::string token = state.Daum.AccessToken;
    mainWindow.clear();

    // Only the second sign-in is refused, as the first one is complete. In the switch stage the
    // refusal leads to a message and the abandoning of the switch, not to the closing of the
    // window.
    daum.denyGrants(true);
    state.Monitor.Stage = TStartupStage(AccountSwitchStage);
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    ops->SwitchDaumAccount(1);
    ASSERT_TRUE(toldNextStage()) << address();
    settle();

    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, DaumSignInErrorText);
    EXPECT_EQ(MessageBox::shown()[0].caption, DaumPhaseCaption);
    // The main window is told after a refusal as well; it would otherwise go on waiting for the
    // switch to end.
    EXPECT_EQ(mainWindow.received(), (std::vector<unsigned>{WM_NEXT_STAGE}));
    EXPECT_EQ(state.Daum.Code, code);
    EXPECT_EQ(state.Daum.AccessToken, token);
    // The selected account and the list in the window both return to daumer, so that what is shown
    // agrees with the token in use.
    EXPECT_EQ(state.Data.DaumId, "daumer");
    EXPECT_EQ(nav->CbIdList->currentText().toStdString(), "daumer");
    // The one exchange is that of the first sign-in: a refusal brings no code that could be
    // exchanged.
    EXPECT_EQ(daum.api.grants().size(), 1u);
    EXPECT_TRUE(maker.requests().empty());
    EXPECT_EQ(ended, 0);
}

TEST_F(ConnectionWindowTest, FirstStartWithoutStoredAccountSignsOutFirstAndStoresTheAccountWithItsDomain)
{
    // With neither a Google account nor a Daum account in the state, the window has nothing to
    // begin with and must wait for input.
    state.Data.Settings.GoogleId.clear();
    state.Data.Settings.GooglePw.clear();
    state.Data.DaumAccountList.clear();
    state.Data.SelectDaumAccount(-1);
    makeWindow();
    nav->show();
    settle();
    EXPECT_TRUE(google.requests().empty()) << "nothing to sign in with yet";

    nav->EdGoogle->setText("me");
    nav->EdGooglePw->setText(GooglePassword);
    nav->BtnConnect->click();
    press("/o/oauth2/auth", "submit_approve_access");
    // The request for a Daum account appears when the Google phase ends, so its answer has to be
    // ready before that wait.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    ASSERT_TRUE(waitUntil([&] { return !nav->InGooglePhase(); }, "the end of the Google phase", FlowMs)) << address();

    const auto requests = google.requests();
    ASSERT_FALSE(requests.empty());
    // The log-out has to be the very first request, or a session left in the browser could sign in
    // an account other than the typed one.
    EXPECT_EQ(requests[0].path, "/Logout");
    EXPECT_EQ(google.authRequests().size(), 1u);
    EXPECT_EQ(state.Data.Settings.GoogleId, GoogleAccount);
    // Reads the values back from the settings file, as the state in memory would look right even
    // if nothing had been written. The file holds them encrypted, hence the decryption.
    IniFile ini(SettingsFile);
    EXPECT_EQ(DecryptText(DefaultCipherKeyString, ini.readString("Login", "GoogleId", "")), GoogleAccount);
    EXPECT_EQ(DecryptText(DefaultCipherKeyString, ini.readString("Login", "GooglePw", "")), GooglePassword);
    // No Daum account yet: the user is asked for one.
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, EnterDaumIdText);
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Information);
    EXPECT_TRUE(nav->CbIdList->isVisible());
    EXPECT_TRUE(daum.login.requests().empty());
}

TEST_F(ConnectionWindowTest, ApprovalOfAnotherAccountIsRefusedAndConnectingAgainIsPossible)
{
    google.setApprovalAccount("other@gmail.com");
    makeWindow();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    nav->show();
    press("/o/oauth2/auth", "submit_approve_access");
    ASSERT_TRUE(waitUntil([&] { return !MessageBox::shown().empty(); }, "a message box", FlowMs)) << address();
    settle();

    EXPECT_EQ(MessageBox::shown()[0].text, OtherGoogleAccountText);
    EXPECT_EQ(MessageBox::shown()[0].caption, GooglePhaseCaption);
    // The code of the other account is dropped and never exchanged, and the window stays in the
    // Google phase with its button enabled for another try.
    EXPECT_TRUE(state.Google.Code.empty());
    EXPECT_TRUE(nav->BtnConnect->isEnabled());
    EXPECT_TRUE(google.grants().empty());
    EXPECT_TRUE(nav->InGooglePhase());
}

// Walks through the ways of closing the window. The OK button explains which sign-in is missing
// before the program ends, while Esc ends it without a message; with both codes present, either
// one just hides the window.
TEST_F(ConnectionWindowTest, ClosingBeforeBothSignInsEndsTheProgram)
{
    state.Data.Settings.GoogleId.clear(); // nothing loads when shown
    state.Data.Settings.GooglePw.clear();
    struct Case {
        const char *what;
        const char *google;
        const char *daum;
        bool byEscape;
        const char *message; // nullptr: none
        int ended;
    };
    const Case cases[] = {
        {"no Google code", "", "", false, NoGoogleQuitText, 1},
        {"no Daum code", "4/g", "", false, NoDaumQuitText, 1},
        {"both codes", "4/g", "d", false, nullptr, 0},
        {"Esc without a code", "", "", true, nullptr, 1},
        {"Esc with both codes", "4/g", "d", true, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MessageBox::reset();
        // The counter belongs to the fixture and would otherwise add up over the rows.
        ended = 0;
        makeWindow();
        nav->show();
        // The codes are put into the state directly, because closing depends on whether they are
        // empty and not on how they were obtained.
        state.Google.Code = c.google;
        state.Daum.Code = c.daum;
        if (c.message) MessageBox::setNextAnswer(MessageBox::Button::Ok);
        // The key goes to a field inside the window, as it would with the focus there, and must
        // still reach the window.
        if (c.byEscape) QTest::keyClick(nav->EdGoogle, Qt::Key_Escape);
        else nav->BtnOk->click();
        EXPECT_EQ(ended, c.ended);
        EXPECT_FALSE(nav->isVisible());
        if (c.message) {
            ASSERT_EQ(MessageBox::shown().size(), 1u);
            EXPECT_EQ(MessageBox::shown()[0].text, c.message);
            EXPECT_EQ(MessageBox::shown()[0].caption, GooglePhaseCaption);
            EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);
        } else {
            EXPECT_TRUE(MessageBox::shown().empty());
        }
        // The window goes before the next round replaces the client it refers to.
        nav.reset();
    }
}

TEST_F(ConnectionWindowTest, EscInAMessageBoxOverTheWindowIsTheBoxsOwn)
{
    makeWindow();
    nav->show();
    // A real box, as the program shows one over the window ("다음 아이디를 입력해주세요." at every
    // first start); Esc is pressed while its own event loop runs.
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(DaumPhaseCaption), QString::fromUtf8(EnterDaumIdText),
                    QMessageBox::Ok, nav.get());
    bool pressed = false;
    // exec blocks until the box closes, so the key press is scheduled beforehand and runs inside
    // the box's own event loop.
    QTimer::singleShot(0, &box, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // A failure here leaves only the lambda; pressed then stays false and the guard ends the
        // box.
        ASSERT_EQ(modal, &box);
        QTest::keyClick(modal, Qt::Key_Escape);
        pressed = true;
    });
    // Without this timer a box that ignored Esc would block the test for good. If it is still
    // active after exec, the box was closed by the key and not by the timeout.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &box, [&] { box.done(-1); });
    guard.start(FlowMs);
    box.exec();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(guard.isActive()) << "Esc did not close the box";
    EXPECT_EQ(ended, 0) << "the Esc of the box must not end the program";
    EXPECT_TRUE(nav->isVisible());

    // The window's own Esc still closes it (and, without the codes, ends the program).
    QTest::keyClick(nav->EdGoogle, Qt::Key_Escape);
    EXPECT_EQ(ended, 1);
}

TEST_F(ConnectionWindowTest, AFailedCodeExchangeLetsTheUserConnectAgain)
{
    // Sign-in and consent work as usual; only the exchange of the code for a token is answered
    // with status 500.
    google.failWith(500, "{\"error\":\"backend\"}");
    makeWindow();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    nav->show();
    press("/o/oauth2/auth", "submit_approve_access");
    ASSERT_TRUE(waitUntil([&] { return !MessageBox::shown().empty(); }, "a message box", FlowMs)) << address();
    EXPECT_EQ(MessageBox::shown()[0].text, StatusErrorText(500, "{\"error\":\"backend\"}"));
    EXPECT_TRUE(state.Google.Code.empty()) << "the spent code is not kept";
    EXPECT_TRUE(state.Google.AccessToken.empty());
    EXPECT_TRUE(nav->BtnConnect->isEnabled());
    EXPECT_TRUE(nav->InGooglePhase());
    EXPECT_EQ(ended, 0);

    // Connecting again signs in with a fresh code.
    google.succeed();
    // The failed code is spent, so the whole way through the pages is taken again, including the
    // consent.
    nav->BtnConnect->click();
    press("/o/oauth2/auth", "submit_approve_access");
    ASSERT_TRUE(waitUntil([&] { return !nav->InGooglePhase(); }, "the end of the Google phase", FlowMs)) << address();
    EXPECT_EQ(state.Google.AccessToken, google.lastAccessToken());
    // Two codes were issued, and the state must hold the second; finding the first would mean that
    // the spent code had been reused.
    ASSERT_EQ(google.codesIssued().size(), 2u);
    EXPECT_EQ(state.Google.Code, google.codesIssued()[1]);
}

TEST_F(ConnectionWindowTest, ACharacterTheFilesCannotKeepIsRefusedWhereItIsTyped)
{
    state.Data.Settings.GoogleId.clear(); // nothing starts by itself: the user types the account
    state.Data.Settings.GooglePw.clear();
    makeWindow();
    nav->show();
    settle();
    // The counts are taken after the window has settled, so the differences below come from the
    // press of the button alone.
    const std::size_t shownBefore = MessageBox::shown().size();
    const std::size_t loadsBefore = google.requests().size();
    nav->EdGoogle->setText(QString::fromUtf8(GoogleAccount));
    // The account is acceptable, so it is the emoji in the password that causes the refusal.
    nav->EdGooglePw->setText(QString::fromUtf8("pass😀word"));
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    nav->BtnConnect->click();
    ASSERT_EQ(MessageBox::shown().size(), shownBefore + 1);
    EXPECT_EQ(MessageBox::shown().back().text, UnstorableCharacterText);
    EXPECT_TRUE(nav->BtnConnect->isEnabled());
    settle();
    // The check has to come before the first request: a refusal after the log-out page had loaded
    // would raise this count.
    EXPECT_EQ(google.requests().size(), loadsBefore) << "nothing was sent";
}

TEST_F(ConnectionWindowTest, AnAccountFileThatCannotBeWrittenIsTold)
{
    // daum.dat cannot be replaced: a folder stands in its place.
    ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(DaumAccountFile) + "/blocked"));
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    firstSignIn();
    bool told = false;
    // Looks through all the boxes, since the test does not depend on when this message appears
    // among them.
    for (const auto &box : MessageBox::shown()) told = told || box.text == DaumAccountNotSavedText;
    EXPECT_TRUE(told);
    // A failed save costs only the stored account, so the main window must still be told to go on,
    // and just once.
    EXPECT_EQ(mainWindow.count(WM_NEXT_STAGE), 1) << "the sign-in itself went through";
}

} // namespace
