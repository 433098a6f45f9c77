#pragma once
// The time zones the Google editors offer: the zone names of the resource "GOOGLE_TIMEZONE"
// (lines "zone=offset"; the offset there is only shown), and the offset of a zone at a given
// moment from the system's time-zone database, summer time included.

#include <string>
#include <vector>

// The zone names in the resource's order; the system's zone ids when the resource is missing.
std::vector<std::string> GoogleTimeZones();

// The names of zones that contain text, compared lower-cased.
std::vector<std::string> SuggestTimeZones(const std::vector<std::string> &zones, const std::string &text);

// The UTC offset ("+09:00", "-04:00") the zone has at the local wall-clock time (a day count) in
// that zone; empty when the system does not know the zone.
std::string ZoneOffsetAt(const std::string &zone, double localTime);
