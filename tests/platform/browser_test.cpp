/*
 * Drives browser windows against a local page server and checks what their pages, frames, dialogs
 * and registry entries report. A test loads a page, addresses a Document (a window plus a path of
 * frames), runs Actions on it and compares the Outcome of each; a Reply carries these outcomes in
 * the order of the actions, with one status for the batch. Answers, page loads and typing finish
 * later, so callbacks write into shared optionals and waitFor waits on a condition. The Registry
 * and its allow list are one instance for the whole process, so the fixture puts them back after
 * each test that uses it.
 */
#include "platform/browser.h"

#include "fakes/fake_http_server.h"
#include "fakes/fake_page_server.h"
#include "fakes/page_wait.h"
#include "platform/browser_agent.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWidget>

using namespace browser;
using fakes::runOneAndWait;
using fakes::waitFor;

namespace {

// Arrays and objects become compact JSON, so two values can be compared as strings and a mismatch
// prints readably. A scalar goes through Outcome::text(), the same formatting the tests compare
// elsewhere.
QString json(const QJsonValue &v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return Outcome{true, v, {}}.text();
}

// GoogleTest builds a new fixture for each test, so each has its own page server. TearDown runs
// before the members are destroyed: the windows are closed while the server they load from still
// exists.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override { fakes::useTestProfile(); }
    void TearDown() override
    {
        // The registry outlives the fixture, and a failed ASSERT leaves a test before its own
        // remove(). Without this reset a host allowed in one test could open pop-ups in the next.
        Registry::instance().allowList() = PopupAllowList();
        fakes::closeAllWindows();
    }

    // Windows stay hidden unless the test asks otherwise. The null check here is an EXPECT because
    // ASSERT macros need a function returning void; callers therefore repeat it with ASSERT_TRUE
    // before using the pointer.
    BrowserWindow *open(const std::string &path, bool shown = false)
    {
        BrowserWindow *w = fakes::openAndWait(server.url(path), shown);
        EXPECT_NE(w, nullptr) << path;
        return w;
    }

    fakes::FakePageServer server;
};

// Texts that break naive quoting in scripts, HTML or JSON.
const QStringList kAwkwardTexts = {
    QStringLiteral("plain"),
    QStringLiteral("double \" and single ' quotes"),
    QStringLiteral("back\\slash, \\n is not a line break, \\u0041"),
    QStringLiteral("<b>tag</b> & &amp; &lt;"),
    QStringLiteral("line one\nline two\r\nline three\r"),
    QStringLiteral("한글 비밀번호 ①"),
    QStringLiteral("</script><script>window.hacked = 1</script>"),
    QStringLiteral("${x} `tick` '); alert(1); ('"),
    QString::fromUtf8("\u2028line\u2029separators \xF0\x9F\x98\x80"),
};

// Each text makes two trips: as an argument of a page function, and as a field value that is read
// back both by the page's own function and by an Action. A fault in quoting on one way cannot hide
// behind the other.
TEST_F(BrowserTest, ValuesAndArgumentsReachACrossOriginFrameOfAHiddenWindowUnchanged)
{
    BrowserWindow *w = open("/frames/top", false);
    ASSERT_TRUE(w);
    ASSERT_FALSE(w->isShown());
    const Document child = w->document().frame("child");
    for (const QString &text : kAwkwardTexts) {
        SCOPED_TRACE(text.toStdString());
        // A page function gets the argument as it was given.
        Outcome recorded = runOneAndWait(child, Action::call("record", {text}));
        ASSERT_TRUE(recorded.ok()) << recorded.error.toStdString();
        // The page function answers with the length it saw and the text, so "plain" gives
        // [5,"plain"]. QString::size() and a script's length both count UTF-16 units; the last
        // text has 19, two of them for the one emoji.
        EXPECT_EQ(json(recorded.value), json(QJsonArray{double(text.size()), text}));

        // A value lands in the field as given; the child's own script sees it. An input field drops
        // line breaks and a text area keeps them as LF, as HTML has it.
        const bool multiLine = text.contains('\n') || text.contains('\r');
        const Element field = Element::byId(multiLine ? "area" : "field");
        QString expected = text;
        // CR LF has to be replaced before the lone CR, or each pair would turn into two line
        // feeds. "line one\nline two\r\nline three\r" is expected back with three single line
        // feeds.
        if (multiLine)
            expected.replace("\r\n", "\n").replace('\r', '\n');
        EXPECT_TRUE(runOneAndWait(child, Action::set(field, Property::Value, text)).ok());
        Outcome seen = runOneAndWait(child, Action::call("valueOf", {field.name}));
        ASSERT_TRUE(seen.ok()) << seen.error.toStdString();
        EXPECT_EQ(seen.text(), expected);
        EXPECT_EQ(runOneAndWait(child, Action::get(field, Property::Value)).text(), expected);
    }
    // The top page's field of the same id was not touched, and no markup became script.
    EXPECT_EQ(runOneAndWait(w->document(), Action::get(Element::byId("field"), Property::Value)).text(), "top");
    // typeof answers with a string even for a name that was never defined, so this call succeeds
    // either way. Had the script text run as markup, the answer would be "number".
    EXPECT_EQ(runOneAndWait(child, Action::call("eval", {"typeof window.hacked"})).text(), "undefined");
}

// The pages answer with different values for the same field id, so the value read tells which
// document a path really led to.
TEST_F(BrowserTest, FramePathsFindFramesByElementNameIdIndexAndFrameName)
{
    BrowserWindow *w = open("/frames/top");
    ASSERT_TRUE(w);
    struct Case {
        const char *what;
        FramePath path;
        const char *field; // nullptr: no such frame
    };
    // Steps are applied from left to right, each within the frame found so far, and an empty path
    // means the top page. FrameStep::element takes the name or id of the IFRAME, FrameStep::named
    // just its name, and FrameStep::at counts from 0.
    const Case cases[] = {
        {"top page", {}, "top"},
        {"IFRAME by name", {FrameStep::element("child")}, "child"},
        {"IFRAME by id", {FrameStep::element("childId")}, "child"},
        {"frame by index", {FrameStep::at(0)}, "child"},
        {"frame by frames name", {FrameStep::named("child")}, "child"},
        {"frames name is the name attribute only", {FrameStep::named("childId")}, nullptr},
        {"frame of a frame, back on the first origin", {FrameStep::element("child"), FrameStep::element("grand")}, "grandchild"},
        {"index then name", {FrameStep::at(0), FrameStep::at(0)}, "grandchild"},
        {"a plain element is no frame", {FrameStep::element("plainName")}, nullptr},
        {"missing name", {FrameStep::element("nothing")}, nullptr},
        {"index past the end", {FrameStep::at(2)}, nullptr},
        {"missing frame below a good one", {FrameStep::element("child"), FrameStep::element("nothing")}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = fakes::runAndWait(Document(w, c.path), {Action::get(Element::byId("field"), Property::Value)});
        ASSERT_TRUE(reply.has_value());
        if (c.field) {
            ASSERT_EQ(reply->status, Status::Ok);
            EXPECT_EQ(reply->at(0).text(), c.field);
        } else {
            // A path that leads nowhere still gets a reply, with NoFrame as its status and an
            // outcome for the action that was not carried out. Callers can index the reply in the
            // failed case too.
            EXPECT_EQ(reply->status, Status::NoFrame);
            EXPECT_FALSE(reply->at(0).found);
        }
    }
    // isIFrame tells an IFRAME from another element of that name.
    EXPECT_EQ(runOneAndWait(w->document(), Action::isIFrame("child")).value, QJsonValue(true));
    // There are three answers here: found with true, found with false for an element of another
    // kind, and not found. A false value must not be read as a missing element.
    EXPECT_EQ(runOneAndWait(w->document(), Action::isIFrame("plainName")).value, QJsonValue(false));
    EXPECT_FALSE(runOneAndWait(w->document(), Action::isIFrame("nothing")).found);
}

TEST_F(BrowserTest, ElementsAreFoundByNameFormTagIndexAndExactClass)
{
    BrowserWindow *w = open("/form");
    ASSERT_TRUE(w);
    const Document doc = w->document();
    // The actions run in order in one batch, and later ones see what earlier ones did: action 1
    // reads the value action 0 wrote, and action 14 reads the clicks made by 11 and 13. The
    // indexes below count from the first action.
    auto reply = fakes::runAndWait(doc, {
        Action::set(Element::byName("login_id"), Property::Value, "kim"),        // the INPUT, not the DIV before it
        Action::get(Element::byId("login_id"), Property::Value),
        Action::get(Element::byFormField("loginForm", "login_pw"), Property::Value),
        Action::get(Element::byTagName("TEXTAREA", "msg"), Property::Value),
        Action::get(Element::byTagIndex("SPAN", 1), Property::InnerText),
        Action::get(Element::byName("nothing"), Property::Value),
        Action::get(Element::byFormField("noForm", "login_pw"), Property::Value),
        Action::set(Element::byTagIndex("SPAN", 0), Property::StyleDisplay, "none"),
        Action::get(Element::byTagIndex("SPAN", 0), Property::StyleDisplay),
        Action::set(Element::byTagIndex("SPAN", 2), Property::InnerHtml, "<i>in</i>"),
        Action::get(Element::byTagIndex("SPAN", 2), Property::InnerHtml),
        Action::clickClass("org_btnBig w40 btn_ok"),
        Action::clickClass("w40"),                                                 // part of a class is no match
        Action::click(Element::byClass("btn_ok")),
        Action::call("clicks.join", {","}),
    });
    // The batch is ok although actions 5, 6 and 12 match nothing. Its status is about reaching and
    // running in the document; a missing element shows in that action's own outcome and does not
    // stop the ones after it.
    ASSERT_TRUE(reply && reply->ok());
    EXPECT_TRUE(reply->at(0).ok());
    EXPECT_EQ(reply->at(1).text(), "kim");
    EXPECT_EQ(reply->at(2).text(), "old-pw");
    EXPECT_EQ(reply->at(3).text(), "old text");
    EXPECT_EQ(reply->at(4).text(), "s1");
    EXPECT_FALSE(reply->at(5).found);
    EXPECT_FALSE(reply->at(6).found);
    EXPECT_EQ(reply->at(8).text(), "none");
    EXPECT_EQ(reply->at(10).text(), "<i>in</i>");
    EXPECT_TRUE(reply->at(11).ok());
    EXPECT_FALSE(reply->at(12).found);
    EXPECT_EQ(reply->at(14).text(), "first,partial"); // only the first of the two exact matches was clicked
}

TEST_F(BrowserTest, FirstFormIsSubmittedAndCookieIsReadAndSet)
{
    BrowserWindow *w = open("/form");
    ASSERT_TRUE(w);
    QSignalSpy loaded(w, &BrowserWindow::loadFinished);
    auto reply = fakes::runAndWait(w->document(), {
        Action::setCookie("kt_phonenum=0101234; path=/"),
        Action::cookie(),
        Action::set(Element::byName("login_id"), Property::Value, "이 순신&id=x"),
        Action::submitFirstForm(), // the form has an input named "submit"
    });
    ASSERT_TRUE(reply && reply->ok());
    EXPECT_TRUE(reply->at(1).text().contains("kt_phonenum=0101234")) << reply->at(1).text().toStdString();
    // An input named "submit" hides the form's own submit() method in the DOM, so calling
    // form.submit() plainly would fail on this page. The outcome is checked to show that the
    // submission got past that.
    EXPECT_TRUE(reply->at(3).ok()) << reply->at(3).error.toStdString();
    ASSERT_TRUE(waitFor([&] { return !server.hits("/form/sent").empty(); }));
    const auto hit = server.hits("/form/sent").front();
    ASSERT_EQ(hit.params.count("login_id"), 1u);
    // The ampersand and equals sign have to arrive as data. Unencoded, login_id would end at "이
    // 순신" and id=x would become a parameter of its own.
    EXPECT_EQ(hit.params.find("login_id")->second, "이 순신&id=x");
    EXPECT_EQ(hit.params.find("login_pw")->second, "old-pw");
    // The server sees the request before the window has changed its document. Waiting for both the
    // new path and readiness keeps bodyHtml from being sent while the form page is still the
    // current one.
    ASSERT_TRUE(waitFor([&] { return w->address().path() == "/form/sent" && w->isReady(); }));
    Outcome body = runOneAndWait(w->document(), Action::bodyHtml());
    EXPECT_EQ(body.text(), "sent") << body.found << body.error.toStdString();
}

TEST_F(BrowserTest, PageFunctionsAreCalledByDottedNameAndInChains)
{
    BrowserWindow *w = open("/frames/top");
    ASSERT_TRUE(w);
    const Document child = w->document().frame("child");
    Outcome nested = runOneAndWait(child, Action::call("tools.nested.twice", {21}));
    ASSERT_TRUE(nested.ok()) << nested.error.toStdString();
    // QJsonObject keeps its keys sorted, so the compact text has a fixed order and can be compared
    // literally.
    EXPECT_EQ(json(nested.value), R"({"doubled":42,"self":true})");

    const QString text = QStringLiteral("it's \"5\" &lt; 6\n두 줄");
    // Each link of a chain is called on the result of the one before, as in
    // $("#txMessage").htmlarea("pasteHTML", text). The result holds the selector from the first
    // call and both arguments from the second, which shows that the links were joined.
    Outcome pasted = runOneAndWait(child, Action::call({{"$", {"#txMessage"}}, {"htmlarea", {"pasteHTML", text}}}));
    ASSERT_TRUE(pasted.ok()) << pasted.error.toStdString();
    EXPECT_EQ(json(pasted.value), json(QJsonArray{"#txMessage", "pasteHTML", text}));

    // A function that does not exist is told as not found, with its name in the error, and so is a
    // method missing further along a chain. Neither leaves the caller waiting.
    Outcome missing = runOneAndWait(child, Action::call("noSuchFunction", {1}));
    EXPECT_FALSE(missing.found);
    EXPECT_TRUE(missing.error.contains("noSuchFunction")) << missing.error.toStdString();
    Outcome missingMethod = runOneAndWait(child, Action::call({{"$", {"#x"}}, {"nothing", {}}}));
    EXPECT_FALSE(missingMethod.found);
}

TEST_F(BrowserTest, TypedTextArrivesAsKeyEventsInShownAndHiddenWindows)
{
    struct Case {
        bool shown;
        QString text;
        QString keyLog; // empty: not checked
    };
    // The first two cases expect the same log, because a page must not be able to tell a hidden
    // window from a shown one by its keys. Shift goes down ahead of B and of !, and the key is
    // named after the character it gives. The third case compares just the resulting text.
    const Case cases[] = {
        {true, "aB3!", "down:a press:a down:Shift down:B press:B down:3 press:3 down:Shift down:! press:!"},
        {false, "aB3!", "down:a press:a down:Shift down:B press:B down:3 press:3 down:Shift down:! press:!"},
        {false, QStringLiteral("비밀 번호 q\"Q"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.shown ? "shown " : "hidden ") + c.text.toStdString());
        BrowserWindow *w = open("/keys", c.shown);
        ASSERT_TRUE(w);
        // The callback shares ownership of the result, so it still has somewhere to write if a
        // failed assertion has already left the test. The empty optional means not called yet,
        // which a plain bool could not tell from a reported failure.
        auto done = std::make_shared<std::optional<bool>>();
        w->typeText(Element::byId("typed"), c.text, false, 5, [done](bool ok) { *done = ok; });
        ASSERT_TRUE(waitFor([&] { return done->has_value(); }));
        EXPECT_TRUE(**done);
        // The text is waited for instead of being read once after the callback, since the page may
        // still be taking in the last keys at that point.
        ASSERT_TRUE(waitFor([&] {
            return runOneAndWait(w->document(), Action::get(Element::byId("typed"), Property::Value)).text() == c.text;
        })) << runOneAndWait(w->document(), Action::get(Element::byId("typed"), Property::Value)).text().toStdString();
        // The log is read once the whole text is in the field, so the key events that produced it
        // have been recorded by then.
        if (!c.keyLog.isEmpty()) {
            EXPECT_EQ(runOneAndWait(w->document(), Action::call("keyLog")).text(), c.keyLog);
        }
        w->closeWindow();
    }
}

// A field that cannot be found has to end in a callback with false; a callback that never came
// would fail the wait before it.
TEST_F(BrowserTest, TypingIntoAMissingElementReportsFailure)
{
    BrowserWindow *w = open("/keys");
    ASSERT_TRUE(w);
    auto done = std::make_shared<std::optional<bool>>();
    w->typeText(Element::byId("nothing"), "abc", true, 5, [done](bool ok) { *done = ok; });
    ASSERT_TRUE(waitFor([&] { return done->has_value(); }));
    EXPECT_FALSE(**done);
}

TEST_F(BrowserTest, TypingStopsWhenAnotherDocumentReplacesThePageTypedInto)
{
    // The page goes on to another at its first key; that page's field has the focus at once.
    server.setPage("/keys/leaving", R"HTML(<input id="typed" value="">
        <script>document.getElementById('typed').addEventListener('keydown', function () { location.href = '/keys/next'; });</script>)HTML");
    // Both pages give their field the id "typed" and this one focuses it at once. Neither looking
    // the element up again nor checking for focus would show that the document has changed, so
    // typing has to notice the change itself.
    server.setPage("/keys/next", R"HTML(<input id="typed" value="" autofocus>)HTML");
    BrowserWindow *w = open("/keys/leaving");
    ASSERT_TRUE(w);
    const QString text = QStringLiteral("a-long-secret-that-must-not-follow-into-the-next-page");
    auto done = std::make_shared<std::optional<bool>>();
    w->typeText(Element::byId("typed"), text, true, 20, [done](bool ok) { *done = ok; });
    ASSERT_TRUE(waitFor([&] { return done->has_value(); }, 10000));
    EXPECT_FALSE(**done);
    ASSERT_EQ(w->address().path(), "/keys/next");
    const QString reached = runOneAndWait(w->document(), Action::get(Element::byId("typed"), Property::Value)).text();
    // The text has 53 characters, so fewer than 26 may arrive. The bound leaves room for keys
    // already on their way when the page changed, while a typist that carried on would go well
    // past it.
    EXPECT_LT(reached.size(), text.size() / 2) << reached.toStdString();
}

// "A" is sent as Shift down, A down, A up, Shift up, with the modifier set on the first three and
// gone on the last. The text has one line break yet two Return pairs are expected: the second
// comes from the argument true.
TEST_F(BrowserTest, KeyStrokesWrapShiftedCharactersInShift)
{
    const auto keys = keyStrokesFor("aA\n", true);
    std::vector<std::string> seen;
    for (const KeyStroke &k : keys)
        seen.push_back((k.release ? "up:" : "down:") + std::to_string(k.key) +
                       ((k.modifiers & Qt::ShiftModifier) ? "+shift" : ""));
    const std::vector<std::string> expected = {
        "down:" + std::to_string(Qt::Key_A), "up:" + std::to_string(Qt::Key_A),
        "down:" + std::to_string(Qt::Key_Shift) + "+shift",
        "down:" + std::to_string(Qt::Key_A) + "+shift", "up:" + std::to_string(Qt::Key_A) + "+shift",
        "up:" + std::to_string(Qt::Key_Shift),
        "down:" + std::to_string(Qt::Key_Return), "up:" + std::to_string(Qt::Key_Return),
        "down:" + std::to_string(Qt::Key_Return), "up:" + std::to_string(Qt::Key_Return),
    };
    EXPECT_EQ(seen, expected);
    // Index 0 is the press of the small a. Index 3 is the press of the capital, after the release
    // of a and the press of Shift.
    EXPECT_EQ(keys[0].text, "a");
    EXPECT_EQ(keys[3].text, "A");
}

TEST_F(BrowserTest, AlertsAndConfirmsAreRecordedAndClosedByTheProgram)
{
    BrowserWindow *w = open("/dialogs");
    ASSERT_TRUE(w);
    QSignalSpy opened(w, &BrowserWindow::dialogOpened);
    const QString text = QStringLiteral("잘못된 아이디 \"x\"\n다시");
    // The page goes on at once: the alert does not hold the page's script.
    EXPECT_EQ(runOneAndWait(w->document(), Action::call("warn", {text})).text(), "after alert");
    // The page function has returned by now, but the dialog may be reported to the program a
    // little later, so the signal is waited for before the list is read.
    ASSERT_TRUE(waitFor([&] { return opened.count() == 1; }));
    ASSERT_EQ(w->openDialogs().size(), 1);
    const PageDialog d = w->openDialogs().front();
    EXPECT_EQ(d.kind, PageDialog::Kind::Alert);
    EXPECT_EQ(d.caption, QStringLiteral("웹 페이지의 메시지"));
    EXPECT_EQ(d.text, text);

    // A confirm is answered at once with the window's preset answer, true at first, and is
    // recorded like an alert. setConfirmAnswer changes the answers from then on; dialogs recorded
    // earlier keep the one they were given, as entries 1 and 2 show.
    EXPECT_EQ(runOneAndWait(w->document(), Action::call("ask", {"계속?"})).value, QJsonValue(true));
    w->setConfirmAnswer(false);
    EXPECT_EQ(runOneAndWait(w->document(), Action::call("ask", {"정말?"})).value, QJsonValue(false));
    ASSERT_EQ(w->openDialogs().size(), 3);
    EXPECT_EQ(w->openDialogs().at(1).kind, PageDialog::Kind::Confirm);
    EXPECT_TRUE(w->openDialogs().at(1).answer);
    EXPECT_FALSE(w->openDialogs().at(2).answer);

    // A dialog is closed by its id, and d is a copy, so the id can still be used after the entry
    // has gone. Closing it again reports false and leaves the two confirms in the list.
    EXPECT_TRUE(w->closeDialog(d.id));
    EXPECT_FALSE(w->closeDialog(d.id));
    EXPECT_EQ(w->openDialogs().size(), 2);
}

// The warning is a record of a refusal, not a question: its answer is already false when it is
// reported. The window starts on a page that has opened no dialog, so the first entry is the
// warning.
TEST_F(BrowserTest, AnUntrustedCertificateIsRefusedAndRecordedAsASecurityWarning)
{
    FakeHttpServer tls(FakeHttpServer::Scheme::Https);
    tls.reply("GET", "/secret", FakeReply(200, "<html><body>secret page</body></html>", "text/html; charset=utf-8"));
    BrowserWindow *w = open("/dialogs");
    ASSERT_TRUE(w);
    QSignalSpy opened(w, &BrowserWindow::dialogOpened);
    w->navigate(QUrl(QString::fromStdString(tls.baseUrl() + "/secret")));
    ASSERT_TRUE(waitFor([&] { return opened.count() == 1; }, 10000));
    const PageDialog d = w->openDialogs().front();
    EXPECT_EQ(d.kind, PageDialog::Kind::SecurityWarning);
    EXPECT_EQ(d.caption, QStringLiteral("보안 경고"));
    EXPECT_FALSE(d.answer);
    EXPECT_FALSE(d.text.isEmpty());
    // The server never answered the page: the certificate was not taken.
    QTest::qWait(200);
    EXPECT_TRUE(tls.requests("GET", "/secret").empty());
    EXPECT_FALSE(runOneAndWait(w->document(), Action::bodyHtml()).text().contains("secret page"));
}

TEST_F(BrowserTest, PopupsOpenOnlyFromAllowedHostsAndJoinTheRegistry)
{
    // The same opener page is loaded under two hosts, and one of them is on the list. The two
    // calls below therefore differ just in where the opening page came from.
    Registry::instance().allowList().add("127.0.0.1");
    BrowserWindow *allowed = open("/popup/opener");
    ASSERT_TRUE(allowed);
    BrowserWindow *blocked = fakes::openAndWait(server.otherUrl("/popup/opener"));
    ASSERT_TRUE(blocked);
    // The spies are set up after both openers have joined the registry; otherwise those two
    // windows would be counted as pop-ups.
    QSignalSpy added(&Registry::instance(), &Registry::windowAdded);
    QSignalSpy popped(allowed, &BrowserWindow::popupOpened);

    // window.open returns only once the browser took or refused the new window.
    EXPECT_TRUE(runOneAndWait(blocked->document(), Action::call("openPopup", {"/popup/notice"})).ok());
    EXPECT_EQ(added.count(), 0);

    EXPECT_TRUE(runOneAndWait(allowed->document(), Action::call("openPopup", {"/popup/notice"})).ok());
    ASSERT_EQ(added.count(), 1);
    auto *popup = added.at(0).at(0).value<BrowserWindow *>();
    ASSERT_TRUE(waitFor([&] { return popup->address().path() == "/popup/notice"; }));
    EXPECT_TRUE(Registry::instance().topLevelWindows().contains(popup));
    EXPECT_FALSE(popup->isShown()); // opened from a hidden window
    ASSERT_TRUE(waitFor([&] { return popped.count() == 1; }));
    // The pop-up is a window like any other: its page answers.
    ASSERT_TRUE(waitFor([&] { return popup->isReady(); }));
    EXPECT_EQ(runOneAndWait(popup->document(), Action::bodyHtml()).text(), "notice pop-up");

    // The list is asked at every window.open, so taking a host off it also stops a page that is
    // already loaded. The count staying at 1 shows that no second window was made.
    Registry::instance().allowList().remove("127.0.0.1");
    EXPECT_TRUE(runOneAndWait(allowed->document(), Action::call("openPopup", {"/popup/notice"})).ok());
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(server.hits("/popup/notice").size(), 1u); // only the allowed pop-up ever loaded
}

TEST_F(BrowserTest, ClosingAPopupLeavesTheFramesOfItsOpenerReachable)
{
    // An opener whose frame and pop-up come from the other origin, as a portal's SMS page does.
    server.setPage("/popup/framed", R"HTML(<html><body><iframe id="box" name="box" src="{{B}}/popup/box"></iframe>
<script>window.addEventListener('load', function () { window.open('{{B}}/popup/notice', 'n', 'width=300,height=200'); });</script>
</body></html>)HTML");
    server.setPage("/popup/box", R"HTML(<html><body><input id="v" value="in the frame"></body></html>)HTML");
    Registry::instance().allowList().add("127.0.0.1");
    BrowserWindow *opener = nullptr;
    // The first round creates the opener and the later ones load the same window again, so each
    // round builds on what closing the earlier pop-ups left behind.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QList<BrowserWindow *> popups;
        auto c = QObject::connect(&Registry::instance(), &Registry::windowAdded, [&](BrowserWindow *w) { popups.append(w); });
        if (!opener) {
            opener = open("/popup/framed");
        } else {
            ASSERT_TRUE(fakes::loadAndWait(opener, server.url("/popup/framed")));
        }
        ASSERT_TRUE(opener);
        // The page opens its pop-up from its load event, which may come after the load is told.
        const bool popupShown = waitFor([&] {
            // In the first round the opener itself joins the registry while the connection is
            // active and lands in this list, so it is taken out before the first entry is treated
            // as the pop-up.
            popups.removeAll(opener);
            return !popups.isEmpty() && popups.at(0)->address().path() == "/popup/notice";
        });
        // The lambda refers to popups, which belongs to this round. The connection is cut before
        // the next assertion can leave the function, and before later windows would be added to
        // the list.
        QObject::disconnect(c);
        ASSERT_TRUE(popupShown);
        popups.at(0)->closeWindow();
        // The next document of the opener, and its frame, still answer.
        ASSERT_TRUE(fakes::loadAndWait(opener, server.url("/popup/framed")));
        const Outcome o = runOneAndWait(opener->document().frame(FrameStep::element("box")),
                                        Action::get(Element::byId("v"), Property::Value), 4000);
        EXPECT_EQ(o.text(), "in the frame") << o.error.toStdString();
        // Loading the opener again ran its load handler again, which may have opened another
        // pop-up. Closing every window but the opener lets the next round start from the same
        // state.
        for (BrowserWindow *w : Registry::instance().topLevelWindows())
            if (w != opener)
                w->closeWindow();
    }
    Registry::instance().allowList().remove("127.0.0.1");
}

TEST(WebEngineEnvironment, SandboxOnlyAsRootAndGpuOnlyWithoutDisplay)
{
    struct Case {
        const char *flags;
        bool root;
        bool headless;
        const char *expected;
        bool noSandbox;
    };
    const char *const paint = "--disable-features=PaintHolding,PaintHoldingCrossOrigin";
    // Given flags are kept and extended. A feature list already there gets the new names appended,
    // so Foo becomes Foo,PaintHolding,PaintHoldingCrossOrigin, because Chromium takes the last of
    // a repeated switch. A flag already given is not added twice, and a list that names
    // PaintHolding stays as it is. The sandbox choice is returned on its own, not as a flag.
    const Case cases[] = {
        {"", false, false, paint, false},
        {"", true, false, paint, true},
        {"", false, true, "--disable-gpu --disable-features=PaintHolding,PaintHoldingCrossOrigin", false},
        {"--disable-gpu", true, true, "--disable-gpu --disable-features=PaintHolding,PaintHoldingCrossOrigin", true},
        {"--disable-features=Foo --lang=ko", false, false, "--disable-features=Foo,PaintHolding,PaintHoldingCrossOrigin --lang=ko", false},
        {"--disable-features=PaintHolding", false, false, "--disable-features=PaintHolding", false},
    };
    for (const Case &c : cases) {
        const WebEngineEnvironment env = webEngineEnvironment(c.flags, c.root, c.headless);
        EXPECT_EQ(env.chromiumFlags.toStdString(), c.expected) << c.flags;
        EXPECT_EQ(env.disableSandbox, c.noSandbox) << c.flags;
    }
}

TEST(PopupAllowList, PatternsMatchHosts)
{
    struct Case {
        const char *pattern;
        const char *host;
        bool match;
    };
    // "*." stands for the domain itself and for subdomains of any depth, without regard to case.
    // The match has to start at a dot and run to the end of the host, which rules out a longer
    // name with the same ending and a domain with more after it. A pattern without the star takes
    // just that host, and an empty one or a bare "*." takes none.
    const Case cases[] = {
        {"*.tworld.co.kr", "www.tworld.co.kr", true},
        {"*.tworld.co.kr", "tworld.co.kr", true},
        {"*.tworld.co.kr", "a.b.TWORLD.co.kr", true},
        {"*.tworld.co.kr", "eviltworld.co.kr", false},
        {"*.tworld.co.kr", "tworld.co.kr.evil.com", false},
        {"sms.olleh.com", "sms.olleh.com", true},
        {"sms.olleh.com", "x.sms.olleh.com", false},
        {"", "anything", false},
        {"*.", "anything", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PopupAllowList::matches(c.pattern, c.host), c.match) << c.pattern << " / " << c.host;

    // Patterns are compared without regard to case when they are added and removed as well, so the
    // second add leaves one entry and a single remove clears it.
    PopupAllowList list;
    list.add("*.Example.com");
    list.add("*.example.com");
    EXPECT_EQ(list.patterns().size(), 1);
    EXPECT_TRUE(list.allows(QUrl("http://www.example.com/x")));
    EXPECT_FALSE(list.allows(QUrl("http://example.org/")));
    EXPECT_TRUE(list.remove("*.EXAMPLE.com"));
    EXPECT_FALSE(list.allows(QUrl("http://www.example.com/x")));
}

TEST_F(BrowserTest, PageScriptsNeitherSeeNorForgeTheAgentsMessages)
{
    BrowserWindow *w = open("/frames/top");
    ASSERT_TRUE(w);
    const Document child = w->document().frame("child");
    const Document grand = child.frame("grand");
    // Setting the value and reading it back sends the word in both directions, once in a request
    // and once in a reply.
    ASSERT_TRUE(runOneAndWait(grand, Action::set(Element::byId("field"), Property::Value, "geheim-비밀")).ok());
    ASSERT_EQ(runOneAndWait(grand, Action::get(Element::byId("field"), Property::Value)).text(), "geheim-비밀");
    // Requests and replies passed through the child on their way; no page saw anything of them.
    for (const Document &d : {w->document(), child, grand}) {
        Outcome seen = runOneAndWait(d, Action::call("seenText"));
        ASSERT_TRUE(seen.ok());
        EXPECT_FALSE(seen.text().contains("geheim")) << seen.text().toStdString();
    }
    // Messages the top page makes up in the agent's shape change nothing, and the agent keeps working.
    w->page()->runJavaScript(R"JS(
        var f = document.getElementById('childId').contentWindow;
        f.postMessage({ mirellonAgent: 1, n: new Uint8Array(16), c: new Uint8Array(40), t: new Uint8Array(32) }, '*');
        f.postMessage({ mirellonAgent: 1, kind: 'req', id: '1', path: [], actions: [{ op: 'set', el: { by: 'id', name: 'field' }, prop: 'value', value: 'forged' }] }, '*');
        f.postMessage({ mirellonAgent: 1, n: 'x', c: null, t: 5 }, '*');
    )JS");
    // One read covers both claims: the value is still "child", so the forged request had no
    // effect, and an answer came at all, so the malformed messages did not stop the agent in that
    // frame.
    EXPECT_EQ(runOneAndWait(child, Action::get(Element::byId("field"), Property::Value)).text(), "child");
}

TEST_F(BrowserTest, WindowsJoinAndLeaveTheRegistry)
{
    QWidget form;
    auto *embedded = new BrowserWindow(&form);
    EXPECT_TRUE(embedded->isEmbedded());
    BrowserWindow *top = open("/frames/top", true);
    ASSERT_TRUE(top);
    EXPECT_TRUE(Registry::instance().windows().contains(embedded));
    EXPECT_TRUE(Registry::instance().windows().contains(top));
    EXPECT_FALSE(Registry::instance().topLevelWindows().contains(embedded));
    EXPECT_EQ(top->title(), "Frames");
    EXPECT_EQ(top->address(), server.url("/frames/top"));
    EXPECT_TRUE(top->isShown());

    // Closed by the user: the window leaves the registry and says so once.
    QSignalSpy closed(top, &BrowserWindow::closed);
    // The object outlives its closing for a while: closed is emitted during close(), deletion
    // comes later. The QPointer turns null at deletion, which is what the wait below relies on.
    QPointer<BrowserWindow> guard(top);
    const Document doc = top->document();
    // All windows share one persistent profile: a cookie set in one is there in the next.
    EXPECT_FALSE(top->page()->profile()->isOffTheRecord());
    ASSERT_TRUE(runOneAndWait(top->document(), Action::setCookie("shared=1; path=/")).ok());
    BrowserWindow *next = open("/form");
    ASSERT_TRUE(next);
    EXPECT_TRUE(runOneAndWait(next->document(), Action::cookie()).text().contains("shared=1"));
    top->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(Registry::instance().windows().contains(top));
    // The window has left the registry but is not deleted yet, so the call is valid. Closing it a
    // second time must not emit closed again.
    top->closeWindow();
    EXPECT_EQ(closed.count(), 1);
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    // A Document can be kept longer than its window. Used afterwards it answers with WindowClosed
    // and does not reach for the deleted object.
    auto reply = fakes::runAndWait(doc, {Action::bodyHtml()});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, Status::WindowClosed);

    // A view that goes with its form says so as well.
    QSignalSpy embeddedClosed(embedded, &BrowserWindow::closed);
    // Deleting a child widget also takes it out of its parent, so the form does not delete it
    // again when it goes out of scope.
    delete embedded;
    EXPECT_EQ(embeddedClosed.count(), 1);
    EXPECT_FALSE(Registry::instance().windows().contains(embedded));
}

TEST_F(BrowserTest, OperationsWaitForTheNextPageAndTimeOutWhenItDoesNotCome)
{
    BrowserWindow *w = open("/frames/top");
    ASSERT_TRUE(w);
    // The window's own limit is far below the 3000 the test waits for the reply, so what is seen
    // is the window's time-out and not the test giving up.
    w->setRequestTimeout(300);
    server.hold("/form");
    w->navigate(server.url("/form"));
    ASSERT_TRUE(waitFor([&] { return !w->isReady(); }));
    // The old page is leaving and the new one does not come: the operation fails in its time.
    auto late = fakes::runAndWait(w->document(), {Action::bodyHtml()}, 3000);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, Status::Timeout);
    // Sent while the new page is still on its way, it is answered by that page.
    w->setRequestTimeout(5000);
    auto queued = std::make_shared<std::optional<Outcome>>();
    // The order matters: the request is made while the server still holds /form, and the page is
    // released afterwards. The value "old-pw" then shows that the request waited for the new
    // document.
    w->document().runOne(Action::get(Element::byName("login_pw"), Property::Value),
                         [queued](const Outcome &o) { *queued = o; });
    server.release("/form");
    ASSERT_TRUE(waitFor([&] { return queued->has_value(); }));
    EXPECT_EQ((*queued)->text(), "old-pw");
}

TEST_F(BrowserTest, FramesWithoutPageScriptsStillTakeOperations)
{
    server.setPage("/special-frames", R"HTML(<html><body>
        <iframe name="blank" src="about:blank"></iframe>
        <iframe name="sandboxed" sandbox src="{{B}}/frames/grandchild"></iframe>
        <iframe name="inline" srcdoc="<p>in line</p>"></iframe></body></html>)HTML");
    BrowserWindow *w = open("/special-frames");
    ASSERT_TRUE(w);
    const Document blank = w->document().frame("blank");
    EXPECT_TRUE(runOneAndWait(blank, Action::set(Element::body(), Property::InnerHtml, "<b>written</b>")).ok());
    EXPECT_EQ(runOneAndWait(blank, Action::bodyHtml()).text(), "<b>written</b>");
    // The agent of that frame lives in its own world; the page's world does not see it.
    for (const auto &[world, expected] : {std::pair{quint32(QWebEngineScript::MainWorld), "undefined"},
                                          std::pair{kAgentWorld, "string"}}) {
        auto marker = std::make_shared<std::optional<QString>>();
        w->page()->runJavaScript("typeof frames[0].document.__mirellonAgentDoc", world,
                                 [marker](const QVariant &v) { *marker = v.toString(); });
        ASSERT_TRUE(waitFor([&] { return marker->has_value(); }));
        EXPECT_EQ(**marker, expected) << world;
    }
    EXPECT_EQ(runOneAndWait(w->document().frame("inline"), Action::bodyHtml()).text(), "<p>in line</p>");
    const Document sandboxed = w->document().frame("sandboxed");
    EXPECT_EQ(runOneAndWait(sandboxed, Action::get(Element::byId("field"), Property::Value)).text(), "grandchild");
    // Page functions need the page's scripts, which the sandbox forbids: a failure, not a hang.
    Outcome call = runOneAndWait(sandboxed, Action::call("seenText"));
    // The outcome has to carry an error text as well as not being found, so a caller can tell a
    // call that could not be made from a page function that returned nothing.
    EXPECT_FALSE(call.found);
    EXPECT_FALSE(call.error.isEmpty());
}

// Records the window's load reports: the path shown at each, "failed " before a failed one.
QStringList *recordLoads(BrowserWindow *w)
{
    // The list lives on the heap and belongs to the window: it is deleted with it. Callers keep a
    // reference and must not use it once the window is gone.
    auto *loads = new QStringList;
    QObject::connect(w, &BrowserWindow::loadFinished, w, [w, loads](bool ok) {
        loads->append((ok ? QString() : QStringLiteral("failed ")) + w->address().path());
    });
    // destroyed is emitted from the QObject destructor, after BrowserWindow's own has run, so no
    // load report can be appended to the freed list.
    QObject::connect(w, &QObject::destroyed, [loads] { delete loads; });
    return loads;
}

TEST_F(BrowserTest, APageThatSendsItselfOnFromItsLoadEventAndThePageAfterItAreEachToldLoaded)
{
    // The browser counts both as one load and reports only the second.
    server.setPage("/chain", R"HTML(<title>Chain</title><p id="chain">on to the form</p>
        <script>window.addEventListener('load', function () { location.href = '/form'; });</script>)HTML");
    BrowserWindow *w = open("/frames/top");
    ASSERT_TRUE(w);
    w->setRequestTimeout(60000); // a call that is never answered shows as one that hangs
    const QStringList &loads = *recordLoads(w);
    // A call sent as the first page is told loaded is on its way while that page goes.
    auto inFlight = std::make_shared<std::optional<Reply>>();
    // This is connected after recordLoads, and slots run in the order of connection, so the load
    // is in the list before the call goes out. The paragraph exists in the first page and login_id
    // in the form page, so the two answers tell which document carried out the batch.
    QObject::connect(w, &BrowserWindow::loadFinished, w, [w, inFlight](bool) {
        if (w->address().path() == "/chain")
            w->document().run({Action::exists(Element::byId("chain")), Action::exists(Element::byName("login_id"))},
                              [inFlight](const Reply &r) { *inFlight = r; });
    });
    w->navigate(server.url("/chain"));
    ASSERT_TRUE(waitFor([&] { return loads.contains("/form"); })) << loads.join(", ").toStdString();
    // The comparison of the joined list checks order and number together: each page is told once,
    // and none as failed.
    EXPECT_EQ(loads.join(", ").toStdString(), "/chain, /form");
    EXPECT_EQ(runOneAndWait(w->document(), Action::get(Element::byName("login_pw"), Property::Value)).text(), "old-pw");
    // Carried out by the page it was sent to, or failed as that page went; never by the next page.
    ASSERT_TRUE(waitFor([&] { return inFlight->has_value(); }, 2000));
    if ((*inFlight)->ok())
        EXPECT_TRUE((*inFlight)->at(0).found && !(*inFlight)->at(1).found);
    else
        EXPECT_EQ((*inFlight)->status, Status::PageChanged);
}

TEST_F(BrowserTest, CallsMeetingAPageThatIsReplacedAreCarriedOutWholeByOneDocumentOrFailAtOnce)
{
    // A page sends itself on to a page slow to come, which arrives while calls are on their way.
    server.setPage("/leaving", R"HTML(<title>Leaving</title><p id="leaving">leaving</p>
        <script>function leave(to) { setTimeout(function () { location.href = to; }, 0); return 'leaving'; }</script>)HTML");
    server.hold("/form");
    BrowserWindow *w = open("/leaving");
    ASSERT_TRUE(w);
    w->setRequestTimeout(60000);
    const QStringList &loads = *recordLoads(w);
    // The page leaves from a zero timer, so the function can return its answer before the
    // navigation begins. Without the timer this call could itself be caught by the change of page.
    EXPECT_EQ(runOneAndWait(w->document(), Action::call("leave", {server.url("/form").toString()})).text(), "leaving");
    ASSERT_TRUE(waitFor([&] { return !server.hits("/form").empty(); }));

    std::vector<std::shared_ptr<std::optional<Reply>>> calls;
    // Each call gets its own shared result, kept in the list, so every one sent during the change
    // can be checked later, in the order of sending.
    auto call = [&] {
        auto reply = std::make_shared<std::optional<Reply>>();
        w->document().run({Action::exists(Element::byId("leaving")), Action::exists(Element::byName("login_id"))},
                          [reply](const Reply &r) { *reply = r; });
        calls.push_back(reply);
    };
    server.release("/form");
    // Calls go out about every 5 ms until the address has changed, at most 100 times, to have some
    // in flight at the moment of the swap. A condition that never holds turns waitFor into a
    // pause. One more call follows the loop, sent after the change.
    for (int i = 0; i < 100 && w->address().path() != "/form"; ++i) {
        call();
        waitFor([] { return false; }, 5);
    }
    call();

    ASSERT_TRUE(waitFor([&] { return loads.contains("/form"); })) << loads.join(", ").toStdString();
    EXPECT_EQ(runOneAndWait(w->document(), Action::get(Element::byName("login_pw"), Property::Value)).text(), "old-pw");
    // Recording began once the first page had loaded, so the form page is the one entry expected.
    EXPECT_EQ(loads.join(", ").toStdString(), "/form");
    // None waits for its time-out.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitFor([&] { return calls[i]->has_value(); }, 2000));
        const Reply &r = **calls[i];
        // Exactly one of the two elements exists in either document: true and false means the old
        // page, false and true the new one. Equal answers would mean that the batch was split
        // between documents or ran in neither.
        if (r.ok())
            EXPECT_NE(r.at(0).found, r.at(1).found);
        else
            EXPECT_EQ(r.status, Status::PageChanged);
    }
}

} // namespace

namespace {

// Rest is judged by the web page's own state. Qt discards a page just while it is not visible, so
// both conditions belong together.
bool atRest(const BrowserWindow *w)
{
    return w->page()->lifecycleState() == QWebEnginePage::LifecycleState::Discarded && !w->page()->isVisible();
}

// Visible here is the state of the web page, not of the window on screen: a page in a hidden
// window counts as awake when it is active and marked visible. isResting() has to agree with the
// page.
bool awake(const BrowserWindow *w)
{
    return w->page()->lifecycleState() == QWebEnginePage::LifecycleState::Active && w->page()->isVisible() &&
           !w->isResting();
}

} // namespace

// Each case brings a page to rest and then does one thing that has to wake it, with no call to
// wake it by hand. Reading the field afterwards shows that the document is there again and not an
// empty page.
TEST_F(BrowserTest, APageAtRestWakesForWhateverComesNextAndServesItFromItsDocumentAgain)
{
    enum class Next { Operation, Navigation, Typing, Showing };
    struct Case {
        const char *name;
        Next next;
        bool embedded;
    };
    const Case cases[] = {
        {"operation, hidden window", Next::Operation, false},
        {"navigation, hidden window", Next::Navigation, false},
        {"typing, hidden window", Next::Typing, false},
        {"operation, view in a hidden form", Next::Operation, true},
        {"navigation, view in a hidden form", Next::Navigation, true},
        {"its form shown", Next::Showing, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        BrowserWindow *w = c.embedded ? new BrowserWindow(&form) : new BrowserWindow(nullptr);
        const char *first = c.next == Next::Typing ? "/keys" : "/form";
        ASSERT_TRUE(fakes::loadAndWait(w, server.url(first)));
        w->rest();
        // rest() does not take effect at once, so the discarded state is waited for. Going on
        // earlier would test a page that had not gone to rest.
        ASSERT_TRUE(waitFor([&] { return atRest(w); }));
        EXPECT_TRUE(w->isResting());

        switch (c.next) {
        case Next::Operation:
            EXPECT_EQ(runOneAndWait(w->document(), Action::get(Element::byName("login_pw"), Property::Value)).text(), "old-pw");
            break;
        case Next::Navigation:
            ASSERT_TRUE(fakes::loadAndWait(w, server.url("/keys")));
            EXPECT_EQ(w->address().path(), "/keys");
            EXPECT_TRUE(runOneAndWait(w->document(), Action::exists(Element::byId("typed"))).ok());
            break;
        case Next::Typing: {
            auto done = std::make_shared<std::optional<bool>>();
            w->typeText(Element::byId("typed"), "aB", false, 5, [done](bool ok) { *done = ok; });
            ASSERT_TRUE(waitFor([&] { return done->has_value(); }));
            EXPECT_TRUE(**done);
            EXPECT_TRUE(waitFor([&] {
                return runOneAndWait(w->document(), Action::get(Element::byId("typed"), Property::Value)).text() == "aB";
            }));
            break;
        }
        case Next::Showing:
            form.show();
            // Showing the form has to wake the page by itself. This is checked before the
            // operation is sent, because an operation would wake it too and hide a failure.
            ASSERT_TRUE(waitFor([&] { return awake(w); }));
            EXPECT_EQ(runOneAndWait(w->document(), Action::get(Element::byName("login_pw"), Property::Value)).text(), "old-pw");
            break;
        }
        EXPECT_TRUE(awake(w));
        // The view belongs to a form that is still in scope, so it is deleted here first; a window
        // without a parent is closed like any other.
        if (c.embedded) delete w;
        else w->closeWindow();
    }
}

TEST_F(BrowserTest, ARestAskedForDuringALoadBeginsWhenThatDocumentHasLoaded)
{
    BrowserWindow *w = open("/frames/top");
    ASSERT_TRUE(w);
    server.hold("/form");
    w->navigate(server.url("/form"));
    // The rest is asked for while the server holds the page back, and it is asked for once. It has
    // to be remembered through the load and begin without another call.
    w->rest();
    // The load goes on: the page is not let go before its document is there.
    ASSERT_TRUE(waitFor([&] { return !w->isReady(); }));
    EXPECT_EQ(w->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    server.release("/form");
    ASSERT_TRUE(waitFor([&] { return atRest(w); }));
    // The address stays readable while the page is discarded. Checking it does not wake the page;
    // the operation that follows does.
    EXPECT_EQ(w->address().path(), "/form");
    // Woken, it is the document the load brought.
    EXPECT_EQ(runOneAndWait(w->document(), Action::get(Element::byName("login_pw"), Property::Value)).text(), "old-pw");
    EXPECT_TRUE(awake(w));

    // A load cut short by another: the rest waits for the one that goes on.
    server.hold("/form");
    // The second navigation cuts off the first, which the server is still holding. The end of the
    // dropped load must neither start the rest early nor use it up: the page at rest has to be
    // /keys.
    w->navigate(server.url("/form"));
    w->navigate(server.url("/keys"));
    w->rest();
    ASSERT_TRUE(waitFor([&] { return atRest(w); }));
    EXPECT_EQ(w->address().path(), "/keys");
    server.release("/form");
    // After the held answer is let go, the woken window must still show /keys and not the page
    // whose load was dropped.
    EXPECT_TRUE(runOneAndWait(w->document(), Action::exists(Element::byId("typed"))).ok());
}
