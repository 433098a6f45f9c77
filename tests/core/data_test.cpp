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
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        SetCipherKeyString("qovex");
    }
    void TearDown() override { SetCipherKeyString("qovex"); }

    // Writes a settings file the way the Windows program left it: CP949 bytes, CRLF lines.
    static void writeSettings(const std::vector<std::string> &lines)
    {
        std::string bytes;
        for (const auto &l : lines) bytes += text::toCp949(l) + "\r\n";
        QFile f(SettingsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    static std::string enc(const std::string &plain) { return EncryptText(plain); }

    TempHome home_;
};

TEST_F(DataTest, MissingFilesGiveDefaults)
{
    LoadEnvironment();
    EXPECT_EQ(Settings.GoogleId, "");
    EXPECT_EQ(Settings.Interval, 5);
    EXPECT_TRUE(Settings.Pop);
    EXPECT_TRUE(Settings.Sound);
    EXPECT_FALSE(Settings.SMS);
    EXPECT_TRUE(Settings.AlarmSound);
    EXPECT_FALSE(Settings.AlarmInfo);
    EXPECT_TRUE(Settings.AutoLock);
    EXPECT_EQ(Settings.SongIndex, 0);
    EXPECT_FALSE(Settings.AutoExe);
    EXPECT_EQ(Settings.MyAddress, Install.DefaultAddress);
    EXPECT_EQ(Settings.MyLongitude, "");
    EXPECT_EQ(Settings.MyLatitude, "");
    EXPECT_EQ(Settings.MyX, "516120");
    EXPECT_EQ(Settings.MyY, "1108333");
    EXPECT_TRUE(SmsAccountList.empty());
    EXPECT_TRUE(SmsAlarmList.empty());
    EXPECT_TRUE(CafeList.empty());
    EXPECT_TRUE(DaumAccountList.empty());
    EXPECT_EQ(DaumId, "");
    EXPECT_EQ(DaumPassword, "");
    ASSERT_TRUE(SKTDriver && KTDriver && KTMobileDriver && ChollianDriver);
    EXPECT_EQ(HostUrl("DaumApi"), "https://apis.daum.net");
}

TEST_F(DataTest, ReadsAFileWrittenByTheWindowsProgram)
{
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
    LoadEnvironment();
    EXPECT_EQ(Settings.GoogleId, "someone@gmail.com");
    EXPECT_EQ(Settings.GooglePw, "비밀 번호");
    EXPECT_EQ(Settings.Interval, 10);
    EXPECT_FALSE(Settings.Pop);
    EXPECT_TRUE(Settings.Sound);
    EXPECT_TRUE(Settings.SMS);
    EXPECT_FALSE(Settings.AutoLock);
    EXPECT_EQ(Settings.SongIndex, 3);
    EXPECT_EQ(Settings.CellPhone, "010-1234-5678");
    EXPECT_EQ(Settings.MyAddress, "서울 종로구 세종로 1");
    EXPECT_EQ(Settings.MyLongitude, "126.97");
    EXPECT_EQ(Settings.MyLatitude, "37.57 "); // a middle field keeps its trailing blank
    EXPECT_EQ(Settings.MyX, "496000");
    EXPECT_EQ(Settings.MyY, "1131000");

    ASSERT_EQ(SmsAlarmList.size(), 2u);
    EXPECT_EQ(SmsAlarmList[0]->Key, "sc00001");
    EXPECT_DOUBLE_EQ(SmsAlarmList[0]->AlarmTime, 46012.5);
    EXPECT_EQ(SmsAlarmList[0]->EventId, "abcdefghijklmnopqrstuvwxyz0123456789"); // ids are kept whole
    EXPECT_DOUBLE_EQ(SmsAlarmList[1]->AlarmTime, 46013.25); // written with a decimal comma
    EXPECT_EQ(SmsAlarmList[1]->EventId, "");

    ASSERT_EQ(CafeList.size(), 2u);
    EXPECT_EQ(CafeList[0]->CafeCode, "cafe1");
    EXPECT_EQ(CafeList[0]->Name, "첫 카페");
    EXPECT_FALSE(CafeList[0]->Favorite);
    EXPECT_EQ(CafeList[1]->Name, std::string(40, 'x') + "가나다라마바사아자차"); // 60 bytes, no half syllable
    EXPECT_EQ(HostUrl("DaumApi"), "http://127.0.0.1:8080");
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
    for (const auto &c : cases) {
        writeSettings({"[Login]", "GoogleId=" + (c.stored.empty() ? std::string() : enc(c.stored))});
        LoadEnvironment();
        EXPECT_EQ(Settings.GoogleId, c.loaded) << c.stored;
    }
}

TEST_F(DataTest, AddressWithoutSeparatorGivesTheDefaultLocation)
{
    writeSettings({"[Environment]", "MyAddress=" + enc("부산 어딘가")});
    LoadEnvironment();
    EXPECT_EQ(Settings.MyAddress, Install.DefaultAddress);
    EXPECT_EQ(Settings.MyLongitude, "");
    EXPECT_EQ(Settings.MyX, "516120");
    EXPECT_EQ(Settings.MyY, "1108333");
}

TEST_F(DataTest, PortalAccounts)
{
    writeSettings({
        "[SMS]",
        "Count=5",
        "Account0=" + enc("0|sktuser| pass|word "),
        "Account2=" + enc("2|chol|pw"),
        "Account3=" + enc("7|other|pw"),
        "Account4=" + enc("x|bad|pw"),
        "Account5=" + enc("1|beyond|count"),
    });
    LoadEnvironment();
    ASSERT_EQ(SmsAccountList.size(), 3u); // key 1 missing, bad kind skipped, key 5 beyond Count
    EXPECT_EQ(SmsAccountList[0]->Kind, 0);
    EXPECT_EQ(SmsAccountList[0]->UserId, "sktuser");
    EXPECT_EQ(SmsAccountList[0]->Password, " pass|word "); // "|" and both blanks survive
    EXPECT_EQ(SmsAccountList[0]->Driver, SKTDriver.get());
    EXPECT_EQ(SmsAccountList[1]->Kind, 2);
    EXPECT_EQ(SmsAccountList[1]->Driver, ChollianDriver.get());
    EXPECT_EQ(SmsAccountList[2]->Kind, 7);
    EXPECT_EQ(SmsAccountList[2]->Driver, nullptr);

    EXPECT_EQ(AccountIndexOf(SKTDriver.get()), 0);
    EXPECT_EQ(AccountIndexOf(ChollianDriver.get()), 1);
    EXPECT_EQ(AccountIndexOf(KTMobileDriver.get()), -1);
    EXPECT_EQ(AccountIndexOf(KTDriver.get()), -1); // no kind maps to the KT internet driver
    EXPECT_EQ(AccountIndexOf(nullptr), -1);
    EXPECT_EQ(SmsObjectOfType(1), KTMobileDriver.get());
    EXPECT_EQ(SmsObjectOfType(3), nullptr);
}

TEST_F(DataTest, PortalAccountsSurviveAWriteAndARead)
{
    writeSettings({"[Other]", "Keep=this"});
    LoadEnvironment();
    const char *passwords[] = {"a|b", " lead", "trail ", "한글|비번", "||"};
    for (const char *pw : passwords) {
        auto a = std::make_unique<TSMSAccount>();
        a->Kind = 2;
        a->UserId = "user";
        a->Password = pw;
        SmsAccountList.push_back(std::move(a));
    }
    IniFile ini(SettingsFile);
    ASSERT_TRUE(SaveSmsAccounts(ini));
    LoadEnvironment();
    ASSERT_EQ(SmsAccountList.size(), std::size(passwords));
    for (std::size_t i = 0; i < std::size(passwords); ++i)
        EXPECT_EQ(SmsAccountList[i]->Password, passwords[i]);
    EXPECT_EQ(IniFile(SettingsFile).readString("Other", "Keep", ""), "this");
}

TEST_F(DataTest, LongPortalValuesAreCutWithoutSplittingACharacter)
{
    const std::string longId = "a" + std::string("가나다라마바사아자차카타파하가"); // 1 + 30 bytes
    writeSettings({"[SMS]", "Count=1", "Account0=" + enc("0|" + longId + "|" + longId)});
    LoadEnvironment();
    ASSERT_EQ(SmsAccountList.size(), 1u);
    EXPECT_EQ(SmsAccountList[0]->UserId, "a가나다라마바사아자차카타파하"); // 29 bytes
    EXPECT_EQ(SmsAccountList[0]->Password, "a가나다라마바사아자차카타파하");
}

TEST_F(DataTest, DamagedValuesDoNotStopTheStart)
{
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
    LoadEnvironment();
    EXPECT_EQ(Settings.GoogleId, "");
    EXPECT_EQ(Settings.Interval, 2); // a zero interval must never spin the poll timer
    EXPECT_EQ(Settings.CellPhone, "01099998888");
    EXPECT_EQ(Settings.MyPhone, "");
    EXPECT_EQ(SmsAccountList.size(), 1u);
    ASSERT_EQ(SmsAlarmList.size(), 1u);
    EXPECT_EQ(SmsAlarmList[0]->AlarmTime, 0);
    EXPECT_EQ(SmsAlarmList[0]->EventId, "ev");
    EXPECT_TRUE(CafeList.empty());
}

TEST_F(DataTest, DaumAccountsRoundTripPrivately)
{
    DaumAccountList = {"first=pa=ss", "둘째=비밀|번호 ", "third="};
    ASSERT_TRUE(SaveDaumAccounts());

    struct stat st {};
    ASSERT_EQ(::stat(DaumAccountFile, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile f(DaumAccountFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    EXPECT_FALSE(raw.contains("first"));
    EXPECT_TRUE(raw.endsWith("\r\n"));
    f.close();

    DaumAccountList.clear();
    LoadEnvironment();
    ASSERT_EQ(DaumAccountList, (std::vector<std::string>{"first=pa=ss", "둘째=비밀|번호 ", "third="}));
    EXPECT_EQ(DaumId, "first");
    EXPECT_EQ(DaumPassword, "pa=ss");

    struct Case {
        int index;
        const char *id;
        const char *pw;
    } cases[] = {{1, "둘째", "비밀|번호 "}, {2, "third", ""}, {3, "", ""}, {-1, "", ""}};
    for (const auto &c : cases) {
        SelectDaumAccount(c.index);
        EXPECT_EQ(DaumId, c.id) << c.index;
        EXPECT_EQ(DaumPassword, c.pw) << c.index;
    }
}

TEST_F(DataTest, KeyStringComesFromTheSettings)
{
    SetCipherKeyString("other");
    const std::string stored = EncryptText("someone@gmail.com");
    SetCipherKeyString("qovex");
    writeSettings({"[Install]", "KeyString=other", "[Login]", "GoogleId=" + stored});
    LoadEnvironment();
    EXPECT_EQ(Settings.GoogleId, "someone@gmail.com");
    EXPECT_EQ(CipherKeyString(), "other");
}

TEST_F(DataTest, LoginUsesTheAccountsDriverOnlyWithAUserId)
{
    struct RecordingDriver : TSMSObj {
        void Login(const std::string &id, const std::string &pw) override { calls.push_back(id + "/" + pw); }
        std::vector<std::string> calls;
    };
    RecordingDriver driver;
    TSMSAccount account;
    account.Driver = &driver;
    LoginSmsAccount(account);
    EXPECT_TRUE(driver.calls.empty());
    account.UserId = "me";
    account.Password = " pw ";
    LoginSmsAccount(account);
    EXPECT_EQ(driver.calls, std::vector<std::string>{"me/ pw "});
}

} // namespace
