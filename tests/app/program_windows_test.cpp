// Every window of the program's window table, opened as its control opens it: the opener shows
// something, and no button the user can press there is live but inert (enabled, visible and
// connected to nothing).

#include "app/program.h"

#include "controls/EzBtn.h"
#include "core/appstate.h"
#include "fakes/recording_media_player.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "monitor/main.h"
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// QObject::isSignalConnected and QObject::receivers are protected; member pointers taken through a
// derived class reach them on any object.
struct SignalPeek : QObject {
    static bool connected(const QObject *object, const char *signature)
    {
        const QMetaObject *meta = object->metaObject();
        const int index = meta->indexOfSignal(QMetaObject::normalizedSignature(signature).constData());
        if (index < 0) return false;
        constexpr auto peek = &SignalPeek::isSignalConnected;
        return (object->*peek)(meta->method(index));
    }
    // The receivers of a signal given as SIGNAL(...) text.
    static int receiverCount(const QObject *object, const char *signal)
    {
        constexpr auto count = &SignalPeek::receivers;
        return (object->*count)(signal);
    }
};

// A button is live when pressing it reaches something: one of its press signals is connected, or
// it carries a menu or an action that does the work. A checkable button (check box, radio button,
// toggle) is a value the window reads when it acts: it is passive and not asked for more.
bool buttonIsLive(const QAbstractButton &button)
{
    for (const char *signal : {"clicked(bool)", "pressed()", "released()", "toggled(bool)"})
        if (SignalPeek::connected(&button, signal)) return true;
    if (const auto *push = qobject_cast<const QPushButton *>(&button); push && push->menu()) return true;
    if (const auto *tool = qobject_cast<const QToolButton *>(&button); tool && (tool->menu() || tool->defaultAction()))
        return true;
    return false;
}

bool imageButtonIsLive(const TEzBtn &button)
{
    return bool(button.OnClick) || button.Action() || SignalPeek::connected(&button, "clicked()");
}

// A menu listens to its own items; an item is live when something else listens too.
int menuOwnReceivers(const char *signal)
{
    QMenu menu;
    return SignalPeek::receiverCount(menu.addAction(QStringLiteral("-")), signal);
}

bool actionIsLive(const QAction &action)
{
    static const int ownTriggered = menuOwnReceivers(SIGNAL(triggered(bool)));
    static const int ownToggled = menuOwnReceivers(SIGNAL(toggled(bool)));
    return action.menu() || SignalPeek::receiverCount(&action, SIGNAL(triggered(bool))) > ownTriggered ||
           SignalPeek::receiverCount(&action, SIGNAL(toggled(bool))) > ownToggled;
}

QString nameOf(const QObject &o)
{
    QString name = o.objectName();
    if (name.isEmpty()) {
        name = QString::fromLatin1(o.metaObject()->className());
        if (const auto *b = qobject_cast<const QAbstractButton *>(&o); b && !b->text().isEmpty())
            name += " \"" + b->text() + "\"";
        if (const auto *a = qobject_cast<const QAction *>(&o); a && !a->text().isEmpty())
            name += " \"" + a->text() + "\"";
    }
    return name;
}

// The inert controls of a window, as "window/control".
std::set<std::string> inertControls(const QWidget &window)
{
    std::set<std::string> inert;
    const QString prefix = nameOf(window) + "/";
    for (const QAbstractButton *b : window.findChildren<QAbstractButton *>())
        if (b->isVisible() && b->isEnabled() && !b->isCheckable() && !buttonIsLive(*b))
            inert.insert((prefix + nameOf(*b)).toStdString());
    for (const TEzBtn *b : window.findChildren<TEzBtn *>())
        if (b->isVisible() && b->isEnabled() && !imageButtonIsLive(*b)) inert.insert((prefix + nameOf(*b)).toStdString());
    // The window's menus (the tray menu of the main window, context menus), whether shown or not.
    for (const QMenu *menu : window.findChildren<QMenu *>())
        for (const QAction *a : menu->actions())
            if (!a->isSeparator() && a->isEnabled() && a->isVisible() && !a->isCheckable() && !actionIsLive(*a))
                inert.insert((prefix + nameOf(*menu) + "/" + nameOf(*a)).toStdString());
    return inert;
}

std::set<const QWidget *> visibleWidgets()
{
    std::set<const QWidget *> shown;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        shown.insert(top);
        for (const QWidget *w : top->findChildren<QWidget *>())
            if (w->isVisible()) shown.insert(w);
    }
    return shown;
}

std::string join(const std::set<std::string> &names)
{
    std::string text;
    for (const std::string &n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        // Nothing to reach: the windows are made and shown, no request gets an answer.
        state_.Data.Install.HostOverrides = {{"GoogleSignIn", "http://127.0.0.1:9"}, {"DaumLogin", "http://127.0.0.1:9"},
                                             {"DaumApi", "http://127.0.0.1:9"}, {"GoogleApi", "http://127.0.0.1:9"},
                                             {"Maker", ""}};
        state_.Data.Settings.CellPhone = "01012345678";
        state_.Data.Settings.AlarmInfo = true;
        ProgramOptions options;
        options.Player = std::make_unique<fakes::RecordingMediaPlayer>();
        options.MakeMainWindow = [](TAppState &s, std::unique_ptr<MediaPlayer> player) {
            return std::make_unique<TFrmMain>(s, std::move(player));
        };
        options.EndProgram = [] {};
        program_ = std::make_unique<TProgram>(state_, std::move(options));
        TFrmMain &main = program_->MainWindow();
        main.LoadAddressBook();            // stage 0
        MessageBox::setNextAnswer(MessageBox::Button::Ok); // "오늘 등록된 일정이 없습니다."
        ASSERT_TRUE(main.ShowScheduleWindow());            // stage 4
        main.ScheduleWindow->hide();
        main.EnableMainControls(true); // the start-up is through
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &program_->MainWindow()) w->close();
        program_.reset();
        MessageBox::reset();
    }

    // Runs the opener of the name, then presses the buttons of `path` one after the other in the
    // windows that open; inspects the last window that shows (inside a modal window's own loop),
    // then closes the modal windows, or calls `after` for a window that is not modal. The inert
    // controls of every shown window land in inert_; false when the last step showed nothing.
    bool openAndInspect(const std::string &name, const std::function<void()> &after = {},
                        const std::function<void(QWidget &)> &endModal = {}, const std::vector<std::string> &path = {})
    {
        const auto &openers = program_->Windows();
        const auto it = openers.find(name);
        if (it == openers.end()) {
            ADD_FAILURE() << "no window " << name << " in the table";
            return false;
        }
        std::set<const QWidget *> before = visibleWidgets();
        std::set<QWidget *> modals;
        if (QWidget *modal = QApplication::activeModalWidget()) modals.insert(modal);
        std::size_t next = 0;
        bool returned = false, inspected = false, shown = false, pressFailed = false;
        bool goOnHere = false; // a choice was made: the path goes on in the same window
        std::string what = name;
        for (const std::string &step : path) what += " > " + step;
        const auto inspect = [&] {
            inspected = true;
            for (const QWidget *w : visibleWidgets()) shown = shown || !before.count(w);
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->isVisible())
                    for (const std::string &n : inertControls(*top)) inert_[n].insert(what);
        };
        const auto press = [&] {
            before = visibleWidgets();
            // "Name=choice" chooses in a control (a tab, a menu item), "Name" presses a button.
            const std::string &step = path[next++];
            const std::size_t eq = step.find('=');
            const bool pressed = eq == std::string::npos ? ClickControl(step)
                                                         : ChooseInControl(step.substr(0, eq), step.substr(eq + 1));
            if (!pressed) {
                ADD_FAILURE() << what << ": cannot press " << step;
                pressFailed = true;
            }
            goOnHere = eq != std::string::npos;
        };
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal) return;
            const bool fresh = !modals.count(modal);
            if ((fresh || goOnHere) && !inspected && !pressFailed) {
                modals.insert(modal);
                goOnHere = false;
                if (next < path.size()) {
                    press();
                    return;
                }
                inspect();
                // The window's own way out where closing it would ask something.
                if (endModal) endModal(*modal);
                else modal->close();
            } else if (inspected || pressFailed) {
                modal->close(); // the windows the path went through
            }
        });
        poll.start();
        QTimer::singleShot(0, qApp, [&] {
            it->second();
            returned = true;
        });
        bool done = fakes::runUntil([&] { return returned; }, 20000);
        if (done && !inspected && next < path.size()) {
            // A window that is not modal: the path goes on in it.
            fakes::runUntil([&] { return visibleWidgets() != before; }, 500);
            press();
            done = fakes::runUntil([&] { return inspected || pressFailed; }, 20000);
        }
        poll.stop();
        if (!done) {
            ADD_FAILURE() << what << ": the opener did not return";
            while (QWidget *modal = QApplication::activeModalWidget()) modal->close();
            return false;
        }
        if (!inspected) {
            // Let a window that shows itself on the next pass of the loop come up.
            fakes::runUntil([&] { return visibleWidgets() != before; }, 500);
            inspect();
        }
        if (after) after();
        return shown;
    }

    TempHome home_;
    TAppState state_;
    std::unique_ptr<TProgram> program_;
    // Inert control -> the windows of the table under which it was seen.
    std::map<std::string, std::set<std::string>> inert_;
};

TEST_F(ProgramWindows, EveryWindowOfTheTableOpensAndNoneHasAnInertButton)
{
    TFrmMain &main = program_->MainWindow();
    const WindowOpeners &openers = program_->Windows();
    std::set<std::string> opened;
    const auto closeOthers = [&main] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &main) w->close();
    };

    // The main window first: the others are opened from it.
    ASSERT_TRUE(openAndInspect("main"));
    opened.insert("main");
    // The tools menu is a panel of the main window: open, then closed again by its own button.
    if (openAndInspect("tools", [&] { openers.at("tools")(); })) opened.insert("tools");
    // The lock screen, and while locked the unlock dialog, confirmed with the empty entry (no
    // Google password is stored).
    if (openAndInspect("lock")) opened.insert("lock");
    const bool unlockShown = openAndInspect("lock", {}, [](QWidget &dialog) {
        if (auto *ok = dialog.findChild<QAbstractButton *>("BtnOk")) ok->click();
    });
    EXPECT_TRUE(unlockShown) << "the unlock dialog";
    EXPECT_FALSE(main.findChild<QAbstractButton *>("ChkLock")->isChecked()) << "still locked";
    // The schedule window stays hidden again (its box unticked) once looked at.
    if (openAndInspect("schedule", [&] { openers.at("schedule")(); })) opened.insert("schedule");
    EXPECT_FALSE(main.ScheduleWindow->isVisible());

    for (const auto &[name, open] : openers) {
        if (opened.count(name) || name == "lock" || name == "tools" || name == "schedule") continue;
        if (openAndInspect(name, closeOthers)) opened.insert(name);
        else ADD_FAILURE() << "the window " << name << " did not open";
        ASSERT_FALSE(QApplication::activeModalWidget()) << name << " left a modal window open";
    }

    std::set<std::string> inert;
    for (const auto &[control, under] : inert_) inert.insert(control + " (" + join(under) + ")");
    EXPECT_TRUE(inert.empty()) << "inert controls: " << join(inert);
    EXPECT_EQ(opened.size(), openers.size()) << "opened: " << join(opened);
}

// The windows that open from buttons inside the windows of the table, each from its button.
TEST_F(ProgramWindows, TheWindowsOpenedInsideTheWindowsOpenFromTheirButtonsWithNoInertButton)
{
    ASSERT_TRUE(openAndInspect("main"));
    const struct {
        const char *window;
        std::vector<std::string> path;
    } nested[] = {
        {"main", {"BtnInclude"}},             // the word-list editor
        {"main", {"BtnBoard"}},               // the board selection
        {"sms", {"BtnSpecial"}},              // special characters
        {"sms", {"BtnSendList"}},             // sender numbers
        {"sms", {"BtnConfigure"}},            // the settings window
        {"sms", {"MDTabSet=0", "BtnAddress"}}, // the address book, from the address tab
        {"calendar", {"MenuCalendar="}},      // a new calendar
        {"calendar", {"MenuTodo="}},          // a new task list
        {"address", {"BtnEdit"}},             // the contact editor, on the owner's entry
        {"entry", {"ChkTime"}},               // the clock dial, at once with the timed range
    };
    const auto closeOthers = [this] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &program_->MainWindow()) w->close();
    };
    for (const auto &n : nested) {
        std::string what = n.window;
        for (const std::string &step : n.path) what += " > " + step;
        EXPECT_TRUE(openAndInspect(n.window, closeOthers, {}, n.path)) << what << " opened nothing";
        ASSERT_FALSE(QApplication::activeModalWidget()) << what << " left a modal window open";
    }
    std::set<std::string> inert;
    for (const auto &[control, under] : inert_) inert.insert(control + " (" + join(under) + ")");
    EXPECT_TRUE(inert.empty()) << "inert controls: " << join(inert);
}

// The check itself: a button connected to nothing is named, a connected one, a checkable box and a
// hidden or disabled one are not.
TEST(InertControls, OnlyAnEnabledVisibleUnconnectedButtonIsNamed)
{
    QWidget window;
    window.setObjectName("TFrmProbe");
    auto *dead = new QPushButton("죽은", &window);
    dead->setObjectName("BtnDead");
    auto *live = new QPushButton("산", &window);
    live->setObjectName("BtnLive");
    QObject::connect(live, &QPushButton::clicked, &window, [] {});
    auto *box = new QPushButton("값", &window);
    box->setObjectName("ChkValue");
    box->setCheckable(true);
    auto *off = new QPushButton("끔", &window);
    off->setObjectName("BtnOff");
    off->setEnabled(false);
    auto *image = new TEzBtn(&window);
    image->setObjectName("BtnImage");
    image->resize(20, 20);
    auto *imageLive = new TEzBtn(&window);
    imageLive->setObjectName("BtnImageLive");
    imageLive->resize(20, 20);
    imageLive->OnClick = [] {};
    auto *menu = new QMenu(&window);
    menu->setObjectName("PopupMenu");
    menu->addAction("없음")->setObjectName("MenuNone");
    QObject::connect(menu->addAction("있음"), &QAction::triggered, &window, [] {});
    menu->addAction("넘김")->setMenu(new QMenu(menu));
    for (int i = 0; i < 6; ++i)
        static_cast<QWidget *>(window.children()[i])->move(0, 25 * i);
    window.resize(100, 160);
    window.show();
    ASSERT_TRUE(fakes::runUntil([&] { return dead->isVisible(); }));
    EXPECT_EQ(inertControls(window), (std::set<std::string>{"TFrmProbe/BtnDead", "TFrmProbe/BtnImage",
                                                             "TFrmProbe/PopupMenu/MenuNone"}));
    dead->hide();
    image->setEnabled(false);
    EXPECT_EQ(inertControls(window), (std::set<std::string>{"TFrmProbe/PopupMenu/MenuNone"}));
}

} // namespace
