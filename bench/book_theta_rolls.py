"""Theta of books whose trades all roll on one collateral, where the roll gathers each trade's own prints.

A roll groups a book's trades by the prints each would store (FX resets, projected past resets, single-curve
projections); a book whose trades all agree rolls one context, and must cost what one shared store cost: its
theta is timed for 10,000 SOFR swaps (every print stored, nothing to gather), 1,000 EUR/USD mark-to-market swaps
under USD collateral resetting inside the theta (each prints its FX reset, all alike) and 2,000 EURIBOR swaps in
single-curve mode under EUR collateral fixing inside the theta; and, beside them, the 2,000 EURIBOR swaps split
between EUR and USD collateral (two groups). Interleaved best of 5, with the load average. Run by hand after
building, against any build to compare:

    PYTHONPATH=build/release/python .venv/bin/python bench/book_theta_rolls.py
"""

import datetime as dt

import zadezozad as zz
from bench_support import interleaved, load
from rolled_market_reads import flat

V = dt.date(2026, 3, 12)


def market(single_curve=False):
    c = zz.MarketContext(V)
    for ccy, ix, r in (("USD", "USD-SOFR", 0.036), ("EUR", "EUR-ESTR", 0.019)):
        c.pin_discount(ccy, flat(V, r))
        c.pin_projection(ix, flat(V, r))
    c.pin_discount(("EUR", "USD"), flat(V, 0.0178))
    c.pin_projection("EUR-EURIBOR-3M", flat(V, 0.021))
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    d = dt.date(2025, 3, 1)
    while d < V:
        if d.weekday() < 5:
            c.set_fixing("USD-SOFR", d, 0.036)
            c.set_fixing("EUR-ESTR", d, 0.019)
            c.set_fixing("FX-EURUSD", d, 1.085)
            c.set_fixing("EUR-EURIBOR-3M", d, 0.021)
        d += dt.timedelta(days=1)
    c.set_single_curve(single_curve)
    return c


def book(name, product, size, collaterals=(None,)):
    b = zz.Book(name, "USD")
    for k in range(size):
        p = product(k)
        collateral = collaterals[k % len(collaterals)]
        if collateral is not None:
            p = p.with_collateral(collateral)
        b.book(p, id=f"T{k}", counterparty="C", trade_date=dt.date(2025, 3, 14))
    return b


def sofr(k):
    return zz.Product("USD-SOFR-OIS", "2Y").with_effective_date(dt.date(2025, 12, 10)).with_notional(1e8) \
        .with_fixed_rate(0.036 + 1e-6 * k)


def mtm(k):
    return zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(5e7).with_fixed_rate(-0.0012 + 1e-7 * k) \
        .with_effective_date(dt.date(2025, 3, 18))


def euribor(k):
    # Effective on the 16th, fixing on the 12th: inside the theta.
    return zz.Product("EUR-EURIBOR-3M-IRS", "2Y").with_fixed_rate(0.021 + 1e-7 * k).with_notional(1e8) \
        .with_effective_date(dt.date(2025, 6, 16))


def main():
    multi, single = market(), market(single_curve=True)
    cases = {
        "10,000 SOFR swaps": (book("s", sofr, 10_000), multi),
        "1,000 MtM swaps, USD collateral": (book("x", mtm, 1_000, ("USD",)), multi),
        "2,000 EURIBOR swaps, single curve, EUR collateral": (book("e", euribor, 2_000, ("EUR",)), single),
        "2,000 EURIBOR swaps, single curve, EUR and USD collateral": (book("m", euribor, 2_000, ("EUR", "USD")),
                                                                      single),
    }
    calls = []
    for name, (b, m) in cases.items():
        value = b.value(m)
        calls.append((name, lambda v=value, m=m: v.theta(m, 5, "rigid")))
    figures = interleaved(calls, rounds=5)
    print(f"Book theta (rigid, five days), best of 5 interleaved rounds (load {load():.1f}):")
    for name, ms in figures.items():
        print(f"  {name:58s} {ms:9.2f} ms")


if __name__ == "__main__":
    main()
