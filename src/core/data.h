#pragma once
// The settings file, the Daum account file and the shared settings of the program.
//
// Everything lives in the home folder, which is the current directory once the program has started:
// the settings file "tolvane.ini" and the account file "daum.dat". Personal values are stored
// enciphered (EncryptText); a value that cannot be deciphered reads as empty.

#include "core/records.h"
#include "core/smsdriver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *SettingsFile = "tolvane.ini";
inline constexpr const char *DaumAccountFile = "daum.dat";

// Default map coordinates of the default location.
inline constexpr const char *DefaultMapX = "516120";
inline constexpr const char *DefaultMapY = "1108333";

// Counts in the settings file beyond this are damage, not data: reading stops there.
inline constexpr int MaxSettingsCount = 1000;

// The values of the settings file, held under their key names.
struct TSettings {
    // "Login"
    std::string GoogleId; // with the Google mail domain suffix
    std::string GooglePw; // also the screen-unlock password
    // "Daum"
    int Interval = 5; // poll interval in minutes, never below MinInterval
    bool Pop = true;
    bool Sound = true;
    bool SMS = false;
    // "Environment"
    bool AlarmSound = true;
    bool AlarmInfo = false;
    bool AutoLock = true;
    int SongIndex = 0;
    bool AutoExe = false;
    std::string CellPhone;
    std::string MyPhone;
    // "MyAddress", split into its five fields
    std::string MyAddress;
    std::string MyLongitude;
    std::string MyLatitude;
    std::string MyX = DefaultMapX;
    std::string MyY = DefaultMapY;
};

inline constexpr int MinInterval = 2;

// Installation values: not personal, stored in plain text in sections of their own.
struct TInstallSettings {
    // "Install"
    std::string KeyString = "qovex";         // key string of the stored-value cipher
    std::string MailSuffix = "@gmail.com";   // Google mail domain, appended to a bare account name
    std::string DefaultAddress = "서울특별시 중구 세종대로 110";
    std::string DefaultLongitude = "126.9779692";
    std::string DefaultLatitude = "37.5662952";
    // "Clients": registrations of the program with Google and Daum
    std::string GoogleClientId;
    std::string GoogleClientSecret;
    std::string GoogleRedirectUri = "urn:ietf:wg:oauth:2.0:oob";
    std::string DaumClientId;
    std::string DaumClientSecret;
    std::string DaumRedirectUri;
    std::string DaumLocalKey; // open API key of the Daum local (geocoding) service
    // "Network"
    int ConnectTimeoutMs = 10000;
    int TotalTimeoutMs = 30000;
    std::string CaFile; // empty: the system's certificate store
};

// Base URLs ("https://host" or "http://127.0.0.1:PORT") of the web services and pages, by key.
// Section "Hosts" of the settings file overrides the defaults. An empty "Maker" means the
// bundled copies of the maker's files are used.
struct THostDefault {
    const char *Key;
    const char *Url;
};
const std::vector<THostDefault> &HostDefaults();
// The base URL for the key, without a trailing "/"; empty for an unknown key.
std::string HostUrl(std::string_view key);

// One telecom portal account.
struct TSMSAccount {
    std::int32_t State = 0; // 0 idle, 1 connected, 2 disconnected, 3 send pending
    std::int32_t Kind = 0;  // 0 SK Telecom, 1 KT (served by the KT mobile driver), 2 Chollian
    FixedString<30> UserId;
    FixedString<30> Password;
    TSMSObj *Driver = nullptr; // not owned
};

// A schedule alarm booked as a Google Calendar event. The entry itself is linked by key later.
struct TSmsAlarmItem {
    bool InGoogle = false;
    void *Entry = nullptr; // the schedule entry, linked by the schedule window; not owned
    FixedString<7> Key;
    double AlarmTime = 0;
    std::string EventId; // kept whole: event ids are longer than any fixed width
};

extern TSettings Settings;
extern TInstallSettings Install;

extern std::vector<std::string> DaumAccountList; // "id=password" lines, plain, in manager order
extern std::string DaumId;
extern std::string DaumPassword;
extern RecordList<TSMSAccount> SmsAccountList;
extern RecordList<TSmsAlarmItem> SmsAlarmList;

// The portal drivers, created by LoadEnvironment and freed at exit.
extern std::unique_ptr<TSMSObj> SKTDriver;
extern std::unique_ptr<TSMSObj> KTDriver;
extern std::unique_ptr<TSMSObj> KTMobileDriver;
extern std::unique_ptr<TSMSObj> ChollianDriver;

// 0 -> SKTDriver, 1 -> KTMobileDriver, 2 -> ChollianDriver; nothing for other kinds.
TSMSObj *SmsObjectOfType(int kind);
// Index of the first account served by the driver; -1 when none.
int AccountIndexOf(const TSMSObj *driver);
// Makes the account at the index current (DaumId, DaumPassword); outside the list both are empty.
void SelectDaumAccount(int index);
// Replaces "daum.dat" with the enciphered lines of DaumAccountList. False when it cannot be written.
bool SaveDaumAccounts();
// Starts a login on the account's driver when it has a user id.
void LoginSmsAccount(const TSMSAccount &account);

class IniFile;
// Reads "SMS"/key into the account; false (account untouched) when the value is empty.
bool ReadSmsAccount(const IniFile &ini, const std::string &key, TSMSAccount &account);
void LoadSmsAccounts(const IniFile &ini);
// Writes SmsAccountList to "SMS" ("Count" and one enciphered "Account%d" each). False when not saved.
bool SaveSmsAccounts(IniFile &ini);

// Loads the settings file, the Daum accounts, the portal accounts and drivers, the alarm items and
// the cafe list, and creates the empty shared lists. Called once at start.
void LoadEnvironment();
