/*
 * Tests the settings window and the routines that save its edits, with no portal or network behind
 * them: logins are scripted, and the geocoder, auto start and page opening are lambdas that record
 * their calls. A window test adds accounts to the store, opens the window on a tab, works its
 * controls and then checks the settings file, the message boxes and the recorded calls. Accounts
 * have to be added before the window opens, because it edits rows of its own and writes them back
 * on OK. SaveEnvSettings and SaveAccountRows are also called directly, without a window.
 */
#include "sms/env.h"

#include "controls/AlignEdit.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "controls/StatusBar.h"
#include "core/data.h"
#include "fakes/file_bytes.h"
#include "fakes/find_child.h"
#include "fakes/manual_step_clock.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "sms/smsobj.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>

using fakes::child;
using fakes::fileBytes;

namespace {

// A portal whose logins the test answers.
class ScriptedPortal : public PortalDriver {
public:
    ScriptedPortal(SmsDriverEnv &env, int provider) : PortalDriver(env) { ProviderIndex = provider; }
    // Records the login and leaves it hanging in LoggingIn. The test ends it with reportCount or
    // fail, so it can look at the window while a login is under way.
    void Login(const std::string &userId, const std::string &password) override
    {
        UserId = userId;
        UserPasswd = password;
        State = SmsState::LoggingIn;
        logins.push_back(userId);
    }
    void Disconnect() override
    {
        // Counts the call and still lets the base class do its work, so the driver's state changes
        // as it does for other portal drivers.
        ++disconnects;
        PortalDriver::Disconnect();
    }
    void reportCount(int n)
    {
        // Count and state are set before the event is fired, so a handler that looks at the driver
        // sees the finished login.
        iAvailable = n;
        State = SmsState::Ready;
        fireAlarm(n);
    }
    void fail(const std::string &text) { fireError(text); }

    std::vector<std::string> logins;
    int disconnects = 0;
};

// Gives each test its own home and config directory, a store with scripted drivers for the kinds
// 0, 1 and 2, and a window that is built only when open is called.
class Env : public ::testing::Test {
protected:
    // The old XDG_CONFIG_HOME is taken in the initialiser list, before the body overwrites it.
    // Whether it was set at all is kept apart, because an unset variable and an empty one read the
    // same through qgetenv.
    Env() : env{browser::Registry::instance(), steps, {}}, hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
            oldConfig_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        MessageBox::reset();
        previousHandler_ = dialogs::setUnansweredHandler([](const std::string &) {});
        store.SKTDriver = std::make_unique<ScriptedPortal>(env, 0);
        store.KTDriver = std::make_unique<TSMSObj>();
        store.KTMobileDriver = std::make_unique<ScriptedPortal>(env, 1);
        store.ChollianDriver = std::make_unique<ScriptedPortal>(env, 2);
        parts.SetAutoStart = [this](bool on) {
            autoStart.push_back(on);
            return true;
        };
        // Finds any address, with fixed results that are easy to recognise in the file. Note that
        // y comes before x.
        parts.Geocode = [this](const std::string &address, std::string &lng, std::string &lat, std::string &y,
                               std::string &x) {
            geocoded.push_back(address);
            lng = "127.1";
            lat = "37.2";
            y = "1100000";
            x = "500000";
            return true;
        };
        parts.OpenPage = [this](const std::string &url) { opened.push_back(url); };
        parts.Clock = &steps;
    }
    ~Env() override
    {
        // The window goes first, while the drivers whose events it gives up still exist.
        window.reset();
        MessageBox::reset();
        dialogs::setUnansweredHandler(previousHandler_);
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", oldConfig_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // The cast holds for the kinds 0 to 2, whose drivers the constructor creates as
    // ScriptedPortal. KTDriver is a plain TSMSObj and must not be reached this way.
    ScriptedPortal &portal(int kind) { return static_cast<ScriptedPortal &>(*store.SmsObjectOfType(kind)); }
    void addAccount(int kind, const std::string &id, const std::string &pw)
    {
        auto a = std::make_unique<TSMSAccount>();
        a->Kind = kind;
        a->UserId = id;
        a->Password = pw;
        a->Driver = store.SmsObjectOfType(kind);
        store.SmsAccountList.push_back(std::move(a));
    }
    TFrmEnv &open(int tab = 0)
    {
        // The assignment builds the new window before it destroys the old one. Tests that open a
        // second window therefore call window.reset() first, so that two are not alive on the same
        // drivers.
        window = std::make_unique<TFrmEnv>(store, send, parts);
        window->SelectTab(tab);
        return *window;
    }
    THyperGrid &grid() { return *child<THyperGrid>(*window, "HygSMS"); }
    // Types into a cell through its editor, as the user does.
    void editCell(int col, int row, const QString &text)
    {
        THyperGrid &g = grid();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(g.SetCurrentCell(col, row)) << col << "," << row;
        if (!g.EditorMode())
            g.SetEditorMode(true);
        // Editors of cells left behind go first, so that only the open one is found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Column 1 is edited with the portal list, the other columns with a line edit.
        if (col == 1) {
            auto *combo = g.viewport()->findChild<QComboBox *>("CbServer");
            ASSERT_NE(combo, nullptr);
            const int i = combo->findText(text);
            ASSERT_GE(i, 0);
            combo->setCurrentIndex(i);
            // Qt sends activated only when a user picks an entry, not from setCurrentIndex, so the
            // signal is sent by hand.
            emit combo->activated(i);
        } else {
            QLineEdit *edit = nullptr;
            // Takes a visible edit if there is one and otherwise the first. The fallback is needed
            // because many tests do not show the window, and then no child counts as visible.
            for (QLineEdit *e : g.viewport()->findChildren<QLineEdit *>())
                if (e->isVisible() || !edit)
                    edit = e;
            ASSERT_NE(edit, nullptr);
            edit->setText(text);
        }
        // Leaving editor mode is what carries the text over into the account row.
        g.SetEditorMode(false);
    }
    void clickOk() { child<QToolButton>(*window, "BtnOk")->click(); }
    // The settings as the next start reads them.
    TDataStore reload()
    {
        TDataStore fresh;
        LoadEnvironment(fresh);
        return fresh;
    }
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> out;
        for (const auto &s : MessageBox::shown())
            out.push_back(s.text);
        return out;
    }
    void clickCell(int col, int row)
    {
        THyperGrid &g = grid();
        // An item's rectangle can only be asked for when the cell has an item, so an empty one is
        // put into a cell without. The row is shifted by one for the header: grid row 1 is item
        // row 0.
        const QRect r = g.visualItemRect(g.item(row - 1, col) ? g.item(row - 1, col) : [&] {
            g.setItem(row - 1, col, new QTableWidgetItem);
            return g.item(row - 1, col);
        }());
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, r.center());
    }

    QTemporaryDir config_;
    TempHome home;
    fakes::ManualStepClock steps;
    // Declared after steps, which it is built from, and before store, so that it outlives the
    // drivers created with it.
    SmsDriverEnv env;
    TDataStore store;
    SmsSendState send;
    TFrmEnv::Parts parts;
    std::unique_ptr<TFrmEnv> window;
    std::vector<bool> autoStart;
    std::vector<std::string> geocoded;
    std::vector<std::string> opened;

private:
    bool hadConfig_;
    QByteArray oldConfig_;
    dialogs::UnansweredHandler previousHandler_;
};

} // namespace

TEST_F(Env, OkWritesWhatTheNextStartReadsWithPersonalValuesEnciphered)
{
    ASSERT_TRUE(home.ok());
    // The interval has a lower bound of 2, which also replaces text that is no number: "1", "abc"
    // and "" give 2, "7" stays 7. A Google id without a domain gets @gmail.com, one with a domain
    // is kept, and an empty id stays empty.
    const struct {
        const char *period;
        int interval;
        const char *googleId;
        const char *storedId;
    } cases[] = {
        {"1", 2, "kim", "kim@gmail.com"},
        {"abc", 2, "kim@gmail.com", "kim@gmail.com"},
        {"", 2, "kim@corp.kr", "kim@corp.kr"},
        {"7", 7, "", ""},
    };
    for (const auto &c : cases) {
        open(2);
        child<TPhoneEdit>(*window, "EdCell")->setText("010-1234-5678");
        child<TPhoneEdit>(*window, "EdMyPhone")->setText("02-987-6543");
        child<TAlignEdit>(*window, "EdPeriod")->SetText(QString::fromUtf8(c.period));
        child<QLineEdit>(*window, "EdGoogle")->setText(QString::fromUtf8(c.googleId));
        child<QLineEdit>(*window, "EdGooglePw")->setText("s3cret-pw");
        child<QCheckBox>(*window, "ChkSound")->setChecked(false);
        // This box is stored as AutoExe and is also handed to SetAutoStart.
        child<QCheckBox>(*window, "ChkWindow")->setChecked(true);
        clickOk();
        EXPECT_EQ(window->result(), QDialog::Accepted);
        window.reset();

        const TDataStore read = reload();
        EXPECT_EQ(read.Settings.Interval, c.interval) << c.period;
        EXPECT_EQ(read.Settings.GoogleId, c.storedId) << c.googleId;
        EXPECT_EQ(read.Settings.GooglePw, "s3cret-pw");
        // Phone numbers are stored as digits only: 010-1234-5678 becomes 01012345678.
        EXPECT_EQ(read.Settings.CellPhone, "01012345678");
        EXPECT_EQ(read.Settings.MyPhone, "029876543");
        EXPECT_FALSE(read.Settings.AlarmSound);
        EXPECT_TRUE(read.Settings.AutoExe);
        const std::string bytes = fileBytes(home.file(SettingsFile));
        // The raw file is searched for parts of the numbers too, so a number that was only split
        // or formatted would also be noticed.
        for (const char *plain : {"s3cret-pw", "01012345678", "1234", "9876543", "kim"})
            EXPECT_EQ(bytes.find(plain), std::string::npos) << plain;
    }
    // One call for each OK: four rounds, four times true.
    EXPECT_EQ(autoStart, std::vector<bool>(4, true));
}

TEST_F(Env, CloseAfterEditsLeavesTheFileAndTheAccountsAsTheyWere)
{
    addAccount(0, "sk-id", "sk-pw");
    open(0);
    child<TPhoneEdit>(*window, "EdCell")->setText("010-1111-2222");
    clickOk();
    window.reset();
    const std::string before = fileBytes(home.file(SettingsFile));
    // fileBytes gives this text for a file that is not there. Without this check, two missing
    // files would compare as equal further down.
    ASSERT_NE(before, "<missing>");

    open(1);
    child<TPhoneEdit>(*window, "EdCell")->setText("010-3333-4444");
    child<QLineEdit>(*window, "EdAddress")->setText("부산 해운대구");
    child<QCheckBox>(*window, "ChkAutoLock")->setChecked(false);
    editCell(2, 1, "changed-id");
    child<QToolButton>(*window, "BtnAdd")->click();
    editCell(1, 2, "천리안");
    // The edits before this line cover a setting, a check box, an existing account and a new one,
    // so each kind has to be dropped by closing.
    window->reject();
    window.reset();

    EXPECT_EQ(fileBytes(home.file(SettingsFile)), before);
    ASSERT_EQ(store.SmsAccountList.size(), 1u);
    EXPECT_EQ(store.SmsAccountList[0]->UserId.str(), "sk-id");
    EXPECT_EQ(store.Settings.CellPhone, "01011112222");
    // The single entry is from the first OK; closing the second window must not touch auto start.
    EXPECT_EQ(autoStart, std::vector<bool>{false});
}

TEST_F(Env, NewRowsBecomeAccountsOnePerPortalAndOnlyCompleteOnesAreStored)
{
    addAccount(2, "chol", "chol-pw");
    open(1);
    // A second Chollian account is refused and its row emptied.
    child<QToolButton>(*window, "BtnAdd")->click();
    // The id is typed before the portal is chosen. A new row becomes an account when its portal is
    // picked, and that is the moment a duplicate is refused.
    editCell(2, 2, "other");
    editCell(1, 2, "천리안");
    EXPECT_EQ(window->AccountRows().size(), 1u);
    // The header and the one Chollian row: the refused row is gone.
    EXPECT_EQ(grid().RowCount(), 2);
    child<QToolButton>(*window, "BtnAdd")->click();
    EXPECT_EQ(grid().CellText(2, 2), "");

    // SK with id and password; KT with an id only.
    editCell(2, 2, "sk-id");
    // What was typed earlier is kept by the row and goes into the account once the portal is
    // chosen, as the password check below shows.
    editCell(3, 2, "sk-pw");
    editCell(1, 2, "SK 텔레콤");
    child<QToolButton>(*window, "BtnAdd")->click();
    editCell(2, 3, "kt-id");
    editCell(1, 3, "KT 올레 모바일");
    ASSERT_EQ(window->AccountRows().size(), 3u);
    EXPECT_EQ(window->AccountRows()[1].Account.Driver, store.SKTDriver.get());
    EXPECT_EQ(window->AccountRows()[1].Account.Password.str(), "sk-pw");
    // The mask is eight stars for a five-character password, so it does not give the length away.
    EXPECT_EQ(grid().CellText(3, 2), "********");

    // An existing row switched to a portal another row has stays as it was.
    editCell(1, 3, "SK 텔레콤");
    EXPECT_EQ(window->AccountRows()[2].Account.Kind, 1);
    EXPECT_EQ(grid().CellText(1, 3), "KT 올레 모바일");

    // The KT account has no password, so OK tells about it in a box, which needs its answer ready.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    clickOk();
    EXPECT_EQ(boxes(), std::vector<std::string>{"'KT 올레 모바일' 계정(kt-id)은 비밀번호가 없어 저장하지 않습니다."});

    IniFile ini(SettingsFile);
    // Three rows, two complete ones. The stored accounts are numbered without a gap, each as kind,
    // id and password joined by a bar.
    EXPECT_EQ(ini.readInteger("SMS", "Count", -1), 2);
    EXPECT_EQ(store.DecryptOrEmpty(ini.readString("SMS", "Account0", "")), "2|chol|chol-pw");
    EXPECT_EQ(store.DecryptOrEmpty(ini.readString("SMS", "Account1", "")), "0|sk-id|sk-pw");
    ASSERT_EQ(store.SmsAccountList.size(), 2u);
    EXPECT_EQ(store.SmsAccountList[1]->Driver, store.SKTDriver.get());
}

TEST_F(Env, ThePasswordIsEditedMaskedAndAnyTypedTextIsThePassword)
{
    addAccount(0, "id", "old-pw");
    open(1);
    EXPECT_EQ(grid().CellText(3, 1), "********");
    THyperGrid &g = grid();
    ASSERT_TRUE(g.SetCurrentCell(3, 1));
    if (!g.EditorMode())
        g.SetEditorMode(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *editor = g.viewport()->findChild<QLineEdit *>("EdCellPassword");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    // The cell holds only the mask, so the editor has to be filled from the account row; taking
    // the cell's text would save the stars as the password.
    EXPECT_EQ(editor->text(), "old-pw");
    // A star inside the text checks that typed input is not mistaken for the mask.
    editor->setText("a*b");
    g.SetEditorMode(false);
    EXPECT_EQ(window->AccountRows()[0].Account.Password.str(), "a*b");
    EXPECT_EQ(grid().CellText(3, 1), "********");
    // The cell never holds the password itself.
    for (int c = 0; c < g.ColCount(); ++c)
        EXPECT_NE(g.CellText(c, 1), "a*b") << c;

    clickOk();
    EXPECT_EQ(store.DecryptOrEmpty(IniFile(SettingsFile).readString("SMS", "Account0", "")), "0|id|a*b");
}

TEST_F(Env, AMobileNumberOfTheWrongLengthKeepsTheFocus)
{
    open(0);
    window->show();
    window->activateWindow();
    // Focus is only given inside an active window, so the checks below would fail without this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *cell = child<TPhoneEdit>(*window, "EdCell");
    auto *other = child<TPhoneEdit>(*window, "EdMyPhone");
    // An empty number is accepted. 0212345678 has ten digits and 01012 has five, and both are
    // refused.
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"", true}, {"010-1234-5678", true}, {"0212345678", false}, {"01012", false}};
    for (const auto &c : cases) {
        MessageBox::reset();
        cell->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), cell);
        cell->setText(QString::fromUtf8(c.text));
        // An answer is scripted only where a box is expected; the check below wants no box at all
        // for the accepted numbers.
        if (!c.ok)
            MessageBox::setNextAnswer(MessageBox::Button::Ok);
        // The length is checked when the field loses the focus, so moving on to the other field is
        // what starts it.
        other->setFocus();
        QApplication::processEvents();
        if (c.ok) {
            EXPECT_TRUE(MessageBox::shown().empty()) << c.text;
            EXPECT_EQ(QApplication::focusWidget(), other) << c.text;
        } else {
            ASSERT_EQ(MessageBox::shown().size(), 1u) << c.text;
            EXPECT_EQ(MessageBox::shown()[0].text, "전화 번호 길이 오류입니다.");
            EXPECT_EQ(MessageBox::shown()[0].caption, "환경설정");
            EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);
            EXPECT_EQ(QApplication::focusWidget(), cell) << c.text;
        }
    }
    window->hide();
}

TEST_F(Env, TabsShowTheirPanelAndAnEmptyGridOffersNoDelete)
{
    open(2);
    // The window is not shown in this test, so isVisible would be false for all panels;
    // isVisibleTo asks as if the window were shown.
    EXPECT_TRUE(child<QWidget>(*window, "PnlPortal")->isVisibleTo(window.get()));
    EXPECT_FALSE(child<QWidget>(*window, "PnlMyInfo")->isVisibleTo(window.get()));
    EXPECT_FALSE(child<QWidget>(*window, "PnlSMS")->isVisibleTo(window.get()));
    window->SelectTab(1);
    EXPECT_TRUE(child<QWidget>(*window, "PnlSMS")->isVisibleTo(window.get()));
    // With no accounts the grid still has a blank row under its header, so the delete button has
    // to go by the accounts and not by the row count.
    EXPECT_EQ(grid().RowCount(), 2);
    EXPECT_FALSE(child<QToolButton>(*window, "BtnDel")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(*window, "CheckAll")->isEnabled());
}

TEST_F(Env, ConnectingFromTheGridShowsTheCountAndOneLoginRunsAtATime)
{
    addAccount(0, "sk-id", "sk-pw");
    addAccount(2, "chol", "chol-pw");
    portal(2).iAvailable = 5;
    // The send routine is given a driver of another portal, to show that a connect from the grid
    // ends its connection as well.
    send.CurrentSmsDriver = &portal(2);
    open(1);
    clickCell(5, 1);
    EXPECT_EQ(portal(0).logins, std::vector<std::string>{"sk-id"});
    EXPECT_TRUE(window->ConnectBusy());
    EXPECT_TRUE(window->AccountRows()[0].Connecting);
    EXPECT_EQ(grid().CellText(4, 1), "0");
    // The send routine's connection ended first.
    EXPECT_EQ(send.CurrentSmsDriver, nullptr);
    EXPECT_EQ(portal(2).disconnects, 1);

    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    clickCell(5, 2);
    EXPECT_EQ(boxes(), std::vector<std::string>{"현재 'SK 텔레콤' 사이트 접속중입니다.\r\n잠시후 접속시도해주시기 바랍니다."});
    // The refused click did not reach the second driver, nor was it queued for later.
    EXPECT_TRUE(portal(2).logins.empty());

    // Set to 0 so that the total below is the SK count alone, 47.
    portal(2).iAvailable = 0;
    // The driver's event calls the window directly, so the results can be checked at once, without
    // waiting.
    portal(0).reportCount(47);
    EXPECT_FALSE(window->ConnectBusy());
    EXPECT_EQ(window->AccountRows()[0].Account.State, 1);
    EXPECT_FALSE(window->AccountRows()[0].Connecting);
    EXPECT_EQ(grid().CellText(4, 1), "47");
    EXPECT_EQ(child<TStatusBar>(*window, "StatusBar")->PanelText(0), "전체 남은 문자: 47");
    // An empty status text clears the bar, except while it tells of a finished connection.
    const struct {
        const char *text;
        const char *shown;
    } statuses[] = {{"", ""}, {"무료 문자 접속 완료", "무료 문자 접속 완료"}, {"", "무료 문자 접속 완료"}, {"접속중", "접속중"}};
    for (const auto &st : statuses) {
        window->AccountStatus(&portal(0), st.text);
        EXPECT_EQ(child<TStatusBar>(*window, "StatusBar")->PanelText(0), QString::fromUtf8(st.shown)) << st.text;
    }

    // A failed login is told, and the next one may start.
    MessageBox::reset();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    clickCell(5, 2);
    ASSERT_EQ(portal(2).logins, std::vector<std::string>{"chol"});
    // The error opens its box within this call, which is why the answer was set before.
    portal(2).fail("로그인 실패");
    EXPECT_EQ(boxes(), std::vector<std::string>{"로그인 실패"});
    EXPECT_FALSE(window->ConnectBusy());
    EXPECT_FALSE(window->AccountRows()[1].Connecting);
    EXPECT_EQ(child<TStatusBar>(*window, "StatusBar")->PanelText(0), "로그인 실패");

    // Column 6 opens the portal's own page, here through the recording OpenPage lambda.
    clickCell(6, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], store.HostUrl("SktPortal") + "/normal.do?serviceId=SDUMMY1000&viewId=V_MINS0099&SiteCd=est");

    // The window gives the events up when it goes.
    window.reset();
    // The drivers belong to the store and outlive the window. A handler left on them would call
    // into a destroyed window at the next event.
    EXPECT_FALSE(portal(0).OnAlarm);
    EXPECT_FALSE(portal(0).OnError);
}

TEST_F(Env, DeleteAsksAndDisconnectsReorderingChangesTheStoredOrder)
{
    addAccount(0, "sk-id", "sk-pw");
    addAccount(1, "kt-id", "kt-pw");
    addAccount(2, "chol", "chol-pw");
    open(1);
    window->show();
    THyperGrid &g = grid();
    // Drag row 3 onto row 1.
    const QRect r3 = g.visualRect(g.model()->index(2, 2));
    const QRect r1 = g.visualRect(g.model()->index(0, 2));
    QTest::mousePress(g.viewport(), Qt::LeftButton, {}, r3.center());
    // A short move first, so that the drag has begun before the pointer jumps to row 1.
    QTest::mouseMove(g.viewport(), r3.center() - QPoint(0, 10));
    QTest::mouseMove(g.viewport(), r1.center());
    QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, r1.center());
    ASSERT_EQ(window->AccountRows().size(), 3u);
    // Rows 1 and 3 changed places, giving chol, kt-id, sk-id. Inserting the dragged row would have
    // left kt-id at the end instead.
    EXPECT_EQ(window->AccountRows()[0].Account.UserId.str(), "chol");
    EXPECT_EQ(window->AccountRows()[2].Account.UserId.str(), "sk-id");

    // Delete the KT row: asked by name, only Yes deletes.
    g.OnFixedCellClick(0, 2);
    MessageBox::setNextAnswer(MessageBox::Button::No);
    child<QToolButton>(*window, "BtnDel")->click();
    EXPECT_EQ(window->AccountRows().size(), 3u);
    EXPECT_EQ(g.Objects(0, 2), nullptr); // marks cleared in every case
    // The refused deletion cleared the mark, so the row has to be marked again.
    g.OnFixedCellClick(0, 2);
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    child<QToolButton>(*window, "BtnDel")->click();
    EXPECT_EQ(boxes().back(), "'KT 올레 모바일 계정'을 삭제하시겠습니까?");
    ASSERT_EQ(window->AccountRows().size(), 2u);
    // Deleting an account also ends the connection of its driver.
    EXPECT_EQ(portal(1).disconnects, 1);

    auto *all = child<QCheckBox>(*window, "CheckAll");
    all->click();
    // A row's mark is kept as the object of its column 0 cell: not null means marked.
    EXPECT_NE(g.Objects(0, 1), nullptr);
    g.OnFixedCellClick(0, 1); // unchecking one row unchecks "all"
    EXPECT_FALSE(all->isChecked());
    // Marks the row again, so that both remaining rows are marked and the question names their
    // number instead of one account.
    g.OnFixedCellClick(0, 1);
    MessageBox::setNextAnswer(MessageBox::Button::Cancel);
    child<QToolButton>(*window, "BtnDel")->click();
    EXPECT_EQ(boxes().back(), "'2개 계정'을 삭제하시겠습니까?");

    clickOk();
    IniFile ini(SettingsFile);
    // Both accounts are still there, as Cancel deleted nothing, and they are written in the
    // dragged order.
    EXPECT_EQ(store.DecryptOrEmpty(ini.readString("SMS", "Account0", "")), "2|chol|chol-pw");
    EXPECT_EQ(store.DecryptOrEmpty(ini.readString("SMS", "Account1", "")), "0|sk-id|sk-pw");
    window->hide();
}

TEST_F(Env, EnterInTheGridEditorMovesOnAndNeverConfirms)
{
    addAccount(0, "sk-id", "sk-pw");
    addAccount(2, "chol", "chol-pw");
    open(1);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    THyperGrid &g = grid();
    ASSERT_TRUE(g.SetCurrentCell(2, 1));
    if (!g.EditorMode())
        g.SetEditorMode(true);
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(g.isAncestorOf(editor));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(window->isHidden());
    EXPECT_EQ(window->result(), 0);
    // Return in column 2 of row 1 went on to the first editable column of the next row.
    EXPECT_EQ(g.Row(), 2);
    EXPECT_EQ(g.Col(), 1);
    // Sent to the grid itself this time, as Return must not reach the dialog's OK from there
    // either.
    QTest::keyClick(&g, Qt::Key_Return);
    EXPECT_EQ(g.Col(), 2);
    EXPECT_EQ(window->result(), 0);
    // The button's shortcut confirms.
    // (The button shows its press before it clicks.)
    QTest::keyClick(window.get(), Qt::Key_O, Qt::AltModifier);
    EXPECT_TRUE(fakes::waitUntil([&] { return window->result() == QDialog::Accepted; }, "OK by Alt+O"));
}

TEST(EnvSave, TheAddressIsLookedUpWhenNewOrChangedAndClearedWhenEmptied)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    TDataStore store;
    store.Settings.MyAddress = "서울 중구 세종대로 110";
    store.Settings.MyLongitude = "126.97";
    store.Settings.MyLatitude = "37.56";
    store.Settings.MyX = "1";
    store.Settings.MyY = "2";
    std::vector<std::string> asked;
    // Switched off further down to play an address that cannot be found.
    bool finds = true;
    const EnvGeocoder geocode = [&](const std::string &a, std::string &lng, std::string &lat, std::string &y,
                                    std::string &x) {
        asked.push_back(a);
        if (!finds)
            return false;
        lng = "129.1";
        lat = "35.1";
        y = "Y9";
        x = "X9";
        return true;
    };
    IniFile ini(SettingsFile);
    TEnvEdits edits;
    auto stored = [&] {
        TDataStore read;
        LoadEnvironment(read);
        const TSettings &s = read.Settings;
        // Lists X before Y, the other way round from the geocoder's arguments, so a mix-up of the
        // two would show.
        return s.MyAddress + "|" + s.MyLongitude + "|" + s.MyLatitude + "|" + s.MyX + "|" + s.MyY;
    };

    edits.Address = "서울 중구 세종대로 110";
    ASSERT_TRUE(SaveEnvSettings(store, ini, edits, std::nullopt, geocode));
    // The text equals the stored address, so the old coordinates are kept and nobody is asked.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(stored(), "서울 중구 세종대로 110|126.97|37.56|1|2");

    edits.Address = "부산 해운대구 우동 1";
    ASSERT_TRUE(SaveEnvSettings(store, ini, edits, std::nullopt, geocode));
    EXPECT_EQ(asked, std::vector<std::string>{"부산 해운대구 우동 1"});
    EXPECT_EQ(stored(), "부산 해운대구 우동 1|129.1|35.1|X9|Y9");

    // What the map lookup found for this very text is taken as it is.
    edits.Address = "대전 중구 1";
    // The fields are address, longitude, latitude, X and Y; here X does come before Y.
    const TLocatedAddress located{"대전 중구 1", "127.4", "36.3", "X3", "Y3"};
    ASSERT_TRUE(SaveEnvSettings(store, ini, edits, located, geocode));
    // Still the one lookup from the step before.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(stored(), "대전 중구 1|127.4|36.3|X3|Y3");

    // A new address that cannot be found keeps no coordinates of the old one.
    finds = false;
    edits.Address = "어딘가 모르는 곳";
    // The located position passed here belongs to the Daejeon text and must be ignored. The failed
    // lookup does not stop the save: the address is stored with four empty coordinates.
    ASSERT_TRUE(SaveEnvSettings(store, ini, edits, located, geocode));
    EXPECT_EQ(stored(), "어딘가 모르는 곳||||");

    edits.Address = "";
    edits.CellPhone = "";
    ASSERT_TRUE(SaveEnvSettings(store, ini, edits, std::nullopt, geocode));
    EXPECT_EQ(stored(), "||||");
    EXPECT_EQ(store.Settings.CellPhone, "");
}

TEST_F(Env, AnAddressLosesItsFirstMetroSuffixAsItIsTyped)
{
    open(0);
    auto *address = child<QLineEdit>(*window, "EdAddress");
    auto *map = child<QToolButton>(*window, "BtnMap");
    address->clear();
    EXPECT_FALSE(map->isEnabled());
    // Typed one character at a time because the suffix is cut while the text changes: once 대구직할시
    // is complete it shrinks to 대구, and the rest is added behind it.
    for (const QChar c : QString::fromUtf8("대구직할시 중구"))
        address->insert(QString(c));
    EXPECT_EQ(address->text(), QString::fromUtf8("대구 중구"));
    EXPECT_TRUE(map->isEnabled());
}

TEST(EnvAccounts, SavingPointsTheCurrentAccountAtItsNewRecord)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    TDataStore store;
    store.SKTDriver = std::make_unique<TSMSObj>();
    store.ChollianDriver = std::make_unique<TSMSObj>();
    SmsSendState send;
    send.CurrentSmsDriver = store.ChollianDriver.get();
    std::vector<TAccountRow> rows(3);
    rows[0].Account.Kind = 0;
    rows[0].Account.UserId = "a";
    rows[0].Account.Password = "p";
    rows[1].Account.Kind = 2;
    rows[1].Account.UserId = "b";
    // The password contains the bar that also separates the stored fields. Reading "2|b|q|r" must
    // split only at the first two bars, which leaves "q|r".
    rows[1].Account.Password = "q|r";
    // This row has no password, so it is left out of the list and the file.
    rows[2].Account.Kind = 1;
    rows[2].Account.UserId = "c";
    for (auto &r : rows)
        r.Account.Driver = store.SmsObjectOfType(r.Account.Kind);
    IniFile ini(SettingsFile);
    ASSERT_TRUE(SaveAccountRows(store, send, ini, rows));
    ASSERT_EQ(store.SmsAccountList.size(), 2u);
    // Saving builds new account records, so a pointer to an old one would dangle. The current
    // account is found again by its driver, here the second record.
    EXPECT_EQ(send.CurrentAccount, store.SmsAccountList[1].get());
    TDataStore read;
    LoadEnvironment(read);
    ASSERT_EQ(read.SmsAccountList.size(), 2u);
    EXPECT_EQ(read.SmsAccountList[1]->Password.str(), "q|r");
}

TEST_F(Env, OkEndsTheSendRoutinesConnectionWhenItsAccountChanged)
{
    // An unchanged id keeps the connection, and a changed one ends it.
    const struct {
        const char *newId;
        bool ended;
    } cases[] = {{"sk-id", false}, {"other-id", true}};
    for (const auto &c : cases) {
        // The list still holds the account from the round before, and a second SK account must not
        // pile up.
        FreeListItems(store.SmsAccountList);
        addAccount(0, "sk-id", "sk-pw");
        store.SmsAccountList[0]->State = 1;
        // The driver remembers the login it was connected with, here the same as the account's
        // before the edit.
        portal(0).UserId = "sk-id";
        portal(0).UserPasswd = "sk-pw";
        portal(0).disconnects = 0;
        send.CurrentSmsDriver = &portal(0);
        send.CurrentAccount = store.SmsAccountList[0].get();
        open(1);
        editCell(2, 1, QString::fromUtf8(c.newId));
        clickOk();
        window.reset();
        ASSERT_EQ(store.SmsAccountList.size(), 1u) << c.newId;
        EXPECT_EQ(portal(0).disconnects, c.ended ? 1 : 0) << c.newId;
        EXPECT_EQ(send.CurrentSmsDriver, c.ended ? nullptr : &portal(0)) << c.newId;
        // Even without a change the account record is a new one after OK, so the pointer is
        // compared with the list's present entry.
        EXPECT_EQ(send.CurrentAccount, c.ended ? nullptr : store.SmsAccountList[0].get()) << c.newId;
        // State 1 goes along to the new record while the connection lives; after it ended the
        // state is 2.
        EXPECT_EQ(store.SmsAccountList[0]->State, c.ended ? 2 : 1) << c.newId;
    }
}

TEST_F(Env, EnterInAnEditMovesToTheNextControl)
{
    open(2);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *id = child<QLineEdit>(*window, "EdGoogle");
    id->setFocus();
    QApplication::processEvents();
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(*window, "EdGooglePw"));
    // The result is still 0: Return only moved the focus and did not press OK.
    EXPECT_EQ(window->result(), 0);
    window->hide();
}
