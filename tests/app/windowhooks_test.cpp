// The window hooks of a traced run: openers by name run queued (a modal window keeps the requests
// coming), pictures of what is shown, and the closing of the topmost window.

#include "app/windowhooks.h"

#include "fakes/wait.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/uMDTabSet.h"
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

// The first mark runs with no dialog and only counts. The dialog and the second mark are then
// queued together, so the second mark can run only inside the loop of exec(), where it finds the
// dialog visible and closes it. That close lets exec() return and ends the wait.
TEST(WindowHooks, OpenersRunQueuedByNameAndAModalWindowLetsTheNextRequestRun)
{
    QWidget owner;
    owner.setObjectName("Owner");
    owner.resize(200, 100);
    owner.show();
    // The dialog is a local of its opener, so a plain pointer would dangle once the opener
    // returns. QPointer turns null instead, and a mark that runs before or after the dialog's life
    // stops at its null check.
    QPointer<QDialog> dialog;
    bool dialogReturned = false;
    bool dialogSeenOpen = false;
    bool closed = false;
    int marks = 0;
    WindowOpeners openers;
    openers["dialog"] = [&] {
        QDialog d(&owner);
        dialog = &d;
        d.resize(120, 80);
        // exec() blocks here in a nested event loop. The flag on the next line therefore stays
        // false for as long as the dialog is open, which is what the mark opener tests.
        d.exec();
        dialogReturned = true;
    };
    // Runs inside the modal window's own loop when it was asked for while the window opened.
    openers["mark"] = [&] {
        ++marks;
        if (!dialog) return;
        dialogSeenOpen = dialog->isVisible() && !dialogReturned;
        // The owner is passed as the window to keep, so it must still be visible at the end of the
        // test although it is also a shown top-level window.
        closed = CloseTopWindow(&owner); // the topmost window is the modal one
    };

    // An unknown name and an empty one are refused at the request itself, through the return
    // value, with nothing left to wait for.
    EXPECT_FALSE(OpenWindowByName(openers, "nothing"));
    EXPECT_FALSE(OpenWindowByName(openers, ""));

    ASSERT_TRUE(OpenWindowByName(openers, "mark"));
    EXPECT_EQ(marks, 0) << "ran within the request";
    ASSERT_TRUE(fakes::runUntil([&] { return marks == 1; }));

    ASSERT_TRUE(OpenWindowByName(openers, "dialog"));
    // Both requests are made before the event loop turns again. The mark is thus already pending
    // when the dialog opens, and the dialog's own loop has to deliver it.
    ASSERT_TRUE(OpenWindowByName(openers, "mark"));
    ASSERT_TRUE(fakes::runUntil([&] { return dialogReturned; }));
    // One mark came from the request without a dialog and one from inside the dialog, so 1 + 1 =
    // 2. A higher count would mean that a request ran twice.
    EXPECT_EQ(marks, 2);
    EXPECT_TRUE(dialogSeenOpen) << "the second request waited for the modal window to end";
    EXPECT_TRUE(closed);
    EXPECT_TRUE(owner.isVisible());
}

// Three windows separate the cases: one kept, one shown and one never shown. The first call closes
// the shown one and returns true. The second finds just the kept and the hidden window and returns
// false, so a hidden window does not count as open.
TEST(WindowHooks, CloseTopWindowClosesEveryShownWindowButTheOneKept)
{
    QWidget keep, other, hidden;
    for (QWidget *w : {&keep, &other, &hidden}) w->resize(100, 60);
    keep.show();
    other.show();
    EXPECT_TRUE(CloseTopWindow(&keep));
    EXPECT_TRUE(keep.isVisible());
    EXPECT_FALSE(other.isVisible());
    EXPECT_FALSE(CloseTopWindow(&keep)) << "nothing else was open";
    keep.hide();
}

// The windows cover a plain name, a name used twice, a window that is not shown, and a name with
// characters that do not belong in a file name. The returned number is then compared with the
// files really found in the directory.
TEST(WindowHooks, GrabSavesEveryShownWindowUnderItsNameWithUnsafeCharactersReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QWidget one, twin1, twin2, hidden, odd;
    one.setObjectName("TFrmOne");
    twin1.setObjectName("TFrmTwin");
    twin2.setObjectName("TFrmTwin");
    hidden.setObjectName("TFrmHidden");
    // Seven characters: two dots, a slash, two Hangul syllables, a space and an x. All but the x
    // are replaced, one underscore for each character and not for each UTF-8 byte, which gives six
    // underscores and the x in the file name expected below.
    odd.setObjectName("../메모 x");
    one.resize(160, 90);
    for (QWidget *w : {&twin1, &twin2, &hidden, &odd}) w->resize(80, 40);
    for (QWidget *w : {&one, &twin1, &twin2, &odd}) w->show();
    ASSERT_TRUE(fakes::runUntil([&] { return one.isVisible() && odd.isVisible(); }));

    const QString stem = dir.filePath("shot");
    const int saved = GrabWindows(stem.toStdString());
    // Whether a picture of the whole screen is saved can differ between platforms, so its file is
    // looked for and the expected count follows: 4 windows without it, 5 with it. The hidden
    // window adds nothing in either case.
    const bool screen = QFile::exists(stem + "-screen.png");
    EXPECT_EQ(saved, 4 + (screen ? 1 : 0));
    const QImage picture(stem + "-TFrmOne.png");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), one.size());
    EXPECT_TRUE(QFile::exists(stem + "-TFrmTwin.png"));
    EXPECT_TRUE(QFile::exists(stem + "-TFrmTwin2.png")) << "a second window of the same name overwrote the first";
    EXPECT_FALSE(QFile::exists(stem + "-TFrmHidden.png"));
    EXPECT_TRUE(QFile::exists(stem + "-______x.png")) << QDir(dir.path()).entryList().join(", ").toStdString();
    // Counting the files in the directory catches an extra file, and also a missing one: had the
    // name with "../" led out of the directory, fewer files would be here than the call reported.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), saved) << "nothing outside the stem";

    EXPECT_EQ(GrabWindows(""), 0);
}

// A window with one control of each kind that takes text, a button and an image button.
struct ControlWindow {
    // Must stay the first member. The initializers below pass its address as the parent, and
    // members are initialized in the order of their declaration. As the parent it also deletes the
    // controls, so the raw pointers own nothing.
    QWidget window;
    QLineEdit *line = new QLineEdit(&window);
    QPlainTextEdit *memo = new QPlainTextEdit(&window);
    QComboBox *pick = new QComboBox(&window);
    QComboBox *free = new QComboBox(&window);
    QSpinBox *minutes = new QSpinBox(&window);
    QPushButton *ok = new QPushButton("확인", &window);
    QPushButton *off = new QPushButton("끄기", &window);
    TEzBtn *image = new TEzBtn(&window);

    ControlWindow()
    {
        window.setObjectName("TFrmControls");
        auto *layout = new QVBoxLayout(&window);
        const std::pair<QWidget *, const char *> named[] = {{line, "EdtName"}, {memo, "MemText"},  {pick, "CmbPick"},
                                                            {free, "CmbFree"}, {minutes, "SpnMin"}, {ok, "BtnOk"},
                                                            {off, "BtnOff"},   {image, "BtnImage"}};
        // The object name is the key by which the hooks find a control, so each control gets one
        // here before the window is shown.
        for (const auto &[w, name] : named) {
            w->setObjectName(name);
            layout->addWidget(w);
        }
        // This box stays a fixed list, so a text outside its two items has to be refused. The next
        // box is made editable and has no items, so free text is acceptable there.
        pick->addItems({"하나", "둘"});
        free->setEditable(true);
        // The range sets the limit for the typing test: 30 fits, while 60 is one past the end.
        minutes->setRange(0, 59);
        off->setEnabled(false);
        window.show();
    }
};

// Runs a table of attempts and compares each return value, then reads the controls back. The
// values left at the end show that the refused attempts changed nothing.
TEST(WindowHooks, TypeIntoControlFillsEachKindOfTextControlAndRefusesWhatItCannotTake)
{
    ControlWindow w;
    QString edited;
    // QLineEdit emits textEdited for a user's editing but not for setText(), so this catches a
    // hook that merely sets the text and leaves the window's edit handlers uncalled.
    QObject::connect(w.line, &QLineEdit::textEdited, [&](const QString &t) { edited = t; });
    ASSERT_TRUE(fakes::runUntil([&] { return w.window.isVisible(); }));

    struct Case {
        const char *control;
        const char *text;
        bool taken;
    };
    // The order matters: in the list box and the spin box the refused texts come after an accepted
    // one. The final checks for the second item and for 30 would fail if a refused text had
    // overwritten the earlier value.
    const Case cases[] = {
        {"EdtName", "홍길동", true},   {"MemText", "첫 줄 메모", true}, {"CmbPick", "둘", true},
        {"CmbPick", "셋", false},     {"CmbFree", "아무 말", true},     {"SpnMin", "30", true},
        {"SpnMin", "60", false},      {"SpnMin", "x", false},          {"BtnOk", "글", false},
        {"NoSuchControl", "x", false}, {"", "x", false},
    };
    for (const Case &c : cases) EXPECT_EQ(TypeIntoControl(c.control, c.text), c.taken) << c.control << " " << c.text;
    EXPECT_EQ(w.line->text(), QString("홍길동"));
    EXPECT_EQ(edited, QString("홍길동")) << "a user's typing is reported as edited";
    EXPECT_EQ(w.memo->toPlainText(), QString("첫 줄 메모"));
    EXPECT_EQ(w.pick->currentText(), QString("둘")) << "a refused item changed the choice";
    EXPECT_EQ(w.free->currentText(), QString("아무 말"));
    EXPECT_EQ(w.minutes->value(), 30) << "a number out of range was taken";
    w.window.hide();
}

// Counts clicks per button in two stages. First the plain window is used, with a disabled button,
// a control that is no button and an unknown name refused. Then a dialog opens whose button shares
// the name of one behind it, and the unchanged counter shows which of the two was clicked.
TEST(WindowHooks, ClickControlClicksQueuedInTheModalWindowFirstAndNeverADisabledOne)
{
    ControlWindow w;
    int okClicks = 0, imageClicks = 0, offClicks = 0;
    QObject::connect(w.ok, &QPushButton::clicked, [&] { ++okClicks; });
    QObject::connect(w.off, &QPushButton::clicked, [&] { ++offClicks; });
    w.image->OnClick = [&] { ++imageClicks; };
    ASSERT_TRUE(fakes::runUntil([&] { return w.window.isVisible(); }));

    EXPECT_FALSE(ClickControl("BtnOff"));
    EXPECT_FALSE(ClickControl("EdtName")) << "not a button";
    EXPECT_FALSE(ClickControl("Nothing"));
    ASSERT_TRUE(ClickControl("BtnOk"));
    EXPECT_EQ(okClicks, 0) << "clicked within the request";
    ASSERT_TRUE(ClickControl("BtnImage"));
    // Both clicks were queued, so the loop has to run before the counters move. The plain button
    // reports through its signal, the image button through its OnClick callback.
    ASSERT_TRUE(fakes::runUntil([&] { return okClicks == 1 && imageClicks == 1; }));
    EXPECT_EQ(offClicks, 0);

    // While a modal window is open, a name is looked up in it only; its own button closes it.
    bool dialogOk = false, outerSeen = true;
    // exec() would block the test body, so the dialog is opened from a timer that fires inside the
    // wait below. The flags start with the opposite of the expected values, so the checks cannot
    // pass if this code does not run.
    QTimer::singleShot(0, [&] {
        QDialog d(&w.window);
        auto *close = new QPushButton("닫기", &d);
        close->setObjectName("BtnOk"); // the same name as the window's button behind it
        QObject::connect(close, &QPushButton::clicked, &d, &QDialog::accept);
        // Started before exec(), this timer fires in the dialog's own loop, when the dialog is the
        // active modal window. The queued click is delivered by the same loop and accepts the
        // dialog, which ends exec().
        QTimer::singleShot(0, [&] {
            outerSeen = FindOpenControl("EdtName") != nullptr;
            ClickControl("BtnOk");
        });
        dialogOk = d.exec() == QDialog::Accepted;
    });
    ASSERT_TRUE(fakes::runUntil([&] { return dialogOk; }));
    EXPECT_EQ(okClicks, 1) << "the button behind the modal window was clicked";
    EXPECT_FALSE(outerSeen);
    w.window.hide();
}

// Queues an answer by its number and then shows a message box, which must return that answer. The
// number of boxes shown and their scripted mark prove that the answers came from the queue and not
// from a user.
TEST(WindowHooks, QueueMessageAnswerTakesOnlyTheButtonNumbers)
{
    // The queue and the list of shown boxes are reached through static calls and are not tied to
    // one test, so they are emptied before the count of four is built up and again at the end.
    MessageBox::reset();
    // The text has to match a number exactly: an empty text, a word, a number without a button and
    // even a 6 followed by a space are refused.
    for (const char *refused : {"", "0", "3", "yes", "6 "}) EXPECT_FALSE(QueueMessageAnswer(refused)) << refused;
    struct Case {
        const char *number;
        MessageBox::Buttons buttons;
        MessageBox::Button answer;
    };
    const Case cases[] = {{"1", MessageBox::Buttons::Ok, MessageBox::Button::Ok},
                          {"2", MessageBox::Buttons::OkCancel, MessageBox::Button::Cancel},
                          {"6", MessageBox::Buttons::YesNo, MessageBox::Button::Yes},
                          {"7", MessageBox::Buttons::YesNoCancel, MessageBox::Button::No}};
    for (const Case &c : cases) {
        // One answer is queued right before each box. Each pair also offers a button set that
        // contains the answer, such as 7 with yes, no and cancel, which must return no.
        ASSERT_TRUE(QueueMessageAnswer(c.number));
        EXPECT_EQ(MessageBox::show("확인", "계속할까요?", MessageBox::Icon::Question, c.buttons), c.answer) << c.number;
    }
    ASSERT_EQ(MessageBox::shown().size(), 4u) << "a refused number was queued";
    for (const MessageBox::Shown &s : MessageBox::shown()) EXPECT_TRUE(s.scripted);
    MessageBox::reset();
}

// A window with a menu, a tab set, a table and a painted control, for choosing and reading.
struct ChoiceWindow {
    // Declared first because the controls below take it as their parent. The menu must likewise
    // come before its two actions, which are created by calling addAction on it.
    QWidget window;
    QMenu *menu = new QMenu(&window);
    QAction *add = menu->addAction("추가");
    QAction *off = menu->addAction("끄기");
    TMDTabSet *tabs = new TMDTabSet(&window);
    QTableWidget *table = new QTableWidget(2, 3, &window);
    QWidget *painted = new QWidget(&window);
    QLabel *label = new QLabel("제목", &window);

    ChoiceWindow()
    {
        window.setObjectName("TFrmChoices");
        add->setObjectName("MenuAdd");
        off->setObjectName("MenuOff");
        off->setEnabled(false);
        tabs->setObjectName("MDTabSet");
        for (const char *caption : {"매일", "매주", "매월"}) tabs->Tabs().Add(QString::fromUtf8(caption));
        table->setObjectName("HygPlan");
        // The empty strings are deliberate cell contents: one row starts with a blank cell and the
        // other ends with one, so the text read from the table shows whether blank cells keep
        // their place.
        const char *cells[2][3] = {{"", "회의", "2026-12-26"}, {"v", "장보기", ""}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) table->setItem(r, c, new QTableWidgetItem(QString::fromUtf8(cells[r][c])));
        painted->setObjectName("SgDate");
        // A painted control has no text property to read, so its accessible description carries
        // what it shows.
        painted->setAccessibleDescription("2일 반복(주): 회의");
        label->setObjectName("LblTitle");
        auto *layout = new QVBoxLayout(&window);
        for (QWidget *w : std::initializer_list<QWidget *>{tabs, table, painted, label}) layout->addWidget(w);
        window.show();
    }
};

// Checks the return values first, while nothing may have happened yet, then lets the loop run and
// compares the recorded events with the four accepted choices: one menu item, one tab and two
// table cells.
TEST(WindowHooks, ChooseInControlPicksAMenuItemATabOrATableCellQueuedAndRefusesWhatDoesNotFit)
{
    ChoiceWindow w;
    int added = 0, offChosen = 0;
    std::vector<int> tabsSelected;
    std::vector<std::pair<int, int>> pressed, clicked;
    QObject::connect(w.add, &QAction::triggered, [&] { ++added; });
    QObject::connect(w.off, &QAction::triggered, [&] { ++offChosen; });
    w.tabs->OnTabSelected = [&](TMDTabSet *, TMDTab *tab, bool selected) {
        // The callback carries a selected flag, so it is filtered here. The list then holds just
        // the tab that became selected, by its index.
        if (selected) tabsSelected.push_back(tab->Index());
    };
    QObject::connect(w.table, &QTableWidget::cellPressed, [&](int r, int c) { pressed.emplace_back(r, c); });
    QObject::connect(w.table, &QTableWidget::cellClicked, [&](int r, int c) { clicked.emplace_back(r, c); });
    ASSERT_TRUE(fakes::runUntil([&] { return w.window.isVisible(); }));

    struct Case {
        const char *control;
        const char *choice;
        bool taken;
    };
    // A menu item takes an empty choice and a tab takes its index, here 0 to 2. A table takes
    // "row,column" from zero, and a lone row means column 0, so "0" presses cell (0,0). With 2
    // rows and 3 columns, "2,0" and "0,3" each lie one past the end.
    const Case cases[] = {
        {"MenuAdd", "", true},     {"MenuAdd", "1", false}, {"MenuOff", "", false},   {"MDTabSet", "1", true},
        {"MDTabSet", "3", false},  {"MDTabSet", "-1", false}, {"MDTabSet", "x", false}, {"HygPlan", "1,2", true},
        {"HygPlan", "0", true},    {"HygPlan", "2,0", false}, {"HygPlan", "0,3", false}, {"HygPlan", "1,2,0", false},
        {"HygPlan", "", false},    {"LblTitle", "1", false}, {"Nothing", "", false},    {"", "", false},
    };
    for (const Case &c : cases) EXPECT_EQ(ChooseInControl(c.control, c.choice), c.taken) << c.control << " " << c.choice;
    EXPECT_EQ(added, 0) << "chosen within the request";
    EXPECT_TRUE(pressed.empty()) << "pressed within the request";
    ASSERT_TRUE(fakes::runUntil([&] { return added == 1 && tabsSelected.size() == 1 && pressed.size() == 2; }));
    EXPECT_EQ(offChosen, 0) << "a disabled menu item was chosen";
    EXPECT_EQ(tabsSelected, std::vector<int>{1});
    EXPECT_EQ(w.tabs->TabIndex(), 1);
    // The presses must arrive in the order of the requests, "1,2" before "0", which is also why
    // row 0 is the current one afterwards.
    const std::vector<std::pair<int, int>> cells = {{1, 2}, {0, 0}};
    EXPECT_EQ(pressed, cells);
    EXPECT_EQ(clicked, cells) << "a press of the mouse is also its click";
    EXPECT_EQ(w.table->currentRow(), 0) << "the cell pressed last is the current one";

    // A disabled control takes no choice.
    w.table->setEnabled(false);
    EXPECT_FALSE(ChooseInControl("HygPlan", "0,1"));
    w.window.hide();
}

// Reads each kind of control through the same call. An absent control gives no value at all, which
// differs from an empty text, and password fields are held to the same result.
TEST(WindowHooks, ShownTextTellsWhatEachKindOfControlShows)
{
    ChoiceWindow w;
    ASSERT_TRUE(fakes::runUntil([&] { return w.window.isVisible(); }));
    // Cells are joined with a bar and rows with a spaced slash. The first cell of row 0 is blank,
    // so the text begins with a bar, and the last cell of row 1 is blank, so it ends with one.
    EXPECT_EQ(ShownText("HygPlan"), std::optional<std::string>("|회의|2026-12-26 / v|장보기|"));
    EXPECT_EQ(ShownText("SgDate"), std::optional<std::string>("2일 반복(주): 회의")) << "a painted control: its description";
    EXPECT_EQ(ShownText("LblTitle"), std::optional<std::string>("제목"));
    EXPECT_EQ(ShownText("Nothing"), std::nullopt);
    w.window.hide();

    ControlWindow c;
    ASSERT_TRUE(fakes::runUntil([&] { return c.window.isVisible(); }));
    c.line->setText("홍길동");
    // The line break must come back unchanged, not flattened to a space.
    c.memo->setPlainText("첫 줄\n둘째 줄");
    c.pick->setCurrentIndex(1);
    c.minutes->setValue(7);
    const std::pair<const char *, const char *> shown[] = {
        {"EdtName", "홍길동"}, {"MemText", "첫 줄\n둘째 줄"}, {"CmbPick", "둘"}, {"SpnMin", "7"}, {"BtnOk", "확인"}};
    for (const auto &[control, text] : shown) EXPECT_EQ(ShownText(control), std::optional<std::string>(text)) << control;
    // A password field is never read out into the trace.
    c.line->setEchoMode(QLineEdit::Password);
    EXPECT_EQ(ShownText("EdtName"), std::nullopt);
    // This mode shows the characters while they are being typed, but the field still holds a
    // password, so it is refused just like the fully masked mode.
    c.line->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    EXPECT_EQ(ShownText("EdtName"), std::nullopt);
    c.window.hide();
}

// Each of the two windows has its own counters. The button is clicked in one and the menu item
// chosen in the other, so a lookup that ignored the window part would move a counter that has to
// stay at zero.
TEST(WindowHooks, AControlNamedWithItsWindowIsTakenFromThatWindowOnly)
{
    // Two windows with a button and a menu item of the same names.
    struct Twin {
        QWidget window;
        QPushButton *now = new QPushButton("오늘", &window);
        QMenu *menu = new QMenu(&window);
        QAction *add = menu->addAction("추가");
        int clicks = 0, chosen = 0;
        explicit Twin(const char *name)
        {
            window.setObjectName(name);
            now->setObjectName("BtnNow");
            add->setObjectName("MenuAdd");
            // The lambdas keep the address of this object, so it must stay where it was built. Its
            // QWidget member already rules out copying and moving.
            QObject::connect(now, &QPushButton::clicked, [this] { ++clicks; });
            QObject::connect(add, &QAction::triggered, [this] { ++chosen; });
            window.show();
        }
    };
    Twin plan("TFrmPlan"), schedule("TFrmSchedule");
    ASSERT_TRUE(fakes::runUntil([&] { return plan.window.isVisible() && schedule.window.isVisible(); }));

    EXPECT_EQ(FindOpenControl("TFrmPlan/BtnNow"), plan.now);
    EXPECT_EQ(FindOpenControl("TFrmSchedule/BtnNow"), schedule.now);
    // In order: an unknown window, an unknown control in a known window, an empty window part, an
    // empty control part, and both parts empty. An empty window part does not fall back to
    // searching all windows.
    for (const char *refused : {"TFrmOther/BtnNow", "TFrmPlan/BtnNone", "/BtnNow", "TFrmPlan/", "/"})
        EXPECT_EQ(FindOpenControl(refused), nullptr) << refused;
    ASSERT_TRUE(ClickControl("TFrmSchedule/BtnNow"));
    ASSERT_TRUE(ChooseInControl("TFrmPlan/MenuAdd", ""));
    EXPECT_FALSE(ChooseInControl("TFrmOther/MenuAdd", ""));
    ASSERT_TRUE(fakes::runUntil([&] { return schedule.clicks == 1 && plan.chosen == 1; }));
    EXPECT_EQ(plan.clicks, 0);
    EXPECT_EQ(schedule.chosen, 0);

    // Behind a modal window, no window's control is found.
    bool behindSeen = true, done = false;
    // As exec() blocks, the dialog runs from a timer and the lookup from a second one inside its
    // loop. Naming the window does not help here, although that window is the dialog's parent and
    // still visible. Accepting the dialog then lets the wait end.
    QTimer::singleShot(0, [&] {
        QDialog d(&plan.window);
        QTimer::singleShot(0, [&] {
            behindSeen = FindOpenControl("TFrmPlan/BtnNow") != nullptr;
            d.accept();
        });
        d.exec();
        done = true;
    });
    ASSERT_TRUE(fakes::runUntil([&] { return done; }));
    EXPECT_FALSE(behindSeen);
    plan.window.hide();
    schedule.window.hide();
}

// ---- typing into a grid ----
// A window with a grid of names and numbers (the name column read-only, as a recipient list).
struct GridWindow {
    QWidget window;
    THyperGrid *grid = new THyperGrid(&window);
    // Pairs of column and row, in that order, as the grid's own calls take them. This is the
    // reverse of the row and column pairs recorded for the table above.
    std::vector<std::pair<int, int>> edited;

    GridWindow()
    {
        window.setObjectName("TFrmGrid");
        auto *layout = new QVBoxLayout(&window);
        grid->setObjectName("HygList");
        layout->addWidget(grid);
        grid->SetColCount(3);
        grid->SetRowCount(4);
        grid->SetEditing(true);
        // Column 1 is locked while column 2 stays open, so one grid serves both the accepted and
        // the refused typing.
        grid->SetColReadOnly(1, true);
        grid->SetCells(1, 0, "이름");
        grid->SetCells(2, 0, "전화번호");
        grid->SetCells(1, 1, "김하나");
        grid->SetCells(2, 1, "010-1111-2222");
        // Set after the cells are filled, so the list cannot contain anything from the set-up and
        // the tests can compare it exactly.
        grid->OnCellEdited = [this](int col, int row) { edited.emplace_back(col, row); };
        window.show();
    }
};

// Typing goes to the current cell, so each step selects a cell first. Two entries are accepted in
// column 2, then one is refused for its column and one because the whole grid is not editable.
TEST(WindowHooks, TypingIntoAGridGoesIntoItsCurrentCellOnlyWhenThatCellCanBeEdited)
{
    GridWindow w;
    ASSERT_TRUE(fakes::runUntil([&] { return w.window.isVisible(); }));

    ASSERT_TRUE(w.grid->SetCurrentCell(2, 2));
    ASSERT_TRUE(TypeIntoControl("HygList", "01033334444"));
    EXPECT_EQ(w.grid->CellText(2, 2), "01033334444");
    EXPECT_EQ(w.edited, (std::vector<std::pair<int, int>>{{2, 2}})) << "typing is reported as the user's edit";

    // An open editor does not put its own text back over the typing.
    ASSERT_TRUE(w.grid->SetCurrentCell(2, 3));
    // With the editor open there are two candidates for the cell's text. The typing has to close
    // the editor and still win, so both the editor state and the cell are checked.
    w.grid->SetEditorMode(true);
    ASSERT_TRUE(TypeIntoControl("HygList", "01055556666"));
    EXPECT_FALSE(w.grid->EditorMode());
    EXPECT_EQ(w.grid->CellText(2, 3), "01055556666");

    // A read-only column, and a grid that is not edited at all, take nothing.
    ASSERT_TRUE(w.grid->SetCurrentCell(1, 1));
    EXPECT_FALSE(TypeIntoControl("HygList", "박두리"));
    EXPECT_EQ(w.grid->CellText(1, 1), "김하나");
    w.grid->SetEditing(false);
    // Column 2 took text a moment ago, so the refusal here can come only from the switched-off
    // editing and not from the column.
    ASSERT_TRUE(w.grid->SetCurrentCell(2, 1));
    EXPECT_FALSE(TypeIntoControl("HygList", "01077778888"));
    EXPECT_EQ(w.grid->CellText(2, 1), "010-1111-2222");
    // The two accepted entries, at (2,2) and (2,3), are the whole list: a refused one must not be
    // reported as an edit either.
    EXPECT_EQ(w.edited.size(), 2u);
    w.window.hide();
}

} // namespace
