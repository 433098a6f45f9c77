#pragma once
// The base of the telecom portal drivers. The drivers themselves live with the SMS code and are
// created at start through a factory that the program block hands to the settings loader; the data
// store only knows this base.

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TSMSObj : public QObject {
public:
    // A free count was read, or a send was confirmed.
    using TNewSMS = std::function<void(TSMSObj *sender, int newAvailable)>;
    using TNotifyEvent = std::function<void(TSMSObj *sender)>;
    using TStatusNotifyEvent = std::function<void(TSMSObj *sender, const std::string &statusText)>;

    // Each driver's constructor runs its own Init once it is complete.
    TSMSObj() = default;
    ~TSMSObj() override = default;

    // Resets the driver and sets the portal data. Descendants call the base first.
    virtual void Init()
    {
        UserId.clear();
        UserPasswd.clear();
    }
    // Starts a login; the base does nothing.
    virtual void Login(const std::string &userId, const std::string &password)
    {
        (void)userId;
        (void)password;
    }
    // Starts a send; the base only marks the message as sent.
    virtual void Send(const std::vector<std::string> &recipients, const std::string &text)
    {
        (void)recipients;
        (void)text;
        State = 6;
    }

    // Ends the connection; the base only forgets it.
    virtual void Disconnect() { State = 0; }
    // True once when a send was confirmed since the last call (the state goes back to Ready).
    virtual bool TakeSent()
    {
        if (State != 6)
            return false;
        State = 5;
        return true;
    }

    std::string UserId;     // login id of the current connection
    std::string UserPasswd; // password of the current connection
    int iAvailable = 0;     // free messages left, as last read from the portal page
    std::string SendPhoneNum;

    TNewSMS OnAlarm;
    TNotifyEvent OnClose;
    TStatusNotifyEvent OnStatus;
    TStatusNotifyEvent OnError;

    unsigned char State = 0;
};

// The four portal drivers, in the order they are created at start.
enum class SmsDriverKind { SKT, KT, KTMobile, Chollian };

using SmsDriverFactory = std::function<std::unique_ptr<TSMSObj>(SmsDriverKind)>;

// Given by the program block to the settings loader, which creates the drivers with it.
