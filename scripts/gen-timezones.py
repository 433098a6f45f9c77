#!/usr/bin/env python3
"""Writes the time-zone list of the calendar editors: one line "Zone/Name=+hh:mm" per zone.

The zones are the named zones of the system's time-zone tables (zone.tab and zone1970.tab)
plus UTC, in name order; the offset is the zone's standard offset from UTC (the smaller of
its offsets in mid-January and mid-July of a fixed year, so that summer time is left out
in both hemispheres and the list does not depend on the day it is made).
"""
import datetime
import sys
import zoneinfo

REFERENCE_YEAR = 2025
TABLES = ("/usr/share/zoneinfo/zone.tab", "/usr/share/zoneinfo/zone1970.tab")


def zone_names():
    names = {"UTC"}
    for table in TABLES:
        with open(table, encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                names.add(line.split("\t")[2].strip())
    return sorted(names)


def standard_offset(name):
    zone = zoneinfo.ZoneInfo(name)
    offsets = []
    for month in (1, 7):
        moment = datetime.datetime(REFERENCE_YEAR, month, 15, 12, tzinfo=datetime.timezone.utc)
        offsets.append(moment.astimezone(zone).utcoffset())
    return min(offsets)


def text_of(offset):
    minutes = int(offset.total_seconds()) // 60
    sign = "+" if minutes >= 0 else "-"
    minutes = abs(minutes)
    return "%s%02d:%02d" % (sign, minutes // 60, minutes % 60)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen-timezones.py OUT")
    with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as out:
        for name in zone_names():
            out.write("%s=%s\n" % (name, text_of(standard_offset(name))))


if __name__ == "__main__":
    main()
