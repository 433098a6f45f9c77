/*
 * Drives a two-stage sign-in inside an embedded browser, first for a Google account and then for a
 * Daum account, with the window caption recording which stage is current. A loaded page is reduced
 * to facts, DecidePage turns those facts and a snapshot of the sign-in state into a list of
 * actions, and carryOut performs them in order. The Daum redirect skips page loading: it is
 * blocked and its address alone is judged. documentComplete_ switches the judging on and off, and
 * loadSerial_ discards answers that belong to an earlier page. Timers space out the typing, the
 * token exchange and the opening of the authorize page.
 */
#include "online/navwindow.h"

#include "controls/EzBtn.h"
#include "controls/EzPanel.h"
#include "core/appstate.h"
#include "core/cipher.h"
#include "core/data.h"
#include "core/messageids.h"
#include "core/skin.h"
#include "core/trace.h"
#include "core/uihelpers.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/messages.h"
#include "platform/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineNavigationRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>


using browser::Action;
using browser::Element;
using browser::Property;

// Catches every request for the Daum redirect address before it leaves: the request is blocked,
// so the code never reaches that server, and the address of a page request goes to the window.
class TFrmNavigate::RedirectCatcher : public QWebEngineUrlRequestInterceptor {
public:
    explicit RedirectCatcher(TFrmNavigate *window) : QWebEngineUrlRequestInterceptor(window), window_(window) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (!window_->isRedirect(url)) return;
        info.block(true);
        // Other resource types are blocked as well, but only a page request is reported to the
        // window.
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            window_->later([w = QPointer<TFrmNavigate>(window_), url] {
                if (w) w->redirectCaught(url);
            });
    }

private:
    TFrmNavigate *window_;
};

namespace {

// Colour numbers in the form TColorToQColor takes; they are converted where they are used.
constexpr unsigned SkinShadow = 2960685;
constexpr unsigned SkinFrame = 15235637;
constexpr unsigned SkinBody = 15921906;
constexpr unsigned FocusedEditColour = 9436895;

// Form and field names by which TypeGooglePassword finds the password field of the page.
constexpr const char *PasswordForm = "gaia_loginform";
constexpr const char *PasswordField = "Passwd";

// The waits the sign-in takes by design, for a watcher of the trace.
void traceWait(const char *what, int ms)
{
    Trace(std::string("wait: ") + what + " " + std::to_string(ms) + " ms");
}

// The address comparisons below work on this encoded spelling, so both sides have to be in the
// same form.
std::string encoded(const QUrl &url)
{
    return url.toEncoded().toStdString();
}

QUrl urlOf(const std::string &text)
{
    return QUrl(QString::fromStdString(text));
}

// A button glyph: one square picture, or two side by side (normal on the left, disabled on the
// right).
QIcon glyphIcon(const char *name)
{
    QImage both;
    QIcon icon;
    // A picture that cannot be loaded gives an empty icon, and the button is left with its
    // caption.
    if (!LoadResourceImage(resources::Kind::PNG, name, both) || both.isNull()) return icon;
    // A 16 by 16 picture is taken whole, since 16 is less than 32; a 32 by 16 picture is split
    // into two halves of 16.
    if (both.width() < 2 * both.height()) {
        icon.addPixmap(QPixmap::fromImage(both));
        return icon;
    }
    // Integer division: an odd width loses its last column, so 33 pixels give two halves of 16.
    const int half = both.width() / 2;
    icon.addPixmap(QPixmap::fromImage(both.copy(0, 0, half, both.height())), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(both.copy(half, 0, half, both.height())), QIcon::Disabled);
    return icon;
}

QToolButton *speedButton(QWidget *parent, const char *name, const char *caption, const char *glyph)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(caption));
    b->setIcon(glyphIcon(glyph));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

QLabel *shadowedLabel(QWidget *parent, const char *name, const char *caption)
{
    auto *l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    auto *shadow = new QGraphicsDropShadowEffect(l);
    shadow->setOffset(1, 1);
    // Without blur the shadow is a sharp grey copy of the text, one pixel to the right and below.
    shadow->setBlurRadius(0);
    shadow->setColor(QColor(0xC0, 0xC0, 0xC0));
    l->setGraphicsEffect(shadow);
    return l;
}

// The picture for the pointed-at state is looked up under the same name with "_ON" added, as in
// IMAGE_NORMAL and IMAGE_NORMAL_ON. If either cannot be loaded, that bitmap of the button is not
// replaced.
void setButtonPictures(TEzBtn *button, const char *picture, const char *hint)
{
    if (!button) return;
    QImage flat, over;
    if (LoadResourceImage(resources::Kind::PNG, picture, flat)) button->SetAFlatBitmap(flat);
    if (LoadResourceImage(resources::Kind::PNG, std::string(picture) + "_ON", over)) button->SetAUpBitmap(over);
    button->setToolTip(QString::fromUtf8(hint));
}

} // namespace

TFrmNavigate::TFrmNavigate(TNavigateClient &client, QWidget *parent)
    : TSkinForm(parent), Pages(TSignInAddresses::FromSettings(client.State().Data.Install)), state_(client.State()),
      client_(client)
{
    setObjectName(QStringLiteral("TFrmNavigate"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowTitle(QString::fromUtf8(GooglePhaseCaption));
    setFont(UiFont(9));
    resize(DesignWidth, DesignHeight);

    // The controls have to exist before placeControls, the account list and the edits are touched
    // further down.
    createControls();
    SetSkin(TColorToQColor(SkinShadow), TColorToQColor(SkinFrame), TColorToQColor(SkinBody));
    AddSkinButtons(CloseButton | MinimizeButton | MaximizeButton);
    BtnClose->OnClick = [this] { BtnCloseClick(); };
    BtnResize->OnClick = [this] { BtnResizeClick(); };
    placeControls();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    client_.AlarmSmsMode = 0;
    EdGoogle->setText(QString::fromStdString(state_.Data.Settings.GoogleId));
    EdGooglePw->setText(QString::fromStdString(state_.Data.Settings.GooglePw));
    FillAccountList();
    if (CbIdList->count() > 0) {
        // Without the blocker the selection would run CbIdListChange, which would overwrite the
        // Google password just put into the edit that both stages share.
        const QSignalBlocker quiet(CbIdList);
        CbIdList->setCurrentIndex(0);
    }
    client_.TopmostShown = 0;
    DaumGrantShortcut = 0;
    GoogleRelogin = 0;

    // The hooks capture this window, so the destructor has to clear them before the object is
    // gone.
    client_.Hooks.ShowForSignIn = [this] { showForSignIn(); };
    client_.Hooks.DropTopmost = [this] { dropTopmost(); };
    client_.Hooks.Hide = [this] { hide(); };

    // Esc anywhere in the program closes this window; the focus colour and Enter of the edits.
    qApp->installEventFilter(this);
}

TFrmNavigate::~TFrmNavigate()
{
    qApp->removeEventFilter(this);
    if (typist_) typist_->cancel();
    client_.Hooks = {};
    if (WebBrowser) {
        // The catcher points back at this window, so it is detached before the page is destroyed.
        WebBrowser->page()->setUrlRequestInterceptor(nullptr);
        // Deleted here and not left to the parent's child clean-up, so the browser goes while the
        // members its callbacks use still exist.
        delete WebBrowser;
        WebBrowser = nullptr;
    }
}

void TFrmNavigate::createControls()
{
    LblGoogle = shadowedLabel(this, "LblGoogle", "구글 아이디:");
    EdGoogle = new QLineEdit(this);
    EdGoogle->setObjectName(QStringLiteral("EdGoogle"));
    SetImeMode(false, EdGoogle);
    CbIdList = new QComboBox(this);
    CbIdList->setObjectName(QStringLiteral("CbIdList"));
    CbIdList->setEditable(true);
    // Typed text does not become a list row on Enter; the rows come from DaumAccountList through
    // FillAccountList.
    CbIdList->setInsertPolicy(QComboBox::NoInsert);
    CbIdList->setFrame(false);
    CbIdList->hide();
    // Fires for typed text as well as for a chosen row, so the password edit follows each
    // keystroke in the box.
    connect(CbIdList, &QComboBox::currentTextChanged, this, [this] { CbIdListChange(); });
    LblGooglePw = shadowedLabel(this, "LblGooglePw", "비밀번호:");
    EdGooglePw = new QLineEdit(this);
    EdGooglePw->setObjectName(QStringLiteral("EdGooglePw"));
    EdGooglePw->setEchoMode(QLineEdit::Password);

    BtnConnect = speedButton(this, "BtnConnect", "구글연결", "IMAGE_GOOGLE");
    connect(BtnConnect, &QToolButton::clicked, this, [this] { BtnConnectClick(); });
    BtnReconnect = speedButton(this, "BtnReconnect", "다음연결", "IMAGE_DAUM");
    // Stays disabled until TmrTokenTimer has exchanged the Google code.
    BtnReconnect->setEnabled(false);
    connect(BtnReconnect, &QToolButton::clicked, this, [this] { BtnReconnectClick(); });
    BtnOk = speedButton(this, "BtnOk", "확인", "IMAGE_OK");
    BtnOk->setToolTip(QStringLiteral("완료"));
    connect(BtnOk, &QToolButton::clicked, this, [this] { BtnCloseClick(); });

    PnlMain = new TEzPanel(this);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    WebBrowser = new browser::BrowserWindow(PnlMain);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    // The pages' icons are not shown: no request goes out for them.
    WebBrowser->page()->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    WebBrowser->page()->settings()->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    WebBrowser->setShown(true);
    // The redirect is refused as a navigation, so no document of that address is ever committed.
    connect(WebBrowser->page(), &QWebEnginePage::navigationRequested, this, [this](QWebEngineNavigationRequest &request) {
        if (!request.isMainFrame() || !isRedirect(request.url())) return;
        request.reject();
        // The request object belongs to the signal, so the address is copied for the call that
        // runs later.
        const QUrl url = request.url();
        later([this, url] { redirectCaught(url); });
    });
    catcher_ = new RedirectCatcher(this);
    WebBrowser->page()->setUrlRequestInterceptor(catcher_);
    connect(WebBrowser, &browser::BrowserWindow::loadFinished, this, [this](bool ok) {
        // The order matters: daumLogoutLoaded may open the authorize page and set
        // documentComplete_, and pageLoaded would then judge the log-out page's load under the new
        // state.
        pageLoaded(ok);
        daumLogoutLoaded(ok);
    });
    // Keys of the typing never go on into a page that replaced the sign-in page.
    connect(WebBrowser, &QWebEngineView::loadStarted, this, [this] {
        if (typist_) typist_->cancel();
    });

    TmrToken = new QTimer(this);
    TmrToken->setObjectName(QStringLiteral("TmrToken"));
    TmrToken->setSingleShot(true);
    connect(TmrToken, &QTimer::timeout, this, [this] {
        traceWait("token timer", Timing.TokenDelayMs);
        TmrTokenTimer();
    });
    // One wait of each kind at a time: a second request starts the wait again.
    typeTimer_ = new QTimer(this);
    typeTimer_->setSingleShot(true);
    connect(typeTimer_, &QTimer::timeout, this, [this] {
        traceWait("before typing", Timing.TypeDelayMs);
        TypeGooglePassword();
    });
    authorizeTimer_ = new QTimer(this);
    authorizeTimer_->setObjectName(QStringLiteral("authorizeTimer"));
    authorizeTimer_->setSingleShot(true);
    connect(authorizeTimer_, &QTimer::timeout, this, [this] {
        traceWait("Daum log-out", Timing.AuthorizeDelayMs);
        daumLogoutWaited();
    });
}

void TFrmNavigate::placeControls()
{
    const int w = width();
    const int h = height();
    LblGoogle->setGeometry(12, 42, 78, 20);
    EdGoogle->setGeometry(92, 40, 150, 22);
    // Takes the same rectangle as EdGoogle; TmrTokenTimer hides the one and shows the other.
    CbIdList->setGeometry(92, 40, 150, 22);
    LblGooglePw->setGeometry(252, 42, 58, 20);
    EdGooglePw->setGeometry(312, 40, 120, 22);
    BtnConnect->setGeometry(440, 38, 82, 26);
    BtnReconnect->setGeometry(524, 38, 82, 26);
    // A window of 600 by 500 gives a panel of 588 by 386. The lower bound of zero keeps a very
    // small window from producing a negative size.
    PnlMain->setGeometry(6, 70, std::max(0, w - 12), std::max(0, h - 70 - 44));
    WebBrowser->setGeometry(2, 2, std::max(0, PnlMain->width() - 4), std::max(0, PnlMain->height() - 4));
    BtnOk->setGeometry((w - 51) / 2, h - 38, 51, 30);
}

void TFrmNavigate::resizeEvent(QResizeEvent *event)
{
    TSkinForm::resizeEvent(event);
    // A resize can come before createControls has run; the panel stands for all the controls that
    // placeControls moves.
    if (PnlMain) placeControls();
}

// The caption is the state itself, not a display of it: changing the window title elsewhere would
// change which stage the buttons, Enter and the token timer act for.
bool TFrmNavigate::InGooglePhase() const
{
    return windowTitle() == QString::fromUtf8(GooglePhaseCaption);
}

// Work still queued when the window is destroyed is dropped, because the window is the timer's
// context object.
void TFrmNavigate::later(std::function<void()> work)
{
    // Run from the event loop, so an error of the work reaches the application's guard and never
    // unwinds through the browser engine.
    QTimer::singleShot(0, this, std::move(work));
}

void TFrmNavigate::warn(const char *text, bool information)
{
    MessageBox::show(text::us(windowTitle()), text, information ? MessageBox::Icon::Information : MessageBox::Icon::Warning,
                     MessageBox::Buttons::Ok, this);
}

// ---- showing, topmost, closing ----

void TFrmNavigate::showEvent(QShowEvent *event)
{
    TSkinForm::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimized window.
    // Neither these nor the re-show in setTopmost may restart the sign-in through formShow.
    if (!event->spontaneous() && !reshowing_) formShow();
}

void TFrmNavigate::formShow()
{
    // In the Daum stage the shared password edit holds a Daum password, which the stored Google
    // one must not replace.
    if (!InGooglePhase()) return;
    EdGoogle->setText(QString::fromStdString(state_.Data.Settings.GoogleId));
    EdGooglePw->setText(QString::fromStdString(state_.Data.Settings.GooglePw));
    // With both values stored the sign-in starts by itself from the sign-out page; otherwise the
    // window waits for the user to press the button.
    if (!EdGoogle->text().isEmpty() && !EdGooglePw->text().isEmpty())
        WebBrowser->navigate(urlOf(Pages.GoogleSignOutUrl()));
}

void TFrmNavigate::setTopmost(bool on)
{
    // Leaving early when nothing changes spares the window a needless hide and re-show.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    const bool visible = isVisible();
    // Changing the flag hides the window; it comes back where it was, without becoming active and
    // without counting as a new showing.
    reshowing_ = true;
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    reshowing_ = false;
}

void TFrmNavigate::dropTopmost()
{
    setTopmost(false);
}

void TFrmNavigate::showForSignIn()
{
    if (isVisible()) {
        setTopmost(true);
    } else {
        // The window is hidden, so the flag is set directly without setTopmost, and the show()
        // that follows counts as a new showing and runs formShow.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
    }
    raise();
    activateWindow();
}

void TFrmNavigate::BtnCloseClick()
{
    // Only the first missing code is mentioned, Google before Daum. The warning offers no choice:
    // the window closes after it in either case.
    if (state_.Google.Code.empty()) warn(NoGoogleQuitText);
    else if (state_.Daum.Code.empty()) warn(NoDaumQuitText);
    close();
}

void TFrmNavigate::reject()
{
    // Esc and the dialog's own cancel go the way of closing.
    close();
}

void TFrmNavigate::closeEvent(QCloseEvent *event)
{
    event->accept(); // the window hides
    // With both codes present, closing merely hides the window; with either missing, it ends the
    // program. ending_ keeps EndProgram from being called again if ending the program closes this
    // window once more.
    if ((state_.Google.Code.empty() || state_.Daum.Code.empty()) && !ending_) {
        ending_ = true;
        if (EndProgram) EndProgram();
    }
}

void TFrmNavigate::BtnResizeClick()
{
    if (isMaximized()) {
        showNormal();
        // The button shows what the next click will do, not the present state of the window.
        setButtonPictures(BtnResize, "IMAGE_MAXMIZE", "최대화");
    } else {
        showMaximized();
        setButtonPictures(BtnResize, "IMAGE_NORMAL", "원래 화면크기로");
    }
}

void TFrmNavigate::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only the top 30 pixels of the background act like a title bar; a double click on a button or
    // an edit lying there has another child under it and does not count.
    if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == ImgBack &&
        event->position().y() < 30) {
        BtnResizeClick();
        return;
    }
    TSkinForm::mouseDoubleClickEvent(event);
}

// Installed on the application, so it sees the events of all its objects and has to test the
// receiver before it acts on Enter or focus.
bool TFrmNavigate::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            // A key of another modal window (a message box shown over this one, say) is that
            // window's own.
            if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != this) break;
            // One key goes to several receivers on its way up; it closes the window once.
            if (lastEscape_ != key || lastEscapeTime_ != key->timestamp()) {
                lastEscape_ = key;
                lastEscapeTime_ = key->timestamp();
                close();
            }
            // The key is not consumed, so the receiver still gets its Escape.
            return false;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter) break;
        // Enter counts only once a password is present. The password edit serves both stages, so
        // the stage decides which button is pressed.
        if ((watched == EdGoogle || watched == EdGooglePw) && !EdGooglePw->text().isEmpty()) {
            if (InGooglePhase()) BtnConnectClick();
            else BtnReconnectClick();
            return true;
        }
        // The editable box and the line edit inside it are separate objects, and either may be the
        // receiver of the key.
        if ((watched == CbIdList || watched == CbIdList->lineEdit()) && !CbIdList->currentText().isEmpty() &&
            !EdGooglePw->text().isEmpty()) {
            BtnReconnectClick();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == EdGoogle || watched == EdGooglePw) {
            auto *edit = static_cast<QLineEdit *>(watched);
            QPalette p = edit->palette();
            p.setColor(QPalette::Base, event->type() == QEvent::FocusIn ? TColorToQColor(FocusedEditColour) : QColor(Qt::white));
            edit->setPalette(p);
        }
        break;
    default:
        break;
    }
    return TSkinForm::eventFilter(watched, event);
}

// ---- Google phase ----

bool TFrmNavigate::storable(const QString &id, const QString &password)
{
    // Both texts have to be expressible in code page 949. An emoji in the password, for example,
    // stops the sign-in before a button is disabled or a page is opened.
    if (text::fitsCp949(text::us(id)) && text::fitsCp949(text::us(password))) return true;
    warn(UnstorableCharacterText);
    return false;
}

void TFrmNavigate::BtnConnectClick()
{
    if (!storable(EdGoogle->text(), EdGooglePw->text())) return;
    // Stays disabled while the sign-in runs; the EnableConnect action or a failed token exchange
    // enables it again.
    BtnConnect->setEnabled(false);
    // TmrTokenTimer rewrites this label, so once it no longer names Google the button starts the
    // Daum sign-in instead.
    if (!LblGoogle->text().contains(QStringLiteral("구글"))) {
        BtnReconnectClick();
        return;
    }
    // The authorize page is requested directly if the rules have set GoogleRelogin or an account
    // is already stored. Without either, the sign-out page is loaded first and the rules take it
    // from there.
    if (GoogleRelogin || !state_.Data.Settings.GoogleId.empty()) StartGoogleAuth();
    else WebBrowser->navigate(urlOf(Pages.GoogleSignOutUrl()));
}

void TFrmNavigate::StartGoogleAuth()
{
    const std::string account = WithMailSuffix(text::us(EdGoogle->text()), state_.Data.Install.MailSuffix);
    // The completed account goes back into the edit because TypeGooglePassword and signInState
    // read it from there.
    EdGoogle->setText(QString::fromStdString(account));
    const std::string body = GoogleAuthBody(client_.GoogleClient.Id, client_.GoogleClient.RedirectUri, GoogleAuthScope);
    WebBrowser->navigatePost(urlOf(Pages.GoogleAuthorizeUrl()), QByteArray::fromStdString(body),
                             {{"Content-Type", FormContentType}});
}

void TFrmNavigate::TypeGooglePassword()
{
    const std::string location = encoded(WebBrowser->address());
    const std::string account = text::us(EdGoogle->text());
    // The page may have changed during the wait before typing. The password is typed only if the
    // sign-in page is still shown and its address carries this account.
    if (!IsPageOf(location, Pages.GoogleSignIn) || !Contains(location, AccountInAddress(account))) return;
    // An earlier run still typing would mix its keys with the new ones.
    if (typist_) typist_->cancel();
    const Element field = Element::byFormField(QString::fromLatin1(PasswordForm), QString::fromLatin1(PasswordField));
    // Whatever the field held goes first, so the password is typed into an empty field.
    WebBrowser->document().set(field, Property::Value, QString());
    // A key event per interval, and a quiet one after the last.
    const int typingMs = static_cast<int>(browser::keyStrokesFor(EdGooglePw->text(), true).size() + 1) * Timing.KeyIntervalMs;
    traceWait("typing", typingMs);
    typist_ = WebBrowser->typeText(field, EdGooglePw->text(), true, Timing.KeyIntervalMs);
}

void TFrmNavigate::storeGoogleAccount(const std::string &account, const std::string &password)
{
    // The values in memory change first and remain in force for this run even if the file cannot
    // be written.
    state_.Data.Settings.GoogleId = account;
    state_.Data.Settings.GooglePw = password;
    IniFile ini(SettingsFile);
    // The results are kept apart so that a failed first write does not skip the second, and the
    // user gets one warning for both.
    const bool idSaved = ini.writeString("Login", "GoogleId", state_.Data.Encrypt(account));
    const bool passwordSaved = ini.writeString("Login", "GooglePw", state_.Data.Encrypt(password));
    if (!idSaved || !passwordSaved) warn(GoogleAccountNotSavedText);
}

void TFrmNavigate::TmrTokenTimer()
{
    TmrToken->stop();
    // In the Daum stage there is no Google code left to exchange, so the timer just starts the
    // Daum sign-in again.
    if (!InGooglePhase()) {
        BtnReconnectClick();
        return;
    }
    try {
        client_.ExchangeGoogleCode(client_.IdHTTP());
    } catch (const TApiError &e) {
        // The code is spent either way: the user connects again for a new one.
        state_.Google.Code.clear();
        BtnConnect->setEnabled(true);
        warn(e.what());
        return;
    }
    // This is the switch of stage: from here on InGooglePhase is false. It comes after the
    // exchange, so a failure leaves the window in the Google stage.
    setWindowTitle(QString::fromUtf8(DaumPhaseCaption));
    LblGoogle->setText(QStringLiteral("다음 아이디:"));
    EdGoogle->hide();
    CbIdList->show();
    // The first row was selected with signals blocked, so the handler is called by hand. It also
    // replaces the Google password in the shared edit with the one for the Daum account.
    CbIdListChange();
    BtnReconnect->setEnabled(true);
    if (!state_.Data.DaumId.empty()) {
        BtnReconnectClick();
    } else {
        warn(EnterDaumIdText, true);
        CbIdList->setFocus();
    }
}

// ---- Daum phase ----

void TFrmNavigate::FillAccountList()
{
    // Clearing the list also clears the edit text, so it is kept here and put back at the end,
    // either as a row or as plain typed text.
    const QString shown = CbIdList->currentText();
    // Rebuilding changes the text several times; unblocked, each change would select an account
    // and rewrite the password edit.
    const QSignalBlocker quiet(CbIdList);
    CbIdList->clear();
    // A line "abc=xyz" is shown as "abc". A line without an equals sign is shown whole, because
    // find returns npos and substr then takes everything.
    for (const std::string &line : state_.Data.DaumAccountList)
        CbIdList->addItem(QString::fromStdString(line.substr(0, line.find('='))));
    const int index = CbIdList->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) CbIdList->setCurrentIndex(index);
    else CbIdList->setEditText(shown);
}

void TFrmNavigate::CbIdListChange()
{
    const QString text = CbIdList->currentText();
    int index = CbIdList->currentIndex();
    // In an editable box the current index can lag behind the text: with row "abc" selected and
    // "abcd" typed, the index still names "abc". The text is then looked up, and an unknown one
    // gives -1.
    if (index < 0 || CbIdList->itemText(index) != text)
        index = CbIdList->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    state_.Data.SelectDaumAccount(index);
    // The stored password appears only if the text is the account now current. Any other text
    // empties the edit, so one account's password is not sent with another's name.
    EdGooglePw->setText(text::us(text) == state_.Data.DaumId && !state_.Data.DaumId.empty() ? QString::fromStdString(state_.Data.DaumPassword) : QString());
}

void TFrmNavigate::selectAccount(int index)
{
    {
        // Selecting the row that is already current emits no signal, while a new row would.
        // Blocking the signal and calling the handler afterwards makes it run exactly once in both
        // cases.
        const QSignalBlocker quiet(CbIdList);
        CbIdList->setCurrentIndex(index);
    }
    CbIdListChange();
}

void TFrmNavigate::BtnReconnectClick()
{
    if (!storable(CbIdList->currentText(), EdGooglePw->text())) return;
    BtnReconnect->setEnabled(false);
    DaumLoginStep = 1;
    // Set before navigating, because daumLogoutLoaded ignores loads while this is false. A
    // repeated click resets both flags and restarts the wait.
    daumLogoutLoading_ = true;
    authorizeDue_ = false;
    WebBrowser->navigate(urlOf(Pages.DaumLogoutUrl()));
    authorizeTimer_->start(Timing.AuthorizeDelayMs);
}

// The authorize page opens after the wait and never before the log-out page has loaded: a
// navigation that cut the log-out short would leave the session of the account signed in
// before, and the authorize page would hand out a code of that account.
void TFrmNavigate::daumLogoutWaited()
{
    // The later of wait and load opens the page. With a wait of 2000 ms and a load of 800 ms the
    // timer opens it; with a load of 3000 ms the timer only sets authorizeDue_, and the load opens
    // it.
    if (daumLogoutLoading_) {
        authorizeDue_ = true;
        return;
    }
    OpenDaumAuthorize();
}

void TFrmNavigate::daumLogoutLoaded(bool ok)
{
    if (!daumLogoutLoading_) return;
    // The empty page a resting page brings again on waking is not the log-out page. A failed
    // log-out ends the wait too, as the wait alone did.
    if (ok && WebBrowser->address().scheme() == QLatin1String("about")) return;
    daumLogoutLoading_ = false;
    // The page loaded before the wait was over, so daumLogoutWaited will open the authorize page.
    if (!authorizeDue_) return;
    authorizeDue_ = false;
    OpenDaumAuthorize();
}

void TFrmNavigate::OpenDaumAuthorize()
{
    WebBrowser->navigate(urlOf(Pages.DaumAuthorizeUrl() + DaumAuthorizeQuery(client_.DaumClient.Id, client_.DaumClient.RedirectUri, false)));
    // Turns the judging of pages and redirects back on after completeDaumSignIn or
    // abandonDaumSignIn has turned it off.
    documentComplete_ = true;
    BtnReconnect->setEnabled(true);
}

// Hands out window operations as callbacks. They capture this window and may be called only while
// it exists.
TDaumSignInSteps TFrmNavigate::DaumSignInSteps()
{
    TDaumSignInSteps steps;
    steps.SelectAccount = [this](int index) { selectAccount(index); };
    steps.Reconnect = [this] { BtnReconnectClick(); };
    steps.DisableReconnect = [this] { BtnReconnect->setEnabled(false); };
    steps.UseGrantShortcut = [this] { DaumGrantShortcut = 1; };
    return steps;
}

void TFrmNavigate::fillDaumLogin()
{
    // Only into the login form page of the Daum login host, as it is shown now.
    if (!IsAddress(encoded(WebBrowser->address()), Pages.DaumLoginFormUrl())) return;
    // Compared when the reply comes: a changed serial means another page or a redirect has taken
    // over, and its form must not be submitted.
    const int serial = loadSerial_;
    // Values meant for a form that another page replaced go nowhere (the call fails); the page that
    // replaced it is judged when it has loaded.
    WebBrowser->document().run(
        {Action::set(Element::byId(QStringLiteral("id")), Property::Value, CbIdList->currentText()),
         Action::set(Element::byId(QStringLiteral("inputPwd")), Property::Value, EdGooglePw->text())},
        [this, serial](const browser::Reply &reply) {
            if (serial != loadSerial_ || !reply.ok()) return;
            // Filled: now, and only once, the form goes.
            WebBrowser->document().run({Action::submitFirstForm()});
        },
        this);
}

void TFrmNavigate::postNextStage()
{
    messages::PostMessage(messages::FindWindow(MainWindowClass), WM_NEXT_STAGE);
}

void TFrmNavigate::completeDaumSignIn(const std::string &code)
{
    dropTopmost();
    // The account and password are taken from the controls as they stand when the redirect
    // arrives, not as they were when the form was filled.
    const std::string account = text::us(CbIdList->currentText());
    PutDaumAccount(state_.Data.DaumAccountList, account, text::us(EdGooglePw->text()));
    if (!state_.Data.SaveDaumAccounts()) warn(DaumAccountNotSavedText);
    state_.Data.DaumId = account;
    FillAccountList();

    const std::string previousCode = state_.Daum.Code;
    // ExchangeDaumCode takes no argument, so the code goes into the state before the call and the
    // previous one is put back if it throws.
    state_.Daum.Code = code;
    try {
        client_.ExchangeDaumCode();
    } catch (...) {
        // No tokens for this code: the sign-in counts as not done.
        state_.Daum.Code = previousCode;
        // Thrown on, so the window stays open and the remaining actions of the decision are not
        // carried out.
        throw;
    }
    // Set only after a successful exchange; abandonDaumSignIn relies on it to find the account the
    // tokens belong to.
    signedInDaumId_ = account;

    // The Daum code is stored by now, so closeEvent does not take this for a sign-in broken off at
    // the Daum stage.
    close();
    documentComplete_ = false;
    WebBrowser->navigate(QUrl(QStringLiteral("about:blank")));
    // Nothing is done in the page until the next sign-in, which wakes it.
    WebBrowser->rest();
    postNextStage();
    hide();
}

void TFrmNavigate::abandonDaumSignIn()
{
    // The tokens still belong to the account signed in before the switch: it becomes current
    // again, and the main window goes on with it.
    documentComplete_ = false;
    // The timer and both flags are reset together; a wait or load left pending could otherwise
    // open the authorize page after the sign-in was given up.
    authorizeTimer_->stop();
    daumLogoutLoading_ = false;
    authorizeDue_ = false;
    WebBrowser->navigate(QUrl(QStringLiteral("about:blank")));
    WebBrowser->rest();
    const int index = DaumAccountIndex(state_.Data.DaumAccountList, signedInDaumId_);
    // If the earlier account is no longer in the list, the selection stays as it is.
    if (index >= 0) selectAccount(index);
    hide();
    postNextStage();
}

// ---- the page rules ----

TSignInState TFrmNavigate::signInState() const
{
    TSignInState s;
    s.GoogleAccount = text::us(EdGoogle->text());
    // Holds the Google or the Daum password depending on the stage, since both use the same edit.
    s.Password = text::us(EdGooglePw->text());
    s.StoredGoogleAccount = state_.Data.Settings.GoogleId;
    s.StoredGooglePassword = state_.Data.Settings.GooglePw;
    s.MailSuffix = state_.Data.Install.MailSuffix;
    s.DaumAccount = text::us(CbIdList->currentText());
    s.DaumGrantShortcut = DaumGrantShortcut != 0;
    s.DaumLoginStep = DaumLoginStep;
    s.StartupStage = StageNumber(state_.Monitor.Stage);
    s.TopmostShown = client_.TopmostShown != 0;
    return s;
}

void TFrmNavigate::pageLoaded(bool ok)
{
    if (!ok || !documentComplete_) return;
    const QUrl address = WebBrowser->address();
    if (address.isEmpty() || address.scheme() == QLatin1String("about")) return;
    // Raising the serial makes every answer still on its way outdated: if page 7 is being asked
    // when page 8 loads, the reply carrying 7 is dropped.
    requestFacts(++loadSerial_, encoded(address));
}

void TFrmNavigate::requestFacts(int serial, const std::string &url)
{
    // Everything the rules read of the page, in one call.
    WebBrowser->document().run(
        {Action::bodyHtml(), Action::get(Element::byId(QStringLiteral("code")), Property::Value),
         Action::get(Element::byTagIndex(QStringLiteral("SPAN"), 6), Property::InnerText)},
        [this, serial, url](const browser::Reply &reply) {
            if (serial != loadSerial_) return; // another page has loaded since
            if (reply.status == browser::Status::WindowClosed) return;
            // The page was replaced before it answered: the page that replaced it is asked when it
            // has loaded.
            if (reply.status == browser::Status::PageChanged) return;
            TPageFacts facts;
            facts.Url = url;
            // Url is the address at load time and Location the one at reply time; they can differ
            // when a page changes its address without a new load.
            facts.Location = encoded(WebBrowser->address());
            // The slots follow the order of the three actions above. If the call fails, the page
            // is still judged, by its addresses alone.
            if (reply.ok()) {
                facts.BodyHtml = text::us(reply.at(0).text());
                const browser::Outcome code = reply.at(1);
                // Keeps an element with an empty value apart from a page that has no such element;
                // the text is empty in both cases.
                facts.HasCode = code.ok() && !code.value.isNull();
                facts.Code = text::us(code.text());
                facts.SpanText = reply.at(2).ok() ? text::us(reply.at(2).text()) : std::string();
            }
            // The decision may navigate or show a message box, so it runs after the browser's
            // callback has returned. By then the sign-in may be over, hence the second look at
            // documentComplete_.
            later([this, facts] {
                if (documentComplete_) decide(facts);
            });
        },
        this);
}

bool TFrmNavigate::isRedirect(const QUrl &url) const
{
    // With no redirect address configured, nothing counts as a redirect and pages load normally.
    return !Pages.DaumRedirectUri.empty() && IsAddress(encoded(url), Pages.DaumRedirectUri);
}

void TFrmNavigate::redirectCaught(const QUrl &url)
{
    // The navigation and its request may both report the same redirect.
    const std::string address = encoded(url);
    if (!documentComplete_ || address == lastRedirect_) return;
    lastRedirect_ = address;
    ++loadSerial_; // facts of an earlier page no longer count
    TPageFacts facts;
    facts.Url = address;
    // No page is shown for a blocked redirect, so both addresses are the same and the fields read
    // from a page keep their defaults.
    facts.Location = address;
    decide(facts);
}

void TFrmNavigate::decide(const TPageFacts &facts)
{
    const TSignInDecision decision = DecidePage(facts, signInState(), Pages);
    carryOut(decision);
}

void TFrmNavigate::carryOut(const TSignInDecision &d)
{
    using A = TSignInAction;
    // The order is the one DecidePage gave and has to be kept: a code must be stored, for
    // instance, before an action that uses it. An exception from one action drops the rest.
    for (const A action : d.Actions) {
        switch (action) {
        case A::StartGoogleAuth: StartGoogleAuth(); break;
        case A::SetGoogleRelogin: GoogleRelogin = 1; break;
        case A::PressConnect: BtnConnectClick(); break;
        // Starting a running timer begins the wait again, so repeated requests lead to one typing.
        case A::TypeGooglePasswordSoon: typeTimer_->start(Timing.TypeDelayMs); break;
        case A::ScrollToBottom:
            // The argument false aligns the end of the body with the bottom of the view, which
            // scrolls the page down.
            WebBrowser->document().callFunction(QStringLiteral("document.body.scrollIntoView"), {false});
            break;
        case A::TakeGoogleCode:
            // Kept in the state because the token timer exchanges it later, after this decision is
            // gone.
            state_.Google.Code = d.Code;
            GoogleDisplayName = d.DisplayName;
            break;
        case A::ClearGoogleCode: state_.Google.Code.clear(); break;
        case A::EnableConnect: BtnConnect->setEnabled(true); break;
        // The account comes from the decision, the password from the edit as it stands now.
        case A::StoreGoogleAccount: storeGoogleAccount(d.GoogleAccount, text::us(EdGooglePw->text())); break;
        case A::StartTokenTimer: TmrToken->start(Timing.TokenDelayMs); break;
        case A::DropTopmost: dropTopmost(); break;
        case A::WarnOtherAccount: warn(OtherGoogleAccountText); break;
        case A::OpenDaumGrant:
            // Built like the address in OpenDaumAuthorize, but on the grant page and with the last
            // argument true.
            WebBrowser->navigate(urlOf(Pages.DaumGrantUrl() + DaumAuthorizeQuery(client_.DaumClient.Id, client_.DaumClient.RedirectUri, true)));
            break;
        case A::HideWindow: hide(); break;
        case A::SetDaumLoginStep: DaumLoginStep = d.DaumLoginStep; break;
        case A::FillDaumLogin: fillDaumLogin(); break;
        case A::CloseWindow: close(); break;
        case A::AbandonDaumSignIn: abandonDaumSignIn(); break;
        case A::CompleteDaumSignIn: completeDaumSignIn(d.Code); break;
        case A::WarnDaumError: warn(DaumSignInErrorText); break;
        case A::ShowWindow:
            show();
            raise();
            break;
        }
    }
}
