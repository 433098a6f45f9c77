/*
 * Works the message pages of web portals in a browser window: it logs an account in, reads how
 * many free messages are left and submits a message through the page's own form. A base driver
 * holds the window, the delayed steps and the key typing, and each portal's class decides from the
 * page's markup what comes next. A login sets the addresses, takes or opens a window, and then
 * load events or timed watches read the page until a count is reported. A send needs the Ready
 * state and a window, and ends as Sent until the owner takes it. Since the work is done in delayed
 * steps, a session number is raised when a connection ends or is replaced, and steps of an older
 * number do nothing.
 */
#include "sms/smsobj.h"

#include "core/data.h"
#include "platform/dialogs.h"
#include "platform/text.h"
#include "sms/common.h"
#include "sms/offAlert.h"
#include "sms/removeAlert.h"

#include <QHostAddress>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

using browser::Action;
using browser::BrowserWindow;
using browser::CallStep;
using browser::Document;
using browser::Element;
using browser::PopupAllowList;
using browser::Property;
using browser::Reply;
using browser::Status;
using text::qs;
using text::us;

// --- step clock -------------------------------------------------------------------------------------

QtStepClock::~QtStepClock()
{
    // The timers have no parent and their lambdas hold this object, so those still pending are
    // deleted here; their functions then do not run.
    for (auto &[id, timer] : timers_)
        delete timer;
}

// Runs fn once after ms milliseconds, from the event loop, and gives the id by which stop() can
// cancel it. The id is used up as soon as fn begins.
StepClock::Id QtStepClock::start(int ms, std::function<void()> fn)
{
    const Id id = ++next_;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timers_[id] = timer;
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)] {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        // The entry goes before fn runs, because fn may start further steps or stop this very id.
        // The timer is deleted later, not at once: the lambda and the fn it holds belong to the
        // timer's connection and are still being executed.
        it->second->deleteLater();
        timers_.erase(it);
        fn();
    });
    timer->start(ms);
    return id;
}

// An id that has already run, was stopped before or is unknown is ignored, so a caller need not
// track whether its step still waits.
void QtStepClock::stop(Id id)
{
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

// --- hosts ------------------------------------------------------------------------------------------

PortalHosts PortalHosts::fromSettings(const TInstallSettings &install)
{
    // The values are used as prefixes: paths that begin with a slash are appended to them, and the
    // KT driver compares a window's address with KtMain plus one slash. A setting is therefore
    // expected to end without a slash.
    const auto HostUrl = [&install](std::string_view key) { return install.HostUrl(key); };
    PortalHosts h;
    h.SktPortal = HostUrl("SktPortal");
    h.SktMessage = HostUrl("SktMessage");
    h.KtLogin = HostUrl("KtLogin");
    h.KtMain = HostUrl("KtMain");
    h.KtZone = HostUrl("KtZone");
    h.KtMobile = HostUrl("KtMobile");
    h.ChollianMobile = HostUrl("ChollianMobile");
    h.ChollianLogin = HostUrl("ChollianLogin");
    return h;
}

// Makes the entry for the pop-up allow list from a base address by cutting the host down to its
// domain. The host "x.y.com" keeps two labels and gives "*.y.com"; "x.y.co.kr" keeps three and
// gives "*.y.co.kr". An address without a host gives an empty string, which SetupLogin skips.
std::string AllowPatternFor(const std::string &baseUrl)
{
    const QString host = QUrl(qs(baseUrl)).host().toLower();
    if (host.isEmpty())
        return {};
    // An IP address has no domain above it. Split at its dots like a name, it would end as a
    // pattern of its last two numbers.
    QHostAddress address;
    if (address.setAddress(host))
        return us(host);
    QStringList labels = host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    qsizetype keep = 2;
    // Second-level domains of a country ("co.kr", "or.kr", ...) belong to the name below them.
    static const QStringList secondLevel = {"co", "or", "go", "ne", "re", "ac", "pe", "com", "net", "org"};
    // The third label is kept when the last one has two letters and the one before it is in the
    // list. With "y.co.kr" all three stay; two alone would allow the whole of "*.co.kr".
    if (labels.size() >= 3 && labels.last().size() == 2 && secondLevel.contains(labels.at(labels.size() - 2)))
        keep = 3;
    if (labels.size() > keep)
        labels = labels.mid(labels.size() - keep);
    return "*." + us(labels.join(QLatin1Char('.')));
}

// The portal number is not the ProviderIndex: both KT drivers have the index 1 but use the pages 1
// and 2, and Chollian has the index 2 but page 3. A number outside 0 to 3 gives an empty string.
std::string PortalStartUrl(const PortalHosts &hosts, int portal)
{
    switch (portal) {
    case 0: return hosts.SktPortal + "/normal.do?serviceId=S_ETC_0031&viewId=V_CENT0415";
    case 1: return hosts.KtZone + "/smsNbell/sms.zone?menuid=151000&wbResult=Y&wbResult=Y&cfmsvcadv=zone";
    case 2: return hosts.KtMobile + "/MustOllehWeb/msgSend/start.asp";
    case 3: return hosts.ChollianMobile + "/mjoy/cholon/mobile2.php";
    }
    return {};
}

// The returned function holds references to env and store, so both must outlive it. Each call
// reads the hosts again into env, and a kind without a case gets a plain TSMSObj instead of a null
// pointer.
SmsDriverFactory MakeSmsDriverFactory(SmsDriverEnv &env, const TDataStore &store)
{
    return [&env, &store](SmsDriverKind kind) -> std::unique_ptr<TSMSObj> {
        // The drivers are created once the settings are read: their hosts come from there.
        env.hosts = PortalHosts::fromSettings(store.Install);
        switch (kind) {
        case SmsDriverKind::SKT: return std::make_unique<TSKTObj>(env);
        case SmsDriverKind::KT: return std::make_unique<TKTObj>(env);
        case SmsDriverKind::KTMobile: return std::make_unique<TKTMobile>(env);
        case SmsDriverKind::Chollian: return std::make_unique<TChollian>(env);
        }
        return std::make_unique<TSMSObj>();
    };
}

// Makes a text fit to be set as the content of an element. Each character is looked at once, so an
// ampersand of the user's text is replaced while those written here are not replaced again. Line
// breaks become character references. Quotes are left as they are, so the result is meant for
// content and not for an attribute's value.
QString MarkupSafeText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        default: out += c;
        }
    }
    return out;
}

// --- texts ------------------------------------------------------------------------------------------

namespace {

// Indexed by ProviderIndex, 0 to 2. The first title is also a part of the second, which decides
// how MatchesPortalTitle has to compare.
const char *const kPortalTitles[] = {"문자보내기", "[폰서비스] 문자보내기", "천리안 SMS"};

const char *const kConnecting = "서버에 접속합니다...";
// In patterns used with format() the first placeholder takes DisplayName and the second UserId; a
// pattern with one placeholder gets the name alone.
const char *const kLoggingIn = "%s: '%s' 아이디 로그인중입니다...";
const char *const kAuthenticating = "%s: '%s' 아이디 인증중입니다...";
const char *const kUntypable = "%s: 자판으로 입력할 수 없는 글자가 있어 진행할 수 없습니다.";
const char *const kNotTyped = "%s: 입력란에 글자가 입력되지 않습니다.";

// The window property that tells which driver works a window.
const char *const kDriverProperty = "mirellonPortalDriver";

// The pause before each key. A text of 8 characters thus takes at least 1.6 seconds for one pass.
constexpr int kKeyIntervalMs = 200;
constexpr int kTypingPasses = 3;

} // namespace

// Puts the arguments into the placeholders from left to right. Arguments beyond the last
// placeholder are dropped, and placeholders beyond the last argument stay in the text.
std::string fillIn(const char *pattern, std::initializer_list<std::string> args)
{
    std::string out = pattern;
    std::size_t from = 0;
    for (const std::string &a : args) {
        const std::size_t at = out.find("%s", from);
        if (at == std::string::npos)
            break;
        out.replace(at, 2, a);
        // The search goes on behind the inserted text, so a "%s" within an argument is not filled
        // in itself. With "%s: '%s'" and the name "KT" the first match is at 0 and the next search
        // begins at 2, on the colon.
        from = at + a.size();
    }
    return out;
}

namespace {

// The range is the printable ASCII characters, 0x20 to 0x7e; a tab, a line break or a Hangul
// letter makes the whole text untypable. An empty text passes.
bool typable(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

} // namespace

// --- portal driver ----------------------------------------------------------------------------------

PortalDriver::PortalDriver(SmsDriverEnv &env) : env_(env) {}

// Destroying is set before anything is taken down, so that a step or load handler reached on the
// way returns at once. Unlike Disconnect, this does not call OnClose.
PortalDriver::~PortalDriver()
{
    Destroying = true;
    stopSteps();
    ++session_;
    for (const std::string &host : addedAllowHosts_)
        env_.registry.allowList().remove(qs(host));
    addedAllowHosts_.clear();
    detachEvents();
    QuitBrowser();
}

void PortalDriver::Init()
{
    TSMSObj::Init();
    Destroying = false;
}

// StartSession has to come last: it goes straight on to Connect, which reads LoginUrl and
// StartUrl, and the pages it loads may already open pop-ups that need the allow list.
void PortalDriver::SetupLogin(const std::string &userId, const std::string &password, const std::string &loginUrl,
                              const std::string &startUrl, const std::string &allowHost1, const std::string &allowHost2)
{
    LoginUrl = loginUrl;
    StartUrl = startUrl;
    AllowHosts[0] = allowHost1;
    AllowHosts[1] = allowHost2;
    for (const std::string &host : AllowHosts) {
        // The second test also covers a repeated login: the entry this driver added the first time
        // is found in the list, so addedAllowHosts_ does not get it twice.
        if (host.empty() || env_.registry.allowList().contains(qs(host)))
            continue;
        // Only what this driver added is removed again; the user's entries stay.
        env_.registry.allowList().add(qs(host));
        addedAllowHosts_.push_back(host);
    }
    StartSession(userId, password);
}

// Puts the driver back to the start of a login and connects. The count returns to 0 here, and
// later code relies on it: the message that a connection was cancelled is given when iAvailable is
// still 0.
void PortalDriver::StartSession(const std::string &userId, const std::string &password)
{
    // A login while another connection of this driver is still on ends that one's steps first.
    stopSteps();
    detachEvents();
    ++session_;
    UserId = userId;
    UserPasswd = password;
    State = SmsState::LoggingIn;
    iAvailable = 0;
    sentConfirmed_ = false;
    Connect();
}

// Looks for a window in a fixed order: the driver's previous one, then an open one at the start
// address or with the portal's title, then one the portal's own rule accepts, and at last a new
// one. A window that is taken over goes to StartUrl; a new one begins at LoginUrl.
void PortalDriver::Connect()
{
    fireStatus(kConnecting);
    // The window of this driver's previous connection is taken again rather than left beside a new one.
    QPointer<BrowserWindow> previous = Browser;
    Browser = nullptr;
    CountReported = false;
    if (previous && !previous->isClosed()) {
        Browser = previous;
    } else {
        // Browser is null at this point, so this drops just the watches on the earlier window and
        // the loading flag.
        release();
        for (BrowserWindow *w : env_.registry.topLevelWindows()) {
            // A window another driver works is passed over; two drivers on one window would
            // navigate each other's pages away.
            if (claimedByOther(w))
                continue;
            const QString address = w->address().toString();
            if (address == qs(StartUrl) || MatchesPortalTitle(ProviderIndex, w)) {
                Browser = w;
                break;
            }
            // A further rule for windows that neither the start address nor the title matched. SKT
            // takes a page of a failed login and Chollian one on its login host. KT takes none
            // here but closes its portal's other pages, and the loop goes on to the next window.
            switch (ProviderIndex) {
            case 0:
                if (address.contains(QLatin1String("login_fail.jsp")))
                    Browser = w;
                break;
            case 1: {
                // The other KT driver's SMS page logs out and goes, and so does any other KT page.
                const std::string other = PortalStartUrl(env_.hosts, UsesFrame ? 2 : 1);
                const std::string domain = AllowPatternFor(env_.hosts.KtMain);
                // The answer to the logout call comes later, when the user may have closed the
                // window; the pointer is null then and nothing is closed.
                QPointer<BrowserWindow> target(w);
                if (address == qs(other)) {
                    w->document().callFunction("olleh.logoutLink", {}, [target](const browser::Outcome &) {
                        if (target)
                            target->closeWindow();
                    });
                } else if (!domain.empty() && PopupAllowList::matches(qs(domain), QUrl(address).host())) {
                    w->closeWindow();
                }
                break;
            }
            case 2:
                if (!env_.hosts.ChollianLogin.empty() &&
                    QUrl(address).host() == QUrl(qs(env_.hosts.ChollianLogin)).host())
                    Browser = w;
                break;
            }
            if (Browser)
                break;
        }
    }
    if (Browser) {
        claim(Browser);
        attachEvents();
        NavigateBrowser(Browser, qs(StartUrl), false);
    } else {
        BrowserWindow *w = BrowserWindow::open(QUrl(qs(LoginUrl)), false);
        Browser = w;
        claim(w);
        // The load was requested in open(), before claim() connected the load signals, so its
        // start may have gone unseen. The flag is set by hand and cleared by loadFinished.
        loading_ = true;
        attachEvents();
    }
}

// Marks the window as this driver's and moves the watches onto it. The old connections are cut
// first, so that an earlier window can no longer change loading_ or Browser.
void PortalDriver::claim(BrowserWindow *window)
{
    window->setProperty(kDriverProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
    window->setRequestTimeout(env_.pageTimeoutMs);
    QObject::disconnect(closedWatch_);
    for (auto &c : loadWatch_)
        QObject::disconnect(c);
    closedWatch_ = QObject::connect(window, &BrowserWindow::closed, this, [this, window] { browserClosed(window); });
    // These two connections follow the loading even while the driver's page events are detached.
    // Connect() calls claim() before attachEvents(), and Qt runs slots in the order of connection,
    // so loading_ is already false when DocumentComplete is called.
    loadWatch_[0] = QObject::connect(window->page(), &QWebEnginePage::loadStarted, this, [this] { loading_ = true; });
    loadWatch_[1] = QObject::connect(window, &BrowserWindow::loadFinished, this, [this](bool) { loading_ = false; });
}

// Browser itself is left set; a caller that gives the window up sets it to null afterwards.
void PortalDriver::release()
{
    // An invalid QVariant removes the dynamic property, so claimedByOther() finds no owner and
    // another driver may take the window.
    if (Browser)
        Browser->setProperty(kDriverProperty, QVariant());
    QObject::disconnect(closedWatch_);
    for (auto &c : loadWatch_)
        QObject::disconnect(c);
    loading_ = false;
}

bool PortalDriver::claimedByOther(const BrowserWindow *window) const
{
    const QVariant owner = window->property(kDriverProperty);
    return owner.isValid() && owner.value<quintptr>() != 0 && owner.value<quintptr>() != reinterpret_cast<quintptr>(this);
}

// Notices of an earlier window are ignored while a different one is worked. State and session stay
// as they are: the next tick of a watch finds Browser null, ends the connection and tells the
// user.
void PortalDriver::browserClosed(BrowserWindow *window)
{
    if (Browser != window && Browser)
        return;
    detachEvents();
    QObject::disconnect(closedWatch_);
    for (auto &c : loadWatch_)
        QObject::disconnect(c);
    loading_ = false;
    Browser = nullptr;
}

// There is at most one connection at a time; with two, one load would be handled twice, and a
// login form submitted twice.
void PortalDriver::attachEvents()
{
    if (events_ || !Browser)
        return;
    events_ = QObject::connect(Browser, &BrowserWindow::loadFinished, this, [this](bool) {
        if (Browser && !Destroying)
            DocumentComplete(Browser, Browser->address());
    });
}

void PortalDriver::detachEvents()
{
    QObject::disconnect(events_);
    events_ = {};
}

// Gives the status text that fits the state, or an empty one to clear the status bar. The portal
// classes call this first and then read the page.
void PortalDriver::DocumentComplete(BrowserWindow *, const QUrl &)
{
    switch (State) {
    case SmsState::LoggingIn: fireStatus(format(kLoggingIn)); break;
    case SmsState::Authenticating: fireStatus(format(kAuthenticating)); break;
    default: fireStatus({});
    }
}

// Ends the automatic part and leaves the window open for the user. Steps, session and events are
// ended before the window shows, so that nothing navigates the page while the user works in it.
// The error handler may end the connection, hence the second test of Browser.
void PortalDriver::ShowToUser(const std::string &text)
{
    State = SmsState::WaitingForUser;
    stopSteps();
    ++session_;
    detachEvents();
    if (Browser)
        Browser->setShown(true);
    fireError(text);
    if (Browser)
        Browser->bringToFront();
}

// State and flag are set before the alarm, so a handler of it can already call TakeSent. The count
// passed on is the last one read, not a new reading. The window then closes, and a further send
// needs a new login because the send methods require a window.
void PortalDriver::SendConfirmed()
{
    State = SmsState::Sent;
    sentConfirmed_ = true;
    fireAlarm(iAvailable);
    QuitBrowser();
}

// The watches are cut and Browser is cleared before the window closes, so its closed signal does
// not come back into browserClosed(). State and session are not touched; that is up to the caller.
void PortalDriver::QuitBrowser()
{
    if (!Browser)
        return;
    BrowserWindow *w = Browser;
    release();
    detachEvents();
    Browser = nullptr;
    w->closeWindow();
}

// The end asked for from outside. It tells the owner through OnClose, which endConnection() does
// not.
void PortalDriver::Disconnect()
{
    State = SmsState::Idle;
    stopSteps();
    ++session_;
    sentConfirmed_ = false;
    detachEvents();
    QuitBrowser();
    if (OnClose)
        OnClose(this);
}

// Gives true once per confirmed send: State goes to Ready and the flag is cleared, so a second
// call gives false and the send is not counted twice.
bool PortalDriver::TakeSent()
{
    // Only a send the portal confirmed counts; a submitted one still waiting is not taken.
    if (State != SmsState::Sent || !sentConfirmed_)
        return false;
    State = SmsState::Ready;
    sentConfirmed_ = false;
    return true;
}

// Ends the connection without telling anyone. iAvailable keeps its value, so callers can still
// tell afterwards whether a count above 0 had been read.
void PortalDriver::endConnection()
{
    stopSteps();
    ++session_;
    detachEvents();
    QuitBrowser();
    State = SmsState::Idle;
}

// The error is told after the connection has ended, so a handler that starts a new login finds the
// driver idle and without a window.
void PortalDriver::failConnection(const std::string &text)
{
    endConnection();
    fireError(text);
}

// Begins to type into a form's field and returns at once; the keys follow as timed steps, and
// TypingDone becomes true when the field holds the text. A retry comes through here too: retyping_
// then keeps the remembered field and text and the number of passes.
void PortalDriver::TypeText(const std::string &text, BrowserWindow *window, const std::string &formName,
                            const std::string &inputName, bool pressEnter)
{
    if (!retyping_) {
        // A new typing job (the remembered values are kept only for the retries of this one).
        TypingForm = formName;
        TypingInput = inputName;
        TypingText = text;
        typingPasses_ = 0;
    }
    retyping_ = false;
    TypingDone = false;
    if (window && window != Browser)
        Browser = window;
    const QString value = qs(TypingText);
    // Tested before the first key, so that a text which cannot be typed to its end leaves nothing
    // half typed in the form.
    if (!typable(value)) {
        typingFailed(format(kUntypable));
        return;
    }
    // With three passes allowed, the counter reaches 1, 2 and 3 for the first try and two retries;
    // a fourth call makes it 4 and ends the connection.
    if (++typingPasses_ > kTypingPasses) {
        typingFailed(format(kNotTyped));
        return;
    }
    TypingElement = Element::byFormField(qs(TypingForm), qs(TypingInput));
    KeyIndex = 0;
    KeyCodes = browser::keyStrokesFor(value, pressEnter);
    startStep(kKeyIntervalMs, [this] { typeNextKey(); });
}

// Sends one key in three moves: focus the field, send the key, read the value back. The focus is
// set again for each key because the page or the user may have moved it in the meantime.
void PortalDriver::typeNextKey()
{
    if (!Browser) {
        typingFailed(format(kNotTyped));
        return;
    }
    const Document doc = Browser->document();
    doc.run({Action::focus(TypingElement)}, pageStep<const Reply &>([this, doc](const Reply &focused) {
        // An empty key list also ends here as failed, as there is no key at KeyIndex to send.
        if (!Browser || !focused.at(0).ok() || KeyIndex >= KeyCodes.size()) {
            typingFailed(format(kNotTyped));
            return;
        }
        Browser->sendKey(KeyCodes[KeyIndex]);
        const bool enterSent = KeyCodes[KeyIndex].key == Qt::Key_Return;
        doc.run({Action::get(TypingElement, Property::Value)}, pageStep<const Reply &>([this, doc, enterSent](const Reply &r) {
            const bool last = KeyIndex + 1 >= KeyCodes.size();
            if (!r.ok() || !r.at(0).ok()) {
                // Enter may have sent the form away: the typing is done when that was the last key.
                if (last && enterSent && (r.status == Status::PageChanged || r.status == Status::Ok)) {
                    TypingDone = true;
                    return;
                }
                typingFailed(format(kNotTyped));
                return;
            }
            const QString typed = r.at(0).text();
            const QString wanted = qs(TypingText);
            // Suppose "abc" is wanted and the field already held "x". After the third key it reads
            // "xabc", 4 characters against 3, so it is emptied and "c" is sent again. The value
            // read before still differs from the wanted one, so the comparison below starts a new
            // pass, now on an empty field.
            if (typed.size() > wanted.size()) {
                // The page added to the field: empty it and send this key again.
                doc.set(TypingElement, Property::Value, QString());
                if (Browser)
                    Browser->sendKey(KeyCodes[KeyIndex]);
            }
            ++KeyIndex;
            if (KeyIndex < KeyCodes.size()) {
                startStep(kKeyIntervalMs, [this] { typeNextKey(); });
                return;
            }
            // The text is compared after the last key; in between, a part of it is expected. The
            // retry is typed without Enter.
            if (!wanted.isEmpty() && typed != wanted) {
                doc.set(TypingElement, Property::Value, QString());
                retyping_ = true;
                TypeText(TypingText, Browser, TypingForm, TypingInput, false);
                return;
            }
            TypingDone = true;
        }));
    }));
}

void PortalDriver::typingFailed(const std::string &text)
{
    TypingDone = false;
    failConnection(text);
}

// The answer comes through done. A page that cannot be read gives an empty string, so callers take
// empty as "nothing to judge yet" and not as a page without the text they look for.
void PortalDriver::GetBodyHtml(const Document &document, std::function<void(const QString &)> done)
{
    document.runOne(Action::bodyHtml(), pageStep<const browser::Outcome &>([done = std::move(done)](const browser::Outcome &o) {
        done(o.ok() ? o.text() : QString());
    }), this);
}

// A null pointer or a driver that is not a PortalDriver fails the cast and gives an empty name.
// Both KT drivers give the same name here, although their DisplayName differs.
std::string PortalDriver::GetProviderName(const TSMSObj *driver)
{
    const auto *d = dynamic_cast<const PortalDriver *>(driver);
    if (!d || d->ProviderIndex < 0 || d->ProviderIndex > 2)
        return {};
    return PortalNames[d->ProviderIndex];
}

bool PortalDriver::MatchesPortalTitle(int index, const BrowserWindow *window)
{
    if (!window || window->isClosed() || index < 0 || index > 2)
        return false;
    const QString title = window->title().left(255);
    const QString wanted = QString::fromUtf8(kPortalTitles[index]);
    // The title for index 0 is contained in the one for index 1. Compared by its beginning, a KT
    // window, whose title starts with a bracket, is not taken for an SKT one.
    return index == 0 ? title.startsWith(wanted) : title.contains(wanted);
}

bool PortalDriver::isBusy() const { return pending_ > 0 || (loading_ && Browser); }

// Runs fn after ms unless the connection has ended or been replaced by then: the session number at
// the start is kept and compared when the time is up. Delayed work of the drivers goes through
// here, so that ending a connection also ends its steps.
StepClock::Id PortalDriver::startStep(int ms, std::function<void()> fn)
{
    auto self = std::make_shared<StepClock::Id>(0);
    const unsigned at = session_;
    const StepClock::Id id = env_.clock.start(ms, [this, self, at, fn = std::move(fn)] {
        // The lambda has to take its own id out of steps_, but the id is known only after start()
        // has returned; the shared value carries it in.
        steps_.erase(*self);
        if (at == session_ && !Destroying)
            fn();
    });
    *self = id;
    steps_.insert(id);
    return id;
}

// An id no longer in steps_ is ignored, so a watch's stored id may be passed even after its step
// has run.
void PortalDriver::stopStep(StepClock::Id id)
{
    if (steps_.erase(id))
        env_.clock.stop(id);
}

void PortalDriver::stopSteps()
{
    for (StepClock::Id id : steps_)
        env_.clock.stop(id);
    steps_.clear();
}

std::string PortalDriver::format(const char *pattern) const { return fillIn(pattern, {DisplayName, UserId}); }

void PortalDriver::fireStatus(const std::string &text)
{
    if (OnStatus)
        OnStatus(this, text);
}

void PortalDriver::fireError(const std::string &text)
{
    if (OnError)
        OnError(this, text);
}

void PortalDriver::fireAlarm(int count)
{
    if (OnAlarm)
        OnAlarm(this, count);
}

// --- SK Telecom -------------------------------------------------------------------------------------

namespace {

const char *const kSktNoticePopup = "/common/popup/popup_notice_pw.html";
const char *const kSktSavedMessagePopup = "/html/savemsg/popup.html";
// While the window still has this title, the captcha watch takes the login as not yet finished.
const char *const kSktLoginTitle = "로그인 < 생각대로 이루어지는 세상";
const char *const kSktSmsImage = "/twd/img/mypage/h1_sms_send.png";
const char *const kSktIdentityImage = "/twd/img/global/h2_certify_ipin.png";
const char *const kSktUnknownId = "등록되지 않은 아이디";
const char *const kSktOkButton = "org_btnBig w40 btn_ok";

const char *const kCaptchaBox = "보안문자를 입력해주세요.";
const char *const kCaptchaCaption = "문자 전송";
const char *const kCaptchaWait = "%s: '%s' 보안문자 입력 대기중입니다...";
const char *const kCancelled = "%s: '%s' 접속이 취소되었습니다.";
const char *const kWrongId = "잘못된 아이디(%s) 또는 비밀번호입니다!";
const char *const kIdentityCheck = "SK텔레콤에서는 월1회 '본인인증'이 필요합니다.";
const char *const kCannotGoOn = "오류가 발생하여 더이상 진행할 수 없습니다.";
// Failures the portal's pages leave unsaid.
const char *const kNoLoginForm = "%s: '%s' 로그인 화면을 처리할 수 없습니다.";
const char *const kNoAnswer = "%s: '%s' 포털 페이지에 접속할 수 없습니다.";
const char *const kNotConnected = "%s: 접속되어 있지 않아 문자를 보낼 수 없습니다.";
const char *const kSendPageFailed = "%s: 문자 보내기 화면을 처리할 수 없어 문자를 보내지 못했습니다.";
const char *const kSendRefused = "%s: 문자를 보내지 못했습니다. (%s)";
const char *const kNoConfirmation = "%s: 문자 전송 완료를 확인하지 못했습니다.";

// The captcha is looked at after 5 seconds and then every 10. With a budget of 30 the last look at
// an unfinished login comes after 5 + 29 * 10 = 295 seconds, a little under five minutes.
constexpr int kCaptchaFirstMs = 5000;
constexpr int kCaptchaTickMs = 10000;
constexpr int kCaptchaBudget = 30;
constexpr int kLoginWaitMs = 60000;
constexpr int kFrameRetryMs = 2000;
// An empty count cell is read at 0, 2 and 4 seconds before the page is loaded afresh.
constexpr int kFrameReads = 3;
constexpr int kStartUrlTries = 3;
constexpr int kLoginForms = 3;
// The confirmation is first looked for 5 seconds after the submit and then each second, five times
// in all, so the last try comes after 9 seconds.
constexpr int kConfirmMs = 5000;
constexpr int kConfirmRetryMs = 1000;
constexpr int kConfirmTries = 5;
constexpr int kMaxRecipients = 10;

} // namespace

// The constructor calls Init itself because a base constructor cannot reach the overriding version
// of a derived class.
TSKTObj::TSKTObj(SmsDriverEnv &env) : PortalDriver(env) { Init(); }

void TSKTObj::Init()
{
    PortalDriver::Init();
    ProviderIndex = 0;
    DisplayName = PortalNames[0];
}

// The counters are reset before SetupLogin, which already starts the navigation. The login watch
// is started after it, because StartSession stops the steps that are pending and would end the
// watch as well.
void TSKTObj::Login(const std::string &userId, const std::string &password)
{
    startUrlTries_ = 0;
    loginForms_ = 0;
    StepBudget = kCaptchaBudget;
    const std::string start = PortalStartUrl(env_.hosts, 0);
    SetupLogin(userId, password, start, start, AllowPatternFor(env_.hosts.SktPortal), {});
    startLoginWatch();
}

// Bounds a login that gets no usable page to 60 seconds. In the Authenticating state it does
// nothing: the user is at the captcha then, and that wait has its own budget.
void TSKTObj::startLoginWatch()
{
    stopStep(loginWatch_);
    loginWatch_ = startStep(kLoginWaitMs, [this] {
        loginWatch_ = 0;
        if (State == SmsState::LoggingIn || (State == SmsState::Ready && !CountReported))
            failConnection(format(kNoAnswer));
    });
}

Document TSKTObj::smsFrame() const
{
    return Browser ? Browser->document().frame(browser::FrameStep::element("ifr_body")) : Document();
}

// Decides from the loaded page what the login needs next: fill in the form, go to the SMS page,
// hand an identity check to the user, or read the count. The markup arrives later, so window and
// events are tested again inside the callback.
void TSKTObj::DocumentComplete(BrowserWindow *window, const QUrl &url)
{
    if (State == SmsState::WaitingForUser || !Browser)
        return;
    PortalDriver::DocumentComplete(window, url);
    const bool atStart = url.toString() == qs(StartUrl) || MatchesPortalTitle(0, window);
    GetBodyHtml(Browser->document(), [this, atStart](const QString &html) {
        // A load handled before the events were detached (the form was submitted meanwhile) is done.
        if (html.isEmpty() || !Browser || !eventsAttached())
            return;
        // A page at the start address counts as Ready even when it lacks the frame. Nothing is
        // read from it then, and the login watch ends the connection if no count follows.
        if (atStart || html.contains(QLatin1String("ifr_body")))
            State = SmsState::Ready;
        if (State == SmsState::LoggingIn) {
            if (html.contains(QLatin1String("login_pw"))) {
                fillLoginForm();
            } else if (html.contains(QLatin1String(kSktSmsImage))) {
                // Logged in: the count is read on the SMS page, not on this one.
                goToStartUrl();
            } else if (html.contains(QLatin1String(kSktIdentityImage))) {
                ShowToUser(kIdentityCheck);
            }
            return;
        }
        if (State == SmsState::Ready && html.contains(QLatin1String("ifr_body")))
            ReadFreeCount(Browser->document());
    });
}

// Puts id and password into the form, calls the page's own check and then leaves the captcha to
// the user. One login fills at most three forms; the fourth ends it, so a page that keeps coming
// back does not loop.
void TSKTObj::fillLoginForm()
{
    if (++loginForms_ > kLoginForms) {
        failConnection(format(kNoLoginForm));
        return;
    }
    // The page's own submit leaves the page; its loads are the captcha watch's from here on.
    detachEvents();
    const Document doc = Browser->document();
    doc.run({Action::set(Element::byId("login_id"), Property::Value, qs(UserId)),
             Action::set(Element::byId("login_pw"), Property::Value, qs(UserPasswd)),
             Action::call("chkMainValue")},
            pageStep<const Reply &>([this](const Reply &r) {
                if (!r.at(0).ok() || !r.at(1).ok() || !r.at(2).ok()) {
                    failConnection(format(kNoLoginForm));
                    return;
                }
                // The message can stay open for a long time, and the connection may be ended or
                // replaced meanwhile. The session number taken before it shows whether this login
                // is still the current one.
                const unsigned at = session();
                MessageBox::show(kCaptchaCaption, kCaptchaBox, MessageBox::Icon::Information, MessageBox::Buttons::Ok);
                if (at != session() || Destroying || !Browser)
                    return;
                Browser->bringToFront();
                State = SmsState::Authenticating;
                StepBudget = kCaptchaBudget;
                // From here on the user's typing sets the pace, so the 60 second limit is lifted
                // and the captcha budget takes over.
                stopStep(loginWatch_);
                startStep(kCaptchaFirstMs, [this] { WatchCaptcha(); });
                new TOffAlertThread(qs(env_.hosts.SktPortal + kSktNoticePopup), env_.popupPassMs);
                new TOffAlertThread(qs(env_.hosts.SktMessage + kSktSavedMessagePopup), env_.popupPassMs);
            }), this);
}

// The events are attached before the navigation, so that the load is noticed. LoggingIn makes
// DocumentComplete judge the new page from the beginning, and the 60 seconds start again.
void TSKTObj::goToStartUrl()
{
    State = SmsState::LoggingIn;
    attachEvents();
    NavigateBrowser(Browser, qs(StartUrl), false);
    startLoginWatch();
}

// Loads the SMS page again up to three times per login; the counter is reset only by Login. After
// that the window is handed to the user.
void TSKTObj::retryStartUrl()
{
    if (startUrlTries_ >= kStartUrlTries || !Browser) {
        ShowToUser(kCannotGoOn);
        return;
    }
    ++startUrlTries_;
    goToStartUrl();
}

// One look at the page while the user types the captcha. It ends with the window closed, the
// account refused, an identity check, the SMS page reached or the budget used up; otherwise it
// arranges the next look.
void TSKTObj::WatchCaptcha()
{
    if (Destroying)
        return;
    fireStatus(format(kCaptchaWait));
    if (!Browser || Browser->isClosed()) {
        // The user closed the window.
        endConnection();
        // A connection that had already read a count above 0 ends without a message.
        if (iAvailable == 0)
            fireError(format(kCancelled));
        return;
    }
    const QString title = Browser->title().left(255);
    if (StepBudget == kCaptchaBudget) {
        // Brings the captcha into view.
        const int half = Browser->screen() ? Browser->screen()->geometry().height() / 2 : 384;
        // Scrolls by half the screen's height: 540 on a screen 1080 high, 384 if no screen is
        // known. This happens on the first look alone, since a look that arranges another one has
        // lowered the budget.
        Browser->document().callFunction("scrollBy", {0, half});
    }
    GetBodyHtml(Browser->document(), [this, title](const QString &html) {
        if (html.contains(QString::fromUtf8(kSktUnknownId))) {
            ShowToUser(fillIn(kWrongId, {UserId}));
            return;
        }
        if (title.contains(QString::fromUtf8(kSktLoginTitle))) {
            if (--StepBudget > 0) {
                startStep(kCaptchaTickMs, [this] { WatchCaptcha(); });
                return;
            }
            // Out of time: the window goes, and the user hears of it once.
            endConnection();
            if (iAvailable == 0)
                fireError(format(kCancelled));
            return;
        }
        fireStatus(format(kAuthenticating));
        if (html.contains(QLatin1String(kSktIdentityImage))) {
            ShowToUser(kIdentityCheck);
            return;
        }
        if (html.contains(QLatin1String(kSktSmsImage))) {
            goToStartUrl();
            return;
        }
        // An unreadable page, which arrives as an empty string, also ends up here and costs one
        // step of the budget.
        if (!html.contains(QLatin1String("ifr_body"))) {
            if (--StepBudget > 0)
                startStep(kCaptchaTickMs, [this] { WatchCaptcha(); });
            else
                retryStartUrl();
            return;
        }
        Browser->setShown(false);
        ReadFreeCount(Browser->document());
    });
}

// Reached from a load event with State already Ready, or from the captcha watch with
// Authenticating. The second case has to clear the status and attach the events that were detached
// when the form was filled in.
void TSKTObj::ReadFreeCount(const Document &)
{
    if (State != SmsState::Ready) {
        State = SmsState::Ready;
        fireStatus({});
        attachEvents();
    }
    new TOffAlertThread(qs(env_.hosts.SktMessage + kSktSavedMessagePopup), env_.popupPassMs);
    readFrame(0);
}

// Reads the count and the user's own number out of the SMS frame. The result has three ways out:
// no frame gives a reload, an empty cell gives another read, and a filled cell is taken.
void TSKTObj::readFrame(int attempt)
{
    if (!Browser) {
        failConnection(format(kNoAnswer));
        return;
    }
    ReadFrameBody(Browser->document(), QStringLiteral("ifr_body"),
                  pageStep<bool, const QString &, const QString &>([this, attempt](bool found, const QString &cell,
                                                                                   const QString &ownNumber) {
                      const QString count = cell.trimmed();
                      if (!found) {
                          // The frame does not answer in this document: a fresh load of the SMS page may.
                          retryStartUrl();
                          return;
                      }
                      if (count.isEmpty()) {
                          // The cell may still be filled in by the page.
                          if (attempt + 1 < kFrameReads)
                              startStep(kFrameRetryMs, [this, attempt] { readFrame(attempt + 1); });
                          else
                              retryStartUrl();
                          return;
                      }
                      SendPhoneNum = text::us(ownNumber);
                      // A filled cell that is no number counts as 0, unlike an empty one, which is
                      // read again.
                      bool number = false;
                      int value = count.toInt(&number);
                      if (!number)
                          value = 0;
                      // The first count of a connection is always reported, a later one when it changed.
                      if (!CountReported || value != iAvailable) {
                          // A first count of 0 equals the initial iAvailable and would go
                          // unreported by the comparison alone; CountReported lets it through.
                          CountReported = true;
                          iAvailable = value;
                          fireAlarm(value);
                      }
                      stopStep(loginWatch_);
                      detachEvents();
                  }),
                  this);
}

// Fills in sender, text and numbers, checks that each entry arrived, and only then submits. A
// refused call leaves the connection as it is, while a failure after the filling has begun ends
// it, so that no later send meets a half-filled form.
void TSKTObj::SendSMS(const std::vector<std::string> &recipients, const std::string &senderNumber, const std::string &text)
{
    if (State != SmsState::Ready || !Browser) {
        fireError(format(kNotConnected));
        return;
    }
    if (recipients.empty() || recipients.size() > kMaxRecipients) {
        fireError(format(kSendPageFailed));
        return;
    }
    Send(recipients, text);
    const Document frame = smsFrame();
    QList<Action> fill{Action::set(Element::byId("userMdn"), Property::Value, qs(senderNumber)),
                       // The text goes to the editor as data: markup-safe, and never part of any script.
                       Action::call(QList<CallStep>{{"$", {QStringLiteral("#txMessage")}},
                                                    {"htmlarea", {QStringLiteral("pasteHTML"), MarkupSafeText(qs(text))}}})};
    // The page's fields are numbered from 1, so the first recipient goes to "trList_pnum_1" and a
    // tenth to "trList_pnum_10".
    for (std::size_t i = 0; i < recipients.size(); ++i)
        fill.append(Action::set(Element::byName(QStringLiteral("trList_pnum_%1").arg(i + 1)), Property::Value,
                                qs(recipients[i])));
    // Remembers the messages already open, so that confirmClick() does not read an old one as the
    // answer to this send.
    dialogsBeforeSend_.clear();
    for (const browser::PageDialog &d : Browser->openDialogs())
        dialogsBeforeSend_.append(d.id);
    frame.run(fill, pageStep<const Reply &>([this, frame](const Reply &filled) {
        bool ok = filled.ok();
        for (int i = 0; ok && i < filled.results.size(); ++i)
            ok = filled.at(i).ok();
        if (!ok) {
            // Nothing was submitted: a half-filled form is not sent.
            failConnection(format(kSendPageFailed));
            return;
        }
        frame.run({Action::call("sendmsg_click")}, pageStep<const Reply &>([this](const Reply &sent) {
            if (!sent.at(0).ok()) {
                failConnection(format(kSendPageFailed));
                return;
            }
            detachEvents();
            startStep(kConfirmMs, [this] { ConfirmSend(1); });
        }), this);
    }), this);
}

// Tag 1 is the look after the submit, tag 2 the moment 5 seconds after the confirming button was
// clicked. The send counts with tag 2.
void TSKTObj::ConfirmSend(int tag)
{
    if (tag == 2) {
        SendConfirmed();
        return;
    }
    confirmClick(0);
}

// Looks for a refusal before each click: a new page message ends the send with the portal's own
// text. Otherwise the button is clicked, or tried again while the page has not shown it yet.
void TSKTObj::confirmClick(int attempt)
{
    if (!Browser) {
        failConnection(format(kNoConfirmation));
        return;
    }
    // A page message after the submit is the portal refusing the send.
    for (const browser::PageDialog &d : Browser->openDialogs()) {
        if (dialogsBeforeSend_.contains(d.id))
            continue;
        Browser->closeDialog(d.id);
        failConnection(fillIn(kSendRefused, {DisplayName, us(d.text)}));
        return;
    }
    ClickElementByClass(smsFrame(), QString::fromUtf8(kSktOkButton), pageStep<bool>([this, attempt](bool clicked) {
        if (clicked) {
            startStep(kConfirmMs, [this] { ConfirmSend(2); });
            return;
        }
        if (attempt + 1 < kConfirmTries)
            startStep(kConfirmRetryMs, [this, attempt] { confirmClick(attempt + 1); });
        else
            failConnection(format(kNoConfirmation));
    }), this);
}

// --- shared by the KT and Chollian portals ------------------------------------------------------------

namespace {

const char *const kPortalLoginUnclear = "%s: '%s' 로그인을 확인할 수 없어 접속을 끝냅니다.";

constexpr int kLoginStepMs = 5000;
constexpr int kConfirmWalks = 6;
constexpr int kAfterSendTries = 5;

// The open page messages of a window newer than the mark.
QList<browser::PageDialog> newPageMessages(const BrowserWindow *window, int mark)
{
    // Relies on dialog ids that grow: a message with a higher id than the mark was opened after
    // the mark was taken. The caption keeps other kinds of dialog out.
    QList<browser::PageDialog> out;
    if (!window)
        return out;
    for (const browser::PageDialog &d : window->openDialogs())
        if (d.id > mark && d.caption == QString::fromUtf8(browser::kPageDialogCaption))
            out.append(d);
    return out;
}

int lastDialogId(const BrowserWindow *window)
{
    // Without an open dialog the mark is 0, and each message with a positive id counts as new.
    int id = 0;
    if (window)
        for (const browser::PageDialog &d : window->openDialogs())
            id = std::max(id, d.id);
    return id;
}

QList<QPointer<BrowserWindow>> currentWindows()
{
    // The entries are guarded pointers: a window closed later turns null in the list. A plain
    // pointer could match a new window created at the same address, and that one would then pass
    // for an old one.
    QList<QPointer<BrowserWindow>> out;
    for (BrowserWindow *w : browser::Registry::instance().topLevelWindows())
        out.append(w);
    return out;
}

bool listed(const QList<QPointer<BrowserWindow>> &windows, const BrowserWindow *w)
{
    for (const QPointer<BrowserWindow> &p : windows)
        if (p == w)
            return true;
    return false;
}

// A page call that leaves its page (a submit, a closing pop-up) has still been made.
bool callMade(const Reply &r, int index)
{
    // After such a call the page can no longer answer, so a changed page or a closed window is
    // taken as proof that the call ran and not as a failure.
    return (r.ok() && r.at(index).ok()) || r.status == Status::PageChanged || r.status == Status::WindowClosed;
}

// " 12 " gives 12, while an empty text or one with letters gives 0. A 0 can thus also mean that
// the page has not filled in its count yet, which is why the callers read a 0 again before they
// report it.
int countOf(const QString &text)
{
    bool number = false;
    const int value = text.trimmed().toInt(&number);
    return number ? value : 0;
}

} // namespace

// Fires after 60 seconds when no count has come and no watch tick is waiting. While WatchLogin
// ticks, it is left to end the connection by its own limit.
void LoginWatchDriver::startLoginWatch()
{
    stopStep(loginWatch_);
    loginWatch_ = startStep(kLoginWaitMs, [this] {
        loginWatch_ = 0;
        if (watch_ == 0 && (State == SmsState::LoggingIn || (State == SmsState::Ready && !CountReported)))
            failConnection(format(kNoAnswer));
    });
}

// Stops a tick that is still waiting before it arranges the new one, so that two chains of ticks
// cannot run side by side.
void LoginWatchDriver::startWatchLogin(int ms)
{
    stopStep(watch_);
    watch_ = startStep(ms, [this] {
        watch_ = 0;
        WatchLogin();
    });
}

// --- KT olleh ---------------------------------------------------------------------------------------

namespace {

const char *const kKtInternetName = "KT 올레 인터넷";
const char *const kKtMobileName = "KT 올레 모바일";
const char *const kKtLoginForm = "authWebOlleh";
const char *const kKtWrongCaptcha = "잘못된 아이디(%s)/비밀번호 또는 잘못된 보안문자 입력입니다!";
const char *const kKtPageError = "페이지에 접속할 수 없습니다";
const char *const kKtInternetOnly = "KT 올레 인터넷 회선 이용 고객 또는 \r\nSuper Star, Royal Star 고객만이 이용가능한 서비스입니다.";
const char *const kKtMobileOnly = "KT 올레 휴대폰 핸드폰 인증을 받은 KT 정회원만이 이용가능한 서비스입니다.";
const char *const kKtIdentityCheck = "'KT 올레 모바일 본인인증'이 필요합니다.";
const char *const kKtLogoutLabel = "^올레메인2.9^050_My올레^010_로그인^060_로그아웃버튼";
const char *const kKtBeforeCheck = "MsgBeforeCheck.asp";
const char *const kKtBlankPopup = "/MustOllehWeb/msgSend/popup/blank.asp";
const char *const kKtAfterSend = "/MustOllehWeb/msgZone/send/sendAfter.asp";

// The captcha wait of this portal is five looks 5 seconds apart, so it ends after 25 seconds. The
// same counter then limits how often a count of 0 is read again.
constexpr int kKtBudget = 5;
constexpr int kKtTypingStepMs = 100;
// Bound of the watch that follows the login (ticks of 5 s).
constexpr int kKtWatchTicks = 24;

} // namespace

TKTObj::TKTObj(SmsDriverEnv &env) : LoginWatchDriver(env) { Init(); }

// UsesFrame states whether the message form sits in a frame of the page or in the page itself.
// Reading the count, sending and the logout check depend on it.
void TKTObj::Init()
{
    PortalDriver::Init();
    ProviderIndex = 1;
    UsesFrame = true;
    DisplayName = kKtInternetName;
    StepBudget = kKtBudget;
}

// The page that sets the two KT drivers apart; TKTMobile overrides it and shares Login unchanged.
std::string TKTObj::ownStartUrl() const { return PortalStartUrl(env_.hosts, 1); }

void TKTObj::Login(const std::string &userId, const std::string &password)
{
    watchTicks_ = 0;
    const std::string start = ownStartUrl();
    // The portal sends the browser back to urlcd once logged in.
    SetupLogin(userId, password, env_.hosts.KtLogin + "/wamui/AthWeb.do?urlcd=" + start, start,
               AllowPatternFor(env_.hosts.KtMobile), AllowPatternFor(env_.hosts.KtZone));
    startLoginWatch();
}

// Navigates with the state the next load is to be judged by: LoggingIn makes DocumentComplete look
// for the login form, Ready makes it go straight to the count.
void TKTObj::goTo(const std::string &url, unsigned char state)
{
    State = state;
    attachEvents();
    NavigateBrowser(Browser, qs(url), false);
    startLoginWatch();
}

// Sorts the loaded page: a login form is typed into, the main page is logged out if it belongs to
// this driver's kind of customer, and another page of the portal leads to the SMS page. Each of
// these ends in a new load or in timed steps.
void TKTObj::DocumentComplete(BrowserWindow *window, const QUrl &url)
{
    if (State == SmsState::WaitingForUser || !Browser)
        return;
    PortalDriver::DocumentComplete(window, url);
    const bool atStart = url.toString() == qs(StartUrl) || MatchesPortalTitle(1, window);
    const bool mainPage = url.toString() == qs(env_.hosts.KtMain + "/");
    GetBodyHtml(Browser->document(), [this, atStart, mainPage](const QString &html) {
        // An empty page is left to the login watch; a load handled after the events were detached is done.
        if (html.isEmpty() || !Browser || !eventsAttached())
            return;
        if (atStart || html.contains(QLatin1String("the_iframe")))
            State = SmsState::Ready;
        if (State == SmsState::LoggingIn) {
            if (html.contains(QLatin1String("password1"))) {
                // The login form: the id and the password are typed as keys, the user types the captcha.
                detachEvents();
                Browser->document().runOne(Action::setCookie(QString()));
                TypingStep = 0;
                TypeText(UserId, Browser, kKtLoginForm, "userId", false);
                // TypeText returns before the first key is sent, so a polling step waits for it to
                // finish.
                startStep(kKtTypingStepMs, [this] { TypeLoginSteps(); });
            } else if (!mainPage) {
                // Logged in elsewhere on the portal: the count is read on the SMS page.
                goTo(StartUrl, SmsState::Ready);
            } else {
                // After a logout the login page is opened for this account. If none was made, the
                // SMS page is tried with the login the portal has.
                LogoutKtMainPage(Browser, [this](bool loggedOut) {
                    if (loggedOut)
                        goTo(LoginUrl, SmsState::LoggingIn);
                    else
                        goTo(StartUrl, SmsState::Ready);
                });
            }
            return;
        }
        // Nothing is arranged here for a page without the count; the login watch ends the
        // connection if none follows.
        if (State == SmsState::Ready)
            ReadFreeCount(Browser->document(), [](CountRead) {});
    });
}

// Polls every 100 ms until a field is done, then moves on. TypingStep is 0 while the id is typed
// and 1 during the password; TypeText sets TypingDone back to false, so the next poll waits for
// the password. The step to 2 leads to the captcha message.
void TKTObj::TypeLoginSteps()
{
    if (!TypingDone) {
        // A typing that cannot finish ends the connection itself, and this step with it.
        startStep(kKtTypingStepMs, [this] { TypeLoginSteps(); });
        return;
    }
    if (++TypingStep == 1) {
        TypeText(UserPasswd, Browser, kKtLoginForm, "password1", false);
        startStep(kKtTypingStepMs, [this] { TypeLoginSteps(); });
        return;
    }
    stopStep(loginWatch_);
    const unsigned at = session();
    MessageBox::show(kCaptchaCaption, kCaptchaBox, MessageBox::Icon::Information, MessageBox::Buttons::Ok);
    if (at != session() || Destroying || !Browser)
        return;
    // The focus is put on the captcha field, so that the user can type at once.
    TypingElement = Element::byFormField(kKtLoginForm, "captcha");
    Browser->bringToFront();
    Browser->document().focus(TypingElement);
    State = SmsState::Authenticating;
    // A budget the last connection used up would never run out again: the wait gets a full one.
    if (StepBudget < 1)
        StepBudget = kKtBudget;
    // Messages open before this point are not the portal's answer to the captcha; the mark leaves
    // them out of both watches.
    dialogMark_ = lastDialogId(Browser);
    startStep(kLoginStepMs, [this] { WatchCaptcha(); });
}

// One look while the user types: a new page message means the entry was refused, and the SMS
// page's title means the login went through. With neither, the budget goes down by one.
void TKTObj::WatchCaptcha()
{
    if (Destroying)
        return;
    fireStatus(format(kCaptchaWait));
    if (!Browser || Browser->isClosed()) {
        endConnection();
        if (iAvailable == 0)
            fireError(format(kCancelled));
        return;
    }
    if (!newPageMessages(Browser, dialogMark_).isEmpty()) {
        ShowToUser(fillIn(kKtWrongCaptcha, {UserId}));
        return;
    }
    if (!Browser->title().left(255).contains(QStringLiteral("문자보내기"))) {
        if (--StepBudget > 0) {
            startStep(kLoginStepMs, [this] { WatchCaptcha(); });
            return;
        }
        // Out of time: the window goes, and the user hears of it once.
        endConnection();
        if (iAvailable == 0)
            fireError(format(kCancelled));
        return;
    }
    fireStatus(format(kAuthenticating));
    State = SmsState::Authenticating;
    // The budget is filled up again because it now counts readings of a 0. The limit of this next
    // phase is watchTicks_.
    StepBudget = kKtBudget;
    watchTicks_ = 0;
    startWatchLogin(kLoginStepMs);
}

// One tick after the captcha. It rules out a closed window, an error page and new messages first,
// then reads the page and either navigates on or reads the count. A path that neither ends nor
// hands over the connection arranges the next tick itself.
void TKTObj::WatchLogin()
{
    if (!Browser || Browser->isClosed()) {
        endConnection();
        if (iAvailable == 0)
            fireError(format(kCancelled));
        return;
    }
    if (Browser->title().contains(QStringLiteral("페이지 오류"))) {
        ShowToUser(kKtPageError);
        return;
    }
    // A count reported meanwhile by a load event ends the chain of ticks here.
    if (CountReported || Destroying)
        return;
    if (State == SmsState::Authenticating)
        fireStatus(format(kAuthenticating));
    const QList<browser::PageDialog> messages = newPageMessages(Browser, dialogMark_);
    if (!messages.isEmpty()) {
        for (const browser::PageDialog &d : messages)
            Browser->closeDialog(d.id);
        ShowToUser(fillIn(kWrongId, {UserId}));
        return;
    }
    // Every page the watch meets counts: one that never shows the count ends the connection.
    if (++watchTicks_ > kKtWatchTicks) {
        // With ticks 5 seconds apart, 24 are allowed and the 25th ends the connection, 125 seconds
        // after the captcha was accepted if no tick came from elsewhere.
        failConnection(format(kPortalLoginUnclear));
        return;
    }
    GetBodyHtml(Browser->document(), [this](const QString &html) {
        if (!Browser)
            return;
        if (html.isEmpty()) {
            startWatchLogin(kLoginStepMs);
            return;
        }
        if (html.contains(QStringLiteral("비밀번호를 변경"))) {
            // Taken as logged in: the SMS page is opened and read when it has loaded.
            fireStatus({});
            // No further tick is arranged: the load event reads the count, and the login watch
            // that goTo() starts bounds the wait.
            goTo(StartUrl, SmsState::Ready);
            return;
        }
        const QString address = Browser->address().toString();
        // Still being on the login host without a count on the page means that the login was not
        // accepted.
        if (address.contains(qs(env_.hosts.KtLogin)) && !html.contains(QLatin1String("_freeSMS"))) {
            ShowToUser(fillIn(kWrongId, {UserId}));
            return;
        }
        const std::string mobileStart = PortalStartUrl(env_.hosts, 2);
        // The count is read once the window is exactly at page 2 of PortalStartUrl. Coming from
        // elsewhere takes one tick for the navigation and another for the reading.
        if (address != qs(mobileStart)) {
            NavigateBrowser(Browser, qs(mobileStart), false);
            startWatchLogin(kLoginStepMs);
            return;
        }
        ReadFreeCount(Browser->document(), [this](CountRead read) {
            // A page without the count is read again at the next tick; a count of 0 has its own
            // reading arranged already.
            if (read == CountRead::NotRead)
                startWatchLogin(kLoginStepMs);
        });
    });
}

// Tells its caller through done what is left to do. NotRead leaves the next try to the caller,
// ReadAgain means that a tick is already arranged, HandedOver that the user has the window, and
// Reported that the count went out.
void TKTObj::ReadFreeCount(const Document &document, std::function<void(CountRead)> done)
{
    if (State != SmsState::Ready) {
        State = SmsState::Ready;
        fireStatus({});
    }
    auto readPage = [this, document, done](const QString &html) {
        // The page's markup as the browser writes it puts the attribute's value in quotes.
        if (html.contains(QLatin1String("class=guide")) || html.contains(QLatin1String("class=\"guide\""))) {
            ShowToUser(kKtInternetOnly);
            done(CountRead::HandedOver);
            return;
        }
        if (!html.contains(QLatin1String("_freeSMS"))) {
            done(CountRead::NotRead);
            return;
        }
        const Document page = UsesFrame ? document.frame(browser::FrameStep::element("the_iframe")) : document;
        // The answers are used by position below: 0 the markup, 1 the display style, 2 the
        // sender's number, 3 the count.
        page.run({Action::bodyHtml(), Action::get(Element::byId("wrapS1"), Property::StyleDisplay),
                  Action::get(Element::byId("sendPhone"), Property::Value),
                  Action::get(Element::byId("_freeSMS"), Property::InnerHtml)},
                 pageStep<const Reply &>([this, done](const Reply &r) {
                     if (!r.ok() || !Browser) {
                         done(CountRead::NotRead);
                         return;
                     }
                     // The element is part of the page in either case; shown as a block, it is the
                     // portal's notice that the service is not open to this account.
                     if (r.at(0).text().contains(QLatin1String("wrapS1")) && r.at(1).ok() &&
                         r.at(1).text().trimmed().toLower() == QLatin1String("block")) {
                         ShowToUser(kKtMobileOnly);
                         done(CountRead::HandedOver);
                         return;
                     }
                     if (!r.at(2).ok() || !r.at(3).ok()) {
                         done(CountRead::NotRead);
                         return;
                     }
                     SendPhoneNum = us(r.at(2).text());
                     const int count = countOf(r.at(3).text());
                     // A 0 may mean that the page has not filled in the count. With a full budget
                     // of 5 it is read five more times, and the sixth 0 is reported. The events
                     // are detached so that a load does not read in between.
                     if (count == 0 && StepBudget > 0) {
                         // Read again in 5 s, by the one watch.
                         detachEvents();
                         --StepBudget;
                         startWatchLogin(kLoginStepMs);
                         done(CountRead::ReadAgain);
                         return;
                     }
                     // The count is stored before the alarm and both watches are stopped, so a
                     // handler finds the connection complete and no later tick ends it.
                     CountReported = true;
                     iAvailable = count;
                     Browser->setShown(false);
                     stopStep(loginWatch_);
                     stopStep(watch_);
                     // Reported at every read, also when it did not change.
                     fireAlarm(count);
                     detachEvents();
                     done(UserId.empty() ? CountRead::NotRead : CountRead::Reported);
                 }), this);
    };
    // Looks at the outer page first: if it names the frame, the frame's markup is judged,
    // otherwise the page's own.
    GetBodyHtml(document, [this, document, done, readPage](const QString &html) {
        if (!html.contains(QLatin1String("the_iframe"))) {
            readPage(html);
            return;
        }
        ReadFrameBody(document, QStringLiteral("the_iframe"),
                      pageStep<bool, const QString &, const QString &>(
                          [this, done, readPage](bool found, const QString &frameHtml, const QString &) {
                              if (!found) {
                                  ShowToUser(kCannotGoOn);
                                  done(CountRead::HandedOver);
                                  return;
                              }
                              readPage(frameHtml);
                          }),
                      this);
    });
}

// Logs the portal's main page out and gives true through done once the logout was called. Another
// address, the other kind of customer or a frame without the logout gives false, and the page is
// left alone.
void TKTObj::LogoutKtMainPage(BrowserWindow *window, std::function<void(bool)> done)
{
    const std::string main = env_.hosts.KtMain;
    if (!window || window->address().toString() != qs(main + "/")) {
        done(false);
        return;
    }
    const Document doc = window->document();
    doc.runOne(Action::cookie(), pageStep<const browser::Outcome &>([this, doc, main, done](const browser::Outcome &cookie) {
        // The internet driver logs out a main page of an internet customer, the mobile one any other.
        if (!cookie.ok() || cookie.text().contains(QLatin1String("kt_phonenum=")) != UsesFrame) {
            done(false);
            return;
        }
        GetFrameHtml(doc, FrameRef(1), pageStep<bool, const Document &, const QString &>(
                                           [this, main, done](bool found, const Document &frame, const QString &html) {
                                               if (!found || !html.contains(QLatin1String("ComSSOLogout"))) {
                                                   done(false);
                                                   return;
                                               }
                                               const QString logout = qs(env_.hosts.KtLogin + "/wamui/ComSSOLogout.do?urlcd=" + main);
                                               frame.callFunction("ollehMainLinkStat",
                                                                  {logout, QString::fromUtf8(kKtLogoutLabel), QString()});
                                               // The call's own answer is not waited for. The short
                                               // pause lets the page start its logout before
                                               // done(true) navigates the window away.
                                               startStep(100, [done] { done(true); });
                                           }),
                     this);
    }), this);
}

// The driver's own window and those open before the send are ruled out, so a pop-up left from an
// earlier send cannot confirm this one.
bool TKTObj::isNewWindow(const BrowserWindow *w) const { return w && w != Browser && !listed(windowsBeforeSend_, w); }

// Works through the page in nested steps, each begun after the one before has answered: editor
// present, recipients reset, text written, numbers added, button clicked. A failure at one of them
// ends the connection before the click.
void TKTObj::Send(const std::vector<std::string> &recipients, const std::string &text)
{
    if (State != SmsState::Ready || !Browser) {
        fireError(format(kNotConnected));
        return;
    }
    if (recipients.empty() || recipients.size() > kMaxRecipients) {
        fireError(format(kSendPageFailed));
        return;
    }
    PortalDriver::Send(recipients, text);
    const Document top = Browser->document();
    const Document doc = UsesFrame ? top.frame(browser::FrameStep::element("the_iframe")) : top;
    const Document editor = doc.frame(browser::FrameStep::element("frmEdit"));
    // Has to be taken before the click, since windows not in this list are later taken as pop-ups
    // of this send.
    windowsBeforeSend_ = currentWindows();
    // The editor first: without it nothing is touched on the page.
    editor.run({Action::exists(Element::body())}, pageStep<const Reply &>([this, doc, editor, recipients, text](const Reply &found) {
        if (!found.ok() || !found.at(0).ok()) {
            failConnection(format(kSendPageFailed));
            return;
        }
        doc.run({Action::call("recvPhone_init"), Action::set(Element::byId("initmsg"), Property::StyleDisplay, "none")},
                pageStep<const Reply &>([this, doc, editor, recipients, text](const Reply &reset) {
                    if (!reset.ok() || !reset.at(0).ok() || !reset.at(1).ok()) {
                        failConnection(format(kSendPageFailed));
                        return;
                    }
                    // The text goes into the editor as markup-safe data, so it arrives as plain text.
                    editor.set(Element::body(), Property::InnerHtml, MarkupSafeText(qs(text)),
                               pageStep<const browser::Outcome &>([this, doc, recipients](const browser::Outcome &written) {
                                   if (!written.ok()) {
                                       failConnection(format(kSendPageFailed));
                                       return;
                                   }
                                   // The page has one input for numbers, so each number is set and
                                   // added before the next overwrites it. Three recipients make
                                   // six actions, and their order matters.
                                   QList<Action> add;
                                   for (const std::string &number : recipients) {
                                       add.append(Action::set(Element::byName("recvPhone"), Property::Value, qs(number)));
                                       add.append(Action::call("_directAddListBtn"));
                                   }
                                   doc.run(add, pageStep<const Reply &>([this, doc](const Reply &added) {
                                       bool ok = added.ok();
                                       for (int i = 0; ok && i < added.results.size(); ++i)
                                           ok = added.at(i).ok();
                                       if (!ok) {
                                           failConnection(format(kSendPageFailed));
                                           return;
                                       }
                                       ClickElementByClass(doc, QStringLiteral("sendsms_btn_1"), pageStep<bool>([this](bool clicked) {
                                           if (!clicked) {
                                               failConnection(format(kSendPageFailed));
                                               return;
                                           }
                                           detachEvents();
                                           startStep(kConfirmMs, [this] { ConfirmSend(1); });
                                       }), this);
                                   }), this);
                               }), this);
                }), this);
    }), this);
}

// Tag 1 looks for the pop-up that asks before sending, and tag 2 for the page shown after it.
void TKTObj::ConfirmSend(int tag)
{
    if (Destroying)
        return;
    if (tag == 1)
        confirmWalk(0);
    else
        awaitAfterSend(0);
}

// Looks for the pop-up six times, 5 seconds apart, so the last look is 30 seconds after the click.
// Once found, its own send function is called; a pop-up that asks for an identity check goes to
// the user instead.
void TKTObj::confirmWalk(int attempt)
{
    // Only the pre-send pop-up this send opened counts; an older one is not confirmed again.
    QPointer<BrowserWindow> check;
    for (BrowserWindow *w : browser::Registry::instance().topLevelWindows())
        if (isNewWindow(w) && w->address().toString().contains(QLatin1String(kKtBeforeCheck))) {
            check = w;
            break;
        }
    if (!check) {
        if (attempt + 1 < kConfirmWalks)
            startStep(kConfirmMs, [this, attempt] { confirmWalk(attempt + 1); });
        else
            failConnection(format(kNoConfirmation));
        return;
    }
    GetBodyHtml(check->document(), [this, check](const QString &html) {
        if (!check) {
            failConnection(format(kNoConfirmation));
            return;
        }
        if (html.contains(QStringLiteral("인증번호 받기"))) {
            // Nothing was sent: the user answers the portal's identity check in its pop-up.
            ShowToUser(kKtIdentityCheck);
            // ShowToUser has just brought the main window to the front; the pop-up with the
            // question must end up above it.
            check->bringToFront();
            return;
        }
        check->setShown(false);
        check->document().run({Action::call("SendAction")}, pageStep<const Reply &>([this, check](const Reply &r) {
            if (!callMade(r, 0)) {
                failConnection(format(kSendPageFailed));
                return;
            }
            // The pop-up may have closed itself in answer to the call.
            if (check)
                check->closeWindow();
            new TOffAlertThread(qs(env_.hosts.KtMobile + kKtBlankPopup), env_.popupPassMs);
            startStep(kConfirmMs, [this] { ConfirmSend(2); });
        }), this);
    });
}

// Looks five times, a second apart, for a window that was not there before the send and shows the
// after-send address. Without one the send is not recorded, even though the pop-up's send function
// was called.
void TKTObj::awaitAfterSend(int attempt)
{
    // The send is done when the portal's after-send page showed.
    const QString after = qs(env_.hosts.KtZone + kKtAfterSend);
    for (BrowserWindow *w : browser::Registry::instance().topLevelWindows())
        if (isNewWindow(w) && w->address().toString().contains(after)) {
            new TOffAlertThread(after, env_.popupPassMs);
            SendConfirmed();
            return;
        }
    if (attempt + 1 < kAfterSendTries)
        startStep(kConfirmRetryMs, [this, attempt] { awaitAfterSend(attempt + 1); });
    else
        failConnection(format(kNoConfirmation));
}

// The base constructor has already run TKTObj::Init; this call then puts the mobile values over
// it.
TKTMobile::TKTMobile(SmsDriverEnv &env) : TKTObj(env) { Init(); }

void TKTMobile::Init()
{
    TKTObj::Init();
    // The form is in the page itself, so this has to follow TKTObj::Init, which sets the flag to
    // true.
    UsesFrame = false;
    DisplayName = kKtMobileName;
}

std::string TKTMobile::ownStartUrl() const { return PortalStartUrl(env_.hosts, 2); }

// --- Chollian ---------------------------------------------------------------------------------------

namespace {

const char *const kChollianName = "천리안";
const char *const kChollianConfirmPopup = "/mjoy/sms/confirm.php";
const char *const kChollianSecurityWarning =
    "%s: '%s' 로그인 중 보안 경고(인증서 문제)가 있어 접속하지 못했습니다.";
const char *const kChollianNotice = "%s: '%s' 개인정보도용 안내 화면이 있어 더이상 진행할 수 없습니다.";

// The number of ticks one watch may spend without a result; an empty page and a page of no use
// each take one.
constexpr int kChollianBudget = 5;
constexpr int kChollianEmptyPageMs = 6000;

} // namespace

TChollian::TChollian(SmsDriverEnv &env) : LoginWatchDriver(env) { Init(); }

void TChollian::Init()
{
    PortalDriver::Init();
    ProviderIndex = 2;
    DisplayName = kChollianName;
}

// The flags hold for one login and are cleared before the navigation starts; the login watch
// follows SetupLogin because that stops earlier steps.
void TChollian::Login(const std::string &userId, const std::string &password)
{
    restarts_ = 0;
    zeroReadAgain_ = false;
    warningFound_ = false;
    const std::string start = PortalStartUrl(env_.hosts, 3);
    SetupLogin(userId, password, start, start, AllowPatternFor(env_.hosts.ChollianMobile), {});
    startLoginWatch();
}

void TChollian::DocumentComplete(BrowserWindow *window, const QUrl &url)
{
    if (!Browser)
        return;
    PortalDriver::DocumentComplete(window, url);
    if (State == SmsState::WaitingForUser)
        return;
    GetBodyHtml(Browser->document(), [this](const QString &html) {
        if (html.isEmpty() || !Browser || !eventsAttached())
            return;
        if (State == SmsState::LoggingIn) {
            // The first time the notice comes up, restarts_ is 0 and the watch deals with it by
            // starting the login again. Seen once more after that, it goes to the user.
            if (restarts_ > 0 && html.contains(QStringLiteral("개인정보도용"))) {
                // The notice came back after the login was started again.
                ShowToUser(format(kChollianNotice));
            } else if (html.contains(QLatin1String("username"))) {
                submitLogin();
            } else if (html.contains(QLatin1String("remainFree"))) {
                // Already logged in.
                StartWatch();
            }
            return;
        }
        if (State == SmsState::Ready)
            ReadFreeCount(Browser->document());
    });
}

// Makes sure that the page has the login form, then sets id and password one after the other and
// submits. A page without the form but with the count means that the account is already logged in.
void TChollian::submitLogin()
{
    const Document doc = Browser->document();
    // The word alone may stand anywhere on a page: only an input of that name is the login form.
    doc.run({Action::exists(Element::byName("username")), Action::bodyHtml()}, pageStep<const Reply &>([this, doc](const Reply &r) {
        if (!r.ok() || !Browser)
            return;
        if (!r.at(0).found) {
            if (r.at(1).text().contains(QLatin1String("remainFree")))
                StartWatch();
            return;
        }
        // This page's loads are the watch's from here on.
        detachEvents();
        SetInputValue(doc, "username", qs(UserId), pageStep<const QString &>([this, doc](const QString &) {
            SetInputValue(doc, "passwd", qs(UserPasswd), pageStep<const QString &>([this, doc](const QString &) {
                // The watcher is started before the submit, because the certificate warning it
                // looks for can come up as soon as the form is sent.
                Watcher = new TFindDialog(QString::fromUtf8(browser::kSecurityWarningCaption), false, env_.popupPassMs * 2,
                                          Browser);
                // A watcher can still report after its login has ended; the session number keeps
                // it from stopping a newer one.
                const unsigned at = session();
                auto seen = [this, at] {
                    if (at == session())
                        WatcherDone();
                };
                QObject::connect(Watcher, &TFindDialog::passDone, this, seen);
                QObject::connect(Watcher, &TFindDialog::finished, this, seen);
                doc.run({Action::call("ExecuteSubmit")}, pageStep<const Reply &>([this](const Reply &sent) {
                    if (!callMade(sent, 0)) {
                        failConnection(format(kNoLoginForm));
                        return;
                    }
                    // A warning may have been reported before the submit answered. The state is
                    // WaitingForUser then, and setting Authenticating would take the page back
                    // from the user.
                    if (State != SmsState::LoggingIn)
                        return;
                    State = SmsState::Authenticating;
                    StartWatch();
                }), this);
            }), this);
        }), this);
    }), this);
}

void TChollian::WatcherDone()
{
    // Both signals of the watcher lead here, and the warning may also have been found by a tick;
    // warningFound_ makes sure it is told once.
    if (!Watcher || !Watcher->Found || warningFound_)
        return;
    reportSecurityWarning();
}

bool TChollian::securityWarningSeen() const
{
    // The warning is looked for in three places: one already reported, the watcher's result and
    // the dialogs open in the window now. A tick can thus see it before the watcher has signalled.
    if (warningFound_ || (Watcher && Watcher->Found))
        return true;
    if (Browser)
        for (const browser::PageDialog &d : Browser->openDialogs())
            if (d.caption == QString::fromUtf8(browser::kSecurityWarningCaption))
                return true;
    return false;
}

void TChollian::reportSecurityWarning()
{
    // The login did not go through: what happened is told, and nothing else about this login.
    warningFound_ = true;
    ShowToUser(format(kChollianSecurityWarning));
}

// Begins a watch with a full budget and the normal interval. A second reading of a 0 starts here
// as well, so it gets all its ticks again.
void TChollian::StartWatch()
{
    detachEvents();
    StepBudget = kChollianBudget;
    watchMs_ = kLoginStepMs;
    startWatchLogin(watchMs_);
}

// One tick after the submit. The page is judged in a fixed order: unreadable, the notice, the
// count for this account, the login form again, a request for a new password. What fits none of
// them costs one step of the budget.
void TChollian::WatchLogin()
{
    if (!Browser || Browser->isClosed()) {
        endConnection();
        if (iAvailable == 0)
            fireError(format(kCancelled));
        return;
    }
    if (Destroying)
        return;
    if (securityWarningSeen()) {
        if (!warningFound_)
            reportSecurityWarning();
        return;
    }
    if (State == SmsState::Authenticating)
        fireStatus(format(kAuthenticating));
    GetBodyHtml(Browser->document(), [this](const QString &html) {
        if (!Browser)
            return;
        if (html.isEmpty()) {
            // An empty page is waited for a little longer, but not for ever.
            watchMs_ = kChollianEmptyPageMs;
            // Five empty pages in a row use up a full budget. The longer interval stays in force
            // for the later ticks of this watch.
            if (--StepBudget < 1) {
                failConnection(format(kNoAnswer));
                return;
            }
            startWatchLogin(watchMs_);
            return;
        }
        if (html.contains(QStringLiteral("개인정보도용"))) {
            // The first notice finds restarts_ at 0, raises it to 1 and starts the login again. A
            // second one finds 1 and goes to the user. The watch is not continued after the
            // restart; the load event and the login watch take over.
            if (restarts_++ > 0) {
                // The notice came back after the login was started again.
                ShowToUser(format(kChollianNotice));
                return;
            }
            fireStatus({});
            State = SmsState::LoggingIn;
            attachEvents();
            NavigateBrowser(Browser, qs(LoginUrl), false);
            startLoginWatch();
            return;
        }
        // The account's id in capitals has to be on the page next to the count field, so that the
        // count of another account is not taken for this one.
        if (html.contains(qs(UserId).toUpper()) && html.contains(QLatin1String("remainFree"))) {
            ReadFreeCount(Browser->document(), [this](CountRead read) {
                if (read == CountRead::Reported || read == CountRead::ReadAgain || read == CountRead::HandedOver)
                    return;
                // Nothing is subtracted here, because ReadFreeCount has already taken one step
                // from the budget when it read the value.
                if (StepBudget < 1) {
                    failConnection(format(kPortalLoginUnclear));
                    return;
                }
                startWatchLogin(watchMs_);
            });
            return;
        }
        // The form is back after the submit: either a certificate warning stopped the login, or
        // the portal refused the id or the password.
        if (html.contains(QLatin1String("name=\"username\""))) {
            if (securityWarningSeen())
                reportSecurityWarning();
            else
                ShowToUser(fillIn(kWrongId, {UserId}));
            return;
        }
        if (html.contains(QStringLiteral("비밀번호 변경")))
            NavigateBrowser(Browser, qs(StartUrl), false);
        // A page that never turns into the SMS page ends the connection once the budget is used up.
        if (--StepBudget < 1) {
            failConnection(format(kPortalLoginUnclear));
            return;
        }
        startWatchLogin(watchMs_);
    });
}

// Reads the sender's number and the count. A count that stays 0 is not reported at once but given
// back as NotRead; done may be left out when the caller has nothing to arrange.
void TChollian::ReadFreeCount(const Document &document, std::function<void(CountRead)> done)
{
    if (!done)
        done = [](CountRead) {};
    if (State != SmsState::Ready) {
        State = SmsState::Ready;
        fireStatus({});
    }
    GetBodyHtml(document, [this, document, done](const QString &html) {
        if (!html.contains(QLatin1String("remainFree"))) {
            done(CountRead::NotRead);
            return;
        }
        SetInputValue(document, "phone", QString(), pageStep<const QString &>([this, document, done](const QString &phone) {
            SendPhoneNum = us(phone);
            document.get(Element::byName("remainFree"), Property::Value,
                         pageStep<const browser::Outcome &>([this, done](const browser::Outcome &value) {
                             --StepBudget;
                             if (!value.ok() || !Browser) {
                                 done(CountRead::NotRead);
                                 return;
                             }
                             const int count = countOf(value.text());
                             bool reported = false;
                             // In a watch with the full budget of 5, readings of 0 lower it to 4,
                             // 3, 2 and 1 without a report; the fifth brings it to 0 and the 0 is
                             // reported.
                             if (StepBudget <= 0 && count == 0) {
                                 iAvailable = 0;
                                 reported = true;
                                 fireAlarm(0);
                             } else if (iAvailable > 0 && count == 0 && !zeroReadAgain_) {
                                 // A 0 after a known count is read again from a fresh watch (once).
                                 zeroReadAgain_ = true;
                                 StartWatch();
                                 done(CountRead::ReadAgain);
                                 return;
                             }
                             // After the report above, count and iAvailable are both 0, so the
                             // alarm is not raised twice.
                             if (count != iAvailable) {
                                 iAvailable = count;
                                 reported = true;
                                 fireAlarm(count);
                             }
                             detachEvents();
                             // An unchanged count leaves the watches running; the caller decides
                             // whether another tick follows.
                             if (reported) {
                                 CountReported = true;
                                 stopStep(loginWatch_);
                                 stopStep(watch_);
                             }
                             done(reported ? CountRead::Reported : CountRead::NotRead);
                         }),
                         this);
        }), this);
    });
}

// Fills in the whole form in one run and submits once each action has succeeded. The number of
// recipients has to be 1 to 10.
void TChollian::SendSMS(const std::vector<std::string> &recipients, const std::string &senderNumber, const std::string &text)
{
    if (State != SmsState::Ready || !Browser) {
        fireError(format(kNotConnected));
        return;
    }
    if (recipients.empty() || recipients.size() > kMaxRecipients) {
        fireError(format(kSendPageFailed));
        return;
    }
    // The base version is named on purpose: a plain Send() would come back to this method through
    // TChollian::Send and not end.
    PortalDriver::Send(recipients, text);
    const Document doc = Browser->document();
    // The first action changes nothing. Its answer tells below whether the page had a body at all,
    // which gives the user a message of its own.
    QList<Action> fill{Action::exists(Element::body()),
                       Action::set(Element::byTagName("TEXTAREA", "msg"), Property::Value, qs(text))};
    // One input serves all the numbers, so each is set and added with the page's function before
    // the next one is set.
    for (const std::string &number : recipients) {
        fill.append(Action::set(Element::byName("recv_temp"), Property::Value, qs(number)));
        fill.append(Action::call("addRecv1"));
    }
    // An empty sender leaves the page's own number.
    if (!senderNumber.empty())
        fill.append(Action::set(Element::byName("phone"), Property::Value, qs(senderNumber)));
    // The windows open before the submit; confirmWalk() looks for the confirmation among those
    // that are not in this list.
    windowsBeforeSend_ = currentWindows();
    doc.run(fill, pageStep<const Reply &>([this, doc](const Reply &filled) {
        bool ok = filled.ok();
        for (int i = 0; ok && i < filled.results.size(); ++i)
            ok = filled.at(i).ok();
        if (!ok) {
            // Nothing was submitted: a half-filled form is not sent.
            if (filled.ok() && !filled.at(0).ok())
                ShowPageMessage(QString::fromUtf8(kInvalidPageText));
            failConnection(format(kSendPageFailed));
            return;
        }
        doc.run({Action::call("sendMsg", {1, 1, 0})}, pageStep<const Reply &>([this](const Reply &sent) {
            // The submit may leave the page, which counts as made; a window that is gone
            // afterwards counts as a failed send.
            if (!callMade(sent, 0) || !Browser) {
                failConnection(format(kSendPageFailed));
                return;
            }
            Browser->setShown(false);
            detachEvents();
            startStep(kConfirmMs, [this] { ConfirmSend(1); });
        }), this);
    }), this);
}

// A send without a sender's number, for which the page keeps its own.
void TChollian::Send(const std::vector<std::string> &recipients, const std::string &text)
{
    SendSMS(recipients, std::string(), text);
}

// Tag 2 comes 5 seconds after the portal's confirmation pop-up was answered and records the send;
// tag 1 starts the search for that pop-up.
void TChollian::ConfirmSend(int tag)
{
    if (Destroying)
        return;
    if (tag == 2) {
        SendConfirmed();
        return;
    }
    confirmWalk(0);
}

// Looks for the pop-up six times, 5 seconds apart, up to 30 seconds after the submit. A new window
// at the confirmation address is the sign that the portal took the message; if none comes, the
// connection ends without a recorded send.
void TChollian::confirmWalk(int attempt)
{
    const QString popup = qs(env_.hosts.ChollianMobile + kChollianConfirmPopup);
    QPointer<BrowserWindow> found;
    for (BrowserWindow *w : browser::Registry::instance().topLevelWindows())
        if (w != Browser && !listed(windowsBeforeSend_, w) && w->address().toString().contains(popup)) {
            found = w;
            break;
        }
    if (!found) {
        if (attempt + 1 < kConfirmWalks)
            startStep(kConfirmMs, [this, attempt] { confirmWalk(attempt + 1); });
        else
            failConnection(format(kNoConfirmation));
        return;
    }
    found->setShown(false);
    found->document().run({Action::call("closePop", {QStringLiteral("N")})}, pageStep<const Reply &>([this, found](const Reply &r) {
        if (!callMade(r, 0)) {
            failConnection(format(kNoConfirmation));
            return;
        }
        // The page's function may have closed the pop-up already, in which case the guarded
        // pointer is null.
        if (found)
            found->closeWindow();
        startStep(kConfirmMs, [this] { ConfirmSend(2); });
    }), this);
}
