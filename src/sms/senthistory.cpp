/*
 * Stores sent messages and used sender numbers as plain text files and reads them back.
 * AddHistoryEntry picks an id from the loaded index, writes the message file and then rewrites the
 * index, so the index line is the last thing to appear and a failure in between leaves just an
 * unlisted message file. LoadHistoryIndex goes the other way, from index line to message file.
 * Nothing is cached between calls: an addition reads the existing file again and writes the whole
 * of it back. Sender numbers are compared through PhoneDigits.
 */
#include "sms/senthistory.h"

#include "core/uihelpers.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

std::string joinPath(const std::string &a, const std::string &b)
{
    // An empty root gives a relative path, so the file lands in the current directory. Otherwise
    // "home" and "home/" both give "home/sent.dat", without a doubled slash.
    if (a.empty())
        return b;
    if (a.back() == '/')
        return a + b;
    return a + "/" + b;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again. The caller must pass a non-empty from: an empty one matches at every
    // position and the loop would not end.
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
    return s;
}

bool fileExists(const std::string &path)
{
    // The error_code overload does not throw, so a path that cannot be examined counts as missing.
    // A folder of that name counts as missing too.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The lines as a CP949 file with CRLF after each.
bool writeLines(const std::string &path, const std::vector<std::string> &lines, std::string *error)
{
    std::string bytes;
    for (const std::string &line : lines)
        bytes += text::toCp949(line) + "\r\n";
    return paths::writeFileAtomic(path, bytes, 0600, error);
}

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> readLines(const std::string &path)
{
    if (!fileExists(path))
        return {};
    return text::splitLines(ReadTextFile(path));
}

bool ensureFolder(const std::string &path, std::string *error)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The result of create_directories is not used, since it is also false for a folder that was
    // there before. What counts is whether a folder stands at the path now; a plain file of that
    // name fails here.
    if (std::filesystem::is_directory(path, ec))
        return true;
    if (error)
        *error = "폴더를 만들 수 없습니다: " + path;
    return false;
}

} // namespace

std::string HistoryPath(const std::string &root, const std::string &folderName, const std::string &fileName)
{
    const std::string folder = joinPath(root, folderName);
    return fileName.empty() ? folder : joinPath(folder, fileName);
}

void LoadHistoryIndex(const std::string &root, const std::string &folderName, RecordList<TSentItem> &list,
                      const PersonNameLookup &nameOf, HistoryOrder order)
{
    const std::string index = HistoryPath(root, folderName, HistoryIndexFile);
    // Entries are gathered apart from list, so the sort below orders just this folder's entries
    // and leaves those the caller already had in place.
    RecordList<TSentItem> read;
    // The line is a copy because ExtractToken takes each field off its front. What is left after
    // four calls is the extra part, which may hold "|" itself:
    // "ca00003|0|01012345678|45123.25|x|y" leaves "x|y".
    for (std::string line : readLines(index)) {
        std::string id = ExtractToken("|", line);
        std::string flag = ExtractToken("|", line);
        std::string number = ExtractToken("|", line);
        std::string time = ExtractToken("|", line);
        const auto when = dt::parseDecimal(time);
        if (id.empty() || !when)
            continue; // a damaged line is left in the file and shown by nothing
        auto item = std::make_unique<TSentItem>();
        item->Id = id;
        item->Flag = flag == "1";
        // Only ids of our own form become file names.
        const bool ownId = paths::sanitizeFileName(item->Id.str()) == item->Id.str();
        item->HasList = ownId && fileExists(HistoryPath(root, folderName, item->Id.str() + ".lst"));
        item->Number = number;
        if (nameOf)
            item->Name = nameOf(item->Number.str());
        item->Time = *when;
        item->Line = line;
        if (ownId) {
            const std::string messageFile = HistoryPath(root, folderName, item->Id.str() + ".dat");
            if (fileExists(messageFile)) {
                std::string message = ReadTextFile(messageFile);
                // The file ends with the one line break its writer adds.
                if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0)
                    message.resize(message.size() - 2);
                else if (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
                    message.pop_back();
                item->Text = std::move(message);
            }
        }
        read.push_back(std::move(item));
    }
    // The sort is stable, so entries with the same time keep the order of their index lines.
    if (order == HistoryOrder::NewestFirst)
        std::stable_sort(read.begin(), read.end(), [](const auto &a, const auto &b) { return a->Time > b->Time; });
    for (auto &item : read)
        list.push_back(std::move(item));
}

std::string HistoryMessageText(const std::string &text)
{
    // A text with "<br>" has just these replaced; its bare LFs stay. Without one, "a\nb" becomes
    // "a\r\nb" and an existing CRLF is left alone, so a second pass changes nothing.
    if (text.find("<br>") != std::string::npos)
        return replaceAll(text, "<br>", "\r\n");
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

std::string HistoryTimeText(double time)
{
    char buf[64];
    // to_chars ignores the locale, so the "." that LoadHistoryIndex parses is written everywhere:
    // 45123.25 becomes "45123.25". The buffer is ample for 15 digits with sign, point and
    // exponent.
    const auto res = std::to_chars(buf, buf + sizeof buf, time, std::chars_format::general, 15);
    if (res.ec != std::errc())
        return "0";
    return std::string(buf, res.ptr);
}

bool AddHistoryEntry(const std::string &root, const std::string &folderName, const std::string &number,
                     const std::string &text, double time, const std::string &extra, std::string &id,
                     std::string *error)
{
    // The id stays empty until both files are written, so a caller finds an id just after success.
    id.clear();
    const std::string folder = HistoryPath(root, folderName);
    if (!ensureFolder(folder, error))
        return false;
    RecordList<TSentItem> entries;
    LoadHistoryIndex(root, folderName, entries);
    std::string next;
    try {
        next = NextRecordId(entries, "ca", [](const auto &e) { return e->Id.str(); });
    } catch (const RecordIdError &e) {
        if (error)
            *error = e.what();
        return false;
    }
    // A message file left behind by an entry whose index line was lost must not be taken over.
    while (fileExists(HistoryPath(root, folderName, next + ".dat"))) {
        long long n = 0;
        RecordIdNumber(next, "ca", n);
        try {
            next = FormatRecordId("ca", n + 1);
        } catch (const RecordIdError &e) {
            if (error)
                *error = e.what();
            return false;
        }
    }
    if (!paths::writeFileAtomic(HistoryPath(root, folderName, next + ".dat"),
                                text::toCp949(HistoryMessageText(text)) + "\r\n", 0600, error))
        return false;
    const std::string index = HistoryPath(root, folderName, HistoryIndexFile);
    std::string bytes;
    if (fileExists(index))
        bytes = readBytes(index); // kept as they are, damaged lines included
    // An index whose last line lacks a line break gets one first; otherwise the new entry would
    // run on from that line and both would be read as one.
    if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r')
        bytes += "\r\n";
    bytes += text::toCp949(next + "|0|" + number + "|" + HistoryTimeText(time) + "|" + extra) + "\r\n";
    if (!paths::writeFileAtomic(index, bytes, 0600, error))
        return false;
    id = next;
    return true;
}

bool SaveRecipientList(const std::string &root, const std::string &folderName, const std::string &id,
                       const std::vector<std::string> &numbers, std::string *error)
{
    return writeLines(HistoryPath(root, folderName, paths::sanitizeFileName(id) + ".lst"), numbers, error);
}

std::vector<std::string> LoadRecipientList(const std::string &root, const std::string &folderName,
                                           const std::string &id)
{
    // An id that sanitizing would change is refused here instead of being altered, so no other
    // entry's list is read in its place.
    if (id.empty() || paths::sanitizeFileName(id) != id)
        return {};
    return readLines(HistoryPath(root, folderName, id + ".lst"));
}

void SentItemCaption(const TSentItem &item, bool fileForm, std::string &caption)
{
    std::string x;
    if (fileForm) {
        const std::string &line = item.Line.str();
        // Both separators are accepted, so "C:\rec\a.wav" and "/rec/a.wav" both give "a.wav". A
        // line without one is shown whole.
        const std::size_t cut = line.find_last_of("/\\");
        x = cut == std::string::npos ? line : line.substr(cut + 1);
    } else {
        x = item.Text;
    }
    caption = "[" + dt::formatDateTime("yy.mm.dd", item.Time) + "] " + x;
}

std::string PhoneDigits(const std::string &number)
{
    // "010-1234-5678" becomes "01012345678". The plain range test is independent of the locale and
    // passes over the bytes of UTF-8 characters.
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

std::vector<std::string> LoadSenderNumbers(const std::string &root)
{
    return readLines(joinPath(root, SenderNumberFile));
}

bool SaveSenderNumbers(const std::string &root, const std::vector<std::string> &numbers, std::string *error)
{
    return writeLines(joinPath(root, SenderNumberFile), numbers, error);
}

bool AddSenderNumber(const std::string &root, const std::string &sender, std::string *error)
{
    const std::string digits = PhoneDigits(sender);
    // True means there is nothing left to do, so a sender without digits and a number already
    // listed are successes, not errors.
    if (digits.empty())
        return true;
    std::vector<std::string> numbers = LoadSenderNumbers(root);
    for (const std::string &line : numbers)
        if (PhoneDigits(line) == digits)
            return true;
    // Appending keeps the order of first use. The older lines are written back as they were read,
    // dashes included.
    numbers.push_back(digits);
    return SaveSenderNumbers(root, numbers, error);
}
