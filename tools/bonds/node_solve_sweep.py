"""Nelson-Siegel and Svensson fits of desk universes, clean and with one or two mistyped prices (x10, /10, 1e6, 0.01,
another bond's price, a yield typed as a price), and the eighteen Treasuries with the 2028 note's price typed as
its yield. Run it under two builds and compare: every fit's objective, parameters or refusal, and its CPU time.

    <venv>/bin/python tools/bonds/node_solve_sweep.py run OUT.json [--seeds 10] [--processes 3]
    .venv/bin/python tools/bonds/node_solve_sweep.py compare BEFORE.json AFTER.json

`compare` lists every fit whose objective or refusal moved (before, after), counts the fits above the earlier build
beyond round-off, and gives the Svensson fits' CPU time side by side.
"""

import argparse
import datetime as dt
import importlib.util
import json
import multiprocessing
import pathlib
import random
import time

_SPEC = importlib.util.spec_from_file_location("fitted_curve_reference",
                                               pathlib.Path(__file__).resolve().parent / "fitted_curve_reference.py")
reference = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(reference)

JUNE = dt.date(2026, 6, 10)
# Eighteen Treasuries, the 2028 note's price typed as its yield (4.0): (coupon, issue, maturity, clean).
UST18 = [(0.04375, "2021-06-28", "2028-06-28", 4.0), (0.045, "2026-04-15", "2029-04-15", 100.5034),
         (0.04875, "2021-06-28", "2031-06-28", 101.88), (0.045, "2005-11-28", "2035-11-28", 99.7341),
         (0.045, "2018-06-01", "2038-06-01", 99.6385), (0.045, "2019-07-15", "2039-07-15", 99.599),
         (0.045, "2022-11-15", "2042-11-15", 99.4833), (0.0475, "2004-01-01", "2044-01-01", 102.4735),
         (0.045, "2004-09-01", "2044-09-01", 99.4789), (0.0475, "2014-10-28", "2044-10-28", 102.5291),
         (0.0475, "2006-08-01", "2046-08-01", 102.6912), (0.05, "2018-03-28", "2048-03-28", 106.2572),
         (0.045, "1998-08-28", "2048-08-28", 99.3732), (0.05, "2011-07-28", "2051-07-28", 106.7747),
         (0.0475, "2004-11-01", "2054-11-01", 103.2366), (0.0475, "2014-12-28", "2054-12-28", 103.2355),
         (0.05, "2005-02-01", "2055-02-01", 107.2233), (0.045, "2006-04-28", "2056-04-28", 99.2803)]
EDITS = ("x10", "/10", "1e6", "0.01", "another bond's price", "yield as price")


def mistyped(listing, market, settled, count, rng):
    """The listing with `count` prices mistyped, each by an edit drawn in turn; the edits' description."""
    import zadezozad as zz
    listing = list(listing)
    what = []
    for k in rng.sample(range(len(listing)), count):
        edit = rng.choice(EDITS)
        c, i, m, p = listing[k]
        if edit == "x10":
            p = p * 10
        elif edit == "/10":
            p = p / 10
        elif edit == "1e6":
            p = 1e6
        elif edit == "0.01":
            p = 0.01
        elif edit == "another bond's price":
            p = listing[rng.choice([j for j in range(len(listing)) if j != k])][3]
        else:
            pairs, _ = reference.listed(reference.REF, market, [listing[k]], settled)
            bond = zz.FixedRateBond.from_static(pairs[0][0])
            settle = bond.settlement_date(reference.REF)
            p = round(100 * bond.street_yield(p + bond.accrued_amount(settle), settle), 4)
        listing[k] = (c, i, m, p)
        what.append(f"bond {k} {edit}")
    return listing, ", ".join(what)


def universes(seeds):
    """(label, market, listing, settled, reference date) of every universe the sweep fits."""
    out = [("UST18 yield as price", "UST", UST18, True, JUNE)]
    for seed in range(seeds):
        for market in ("UST", "JGB", "Bund"):
            listing, settled, label = reference.desk_universe(market, seed)
            rng = random.Random(f"mistyped {market} {seed}")
            out.append((label + " clean", market, listing, settled, reference.REF))
            for count in (1, 2):
                edited, what = mistyped(listing, market, settled, count, rng)
                out.append((f"{label} {what}", market, edited, settled, reference.REF))
    return out


def fit(job):
    import zadezozad as zz
    label, market, listing, settled, ref = job
    pairs, _ = reference.listed(ref, market, listing, settled)
    rows_out = []
    for form in ("nelson_siegel", "svensson"):
        start = time.process_time()
        try:
            curve, rows = zz.fit_bond_curve(ref, pairs, form, "InverseDuration")
        except zz.KorvaneError as refusal:
            rows_out.append(dict(label=label, form=form, refusal=str(refusal), seconds=time.process_time() - start))
            continue
        seconds = time.process_time() - start
        objective = sum((r[1] * (r[3] - r[2])) ** 2 for r in rows)
        rows_out.append(dict(label=label, form=form, objective=objective, parameters=curve.parameters,
                             seconds=seconds))
    return rows_out


def run(args):
    jobs = universes(args.seeds)
    with multiprocessing.Pool(args.processes) as pool:
        results = [row for rows in pool.map(fit, jobs, chunksize=1) for row in rows]
    pathlib.Path(args.out).write_text(json.dumps(results, indent=1))
    print(f"{len(results)} fits of {len(jobs)} universes written to {args.out}")


def compare(args):
    before = {(r["label"], r["form"]): r for r in json.loads(pathlib.Path(args.before).read_text())}
    after = {(r["label"], r["form"]): r for r in json.loads(pathlib.Path(args.after).read_text())}
    moved, above = [], []
    for key, b in before.items():
        a = after[key]
        if ("objective" in a) != ("objective" in b):
            moved.append((key, b.get("objective", b.get("refusal")), a.get("objective", a.get("refusal"))))
            above.append(key)
            continue
        if "refusal" in a:
            if a["refusal"] != b["refusal"]:
                moved.append((key, b["refusal"], a["refusal"]))
            continue
        if a["objective"] != b["objective"] or a["parameters"] != b["parameters"]:
            moved.append((key, b["objective"], a["objective"]))
            if a["objective"] > b["objective"] * (1 + 1e-12):
                above.append(key)
    for (label, form), old, new in moved:
        print(f"moved: {label} | {form} | {old!r} -> {new!r}")
    refused = sum("refusal" in r for r in after.values())
    print(f"fits {len(after)} (refused {refused}); moved {len(moved)}; above the earlier build {len(above)}")
    for form in ("nelson_siegel", "svensson"):
        b = sum(r["seconds"] for (_, f), r in before.items() if f == form)
        a = sum(r["seconds"] for (_, f), r in after.items() if f == form)
        print(f"{form}: CPU s before {b:.2f}, after {a:.2f} ({a / b:.3f}x)")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("out")
    r.add_argument("--seeds", type=int, default=10)
    r.add_argument("--processes", type=int, default=3)
    c = sub.add_parser("compare")
    c.add_argument("before")
    c.add_argument("after")
    args = parser.parse_args()
    run(args) if args.command == "run" else compare(args)


if __name__ == "__main__":
    main()
