#pragma once
// The send routine over the SK Telecom driver in a real browser, against the fake portal with one
// stored account: for the tests that send through a real page. Message boxes and page dialogs are
// scripted while it lives and put back when it ends.

#include "core/data.h"
#include "fakes/fake_skt_portal.h"
#include "fakes/manual_step_clock.h"
#include "fakes/page_wait.h"
#include "fakes/temp_home.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "sms/common.h"
#include "sms/senthistory.h"
#include "sms/sent_history_read.h"
#include "sms/smsobj.h"
#include "sms/smssend.h"

#include <QtTest/QTest>

#include <functional>
#include <memory>

class SktSendRig {
protected:
    SktSendRig() : env{browser::Registry::instance(), steps, portal.hosts(), 20, 1500}, now(45293.5)
    {
        MessageBox::reset();
        previousHandler = dialogs::setUnansweredHandler([](const std::string &) {});
        SetPageMessage([](const QString &) {});
        browser::Registry::instance().allowList() = browser::PopupAllowList();
        fakes::useTestProfile();
        portal.setCaptchaNeeded(false);
        store.SKTDriver = std::make_unique<TSKTObj>(env);
        auto account = std::make_unique<TSMSAccount>();
        account->Kind = 0;
        account->UserId = "user1";
        account->Password = "pw1";
        account->Driver = store.SKTDriver.get();
        store.SmsAccountList.push_back(std::move(account));
    }
    ~SktSendRig()
    {
        sender.reset();
        store.SKTDriver.reset();
        fakes::closeAllWindows();
        SetPageMessage({});
        browser::Registry::instance().allowList() = browser::PopupAllowList();
        MessageBox::reset();
        dialogs::setUnansweredHandler(previousHandler);
    }

    // The routine, with the caller's outputs, bound to the driver events.
    void makeSender(SmsSendUi ui = {})
    {
        sender = std::make_unique<PortalSmsSender>(store, state, steps, now, home.path().toStdString(), std::move(ui));
        sender->BindSmsEvents();
    }
    TSKTObj &driver() { return static_cast<TSKTObj &>(*store.SKTDriver); }
    // Lets the pages and the step timers work, five virtual seconds at a time, until done.
    void advanceUntil(const std::function<bool()> &done, int maxTicks)
    {
        for (int i = 0; i < maxTicks && !done(); ++i)
            steps.advance(5000, [&] {
                fakes::waitFor([&] { return !driver().isBusy(); }, 15000);
                QTest::qWait(1);
            });
    }
    RecordList<TSentItem> history() const { return readSentHistory(home.path()); }

    dialogs::UnansweredHandler previousHandler;
    TempHome home;
    fakes::FakeSktPortal portal;
    fakes::ManualStepClock steps;
    SmsDriverEnv env;
    dt::ManualClock now;
    TDataStore store;
    SmsSendState state;
    std::unique_ptr<PortalSmsSender> sender;
};
