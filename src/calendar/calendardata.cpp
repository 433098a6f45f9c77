#include "calendar/calendardata.h"

#include "core/makerfiles.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QByteArray>
#include <QFile>
#include <QString>


namespace {

std::vector<std::string> readFileLines(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return text::splitLines(text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

} // namespace

bool IsValidRepeatCode(std::int32_t code)
{
    if (code == 0 || code == 1) return true;
    if (code >= 11 && code <= 17) return true;
    if (code >= 200 && code <= 231) return true;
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
    Item = TScheduleItem{};
    std::string rest(Line);
    const std::string key = ExtractToken("|", rest);
    if (TrimBlanks(key).empty()) return fail("키가 없습니다");
    Item.Key = key;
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
    Item.Title = std::string(TrimBlanks(ExtractToken("|", rest)));
    Item.Place = std::string(TrimBlanks(ExtractToken("|", rest)));
    Item.Memo = std::string(TrimBlanks(ExtractToken("|", rest)));
    Item.AlarmSms = ExtractToken("|", rest) == "1";
    if (Item.Kind < KindTodo || Item.Kind > KindHoliday) return fail("종류가 0 ~ 4 밖입니다");
    return true;
}

std::string ScheduleItemProblem(const TScheduleItem &Item)
{
    if (!IsValidRepeatCode(Item.RepeatCode)) return "반복 코드를 모릅니다";
    if (Item.IsLunar && dt::decode(Item.Start).day > 30) return "음력에 없는 날입니다";
    return {};
}

void LoadScheduleList(CalendarData &Data, const std::string &Folder)
{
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
    Data.LoadNotes.clear();
    LoadHolidayTable(Data, Install);
    LoadScheduleList(Data, Folder);
}
