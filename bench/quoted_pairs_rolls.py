"""A roll of a market quoting 30 currency pairs against USD, over a month.

A roll holds every pair's spot and writes it as the pair's print for each day of its window that the pair publishes,
whether or not the store holds the pair's history. The market: USD and 30 other currencies' discount curves and 30
spot quotes, with no stored FX history ("no history") or a year of weekday prints of each pair ("history"). Timed: one
`roll_to` over the month (1 March to 1 April 2027, Easter inside it) in each mode, and the month as daily rolls (implied).
Run it on two builds, same machine, to compare them: the goal is each figure within 1.2x of the earlier build's. A build
whose rolls print only the pairs the store holds a series of writes no FX print on the market without history, so
there its figures are a roll without FX prints; the market with history writes the same 637 prints on either.

One core (the pool is sized from ZADEZOZAD_NUM_THREADS, pin with taskset), interleaved best of 7, with the load
average. Run by hand after building:

    PYTHONPATH=build/release/python ZADEZOZAD_NUM_THREADS=1 taskset -c 2 .venv/bin/python bench/quoted_pairs_rolls.py
"""

import datetime as dt

import zadezozad as zz
from bench_support import interleaved, load

V = dt.date(2027, 3, 1)
END = dt.date(2027, 4, 1)
FAR = dt.date(2057, 3, 1)
CURRENCIES = ("EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "NZD", "SEK", "NOK", "DKK", "SGD", "HKD", "INR", "KRW", "CZK",
              "HUF", "PLN", "THB", "TRY", "CLP", "BRL", "CNY", "CNH", "MXN", "ZAR", "ILS", "IDR", "ISK", "RON", "TWD")
# Quoted in each pair's market orientation (the conventions', else alphabetical): USD per one of these, the rest
# per USD.
PER_USD_LAST = {"EUR", "GBP", "AUD", "NZD", "KRW", "CZK", "HUF", "PLN", "THB", "CNY", "ILS", "IDR", "ISK", "RON", "TWD"}


def flat(rate):
    return zz.DiscountCurve.from_zero_rates(V, [(FAR, rate)])


def quoted_market(history):
    """USD and 30 currencies' curves, each pair's spot, and with `history` a year of weekday prints per pair."""
    c = zz.MarketContext(V)
    c.pin_discount("USD", flat(0.04))
    for k, ccy in enumerate(CURRENCIES):
        c.pin_discount(ccy, flat(0.01 + 0.002 * k))
        base, quote = (ccy, "USD") if ccy in PER_USD_LAST else ("USD", ccy)
        spot = 1.0 + 0.37 * k
        c.add_rate(zz.ExchangeRate(base, quote, spot))
        if history:
            d = V - dt.timedelta(days=1)
            for _ in range(261):
                if d.weekday() < 5:
                    try:
                        c.set_fixing(f"FX-{base}{quote}", d, spot)
                    except zz.KorvaneError:  # a day the pair does not publish
                        pass
                d -= dt.timedelta(days=1)
    return c


def daily(c):
    d = V
    while d < END:
        d += dt.timedelta(days=1)
        c = c.roll_to(d, "implied")
    return c


def main():
    markets = {"no history": quoted_market(False), "history": quoted_market(True)}
    calls = []
    for name, c in markets.items():
        calls += [((name, mode), lambda c=c, mode=mode: c.roll_to(END, mode)) for mode in ("rigid", "implied")]
        calls.append(((name, "daily"), lambda c=c: daily(c)))
    times = interleaved(calls, rounds=7)
    print(f"best of 7 interleaved rounds (load {load():.1f}), 30 quoted pairs, 1 March to 1 April 2027:")
    for name, c in markets.items():
        prints = sum(1 for ccy in CURRENCIES for key in (f"FX-{ccy}USD", f"FX-USD{ccy}")
                     for d in range(31) if c.roll_to(END, "rigid").fixing(key, V + dt.timedelta(days=d)) is not None)
        print(f"  {name:10s}: one roll {1e3 * times[(name, 'rigid')]:8.1f} us rigid, "
              f"{1e3 * times[(name, 'implied')]:8.1f} us implied; daily {times[(name, 'daily')]:7.2f} ms "
              f"({prints} window prints after one roll)")


if __name__ == "__main__":
    main()
