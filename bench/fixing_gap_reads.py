"""Book.npv on a fixing store missing a few past prints, projected past resets allowed, against the full store.

A late feed leaves a few days of a seasoned coupon's window without a print. The coupon compounds its stored
prints through the pass's running products, as on a full store, and projects only the days the store lacks, so
the gap costs those days: the goal is `Book.npv` on the gap store within 1.5x of the full store's.

Two books: 10,000 SOFR swaps effective 2025-06-10, 1Y to 10Y, missing the week of 23 February 2026; and the
two-year desk book, 10,000 swaps traded over the last two years, half SOFR OIS and half EURIBOR 6M swaps,
missing a week of SOFR and the last five EURIBOR 6M prints. Each is timed on the store with every print and
past resets not allowed, on the same store with them allowed, and on the gap store. Interleaved best of 9, with
the load average. Run by hand after building:

    PYTHONPATH=build/release/python .venv/bin/python bench/fixing_gap_reads.py
"""

import datetime as dt
import math

import zadezozad as zz
from bench_support import interleaved, load

V = dt.date(2026, 3, 13)
SOFR_DAYS = zz.Calendar.center("USNY.SOFR")
TARGET_DAYS = zz.Calendar.center("EUTA")
SOFR_GAP = [dt.date(2026, 2, 23) + dt.timedelta(days=k) for k in range(5)]


def flat(r, day=V):
    return zz.DiscountCurve.from_discount_factors(
        day, [(day + dt.timedelta(days=int(365 * y)), math.exp(-r * y)) for y in (0.25, 1, 2, 5, 10, 15)])


def days(calendar, first, day=V):
    """The business days of `calendar` from `first` to the day before `day`."""
    every = (first + dt.timedelta(days=k) for k in range((day - first).days))
    return [d for d in every if calendar.is_business_day(d)]


def market(flag, sofr_gap=(), euribor_missing=0, first=dt.date(2025, 3, 1), euribor=False, day=V):
    """A market on `day` with SOFR at 4% on every publication day from `first` (EURIBOR 6M at 2.3% on every TARGET
    day too, with `euribor`), less `sofr_gap` and the last `euribor_missing` EURIBOR prints; `flag` allows
    projected past resets."""
    c = zz.MarketContext(day)
    c.pin_discount("USD", flat(0.04, day))
    c.pin_projection("USD-SOFR", flat(0.04, day))
    for d in days(SOFR_DAYS, first, day):
        if d not in sofr_gap:
            c.set_fixing("USD-SOFR", d, 0.04)
    if euribor:
        c.pin_discount("EUR", flat(0.02, day))
        c.pin_projection("EUR-EURIBOR-6M", flat(0.023, day))
        c.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
        prints = list(days(TARGET_DAYS, first, day))
        for d in prints[:len(prints) - euribor_missing]:
            c.set_fixing("EUR-EURIBOR-6M", d, 0.023)
    if flag:
        c.allow_projected_past_resets()
    return c


def sofr_book():
    book = zz.Book("b", "USD")
    for k in range(10_000):
        book.book(zz.Product("USD-SOFR-OIS", f"{1 + k % 10}Y").with_effective_date(dt.date(2025, 6, 10))
                  .with_notional(1e8).with_fixed_rate(0.04), id=f"T{k}", counterparty="C",
                  trade_date=dt.date(2025, 6, 6))
    return book


def desk_book():
    """10,000 swaps traded one every business day or so over the last two years, SOFR and EURIBOR in turn."""
    book = zz.Book("desk", "USD")
    for k in range(10_000):
        traded = V - dt.timedelta(days=1 + (k * 730) // 10_000)
        code, rate = ("USD-SOFR-OIS", 0.04) if k % 2 == 0 else ("EUR-EURIBOR-6M-IRS", 0.023)
        product = zz.Product(code, f"{2 + k % 9}Y").with_effective_date(traded + dt.timedelta(days=2)) \
            .with_notional(1e6 * (1 + k % 50)).with_fixed_rate(rate + 1e-5 * (k % 97))
        book.book(product, id=f"T{k}", counterparty="C", trade_date=traded)
    return book


def main():
    cases = {
        "SOFR book": (sofr_book(), {
            "flag off": market(False),
            "flag on": market(True),
            "flag on, gap": market(True, SOFR_GAP),
        }),
        "desk book": (desk_book(), {
            "flag off": market(False, first=dt.date(2024, 3, 1), euribor=True),
            "flag on": market(True, first=dt.date(2024, 3, 1), euribor=True),
            "flag on, gap": market(True, SOFR_GAP, 5, first=dt.date(2024, 3, 1), euribor=True),
        }),
    }
    calls = []
    for name, (book, markets) in cases.items():
        for label, m in markets.items():
            book.npv(m)
            calls.append(((name, label), lambda b=book, m=m: b.npv(m)))
    figures = interleaved(calls, rounds=9)
    print(f"Book.npv, best of 9 interleaved rounds (load {load():.1f}):")
    for name, (_, markets) in cases.items():
        line = f"  {name:10s}"
        for label in markets:
            line += f"  {label} {figures[(name, label)]:7.2f} ms"
        gap, full = figures[(name, "flag on, gap")], figures[(name, "flag on")]
        print(f"{line}   gap / full store {gap / full:.2f}x (goal 1.5x)")


if __name__ == "__main__":
    main()
