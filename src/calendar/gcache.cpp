/*
 * Keeps a user's Google items in step in three forms: the items in memory, one JSON cache file per
 * list, and a token index per year. Replies become items through FillGoogleItem. A change that
 * Google confirmed lies in ActionFile and is merged into the cache by CacheAddItem or
 * CacheUpdateItem, while CacheDeleteItem works from the id alone; all three then drop the year
 * indexes. ComputeGoogleYearIndex works from the items in memory but returns to the cache file for
 * recurring ones, whose rules and exceptions a TGoogleItem does not hold. So a list's cache file
 * has to be current before an index is built.
 */
#include "calendar/gcache.h"

#include "calendar/dayindex.h"
#include "calendar/rrule.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace {

using ordered_json = nlohmann::ordered_json;

std::string joinPath(const std::string &folder, const std::string &file)
{
    if (!folder.empty() && folder.back() == '/') return folder + file;
    return folder + "/" + file;
}

// Returns false when the file cannot be opened and then leaves bytes as it was. An empty file
// opens and gives an empty string, so callers can tell it from a missing one.
bool readBytes(const std::string &path, std::string &bytes)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    bytes.assign(all.constData(), std::size_t(all.size()));
    return true;
}

// The whole object of a cache file or of "action.txt"; throws for text that is no JSON object.
ordered_json parseObject(const std::string &bytes, const std::string &what)
{
    // With exceptions switched off the parser returns a discarded value for malformed text. That
    // value is no object, so one test covers broken text and JSON of another type.
    ordered_json j = ordered_json::parse(bytes, nullptr, false);
    if (!j.is_object()) throw std::runtime_error(what + " holds no JSON object");
    return j;
}

void writeJson(const std::string &path, const ordered_json &j)
{
    std::string error;
    // The indent of -1 puts the whole document on one line. The replace handler turns invalid
    // UTF-8 into the replacement character, where the default handler would throw and the change
    // would not reach the file.
    const std::string text = j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    if (!paths::writeFileAtomic(path, text, 0600, &error))
        throw std::runtime_error("the calendar cache could not be written: " + error);
}

std::string stringMember(const ordered_json &j, const char *name)
{
    if (!j.is_object()) return {};
    const auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool hasMember(const ordered_json &j, const char *name)
{
    return j.is_object() && j.contains(name);
}

// The element of "items" whose id is exactly id; end() when none.
ordered_json::iterator findElement(ordered_json &items, const std::string &id)
{
    return std::find_if(items.begin(), items.end(), [&id](const ordered_json &e) { return stringMember(e, "id") == id; });
}

std::vector<std::string> recurrenceLines(const ordered_json &element)
{
    std::vector<std::string> lines;
    const auto it = element.is_object() ? element.find("recurrence") : element.end();
    if (it == element.end() || !it->is_array()) return lines;
    for (const auto &line : *it)
        if (line.is_string()) lines.push_back(line.get<std::string>());
    return lines;
}

// The date or date-time of a "start"/"end" object.
double momentOf(const ordered_json &moment, bool *timed = nullptr)
{
    // A timed event carries "dateTime", an all-day one "date". A moment that is no object yields
    // an empty text, hence 0 with timed false.
    const std::string dateTime = stringMember(moment, "dateTime");
    if (timed) *timed = !dateTime.empty();
    return ParseGoogleTime(dateTime.empty() ? stringMember(moment, "date") : dateTime);
}

// Reads the leading digits and returns how many there were, so 0 means no number. The limit is
// tested after each digit, which keeps value * 10 far inside the int range; a number above 100000
// also counts as none.
int readNumber(std::string_view s, int &value)
{
    value = 0;
    std::size_t i = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        value = value * 10 + (s[i] - '0');
        if (value > 100000) return 0;
        ++i;
    }
    return int(i);
}

// Slot 0 is 1 January, so 1 February goes to slot 31. Dates of another year are dropped here, and
// callers need not clip their occurrences first.
void enterDay(YearDays &days, int year, double date, const std::string &token)
{
    const dt::Civil c = dt::decode(date);
    if (c.year != year) return;
    const auto first = dt::encodeDate(year, 1, 1);
    const std::int64_t index = dt::dayNumber(date) - dt::dayNumber(*first);
    if (index >= 0 && index < 366) AddToken(days[std::size_t(index)], token);
}

} // namespace

TGoogleItem *FindGoogleItem(const GoogleCalendarData &data, std::string_view id)
{
    for (const auto &item : data.GoogleItemList)
        if (item->Id == id) return item.get();
    return nullptr;
}

double ParseGoogleTime(std::string_view text)
{
    // yyyy-mm-dd, then optionally Thh:nn:ss and whatever follows (fraction, offset, Z).
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::size_t pos = 0;
    // Reads one number and steps over sep if it follows. With needSep a missing separator is a
    // failure, so "2024-05" ends as 0 at the month. The day passes false because a plain date
    // stops there.
    auto number = [&](int &value, char sep, bool needSep) {
        const int n = readNumber(text.substr(pos), value);
        if (n == 0) return false;
        pos += std::size_t(n);
        if (pos < text.size() && text[pos] == sep) {
            ++pos;
            return true;
        }
        return !needSep;
    };
    if (!number(year, '-', true) || !number(month, '-', true) || !number(day, 'T', false)) return 0;
    // text[pos - 1] is the last character consumed: the T when a time follows, otherwise the last
    // digit of the day.
    if (pos < text.size() && text[pos - 1] == 'T') {
        if (!number(hour, ':', true) || !number(minute, ':', true)) return 0;
        // At most two characters are looked at, so nothing behind the seconds can get into the
        // number. Without digits second stays 0.
        readNumber(text.substr(pos, 2), second);
    }
    dt::Civil c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    c.msec = 0;
    // A combination that encode rejects gives 0, the same answer as unreadable text.
    return dt::encode(c).value_or(0);
}

int RecurrenceKind(std::string_view firstLine)
{
    std::string upper(firstLine);
    // The lambda takes unsigned char because toupper is undefined for negative values, which bytes
    // of non-ASCII text have where char is signed.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
    if (upper.find("DAILY") != std::string::npos) return KindDaily;
    if (upper.find("WEEKLY") != std::string::npos) return KindWeekly;
    if (upper.find("MONTHLY") != std::string::npos) return KindMonthly;
    return KindOtherRecurring;
}

// For an event, Title stays as it was without a "summary", and StateText without a recurrence.
// This matters when an existing item is filled again after a change.
void FillGoogleItem(TGoogleItem &item, const ordered_json &element, bool isTaskList, const std::vector<int> &eventColors)
{
    item.Id = stringMember(element, "id");
    if (isTaskList) {
        item.Kind = KindTask;
        item.Title = text::cutCp949(stringMember(element, "title"), 80);
        item.StateText = stringMember(element, "status") == "completed" ? "완료" : "진행중";
        item.IsTimed = false;
        if (hasMember(element, "due")) item.Start = ParseGoogleTime(stringMember(element, "due"));
        item.End = hasMember(element, "completed") ? ParseGoogleTime(stringMember(element, "completed")) : item.Start;
        return;
    }
    if (hasMember(element, "summary")) item.Title = text::cutCp949(stringMember(element, "summary"), 80);
    const std::vector<std::string> rules = recurrenceLines(element);
    if (rules.empty()) {
        item.Kind = KindSingleEvent;
    } else {
        item.Kind = RecurrenceKind(rules.front());
        item.StateText = text::cutCp949(RecurrenceSummary(rules.front()), 20);
    }
    item.ColorId = 0;
    item.Color = 0;
    const std::string colorId = stringMember(element, "colorId");
    int id = 0;
    // The digits must make up the whole text and the number must lie in the palette. With 11
    // colours "11" takes element 10, while "0", "12" and "3a" leave the item without a colour.
    if (!colorId.empty() && readNumber(colorId, id) == int(colorId.size()) && id >= 1 &&
        std::size_t(id) <= eventColors.size()) {
        item.ColorId = id;
        item.Color = eventColors[std::size_t(id - 1)];
    }
    const ordered_json none;
    item.Start = momentOf(element.is_object() && element.contains("start") ? element["start"] : none, &item.IsTimed);
    item.End = momentOf(element.is_object() && element.contains("end") ? element["end"] : none);
}

// ---- cache files ----

std::string ListCacheFile(std::string_view listId)
{
    // Letters, digits, "-", "_" and "." stay; every other byte is written as "%XX". The prefix keeps
    // the names apart from the folder's fixed files; a long id is named by its digest.
    std::string name = "list_";
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char ch : listId) {
        // "@" becomes "%40". The percent sign is escaped as well, to "%25", so two different ids
        // cannot give the same escaped name.
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.') name += char(ch);
        else {
            name += '%';
            name += hex[ch >> 4];
            name += hex[ch & 15];
        }
    }
    // 120 characters, "~" and 40 hex digits make 161. A "~" inside an id is written as "%7E", so a
    // shortened name cannot equal one that was short from the start.
    if (name.size() > 180) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray(listId.data(), qsizetype(listId.size())), QCryptographicHash::Sha1).toHex();
        name = name.substr(0, 120) + "~" + digest.toStdString();
    }
    return name + ".txt";
}

void CacheAddItem(const std::string &folder, const std::string &file)
{
    std::string actionBytes;
    // Read before the cache file, so a missing or broken action file throws while nothing has been
    // touched yet.
    if (!readBytes(joinPath(folder, ActionFile), actionBytes)) throw std::runtime_error("action.txt cannot be read");
    const ordered_json item = parseObject(actionBytes, ActionFile);

    const std::string path = joinPath(folder, file);
    std::string bytes;
    ordered_json whole = ordered_json::object();
    if (readBytes(path, bytes)) whole = parseObject(bytes, file);
    // operator[] inserts null when "items" is missing. The next line turns that null, or a value
    // of another type, into an empty array.
    ordered_json &items = whole["items"];
    if (!items.is_array()) items = ordered_json::array();
    items.push_back(item);
    writeJson(path, whole);
    DeleteTmpFiles(folder);
}

void CacheUpdateItem(const std::string &folder, const std::string &file, const std::string &id)
{
    const std::string path = joinPath(folder, file);
    std::string bytes;
    if (!readBytes(path, bytes)) {
        // There is no element to replace without the file, but the year indexes still go, since
        // the item in memory may have changed.
        DeleteTmpFiles(folder);
        return;
    }
    ordered_json whole = parseObject(bytes, file);
    std::string actionBytes;
    if (!readBytes(joinPath(folder, ActionFile), actionBytes)) throw std::runtime_error("action.txt cannot be read");
    const ordered_json item = parseObject(actionBytes, ActionFile);
    const auto items = whole.find("items");
    if (items != whole.end() && items->is_array()) {
        const auto it = findElement(*items, id);
        if (it != items->end()) {
            *it = item;
            writeJson(path, whole);
        }
    }
    DeleteTmpFiles(folder);
}

void CacheDeleteItem(const std::string &folder, const std::string &file, const std::string &id)
{
    // In these two files an element stands for a whole list, so id also names that list's items
    // cache. The error is ignored because the list may have no cache file.
    if (file == CalendarListFile || file == TaskListFile) {
        std::error_code ignored;
        std::filesystem::remove(joinPath(folder, ListCacheFile(id)), ignored);
    }
    const std::string path = joinPath(folder, file);
    std::string bytes;
    if (readBytes(path, bytes)) {
        ordered_json whole = parseObject(bytes, file);
        const auto items = whole.find("items");
        if (items != whole.end() && items->is_array()) {
            const auto it = findElement(*items, id);
            if (it != items->end()) {
                items->erase(it);
                if (items->empty()) whole.erase("items");
                writeJson(path, whole);
            }
        }
    }
    DeleteTmpFiles(folder);
}

// ---- the Google year index ----

void ExpandItemIntoYear(int year, const TGoogleItem &item, const std::string &folder, YearDays &days)
{
    const auto nextYear = dt::encodeDate(year + 1, 1, 1);
    // A series that starts after the year has no day in it, and an item without Node has no cache
    // file to look in.
    if (!nextYear || !item.Node || item.Start >= *nextYear) return;
    std::string bytes;
    if (!readBytes(joinPath(folder, ListCacheFile(item.Node->Id)), bytes)) return;
    // An unreadable cache file gives no days for this item and does not throw, so the other items
    // still reach the index.
    const ordered_json whole = ordered_json::parse(bytes, nullptr, false);
    const auto items = whole.is_object() ? whole.find("items") : whole.end();
    if (items == whole.end() || !items->is_array()) return;

    const ordered_json *master = nullptr;
    std::set<std::int64_t> taken; // days of instances moved elsewhere or cancelled
    for (const auto &e : *items) {
        // One pass finds the series element and its exceptions. If a weekly event is moved from
        // the 5th to the 6th, the 5th lands in taken; the moved instance has an element of its own
        // and is entered for the 6th as a separate item.
        if (stringMember(e, "id") == item.Id && !master) master = &e;
        if (stringMember(e, "recurringEventId") == item.Id && hasMember(e, "originalStartTime"))
            taken.insert(dt::dayNumber(momentOf(e["originalStartTime"])));
    }
    if (!master) return;
    const std::vector<std::string> lines = recurrenceLines(*master);
    const std::string zone = hasMember(*master, "start") ? stringMember((*master)["start"], "timeZone") : std::string();
    for (const double date : recurrenceDates(lines, year, item.Start, zone))
        if (!taken.count(dt::dayNumber(date))) enterDay(days, year, date, item.Id);
}

YearDays ComputeGoogleYearIndex(const GoogleCalendarData &data, const std::vector<THolidayItem> &holidays, int year,
                                const std::string &folder)
{
    YearDays days{};
    HolidaysOfYear(holidays, year, days);
    const double first = dt::encodeDate(year, 1, 1).value_or(0);
    const double next = dt::encodeDate(year + 1, 1, 1).value_or(0);
    for (const auto &owned : data.GoogleItemList) {
        const TGoogleItem &item = *owned;
        const bool contacts = item.Node && item.Node->Id.find("contacts@group") != std::string::npos;
        const bool inYear = item.Start >= first && item.Start < next;
        // A single event counts in the year it starts in. Recurring items pass this test whatever
        // their start, as a series from an earlier year may still have days in this one.
        if (!contacts && !inYear && item.Kind == KindSingleEvent) continue;
        if (item.Kind >= KindDaily && item.Kind <= KindOtherRecurring) {
            ExpandItemIntoYear(year, item, folder, days);
            continue;
        }
        // Tasks and the contacts calendar's items come on their month and day in every year.
        const dt::Civil start = dt::decode(item.Start);
        const auto day = dt::encodeDate(year, start.month, start.day);
        if (!day) continue; // 29 February in a common year
        double last = *day;
        // The end date of an all-day event is exclusive: 3 to 5 March adds 5 - 3 - 1 = 1 day, so
        // the 3rd and 4th are entered. A timed event whose daysBetween exceeds 1 takes its end day
        // too. Tasks stay on one day, because their End is no duration.
        if (item.Kind == KindSingleEvent && item.End > 0) {
            if (!item.IsTimed) {
                // An all-day event ends before its end date.
                last = dt::addDays(*day, std::max<std::int64_t>(0, dt::dayNumber(item.End) - dt::dayNumber(item.Start) - 1));
            } else if (dt::daysBetween(item.End, item.Start) > 1) {
                last = dt::addDays(*day, dt::dayNumber(item.End) - dt::dayNumber(item.Start));
            }
        }
        // The test against next cuts an event that runs over New Year at 31 December.
        for (double d = *day; d <= last && d < next; d = dt::addDays(d, 1)) enterDay(days, year, d, item.Id);
    }
    return days;
}

bool BuildGoogleYearIndex(const GoogleCalendarData &data, const std::vector<THolidayItem> &holidays, int year,
                          const std::string &folder)
{
    const YearDays days = ComputeGoogleYearIndex(data, holidays, year, folder);
    std::string out;
    // The file numbers days from 1, so slot 31 is written as "32=". Days without tokens get no
    // line.
    for (std::size_t i = 0; i < days.size(); ++i)
        if (!days[i].empty()) out += std::to_string(i + 1) + "=" + days[i] + "\r\n";
    return paths::writeFileAtomic(YearIndexFile(folder, year), text::toCp949(out), 0600);
}
