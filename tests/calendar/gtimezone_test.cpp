// Time-zone offsets of the Google editors from the system's time-zone database.

#include "calendar/gtimezone.h"

#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <algorithm>

// Checks offset lookup by zone and moment, then the zone list and the suggestions filtered from a
// list by typed text, with fixed dates and names as input.
TEST(GoogleTimeZoneTest, OffsetsFollowTheZoneOnThatDay)
{
    // The result of encode is dereferenced unchecked, so every row needs a valid date and hour.
    const auto at = [](int y, int m, int d, int h) { return *dt::encode({y, m, d, h, 0, 0, 0}); };
    const struct {
        const char *zone;
        double when;
        const char *offset;
    } cases[] = {
        {"Asia/Seoul", at(2027, 7, 1, 10), "+09:00"},
        {"America/New_York", at(2027, 3, 13, 10), "-05:00"}, // the day before summer time
        {"America/New_York", at(2027, 3, 15, 10), "-04:00"},
        {"Europe/London", at(2027, 1, 10, 10), "+00:00"},
        {"Europe/London", at(2027, 7, 10, 10), "+01:00"},
        {"Asia/Kolkata", at(2027, 7, 10, 10), "+05:30"},
        {"Mars/Olympus", at(2027, 7, 10, 10), ""},
        {"", at(2027, 7, 10, 10), ""},
    };
    // An unknown or empty zone name must give an empty string, which stays distinct from London's
    // winter "+00:00".
    for (const auto &k : cases) EXPECT_EQ(ZoneOffsetAt(k.zone, k.when), k.offset) << k.zone;
}

TEST(GoogleTimeZoneTest, ZonesAndSuggestions)
{
    const std::vector<std::string> zones = GoogleTimeZones();
    EXPECT_NE(std::find(zones.begin(), zones.end(), "Asia/Seoul"), zones.end());
    for (const std::string &z : zones) EXPECT_EQ(z.find('='), std::string::npos) << z;
    // "NEW" finds "New" in mid-name, so matching ignores case and isn't tied to the start.
    EXPECT_EQ(SuggestTimeZones({"Asia/Seoul", "America/New_York", "Europe/London"}, "NEW"),
              std::vector<std::string>{"America/New_York"});
    EXPECT_EQ(SuggestTimeZones({"Asia/Seoul", "America/New_York"}, "a").size(), 2u);
    // Text that matches nothing yields an empty list, not the full one.
    EXPECT_TRUE(SuggestTimeZones({"Asia/Seoul"}, "tokyo").empty());
}
