/*
 * Checks how the settings file and the Daum account file turn into a TDataStore and back. The
 * tests write a file in the old Windows form, call LoadEnvironment and compare the fields;
 * encrypted values go through the cipher under the install's key string. Missing or damaged values
 * must fall back to usable ones, because loading happens at program start. The saving side is
 * checked by writing, loading again and comparing.
 */
#include "core/cipher.h"
#include "core/data.h"
#include "platform/inifile.h"
#include "platform/text.h"
#include "fakes/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Runs each test inside a fresh home folder and restores the working directory afterwards.
class DataTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes its files
    // without a fresh home.
    void SetUp() override { ASSERT_TRUE(home_.ok()); }

    // Writes a settings file the way the Windows program left it: CP949 bytes, CRLF lines.
    static void writeSettings(const std::vector<std::string> &lines)
    {
        std::string bytes;
        for (const auto &l : lines) bytes += text::toCp949(l) + "\r\n";
        // Opening with WriteOnly truncates, so each call replaces the whole settings file. The
        // file is closed when f goes out of scope, before any caller loads it.
        QFile f(SettingsFile);
        // ASSERT leaves only this helper; the calling test goes on and fails at its own checks.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // Enciphers under the default key, so its results are readable only in settings that do not
    // name another KeyString.
    static std::string enc(const std::string &plain) { return EncryptText(DefaultCipherKeyString, plain); }

    // Declared before store_, so the home folder exists when the store is built and is removed
    // only after the store is gone.
    TempHome home_;
    TDataStore store_;
};

TEST_F(DataTest, MissingFilesGiveDefaults)
{
    LoadEnvironment(store_);
    EXPECT_EQ(store_.Settings.GoogleId, "");
    EXPECT_EQ(store_.Settings.Interval, 5);
    EXPECT_TRUE(store_.Settings.Pop);
    EXPECT_TRUE(store_.Settings.Sound);
    EXPECT_FALSE(store_.Settings.SMS);
    EXPECT_TRUE(store_.Settings.AlarmSound);
    EXPECT_FALSE(store_.Settings.AlarmInfo);
    EXPECT_TRUE(store_.Settings.AutoLock);
    EXPECT_EQ(store_.Settings.SongIndex, 0);
    EXPECT_FALSE(store_.Settings.AutoExe);
    EXPECT_EQ(store_.Settings.MyAddress, store_.Install.DefaultAddress);
    EXPECT_EQ(store_.Settings.MyLongitude, "");
    EXPECT_EQ(store_.Settings.MyLatitude, "");
    EXPECT_EQ(store_.Settings.MyX, "516120");
    EXPECT_EQ(store_.Settings.MyY, "1108333");
    EXPECT_TRUE(store_.SmsAccountList.empty());
    EXPECT_TRUE(store_.SmsAlarmList.empty());
    EXPECT_TRUE(store_.Daum.CafeList.empty());
    EXPECT_TRUE(store_.DaumAccountList.empty());
    EXPECT_EQ(store_.DaumId, "");
    EXPECT_EQ(store_.DaumPassword, "");
    // The four drivers exist even when no account uses them.
    ASSERT_TRUE(store_.SKTDriver && store_.KTDriver && store_.KTMobileDriver && store_.ChollianDriver);
    EXPECT_EQ(store_.HostUrl("DaumApi"), "https://apis.daum.net");
}

TEST_F(DataTest, ReadsAFileWrittenByTheWindowsProgram)
{
    // Section and key names are spelt in mixed case on purpose, as lookup ignores case. Sound=7
    // stands for a flag that is neither 0 nor 1 and has to load as true. MyAddress is enciphered
    // as one value with five fields: address, longitude, latitude, X and Y.
    writeSettings({
        "[login]",
        "googleid=" + enc("someone"),
        "GooglePw=" + enc("비밀 번호"),
        "[DAUM]",
        "Interval=10",
        "Pop=0",
        "Sound=7",
        "SMS=1",
        "[Environment]",
        "AutoLock=0",
        "SongIndex=3",
        "CellPhone=" + enc("010-1234-5678"),
        "MyAddress=" + enc("서울 종로구 세종로 1|126.97| 37.57 |496000|1131000"),
        "[Alarm]",
        "Count=2",
        "Item0=sc00001|46012.5|abcdefghijklmnopqrstuvwxyz0123456789",
        "Item1=sc00002|46013,25|",
        "[Cafe]",
        "Count=2",
        "Item0=cafe1|첫 카페",
        "Item1=cafe2|" + std::string(40, 'x') + "가나다라마바사아자차카타",
        "[Hosts]",
        "DaumApi=http://127.0.0.1:8080/",
    });
    LoadEnvironment(store_);
    EXPECT_EQ(store_.Settings.GoogleId, "someone@gmail.com");
    EXPECT_EQ(store_.Settings.GooglePw, "비밀 번호");
    EXPECT_EQ(store_.Settings.Interval, 10);
    EXPECT_FALSE(store_.Settings.Pop);
    EXPECT_TRUE(store_.Settings.Sound);
    EXPECT_TRUE(store_.Settings.SMS);
    EXPECT_FALSE(store_.Settings.AutoLock);
    EXPECT_EQ(store_.Settings.SongIndex, 3);
    EXPECT_EQ(store_.Settings.CellPhone, "010-1234-5678");
    EXPECT_EQ(store_.Settings.MyAddress, "서울 종로구 세종로 1");
    EXPECT_EQ(store_.Settings.MyLongitude, "126.97");
    // The field is stored with a blank on both sides; the leading one is dropped.
    EXPECT_EQ(store_.Settings.MyLatitude, "37.57 "); // a middle field keeps its trailing blank
    EXPECT_EQ(store_.Settings.MyX, "496000");
    EXPECT_EQ(store_.Settings.MyY, "1131000");

    ASSERT_EQ(store_.SmsAlarmList.size(), 2u);
    EXPECT_EQ(store_.SmsAlarmList[0]->Key, "sc00001");
    EXPECT_DOUBLE_EQ(store_.SmsAlarmList[0]->AlarmTime, 46012.5);
    EXPECT_EQ(store_.SmsAlarmList[0]->EventId, "abcdefghijklmnopqrstuvwxyz0123456789"); // ids are kept whole
    // The decimal comma must be accepted whatever the locale of the running program, or old alarms
    // would lose their time.
    EXPECT_DOUBLE_EQ(store_.SmsAlarmList[1]->AlarmTime, 46013.25); // written with a decimal comma
    EXPECT_EQ(store_.SmsAlarmList[1]->EventId, "");

    ASSERT_EQ(store_.Daum.CafeList.size(), 2u);
    EXPECT_EQ(store_.Daum.CafeList[0]->CafeCode, "cafe1");
    EXPECT_EQ(store_.Daum.CafeList[0]->Name, "첫 카페");
    EXPECT_FALSE(store_.Daum.CafeList[0]->Favorite);
    // The stored name has 40 letters and 12 syllables, 40 + 24 = 64 bytes. The limit of 60 leaves
    // room for ten syllables, so the last two are dropped.
    EXPECT_EQ(store_.Daum.CafeList[1]->Name, std::string(40, 'x') + "가나다라마바사아자차"); // 60 bytes, no half syllable
    // The trailing slash of the setting is removed.
    EXPECT_EQ(store_.HostUrl("DaumApi"), "http://127.0.0.1:8080");
}

TEST_F(DataTest, GoogleIdSuffixOnlyForBareNames)
{
    struct Case {
        std::string stored;
        std::string loaded;
    } cases[] = {
        {"", ""},
        {"someone", "someone@gmail.com"},
        {"someone@gmail.com", "someone@gmail.com"},
        {"a@company.com", "a@company.com"},
    };
    // The same store is loaded for each case, so a load must overwrite the id of the one before.
    // An empty id stays empty and does not become a bare suffix.
    for (const auto &c : cases) {
        writeSettings({"[Login]", "GoogleId=" + (c.stored.empty() ? std::string() : enc(c.stored))});
        LoadEnvironment(store_);
        EXPECT_EQ(store_.Settings.GoogleId, c.loaded) << c.stored;
    }
}

TEST_F(DataTest, AddressWithoutSeparatorGivesTheDefaultLocation)
{
    // Without a "|" the stored text cannot be split into address and coordinates. The address is
    // then dropped together with them, so that address and position still belong together.
    writeSettings({"[Environment]", "MyAddress=" + enc("부산 어딘가")});
    LoadEnvironment(store_);
    EXPECT_EQ(store_.Settings.MyAddress, store_.Install.DefaultAddress);
    EXPECT_EQ(store_.Settings.MyLongitude, "");
    EXPECT_EQ(store_.Settings.MyX, "516120");
    EXPECT_EQ(store_.Settings.MyY, "1108333");
}

TEST_F(DataTest, PortalAccounts)
{
    // Count is the number of keys to try, starting at 0, not the number of accounts. With 5, keys
    // 0 to 4 are read; a gap does not end the reading.
    writeSettings({
        "[SMS]",
        "Count=5",
        "Account0=" + enc("0|sktuser| pass|word "),
        "Account2=" + enc("2|chol|pw"),
        "Account3=" + enc("7|other|pw"),
        "Account4=" + enc("x|bad|pw"),
        "Account5=" + enc("1|beyond|count"),
    });
    LoadEnvironment(store_);
    ASSERT_EQ(store_.SmsAccountList.size(), 3u); // key 1 missing, bad kind skipped, key 5 beyond Count
    EXPECT_EQ(store_.SmsAccountList[0]->Kind, 0);
    EXPECT_EQ(store_.SmsAccountList[0]->UserId, "sktuser");
    // Only the first two separators split the value, so the password is everything after the
    // second one, unchanged.
    EXPECT_EQ(store_.SmsAccountList[0]->Password, " pass|word "); // "|" and both blanks survive
    EXPECT_EQ(store_.SmsAccountList[0]->Driver, store_.SKTDriver.get());
    EXPECT_EQ(store_.SmsAccountList[1]->Kind, 2);
    EXPECT_EQ(store_.SmsAccountList[1]->Driver, store_.ChollianDriver.get());
    EXPECT_EQ(store_.SmsAccountList[2]->Kind, 7);
    // A numeric kind without a driver keeps its account, with a null Driver. Code that uses Driver
    // has to expect that, while a kind that is not a number drops the account.
    EXPECT_EQ(store_.SmsAccountList[2]->Driver, nullptr);

    EXPECT_EQ(store_.AccountIndexOf(store_.SKTDriver.get()), 0);
    // The result is a position in the list, not a kind: the Chollian account has kind 2 but stands
    // at index 1.
    EXPECT_EQ(store_.AccountIndexOf(store_.ChollianDriver.get()), 1);
    EXPECT_EQ(store_.AccountIndexOf(store_.KTMobileDriver.get()), -1);
    EXPECT_EQ(store_.AccountIndexOf(store_.KTDriver.get()), -1); // no kind maps to the KT internet driver
    // The account at index 2 has a null driver, and still a search for null must not find it.
    EXPECT_EQ(store_.AccountIndexOf(nullptr), -1);
    EXPECT_EQ(store_.SmsObjectOfType(1), store_.KTMobileDriver.get());
    EXPECT_EQ(store_.SmsObjectOfType(3), nullptr);
}

TEST_F(DataTest, PortalAccountsSurviveAWriteAndARead)
{
    // An unrelated section, used at the end to show that saving accounts leaves the rest of the
    // file alone.
    writeSettings({"[Other]", "Keep=this"});
    LoadEnvironment(store_);
    const char *passwords[] = {"a|b", " lead", "trail ", "한글|비번", "||"};
    // Each password holds a separator or an outer blank, the characters that splitting or trimming
    // would damage.
    for (const char *pw : passwords) {
        auto a = std::make_unique<TSMSAccount>();
        a->Kind = 2;
        a->UserId = "user";
        a->Password = pw;
        store_.SmsAccountList.push_back(std::move(a));
    }
    IniFile ini(SettingsFile);
    // The reload below happens while ini still exists, so the values must be on disk when
    // SaveSmsAccounts returns and not only when the object is destroyed.
    ASSERT_TRUE(SaveSmsAccounts(store_, ini));
    LoadEnvironment(store_);
    // The store already holds these five accounts, so a load that appended instead of replacing
    // would give ten.
    ASSERT_EQ(store_.SmsAccountList.size(), std::size(passwords));
    for (std::size_t i = 0; i < std::size(passwords); ++i)
        EXPECT_EQ(store_.SmsAccountList[i]->Password, passwords[i]);
    // Read through a new IniFile, so the answer comes from the file and not from the object that
    // saved it.
    EXPECT_EQ(IniFile(SettingsFile).readString("Other", "Keep", ""), "this");
}

TEST_F(DataTest, LongPortalValuesAreCutWithoutSplittingACharacter)
{
    // The single-byte letter in front shifts the syllables, so the fifteenth takes bytes 30 and
    // 31. A cut after byte 30 would keep half of it; the whole syllable goes instead and 29 bytes
    // remain.
    const std::string longId = "a" + std::string("가나다라마바사아자차카타파하가"); // 1 + 30 bytes
    writeSettings({"[SMS]", "Count=1", "Account0=" + enc("0|" + longId + "|" + longId)});
    LoadEnvironment(store_);
    ASSERT_EQ(store_.SmsAccountList.size(), 1u);
    EXPECT_EQ(store_.SmsAccountList[0]->UserId, "a가나다라마바사아자차카타파하"); // 29 bytes
    EXPECT_EQ(store_.SmsAccountList[0]->Password, "a가나다라마바사아자차카타파하");
}

TEST_F(DataTest, DamagedValuesDoNotStopTheStart)
{
    // Each section has its own kind of damage, with sound values between them to show that one bad
    // entry does not spoil its neighbours. The huge Count must not make the load try to fill a
    // list of that size, and the negative one must give an empty list.
    writeSettings({
        "[Login]",
        "GoogleId=abcde", // not a Base64 length
        "[Daum]",
        "Interval=0",
        "[Environment]",
        "CellPhone=" + enc("01099998888"),
        "MyPhone=@@@",
        "[SMS]",
        "Count=999999999",
        "Account0=" + enc("0|id|pw"),
        "Account1=zz",
        "[Alarm]",
        "Count=1",
        "Item0=sc00001|not a time|ev",
        "[Cafe]",
        "Count=-3",
    });
    LoadEnvironment(store_);
    // A value that cannot be deciphered loads as empty, and the mail suffix is not added to it.
    EXPECT_EQ(store_.Settings.GoogleId, "");
    EXPECT_EQ(store_.Settings.Interval, 2); // a zero interval must never spin the poll timer
    EXPECT_EQ(store_.Settings.CellPhone, "01099998888");
    EXPECT_EQ(store_.Settings.MyPhone, "");
    // Account1 has two characters, which is no Base64 length, so it yields no account at all
    // instead of an empty one.
    EXPECT_EQ(store_.SmsAccountList.size(), 1u);
    ASSERT_EQ(store_.SmsAlarmList.size(), 1u);
    // An unreadable time becomes 0, but the alarm keeps its key and event id.
    EXPECT_EQ(store_.SmsAlarmList[0]->AlarmTime, 0);
    EXPECT_EQ(store_.SmsAlarmList[0]->EventId, "ev");
    EXPECT_TRUE(store_.Daum.CafeList.empty());
}

TEST_F(DataTest, DaumAccountsRoundTripPrivately)
{
    // An entry is the id, "=", and the password. Only the first "=" separates, so a password may
    // contain more of them or be empty.
    store_.DaumAccountList = {"first=pa=ss", "둘째=비밀|번호 ", "third="};
    ASSERT_TRUE(store_.SaveDaumAccounts());

    struct stat st {};
    ASSERT_EQ(::stat(DaumAccountFile, &st), 0);
    // The mask removes the file type bits from st_mode; what remains must be read and write for
    // the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile f(DaumAccountFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    // Looks for a plain id in the raw bytes, since a round trip alone would also pass with an
    // unencrypted file.
    EXPECT_FALSE(raw.contains("first"));
    EXPECT_TRUE(raw.endsWith("\r\n"));
    f.close();

    // Emptied first, so the entries compared below can only come from the file.
    store_.DaumAccountList.clear();
    LoadEnvironment(store_);
    ASSERT_EQ(store_.DaumAccountList, (std::vector<std::string>{"first=pa=ss", "둘째=비밀|번호 ", "third="}));
    // Loading also selects the first account.
    EXPECT_EQ(store_.DaumId, "first");
    EXPECT_EQ(store_.DaumPassword, "pa=ss");

    struct Case {
        int index;
        const char *id;
        const char *pw;
    } cases[] = {{1, "둘째", "비밀|번호 "}, {2, "third", ""}, {3, "", ""}, {-1, "", ""}};
    for (const auto &c : cases) {
        // The cases run in order on one store: an index outside the list must clear the id and
        // password left by the case before it.
        store_.SelectDaumAccount(c.index);
        EXPECT_EQ(store_.DaumId, c.id) << c.index;
        EXPECT_EQ(store_.DaumPassword, c.pw) << c.index;
    }
}

TEST_F(DataTest, KeyStringComesFromTheSettingsAndIsQovexWithoutOne)
{
    // "Mg==" is "a" under the default key "qovex"; under any other key it reads as other text.
    const std::string underOther = EncryptText("other", "someone@gmail.com");
    struct Case {
        std::vector<std::string> install;
        std::string key;
        std::string googleId;
    } cases[] = {
        {{}, "qovex", "a@gmail.com"},
        {{"[Install]", "Mailsuffix=@gmail.com"}, "qovex", "a@gmail.com"},
        {{"[Install]", "KeyString="}, "qovex", "a@gmail.com"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines = c.install;
        lines.insert(lines.end(), {"[Login]", "GoogleId=Mg=="});
        writeSettings(lines);
        // A new store for each case, so a key string cannot carry over from an earlier load.
        TDataStore store;
        LoadEnvironment(store);
        EXPECT_EQ(store.Install.KeyString, c.key);
        EXPECT_EQ(store.Settings.GoogleId, c.googleId);
        // Encrypt and DecryptOrEmpty of the store use its own KeyString, so callers pass no key.
        EXPECT_EQ(store.DecryptOrEmpty(store.Encrypt("비밀")), "비밀");
    }

    writeSettings({"[Install]", "KeyString=other", "[Login]", "GoogleId=" + underOther});
    // The id can be deciphered only once the key string is known, so the load has to settle
    // KeyString before it reads encrypted values.
    LoadEnvironment(store_);
    EXPECT_EQ(store_.Install.KeyString, "other");
    EXPECT_EQ(store_.Settings.GoogleId, "someone@gmail.com");
    EXPECT_NE(store_.Encrypt("a"), "Mg=="); // what this install writes is under its own key
}

TEST_F(DataTest, LoginUsesTheAccountsDriverOnlyWithAUserId)
{
    struct RecordingDriver : TSMSObj {
        void Login(const std::string &id, const std::string &pw) override { calls.push_back(id + "/" + pw); }
        std::vector<std::string> calls;
    };
    RecordingDriver driver;
    TSMSAccount account;
    // The account only points to the driver and does not own it; the driver is declared first and
    // outlives it.
    account.Driver = &driver;
    LoginSmsAccount(account);
    EXPECT_TRUE(driver.calls.empty());
    account.UserId = "me";
    // The blanks must reach the driver as they are, since they can be part of the password.
    account.Password = " pw ";
    LoginSmsAccount(account);
    EXPECT_EQ(driver.calls, std::vector<std::string>{"me/ pw "});
}

TEST_F(DataTest, MissingClientRegistrationsAreNamed)
{
    // Covers two ways for a value to be missing: GoogleClientSecret holds only a blank, and
    // DaumClientSecret has no line at all.
    writeSettings({"[Clients]", "GoogleClientId=g-id", "GoogleClientSecret= ", "DaumClientId=d-id", "DaumRedirectUri=http://x/"});
    LoadEnvironment(store_);
    const std::vector<std::string> missing = MissingClientSettings(store_.Install);
    EXPECT_EQ(missing, (std::vector<std::string>{"GoogleClientSecret", "DaumClientSecret"}))
        << "the Google redirect has a default; a blank value is no value";
    const std::string text = MissingClientSettingsText(missing);
    EXPECT_NE(text.find("GoogleClientSecret, DaumClientSecret"), std::string::npos);
    EXPECT_NE(text.find("tolvane.ini"), std::string::npos);

    // Fills in the four values that have to be given besides the Daum redirect's neighbour, the
    // Google redirect, which may stay out.
    writeSettings({"[Clients]", "GoogleClientId=a", "GoogleClientSecret=b", "DaumClientId=c", "DaumClientSecret=d",
                   "DaumRedirectUri=e"});
    LoadEnvironment(store_);
    EXPECT_TRUE(MissingClientSettings(store_.Install).empty());
}

} // namespace
