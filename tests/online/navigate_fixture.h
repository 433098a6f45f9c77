#pragma once
// A web-services client wired to fake services: the Google sign-in token endpoint, the Google API
// and Contacts hosts, and the Daum API host with its token endpoint; a manual clock; the
// windows that completion messages go to; and a home folder of its own.

#include "core/data.h"
#include "core/messageids.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_oauth.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "online/navigate.h"
#include "platform/datetime.h"
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace navtest {

inline constexpr const char *GoogleId = "1234567890-abc.apps.googleusercontent.com";
inline constexpr const char *GoogleSecret = "AbCdEfGhIjKlMnOpQrStUvWx";
inline constexpr const char *GoogleRedirect = "urn:ietf:wg:oauth:2.0:oob";
inline constexpr const char *DaumId = "12345678";
inline constexpr const char *DaumSecret = "0123456789abcdef0123456789abcdef";
inline constexpr const char *DaumRedirect = "http://127.0.0.1/~vantrope/program/vantrope.php";

struct Received {
    std::string window;
    unsigned msg;
    messages::WParam wParam;
    friend bool operator==(const Received &, const Received &) = default;
};
inline std::ostream &operator<<(std::ostream &os, const Received &r)
{
    return os << r.window << ":" << r.msg << "(" << r.wParam << ")";
}

inline double at(int hour, int minute, int second)
{
    return *dt::encode({2026, 3, 2, hour, minute, second, 0});
}

// Every header and the body of a request as one text, to look for tokens anywhere in it.
inline std::string wholeRequest(const RecordedRequest &r)
{
    std::string s = r.target + "\n";
    for (const auto &[n, v] : r.headers) s += n + ": " + v + "\n";
    return s + r.body;
}

class NavigateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        state.Data.Install.GoogleClientId = GoogleId;
        state.Data.Install.GoogleClientSecret = GoogleSecret;
        state.Data.Install.GoogleRedirectUri = GoogleRedirect;
        state.Data.Install.DaumClientId = DaumId;
        state.Data.Install.DaumClientSecret = DaumSecret;
        state.Data.Install.DaumRedirectUri = DaumRedirect;
        state.Data.Install.ConnectTimeoutMs = 5000;
        state.Data.Install.TotalTimeoutMs = 5000;
        state.Data.Settings.GoogleId = "me@gmail.com";
        makeClient();
    }

    void TearDown() override
    {
        client.reset();
    }

    // A new client from the installation values (the old one goes first, with its folder).
    void makeClient()
    {
        client.reset();
        client = std::make_unique<TNavigateClient>(state);
        client->Hosts = {signIn.baseUrl(), googleApi.baseUrl(), contacts.baseUrl(), daum.baseUrl()};
        client->SetClock(&clock);
        client->Hooks.ShowForSignIn = [this] { ++shown; };
        client->Hooks.DropTopmost = [this] { ++droppedTopmost; };
        client->Hooks.Hide = [this] { ++hidden; };
    }

    // Registers for the code the common frame of an operation: its start (sign-in and token
    // checks), request number 0 of its table entry, and on 200 its completion message.
    void registerFrame(std::uint8_t op, std::function<TPathValues()> values = {})
    {
        client->RegisterOperation(op, [this, op, values] {
            ++runs[op];
            struct Depth {
                int &d;
                ~Depth() { --d; }
            } depth{++nesting};
            if (nesting > 3) throw std::runtime_error("the operation keeps running again inside itself");
            const bool google = TokenOfOp(op) == TApiToken::Google;
            if (google ? !client->BeginGoogleOperation(op) : !client->BeginDaumOperation(op)) return;
            const TApiRequestSpec &spec = ApiOpInfo(op).Requests.at(0);
            const bool hasBody = spec.Method == HttpMethod::Post || spec.Method == HttpMethod::Put;
            client->SendOperationRequest(client->IdHTTP(), 0, values ? values() : TPathValues{},
                                         hasBody ? R"({"summary":"x"})" : "");
            if (client->RequestSucceeded()) client->PostCompletion();
            client->CloseWindow();
        });
    }

    // Valid-looking Google tokens obtained at `when` for an hour.
    void haveGoogleTokens(double when, std::string access = "google-old", std::string refresh = "google-refresh-0")
    {
        state.Google.Code = "4/code";
        state.Google.AccessToken = std::move(access);
        state.Google.RefreshToken = std::move(refresh);
        state.Google.Expiry = dt::addMilliseconds(when, 3600 * 1000);
    }

    TempHome home_;

public:
    TAppState state;
    FakeGoogleSignIn signIn{GoogleId, GoogleSecret, GoogleRedirect};
    FakeHttpServer googleApi;
    FakeHttpServer contacts;
    FakeDaumToken daum{DaumId, DaumSecret, DaumRedirect};
    dt::ManualClock clock{at(10, 0, 0)};
    std::unique_ptr<TNavigateClient> client;
    std::map<std::uint8_t, int> runs;
    int nesting = 0;
    int shown = 0;
    int droppedTopmost = 0;
    int hidden = 0;

    std::vector<Received> received;
    messages::MessageWindow otherAddressBook{"TFrmAddress", "다른 창", recorder("other")};
    messages::MessageWindow mainWindow{MainWindowClass, ProgramTitle, recorder("main")};
    messages::MessageWindow plan{GooglePlanClass, GooglePlanCaption, recorder("plan")};
    messages::MessageWindow addressBook{AddressBookClass, AddressBookCaption, recorder("address")};

private:
    messages::Handler recorder(std::string name)
    {
        return [this, name](unsigned msg, messages::WParam w, messages::LParam) {
            received.push_back({name, msg, w});
            return messages::LResult(0);
        };
    }
};

} // namespace navtest
