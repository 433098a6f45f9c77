/*
 * Supplies time-zone names to choose from and turns a zone plus a local time into a UTC offset
 * text. The names come from a text resource, with Qt's own zone ids as the fallback, and a typed
 * fragment narrows them by substring. The offset is worked out from Qt's zone rules and not read
 * from the resource, so it follows summer time.
 */
#include "calendar/gtimezone.h"

#include "platform/datetime.h"
#include "platform/resources.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

std::vector<std::string> GoogleTimeZones()
{
    std::vector<std::string> zones;
    std::string text;
    if (resources::loadText("GOOGLE_TIMEZONE", text)) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            // For "\r\n" the scan stops at both characters; the empty line between them yields no
            // name.
            pos = end + 1;
            const std::string name = line.substr(0, line.find('='));
            if (!name.empty()) zones.push_back(name);
        }
    }
    if (zones.empty())
        for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) zones.push_back(id.toStdString());
    return zones;
}

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

std::vector<std::string> SuggestTimeZones(const std::vector<std::string> &zones, const std::string &text)
{
    std::vector<std::string> found;
    // An empty text is found at position 0 of every name, so the whole list comes back.
    const std::string key = lower(text);
    for (const std::string &z : zones)
        if (lower(z).find(key) != std::string::npos) found.push_back(z);
    return found;
}

std::string ZoneOffsetAt(const std::string &zone, double localTime)
{
    const QTimeZone tz(QByteArray::fromStdString(zone));
    if (zone.empty() || !tz.isValid()) return {};
    const dt::Civil c = dt::decode(localTime);
    const QDateTime at(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second), tz);
    const int seconds = tz.offsetFromUtc(at);
    // The sign is taken from seconds alone: -12600 gives 210 minutes and "-03:30".
    const int minutes = std::abs(seconds) / 60;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return buf;
}
