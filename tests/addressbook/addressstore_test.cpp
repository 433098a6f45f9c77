/*
 * Checks how the address book is kept on disk: person.dat, group.dat and one member file for each
 * group with members, all CP949 text in the vask folder. The usual path is LoadAddressBook,
 * BeginGroupEdit to make the ~dat working copies, edits, SaveAddressBook, then DeleteGroupFiles to
 * drop the copies. Loading also brings the owner's entry in line with the settings and clears away
 * copies left behind. Many tests compare whole files byte for byte, and the last one stops a save
 * at each file step in turn and loads what is left.
 */
#include "addressbook/addressstore.h"

#include "platform/datetime.h"
#include "platform/text.h"
#include "fakes/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fstream>
#include <iterator>

namespace {

// The book of the test fixture, as the old program wrote it: CP949 bytes, CRLF lines.
const std::vector<std::string> F1Persons = {
    "me00000|나|01099998888|0212345678|||서울 중구 세종대로 110||45306.375||516120|1108333|||",
    "me00002|홍길동|01012345678|0311234567||0212349999|경기 성남시 분당구 판교로 1|hong@example.com|45306.4375|친구|496036|1127540|과장|한빛상사|www.hong.kr",
    "me00003|Kim|01022223333||||||45308.5||0|0|||",
};
// The ids here name the member files gr00001.dat and gr00002.dat that writeF1 creates.
const std::vector<std::string> F1Groups = {"gr00001|친구", "gr00002|회사"};

// These values agree with the owner line in F1Persons, so a load with them has no reason to
// rewrite person.dat. Tests change single settings to force an update.
TSettings f1Settings()
{
    TSettings s;
    s.CellPhone = "01099998888";
    s.MyPhone = "0212345678";
    s.MyAddress = "서울 중구 세종대로 110";
    s.MyLongitude = "126.9779";
    s.MyLatitude = "37.5663";
    s.MyX = "516120";
    s.MyY = "1108333";
    return s;
}

// Binary mode keeps the CRLF pairs visible to the comparison. A file that can't be opened reads as
// an empty string, so tests use exists() to tell a missing file from an empty one.
std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes when the function returns, so the bytes can be read back by the very next
// call.
void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The last line gets its CRLF too; the byte comparisons depend on that.
std::string cp949Lines(const std::vector<std::string> &lines)
{
    std::string bytes;
    for (const auto &l : lines) bytes += text::toCp949(l) + "\r\n";
    return bytes;
}

bool exists(const std::string &path) { return QFile::exists(QString::fromStdString(path)); }

class AddressStoreTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs without
    // its folder.
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(QDir().mkpath("vask"));
        dt::setClock(&clock_);
    }
    // The clock is a member of the fixture, so the global pointer to it must be cleared before the
    // fixture is destroyed.
    void TearDown() override { dt::setClock(nullptr); }

    // 홍길동 is in both groups, Kim only in gr00001, and the owner in none. The membership tests
    // count on gr00002 having a single member.
    void writeF1()
    {
        writeBytes("vask/person.dat", cp949Lines(F1Persons));
        writeBytes("vask/group.dat", cp949Lines(F1Groups));
        writeBytes("vask/gr00001.dat", cp949Lines({"me00002", "me00003"}));
        writeBytes("vask/gr00002.dat", cp949Lines({"me00002"}));
    }
    // Every file of the book folder with its bytes.
    static std::map<std::string, std::string> folderFiles()
    {
        // The map orders the files by name, so two snapshots compare equal whatever order the
        // folder lists them in. Working copies and hidden files are included, so leftovers show up
        // as a difference.
        std::map<std::string, std::string> files;
        for (const QString &name : QDir("vask").entryList(QDir::Files | QDir::Hidden))
            files[name.toStdString()] = readBytes("vask/" + name.toStdString());
        return files;
    }
    // The list holds pointers, and comparing those would compare addresses. Copying the records
    // out lets two separately loaded books be compared by content.
    static std::vector<TPersonRec> values(const RecordList<TPersonRec> &list)
    {
        std::vector<TPersonRec> v;
        for (const auto &p : list) v.push_back(*p);
        return v;
    }
    static std::vector<TGroupRec> values(const RecordList<TGroupRec> &list)
    {
        std::vector<TGroupRec> v;
        for (const auto &g : list) v.push_back(*g);
        return v;
    }

    TempHome home_;
    // Noon of day 45400. An owner entry created during a test carries this value as its
    // registration time, which makes the expected bytes predictable.
    dt::ManualClock clock_{45400.5};
};

TEST_F(AddressStoreTest, FixtureBookLoadsAndSavesByteForByte)
{
    writeF1();
    const auto before = folderFiles();
    // Eight bytes for "gr00001|", two for each syllable of 친구 and two for CRLF make 14. In UTF-8
    // the name alone would take six bytes, so this proves the fixture itself is CP949.
    ASSERT_EQ(before.at("group.dat").substr(0, 14),
              std::string("\x67\x72\x30\x30\x30\x30\x31\x7C\xC4\xA3\xB1\xB8\x0D\x0A"));

    AddressBook book;
    std::string error;
    ASSERT_TRUE(LoadAddressBook(book, f1Settings(), {}, &error)) << error;
    ASSERT_EQ(book.PersonList.size(), 3u);
    ASSERT_EQ(book.GroupList.size(), 2u);
    const TPersonRec &hong = *book.PersonList[1];
    EXPECT_EQ(hong.Id, "me00002");
    EXPECT_EQ(hong.Name, "홍길동");
    EXPECT_EQ(hong.Fax, "0212349999");
    EXPECT_EQ(hong.Email, "hong@example.com");
    EXPECT_DOUBLE_EQ(hong.RegDate, 45306.4375);
    EXPECT_EQ(hong.Info, "친구");
    EXPECT_DOUBLE_EQ(hong.PosX, 496036);
    EXPECT_DOUBLE_EQ(hong.PosY, 1127540);
    EXPECT_EQ(hong.Title, "과장");
    EXPECT_EQ(hong.Office, "한빛상사");
    EXPECT_EQ(hong.Homepage, "www.hong.kr");
    EXPECT_EQ(book.GroupList[1]->Name, "회사");
    EXPECT_EQ(folderFiles(), before) << "an owner line that matches the settings is left alone";

    // The window's road: working copies, save unchanged, close.
    ASSERT_TRUE(BeginGroupEdit({}));
    EXPECT_TRUE(IsUnchanged(book, book.PersonList, book.GroupList, {}));
    // The copies are separate records, as the window edits them, so the save can't pass merely by
    // being handed the book's own lists.
    const auto persons = CopyRecordList(book.PersonList);
    const auto groups = CopyRecordList(book.GroupList);
    ASSERT_TRUE(SaveAddressBook(book, persons, groups, {}, &error)) << error;
    // The snapshot also lists working copies, so they must be gone before the folder is compared.
    ASSERT_TRUE(DeleteGroupFiles({}, "~dat"));
    EXPECT_EQ(folderFiles(), before);
}

// Load, save, load: every value that can be stored comes back as it was stored.
TEST_F(AddressStoreTest, RoundTripKeepsEveryStoredValue)
{
    // The check runs on each person after the owner, so a case with several records has to tell
    // them apart by Id.
    struct Case {
        const char *what;
        std::vector<std::string> fileLines; // person.dat as an old file may hold it
        std::function<void(const TPersonRec &)> check;
    };
    const std::vector<Case> cases = {
        {"a homepage with bars, coordinates that are not numbers",
         {"me00004|A|||||||45306||x|y|||http://a|b|c"},
         [](const TPersonRec &p) {
             // Text that is no number loads as 0 and is written back as "0", so the saved line
             // differs from the one read.
             EXPECT_EQ(p.PosX, 0);
             EXPECT_EQ(p.PosY, 0);
             // The homepage is the last of the fields, so everything after the bar before it
             // belongs to it, further bars included.
             EXPECT_EQ(p.Homepage, "http://a|b|c");
             EXPECT_EQ(PersonLine(p), "me00004|A|||||||45306||0|0|||http://a|b|c");
         }},
        {"a note broken over two lines by an old writer",
         {"me00002|홍길동|01012345678|0311234567||0212349999|경기 성남시 분당구 판교로 1|hong@example.com|45306.4375|친구",
          "두 번째 줄|496036|1127540|과장|한빛상사|www.hong.kr"},
         [](const TPersonRec &p) {
             // The second line doesn't begin with a person id, so it is joined to the one before
             // it with a space. The fields after the note then fall into their places again.
             EXPECT_EQ(p.Info, "친구 두 번째 줄");
             EXPECT_EQ(p.PosX, 496036);
             EXPECT_EQ(p.Homepage, "www.hong.kr");
         }},
        {"empty fields everywhere", {"me00005||||||||0||0|0|||"},
         [](const TPersonRec &p) {
             EXPECT_EQ(p.Name, "");
             EXPECT_EQ(p.Homepage, "");
         }},
        {"names cut to 20 bytes without splitting a syllable",
         {"me00006|가나다라마바사아자차카|||||||1||0|0|||", "me00007|a가나다라마바사아자차카|||||||1||0|0|||"},
         [](const TPersonRec &p) {
             // A syllable takes two bytes in CP949, so ten of them fill the 20 bytes. After the
             // single byte of "a" nine syllables reach 19, and a tenth would need 21, so it is
             // dropped whole.
             if (p.Id == "me00006") EXPECT_EQ(p.Name, "가나다라마바사아자차");
             else EXPECT_EQ(p.Name, "a가나다라마바사아자");
         }},
        {"a registration time that is not a number loads as time 0", {"me00009|X|||||||abc||0|0|||"},
         [](const TPersonRec &p) {
             // Parsed once more directly, because only ParsePersonLine reports the malformed
             // field; the loaded record just shows time 0 and keeps its name.
             bool wellFormed = true;
             ParsePersonLine("me00009|X|||||||abc||0|0|||", &wellFormed);
             EXPECT_FALSE(wellFormed);
             EXPECT_EQ(p.Name, "X");
             EXPECT_EQ(p.RegDate, 0);
         }},
        {"a registration time with milliseconds", {"me00008|B|||||||45306.4375115741||0|0|||"},
         [](const TPersonRec &p) { EXPECT_EQ(PersonLine(p), "me00008|B|||||||45306.4375115741||0|0|||"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The owner line goes first and matches the settings, so the load leaves it at index 0 and
        // the records of the case start at 1.
        std::vector<std::string> lines = {F1Persons[0]};
        lines.insert(lines.end(), c.fileLines.begin(), c.fileLines.end());
        writeBytes("vask/person.dat", cp949Lines(lines));

        AddressBook first;
        LoadAddressBook(first, f1Settings());
        // Without this a load that dropped the lines would leave the loop below nothing to check,
        // and the case would pass.
        ASSERT_GE(first.PersonList.size(), 2u);
        for (std::size_t i = 1; i < first.PersonList.size(); ++i) c.check(*first.PersonList[i]);

        BeginGroupEdit({});
        ASSERT_TRUE(SaveAddressBook(first, CopyRecordList(first.PersonList), CopyRecordList(first.GroupList), {}));
        DeleteGroupFiles({}, "~dat");
        AddressBook second;
        LoadAddressBook(second, f1Settings());
        // Compared with the first load and not with the original lines, since loading may already
        // have changed a value, as with the coordinates that became 0.
        EXPECT_EQ(values(second.PersonList), values(first.PersonList));
    }
}

// Values typed or imported with "|" and line breaks never break a line of the file.
TEST_F(AddressStoreTest, BarsAndLineBreaksStayInsideTheirField)
{
    writeF1();
    AddressBook book;
    LoadAddressBook(book, f1Settings());
    auto persons = CopyRecordList(book.PersonList);
    auto p = std::make_unique<TPersonRec>();
    p->Id = "me00009";
    // The cleaning happens on assignment, not at save: the bar turns into the full-width ｜ before
    // anything is written, as the checks on the copy below show.
    p->Name = "이|순신";
    // A CRLF pair counts as one break and becomes a single space, just like a lone line feed.
    p->Info = "첫 줄\r\n둘째 줄\n셋째|줄";
    p->Address = "부산\r해운대";
    // The homepage may keep its bar because no field follows it, but its line break must still
    // become a space.
    p->Homepage = "http://x.kr/?a=1|2\n";
    p->RegDate = 45306.5;
    // Copied before the move below, which leaves p empty.
    const TPersonRec typed = *p;
    persons.push_back(std::move(p));
    EXPECT_EQ(typed.Name, "이｜순신");
    EXPECT_EQ(typed.Info, "첫 줄 둘째 줄 셋째｜줄");

    BeginGroupEdit({});
    ASSERT_TRUE(SaveAddressBook(book, persons, book.GroupList, {}));
    DeleteGroupFiles({}, "~dat");
    // The owner, 홍길동, Kim and the new person: one line each, so no break got through to the file.
    EXPECT_EQ(text::splitLines(readBytes("vask/person.dat")).size(), 4u);

    AddressBook again;
    LoadAddressBook(again, f1Settings());
    ASSERT_EQ(again.PersonList.size(), 4u);
    EXPECT_EQ(*again.PersonList[3], typed);
    EXPECT_EQ(again.PersonList[3]->Homepage, "http://x.kr/?a=1|2 ");
}

TEST_F(AddressStoreTest, OwnerEntryFollowsTheSettings)
{
    // E-mail, note, title, office and homepage have no counterpart in the settings, so an update
    // must carry them over from the old line.
    const std::string ownerWithMail =
        "me00000|나|01099998888|0212345678|||서울 중구 세종대로 110|me@example.com|45306.375|메모|516120|1108333|대리|회사|http://me.kr";
    struct Case {
        const char *what;
        std::vector<std::string> file; // empty: no person file
        std::function<void(TSettings &)> settings;
        std::vector<std::string> expected;
    };
    // An existing owner keeps the registration time, here 45306.375, while a newly made one gets
    // the clock's 45400.5. Phone numbers from the settings are stored as digits only, and cleared
    // coordinates are written as empty fields, not 0. Of two owner lines the first keeps its place
    // and values, except that its name goes back to 나.
    const std::vector<Case> cases = {
        {"a new first phone", F1Persons, [](TSettings &s) { s.MyPhone = "031-111-2222"; },
         {"me00000|나|01099998888|0311112222|||서울 중구 세종대로 110||45306.375||516120|1108333|||", F1Persons[1], F1Persons[2]}},
        {"no person file", {}, [](TSettings &) {},
         {"me00000|나|01099998888|0212345678|||서울 중구 세종대로 110||45400.5||516120|1108333|||"}},
        {"no map x", {ownerWithMail}, [](TSettings &s) { s.MyX.clear(); s.MyY.clear(); },
         {"me00000|나|01099998888|0212345678|||서울 중구 세종대로 110|me@example.com|45306.375|메모|||대리|회사|http://me.kr"}},
        {"the owner's e-mail is kept", {ownerWithMail}, [](TSettings &s) { s.CellPhone = "01011112222"; },
         {"me00000|나|01011112222|0212345678|||서울 중구 세종대로 110|me@example.com|45306.375|메모|516120|1108333|대리|회사|http://me.kr"}},
        {"a renamed owner saved twice keeps one owner line",
         {F1Persons[1], "me00000|홍 본인|01099998888|0212345678|||서울 중구 세종대로 110||45306.375||516120|1108333|||",
          "me00000|나|01099998888|||||||45306||0|0|||"},
         [](TSettings &) {},
         {F1Persons[1], F1Persons[0]}},
        {"a deleted owner comes back at the end", {F1Persons[1]}, [](TSettings &) {},
         {F1Persons[1], "me00000|나|01099998888|0212345678|||서울 중구 세종대로 110||45400.5||516120|1108333|||"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, so the file of the previous case must go, above all for the
        // case that expects none.
        QFile::remove("vask/person.dat");
        if (!c.file.empty()) writeBytes("vask/person.dat", cp949Lines(c.file));
        TSettings s = f1Settings();
        c.settings(s);
        ASSERT_TRUE(UpdateOwnerEntry("vask/person.dat", s));
        EXPECT_EQ(readBytes("vask/person.dat"), cp949Lines(c.expected));
    }
}

TEST_F(AddressStoreTest, LoadRestoresTheOwnerAndCreatesTheFolder)
{
    // Removes the folder SetUp made, so the load has to create it along with person.dat.
    QDir("vask").removeRecursively();
    AddressBook book;
    std::string error;
    ASSERT_TRUE(LoadAddressBook(book, f1Settings(), {}, &error)) << error;
    ASSERT_EQ(book.PersonList.size(), 1u);
    EXPECT_EQ(book.PersonList[0]->Id, OwnerId);
    EXPECT_EQ(book.PersonList[0]->Mobile, "01099998888");
    EXPECT_TRUE(book.GroupList.empty());
    EXPECT_TRUE(exists("vask/person.dat"));

    // Owner deleted in the window and saved: back at the next start.
    ASSERT_TRUE(BeginGroupEdit({}));
    // Saving an empty person list is allowed; it is the next load that puts the owner back.
    ASSERT_TRUE(SaveAddressBook(book, RecordList<TPersonRec>{}, book.GroupList, {}));
    DeleteGroupFiles({}, "~dat");
    AddressBook again;
    LoadAddressBook(again, f1Settings());
    ASSERT_EQ(again.PersonList.size(), 1u);
    EXPECT_EQ(again.PersonList[0]->Id, OwnerId);
}

TEST_F(AddressStoreTest, CleanPhoneKeepsDigitsOnly)
{
    // Only digits remain and the length isn't judged, so a text without digits becomes empty. The
    // lookup has to handle that empty result itself.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"010-1234-5678", "01012345678"}, {"010 1234 5678", "01012345678"}, {"010.1234.5678", "01012345678"},
        {"(02) 123-4567", "021234567"},   {"1588-1234", "15881234"},        {"", ""},
        {"-", ""},                        {"원", ""},                       {"abc", ""},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(CleanPhone(in), out) << in;
}

TEST_F(AddressStoreTest, LookUpByPhoneNumber)
{
    writeF1();
    AddressBook book;
    LoadAddressBook(book, f1Settings());
    // The last number is the fax number of 홍길동, so the lookup covers that field as well as the
    // mobile one.
    for (const char *number : {"010-1234-5678", "01012345678", "010.1234.5678", "02-1234-9999"})
        EXPECT_EQ(PersonNameOfPhone(book.PersonList, number), "홍길동") << number;
    EXPECT_EQ(PersonNameOfPhone(book.PersonList, "0212345678"), "나");
    // The owner has empty fields, and a text without digits must not find them.
    for (const char *number : {"abc", "", "비공개", "--"}) {
        // "abc" cleans to an empty string, which would equal the owner's empty second phone if it
        // were compared.
        EXPECT_EQ(FindPersonByPhone(book.PersonList, number), nullptr) << number;
        EXPECT_EQ(PersonNameOfPhone(book.PersonList, number), "") << number;
    }
    // Starts at a value that is no valid result, so the checks show that the call sets it.
    int record = 99;
    // The blank entry is passed over and the next number decides. On a match the record receives
    // the person's index, 1 for 홍길동; without one both it and the return value are -1.
    EXPECT_EQ(FindPersonByPhones({"  ", "0212349999"}, book.PersonList, record), 1);
    EXPECT_EQ(record, 1);
    EXPECT_EQ(FindPersonByPhones({"", "0000"}, book.PersonList, record), -1);
    EXPECT_EQ(record, -1);
}

TEST_F(AddressStoreTest, NewIdNeverHandsOutANumberInUse)
{
    RecordList<TGroupRec> groups;
    long long groupCounter = LargestIdNumber(groups, GroupPrefix);
    EXPECT_EQ(NewId(groups, GroupPrefix, groupCounter), "gr00001");
    for (const char *id : {"gr00001", "gr00003"}) {
        groups.push_back(std::make_unique<TGroupRec>());
        groups.back()->Id = id;
    }
    // The counter moves with each id handed out. After gr00001 the list's gr00003 pushes the next
    // number to 4, and the gap at gr00002 stays unfilled. With the list cleared the counter still
    // stands at 4, which gives gr00005.
    EXPECT_EQ(NewId(groups, GroupPrefix, groupCounter), "gr00004");
    // Every group deleted while the window is open, then one added.
    groups.clear();
    EXPECT_EQ(NewId(groups, GroupPrefix, groupCounter), "gr00005");

    RecordList<TPersonRec> persons;
    persons.push_back(std::make_unique<TPersonRec>());
    persons.back()->Id = OwnerId;
    // The owner's number is 0, so starting from at least 1 makes me00002 the first id given to a
    // new person.
    long long personCounter = std::max(1LL, LargestIdNumber(persons, PersonPrefix));
    EXPECT_EQ(NewId(persons, PersonPrefix, personCounter), "me00002");
    persons.push_back(std::make_unique<TPersonRec>());
    persons.back()->Id = "me00007";
    EXPECT_EQ(NewId(persons, PersonPrefix, personCounter), "me00008");
    persons.pop_back(); // me00007 deleted again
    EXPECT_EQ(NewId(persons, PersonPrefix, personCounter), "me00009");
}

TEST_F(AddressStoreTest, MemberFilesAndWorkingCopies)
{
    writeF1();
    // Ids match regardless of case. The last argument picks the file: false reads the saved dat
    // file, true the ~dat working copy.
    EXPECT_TRUE(IsGroupMember({}, "gr00001", "ME00002", false));
    EXPECT_FALSE(IsGroupMember({}, "gr00009", "me00002", false));
    EXPECT_FALSE(IsGroupMember({}, "gr00001", "me00002", true)) << "no working copies yet";

    const auto saved = folderFiles();
    ASSERT_TRUE(BeginGroupEdit({}));
    EXPECT_EQ(readBytes("vask/group.~dat"), saved.at("group.dat"));
    EXPECT_TRUE(IsGroupMember({}, "gr00001", "me00002", true));

    // Removing the only member deletes the working copy, not the saved file.
    ASSERT_TRUE(RemoveGroupMember({}, "gr00002", "me00002", true));
    EXPECT_FALSE(exists("vask/gr00002.~dat"));
    EXPECT_TRUE(exists("vask/gr00002.dat"));
    // The first call creates the copy again and the second must not add the same id twice.
    ASSERT_TRUE(AddToGroupFile({}, "gr00002", "me00003"));
    ASSERT_TRUE(AddToGroupFile({}, "gr00002", "me00003"));
    EXPECT_EQ(ReadMemberFile("vask/gr00002.~dat"), std::vector<std::string>{"me00003"});

    AddressBook book;
    LoadAddressBook(book, f1Settings());
    // (RecoverAddressFolder at load drops the copies of a window that is gone.)
    EXPECT_FALSE(exists("vask/gr00002.~dat"));
    ASSERT_TRUE(BeginGroupEdit({}));
    // Both persons end up in exactly the listed groups: they are added to gr00002 and taken out of
    // gr00001. me00002 was already in gr00002, so it stays ahead of me00003 despite the order
    // given here.
    ASSERT_TRUE(AssignGroups(book.GroupList, {}, {"gr00002"}, {"me00003", "me00002"}));
    EXPECT_EQ(ReadMemberFile("vask/gr00002.~dat"), (std::vector<std::string>{"me00002", "me00003"}));
    // A missing member file reads as an empty list, so the next line is needed to show that the
    // file itself is gone.
    EXPECT_EQ(ReadMemberFile("vask/gr00001.~dat"), std::vector<std::string>{}) << "gr00001 lost both";
    EXPECT_FALSE(exists("vask/gr00001.~dat"));
    EXPECT_FALSE(IsUnchanged(book, book.PersonList, book.GroupList, {})) << "membership edits are changes";

    // Closing without saving leaves every saved file as it was.
    DeleteGroupFiles({}, "~dat");
    EXPECT_EQ(folderFiles(), saved);

    // No working copies exist at this point; this call changes the saved member files directly.
    // Kim leaves gr00001 and joins gr00002.
    ASSERT_TRUE(SetPersonGroups(book, {}, {"gr00002"}, "me00003"));
    EXPECT_EQ(ReadMemberFile("vask/gr00001.dat"), std::vector<std::string>{"me00002"});
    EXPECT_EQ(ReadMemberFile("vask/gr00002.dat"), (std::vector<std::string>{"me00002", "me00003"}));
}

TEST_F(AddressStoreTest, GroupIdsThatAreNotIdsNeverBecomePaths)
{
    // Neither id is "gr" followed by five digits. The groups still load with their names, but no
    // member file can be reached through them.
    writeBytes("vask/group.dat", cp949Lines({"../../x|나쁜 그룹", "gr0001|짧은 번호"}));
    writeBytes("x.dat", "me00002\r\n");
    AddressBook book;
    LoadAddressBook(book, f1Settings());
    ASSERT_EQ(book.GroupList.size(), 2u);
    for (const auto &g : book.GroupList) {
        // An empty path is the sign for a bad id; membership tests then answer no and adding a
        // member fails.
        EXPECT_EQ(MemberFilePath({}, g->Id, false), "");
        EXPECT_FALSE(IsGroupMember({}, g->Id, "me00002", false));
        EXPECT_FALSE(AddToGroupFile({}, g->Id, "me00002"));
    }
    EXPECT_EQ(readBytes("x.dat"), "me00002\r\n");
}

TEST_F(AddressStoreTest, PhoneCheck)
{
    struct Case {
        const char *mobile, *phone1, *phone2, *fax;
        int column; // -1: passes
    };
    // A mobile number needs 10 or 11 digits, and 0212345678 fails despite its ten, so the length
    // alone isn't enough. The other numbers fail with eight digits and pass with nine. Empty
    // fields pass.
    const std::vector<Case> cases = {
        {"010123456", "", "", "", 2},   {"0101234567", "", "", "", -1}, {"01012345678", "", "", "", -1},
        {"010123456789", "", "", "", 2}, {"0212345678", "", "", "", 2}, {"", "02123456", "", "", 3},
        {"", "021234567", "", "", -1},   {"", "", "12345678", "", 4},    {"", "", "", "1234", 5},
        {"", "", "", "", -1},
    };
    for (const auto &c : cases) {
        // The first person stays empty and passes, so a fault must be reported at index 1. This
        // shows that the search goes past the first record.
        RecordList<TPersonRec> persons;
        persons.push_back(std::make_unique<TPersonRec>());
        persons.push_back(std::make_unique<TPersonRec>());
        auto &p = *persons[1];
        p.Mobile = c.mobile;
        p.Phone1 = c.phone1;
        p.Phone2 = c.phone2;
        p.Fax = c.fax;
        const PhoneFault f = FindPhoneFault(persons);
        EXPECT_EQ(f.column, c.column) << c.mobile << "/" << c.phone1 << "/" << c.phone2 << "/" << c.fax;
        EXPECT_EQ(f.person, c.column < 0 ? -1 : 1);
    }
}

TEST_F(AddressStoreTest, ChangeTest)
{
    writeF1();
    AddressBook book;
    LoadAddressBook(book, f1Settings());
    BeginGroupEdit({});
    auto persons = CopyRecordList(book.PersonList);
    auto groups = CopyRecordList(book.GroupList);
    EXPECT_TRUE(IsUnchanged(book, persons, groups, {}));

    groups[0]->Name = "벗";
    EXPECT_FALSE(IsUnchanged(book, persons, groups, {}));
    groups[0]->Name = "친구";
    persons[2]->Info = "메모";
    EXPECT_FALSE(IsUnchanged(book, persons, groups, {}));
    persons[2]->Info = "";
    // Changed and changed back counts as unchanged, because the comparison goes by values and not
    // by whether an edit took place.
    persons[1]->Name = "홍길동전";
    persons[1]->Name = "홍길동";
    EXPECT_TRUE(IsUnchanged(book, persons, groups, {}));

    // The lists still equal the book, yet a missing person file alone must count as a change.
    QFile::remove("vask/person.dat");
    EXPECT_FALSE(IsUnchanged(book, persons, groups, {}));
}

// Makes the file step number `failAt` (0 = the first) fail and every step after it: a save killed there.
class KilledOps : public BookFileOps {
public:
    explicit KilledOps(int failAt) : failAt_(failAt) {}
    bool write(const std::string &path, std::string_view bytes) override
    {
        // The step is counted first, and when it fails the real operation never runs, so the disk
        // stays as the earlier steps left it.
        return step() && BookFileOps::write(path, bytes);
    }
    bool rename(const std::string &from, const std::string &to) override
    {
        return step() && BookFileOps::rename(from, to);
    }
    bool remove(const std::string &path) override { return step() && BookFileOps::remove(path); }
    int steps() const { return steps_; }

private:
    // With failAt 2, steps 0 and 1 run while step 2 and all later ones fail. Failed calls are
    // counted too.
    bool step() { return steps_++ < failAt_; }
    int failAt_;
    int steps_ = 0;
};

TEST_F(AddressStoreTest, SaveKilledAtAnyStepLeavesAWholeBook)
{
    writeF1();
    AddressBook oldBook;
    LoadAddressBook(oldBook, f1Settings());

    // The new book: 홍길동 renamed, 회사 deleted, 빈그룹 and 새그룹 added, Kim only in 새그룹.
    auto persons = CopyRecordList(oldBook.PersonList);
    persons[1]->Name = "홍길순";
    auto groups = CopyRecordList(oldBook.GroupList);
    groups.pop_back();
    for (const char *id : {"gr00003", "gr00004"}) {
        groups.push_back(std::make_unique<TGroupRec>());
        groups.back()->Id = id;
        groups.back()->Name = std::string(id) == "gr00003" ? "빈그룹" : "새그룹";
    }
    // Puts the working copies into the state the edited window would leave: none for the deleted
    // gr00002, none for the empty gr00003, and Kim moved to gr00004. A load drops these copies, so
    // this must run again after each load and before the save.
    auto prepareWindow = [&]() {
        BeginGroupEdit({});
        QFile::remove("vask/gr00002.~dat");
        WriteMemberFile("vask/gr00001.~dat", {"me00002"});
        WriteMemberFile("vask/gr00004.~dat", {"me00003"});
    };
    // Taken before any working copy exists, so it holds the saved files alone.
    const auto oldFiles = folderFiles();

    // The same save, untouched, gives the new book's files.
    prepareWindow();
    AddressBook newBook;
    LoadAddressBook(newBook, f1Settings()); // drops the copies again
    prepareWindow();
    // A limit far beyond the real number of steps, so nothing fails and the object merely counts
    // them for the loop below.
    KilledOps counting(1 << 30);
    ASSERT_TRUE(SaveAddressBook(newBook, persons, groups, {}, nullptr, counting));
    DeleteGroupFiles({}, "~dat");
    const auto newFiles = folderFiles();
    // If old and new files were equal, the check in the loop could not tell a finished save from
    // one that never began.
    ASSERT_NE(newFiles, oldFiles);
    ASSERT_FALSE(newFiles.count("gr00002.dat"));
    const int allSteps = counting.steps();

    // Runs from a save that changes nothing, at 0, to one that lacks only its last step.
    for (int failAt = 0; failAt < allSteps; ++failAt) {
        SCOPED_TRACE("killed at step " + std::to_string(failAt));
        // The previous round may have left the folder in any state, so it is rebuilt from the old
        // bytes.
        QDir("vask").removeRecursively();
        QDir().mkpath("vask");
        for (const auto &[name, bytes] : oldFiles) writeBytes("vask/" + name, bytes);
        prepareWindow();
        AddressBook book;
        LoadAddressBook(book, f1Settings(), {}, nullptr, DiskFileOps());
        prepareWindow();
        KilledOps killed(failAt);
        // The return value is ignored on purpose: what counts is the state of the disk that the
        // next load meets. No DeleteGroupFiles follows either, as a killed program would not get
        // to it.
        SaveAddressBook(book, persons, groups, {}, nullptr, killed);

        // Next start.
        AddressBook loaded;
        std::string error;
        ASSERT_TRUE(LoadAddressBook(loaded, f1Settings(), {}, &error)) << error;
        // Read after the load, so leftover copies or half-finished files that the load didn't
        // clear would match neither snapshot.
        const auto files = folderFiles();
        EXPECT_TRUE(files == oldFiles || files == newFiles);
        // The loaded records must belong to the same side as the files; old files with new names
        // in memory would fail here.
        if (files == oldFiles) {
            EXPECT_EQ(values(loaded.PersonList), values(oldBook.PersonList));
            EXPECT_EQ(values(loaded.GroupList), values(oldBook.GroupList));
        } else {
            EXPECT_EQ(values(loaded.PersonList), values(persons));
            EXPECT_EQ(values(loaded.GroupList), values(groups));
        }
    }
}

} // namespace
