#pragma once
// The program's own browser windows: top-level windows and views embedded in forms, over Qt WebEngine.
//
// Every window registers in `Registry`; the program only ever looks at and acts on these windows.
// Page access goes through an agent script that runs in every frame of a page (cross-origin frames
// included) in a world of its own; values travel as JSON data, never as script text.
//
// Calling style: every page operation is asynchronous. It returns at once and calls its callback later
// from the event loop (never from inside the call itself), with the outcome or the reason it failed.
// Operations sent to one window are carried out in the order they were sent, so a caller may send a few
// and wait only for the last. Nothing here runs a nested event loop.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWebEngineProfile;

namespace browser {

class BrowserWindow;
class AgentLink;

// --- start-up ---------------------------------------------------------------------------------------

// To be called before the QApplication is created: shares OpenGL contexts as WebEngine requires; only
// when running as root, turns off Chromium's sandbox (it refuses to start otherwise); only when there is
// no display to draw on (offscreen, or no DISPLAY/WAYLAND_DISPLAY), turns off the GPU; and turns off
// paint holding, under which a new page drops key events until it has drawn content.
// Flags already in the environment are kept (features are added to their --disable-features).
void prepareEnvironment();

// What prepareEnvironment sets, from the flags already given, whether the program runs as root and
// whether it runs without a display.
struct WebEngineEnvironment {
    QByteArray chromiumFlags;
    bool disableSandbox = false;
};
WebEngineEnvironment webEngineEnvironment(const QByteArray &flags, bool root, bool headless);

// The folder of the one persistent profile shared by all browser windows (cookies, storage, cache).
// Takes effect when the profile is first used; later calls change nothing.
void setProfileFolder(const QString &folder);
QString profileFolder();
QWebEngineProfile *portalProfile();

// --- addressing frames and elements -----------------------------------------------------------------

// One step from a document down to one of its frames.
struct FrameStep {
    enum class Kind {
        Element, // the first element whose id or name is `name`; a frame only when it is an IFRAME
        Name,    // the FRAME or IFRAME whose name attribute is `name` (the frames collection by name)
        Index    // frames[index]
    };
    Kind kind = Kind::Index;
    QString name;
    int index = 0;

    static FrameStep element(const QString &name) { return {Kind::Element, name, 0}; }
    static FrameStep named(const QString &name) { return {Kind::Name, name, 0}; }
    static FrameStep at(int index) { return {Kind::Index, {}, index}; }
};
using FramePath = QList<FrameStep>;

// Which element of a document an action works on.
struct Element {
    enum class By {
        Id,        // getElementById
        TagName,   // first element of `tag` (document order) whose name is `name`
        TagIndex,  // element number `index` of `tag`
        FormField, // element `name` of the form named `form`
        ClassName, // first element whose whole class attribute equals `name`
        Body,      // document.body
        Page       // the whole page element (document.documentElement)
    };
    By by = By::Id;
    QString name;
    QString tag;
    QString form;
    int index = 0;

    static Element byId(const QString &id) { return {By::Id, id, {}, {}, 0}; }
    // First INPUT of that name.
    static Element byName(const QString &name) { return {By::TagName, name, QStringLiteral("INPUT"), {}, 0}; }
    static Element byTagName(const QString &tag, const QString &name) { return {By::TagName, name, tag, {}, 0}; }
    static Element byTagIndex(const QString &tag, int index) { return {By::TagIndex, {}, tag, {}, index}; }
    static Element byFormField(const QString &form, const QString &field) { return {By::FormField, field, {}, form, 0}; }
    static Element byClass(const QString &className) { return {By::ClassName, className, {}, {}, 0}; }
    static Element body() { return {By::Body, {}, {}, {}, 0}; }
    static Element page() { return {By::Page, {}, {}, {}, 0}; }
};

enum class Property { Value, InnerHtml, InnerText, StyleDisplay };

// One call of a page function. The first step names a function reachable from the page's window
// ("sendMsg", "olleh.logoutLink", "document.body.scrollIntoView"); each later step calls a method of
// the previous step's result ({"$", {"#txMessage"}} then {"htmlarea", {"pasteHTML", text}}).
struct CallStep {
    QString function;
    QJsonArray args;
};

// One thing to do in a document. Built with the functions below; carried out in the page's frame.
class Action {
public:
    static Action get(const Element &element, Property property);
    static Action set(const Element &element, Property property, const QString &value);
    static Action click(const Element &element);
    // Clicks the first element whose whole class attribute is `className`; an element whose click
    // fails is skipped for the next one. Found only when an element was clicked.
    static Action clickClass(const QString &className);
    static Action focus(const Element &element);
    static Action exists(const Element &element);
    static Action submitFirstForm();
    static Action bodyHtml(); // body innerHTML; not found when the document has no body
    // The page element's outerHTML; empty when the page holds no text at all.
    static Action pageHtml();
    static Action cookie();
    static Action setCookie(const QString &value);
    // Whether the first element whose id or name is `name` is an IFRAME (see FrameStep::element).
    static Action isIFrame(const QString &name);
    // Calls page functions in the page's own script world; the value is the last result as JSON.
    static Action call(const QList<CallStep> &steps);
    static Action call(const QString &function, const QJsonArray &args = {});

    QJsonObject toJson() const;

private:
    explicit Action(QJsonObject json) : m_json(std::move(json)) {}
    QJsonObject m_json;
};

// What one action gave: found is false when the element (frame, form, function) was not there or the
// action failed; error then says why.
struct Outcome {
    bool found = false;
    QJsonValue value;
    QString error;

    bool ok() const { return found && error.isEmpty(); }
    QString text() const; // the value as text ("" for null)
};

enum class Status {
    Ok,           // every action ran; see each Outcome
    NoFrame,      // a step of the frame path did not lead to a frame
    Timeout,      // the page did not answer in time (no agent in that frame, page busy or gone)
    PageChanged,  // the page was replaced by another document before it answered (the call is never
                  // carried out in the document that replaced it)
    WindowClosed  // the window is gone
};
QString statusText(Status status);

struct Reply {
    Status status = Status::Timeout;
    QList<Outcome> results;

    bool ok() const { return status == Status::Ok; }
    // The outcome of action i; a not-found outcome carrying the status when the batch did not run.
    Outcome at(int i) const;
};

using ReplyCallback = std::function<void(const Reply &)>;
using OutcomeCallback = std::function<void(const Outcome &)>;

// A document of a browser window: the top page or a frame reached through a path of frame steps.
// A plain value; the window may close at any time, then operations report WindowClosed.
class Document {
public:
    Document() = default;
    explicit Document(BrowserWindow *window, FramePath path = {});

    BrowserWindow *window() const { return m_window; }
    const FramePath &path() const { return m_path; }
    bool isNull() const { return m_window.isNull(); }

    Document frame(const FrameStep &step) const;
    Document frame(const QString &elementName) const { return frame(FrameStep::element(elementName)); }

    // Runs the actions in order in this document and answers once for all of them. When `context` is
    // given, the callback is dropped if that object is gone by then.
    void run(const QList<Action> &actions, ReplyCallback done = {}, QObject *context = nullptr) const;
    // One action; a failed status comes as a not-found outcome with the status text as error.
    void runOne(const Action &action, OutcomeCallback done = {}, QObject *context = nullptr) const;

    void get(const Element &e, Property p, OutcomeCallback done, QObject *context = nullptr) const
    {
        runOne(Action::get(e, p), std::move(done), context);
    }
    void set(const Element &e, Property p, const QString &v, OutcomeCallback done = {}, QObject *context = nullptr) const
    {
        runOne(Action::set(e, p, v), std::move(done), context);
    }
    void click(const Element &e, OutcomeCallback done = {}, QObject *context = nullptr) const
    {
        runOne(Action::click(e), std::move(done), context);
    }
    void focus(const Element &e, OutcomeCallback done = {}, QObject *context = nullptr) const
    {
        runOne(Action::focus(e), std::move(done), context);
    }
    void callFunction(const QString &function, const QJsonArray &args = {}, OutcomeCallback done = {},
                      QObject *context = nullptr) const
    {
        runOne(Action::call(function, args), std::move(done), context);
    }

private:
    QPointer<BrowserWindow> m_window;
    FramePath m_path;
};

// --- key typing -------------------------------------------------------------------------------------

struct KeyStroke {
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text; // what the key types ("" for Shift)
    bool release = false;
};

// The key events that type `text` on a US keyboard: a shifted character is Shift down, key down, key up,
// Shift up; any other character is key down, key up; a line break is Enter. A character that is not on
// the keyboard (Hangul, for one) is sent as a key event carrying that character. With pressEnter, Enter
// down and up follow.
std::vector<KeyStroke> keyStrokesFor(const QString &text, bool pressEnter = false);

// Types text into an element of a window, one key event per tick. Created by BrowserWindow::typeText;
// frees itself at its end.
class Typist : public QObject {
    Q_OBJECT
public:
    bool isRunning() const;
    void cancel(); // stops without calling done

private:
    friend class BrowserWindow;
    Typist(BrowserWindow *window, const Document &document, const Element &target, const QString &text,
           bool pressEnter, int intervalMs, std::function<void(bool)> done);
    void start();
    void next();
    void finish(bool ok);

    QPointer<BrowserWindow> m_window;
    Document m_document;
    Element m_target;
    std::vector<KeyStroke> m_keys;
    std::size_t m_next = 0;
    QTimer *m_timer = nullptr;
    std::function<void(bool)> m_done;
    bool m_finished = false;
};

// --- page dialogs -----------------------------------------------------------------------------------

// The caption page dialogs (alert, confirm) carry.
extern const char *const kPageDialogCaption;
// The caption of the warning recorded when a page's server certificate cannot be trusted.
extern const char *const kSecurityWarningCaption;

// A JavaScript alert, confirm or prompt of a page. The page does not wait for it: an alert returns at
// once, a confirm gets the window's scripted answer, a prompt is cancelled. The record stays open until
// the program closes it, so a step that looks for "the page's message" later still finds it.
// A server certificate that cannot be trusted is recorded the same way, as a security warning: the
// certificate is refused (the page does not load), and closing the record only dismisses the warning.
struct PageDialog {
    enum class Kind { Alert, Confirm, Prompt, SecurityWarning };
    int id = 0;
    Kind kind = Kind::Alert;
    QString caption;
    QString text;
    bool answer = true; // what the page was told (confirm)
};

// --- pop-up allow list ------------------------------------------------------------------------------

// Host patterns of pages that may open pop-up windows: "*.example.com" allows example.com and every
// host below it, a plain host allows that host only (case-insensitive). Pages of other hosts get no
// pop-up.
class PopupAllowList {
public:
    bool contains(const QString &pattern) const;
    void add(const QString &pattern);
    bool remove(const QString &pattern);
    QStringList patterns() const { return m_patterns; }
    bool allows(const QUrl &opener) const;
    static bool matches(const QString &pattern, const QString &host);

private:
    QStringList m_patterns;
};

// --- windows ----------------------------------------------------------------------------------------

class BrowserPage;

class BrowserWindow : public QWebEngineView {
    Q_OBJECT
public:
    // A top-level window (parent null), which starts hidden, or a view embedded in a form (parent
    // given), which shows with its form. A hidden top-level window keeps a live page: it goes on drawing
    // off the screen, so its page runs and takes key input as a shown one does.
    explicit BrowserWindow(QWidget *parent = nullptr);
    ~BrowserWindow() override;

    // A new top-level window that loads url, shown or hidden.
    static BrowserWindow *open(const QUrl &url, bool shown);

    bool isEmbedded() const { return parentWidget() != nullptr; }

    void navigate(const QUrl &url);
    // Navigates with a POST body and extra request headers.
    void navigatePost(const QUrl &url, const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers = {});
    QUrl address() const; // the address of the document shown (not of a navigation on its way)
    QString title() const;

    bool isShown() const { return m_shown; }
    void setShown(bool shown);
    void bringToFront(); // shows, raises and activates
    // Ends the window: emits closed once, leaves the registry and is deleted later. Safe to call from
    // a handler of the window's own signals.
    void closeWindow();
    bool isClosed() const { return m_closed; }

    Document document() { return Document(this); }

    // The key goes to the page's focused element as a real key event; the page is given the input focus
    // first when it does not have it. False when the page has no view to take keys yet.
    bool sendKey(const KeyStroke &key);
    // Focuses the target, then types the text one key event per interval; done(true) after the last key,
    // done(false) when the target is missing, the window closes, or another document replaces the one
    // being typed into before the last key (the typing stops as soon as that document's agent is there).
    Typist *typeText(const Element &target, const QString &text, bool pressEnter, int intervalMs,
                     std::function<void(bool)> done = {}, const Document &document = {});

    QList<PageDialog> openDialogs() const { return m_dialogs; }
    // Closes an open dialog record ("pressing Enter"); false when there is no such record.
    bool closeDialog(int id);
    void setConfirmAnswer(bool answer) { m_confirmAnswer = answer; }
    bool confirmAnswer() const { return m_confirmAnswer; }

    // How long a page operation may take before it fails with Timeout.
    void setRequestTimeout(int ms);
    int requestTimeout() const;

    // Whether the current page's agent is there to take operations (they wait for it otherwise).
    bool isReady() const;

    // Puts the page to rest while nothing is to be done in it: its document is let go, so its
    // renderer is released and nothing of it runs or draws (a load on its way finishes first).
    // Whatever comes next to the window (a navigation, an operation, a key, showing it) wakes the
    // page first: an operation then goes to the document the woken page brings again.
    void rest();
    bool isResting() const { return m_restWanted; }

signals:
    // Once for every document the window shows, when it has loaded (its load event), however the
    // browser groups its loads: a page that sends itself on while loading and the page it goes to are
    // both told, in their order. False when a load failed and brought no document of its own. A load
    // that keeps the document (a download, an empty answer) tells nothing.
    void loadFinished(bool ok);
    void addressChanged(const QUrl &url);
    void titleChanged(const QString &title);
    void dialogOpened(const browser::PageDialog &dialog);
    // A page of this window opened a pop-up (allowed only when this page's host is in the registry's
    // allow list). The pop-up is a new top-level window, shown when this window is shown.
    void popupOpened(browser::BrowserWindow *popup);
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class BrowserPage;
    friend class Document;
    friend class Typist;
    AgentLink *agent() const { return m_agent; }
    PageDialog recordDialog(PageDialog::Kind kind, const QString &text);
    void keepPageLive();
    void wake();
    void restNow();
    QWebEnginePage *createPopup();

    BrowserPage *m_page = nullptr;
    AgentLink *m_agent = nullptr;
    QList<PageDialog> m_dialogs;
    int m_nextDialog = 1;
    bool m_confirmAnswer = true;
    QUrl m_lastAddress;
    bool m_shown = false;
    bool m_closed = false;
    bool m_restWanted = false;
    bool m_loading = false;
    // The window whose page opened this pop-up; empty for any other window.
    QPointer<BrowserWindow> m_opener;
};

// The page class of every browser window: intercepts page dialogs and pop-up windows.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile *profile, BrowserWindow *window);

protected:
    void javaScriptAlert(const QUrl &origin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &origin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &origin, const QString &msg, const QString &defaultValue, QString *result) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles, const QStringList &acceptedMimeTypes) override;

private:
    BrowserWindow *m_window;
    bool m_certificateWarned = false; // a security warning was recorded for the load under way
};

// All browser windows of the program, in the order they were opened.
class Registry : public QObject {
    Q_OBJECT
public:
    static Registry &instance();

    QList<BrowserWindow *> windows() const;
    QList<BrowserWindow *> topLevelWindows() const;
    PopupAllowList &allowList() { return m_allow; }

signals:
    void windowAdded(browser::BrowserWindow *window);
    void windowRemoved(browser::BrowserWindow *window);

private:
    friend class BrowserWindow;
    Registry() = default;
    void add(BrowserWindow *w);
    void remove(BrowserWindow *w);

    QList<QPointer<BrowserWindow>> m_windows;
    PopupAllowList m_allow;
};

} // namespace browser
