#!/usr/bin/env python3
"""Generate the built-in holiday table of the calendar library.

The holiday dates of the 41 business centres and 13 market calendars are taken
from the calendars of the QuantLib Python package, queried at generation time
only: the script writes the dates, nothing else, into
``library/statics/calendars/holiday_data.cpp`` as a compact byte array, and
the library never imports or links QuantLib.

Run it by hand when the data must change:

    pip install QuantLib==1.42.1
    python tools/holidays/generate.py            # rewrite the data file
    python tools/holidays/generate.py --check    # compare with the committed file

It prints, for every row, the number of holiday dates it found next to the
number the table was designed with, and explains every row that differs.

Encoding. Each row is the ascending list of its holiday dates between
2000-01-01 and 2100-12-31 that are not weekend days of the row. A row is
stored as the gaps in days between consecutive dates, the first gap counted
from 2000-01-01, each gap as an unsigned LEB128 varint (seven bits a byte,
low bits first, high bit set on every byte but the last). Almost every gap is
below 128 days, so the 50,102 dates take about 52 KB.
"""

from __future__ import annotations

import argparse
import datetime as dt
import pathlib
import sys

# The QuantLib release whose rules the designed counts were taken from. Other
# releases follow later changes of the rules (new holidays, a market moving its
# weekend) and are reported row by row.
PINNED_QUANTLIB = "1.42.1"

HORIZON_START = dt.date(2000, 1, 1)
HORIZON_END = dt.date(2100, 12, 31)

REPO = pathlib.Path(__file__).resolve().parents[2]
OUTPUT = REPO / "library" / "statics" / "calendars" / "holiday_data.cpp"

# (canonical code, designed count, QuantLib calendar as "Class" or "Class.Market")
ROWS = [
    ("EUTA", 491, "TARGET"),
    ("GBLO", 814, "UnitedKingdom.Settlement"),
    ("USNY", 1089, "UnitedStates.Settlement"),
    ("DEFR", 937, "Germany.Settlement"),
    ("JPTO", 1649, "Japan"),
    ("CHZU", 835, "Switzerland"),
    ("AUSY", 980, "Australia.Settlement"),
    ("CATO", 1183, "Canada.Settlement"),
    ("FRPA", 822, "France.Settlement"),
    ("SGSI", 514, "Singapore"),
    ("HKHK", 840, "HongKong"),
    ("KRSE", 1079, "SouthKorea.Settlement"),
    ("BRBD", 1033, "Brazil.Settlement"),
    ("BRSP", 1250, "Brazil.Exchange"),
    ("CNSH", 528, "China.SSE"),
    ("MXMC", 941, "Mexico"),
    ("INMU", 696, "India"),
    ("NZAU", 1133, "NewZealand"),
    ("ZAJO", 1059, "SouthAfrica"),
    ("SEST", 982, "Sweden"),
    ("NOOS", 930, "Norway"),
    ("DKCO", 1051, "Denmark"),
    ("CZPR", 981, "CzechRepublic"),
    ("HUBU", 863, "Hungary"),
    ("PLWA", 843, "Poland.Settlement"),
    ("THBA", 1475, "Thailand"),
    ("ARBA", 997, "Argentina"),
    ("ATVI", 1051, "Austria"),
    ("BWGA", 1008, "Botswana"),
    ("CLSA", 1218, "Chile"),
    ("FIHE", 908, "Finland"),
    ("ISRE", 1059, "Iceland"),
    ("IDJA", 537, "Indonesia"),
    ("ILTA", 679, "Israel"),
    ("ITMI", 819, "Italy"),
    ("ROBU", 906, "Romania"),
    ("SARI", 978, "SaudiArabia"),
    ("SKBR", 1148, "Slovakia"),
    ("TWTA", 533, "Taiwan"),
    ("TRIS", 658, "Turkey"),
    ("UAKI", 959, "Ukraine"),
    ("USNY.NYSE", 983, "UnitedStates.NYSE"),
    ("USNY.SOFR", 1164, "UnitedStates.SOFR"),
    ("USNY.FED", 1019, "UnitedStates.FederalReserve"),
    ("USNY.GOVBOND", 1142, "UnitedStates.GovernmentBond"),
    ("USNY.NERC", 562, "UnitedStates.NERC"),
    ("USNY.LIBOR", 1063, "UnitedStates.LiborImpact"),
    ("GBLO.LME", 814, "UnitedKingdom.Metals"),
    ("DEFR.XETRA", 563, "Germany.Xetra"),
    ("DEFR.EUREX", 636, "Germany.Eurex"),
    ("CATO.TSX", 1002, "Canada.TSX"),
    ("KRSE.KRX", 1182, "SouthKorea.KRX"),
    ("PLWA.WSE", 989, "Poland.WSE"),
    ("CNSH.IB", 527, "China.IB"),
]

# The weekends the table was designed with (Monday = 0). A release of QuantLib
# that answers differently for a row is reported, and the designed weekend is
# kept: the library's tests pin it.
FRIDAY_SATURDAY = (4, 5)
SATURDAY_SUNDAY = (5, 6)
DESIGNED_WEEKEND = {"ILTA": FRIDAY_SATURDAY, "SARI": FRIDAY_SATURDAY}


def designed_weekend(code: str) -> tuple[int, ...]:
    return DESIGNED_WEEKEND.get(code, SATURDAY_SUNDAY)


def quantlib_calendar(ql, spec: str):
    cls, _, market = spec.partition(".")
    ctor = getattr(ql, cls)
    return ctor(getattr(ctor, market)) if market else ctor()


def quantlib_weekend(ql, cal) -> tuple[int, ...]:
    # QuantLib numbers Sunday 1 to Saturday 7.
    ql_days = [ql.Monday, ql.Tuesday, ql.Wednesday, ql.Thursday, ql.Friday, ql.Saturday, ql.Sunday]
    return tuple(i for i, w in enumerate(ql_days) if cal.isWeekend(w))


def row_dates(ql, cal, weekend: tuple[int, ...]) -> tuple[list[dt.date], list[dt.date]]:
    """Closed days of the horizon that are not weekend days of the row, and the
    weekend days of the row that QuantLib opens (the table cannot open them)."""
    closed, opened = [], []
    day = HORIZON_START
    one = dt.timedelta(days=1)
    while day <= HORIZON_END:
        open_ = cal.isBusinessDay(ql.Date(day.day, day.month, day.year))
        if day.weekday() not in weekend:
            if not open_:
                closed.append(day)
        elif open_:
            opened.append(day)
        day += one
    return closed, opened


def encode(dates: list[dt.date]) -> bytes:
    out = bytearray()
    prev = HORIZON_START
    for d in dates:
        gap = (d - prev).days
        assert gap >= 0 and (gap > 0 or prev == HORIZON_START), "dates ascend without repeats"
        while True:
            byte = gap & 0x7F
            gap >>= 7
            if gap:
                out.append(byte | 0x80)
            else:
                out.append(byte)
                break
        prev = d
    return bytes(out)


def decode(data: bytes, count: int) -> list[dt.date]:
    dates, pos, prev = [], 0, HORIZON_START
    for _ in range(count):
        gap, shift = 0, 0
        while True:
            byte = data[pos]
            pos += 1
            gap |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                break
        prev = prev + dt.timedelta(days=gap)
        dates.append(prev)
    return dates


def mask_bits(weekend: tuple[int, ...]) -> int:
    return sum(1 << d for d in weekend)


def render(rows: list[tuple[str, tuple[int, ...], list[dt.date]]], source: str) -> str:
    blob = bytearray()
    table = []
    for code, weekend, dates in rows:
        table.append((code, mask_bits(weekend), len(dates), len(blob)))
        blob += encode(dates)
    lines = [
        f"// Generated by tools/holidays/generate.py from {source}; do not edit by hand.",
        "// Holiday dates of the built-in calendars, 2000-01-01 to 2100-12-31, as",
        "// LEB128 gaps in days (see the script for the encoding).",
        "",
        '#include "statics/calendars/holiday_table.hpp"',
        "",
        "namespace zadezozad::calendars::jurisdictions {",
        "namespace {",
        "",
        f"constexpr std::uint8_t kGaps[{len(blob)}] = {{",
    ]
    per_line = 32
    for i in range(0, len(blob), per_line):
        lines.append(",".join(str(b) for b in blob[i : i + per_line]) + ",")
    lines += [
        "};",
        "",
        "}  // namespace",
        "",
        "const std::array<HolidayRow, kRowCount> kHolidayRows = {{",
    ]
    for code, mask, count, offset in table:
        lines.append(f'    {{"{code}", 0b{mask:07b}, {count}, {offset}}},')
    lines += [
        "}};",
        "",
        "std::span<const std::uint8_t> holiday_gaps() { return kGaps; }",
        "",
        "}  // namespace zadezozad::calendars::jurisdictions",
        "",
    ]
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the committed file, write nothing")
    parser.add_argument("--output", type=pathlib.Path, default=OUTPUT)
    args = parser.parse_args()

    try:
        import QuantLib as ql
    except ImportError:
        print("QuantLib is needed at generation time: pip install QuantLib==" + PINNED_QUANTLIB, file=sys.stderr)
        return 2

    version = ql.__version__
    if version != PINNED_QUANTLIB:
        print(f"note: QuantLib {version} installed; the designed counts are those of {PINNED_QUANTLIB}")

    rows = []
    differing = []
    notes = []
    print(f"{'row':>3} {'code':<13} {'designed':>8} {'generated':>9}  first       last")
    for i, (code, designed, spec) in enumerate(ROWS, start=1):
        cal = quantlib_calendar(ql, spec)
        weekend = designed_weekend(code)
        ql_weekend = quantlib_weekend(ql, cal)
        dates, opened = row_dates(ql, cal, weekend)
        rows.append((code, weekend, dates))
        first = dates[0].isoformat() if dates else "-"
        last = dates[-1].isoformat() if dates else "-"
        mark = "" if len(dates) == designed else f"  DIFFERS by {len(dates) - designed:+d}"
        print(f"{i:>3} {code:<13} {designed:>8} {len(dates):>9}  {first:<11} {last}{mark}")
        reasons = []
        if len(dates) != designed:
            reasons.append(
                f"QuantLib {version} ({spec}) closes {len(dates)} non-weekend days where the design has "
                f"{designed}: its holiday rules for this row changed after {PINNED_QUANTLIB}"
                if version != PINNED_QUANTLIB
                else f"QuantLib {spec} closes {len(dates)} non-weekend days where the design has {designed}"
            )
        if ql_weekend != weekend:
            names = "Mon Tue Wed Thu Fri Sat Sun".split()
            reasons.append(
                f"QuantLib's weekend is {'/'.join(names[d] for d in ql_weekend)}, the designed weekend "
                f"{'/'.join(names[d] for d in weekend)} is kept (QuantLib's other weekend days are stored as holidays)"
            )
        if opened:
            notes.append(
                f"{code}: QuantLib opens {len(opened)} days of the row's weekend, {opened[0]} to {opened[-1]}; "
                "a row's weekend is a fixed mask, so the table keeps them closed"
            )
        if reasons:
            differing.append((code, reasons))

    total = sum(len(d) for _, _, d in rows)
    designed_total = sum(r[1] for r in ROWS)
    print(f"    {'total':<13} {designed_total:>8} {total:>9}")
    if differing:
        print(f"\n{len(differing)} row(s) differ from the design:")
        for code, reasons in differing:
            for reason in reasons:
                print(f"  {code}: {reason}")
    else:
        print("\nall 54 rows have their designed counts and weekends")
    if notes:
        print("\nbusiness days where the table and QuantLib part (by design):")
        for note in notes:
            print(f"  {note}")

    for code, weekend, dates in rows:
        assert all(HORIZON_START <= d <= HORIZON_END for d in dates)
        assert all(d.weekday() not in weekend for d in dates)
        assert decode(encode(dates), len(dates)) == dates

    text = render(rows, f"QuantLib {version}")
    if args.check:
        current = args.output.read_text() if args.output.exists() else ""
        if current != text:
            print(f"\n{args.output} is not what this generator writes", file=sys.stderr)
            return 1
        print(f"\n{args.output} is up to date")
        return 0
    args.output.write_text(text)
    print(f"\nwrote {args.output} ({len(text)} characters, {sum(len(encode(d)) for _, _, d in rows)} data bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
