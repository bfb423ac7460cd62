"""Step front ends with and without their turns: what the turns' quotes cost a calibration.

Run against a build:

    PYTHONPATH=build/dev/python .venv/bin/python bench/turn_front_ends.py

Each front end is a central bank's meeting-OIS windows (six meetings) and OIS pillars at 1Y, 2Y and 5Y,
calibrated with `calibrate_curves` from its rows; beside it the same recipe with funding turns appended:
USD with the year-end turn, GBP with the quarter-end turns of the next year, EUR with the quarter-end turns
through 2Y, USD with the quarter-end turns through 2Y. The ratio is the CPU time with turns over the time
without (one thread: the solve is one call, and process CPU time is what the figures count, so other work on a
shared machine does not stretch them). The two are timed in interleaved rounds, each figure the least of
fifteen, so that a change of the machine's load falls on both alike. A turn adds a quote priced by one
forward, solved jointly with the level pillar closing its segment; a front end with turns should cost about its
extra quotes, within 1.3x.
"""

import datetime as dt
import time
import warnings

import zadezozad as zz
from bench_support import interleaved, load

REF = dt.date(2026, 3, 16)
FRONT = {"USD": ("USD-SOFR-MeetingOIS", "USD-SOFR-OIS", "FED", "USD-SOFR", 0.043),
         "GBP": ("GBP-SONIA-MeetingOIS", "GBP-SONIA-OIS", "BOE", "GBP-SONIA", 0.039),
         "EUR": ("EUR-ESTR-MeetingOIS", "EUR-ESTR-OIS", "ECB", "EUR-ESTR", 0.021)}
CASES = [("USD", "YearEnd", "1Y"), ("GBP", "QuarterEnd", "1Y"), ("EUR", "QuarterEnd", "2Y"), ("USD", "QuarterEnd", "2Y")]


def front_end(ccy, turns):
    meeting, ois, bank, index, level = FRONT[ccy]
    recipe = zz.CurveRecipe(ccy).discount(meeting, list(range(1, 7)), as_of=REF)
    if turns:
        recipe = recipe.turns(turns[0], turns[1], as_of=REF)
    recipe = recipe.discount(ois, ["1Y", "2Y", "5Y"]).self_discounting(index)
    meetings = [d for d, _ in zz.meeting_schedule(bank) if d > REF][:6]
    rows = ([("MeetingOis", meeting, m.isoformat(), level - 0.0008 * n) for n, m in enumerate(meetings)]
            + [("Turn", "", p.locator, level + 0.004) for p in recipe.discount_pillars if p.kind == "Turn"]
            + [("OIS", ois, t, level + dq) for t, dq in (("1Y", -0.0030), ("2Y", -0.0050), ("5Y", -0.0056))])
    book = zz.CurveRecipes.with_defaults()
    book.insert(ccy, recipe)
    return lambda: zz.calibrate_curves(ccy, REF, rows, recipes=book)


def main():
    warnings.simplefilter("ignore")
    print(f"load average {load():.2f}")
    for ccy, spec, through in CASES:
        plain = front_end(ccy, None)
        turned = front_end(ccy, (spec, through))
        for call in (plain, turned):
            for _ in range(20):
                call()
        figures = interleaved([("without", lambda: [plain() for _ in range(50)]),
                               ("with", lambda: [turned() for _ in range(50)])], rounds=15, clock=time.process_time)
        without, with_turns = figures["without"] / 50, figures["with"] / 50
        print(f"{ccy} {spec} through {through}: {without * 1e3:8.1f} us without turns, {with_turns * 1e3:8.1f} us "
              f"with them, ratio {with_turns / without:.2f}")


if __name__ == "__main__":
    main()
