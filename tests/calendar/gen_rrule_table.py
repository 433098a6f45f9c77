#!/usr/bin/python3
"""Writes recurrence_table.tsv: the dates of 2024 and 2025 of each rule below, as a
recurrence engine of the iCalendar standard (python3-dateutil's rrule) places them.

    apt-get install python3-dateutil
    tests/calendar/gen_rrule_table.py        # rewrites tests/calendar/recurrence_table.tsv

The C++ tests read the file; nothing of the build needs Python.

Columns: name, rule lines (joined by a literal \\n), start (wall-clock time of the event),
time zone, dates of 2024, dates of 2025, description, summary. The description and summary
are the program's Korean texts, written here by hand; only the dates come from the engine.

What the script settles before handing a rule to the engine:
- UNTIL: a date-time with "Z" is turned into the event's wall-clock time in its zone; a bare
  date bounds the series inclusive of that whole day.
- EXDATE values are turned into the event's wall-clock time the same way; a date value
  removes every occurrence on that date.
- Rules the engine refuses or cannot finish (INTERVAL=0, unknown codes, COUNT=0) carry an
  `engine` rule with the meaning the program gives them (INTERVAL below 1 as 1), or `None`
  for "no dates at all".
"""

import os
import re
from datetime import datetime, timedelta

from dateutil import tz
from dateutil.rrule import rrulestr, rruleset

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "recurrence_table.tsv")
KST = "Asia/Seoul"

# name, rule lines, start "yyyy-mm-dd hh:mm", zone, description, summary, engine override
ROWS = [
    # plain frequencies
    ("daily every 10 days", ["RRULE:FREQ=DAILY;INTERVAL=10"], "2024-11-20 10:00", KST,
     "매일, 10일마다", "매일"),
    ("daily every 2 days since 1990", ["RRULE:FREQ=DAILY;INTERVAL=2"], "1990-01-01 09:00", KST,
     "매일, 2일마다", "매일"),
    ("weekly on several days", ["RRULE:FREQ=WEEKLY;BYDAY=TU,TH,SA"], "2024-10-01 08:30", KST,
     "매주, 화요일, 목요일, 토요일", "매주화,목,토"),
    ("weekly every second week across the year end", ["RRULE:FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2"],
     "2024-12-30 10:00", KST, "매주, 월요일, 수요일, 2주마다", "매주월,수"),
    ("weekly plain", ["RRULE:FREQ=WEEKLY"], "2024-12-18 19:00", KST, "매주", "매주"),
    ("monthly on the start's day 31", ["RRULE:FREQ=MONTHLY"], "2024-01-31 12:00", KST, "매월", "매월"),
    ("monthly by day 31", ["RRULE:FREQ=MONTHLY;BYMONTHDAY=31"], "2024-01-01 12:00", KST,
     "매월, 31일", "매월31일"),
    ("monthly by last day", ["RRULE:FREQ=MONTHLY;BYMONTHDAY=-1"], "2024-01-01 12:00", KST,
     "매월, 마지막날", "매월-1일"),
    ("monthly by day 15 and the last", ["RRULE:FREQ=MONTHLY;BYMONTHDAY=15,-1"], "2024-01-01 12:00",
     KST, "매월, 15일, 마지막날", "매월15일,-1일"),
    ("monthly second Tuesday", ["RRULE:FREQ=MONTHLY;BYDAY=2TU"], "2024-01-01 10:00", KST,
     "매월, 두번째화요일", "매월두번째화"),
    ("monthly last Friday", ["RRULE:FREQ=MONTHLY;BYDAY=-1FR"], "2024-01-01 10:00", KST,
     "매월, 마지막금요일", "매월마지막금"),
    ("monthly second Tuesday and last Friday", ["RRULE:FREQ=MONTHLY;BYDAY=2TU,-1FR"],
     "2024-01-01 10:00", KST, "매월, 두번째화요일, 마지막금요일", "매월두번째화,마지막금"),
    ("monthly last weekday", ["RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"],
     "2024-01-01 18:00", KST,
     "매월, 월요일, 화요일, 수요일, 목요일, 금요일중에서 그달의 마지막날", "매월월,화,수,목,금"),
    ("monthly every second month", ["RRULE:FREQ=MONTHLY;INTERVAL=2"], "2024-02-10 10:00", KST,
     "매월, 2개월마다", "매월"),
    ("yearly by the start's date", ["RRULE:FREQ=YEARLY"], "2023-05-05 00:00", KST, "매년", "매년"),
    ("yearly on 29 February", ["RRULE:FREQ=YEARLY"], "2020-02-29 00:00", KST, "매년", "매년"),
    ("yearly by month and day", ["RRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=1"], "2023-01-01 00:00", KST,
     "매년, 3월, 1일", "매년3월1일"),
    ("yearly first Monday of the year", ["RRULE:FREQ=YEARLY;BYDAY=1MO"], "2024-01-01 09:00", KST,
     "매년, 첫번째월요일", "매년첫번째월"),
    # ends
    ("daily count across the year end", ["RRULE:FREQ=DAILY;COUNT=3"], "2024-12-30 10:00", KST,
     "매일, 3회만", "매일"),
    ("weekly count", ["RRULE:FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2;COUNT=10"], "2025-01-06 10:00", KST,
     "매주, 월요일, 수요일, 2주마다, 10회만", "매주월,수"),
    ("daily until midnight UTC ends before the day's 10:00", ["RRULE:FREQ=DAILY;UNTIL=20240315T000000Z"],
     "2024-03-13 10:00", KST, "매일, 2024년 3월 15일까지", "매일"),
    ("daily until 11:00 KST keeps the day's 10:00", ["RRULE:FREQ=DAILY;UNTIL=20240315T020000Z"],
     "2024-03-13 10:00", KST, "매일, 2024년 3월 15일까지", "매일"),
    ("daily until a date, every 3 days", ["RRULE:FREQ=DAILY;INTERVAL=3;UNTIL=20250630"],
     "2025-06-01 00:00", KST, "매일, 3일마다, 2025년 6월 30일까지", "매일"),
    ("weekly until a date includes that day", ["RRULE:FREQ=WEEKLY;UNTIL=20250630"], "2025-06-02 00:00",
     KST, "매주, 2025년 6월 30일까지", "매주"),
    ("until in a zone with summer time", ["RRULE:FREQ=DAILY;UNTIL=20250310T130000Z"],
     "2025-03-07 09:00", "America/New_York", "매일, 2025년 3월 10일까지", "매일"),
    ("until ends before count", ["RRULE:FREQ=DAILY;COUNT=5;UNTIL=20250108T150000Z"], "2025-01-06 10:00",
     KST, "매일, 5회만, 2025년 1월 8일까지", "매일"),
    ("count ends before until", ["RRULE:FREQ=DAILY;COUNT=2;UNTIL=20250108T150000Z"], "2025-01-06 10:00",
     KST, "매일, 2회만, 2025년 1월 8일까지", "매일"),
    # where only the standard's reading places the dates where Google does
    ("set position counted within the start's month",
     ["RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1"], "2025-01-15 10:00", KST,
     "매월, 월요일, 화요일, 수요일, 목요일, 금요일중에서 그달의 첫번째날", "매월월,화,수,목,금"),
    ("set positions first and last", ["RRULE:FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=1,-1"],
     "2024-01-01 10:00", KST, "매월, 월요일, 화요일중에서 그달의 첫번째,마지막날", "매월월,화"),
    ("last Sunday of March", ["RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"], "2023-03-26 10:00", KST,
     "매년, 3월, 마지막일요일", "매년3월마지막일"),
    ("second Sunday of May and November", ["RRULE:FREQ=YEARLY;BYMONTH=5,11;BYDAY=2SU"],
     "2024-01-01 10:00", KST, "매년, 5월, 11월, 두번째일요일", "매년5월,11월두번째일"),
    ("week number with two weekdays", ["RRULE:FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO,TU"], "2024-01-01 10:00",
     KST, "매년, 월요일, 화요일", "매년월,화"),
    ("last week of the year", ["RRULE:FREQ=YEARLY;BYWEEKNO=-1;BYDAY=MO"], "2024-01-01 10:00", KST,
     "매년, 월요일", "매년월"),
    ("last week of the year, every day", ["RRULE:FREQ=YEARLY;BYWEEKNO=-1"], "2024-01-01 10:00", KST,
     "매년", "매년"),
    ("week 1 reaches into the year before", ["RRULE:FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO"],
     "2024-01-01 10:00", KST, "매년, 월요일", "매년월"),
    ("weeks beginning on Sunday", ["RRULE:FREQ=WEEKLY;WKST=SU;INTERVAL=2;BYDAY=SU,MO"],
     "2025-01-05 10:00", KST, "매주, 일요일, 월요일, 2주마다", "매주일,월"),
    ("year day limited by a month it is not in", ["RRULE:FREQ=YEARLY;BYYEARDAY=100;BYMONTH=1"],
     "2024-01-01 10:00", KST, "매년, 1월", "매년1월"),
    ("first and last day of the year", ["RRULE:FREQ=YEARLY;BYYEARDAY=1,-1"], "2024-01-01 10:00", KST,
     "매년", "매년"),
    ("monthly limited to June", ["RRULE:FREQ=MONTHLY;BYMONTH=6"], "2024-01-10 10:00", KST,
     "매월, 6월", "매월6월"),
    ("daily on two weekdays in January", ["RRULE:FREQ=DAILY;BYDAY=MO,FR;BYMONTH=1"], "2024-01-01 10:00",
     KST, "매일, 1월, 월요일, 금요일", "매일월,금1월"),
    ("weekly in January only", ["RRULE:FREQ=WEEKLY;BYMONTH=1"], "2024-01-03 10:00", KST,
     "매주, 1월", "매주1월"),
    ("two weekdays in time order before count", ["RRULE:FREQ=MONTHLY;BYDAY=FR,MO;COUNT=3"],
     "2025-09-01 10:00", KST, "매월, 금요일, 월요일, 3회만", "매월금,월"),
    ("a day named twice counts once", ["RRULE:FREQ=MONTHLY;BYMONTHDAY=1,-31;COUNT=3"],
     "2025-01-01 10:00", KST, "매월, 1일, 마지막에서 31번째날, 3회만", "매월1일,-31일"),
    # deleted occurrences
    ("deleted occurrences stay deleted",
     ["RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=5", "EXDATE;TZID=Asia/Seoul:20250113T100000",
      "EXDATE:20250127T010000Z"], "2025-01-06 10:00", KST, "매주, 월요일, 5회만", "매주월"),
    ("deleted all-day occurrences", ["RRULE:FREQ=DAILY;UNTIL=20250310", "EXDATE;VALUE=DATE:20250305,20250307"],
     "2025-03-03 00:00", KST, "매일, 2025년 3월 10일까지", "매일"),
    # the editor's rules with many dates a year
    ("every Monday to Wednesday of a year", ["RRULE:FREQ=YEARLY;BYDAY=MO,TU,WE"], "2024-01-01 09:00",
     KST, "매년, 월요일, 화요일, 수요일", "매년월,화,수"),
    ("every day of every month of a year",
     ["RRULE:FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;BYMONTHDAY=" +
      ",".join(str(d) for d in range(1, 32))], "2024-01-01 09:00", KST,
     "매년, " + ", ".join("%d월" % m for m in range(1, 13)) + ", " +
     ", ".join("%d일" % d for d in range(1, 32)),
     "매년" + ",".join("%d월" % m for m in range(1, 13)) + ",".join("%d일" % d for d in range(1, 32))),
    # broken input: the program's meaning, quickly
    ("interval 0 is 1", ["RRULE:FREQ=DAILY;INTERVAL=0;COUNT=3"], "2025-02-01 10:00", KST,
     "매일, 1일마다, 3회만", "매일", "RRULE:FREQ=DAILY;COUNT=3"),
    ("negative interval is 1", ["RRULE:FREQ=WEEKLY;INTERVAL=-2;COUNT=2"], "2025-02-03 10:00", KST,
     "매주, 1주마다, 2회만", "매주", "RRULE:FREQ=WEEKLY;COUNT=2"),
    ("count 0 gives nothing", ["RRULE:FREQ=DAILY;COUNT=0"], "2024-01-01 10:00", KST,
     "매일, 0회만", "매일", None),
    ("unknown weekday code gives nothing", ["RRULE:FREQ=MONTHLY;BYDAY=XX"], "2024-01-01 10:00", KST,
     "매월, 요일", "매월", None),
    ("an unknown code beside a known one", ["RRULE:FREQ=WEEKLY;BYDAY=XX,FR;COUNT=2"],
     "2025-01-01 10:00", KST, "매주, 요일, 금요일, 2회만", "매주,금", "RRULE:FREQ=WEEKLY;BYDAY=FR;COUNT=2"),
    ("unknown frequency gives nothing", ["RRULE:FREQ=SOMETIMES;INTERVAL=0"], "2024-01-01 10:00", KST,
     "1마다", "", None),
    ("month 13 gives nothing", ["RRULE:FREQ=YEARLY;BYMONTH=13"], "2024-01-01 10:00", KST,
     "매년, 13월", "매년13월", None),
]


def wall(value, zone, params):
    """The event's wall-clock time of an iCalendar date or date-time value (naive datetime);
    (date, True) for a bare date."""
    if re.fullmatch(r"\d{8}", value):
        return datetime.strptime(value, "%Y%m%d"), True
    if value.endswith("Z"):
        t = datetime.strptime(value[:-1], "%Y%m%dT%H%M%S").replace(tzinfo=tz.UTC)
        return t.astimezone(tz.gettz(zone)).replace(tzinfo=None), False
    t = datetime.strptime(value, "%Y%m%dT%H%M%S")
    src = params.get("TZID")
    if src:
        t = t.replace(tzinfo=tz.gettz(src)).astimezone(tz.gettz(zone)).replace(tzinfo=None)
    return t, False


def engine_set(rule_line, start, zone):
    """The rule line with its UNTIL in the event's wall-clock time."""
    body = rule_line.split(":", 1)[1]
    parts = []
    for part in body.split(";"):
        name, _, value = part.partition("=")
        if name == "UNTIL":
            t, is_date = wall(value, zone, {})
            if is_date:
                t = t + timedelta(days=1) - timedelta(seconds=1)
            value = t.strftime("%Y%m%dT%H%M%S")
        parts.append(name + "=" + value)
    return rrulestr("RRULE:" + ";".join(parts), dtstart=start)


def expand(lines, start, zone, override):
    if override is None:
        return []
    rules = [override] if override != "" else [l for l in lines if l.startswith("RRULE:")]
    rset = rruleset()
    for r in rules:
        rset.rrule(engine_set(r, start, zone))
    gone_days = set()
    for line in lines:
        if not line.startswith("EXDATE"):
            continue
        head, values = line.split(":", 1)
        params = dict(p.split("=", 1) for p in head.split(";")[1:])
        for v in values.split(","):
            t, is_date = wall(v, zone, params)
            if is_date:
                gone_days.add(t.date())
            else:
                rset.exdate(t)
    years = {}
    for y in (2024, 2025):
        got = rset.between(datetime(y, 1, 1), datetime(y, 12, 31, 23, 59, 59), inc=True)
        years[y] = [d for d in got if d.date() not in gone_days]
        for d in years[y]:
            assert d.time() == start.time(), (lines, d)
    return years


def main():
    out = []
    for row in ROWS:
        name, lines, start_text, zone, description, summary = row[:6]
        override = row[6] if len(row) > 6 else ""
        start = datetime.strptime(start_text, "%Y-%m-%d %H:%M")
        years = expand(lines, start, zone, override)
        cols = [name, "\\n".join(lines), start_text, zone]
        for y in (2024, 2025):
            cols.append(",".join(d.strftime("%Y-%m-%d") for d in (years[y] if years else [])))
        cols += [description, summary]
        assert all("\t" not in c for c in cols)
        out.append("\t".join(cols))
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("# written by gen_rrule_table.py: name, rule, start, zone, 2024, 2025, description, summary\n")
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
