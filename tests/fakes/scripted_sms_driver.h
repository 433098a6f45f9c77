#pragma once
// A portal driver whose portal the test plays: a login waits until the test reports the count, a send
// until the test confirms it or lets the connection fail. It records the logins and the sends.

#include "sms/smsobj.h"

#include <string>
#include <vector>

namespace fakes {

class ScriptedDriver : public PortalDriver {
public:
    ScriptedDriver(SmsDriverEnv &env, int provider) : PortalDriver(env) { ProviderIndex = provider; }

    void Login(const std::string &userId, const std::string &password) override
    {
        UserId = userId;
        UserPasswd = password;
        State = SmsState::LoggingIn;
        logins.push_back(userId);
    }
    void Send(const std::vector<std::string> &recipients, const std::string &text) override
    {
        sends.push_back({recipients, text});
    }

    // The login ends: the page shows the count (and the portal's own number, when given).
    void reportCount(int n, const std::string &own = {})
    {
        iAvailable = n;
        if (!own.empty())
            SendPhoneNum = own;
        State = SmsState::Ready;
        fireAlarm(n);
    }
    void confirm() { SendConfirmed(); }
    void fail(const std::string &text) { failConnection(text); }

    struct Sent {
        std::vector<std::string> recipients;
        std::string text;
    };
    std::vector<std::string> logins;
    std::vector<Sent> sends;
};

} // namespace fakes
