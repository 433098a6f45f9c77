/*
 * Checks how the address book is matched with Google contacts in both directions. The tests write
 * the files that a contacts read leaves under g/, let MergeGoogleRead bring them into groups and
 * persons, and inspect the records and the link files it writes. The upload tests then change the
 * records and collect the batch feeds, which hold only the differences from that last read, so a
 * merge has to come before them. Splitting names and filling templates, which need no files, are
 * tested on their own.
 */
#include "addressbook/googlesync.h"

#include "controls/ECXMLParser.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_home.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <sstream>

namespace {

// Each line ends with CRLF, the last one too, and the text is CP949, the form in which the sync
// files are read back by linesOf.
std::string cp949Lines(const std::vector<std::string> &lines)
{
    std::string out;
    for (const auto &l : lines) out += text::toCp949(l) + "\r\n";
    return out;
}

std::vector<std::string> linesOf(const std::string &path)
{
    return text::splitLines(text::fromCp949(fakes::fileBytes(path)));
}

// The fixed date 45306 differs from the merge time 45400 in the fixture, so a record created by a
// merge can be told from one made here.
std::unique_ptr<TPersonRec> person(const std::string &id, const std::string &name, const std::string &mobile = {},
                                   const std::string &phone1 = {}, const std::string &email = {})
{
    auto p = std::make_unique<TPersonRec>();
    p->Id = id;
    p->Name = name;
    p->Mobile = mobile;
    p->Phone1 = phone1;
    p->Email = email;
    p->RegDate = 45306;
    return p;
}

// An entry of a batch feed as sent: its operation, its id's bare part and its name.
struct SentEntry {
    std::string operation, id, name;
    // The bare last parts of the group links, in the order of the feed. They take part in the
    // comparison, so a missing membership makes two entries unequal.
    std::vector<std::string> groups;
    bool operator==(const SentEntry &) const = default;
};
// Google Test prints entries through this operator when a comparison fails; the groups are
// compared but not printed.
std::ostream &operator<<(std::ostream &os, const SentEntry &e)
{
    return os << e.operation << " " << e.id << " " << e.name;
}

// Gives null for a missing child, which lets the caller treat optional elements such as the id of
// an insert as absent.
const TXMLItem *child(const TXMLItem &item, std::string_view name)
{
    const int at = item.IndexOfName(name);
    return at < 0 ? nullptr : item.SubItem(at);
}

// Reads a feed back through the XML parser, so a value that was not escaped properly would show up
// as damage or as a wrong name.
std::vector<SentEntry> sentEntries(const std::string &path)
{
    TECXMLParser xml;
    std::istringstream in(fakes::fileBytes(path));
    xml.LoadFromStream(in);
    EXPECT_EQ(xml.Damage(), "") << path;
    std::vector<SentEntry> out;
    const TXMLItem &root = *xml.RootItem();
    for (int i = 0; i < root.SubItemCount(); ++i) {
        const TXMLItem &e = *root.SubItem(i);
        if (e.Name() != "entry") continue;
        SentEntry s;
        s.operation = child(e, "batch:operation")->Params().Value("type");
        // Keeps what follows the last slash. Without a slash rfind gives npos, npos + 1 wraps to
        // 0, and the whole text is kept.
        if (const TXMLItem *id = child(e, "id")) s.id = id->Text().substr(id->Text().rfind('/') + 1);
        if (const TXMLItem *t = child(e, "title")) s.name = t->Text();
        // A group has its name in the title and a contact in gd:fullName; the contact's name wins
        // if both are there. A delete ends up with an empty name.
        if (const TXMLItem *n = child(e, "gd:name")) s.name = child(*n, "gd:fullName")->Text();
        for (int k = 0; k < e.SubItemCount(); ++k)
            if (e.SubItem(k)->Name() == "gContact:groupMembershipInfo") {
                const std::string href = e.SubItem(k)->Params().Value("href");
                s.groups.push_back(href.substr(href.rfind('/') + 1));
            }
        out.push_back(s);
    }
    return out;
}

} // namespace

TEST(SplitName, HangulSurnamesAndLatinWords)
{
    struct Case {
        const char *name, *surname, *given;
    };
    // Surnames of two syllables such as 남궁 and 제갈 have to be recognised even without a space, and
    // a lone 김 is all surname. In Latin names the first word is the given name and the rest the
    // surname, so Jean  Claude Van gives Jean and Claude Van, while a single word is only a given
    // name.
    const Case cases[] = {
        {"이순신", "이", "순신"},   {"남궁민수", "남궁", "민수"}, {"제갈량", "제갈", "량"},
        {"황보  관", "황보", "관"}, {"김", "김", ""},          {"선우 용녀", "선우", "용녀"},
        {"Tom Hanks", "Hanks", "Tom"}, {"Madonna", "", "Madonna"}, {"Jean  Claude Van", "Claude Van", "Jean"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [surname, given] = SplitName(c.name);
        EXPECT_EQ(surname, c.surname);
        EXPECT_EQ(given, c.given);
    }
}

TEST(FillPlaceholders, ValuesAreEscapedAndNeverSubstitutedAgain)
{
    // Two traps in one text. The value put in for $성명 contains $이름, which must stay as it is while
    // the real $이름 becomes x. And $성 is the beginning of $성명: taken first, it would turn that
    // placeholder into y명.
    EXPECT_EQ(FillPlaceholders("<n>$성명</n><g>$이름</g><f>$성</f>", {{"$성명", "$이름 & <b>"}, {"$이름", "x"}, {"$성", "y"}},
                               false),
              "<n>$이름 &amp; &lt;b&gt;</n><g>x</g><f>y</f>");
    // With true every occurrence is replaced, with false only the first, as the next check shows.
    // Quotes are escaped as well.
    EXPECT_EQ(FillPlaceholders("a 타겟 b 타겟", {{"타겟", "\"q\""}}, true), "a &quot;q&quot; b &quot;q&quot;");
    EXPECT_EQ(FillPlaceholders("a 타겟 b 타겟", {{"타겟", "c"}}, false), "a c b 타겟");
}

class GoogleSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        ASSERT_TRUE(LoadSyncTemplates(templates));
        QDir().mkpath("vask");
        QDir().mkpath("g/notes");
        // The context points to the members of this fixture, so what a test changes in groups or
        // persons is seen by the next call without setting it up again.
        ctx = {"g/", "me@gmail.com", "", &groups, &persons, &templates};
        // Stands in for the window's way of adding a group. The list owns the record, and the
        // returned pointer stays valid while the list grows because the record has its own
        // allocation.
        hooks.AddGroup = [this](const std::string &name) {
            auto g = std::make_unique<TGroupRec>();
            g->Id = NewId(groups, GroupPrefix, groupCounter);
            g->Name = name;
            groups.push_back(std::move(g));
            return groups.back().get();
        };
        hooks.Now = 45400;
        hooks.PersonCounter = &personCounter;
    }
    void TearDown() override { resources::closeBundle(); }

    // What the contacts read leaves: groups "id=title", contacts (id, field lines).
    void readFiles(const std::vector<std::string> &groupLines,
                   const std::vector<std::pair<std::string, std::vector<std::string>>> &contacts)
    {
        fakes::writeBytes("g/group.txt", cp949Lines(groupLines));
        std::vector<std::string> text, index;
        for (const auto &[id, lines] : contacts) {
            // The start is noted before the lines are added. In the first merge test c1 has 6
            // lines, c2 3 and c3 2, so c2 starts at 6, c3 at 9 and the empty c4 at 11, the same
            // line as c5.
            index.push_back(id + "=" + std::to_string(text.size()));
            text.insert(text.end(), lines.begin(), lines.end());
        }
        fakes::writeBytes("g/member.txt", cp949Lines(text));
        fakes::writeBytes("g/member.dat", cp949Lines(index));
    }

    const TPersonRec *byId(const std::string &id) const
    {
        for (const auto &p : persons)
            if (p->Id == id) return p.get();
        return nullptr;
    }

    // Every batch until nothing is left, as the step messages drive them: the entries per batch.
    std::vector<std::vector<SentEntry>> allGroupBatches()
    {
        // BeginGroups starts over. BuildGroupBatch gives false when there is nothing to send, and
        // MoreToSend ends the loop after the last batch. Each feed is read at once, because the
        // next batch goes into the same file.
        std::vector<std::vector<SentEntry>> batches;
        sync.BeginGroups(ctx);
        while (sync.BuildGroupBatch(ctx)) {
            batches.push_back(sentEntries("g/group.dat"));
            if (!sync.MoreToSend(ctx)) break;
        }
        return batches;
    }
    std::vector<std::vector<SentEntry>> allContactBatches()
    {
        std::vector<std::vector<SentEntry>> batches;
        sync.BeginContacts(ctx);
        while (sync.BuildContactBatch(ctx)) {
            batches.push_back(sentEntries("g/contacts.dat"));
            if (!sync.MoreToSend(ctx)) break;
        }
        return batches;
    }

    TempHome home_;
    SyncTemplates templates;
    RecordList<TGroupRec> groups;
    RecordList<TPersonRec> persons;
    // The counters start at 0 even when a test has records already. The merge test still expects
    // gr00002 and me00005 as the first new ids, so ids in use are passed over.
    long long groupCounter = 0, personCounter = 0;
    SyncContext ctx;
    MergeHooks hooks;
    TGoogleSync sync;
};

TEST_F(GoogleSyncTest, AReadMatchesOneToOneAndLeavesTheOwnerAlone)
{
    persons.push_back(person(OwnerId, OwnerName, "01099998888", "0212345678"));
    persons.push_back(person("me00002", "홍길동", "01012345678", "0311234567", "hong@example.com"));
    persons.push_back(person("me00003", "Kim", "01022223333"));
    persons.push_back(person("me00004", "로컬만"));
    groups.push_back(std::make_unique<TGroupRec>(TGroupRec{BookText<7>("gr00001"), BookText<100, true>("친구")}));
    readFiles({"g1=친구", "g2=동창"},
              {
                  // same person both sides: Google's name wins, a held phone is not stored twice, the e-mail stays
                  {"c1", {"name=홍길동G", "mobile=01012345678", "phone=0311234567", "email=new@x.kr", "group=g1", "group=g2"}},
                  // only on Google: a new person
                  {"c2", {"name=Lee Sunsin", "mobile=01044445555", "group=g1"}},
                  // the owner's number: left out
                  {"c3", {"name=홍 본인", "mobile=01099998888"}},
                  // no field at all: left out
                  {"c4", {}},
                  // two contacts sharing one number: one each
                  {"c5", {"name=Twin", "mobile=01022223333"}},
                  {"c6", {"name=Twin2", "mobile=01022223333"}},
                  // no number, a note of three lines
                  {"c7", {"name=메일만", "email=mail@x.kr"}},
              });
    // A note is kept in a file named after the contact's id, and its lines are joined with spaces
    // to fit into one field.
    fakes::writeBytes("g/notes/c7.txt", text::toCp949("줄1\r\n줄2\r\n줄3"));

    ASSERT_TRUE(MergeGoogleRead(ctx, hooks));

    struct Expect {
        const char *id, *name, *mobile, *phone1, *phone2, *email, *info;
    };
    // Persons already in the book keep their places, and new ones follow in the order of the
    // contacts: c2, c6 and c7. Twin takes over Kim's record by the shared number, so Twin2 finds
    // it taken and becomes a new person. The person who exists only here stays.
    const Expect expected[] = {
        {"me00000", "나", "01099998888", "0212345678", "", "", ""},
        {"me00002", "홍길동G", "01012345678", "0311234567", "", "hong@example.com", ""},
        {"me00003", "Twin", "01022223333", "", "", "", ""},
        {"me00004", "로컬만", "", "", "", "", ""},
        {"me00005", "Lee Sunsin", "01044445555", "", "", "", ""},
        {"me00006", "Twin2", "01022223333", "", "", "", ""},
        {"me00007", "메일만", "", "", "", "mail@x.kr", "줄1 줄2 줄3"},
    };
    ASSERT_EQ(persons.size(), std::size(expected));
    for (std::size_t i = 0; i < persons.size(); ++i) {
        const TPersonRec &p = *persons[i];
        const Expect &e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(p.Id.str(), e.id);
        EXPECT_EQ(p.Name.str(), e.name);
        EXPECT_EQ(p.Mobile.str(), e.mobile);
        EXPECT_EQ(p.Phone1.str(), e.phone1);
        EXPECT_EQ(p.Phone2.str(), e.phone2);
        EXPECT_EQ(p.Email.str(), e.email);
        EXPECT_EQ(p.Info.str(), e.info);
    }
    EXPECT_EQ(persons[4]->RegDate, 45400);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1]->Name.str(), "동창");
    // The merge turns its input into links: local ids with names and Google ids, the id pairs, and
    // the groups of each person. As c1 is in g1 and g2, me00002 is listed with both groups.
    EXPECT_EQ(linesOf("g/group.txt"), (std::vector<std::string>{"gr00001=친구|g1", "gr00002=동창|g2"}));
    EXPECT_EQ(linesOf("g/group.org"), (std::vector<std::string>{"gr00001=g1", "gr00002=g2"}));
    EXPECT_EQ(linesOf("g/group.inf"), (std::vector<std::string>{"me00002=gr00001|gr00002", "me00005=gr00001"}));
    // The index of start lines has become a table from person to contact. It lists the five
    // persons matched or created by this read, in the order of the contacts.
    EXPECT_EQ(linesOf("g/member.dat"), (std::vector<std::string>{"me00002=c1", "me00005=c2", "me00003=c5",
                                                                   "me00006=c6", "me00007=c7"}));
    EXPECT_EQ(ReadMemberFile("vask/gr00001.~dat"), (std::vector<std::string>{"me00002", "me00005"}));
    // Five lines for those same five persons; the owner and the person known only here are not
    // part of the snapshot.
    const auto snapshot = linesOf("g/person.dat");
    ASSERT_EQ(snapshot.size(), 5u);
    EXPECT_EQ(snapshot.front(), PersonLine(*persons[6])) << "last contact first";

    // The same read again: the groups and persons found by their Google ids, nothing new.
    persons[4]->Mobile = "01077778888"; // changed here: still the same person by its Google id
    // Only two of the contacts come this time. The other persons stay, so a contact missing from a
    // read deletes nobody, and the number changed here is overwritten by Google's.
    readFiles({"g1=친구", "g2=동창"}, {{"c2", {"name=Lee Sunsin", "mobile=01044445555"}}, {"c7", {"name=메일만"}}});
    ASSERT_TRUE(MergeGoogleRead(ctx, hooks));
    EXPECT_EQ(groups.size(), 2u) << "no phantom group";
    EXPECT_EQ(persons.size(), std::size(expected));
    EXPECT_EQ(persons[4]->Mobile.str(), "01044445555");

    std::filesystem::remove("g/member.dat");
    std::filesystem::remove("g/member.txt");
    EXPECT_FALSE(MergeGoogleRead(ctx, hooks)) << "a read that left no member files";
}

TEST_F(GoogleSyncTest, AnUploadSendsOnlyWhatChangedSinceTheRead)
{
    persons.push_back(person(OwnerId, OwnerName, "01099998888"));
    persons.push_back(person("me00002", "홍길동", "01012345678"));
    persons.push_back(person("me00003", "Kim", "01022223333"));
    groups.push_back(std::make_unique<TGroupRec>(TGroupRec{BookText<7>("gr00001"), BookText<100, true>("친구")}));
    groups.push_back(std::make_unique<TGroupRec>(TGroupRec{BookText<7>("gr00002"), BookText<100, true>("동창")}));
    groupCounter = LargestIdNumber(groups, GroupPrefix); // as the window counts: no id is handed out twice
    // Used twice with the same content. A failed ASSERT in it leaves only the lambda and not the
    // test around it.
    const auto read = [this] {
        readFiles({"g1=친구", "g2=동창"}, {{"c1", {"name=홍길동", "mobile=01012345678", "group=g1"}},
                                         {"c2", {"name=Kim", "mobile=01022223333"}},
                                         {"c3", {"name=새사람", "mobile=01055556666", "group=g2"}}});
        ASSERT_TRUE(MergeGoogleRead(ctx, hooks));
    };
    read();

    // The groups were matched by name and 새사람 was created by the merge, so both feeds must be
    // empty right after it.
    EXPECT_TRUE(allGroupBatches().empty()) << "nothing changed";
    EXPECT_TRUE(allContactBatches().empty()) << "a person the read created is not a change";

    // Read again; then rename a group, delete one, add one; edit, delete, add persons.
    read();
    // The edits below go by position, so the second read must not have added anybody: owner, 홍길동,
    // Kim and 새사람.
    ASSERT_EQ(persons.size(), 4u);
    groups[0]->Name = "벗";
    groups.erase(groups.begin() + 1);
    hooks.AddGroup("회사 & <팀>");
    persons[1]->Name = "Tom & <Jerry>";
    persons.erase(persons.begin() + 2); // Kim
    persons.push_back(person("me00009", "정약용", "01033334444"));
    persons.push_back(person("me00010", "황보 관", "", "0511234567"));
    persons.back()->Address = "부산 해운대구 우동 1408 센텀빌딩 3층";
    persons.back()->Title = "과장";
    ASSERT_TRUE(AddToGroupFile("", "gr00001", "me00009"));
    // 새사람 leaves 동창 (deleted with the group): a change of its groups alone.

    const auto groupBatches = allGroupBatches();
    ASSERT_EQ(groupBatches.size(), 1u);
    // Deletes come first, then updates, then inserts. An insert has no id yet, as only Google can
    // give one.
    EXPECT_EQ(groupBatches[0], (std::vector<SentEntry>{{"delete", "g2", "", {}},
                                                        {"update", "g1", "벗", {}},
                                                        {"insert", "", "회사 & <팀>", {}}}));
    const auto contactBatches = allContactBatches();
    ASSERT_EQ(contactBatches.size(), 1u);
    // Known contacts follow the snapshot, last contact first, and the new persons come after them.
    // 새사람 is updated only because its group is gone, which leaves 6 as its sole group; updates and
    // inserts carry that entry, the delete carries no group.
    EXPECT_EQ(contactBatches[0], (std::vector<SentEntry>{{"update", "c3", "새사람", {"6"}},
                                                          {"delete", "c2", "", {}},
                                                          {"update", "c1", "Tom & <Jerry>", {"6", "g1"}},
                                                          {"insert", "", "정약용", {"6", "g1"}},
                                                          {"insert", "", "황보 관", {"6"}}}));
    const std::string feed = fakes::fileBytes("g/contacts.dat");
    EXPECT_EQ(feed.find("01099998888"), std::string::npos) << "the owner is never sent";
    // These values are derived from the stored ones: the address is split into city, neighbourhood
    // and street, 황보 관 into surname and given name, and 0511234567 becomes 051-123-4567.
    for (const char *fragment : {"<gd:givenName>관</gd:givenName>", "<gd:familyName>황보</gd:familyName>",
                                 "<gd:city>부산</gd:city>", "<gd:neighborhood>해운대구 우동</gd:neighborhood>",
                                 "<gd:street>1408 센텀빌딩 3층</gd:street>", "<gd:orgTitle>과장</gd:orgTitle>",
                                 "051-123-4567", "010-3333-4444"})
        EXPECT_NE(feed.find(fragment), std::string::npos) << fragment;
    EXPECT_EQ(feed.find("<gd:orgName>"), std::string::npos) << "an empty company drops its line";
    // Two line ends in a row would be the trace of a dropped line that left its line break behind.
    EXPECT_EQ(feed.find("\r\n\r\n"), std::string::npos);
}

TEST_F(GoogleSyncTest, BatchesHoldFiftyEntriesAndEveryDeleteArrives)
{
    persons.push_back(person(OwnerId, OwnerName, "01099998888"));
    std::vector<std::string> groupLines;
    std::vector<std::pair<std::string, std::vector<std::string>>> contacts;
    for (int i = 0; i < 60; ++i) groupLines.push_back("g" + std::to_string(i) + "=그룹" + std::to_string(i));
    // The numbers run from 01010001000 to 01010001119. Each is unique and none is the owner's, so
    // all 120 contacts become persons of their own and the list has 121 with the owner.
    for (int i = 0; i < 120; ++i)
        contacts.push_back({"c" + std::to_string(i), {"name=사람" + std::to_string(i),
                                                      "mobile=0101000" + std::to_string(1000 + i)}});
    readFiles(groupLines, contacts);
    ASSERT_TRUE(MergeGoogleRead(ctx, hooks));
    ASSERT_EQ(persons.size(), 121u);

    groups.erase(groups.begin() + 5, groups.end()); // 55 groups deleted
    // One added character makes every contact an update: 120 entries fill two batches of 50 and
    // one of 20.
    for (auto &p : persons)
        if (p->Id != OwnerId) p->Name = p->Name.str() + "!";

    const auto groupBatches = allGroupBatches();
    ASSERT_EQ(groupBatches.size(), 2u);
    EXPECT_EQ(groupBatches[0].size(), 50u);
    EXPECT_EQ(groupBatches[1].size(), 5u);
    // The five groups that remain are unchanged and not sent, so all 50 + 5 entries have to be
    // deletes. Counting across both batches shows that none is lost where one batch ends and the
    // next begins.
    int deletes = 0;
    for (const auto &b : groupBatches)
        for (const auto &e : b) deletes += e.operation == "delete";
    EXPECT_EQ(deletes, 55);

    const auto batches = allContactBatches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 50u);
    EXPECT_EQ(batches[1].size(), 50u);
    EXPECT_EQ(batches[2].size(), 20u);
    EXPECT_FALSE(sync.MoreToSend(ctx));
}
