#pragma once
// Google Contacts operations of the web-services client (codes 1 to 3): the groups and contacts
// feeds read into plain text files of the data folder, and the batch feeds of the address book
// posted to the batch endpoints.
//
// Files of the data folder (CP949 text, CRLF), written only by the parsers below:
// - "group.txt": "id=title" per contact group that is not a system group, in feed order;
// - "member.txt": the fields of all contacts, one "key=value" line per field, contact after contact;
// - "member.dat": "id=index" per contact, the index (from 0) of its first line in "member.txt";
// - "notes/<id>.txt": a contact's notes, CRLF lines (only for contacts that have notes; the folder
//   is emptied when a contacts read starts, so notes deleted on Google do not come back).
// Raw replies are kept in files of their own ("groupfeed.txt", "contactfeed.txt", "batch.txt"), so a
// reply never overwrites what a parser wrote.
//
// Ids are the text after the last "/base/" of an entry's id or a membership's href. A contact id is
// also a file name: one that holds anything but ASCII letters, digits, "_" and "-" is skipped.
//
// Google retired this interface; it is spoken against the "GoogleContacts" host setting.
//
// GUI thread only; requests block.

#include "online/navigate.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TXMLItem;

inline constexpr const char *GroupListFile = "group.txt";
inline constexpr const char *MemberTextFile = "member.txt";
inline constexpr const char *MemberIndexFile = "member.dat";
inline constexpr const char *GroupBatchFile = "group.dat";
inline constexpr const char *ContactBatchFile = "contacts.dat";
inline constexpr const char *NotesFolderName = "notes";

// The id of a feed URL: the text after its last "/base/"; empty when it has none.
std::string FeedBareId(std::string_view url);
// Letters, digits, "_" and "-" only, and not empty.
bool IsSafeContactId(std::string_view id);

// What the groups feed gives: (id, trimmed title) of every group that is not a system group.
using TGroupLines = std::vector<std::pair<std::string, std::string>>;
// What the contacts feed gives, in UTF-8.
struct TContactsRead {
    std::vector<std::string> MemberLines;                  // "key=value"
    std::vector<std::pair<std::string, int>> MemberIndex;  // (contact id, first line)
    std::map<std::string, std::string> Notes;              // contact id -> notes with CRLF lines
};

// The entries of feed roots (the pages of one feed, in order).
void ParseGroupEntries(const TXMLItem &root, TGroupLines &out);
void ParseContactEntries(const TXMLItem &root, TContactsRead &out);

// One entry of a batch reply that was not carried out.
struct TBatchFailure {
    int Position = 0; // of the entry in the batch sent (from 0)
    int Code = 0;     // its batch:status code
    std::string Reason;
};
// The failed entries of a batch reply (entries whose batch:status is not 2xx). Throws
// std::runtime_error when the reply is no readable feed, or when it answers fewer entries than
// were sent (the missing ones are not known to be done).
std::vector<TBatchFailure> ParseBatchReply(const std::string &reply, int entriesSent);
// (position, "code reason") of each failure, as the address book reports them.
std::vector<std::pair<int, std::string>> BatchFailureTexts(const std::vector<TBatchFailure> &failures);
// The number of entries of a batch feed.
int CountBatchEntries(const std::string &feed);

class TGoogleContactsOps {
public:
    // Registers operations 1 to 3 on the client (a grant or sign-in runs them again). The client
    // must outlive this object.
    explicit TGoogleContactsOps(TNavigateClient &client);
    ~TGoogleContactsOps();
    TGoogleContactsOps(const TGoogleContactsOps &) = delete;
    TGoogleContactsOps &operator=(const TGoogleContactsOps &) = delete;

    // ---- set by the program ----

    // True while the address book has more to send (pending items or lines not handled yet):
    // the next batch is asked for instead of finishing the step. Empty: nothing more.
    std::function<bool()> MoreToSend;
    // The main window's busy tray animation with its balloon text.
    std::function<void(const std::string &text)> ShowBusy;
    // The progress window: text at step of total.
    std::function<void(const std::string &text, int step, int total)> Progress;

    // ---- operations ----

    // A read the user starts: always from the groups feed.
    void StartRead();
    // Code 1: the groups feed (ContactsPhase 0) or the contacts feed (ContactsPhase 1); the
    // contacts feed ends with WM_CONTACTS_READ and hides the connection window.
    void ReadGoogleContacts();
    // Code 2: posts "group.dat"; then WM_GROUP_BATCH_NEXT while there is more to send, else the
    // groups feed again ("group.txt" rewritten) and WM_GROUPS_SYNCED.
    void UploadGroupBatch();
    // Code 3: posts "contacts.dat"; then WM_CONTACT_BATCH_NEXT while there is more, else
    // WM_CONTACTS_SYNCED.
    void UploadContactBatch();

    // The entries of the last batch that were not carried out.
    const std::vector<TBatchFailure> &LastBatchFailures() const { return failures_; }

    void ReadGroupsFeed();
    void ReadContactsFeed();
    // The parse of a feed just read (all its pages).
    void XMLLoaded();
    void ParseGroups();
    void ParseContacts();

private:
    void readFeed(std::size_t request);
    void uploadBatch(std::uint8_t op, const char *file, const char *text, int step);
    void writeCp949Lines(const char *file, const std::vector<std::string> &lines);

    TNavigateClient &nav_;
    std::vector<std::unique_ptr<class TECXMLParser>> pages_; // the pages of the feed read last
    std::vector<TBatchFailure> failures_;
    bool readContactsNext_ = false;
};
