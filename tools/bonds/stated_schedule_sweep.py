#!/usr/bin/env python3
"""Generated sweeps of stated schedules, each run against one installed build, then compared.

    .venv/bin/python tools/bonds/stated_schedule_sweep.py run /tmp/new.pkl [OFF FIT SEED]
    PYTHONPATH=<another build's package dir> python tools/bonds/stated_schedule_sweep.py run /tmp/old.pkl [...]
    .venv/bin/python tools/bonds/stated_schedule_sweep.py report /tmp/new.pkl /tmp/old.pkl

Off-roll sweep: nominal schedules (eight centres; 1M 3M 6M 12M 1W 2W; end of month or not; first and last stubs),
paid on their Following roll, then one or two dates (the maturity included) moved one to three business days late;
each read against its twin (the same paid dates with nothing moved). Fitting sweep: schedules on one roll (nominal,
Following, Modified Following, Preceding), few-coupon ones included, every figure kept for an `==` against main.
"""
import calendar
import datetime as dt
import pickle
import random
import sys

import zadezozad as zz

D = dt.date
CENTRES = {"USD": "USNY", "GBP": "GBLO", "EUR": "EUTA", "JPY": "JPTO", "SAR": "SARI", "AUD": "AUSY", "CAD": "CATO",
           "CHF": "CHZU"}
TENORS = ["1M", "3M", "6M", "12M", "1W", "2W"]
DAYS = {"1W": 7, "2W": 14}


def static(ccy, tenor, first, last, eom):
    s = zz.BondStatic("S", ccy, 0.05, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, first, last)
    return s.with_end_of_month(True) if eom else s


def months(tenor):
    return int(tenor[:-1]) if tenor.endswith("M") else None


def add_tenors(d, tenor, n):
    if tenor in DAYS:
        return d + dt.timedelta(days=DAYS[tenor] * n)
    m = d.month - 1 + months(tenor) * n
    y, m = d.year + m // 12, m % 12 + 1
    return D(y, m, min(d.day, calendar.monthrange(y, m)[1]))


def nominal_case(rng, few=False):
    """A generated schedule (its maturity the cycle's), with a first stub, a last stub or neither."""
    ccy = rng.choice(list(CENTRES))
    tenor = rng.choice(TENORS)
    eom = rng.random() < 0.5 and tenor not in DAYS
    base = D(rng.randint(2000, 2045), rng.randint(1, 12), 1)
    if tenor not in DAYS:
        last = calendar.monthrange(base.year, base.month)[1]
        day = last if (eom and rng.random() < 0.7) else rng.randint(1, last)
        mat = D(base.year, base.month, day)
    else:
        mat = base + dt.timedelta(days=rng.randint(0, 30))
    n = rng.randint(1, 3) if few else rng.randint(5, 14)
    issue = add_tenors(mat, tenor, -n)
    stub = rng.choice(["none", "none", "first", "last"])
    span = DAYS.get(tenor, 30 * (months(tenor) or 1))
    if stub == "first":
        issue = issue + dt.timedelta(days=rng.randint(1, max(1, span // 2)))
    nominal = zz.FixedRateBond.from_static(static(ccy, tenor, issue, mat, eom)).schedule()
    if stub == "last" and len(nominal) > 2:
        nominal[-1] = nominal[-2] + dt.timedelta(days=rng.randint(max(2, span // 4), max(3, 3 * span // 4)))
    return dict(ccy=ccy, tenor=tenor, eom=eom, nominal=nominal, cycle_end=mat, stub=stub)


def business_after(cal, d, n):
    while n:
        d += dt.timedelta(days=1)
        if cal.is_business_day(d):
            n -= 1
    return d


def off_roll_cases(count, seed):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        case = nominal_case(rng)
        nominal = case["nominal"]
        if len(nominal) < 6:
            continue
        cal = zz.Calendar.center(CENTRES[case["ccy"]])
        paid = [nominal[0]] + [cal.adjust(d, "Following") for d in nominal[1:]]
        k = rng.choice([1, 2])
        idx = sorted(rng.sample(range(1, len(paid)), k))
        if rng.random() < 0.3 and len(paid) - 1 not in idx:
            idx[-1] = len(paid) - 1
            idx = sorted(set(idx))
        moved = list(paid)
        for i in idx:
            moved[i] = business_after(cal, paid[i], rng.randint(1, 3))
        if any(not (a < b) for a, b in zip(moved, moved[1:])):
            continue
        out.append(dict(case, paid=paid, moved=moved, idx=idx))
    return out


def fitting_cases(count, seed):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        case = nominal_case(rng, few=rng.random() < 0.3)
        cal = zz.Calendar.center(CENTRES[case["ccy"]])
        conv = rng.choice(["Unadjusted", "Following", "MODFOLLOWING", "Preceding"])
        nominal = case["nominal"]
        paid = [nominal[0]] + [d if conv == "Unadjusted" else cal.adjust(d, conv) for d in nominal[1:]]
        if any(not (a < b) for a, b in zip(paid, paid[1:])):
            continue
        out.append(dict(case, paid=paid, conv=conv))
    return out


def figures(case, dates):
    try:
        bond = zz.FixedRateBond.from_static(static(case["ccy"], case["tenor"], dates[0], dates[-1], case["eom"])
                                            .with_schedule(dates))
        r = bond.cashflow_records()
        days = [dates[0] + (dates[-1] - dates[0]) * f for f in (0.05, 0.2, 0.37, 0.5, 0.63, 0.8, 0.95)]
        days += [d for d in dates[1:-1]]
        acc = [bond.accrued_amount(d) for d in days]
        px = [bond.price_from_yield(0.04, d) for d in days[:3]]
        du = [bond.duration(0.04, d) for d in days[:3]]
        return dict(end=list(r["accrual_end"]), pay=list(r["pay_date"]), amount=list(r["amount"]), acc=acc,
                    px=px, du=du)
    except Exception as e:  # a refusal is a figure too
        return dict(error=f"{type(e).__name__}: {e}")


def run(out, off=2400, fit=1800, seed=181):
    res = dict(off=[], fit=[])
    for case in off_roll_cases(off, seed):
        res["off"].append(dict(case, got=figures(case, case["moved"]), twin=figures(case, case["paid"])))
    for case in fitting_cases(fit, seed * 10):
        res["fit"].append(dict(case, got=figures(case, case["paid"])))
    pickle.dump(res, open(out, "wb"))


def reach(case, coupons):
    """For each cycle key, the coupons its own roll reaches (on it, or the business day after closed days on it; on
    an end-of-month bond the business day before a closed month end counts for it)."""
    cal = zz.Calendar.center(CENTRES[case["ccy"]])
    tenor = case["tenor"]
    span = DAYS.get(tenor)
    mat = case["nominal"][-1]

    def keys(d):
        if span:
            return {(d - mat).days % span}
        last = calendar.monthrange(d.year, d.month)[1]
        return set(range(d.day, 32)) if d.day == last else {d.day}

    sets = {}
    for i, d in enumerate(coupons):
        ks = set(keys(d))
        if cal.is_business_day(d):
            b = d - dt.timedelta(days=1)
            while not cal.is_business_day(b) and (d - b).days <= 31:
                ks |= keys(b)
                b -= dt.timedelta(days=1)
            if case["eom"] and not span:
                me = D(d.year, d.month, calendar.monthrange(d.year, d.month)[1])
                if me != d and not cal.is_business_day(me) and cal.adjust(me, "Preceding") == d:
                    ks |= keys(me)
        for k in ks:
            sets.setdefault(k, set()).add(i)
    return sets


def rival(case):
    """Whether another cycle reaches as many of the moved schedule's coupons through its own roll as the twin's."""
    tenor = case["tenor"]
    if tenor in DAYS:
        own = (case["cycle_end"] - case["nominal"][-1]).days % DAYS[tenor]
    else:
        m = case["cycle_end"]
        own = 31 if case["eom"] and m.day == calendar.monthrange(m.year, m.month)[1] else m.day
    sets = reach(case, case["moved"][1:])
    mine = sets.get(own, set())
    return any(len(s) >= len(mine) and s != mine for k, s in sets.items() if k != own)


def fits_one_roll(case, key, coupons):
    """Whether every coupon is on the cycle `key` or one of its dates rolled by one convention."""
    cal = zz.Calendar.center(CENTRES[case["ccy"]])
    span = DAYS.get(case["tenor"])
    mat = case["nominal"][-1]

    def nominals(d):
        if span:
            off = (d - mat).days % span
            ahead = (key - off) % span
            return [d + dt.timedelta(days=ahead), d + dt.timedelta(days=ahead - span)]
        out = []
        for m in (-1, 0, 1):
            y, mm = d.year + (d.month - 1 + m) // 12, (d.month - 1 + m) % 12 + 1
            out.append(D(y, mm, min(key, calendar.monthrange(y, mm)[1])))
        return out

    for conv in ("Following", "MODFOLLOWING", "Preceding"):
        if all(any(n == d or (not cal.is_business_day(n) and cal.adjust(n, conv) == d) for n in nominals(d))
               for d in coupons):
            return True
    return False


def own_key(case):
    if case["tenor"] in DAYS:
        return (case["cycle_end"] - case["nominal"][-1]).days % DAYS[case["tenor"]]
    m = case["cycle_end"]
    return 31 if case["eom"] and m.day == calendar.monthrange(m.year, m.month)[1] else m.day


def off_roll_report(res, label):
    cats = {"twin off its nominal": [], "another cycle reaches as many": [], "another cycle fits one roll": [],
            "other": []}
    refused = 0
    for case in res["off"]:
        got, twin = case["got"], case["twin"]
        if "error" in got or "error" in twin:
            refused += 1
            continue
        bad = [i for i in range(len(twin["end"]) - 1) if i + 1 not in case["idx"] and got["end"][i] != twin["end"][i]]
        if not bad:
            continue
        nominal_ends = case["nominal"][1:]
        keys = range(DAYS[case["tenor"]]) if case["tenor"] in DAYS else range(1, 32)
        moved_coupons = case["moved"][1:-1]  # a last stub's end aside
        if twin["end"][:-2] != nominal_ends[:-1]:
            cats["twin off its nominal"].append(case)
        elif rival(case):
            cats["another cycle reaches as many"].append(case)
        elif any(k != own_key(case) and fits_one_roll(case, k, moved_coupons) for k in keys):
            cats["another cycle fits one roll"].append(case)
        else:
            cats["other"].append(case)
    print(f"{label}: off-roll {len(res['off'])} schedules, refused {refused} (twin or moved); another date read "
          f"differently from the twin: " + ", ".join(f"{k} {len(v)}" for k, v in cats.items()))
    return cats


def report(branch_file, main_file):
    b, m = pickle.load(open(branch_file, "rb")), pickle.load(open(main_file, "rb"))  # new, old
    cats = off_roll_report(b, "branch")
    off_roll_report(m, "main")
    print(f"  schedules where another cycle reaches as many moved coupons through its own roll: "
          f"{sum(rival(c) for c in b['off'])}")
    for k, v in cats.items():
        for case in v:
            print(f"    {k}: {case['ccy']} {case['tenor']} eom={case['eom']} {case['stub']} moved "
                  f"{[(str(case['paid'][i]), str(case['moved'][i])) for i in case['idx']]}")
    same = differ = 0
    kinds = {}
    for cb, cm in zip(b["fit"], m["fit"]):
        assert cb["paid"] == cm["paid"]
        if cb["got"] == cm["got"]:
            same += 1
        else:
            differ += 1
            kinds[cb["conv"]] = kinds.get(cb["conv"], 0) + 1
            nom = cb["nominal"][1:-1]
            reads = lambda c: "error" not in c["got"] and c["got"]["end"][:len(nom)] == nom
            print(f"  fit differs ({'branch' if reads(cb) else '-'} / {'main' if reads(cm) else '-'} reads the "
                  f"nominal coupon dates)")
            if differ <= 8:
                print(f"  fit differs: {cb['ccy']} {cb['tenor']} eom={cb['eom']} {cb['stub']} {cb['conv']} "
                      f"{[str(d) for d in cb['paid']]}\n    branch {str(cb['got'])[:300]}\n    main   {str(cm['got'])[:300]}")
    few = sum(len(c["paid"]) <= 4 for c in b["fit"])
    conv = {}
    for c in b["fit"]:
        conv[c["conv"]] = conv.get(c["conv"], 0) + 1
    print(f"fitting sweep: {len(b['fit'])} schedules ({conv}, {few} with at most four dates): "
          f"{same} equal to main in every figure, {differ} differ {kinds}; refused {sum('error' in c['got'] for c in b['fit'])}")


if __name__ == "__main__":
    if sys.argv[1] == "run":
        run(sys.argv[2], *map(int, sys.argv[3:6]))
    else:
        report(sys.argv[2], sys.argv[3])
