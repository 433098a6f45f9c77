#pragma once
// The sent-message history and the sender-number list.
//
// Both live in the program's folder (the home folder). "sent.dat" lists the sender numbers in the
// order of first use, one a line. A history folder ("smsout" is written by the send routine;
// "smsin", "callin" and "callout" have the same layout) holds:
//   call.dat     the index, one line "Id|flag|Number|Time|Extra" per entry, in order of writing;
//   <Id>.dat     the message text (CP949, line breaks CRLF, one CRLF at the end);
//   <Id>.lst     the recipients, one a line; only for an entry sent to more than one number.
// Every file is CP949 with CRLF and is replaced atomically.

#include "core/records.h"

#include <functional>
#include <string>
#include <vector>

inline constexpr const char *SenderNumberFile = "sent.dat";
inline constexpr const char *SentHistoryFolder = "smsout";
inline constexpr const char *HistoryIndexFile = "call.dat";

// One history entry.
struct TSentItem {
    FixedString<7> Id;
    bool Flag = false;    // field 2 is "1"
    bool HasList = false; // the folder holds <Id>.lst
    FixedString<20> Name; // the address-book name of Number; empty when nobody has it
    FixedString<20> Number;
    double Time = 0;
    std::string Text;       // the whole message, without the final line break of its file
    FixedString<200> Line;  // everything after the fourth "|"
};

// The address-book name of a number; empty when no person has it.
using PersonNameLookup = std::function<std::string(const std::string &number)>;

// The path of a history folder (or of a file in it when fileName is given) under root, the
// program's folder ("" for the current directory).
std::string HistoryPath(const std::string &root, const std::string &folderName, const std::string &fileName = {});

// The order LoadHistoryIndex gives the entries in.
enum class HistoryOrder { NewestFirst, AsWritten };

// Reads the folder's index into list (appended), newest first (or in the order of the index's lines).
// A missing index reads as nothing; a blank or damaged line (no id, a time that is not a number) is
// skipped and stays in the file.
void LoadHistoryIndex(const std::string &root, const std::string &folderName, RecordList<TSentItem> &list,
                      const PersonNameLookup &nameOf = {}, HistoryOrder order = HistoryOrder::NewestFirst);

// Appends one entry: the message file of a new id ("ca" and five digits, one more than the largest in
// use) and its index line. Creates the folder when it is missing. On failure (false, *error says why)
// no index line refers to a missing message.
bool AddHistoryEntry(const std::string &root, const std::string &folderName, const std::string &number,
                     const std::string &text, double time, const std::string &extra, std::string &id,
                     std::string *error = nullptr);

// Writes the recipient-list file of id.
bool SaveRecipientList(const std::string &root, const std::string &folderName, const std::string &id,
                       const std::vector<std::string> &numbers, std::string *error = nullptr);
// The numbers of the recipient-list file of id; empty when there is none.
std::vector<std::string> LoadRecipientList(const std::string &root, const std::string &folderName,
                                           const std::string &id);

// "[yy.mm.dd] X": X is the file-name part of Line when fileForm, otherwise the message text.
void SentItemCaption(const TSentItem &item, bool fileForm, std::string &caption);

// The history's form of a text: "<br>" becomes CRLF when the text holds one; otherwise LF (alone or
// after CR) becomes CRLF.
std::string HistoryMessageText(const std::string &text);
// A time as the index writes it: "." and at most 15 significant digits, whatever the locale.
std::string HistoryTimeText(double time);

// The lines of "sent.dat" under root, as stored; empty when the file is missing.
std::vector<std::string> LoadSenderNumbers(const std::string &root);
// Writes the lines as "sent.dat".
bool SaveSenderNumbers(const std::string &root, const std::vector<std::string> &numbers, std::string *error = nullptr);
// Adds the digits of the sender to "sent.dat" unless a line already holds the same digits (lines
// written with dashes count as their digits). Nothing for a sender without digits.
bool AddSenderNumber(const std::string &root, const std::string &sender, std::string *error = nullptr);

// Only the digits of a number.
std::string PhoneDigits(const std::string &number);
