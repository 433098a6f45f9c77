#pragma once
// The telecom portal drivers.
//
// A driver works a portal's pages in a browser window of the program's own (never another program's):
// it opens the portal hidden (or takes over one of our windows that already shows it), fills forms
// through the page agent, hands the window to the user for a captcha or an identity check, reads the
// free count and submits messages. Every wait runs on an injected StepClock and has a bound; a wait that
// runs out ends the connection and is reported through OnError.
//
// TSMSObj (core) is what the settings loader and the send routine see of a driver: its properties,
// events, state byte and the virtual Login / Send / Disconnect / TakeSent. PortalDriver adds the
// browser side every portal shares; TSKTObj is the SK Telecom portal, TKTObj and TKTMobile the KT olleh
// portals, TChollian the Chollian portal.

#include "core/smsdriver.h"
#include "platform/browser.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <initializer_list>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

class QTimer;
struct TDataStore;
struct TInstallSettings;

// One-shot timers of the driver steps. The program uses QtStepClock; tests drive a manual one.
class StepClock {
public:
    using Id = unsigned long long;
    virtual ~StepClock() = default;
    // Calls fn once, ms from now; never from inside this call.
    virtual Id start(int ms, std::function<void()> fn) = 0;
    // Forgets a timer; harmless for one that already fired.
    virtual void stop(Id id) = 0;
};

class QtStepClock : public StepClock {
public:
    ~QtStepClock() override;
    Id start(int ms, std::function<void()> fn) override;
    void stop(Id id) override;

private:
    std::map<Id, QTimer *> timers_;
    Id next_ = 0;
};

// Base URLs of the portal hosts (section "Hosts" of the settings).
struct PortalHosts {
    std::string SktPortal;
    std::string SktMessage;
    std::string KtLogin;
    std::string KtMain;
    std::string KtZone;
    std::string KtMobile;
    std::string ChollianMobile;
    std::string ChollianLogin;

    static PortalHosts fromSettings(const TInstallSettings &install);
};

// The pop-up allow-list pattern of a portal base URL: "*." and its domain ("*.tworld.co.kr" for
// "https://www.tworld.co.kr"); a numeric host stands for itself.
std::string AllowPatternFor(const std::string &baseUrl);

// What the drivers work with. The program block owns it and every driver it creates.
struct SmsDriverEnv {
    browser::Registry &registry;
    StepClock &clock;
    PortalHosts hosts;
    int popupPassMs = 1000;    // pass interval of the pop-up closers
    int pageTimeoutMs = 10000; // bound of one page operation
};

// The driver factory the settings loader uses: one driver per portal kind. Each creation takes env's
// hosts from the store's settings, read by then. env must outlive the drivers.
SmsDriverFactory MakeSmsDriverFactory(SmsDriverEnv &env, const TDataStore &store);

// Free count or send confirmation (the arguments of OnAlarm).
using TNewSMS = TSMSObj::TNewSMS;

// Values of State.
namespace SmsState {
enum : unsigned char {
    Idle = 0,
    WaitingForUser = 1,
    LoggingIn = 2,
    Authenticating = 4,
    Ready = 5,
    Sent = 6,
};
} // namespace SmsState

// Start URLs of the portals: 0 SK Telecom, 1 KT internet, 2 KT mobile, 3 Chollian.
std::string PortalStartUrl(const PortalHosts &hosts, int portal);

// The portals' names, by account kind (0 SK Telecom, 1 KT olleh mobile, 2 Chollian).
inline constexpr const char *PortalNames[] = {"SK 텔레콤", "KT 올레 모바일", "천리안"};

class PortalDriver : public TSMSObj {
public:
    explicit PortalDriver(SmsDriverEnv &env);
    // Stops every step, ends the connection and removes the allow-list entries this driver added.
    ~PortalDriver() override;

    void Init() override;
    void Disconnect() override;
    bool TakeSent() override;

    // Handler of a completed page load while the page events are attached. The base reports the
    // state as a status text.
    virtual void DocumentComplete(browser::BrowserWindow *window, const QUrl &url);

    void SetupLogin(const std::string &userId, const std::string &password, const std::string &loginUrl,
                    const std::string &startUrl, const std::string &allowHost1, const std::string &allowHost2);
    void StartSession(const std::string &userId, const std::string &password);
    void Connect();
    // Hands the window to the user: WaitingForUser, page events detached, window shown, OnError (text).
    // Without a window only OnError.
    void ShowToUser(const std::string &text);
    // Sent (confirmed), OnAlarm (iAvailable), window closed.
    void SendConfirmed();
    // Types text into the input of the form by key events sent to our view only, one event per 200 ms.
    // A character the keyboard cannot type, or a field that never takes the text, ends in OnError.
    void TypeText(const std::string &text, browser::BrowserWindow *window, const std::string &formName,
                  const std::string &inputName, bool pressEnter);
    // The body innerHTML of the document; empty on any failure.
    void GetBodyHtml(const browser::Document &document, std::function<void(const QString &html)> done);
    void QuitBrowser();

    static std::string GetProviderName(const TSMSObj *driver);
    static bool MatchesPortalTitle(int index, const browser::BrowserWindow *window);

    // Page operations or a page load of this driver are under way (tests wait for the driver to settle).
    bool isBusy() const;

    std::string DisplayName;
    std::string LoginUrl;
    std::string StartUrl;
    std::string TypingForm;
    std::string TypingInput;
    std::string TypingText;
    std::string AllowHosts[2];
    int ProviderIndex = 0;
    int StepBudget = 0;
    bool Destroying = false;
    bool UsesFrame = false;
    bool CountReported = false;
    bool TypingDone = false;
    QPointer<browser::BrowserWindow> Browser;
    browser::Element TypingElement;
    std::size_t KeyIndex = 0;
    int TypingStep = 0;
    std::vector<browser::KeyStroke> KeyCodes;

protected:
    SmsDriverEnv &env_;

    // Page events of Browser reach DocumentComplete.
    void attachEvents();
    void detachEvents();
    bool eventsAttached() const { return static_cast<bool>(events_); }

    // A step of the current connection: fn runs ms from now unless the connection ended meanwhile.
    StepClock::Id startStep(int ms, std::function<void()> fn);
    void stopStep(StepClock::Id id);
    void stopSteps();
    // Wraps a page callback: counted while outstanding, dropped when the connection changed meanwhile.
    template <typename... Args, typename F>
    std::function<void(Args...)> pageStep(F fn);

    // A wait ran out or a step failed: OnError (text), the window closed, Idle.
    void failConnection(const std::string &text);
    // Ends the connection without any event.
    void endConnection();

    // The pattern with its "%s" filled in order by DisplayName and UserId.
    std::string format(const char *pattern) const;
    void fireStatus(const std::string &text);
    void fireError(const std::string &text);
    void fireAlarm(int count);

    unsigned session() const { return session_; }

private:
    void browserClosed(browser::BrowserWindow *window);
    void claim(browser::BrowserWindow *window);
    void release();
    bool claimedByOther(const browser::BrowserWindow *window) const;
    void typeNextKey();
    void typingFailed(const std::string &text);

    QMetaObject::Connection events_;
    QMetaObject::Connection closedWatch_;
    QMetaObject::Connection loadWatch_[2];
    bool loading_ = false;
    int pending_ = 0;
    unsigned session_ = 0;
    std::set<StepClock::Id> steps_;
    std::vector<std::string> addedAllowHosts_;
    bool sentConfirmed_ = false;
    int typingPasses_ = 0;
    bool retyping_ = false;
};

template <typename... Args, typename F>
std::function<void(Args...)> PortalDriver::pageStep(F fn)
{
    ++pending_;
    const unsigned at = session_;
    auto counted = std::make_shared<bool>(true);
    return [this, at, counted, fn = std::move(fn)](Args... args) {
        if (*counted) {
            *counted = false;
            --pending_;
        }
        if (at == session_ && !Destroying)
            fn(args...);
    };
}

// The SK Telecom portal.
class TSKTObj : public PortalDriver {
public:
    explicit TSKTObj(SmsDriverEnv &env);

    void Init() override;
    void Login(const std::string &userId, const std::string &password) override;
    void DocumentComplete(browser::BrowserWindow *window, const QUrl &url) override;
    // Fills and submits the send form (at most 10 digit-only numbers, an 80-byte text); only in Ready.
    // The send ends with OnAlarm (iAvailable) once the portal's completion dialog was confirmed, or with
    // OnError when it was not.
    void SendSMS(const std::vector<std::string> &recipients, const std::string &senderNumber, const std::string &text);

    void WatchCaptcha();
    void ReadFreeCount(const browser::Document &document);
    void ConfirmSend(int tag);

private:
    void fillLoginForm();
    void goToStartUrl();
    void retryStartUrl();
    void readFrame(int attempt);
    void startLoginWatch();
    void confirmClick(int attempt);
    browser::Document smsFrame() const;

    int startUrlTries_ = 0;
    int loginForms_ = 0;
    QList<int> dialogsBeforeSend_;
    StepClock::Id loginWatch_ = 0;
};

// The pattern with its "%s" filled by the arguments in order.
std::string fillIn(const char *pattern, std::initializer_list<std::string> args);

// The markup-safe form of a message for the page's editor: "&", "<", ">" as character references, and
// CR and LF as numeric references so that line breaks arrive as they were given.
QString MarkupSafeText(const QString &text);

// How one reading of a free count ended: no count on the page, the count reported, a new reading
// arranged, or the window handed to the user.
enum class CountRead { NotRead, Reported, ReadAgain, HandedOver };

// The step watches the KT and Chollian drivers share: the login watch ends a connection that makes no
// progress (no page, an empty page, a page that leads nowhere) while no other watch is running; the other
// watch runs the driver's WatchLogin, one at a time.
class LoginWatchDriver : public PortalDriver {
public:
    using PortalDriver::PortalDriver;
    virtual void WatchLogin() = 0;

protected:
    void startLoginWatch();
    void startWatchLogin(int ms);

    StepClock::Id loginWatch_ = 0;
    StepClock::Id watch_ = 0;
};

// The KT olleh portals: TKTObj works the internet customers' SMS page (inside the frame "the_iframe" of
// the zone host), TKTMobile the mobile customers' page. Both log in on the KT single-sign-on page by
// typing the id and the password, and hand the window to the user for the captcha.
class TKTObj : public LoginWatchDriver {
public:
    explicit TKTObj(SmsDriverEnv &env);

    void Init() override;
    void Login(const std::string &userId, const std::string &password) override;
    void DocumentComplete(browser::BrowserWindow *window, const QUrl &url) override;
    // Fills and submits the page's send form (at most 10 digit-only numbers, a 140-byte text); only in
    // Ready. The page sends from the account's own number. The send ends with OnAlarm (iAvailable) once
    // the portal's after-send page showed, or with OnError when it did not.
    void Send(const std::vector<std::string> &recipients, const std::string &text) override;

    void TypeLoginSteps();
    void WatchCaptcha();
    void WatchLogin() override;
    void ConfirmSend(int tag);

    void ReadFreeCount(const browser::Document &document, std::function<void(CountRead)> done);
    // The KT single-sign-on logout of a main page that is logged in for this driver's kind of customer.
    void LogoutKtMainPage(browser::BrowserWindow *window, std::function<void(bool loggedOut)> done);

protected:
    // The driver's start address (internet or mobile).
    virtual std::string ownStartUrl() const;

private:
    void goTo(const std::string &url, unsigned char state);
    void confirmWalk(int attempt);
    void awaitAfterSend(int attempt);
    bool isNewWindow(const browser::BrowserWindow *w) const;

    int watchTicks_ = 0;
    int dialogMark_ = 0; // page messages up to this id were there before the captcha wait
    QList<QPointer<browser::BrowserWindow>> windowsBeforeSend_;
};

class TKTMobile : public TKTObj {
public:
    explicit TKTMobile(SmsDriverEnv &env);

    void Init() override;

protected:
    std::string ownStartUrl() const override;
};

class TFindDialog;

// The Chollian portal: the login form is filled through the page and sent with its own function; no
// captcha. A security warning at the submit (a certificate problem) ends the login with that report.
class TChollian : public LoginWatchDriver {
public:
    explicit TChollian(SmsDriverEnv &env);

    void Init() override;
    void Login(const std::string &userId, const std::string &password) override;
    void DocumentComplete(browser::BrowserWindow *window, const QUrl &url) override;
    // Fills and submits the send form (at most 10 digit-only numbers, a digit-only sender, an 80-byte
    // text); only in Ready. Ends with OnAlarm (iAvailable) once the confirmation pop-up was closed, or
    // with OnError when none came.
    void SendSMS(const std::vector<std::string> &recipients, const std::string &senderNumber, const std::string &text);
    // A send without a sender number: the page's own number stays.
    void Send(const std::vector<std::string> &recipients, const std::string &text) override;

    void StartWatch();
    void WatchLogin() override;
    void ReadFreeCount(const browser::Document &document, std::function<void(CountRead)> done = {});
    void WatcherDone();
    void ConfirmSend(int tag);

    // The security-warning watcher started at the login submit; null once it ended.
    QPointer<TFindDialog> Watcher;

private:
    void submitLogin();
    bool securityWarningSeen() const;
    void reportSecurityWarning();
    void confirmWalk(int attempt);

    int watchMs_ = 5000;
    int restarts_ = 0;
    bool zeroReadAgain_ = false;
    bool warningFound_ = false;
    QList<QPointer<browser::BrowserWindow>> windowsBeforeSend_;
};
