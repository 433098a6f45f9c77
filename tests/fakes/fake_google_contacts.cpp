/*
 * Answers feed and batch requests for one account's Google Contacts from groups and contacts held
 * in memory. Each request first passes refused(), which deals with injected failures, the token
 * and the protocol version; serveFeed() then writes one page of Atom XML, while serveBatch()
 * parses the posted entries, applies them in order and answers for each one. Stored data, injected
 * failures and the batch log are shared between the request handlers and the public setters and
 * getters, guarded by mutex_. Methods whose names end in Locked expect the caller to hold that
 * mutex already.
 */
#include "fake_google_contacts.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Incoming elements are matched by namespace URI and local name, so a request is free to choose
// its own prefixes.
const QString AtomNs = QStringLiteral("http://www.w3.org/2005/Atom");
const QString GdNs = QStringLiteral("http://schemas.google.com/g/2005");
const QString ContactNs = QStringLiteral("http://schemas.google.com/contact/2008");
const QString BatchNs = QStringLiteral("http://schemas.google.com/gdata/batch");
const char *const AtomType = "application/atom+xml; charset=UTF-8";
// A batch of exactly 100 entries is accepted and one of 101 is refused with 413. The text of that
// reply in serveBatch() spells the number out separately.
constexpr int MaxBatchEntries = 100;

// Text or a single-quoted attribute value as XML.
std::string text(std::string_view s)
{
    return escapeHtml(std::string(s));
}

std::string attr(std::string_view s)
{
    return text(s);
}

// Returns a copy of the first match rather than a pointer, so callers can release mutex_ before
// the result is used. With duplicate keys the earliest stored item wins.
template <class T, class Pred>
std::optional<T> firstWhere(const std::vector<T> &items, Pred pred)
{
    const auto it = std::find_if(items.begin(), items.end(), pred);
    return it == items.end() ? std::nullopt : std::optional<T>(*it);
}

std::string us(const QString &s)
{
    return s.toStdString();
}

std::string percentAt(const std::string &account)
{
    std::string out;
    for (char c : account)
        out += c == '@' ? std::string("%40") : std::string(1, c);
    return out;
}

std::string decodePercent(std::string_view s)
{
    // The length is passed explicitly because a string_view need not end in a null character.
    return QByteArray::fromPercentEncoding(QByteArray(s.data(), static_cast<qsizetype>(s.size()))).toStdString();
}

std::string trimmed(const std::string &s)
{
    return QString::fromStdString(s).trimmed().toStdString();
}

// Gives the default reason for a batch status when no explicit one was supplied. A code without a
// case, for example an injected 502, reads "Error".
const char *reasonOf(int code)
{
    switch (code) {
    case 200: return "Success";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// One <entry> of a batch as it came.
struct Incoming {
    std::string batchId;
    // An entry without a batch operation element is treated as an insert. An operation element
    // that lacks its type attribute overwrites this with empty text, which serveBatch() rejects as
    // unknown.
    std::string operation = "insert";
    std::string id; // the <id> text
    // Kept apart from the etag text because a missing etag and one that does not match are refused
    // for different reasons, and If-Match can stand in only for a missing one.
    bool hasEtag = false;
    std::string etag;
    std::string title;
    bool systemGroup = false;
    FakeGoogleContacts::Contact contact;
    // Still full URLs as sent; serveBatch() resolves them to group ids, since that needs the
    // stored groups and the lock.
    std::vector<std::string> memberships; // hrefs
};

// Leaves the reader on the element's end tag, which is where readChildren() needs it to be before
// it looks for the next sibling. Text inside nested elements is included.
std::string elementText(QXmlStreamReader &xml)
{
    return us(xml.readElementText(QXmlStreamReader::IncludeChildElements));
}

// Calls the handler once for each direct child of the current element and stops at the parent's
// end tag or on a parse error. A handler must either consume its element completely or leave the
// reader untouched; stopping halfway would make nested elements look like siblings.
void readChildren(QXmlStreamReader &xml, const std::function<void(const QStringView ns, const QStringView name)> &each)
{
    while (xml.readNextStartElement()) {
        // Copied into strings because the reader's own views stop being valid once the handler
        // reads further.
        const QString ns = xml.namespaceUri().toString();
        const QString name = xml.name().toString();
        // An unchanged offset while still on a start tag means the handler ignored the element.
        // Without the skip that follows, its children would be reported as children of the parent.
        const qint64 before = xml.characterOffset();
        each(ns, name);
        // Whatever the handler did not read is skipped.
        if (xml.isStartElement() && xml.characterOffset() == before)
            xml.skipCurrentElement();
    }
}

// Expects the reader on the entry's start tag and leaves it on the matching end tag. Unknown
// elements are ignored. A repeated single-value element keeps its last text, while phones, emails,
// websites and memberships accumulate in document order.
Incoming readEntry(QXmlStreamReader &xml)
{
    Incoming in;
    // Attributes belong to the current start tag, so the etag has to be taken before any child is
    // read.
    const QStringView etag = xml.attributes().value(GdNs, QStringLiteral("etag"));
    if (!etag.isNull()) {
        in.hasEtag = true;
        in.etag = etag.toString().toStdString();
    }
    auto &c = in.contact;
    readChildren(xml, [&](QStringView ns, QStringView name) {
        if (ns == BatchNs && name == u"id") {
            in.batchId = elementText(xml);
        } else if (ns == BatchNs && name == u"operation") {
            in.operation = xml.attributes().value(QStringLiteral("type")).toString().toStdString();
            // The value sits in an attribute, so the element itself must still be consumed to
            // reach its end tag.
            xml.skipCurrentElement();
        } else if (ns == AtomNs && name == u"id") {
            in.id = trimmed(elementText(xml));
        } else if (ns == AtomNs && name == u"title") {
            in.title = elementText(xml);
        } else if (ns == AtomNs && name == u"content") {
            c.content = elementText(xml);
        } else if (ns == GdNs && name == u"name") {
            readChildren(xml, [&](QStringView ns2, QStringView part) {
                if (ns2 != GdNs)
                    return;
                if (part == u"fullName")
                    c.fullName = elementText(xml);
                else if (part == u"givenName")
                    c.givenName = elementText(xml);
                else if (part == u"familyName")
                    c.familyName = elementText(xml);
            });
        } else if (ns == GdNs && name == u"phoneNumber") {
            // Read into a variable first, because reading the element's text moves past the start
            // tag and its attributes are then gone.
            const std::string rel = xml.attributes().value(QStringLiteral("rel")).toString().toStdString();
            c.phones.emplace_back(rel, elementText(xml));
        } else if (ns == GdNs && name == u"email") {
            c.emails.emplace_back(xml.attributes().value(QStringLiteral("rel")).toString().toStdString(),
                                  xml.attributes().value(QStringLiteral("address")).toString().toStdString());
            xml.skipCurrentElement();
        } else if (ns == GdNs && name == u"structuredPostalAddress") {
            readChildren(xml, [&](QStringView ns2, QStringView part) {
                if (ns2 != GdNs)
                    return;
                if (part == u"formattedAddress")
                    c.formattedAddress = elementText(xml);
                else if (part == u"city")
                    c.city = elementText(xml);
                else if (part == u"neighborhood")
                    c.neighborhood = elementText(xml);
                else if (part == u"street")
                    c.street = elementText(xml);
            });
        } else if (ns == GdNs && name == u"organization") {
            readChildren(xml, [&](QStringView ns2, QStringView part) {
                if (ns2 != GdNs)
                    return;
                if (part == u"orgName")
                    c.orgName = elementText(xml);
                else if (part == u"orgTitle")
                    c.orgTitle = elementText(xml);
            });
        } else if (ns == ContactNs && name == u"website") {
            c.websites.push_back(xml.attributes().value(QStringLiteral("href")).toString().toStdString());
            xml.skipCurrentElement();
        } else if (ns == ContactNs && name == u"groupMembershipInfo") {
            // A membership marked as deleted is dropped here, so it counts as if it had not been
            // sent and its href is not validated.
            if (xml.attributes().value(QStringLiteral("deleted")) != u"true")
                in.memberships.push_back(xml.attributes().value(QStringLiteral("href")).toString().toStdString());
            xml.skipCurrentElement();
        } else if (ns == ContactNs && name == u"systemGroup") {
            in.systemGroup = true;
            xml.skipCurrentElement();
        }
    });
    return in;
}

FakeReply textReply(int status, std::string body)
{
    return FakeReply(status, std::move(body), "text/plain; charset=utf-8");
}

} // namespace

FakeGoogleContacts::FakeGoogleContacts(std::string account) : account_(std::move(account))
{
    {
        std::lock_guard lock(mutex_);
        // Seeds the four system groups with fixed ids. Group 6 is titled "System Group: My
        // Contacts" although its kind is "Contacts"; for the others title and kind agree, as in
        // "System Group: Friends".
        const std::pair<const char *, const char *> system[] = {
            {"6", "Contacts"}, {"d", "Friends"}, {"e", "Family"}, {"f", "Coworkers"}};
        for (const auto &[id, kind] : system) {
            // The id is compared as a std::string because comparing two char pointers would test
            // addresses, not text.
            const std::string title = std::string("System Group: ") + (id == std::string("6") ? "My Contacts" : kind);
            groups_.push_back({id, newEtagLocked(), title, kind});
        }
    }
    // Routes are registered with the account as given, whereas the links built by feedUrl() write
    // its @ as %40.
    const std::string groups = "/m8/feeds/groups/" + account_ + "/full";
    const std::string contacts = "/m8/feeds/contacts/" + account_ + "/full";
    handle("GET", groups, [this](const RecordedRequest &r) { return serveFeed(r, Feed::Groups); });
    handle("GET", contacts, [this](const RecordedRequest &r) { return serveFeed(r, Feed::Contacts); });
    handle("POST", groups + "/batch", [this](const RecordedRequest &r) { return serveBatch(r, Feed::Groups); });
    handle("POST", contacts + "/batch", [this](const RecordedRequest &r) { return serveBatch(r, Feed::Contacts); });
}

FakeGoogleContacts::~FakeGoogleContacts() = default;

// Also drops a check installed by setTokenCheck(), so whichever of the two was called last decides
// how tokens are judged.
void FakeGoogleContacts::setAccessToken(std::string token)
{
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
    tokenCheck_ = nullptr;
}

// While a check is set it replaces the comparison with token_, which keeps its value. Passing an
// empty function brings that comparison back.
void FakeGoogleContacts::setTokenCheck(std::function<bool(const std::string &)> check)
{
    std::lock_guard lock(mutex_);
    tokenCheck_ = std::move(check);
}

std::string FakeGoogleContacts::accessToken() const
{
    std::lock_guard lock(mutex_);
    return token_;
}

void FakeGoogleContacts::setPageSize(int size)
{
    std::lock_guard lock(mutex_);
    // At least 1, because a page size of 0 would give empty pages whose next link points back to
    // the same start index, and a client following it would loop.
    pageSize_ = std::max(size, 1);
}

// Prefix of the ids written into entries, using /base/. Feed addresses and entry links use the
// /full form from feedUrl() instead, and bareId() accepts only the /base/ form.
std::string FakeGoogleContacts::base(Feed feed) const
{
    return baseUrl() + "/m8/feeds/" + (feed == Feed::Groups ? "groups/" : "contacts/") + percentAt(account_) + "/base/";
}

std::string FakeGoogleContacts::groupsBase() const { return base(Feed::Groups); }
std::string FakeGoogleContacts::contactsBase() const { return base(Feed::Contacts); }

std::string FakeGoogleContacts::feedUrl(Feed feed) const
{
    return baseUrl() + "/m8/feeds/" + (feed == Feed::Groups ? "groups/" : "contacts/") + percentAt(account_) + "/full";
}

std::string FakeGoogleContacts::bareId(const std::string &url, Feed feed) const
{
    const std::size_t at = url.rfind("/base/");
    if (at == std::string::npos)
        return {};
    const std::string head = url.substr(0, at);
    const std::string kind = std::string("/m8/feeds/") + (feed == Feed::Groups ? "groups/" : "contacts/");
    const std::size_t k = head.rfind(kind);
    if (k == std::string::npos || decodePercent(head.substr(k + kind.size())) != account_)
        return {};
    // The 6 is the length of "/base/".
    return url.substr(at + 6);
}

// Ids are predictable: the counter is raised first and then scaled into a hex number, so a counter
// of 4 becomes 5 and gives 3a6633. The counter is shared with newEtagLocked(), so creating etags
// also shifts later ids.
std::string FakeGoogleContacts::newIdLocked()
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", 0x3a5c7eULL + static_cast<unsigned long long>(++counter_) * 0x1f1ULL);
    return buffer;
}

// Every call gives a new value, which is how a changed entry invalidates the etag a client still
// holds. The double quotes are part of the etag and take part in the comparison in serveBatch().
std::string FakeGoogleContacts::newEtagLocked()
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "\"Qn8_eD%04llxLit7I2A9WhJSEU0.\"", static_cast<unsigned long long>(++counter_));
    return buffer;
}

// An empty id asks for a generated one. A given id is stored without a check for duplicates, and
// lookups then find the earlier group.
std::string FakeGoogleContacts::addGroup(const std::string &title, std::string id)
{
    std::lock_guard lock(mutex_);
    if (id.empty())
        id = newIdLocked();
    groups_.push_back({id, newEtagLocked(), title, {}});
    return id;
}

std::string FakeGoogleContacts::addContact(Contact contact)
{
    std::lock_guard lock(mutex_);
    if (contact.id.empty())
        contact.id = newIdLocked();
    // An etag supplied by the caller is overwritten; an id is replaced only when empty.
    contact.etag = newEtagLocked();
    contacts_.push_back(contact);
    return contact.id;
}

// Replaces the whole record, not just the fields that are filled in, and gives it a new etag so
// that a later update carrying the old one fails with 412. Returns false and stores nothing if the
// id is unknown.
bool FakeGoogleContacts::replaceContact(Contact contact)
{
    std::lock_guard lock(mutex_);
    for (Contact &c : contacts_)
        if (c.id == contact.id) {
            contact.etag = newEtagLocked();
            c = std::move(contact);
            return true;
        }
    return false;
}

// Stays in force for every matching batch entry until clearFailures(), unlike failNextRequest(),
// which is used up by one request. An empty reason is replaced by the default text for the code.
void FakeGoogleContacts::failEntriesNamed(const std::string &name, int code, std::string reason)
{
    std::lock_guard lock(mutex_);
    failures_.push_back({true, name, code, std::move(reason)});
}

void FakeGoogleContacts::failEntriesWithId(const std::string &id, int code, std::string reason)
{
    std::lock_guard lock(mutex_);
    failures_.push_back({false, id, code, std::move(reason)});
}

void FakeGoogleContacts::clearFailures()
{
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// Returns the earliest registered match, or null. Empty names and ids match nothing, so an insert
// without an id cannot trigger a failure registered by id. The pointer leads into failures_ and is
// valid only while the caller holds mutex_.
const FakeGoogleContacts::Failure *FakeGoogleContacts::failureFor(const std::string &name, const std::string &id) const
{
    for (const Failure &f : failures_)
        if ((f.byName && !name.empty() && f.key == name) || (!f.byName && !id.empty() && f.key == id))
            return &f;
    return nullptr;
}

std::vector<FakeGoogleContacts::Group> FakeGoogleContacts::groups() const
{
    std::lock_guard lock(mutex_);
    return groups_;
}

std::vector<FakeGoogleContacts::Contact> FakeGoogleContacts::contacts() const
{
    std::lock_guard lock(mutex_);
    return contacts_;
}

std::optional<FakeGoogleContacts::Group> FakeGoogleContacts::group(const std::string &id) const
{
    std::lock_guard lock(mutex_);
    return firstWhere(groups_, [&](const Group &g) { return g.id == id; });
}

std::optional<FakeGoogleContacts::Contact> FakeGoogleContacts::contact(const std::string &id) const
{
    std::lock_guard lock(mutex_);
    return firstWhere(contacts_, [&](const Contact &c) { return c.id == id; });
}

std::optional<FakeGoogleContacts::Contact> FakeGoogleContacts::contactNamed(const std::string &fullName) const
{
    std::lock_guard lock(mutex_);
    return firstWhere(contacts_, [&](const Contact &c) { return c.fullName == fullName; });
}

std::vector<FakeGoogleContacts::BatchOperation> FakeGoogleContacts::batches() const
{
    std::lock_guard lock(mutex_);
    return batches_;
}

// Queues a failure for a whole HTTP request; method and path must match exactly. Several for the
// same pair are used in the order they were added, and clearFailures() does not remove them.
void FakeGoogleContacts::failNextRequest(const std::string &method, const std::string &path, int status,
                                         std::string body)
{
    std::lock_guard lock(mutex_);
    requestFailures_.push_back({method, path, status, std::move(body)});
}

// Returns the reply to send instead of serving the request, or nothing if it may proceed. Injected
// failures come first, so they apply even to a request with a bad token. It locks mutex_ itself,
// so callers must not hold it yet.
std::optional<FakeReply> FakeGoogleContacts::refused(const RecordedRequest &request) const
{
    {
        std::lock_guard lock(mutex_);
        for (auto it = requestFailures_.begin(); it != requestFailures_.end(); ++it)
            if (it->method == request.method && it->path == request.path) {
                // The reply is built before the erase because erasing invalidates the iterator.
                FakeReply reply = textReply(it->status, it->body);
                requestFailures_.erase(it);
                return reply;
            }
    }
    const std::string header = request.header("Authorization");
    const std::string prefix = "Bearer ";
    const std::string token = header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : std::string();
    // The check is copied out so that it runs without mutex_ held and may itself call methods such
    // as accessToken() that take the lock.
    std::function<bool(const std::string &)> check;
    {
        std::lock_guard lock(mutex_);
        check = tokenCheck_;
    }
    // An empty token is refused before any check runs, so a missing or differently prefixed
    // Authorization header gives 401 even while token_ is empty.
    if (token.empty() || !(check ? check(token) : token == accessToken()))
        return textReply(401, "Token invalid - Invalid token: Token not found");
    // Only the start of the value is tested, so both "3" and "3.0" pass.
    if (request.header("GData-Version").rfind("3", 0) != 0)
        return textReply(400, "GData-Version 3.0 is required");
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Feeds

std::string FakeGoogleContacts::groupEntryLocked(const Group &g) const
{
    std::string out = "<entry gd:etag='" + attr(g.etag) + "'>";
    out += "<id>" + text(base(Feed::Groups) + g.id) + "</id>";
    out += "<updated>2026-12-26T09:00:00.000Z</updated>";
    out += "<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/contact/2008#group'/>";
    out += "<title>" + text(g.title) + "</title>";
    out += "<content>" + text(g.title) + "</content>";
    out += "<link rel='self' type='application/atom+xml' href='" + attr(feedUrl(Feed::Groups) + "/" + g.id) + "'/>";
    // System groups carry their marker instead of an edit link, matching serveBatch(), which
    // refuses to update or delete them.
    if (g.systemGroup.empty())
        out += "<link rel='edit' type='application/atom+xml' href='" + attr(feedUrl(Feed::Groups) + "/" + g.id) + "'/>";
    else
        out += "<gContact:systemGroup id='" + attr(g.systemGroup) + "'/>";
    return out;
}

// Like groupEntryLocked(), leaves the entry open for the caller to close. Optional fields are
// written only when they hold something, and a wrapper such as gd:name appears only if at least
// one of its parts does.
std::string FakeGoogleContacts::contactEntryLocked(const Contact &c) const
{
    const std::string self = feedUrl(Feed::Contacts) + "/" + c.id;
    std::string out = "<entry gd:etag='" + attr(c.etag) + "'>\n";
    out += "  <id>" + text(base(Feed::Contacts) + c.id) + "</id>\n";
    out += "  <updated>2026-12-26T09:00:00.000Z</updated>\n";
    // The app prefix is declared on the element itself because FeedNamespaces does not include it.
    out += "  <app:edited xmlns:app='http://www.w3.org/2007/app'>2026-12-26T09:00:00.000Z</app:edited>\n";
    out += "  <category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/contact/2008#contact'/>\n";
    out += "  <title>" + text(c.fullName) + "</title>\n";
    if (!c.content.empty())
        out += "  <content type='text'>" + text(c.content) + "</content>\n";
    out += "  <link rel='http://schemas.google.com/contacts/2008/rel#photo' type='image/*' href='" +
           attr(baseUrl() + "/m8/feeds/photos/media/" + percentAt(account_) + "/" + c.id) + "'/>\n";
    out += "  <link rel='self' type='application/atom+xml' href='" + attr(self) + "'/>\n";
    out += "  <link rel='edit' type='application/atom+xml' href='" + attr(self) + "'/>\n";
    if (!c.fullName.empty() || !c.givenName.empty() || !c.familyName.empty()) {
        out += "  <gd:name>";
        if (!c.fullName.empty())
            out += "<gd:fullName>" + text(c.fullName) + "</gd:fullName>";
        if (!c.givenName.empty())
            out += "<gd:givenName>" + text(c.givenName) + "</gd:givenName>";
        if (!c.familyName.empty())
            out += "<gd:familyName>" + text(c.familyName) + "</gd:familyName>";
        out += "</gd:name>\n";
    }
    if (!c.orgName.empty() || !c.orgTitle.empty()) {
        out += "  <gd:organization rel='http://schemas.google.com/g/2005#work'>";
        if (!c.orgName.empty())
            out += "<gd:orgName>" + text(c.orgName) + "</gd:orgName>";
        if (!c.orgTitle.empty())
            out += "<gd:orgTitle>" + text(c.orgTitle) + "</gd:orgTitle>";
        out += "</gd:organization>\n";
    }
    // The first stored address is the one marked primary, so the order of emails matters.
    for (std::size_t i = 0; i < c.emails.size(); ++i)
        out += "  <gd:email rel='" + attr(c.emails[i].first) + "' address='" + attr(c.emails[i].second) + "'" +
               (i == 0 ? " primary='true'" : "") + "/>\n";
    for (const auto &[rel, number] : c.phones)
        out += "  <gd:phoneNumber rel='" + attr(rel) + "'>" + text(number) + "</gd:phoneNumber>\n";
    if (!c.formattedAddress.empty() || !c.city.empty() || !c.neighborhood.empty() || !c.street.empty()) {
        out += "  <gd:structuredPostalAddress rel='http://schemas.google.com/g/2005#home'>";
        if (!c.formattedAddress.empty())
            out += "<gd:formattedAddress>" + text(c.formattedAddress) + "</gd:formattedAddress>";
        if (!c.street.empty())
            out += "<gd:street>" + text(c.street) + "</gd:street>";
        if (!c.neighborhood.empty())
            out += "<gd:neighborhood>" + text(c.neighborhood) + "</gd:neighborhood>";
        if (!c.city.empty())
            out += "<gd:city>" + text(c.city) + "</gd:city>";
        out += "</gd:structuredPostalAddress>\n";
    }
    for (const std::string &href : c.websites)
        out += "  <gContact:website href='" + attr(href) + "' rel='home-page'/>\n";
    // Memberships are stored as bare ids and written as full group URLs, the same form that
    // serveBatch() reads back through bareId().
    for (const std::string &group : c.groups)
        out += "  <gContact:groupMembershipInfo deleted='false' href='" + attr(base(Feed::Groups) + group) + "'/>\n";
    return out;
}

// Declared once on the feed element. The entry builders rely on these gd and gContact prefixes, so
// their output is not valid XML on its own.
static const char *const FeedNamespaces =
    "xmlns='http://www.w3.org/2005/Atom' xmlns:openSearch='http://a9.com/-/spec/opensearch/1.1/' "
    "xmlns:gContact='http://schemas.google.com/contact/2008' xmlns:batch='http://schemas.google.com/gdata/batch' "
    "xmlns:gd='http://schemas.google.com/g/2005'";

FakeReply FakeGoogleContacts::serveFeed(const RecordedRequest &request, Feed feed)
{
    if (auto refusal = refused(request))
        return *refusal;
    // Indexes count from 1, and a request without parameters asks for the first 25 entries.
    long long start = 1;
    long long max = 25;
    // std::stoll throws both for text without a number and for a value out of range; either
    // becomes a 400.
    try {
        if (request.hasParam("start-index"))
            start = std::stoll(request.param("start-index"));
        if (request.hasParam("max-results"))
            max = std::stoll(request.param("max-results"));
    } catch (const std::exception &) {
        return textReply(400, "Invalid value for a query parameter");
    }
    if (start < 1 || max < 1)
        return textReply(400, "Invalid value for a query parameter");

    // Taken only after refused() has returned, and held to the end so that the total, the page
    // bounds and the entries describe the same state.
    std::lock_guard lock(mutex_);
    const long long total = feed == Feed::Groups ? static_cast<long long>(groups_.size())
                                                 : static_cast<long long>(contacts_.size());
    // The page is limited by the request, by pageSize_ and by what is left. With 30 entries, start
    // 26 and max 25 that leaves 5; start 40 gives -9, which is raised to 0, so a start past the
    // end yields an empty feed rather than an error.
    const long long count = std::max(0LL, std::min({max, static_cast<long long>(pageSize_), total - (start - 1)}));
    const std::string url = feedUrl(feed);
    const std::string kind = feed == Feed::Groups ? "group" : "contact";

    std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n<feed " + std::string(FeedNamespaces) +
                      " gd:etag='W/&quot;CUMBRHo_fip7I2A9WhJSEU8.&quot;'>\n";
    out += "<id>" + text(account_) + "</id>\n<updated>2026-12-26T09:00:00.000Z</updated>\n";
    out += "<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/contact/2008#" + kind + "'/>\n";
    out += "<title>" + text(account_) + (feed == Feed::Groups ? "'s Contact Groups" : "'s Contacts") + "</title>\n";
    out += "<link rel='alternate' type='text/html' href='http://www.google.com/'/>\n";
    out += "<link rel='http://schemas.google.com/g/2005#feed' type='application/atom+xml' href='" + attr(url) + "'/>\n";
    out += "<link rel='http://schemas.google.com/g/2005#post' type='application/atom+xml' href='" + attr(url) + "'/>\n";
    out += "<link rel='http://schemas.google.com/g/2005#batch' type='application/atom+xml' href='" + attr(url + "/batch") + "'/>\n";
    out += "<link rel='self' type='application/atom+xml' href='" +
           attr(url + "?start-index=" + std::to_string(start) + "&max-results=" + std::to_string(max)) + "'/>\n";
    // The next page starts after the entries actually sent, not after max. With 30 entries, a page
    // size of 10 and max 25, the first page links to start-index=11, so the smaller page skips
    // nothing.
    if (start - 1 + count < total)
        out += "<link rel='next' type='application/atom+xml' href='" +
               attr(url + "?start-index=" + std::to_string(start + count) + "&max-results=" + std::to_string(max)) + "'/>\n";
    out += "<author><name>" + text(account_) + "</name><email>" + text(account_) + "</email></author>\n";
    out += "<generator version='1.0' uri='http://www.google.com/m8/feeds'>Contacts</generator>\n";
    out += "<openSearch:totalResults>" + std::to_string(total) + "</openSearch:totalResults>\n";
    out += "<openSearch:startIndex>" + std::to_string(start) + "</openSearch:startIndex>\n";
    // Reports the requested maximum, even when pageSize_ made the page shorter.
    out += "<openSearch:itemsPerPage>" + std::to_string(max) + "</openSearch:itemsPerPage>\n";
    for (long long i = start - 1; i < start - 1 + count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        out += feed == Feed::Groups ? groupEntryLocked(groups_[at]) : contactEntryLocked(contacts_[at]);
        out += "</entry>\n";
    }
    out += "</feed>\n";
    return FakeReply(200, out, AtomType);
}

// ---------------------------------------------------------------------------------------------
// Batches

FakeReply FakeGoogleContacts::serveBatch(const RecordedRequest &request, Feed feed)
{
    if (auto refusal = refused(request))
        return *refusal;
    if (request.header("Content-Type").rfind("application/atom+xml", 0) != 0)
        return textReply(400, "Content-Type application/atom+xml is required");

    std::vector<Incoming> entries;
    QXmlStreamReader xml(QByteArray::fromStdString(request.body));
    if (xml.readNextStartElement()) {
        if (xml.namespaceUri() != AtomNs || xml.name() != u"feed")
            return textReply(400, "Invalid batch: the document element is not an Atom feed");
        readChildren(xml, [&](QStringView ns, QStringView name) {
            if (ns == AtomNs && name == u"entry")
                entries.push_back(readEntry(xml));
        });
    }
    // Needed after the loop because a parse error simply ends the reading, just like the end of
    // the feed. An empty body also ends up here, as XML without a root element is an error.
    if (xml.hasError())
        return textReply(400, "Invalid XML: " + us(xml.errorString()) + " at line " + std::to_string(xml.lineNumber()));
    if (entries.size() > static_cast<std::size_t>(MaxBatchEntries))
        return textReply(413, "Request Entity Too Large: a batch holds at most 100 entries");

    // Stands in only for etags that entries leave out; an entry that sends a wrong etag still gets
    // 412.
    const bool ifMatchAll = request.header("If-Match") == "*";
    // Held for the whole batch, so no other request or setter can change the data between two
    // entries.
    std::lock_guard lock(mutex_);
    std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n<feed " + std::string(FeedNamespaces) + ">\n";
    out += "<id>" + text(feedUrl(feed) + "/batch/" + std::to_string(++batchCount_)) + "</id>\n";
    out += "<updated>2026-12-26T09:00:00.000Z</updated>\n<title>Batch Feed</title>\n";

    // Later entries see the effects of earlier ones. If two updates of one contact carry the same
    // valid etag, the first changes it and the second is refused with 412.
    for (const Incoming &in : entries) {
        // The logged name is the title for a group but the full name for a contact, so a contact
        // entry's title is not used. The status is filled in once the outcome is known.
        BatchOperation op{feed, in.operation, in.batchId, bareId(in.id, feed),
                          feed == Feed::Groups ? in.title : in.contact.fullName, 0};
        const std::string batchHead = "<batch:id>" + text(in.batchId) + "</batch:id><batch:operation type='" +
                                      attr(in.operation) + "'/>";
        std::string reason;
        std::string success; // the entry to answer with on success
        const auto fail = [&](int code, std::string why) {
            op.status = code;
            reason = why.empty() ? reasonOf(code) : std::move(why);
        };

        // The stored entry the request names.
        auto groupAt = groups_.end();
        auto contactAt = contacts_.end();
        const bool needsId = in.operation == "update" || in.operation == "delete" || in.operation == "query";
        // A copy, because it is still needed for the log after a delete has removed the entry.
        std::string storedName;
        if (needsId && !op.id.empty()) {
            if (feed == Feed::Groups) {
                groupAt = std::find_if(groups_.begin(), groups_.end(), [&](const Group &g) { return g.id == op.id; });
                if (groupAt != groups_.end())
                    storedName = groupAt->title;
            } else {
                contactAt = std::find_if(contacts_.begin(), contacts_.end(), [&](const Contact &c) { return c.id == op.id; });
                if (contactAt != contacts_.end())
                    storedName = contactAt->fullName;
            }
        }
        const bool found = feed == Feed::Groups ? groupAt != groups_.end() : contactAt != contacts_.end();
        const std::string currentEtag = found ? (feed == Feed::Groups ? groupAt->etag : contactAt->etag) : std::string();

        // Resolves each href to a group id and keeps one of each, so a repeated membership is
        // stored once. An unknown group only sets the flag, because a delete or query should not
        // fail over it.
        std::vector<std::string> memberships;
        bool badMembership = false;
        for (const std::string &href : in.memberships) {
            const std::string gid = bareId(href, Feed::Groups);
            if (gid.empty() || std::none_of(groups_.begin(), groups_.end(), [&](const Group &g) { return g.id == gid; }))
                badMembership = true;
            else if (std::find(memberships.begin(), memberships.end(), gid) == memberships.end())
                memberships.push_back(gid);
        }

        // The first matching condition decides the answer. Injected failures override the regular
        // rules, and a missing entry is rejected before the tests that dereference groupAt. An
        // entry sent without a name is matched by its stored one.
        if (const Failure *injected = failureFor(op.name.empty() ? storedName : op.name, op.id)) {
            fail(injected->code, injected->reason);
        } else if (in.operation != "insert" && !needsId) {
            fail(400, "Unknown batch operation: " + in.operation);
        } else if (in.operation == "insert" && !in.id.empty()) {
            fail(400, "An inserted entry must not carry an id");
        } else if (needsId && !found) {
            fail(404, "Entry not found");
        } else if (needsId && in.operation != "query" && feed == Feed::Groups && !groupAt->systemGroup.empty()) {
            fail(403, "System groups cannot be changed");
        } else if (needsId && in.operation != "query" && !in.hasEtag && !ifMatchAll) {
            // An etag of "*" in the entry, or If-Match "*" on the request when the entry has none,
            // changes the entry whatever its current version.
            fail(412, "Etag required");
        } else if (needsId && in.operation != "query" && in.hasEtag && in.etag != "*" && in.etag != currentEtag) {
            fail(412, "Etags mismatch");
        } else if ((in.operation == "insert" || in.operation == "update") && feed == Feed::Groups &&
                   (trimmed(in.title).empty() || in.systemGroup)) {
            fail(400, in.systemGroup ? "A group cannot be made a system group" : "Missing title");
        } else if ((in.operation == "insert" || in.operation == "update") && feed == Feed::Contacts && badMembership) {
            fail(400, "Invalid group membership");
        } else if (in.operation == "insert") {
            op.status = 201;
            if (feed == Feed::Groups) {
                // Braced values are evaluated from left to right, so the id takes the earlier
                // counter value and the etag the next one.
                groups_.push_back({newIdLocked(), newEtagLocked(), in.title, {}});
                op.id = groups_.back().id;
                success = groupEntryLocked(groups_.back());
            } else {
                Contact c = in.contact;
                c.id = newIdLocked();
                c.etag = newEtagLocked();
                c.groups = memberships;
                contacts_.push_back(c);
                op.id = c.id;
                success = contactEntryLocked(c);
            }
        } else if (in.operation == "update") {
            op.status = 200;
            if (feed == Feed::Groups) {
                groupAt->title = in.title;
                groupAt->etag = newEtagLocked();
                success = groupEntryLocked(*groupAt);
            } else {
                // An update replaces the contact entirely: fields and memberships missing from the
                // sent entry end up empty. Only the id is carried over.
                Contact c = in.contact;
                c.id = contactAt->id;
                c.etag = newEtagLocked();
                c.groups = memberships;
                *contactAt = c;
                success = contactEntryLocked(c);
            }
        } else if (in.operation == "delete") {
            op.status = 200;
            if (op.name.empty())
                op.name = storedName;
            if (feed == Feed::Groups) {
                groups_.erase(groupAt);
                // Contacts lose their membership in the deleted group, so no stored contact refers
                // to it afterwards. Their etags stay as they were.
                for (Contact &c : contacts_)
                    c.groups.erase(std::remove(c.groups.begin(), c.groups.end(), op.id), c.groups.end());
            } else {
                contacts_.erase(contactAt);
            }
            // A deleted entry is answered with its id alone, left open like the output of the
            // entry builders.
            success = "<entry><id>" + text(base(feed) + op.id) + "</id>";
        } else { // query
            op.status = 200;
            success = feed == Feed::Groups ? groupEntryLocked(*groupAt) : contactEntryLocked(*contactAt);
        }

        // Lets the log name an entry that was addressed only by id, including one whose operation
        // failed.
        if (op.name.empty())
            op.name = storedName;
        const std::string status = "<batch:status code='" + std::to_string(op.status) + "' reason='" +
                                   attr(op.status >= 300 ? reason : reasonOf(op.status)) + "'/>";
        if (op.status < 300) {
            // Into the entry just after its opening tag.
            const std::size_t open = success.find('>') + 1;
            out += success.substr(0, open) + batchHead + status + success.substr(open) + "</entry>\n";
        } else {
            out += "<entry>";
            // Echoes the id as it was sent, since it may not resolve to a stored entry.
            if (!in.id.empty())
                out += "<id>" + text(in.id) + "</id>";
            out += "<updated>2026-12-26T09:00:00.000Z</updated><title>Error</title><content>" + text(reason) +
                   "</content>" + batchHead + status + "</entry>\n";
        }
        // Failed entries are logged too, in request order. The move has to come last because op is
        // empty of its strings afterwards.
        batches_.push_back(std::move(op));
    }
    out += "</feed>\n";
    return FakeReply(200, out, AtomType);
}
