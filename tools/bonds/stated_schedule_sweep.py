#!/usr/bin/env python3
"""Generated sweeps of stated schedules, each run against one installed build, then compared.

    .venv/bin/python tools/bonds/stated_schedule_sweep.py run /tmp/new.pkl [OFF FIT SEED]
    PYTHONPATH=<another build's package dir> python tools/bonds/stated_schedule_sweep.py run /tmp/old.pkl [...]
    .venv/bin/python tools/bonds/stated_schedule_sweep.py report /tmp/new.pkl /tmp/old.pkl
    .venv/bin/python tools/bonds/stated_schedule_sweep.py reading /tmp/reading.pkl [COUNT SEED]
    .venv/bin/python tools/bonds/stated_schedule_sweep.py reading-report /tmp/reading.pkl
    .venv/bin/python tools/bonds/stated_schedule_sweep.py paid-early [SEED]

Off-roll sweep: nominal schedules (eight centres; 1M 3M 6M 12M 1W 2W; end of month or not; first and last stubs),
paid on their Following roll, then one or two dates (the maturity included) moved one to three business days late;
each read against its twin (the same paid dates with nothing moved). Fitting sweep: schedules on one roll (nominal,
Following, Modified Following, Preceding), few-coupon ones included, every figure kept for an `==` against main.
Reading sweep (one build): the shapes a desk meets on nine centres and every payer's roll, each read against its
twin where an independent implementation of the rule reads it on the twin's cycle, and on the reading that
implementation chooses elsewhere.
"""
import calendar
import collections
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
    """Whether every coupon is on the cycle `key` or one of its dates rolled by one convention (the fit the build
    before this reading used, kept to categorise the old sweep's exceptions)."""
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


# Reading sweep: nine centres; 1M 3M 6M 12M 1W 2W 4W; end of month or not; first and last stubs; payers on
# Following, Modified Following, Preceding and on the cycle; month-end notes, 31 December and mid-year annuals of two
# to ten years among them. A fifth of the schedules are stated as paid with nothing moved, each against its generated
# twin; the others have one to three dates (the first coupon, the last coupon or the maturity among them) moved one
# to three business days late or early, each against the same schedule with nothing moved.
#
#     .venv/bin/python tools/bonds/stated_schedule_sweep.py reading /tmp/reading.pkl [COUNT SEED]
#     .venv/bin/python tools/bonds/stated_schedule_sweep.py reading-report /tmp/reading.pkl
READING_CENTRES = dict(CENTRES, HKD="HKHK")
READING_TENORS = ["1M", "3M", "6M", "12M", "1W", "2W", "4W"]
WEEKS = {"1W": 7, "2W": 14, "4W": 28}
ROLLS = ["Unadjusted", "Following", "MODFOLLOWING", "Preceding"]


def weekend(ccy, d):
    return d.weekday() in ((4, 5) if ccy == "SAR" else (5, 6))


def reading_case(rng):
    """A generated bond on one of the shapes a desk meets, paid on one roll."""
    ccy = rng.choice(list(READING_CENTRES))
    cal = zz.Calendar.center(READING_CENTRES[ccy])
    shape = rng.choice(["any"] * 5 + ["month-end note", "31 Dec annual", "mid-year annual"])
    tenor = {"month-end note": rng.choice(["1M", "3M", "6M"]), "31 Dec annual": "12M",
             "mid-year annual": "12M"}.get(shape) or rng.choice(READING_TENORS)
    eom = shape == "month-end note" or (tenor not in WEEKS and rng.random() < 0.4)
    year, month = rng.randint(2000, 2045), rng.randint(1, 12)
    n = rng.randint(2, 10) if shape.endswith("annual") else rng.randint(3, 14)
    if shape == "31 Dec annual":
        mat = D(year, 12, 31)
    elif shape == "mid-year annual":
        mat = D(year, 6, 30)
    elif tenor in WEEKS:
        mat = D(year, month, 1) + dt.timedelta(days=rng.randint(0, 30))
        while weekend(ccy, mat):  # a weekly cycle is a weekday
            mat += dt.timedelta(days=1)
    else:
        last = calendar.monthrange(year, month)[1]
        mat = D(year, month, last if (eom and rng.random() < 0.7) else rng.randint(1, last))
    span = WEEKS.get(tenor) or 30 * int(tenor[:-1])
    issue = mat - dt.timedelta(days=span * n) if tenor in WEEKS else add_tenors(mat, tenor, -n)
    stub = rng.choice(["none", "none", "first", "last"])
    if stub == "first":
        issue += dt.timedelta(days=rng.randint(1, max(1, span // 2)))
    nominal = zz.FixedRateBond.from_static(static(ccy, tenor, issue, mat, eom)).schedule()
    if stub == "last" and len(nominal) > 3:
        # A last stub's end is a business day: paid as it is, on any roll.
        end = nominal[-2] + dt.timedelta(days=rng.randint(max(2, span // 4), max(3, 3 * span // 4)))
        nominal[-1] = cal.adjust(end, "Following")
    roll = rng.choice(ROLLS)
    paid = [nominal[0]] + [d if roll == "Unadjusted" else cal.adjust(d, roll) for d in nominal[1:]]
    return dict(ccy=ccy, tenor=tenor, eom=eom, shape=shape, stub=stub, roll=roll, nominal=nominal, paid=paid,
                cycle_end=mat)


def move_dates(rng, case):
    """One to three dates moved one to three business days late or early; None where they would not rise."""
    cal = zz.Calendar.center(READING_CENTRES[case["ccy"]])
    paid = case["paid"]
    idx = rng.sample(range(1, len(paid)), min(rng.choice([1, 1, 2, 3]), len(paid) - 1))
    if rng.random() < 0.4:  # the first coupon, the last coupon or the maturity among them
        idx[-1] = rng.choice([1, len(paid) - 2, len(paid) - 1])
    idx = set(idx)
    moved = list(paid)
    for i in idx:
        days = rng.randint(1, 3) * rng.choice([1, -1])
        moved[i] = cal.advance(paid[i], f"{days}D", "Following" if days > 0 else "Preceding")
    if any(not (a < b) for a, b in zip(moved, moved[1:])):
        return None
    return sorted(i for i in idx if moved[i] != paid[i]), moved


def slack(tenor):
    """How far the period check lets a date sit from its cycle date (as about_one_regular_period reads it)."""
    return min(7, (WEEKS[tenor] - 1) // 2) if tenor in WEEKS else 7


def bond_figures(bond, first, last):
    r = bond.cashflow_records()
    days = [first + dt.timedelta(days=k) for k in range((last - first).days)] if first else []
    return dict(end=list(r["accrual_end"]), pay=list(r["pay_date"]), amount=list(r["amount"]),
                acc=[bond.accrued_amount(d) for d in days])


def stated_figures(case, dates, accrued=False):
    try:
        bond = zz.FixedRateBond.from_static(static(case["ccy"], case["tenor"], dates[0], dates[-1], case["eom"])
                                            .with_schedule(dates))
    except Exception as e:  # a refusal is a figure too
        return dict(error=f"{type(e).__name__}: {e}")
    return bond_figures(bond, dates[0] if accrued else None, dates[-1])


def reading_run(out, count=6400, seed=185):
    rng = random.Random(seed)
    res = []
    while len(res) < count:
        case = reading_case(rng)
        paid = case["paid"]
        if len(paid) < 3 or any(not (a < b) for a, b in zip(paid, paid[1:])):
            continue
        if rng.random() < 0.2:
            # A generated schedule has no last stub: that twin states its nominal dates.
            end = case["nominal"][-1]
            gen = static(case["ccy"], case["tenor"], paid[0], end, case["eom"])
            gen = zz.FixedRateBond.from_static(gen.with_schedule(case["nominal"]) if end != case["cycle_end"] else gen)
            last = min(paid[-1], case["nominal"][-1])
            res.append(dict(case, idx=[], moved=paid, got=stated_figures(case, paid, accrued=True),
                            generated=bond_figures(gen, paid[0], last)))
            continue
        moves = move_dates(rng, case)
        if not moves or not moves[0]:
            continue
        idx, moved = moves
        res.append(dict(case, idx=idx, moved=moved, got=stated_figures(case, moved),
                        twin=stated_figures(case, paid)))
    pickle.dump(res, open(out, "wb"))


# An independent reading of the rule: the readings (a cycle with a roll) ranked as the rule ranks them, ties to the
# maturity's own day (a weekly tenor: its weekday) and then the earlier day, written apart from the library's.
# Cycle keys: (day, residue of its months) for month tenors; days on from the stated maturity for weekly tenors.
def cycle_dates_near(case, key, d, reach, anchor):
    tenor = case["tenor"]
    if tenor in WEEKS:
        span = WEEKS[tenor]
        base = d + dt.timedelta(days=(key - (d - anchor).days) % span)
        return [x for x in (base - dt.timedelta(days=span), base, base + dt.timedelta(days=span))
                if abs((x - d).days) <= reach]
    day, residue = key
    months = int(tenor[:-1])
    out = []
    for off in range(-2, 3):
        m = d.month - 1 + off
        y, mm = d.year + m // 12, m % 12 + 1
        if (y * 12 + mm - 1) % months != residue:
            continue
        x = D(y, mm, min(day, calendar.monthrange(y, mm)[1]))
        if abs((x - d).days) <= reach:
            out.append(x)
    return out


CONVENTIONS = ["Following", "MODFOLLOWING", "Preceding"]


def explained_by(case, cal, key, roll, d, anchor):
    """The cycle date `d` is explained by through `roll` (itself, a closed cycle date rolled onto it, or on a bond
    flagged end of month the closed month end it is the business day before), or None."""
    near = cycle_dates_near(case, key, d, 12, anchor)
    if d in near:
        return d
    for x in near:
        if not cal.is_business_day(x) and cal.adjust(x, roll) == d:
            return x
    if case["eom"] and case["tenor"] not in WEEKS and key[0] == 31 and cal.is_business_day(d):
        me = D(d.year, d.month, calendar.monthrange(d.year, d.month)[1])
        in_months = (me.year * 12 + me.month - 1) % int(case["tenor"][:-1]) == key[1]
        if in_months and me != d and not cal.is_business_day(me) and cal.adjust(me, "Preceding") == d:
            return me
    return None


def key_of(case, d, anchor):
    if case["tenor"] in WEEKS:
        return [(d - anchor).days % WEEKS[case["tenor"]]]
    months = int(case["tenor"][:-1])
    last = calendar.monthrange(d.year, d.month)[1]
    residue = (d.year * 12 + d.month - 1) % months
    return [(day, residue) for day in (range(d.day, 32) if d.day == last else [d.day])]


def standing(case, cal, key, r, dates):
    anchor = dates[-1]
    roll = CONVENTIONS[r]
    counted = [d for i, d in enumerate(dates) if 0 < i < len(dates) - 1 or cycle_dates_near(case, key, d, 7, anchor)]
    read = [d for d in counted if explained_by(case, cal, key, roll, d, anchor) is not None]
    on = [d for d in counted if d in cycle_dates_near(case, key, d, 0, anchor)]
    month_end = case["eom"] and case["tenor"] not in WEEKS and key[0] != 31
    return (len(counted) - len(read), r, month_end, -len(on), dates[-1] not in read, dates[0] not in read), len(read)


TIES = ["fewer unexplained", "the roll", "month ends", "more dates on the cycle unrolled", "explains the maturity",
        "explains the start", "the maturity's own day", "the earlier day"]


def chosen_reading(case, dates, decided=None):
    """The (key, roll) the rule reads `dates` on, or None where no reading explains a date; where `decided` is a
    list, the order that set it above the twin's cycle is appended."""
    cal = zz.Calendar.center(READING_CENTRES[case["ccy"]])
    anchor = dates[-1]
    candidates = set()
    for d in dates:
        for k in range(-12, 13):
            candidates.update(key_of(case, d + dt.timedelta(days=k), anchor))
    if case["tenor"] in WEEKS:
        candidates = {k for k in candidates if not weekend(case["ccy"], anchor + dt.timedelta(days=k))}
        own = lambda key: key == 0
    else:
        mat = dates[-1]
        own_day = 31 if case["eom"] and mat.day == calendar.monthrange(mat.year, mat.month)[1] else mat.day
        own = lambda key: key[0] == own_day
    best = None
    for key in candidates:
        for r in range(3):
            rank, read = standing(case, cal, key, r, dates)
            if read:
                full = rank + (not own(key), key)
                if best is None or full < best[0]:
                    best = (full, key, r)
    if best is None:
        return None
    key, r = best[1:]
    if decided is not None:
        # Which of the rule's orders set the reading above the twin's (its best roll).
        twin = twin_key(case)
        if case["tenor"] in WEEKS:
            twin = (twin - anchor.toordinal()) % WEEKS[case["tenor"]]
        ranks = [standing(case, cal, twin, t, dates) for t in range(3)]
        ranks = [rank + (not own(twin), twin) for rank, read in ranks if read]
        if ranks and key != twin:
            theirs = min(ranks)
            decided.append(next((TIES[i] for i, (a, b) in enumerate(zip(best[0], theirs)) if a != b), "equal"))
        elif key != twin:
            decided.append("the twin's cycle explains no date")
    # A weekly cycle as the phase of its days, whatever date its keys count from.
    return ((anchor.toordinal() + key) % WEEKS[case["tenor"]] if case["tenor"] in WEEKS else key), r


def reading_dates(case, reading, dates):
    """The accrual dates the reading gives: the start as stated, each later date the cycle date its reading's own
    roll, then Following, then Preceding explains it by, else as stated; None where two would not rise."""
    cal = zz.Calendar.center(READING_CENTRES[case["ccy"]])
    key, r = reading
    if case["tenor"] in WEEKS:
        key = (key - dates[-1].toordinal()) % WEEKS[case["tenor"]]
    out = [dates[0]]
    for d in dates[1:]:
        for roll in dict.fromkeys([CONVENTIONS[r], "Following", "Preceding"]):
            x = explained_by(case, cal, key, roll, d, dates[-1])
            if x is not None:
                break
        out.append(d if x is None else x)
    return out if all(a < b for a, b in zip(out, out[1:])) else None


def twin_key(case):
    tenor, mat = case["tenor"], case["cycle_end"]
    if tenor in WEEKS:
        return mat.toordinal() % WEEKS[tenor]
    day = 31 if case["eom"] and mat.day == calendar.monthrange(mat.year, mat.month)[1] else mat.day
    return day, (mat.year * 12 + mat.month - 1) % int(tenor[:-1])


def reading_report(path):
    res = pickle.load(open(path, "rb"))
    still = [c for c in res if not c["idx"]]
    moved = [c for c in res if c["idx"]]
    print(f"reading sweep: {len(res)} schedules ({len(still)} with nothing moved, {len(moved)} with dates moved); "
          f"tenors {dict(sorted(collections.Counter(c['tenor'] for c in res).items()))}; "
          f"rolls {dict(collections.Counter(c['roll'] for c in res))}; "
          f"shapes {dict(collections.Counter(c['shape'] for c in res))}; "
          f"stubs {dict(collections.Counter(c['stub'] for c in res))}; "
          f"dates moved {dict(sorted(collections.Counter(len(c['idx']) for c in res).items()))}")
    faults, other_reading = [], []
    stats = collections.Counter()

    decided = collections.Counter()

    def other(case, dates, got, reading):
        """A reading other than the twin's: allowed only where the library reads the dates as it gives them."""
        why = []
        chosen_reading(case, dates, why)
        decided.update(why)
        expected = reading_dates(case, reading, dates)
        if "error" in got or expected is None or got["end"][:-1] == expected[1:]:
            other_reading.append(case)
        else:
            faults.append((f"another reading, read otherwise: {got['end'][:-1]} against {expected[1:]}", case))

    for c in still:
        got, gen = c["got"], c["generated"]
        reading = chosen_reading(c, c["paid"])
        if reading is None or reading[0] != twin_key(c):
            other(c, c["paid"], got, reading)
            continue
        if "error" in got:
            faults.append((got["error"], c))
            continue
        skip = set()
        for due, pay in zip(c["nominal"][1:], c["paid"][1:]):
            a, b = sorted((due, pay))
            skip |= {(a - c["paid"][0]).days + k for k in range((b - a).days)}
        n = min(len(got["acc"]), len(gen["acc"]))
        stats["still read as the twin"] += 1
        stats["still days of accrued compared"] += sum(1 for k in range(n) if k not in skip)
        if got["end"][:-1] != gen["end"][:-1] or got["amount"][:-1] != gen["amount"][:-1]:
            faults.append(("accrual dates or coupons off the generated twin", c))
        elif any(got["acc"][k] != gen["acc"][k] for k in range(n) if k not in skip):
            faults.append(("accrued off the generated twin", c))
    for c in moved:
        got, twin = c["got"], c["twin"]
        if "error" in twin:
            stats["twin refused"] += 1
            continue
        twin_reading = chosen_reading(c, c["paid"])
        reading = chosen_reading(c, c["moved"])
        if reading is None or twin_reading is None or reading[0] != twin_reading[0]:
            other(c, c["moved"], got, reading)
            continue
        nominal = c["nominal"]
        last = len(nominal) - 1
        within = all(abs((c["moved"][i] - nominal[i]).days) <= 7 for i in c["idx"] if i != last)
        in_slack = all(abs((c["moved"][i] - nominal[i]).days) <= slack(c["tenor"]) for i in c["idx"])
        if "error" in got:
            if in_slack:
                faults.append((got["error"], c))
            continue
        stats["moved read as the twin"] += 1
        stats["moved coupons compared"] += len(nominal) - 1
        stats["of them with coupon dates moved only (not the maturity)"] += last not in c["idx"]
        if not within:
            stats["a moved coupon more than a week from its cycle date"] += 1
            continue
        others = [i for i in range(len(twin["end"]) - 1) if i + 1 not in c["idx"]]
        if any(got["end"][i] != twin["end"][i] for i in others):
            faults.append(("another date read off the twin", c))
            continue
        # A maturity off every roll keeps its stub: the last coupon is its own where the maturity moved.
        coupons = range(len(nominal) - 2 if last in c["idx"] else len(nominal) - 1)
        if any(got["amount"][i] != twin["amount"][i] for i in coupons):
            faults.append(("a coupon off the twin's", c))
        if (c["stub"] == "first" and 1 in c["idx"]) or (c["stub"] == "last" and last - 1 in c["idx"]):
            stats["a stub bounded by a moved coupon"] += 1
    print(f"  checks: {dict(stats)}")
    print(f"  read on another reading, the rule's ties choosing it: {len(other_reading)}, decided by {dict(decided)}")
    print(f"  faults: {len(faults)}")
    kinds = collections.Counter((why.split(":")[0], c["ccy"], c["tenor"], c["roll"]) for why, c in faults)
    for k, v in sorted(kinds.items(), key=lambda kv: -kv[1]):
        print(f"    fault {v}: {k}")
    for why, c in faults[:40]:
        print(f"      fault: {c['ccy']} {c['tenor']} eom={c['eom']} {c['shape']} {c['stub']} {c['roll']} {why[:160]} "
              f"moved {[(str(c['paid'][i]), str(c['moved'][i])) for i in c['idx']]} "
              f"paid {[str(d) for d in c['paid']][:12]}")
    return dict(faults=faults, other_reading=other_reading, stats=stats)


# Every yield, spread and duration door of Preceding payers settled on each day from a coupon's paid date to its due
# date, on a curve starting that day: each answers or refuses, none panics.
#
#     .venv/bin/python tools/bonds/stated_schedule_sweep.py paid-early [SEED]
def paid_early_doors(seed=5):
    rng = random.Random(seed)
    calls = 0
    for ccy in ("JPY", "AUD", "USD", "GBP", "SAR"):
        cal = zz.Calendar.center(READING_CENTRES[ccy])
        for tenor in ("1M", "3M", "6M", "12M", "1W", "4W"):
            for _ in range(6):
                mat = D(rng.randint(2030, 2040), rng.randint(1, 12), rng.randint(1, 28))
                nominal = zz.FixedRateBond.from_static(static(ccy, tenor, mat - dt.timedelta(days=400), mat,
                                                              False)).schedule()
                paid = [nominal[0]] + [cal.adjust(d, "Preceding") for d in nominal[1:]]
                if any(not a < b for a, b in zip(paid, paid[1:])):
                    continue
                try:
                    bond = zz.FixedRateBond.from_static(static(ccy, tenor, paid[0], paid[-1], False)
                                                        .with_schedule(paid))
                except zz.KorvaneError:
                    continue
                for due, pay in zip(nominal[1:], paid[1:]):
                    for k in range((due - pay).days + 1):
                        d = pay + dt.timedelta(days=k)
                        curve = zz.DiscountCurve.from_zero_rates(d, [(D(2050, 1, 1), 0.03)])
                        for door in (lambda: bond.clean_price(curve, d), lambda: bond.dirty_price(curve, d),
                                     lambda: bond.z_spread(99.0, curve, d), lambda: bond.npv_with_z_spread(curve, 0.01),
                                     lambda: bond.yield_from_price(99.0, d), lambda: bond.price_from_yield(0.04, d),
                                     lambda: bond.duration(0.04, d), lambda: bond.convexity(0.04, d),
                                     lambda: bond.bps(0.04, d), lambda: bond.simple_yield(99.0, d),
                                     lambda: bond.street_yield(99.0, d), lambda: bond.turkish_simple_yield(99.0, d)):
                            calls += 1
                            try:
                                door()
                            except zz.KorvaneError:
                                pass
    print(f"paid-early doors: {calls} calls, none panicked")


if __name__ == "__main__":
    if sys.argv[1] == "run":
        run(sys.argv[2], *map(int, sys.argv[3:6]))
    elif sys.argv[1] == "reading":
        reading_run(sys.argv[2], *map(int, sys.argv[3:5]))
    elif sys.argv[1] == "reading-report":
        reading_report(sys.argv[2])
    elif sys.argv[1] == "paid-early":
        paid_early_doors(*map(int, sys.argv[2:3]))
    else:
        report(sys.argv[2], sys.argv[3])
