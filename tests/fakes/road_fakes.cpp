/*
 * The constructor wires the fake services to each other and fills them with accounts, articles and
 * contacts. writeHome() then writes the servers' addresses and the same credentials into the
 * settings, so that a program started on that folder finds matching data. Call addSecondAccount()
 * before writeHome(), which stores the second account only when it is already set.
 */
#include "road_fakes.h"

#include "core/appstate.h"
#include "core/cipher.h"
#include "core/data.h"
#include "platform/inifile.h"
#include "platform/text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

// Members are built in the order the class declares them: redirect needs the address of maker,
// daum needs redirect, and cafe needs the API server of daum. Reordering the declarations would
// use members not yet built.
RoadFakes::RoadFakes()
    : redirect(maker.baseUrl() + "/~vantrope/program/vantrope.php"),
      google(GoogleClient, GoogleSecret, Oob, GoogleAccount, GooglePassword, "나 자신"),
      daum(DaumClient, DaumSecret, redirect), cafe(daum.api), calendar(GoogleAccount), contacts(GoogleAccount)
{
    google.setUserAllows(true);
    daum.setUserAllows(true);
    daum.addAccount(DaumAccount, DaumPassword);
    // Only the token handed out last is accepted. The empty check refuses a request without a
    // token even before any sign-in.
    calendar.setTokenCheck([this](const std::string &token) { return !token.empty() && token == google.lastAccessToken(); });

    // Article times are set back from the present, here by 60 and 30 seconds, so they are recent
    // whenever the test runs.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    cafe.setAccountOfToken([this](const std::string &token) { return daum.accountOf(token); });
    cafe.addCafe({"cats", "고양이카페", true, DaumAccount});
    cafe.addBoard({"cats", "free", "자유게시판"});
    cafe.addBoard({"cats", "pics", "사진게시판"});
    cafe.addArticle({"cats", "free", 101, "오늘 날씨", "철수", now - 60000});
    cafe.addArticle({"cats", "pics", 102, "고양이 사진 올려요", "영희", now - 30000});
    cafe.addUserAlimi({"cats", "<b>영희</b>님이 댓글을 남겼습니다", "COMMENT", DaumAccount});

    contacts.setTokenCheck([this](const std::string &token) { return !token.empty() && token == google.lastAccessToken(); });
    const std::string friends = contacts.addGroup(ContactGroup);
    for (int i = 0; i < 3; ++i) {
        FakeGoogleContacts::Contact c;
        c.fullName = ContactName[i];
        c.phones = {{"http://schemas.google.com/g/2005#mobile", ContactMobile[i]}};
        c.groups = {"6", friends};
        if (i == 0) c.formattedAddress = ContactAddress;
        contacts.addContact(c);
    }
    // The same constant as the first contact's address, so a lookup of that contact finds this
    // entry.
    local.addAddress(ContactAddress, "129.1603", "35.1587", ContactMapX, ContactMapY);
}

void RoadFakes::addSecondAccount()
{
    second_ = true;
    daum.addAccount(SecondDaumAccount, SecondDaumPassword);
    cafe.addCafe({"dogs", "강아지카페", true, SecondDaumAccount});
    cafe.addBoard({"dogs", "walk", "산책게시판"});
    cafe.addArticle({"dogs", "walk", 201, "오늘의 산책 코스", "바둑이", QDateTime::currentMSecsSinceEpoch() - 90000});
}

bool RoadFakes::writeHome(const QString &home) const
{
    const QString file = QDir(home).filePath(SettingsFile);
    IniFile ini(file.toStdString());
    bool ok = true;
    auto put = [&](const char *section, const char *key, const std::string &value) {
        // The write stands before ok, so a failed entry does not keep the later ones from being
        // written, yet the result stays false.
        ok = ini.writeString(section, key, value) && ok;
    };
    put("Hosts", "GoogleSignIn", google.baseUrl());
    put("Hosts", "GoogleApi", calendar.baseUrl());
    put("Hosts", "GoogleContacts", contacts.baseUrl());
    put("Hosts", "DaumLogin", daum.login.baseUrl());
    put("Hosts", "DaumApi", daum.api.baseUrl());
    put("Hosts", "DaumCafe", maker.baseUrl());
    put("Hosts", "DaumLocal", local.baseUrl());
    put("Hosts", "Maker", "");
    put("Clients", "GoogleClientId", GoogleClient);
    put("Clients", "GoogleClientSecret", GoogleSecret);
    put("Clients", "GoogleRedirectUri", Oob);
    put("Clients", "DaumClientId", DaumClient);
    put("Clients", "DaumClientSecret", DaumSecret);
    put("Clients", "DaumRedirectUri", redirect);
    put("Clients", "DaumLocalKey", local.apiKey());
    put("Network", "ConnectTimeout", "5000");
    put("Network", "Timeout", "10000");
    // The account and password are stored encrypted under the default key string, unlike the plain
    // client values above.
    put("Login", "GoogleId", EncryptText(DefaultCipherKeyString, GoogleAccount));
    put("Login", "GooglePw", EncryptText(DefaultCipherKeyString, GooglePassword));
    put("Daum", "Pop", "1");
    put("Daum", "Sound", "0");
    put("Daum", "SMS", "1");

    // The account file is written where the program keeps it: in its home folder.
    const QString old = QDir::currentPath();
    // The current directory belongs to the whole process, so it is put back after the save. If it
    // cannot be entered, the settings are already written but the account and include files are
    // not.
    if (!QDir::setCurrent(home)) return false;
    TDataStore store;
    // Each entry has the form id=password, here "daumer=daum-pw".
    store.DaumAccountList = {std::string(DaumAccount) + "=" + DaumPassword};
    if (second_) store.DaumAccountList.push_back(std::string(SecondDaumAccount) + "=" + SecondDaumPassword);
    ok = store.SaveDaumAccounts() && ok;
    QDir::setCurrent(old);

    QFile include(QDir(home).filePath("include.dat"));
    // The word is written in CP949, not UTF-8: three Hangul syllables of two bytes each plus the
    // line end make 8 bytes.
    ok = include.open(QIODevice::WriteOnly) &&
         include.write(QByteArray::fromStdString(text::toCp949(IncludeWord)) + "\r\n") > 0 && ok;
    return ok;
}
