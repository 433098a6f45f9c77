/*
 * Runs the page helpers against real browser windows that load their pages from a local fake
 * server. Except in the navigation test, a helper is started with a callback, await turns its
 * answer into a return value, and the page is often read again with runOneAndWait to see that the
 * effect arrived there. The portal pages keep their frames on a second origin, so the frame tests
 * also cover cross-origin access. Messages raised by the helpers are collected in the fixture,
 * which separates an unusable page from an element that is just missing.
 */
#include "sms/common.h"

#include "fakes/fake_page_server.h"
#include "fakes/page_wait.h"

#include <gtest/gtest.h>

using namespace browser;
using fakes::runOneAndWait;
using fakes::waitFor;

namespace {

// A portal page of origin A with its SMS frame and another frame on origin B.
void addPortalPages(fakes::FakePageServer &server)
{
    // The DIV carries both a name and an id so that tests can ask for a frame by either and must
    // get none. The three iframes have the indexes 0 to 2 in this order.
    server.setPage("/portal/sms", R"HTML(<html><head><title>문자보내기</title></head><body>
        <div id="notFrame" name="plainName">plain</div>
        <iframe name="ifr_body" src="{{B}}/portal/ifr_body"></iframe>
        <iframe name="other" src="{{B}}/portal/other"></iframe>
        <iframe name="empty" src="{{B}}/portal/empty"></iframe></body></html>)HTML");
    // The count sits in a B element so that a read of the markup gives "<b>27</b>" and a read of
    // the text gives "27". The button logs into window.clicks, which a test reads back to prove
    // that the click reached the page.
    server.setPage("/portal/ifr_body", R"HTML(<html><body><input id="userMdn" value="01012345678">
        <table><tr><td id="gFreeCnt"><b>27</b></td></tr></table>
        <script>window.clicks = [];</script>
        <a class="org_btnBig w40 btn_ok" onclick="clicks.push('ok')">확인</a></body></html>)HTML");
    server.setPage("/portal/other", R"HTML(<html><body><p>other body</p></body></html>)HTML");
    server.setPage("/portal/empty", R"HTML(<html><body><div></div></body></html>)HTML");
    // The same SMS frame without the own-number field.
    server.setPage("/portal/sms-nonumber", R"HTML(<html><body>
        <iframe name="ifr_body" src="{{B}}/portal/ifr_body-nonumber"></iframe></body></html>)HTML");
    server.setPage("/portal/ifr_body-nonumber", R"HTML(<html><body><td id="gFreeCnt">5</td></body></html>)HTML");
    // A document without a body: an SVG image shown as the page.
    server.setPage("/portal/nobody.svg",
                   R"HTML(<svg xmlns="http://www.w3.org/2000/svg"><text class="org_btnBig" y="20">x</text></svg>)HTML",
                   "image/svg+xml");
}

class PageHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes::useTestProfile();
        addPortalPages(server);
        SetPageMessage([this](const QString &text) { messages.append(text); });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it has to be taken out before the fixture goes; a
        // later message would otherwise be written to a destroyed list.
        SetPageMessage({});
        fakes::closeAllWindows();
    }

    // Uses EXPECT because a gtest ASSERT cannot return from a function with a result. The caller
    // has to check the pointer itself before using it.
    BrowserWindow *open(const std::string &path)
    {
        BrowserWindow *w = fakes::openAndWait(server.url(path));
        EXPECT_NE(w, nullptr) << path;
        return w;
    }

    // Starts an asynchronous helper and waits for its one answer. An empty result means that no
    // answer came in time. The slot is shared with the callback, so an answer that arrives after
    // the wait gave up still finds valid storage.
    template <typename T, typename Start>
    std::optional<T> await(Start start)
    {
        auto result = std::make_shared<std::optional<T>>();
        start([result](T value) { *result = std::move(value); });
        waitFor([&] { return result->has_value(); });
        return *result;
    }

    fakes::FakePageServer server;
    QStringList messages;
};

TEST_F(PageHelpersTest, ClickElementByClassReportsWhetherItClicked)
{
    BrowserWindow *w = open("/form");
    ASSERT_TRUE(w);
    const Document doc = w->document();
    struct Case {
        const char *className;
        bool clicked;
    };
    const Case cases[] = {
        {"org_btnBig w40 btn_ok", true}, // two such buttons: only the first is clicked
        {"w40", false},                  // the whole class attribute must match
        {"org_btnBig w40", false},
        {"btn_ok", true},
        {"no_such_class", false},
    };
    for (const Case &c : cases) {
        auto clicked = await<bool>([&](auto done) { ClickElementByClass(doc, c.className, done); });
        ASSERT_TRUE(clicked.has_value()) << c.className;
        EXPECT_EQ(*clicked, c.clicked) << c.className;
    }
    // Two cases reported a click and the page logged exactly two: "first" for the full class text
    // and "partial" for the bare btn_ok. The refused names left no entry.
    EXPECT_EQ(runOneAndWait(doc, Action::call("clicks.join", {","})).text(), "first,partial");
    // A class that is not found is a plain false answer and raises no message.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PageHelpersTest, ClickElementByClassWorksInACrossOriginFrameAndRejectsAPageWithoutBody)
{
    BrowserWindow *w = open("/portal/sms");
    ASSERT_TRUE(w);
    const Document frame = w->document().frame("ifr_body");
    EXPECT_EQ(await<bool>([&](auto done) { ClickElementByClass(frame, "org_btnBig w40 btn_ok", done); }), true);
    EXPECT_EQ(runOneAndWait(frame, Action::call("clicks.join", {","})).text(), "ok");

    BrowserWindow *xml = open("/portal/nobody.svg");
    ASSERT_TRUE(xml);
    // The SVG does hold an element of this very class, so the false answer comes from the missing
    // body and not from a failed search.
    EXPECT_EQ(await<bool>([&](auto done) { ClickElementByClass(xml->document(), "org_btnBig", done); }), false);
    EXPECT_EQ(messages, QStringList{"잘못된 페이지입니다!"});
}

TEST_F(PageHelpersTest, GetFrameDocumentFindsOnlyIFrames)
{
    BrowserWindow *w = open("/portal/sms");
    ASSERT_TRUE(w);
    // Two optionals are nested here: the outer one is empty when no answer came, the inner one
    // when the helper answered that there is no such frame.
    auto frame = await<std::optional<Document>>([&](auto done) { GetFrameDocument(w->document(), "ifr_body", done); });
    ASSERT_TRUE(frame.has_value() && frame->has_value());
    EXPECT_EQ(runOneAndWait(**frame, Action::get(Element::byId("userMdn"), Property::Value)).text(), "01012345678");
    for (const char *name : {"plainName", "notFrame", "missing"}) {
        auto none = await<std::optional<Document>>([&](auto done) { GetFrameDocument(w->document(), name, done); });
        ASSERT_TRUE(none.has_value()) << name;
        EXPECT_FALSE(none->has_value()) << name;
    }
}

TEST_F(PageHelpersTest, GetFrameHtmlByIndexOrName)
{
    BrowserWindow *w = open("/portal/sms");
    ASSERT_TRUE(w);
    // Bundles the three callback arguments, as await carries a single value.
    struct Result {
        bool found;
        Document doc;
        QString html;
    };
    auto get = [&](const FrameRef &ref) {
        return await<Result>([&](auto done) {
            GetFrameHtml(w->document(), ref, [done](bool found, const Document &d, const QString &html) {
                done(Result{found, d, html});
            });
        });
    };
    // Index 0 is ifr_body, the first iframe in the page.
    auto first = get(0);
    ASSERT_TRUE(first && first->found);
    EXPECT_TRUE(first->html.startsWith("<html>")) << first->html.toStdString();
    EXPECT_TRUE(first->html.contains("gFreeCnt"));
    EXPECT_EQ(runOneAndWait(first->doc, Action::get(Element::byId("gFreeCnt"), Property::InnerText)).text(), "27");

    auto other = get(QStringLiteral("other"));
    ASSERT_TRUE(other && other->found);
    EXPECT_TRUE(other->html.contains("<p>other body</p>"));

    auto empty = get(QStringLiteral("empty"));
    ASSERT_TRUE(empty && empty->found);
    EXPECT_EQ(empty->html, ""); // a page without text gives no HTML

    // Index 7 lies beyond the three frames, and plainName belongs to a DIV. Both must still be
    // answered, with found false.
    for (const FrameRef &missing : {FrameRef(7), FrameRef(QStringLiteral("plainName"))}) {
        auto none = get(missing);
        ASSERT_TRUE(none);
        EXPECT_FALSE(none->found);
    }
}

TEST_F(PageHelpersTest, ReadFrameBodyReadsTheFreeCountFrameOrTheWholeBody)
{
    BrowserWindow *sms = open("/portal/sms");
    BrowserWindow *noNumber = open("/portal/sms-nonumber");
    ASSERT_TRUE(sms && noNumber);
    struct Case {
        BrowserWindow *window;
        const char *frame;
        bool found;
        const char *html;
        const char *ownNumber;
    };
    // Found tells only whether the frame exists: the page without the own number is found, yet
    // gives no HTML. For ifr_body the HTML is the inside of gFreeCnt, for another frame the whole
    // body.
    const Case cases[] = {
        {sms, "ifr_body", true, "<b>27</b>", "01012345678"},
        {sms, "other", true, "<p>other body</p>", ""},
        {noNumber, "ifr_body", true, "", ""}, // the own number is missing: nothing is read
        {sms, "plainName", false, "", ""},
        {sms, "missing", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        struct Result {
            bool found;
            QString html;
            QString ownNumber;
        };
        auto r = await<Result>([&](auto done) {
            ReadFrameBody(c.window->document(), c.frame, [done](bool found, const QString &html, const QString &own) {
                done({found, html, own});
            });
        });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->found, c.found);
        // White space around the markup is not part of what is promised, so it is cut before
        // comparing.
        EXPECT_EQ(r->html.trimmed(), c.html);
        EXPECT_EQ(r->ownNumber.toStdString(), c.ownNumber);
    }
}

TEST_F(PageHelpersTest, SetInputValueSetsOrReadsTheFirstInputOfThatName)
{
    BrowserWindow *w = open("/form");
    ASSERT_TRUE(w);
    const Document doc = w->document();
    // Holds quotes, a backslash, markup, Hangul and a template placeholder, which would break or
    // change the value if it were pasted unescaped into a script.
    const QString password = QStringLiteral("p@ss\"'\\<&>한글 ${x}");
    // Setting a value answers with an empty text; the field's content comes back only from a call
    // with an empty value.
    EXPECT_EQ(await<QString>([&](auto done) { SetInputValue(doc, "login_pw", password, done); }), "");
    // An empty value only reads: the field keeps what it has.
    EXPECT_EQ(await<QString>([&](auto done) { SetInputValue(doc, "login_pw", "", done); }), password);
    EXPECT_EQ(runOneAndWait(doc, Action::get(Element::byId("login_pw"), Property::Value)).text(), password);
    // The DIV named login_id comes first in the page, but only an INPUT is taken.
    EXPECT_EQ(await<QString>([&](auto done) { SetInputValue(doc, "login_id", "kim", done); }), "");
    EXPECT_EQ(runOneAndWait(doc, Action::get(Element::byId("login_id"), Property::Value)).text(), "kim");
    // A missing input answers just like an empty field and raises no message, so the answer alone
    // cannot tell the two apart.
    EXPECT_EQ(await<QString>([&](auto done) { SetInputValue(doc, "nothing", "", done); }), "");
    EXPECT_TRUE(messages.isEmpty());

    BrowserWindow *xml = open("/portal/nobody.svg");
    ASSERT_TRUE(xml);
    EXPECT_EQ(await<QString>([&](auto done) { SetInputValue(xml->document(), "login_id", "", done); }), "");
    EXPECT_EQ(messages, QStringList{"잘못된 페이지입니다!"});
}

TEST_F(PageHelpersTest, SetTextAreaValueSetsAlsoAnEmptyText)
{
    BrowserWindow *w = open("/form");
    ASSERT_TRUE(w);
    const Document doc = w->document();
    const QString message = QStringLiteral("첫 줄 <b>&amp;</b>\n둘째 줄 \"'\\");
    EXPECT_EQ(await<bool>([&](auto done) { SetTextAreaValue(doc, "msg", message, done); }), true);
    EXPECT_EQ(runOneAndWait(doc, Action::get(Element::byTagName("TEXTAREA", "msg"), Property::Value)).text(), message);
    // Unlike SetInputValue, an empty text is written here and clears the field. The answer tells
    // whether a TEXTAREA of that name was there.
    EXPECT_EQ(await<bool>([&](auto done) { SetTextAreaValue(doc, "msg", "", done); }), true);
    EXPECT_EQ(runOneAndWait(doc, Action::get(Element::byTagName("TEXTAREA", "msg"), Property::Value)).text(), "");
    EXPECT_EQ(await<bool>([&](auto done) { SetTextAreaValue(doc, "login_id", "x", done); }), false); // an INPUT
}

TEST_F(PageHelpersTest, NavigateBrowserShowsOrHides)
{
    BrowserWindow *w = open("/form");
    ASSERT_TRUE(w);
    for (bool visible : {true, false}) {
        const QUrl target = server.url(visible ? "/portal/other" : "/portal/empty");
        NavigateBrowser(w, target.toString(), visible);
        // Checked right after the call: the window is shown or hidden at once, without waiting for
        // the page to load.
        EXPECT_EQ(w->isShown(), visible);
        // Waits for the address as well as for readiness, because the window may still be ready
        // with the page it had before. It also ends one load before the next round starts another.
        ASSERT_TRUE(waitFor([&] { return w->address() == target && w->isReady(); }));
    }
    NavigateBrowser(nullptr, server.url("/form").toString(), true); // no browser: nothing happens
}

} // namespace
