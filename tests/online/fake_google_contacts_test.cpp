// The fake Contacts feeds themselves: where a mistake in the fake would let a fault of the
// program's synchronisation pass (paging, ids, per-entry statuses, what a batch changes).
#include "fakes/fake_google_contacts.h"

#include "controls/ECXMLParser.h"
#include "platform/http.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Contact = FakeGoogleContacts::Contact;

// The feed element is left open, so callers append their entries and the closing tag. The entries
// use the three prefixes declared beside the default namespace, and without these declarations the
// prefixes would be unbound.
const char *const BatchHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gContact=\"http://schemas.google.com/contact/2008\" "
    "xmlns:gd=\"http://schemas.google.com/g/2005\" xmlns:batch=\"http://schemas.google.com/gdata/batch\">\n";

// Takes off one pair of matching quotes, so an attribute compares equal whether or not the XML
// reader hands it out with its quotes. A lone quote character stays, since the size check keeps
// front and back from being the same character.
std::string unquoted(std::string s)
{
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return s;
}

class FakeGoogleContactsTest : public ::testing::Test {
protected:
    HttpHeaders headers() const
    {
        return {{"Authorization", "Bearer " + google.accessToken()}, {"GData-Version", "3.0"}};
    }
    // The account is written with its @ encoded as %40 and has to be the one google is constructed
    // with. This path ends in full, while the ids inside entries go through base.
    std::string feedUrl(const char *kind) const
    {
        return google.baseUrl() + "/m8/feeds/" + kind + "/me%40gmail.com/full";
    }
    // POSTs a batch and returns the reply's entries as read by the program's XML reader.
    std::vector<const TXMLItem *> batch(const char *kind, const std::string &entries, TECXMLParser &reply,
                                        bool ifMatch = true)
    {
        HttpHeaders h = headers();
        // If-Match with an asterisk accepts whatever etag the stored entry has. Passing false
        // leaves the header out, and then the etag on the individual entry counts.
        if (ifMatch)
            h.emplace_back("If-Match", "*");
        const HttpResponse r = http.post(feedUrl(kind) + "/batch", BatchHead + entries + "</feed>\n",
                                         "application/atom+xml; charset=utf-8", h);
        std::istringstream in(r.body);
        reply.LoadFromStream(in);
        EXPECT_EQ(reply.Damage(), "");
        // The pointers lead into the tree held by reply, so the caller's parser must outlive the
        // vector. Reply order is kept, which lets a test match answer i with entry i of its
        // request.
        std::vector<const TXMLItem *> out;
        for (int i = 0; i < reply.RootItem()->Count(); ++i)
            if (reply.RootItem()->SubItem(i)->Name() == "entry")
                out.push_back(reply.RootItem()->SubItem(i));
        return out;
    }
    // Yields the code as text, such as 201. An entry without batch:status gives an empty string,
    // which then shows up as a mismatch.
    static std::string status(const TXMLItem *entry)
    {
        const int i = entry->IndexOfName("batch:status");
        return i < 0 ? "" : unquoted(entry->SubItem(i)->Params().Value("code"));
    }
    static std::string child(const TXMLItem *entry, const char *name)
    {
        const int i = entry->IndexOfName(name);
        return i < 0 ? "" : entry->SubItem(i)->Text();
    }
    std::string templateId(const char *kind, const std::string &id) const
    {
        // As the program's entry templates write ids.
        return std::string("http://www.google.com/m8/feeds/") + kind + "/me%40gmail.com/base/" + id;
    }

    FakeGoogleContacts google{"me@gmail.com"};
    CurlHttpClient http;
};

TEST_F(FakeGoogleContactsTest, FeedsComeInPagesWithBasePrefixedIdsAndSystemGroups)
{
    // 120 contacts at 50 to a page make pages of 50, 50 and 20. The request asks for 999999, so
    // the fake's page size has to win over max-results for a second page to appear.
    google.setPageSize(50);
    const std::string family = google.addGroup("가족");
    google.addGroup("회사 & 동료");
    // This contact carries what escaping can spoil: an ampersand, angle brackets and a line break.
    // Its two groups, a system one and an added one, let the loop below check the second
    // membership.
    Contact first;
    first.fullName = "김 & <박>";
    first.formattedAddress = "서울 강남구\n역삼동 1";
    first.groups = {"6", family};
    google.addContact(first);
    // Counting starts at 1 because first is already stored: 1 + 119 = 120.
    for (int i = 1; i < 120; ++i) {
        Contact c;
        c.fullName = "사람 " + std::to_string(i);
        google.addContact(c);
    }

    std::vector<std::string> ids;
    std::string url = feedUrl("contacts") + "?max-results=999999";
    int pages = 0;
    while (!url.empty()) {
        ++pages;
        TECXMLParser feed;
        std::istringstream in(http.get(url, headers()).body);
        feed.LoadFromStream(in);
        ASSERT_EQ(feed.Damage(), "");
        // Cleared before the page is scanned, so only a next link found on this very page keeps
        // the loop going. The last page has none, and the loop ends there.
        url.clear();
        for (int i = 0; i < feed.RootItem()->Count(); ++i) {
            const TXMLItem *item = feed.RootItem()->SubItem(i);
            if (item->Name() == "link" && unquoted(item->Params().Value("rel")) == "next")
                url = unquoted(item->Params().Value("href"));
            if (item->Name() != "entry")
                continue;
            const std::string id = child(item, "id");
            ASSERT_EQ(id.rfind(google.contactsBase(), 0), 0u) << id;
            ids.push_back(id.substr(google.contactsBase().size()));
            if (ids.size() == 1) {
                TXMLItem *entry = feed.RootItem()->SubItem(i);
                EXPECT_EQ(entry->ItemByPath("gd:name/gd:fullName")->Text(), "김 & <박>");
                EXPECT_EQ(entry->ItemByPath("gd:structuredPostalAddress/gd:formattedAddress")->Text(), "서울 강남구\n역삼동 1");
                // The inner search finds the first membership and the outer one starts just behind
                // it. With no membership at all the inner result is -1, the search starts at 0 and
                // finds nothing again, and the assertion below stops the test before SubItem gets
                // a negative index.
                const int m = entry->IndexOfName("gContact:groupMembershipInfo", entry->IndexOfName("gContact:groupMembershipInfo") + 1);
                ASSERT_GE(m, 0);
                EXPECT_EQ(unquoted(entry->SubItem(m)->Params().Value("href")), google.groupsBase() + family);
            }
        }
        // Stops a fake whose next links never end: a fourth page fails the test instead of looping
        // for ever.
        ASSERT_LE(pages, 3);
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(ids.size(), 120u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 120u);
    EXPECT_EQ(ids.back(), google.contacts().back().id);
    // Request 1, counting from 0, is the one for the second page. It was made from the next link
    // alone, so the link has to carry max-results along.
    EXPECT_EQ(google.requests().at(1).param("max-results"), "999999");

    TECXMLParser groups;
    std::istringstream in(http.get(feedUrl("groups") + "?max-results=999999", headers()).body);
    groups.LoadFromStream(in);
    std::vector<std::string> titles;
    int system = 0;
    for (int i = 0; i < groups.RootItem()->Count(); ++i) {
        const TXMLItem *item = groups.RootItem()->SubItem(i);
        if (item->Name() != "entry")
            continue;
        titles.push_back(child(item, "title"));
        system += item->IndexOfName("gContact:systemGroup") >= 0;
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"System Group: My Contacts", "System Group: Friends", "System Group: Family",
                                                "System Group: Coworkers", "가족", "회사 & 동료"}));
    EXPECT_EQ(system, 4);
}

TEST_F(FakeGoogleContactsTest, RefusesWhatTheServiceRefusesAndAppliesNothing)
{
    Contact c;
    c.fullName = "홍길동";
    const std::string id = google.addContact(c);
    struct Case {
        const char *what;
        HttpHeaders headers;
        std::string body;
        int status;
    };
    const std::string bearer = "Bearer " + google.accessToken();
    // This stops inside the open gd:fullName, so a case appends the name and the closing tags.
    // Cases with a good body thereby differ from an accepted request in their headers alone.
    const std::string update = "<entry gd:etag=\"*\"><batch:id>update</batch:id><batch:operation type=\"update\"/><id>" +
                               templateId("contacts", id) + "</id><gd:name><gd:fullName>";
    // The first three cases break the headers, the last two the XML: a bare ampersand starts an
    // entity that is not there, and the b element is still open when gd:fullName closes. The
    // refusal is the status of the whole request, not of an entry in a reply.
    const std::vector<Case> cases = {
        {"no token", {{"GData-Version", "3.0"}}, update + "x</gd:fullName></gd:name></entry>", 401},
        {"wrong token", {{"Authorization", "Bearer other"}, {"GData-Version", "3.0"}}, update + "x</gd:fullName></gd:name></entry>", 401},
        {"no version", {{"Authorization", bearer}}, update + "x</gd:fullName></gd:name></entry>", 400},
        {"unescaped ampersand", headers(), update + "a & b</gd:fullName></gd:name></entry>", 400},
        {"markup in a name", headers(), update + "<b>x</gd:fullName></gd:name></entry>", 400},
    };
    for (const Case &k : cases) {
        HttpRequest request;
        request.method = HttpMethod::Post;
        request.url = feedUrl("contacts") + "/batch";
        request.headers = k.headers;
        request.body = BatchHead + k.body + "</feed>";
        request.contentType = "application/atom+xml; charset=utf-8";
        request.throwOnHttpError = false;
        EXPECT_EQ(http.send(request).status, k.status) << k.what;
    }
    EXPECT_EQ(google.contact(id)->fullName, "홍길동");
    EXPECT_TRUE(google.batches().empty());
}

// The road's sign-in hands out a token of its own: the check decides, and the fixed token no longer
// passes beside it.
TEST_F(FakeGoogleContactsTest, ATokenCheckDecidesWhichTokensAreTaken)
{
    const std::string fixed = google.accessToken();
    google.setTokenCheck([](const std::string &token) { return token == "signed-in"; });
    struct Case {
        std::string token;
        int status;
    };
    // The last case sends the word Bearer with no token after it. Whether the check is asked about
    // an empty token or not, the answer has to be 401.
    for (const Case &k : std::vector<Case>{{"signed-in", 200}, {fixed, 401}, {"", 401}}) {
        HttpRequest request;
        request.url = feedUrl("groups");
        request.headers = {{"Authorization", "Bearer " + k.token}, {"GData-Version", "3.0"}};
        request.throwOnHttpError = false;
        EXPECT_EQ(http.send(request).status, k.status) << "'" << k.token << "'";
    }
}

// The batches build on one another: the group made in the first is the membership used in the
// second, and the contact whose update fails there is deleted in the third. Moving a batch changes
// the statuses and the final log.
TEST_F(FakeGoogleContactsTest, BatchesApplyEachEntryInOrderAndAnswerItsStatus)
{
    const std::string family = google.addGroup("가족");
    const std::string work = google.addGroup("회사");
    Contact a;
    a.fullName = "가나다";
    a.phones = {{"http://schemas.google.com/g/2005#mobile", "010-1111-2222"}};
    a.groups = {"6", work};
    const std::string idA = google.addContact(a);
    Contact b;
    b.fullName = "라마바";
    const std::string idB = google.addContact(b);
    Contact c;
    c.fullName = "사아자";
    const std::string idC = google.addContact(c);
    Contact owner;
    owner.fullName = "나";
    const std::string idOwner = google.addContact(owner);
    const std::string oldEtagA = google.contact(idA)->etag;

    // Groups: insert, rename, delete (a member loses it), a system group and an unknown id refused.
    TECXMLParser groupReply;
    const auto groupEntries = batch("groups",
        "<entry><batch:id>groups</batch:id><batch:operation type=\"insert\"/><title type=\"text\">친구 &lt;새&gt;</title></entry>"
        "<entry gd:etag=\"*\"><batch:id>update</batch:id><batch:operation type=\"update\"/><id>" + templateId("groups", family) +
        "</id><title type=\"text\">식구</title></entry>"
        "<entry gd:etag=\"*\"><batch:id>delete</batch:id><batch:operation type=\"delete\"/><id>" + templateId("groups", work) + "</id></entry>"
        "<entry gd:etag=\"*\"><batch:id>update</batch:id><batch:operation type=\"update\"/><id>" + templateId("groups", "6") +
        "</id><title type=\"text\">x</title></entry>"
        "<entry gd:etag=\"*\"><batch:id>delete</batch:id><batch:operation type=\"delete\"/><id>" + templateId("groups", "zzz") + "</id></entry>",
        groupReply);
    ASSERT_EQ(groupEntries.size(), 5u);
    std::vector<std::string> statuses;
    for (const TXMLItem *e : groupEntries)
        statuses.push_back(status(e));
    // The 403 is for the system group 6, the 404 for an id that does not exist. The fifth entry is
    // still answered after the fourth was refused, so one refusal does not end the batch.
    EXPECT_EQ(statuses, (std::vector<std::string>{"201", "200", "200", "403", "404"}));
    EXPECT_EQ(child(groupEntries[4], "title"), "Error");
    // The id is assigned by the fake, so the test learns it from the reply. Without the base
    // prefix it fits group() and the membership address built in the next batch.
    const std::string made = child(groupEntries[0], "id").substr(google.groupsBase().size());
    EXPECT_EQ(google.group(made)->title, "친구 <새>");
    EXPECT_EQ(google.group(family)->title, "식구");
    EXPECT_FALSE(google.group(work));
    EXPECT_EQ(google.contact(idA)->groups, (std::vector<std::string>{"6"}));

    // Contacts: an update replaces the whole entry, a delete, an injected failure (not applied),
    // a membership in a group that is not there, an insert.
    google.failEntriesNamed("사아자 새", 500, "Backend Error");
    TECXMLParser contactReply;
    // The failure set above goes by the name an entry carries, so it hits the update that would
    // rename the third contact. The entry after it names a group that does not exist. The last one
    // is still applied, so the batch goes on past both.
    const auto contactEntries = batch("contacts",
        "<entry gd:etag=\"*\"><batch:id>update</batch:id><batch:operation type=\"update\"/><id>" + templateId("contacts", idA) +
        "</id><gd:name><gd:fullName>가나다 &amp; 마</gd:fullName></gd:name>"
        "<gd:email rel=\"http://schemas.google.com/g/2005#home\" address=\"a&amp;b@x.kr\"/>"
        "<gContact:groupMembershipInfo deleted=\"false\" href=\"http://www.google.com/m8/feeds/groups/me%40gmail.com/base/" + made + "\"/></entry>"
        "<entry gd:etag=\"*\"><batch:id>delete</batch:id><batch:operation type=\"delete\"/><id>" + templateId("contacts", idB) + "</id></entry>"
        "<entry gd:etag=\"*\"><batch:id>update</batch:id><batch:operation type=\"update\"/><id>" + templateId("contacts", idC) +
        "</id><gd:name><gd:fullName>사아자 새</gd:fullName></gd:name></entry>"
        "<entry><batch:id>contacts</batch:id><batch:operation type=\"insert\"/><gd:name><gd:fullName>차카</gd:fullName></gd:name>"
        "<gContact:groupMembershipInfo deleted=\"false\" href=\"http://www.google.com/m8/feeds/groups/me%40gmail.com/base/nogroup\"/></entry>"
        "<entry><batch:id>contacts</batch:id><batch:operation type=\"insert\"/><gd:name><gd:fullName>타파</gd:fullName></gd:name>"
        "<content type=\"text\">줄1\n줄2</content>"
        "<gContact:groupMembershipInfo deleted=\"false\" href=\"http://www.google.com/m8/feeds/groups/me%40gmail.com/base/6\"/></entry>",
        contactReply);
    ASSERT_EQ(contactEntries.size(), 5u);
    statuses.clear();
    for (const TXMLItem *e : contactEntries)
        statuses.push_back(status(e));
    EXPECT_EQ(statuses, (std::vector<std::string>{"200", "200", "500", "400", "201"}));
    EXPECT_EQ(child(contactEntries[2], "id"), templateId("contacts", idC)); // a failure names what was asked

    const Contact updated = *google.contact(idA);
    EXPECT_EQ(updated.fullName, "가나다 & 마");
    EXPECT_TRUE(updated.phones.empty()); // replaced whole
    EXPECT_EQ(updated.emails, (FakeGoogleContacts::Pairs{{"http://schemas.google.com/g/2005#home", "a&b@x.kr"}}));
    EXPECT_EQ(updated.groups, (std::vector<std::string>{made}));
    EXPECT_NE(updated.etag, oldEtagA);
    EXPECT_FALSE(google.contact(idB));
    EXPECT_EQ(google.contact(idC)->fullName, "사아자");
    EXPECT_FALSE(google.contactNamed("차카"));
    const auto inserted = google.contactNamed("타파");
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->content, "줄1\n줄2");
    EXPECT_EQ(child(contactEntries[4], "id"), google.contactsBase() + inserted->id);
    EXPECT_EQ(google.contact(idOwner)->fullName, "나");

    // Without "If-Match: *" an entry needs its etag.
    TECXMLParser strictReply;
    // The etag is read here rather than earlier, so it is the current one. It stands in single
    // quotes, which leaves room for double quotes inside the value. The first entry has no etag
    // and gets 412, the second matches and gets 200.
    const auto strict = batch("contacts",
        "<entry><batch:id>delete</batch:id><batch:operation type=\"delete\"/><id>" + templateId("contacts", idOwner) + "</id></entry>"
        "<entry gd:etag='" + google.contact(idC)->etag + "'><batch:id>delete</batch:id><batch:operation type=\"delete\"/><id>" +
        templateId("contacts", idC) + "</id></entry>",
        strictReply, false);
    ASSERT_EQ(strict.size(), 2u);
    EXPECT_EQ(status(strict[0]), "412");
    EXPECT_EQ(status(strict[1]), "200");
    EXPECT_TRUE(google.contact(idOwner));
    EXPECT_FALSE(google.contact(idC));

    std::vector<std::string> log;
    for (const auto &op : google.batches())
        log.push_back(op.type + " " + op.name + " " + std::to_string(op.status));
    // Twelve lines are 5 + 5 + 2 entries, refused ones included. An update is logged under the
    // name it sends, a delete under the name stored, and the unknown id has no name, which leaves
    // two blanks in its line.
    EXPECT_EQ(log, (std::vector<std::string>{"insert 친구 <새> 201", "update 식구 200", "delete 회사 200",
                                             "update x 403", "delete  404", "update 가나다 & 마 200", "delete 라마바 200",
                                             "update 사아자 새 500", "insert 차카 400", "insert 타파 201",
                                             "delete 나 412", "delete 사아자 200"}));
}

} // namespace
