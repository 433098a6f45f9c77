#pragma once
// The settings file, the Daum account file and the shared settings of the program.
//
// Everything lives in the home folder, which is the current directory once the program has started:
// the settings file "tolvane.ini" and the account file "daum.dat". Personal values are stored
// enciphered (EncryptText); a value that cannot be deciphered reads as empty.

#include "core/cipher.h"
#include "core/records.h"
#include "core/smsdriver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
    std::string KeyString = DefaultCipherKeyString; // key string of the stored-value cipher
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
    // "Hosts": the values the settings file gives, by key; absent keys use the defaults.
    std::vector<std::pair<std::string, std::string>> HostOverrides;

    // The base URL for the key (see HostDefaults), without a trailing "/"; empty for an unknown key.
    std::string HostUrl(std::string_view key) const;
};

// Base URLs ("https://host" or "http://127.0.0.1:PORT") of the web services and pages, by key.
// Section "Hosts" of the settings file overrides the defaults. An empty "Maker" means the
// bundled copies of the maker's files are used.
struct THostDefault {
    const char *Key;
    const char *Url;
};
const std::vector<THostDefault> &HostDefaults();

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

// The data store of one run: the settings, the accounts, the portal drivers and the Daum lists.
// The program's state owns one; everything that uses it gets it by reference.
struct TDataStore {
    TSettings Settings;
    TInstallSettings Install;

    std::vector<std::string> DaumAccountList; // "id=password" lines, plain, in manager order
    std::string DaumId;
    std::string DaumPassword;
    RecordList<TSMSAccount> SmsAccountList;
    RecordList<TSmsAlarmItem> SmsAlarmList;

    // The portal drivers, created by LoadEnvironment and freed with the store.
    std::unique_ptr<TSMSObj> SKTDriver;
    std::unique_ptr<TSMSObj> KTDriver;
    std::unique_ptr<TSMSObj> KTMobileDriver;
    std::unique_ptr<TSMSObj> ChollianDriver;

    TDaumLists Daum;

    // The base URL of a host setting (see HostDefaults), without a trailing "/"; empty for an
    // unknown key.
    std::string HostUrl(std::string_view key) const { return Install.HostUrl(key); }

    // 0 -> SKTDriver, 1 -> KTMobileDriver, 2 -> ChollianDriver; nothing for other kinds.
    TSMSObj *SmsObjectOfType(int kind) const;
    // Index of the first account served by the driver; -1 when none.
    int AccountIndexOf(const TSMSObj *driver) const;
    // Makes the account at the index current (DaumId, DaumPassword); outside the list both are empty.
    void SelectDaumAccount(int index);
    // Replaces "daum.dat" with the enciphered lines of DaumAccountList. False when it cannot be written.
    bool SaveDaumAccounts() const;

    std::string Encrypt(std::string_view plain) const;
    // A value that cannot be deciphered reads as empty.
    std::string DecryptOrEmpty(std::string_view stored) const;
};

// Starts a login on the account's driver when it has a user id.
void LoginSmsAccount(const TSMSAccount &account);

class IniFile;
// Reads "SMS"/key into the account; false (account untouched) when the value is empty.
bool ReadSmsAccount(const TDataStore &store, const IniFile &ini, const std::string &key, TSMSAccount &account);
void LoadSmsAccounts(TDataStore &store, const IniFile &ini);
// Writes SmsAccountList to "SMS" ("Count" and one enciphered "Account%d" each). False when not saved.
bool SaveSmsAccounts(const TDataStore &store, IniFile &ini);

// The registrations of the "Clients" section without which no sign-in can work, by key, in the
// section's order; empty when all are there.
std::vector<std::string> MissingClientSettings(const TInstallSettings &install);
// The message that names them.
std::string MissingClientSettingsText(const std::vector<std::string> &keys);

// The exit's part of the settings file: the song (only when one is selected), the three alert
// switches, the booked alarm SMS and the watched cafes, each list as "Count" and "Item0".."Item<n-1>"
// (items of an earlier, longer list stay beyond the count and are never read). False when the file
// could not be written.
bool SaveExitSettings(const TDataStore &store, int songIndex, bool pop, bool sound, bool sms);

// Loads the settings file, the Daum accounts, the portal accounts and drivers (made by the factory;
// without one they are plain bases that cannot log in), the alarm items and the cafe list, and
// empties the other Daum lists. Called once at start.
void LoadEnvironment(TDataStore &store, const SmsDriverFactory &drivers = {});
