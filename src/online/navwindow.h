#pragma once
// TFrmNavigate: the connection window. The user grants the program access to a Google account and
// then to a Daum account in the providers' own pages, shown in the embedded browser; the window
// types the stored Google password, fills the Daum login form, and reads the two authorization
// codes that the web-services client exchanges for tokens. It has the client (created by the
// program block and shared with the main window); the tokens it obtains go to the program's state.
//
// Google phase (caption "구글 연결"): the sign-out page, the sign-in page, the authorization
// request, the approval page with the code; then, after TmrToken, the code exchange and the Daum
// phase (caption "다음 연결"): log out of Daum, the authorize page, the login form, the consent
// page, the redirect with the code; the window hides and WM_NEXT_STAGE goes to the main window.
// An account switch runs the Daum steps again with the grant shortcut.
//
// Which page does what is decided by DecidePage (online/navrules.h); this window gathers the facts
// of each loaded page in one call into the page and carries out the actions. The Daum redirect
// never loads: it is caught before the request leaves, and the code is read from its address.
//
// Closing the window while a code is missing ends the program (EndProgram, the program's end
// routine).

#include "online/daumops.h"
#include "online/navigate.h"
#include "online/navrules.h"
#include "controls/SkinForm.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QUrl;
class TEzPanel;

namespace browser {
class BrowserWindow;
class Typist;
} // namespace browser

class TFrmNavigate : public TSkinForm {
    Q_OBJECT

public:
    static constexpr int DesignWidth = 611;
    static constexpr int DesignHeight = 589;

    // The waits of the sign-in, in milliseconds.
    struct Timings {
        int TypeDelayMs = 100;       // before the Google password is typed
        int KeyIntervalMs = 50;      // between two key events of the typing
        int TokenDelayMs = 500;      // TmrToken
        int AuthorizeDelayMs = 2000; // from the Daum log-out to the authorize page
    };

    // The window drives the sign-in of the client (and of its state); the client outlives it.
    explicit TFrmNavigate(TNavigateClient &client, QWidget *parent = nullptr);
    ~TFrmNavigate() override;

    // Components.
    QLabel *LblGoogle = nullptr;
    QLineEdit *EdGoogle = nullptr;
    QComboBox *CbIdList = nullptr;
    QLabel *LblGooglePw = nullptr;
    QLineEdit *EdGooglePw = nullptr;
    QToolButton *BtnConnect = nullptr;
    QToolButton *BtnReconnect = nullptr;
    QToolButton *BtnOk = nullptr;
    TEzPanel *PnlMain = nullptr;
    browser::BrowserWindow *WebBrowser = nullptr;
    QTimer *TmrToken = nullptr;

    // Sign-in state.
    std::uint8_t GoogleRelogin = 0;
    std::uint8_t DaumGrantShortcut = 0;
    int DaumLoginStep = 0;

    // Where the pages are (from the settings at creation) and the waits.
    TSignInAddresses Pages;
    Timings Timing;
    // Ends the program (closing with a code missing): the program's end routine, given by the
    // program block. Empty: nothing ends.
    std::function<void()> EndProgram;
    // The name shown of the signed-in Google account (read from the approval page); empty when not read.
    std::string GoogleDisplayName;

    TNavigateClient &Client() const { return client_; }
    // The window's part of an account switch (what the Daum operations' SignIn holds).
    TDaumSignInSteps DaumSignInSteps();
    // The account list again from DaumAccountList, keeping the account shown when it is still there.
    void FillAccountList();

    // True while the caption is that of the Google phase.
    bool InGooglePhase() const;

    // ---- handlers (a "press" of a button runs its handler, enabled or not) ----
    void BtnConnectClick();
    void BtnReconnectClick();
    void BtnCloseClick();
    void BtnResizeClick();
    void CbIdListChange();
    void TmrTokenTimer();
    // The authorization request to Google: a POST to the authorization address.
    void StartGoogleAuth();
    // Types the Google password into the sign-in page, when the browser shows a page of the Google
    // sign-in host that carries the account.
    void TypeGooglePassword();
    // The Daum authorize page; the page rules listen again.
    void OpenDaumAuthorize();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void placeControls();
    void formShow();
    void showForSignIn();
    void dropTopmost();
    void setTopmost(bool on);
    void later(std::function<void()> work);

    void pageLoaded(bool ok);
    void requestFacts(int serial, const std::string &url);
    bool isRedirect(const QUrl &url) const;
    void redirectCaught(const QUrl &url);
    void decide(const TPageFacts &facts);
    void carryOut(const TSignInDecision &decision);
    TSignInState signInState() const;
    void storeGoogleAccount(const std::string &account, const std::string &password);
    void fillDaumLogin();
    void daumLogoutWaited();
    void daumLogoutLoaded(bool ok);
    void completeDaumSignIn(const std::string &code);
    void abandonDaumSignIn();
    void selectAccount(int index);
    void postNextStage();
    void warn(const char *text, bool information = false);
    // False (and the user told) when the id or the password holds a character the files cannot keep.
    bool storable(const QString &id, const QString &password);

    TAppState &state_;
    TNavigateClient &client_;
    class RedirectCatcher;
    RedirectCatcher *catcher_ = nullptr;
    QTimer *typeTimer_ = nullptr;
    QTimer *authorizeTimer_ = nullptr;
    // The Daum log-out page is on its way: its session cookie still stands.
    bool daumLogoutLoading_ = false;
    // The wait before the authorize page is over, but the log-out page has not loaded yet.
    bool authorizeDue_ = false;
    QPointer<browser::Typist> typist_;
    bool documentComplete_ = true; // the page rules listen
    int loadSerial_ = 0;
    bool reshowing_ = false;
    bool ending_ = false;
    const void *lastEscape_ = nullptr;
    quint64 lastEscapeTime_ = 0;
    std::string signedInDaumId_; // the account whose tokens are held
    std::string lastRedirect_;
};
