/*
 * Checks how Google contacts are read and sent, first with the parsers on literal XML and then
 * with whole operations against a fake service. A read follows the pages of the groups feed and
 * the contacts feed, writes the group, member, index and note files, and then posts a message to
 * the address window. An upload posts a prepared batch file, keeps the entries that failed, and
 * posts a message that depends on whether more batches wait. Messages are queued, so tests collect
 * them through messagesToBook, which also empties the record for the next step.
 */
#include "navigate_fixture.h"

#include "controls/ECXMLParser.h"
#include "fakes/fake_google_contacts.h"
#include "fakes/file_bytes.h"
#include "online/contactsops.h"
#include "platform/text.h"

#include <filesystem>
#include <sstream>

using namespace navtest;

namespace {

constexpr const char *Mobile = "http://schemas.google.com/g/2005#mobile";
constexpr const char *Home = "http://schemas.google.com/g/2005#home";
constexpr const char *WorkFax = "http://schemas.google.com/g/2005#work_fax";

// Expected texts are written in UTF-8 here, while the data files hold CP949.
std::string cp949(const std::string &utf8)
{
    return text::toCp949(utf8);
}

// A feed of entries as the service writes them (single-quoted attributes, etags with quotes).
std::string feed(const std::string &entries)
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n"
           "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005' "
           "xmlns:gContact='http://schemas.google.com/contact/2008'>\n<id>me@gmail.com</id>\n" +
           entries + "</feed>\n";
}

TContactsRead parseContacts(const std::string &document)
{
    TECXMLParser xml;
    std::istringstream in(document);
    xml.LoadFromStream(in);
    TContactsRead read;
    ParseContactEntries(*xml.RootItem(), read);
    return read;
}

// Every line gets its own line end, so an extra empty line would show in the comparison.
std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const auto &l : lines) out += l + "\n";
    return out;
}

} // namespace

TEST(ContactsFeedParse, EntriesBecomeFieldLinesInOrderAndBadIdsAreSkipped)
{
    // The id of a contact or group is what follows this prefix, so "c1" comes from ".../base/c1".
    const std::string base = "http://www.google.com/m8/feeds/contacts/me%40gmail.com/base/";
    const std::string groups = "http://www.google.com/m8/feeds/groups/me%40gmail.com/base/";
    const TContactsRead read = parseContacts(feed(
        "<entry gd:etag='\"Q1\"'><id>" + base + "c1</id>"
        "<gd:name><gd:fullName>홍길동</gd:fullName></gd:name>"
        "<gd:phoneNumber rel='" + std::string(Home) + "'>02-111-2222</gd:phoneNumber>"
        "<gd:phoneNumber rel='" + Mobile + "'>010-1234-5678</gd:phoneNumber>"
        "<gd:phoneNumber rel='" + Home + "'>031 333 4444</gd:phoneNumber>"
        "<gd:phoneNumber rel='" + WorkFax + "'>02-555-6666</gd:phoneNumber>"
        "<gd:email rel='" + Home + "' address='a&amp;b@x.kr'/>"
        "<gd:structuredPostalAddress rel='" + Home + "'><gd:formattedAddress>서울 중구\n세종대로 110</gd:formattedAddress>"
        "</gd:structuredPostalAddress>"
        "<gd:organization><gd:orgName>한빛 상사</gd:orgName><gd:orgTitle>과장</gd:orgTitle></gd:organization>"
        "<gContact:website href='http://a.kr/?x=1&amp;y=2' rel='home-page'/>"
        "<gContact:website href='nodot' rel='blog'/>"
        "<gContact:groupMembershipInfo deleted='false' href='" + groups + "6'/>"
        "<gContact:groupMembershipInfo deleted='false' href='" + groups + "4a1b2c'/>"
        "<gContact:groupMembershipInfo deleted='false' href='" + groups + "'/>"
        "</entry>"
        "<entry><id>" + base + "c2</id></entry>"
        "<entry><id>" + base + "c3</id><content type='text'>줄1\n줄2\n줄3</content></entry>"
        "<entry><id>" + base + "../x</id><gd:name><gd:fullName>bad</gd:fullName></gd:name></entry>"
        "<entry><id>" + base + "a.b</id></entry>"
        "<entry><gd:name><gd:fullName>no id</gd:fullName></gd:name></entry>"
        "<entry><id>https://other.example/m8/feeds/contacts/ME%40gmail.com/base/c4</id>"
        "<gd:phoneNumber rel='" + Mobile + "'>+82 10-9999-0000</gd:phoneNumber></entry>"));

    // The address, office and title move ahead of the phones, although they come later in the
    // entry; the phones keep their feed order. Numbers lose blanks, hyphens and the plus sign, and
    // a line break in the address becomes a blank. The website without a dot, the membership in
    // group 6 and the one with an empty id give no line.
    EXPECT_EQ(joined(read.MemberLines), "name=홍길동\n"
                                        "address=서울 중구 세종대로 110\n"
                                        "office=한빛 상사\n"
                                        "title=과장\n"
                                        "phone=021112222\n"
                                        "mobile=01012345678\n"
                                        "phone=0313334444\n"
                                        "fax=025556666\n"
                                        "email=a&b@x.kr\n"
                                        "homepage=http://a.kr/?x=1&y=2\n"
                                        "group=4a1b2c\n"
                                        "mobile=82109999" "0000\n");
    const std::vector<std::pair<std::string, int>> index = {{"c1", 0}, {"c2", 11}, {"c3", 11}, {"c4", 11}};
    EXPECT_EQ(read.MemberIndex, index);
    // Only an entry with content gets a note, and its line breaks become CR LF.
    ASSERT_EQ(read.Notes.size(), 1u);
    EXPECT_EQ(read.Notes.at("c3"), "줄1\r\n줄2\r\n줄3");
}

TEST(ContactsFeedParse, BatchRepliesNameTheEntriesThatFailed)
{
    const std::string reply = feed(
        "<entry><batch:id>a</batch:id><batch:status code='201' reason='Created'/></entry>"
        "<entry><batch:id>b</batch:id><batch:status code='404' reason='Not Found'/></entry>"
        "<entry><batch:id>c</batch:id><batch:status code='200' reason='Success'/></entry>"
        "<entry><batch:id>d</batch:id></entry>");
    // The second argument is the number of entries that were sent. Positions count from 0 in reply
    // order, and 200 and 201 both count as done, so the 404 on the second entry is reported as
    // position 1.
    const std::vector<TBatchFailure> failures = ParseBatchReply(reply, 4);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].Position, 1);
    EXPECT_EQ(failures[0].Code, 404);
    EXPECT_EQ(failures[0].Reason, "Not Found");
    EXPECT_EQ(failures[1].Position, 3) << "an entry without a status is not known to be done";

    EXPECT_THROW(ParseBatchReply(reply, 5), std::runtime_error) << "an entry the reply does not answer";
    // A reply cut off in mid-tag throws, and text that is not XML does so even when no entries are
    // expected.
    EXPECT_THROW(ParseBatchReply("<feed><entry><batch:status code='200'", 1), std::runtime_error);
    EXPECT_THROW(ParseBatchReply("not xml at all", 0), std::runtime_error);
}

// Points the client at the fake service with a token the fake accepts, and records what the
// operations report through their callbacks.
class ContactsOpsTest : public NavigateFixture {
protected:
    void SetUp() override
    {
        NavigateFixture::SetUp();
        client->Hosts.GoogleContacts = google.baseUrl();
        haveGoogleTokens(clock.now(), google.accessToken());
        ops = std::make_unique<TGoogleContactsOps>(*client);
        // The flag is read when the operation asks, so a test can change it between uploads to
        // choose whether another batch is still waiting.
        ops->MoreToSend = [this] { return more; };
        ops->ShowBusy = [this](const std::string &t) { busy.push_back(t); };
        ops->Progress = [this](const std::string &t, int step, int total) {
            progress.push_back(t + std::to_string(step) + "/" + std::to_string(total));
        };
    }
    void TearDown() override
    {
        // The operations were built on the client and their callbacks capture this fixture, so
        // they go before the base class tears down.
        ops.reset();
        NavigateFixture::TearDown();
    }

    std::vector<unsigned> messagesToBook()
    {
        // Messages arrive through pending calls, which must run before the record is read. The
        // exchange empties the record, so each call returns only what came since the last one;
        // messages to other windows are dropped.
        fakes::runPending();
        std::vector<unsigned> out;
        for (const Received &r : std::exchange(received, {}))
            if (r.window == "address") out.push_back(r.msg);
        return out;
    }
    // Raw bytes are returned, so comparisons cover the encoding and the line ends as well.
    std::string file(const std::string &name) const { return fakes::fileBytes(client->DataFolder() + name); }
    bool has(const std::string &name) const { return std::filesystem::exists(client->DataFolder() + name); }

    FakeGoogleContacts google{"me@gmail.com"};
    std::unique_ptr<TGoogleContactsOps> ops;
    bool more = false;
    std::vector<std::string> busy, progress;
};

TEST_F(ContactsOpsTest, AReadFollowsEveryPageOfBothFeedsIntoTheFiles)
{
    // Two entries a page split both feeds, so a reader that stopped after the first page would
    // lose c2 to c4.
    google.setPageSize(2);
    const std::string family = google.addGroup("가족", "4a1b2c");
    google.addGroup("회사 & 동료", "5d6e7f");
    // The blanks around this name are trimmed in group.txt.
    google.addGroup("  셋째  ", "7a7a7a");
    for (int i = 0; i < 5; ++i) {
        FakeGoogleContacts::Contact c;
        c.id = "c" + std::to_string(i);
        c.fullName = "사람" + std::to_string(i);
        c.phones = {{Mobile, "010-0000-000" + std::to_string(i)}};
        if (i == 2) c.content = "줄1\n줄2\n줄3";
        // Each contact is in two groups, but group 6 leaves no line in member.txt, just as in the
        // parser test.
        c.groups = {"6", family};
        google.addContact(c);
    }

    ops->StartRead();

    EXPECT_EQ(file("group.txt"), cp949("4a1b2c=가족\r\n5d6e7f=회사 & 동료\r\n7a7a7a=셋째\r\n"))
        << "the four system groups (two pages of them) are left out";
    std::string members, index;
    for (int i = 0; i < 5; ++i) {
        members += "name=사람" + std::to_string(i) + "\r\nmobile=0100000000" + std::to_string(i) + "\r\ngroup=4a1b2c\r\n";
        index += "c" + std::to_string(i) + "=" + std::to_string(3 * i) + "\r\n";
    }
    EXPECT_EQ(file("member.txt"), cp949(members));
    EXPECT_EQ(file("member.dat"), index);
    EXPECT_EQ(file("notes/c2.txt"), cp949("줄1\r\n줄2\r\n줄3"));
    EXPECT_FALSE(has("notes/c1.txt"));
    EXPECT_EQ(messagesToBook(), std::vector<unsigned>{WM_CONTACTS_READ});
    EXPECT_EQ(hidden, 1) << "the connection window is closed after the read";

    const auto groupReads = google.requests("GET", "/m8/feeds/groups/me@gmail.com/full");
    const auto contactReads = google.requests("GET", "/m8/feeds/contacts/me@gmail.com/full");
    EXPECT_EQ(groupReads.size(), 4u) << "7 groups, 2 a page";
    EXPECT_EQ(contactReads.size(), 3u);
    ASSERT_FALSE(contactReads.empty());
    // The request asks for everything at once, yet the fake answers two at a time, so the size of
    // the request does not spare the reader from paging.
    EXPECT_EQ(contactReads[0].param("max-results"), "999999");
    // The later pages need the token and version headers just as the first one does.
    for (const auto &r : contactReads) {
        EXPECT_EQ(r.header("Authorization"), "Bearer " + google.accessToken());
        EXPECT_EQ(r.header("GData-Version"), "3.0");
    }

    // A second read starts with the groups again, and a note gone on Google is gone here too.
    google.addGroup("새 그룹", "8b8b8b");
    // A copy of the stored contact is changed and put back, so that only its note differs in the
    // second read.
    FakeGoogleContacts::Contact c2 = *google.contact("c2");
    c2.content.clear();
    ASSERT_TRUE(google.replaceContact(c2));
    google.clearRequests();
    ops->StartRead();
    EXPECT_NE(file("group.txt").find("8b8b8b="), std::string::npos);
    EXPECT_FALSE(has("notes/c2.txt"));
    EXPECT_EQ(messagesToBook(), std::vector<unsigned>{WM_CONTACTS_READ});
}

TEST_F(ContactsOpsTest, AFailingFeedStopsTheReadWithTheServersTextAndNoMessage)
{
    google.addGroup("가족", "4a1b2c");
    // This first read succeeds and leaves a known member.dat. Its message is collected here, so
    // the empty list expected below speaks for the failing read alone.
    ops->StartRead();
    messagesToBook();
    const std::string before = file("member.dat");

    // Only the contacts feed fails, so the error strikes after the groups have already been read.
    google.failNextRequest("GET", "/m8/feeds/contacts/me@gmail.com/full", 500, "boom");
    try {
        ops->StartRead();
        ADD_FAILURE() << "no error";
    } catch (const TApiError &e) {
        // The error text carries both the status and the body of the reply.
        EXPECT_STREQ(e.what(), "서버 요청 실패: 500 - boom");
    }
    EXPECT_TRUE(messagesToBook().empty());
    EXPECT_EQ(file("member.dat"), before) << "nothing half-written";
}

TEST_F(ContactsOpsTest, BatchesArePostedAsWrittenAndTheStepsFollowTheReply)
{
    // Both entries share the batch id "groups", so an id could not tell which of them failed; the
    // position in the reply does.
    const std::string batch =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gContact=\"http://schemas.google.com/contact/2008\" "
        "xmlns:gd=\"http://schemas.google.com/g/2005\" xmlns:batch=\"http://schemas.google.com/gdata/batch\">\r\n"
        "  <entry>\r\n    <batch:id>groups</batch:id>\r\n    <batch:operation type=\"insert\"/>\r\n"
        "      <title type=\"text\">친구 &amp; 이웃</title>\r\n  </entry>\r\n"
        "  <entry>\r\n    <batch:id>groups</batch:id>\r\n    <batch:operation type=\"insert\"/>\r\n"
        "      <title type=\"text\">실패</title>\r\n  </entry>\r\n</feed>\r\n";
    client->WriteDataFile("group.dat", batch);
    // The refused title belongs to the second entry, hence position 1 below.
    google.failEntriesNamed("실패", 409, "Conflict");
    // With the old file gone, the group.txt checked later must come from the read that follows the
    // last batch.
    std::filesystem::remove(client->DataFile("group.txt"));

    more = true;
    ops->UploadGroupBatch();
    ASSERT_EQ(google.requests("POST", "/m8/feeds/groups/me@gmail.com/full/batch").size(), 1u);
    const RecordedRequest post = google.requests("POST", "/m8/feeds/groups/me@gmail.com/full/batch")[0];
    // The body is compared byte for byte: the batch must go out exactly as it stands in the file.
    EXPECT_EQ(post.body, batch);
    EXPECT_EQ(post.header("Content-Type"), AtomContentType);
    EXPECT_EQ(post.header("If-Match"), "*");
    // While more batches wait, the address window is told to prepare the next one, and the groups
    // are not yet announced as synced.
    EXPECT_EQ(messagesToBook(), std::vector<unsigned>{WM_GROUP_BATCH_NEXT});
    ASSERT_EQ(ops->LastBatchFailures().size(), 1u);
    EXPECT_EQ(ops->LastBatchFailures()[0].Position, 1);
    EXPECT_EQ(ops->LastBatchFailures()[0].Code, 409);
    EXPECT_EQ(busy, std::vector<std::string>{"주소록 그룹 전송중..."});
    EXPECT_EQ(progress, std::vector<std::string>{"주소록 그룹 전송중... 2/3"});

    // The last group batch: the groups feed is read again into group.txt.
    more = false;
    // The same file is posted again, and with the failure lifted the second title is now created
    // as well.
    google.clearFailures();
    ops->UploadGroupBatch();
    EXPECT_EQ(messagesToBook(), std::vector<unsigned>{WM_GROUPS_SYNCED});
    const std::string groups = text::fromCp949(file("group.txt"));
    // The ids of the new groups are not known here, so the search starts at the equals sign. The
    // escaped ampersand of the batch comes back as a plain one.
    EXPECT_NE(groups.find("=친구 & 이웃\r\n"), std::string::npos) << groups;
    EXPECT_NE(groups.find("=실패\r\n"), std::string::npos) << groups;

    // Contacts: the reply never lands on the files the parsers wrote.
    const std::string memberTxt = "name=x\r\n";
    client->WriteDataFile("member.txt", memberTxt);
    // The head of the group batch, up to its first entry, is reused for its namespace
    // declarations.
    const std::string contacts = std::string(batch.substr(0, batch.find("  <entry>"))) +
                                 "  <entry>\r\n    <batch:operation type=\"insert\"/>\r\n"
                                 "    <gd:name><gd:fullName>Tom &amp; &lt;Jerry&gt;</gd:fullName></gd:name>\r\n"
                                 "  </entry>\r\n</feed>\r\n";
    client->WriteDataFile("contacts.dat", contacts);
    more = true;
    ops->UploadContactBatch();
    EXPECT_EQ(messagesToBook(), std::vector<unsigned>{WM_CONTACT_BATCH_NEXT});
    more = false;
    ops->UploadContactBatch();
    EXPECT_EQ(messagesToBook(), std::vector<unsigned>{WM_CONTACTS_SYNCED});
    EXPECT_EQ(file("member.txt"), memberTxt);
    // Unlike the last group batch, the last contact batch leaves group.txt with the same content.
    EXPECT_EQ(text::fromCp949(file("group.txt")), groups);
    EXPECT_TRUE(google.contactNamed("Tom & <Jerry>").has_value());
    // The failures describe the latest upload, so the earlier 409 no longer appears.
    EXPECT_TRUE(ops->LastBatchFailures().empty());
}

TEST_F(ContactsOpsTest, AnExpiredTokenIsRefreshedOnceAndTheReadReplayed)
{
    google.addGroup("가족", "4a1b2c");
    // No token obtained yet: the grant runs first, and the read again with its token.
    state.Google.Code = "4/code";
    // SetUp stored a valid token. A fresh code with an expiry of 0 overrides it, so the read
    // cannot start without a grant.
    state.Google.Expiry = 0;
    // The sign-in fake must know the same code as the state, and the contacts fake must expect the
    // token the grant yields, or the read would be refused.
    signIn.setCode("4/code");
    google.setAccessToken("google-access-1");
    ops->StartRead();
    EXPECT_EQ(signIn.grants().size(), 1u);
    EXPECT_EQ(state.Google.AccessToken, "google-access-1");
    // The caller started the read once and gets one message, although the grant came in between.
    EXPECT_EQ(messagesToBook(), std::vector<unsigned>{WM_CONTACTS_READ});
    EXPECT_EQ(file("group.txt"), cp949("4a1b2c=가족\r\n"));
}
