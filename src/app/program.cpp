#include "app/program.h"

#include "addressbook/address.h"
#include "addressbook/addname.h"
#include "addressbook/setgroup.h"
#include "controls/EzBtn.h"
#include "platform/dialogs.h"
#include "sms/callmemo.h"
#include "calendar/gplan.h"
#include "calendar/plan.h"
#include "calendar/schedule.h"
#include "sms/callmemo.h"
#include "sms/env.h"
#include "sms/infosms.h"
#include "sms/sms.h"
#include "sms/senthistory.h"
#include "sms/smsobj.h"
#include "sms/smssend.h"
#include "core/progress.h"
#include "platform/browser.h"
#include "platform/datetime.h"
#include "core/appstate.h"
#include "core/trace.h"
#include "monitor/main.h"
#include "monitor/mgrdaum.h"
#include "monitor/popupform.h"
#include "monitor/trayactivity.h"
#include "online/contactsops.h"
#include "online/daumops.h"
#include "online/gcalops.h"
#include "online/navigate.h"
#include "online/navwindow.h"
#include "platform/http.h"
#include "platform/media.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QThread>

TProgram::TProgram(TAppState &state, ProgramOptions options) : state_(state), end_(std::move(options.EndProgram))
{
    // The holidays and the schedule are there before stage 0, where the calendar view reads them.
    LoadCalendarData(calendar_, ScheduleFolder(), state_.Data.Install);
    for (const std::string &note : calendar_.LoadNotes)
        Trace("calendar: " + note);

    client_ = std::make_unique<TNavigateClient>(state_, std::move(options.Http), std::move(options.Sms));
    daumOps_ = std::make_unique<TDaumCafeOps>(*client_);
    calendarOps_ = std::make_unique<TGoogleCalendarOps>(*client_);
    contactsOps_ = std::make_unique<TGoogleContactsOps>(*client_);

    if (options.MakeMainWindow) {
        main_ = options.MakeMainWindow(state_, std::move(options.Player));
    } else {
        main_ = std::make_unique<TFrmMain>(state_, std::move(options.Player));
        main_->show();
    }
    main_->Hooks.EndProgram = [this] { EndProgram(); };
    contactsOps_->ShowBusy = [this](const std::string &text) { main_->ShowBusy(text); };
    contactsOps_->Progress = [this](const std::string &text, int step, int total) {
        ShowProgress(connection_ ? static_cast<QWidget *>(connection_.get()) : main_.get(), text, step, total);
    };

    // The Google calendar view: opened at stage 0, where its first reading moves the start-up on,
    // and again from the calendar button. Its hooks are set before stage 4 copies them.
    if (options.CalendarView) {
        calendarView_ = std::make_unique<GooglePlanView>(state_, *client_, *calendarOps_, calendar_);
        TFrmMain *main = main_.get();
        TFrmGooglePlan::Hooks hooks;
        hooks.ShowInfoPopup = [this, main](const std::vector<std::string> &lines) {
            QWidget *popup = main->ShowInfoPopup("", false, lines);
            if (popup && state_.Monitor.Stage == TStartupStage::Start) main->Sequencer().AwaitPopup(popup);
            return popup != nullptr;
        };
        hooks.ShowBusy = [main](const std::string &text) { main->ShowBusy(text); };
        hooks.SetTrayActivity = [main](bool on, const std::string &text) { main->SetTrayActivity(on, text); };
        hooks.ReportError = [main](const std::string &text) { main->ReportError(text); };
        hooks.GoogleDisplayName = [this] { return connection_ ? connection_->GoogleDisplayName : std::string(); };
        hooks.ShowSmsForm = [this](const std::vector<std::string> &recipients, const std::string &text) {
            ShowSMSFormForList(main_.get(), SmsWindowContextOf(), recipients, text);
        };
        calendarView_->SetHooks(std::move(hooks));
        main->Hooks.OpenCalendarView = [this] {
            calendarView_->Open();
            return true;
        };
        main->Hooks.CloseCalendarView = [this] { calendarView_->Close(); };
        calendarOps_->FindItemList = [this](const std::string &id) { return calendarView_->FindItemList(id); };
    }
    main_->Hooks.LoadAddressBook = [this] { LoadAddressBook(); };
    main_->Hooks.WriteMemo = [this](const std::string &cafeCode, const std::string &text) {
        daumOps_->WriteMemo(cafeCode, text);
    };
    main_->Hooks.CreateScheduleWindow = [this](TFrmMain *main) -> QWidget * { return CreateScheduleWindow(*main); };
    // The alarm SMS of a schedule entry reads the entry from the local schedule.
    calendarOps_->AlarmEntryOf = [this](const TSmsAlarmItem &item) {
        return ScheduleAlarmEntry(calendar_, item, ScheduleFolder(), dt::now());
    };
    InstallScheduleLookup(state_.Monitor, calendar_);
    main_->Hooks.OpenAddressBook = [this] { OpenAddressBook(); };
    main_->Hooks.EditDaumAccounts = [this](QPoint at) { return ::EditDaumAccounts(main_.get(), at.x(), at.y(), state_.Data); };
    WireSmsSender();
    main_->Hooks.OpenSmsWindow = [this] { OpenSmsWindow(); };
    // The main window's Daum reads and its SMS to oneself go through the client's operations.
    main_->SetDaumClient(daumOps_.get());
    main_->SetWebClient(client_.get(), calendarOps_.get());

    if (options.ConnectionWindow) {
        // Created hidden; the main window shows it at its first showing while Google is not signed in.
        connection_ = std::make_unique<TFrmNavigate>(*client_);
        connection_->EndProgram = [this] { EndProgram(); };
        daumOps_->SignIn = connection_->DaumSignInSteps();
        TFrmNavigate *connection = connection_.get();
        main_->Hooks.ShowConnectionWindow = [connection] { connection->show(); };
        QObject::connect(main_.get(), &TFrmMain::accountsEdited, connection, [connection] { connection->FillAccountList(); });
    }

    FillWindowOpeners();
    if (Tracing()) {
        traceRequests_ = std::make_unique<TraceRequests>();
        TFrmMain *main = main_.get();
        // A watcher may move the time the reminders are checked against, to see one come.
        if (const std::int64_t offset = TraceClockOffsetSeconds(); offset != 0) {
            reminderClock_ = std::make_unique<dt::OffsetClock>(dt::clock(), offset);
            main->Ticker().SetClock(*reminderClock_);
            Trace("reminder clock: " + std::to_string(offset) + " s");
        }
        QObject::connect(traceRequests_.get(), &TraceRequests::showRequested, main, [this](const std::string &name) {
            Trace(OpenWindowByName(windows_, name) ? "window opening: " + name : "error: no window " + name);
        });
        QObject::connect(traceRequests_.get(), &TraceRequests::grabRequested, main, [](const std::string &stem) {
            Trace("grabbed: " + std::to_string(GrabWindows(stem)) + " pictures");
        });
        QObject::connect(traceRequests_.get(), &TraceRequests::closeRequested, main, [main] {
            Trace(CloseTopWindow(main) ? "window closed" : "window closed: none open");
        });
        // Inside the open windows, as their user does.
        QObject::connect(traceRequests_.get(), &TraceRequests::answerRequested, main, [](const std::string &button) {
            Trace(QueueMessageAnswer(button) ? "answer queued: " + button : "error: no button " + button);
        });
        QObject::connect(traceRequests_.get(), &TraceRequests::fileRequested, main, [](const std::string &name) {
            FileDialog::setNextFileName(name);
            Trace("file queued: " + name);
        });
        QObject::connect(traceRequests_.get(), &TraceRequests::typeRequested, main,
                         [](const std::string &control, const std::string &text) {
                             Trace(TypeIntoControl(control, text) ? "typed: " + control : "error: cannot type into " + control);
                         });
        QObject::connect(traceRequests_.get(), &TraceRequests::clickRequested, main, [](const std::string &control) {
            Trace(ClickControl(control) ? "clicking: " + control : "error: cannot click " + control);
        });
        // ---- choosing in a control, reading what a control shows ----
        QObject::connect(traceRequests_.get(), &TraceRequests::chooseRequested, main,
                         [](const std::string &control, const std::string &choice) {
                             Trace(ChooseInControl(control, choice) ? "choosing: " + control + " " + choice
                                                                    : "error: cannot choose in " + control);
                         });
        QObject::connect(traceRequests_.get(), &TraceRequests::readRequested, main, [](const std::string &control) {
            const std::optional<std::string> text = ShownText(control);
            Trace(text ? "shows: " + control + ": " + *text : "error: cannot read " + control);
        });
        QObject::connect(traceRequests_.get(), &TraceRequests::pollRequested, main,
                         [main] { main->Sequencer().TmrReadTimer(); });
        // As the tray menu's exit item does.
        QObject::connect(traceRequests_.get(), &TraceRequests::exitRequested, main, [main] { main->ExitProgram(); });
        // As their user closes them, one after the other.
        QObject::connect(traceRequests_.get(), &TraceRequests::closePopupsRequested, main, [this] {
            for (TPopupSlot &slot : state_.Monitor.PopupSlots)
                if (auto *popup = qobject_cast<TPopupForm *>(slot.Handle.data())) popup->ClosePopup();
        });
    }
}

void TProgram::FillWindowOpeners()
{
    TFrmMain *main = main_.get();
    auto click = [main](const char *name) {
        return [main, name] {
            if (auto *b = main->findChild<QAbstractButton *>(QString::fromLatin1(name))) b->click();
        };
    };
    windows_["main"] = [main] {
        main->show();
        main->raise();
    };
    windows_["tools"] = [main] {
        if (auto *b = main->findChild<TEzBtn *>(QStringLiteral("BtnOpen"))) b->Click();
    };
    windows_["lock"] = click("ChkLock"); // locks; while locked, the unlock dialog
    windows_["calendar"] = click("BtnCalendar");
    windows_["address"] = click("BtnAddress");
    windows_["sms"] = click("BtnSMS");
    windows_["schedule"] = click("ChkSchedule");
    windows_["accounts"] = click("BtnId");
    windows_["settings"] = click("BtnConfigure");
    // The schedule window's add button: the entry editor for a new entry.
    windows_["entry"] = [main] {
        if (QWidget *schedule = main->ScheduleWindow)
            if (auto *b = schedule->findChild<QAbstractButton *>(QStringLiteral("BtnAdd"))) b->click();
    };
    windows_["infosms"] = [main] {
        if (main->Hooks.ShowInfoSms) main->Hooks.ShowInfoSms();
    };
    if (connection_) windows_["connection"] = [this] { connection_->show(); };
    // The address book's dialogs over the main window, each as its button in the book opens it.
    windows_["addname"] = [this, main] {
        TFrmAddName editor(state_.Data, main);
        editor.LoadGroups(book_.GroupList, {}, false);
        editor.exec();
    };
    windows_["setgroup"] = [this, main] {
        std::vector<std::string> chosen;
        SelectGroups(main, main->mapToGlobal(QPoint(40, 80)), chosen, book_.GroupList);
    };
    windows_["statistics"] = [this, main] {
        std::string name, phone, text;
        ShowContactStatistics(main, "me00000", name, phone, text); // the owner's entry
    };
    windows_["callmemo"] = [main] {
        std::string text = "내일 오후 3시 회의입니다.";
        EditCallMemo(main, main->x() + 40, main->y() + 80, text, "문자 전송");
    };
}

void TProgram::WireSmsSender()
{
    TFrmMain *main = main_.get();
    SmsSendUi ui;
    ui.Caption = "Mirellon";
    ui.SetStatusPanel = [main](int panel, const std::string &text) { main->SetStatusPanel(panel, text); };
    ui.SetTrayActivity = [main](bool on, const std::string &text) { main->SetTrayActivity(on, text); };
    ui.ShowProgress = [main](const std::string &text) { ShowProgress(main, text, 0, 0); };
    ui.ShowBusy = [main](const std::string &text) { main->ShowBusy(text); };
    ui.SetBusyFrames = [main](const std::vector<QImage> &frames) { main->Tray().ImageBusy = frames; };
    ui.EnableMainControls = [main](bool on) { main->EnableMainControls(on); };
    // The main window's settings entry, on the tab asked for.
    ui.ShowSettings = [main](int tab) { main->ShowSettings(tab); };
    ui.ShowInfoPopup = [main](const std::string &text) { main->ShowInfoPopup(text, true, {}); };
    ui.BringToFront = [main] {
        main->show();
        main->raise();
        main->activateWindow();
    };
    smsClock_ = std::make_unique<QtStepClock>();
    // The program works in its home folder, the current directory.
    smsSender_ = std::make_unique<PortalSmsSender>(state_.Data, smsState_, *smsClock_, dt::clock(), std::string(),
                                                   std::move(ui));
    smsSender_->BindSmsEvents();
    // The settings window takes the drivers' events over while it is open.
    main->Hooks.BindSmsEvents = [this] { smsSender_->BindSmsEvents(); };
    main->Hooks.SendPortalSms = [this](const std::vector<std::string> &recipients, const std::string &sender,
                                       const std::string &text, double when, bool showBusy) {
        return smsSender_->SendPortalSms(recipients, sender, text, when, showBusy);
    };
    main->Hooks.ShowInfoSms = [this, main] { ShowInfoSMS(main, state_.Data); };
    main->Hooks.ShowSettings = [this](int tab) { ShowSettings(tab); };
}

bool TProgram::ShowSettings(int tab)
{
    bool confirmed = false;
    {
        TFrmEnv window(state_.Data, smsState_, {}, main_.get());
        window.SelectTab(tab);
        confirmed = window.exec() == QDialog::Accepted;
    }
    // The main window binds the drivers' events to the send routine again (Hooks.BindSmsEvents).
    // The owner's entry of the address book follows the new phone numbers and address.
    if (confirmed)
        LoadAddressBook();
    return confirmed;
}

TProgram::~TProgram()
{
    smsSender_.reset(); // the drivers' events stop reaching it
    traceRequests_.reset();
    if (main_) {
        main_->SetDaumClient(nullptr);
        main_->SetWebClient(nullptr, nullptr);
    }
    main_.reset();
    connection_.reset();
    calendarView_.reset();
    contactsOps_.reset();
    calendarOps_.reset();
    daumOps_.reset();
    client_.reset();
}

void TProgram::EndProgram()
{
    if (end_) {
        end_();
        return;
    }
    // exit, not quit: a quit first asks the windows to close, and the main window (which only
    // hides to the tray) refuses, so the program would go on running. Only a running event loop
    // can be ended; outside one there is nothing to end (and exit would end every later one).
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TProgram::LoadAddressBook()
{
    std::string error;
    if (!::LoadAddressBook(book_, state_.Data.Settings, {}, &error))
        main_->ReportError(error);
}

bool TProgram::OpenAddressBook(QWidget *owner)
{
    TFrmAddress window(book_, state_.Data, {}, owner ? owner : main_.get());
    window.SetGoogleLink(MakeContactsLink(*client_, *contactsOps_, [this] {
        main_->SetTrayActivity(false, {});
        HideProgress();
    }));
    // A double click on a person with a mobile number: the SMS window to that person, over the
    // book, which closes once it returns.
    QObject::connect(&window, &TFrmAddress::SmsRecipientChosen, &window,
                     [this, &window](const QString &name, const QString &number) {
                         ShowSMSForm(&window, SmsWindowContextOf(), name.toStdString(), number.toStdString(), {});
                     });
    const bool confirmed = window.exec() == QDialog::Accepted;
    contactsOps_->MoreToSend = nullptr;
    return confirmed;
}

bool TProgram::ShowContactStatistics(QWidget *owner, const std::string &personId, std::string &name,
                                     std::string &phone, std::string &text)
{
    // The program works in its home folder, the current directory.
    return ::ShowContactStatistics(owner, book_, HistoryFolderReader({}), personId, name, phone, text);
}

void TProgram::OpenSmsWindow(const std::string &name, const std::string &number, const std::string &text)
{
    ShowSMSForm(main_.get(), SmsWindowContextOf(), name, number, text);
}

SmsWindowContext TProgram::SmsWindowContextOf()
{
    SmsWindowContext context{state_.Data, *smsSender_, smsState_, dt::clock(), std::string(), {}, {}};
    context.ShowSettings = [this](QWidget *, int tab) { return ShowSettings(tab); };
    context.PersonNameOfPhone = [this](const std::string &phone) { return PersonNameOfPhone(book_.PersonList, phone); };
    // The address book as the window reads it, from the person and group store.
    context.Book.Persons = [this] {
        std::vector<SmsPerson> persons;
        for (const auto &p : book_.PersonList)
            persons.push_back({p->Id.str(), p->Name.str(), p->Mobile.str(), p->Phone1.str(), p->Phone2.str()});
        return persons;
    };
    context.Book.Groups = [this] {
        std::vector<SmsGroup> groups;
        for (const auto &g : book_.GroupList)
            groups.push_back({g->Id.str(), g->Name.str()});
        return groups;
    };
    context.Book.IsMember = [](const std::string &group, const std::string &person) {
        return IsGroupMember({}, group, person, false);
    };
    context.Book.ShowStatistics = [this](QWidget *owner, const std::string &personId, std::string &name,
                                         std::string &phone, std::string &text) {
        return ShowContactStatistics(owner, personId, name, phone, text);
    };
    // The contact editor for a number without a name; the person is saved into the address book.
    context.Book.AddAsContact = [this](QWidget *owner, const std::string &number, std::string &name) {
        return AddAsContact(owner, book_, state_.Data, number, name);
    };
    context.Book.OpenAddressBook = [this](QWidget *owner) { return OpenAddressBook(owner); };
    return context;
}

QWidget *TProgram::CreateScheduleWindow(TFrmMain &main)
{
    TFrmSchedule *window = ::CreateScheduleWindow(state_, calendar_, &main);
    TFrmSchedule::Parts parts;
    parts.ShowWeekPopup = [this, &main](const std::vector<std::string> &lines) {
        QWidget *popup = main.ShowInfoPopup("", false, lines);
        // The start-up goes on when the popup of the week closes.
        if (popup && state_.Monitor.Stage == TStartupStage::Schedule) main.Sequencer().AwaitPopup(popup);
        return popup != nullptr;
    };
    parts.RemoveScheduleAlarm = [this](const std::string &key) { calendarOps_->RemoveScheduleAlarm(key); };
    parts.CloseCalendarView = main.Hooks.CloseCalendarView;
    parts.People = [this](const std::string &id) -> std::optional<SchedulePerson> {
        for (const auto &p : book_.PersonList)
            if (p->Id.str() == id) return SchedulePerson{p->Name.str(), p->Mobile.str(), p->Phone1.str()};
        return std::nullopt;
    };
    // The entry editor, with the address book's persons, the SMS windows and send routine, and the
    // alarm SMS of the calendar operations.
    TFrmPlan::Parts plan;
    plan.Persons = [this] {
        std::vector<PlanPerson> persons;
        for (const auto &p : book_.PersonList)
            persons.push_back({p->Id.str(), p->Name.str(), p->Mobile.str(), p->Phone1.str(), p->Phone2.str(),
                               p->Fax.str()});
        return persons;
    };
    plan.SmsAccountInUse = [this] { return smsState_.CurrentSmsDriver != nullptr; };
    plan.ShowInfoSms = [this](QWidget *owner) { ShowInfoSMS(owner, state_.Data); };
    plan.EditCallMemo = [](QWidget *owner, QPoint at, std::string &text, const std::string &caption) {
        EditCallMemo(owner, at.x(), at.y(), text, caption);
    };
    plan.SendPortalSms = [&main](const std::vector<std::string> &recipients, const std::string &sender,
                                 const std::string &text, double when, bool showBusy) {
        return main.SendPortalSms(recipients, sender, text, when, showBusy);
    };
    plan.ArmScheduleAlarm = [this](TSmsAlarmItem &item) { calendarOps_->ArmScheduleAlarm(item); };
    plan.RemoveScheduleAlarm = [this](const std::string &key) { calendarOps_->RemoveScheduleAlarm(key); };
    parts.EditScheduleEntry = [this, window, plan](TScheduleItem *item, double date, QPoint at) {
        return ::EditScheduleEntry(window, at, {}, date, item, calendar_, state_.Data, ScheduleFolder(), plan);
    };
    parts.LastLunarConversion = [this] { return calendar_.LastLunarConversion; };
    window->SetParts(std::move(parts));
    return window;
}

GoogleContactsLink MakeContactsLink(TNavigateClient &client, TGoogleContactsOps &ops, std::function<void()> endBusy)
{
    GoogleContactsLink link;
    link.DataFolder = client.DataFolder();
    link.Account = client.State().Data.Settings.GoogleId;
    link.ReadGoogleContacts = [&ops] { ops.StartRead(); };
    link.UploadGroupBatch = [&ops] { ops.UploadGroupBatch(); };
    link.UploadContactBatch = [&ops] { ops.UploadContactBatch(); };
    link.LastBatchFailures = [&ops] { return BatchFailureTexts(ops.LastBatchFailures()); };
    link.SetMoreToSend = [&ops](std::function<bool()> more) { ops.MoreToSend = std::move(more); };
    link.ShowBusy = [&ops](const std::string &text) {
        if (ops.ShowBusy) ops.ShowBusy(text);
    };
    link.Progress = [&ops](const std::string &text, int step, int total) {
        if (ops.Progress) ops.Progress(text, step, total);
    };
    link.EndBusy = std::move(endBusy);
    return link;
}

HistoryReader HistoryFolderReader(std::string root)
{
    return [root = std::move(root)](const std::string &folderName) {
        RecordList<TSentItem> read;
        LoadHistoryIndex(root, folderName, read, {}, HistoryOrder::AsWritten);
        std::vector<HistoryEntry> entries;
        entries.reserve(read.size());
        for (const auto &item : read) entries.push_back({item->Number.str(), item->Time, item->Text});
        return entries;
    };
}

ProgramBuilder DefaultProgram()
{
    return [](TAppState &state) -> std::unique_ptr<ProgramParts> {
        return std::make_unique<TProgram>(state, ProgramOptions{});
    };
}

SmsDriverFactory PortalDrivers(TAppState &state)
{
    // What the drivers work with, kept alive by the factory (which outlives the drivers).
    struct Environment {
        QtStepClock clock;
        SmsDriverEnv env{browser::Registry::instance(), clock, {}};
    };
    auto environment = std::make_shared<Environment>();
    SmsDriverFactory make = MakeSmsDriverFactory(environment->env, state.Data);
    return [environment, make](SmsDriverKind kind) { return make(kind); };
}
