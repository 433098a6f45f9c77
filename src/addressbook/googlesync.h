#pragma once
// The address book's side of the Google Contacts exchange: merging what a read brought into the
// working lists, and building the batch feeds that send every change since that read.
//
// The read leaves in the Google data folder (see the contacts operations of the online side)
// "group.txt" (Google id=title), "member.txt" and "member.dat" (contact id=first line) and the
// notes "notes/<contact id>.txt". The merge rewrites them as the reference of the next upload:
// - "group.txt": "local id=name|Google id" per Google group, "group.org": "local id=Google id";
// - "group.inf": person id=the local ids of that person's Google memberships, joined with "|";
// - "member.dat": "person id=Google contact id" per contact read (also kept as "member.map", from
//   which the next read matches contacts by their Google id first);
// - "person.dat": the merged person line (person file format) per contact read, last one first.
// All CP949 text with CRLF lines. The batch feeds "group.dat" and "contacts.dat" are UTF-8.
//
// Matching is one to one: a contact matches the person it was matched to before (by Google id),
// else the first person with one of its numbers, else one with its name and e-mail; a person is
// matched by one contact at most. A contact with one of the owner's numbers is left out, so the
// owner's entry is never changed, sent or deleted; a contact without any field is left out too.

#include "addressbook/addressstore.h"
#include "addressbook/addressworkbook.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the address book needs of the Google Contacts operations; set by the program.
struct GoogleContactsLink {
    std::string DataFolder; // with a trailing "/"
    std::string Account;    // the Google account
    std::function<void()> ReadGoogleContacts; // a read the user starts
    std::function<void()> UploadGroupBatch;   // posts "group.dat"
    std::function<void()> UploadContactBatch; // posts "contacts.dat"
    // The entries of the last batch that were not carried out: (position in the batch, reason).
    std::function<std::vector<std::pair<int, std::string>>()> LastBatchFailures;
    // Tells the operations whether more is to be sent (they ask after every batch); empty: clear.
    std::function<void(std::function<bool()>)> SetMoreToSend;
    std::function<void(const std::string &text)> ShowBusy;
    std::function<void(const std::string &text, int step, int total)> Progress;
    // Ends the busy tray animation and hides the progress window.
    std::function<void()> EndBusy;

    explicit operator bool() const { return static_cast<bool>(ReadGoogleContacts); }
};

inline constexpr int BatchEntryLimit = 50;

// Surname and given name (first, second).
std::pair<std::string, std::string> SplitName(std::string_view name);

// The text templates of a batch feed.
struct SyncTemplates {
    std::string Batch, Add, Edit, Del;
    std::vector<std::string> FieldLines;
    std::map<std::string, std::pair<int, int>> Index; // key -> first line, line count
};
// From the resource bundle; false when one is missing.
bool LoadSyncTemplates(SyncTemplates &templates);

// The placeholders of a text replaced in one pass: for each (placeholder, value) in order its
// first occurrence (every occurrence with all) that no earlier placeholder took; the values are
// XML-escaped and never searched again.
std::string FillPlaceholders(std::string_view text, const std::vector<std::pair<std::string, std::string>> &values,
                             bool all);

// The working lists and folders the exchange works on.
struct SyncContext {
    std::string DataFolder;  // Google data folder, trailing "/"
    std::string Account;
    std::string BookFolder;  // home folder of the address book (working member files)
    RecordList<TGroupRec> *Groups = nullptr;
    RecordList<TPersonRec> *Persons = nullptr;
    const SyncTemplates *Templates = nullptr;
};

// Merges a read. AddGroup makes a working group of a name; Geocode finds the map position of an
// address. False when the read left no member files (nothing merged).
struct MergeHooks {
    std::function<TGroupRec *(const std::string &name)> AddGroup;
    AddressGeocoder Geocode;
    double Now = 0;
    long long *PersonCounter = nullptr;
};
bool MergeGoogleRead(const SyncContext &ctx, const MergeHooks &hooks);

// One upload, from the first group batch to the last contact batch.
class TGoogleSync {
public:
    enum class Phase { Idle, Groups, Contacts };

    RecordList<TPersonRec> GoogleSnapshot;
    struct {
        RecordList<TGroupRec> Groups;
        RecordList<TPersonRec> Persons;
    } PendingSyncList;
    int BatchEntryCount = 0;

    Phase Stage() const { return phase_; }
    // Names of the entries of the batch built last, in batch order.
    const std::vector<std::string> &BatchNames() const { return names_; }

    // Copies the working groups into the pending list.
    void BeginGroups(const SyncContext &ctx);
    // Writes the next "group.dat"; false when nothing is left to send.
    bool BuildGroupBatch(const SyncContext &ctx);
    // The persons (owner aside) pending, the snapshot of the read.
    void BeginContacts(const SyncContext &ctx);
    // Writes the next "contacts.dat"; false when nothing is left to send.
    bool BuildContactBatch(const SyncContext &ctx);
    // Pending items or reference lines not handled yet remain.
    bool MoreToSend(const SyncContext &ctx) const;
    void Reset();

private:
    void addItem(std::string item, std::string name, std::vector<std::string> &items);
    bool finish(const SyncContext &ctx, const char *file, std::vector<std::string> &items);
    std::string contactEntry(const SyncContext &ctx, const TPersonRec &person, const std::string &googleId);

    Phase phase_ = Phase::Idle;
    std::vector<std::string> names_;
    std::vector<std::string> snapshotLines_;
    std::map<std::string, std::string> memberIds_; // person id -> Google contact id
    std::vector<std::pair<std::string, std::string>> groupInf_; // person id -> local group ids
    std::map<std::string, std::string> groupOrg_;  // local group id -> Google group id
};
