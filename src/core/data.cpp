/*
 * Fills a TDataStore from the settings file and the account file at start, and writes parts of it
 * back. LoadEnvironment sets the order: installation values come first, because the key string
 * among them deciphers the personal ones, then the settings, the portal drivers, and the accounts
 * and lists that refer to them. Lists in the settings file are a count plus numbered items with
 * fields joined by "|", so a loader and its saver must agree on the field order. Loaders skip or
 * default a bad value instead of failing; the settings savers carry on after a failed write and
 * report it in their result.
 */
#include "core/data.h"

#include "core/cipher.h"
#include "platform/datetime.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QFile>

#include <algorithm>

namespace {

std::string withoutTrailingSlash(std::string url)
{
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string readDeciphered(const TDataStore &store, const IniFile &ini, std::string_view section, std::string_view key)
{
    return store.DecryptOrEmpty(ini.readString(section, key, ""));
}

// A count key, bounded so that a damaged file cannot make the start read for ever.
int readCount(const IniFile &ini, std::string_view section)
{
    // A negative count reads as 0 and 5000 reads as 1000, so the loops over items need no check of
    // their own.
    return std::clamp(ini.readInteger(section, "Count", 0), 0, MaxSettingsCount);
}

// Gives true and sets out only for a whole decimal number: " 12 " gives 12 and "-7" gives -7,
// while "", "+" and "1x" fail and leave out as it was.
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
        // Checked after each digit, so v stays far below the range of long long however long the
        // text is. The limit applies to the magnitude, so -2147483648 is refused as well.
        if (v > 2147483647LL) return false;
    }
    out = static_cast<int>(t[0] == '-' ? -v : v);
    return true;
}

void readInstall(TInstallSettings &Install, const IniFile &ini)
{
    // A fresh object supplies the fallback for each key, so the defaults are kept in one place,
    // the member initialisers of the struct.
    const TInstallSettings d;
    Install.KeyString = ini.readString("Install", "KeyString", d.KeyString);
    // An empty key string counts as absent. Every later decipher and encipher uses this value, so
    // it has to be settled before any personal value is read.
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

    // Both timeouts have a floor of 100 ms: a stored 0 or -1 becomes 100.
    Install.ConnectTimeoutMs = std::max(100, ini.readInteger("Network", "ConnectTimeout", d.ConnectTimeoutMs));
    Install.TotalTimeoutMs = std::max(100, ini.readInteger("Network", "Timeout", d.TotalTimeoutMs));
    Install.CaFile = ini.readString("Network", "CaFile", d.CaFile);

    Install.HostOverrides.clear();
    // Only keys listed in HostDefaults are looked up; other names in the section are ignored.
    for (const auto &h : HostDefaults())
        if (ini.valueExists("Hosts", h.Key))
            Install.HostOverrides.emplace_back(h.Key, withoutTrailingSlash(ini.readString("Hosts", h.Key, h.Url)));
}

void readMyAddress(TSettings &Settings, const TInstallSettings &Install, const std::string &value)
{
    // A value without any "|" is not a stored address, which includes the empty text of a missing
    // or damaged one. The default address and map position then apply, and the longitude and
    // latitude stay empty.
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
    // The last field takes whatever is left: "A|127|37|5|6" gives the address "A", longitude
    // "127", latitude "37", X "5" and Y "6".
    Settings.MyY = rest;
}

// Calls take with every non-empty "Item%d" value of the section, up to its "Count".
template <class Take>
void forEachItem(const IniFile &ini, std::string_view section, Take take)
{
    const int count = readCount(ini, section);
    for (int i = 0; i < count; ++i) {
        // A gap does not end the loop: with a count of 3 and no Item1, take still gets Item0 and
        // Item2.
        std::string value = ini.readString(section, "Item" + std::to_string(i), "");
        if (!value.empty()) take(std::move(value));
    }
}

void loadAlarmItems(RecordList<TSmsAlarmItem> &SmsAlarmList, const IniFile &ini)
{
    FreeListItems(SmsAlarmList);
    forEachItem(ini, "Alarm", [&SmsAlarmList](std::string rest) {
        auto item = std::make_unique<TSmsAlarmItem>();
        item->Key = ExtractToken("|", rest);
        const std::string time = ExtractToken("|", rest);
        // A time that is not a decimal number leaves the alarm at 0 (long past), never stops the start.
        if (const auto t = dt::parseDecimal(time)) item->AlarmTime = *t;
        // The event id is stored last and takes the whole remainder, so a "|" inside it survives.
        // SaveExitSettings writes the fields in this same order.
        item->EventId = rest;
        SmsAlarmList.push_back(std::move(item));
    });
}

void loadDaumAccounts(TDataStore &store)
{
    auto &DaumAccountList = store.DaumAccountList;
    // Cleared before the file is opened, so a missing or unreadable file leaves no accounts rather
    // than the previous ones.
    DaumAccountList.clear();
    QFile f(QString::fromUtf8(DaumAccountFile));
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.readAll();
    for (const auto &line : text::splitLines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        if (line.empty()) continue;
        // Each line is enciphered on its own, so a line that deciphers to nothing costs only that
        // account and the rest still load.
        const std::string plain = store.DecryptOrEmpty(line);
        if (!plain.empty()) DaumAccountList.push_back(plain);
    }
}

void loadCafes(RecordList<TCafeRec> &CafeList, const IniFile &ini)
{
    FreeListItems(CafeList);
    forEachItem(ini, "Cafe", [&CafeList](std::string rest) {
        auto cafe = std::make_unique<TCafeRec>();
        cafe->CafeCode = ExtractToken("|", rest);
        cafe->Name = rest;
        CafeList.push_back(std::move(cafe));
    });
}

} // namespace

const std::vector<THostDefault> &HostDefaults()
{
    // Built once, on the first call, and shared after that, so callers may keep the reference.
    static const std::vector<THostDefault> defaults = {
        {"GoogleSignIn", "https://accounts.google.com"},
        {"GoogleApi", "https://www.googleapis.com"},
        {"GoogleContacts", "https://www.google.com"},
        {"DaumLogin", "https://logins.daum.net"},
        {"DaumApi", "https://apis.daum.net"},
        {"DaumCafe", "https://cafe.daum.net"},
        {"DaumLocal", "http://apis.daum.net"},
        {"DaumMap", "https://map.daum.net"},
        {"Maker", ""},
        {"MediaPlayer", "https://support.microsoft.com"},
        {"ChromeDownload", "https://www.google.com"},
        // The pages of the main window's tools menu; an empty one is not offered.
        {"DaumFinance", "https://finance.daum.net"},
        {"DaumPortal", "https://www.daum.net"},
        {"NaverDic", "https://endic.naver.com"},
        {"KoreaPost", "https://www.epost.go.kr"},
        {"Directory114", "https://www.114.co.kr"},
        {"FoodBlog", ""},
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

std::string TInstallSettings::HostUrl(std::string_view key) const
{
    // An override wins even when it is empty. For "Maker" that selects the bundled files.
    for (const auto &[k, v] : HostOverrides)
        if (k == key) return v;
    for (const auto &h : HostDefaults())
        if (key == h.Key) return h.Url;
    return {};
}

namespace {

// Never gives null: without a factory, or when the factory returns nothing for the kind, a plain
// TSMSObj stands in. The four driver pointers can therefore be used after LoadEnvironment without
// a check.
std::unique_ptr<TSMSObj> createSmsDriver(const SmsDriverFactory &factory, SmsDriverKind kind)
{
    if (factory)
        if (auto driver = factory(kind)) return driver;
    return std::make_unique<TSMSObj>();
}

} // namespace

std::string TDataStore::Encrypt(std::string_view plain) const
{
    return EncryptText(Install.KeyString, plain);
}

std::string TDataStore::DecryptOrEmpty(std::string_view stored) const
{
    return DecryptTextOrEmpty(Install.KeyString, stored);
}

TSMSObj *TDataStore::SmsObjectOfType(int kind) const
{
    switch (kind) {
    // These numbers are the kinds stored in the account records, so changing them would attach
    // saved accounts to other drivers. No kind leads to KTDriver.
    case 0: return SKTDriver.get();
    case 1: return KTMobileDriver.get();
    case 2: return ChollianDriver.get();
    default: return nullptr;
    }
}

int TDataStore::AccountIndexOf(const TSMSObj *driver) const
{
    // An account of an unknown kind also maps to null, so without this test a null driver would
    // match the first such account.
    if (!driver) return -1;
    for (std::size_t i = 0; i < SmsAccountList.size(); ++i)
        if (SmsObjectOfType(SmsAccountList[i]->Kind) == driver) return static_cast<int>(i);
    return -1;
}

void TDataStore::SelectDaumAccount(int index)
{
    DaumId.clear();
    DaumPassword.clear();
    if (index < 0 || index >= static_cast<int>(DaumAccountList.size())) return;
    const std::string &line = DaumAccountList[static_cast<std::size_t>(index)];
    // Only the first "=" separates, so "kim=a=b" gives the id "kim" and the password "a=b". A line
    // without "=" is all id, with an empty password.
    const auto eq = line.find('=');
    DaumId = line.substr(0, eq);
    if (eq != std::string::npos) DaumPassword = line.substr(eq + 1);
}

bool TDataStore::SaveDaumAccounts() const
{
    std::string out;
    for (const auto &line : DaumAccountList) {
        // Enciphered line by line, as loadDaumAccounts reads them back; enciphering the whole text
        // at once would make the file unreadable to it.
        out += Encrypt(line);
        out += "\r\n";
    }
    return paths::writeFileAtomic(DaumAccountFile, out, 0600);
}

void LoginSmsAccount(const TSMSAccount &account)
{
    // Driver is null for an account whose kind SmsObjectOfType does not know.
    if (!account.UserId.empty() && account.Driver)
        account.Driver->Login(account.UserId.str(), account.Password.str());
}

// Parses "kind|user|password". For "1|kim|a|b " the kind is 1, the user "kim" and the password
// "a|b " with its blank. The drivers must already exist, because the account takes a plain pointer
// to one of them.
bool ReadSmsAccount(const TDataStore &store, const IniFile &ini, const std::string &key, TSMSAccount &account)
{
    const std::string value = readDeciphered(store, ini, "SMS", key);
    if (value.empty()) return false;
    std::string rest = value;
    int kind = 0;
    // An account whose kind is not a decimal number cannot be served by any driver: skip it.
    if (!parseDecimalInt(ExtractToken("|", rest), kind)) return false;
    // The account is reset only after the kind has parsed, so each false return leaves the
    // caller's account as it was.
    account = TSMSAccount{};
    account.Kind = kind;
    account.UserId = ExtractToken("|", rest);
    // The password is the raw rest of the value: it may hold "|" and blanks at either end.
    const auto first = value.find('|');
    // The search runs on value, not on rest, to find the second "|" in the untouched text. When
    // there is none, the password is empty.
    const auto second = first == std::string::npos ? std::string::npos : value.find('|', first + 1);
    account.Password = second == std::string::npos ? std::string() : value.substr(second + 1);
    account.Driver = store.SmsObjectOfType(kind);
    account.State = 0;
    return true;
}

void LoadSmsAccounts(TDataStore &store, const IniFile &ini)
{
    auto &SmsAccountList = store.SmsAccountList;
    FreeListItems(SmsAccountList);
    const int count = readCount(ini, "SMS");
    for (int i = 0; i < count; ++i) {
        TSMSAccount account;
        // Skipped accounts close up the list: if Account0 is damaged, Account1 becomes entry 0,
        // and the next SaveSmsAccounts writes it under that new number.
        if (ReadSmsAccount(store, ini, "Account" + std::to_string(i), account))
            SmsAccountList.push_back(std::make_unique<TSMSAccount>(account));
    }
}

bool SaveSmsAccounts(const TDataStore &store, IniFile &ini)
{
    const auto &SmsAccountList = store.SmsAccountList;
    bool ok = ini.writeInteger("SMS", "Count", static_cast<int>(SmsAccountList.size()));
    for (std::size_t i = 0; i < SmsAccountList.size(); ++i) {
        const TSMSAccount &a = *SmsAccountList[i];
        // The password goes last because it may hold "|"; ReadSmsAccount takes everything after
        // the second bar as the password.
        const std::string value = std::to_string(a.Kind) + "|" + a.UserId.str() + "|" + a.Password.str();
        // The write stands before "&& ok" so that it still runs after an earlier one has failed.
        // Swapping the two would skip all remaining accounts.
        ok = ini.writeString("SMS", "Account" + std::to_string(i), store.Encrypt(value)) && ok;
    }
    return ok;
}

void LoadEnvironment(TDataStore &store, const SmsDriverFactory &drivers)
{
    const IniFile ini(SettingsFile);
    TInstallSettings &Install = store.Install;
    TSettings &Settings = store.Settings;
    readInstall(Install, ini);

    const TSettings d;
    Settings.GoogleId = readDeciphered(store, ini, "Login", "GoogleId");
    if (!Settings.GoogleId.empty() && Settings.GoogleId.find('@') == std::string::npos)
        Settings.GoogleId += Install.MailSuffix;
    Settings.GooglePw = readDeciphered(store, ini, "Login", "GooglePw");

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
    Settings.CellPhone = readDeciphered(store, ini, "Environment", "CellPhone");
    Settings.MyPhone = readDeciphered(store, ini, "Environment", "MyPhone");
    readMyAddress(Settings, Install, readDeciphered(store, ini, "Environment", "MyAddress"));

    // The drivers are made before LoadSmsAccounts because each account copies the raw pointer of
    // its driver. Replacing a driver later would leave those pointers dangling.
    store.SKTDriver = createSmsDriver(drivers, SmsDriverKind::SKT);
    store.KTDriver = createSmsDriver(drivers, SmsDriverKind::KT);
    store.KTMobileDriver = createSmsDriver(drivers, SmsDriverKind::KTMobile);
    store.ChollianDriver = createSmsDriver(drivers, SmsDriverKind::Chollian);

    LoadSmsAccounts(store, ini);
    loadAlarmItems(store.SmsAlarmList, ini);
    loadDaumAccounts(store);
    // The first account becomes the current one; with an empty list this clears the id and
    // password.
    store.SelectDaumAccount(0);
    store.Daum.Clear();
    loadCafes(store.Daum.CafeList, ini);
}

bool SaveExitSettings(const TDataStore &store, int songIndex, bool pop, bool sound, bool sms)
{
    IniFile ini(SettingsFile);
    bool ok = true;
    // A negative index means no song is selected, and the stored choice is kept.
    if (songIndex >= 0)
        ok = ini.writeInteger("Environment", "SongIndex", songIndex) && ok;
    ok = ini.writeBool("Daum", "Pop", pop) && ok;
    ok = ini.writeBool("Daum", "Sound", sound) && ok;
    ok = ini.writeBool("Daum", "SMS", sms) && ok;
    const auto &alarms = store.SmsAlarmList;
    ok = ini.writeInteger("Alarm", "Count", static_cast<int>(alarms.size())) && ok;
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        const TSmsAlarmItem &a = *alarms[i];
        // The key, time and event id go out in the order loadAlarmItems takes them apart, as plain
        // text. The time uses the decimal form that dt::parseDecimal reads back.
        ok = ini.writeString("Alarm", "Item" + std::to_string(i),
                             a.Key.str() + "|" + dt::toDecimalText(a.AlarmTime) + "|" + a.EventId) && ok;
    }
    const auto &cafes = store.Daum.CafeList;
    ok = ini.writeInteger("Cafe", "Count", static_cast<int>(cafes.size())) && ok;
    for (std::size_t i = 0; i < cafes.size(); ++i)
        ok = ini.writeString("Cafe", "Item" + std::to_string(i), cafes[i]->CafeCode.str() + "|" + cafes[i]->Name.str()) && ok;
    return ok;
}

std::vector<std::string> MissingClientSettings(const TInstallSettings &install)
{
    // Key names are paired with pointers to the members, so the result follows this order.
    // DaumLocalKey is not in the list, so its absence is not reported here.
    const std::pair<const char *, const std::string *> needed[] = {
        {"GoogleClientId", &install.GoogleClientId},   {"GoogleClientSecret", &install.GoogleClientSecret},
        {"GoogleRedirectUri", &install.GoogleRedirectUri}, {"DaumClientId", &install.DaumClientId},
        {"DaumClientSecret", &install.DaumClientSecret}, {"DaumRedirectUri", &install.DaumRedirectUri},
    };
    std::vector<std::string> missing;
    for (const auto &[key, value] : needed)
        if (TrimBlanks(*value).empty()) missing.push_back(key);
    return missing;
}

std::string MissingClientSettingsText(const std::vector<std::string> &keys)
{
    std::string names;
    // The separator goes before each name but the first: two keys A and B give "A, B".
    for (const auto &k : keys) names += (names.empty() ? "" : ", ") + k;
    return "설정 파일(" + std::string(SettingsFile) + ")의 [Clients] 항목에 값이 없어 구글과 다음에 연결할 수 "
           "없습니다:\n" + names + "\n\n프로그램을 끝내고 설정 파일에 이 값들을 넣은 뒤 다시 시작해주세요.";
}
