#include "core/data.h"

#include "core/cipher.h"
#include "platform/datetime.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QFile>

#include <algorithm>

TSettings Settings;
TInstallSettings Install;

std::vector<std::string> DaumAccountList;
std::string DaumId;
std::string DaumPassword;
RecordList<TSMSAccount> SmsAccountList;
RecordList<TSmsAlarmItem> SmsAlarmList;

std::unique_ptr<TSMSObj> SKTDriver;
std::unique_ptr<TSMSObj> KTDriver;
std::unique_ptr<TSMSObj> KTMobileDriver;
std::unique_ptr<TSMSObj> ChollianDriver;

namespace {

SmsDriverFactory &driverFactory()
{
    static SmsDriverFactory factory;
    return factory;
}

// Host values read from the settings file, by key; absent keys fall back to the defaults.
std::vector<std::pair<std::string, std::string>> &hostOverrides()
{
    static std::vector<std::pair<std::string, std::string>> overrides;
    return overrides;
}

std::string withoutTrailingSlash(std::string url)
{
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string readDeciphered(const IniFile &ini, std::string_view section, std::string_view key)
{
    return DecryptTextOrEmpty(ini.readString(section, key, ""));
}

// A count key, bounded so that a damaged file cannot make the start read for ever.
int readCount(const IniFile &ini, std::string_view section)
{
    return std::clamp(ini.readInteger(section, "Count", 0), 0, MaxSettingsCount);
}

bool parseDecimalInt(const std::string &s, int &out)
{
    std::string t = s;
    std::string dummy;
    // Blanks around the number are tolerated; anything else is not a number.
    const auto first = t.find_first_not_of(" \t");
    const auto last = t.find_last_not_of(" \t");
    if (first == std::string::npos) return false;
    t = t.substr(first, last - first + 1);
    std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483647LL) return false;
    }
    out = static_cast<int>(t[0] == '-' ? -v : v);
    return true;
}

void readInstall(const IniFile &ini)
{
    TInstallSettings d;
    Install.KeyString = ini.readString("Install", "KeyString", d.KeyString);
    if (Install.KeyString.empty()) Install.KeyString = d.KeyString;
    Install.MailSuffix = ini.readString("Install", "MailSuffix", d.MailSuffix);
    Install.DefaultAddress = ini.readString("Install", "DefaultAddress", d.DefaultAddress);
    Install.DefaultLongitude = ini.readString("Install", "DefaultLongitude", d.DefaultLongitude);
    Install.DefaultLatitude = ini.readString("Install", "DefaultLatitude", d.DefaultLatitude);

    Install.GoogleClientId = ini.readString("Clients", "GoogleClientId", d.GoogleClientId);
    Install.GoogleClientSecret = ini.readString("Clients", "GoogleClientSecret", d.GoogleClientSecret);
    Install.GoogleRedirectUri = ini.readString("Clients", "GoogleRedirectUri", d.GoogleRedirectUri);
    Install.DaumClientId = ini.readString("Clients", "DaumClientId", d.DaumClientId);
    Install.DaumClientSecret = ini.readString("Clients", "DaumClientSecret", d.DaumClientSecret);
    Install.DaumRedirectUri = ini.readString("Clients", "DaumRedirectUri", d.DaumRedirectUri);
    Install.DaumLocalKey = ini.readString("Clients", "DaumLocalKey", d.DaumLocalKey);

    Install.ConnectTimeoutMs = std::max(100, ini.readInteger("Network", "ConnectTimeout", d.ConnectTimeoutMs));
    Install.TotalTimeoutMs = std::max(100, ini.readInteger("Network", "Timeout", d.TotalTimeoutMs));
    Install.CaFile = ini.readString("Network", "CaFile", d.CaFile);

    auto &overrides = hostOverrides();
    overrides.clear();
    for (const auto &h : HostDefaults())
        if (ini.valueExists("Hosts", h.Key))
            overrides.emplace_back(h.Key, withoutTrailingSlash(ini.readString("Hosts", h.Key, h.Url)));

    SetCipherKeyString(Install.KeyString);
}

void readMyAddress(const std::string &value)
{
    if (value.find('|') == std::string::npos) {
        Settings.MyAddress = Install.DefaultAddress;
        Settings.MyLongitude.clear();
        Settings.MyLatitude.clear();
        Settings.MyX = DefaultMapX;
        Settings.MyY = DefaultMapY;
        return;
    }
    std::string rest = value;
    Settings.MyAddress = ExtractToken("|", rest);
    Settings.MyLongitude = ExtractToken("|", rest);
    Settings.MyLatitude = ExtractToken("|", rest);
    Settings.MyX = ExtractToken("|", rest);
    Settings.MyY = rest;
}

// Calls take with every non-empty "Item%d" value of the section, up to its "Count".
template <class Take>
void forEachItem(const IniFile &ini, std::string_view section, Take take)
{
    const int count = readCount(ini, section);
    for (int i = 0; i < count; ++i) {
        std::string value = ini.readString(section, "Item" + std::to_string(i), "");
        if (!value.empty()) take(std::move(value));
    }
}

void loadAlarmItems(const IniFile &ini)
{
    FreeListItems(SmsAlarmList);
    forEachItem(ini, "Alarm", [](std::string rest) {
        auto item = std::make_unique<TSmsAlarmItem>();
        item->Key = ExtractToken("|", rest);
        const std::string time = ExtractToken("|", rest);
        // A time that is not a decimal number leaves the alarm at 0 (long past), never stops the start.
        if (const auto t = dt::parseDecimal(time)) item->AlarmTime = *t;
        item->EventId = rest;
        SmsAlarmList.push_back(std::move(item));
    });
}

void loadDaumAccounts()
{
    DaumAccountList.clear();
    QFile f(QString::fromUtf8(DaumAccountFile));
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.readAll();
    for (const auto &line : text::splitLines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        if (line.empty()) continue;
        const std::string plain = DecryptTextOrEmpty(line);
        if (!plain.empty()) DaumAccountList.push_back(plain);
    }
}

void loadCafes(const IniFile &ini)
{
    FreeListItems(CafeList);
    forEachItem(ini, "Cafe", [](std::string rest) {
        auto cafe = std::make_unique<TCafeRec>();
        cafe->CafeCode = ExtractToken("|", rest);
        cafe->Name = rest;
        CafeList.push_back(std::move(cafe));
    });
}

} // namespace

const std::vector<THostDefault> &HostDefaults()
{
    static const std::vector<THostDefault> defaults = {
        {"GoogleSignIn", "https://accounts.google.com"},
        {"GoogleApi", "https://www.googleapis.com"},
        {"GoogleContacts", "https://www.google.com"},
        {"DaumLogin", "https://logins.daum.net"},
        {"DaumApi", "https://apis.daum.net"},
        {"DaumCafe", "https://cafe.daum.net"},
        {"DaumLocal", "http://apis.daum.net"},
        {"Maker", ""},
        {"MediaPlayer", "https://support.microsoft.com"},
        {"ChromeDownload", "https://www.google.com"},
        // The telecom SMS portals.
        {"SktPortal", "https://www.tworld.co.kr"},
        {"SktMessage", "http://sms.tworld.co.kr"},
        {"KtLogin", "https://login.olleh.com"},
        {"KtMain", "http://www.olleh.com"},
        {"KtZone", "http://zone.olleh.com"},
        {"KtMobile", "http://msg.olleh.com"},
        {"ChollianMobile", "http://mobile.chol.com"},
        {"ChollianLogin", "https://login.chol.com"},
    };
    return defaults;
}

std::string HostUrl(std::string_view key)
{
    for (const auto &[k, v] : hostOverrides())
        if (k == key) return v;
    for (const auto &h : HostDefaults())
        if (key == h.Key) return h.Url;
    return {};
}

void SetSmsDriverFactory(SmsDriverFactory factory)
{
    driverFactory() = std::move(factory);
}

std::unique_ptr<TSMSObj> CreateSmsDriver(SmsDriverKind kind)
{
    if (driverFactory())
        if (auto driver = driverFactory()(kind)) return driver;
    return std::make_unique<TSMSObj>();
}

TSMSObj *SmsObjectOfType(int kind)
{
    switch (kind) {
    case 0: return SKTDriver.get();
    case 1: return KTMobileDriver.get();
    case 2: return ChollianDriver.get();
    default: return nullptr;
    }
}

int AccountIndexOf(const TSMSObj *driver)
{
    if (!driver) return -1;
    for (std::size_t i = 0; i < SmsAccountList.size(); ++i)
        if (SmsObjectOfType(SmsAccountList[i]->Kind) == driver) return static_cast<int>(i);
    return -1;
}

void SelectDaumAccount(int index)
{
    DaumId.clear();
    DaumPassword.clear();
    if (index < 0 || index >= static_cast<int>(DaumAccountList.size())) return;
    const std::string &line = DaumAccountList[static_cast<std::size_t>(index)];
    const auto eq = line.find('=');
    DaumId = line.substr(0, eq);
    if (eq != std::string::npos) DaumPassword = line.substr(eq + 1);
}

bool SaveDaumAccounts()
{
    std::string out;
    for (const auto &line : DaumAccountList) {
        out += EncryptText(line);
        out += "\r\n";
    }
    return paths::writeFileAtomic(DaumAccountFile, out, 0600);
}

void LoginSmsAccount(const TSMSAccount &account)
{
    if (!account.UserId.empty() && account.Driver)
        account.Driver->Login(account.UserId.str(), account.Password.str());
}

bool ReadSmsAccount(const IniFile &ini, const std::string &key, TSMSAccount &account)
{
    const std::string value = readDeciphered(ini, "SMS", key);
    if (value.empty()) return false;
    std::string rest = value;
    int kind = 0;
    // An account whose kind is not a decimal number cannot be served by any driver: skip it.
    if (!parseDecimalInt(ExtractToken("|", rest), kind)) return false;
    account = TSMSAccount{};
    account.Kind = kind;
    account.UserId = ExtractToken("|", rest);
    // The password is the raw rest of the value: it may hold "|" and blanks at either end.
    const auto first = value.find('|');
    const auto second = first == std::string::npos ? std::string::npos : value.find('|', first + 1);
    account.Password = second == std::string::npos ? std::string() : value.substr(second + 1);
    account.Driver = SmsObjectOfType(kind);
    account.State = 0;
    return true;
}

void LoadSmsAccounts(const IniFile &ini)
{
    FreeListItems(SmsAccountList);
    const int count = readCount(ini, "SMS");
    for (int i = 0; i < count; ++i) {
        TSMSAccount account;
        if (ReadSmsAccount(ini, "Account" + std::to_string(i), account))
            SmsAccountList.push_back(std::make_unique<TSMSAccount>(account));
    }
}

bool SaveSmsAccounts(IniFile &ini)
{
    bool ok = ini.writeInteger("SMS", "Count", static_cast<int>(SmsAccountList.size()));
    for (std::size_t i = 0; i < SmsAccountList.size(); ++i) {
        const TSMSAccount &a = *SmsAccountList[i];
        const std::string value = std::to_string(a.Kind) + "|" + a.UserId.str() + "|" + a.Password.str();
        ok = ini.writeString("SMS", "Account" + std::to_string(i), EncryptText(value)) && ok;
    }
    return ok;
}

void LoadEnvironment()
{
    const IniFile ini(SettingsFile);
    readInstall(ini);

    const TSettings d;
    Settings.GoogleId = readDeciphered(ini, "Login", "GoogleId");
    if (!Settings.GoogleId.empty() && Settings.GoogleId.find('@') == std::string::npos)
        Settings.GoogleId += Install.MailSuffix;
    Settings.GooglePw = readDeciphered(ini, "Login", "GooglePw");

    // A zero or negative interval would make the poll timer spin.
    Settings.Interval = std::max(MinInterval, ini.readInteger("Daum", "Interval", d.Interval));
    Settings.Pop = ini.readBool("Daum", "Pop", d.Pop);
    Settings.Sound = ini.readBool("Daum", "Sound", d.Sound);
    Settings.SMS = ini.readBool("Daum", "SMS", d.SMS);

    Settings.AlarmSound = ini.readBool("Environment", "AlarmSound", d.AlarmSound);
    Settings.AlarmInfo = ini.readBool("Environment", "AlarmInfo", d.AlarmInfo);
    Settings.AutoLock = ini.readBool("Environment", "AutoLock", d.AutoLock);
    Settings.SongIndex = ini.readInteger("Environment", "SongIndex", d.SongIndex);
    Settings.AutoExe = ini.readBool("Environment", "AutoExe", d.AutoExe);
    Settings.CellPhone = readDeciphered(ini, "Environment", "CellPhone");
    Settings.MyPhone = readDeciphered(ini, "Environment", "MyPhone");
    readMyAddress(readDeciphered(ini, "Environment", "MyAddress"));

    SKTDriver = CreateSmsDriver(SmsDriverKind::SKT);
    KTDriver = CreateSmsDriver(SmsDriverKind::KT);
    KTMobileDriver = CreateSmsDriver(SmsDriverKind::KTMobile);
    ChollianDriver = CreateSmsDriver(SmsDriverKind::Chollian);

    LoadSmsAccounts(ini);
    loadAlarmItems(ini);
    loadDaumAccounts();
    SelectDaumAccount(0);
    loadCafes(ini);

    FreeListItems(BoardList);
    FreeListItems(AlimiList);
    FreeListItems(ArticleList);
    FreeListItems(SelectionList);
    MemoBoardList.clear();
}
