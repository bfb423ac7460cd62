"""Random calibration lists on every scheme and door, each returned curve read by the independent optimum check.

    .venv/bin/python tools/calibration/optimum_check_sweep.py [--seed N] [--count N] [--show N]
    .venv/bin/python tools/calibration/optimum_check_sweep.py --cases [--sets N]

Each list holds OIS on SOFR, ESTR or SONIA at two to seven tenors with up to two each of deposits, FRAs and futures,
on one of LogLinear, LinearZero, ForwardFlat, ConvexMonotone, LogCubic and NaturalCubic; weights within 0 to 11
decades (unit weights in a third of the lists, so the doors without weights take them too); a smoothing drawn from the
quarter decades 1e-4, 10^-4.25, ... down to 5e-324 (none in one list in seven); pillars at the quotes' own dates with,
at random, one inserted inside, one past the last quote, and one between a swap's end and its payment date; in a
quarter of the lists a sloped base under a spread layer; in a fifth of them every quote at one level (quotes that
agree); one list in twelve OIS alone, exact, as a recipe takes it. Every door that takes the list fits it
(calibrate_curve, CurveCalibrator.calibrate and calibrate_lm, the same with_base, calibrate_spread_curve, and a
recipe through calibrate_curves); each returned curve is checked by
tests/python/optimum_check.py (its verdicts: optimality, unplaceable, structural, unfixed at the point, model).
Prints, per scheme and door, how many lists were fitted at their optimum, fitted with each fault, refused with a
reason and refused "did not converge" (the check reads returned curves only, so it cannot say whether such a list's
optimum exists), the largest Gauss-Newton move of each fit by decade and verdict, then the faulty lists, smallest
first, written out to rerun.

--cases runs the fixed lists instead: three SOFR helpers over every quarter decade from 1e-4 to 5e-324 (DF at
2027-03-22 against 0.9944574042573), `--sets` random quote sets of those instruments from 1e-6 to 1e-14 against each
set's fit at 1e-6, the ForwardFlat pair, the sloped-base layer on every door, the ESTR list on the cubic schemes,
sweep_list(7, 9, 0, 0) over every quarter decade from 1e-9 to 5e-324, quote_jacobian_sweep.py's lists at 7 to 9
decades on seeds 7 and 8 at smoothings from 1e-8 down and unsmoothed, the sixty quotes with the 7Y dropped or light,
and the heavy weights.

Needs mpmath in the environment (a test dependency)."""
import argparse
import collections
import datetime as dt
import math
import pathlib
import random
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
import zadezozad as zz  # noqa: E402
import optimum_check as oc  # noqa: E402
from quote_jacobian_reference import sweep_list  # noqa: E402

V = dt.date(2026, 3, 16)
TENORS = ("1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y")
CODES = ("USD-SOFR-OIS", "EUR-ESTR-OIS", "GBP-SONIA-OIS")


def quarter_decades(top, bottom=5e-324):
    """10^-k/4 from `top` down, ending on `bottom`."""
    k0 = round(-4 * math.log10(top))
    out = []
    k = k0
    while 10.0 ** (-k / 4) > bottom * 10 ** 0.25:
        out.append(10.0 ** (-k / 4))
        k += 1
    return out + [bottom]


SMOOTHINGS = quarter_decades(1e-4)


def random_list(rng):
    code = rng.choice(CODES)
    tenors = sorted(rng.sample(TENORS, rng.randint(2, 7)), key=TENORS.index)
    level = rng.uniform(-0.005, 0.05)
    agree = rng.random() < 0.2
    quote = lambda: level if agree else level + rng.uniform(-0.004, 0.004)  # noqa: E731
    spec = [("ois", code, t, quote()) for t in tenors]
    if rng.random() < 1 / 12:
        # A recipe's list: OIS alone at their own pillars, unweighted and unsmoothed (exact on every door).
        return oc.CurveList(V, spec, interp=rng.choice(oc.SCHEMES))
    for t in rng.sample(("1M", "3M", "6M", "1Y"), rng.randint(0, 2)):
        spec.append(("deposit", t, rng.choice(sorted(oc.YEAR_DAYS)), quote()))
    for _ in range(rng.randint(0, 2)):
        start = V + dt.timedelta(days=rng.randint(20, 300))
        spec.append(("fra", start, start + dt.timedelta(days=rng.choice((91, 182))), quote(),
                     rng.choice(sorted(oc.YEAR_DAYS))))
    for _ in range(rng.randint(0, 2)):
        start = V + dt.timedelta(days=rng.randint(20, 500))
        spec.append(("future", start, start + dt.timedelta(days=91), 100.0 - 100.0 * quote()))
    listing = oc.CurveList(V, spec, interp=rng.choice(oc.SCHEMES))
    if rng.random() > 1 / 3:
        decades = rng.uniform(0, 11)
        w = [10.0 ** -rng.uniform(0, decades) for _ in spec]
        w[rng.randrange(len(w))] = 1.0
        w[rng.randrange(len(w))] = 10.0 ** -decades
        listing.weights = w
    listing.smoothing = None if rng.random() < 1 / 7 else rng.choice(SMOOTHINGS)
    own = [d for d, _ in oc.fit("calibrate_curve", oc.CurveList(V, spec[:len(tenors)])).pillars()[1:]]
    pillars = set(own)
    if rng.random() < 0.4:
        k = rng.randrange(len(own))
        lo = own[k - 1] if k else V
        if (own[k] - lo).days > 2:
            pillars.add(lo + dt.timedelta(days=(own[k] - lo).days // 2))
    if rng.random() < 0.3:
        pillars.add(own[-1] + dt.timedelta(days=rng.randint(30, 2500)))
    if rng.random() < 0.3:
        # between an OIS's end and its payment date
        objective = oc.Objective(oc.CurveList(V, spec[:len(tenors)]), own)
        ends = [(e, p) for row in objective.rows if row[0] == "ois" for _, e, p in row[2] if (p - e).days >= 2]
        if ends:
            e, _ = rng.choice(ends)
            pillars.add(e + dt.timedelta(days=1))
    if pillars != set(own) or rng.random() < 0.5:
        listing.pillars = sorted(pillars)
    if rng.random() < 0.25:
        nodes = sorted(rng.sample(range(200, 40 * 365), rng.randint(1, 3)))
        z0, slope = rng.uniform(0.0, 0.05), rng.uniform(-0.002, 0.002)
        listing.base = zz.DiscountCurve.from_discount_factors(
            V, [(V + dt.timedelta(days=n), math.exp(-(z0 + slope * n / 365) * n / 365)) for n in nodes])
    return listing


def verdict_of(door, listing, full=False):
    """("fitted", None) | ("fitted", fault) | ("refused", text), and the verdict itself when `full`."""
    try:
        curve = oc.fit(door, listing)
    except zz.KorvaneError as e:
        return ("refused", str(e), None) if full else ("refused", str(e))
    verdict = oc.check(listing, curve)
    return ("fitted", verdict.fault, verdict) if full else ("fitted", verdict.fault)


def written(listing):
    base = None if listing.base is None else listing.base.pillars()[1:]
    return (f"CurveList({listing.reference!r}, {listing.spec!r}, weights={listing.weights!r}, "
            f"smoothing={listing.smoothing!r}, interp={listing.interp!r}, pillars={listing.pillars!r}, "
            f"base={'None' if base is None else f'zz.DiscountCurve.from_discount_factors(V, {base!r})'})")


def sweep(args):
    rng = random.Random(args.seed)
    table = collections.defaultdict(collections.Counter)
    refusals = collections.Counter()
    faults = []
    steps = collections.defaultdict(collections.Counter)
    started = time.time()
    for case in range(args.count):
        listing = random_list(rng)
        for door in oc.DOORS:
            if not oc.door_applies(door, listing):
                continue
            kind, what, verdict = verdict_of(door, listing, full=True)
            key = (listing.interp, door)
            if verdict is not None and verdict.step:
                moved = max(verdict.worst[1], max(verdict.step_free or [0.0]))
                label = "optimum" if what is None else what.split(":")[0]
                steps[label][max(-20, math.floor(math.log10(moved))) if moved > 0 else -99] += 1
            if kind == "refused":
                table[key]["not converged" if "did not converge" in what else "refused"] += 1
                refusals[what.split(" at ")[0].split(": ")[0][:70]] += 1
            elif what is None:
                table[key]["optimum"] += 1
            else:
                label = what.split(":")[0]
                table[key][label] += 1
                faults.append((len(listing.spec) + len(listing.pillars or []), case, door, what, listing))
    print(f"seed {args.seed}: {args.count} lists [{time.time() - started:.0f} s]")
    print(f"{'scheme':15} {'door':23} {'optimum':>8} {'optimality':>11} {'unplaceable':>12} {'structural':>11} "
          f"{'at point':>9} {'model':>6} {'refused':>8} {'not converged':>14}")
    total = collections.Counter()
    for (scheme, door), c in sorted(table.items()):
        total.update(c)
        print(f"{scheme:15} {door:23} {c['optimum']:8} {c['optimality']:11} {c['unplaceable']:12} "
              f"{c['structural']:11} {c['unfixed at the point']:9} {c['model']:6} {c['refused']:8} "
              f"{c['not converged']:14}")
    print(f"{'all':15} {'':23} {total['optimum']:8} {total['optimality']:11} {total['unplaceable']:12} "
          f"{total['structural']:11} {total['unfixed at the point']:9} {total['model']:6} {total['refused']:8} "
          f"{total['not converged']:14}")
    print("largest Gauss-Newton move of a fit relative to its pillar's size, by decade:")
    for label, counts in sorted(steps.items()):
        print(f"  {label}: {dict(sorted(counts.items()))}")
    print("refusals:", dict(refusals.most_common()))
    for _, case, door, what, listing in sorted(faults, key=lambda f: f[:2])[:args.show]:
        print(f"case {case} {door}: {what}\n  {written(listing)}")


# ------------------------------------------------------------------------------------------------ the fixed lists

def show(label, door, listing, expect=None):
    kind, what = verdict_of(door, listing)
    line = f"{label} {door}: {kind} {what or 'at its optimum'}"
    if expect is not None and kind == "fitted" and what is None:
        df = oc.fit(door, listing).discount(expect[0])
        line += f"; DF({expect[0]}) {df:.13f} ({abs(df / expect[1] - 1):.1e} off)"
    print(line, flush=True)
    return kind, what


def judge(label, listing, start=None, dates=()):
    """Where a high-precision search from `start` ends for a list, and the check's verdict on it."""
    curve = oc.optimum_of(listing, start=start)
    if curve is None:
        print(f"  {label}: the search leaves the doubles", flush=True)
        return
    at = ", ".join(f"DF({d}) {curve.discount(d):.13g}" for d in dates)
    print(f"  {label}: the search ends {oc.check(listing, curve).fault or 'at an optimum'}; {at}", flush=True)


def cases(args):
    bad = collections.Counter()
    for s in quarter_decades(1e-4):
        kind, what = verdict_of("calibrate_curve", oc.three_sofr(s))
        df = oc.fit("calibrate_curve", oc.three_sofr(s)).discount(dt.date(2027, 3, 22)) if kind == "fitted" else None
        if what is not None or abs(df / 0.9944574042573 - 1) > 1e-12:
            bad[kind if what is None or kind == "refused" else what.split(":")[0]] += 1
            if sum(bad.values()) <= 12:
                print(f"  three SOFR at {s:.3g}: {kind} {what or ''} {df if df is not None else ''}")
    print(f"three SOFR over {len(quarter_decades(1e-4))} smoothings 1e-4..5e-324: {sum(bad.values())} miss "
          f"0.9944574042573 or the check {dict(bad)}", flush=True)
    rng = random.Random(args.seed)
    smoothings = quarter_decades(1e-6, 1e-14)
    off, faulty, mixed = 0, 0, 0
    for k in range(args.sets):
        q6 = rng.uniform(0.005, 0.05)
        q1 = q6 + rng.uniform(-0.003, 0.003)
        price = 100 - 100 * (q1 + rng.uniform(-0.003, 0.003))
        end = dt.date(2027, 3, 18) if rng.random() < 0.5 else dt.date(2027, 3, rng.randint(15, 25))
        refs, answers = None, []
        for s in smoothings:
            listing = oc.three_sofr(s, (q6, q1, price), end)
            try:
                curve = oc.fit("calibrate_curve", listing)
            except zz.KorvaneError as e:
                answers.append(str(e))
                continue
            fault = oc.check(listing, curve).fault
            faulty += fault is not None
            nodes = [v for _, v in curve.pillars()[1:]]
            refs = refs or nodes
            answers.append(None)
            if max(abs(a / b - 1) for a, b in zip(nodes, refs)) > 1e-9:
                off += 1
        mixed += len({a is None for a in answers}) > 1
    print(f"{args.sets} random sets of the three SOFR instruments over {len(smoothings)} smoothings 1e-6..1e-14: "
          f"{off} fits beyond 1e-9 of the set's fit at 1e-6, {faulty} failing the check, {mixed} sets both fitted "
          "and refused", flush=True)
    for q in ((0.04841, 0.04841), (0.04851, 0.04841)):
        for door in ("calibrate_curve", "calibrate", "calibrate_lm"):
            show(f"ForwardFlat pair {q}", door, oc.forward_flat_pair(*q))
    for door in ("with_base", "with_base_lm", "calibrate_spread_curve"):
        show("sloped-base layer", door, oc.sloped_base_layer())
    for interp in ("LogLinear", "LogCubic", "NaturalCubic"):
        show(f"ESTR list {interp}", "calibrate_curve", oc.estr_list(interp))
        judge(f"ESTR list {interp} from the LogLinear fit", oc.estr_list(interp),
              oc.fit("calibrate_curve", oc.estr_list("LogLinear")), (dt.date(2041, 3, 19), dt.date(2051, 5, 21)))
    bad = collections.Counter()
    base = sweep_list(7, 9, 0, 0)
    for s in quarter_decades(1e-9) + [None]:
        listing = oc.from_sweep_list(base)
        listing.smoothing = s
        kind, what = verdict_of("calibrate", listing)
        if kind == "fitted" and what is None and (s is None or s <= 1e-30):
            df = oc.fit("calibrate", listing).discount(dt.date(2033, 3, 22))
            if abs(df / 0.8604840233042 - 1) > 1e-9:
                what = f"DF {df}"
        if what is not None:
            bad[kind if kind == "refused" else what.split(":")[0]] += 1
    print(f"sweep_list(7, 9, 0, 0) over {len(quarter_decades(1e-9)) + 1} smoothings 1e-9..5e-324 and none: "
          f"{sum(bad.values())} refused or off {dict(bad)}", flush=True)
    unsmoothed = oc.from_sweep_list(base)
    unsmoothed.smoothing = None
    start = oc.fit("calibrate", unsmoothed)
    for s in (1e-30, 5e-324):
        listing = oc.from_sweep_list(base)
        listing.smoothing = s
        judge(f"sweep_list(7, 9, 0, 0) at {s:g} from the unsmoothed fit", listing, start, (dt.date(2033, 3, 22),))
    mixed, faults, listed = [], collections.Counter(), 0
    for seed in (7, 8):
        for decades in (7, 8, 9):
            for case in range(args.jacobian_lists):
                base = sweep_list(seed, decades, 0, case)
                answers = []
                for s in (1e-8, 1e-10, 1e-14, 1e-30, 5e-324, None):
                    listing = oc.from_sweep_list(base)
                    listing.smoothing = s
                    kind, what = verdict_of("calibrate", listing)
                    answers.append("fit" if kind == "fitted" and what is None else
                                   "refused" if kind == "refused" else "fault")
                    if kind == "refused" and "did not converge" in what:
                        faults["refused 'did not converge'"] += 1
                    elif kind == "fitted" and what is not None:
                        faults[what.split(":")[0]] += 1
                listed += 1
                # Unsmoothed, a pillar no quote fixes is refused by name while a smoothing fixes it: only the
                # smoothed answers must agree.
                if len(set(answers[:-1])) > 1 or "fault" in answers:
                    mixed.append((seed, decades, 0, case, answers))
    print(f"quote_jacobian_sweep lists (seeds 7, 8; 7-9 decades; {args.jacobian_lists} each) at 1e-8, 1e-10, "
          f"1e-14, 1e-30, 5e-324 and unsmoothed: {len(mixed)} of {listed} with a returned point off its optimum or "
          f"fitted at some smoothings and refused at others; {dict(faults)}", flush=True)
    for m in mixed[:12]:
        print(f"  sweep_list{m[:4]}: {m[4]}")
    for seven in (1.0, None, 1e-4, 1e-6, 1e-8):
        show(f"sixty quotes, 7Y {seven if seven is not None else 'dropped'}", "calibrate", oc.sixty_quotes(seven))
    for heavy, w in (("2Y", 1.0), ("2Y", 1e48), ("1M", 1e44)):
        show(f"heavy {heavy} at {w:g}", "calibrate_lm", oc.heavy_weight(heavy, w))
    show("seven weighted SOFR at 1e-10", "calibrate_lm", oc.seven_weighted_sofr(1e-10))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=100, help="random lists")
    parser.add_argument("--show", type=int, default=8, help="faulty lists written out, smallest first")
    parser.add_argument("--cases", action="store_true", help="the fixed lists instead of random ones")
    parser.add_argument("--sets", type=int, default=60, help="random quote sets of the three SOFR instruments")
    parser.add_argument("--jacobian-lists", type=int, default=40,
                        help="lists of quote_jacobian_sweep.py per seed and decade")
    args = parser.parse_args()
    cases(args) if args.cases else sweep(args)


if __name__ == "__main__":
    main()
