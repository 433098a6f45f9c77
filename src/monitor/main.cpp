/*
 * Builds the main window and ties the monitor's parts together: controls, timers, tray, alert
 * output and the cafe views. TmrRead wakes the sequencer, which calls back into this window for
 * each reading step, and the window passes the step on to the web client. EvaluateAlerts then
 * compares the lists that were read with the word fields and hands the result to popups, sound,
 * SMS and tray. Features outside this window are reached through Hooks, and a button whose hook is
 * empty is greyed out with a hint. Once ExitFlag is set the timers stay stopped, and finishOnce
 * does the final saving a single time.
 */
#include "monitor/main.h"

#include "core/appstate.h"
#include "core/uihelpers.h"
#include "core/data.h"
#include "core/makerfiles.h"
#include "core/messageids.h"
#include "core/progress.h"
#include "core/records.h"
#include "core/trace.h"
#include "core/webfetch.h"
#include "controls/EzBtn.h"
#include "controls/SizeManager.h"
#include "online/gcalops.h"
#include "online/navigate.h"
#include "monitor/formparts.h"
#include "monitor/unlock.h"
#include "platform/browser.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/idle.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSessionManager>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace {

// A colour given as a TColor number (blue in the high byte).
QColor tColor(unsigned bgr)
{
    // Red sits in the low byte. HintColor 0xFFDFFC gives red 252, green 223 and blue 255, and
    // 0x800000 gives a dark blue with red and green at 0.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

constexpr unsigned FormColor = 15921906;  // 0xF2F2F2
constexpr unsigned HintColor = 16769020;  // 0xFFDFFC
constexpr unsigned SkinFrameColor = 0x800000;
constexpr unsigned MenuFrameColor = 12369339; // 0xBCBDBB
constexpr int MenuWidth = 170, MenuHeight = 490; // the menu picture of 150 x 470, inset by 10
constexpr int CaptionBand = 22;                  // a double click there maximises or restores
constexpr int TopRowBottom = 72;                 // PnlMain and the cover begin here

const char *const NotYetText = "아직 쓸 수 없는 기능입니다.";
const char *const WrongPasswordText = "비밀번호가 틀렸습니다.";
const char *const NoUnlockPasswordText =
    "저장된 구글 비밀번호가 없어 빈 비밀번호로 잠금이 풀립니다. 환경설정에서 구글 비밀번호를 저장해주세요.";

// Swaps the pictures of an existing button as well as setting those of a new one. The picture
// under the mouse is the same name with "_ON", as in IMAGE_CLOSE and IMAGE_CLOSE_ON. A picture
// that cannot be loaded leaves the button's current one, and a null hint leaves the current tool
// tip.
void setPictures(TEzBtn *b, const char *picture, const char *hint)
{
    QImage flat, over;
    if (LoadResourceImage(resources::Kind::PNG, picture, flat)) b->SetAFlatBitmap(flat);
    if (LoadResourceImage(resources::Kind::PNG, std::string(picture) + "_ON", over)) b->SetAUpBitmap(over);
    if (hint) b->setToolTip(QString::fromUtf8(hint));
}

// A picture button of the window's chrome, sized as its pictures are.
TEzBtn *pictureButton(QWidget *parent, const char *name, const char *picture, const char *hint, QSize size)
{
    auto *b = new TEzBtn(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->SetAutoSize(false);
    b->resize(size);
    setPictures(b, picture, hint);
    return b;
}

const char *const FormFont = "맑은 고딕";

QIcon loadProgramIcon()
{
    QPixmap pixmap;
    if (resources::loadPixmap("IMAGE_PROGRAM", resources::Kind::ICO, pixmap) && !pixmap.isNull())
        return QIcon(pixmap);
    // No bundle: a plain mark, so that the tray still shows something to click.
    QPixmap mark(16, 16);
    // A new pixmap holds undefined pixels, so the corners around the circle have to be cleared
    // first.
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(tColor(0x800000));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 14, 14);
    return QIcon(mark);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

TFrmMain::TFrmMain(TAppState &state, std::unique_ptr<MediaPlayer> player, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), state_(state), player_(std::move(player))
{
    setObjectName(QString::fromLatin1(MainWindowClass));
    setWindowTitle(QString::fromUtf8(ProgramTitle));
    resize(DesignWidth, DesignHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, tColor(FormColor));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(QFont(QString::fromUtf8(FormFont), 9));
    // Without a screen primaryScreen gives null and the window keeps its default place.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Hints: light violet in the window font.
    QPalette hint = QToolTip::palette();
    hint.setColor(QPalette::ToolTipBase, tColor(HintColor));
    QToolTip::setPalette(hint);
    QToolTip::setFont(font());

    TmrApp = new QTimer(this);
    TmrApp->setObjectName(QStringLiteral("TmrApp"));
    // One tick a second drives the clock and the other timed work of ticker_; the timer is not
    // started here but through SetEnabled.
    TmrApp->setInterval(1000);
    TmrRead = new QTimer(this);
    TmrRead->setObjectName(QStringLiteral("TmrRead"));
    TmrWatch = new QTimer(this);
    TmrWatch->setObjectName(QStringLiteral("TmrWatch"));
    // Each StartWatch gives at most one expiry, so a watch has to be armed again for the next
    // step.
    TmrWatch->setSingleShot(true);

    // The order counts. Children made later lie above earlier ones, so the back picture comes
    // first and the lock cover lies over the main panel. placeFrame uses these controls without
    // null checks, so all of them must exist before the window can receive a resize.
    createChrome();
    createControls();
    createToolsMenu();
    createCover();
    createOutput();
    // Its edges and corners resize it, a press elsewhere on its background moves it; it is never
    // smaller than its design.
    setMinimumSize(DesignWidth, DesignHeight);
    sizeGrip_ = AttachSizeManager(this);
    // windowHandle is null until the window has a native window, and there is nothing to move
    // before that.
    sizeGrip_->MoveWindow = [this] {
        if (QWindow *w = windowHandle()) w->startSystemMove();
    };

    // createViews copies this path into the views, so it has to be set before that call.
    DocumentsFolder = paths::documentsFolder() + "/Mirellon";
    QDir().mkpath(QString::fromStdString(DocumentsFolder));

    // A word file that cannot be read is an empty list: the window still comes up, and says so.
    std::vector<std::string> problems;
    // Each file is read under its own guard, so one unreadable file empties only its own field.
    // The messages are collected and shown together in one box.
    const auto words = [&problems](const char *file) {
        try {
            return QString::fromStdString(ReadJoinedLines(file));
        } catch (const std::exception &) {
            problems.push_back(std::string(file) + " 파일을 읽을 수 없어 빈 목록으로 시작합니다.");
            return QString();
        }
    };
    EdInclude->setText(words("include.dat"));
    EdExclude->setText(words("exclude.dat"));
    EdWriter->setText(words("writer.dat"));
    // player_ is set by now even when the caller passed none, because createOutput above has made
    // one.
    player_->OnError = [this](const QString &reason) {
        // Said once, where it stays in sight; the alerts themselves still come.
        if (soundFailureTold_)
            return;
        soundFailureTold_ = true;
        StatusBar->showMessage(QString::fromUtf8(NoSoundOutputText));
        Trace(std::string("sound: ") + NoSoundOutputText + " (" + reason.toStdString() + ")");
    };
    if (!problems.empty()) {
        std::string text;
        for (const auto &p : problems)
            text += (text.empty() ? "" : "\n") + p;
        // Told once the window is up, not from inside its creation.
        QTimer::singleShot(0, this, [this, text] { ReportError(text); });
    }
    // From here on the check boxes hold the live choice; saveState hands their state back to the
    // settings.
    const TSettings &settings = state_.Data.Settings;
    ChkPopup->setChecked(settings.Pop);
    ChkSound->setChecked(settings.Sound);
    ChkSMS->setChecked(settings.SMS);

    // SetEnabled refuses to start a timer and ExitProgram returns at once while this flag is set,
    // so it must be clear before the monitor begins.
    state_.Monitor.ExitFlag = false;
    ClearPopupSlots(state_.Monitor.PopupSlots);

    TMonitorSequencer::Config config;
    // A read gives up on its own within the HTTP time-outs; its message is waited for a little longer.
    const TInstallSettings &install = state_.Data.Install;
    // With a connect limit of 10000 and a total limit of 30000 a read is watched for 50000 ms, and
    // an account switch for at least four times that, 200000 ms. A larger preset for the switch is
    // kept.
    config.ReadTimeoutMs = install.ConnectTimeoutMs + install.TotalTimeoutMs + 10000;
    config.SwitchTimeoutMs = std::max(config.SwitchTimeoutMs, 4 * config.ReadTimeoutMs);
    // The window passes itself twice, because it serves both as the operations and as the timers
    // the sequencer works with. The ticker below also takes the idle source by reference, so idle_
    // is made before it.
    sequencer_ = std::make_unique<TMonitorSequencer>(state_, *this, *this, config);
    idle_ = CreateIdleSource();
    ticker_ = std::make_unique<TAppTicker>(state_, *this, *this, *idle_);
    // The alert store lives in the current directory, so the working directory has to be right
    // before this window is created.
    alertStore_ = std::make_unique<AlertStore>(QDir::currentPath());

    // Only the interval is set here. The poll timer starts later through SetEnabled, which leaves
    // it off when the interval is 0.
    TmrRead->setInterval(PollIntervalMs(settings.Interval));
    connect(TmrRead, &QTimer::timeout, this, [this] { sequencer_->TmrReadTimer(); });
    connect(TmrApp, &QTimer::timeout, this, [this] { ticker_->Tick(); });
    connect(TmrWatch, &QTimer::timeout, this, [this] { sequencer_->WatchExpired(); });

    createViews();
    // These buttons have no member in this window, so they are looked up by object name inside
    // PnlMain. A name that is not found is passed over.
    const std::pair<const char *, const char *> viewGlyphs[] = {
        {"BtnInclude", "IMAGE_EDIT"}, {"BtnExclude", "IMAGE_EDIT"},  {"BtnWriter", "IMAGE_EDIT"},
        {"BtnBoard", "IMAGE_EDIT"},   {"BtnCafeDel", "IMAGE_TRASH"}, {"BtnCafeAdd", "IMAGE_ADD"},
        {"BtnFile", "IMAGE_SEARCH"}};
    for (const auto &[name, picture] : viewGlyphs)
        if (auto *b = PnlMain->findChild<QPushButton *>(QString::fromLatin1(name)))
            SetGlyph(b, picture);
    loadSongList();

    // Needs views_ and tray_, which it asks without null checks, so it comes after createViews and
    // createOutput. The tray menu does not exist yet, which is why EnableMainControls tests each
    // menu action for null.
    EnableMainControls(false);
    createTray();
    player_->SetLoop(true); // the player starts in loop mode

    // Messages sent to this handle end in the sequencer, so it must exist before the window is
    // registered. The handle also serves the "open" item of the tray menu and the popups.
    handle_ = messages::RegisterWindow(this, MainWindowClass, ProgramTitle,
                                       [this](unsigned msg, messages::WParam w, messages::LParam l) {
                                           return sequencer_->Dispatch(msg, w, l);
                                       });
    output_->Notify = handle_; // the popups tell their closing here

    // The end of the session saves as the exit does and lets the session end.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The first signal only saves, since the session can still be cancelled. The second one
        // means the program really ends and runs the whole shutdown, which finishOnce skips if
        // ExitProgram has done it already.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { SaveForSessionEnd(); });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { finishOnce(); });
    }
}

TFrmMain::~TFrmMain()
{
    // The handle goes first, so that no message can reach a sequencer that is being taken down.
    messages::UnregisterWindow(handle_);
    tray_->CycleTimer->stop();
    HideProgress();
    // Dropped by hand while the other members still live, because the sequencer calls back into
    // this window.
    sequencer_.reset(); // stops a running reading
}

void TFrmMain::createControls()
{
    // The small makers below give every control an object name, which is how findChild and the
    // style sheets can address it.
    auto button = [this](QWidget *parent, const char *name, const char *caption, int x, int y, int w) {
        auto *b = new QPushButton(QString::fromUtf8(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, w, 24);
        return b;
    };
    auto check = [](QWidget *parent, const char *name, const char *caption, int x, int y) {
        auto *c = new QCheckBox(QString::fromUtf8(caption), parent);
        c->setObjectName(QString::fromLatin1(name));
        c->move(x, y);
        return c;
    };
    auto edit = [](QWidget *parent, const char *name, int x, int y, int w) {
        auto *e = new QLineEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, w, 22);
        return e;
    };

    auto label = [this](const char *name, const char *caption, int x, int w) {
        auto *l = new QLabel(QString::fromUtf8(caption), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, 40, w, 24);
        return l;
    };
    BtnCalendar = button(this, "BtnCalendar", "캘린더", 12, 40, 78);
    BtnAddress = button(this, "BtnAddress", "주소록", 94, 40, 78);
    BtnSMS = button(this, "BtnSMS", "문자", 176, 40, 66);
    BtnConfigure = button(this, "BtnConfigure", "환경설정", 246, 40, 88);
    LblDaum = label("LblDaum", "다음아이디:", 348, 66);
    CbIdList = new QComboBox(this);
    CbIdList->setObjectName(QStringLiteral("CbIdList"));
    CbIdList->setGeometry(416, 40, 140, 24);
    BtnId = button(this, "BtnId", "설정", 560, 40, 58);
    ChkSchedule = check(this, "ChkSchedule", "", 630, 44);
    LblSchedule = label("LblSchedule", "달력", 650, 30);
    ChkLock = check(this, "ChkLock", "", 688, 44);
    LblLock = label("LblLock", "잠금", 708, 30);
    CbSongs = new QComboBox(this);
    CbSongs->setObjectName(QStringLiteral("CbSongs"));
    CbSongs->setGeometry(746, 40, 170, 24);
    // The song list takes its place in the top row only while the window is locked; applyLock
    // switches it.
    CbSongs->setVisible(false);
    BtnExit = button(this, "BtnExit", "종료(&X)", DesignWidth - 92, 40, 80);
    const std::pair<QPushButton *, const char *> glyphs[] = {
        {BtnCalendar, "IMAGE_GOOGLE"}, {BtnAddress, "IMAGE_ADDRBOOK"}, {BtnSMS, "IMAGE_SMS_OUT"},
        {BtnConfigure, "IMAGE_CONFIGURE"}, {BtnId, "IMAGE_EDIT"}, {BtnExit, "IMAGE_BYE"}};
    for (const auto &[b, picture] : glyphs)
        SetGlyph(b, picture);

    PnlMain = new QFrame(this);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    PnlMain->setFrameShape(QFrame::StyledPanel);
    // Margins of 12 at the sides, 72 above and 34 below, the same ones placeFrame applies at every
    // later size.
    PnlMain->setGeometry(12, 72, DesignWidth - 24, DesignHeight - 72 - 34);
    ChkPopup = check(PnlMain, "ChkPopup", "팝업", 12, 12);
    ChkSound = check(PnlMain, "ChkSound", "소리", 80, 12);
    ChkSMS = check(PnlMain, "ChkSMS", "문자", 148, 12);
    EdInclude = edit(PnlMain, "EdInclude", 12, 40, 300);
    EdExclude = edit(PnlMain, "EdExclude", 12, 68, 300);
    EdWriter = edit(PnlMain, "EdWriter", 12, 96, 300);
    EdBoard = edit(PnlMain, "EdBoard", 12, 124, 300);
    // The text comes from LoadBoardSelection, so typing here would have no effect on what is
    // watched.
    EdBoard->setReadOnly(true);
    BtnApply = button(PnlMain, "BtnApply", "적용", 320, 40, 60);
    CbCafe = new QComboBox(PnlMain);
    CbCafe->setObjectName(QStringLiteral("CbCafe"));
    CbCafe->setGeometry(12, 152, 300, 24);
    BtnWrite = button(PnlMain, "BtnWrite", "쓰기", 320, 152, 60);

    SetGlyph(BtnWrite, "IMAGE_REPLY");
    SetGlyph(BtnApply, "IMAGE_APPLY");

    PnlOpen = new QFrame(this);
    PnlOpen->setObjectName(QStringLiteral("PnlOpen"));
    PnlOpen->setGeometry(DesignWidth - 154, 6, 20, 20);
    BtnOpen = pictureButton(PnlOpen, "BtnOpen", "IMAGE_MENU", "전화회선신청 및 환경설정", QSize(20, 20));
    // Stays hidden until ShowOpenPanel is called; applyLock remembers that through
    // openPanelShown_.
    PnlOpen->setVisible(false);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setGeometry(0, DesignHeight - 24, DesignWidth, 24);
    StatusBar->setSizeGripEnabled(false);
    StatusClock = new QLabel(StatusBar);
    StatusClock->setObjectName(QStringLiteral("StatusClock"));
    StatusBar->addWidget(StatusClock);

    connect(BtnExit, &QPushButton::clicked, this, [this] { ExitProgram(); });
    connect(BtnCalendar, &QPushButton::clicked, this, [this] { OpenCalendarView(); });
    // The sequencer is told before the account window opens and again after it closes, with the
    // outcome, also when the user cancelled. Both calls belong together, so without the hook
    // neither is made. The window's place is given from the button's corner: 177 to the left and
    // 25 down, one pixel below the 24 pixel high button.
    connect(BtnId, &QPushButton::clicked, this, [this] {
        if (!Hooks.EditDaumAccounts)
            return;
        sequencer_->BeginAccountEdit();
        const bool confirmed = Hooks.EditDaumAccounts(BtnId->mapToGlobal(QPoint(-177, 25)));
        sequencer_->EndAccountEdit(confirmed);
    });
    connect(BtnApply, &QPushButton::clicked, this, [this] { sequencer_->StartRefresh(); });
    // activated fires only when the user picks an entry. With currentIndexChanged, filling the box
    // in ShowAccounts or SelectAccount would itself start an account switch.
    connect(CbIdList, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { sequencer_->CbIdListChange(index); });
    // toggled, unlike clicked, also fires for setChecked. LockScreen depends on this, as it locks
    // by just ticking the box.
    connect(ChkLock, &QCheckBox::toggled, this, [this](bool locked) { chkLockChanged(locked); });
    // A pick during the lock replaces the running video at once. Restoring the stored song in
    // loadSongList does not come through here, since it is no pick by the user.
    connect(CbSongs, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // CbSongsChange
        StopLockVideo();
        LoadLockVideo(lockSongId(index));
    });
    connect(BtnAddress, &QPushButton::clicked, this, [this] {
        if (Hooks.OpenAddressBook)
            Hooks.OpenAddressBook();
    });
    connect(BtnSMS, &QPushButton::clicked, this, [this] {
        if (Hooks.OpenSmsWindow)
            Hooks.OpenSmsWindow();
    });
    connect(BtnConfigure, &QPushButton::clicked, this, [this] { ShowSettings(0); });
    BtnOpen->OnClick = [this] { toggleToolsMenu(); };
    connect(BtnWrite, &QPushButton::clicked, this, [this] { views_->WriteMemoNow(); });
    // The box shows and hides an existing window and does not create one; ScheduleClosed takes the
    // tick away when that window is closed.
    connect(ChkSchedule, &QCheckBox::toggled, this, [this](bool shown) {
        if (ScheduleWindow)
            ScheduleWindow->setVisible(shown);
    });
}

void TFrmMain::createViews()
{
    MainViewControls controls;
    controls.Panel = PnlMain;
    controls.EdInclude = EdInclude;
    controls.EdExclude = EdExclude;
    controls.EdWriter = EdWriter;
    controls.EdBoard = EdBoard;
    controls.CbCafe = CbCafe;
    controls.BtnWrite = BtnWrite;
    controls.ChkSMS = ChkSMS;
    views_ = std::make_unique<TMainViews>(state_, controls);
    views_->DocumentsFolder = DocumentsFolder;
    // The views get the addresses of the two indices, so they and EvaluateAlerts work on the same
    // values. -1 stands for nothing shown yet.
    views_->FirstArticleShown = &FirstArticleShown;
    views_->FirstAlimiShown = &FirstAlimiShown;
    // The callbacks look up sequencer_ and Hooks when they run, not now, so hooks set after the
    // construction still take effect.
    views_->ReadingRuns = [this] { return sequencer_->Busy(); };
    views_->ReadBoardArticles = [this](int cafeIndex, int boardIndex) {
        return sequencer_->RequestBoardArticles(cafeIndex, boardIndex);
    };
    views_->BoardsRemoved = [this] { sequencer_->BoardsChanged(); };
    views_->BoardSelectionChanged = [this] { LoadBoardSelection(); };
    views_->OpenPage = [](const std::string &url) { OpenInExplorer(url); };
    views_->ShowInfoSms = [this] {
        if (Hooks.ShowInfoSms) Hooks.ShowInfoSms();
    };
    views_->WriteMemo = [this](const std::string &cafeCode, const std::string &text) {
        Trace("memo: " + cafeCode);
        if (Hooks.WriteMemo) Hooks.WriteMemo(cafeCode, text);
    };
    views_->MemoPostable = [this] { return bool(Hooks.WriteMemo); };
}

void TFrmMain::createOutput()
{
    // A player handed to the constructor is kept; the standard one is only made when there is
    // none. Tray and output both refer to the player, and the output to the tray as well, so they
    // are made in this order.
    if (!player_)
        player_ = std::make_unique<TMediaPlayer>();
    tray_ = std::make_unique<TTrayActivity>(*this, *player_);
    tray_->EnableMainControls = [this](bool enabled) { EnableMainControls(enabled); };
    output_ = std::make_unique<TAlertOutput>(state_.Monitor.PopupSlots, state_.Data.Settings, *player_, *tray_);
    // The output asks the check boxes at the moment of an alert, so a change takes effect without
    // saving the settings first.
    output_->PopupsOn = [this] { return ChkPopup->isChecked(); };
    output_->SoundOn = [this] { return ChkSound->isChecked(); };
    // Built anew for each request, because the client and calendar may be set or removed later.
    // Without both the route is empty.
    output_->SmsRoute = [this] {
        return webClient_ && calendar_ ? AlertSmsRouteOf(*webClient_, *calendar_) : AlertSmsRoute{};
    };
}

// A ShowAlerts hook replaces the whole output: with it set, nothing of output_ runs for this
// result. Otherwise an error text is reported in a box, and the trace notes an SMS whether it was
// handed over or failed.
void TFrmMain::showAlerts(const AlertResult &result)
{
    if (Hooks.ShowAlerts) {
        Hooks.ShowAlerts(result);
        return;
    }
    const std::string error = output_->ShowAlerts(result);
    if (result.SendSms) Trace(error.empty() ? "sms: handed over" : "sms: " + error);
    if (!error.empty())
        ReportError(error);
}

// The two are kept as a pair: a null for either clears both, so no caller meets a client without
// its calendar. The window does not own them; they must outlive it or be cleared here first,
// because finishOnce still uses the calendar.
void TFrmMain::SetWebClient(TNavigateClient *client, TGoogleCalendarOps *calendar)
{
    webClient_ = client && calendar ? client : nullptr;
    calendar_ = client && calendar ? calendar : nullptr;
}

void TFrmMain::createTray()
{
    programIcon_ = loadProgramIcon();
    tray_->ProgramIcon = programIcon_;
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    auto item = [this](const char *name, const char *caption) {
        QAction *a = PopupMenu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    MenuOpen = item("MenuOpen", "Mirellon 열기(&O)");
    PopupMenu->setDefaultAction(MenuOpen);
    PopupMenu->addSeparator();
    MenuCal = item("MenuCal", "캘린더(&C)");
    MenuAddr = item("MenuAddr", "주소록(&A)");
    MenuSMS = item("MenuSMS", "문자(&S)");
    PopupMenu->addSeparator();
    MenuEnv = item("MenuEnv", "환경 설정(&E)");
    MenuUrl = item("MenuUrl", "Mirellon 홈페이지(&H)");
    PopupMenu->addSeparator();
    MenuExit = item("MenuExit", "종료(&X)");
    // The entries start disabled and follow their buttons once EnableMainControls runs.
    for (QAction *a : {MenuCal, MenuAddr, MenuSMS, MenuEnv})
        a->setEnabled(false);

    // The item takes the message path, so opening from the tray is handled in the sequencer's
    // Dispatch like any other WM_SHOW_MAIN.
    connect(MenuOpen, &QAction::triggered, this, [this] { messages::SendMessage(handle_, WM_SHOW_MAIN); });
    // click() does nothing on a disabled button, so a menu entry can never do more than its button
    // allows.
    connect(MenuCal, &QAction::triggered, BtnCalendar, &QPushButton::click);
    connect(MenuAddr, &QAction::triggered, BtnAddress, &QPushButton::click);
    connect(MenuSMS, &QAction::triggered, BtnSMS, &QPushButton::click);
    connect(MenuEnv, &QAction::triggered, BtnConfigure, &QPushButton::click);
    connect(MenuExit, &QAction::triggered, BtnExit, &QPushButton::click);
    connect(MenuUrl, &QAction::triggered, this, [this] {
        // The maker's home page; nothing to open when no maker host is set.
        const QUrl home(QString::fromStdString(state_.Data.HostUrl("Maker") + "/"));
        if (home.scheme() == QLatin1String("http") || home.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(home);
    });

    TrayIcon = new QSystemTrayIcon(programIcon_, this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    // Kept as the first line of the tool tip; showReadingStatus adds the reading step below it and
    // later returns to this text alone.
    trayToolTip_ = QStringLiteral("Mirellon ") + QCoreApplication::applicationVersion();
    TrayIcon->setToolTip(trayToolTip_);
    TrayIcon->setContextMenu(PopupMenu);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &TFrmMain::trayActivated);
    TrayIcon->show();
    ShowTrayBalloon(QString::fromUtf8(ProgramTitle), QString::fromUtf8(TrayBalloonText), TrayBalloonMs);
}

// SongList and the combo box must keep the same order and length, since lockSongId takes the box's
// index into the list. A line "Title=abc" shows "Title" and later yields the video id "abc"; a
// line without "=" is shown whole.
void TFrmMain::loadSongList()
{
    SongList = ReadMakerLines(state_.Data.Install, SongListPage, "movie.dat");
    CbSongs->clear();
    for (const auto &line : SongList)
        CbSongs->addItem(QString::fromStdString(line.substr(0, line.find('='))));
    // The stored index may no longer fit a list that has become shorter. It is then ignored and
    // the box stays on its first entry.
    const int song = state_.Data.Settings.SongIndex;
    if (song >= 0 && song < CbSongs->count())
        CbSongs->setCurrentIndex(song);
}

// ---------------------------------------------------------------------------------------------
// Frame: chrome, tools menu, lock

void TFrmMain::createChrome()
{
    ImgBack = new TImage(this);
    ImgBack->setObjectName(QStringLiteral("ImgBack"));
    ImgBack->setGeometry(rect());
    BtnMini = pictureButton(this, "BtnMini", "IMAGE_MINIMIZE", "최소화", QSize(11, 11));
    BtnResize = pictureButton(this, "BtnResize", "IMAGE_MAXMIZE", "최대화", QSize(11, 11));
    BtnClose = pictureButton(this, "BtnClose", "IMAGE_CLOSE", "닫기", QSize(11, 11));
    BtnMini->OnClick = [this] { showMinimized(); };
    BtnResize->OnClick = [this] {
        // Taken before the switch, because isMaximized would answer differently afterwards.
        const bool maximise = !isMaximized();
        showResizePictures(maximise);
        if (maximise)
            showMaximized();
        else
            showNormal();
    };
    // Goes through closeEvent, so this button puts the window away and does not end the program.
    BtnClose->OnClick = [this] { close(); };
}

// The button shows what the next click will do: a maximised window offers the way back to its
// normal size.
void TFrmMain::showResizePictures(bool maximised)
{
    if (maximised)
        setPictures(BtnResize, "IMAGE_NORMAL", "원래 화면크기로");
    else
        setPictures(BtnResize, "IMAGE_MAXMIZE", "최대화");
}

void TFrmMain::createToolsMenu()
{
    PnlMenu = new QFrame(this);
    PnlMenu->setObjectName(QStringLiteral("PnlMenu"));
    PnlMenu->setGeometry(DesignWidth - MenuWidth - 12, TopRowBottom, MenuWidth, MenuHeight);
    const QColor frame = tColor(MenuFrameColor);
    // The selector names the panel itself. A plain QFrame rule would also draw the border around
    // frame widgets inside it.
    PnlMenu->setStyleSheet(QStringLiteral("QFrame#PnlMenu { border: 1px solid %1; background: %2; }")
                               .arg(frame.name(), tColor(FormColor).name()));
    ImgMenu = new TImage(PnlMenu);
    ImgMenu->setObjectName(QStringLiteral("ImgMenu"));
    ImgMenu->setGeometry(10, 10, MenuWidth - 20, MenuHeight - 20);
    ImgMenu->SetStretch(true);
    LoadResourceImage(resources::Kind::PNG, "IMAGE_MENU_BACK", ImgMenu);
    ImgNight = new TImage(PnlMenu);
    ImgNight->setObjectName(QStringLiteral("ImgNight"));
    ImgNight->setGeometry(20, 34, 130, 70);
    LoadResourceImage(resources::Kind::GIF, "IMAGE_MENU_NIGHT", ImgNight);
    if (QMovie *movie = ImgNight->Movie())
        movie->setPaused(true); // it runs only while the menu is open
    BtnCloseMenu = pictureButton(PnlMenu, "BtnCloseMenu", "IMAGE_CLOSE", "닫기", QSize(11, 11));
    BtnCloseMenu->move(MenuWidth - 26, 16);
    BtnCloseMenu->OnClick = [this] { toggleToolsMenu(); };

    auto link = [this](const char *name, const char *caption, int y) {
        auto *b = new QPushButton(QString::fromUtf8(caption), PnlMenu);
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(true);
        b->setGeometry(20, y, MenuWidth - 40, 30);
        b->setFont(UiFont(CaptionFontSize));
        b->setCursor(Qt::PointingHandCursor);
        // The hover effect is drawn in eventFilter, which accepts only buttons listed in
        // toolButtons_, so both lines are needed for a link to light up.
        b->installEventFilter(this);
        toolButtons_.push_back(b);
        return b;
    };
    // Links are 30 high and 36 apart: the first sits at 116, the second at 152, and the settings
    // link takes the place after the last page.
    int y = 116;
    for (const ToolPage &page : ToolPages()) {
        QPushButton *b = link(page.Button, page.Caption, y);
        y += 36;
        const int slot = page.Slot;
        // The route depends on the settings, so its address is worked out at each click in
        // roadClicked. The addresses of the other pages are fixed here, when the menu is built,
        // and a page with an empty address is greyed out.
        if (slot == 3) {
            connect(b, &QPushButton::clicked, this, [this] { roadClicked(); });
            continue;
        }
        const std::string url = ToolPageUrl(state_.Data.Install, page);
        offerOnly(b, !url.empty(), true);
        connect(b, &QPushButton::clicked, this, [this, slot, url] { OpenToolPage(slot, url, true); });
    }
    QPushButton *env = link("BtnEnv", "환경설정", y);
    connect(env, &QPushButton::clicked, this, [this] {
        toggleToolsMenu();
        ShowSettings(0);
    });
    PnlMenu->setVisible(false);
}

// Opens or closes the menu, according to whether it is visible now.
void TFrmMain::toggleToolsMenu()
{
    // Holds the state before the switch, so every use below reads the other way round: shown means
    // the menu is closing, its picture goes back to IMAGE_MENU and the animation pauses.
    const bool shown = PnlMenu->isVisible();
    setPictures(BtnOpen, shown ? "IMAGE_MENU" : "IMAGE_MENUOFF", nullptr);
    PnlMenu->setVisible(!shown);
    if (!shown)
        PnlMenu->raise();
    if (QMovie *movie = ImgNight->Movie())
        movie->setPaused(shown);
    // Looked at on each switch, because the hook may have been set after the menu was built.
    if (auto *env = PnlMenu->findChild<QPushButton *>(QStringLiteral("BtnEnv")))
        offerOnly(env, bool(Hooks.ShowSettings), true);
    // The panel with the menu button moves beside the open menu and back again when it closes.
    placeFrame();
}

void TFrmMain::roadClicked()
{
    // A route page is not sent anywhere else once open.
    OpenToolPage(3, RouteUrl(state_.Data.Install, state_.Data.Settings), false);
}

// Each slot holds at most one browser window. An address outside the slots or an empty one is
// ignored. With NavigateIfDifferent an open window is sent to Url if it shows another page;
// without it the window keeps the page the user has reached.
void TFrmMain::OpenToolPage(int Slot, const std::string &Url, bool NavigateIfDifferent)
{
    if (Slot < 0 || Slot >= ToolWindowCount || Url.empty())
        return;
    // A reference, so that OpenInExplorer can store a window it makes in the slot itself.
    QPointer<browser::BrowserWindow> &window = ToolWindows[std::size_t(Slot)];
    if (window && window->isClosed())
        window = nullptr; // closed by the user: the slot is free
    // Remembered before the call below, since that may fill the slot. A window just made is
    // loading Url already and needs no second navigation.
    const bool hadWindow = bool(window);
    OpenInExplorer(window, Url, false);
    // The whole address decides whether the slot's window shows the page already.
    if (hadWindow && NavigateIfDifferent && window && window->address() != QUrl(QString::fromStdString(Url)))
        NavigateAndShow(window, Url);
}

// Gives null for a closed window too, even while the slot still points to it.
browser::BrowserWindow *TFrmMain::ToolWindow(int slot) const
{
    if (slot < 0 || slot >= ToolWindowCount)
        return nullptr;
    browser::BrowserWindow *w = ToolWindows[std::size_t(slot)];
    return w && !w->isClosed() ? w : nullptr;
}

void TFrmMain::createCover()
{
    PnlCover = new QFrame(this);
    PnlCover->setObjectName(QStringLiteral("PnlCover"));
    // A child widget does not paint its palette's background by itself, so without this the black
    // cover would let the window show through.
    PnlCover->setAutoFillBackground(true);
    QPalette pal = PnlCover->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    PnlCover->setPalette(pal);
    LblLockWarning = new QLabel(QString::fromUtf8(NoUnlockPasswordText), PnlCover);
    LblLockWarning->setObjectName(QStringLiteral("LblLockWarning"));
    LblLockWarning->setTextFormat(Qt::PlainText);
    LblLockWarning->setGeometry(12, 8, 800, 24);
    LblLockWarning->setVisible(false);
    PnlCover->setVisible(false);
}

// Gives the part after the first "=". An index outside the list, such as -1 from an empty box, and
// a line without "=" both give an empty id.
std::string TFrmMain::lockSongId(int index) const
{
    if (index < 0 || index >= static_cast<int>(SongList.size()))
        return {};
    const std::string &line = SongList[std::size_t(index)];
    const auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

void TFrmMain::LoadLockVideo(const std::string &VideoId)
{
    // The video view is made at the first lock and kept for later ones. MakeLockVideoView, when
    // set, takes the place of the web view. If no view comes out, nothing is played and the next
    // call tries again.
    if (!lockView_) {
        lockView_ = MakeLockVideoView ? MakeLockVideoView(PnlCover) : MakeWebLockVideoView(PnlCover);
        if (!lockView_)
            return;
        lockView_->Widget()->setGeometry(PnlCover->rect());
        // The view was created after the warning label and would cover it.
        LblLockWarning->raise();
        lockView_->Widget()->show();
    }
    QString pageTemplate;
    std::vector<std::string> lines;
    // If the page text cannot be loaded the template stays empty, and LockPageHtml is still asked
    // for a page.
    if (LoadResourceImage(resources::Kind::TXT, "YOUTUBE_SCRIPT", lines))
        for (const auto &line : lines)
            pageTemplate += QString::fromStdString(line) + QLatin1Char('\n');
    // No waiting for the page: the text replaces whatever is loading.
    lockView_->ShowPage(LockPageHtml(pageTemplate, VideoId));
}

// Ends the playing but keeps the view, so the next lock can reuse it. Before the first video this
// does nothing.
void TFrmMain::StopLockVideo()
{
    if (lockView_)
        lockView_->StopVideo();
}

// Runs for each change of the lock box, by the user or by LockScreen. The box has already changed
// when this is called, so a refused unlock has to put the tick back.
void TFrmMain::chkLockChanged(bool locked)
{
    if (!locked && !AskUnlock()) {
        // Without the blocker the restored tick would send toggled again and run the whole locking
        // a second time.
        const QSignalBlocker block(ChkLock);
        ChkLock->setChecked(true);
        return;
    }
    // No tick may fall into the middle of the change, as the ticker itself locks the screen and
    // loads the lock song.
    SetEnabled(MonitorTimer::App, false);
    // The button that closes the menu is hidden by the lock, so the menu has to be closed before.
    if (PnlMenu->isVisible())
        toggleToolsMenu();
    applyLock(locked);
    SetEnabled(MonitorTimer::App, true);
    emit lockChanged(locked);
}

// Switches the whole window between its two faces. Locked, it fills the screen with the cover and
// hides the program's other windows; unlocked, it returns to its design size and brings back the
// windows the lock had hidden.
void TFrmMain::applyLock(bool locked)
{
    for (QWidget *w : std::initializer_list<QWidget *>{BtnCalendar, BtnAddress, BtnSMS, BtnConfigure, LblDaum, CbIdList,
                                                       BtnId, ChkSchedule, LblSchedule, PnlMain, BtnOpen})
        w->setVisible(!locked);
    // Unlocking must not reveal the panel before ShowOpenPanel has released it.
    PnlOpen->setVisible(!locked && openPanelShown_);
    CbSongs->setVisible(locked);
    const std::pair<QAction *, QPushButton *> items[] = {
        {MenuCal, BtnCalendar}, {MenuAddr, BtnAddress}, {MenuSMS, BtnSMS}, {MenuEnv, BtnConfigure}};
    // The tray menu would otherwise be a way around the lock. After unlocking an entry follows its
    // button again, which may still be disabled.
    for (const auto &[action, button] : items)
        action->setEnabled(!locked && button->isEnabled());
    if (locked) {
        hideProgramWindows();
        // The whole work area also where no window manager maximises windows.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        showMaximized();
        showResizePictures(true);
        // Unlocking takes the stored Google password; without one an empty entry unlocks.
        LblLockWarning->setVisible(state_.Data.Settings.GooglePw.empty());
        PnlCover->show();
        PnlCover->raise();
        raise();
        activateWindow();
        ticker_->Tag = 1; // the next tick loads the selected song
    } else {
        StopLockVideo();
        // Leaves the maximised state first, so that the geometry set next belongs to the normal
        // window.
        showNormal();
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(UnlockedGeometry(screen->geometry(), DesignWidth, DesignHeight));
        showResizePictures(false);
        PnlCover->hide();
        PnlMain->raise();
        showProgramWindows();
    }
    placeFrame();
}

// Hides the visible top-level windows except this one and the alert popups, which may stay in view
// during a lock. Only windows hidden here are noted in LockHidden, so unlocking does not open any
// that were hidden before.
void TFrmMain::hideProgramWindows()
{
    const auto isPopup = [this](const QWidget *w) {
        for (const auto &slot : state_.Monitor.PopupSlots)
            if (slot.Handle == w) return true;
        return false;
    };
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || isPopup(w))
            continue;
        // Menus, tool tips and the desktop are no program windows to bring back later.
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
            continue;
        if (auto *page = qobject_cast<browser::BrowserWindow *>(w)) {
            // A hidden browser window stays on the screen's far side to keep its page live.
            if (!page->isShown())
                continue;
            page->setShown(false);
        } else {
            w->hide();
        }
        // The entry is a guarded pointer: a window destroyed during the lock turns into null, and
        // showProgramWindows skips it.
        LockHidden.emplace_back(w);
    }
}

void TFrmMain::showProgramWindows()
{
    for (const QPointer<QWidget> &w : LockHidden) {
        if (!w)
            continue;
        if (auto *page = qobject_cast<browser::BrowserWindow *>(w.data()))
            page->setShown(true);
        else
            w->show();
    }
    // Emptied so that the next lock starts a fresh list and does not show windows of this one
    // again.
    LockHidden.clear();
}

// Asks once and returns whether the password matched. A cancelled window counts as a refusal
// without a message; only a wrong password brings the warning. The caller keeps the lock when the
// answer is false.
bool TFrmMain::AskUnlock()
{
    // The ticker rests while the two modal windows run their own event loops, and is started again
    // on both outcomes.
    SetEnabled(MonitorTimer::App, false);
    bool unlocked = false;
    TFrmUnlock dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        unlocked = text::us(dialog.Password()) == state_.Data.Settings.GooglePw;
        if (!unlocked)
            MessageBox::show(ProgramTitle, WrongPasswordText, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    }
    SetEnabled(MonitorTimer::App, true);
    return unlocked;
}

void TFrmMain::ShowSettings(int Tab)
{
    if (!Hooks.ShowSettings)
        return;
    // No tick comes while the settings are being edited. What they may have changed, such as the
    // interval, the SMS events and the controls, is applied below before the ticker runs again.
    SetEnabled(MonitorTimer::App, false);
    Hooks.ShowSettings(Tab);
    // An interval of 0 is no poll timer (SetEnabled never starts it), not one that fires at once.
    TmrRead->setInterval(PollIntervalMs(state_.Data.Settings.Interval));
    // Changing the interval does not stop a timer that is running, so polling has to be switched
    // off here when the new interval is 0.
    if (TmrRead->interval() <= 0)
        TmrRead->stop();
    if (Hooks.BindSmsEvents)
        Hooks.BindSmsEvents();
    EnableMainControls(true);
    SetEnabled(MonitorTimer::App, true);
}

// Lays the window out for its current size. It runs on each resize, on each lock change and when
// the tools menu opens or closes, so a control that moves with the edges belongs here and not only
// in createControls.
void TFrmMain::placeFrame()
{
    const int w = width(), h = height();
    ImgBack->setGeometry(rect());
    DrawWindowSkin(ImgBack, windowTitle(), w, QColor(255, 204, 3), tColor(SkinFrameColor), tColor(FormColor), h);
    // The skin picture covers the whole window and must stay below the other children.
    ImgBack->lower();
    BtnMini->move(w - 47, 9);
    BtnResize->move(w - 34, 9);
    BtnClose->move(w - 21, 9);
    BtnExit->move(w - 92, BtnExit->y());
    // In a window of 1000 x 700 the body is 976 wide and 594 high, starting at 12, 72. Main panel
    // and cover share it, so the cover hides the panel completely.
    const QRect body(12, TopRowBottom, w - 24, h - TopRowBottom - 34);
    PnlMain->setGeometry(body);
    PnlCover->setGeometry(body);
    if (lockView_)
        lockView_->Widget()->setGeometry(PnlCover->rect());
    StatusBar->setGeometry(0, h - 24, w, 24);
    PnlMenu->move(w - MenuWidth - 12, TopRowBottom);
    // With a width of 1000 the menu begins at 818, so the 20 wide panel sits at 798, directly left
    // of it. With the menu closed it goes to 846.
    PnlOpen->move(PnlMenu->isVisible() ? PnlMenu->x() - PnlOpen->width() : w - 154, PnlOpen->y());
    // The views are created late in the constructor, so a layout before that has none to fit.
    if (views_)
        views_->FitToPanel();
}

void TFrmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFrame();
}

void TFrmMain::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < CaptionBand) {
        // Goes through the button, so that the window state and the button's picture change
        // together.
        BtnResize->Click();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // The links of the tools menu light up under the mouse.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto *b = qobject_cast<QPushButton *>(watched);
            b && std::find(toolButtons_.begin(), toolButtons_.end(), b) != toolButtons_.end()) {
            const bool over = event->type() == QEvent::Enter;
            b->setFont(UiFont(over ? CaptionFontSize + 1 : CaptionFontSize, over));
            QPalette pal = b->palette();
            pal.setColor(QPalette::ButtonText, over ? Qt::white : Qt::black);
            b->setPalette(pal);
        }
    }
    // The event is only watched and still reaches the button.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Window

void TFrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the tray gets a show event too; the sign-in is offered for the
    // first one only.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // Not signed in to Google: the connection window signs in, and its end runs stage 0.
    QTimer::singleShot(0, this, [this] {
        if (state_.Google.Code.empty() && Hooks.ShowConnectionWindow)
            Hooks.ShowConnectionWindow();
    });
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window to the tray; a desktop without a tray would leave nothing to
    // bring it back, so there it is minimised instead.
    event->ignore();
    // It goes away together with the main window; ShowMainWindow brings it back if its box is
    // still ticked.
    if (ScheduleWindow)
        ScheduleWindow->hide();
    if (TrayAvailable ? TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void TFrmMain::ShowMainWindow()
{
    if (Locked()) {
        // The lock stays whole: the window comes back locked, the other windows stay hidden.
        showMaximized();
        raise();
        activateWindow();
        return;
    }
    showNormal();
    raise();
    activateWindow();
    if (ScheduleWindow) {
        // The check box decides: a schedule window without its tick stays hidden when the main
        // window returns.
        ScheduleWindow->setVisible(ChkSchedule->isChecked());
        if (ScheduleWindow->isVisible()) {
            ScheduleWindow->raise();
            ScheduleWindow->activateWindow();
        }
    }
}

// The real end of the program, as opposed to closing the window. It stops the timers, saves
// through finishOnce and then ends the event loop, or leaves the ending to the EndProgram hook.
void TFrmMain::ExitProgram()
{
    if (state_.Monitor.ExitFlag)
        return;
    // Set before anything else: a second call then returns at once, and SetEnabled starts no timer
    // that the steps below have stopped.
    state_.Monitor.ExitFlag = true;
    TmrApp->stop();
    TmrRead->stop();
    TmrWatch->stop();
    tray_->CycleTimer->stop();
    if (TrayIcon)
        TrayIcon->hide();
    // The edges resize the window no more.
    delete sizeGrip_;
    // Cleared because the window lives on after the delete until the event loop has ended.
    sizeGrip_ = nullptr;
    finishOnce();
    Trace("exit: saved");
    if (Hooks.EndProgram) {
        Hooks.EndProgram();
        return;
    }
    // exit, not quit: a quit first asks the windows to close, and the main window (which only
    // hides to the tray) refuses, so the program would go on running. Only a running event loop
    // can be ended; outside one there is nothing to end (and exit would end every later one).
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TFrmMain::saveState()
{
    // Sent before anything is written, so a directly connected listener can still put its own
    // values into the settings.
    emit savingAtExit();
    // While the lists still hold the last reading.
    if (alertStore_ && !PruneAlerted(*alertStore_, pruneScope(), state_.Data.Daum.ArticleList))
        qWarning("alerted items not pruned: %s", alertStore_->LastError().c_str());
    // A failure here only gives a warning in the log, so it cannot hold up the exit. The method
    // may run more than once, for a cancelled session end and again for the exit.
    if (!SaveExitSettings(state_.Data, CbSongs->currentIndex(), ChkPopup->isChecked(), ChkSound->isChecked(),
                          ChkSMS->isChecked()))
        qWarning("settings not saved at exit");
}

void TFrmMain::SaveForSessionEnd()
{
    // The session may yet be cancelled: the program goes on as it was.
    saveState();
    Trace("session end: saved");
}

void TFrmMain::finishOnce()
{
    if (finished_)
        return;
    // Set before the work starts. ExitProgram and aboutToQuit both lead here, and ending the event
    // loop in the first brings the second.
    finished_ = true;

    // What is the user's goes to disk first, before anything waits for the network.
    saveState();
    if (ScheduleWindow)
        ScheduleWindow->close();
    if (!AlertSoundPath.empty())
        QFile::remove(QString::fromStdString(AlertSoundPath)); // the next start fetches it again
    StopLockVideo();
    // Windows the user has closed may still be in their slots, so each one is asked before it is
    // closed.
    for (auto &window : ToolWindows)
        if (window && !window->isClosed())
            window->closeWindow();
    Trace("exit: settings written");

    // Then the SMS-to-self events of this run leave the calendar; one that is gone or refused does
    // not stop the others, a service that does not answer ends the deletes.
    if (!state_.Data.Settings.GoogleId.empty() && calendar_) {
        // An exception from the calendar must not escape during the shutdown; the events stay and
        // the exit goes on.
        try {
            const TQueuedDeleteResult result = calendar_->DeleteQueuedEvents();
            if (result.Left > 0)
                qWarning("queued events not deleted: the calendar gave no answer (%d left)", result.Left);
        } catch (const std::exception &e) {
            qWarning("queued events not deleted: %s", e.what());
        }
    }
}

// Collects what is known about cafes, and about the notifications of all accounts, for clearing
// out old alert marks.
PruneScope TFrmMain::pruneScope() const
{
    PruneScope scope;
    scope.ReadCafes = sequencer_->ReadCafes();
    for (const auto &cafe : state_.Data.Daum.CafeList)
        scope.KnownCafes.insert(cafe->CafeCode.str());
    // The account id is the part of the line before "=". The list of notifications is complete or
    // empty, never partial: with three accounts of which two were read, the two already added are
    // dropped again.
    for (const auto &line : state_.Data.DaumAccountList) {
        const auto seen = alimisByAccount_.find(line.substr(0, line.find('=')));
        if (seen == alimisByAccount_.end()) {
            scope.AlimisOfEveryAccount.clear(); // an account not read in this run
            break;
        }
        // Points into alimisByAccount_, so the scope is for immediate use and must not outlive a
        // change of that map.
        scope.AlimisOfEveryAccount.push_back(&seen->second);
    }
    return scope;
}

// ---------------------------------------------------------------------------------------------
// Tray

void TFrmMain::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single or double click opens the window. The other reasons, such as the request for the
    // context menu, are left to the tray icon.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    if (TrayCycling())
        SetTrayActivity(false, {}); // the alert animation and sound stop
    if (!state_.Monitor.ExitFlag)
        ShowMainWindow();
}

bool TFrmMain::TrayCycling() const
{
    return tray_->Cycling();
}

void TFrmMain::ShowBusy(const std::string &text)
{
    // A reading step: the tray animates, its text goes to the tooltip and the status line, never
    // into a notification of its own.
    tray_->ShowBusy({});
    showReadingStatus(text);
}

// The tray gets an empty text on purpose, so that it shows none; the text goes to the tool tip and
// status line. Switching off clears both, whatever text was passed.
void TFrmMain::SetTrayActivity(bool active, const std::string &text)
{
    tray_->SetTrayActivity(active, {});
    if (active)
        showReadingStatus(text);
    else
        showReadingStatus({});
}

void TFrmMain::showReadingStatus(const std::string &text)
{
    const QString shown = QString::fromStdString(text);
    // The tray icon is made late in the constructor, after the output that can already ask for
    // this.
    if (TrayIcon)
        TrayIcon->setToolTip(shown.isEmpty() ? trayToolTip_ : trayToolTip_ + QStringLiteral("\n") + shown);
    if (shown.isEmpty())
        StatusBar->clearMessage();
    else
        StatusBar->showMessage(shown);
}

// The popup is passed along with its slot so that output_ can tell which one has closed; it
// answers whether the tray activity ends with it.
void TFrmMain::PopupClosed(int slot, const QWidget *popup)
{
    if (output_->PopupClosed(slot, popup))
        SetTrayActivity(false, {});
}

void TFrmMain::SetTrayIcon(const QIcon &icon)
{
    if (TrayIcon)
        TrayIcon->setIcon(icon);
}

void TFrmMain::ShowTrayBalloon(const QString &title, const QString &text, int timeoutMs)
{
    // The desktop's notification replaces the previous one of the program; without the service
    // the tray shows its own balloon.
    if (notifier_.show(title, text, timeoutMs))
        return;
    if (TrayIcon && TrayIcon->isVisible())
        TrayIcon->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
}

void TFrmMain::HideTrayBalloon()
{
    // The tray icon cannot take its balloon down early; it ends by its own time-out.
}

// Separates "not available" from "not now". Unavailable disables the control and sets the hint,
// whatever enabled says. Available but not enabled disables it without a hint. Only the method's
// own hint is removed again, so other tool tips survive.
void TFrmMain::offerOnly(QWidget *control, bool available, bool enabled)
{
    control->setEnabled(enabled && available);
    if (!available)
        control->setToolTip(QString::fromUtf8(NotYetText));
    else if (control->toolTip() == QString::fromUtf8(NotYetText))
        control->setToolTip({});
}

// Without a hook the answer is false, the same as for a hook that did not send.
bool TFrmMain::SendPortalSms(const std::vector<std::string> &recipients, const std::string &sender,
                             const std::string &text, double when, bool showBusy)
{
    return Hooks.SendPortalSms && Hooks.SendPortalSms(recipients, sender, text, when, showBusy);
}

// Panels 1 and 2 follow the clock; other numbers are ignored.
void TFrmMain::SetStatusPanel(int panel, const std::string &text)
{
    if (panel < 1 || panel > 2)
        return;
    // The panels are made on first use, in their order after the clock.
    QLabel *labels[2] = {};
    for (int i = 1; i <= panel; ++i) {
        // Asking for panel 2 first also makes an empty panel 1, as labels appear in the order they
        // are added. Later calls find them again by object name.
        const QString name = QStringLiteral("StatusPanel%1").arg(i);
        QLabel *label = StatusBar->findChild<QLabel *>(name);
        if (!label) {
            label = new QLabel(StatusBar);
            label->setObjectName(name);
            label->setTextFormat(Qt::PlainText);
            StatusBar->addWidget(label);
        }
        labels[i - 1] = label;
    }
    labels[panel - 1]->setText(QString::fromStdString(text));
}

// Sets each control from two things: whether its feature exists and whether the window is ready
// for use. The tray menu copies the result, so it has to be updated after the buttons.
void TFrmMain::EnableMainControls(bool enabled)
{
    offerOnly(BtnCalendar, bool(Hooks.OpenCalendarView), enabled);
    offerOnly(BtnAddress, bool(Hooks.OpenAddressBook), enabled);
    offerOnly(BtnSMS, bool(Hooks.OpenSmsWindow), enabled);
    offerOnly(BtnConfigure, bool(Hooks.ShowSettings), enabled);
    BtnOpen->setEnabled(enabled);
    offerOnly(BtnId, bool(Hooks.EditDaumAccounts), enabled);
    offerOnly(ChkSchedule, bool(Hooks.CreateScheduleWindow), enabled);
    ChkLock->setEnabled(enabled);
    // Follows the state of the memo and not the enabled argument; while PnlMain is disabled the
    // button inside it is off anyway.
    offerOnly(BtnWrite, bool(Hooks.WriteMemo), views_->MemoWritable());
    PnlMain->setEnabled(enabled);
    // The account list stays off while the engine reads: a pick there would start a second reading.
    CbIdList->setEnabled(enabled && !(sequencer_ && sequencer_->Busy()));
    const std::pair<QAction *, QPushButton *> items[] = {
        {MenuCal, BtnCalendar}, {MenuAddr, BtnAddress}, {MenuSMS, BtnSMS}, {MenuEnv, BtnConfigure}};
    // While locked the tray menu opens none of them.
    for (const auto &[action, button] : items)
        if (action)
            action->setEnabled(button->isEnabled() && !Locked());
    // The tray holds this method as its own callback, so it is asked to stop only while it is
    // cycling.
    if (TrayCycling())
        SetTrayActivity(false, {});
}

// ---------------------------------------------------------------------------------------------
// MonitorOps

void TFrmMain::LoadAddressBook()
{
    if (Hooks.LoadAddressBook)
        Hooks.LoadAddressBook();
}

// Puts both sounds in place: the alert sound from the maker's server, the wake-up sound from the
// bundle.
void TFrmMain::FetchAlertSound()
{
    std::string folder;
    if (webClient_) {
        // The file name is simply appended below, so the folder text has to end with a slash, as
        // the other branch adds one.
        folder = webClient_->DataFolder();
    } else {
        paths::ensureGoogleFolder();
        folder = paths::googleFolder() + "/";
    }
    AlertSoundPath = folder + "find.mp3";
    FetchMakerFile(state_.Data.Install, AlertSoundPage, "find.mp3", AlertSoundPath);
    // The output keeps its own path, so it has to be told after each change of the member.
    output_->AlertSoundPath = AlertSoundPath;
    // The reminders' wake-up sound lives beside the program (its home folder); the bundle has it.
    QDir().mkpath(QFileInfo(QString::fromUtf8(WakeUpSoundFile)).path());
    CopyBundledFile("wakeup.mp3", WakeUpSoundFile);
}

void TFrmMain::ShowAccounts(const std::vector<std::string> &ids, int selected)
{
    CbIdList->clear();
    for (const auto &id : ids)
        CbIdList->addItem(QString::fromStdString(id));
    CbIdList->setCurrentIndex(selected);
}

void TFrmMain::SelectAccount(int index)
{
    CbIdList->setCurrentIndex(index);
}

void TFrmMain::EnableAccountList(bool enabled)
{
    CbIdList->setEnabled(enabled);
}

bool TFrmMain::OpenCalendarView()
{
    return Hooks.OpenCalendarView && Hooks.OpenCalendarView();
}

void TFrmMain::CloseCalendarView()
{
    if (Hooks.CloseCalendarView)
        Hooks.CloseCalendarView();
}

// False without the hook and also when the hook makes no window, so true means a schedule window
// is on the screen.
bool TFrmMain::ShowScheduleWindow()
{
    if (!Hooks.CreateScheduleWindow)
        return false;
    ScheduleWindow = Hooks.CreateScheduleWindow(this);
    if (!ScheduleWindow)
        return false;
    ScheduleWindow->show();
    return true;
}

// Turns the current lists into alerts: builds the context, lets the store decide what is new,
// remembers the first hits and then shows the result.
void TFrmMain::EvaluateAlerts()
{
    AlertContext context = AlertContext::Of(state_.Data.Daum);
    // Taken from the fields as they stand now, so edited words count even before they are saved.
    context.IncludeWords = EdInclude->text().toStdString();
    context.ExcludeWords = EdExclude->text().toStdString();
    context.WriterWords = EdWriter->text().toStdString();
    context.DaumId = state_.Data.DaumId;
    context.StartupStage = StageNumber(state_.Monitor.Stage);
    context.SmsOn = ChkSMS->isChecked();
    if (const std::string host = state_.Data.HostUrl("DaumCafe"); !host.empty())
        context.CafeHost = host;
    // The leading :: picks the free function; without it the name would find this method.
    const AlertResult result = ::EvaluateAlerts(context, *alertStore_);
    // The notifications of a completed reading belong to its account, until its next one.
    if (!sequencer_->ReadCafes().empty()) {
        RecordList<TAlimiRec> &seen = alimisByAccount_[state_.Data.DaumId];
        // Replaces the earlier set of this account with copies of its own, since the next reading
        // refills AlimiList. pruneScope needs these sets at the exit for every account read in
        // this run.
        seen.clear();
        for (const auto &a : state_.Data.Daum.AlimiList)
            seen.push_back(std::make_unique<TAlimiRec>(*a));
    }
    if (FirstAlimiShown < 0)
        FirstAlimiShown = result.FirstAlimiIndex;
    if (FirstArticleShown < 0)
        FirstArticleShown = result.FirstArticleIndex;
    emit alertsEvaluated(result);
    // Errors of the store are reported only after the alerts, because the box waits for the user
    // and would hold them back.
    showAlerts(result);
    if (!result.Error.empty())
        ReportError(result.Error);
    Trace("evaluation: stage " + std::to_string(context.StartupStage) + ", " + std::to_string(result.AlertLines.size()) +
          " alert lines" + (result.SendSms ? ", sms" : ""));
}

// During a lock only the wish is noted; applyLock shows the panel when the window is unlocked.
void TFrmMain::ShowOpenPanel()
{
    openPanelShown_ = true;
    PnlOpen->setVisible(!Locked());
}

// Gives null, with a warning that names the operation, when no client is set. The reading methods
// then just return.
DaumClientOps *TFrmMain::client(const char *operation)
{
    if (!client_)
        qWarning("main window: no web-services client for %s", operation);
    return client_;
}

void TFrmMain::ReadFavoriteCafes()
{
    Trace("read: ReadFavoriteCafes");
    if (auto *c = client("ReadFavoriteCafes"))
        c->ReadFavoriteCafes();
}

void TFrmMain::ReadBoards(int cafeIndex)
{
    Trace("read: ReadBoards " + std::to_string(cafeIndex));
    if (auto *c = client("ReadBoards"))
        c->ReadBoards(cafeIndex);
}

void TFrmMain::ReadAlimis()
{
    Trace("read: ReadAlimis");
    if (auto *c = client("ReadAlimis"))
        c->ReadAlimis();
}

void TFrmMain::ReadRecentArticles(int cafeIndex)
{
    Trace("read: ReadRecentArticles " + std::to_string(cafeIndex));
    if (auto *c = client("ReadRecentArticles"))
        c->ReadRecentArticles(cafeIndex);
}

void TFrmMain::ReadBoardArticles(int cafeIndex, int boardIndex)
{
    if (auto *c = client("ReadBoardArticles"))
        c->ReadBoardArticles(cafeIndex, boardIndex);
}

void TFrmMain::SwitchDaumAccount(int accountIndex)
{
    Trace("read: SwitchDaumAccount " + std::to_string(accountIndex));
    if (auto *c = client("SwitchDaumAccount"))
        c->SwitchDaumAccount(accountIndex);
}

// The leading :: calls the free function with this window as owner, not this method again.
void TFrmMain::ShowProgress(const std::string &text, int position, int total)
{
    ::ShowProgress(this, text, position, total);
}

void TFrmMain::ArticlesFreed()
{
    // The index belonged to the freed list. It goes back to -1 before the views hear of it, and
    // the next evaluation can then set a new first article.
    FirstArticleShown = -1;
    views_->ArticlesFreed();
    emit articlesFreed();
}

void TFrmMain::BoardsFreed()
{
    views_->BoardsFreed();
    emit boardsFreed();
}

void TFrmMain::ShowMemoBoards(const std::vector<std::string> &names)
{
    CbCafe->clear();
    for (const auto &name : names)
        CbCafe->addItem(QString::fromStdString(name));
    if (CbCafe->count() > 0)
        CbCafe->setCurrentIndex(0);
}

void TFrmMain::LoadBoardSelection()
{
    try {
        EdBoard->setText(QString::fromStdString(::LoadBoardSelection(state_.Data.Daum, BoardSelectionFile)));
    } catch (const std::exception &) {
        // Nothing is known of the selection: no board is watched until the file can be read.
        FreeListItems(state_.Data.Daum.SelectionList);
        // With the selection list emptied as well, this means no board at all; left true, every
        // board would be watched.
        state_.Data.Daum.WatchAllBoards = false;
        EdBoard->clear();
        ReportError(std::string(BoardSelectionFile) + " 파일을 읽을 수 없습니다.");
    }
}

void TFrmMain::ShowReadingResult()
{
    views_->ReadingShown();
    emit readingShown();
}

void TFrmMain::BoardArticlesRead(int boardIndex)
{
    views_->BoardArticlesRead(boardIndex);
    emit boardArticlesRead(boardIndex);
}

void TFrmMain::EnableMemoWrite()
{
    views_->MemoWritten();
    // The hook is checked again, so a finished memo does not enable the button when writing is not
    // available.
    offerOnly(BtnWrite, bool(Hooks.WriteMemo), views_->MemoWritable());
}

void TFrmMain::ScheduleClosed()
{
    ChkSchedule->setChecked(false);
}

void TFrmMain::AccountsEdited()
{
    emit accountsEdited();
}

// Shows a failure in a modal box and halts the polling while it is open. The box runs its own
// event loop, so further errors can arrive meanwhile.
void TFrmMain::ReportError(const std::string &text)
{
    Trace("error: " + text);
    if (reporting_) {
        // One box at a time: a later failure goes to the status line of the window.
        StatusBar->showMessage(QString::fromStdString(text));
        return;
    }
    // While the box waits for the user no poll begins underneath it.
    reporting_ = true;
    // Remembers whether polling was on. While the box is open SetEnabled changes this note and not
    // the timer, so the latest request wins when the box closes.
    pollAfterBox_ = TmrRead->isActive();
    TmrRead->stop();
    MessageBox::show(ProgramTitle, text, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
    reporting_ = false;
    // Polling resumes with a full interval. If the program was ended behind the box, the timer
    // stays off.
    if (pollAfterBox_ && !state_.Monitor.ExitFlag)
        TmrRead->start();
}

// ---------------------------------------------------------------------------------------------
// AppTickOps

void TFrmMain::SetClockText(const std::string &text)
{
    StatusClock->setText(QString::fromStdString(text));
}

bool TFrmMain::Locked() const
{
    return ChkLock->isChecked();
}

void TFrmMain::LockScreen()
{
    // Behind an open modal window the lock could not be undone (the window takes every input);
    // it comes at a later tick, once that window is closed.
    if (QApplication::activeModalWidget())
        return;
    // On a box that is ticked already this sends no signal, so a repeated call changes nothing.
    ChkLock->setChecked(true); // its handler locks
}

void TFrmMain::LoadLockSong()
{
    emit lockSongWanted();
    LoadLockVideo(lockSongId(CbSongs->currentIndex()));
}

TFrmHi *TFrmMain::ShowInfoPopup(const std::string &title, bool autoClose, const std::vector<std::string> &lines)
{
    return output_->ShowInfoPopup(title, autoClose, lines);
}

// ---------------------------------------------------------------------------------------------
// MonitorTimers

void TFrmMain::SetEnabled(MonitorTimer timer, bool enabled)
{
    // Enabling a running timer leaves it alone, so repeated calls do not push its next tick back.
    // Starting also needs an interval above 0 and a program that is not ending.
    QTimer *t = timer == MonitorTimer::Read ? TmrRead : TmrApp;
    if (timer == MonitorTimer::Read && reporting_) {
        pollAfterBox_ = enabled; // the box's end arms it, or not
        return;
    }
    if (!enabled)
        t->stop();
    else if (!t->isActive() && !state_.Monitor.ExitFlag && t->interval() > 0) {
        t->start();
        if (timer == MonitorTimer::Read) Trace("poll timer armed");
    }
}

bool TFrmMain::Enabled(MonitorTimer timer) const
{
    // While an error box is open the poll timer counts as off, even if it will be armed again
    // afterwards.
    return (timer == MonitorTimer::Read ? TmrRead : TmrApp)->isActive();
}

void TFrmMain::StartWatch(int ms)
{
    // Starting a running watch begins it anew with the new time, so one watch runs at once.
    TmrWatch->start(ms);
}

void TFrmMain::StopWatch()
{
    TmrWatch->stop();
}
