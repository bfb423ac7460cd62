"""From a JSON recipe book and quote rows to a pinned context, beside QuantLib; and
eight own-currency OIS recipes calibrated from one and from eight Python threads.

Run against a build (QuantLib 1.42.1 from the development virtual environment):

    PYTHONPATH=build/dev/python .venv/bin/python bench/recipe_calibration.py

1. The book (USD: 30 SOFR OIS; EUR: 30 ESTR OIS, 20 EURIBOR 3M and 20 EURIBOR
   6M swaps projecting on their own curves) is read from JSON, both keys are
   calibrated from 100 quote rows and pinned in a new context. QuantLib builds
   the same four curves from the same quotes (OISRateHelper and SwapRateHelper
   discounting on ESTR), each bootstrap forced by one discount query.
2. Eight OIS recipes (USD, EUR, GBP, JPY, CHF, CAD, AUD, SEK, 30 quotes each)
   are calibrated with calibrate_curves, each 40 times, one after another and
   then one key per Python thread; the solve runs without the interpreter
   lock, so the threads overlap as far as free cores allow (the load average
   is printed: other work on the machine takes its share of the cores).

Figures are the best of several repeats.
"""

import datetime as dt
import os
import threading
import timeit

import QuantLib as ql

import zadezozad as zz

REF = dt.date(2026, 3, 16)
QL_REF = ql.Date(16, 3, 2026)
OIS_TENORS = ["1W", "2W", "3W", "1M", "2M", "3M", "4M", "5M", "6M", "9M", "1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y",
              "7Y", "8Y", "9Y", "10Y", "12Y", "15Y", "20Y", "25Y", "30Y", "35Y", "40Y", "45Y", "50Y"]
IRS_TENORS = [f"{n}Y" for n in range(1, 16)] + ["20Y", "25Y", "30Y", "40Y", "50Y"]


def ramp(start, step, count):
    return [start + step * k for k in range(count)]


SOFR = list(zip(OIS_TENORS, ramp(0.0431, -0.0002, 30)))
ESTR = list(zip(OIS_TENORS, ramp(0.0190, 0.0002, 30)))
E3M = list(zip(IRS_TENORS, ramp(0.0214, 0.0003, 20)))
E6M = list(zip(IRS_TENORS, ramp(0.0224, 0.0003, 20)))
OWN = [("USD", "USD-SOFR-OIS"), ("EUR", "EUR-ESTR-OIS"), ("GBP", "GBP-SONIA-OIS"), ("JPY", "JPY-TONA-OIS"),
       ("CHF", "CHF-SARON-OIS"), ("CAD", "CAD-CORRA-OIS"), ("AUD", "AUD-AONIA-OIS"), ("SEK", "SEK-SWESTR-OIS")]


def best(fn, number, repeat=7):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def book_json():
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", OIS_TENORS).self_discounting("USD-SOFR"))
    book.insert("EUR", zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", OIS_TENORS).self_discounting("EUR-ESTR")
                .projection("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", IRS_TENORS)
                .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", IRS_TENORS))
    return book.to_json()


def rows():
    usd = [("OIS", "USD-SOFR-OIS", t, q) for t, q in SOFR]
    eur = ([("OIS", "EUR-ESTR-OIS", t, q) for t, q in ESTR] + [("IRS", "EUR-EURIBOR-3M-IRS", t, q) for t, q in E3M]
           + [("IRS", "EUR-EURIBOR-6M-IRS", t, q) for t, q in E6M])
    return usd, eur


def quantlib_four_curves():
    sofr_days = ql.UnitedStates(ql.UnitedStates.SOFR)  # SOFR swaps settle on the days SOFR is published
    target = ql.TARGET()
    sofr = ql.OvernightIndex("SOFR", 0, ql.USDCurrency(), sofr_days, ql.Actual360())
    estr = ql.OvernightIndex("ESTR", 0, ql.EURCurrency(), target, ql.Actual360())

    def ois(quotes, index, lag, calendar):
        helpers = [ql.OISRateHelper(2, ql.Period(t), ql.QuoteHandle(ql.SimpleQuote(q)), index,
                                    telescopicValueDates=True, paymentLag=lag, paymentFrequency=ql.Annual,
                                    paymentCalendar=calendar, pillar=ql.Pillar.LastRelevantDate, endOfMonth=False,
                                    rule=ql.DateGeneration.Forward) for t, q in quotes]
        return ql.PiecewiseLogLinearDiscount(QL_REF, helpers, ql.Actual365Fixed())

    sofr_curve = ois(SOFR, sofr, 2, sofr_days)
    estr_curve = ois(ESTR, estr, 1, target)
    handle = ql.YieldTermStructureHandle(estr_curve)

    def euribor(quotes, index):
        helpers = [ql.SwapRateHelper(ql.QuoteHandle(ql.SimpleQuote(q)), ql.Period(t), target, ql.Annual,
                                     ql.ModifiedFollowing, ql.Thirty360(ql.Thirty360.BondBasis), index,
                                     ql.QuoteHandle(), ql.Period(0, ql.Days), handle, 2, ql.Pillar.MaturityDate,
                                     ql.Date(), False, True) for t, q in quotes]
        return ql.PiecewiseLogLinearDiscount(QL_REF, helpers, ql.Actual365Fixed())

    curves = [sofr_curve, estr_curve, euribor(E3M, ql.Euribor3M()), euribor(E6M, ql.Euribor6M())]
    far = ql.Date(16, 3, 2060)
    return [c.discount(far) for c in curves]


def to_pinned_context(text, usd_rows, eur_rows):
    book = zz.CurveRecipes.from_json(text)
    usd = zz.calibrate_curves("USD", REF, usd_rows, recipes=book)
    eur = zz.calibrate_curves("EUR", REF, eur_rows, recipes=book)
    context = zz.MarketContext(REF, recipes=book)
    context.pin_calibrated("USD", usd)
    context.pin_calibrated("EUR", eur)
    return context, usd


def own_currency_jobs():
    book = zz.CurveRecipes.with_defaults()
    jobs = []
    for currency, code in OWN:
        book.insert(currency, zz.CurveRecipe(currency).discount(code, OIS_TENORS))
        jobs.append((currency, [("OIS", code, t, q) for t, q in zip(OIS_TENORS, ramp(0.02, 0.0001, 30))]))
    return book, jobs


def check():
    """The JSON book's USD curve checked against QuantLib's; returns the book's text and rows. The tests run it,
    so a stale QuantLib set-up fails them."""
    assert ql.__version__ == "1.42.1", ql.__version__
    ql.Settings.instance().evaluationDate = QL_REF
    text = book_json()
    usd_rows, eur_rows = rows()
    _, usd = to_pinned_context(text, usd_rows, eur_rows)
    ours, theirs = usd.discount().discount(dt.date(2060, 3, 16)), quantlib_four_curves()[0]
    assert abs(ours - theirs) < 1e-10, (ours, theirs)
    return text, usd_rows, eur_rows


def main():
    text, usd_rows, eur_rows = check()
    ours = best(lambda: to_pinned_context(text, usd_rows, eur_rows), number=5)
    theirs = best(quantlib_four_curves, number=3)
    print(f"JSON book + {len(usd_rows) + len(eur_rows)} quote rows -> pinned context: {ours * 1e3:.2f} ms; "
          f"QuantLib, the same four curves: {theirs * 1e3:.2f} ms; ratio {theirs / ours:.1f}x")

    book, jobs = own_currency_jobs()
    rounds = 40

    def calibrate_key(job):
        for _ in range(rounds):
            zz.calibrate_curves(job[0], REF, job[1], recipes=book)

    def serial():
        for job in jobs:
            calibrate_key(job)

    def threaded(count):
        threads = [threading.Thread(target=calibrate_key, args=(job,)) for job in jobs[:count]]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    one = best(serial, number=1, repeat=5)
    eight = best(lambda: threaded(8), number=1, repeat=5)
    print(f"eight own-currency OIS recipes, {rounds} calibrations each: one thread {one * 1e3:.1f} ms, "
          f"one thread per key {eight * 1e3:.1f} ms; speed-up {one / eight:.1f}x on {os.cpu_count()} processors "
          f"(load average {os.getloadavg()[0]:.1f})")
    # Wall time of k keys on k threads stays flat while free cores last.
    sweep = {k: best(lambda: threaded(k), number=1, repeat=5) for k in (1, 2, 4, 8)}
    print("k keys on k threads: " + ", ".join(f"{k}: {t * 1e3:.1f} ms" for k, t in sweep.items()))


if __name__ == "__main__":
    main()
