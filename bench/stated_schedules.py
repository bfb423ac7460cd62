"""Reading a stated schedule's cycle: a 30-year monthly note stated as the dates it pays on, on its roll and with
coupons paid off it.

    PYTHONPATH=build/release/python .venv/bin/python bench/stated_schedules.py [--rounds N]

For a note on the 15th and a month-end note flagged end of month, each paid on the US centre's Following roll:
`BondStatic.with_schedule` (the static's checks read the cycle) and `FixedRateBond.from_static` (the bond reads
it again and builds its accrual dates), on the schedule as paid, with one coupon paid two business days late, and
with two (one of them the maturity). Every schedule is read on the cycle and roll that leave the fewest of its
dates unexplained, only cycles with a date within a week of a stated date scored; the goal is at most 1.5x the same
schedule on its roll, and no slower than the build before on and off the roll. Figures are the best of interleaved
rounds, in microseconds per call, with the ratio to the schedule on its roll measured in the same run.
"""

import argparse
import datetime as dt

import zadezozad as zz
from bench_support import interleaved, load

D = dt.date
REPS = 20  # calls per timed run


def paid_schedule(first, maturity, end_of_month, moved=()):
    """The note's nominal dates paid on the US centre's Following roll, the coupons at `moved` (indices) paid two
    business days after that."""
    us = zz.Calendar.center("USNY")
    static = zz.BondStatic("N", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "1M", 100.0, first, maturity)
    nominal = zz.FixedRateBond.from_static(static.with_end_of_month(end_of_month)).schedule()
    paid = [nominal[0]] + [us.adjust(d, "Following") for d in nominal[1:]]
    for i in moved:
        paid[i] = us.advance(paid[i], "2D", "Following")
    return paid


def calls(label, end_of_month, paid):
    base = zz.BondStatic("N", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "1M", 100.0, paid[0], paid[-1])
    base = base.with_end_of_month(end_of_month)
    stated = base.with_schedule(paid)
    zz.FixedRateBond.from_static(stated)  # refused schedules fail here, before they are timed

    def with_schedule():
        for _ in range(REPS):
            base.with_schedule(paid)

    def from_static():
        for _ in range(REPS):
            zz.FixedRateBond.from_static(stated)

    return [(f"{label} with_schedule", with_schedule), (f"{label} from_static", from_static)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    rounds = parser.parse_args().rounds
    notes = {"15th": (D(2026, 1, 15), D(2056, 1, 15), False), "month end": (D(2026, 1, 31), D(2056, 1, 31), True)}
    for name, (first, maturity, eom) in notes.items():
        cases = {"on its roll": (), "one late": (137,), "two late": (137, -1)}
        schedules = {case: paid_schedule(first, maturity, eom, moved) for case, moved in cases.items()}
        timed = [timer for case, paid in schedules.items() for timer in calls(case, eom, paid)]
        best = interleaved(timed, rounds)
        print(f"30-year monthly note on the {name} ({len(schedules['on its roll'])} dates), "
              f"load {load():.1f}: microseconds per call (ratio to on its roll)")
        for door in ("with_schedule", "from_static"):
            on_roll = best[f"on its roll {door}"]
            row = ", ".join(f"{case} {1e3 * best[f'{case} {door}'] / REPS:8.1f} "
                            f"({best[f'{case} {door}'] / on_roll:4.2f}x)" for case in cases)
            print(f"  {door:14s} {row}")


if __name__ == "__main__":
    main()
