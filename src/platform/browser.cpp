#include "platform/browser.h"

#include "platform/browser_agent.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>

#include <unistd.h>

namespace browser {

const char *const kPageDialogCaption = "웹 페이지의 메시지";
const char *const kSecurityWarningCaption = "보안 경고";

// --- start-up ---------------------------------------------------------------------------------------

namespace {

// Adds features to the --disable-features switch of a Chromium flag line, or adds that switch.
QByteArray withDisabledFeatures(QByteArray flags, const QByteArray &features)
{
    const QByteArray key = "--disable-features=";
    const qsizetype at = flags.indexOf(key);
    if (at < 0)
        return flags.isEmpty() ? key + features : flags + ' ' + key + features;
    qsizetype end = flags.indexOf(' ', at);
    if (end < 0)
        end = flags.size();
    flags.insert(end, ',' + features);
    return flags;
}

} // namespace

WebEngineEnvironment webEngineEnvironment(const QByteArray &flags, bool root, bool headless)
{
    WebEngineEnvironment env;
    env.disableSandbox = root;
    env.chromiumFlags = flags;
    if (headless && !flags.contains("--disable-gpu"))
        env.chromiumFlags = flags.isEmpty() ? QByteArray("--disable-gpu") : flags + " --disable-gpu";
    // A freshly loaded page holds back its first frames until it has content to draw (or half a second
    // passed) and drops key events meanwhile; typed text must reach a page as soon as it is there.
    if (!env.chromiumFlags.contains("PaintHolding"))
        env.chromiumFlags = withDisabledFeatures(env.chromiumFlags, "PaintHolding,PaintHoldingCrossOrigin");
    return env;
}

void prepareEnvironment()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool headless = platform.startsWith("offscreen") || platform.startsWith("minimal") ||
                          (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    const WebEngineEnvironment env = webEngineEnvironment(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), geteuid() == 0, headless);
    if (env.disableSandbox && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", env.chromiumFlags);
}

namespace {
QString g_profileFolder;
QPointer<QWebEngineProfile> g_profile;
} // namespace

void setProfileFolder(const QString &folder)
{
    if (!g_profile)
        g_profileFolder = folder;
}

QString profileFolder()
{
    if (g_profile)
        return g_profile->persistentStoragePath();
    // The program runs in its home folder, so a relative name lands there.
    return g_profileFolder.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("browser")) : g_profileFolder;
}

QWebEngineProfile *portalProfile()
{
    if (!g_profile) {
        const QString folder = profileFolder();
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        g_profile = new QWebEngineProfile(QStringLiteral("portal"), QCoreApplication::instance());
        g_profile->setPersistentStoragePath(folder);
        g_profile->setCachePath(QDir(folder).absoluteFilePath(QStringLiteral("cache")));
        g_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    return g_profile;
}

// --- actions ----------------------------------------------------------------------------------------

namespace {

QJsonObject elementJson(const Element &e)
{
    switch (e.by) {
    case Element::By::Id: return {{"by", "id"}, {"name", e.name}};
    case Element::By::TagName: return {{"by", "tag"}, {"tag", e.tag}, {"name", e.name}};
    case Element::By::TagIndex: return {{"by", "tagIndex"}, {"tag", e.tag}, {"index", e.index}};
    case Element::By::FormField: return {{"by", "form"}, {"form", e.form}, {"name", e.name}};
    case Element::By::ClassName: return {{"by", "class"}, {"name", e.name}};
    case Element::By::Body: return {{"by", "body"}};
    case Element::By::Page: return {{"by", "page"}};
    }
    return {};
}

QString propertyName(Property p)
{
    switch (p) {
    case Property::Value: return QStringLiteral("value");
    case Property::InnerHtml: return QStringLiteral("innerHTML");
    case Property::InnerText: return QStringLiteral("innerText");
    case Property::StyleDisplay: return QStringLiteral("display");
    }
    return {};
}

} // namespace

Action Action::get(const Element &element, Property property)
{
    return Action({{"op", "get"}, {"el", elementJson(element)}, {"prop", propertyName(property)}});
}

Action Action::set(const Element &element, Property property, const QString &value)
{
    return Action({{"op", "set"}, {"el", elementJson(element)}, {"prop", propertyName(property)}, {"value", value}});
}

Action Action::click(const Element &element) { return Action({{"op", "click"}, {"el", elementJson(element)}}); }

Action Action::clickClass(const QString &className) { return Action({{"op", "clickClass"}, {"name", className}}); }

Action Action::focus(const Element &element) { return Action({{"op", "focus"}, {"el", elementJson(element)}}); }

Action Action::exists(const Element &element) { return Action({{"op", "exists"}, {"el", elementJson(element)}}); }

Action Action::submitFirstForm() { return Action({{"op", "submitFirstForm"}}); }

Action Action::bodyHtml() { return Action({{"op", "bodyHtml"}}); }

Action Action::pageHtml() { return Action({{"op", "pageHtml"}}); }

Action Action::cookie() { return Action({{"op", "cookie"}}); }

Action Action::setCookie(const QString &value) { return Action({{"op", "setCookie"}, {"value", value}}); }

Action Action::isIFrame(const QString &name) { return Action({{"op", "isIFrame"}, {"name", name}}); }

Action Action::call(const QList<CallStep> &steps)
{
    QJsonArray list;
    for (const CallStep &s : steps)
        list.append(QJsonObject{{"fn", s.function}, {"args", s.args}});
    return Action({{"op", "call"}, {"steps", list}});
}

Action Action::call(const QString &function, const QJsonArray &args) { return call(QList<CallStep>{{function, args}}); }

QJsonObject Action::toJson() const { return m_json; }

QString Outcome::text() const
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default: return {};
    }
}

QString statusText(Status status)
{
    switch (status) {
    case Status::Ok: return QStringLiteral("ok");
    case Status::NoFrame: return QStringLiteral("no such frame");
    case Status::Timeout: return QStringLiteral("the page did not answer");
    case Status::PageChanged: return QStringLiteral("the page changed");
    case Status::WindowClosed: return QStringLiteral("the window is closed");
    }
    return {};
}

Outcome Reply::at(int i) const
{
    if (status != Status::Ok)
        return Outcome{false, QJsonValue(QJsonValue::Null), statusText(status)};
    if (i < 0 || i >= results.size())
        return Outcome{false, QJsonValue(QJsonValue::Null), QStringLiteral("no result")};
    return results.at(i);
}

// --- documents --------------------------------------------------------------------------------------

Document::Document(BrowserWindow *window, FramePath path) : m_window(window), m_path(std::move(path)) {}

Document Document::frame(const FrameStep &step) const
{
    Document d = *this;
    d.m_path.append(step);
    return d;
}

void Document::run(const QList<Action> &actions, ReplyCallback done, QObject *context) const
{
    if (!m_window || m_window->isClosed()) {
        const bool hasContext = context != nullptr;
        QPointer<QObject> ctx(context);
        QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done), ctx, hasContext] {
            if (done && !(hasContext && !ctx)) {
                Reply r;
                r.status = Status::WindowClosed;
                done(r);
            }
        });
        return;
    }
    m_window->wake();
    m_window->agent()->send(m_path, actions, std::move(done), context);
}

void Document::runOne(const Action &action, OutcomeCallback done, QObject *context) const
{
    run({action}, [done = std::move(done)](const Reply &r) {
        if (done)
            done(r.at(0));
    }, context);
}

// --- key typing -------------------------------------------------------------------------------------

namespace {

KeyStroke stroke(int key, Qt::KeyboardModifiers mods, const QString &text, bool release)
{
    KeyStroke k;
    k.key = key;
    k.modifiers = mods;
    k.text = text;
    k.release = release;
    return k;
}

void pressAndRelease(std::vector<KeyStroke> &out, int key, Qt::KeyboardModifiers mods, const QString &text)
{
    out.push_back(stroke(key, mods, text, false));
    out.push_back(stroke(key, mods, text, true));
}

} // namespace

std::vector<KeyStroke> keyStrokesFor(const QString &text, bool pressEnter)
{
    static const QString shifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
    std::vector<KeyStroke> out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            pressAndRelease(out, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        } else if (c == u'\t') {
            pressAndRelease(out, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        } else if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            const bool shift = (c >= u'A' && c <= u'Z') || shifted.contains(c);
            // Qt's key code of a printable ASCII character is its (upper-case) code.
            const int key = c.toUpper().unicode();
            if (shift) {
                out.push_back(stroke(Qt::Key_Shift, Qt::ShiftModifier, {}, false));
                pressAndRelease(out, key, Qt::ShiftModifier, QString(c));
                out.push_back(stroke(Qt::Key_Shift, Qt::NoModifier, {}, true));
            } else {
                pressAndRelease(out, key, Qt::NoModifier, QString(c));
            }
        } else if (c.unicode() >= 0x20) {
            // Not on the keyboard: the key event carries the character itself (both halves of a pair).
            QString ch(c);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ch.append(text.at(++i));
            pressAndRelease(out, Qt::Key_unknown, Qt::NoModifier, ch);
        }
    }
    if (pressEnter)
        pressAndRelease(out, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    return out;
}

Typist::Typist(BrowserWindow *window, const Document &document, const Element &target, const QString &text,
               bool pressEnter, int intervalMs, std::function<void(bool)> done)
    : QObject(window), m_window(window), m_document(document), m_target(target),
      m_keys(keyStrokesFor(text, pressEnter)), m_done(std::move(done))
{
    m_timer = new QTimer(this);
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &Typist::next);
    connect(window, &BrowserWindow::closed, this, [this] { finish(false); });
}

bool Typist::isRunning() const { return !m_finished; }

void Typist::cancel()
{
    m_done = {};
    finish(false);
}

void Typist::start()
{
    m_document.runOne(Action::focus(m_target), [this](const Outcome &o) {
        if (!o.ok()) {
            finish(false);
            return;
        }
        // No key goes on into a document that replaces the one the target was focused in.
        if (m_window)
            connect(m_window->agent(), &AgentLink::documentChanged, this,
                    [this] { finish(m_next >= m_keys.size()); });
        m_timer->start();
    }, this);
}

void Typist::next()
{
    if (m_finished)
        return;
    if (!m_window || m_window->isClosed()) {
        finish(false);
        return;
    }
    if (m_next < m_keys.size()) {
        m_window->sendKey(m_keys[m_next++]);
        return;
    }
    // One quiet tick after the last key, so the page has taken it when done is called.
    finish(true);
}

void Typist::finish(bool ok)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer->stop();
    auto done = std::move(m_done);
    m_done = {};
    deleteLater();
    if (done)
        done(ok);
}

// --- pop-up allow list ------------------------------------------------------------------------------

bool PopupAllowList::matches(const QString &pattern, const QString &host)
{
    const QString p = pattern.trimmed().toLower();
    const QString h = host.toLower();
    if (p.isEmpty() || h.isEmpty())
        return false;
    if (p.startsWith(QLatin1String("*."))) {
        const QString base = p.mid(2);
        return !base.isEmpty() && (h == base || h.endsWith(QLatin1Char('.') + base));
    }
    return h == p;
}

bool PopupAllowList::contains(const QString &pattern) const
{
    return m_patterns.contains(pattern.trimmed(), Qt::CaseInsensitive);
}

void PopupAllowList::add(const QString &pattern)
{
    if (!pattern.trimmed().isEmpty() && !contains(pattern))
        m_patterns.append(pattern.trimmed());
}

bool PopupAllowList::remove(const QString &pattern)
{
    return m_patterns.removeIf([&](const QString &p) { return p.compare(pattern.trimmed(), Qt::CaseInsensitive) == 0; }) > 0;
}

bool PopupAllowList::allows(const QUrl &opener) const
{
    const QString host = opener.host();
    for (const QString &p : m_patterns)
        if (matches(p, host))
            return true;
    return false;
}

// --- pages ------------------------------------------------------------------------------------------

BrowserPage::BrowserPage(QWebEngineProfile *profile, BrowserWindow *window)
    : QWebEnginePage(profile, window), m_window(window)
{
    // Never accepted: the load is refused, and the warning stays on record for whoever looks for it.
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError &error) {
        m_certificateWarned = true;
        m_window->recordDialog(PageDialog::Kind::SecurityWarning, error.description());
    });
    // The browser may refuse a certificate it refused before without asking again: the failed load tells.
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            m_certificateWarned = false;
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                   info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain && !m_certificateWarned) {
            m_certificateWarned = true;
            m_window->recordDialog(PageDialog::Kind::SecurityWarning, info.errorString());
        }
    });
}

void BrowserPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    m_window->recordDialog(PageDialog::Kind::Alert, msg);
}

bool BrowserPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    return m_window->recordDialog(PageDialog::Kind::Confirm, msg).answer;
}

bool BrowserPage::javaScriptPrompt(const QUrl &, const QString &msg, const QString &, QString *)
{
    m_window->recordDialog(PageDialog::Kind::Prompt, msg);
    return false;
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType) { return m_window->createPopup(); }

QStringList BrowserPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) { return {}; }

// --- windows ----------------------------------------------------------------------------------------

BrowserWindow::BrowserWindow(QWidget *parent) : QWebEngineView(parent)
{
    m_page = new BrowserPage(portalProfile(), this);
    m_agent = new AgentLink(m_page, this);
    setPage(m_page);
    if (parent) {
        m_shown = true;
    } else {
        resize(1024, 768);
        connect(m_page, &QWebEnginePage::geometryChangeRequested, this, [this](const QRect &geometry) {
            if (!isEmbedded())
                setGeometry(geometry);
        });
    }
    // The view marks its page hidden whenever the widget is not visible (a view in a hidden form), and
    // a hidden page slows its timers down; driven pages must run as in a shown window, so the page is
    // marked visible again (it only takes the mark once its first load started).
    keepPageLive();
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_loading = true;
        keepPageLive();
    });
    // A rest asked for while the page was loading begins once the load is over (the last one, when
    // one load cut another short), from the event loop (not inside the page's report).
    auto restWhenLoaded = [this] {
        if (m_restWanted)
            QMetaObject::invokeMethod(this, &BrowserWindow::restNow, Qt::QueuedConnection);
    };
    connect(m_page, &QWebEnginePage::loadFinished, this, [this, restWhenLoaded] {
        m_loading = false;
        restWhenLoaded();
    });
    connect(m_page, &QWebEnginePage::loadingChanged, this, restWhenLoaded);
    connect(m_page, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
        if (!visible)
            QMetaObject::invokeMethod(this, &BrowserWindow::keepPageLive, Qt::QueuedConnection);
    });

    // Told when the shown document's address changed (at a commit, also within the same document).
    auto noteAddress = [this] {
        const QUrl now = address();
        if (now != m_lastAddress) {
            m_lastAddress = now;
            emit addressChanged(now);
        }
    };
    connect(m_page, &QWebEnginePage::urlChanged, this, noteAddress);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this, noteAddress](bool ok) {
        noteAddress();
        if (!ok)
            emit loadFinished(false);
    });
    // The page's own load reports come per loading spell, which may take in several documents or end
    // before the last of them arrives; each document is told by its agent instead.
    connect(m_agent, &AgentLink::documentLoaded, this, [this, noteAddress] {
        noteAddress();
        emit loadFinished(true);
    });
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString &t) {
        if (!isEmbedded())
            setWindowTitle(t);
        emit titleChanged(t);
    });
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (!isEmbedded())
            closeWindow();
    });
    if (!parent) {
        // Top-level windows start hidden, shown off the screen (see setShown).
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }
    Registry::instance().add(this);
}

BrowserWindow::~BrowserWindow()
{
    Registry::instance().remove(this);
    // The page goes first and may still report on its load as it goes; the agent no longer listens.
    m_page->disconnect(m_agent);
    m_agent->failAll(Status::WindowClosed);
    if (!m_closed) {
        // Deleted without closeWindow (a view going with its form): still told once.
        m_closed = true;
        emit closed();
    }
}

BrowserWindow *BrowserWindow::open(const QUrl &url, bool shown)
{
    auto *w = new BrowserWindow(nullptr);
    w->navigate(url);
    w->setShown(shown);
    return w;
}

void BrowserWindow::navigate(const QUrl &url)
{
    wake();
    m_loading = true; // the page tells its start later
    m_agent->navigationStarted();
    m_page->load(url);
}

void BrowserWindow::navigatePost(const QUrl &url, const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
    request.setPostData(body);
    for (const auto &h : headers)
        request.setHeader(h.first, h.second);
    wake();
    m_loading = true;
    m_agent->navigationStarted();
    m_page->load(request);
}

QUrl BrowserWindow::address() const
{
    // The document the window shows, not a navigation still on its way (which url() may report).
    const QWebEngineHistoryItem current = m_page->history()->currentItem();
    return current.isValid() ? current.url() : QUrl();
}

QString BrowserWindow::title() const { return m_page->title(); }

void BrowserWindow::setShown(bool shown)
{
    if (m_closed)
        return;
    if (shown)
        wake();
    m_shown = shown;
    if (isEmbedded()) {
        setVisible(shown);
        keepPageLive();
        return;
    }
    // A hidden top-level window is "shown" off the screen: its page goes on drawing, as a page that is
    // not drawn takes no key input.
    if (testAttribute(Qt::WA_DontShowOnScreen) == shown) {
        hide();
        setAttribute(Qt::WA_DontShowOnScreen, !shown);
    }
    show();
}

void BrowserWindow::bringToFront()
{
    if (m_closed)
        return;
    setShown(true);
    QWidget *top = window();
    top->show();
    top->raise();
    top->activateWindow();
}

void BrowserWindow::closeWindow()
{
    if (m_closed)
        return;
    m_closed = true;
    m_shown = false;
    Registry::instance().remove(this);
    m_agent->failAll(Status::WindowClosed);
    hide();
    emit closed();
    if (m_opener && !m_opener->isClosed()) {
        // Deleting the page of a pop-up while its opener lives takes the agent away from the documents
        // its opener's frames load afterwards (they stop answering). The pop-up goes blank now and
        // is deleted together with its opener.
        // Its name goes too, so that the opener's next window.open of that name gets a new window.
        m_page->runJavaScript(QStringLiteral("window.name = '';"), kAgentWorld);
        m_page->load(QUrl(QStringLiteral("about:blank")));
        connect(m_opener, &QObject::destroyed, this, [this] { delete this; });
        return;
    }
    deleteLater();
}

void BrowserWindow::closeEvent(QCloseEvent *event)
{
    QWebEngineView::closeEvent(event);
    if (event->isAccepted())
        closeWindow();
}

void BrowserWindow::showEvent(QShowEvent *event)
{
    // A page on the screen is never at rest (a hidden window shows off the screen, at rest it is
    // hidden).
    if (isEmbedded() || m_shown)
        wake();
    QWebEngineView::showEvent(event);
}

void BrowserWindow::hideEvent(QHideEvent *event)
{
    QWebEngineView::hideEvent(event);
    keepPageLive();
}

void BrowserWindow::keepPageLive()
{
    if (!m_closed && !m_restWanted && !m_page->isVisible())
        m_page->setVisible(true);
}

void BrowserWindow::rest()
{
    if (m_closed)
        return;
    m_restWanted = true;
    if (!m_loading)
        restNow();
}

void BrowserWindow::restNow()
{
    if (m_closed || !m_restWanted || m_loading || m_page->isLoading())
        return;
    // A hidden top-level window is drawn off the screen; at rest it is not drawn at all.
    if (!isEmbedded() && !m_shown && isVisible())
        hide();
    m_page->setVisible(false);
    // Only a page that is not visible may leave the active state.
    if (m_page->lifecycleState() == QWebEnginePage::LifecycleState::Active)
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
}

void BrowserWindow::wake()
{
    if (m_closed || (!m_restWanted && m_page->lifecycleState() == QWebEnginePage::LifecycleState::Active))
        return;
    m_restWanted = false;
    if (m_page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded) {
        // The page loads its document again: operations wait for it.
        m_agent->navigationStarted();
    }
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    if (!isEmbedded() && !isVisible())
        setShown(m_shown);
    keepPageLive();
}

bool BrowserWindow::sendKey(const KeyStroke &key)
{
    wake();
    QWidget *target = focusProxy();
    if (!target || m_closed)
        return false;
    if (!target->hasFocus()) {
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(target, &in);
    }
    QKeyEvent event(key.release ? QEvent::KeyRelease : QEvent::KeyPress, key.key, key.modifiers, key.text);
    QCoreApplication::sendEvent(target, &event);
    return true;
}

Typist *BrowserWindow::typeText(const Element &target, const QString &text, bool pressEnter, int intervalMs,
                                std::function<void(bool)> done, const Document &document)
{
    wake();
    auto *t = new Typist(this, document.isNull() ? Document(this) : document, target, text, pressEnter, intervalMs,
                         std::move(done));
    t->start();
    return t;
}

PageDialog BrowserWindow::recordDialog(PageDialog::Kind kind, const QString &text)
{
    PageDialog d;
    d.id = m_nextDialog++;
    d.kind = kind;
    d.caption = QString::fromUtf8(kind == PageDialog::Kind::SecurityWarning ? kSecurityWarningCaption : kPageDialogCaption);
    d.text = text;
    d.answer = kind == PageDialog::Kind::Confirm ? m_confirmAnswer : kind == PageDialog::Kind::Alert;
    m_dialogs.append(d);
    // Told from the event loop, not from inside the page's dialog call.
    QMetaObject::invokeMethod(this, [this, d] { emit dialogOpened(d); }, Qt::QueuedConnection);
    return d;
}

bool BrowserWindow::closeDialog(int id)
{
    return m_dialogs.removeIf([id](const PageDialog &d) { return d.id == id; }) > 0;
}

void BrowserWindow::setRequestTimeout(int ms) { m_agent->setTimeout(ms); }

int BrowserWindow::requestTimeout() const { return m_agent->timeout(); }

bool BrowserWindow::isReady() const { return !m_closed && m_agent->isReady(); }

QWebEnginePage *BrowserWindow::createPopup()
{
    if (m_closed || !Registry::instance().allowList().allows(m_page->url()))
        return nullptr;
    auto *popup = new BrowserWindow(nullptr);
    popup->m_opener = this;
    popup->setShown(m_shown && window()->isVisible());
    QPointer<BrowserWindow> p(popup);
    QMetaObject::invokeMethod(this, [this, p] {
        if (p)
            emit popupOpened(p);
    }, Qt::QueuedConnection);
    return popup->page();
}

// --- registry ---------------------------------------------------------------------------------------

Registry &Registry::instance()
{
    static Registry *registry = [] {
        auto *r = new Registry;
        if (auto *app = QCoreApplication::instance()) {
            // Pages go before the profile they use; views embedded in forms go with their forms.
            QObject::connect(app, &QCoreApplication::aboutToQuit, r, [r] {
                for (BrowserWindow *w : r->topLevelWindows())
                    delete w;
            });
        }
        return r;
    }();
    return *registry;
}

QList<BrowserWindow *> Registry::windows() const
{
    QList<BrowserWindow *> out;
    for (const QPointer<BrowserWindow> &w : m_windows)
        if (w && !w->isClosed())
            out.append(w);
    return out;
}

QList<BrowserWindow *> Registry::topLevelWindows() const
{
    QList<BrowserWindow *> out;
    for (BrowserWindow *w : windows())
        if (!w->isEmbedded())
            out.append(w);
    return out;
}

void Registry::add(BrowserWindow *w)
{
    m_windows.append(w);
    emit windowAdded(w);
}

void Registry::remove(BrowserWindow *w)
{
    m_windows.removeIf([](const QPointer<BrowserWindow> &p) { return p.isNull(); });
    if (m_windows.removeIf([w](const QPointer<BrowserWindow> &p) { return p == w; }) > 0)
        emit windowRemoved(w);
}

} // namespace browser
