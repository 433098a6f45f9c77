/*
 * Turns the local schedule into lines of text and back, and fills the holiday table.
 * FormatScheduleLine and ParseScheduleLine mirror each other field by field, so a change of order
 * or escaping has to be made in both. Loading sorts lines into two cases: those that do not parse
 * are noted and dropped, those that parse but cannot be placed are noted and kept. Saving writes
 * just what the list holds, so a dropped line is absent from the file after the next save.
 */
#include "calendar/calendardata.h"

#include "core/makerfiles.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <charconv>
#include <cmath>


namespace {

std::vector<std::string> readFileLines(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    // A file that cannot be opened looks like an empty one to the caller; no note is made of it.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return text::splitLines(text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

// Texts of a line: "\\" for "\", "\p" for "|", "\n" for a line break (CR LF, LF or CR).
std::string escapeField(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // The backslash needs its own escape: a typed "\p" would otherwise be read back as "|".
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '|') {
            out += "\\p";
        } else if (c == '\r' || c == '\n') {
            // CR LF is taken as one break, so "a", CR, LF, "b" becomes "a\nb". Reading back gives
            // a plain LF, whichever form went in.
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The reverse of escapeField; a backslash before anything else stays as it is, so lines written
// without escapes read unchanged.
std::string unescapeField(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char next = s[i + 1];
            // Both characters of a pair are consumed together, so the second backslash of "\\p"
            // does not start another escape and the result is "\p". A lone backslash at the end is
            // copied.
            if (next == '\\' || next == 'p' || next == 'n') {
                out += next == 'p' ? '|' : next == 'n' ? '\n' : '\\';
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

} // namespace

std::string DayCountText(double Value)
{
    // NaN, the infinities and both zeros are written as "0", a number the parser can read again.
    if (!std::isfinite(Value) || Value == 0) return "0";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    if (s.find('e') == std::string::npos) return s;
    // Day counts never need an exponent; the fixed form of the same 15 digits.
    const auto fixed = std::to_chars(buf, buf + sizeof buf, std::stod(s), std::chars_format::fixed);
    return std::string(buf, fixed.ptr);
}

std::string FormatScheduleLine(const TScheduleItem &Item)
{
    auto flag = [](bool b) { return b ? "1" : "0"; };
    std::string line;
    line += Item.Key.str() + "|" + DayCountText(Item.Created) + "|" + DayCountText(Item.Start) + "|" +
            DayCountText(Item.End) + "|";
    // The std::string around the first flag is needed: flag returns a char pointer, and two of
    // those cannot be joined with +.
    line += std::string(flag(Item.IsLunar)) + "|" + flag(Item.UseTime) + "|" + flag(Item.HasPeople) + "|";
    line += std::to_string(Item.SpanDays) + "|" + std::to_string(Item.Kind) + "|" + std::to_string(Item.RepeatCode) + "|";
    line += escapeField(Item.Title.str()) + "|" + escapeField(Item.Place.str()) + "|" + escapeField(Item.Memo.str()) + "|";
    line += flag(Item.AlarmSms);
    return line;
}

bool SaveScheduleList(const CalendarData &Data, const std::string &Folder, std::string *error)
{
    if (!QDir().mkpath(QString::fromStdString(Folder))) {
        if (error) *error = "폴더를 만들 수 없습니다: " + Folder;
        return false;
    }
    // This also runs for a folder that already existed, so its permissions are narrowed to the
    // owner at each save. The outcome is not checked; saving goes on either way.
    QFile::setPermissions(QString::fromStdString(Folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    std::string bytes;
    // The whole content is built in memory before the file is touched. The last line ends in CR LF
    // as well, and the loader skips blank lines.
    for (const auto &item : Data.ScheduleList)
        bytes += text::toCp949(FormatScheduleLine(*item)) + "\r\n";
    return paths::writeFileAtomic(Folder + "/schedule.dat", bytes, 0600, error);
}

bool IsValidRepeatCode(std::int32_t code)
{
    if (code == 0 || code == 1) return true;
    if (code >= 11 && code <= 17) return true;
    if (code >= 200 && code <= 231) return true;
    // For 315 the weekday is 5 and n is 1, the first Friday; 310 and 318 fail on weekdays 0 and 8.
    // The lower bound of 301 is needed because division rounds toward zero: 297 would give weekday
    // 7 and n = 0.
    const int weekday = code % 10, n = (code - 300) / 10;
    return code >= 301 && code <= 357 && weekday >= 1 && weekday <= 7 && n >= 0 && n <= 5;
}

std::string ScheduleFolder()
{
    return paths::homeFolder() + "/schedule";
}

void LoadHolidayTable(CalendarData &Data, const TInstallSettings &Install)
{
    const std::vector<std::string> lines = ReadMakerLines(Install, HolidayFilePath, "holiday.dat");
    Data.HolidayTable = ReadHolidayLines(lines, &Data.LoadNotes);
}

bool ParseScheduleLine(std::string_view Line, TScheduleItem &Item, std::string *problem)
{
    auto fail = [&](const char *why) {
        if (problem) *problem = why;
        return false;
    };
    // Starts from defaults, so nothing of an earlier entry survives. After a false return the item
    // may be partly filled and is to be discarded, as LoadScheduleList does.
    Item = TScheduleItem{};
    std::string rest(Line);
    const std::string key = ExtractToken("|", rest);
    if (TrimBlanks(key).empty()) return fail("키가 없습니다");
    Item.Key = key;
    // Successive ExtractToken calls use up rest from the front, so the order of these statements
    // is the field order of the file.
    double *moments[] = {&Item.Created, &Item.Start, &Item.End};
    for (double *m : moments) {
        const auto value = dt::parseDecimal(ExtractToken("|", rest));
        if (!value) return fail("날짜가 숫자가 아닙니다");
        *m = *value;
    }
    bool *flags[] = {&Item.IsLunar, &Item.UseTime, &Item.HasPeople};
    for (bool *f : flags)
        *f = ExtractToken("|", rest) == "1";
    std::int32_t *numbers[] = {&Item.SpanDays, &Item.Kind, &Item.RepeatCode};
    for (std::int32_t *n : numbers)
        if (!ParseWholeNumber(ExtractToken("|", rest), *n)) return fail("숫자가 아닌 값이 있습니다");
    // The line is cut at "|" before the escapes are undone; the other way round, a "|" inside a
    // title would end the field early.
    Item.Title = std::string(TrimBlanks(unescapeField(ExtractToken("|", rest))));
    Item.Place = std::string(TrimBlanks(unescapeField(ExtractToken("|", rest))));
    Item.Memo = std::string(TrimBlanks(unescapeField(ExtractToken("|", rest))));
    Item.AlarmSms = ExtractToken("|", rest) == "1";
    if (Item.Kind < KindTodo || Item.Kind > KindHoliday) return fail("종류가 0 ~ 4 밖입니다");
    return true;
}

std::string ScheduleItemProblem(const TScheduleItem &Item)
{
    if (!IsValidRepeatCode(Item.RepeatCode)) return "반복 코드를 모릅니다";
    // Start holds the lunar month and day as an ordinary date, which can have a day 31, while a
    // lunar month has at most 30 days.
    if (Item.IsLunar && dt::decode(Item.Start).day > 30) return "음력에 없는 날입니다";
    return {};
}

void LoadScheduleList(CalendarData &Data, const std::string &Folder)
{
    // The old entries go before the file is read, so a missing file leaves the list empty.
    // LoadNotes is not cleared here; a separate call adds to it.
    FreeListItems(Data.ScheduleList);
    for (const std::string &line : readFileLines(Folder + "/schedule.dat")) {
        if (TrimBlanks(line).empty()) continue;
        auto item = std::make_unique<TScheduleItem>();
        std::string problem;
        if (!ParseScheduleLine(line, *item, &problem)) {
            Data.LoadNotes.push_back("schedule.dat: " + line + " (" + problem + ")");
            continue;
        }
        if (problem = ScheduleItemProblem(*item); !problem.empty())
            Data.LoadNotes.push_back("schedule.dat: " + line + " (" + problem + ", 달력에 표시하지 않습니다)");
        Data.ScheduleList.push_back(std::move(item));
    }
}

void LoadCalendarData(CalendarData &Data, const std::string &Folder, const TInstallSettings &Install)
{
    // The notes are emptied once, before both loaders, because each may add its own; clearing
    // between them would lose those about the holidays.
    Data.LoadNotes.clear();
    LoadHolidayTable(Data, Install);
    LoadScheduleList(Data, Folder);
}
