// The program's own wiring, as RunProgram builds it: its end comes through one routine, whoever
// asks for it.

#include "app/program.h"

#include "addressbook/addname.h"
#include "addressbook/address.h"
#include "addressbook/addresslist.h"

#include "controls/HyperGrid.h"
#include "controls/StatusBar.h"
#include "controls/uMDTabSet.h"
#include "calendar/plan.h"
#include "calendar/schedule.h"
#include "core/appstate.h"
#include "fakes/fake_google_calendar.h"
#include "fakes/find_child.h"
#include "fakes/recording_media_player.h"
#include "fakes/temp_home.h"
#include "monitor/main.h"
#include "monitor/mgrdaum.h"
#include "online/gcalops.h"
#include "online/navwindow.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "sms/senthistory.h"
#include "sms/smssend.h"
#include "sms/sms.h"
#include "controls/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace {

// Each test keeps its program in a local variable, so the program is gone before TearDown runs and
// before the state it refers to is destroyed.
class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        // Nothing to reach: the windows are made, no page is ever loaded.
        state_.Data.Install.HostOverrides = {{"GoogleSignIn", "http://127.0.0.1:9"}, {"DaumLogin", "http://127.0.0.1:9"},
                                             {"DaumApi", "http://127.0.0.1:9"}, {"Maker", ""}};
    }
    // The message box keeps its record and its prepared answers in static state, which would
    // otherwise leak into the next test.
    void TearDown() override { MessageBox::reset(); }

    // Without an argument the end routine stays empty and the program uses its real one, which
    // ends the application's loop. With one, the test is told of the end and the program stays
    // usable.
    std::unique_ptr<TProgram> makeProgram(std::function<void()> end = {})
    {
        ProgramOptions options;
        options.Player = std::make_unique<fakes::RecordingMediaPlayer>();
        // The player is passed on through this factory, so the main window becomes its owner.
        options.MakeMainWindow = [](TAppState &s, std::unique_ptr<MediaPlayer> player) {
            return std::make_unique<TFrmMain>(s, std::move(player)); // not shown: no first showing
        };
        options.EndProgram = std::move(end);
        return std::make_unique<TProgram>(state_, std::move(options));
    }

    // Runs the application's own event loop until the program ends it (its code), or gives up
    // after the bound (-99).
    static int runUntilEnded(const std::function<void()> &act)
    {
        // The guard is local, so it stops when this function returns and cannot end a later loop.
        QTimer guard;
        guard.setSingleShot(true);
        // The code differs from the 0 of a normal end, so a test can tell a timeout from the
        // program ending itself.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
        guard.start(10000);
        // The action is posted instead of called, because an exit requested before exec() has
        // started would have no effect and the loop would run on until the guard fires.
        QTimer::singleShot(0, act);
        return QCoreApplication::exec();
    }

    TempHome home_;
    TAppState state_;
};

TEST_F(ProgramEnd, ClosingTheConnectionWindowBeforeTheSignInsEndsTheRunningProgram)
{
    const auto program = makeProgram(); // the real end: the application's loop ends
    ASSERT_NE(program->ConnectionWindow(), nullptr);
    program->ConnectionWindow()->show();
    // The answer has to be ready before the click, as the question is asked while the click is
    // being handled.
    MessageBox::setNextAnswer(MessageBox::Button::Ok); // "구글연결이 안되면 ..."
    const int code = runUntilEnded([&] { program->ConnectionWindow()->BtnOk->click(); });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, NoGoogleQuitText);
    EXPECT_TRUE(state_.Monitor.ExitFlag == false) << "closing the window is no exit routine of the main window";
}

TEST_F(ProgramEnd, TheExitAndTheConnectionWindowEndThroughTheSameRoutine)
{
    int ended = 0;
    // This end routine just counts, so the same program can be asked to end twice and both ways
    // can be compared.
    const auto program = makeProgram([&] { ++ended; });
    program->ConnectionWindow()->show();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    program->ConnectionWindow()->BtnOk->click();
    EXPECT_EQ(ended, 1);

    program->MainWindow().findChild<QAction *>("MenuExit")->trigger();
    // The count goes from 1 to 2, so the menu entry reaches the routine that the connection window
    // reached, once and not twice.
    EXPECT_EQ(ended, 2);
    EXPECT_TRUE(state_.Monitor.ExitFlag);
}

TEST_F(ProgramEnd, StageZeroLoadsTheAddressBookAndItsWindowIsOffered)
{
    // The number is set before loading, because the owner's entry is made from the settings.
    state_.Data.Settings.CellPhone = "01012345678";
    const auto program = makeProgram([] {});
    // Making the program loads nothing by itself; the book fills with the explicit call below.
    EXPECT_TRUE(program->Book().PersonList.empty());
    program->MainWindow().LoadAddressBook(); // as stage 0 does
    ASSERT_FALSE(program->Book().PersonList.empty());
    EXPECT_EQ(program->Book().PersonList[0]->Id.str(), "me00000") << "the owner's entry";
    program->MainWindow().EnableMainControls(true);
    EXPECT_TRUE(program->MainWindow().findChild<QPushButton *>("BtnAddress")->isEnabled());
    EXPECT_TRUE(program->MainWindow().findChild<QPushButton *>("BtnSMS")->isEnabled());
}

TEST_F(ProgramEnd, TheSmsButtonOpensTheSmsWindowOverTheProgramsSendRoutine)
{
    state_.Data.Settings.CellPhone = "01012345678";
    const auto program = makeProgram([] {});
    TFrmMain &main = program->MainWindow();
    main.LoadAddressBook();
    main.EnableMainControls(true);
    // All four start as false and are set inside the window's callback, so a callback that does
    // not get that far fails the checks at the end.
    bool shown = false, forwarded = false, owner = false, settings = false;
    // The click further down does not return while the SMS window is open. The inspection is
    // therefore posted beforehand and runs in the window's own event loop.
    QTimer::singleShot(0, [&] {
        auto *window = qobject_cast<TFrmSMS *>(QApplication::activeModalWidget());
        if (!window) {
            ADD_FAILURE() << "the SMS window is not shown";
            return;
        }
        shown = true;
        // The routine's driver reports reach the open window.
        program->SmsSender().SmsAccountStatus(nullptr, "접속중");
        auto *bar = window->findChild<TStatusBar *>("StatusBar");
        forwarded = bar && bar->PanelText(1) == "접속중";
        // The address tab reads the program's address book.
        owner = window->ShownPersons().size() == 1 && window->ShownPersons()[0].Mobile == "01012345678";
        auto *configure = window->findChild<QPushButton *>("BtnConfigure");
        settings = configure && configure->isEnabled();
        // Closing the window ends its modal loop and lets the click in the test body return.
        window->reject();
    });
    main.findChild<QPushButton *>("BtnSMS")->click();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(forwarded);
    EXPECT_TRUE(owner);
    EXPECT_TRUE(settings) << "the settings window is offered";
    // Closed, it gets no more reports.
    program->SmsSender().SmsAccountStatus(nullptr, "");
}

TEST_F(ProgramEnd, ANamelessNumberOfTheSmsWindowBecomesAContactOfTheAddressBook)
{
    state_.Data.Settings.CellPhone = "01012345678";
    const auto program = makeProgram([] {});
    TFrmMain &main = program->MainWindow();
    main.LoadAddressBook();
    main.EnableMainControls(true);
    std::string id;
    // The message is recorded before the SMS window opens, so that the window lists it on its sent
    // tab. The empty name makes it a number without a contact.
    ASSERT_TRUE(AddHistoryEntry("", SentHistoryFolder, "01055556666", "안녕", *dt::encode({2024, 1, 15, 9, 0, 0, 0}),
                                "", id));

    // Typed into the contact editor once it opens over the SMS window.
    const auto nameIt = [](const char *name) {
        // The name is captured as a pointer and read later, which is fine for the string literals
        // passed here. The timer must be armed before the mouse click, since the click returns
        // only after the editor has closed.
        QTimer::singleShot(0, [name] {
            auto *editor = qobject_cast<TFrmAddName *>(QApplication::activeModalWidget());
            if (!editor) {
                ADD_FAILURE() << "the contact editor is not shown";
                return;
            }
            // Row 1 is the first row below the heading.
            editor->findChild<THyperGrid *>("HygMember")->SetCells(NameColName, 1, name);
            editor->findChild<QPushButton *>("BtnOk")->click();
        });
    };
    std::string sentName, recipientName;
    QTimer::singleShot(0, [&] {
        auto *window = qobject_cast<TFrmSMS *>(QApplication::activeModalWidget());
        if (!window) {
            ADD_FAILURE() << "the SMS window is not shown";
            return;
        }
        // The sent message's empty name (the window opens on its sent tab).
        auto *sent = window->findChild<THyperGrid *>("HygPhone");
        // Armed first, so that it fires in the contact editor which the next click opens.
        nameIt("이순신");
        // The model counts rows without the heading: its row 0 is row 1 in the CellText call
        // below. The cell's rectangle is in viewport coordinates, so the click goes to the
        // viewport and not to the grid.
        QTest::mouseClick(sent->viewport(), Qt::LeftButton, {}, sent->visualRect(sent->model()->index(0, 1)).center());
        // Read while the window is still open; by now the editor has closed and the new name
        // should stand in the cell.
        sentName = sent->CellText(1, 1);
        // A recipient nobody knows, by the name column of the recipient grid.
        window->AddRecipient({}, "01077778888");
        // The recipient grid has to be filled again, or there would be no cell for the click to
        // hit.
        window->RefreshRecipients();
        auto *recipients = window->findChild<THyperGrid *>("HygData");
        nameIt("장보고");
        QTest::mouseClick(recipients->viewport(), Qt::LeftButton, {},
                          recipients->visualRect(recipients->model()->index(0, 1)).center());
        // An empty list yields an empty name, which fails the comparison below instead of crashing
        // in the callback.
        recipientName = window->Recipients().empty() ? "" : window->Recipients()[0]->Name.str();
        window->reject();
    });
    main.findChild<QPushButton *>("BtnSMS")->click();
    EXPECT_EQ(sentName, "이순신");
    EXPECT_EQ(recipientName, "장보고");
    EXPECT_EQ(PersonNameOfPhone(program->Book().PersonList, "01055556666"), "이순신");
    // A second book loaded from the files shows that the contacts were written to disk, not merely
    // added to the program's list in memory.
    AddressBook files;
    ASSERT_TRUE(LoadAddressBook(files, state_.Data.Settings));
    EXPECT_EQ(PersonNameOfPhone(files.PersonList, "01055556666"), "이순신");
    EXPECT_EQ(PersonNameOfPhone(files.PersonList, "01077778888"), "장보고");
}

// A double click on a person of the address book opens the SMS window to that person, over the
// book, from the main window's book and from the SMS window's own; both books offer the Google
// Contacts exchange.
TEST_F(ProgramEnd, ADoubleClickInTheAddressBookWritesAnSmsToThatPerson)
{
    const auto program = makeProgram([] {});
    TFrmMain &main = program->MainWindow();
    main.LoadAddressBook();
    auto hong = std::make_unique<TPersonRec>();
    hong->Id = "me00002";
    hong->Name = "홍길동";
    hong->Mobile = "01012345678";
    // Added after the load, straight into the program's list, so the person exists in memory
    // without having been saved.
    program->Book().PersonList.push_back(std::move(hong));
    main.EnableMainControls(true);

    // The defaults are the failing values, so a step that is not reached shows up as a failed
    // expectation.
    struct Seen {
        bool googleOffered = false;
        std::string recipient;
        bool overTheBook = false;
        bool bookClosed = false;
    };
    // In the open book: double-clicks the person and looks at the SMS window that opens.
    const auto chooseInBook = [](Seen &seen) {
        // The callback keeps a reference to seen, so the variable must live until the windows have
        // closed; both callers pass locals that outlast the click. This timer fires in the address
        // book's loop and the one nested in it fires in the loop of the SMS window on top.
        QTimer::singleShot(0, [&seen] {
            auto *book = qobject_cast<TFrmAddress *>(QApplication::activeModalWidget());
            if (!book) {
                ADD_FAILURE() << "the address book is not shown";
                return;
            }
            seen.googleOffered = fakes::child<QPushButton>(*book, "BtnReadGoogle")->isEnabled();
            auto *grid = fakes::child<THyperGrid>(*book, "HygMember");
            // The search starts below the heading. For a missing person it stops at RowCount,
            // which the assertion turns into a failure before the row is used.
            int row = 1;
            while (row < grid->RowCount() && grid->CellText(ColName, row) != "홍길동") ++row;
            ASSERT_LT(row, grid->RowCount()) << "the person is not listed";
            // The book may be destroyed while the SMS window is open; a QPointer then becomes null
            // instead of dangling.
            QPointer<TFrmAddress> open(book);
            // Armed before the double click, because sending that event does not return until the
            // SMS window has closed.
            QTimer::singleShot(0, [&seen, open] {
                auto *sms = qobject_cast<TFrmSMS *>(QApplication::activeModalWidget());
                if (!sms) {
                    ADD_FAILURE() << "no SMS window";
                    // Some other modal window would keep its loop running and hang the test, so it
                    // is closed after the failure is noted.
                    if (QWidget *w = QApplication::activeModalWidget()) w->close();
                    return;
                }
                if (!sms->Recipients().empty()) seen.recipient = sms->Recipients()[0]->Number.str();
                // Being the parent is what places the SMS window over the book and not over the
                // main window.
                seen.overTheBook = open && sms->parentWidget() == open.data();
                sms->reject();
            });
            const QPoint at = grid->visualRect(grid->model()->index(row - 1, ColName)).center();
            // A real double click starts with a single one, so the cell is pressed first and the
            // double click event follows at the same point.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), grid->viewport()->mapToGlobal(QPointF(at)),
                            Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(grid->viewport(), &dbl);
            // By now the SMS window has closed. The book should have closed by itself after it;
            // whether it did is noted before the next line closes one left open, without which the
            // outer click would not return.
            seen.bookClosed = !open || !open->isVisible();
            if (open && open->isVisible()) open->reject();
        });
    };

    Seen fromMain;
    // Armed before the button is clicked, so it runs once the book is open.
    chooseInBook(fromMain);
    main.findChild<QPushButton *>("BtnAddress")->click();
    EXPECT_TRUE(fromMain.googleOffered);
    EXPECT_EQ(fromMain.recipient, "01012345678");
    EXPECT_TRUE(fromMain.overTheBook);
    EXPECT_TRUE(fromMain.bookClosed);

    Seen fromSms;
    // Three windows end up stacked here: the SMS window, its address book, and a second SMS window
    // over that book. Each is driven by a callback posted before the step that opens it.
    QTimer::singleShot(0, [&] {
        auto *sms = qobject_cast<TFrmSMS *>(QApplication::activeModalWidget());
        if (!sms) {
            ADD_FAILURE() << "the SMS window is not shown";
            return;
        }
        chooseInBook(fromSms);
        // The address book button is used from the address tab, so that tab is brought forward
        // first.
        fakes::child<TMDTabSet>(*sms, "MDTabSet")->SetTabIndex(0); // "주소록"
        fakes::child<QPushButton>(*sms, "BtnAddress")->click();
        // Reached once the book and the window over it have closed; it ends the outermost loop.
        sms->reject();
    });
    main.findChild<QPushButton *>("BtnSMS")->click();
    EXPECT_TRUE(fromSms.googleOffered) << "the SMS window's book offers the exchange too";
    EXPECT_EQ(fromSms.recipient, "01012345678");
    EXPECT_TRUE(fromSms.overTheBook);
    EXPECT_TRUE(fromSms.bookClosed);
}

TEST_F(ProgramEnd, TheAccountButtonOpensTheManagerAndItsOkReachesTheAccountList)
{
    state_.Data.DaumAccountList = {"alpha=pw1"};
    // The selection refers to an entry of the list, so the list is filled first.
    state_.Data.SelectDaumAccount(0);
    const auto program = makeProgram([] {});
    TFrmMain &main = program->MainWindow();
    main.EnableMainControls(true);
    auto *button = main.findChild<QPushButton *>("BtnId");
    ASSERT_TRUE(button->isEnabled());
    // The manager opens modally; the user adds an account and confirms.
    QTimer::singleShot(0, [] {
        auto *form = qobject_cast<TFrmMgrDaum *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        // The account goes straight into the window's working list instead of through its input
        // fields. The program's own list changes when OK is pressed.
        form->AccountLines.push_back("beta=pw2");
        form->findChild<QPushButton *>("BtnOk")->click();
    });
    button->click();
    // The new account comes after the existing one, and the order is part of the comparison.
    EXPECT_EQ(state_.Data.DaumAccountList, (std::vector<std::string>{"alpha=pw1", "beta=pw2"}));
    EXPECT_EQ(main.findChild<QComboBox *>("CbIdList")->count(), 2);
    EXPECT_TRUE(QFile::exists(DaumAccountFile));
}

TEST_F(ProgramEnd, TheMainWindowSendsThroughTheProgramsSendRoutine)
{
    // The driver must exist before the program is made, since the send routine takes over its
    // events, which the end of this test checks.
    state_.Data.SKTDriver = std::make_unique<TSMSObj>();
    const auto program = makeProgram([] {});
    TFrmMain &main = program->MainWindow();
    // Without a portal account the routine refuses, says so under the main window's caption and
    // opens the settings window on the portal accounts.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    bool settingsOnAccounts = false;
    // The prepared answer deals with the message, so the modal window this callback finds is the
    // settings window that follows it.
    QTimer::singleShot(0, [&] {
        auto *settings = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->objectName(), "TFrmEnv");
        // isVisibleTo asks whether the panel would show within its window, which depends on the
        // chosen page and not on the state of the windows around it.
        settingsOnAccounts = settings->findChild<QWidget *>("PnlSMS")->isVisibleTo(settings);
        settings->reject();
    });
    // Returns after the settings window has closed. The result is false, as nothing was sent.
    EXPECT_FALSE(main.SendPortalSms({"01012345678"}, "", "x"));
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].caption, "Mirellon");
    EXPECT_EQ(MessageBox::shown()[0].text, "등록된 무료문자 계정이 없어 문자를 전송할 수 없습니다.");
    EXPECT_FALSE(program->SmsSender().Pending());
    EXPECT_TRUE(settingsOnAccounts);
    // The settings window gave the driver's events up; they are the send routine's again.
    EXPECT_TRUE(state_.Data.SKTDriver->OnAlarm);
    EXPECT_TRUE(state_.Data.SKTDriver->OnError);
    main.EnableMainControls(true);
    EXPECT_TRUE(main.findChild<QPushButton *>("BtnConfigure")->isEnabled());

    // The routine's status texts land in panels 1 and 2 of the main window's status bar.
    program->SmsSender().SmsAccountStatus(nullptr, "접속중");
    // Panel 1 is written through the main window and panel 2 through the send routine's report
    // above, so the checks show that neither overwrites the other.
    main.SetStatusPanel(1, "[SK 텔레콤] 남은 문자: 7");
    auto *panel1 = main.findChild<QLabel *>("StatusPanel1");
    auto *panel2 = main.findChild<QLabel *>("StatusPanel2");
    ASSERT_TRUE(panel1 && panel2);
    EXPECT_EQ(panel1->text(), "[SK 텔레콤] 남은 문자: 7");
    EXPECT_EQ(panel2->text(), "접속중");
}

TEST_F(ProgramEnd, OkInTheSettingsWindowRefreshesTheOwnersEntryOfTheAddressBook)
{
    const auto program = makeProgram([] {});
    // ShowSettings runs the window modally, so the input is posted before the call.
    QTimer::singleShot(0, [&] {
        auto *settings = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(settings, nullptr);
        settings->findChild<QLineEdit *>("EdCell")->setText("010-2222-3333");
        settings->findChild<QToolButton *>("BtnOk")->click();
    });
    EXPECT_TRUE(program->ShowSettings(0));
    // The typed "010-2222-3333" is stored as digits alone, and the owner's entry takes over that
    // form.
    EXPECT_EQ(state_.Data.Settings.CellPhone, "01022223333");
    // The test does not load the book itself, so the owner's entry is there because of the OK.
    ASSERT_FALSE(program->Book().PersonList.empty());
    EXPECT_EQ(program->Book().PersonList[0]->Id.str(), "me00000");
    EXPECT_EQ(program->Book().PersonList[0]->Mobile.str(), "01022223333");
}

TEST_F(ProgramEnd, TheStatisticsWindowShowsTheHomeFoldersHistoryInTheOrderWritten)
{
    const auto program = makeProgram([] {});
    auto hong = std::make_unique<TPersonRec>();
    hong->Id = "me00002";
    hong->Name = "홍길동";
    hong->Mobile = "01012345678";
    program->Book().PersonList.push_back(std::move(hong));

    // Sent as the send routine records it, into the home folder; no message was ever received.
    std::string longText, id;
    // The text is 41 characters long and each takes three bytes in UTF-8, 123 bytes in all. The
    // list shows the first 40, so the cut must count characters; a cut at 40 bytes would split
    // one.
    for (int i = 0; i < 41; ++i) longText += "가";
    const auto at = [](int day, int hour) { return *dt::encode({2024, 1, day, hour, 0, 0, 0}); };
    ASSERT_TRUE(AddHistoryEntry("", SentHistoryFolder, "01012345678", longText, at(15, 9), "", id));
    ASSERT_TRUE(AddHistoryEntry("", SentHistoryFolder, "01012345678", "둘째\n문자", at(15, 11), "", id));
    // A message to another number, placed between the person's own, must not appear in the list.
    ASSERT_TRUE(AddHistoryEntry("", SentHistoryFolder, "01055556666", "남의 문자", at(16, 9), "", id));
    ASSERT_TRUE(AddHistoryEntry("", SentHistoryFolder, "01012345678", "셋째", at(17, 10), "", id));

    std::vector<std::string> rows, panels;
    QTimer::singleShot(0, [&] {
        auto *window = qobject_cast<TFrmGraph *>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        auto *sent = window->findChild<THyperGrid *>("HygSent");
        // Column 1 holds the time and column 2 the text, and the rows start below the heading.
        for (int row = 1; row < sent->RowCount(); ++row) rows.push_back(sent->CellText(1, row) + " " + sent->CellText(2, row));
        auto *status = window->findChild<TStatusBar *>("StatusBar");
        for (int i = 0; i < 3; ++i) panels.push_back(status->PanelText(i).toStdString());
        // Row 2 is the second message, the one with a line break, so the copied text also shows
        // how the break is handed back.
        ASSERT_TRUE(sent->SetRow(2));
        // Taking a message also closes the window, which lets the call below return true.
        window->findChild<QPushButton *>("BtnSentCopy")->click();
    });
    std::string name, phone, text;
    EXPECT_TRUE(program->ShowContactStatistics(&program->MainWindow(), "me00002", name, phone, text));
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "가";
    // The line break stored as \n is shown as \r\n, and the rows keep the order in which the
    // messages were recorded.
    EXPECT_EQ(rows, (std::vector<std::string>{"2024.01.15 09:00:00 " + forty, "2024.01.15 11:00:00 둘째\r\n문자",
                                              "2024.01.17 10:00:00 셋째"}));
    // The person's messages were sent at 9, 11 and 10 o'clock, and (9 + 11 + 10) / 3 gives 10:00.
    // The other number's message, also at 9, would pull the average below that if it were counted.
    EXPECT_EQ(panels, (std::vector<std::string>{"문자평균", "받은문자: 없음", "보낸문자: 오전 10:00"}));
    EXPECT_EQ(name, "홍길동");
    EXPECT_EQ(phone, "01012345678");
    EXPECT_EQ(text, "둘째\r\n문자");

    // Closed without taking a message: nothing comes back.
    QTimer::singleShot(0, [] {
        if (QWidget *window = QApplication::activeModalWidget()) window->close();
    });
    // Cleared first, so a name left over from the first call cannot be taken for one set by the
    // second.
    name.clear();
    EXPECT_FALSE(program->ShowContactStatistics(&program->MainWindow(), "me00002", name, phone, text));
    EXPECT_EQ(name, "");
}

// The local schedule as the program wires it: an entry added in the schedule window's editor with
// the alarm SMS books its reminder event in the user's Google calendar, and deleting the entry
// deletes that event when the program ends.
class ProgramSchedule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        // Whether TZ was set is kept apart from its value, because a variable set to nothing is
        // not the same as an unset one and TearDown has to bring back the right state.
        hadZone_ = qEnvironmentVariableIsSet("TZ");
        oldZone_ = qgetenv("TZ");
        qputenv("TZ", "Asia/Seoul");
        // The C library reads the zone again here; changing the variable alone may not reach time
        // functions that have already run.
        tzset();
        clock_.set(*dt::encode({2026, 3, 4, 9, 0, 0, 0}));
        // The clock is handed over by address, so TearDown must take it back before the fixture's
        // member is destroyed.
        dt::setClock(&clock_);
        state_.Data.Install.HostOverrides = {{"GoogleSignIn", "http://127.0.0.1:9"}, {"DaumLogin", "http://127.0.0.1:9"},
                                             {"DaumApi", "http://127.0.0.1:9"}, {"GoogleApi", google_.baseUrl()},
                                             {"Maker", ""}};
        state_.Data.Settings.GoogleId = "me@gmail.com";
        state_.Data.Settings.AlarmInfo = true;
        state_.Google.Code = "4/code";
        state_.Google.AccessToken = google_.accessToken();
        state_.Google.RefreshToken = "refresh";
        // The expiry is reckoned from the manual clock, not from the real time. As that clock
        // stands still, the token stays an hour from its end throughout the test.
        state_.Google.Expiry = dt::addMinutes(clock_.now(), 60);
    }
    void TearDown() override
    {
        // The program goes first, while the clock, the zone and the fake it works with are still
        // in place.
        program_.reset();
        dt::setClock(nullptr);
        if (hadZone_) qputenv("TZ", oldZone_);
        else qunsetenv("TZ");
        tzset();
        MessageBox::reset();
    }

    // The fixture owns the program, so the reference holds until TearDown; a second call would
    // replace the program and leave the first reference dangling.
    TProgram &makeProgram()
    {
        ProgramOptions options;
        options.Player = std::make_unique<fakes::RecordingMediaPlayer>();
        options.MakeMainWindow = [](TAppState &s, std::unique_ptr<MediaPlayer> player) {
            return std::make_unique<TFrmMain>(s, std::move(player));
        };
        options.ConnectionWindow = false;
        options.CalendarView = false;
        // Ending does nothing here, so a test can trigger the exit and then look at what was sent
        // on the way out.
        options.EndProgram = [] {};
        program_ = std::make_unique<TProgram>(state_, std::move(options));
        return *program_;
    }

    // Fills the editor as soon as it is open and presses OK; closes whatever else is modal.
    static void whenEditorOpens(const std::function<void(TFrmPlan &)> &fill, bool &filled)
    {
        // The function is copied into the timer, because the caller's temporary is gone by the
        // time it fires. The flag is held by reference and must outlive the editor.
        QTimer::singleShot(0, [fill, &filled] {
            auto *plan = qobject_cast<TFrmPlan *>(QApplication::activeModalWidget());
            if (!plan) {
                // With another dialog in place of the editor, closing it lets the caller go on;
                // filled stays false and the test fails on that.
                if (auto *other = qobject_cast<QDialog *>(QApplication::activeModalWidget())) other->reject();
                return;
            }
            filled = true;
            fill(*plan);
            // An editor left open by a refused OK would keep the caller waiting in its modal loop.
            if (plan->isVisible()) static_cast<QDialog *>(plan)->reject(); // OK was refused
        });
    }

    TempHome home_;
    FakeGoogleCalendar google_{"me@gmail.com"};
    dt::ManualClock clock_;
    TAppState state_;
    std::unique_ptr<TProgram> program_;
    bool hadZone_ = false;
    QByteArray oldZone_;
};

TEST_F(ProgramSchedule, AnAlarmEntryBooksItsReminderEventAndItsDeletionDeletesTheEvent)
{
    TProgram &program = makeProgram();
    auto *window = qobject_cast<TFrmSchedule *>(program.CreateScheduleWindow(program.MainWindow()));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(fakes::child<QPushButton>(*window, "BtnAdd")->isEnabled()) << "the editor is there";

    // Tomorrow at 10:00 with the alarm: the reminder is due today at 10:00, an hour from now.
    bool filled = false;
    whenEditorOpens(
        [](TFrmPlan &plan) {
            fakes::child<QLineEdit>(plan, "EdTitle")->setText("치과");
            fakes::child<QDateEdit>(plan, "DateStart")->setDate(QDate(2026, 3, 5));
            fakes::child<QCheckBox>(plan, "ChkTime")->setChecked(true);
            // The list runs in half hours from midnight, so entry 20 is 20 × 30 = 600 minutes,
            // which is 10:00.
            fakes::child<QComboBox>(plan, "CbStartTime")->setCurrentIndex(20);
            // Clicked instead of set, so that the box's clicked handler runs as it would for a
            // user.
            fakes::child<QCheckBox>(plan, "ChkAlarm")->click();
            fakes::child<QPushButton>(plan, "BtnOk")->click();
        },
        filled);
    window->BtnAddClick();
    ASSERT_TRUE(filled);
    // No message appeared, so the booking raised neither a warning nor an error.
    EXPECT_TRUE(MessageBox::shown().empty());

    ASSERT_EQ(program.Calendar().ScheduleList.size(), 1u);
    EXPECT_TRUE(fakes::child<QPushButton>(*window, "BtnEdit")->isEnabled());
    const std::string key = program.Calendar().ScheduleList[0]->Key.str();
    QFile saved(QString::fromStdString(ScheduleFolder() + "/schedule.dat"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "saved at once";
    // The record begins with the entry's key, followed by the separator.
    EXPECT_TRUE(saved.readAll().startsWith(QByteArray::fromStdString(key + "|")));

    // The fake got one event on the own calendar: today 10:00 to tomorrow 10:00 in Seoul, one SMS
    // reminder a minute ahead.
    const auto ids = google_.eventIds("me@gmail.com");
    ASSERT_EQ(ids.size(), 1u);
    const auto event = google_.event("me@gmail.com", ids[0]);
    ASSERT_TRUE(event);
    // The appointment's own date and time stand in the title, because the event itself starts a
    // day earlier.
    EXPECT_EQ(event->at("summary"), "2026.03.05 10:00\n치과");
    EXPECT_EQ(event->at("start").at("timeZone"), "Asia/Seoul");
    // Seoul is nine hours ahead of UTC, so 10:00 there is 01:00 here. The event starts on the 4th,
    // one day before the appointment, and ends at the appointment on the 5th.
    EXPECT_EQ(google_.eventStart("me@gmail.com", ids[0])->toUTC().toString(Qt::ISODate), "2026-03-04T01:00:00Z");
    EXPECT_EQ(google_.eventEnd("me@gmail.com", ids[0])->toUTC().toString(Qt::ISODate), "2026-03-05T01:00:00Z");
    EXPECT_EQ(event->at("reminders"),
              (FakeGoogleCalendar::Json{{"useDefault", false}, {"overrides", {{{"method", "sms"}, {"minutes", "1"}}}}}));
    ASSERT_EQ(state_.Data.SmsAlarmList.size(), 1u);
    // The alarm record ties the schedule entry's key to the id of the booked event. Deleting the
    // entry later depends on this link to find the event.
    EXPECT_EQ(state_.Data.SmsAlarmList[0]->Key.str(), key);
    EXPECT_EQ(state_.Data.SmsAlarmList[0]->EventId, ids[0]);

    // Deleting the entry takes its alarm away; at the end of the program the event goes.
    fakes::child<QCheckBox>(*window, "CheckAll")->click();
    // The deletion asks for confirmation, so the answer is prepared before the call.
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    window->BtnDelClick();
    EXPECT_TRUE(program.Calendar().ScheduleList.empty());
    EXPECT_TRUE(state_.Data.SmsAlarmList.empty());
    // The entry and its alarm are gone at once, but the event is merely queued: the pair of
    // calendar and event id waits for the end of the program.
    const auto queued = program.CalendarOps().QueuedEventDeletions();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], (std::pair<std::string, std::string>{"me@gmail.com", ids[0]}));
    // The exit works through the queue before it calls the end routine, which does nothing in this
    // fixture, so the result can be read from the fake right after.
    program.MainWindow().findChild<QAction *>("MenuExit")->trigger();
    EXPECT_TRUE(google_.eventIds("me@gmail.com").empty());
    // One request shows that the deletion was not sent both at the time of deleting and again at
    // the end.
    EXPECT_EQ(google_.requests("DELETE", "/calendar/v3/calendars/me@gmail.com/events/" + ids[0]).size(), 1u);
}

TEST_F(ProgramSchedule, ALunarEntryShowsItsDayOfThisYearAfterTheSave)
{
    TProgram &program = makeProgram();
    auto *window = qobject_cast<TFrmSchedule *>(program.CreateScheduleWindow(program.MainWindow()));
    ASSERT_NE(window, nullptr);
    bool filled = false;
    whenEditorOpens(
        [](TFrmPlan &plan) {
            fakes::child<QLineEdit>(plan, "EdTitle")->setText("추석");
            // Entry 1 makes the date a lunar one, and the month and day are then read from the two
            // fields below.
            fakes::child<QComboBox>(plan, "CbDayType")->setCurrentIndex(1);
            fakes::child<QLineEdit>(plan, "EdLeapMon")->setText("08");
            fakes::child<QLineEdit>(plan, "EdLeapDay")->setText("15");
            fakes::child<QPushButton>(plan, "BtnOk")->click();
        },
        filled);
    // Saving a lunar entry brings up a message with the solar date, which needs its answer before
    // the editor opens.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    window->BtnAddClick();
    ASSERT_TRUE(filled);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    // The year comes from the manual clock, which stands at March 2026. The 15th day of the 8th
    // lunar month falls on 25 September in that year; in another year the date would differ.
    EXPECT_EQ(MessageBox::shown()[0].text, "2026년의 음력 8월 15일은 '9월 25일'입니다.");
    // The schedule window moves from the clock's day, 4 March, to the solar day of the new entry.
    EXPECT_EQ(dt::formatDateTime("yyyy-mm-dd", window->ShownDate()), "2026-09-25");
    EXPECT_TRUE(google_.requests().empty()) << "no alarm, nothing booked";
}

} // namespace
