#pragma once
// The Google Contacts (GData version 3) feeds for tests: a FakeHttpServer that keeps one account's
// contact groups and contacts, answers the groups and contacts feeds in the Atom the service
// writes, and applies batch feeds as the service does.
//
//     FakeGoogleContacts google("me@gmail.com");
//     const std::string family = google.addGroup("가족");
//     FakeGoogleContacts::Contact c;
//     c.fullName = "홍길동";
//     c.phones = {{"http://schemas.google.com/g/2005#mobile", "010-1234-5678"}};
//     c.groups = {"6", family};
//     google.addContact(c);
//     ... client sends to google.baseUrl() with "Authorization: Bearer " + google.accessToken() ...
//     EXPECT_EQ(google.contacts().size(), 1u);
//
// Paths served, {account} the account as written in the path ("me@gmail.com" or "me%40gmail.com"):
//   GET  /m8/feeds/groups/{account}/full           GET  /m8/feeds/contacts/{account}/full
//   POST /m8/feeds/groups/{account}/full/batch     POST /m8/feeds/contacts/{account}/full/batch
//
// Every request needs "Authorization: Bearer <accessToken()>" (else 401) and "GData-Version: 3.0"
// (else 400). Feeds come in pages: at most min(max-results, pageSize()) entries from start-index
// (from 1; max-results is 25 when not given), and every page but the last has a
// <link rel='next'> whose href (with "&amp;" between its parameters) asks for the next one.
// Attributes are single-quoted and etags carry their double quotes (gd:etag='"…"'), as the
// service writes them.
//
// Ids: an entry's <id> is baseUrl() + "/m8/feeds/{groups|contacts}/{account with %40}/base/" + the
// bare id; group memberships (gContact:groupMembershipInfo href) have the groups form. Incoming
// ids and hrefs are read by their text after the last "/base/", and the kind and account before it
// must match, whatever the host part (the service's own ids begin "http://www.google.com").
// Four system groups exist from the start, each with a <gContact:systemGroup id='…'/>:
// "6" (Contacts, "System Group: My Contacts"), "d" (Friends), "e" (Family), "f" (Coworkers).
//
// Batches: the body must be well-formed XML with its namespaces declared and of the type
// "application/atom+xml" (else 400 with a text body, and nothing is applied); at most 100 entries
// (else 413). Each <entry> is one operation (<batch:operation type='insert|update|delete|query'>,
// insert when absent); entries are applied in order and answered in the same order in a batch
// feed, each entry with its <batch:id> echoed, its <batch:operation> and
// <batch:status code='…' reason='…'/>:
//   insert 201 Created, update 200 Success, delete 200 Success, query 200 Success: the reply entry
//     is the stored entry as the feed shows it;
//   failures (nothing applied): the reply entry has the request's <id> (when it had one), the title
//     "Error" and the reason as its content, as the service answers them:
//     404 Not Found       an update, delete or query of an id that is not there (or of another kind
//                         or account), or an update or delete without an id;
//     403 Forbidden       an update or delete of a system group;
//     412 Precondition Failed  an update or delete with a gd:etag that is neither "*" nor the
//                         entry's current etag, or without a gd:etag in a request without
//                         "If-Match: *";
//     400 Bad Request     a group without a title, a membership in a group that is not there, an
//                         unknown operation, or an insert that carries an id;
//     any code set by failEntriesNamed / failEntriesWithId (for tests).
// An update replaces the whole entry with what the request carries (as the service's PUT of an
// entry does) and gives it a new etag. Deleting a group removes it from every contact.
//
// Everything the server received is recorded (requests()); batches() keeps each batch operation
// with the status it was answered with.

#include "fake_http_server.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class FakeGoogleContacts : public FakeHttpServer {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>; // (rel, value) in entry order

    struct Group {
        std::string id;    // bare id
        std::string etag;  // with its double quotes
        std::string title;
        std::string systemGroup; // "Contacts", "Friends", ...; empty for the user's own groups
    };

    struct Contact {
        std::string id; // bare id; empty in addContact: a new one is made
        std::string etag;
        std::string fullName, givenName, familyName;
        std::string orgName, orgTitle;
        std::string formattedAddress, city, neighborhood, street;
        std::string content; // the notes
        Pairs phones;        // rel, number
        Pairs emails;        // rel, address
        std::vector<std::string> websites; // href
        std::vector<std::string> groups;   // bare group ids
    };

    enum class Feed { Groups, Contacts };

    // One operation of a batch as it came and as it was answered.
    struct BatchOperation {
        Feed feed;
        std::string type;    // "insert", "update", "delete", "query" (or what came)
        std::string batchId; // the <batch:id> text
        std::string id;      // bare id the entry named (for an insert: the id it got)
        std::string name;    // the group title or the contact's full name the entry carried
        int status = 0;
    };

    explicit FakeGoogleContacts(std::string account = "me@gmail.com");
    ~FakeGoogleContacts() override;

    const std::string &account() const { return account_; }
    // The bearer token accepted; "fake-google-access" unless set (setting it drops a check).
    void setAccessToken(std::string token);
    std::string accessToken() const;
    // Instead of one token: the tokens this check accepts (e.g. the last one a sign-in handed out).
    void setTokenCheck(std::function<bool(const std::string &token)> check);
    // At most this many entries per page (50 unless set).
    void setPageSize(int size);

    // The id prefixes of this server's feeds: baseUrl() + "/m8/feeds/groups/me%40gmail.com/base/".
    std::string groupsBase() const;
    std::string contactsBase() const;

    // ---- state, set by tests ----
    std::string addGroup(const std::string &title, std::string id = {});
    std::string addContact(Contact contact);
    // A change made on Google: the stored contact of that id takes these values and a new etag.
    // False when there is none.
    bool replaceContact(Contact contact);

    // Batch entries whose name (group title or contact full name) or bare id is the one given are
    // answered with this status and reason and not applied, until clearFailures().
    void failEntriesNamed(const std::string &name, int code = 500, std::string reason = "Internal Server Error");
    void failEntriesWithId(const std::string &id, int code = 500, std::string reason = "Internal Server Error");
    void clearFailures();
    // The next request to this method and path (as served, e.g. "/m8/feeds/contacts/me@gmail.com/full")
    // is answered with this status and text body; the ones after it as usual.
    void failNextRequest(const std::string &method, const std::string &path, int status, std::string body);

    // ---- state, read by tests ----
    std::vector<Group> groups() const;     // feed order, system groups first
    std::vector<Contact> contacts() const; // feed order
    std::optional<Group> group(const std::string &id) const;
    std::optional<Contact> contact(const std::string &id) const;
    std::optional<Contact> contactNamed(const std::string &fullName) const; // the first one
    std::vector<BatchOperation> batches() const;

private:
    struct Failure {
        bool byName;
        std::string key;
        int code;
        std::string reason;
    };

    FakeReply serveFeed(const RecordedRequest &request, Feed feed);
    FakeReply serveBatch(const RecordedRequest &request, Feed feed);
    std::optional<FakeReply> refused(const RecordedRequest &request) const;
    std::string feedUrl(Feed feed) const;
    std::string base(Feed feed) const;
    std::string bareId(const std::string &url, Feed feed) const; // empty when not one of ours
    std::string newIdLocked();
    std::string newEtagLocked();
    std::string groupEntryLocked(const Group &group) const;
    std::string contactEntryLocked(const Contact &contact) const;
    const Failure *failureFor(const std::string &name, const std::string &id) const;

    std::string account_;
    mutable std::mutex mutex_;
    std::string token_ = "fake-google-access";
    std::function<bool(const std::string &)> tokenCheck_;
    int pageSize_ = 50;
    long long counter_ = 0;
    std::vector<Group> groups_;
    std::vector<Contact> contacts_;
    std::vector<Failure> failures_;
    struct RequestFailure {
        std::string method, path;
        int status;
        std::string body;
    };
    mutable std::vector<RequestFailure> requestFailures_;
    std::vector<BatchOperation> batches_;
    int batchCount_ = 0;
};
