/*
 * Works out on which days of a year holidays and schedule entries fall, and stores the result in
 * one text file per year. OccurrencesInYear expands one entry, ComputeRawYearIndex gathers the
 * entries into day slots, and BuildYearIndex moves payments off weekends and holidays before
 * writing the final file. NextAnniversaryTime searches year by year, building and reading these
 * files where occurrences alone do not settle the day. Dates are computed as absolute day numbers,
 * while lines and files count days of the year from 1.
 */
#include "calendar/dayindex.h"

#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace {

// How many years the search for a next occurrence looks at before it gives up.
constexpr int SearchYears = 60;

std::int64_t firstDayOf(int year)
{
    return std::int64_t(dt::encodeDate(year, 1, 1).value_or(0));
}

int daysInYear(int year)
{
    return dt::isLeapYear(year) ? 366 : 365;
}

// 1 = Monday .. 7 = Sunday.
int isoWeekday(std::int64_t day)
{
    const int dow = dt::dayOfWeek(double(day)); // 1 = Sunday .. 7 = Saturday
    return dow == 1 ? 7 : dow - 1;
}

// The result is dereferenced unchecked, so the arguments must form a real date; firstDayOf falls
// back to 0 instead.
std::int64_t dayOf(int year, int month, int day)
{
    return std::int64_t(*dt::encodeDate(year, month, day));
}

// The days of the months from..12 of year that the repeat code picks.
void monthlyDays(int code, int year, int from, std::vector<std::int64_t> &out)
{
    // Code 200 is the month's last day, 201..231 a fixed day, 301..307 the last such weekday, and
    // higher codes the n-th one: 323 gives n = 2 and weekday 3, the second Wednesday.
    for (int month = from; month <= 12; ++month) {
        const int length = dt::daysInMonth(year, month);
        if (code == 200) {
            out.push_back(dayOf(year, month, length));
        } else if (code <= 231) {
            const int n = code - 200;
            // A month too short for the day is skipped, not clamped: code 231 yields nothing in
            // April.
            if (n <= length) out.push_back(dayOf(year, month, n));
        } else {
            // The last digit has to be 1..7, or the weekday loops below would not end;
            // OccurrencesInYear checks the code with IsValidRepeatCode before calling.
            const int weekday = code % 10;
            if (code <= 307) {
                std::int64_t d = dayOf(year, month, length);
                while (isoWeekday(d) != weekday) --d;
                out.push_back(d);
            } else {
                const int n = (code - 300) / 10;
                std::int64_t d = dayOf(year, month, 1);
                while (isoWeekday(d) != weekday) ++d;
                // The first match lies on day 1..7, so a fifth one lies on day 29..35 and can
                // spill into the next month.
                d += 7 * (n - 1);
                if (dt::decode(double(d)).month == month) out.push_back(d); // no fifth one: none
            }
        }
    }
}

YearIndexLines linesOf(const YearDays &days)
{
    YearIndexLines lines;
    for (std::size_t i = 0; i < days.size(); ++i)
        if (!days[i].empty()) lines.emplace_back(int(i) + 1, days[i]);
    return lines;
}

std::string fileText(const YearIndexLines &lines)
{
    std::string out;
    char head[16];
    for (const auto &[day, tokens] : lines) {
        std::snprintf(head, sizeof head, "%d=", day);
        out += head;
        out += tokens;
        out += "\r\n";
    }
    return text::toCp949(out);
}

bool saveLines(const std::string &file, const YearIndexLines &lines)
{
    const QString folder = QFileInfo(QString::fromStdString(file)).path();
    if (!QDir().mkpath(folder)) return false;
    return paths::writeFileAtomic(file, fileText(lines), 0600);
}

// The views point into the text of list, which must stay unchanged while they are used. Empty
// parts are skipped: a||b gives a and b.
std::vector<std::string_view> tokensOf(std::string_view list)
{
    std::vector<std::string_view> tokens;
    while (!list.empty()) {
        const std::size_t bar = list.find('|');
        if (bar != 0) tokens.push_back(list.substr(0, bar));
        if (bar == std::string_view::npos) break;
        list.remove_prefix(bar + 1);
    }
    return tokens;
}

// Searches the whole list because moved payment days are added at the end, out of day order. The
// pointer becomes invalid once a line is added.
std::string *lineOf(YearIndexLines &lines, int day)
{
    for (auto &[d, tokens] : lines)
        if (d == day) return &tokens;
    return nullptr;
}

const std::string *lineOf(const YearIndexLines &lines, int day)
{
    for (const auto &[d, tokens] : lines)
        if (d == day) return &tokens;
    return nullptr;
}

// Adds each token of a "|"-joined value to the line of day (a new line at the end when none).
void appendTokens(YearIndexLines &lines, int day, std::string_view value)
{
    std::string *line = lineOf(lines, day);
    if (!line) {
        lines.emplace_back(day, std::string());
        line = &lines.back().second;
    }
    for (std::string_view token : tokensOf(value))
        AddToken(*line, token);
}

// Removes each token of a "|"-joined value from the line of day, token by token.
void removeTokens(YearIndexLines &lines, int day, std::string_view value)
{
    std::string *line = lineOf(lines, day);
    if (!line) return;
    const std::vector<std::string_view> gone = tokensOf(value);
    // Built apart because the tokens are views into the line being replaced. A line that loses all
    // its tokens stays, empty, until BuildYearIndex erases it.
    std::string kept;
    for (std::string_view token : tokensOf(*line))
        if (std::find(gone.begin(), gone.end(), token) == gone.end()) {
            if (!kept.empty()) kept += '|';
            kept += token;
        }
    *line = kept;
}

bool writeRaw(const RawYearIndex &raw, int year, const std::string &folder)
{
    bool ok = saveLines(YearIndexFile(folder, year), linesOf(raw.Days));
    const YearIndexLines payments = linesOf(raw.Payments);
    const std::string paymentFile = PaymentIndexFile(folder, year);
    // Without payments an older list is deleted, as it would go on reporting payment days. With
    // payments the save runs even when the first one failed.
    if (!payments.empty())
        ok = saveLines(paymentFile, payments) && ok;
    else
        QFile::remove(QString::fromStdString(paymentFile));
    return ok;
}

} // namespace

std::vector<std::int64_t> OccurrencesInYear(const TScheduleItem &Item, int Year)
{
    std::vector<std::int64_t> out;
    if (Year < 1 || Year > 9999 || !IsValidRepeatCode(Item.RepeatCode)) return out;
    const dt::Civil start = dt::decode(Item.Start);
    const int code = Item.RepeatCode;
    if (Item.IsLunar) {
        // A date late in lunar year Year - 1 can fall early in solar year Year, so both lunar
        // years are converted and only results inside Year are kept. Month and day of Start are
        // read as the lunar date.
        for (int lunarYear : {Year - 1, Year}) {
            if (code != 1 && lunarYear < start.year) continue;
            int y = 0, m = 0, d = 0;
            std::string error;
            if (LunarToSolar(lunarYear, start.month, start.day, false, y, m, d, error) && y == Year)
                out.push_back(dayOf(y, m, d));
        }
        return out;
    }
    if (code == 0) {
        if (start.year == Year) out.push_back(dt::dayNumber(Item.Start));
        return out;
    }
    if (code == 1) {
        const int day = std::min(start.day, dt::daysInMonth(Year, start.month));
        out.push_back(dayOf(Year, start.month, day));
        return out;
    }
    if (Year < start.year) return out;
    const bool startYear = start.year == Year;
    if (code >= 11 && code <= 17) {
        const int weekday = code % 10;
        const std::int64_t last = dayOf(Year, 12, 31);
        // Goes from the start day, or from 1 January in later years, to the first matching
        // weekday, then on in steps of 7. Code 15 (Friday) in 2025, started earlier, gives 3
        // January to 26 December.
        std::int64_t d = startYear ? dt::dayNumber(Item.Start) : dayOf(Year, 1, 1);
        while (isoWeekday(d) != weekday) ++d;
        for (; d <= last; d += 7)
            out.push_back(d);
        return out;
    }
    monthlyDays(code, Year, startYear ? start.month : 1, out);
    return out;
}

RawYearIndex ComputeRawYearIndex(const CalendarData &Data, int Year)
{
    RawYearIndex raw;
    HolidaysOfYear(Data.HolidayTable, Year, raw.Days);
    const std::int64_t first = firstDayOf(Year), last = first + daysInYear(Year) - 1;
    for (const auto &item : Data.ScheduleList) {
        const std::int64_t span = std::max<std::int32_t>(item->SpanDays, 0);
        // Occurrences of earlier years whose span still reaches into this one count too.
        const int fromYear = span == 0 ? Year : Year - int(span / 365) - 1;
        // With SpanDays 3 the loop starts at Year - 1, so an occurrence on 30 December marks 1 and
        // 2 January here; with 400 it starts at Year - 2.
        for (int y = fromYear; y <= Year; ++y) {
            for (const std::int64_t occurrence : OccurrencesInYear(*item, y)) {
                for (std::int64_t d = std::max(occurrence, first); d <= occurrence + span && d <= last; ++d) {
                    const std::size_t slot = std::size_t(d - first);
                    AddToken(raw.Days[slot], item->Key.str());
                    if (item->Kind == KindPayment) AddToken(raw.Payments[slot], item->Key.str());
                }
            }
        }
    }
    return raw;
}

bool WriteRawYearIndex(const CalendarData &Data, int Year, const std::string &Folder)
{
    return writeRaw(ComputeRawYearIndex(Data, Year), Year, Folder);
}

bool BuildYearIndex(const CalendarData &Data, int Year, const std::string &Folder)
{
    const RawYearIndex raw = ComputeRawYearIndex(Data, Year);
    // Leaves the payment list on its nominal days. The day file written here is replaced under the
    // same name by the moved version at the end.
    const bool rawOk = writeRaw(raw, Year, Folder);
    // Payments are moved in this copy while the loop below walks raw.Payments, so a moved payment
    // is not met again on its new day.
    YearIndexLines working = linesOf(raw.Days);

    // Payment days of the last days of the year before that move past its end come due in this
    // year. The year before is only looked at; its own index keeps them where it has them.
    const RawYearIndex before = ComputeRawYearIndex(Data, Year - 1);
    const YearIndexLines beforeDays = linesOf(before.Days);
    const int lastBefore = daysInYear(Year - 1);
    const int twentiethDecember = lastBefore - 11;
    for (const auto &[day, tokens] : linesOf(before.Payments)) {
        if (day <= twentiethDecember) continue;
        int moved = day;
        // A payment on Saturday 30 December 2023 is day 364 and moves to 366, past 365, so it
        // comes due in 2024.
        NextBusinessDay(Data, beforeDays, Year - 1, moved);
        if (moved <= lastBefore) continue;
        // The day found above is not reused, because beforeDays has no lines for this year's
        // holidays. The search starts afresh on 2 January with this year's own lines.
        int due = 2;
        NextBusinessDay(Data, working, Year, due);
        appendTokens(working, due, tokens);
    }

    const int lastDay = daysInYear(Year);
    for (const auto &[day, tokens] : linesOf(raw.Payments)) {
        int moved = day;
        NextBusinessDay(Data, working, Year, moved);
        // If one day runs past the end, the days after it are closed too, so later payments would
        // do the same and the loop can stop. Their tokens stay on the nominal day in this file.
        if (moved > lastDay) break; // carried into the next year by its own build
        if (moved == day) continue;
        removeTokens(working, day, tokens);
        appendTokens(working, moved, tokens);
    }
    std::erase_if(working, [](const auto &line) { return line.second.empty(); });
    return saveLines(YearIndexFile(Folder, Year), working) && rawOk;
}

// Weekends follow from the running day number and so count past the year's end too; holidays are
// known only for days with a line in List. After each step the new day is tested in full, since a
// holiday may follow a weekend.
void NextBusinessDay(const CalendarData &Data, const YearIndexLines &List, int Year, int &Day)
{
    const std::int64_t first = firstDayOf(Year);
    // Every step moves forward and days past the year have no line, so this ends; the bound only
    // guards against a damaged list.
    for (int guard = 0; guard < 800; ++guard) {
        const int weekday = isoWeekday(first + Day - 1);
        if (weekday == 6) {
            Day += 2;
            continue;
        }
        if (weekday == 7) {
            Day += 1;
            continue;
        }
        const std::string *line = lineOf(List, Day);
        if (!line) return;
        bool closed = false;
        for (std::string_view token : tokensOf(*line)) {
            if (token.starts_with("ho")) {
                closed = true;
            } else if (const TScheduleItem *item = FindScheduleItem(Data, token); item && item->Kind == KindHoliday) {
                closed = true;
            }
            if (closed) break;
        }
        if (!closed) return;
        Day += 1;
    }
}

YearIndexLines ReadYearIndex(const std::string &File)
{
    YearIndexLines lines;
    QFile file(QString::fromStdString(File));
    if (!file.open(QIODevice::ReadOnly)) return lines;
    const QByteArray bytes = file.readAll();
    for (std::string &line : text::splitLines(text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size()))))) {
        std::string value = line;
        const std::string name = ExtractToken("=", value);
        std::int32_t day = 0;
        // Lines without a whole number in 1..366 as their name are dropped, so a damaged file
        // yields fewer lines, not an error.
        if (ParseWholeNumber(name, day) && day >= 1 && day <= 366) lines.emplace_back(day, value);
    }
    return lines;
}

std::string YearIndexFile(const std::string &Folder, int Year)
{
    return Folder + "/" + std::to_string(Year) + ".tmp";
}

std::string PaymentIndexFile(const std::string &Folder, int Year)
{
    return Folder + "/" + std::to_string(Year) + "p.tmp";
}

// Takes in whatever ends in .tmp directly in Folder, not just year files, so nothing lasting may
// be kept there under that ending.
void DeleteTmpFiles(const std::string &Folder)
{
    QDir dir(QString::fromStdString(Folder));
    const QStringList names =
        dir.entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        dir.remove(name);
}

TScheduleItem *FindScheduleItem(const CalendarData &Data, std::string_view Key)
{
    for (const auto &item : Data.ScheduleList)
        if (item->Key == Key) return item.get();
    return nullptr;
}

std::optional<double> NextAnniversaryTime(const CalendarData &Data, const TScheduleItem &Item,
                                          const std::string &Folder, double Now)
{
    const int minute = Item.UseTime ? dt::minuteOfDay(Item.Start) : 9 * 60;
    if (!Item.IsLunar && Item.RepeatCode == 0)
        return dt::fromDayAndMinute(dt::dayNumber(Item.Start), minute);

    // The search starts today for every kind of entry: a lunar date converted for this year may
    // lie beyond an occurrence still to come (of last lunar year) or not exist at all.
    const std::int64_t today = dt::dayNumber(Now);
    int year = dt::decode(double(today)).year;
    int firstDay = int(today - firstDayOf(year)) + 1;
    // A spanning entry marks the days after its start too; its occurrences are its starts. Payment
    // days are taken from the index, where they stand on the day they are due.
    const bool byOccurrence = Item.SpanDays > 0 && Item.Kind != KindPayment;
    for (int n = 0; n < SearchYears && year <= 9998; ++n, ++year, firstDay = 1) {
        // The last lunar year can still reach into the following solar year, so the search goes
        // one year past LunarLastYear before it stops.
        if (Item.IsLunar && year > LunarLastYear + 1) break;
        std::vector<int> days;
        const std::int64_t first = firstDayOf(year);
        if (byOccurrence) {
            for (const std::int64_t d : OccurrencesInYear(Item, year))
                days.push_back(int(d - first) + 1);
        } else {
            // The year before counts as well, because a December payment may be carried into this
            // one. With no occurrence in either year the index need not be built.
            if (OccurrencesInYear(Item, year).empty() && OccurrencesInYear(Item, year - 1).empty()) continue;
            BuildYearIndex(Data, year, Folder);
            for (const auto &[day, tokens] : ReadYearIndex(YearIndexFile(Folder, year)))
                if (HasToken(tokens, Item.Key.str())) days.push_back(day);
        }
        // Moved payments stand at the end of the file, so without sorting a later day could be
        // returned ahead of an earlier one.
        std::sort(days.begin(), days.end());
        for (const int day : days) {
            if (day < firstDay) continue;
            const double candidate = dt::fromDayAndMinute(first + day - 1, minute);
            // An untimed entry on 11 May is returned while Now is before 09:00 on 10 May; from
            // then on the search goes on to a later occurrence.
            if (dt::addDays(candidate, -1) > Now) return candidate;
        }
    }
    return std::nullopt;
}
