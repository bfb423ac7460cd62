"""A swap book valued with quote-level delta, beside QuantLib's NPV of the same swaps, in one run.

The book: SOFR OIS and EURIBOR 6M swaps, 1 to 30 years, both sides, notionals 1 to 50 million, booked as a desk
books them, on days spread over the last two years (SOFR and EURIBOR alike, with four years of fixings); the same
terms booked today are timed beside it. Two markets on 2025-11-19:

* calibrated: USD from 30 SOFR OIS quotes, EUR from 30 ESTR OIS and 20 EURIBOR 6M quotes (80 quotes), the
  Jacobians attached, so `Book.value` gives the PAR_DV01 ladder per quote;
* the calibrated curves' own pillars as log-linear discount curves in both libraries, where every trade is
  checked against QuantLib 1.42.1 (within 1e-10 of notional, AGREEMENT; a SOFR swap with a period ending on a SOFR
  holiday is reported apart, see `ends_on_sofr_holiday`; `check` runs the checks alone on a small book, as the
  tests do) and QuantLib's NPV of the whole book is timed,
  each swap's recalculation forced, curves built once (the loop runs in Python: one call per swap).

Timed on this process's pool (ZADEZOZAD_NUM_THREADS, default every core): `Book.npv`, `Book.value` followed
by the PAR_DV01 ladder, a portfolio of ten books; `Trade.npv` and `Trade.value` of one 10Y swap. Both contexts
hold a desk's fixing history, as any desk's does. The book's passes are timed in rounds interleaved with
QuantLib's, each right after QuantLib's pass ("cold": the caches hold QuantLib's data) and again right after
its own ("warm"), and both ratios are printed, with the load average. Two stores are timed: the history up to
yesterday, and the store a desk has after the morning, which also holds today's EURIBOR fixing (published at 11:00
on its fixing date; today's SOFR is published tomorrow). QuantLib is given the same fixings, so the checks compare
the same trades on each store. The same book booked today is timed on both stores and on an empty fixing store: a
history, today's fixing included, costs a new swap nothing. The desk's market rolled one day (implied: each curve
keeps its discount factor for a given time to maturity, and today's SOFR is synthesized off its curve) is timed
too, and checked against QuantLib on the same curves moved one day on, given the same fixings.
With
--threads N M ... each count runs in its own child process (the pool is sized once per process), pinned
with taskset to the cores idle at the start when --pin is given, and the speed-ups are printed.

    PYTHONPATH=build/release/python .venv/bin/python bench/book_quote_delta.py [--trades 10000]
        [--threads 1 8] [--pin]
"""

import argparse
import datetime as dt
import json
import os
import resource
import subprocess
import sys
import time

import QuantLib as ql

import zadezozad as zz
from bench_support import best, interleaved, load, load_tool, qd

REF = dt.date(2025, 11, 19)
OIS_TENORS = ["1W", "2W", "3W", "1M", "2M", "3M", "4M", "5M", "6M", "9M", "1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y",
              "7Y", "8Y", "9Y", "10Y", "12Y", "15Y", "20Y", "25Y", "30Y", "35Y", "40Y", "45Y", "50Y"]
IRS_TENORS = [f"{n}Y" for n in range(1, 16)] + ["20Y", "25Y", "30Y", "40Y", "50Y"]
TARGET = ql.TARGET()
USNY = ql.UnitedStates(ql.UnitedStates.Settlement)
SOFR_DAYS = ql.UnitedStates(ql.UnitedStates.SOFR)  # the days SOFR is published
QL_BOOK = load_tool("positions/quantlib_book")  # the swaps as QuantLib books them


def ramp(start, step, count):
    return [start + step * k for k in range(count)]


def recipes():
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", OIS_TENORS).self_discounting("USD-SOFR"))
    book.insert("EUR", zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", OIS_TENORS).self_discounting("EUR-ESTR")
                .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", IRS_TENORS))
    return book


def fixing_days(calendar):
    d = REF - dt.timedelta(days=4 * 365)
    while d < REF:
        if calendar.isBusinessDay(qd(d)):
            yield d
        d += dt.timedelta(days=1)


def add_fixings(ctx, sofr=None, euribor=None):
    for d in fixing_days(SOFR_DAYS):
        ctx.set_fixing("USD-SOFR", d, 0.042)
        if sofr is not None:
            sofr.addFixing(qd(d), 0.042)
    for d in fixing_days(TARGET):
        ctx.set_fixing("EUR-EURIBOR-6M", d, 0.025)
        if euribor is not None:
            euribor.addFixing(qd(d), 0.025)


TODAYS_EURIBOR = 0.0251


def add_todays_fixing(ctx, euribor=None):
    """Today's EURIBOR 6M fixing, published on its fixing date: the store after the morning."""
    ctx.set_fixing("EUR-EURIBOR-6M", REF, TODAYS_EURIBOR)
    if euribor is not None:
        euribor.addFixing(qd(REF), TODAYS_EURIBOR)


def calibrated_context(fixings=True):
    book = recipes()
    usd_rows = [("OIS", "USD-SOFR-OIS", t, q) for t, q in zip(OIS_TENORS, ramp(0.0431, -0.0002, 30))]
    eur_rows = ([("OIS", "EUR-ESTR-OIS", t, q) for t, q in zip(OIS_TENORS, ramp(0.0190, 0.0002, 30))]
                + [("IRS", "EUR-EURIBOR-6M-IRS", t, q) for t, q in zip(IRS_TENORS, ramp(0.0224, 0.0003, 20))])
    usd, usd_jac = zz.calibrate_curves("USD", REF, usd_rows, recipes=book, jacobian=True)
    eur, eur_jac = zz.calibrate_curves("EUR", REF, eur_rows, recipes=book, jacobian=True)
    ctx = zz.MarketContext(REF, recipes=book)
    ctx.pin_calibrated("USD", usd, usd_jac)
    ctx.pin_calibrated("EUR", eur, eur_jac)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.08))
    if fixings:
        add_fixings(ctx)
    return ctx, usd, eur


def trade_terms(count):
    """(id, template, trade date, years, payer, rate, notional) of the book's trades."""
    for k in range(count):
        euribor = k % 2 == 1
        years = 1 + k % 30
        rate = (0.024 if euribor else 0.038) + 0.0001 * (k % 17)
        # Booked on a business day of the index's calendar over the last two years: on a holiday the spot date
        # of the two libraries differs (QuantLib steps from the next business day), which is not what is compared.
        trade = REF - dt.timedelta(days=(k * 7919) % 731)
        while not (TARGET if euribor else SOFR_DAYS).isBusinessDay(qd(trade)):
            trade -= dt.timedelta(days=1)
        yield (f"T{k}", "EUR-EURIBOR-6M-IRS" if euribor else "USD-SOFR-OIS", trade, years, k % 3 != 0, rate,
               1e6 * (1 + k % 50))


def zz_book(terms, name="bench"):
    templates = {code: zz.template_by_code(code) for code in ("USD-SOFR-OIS", "EUR-EURIBOR-6M-IRS")}
    book = zz.Book(name)
    for trade_id, code, trade, years, payer, rate, notional in terms:
        product = zz.Product(templates[code], f"{years}Y").with_fixed_rate(rate)
        side = zz.SwapSide.PAYER if payer else zz.SwapSide.RECEIVER
        book.add_trade(zz.Trade(trade_id, "", trade, side, notional, product))
    return book


def ql_swaps(terms, curves, ref=REF):
    """QuantLib's swaps on the same curves (discount, projection per currency), as the position tests build them."""
    ql.Settings.instance().evaluationDate = qd(ref)
    handle = {name: ql.YieldTermStructureHandle(ql.DiscountCurve([qd(ref)] + [qd(d) for d, _ in nodes],
                                                                  [1.0] + [df for _, df in nodes], ql.Actual365Fixed()))
              for name, nodes in curves.items()}
    sofr = ql.OvernightIndex("SOFR", 0, ql.USDCurrency(), SOFR_DAYS, ql.Actual360(), handle["usd"])
    euribor = ql.Euribor6M(handle["eur_6m"])
    ql.IborCoupon.createIndexedCoupons()
    for d in fixing_days(SOFR_DAYS):
        sofr.addFixing(qd(d), 0.042)
    for d in fixing_days(TARGET):
        euribor.addFixing(qd(d), 0.025)
    ql_swaps.euribor = euribor
    ql_swaps.sofr = sofr
    engines = {"USD": ql.DiscountingSwapEngine(handle["usd"]), "EUR": ql.DiscountingSwapEngine(handle["eur"])}
    swaps = []
    for _, code, trade, years, payer, rate, notional in terms:
        side = ql.Swap.Payer if payer else ql.Swap.Receiver
        swap = QL_BOOK.quantlib_swap(code, qd(trade), years, side, rate, notional, sofr, euribor)
        swap.setPricingEngine(engines["USD" if code == "USD-SOFR-OIS" else "EUR"])
        swaps.append(swap)
    return swaps


def ends_on_sofr_holiday(swap, ref):
    """Whether an unpaid SOFR period of QuantLib's swap ends on a day SOFR is not published (Good Friday under a
    Settlement-calendar schedule). QuantLib then carries the period's last observation to the next SOFR day (2 to 6
    April 2026, four days), where the ISDA definitions weigh each rate by the calendar days of the calculation period
    only (2 to 3 April, one day) and we follow them: a second-order difference of about 1e-8 of notional."""
    for cf in swap.leg(1):
        coupon = ql.as_overnight_indexed_coupon(cf)
        if coupon is not None and cf.date() > qd(ref) and not SOFR_DAYS.isBusinessDay(coupon.accrualEndDate()):
            return True
    return False


def largest_difference(ours, swaps, terms, ref):
    """The largest |ours - QuantLib's| / notional over the swaps no period of which ends on a SOFR holiday, the
    same over those that have one, and how many those are."""
    plain, holiday, count = 0.0, 0.0, 0
    for row, swap, term in zip(ours, swaps, terms):
        gap = abs(row[2] - swap.NPV()) / term[6]
        if term[1] == "USD-SOFR-OIS" and ends_on_sofr_holiday(swap, ref):
            holiday, count = max(holiday, gap), count + 1
        else:
            plain = max(plain, gap)
    return plain, holiday, count


# Of notional: how close every swap no period of which ends on a SOFR holiday must come to QuantLib's.
AGREEMENT = 1e-10


def on_same_curves(usd, eur):
    """Our context on the calibrated curves' own pillars as log-linear discount curves, with the desk's fixings,
    and those pillars by curve (for QuantLib's curves)."""
    curves = {"usd": usd.discount().nodes()[1:], "eur": eur.discount().nodes()[1:],
              "eur_6m": eur.forward("EUR-EURIBOR-6M").nodes()[1:]}
    same = {name: zz.DiscountCurve.from_discount_factors(REF, nodes, "LOG_LINEAR") for name, nodes in curves.items()}
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", same["usd"])
    ctx.pin_projection("USD-SOFR", same["usd"])
    ctx.pin_discount("EUR", same["eur"])
    ctx.pin_projection("EUR-EURIBOR-6M", same["eur_6m"])
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.08))
    add_fixings(ctx)
    return ctx, curves


def compared(book, ctx, swaps, terms, ref):
    """largest_difference of the book on `ctx` and QuantLib's swaps, recalculated; the swaps with no period ending
    on a SOFR holiday checked within AGREEMENT."""
    ours = book.value(ctx).by_trade
    for swap in swaps:
        swap.recalculate()
    worst, holiday, count = largest_difference(ours, swaps, terms, ref)
    assert worst <= AGREEMENT, f"largest difference to QuantLib {worst:.2e} of notional"
    return worst, holiday, count


def compared_rolled(book, ctx, curves, terms):
    """The book on `ctx` rolled a day (implied) against QuantLib on the same curves moved one day on, given our
    synthesized SOFR print for today: compared's figures and that print. QuantLib's evaluation date moves."""
    moved = {name: [(d + dt.timedelta(days=1), df) for d, df in nodes] for name, nodes in curves.items()}
    rolled = ctx.roll_to(REF + dt.timedelta(days=1), "implied")
    day_after = REF + dt.timedelta(days=1)
    swaps = ql_swaps(terms, moved, ref=day_after)
    ql_swaps.euribor.addFixing(qd(REF), TODAYS_EURIBOR)
    sofr_today = rolled.fixing("USD-SOFR", REF)
    ql_swaps.sofr.addFixing(qd(REF), sofr_today)
    return compared(book, rolled, swaps, terms, day_after) + (sofr_today,)


def check(trades=60):
    """Every check against QuantLib, on a book of `trades` swaps: the tests run it, so a stale QuantLib set-up
    fails them."""
    assert ql.__version__ == "1.42.1", ql.__version__
    _, usd, eur = calibrated_context()
    terms = list(trade_terms(trades))
    book = zz_book(terms)
    ctx, curves = on_same_curves(usd, eur)
    swaps = ql_swaps(terms, curves)
    compared(book, ctx, swaps, terms, REF)
    add_todays_fixing(ctx, ql_swaps.euribor)
    compared(book, ctx, swaps, terms, REF)
    compared_rolled(book, ctx, curves, terms)


def cpu_best(call, repeats=5):
    """Wall and process CPU time (all threads) of the fastest repeat, in ms."""
    runs = []
    for _ in range(repeats):
        wall, cpu = time.perf_counter(), time.process_time()
        call()
        runs.append((time.perf_counter() - wall, time.process_time() - cpu))
    wall, cpu = min(runs)
    return 1e3 * wall, 1e3 * cpu


def ladder(result):
    return result.measures([zz.Measure.par_dv01_bucketed()])


def child(count):
    """One pool size: npv, value with the quote ladder, a portfolio of ten books (JSON on stdout), on the desk's
    store."""
    ctx, _, _ = calibrated_context()
    add_todays_fixing(ctx)
    terms = list(trade_terms(count))
    book = zz_book(terms)
    book.npv(ctx)
    portfolio = zz.Portfolio()
    step = max(1, count // 10)
    for b in range(0, count, step):
        portfolio.add_book(zz_book(terms[b:b + step], f"B{b}"))
    portfolio.npv(ctx)
    out = {}
    out["npv"], out["npv_cpu"] = cpu_best(lambda: book.npv(ctx))
    out["value"], out["value_cpu"] = cpu_best(lambda: ladder(book.value(ctx)), repeats=3)
    out["portfolio"], out["portfolio_cpu"] = cpu_best(lambda: portfolio.npv(ctx))
    print(json.dumps(out))


def idle_cores(wanted):
    """The cores least busy over a short sample, from /proc/stat."""
    def sample():
        with open("/proc/stat") as f:
            rows = [line.split() for line in f if line.startswith("cpu") and line[3].isdigit()]
        return {int(r[0][3:]): (sum(map(int, r[1:])), int(r[4]) + int(r[5])) for r in rows}
    a = sample()
    time.sleep(0.5)
    b = sample()
    idle = {c: (b[c][1] - a[c][1]) / max(1, b[c][0] - a[c][0]) for c in a}
    return sorted(idle, key=idle.get, reverse=True)[:wanted], idle


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trades", type=int, default=10_000)
    parser.add_argument("--threads", type=int, nargs="*", default=[])
    parser.add_argument("--pin", action="store_true")
    parser.add_argument("--child", action="store_true")
    parser.add_argument("--skip-quantlib", action="store_true")
    args = parser.parse_args()
    if args.child:
        child(args.trades)
        return
    print(f"load average {os.getloadavg()}; pool {os.environ.get('ZADEZOZAD_NUM_THREADS', 'every core')}")
    rss0 = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    yesterday, usd, eur = calibrated_context()
    ctx = yesterday.clone()  # the desk's store: the history and today's EURIBOR fixing
    add_todays_fixing(ctx)
    terms = list(trade_terms(args.trades))
    book = zz_book(terms)
    start = time.perf_counter()
    book.npv(ctx)
    cold = 1e3 * (time.perf_counter() - start)
    rss1 = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    quotes = len(ladder(book.value(ctx))["PAR_DV01_BUCKETED"])
    print(f"{args.trades} swaps: cold first npv {cold:.1f} ms, resident memory {(rss1 - rss0) / args.trades:.1f} KB "
          f"per trade (instruments and compiled records)")

    # The same trades booked today, on both stores and on one with no fixings; the desk's market rolled a day.
    fresh = zz_book([t[:2] + (REF,) + t[3:] for t in terms], "fresh")
    bare, _, _ = calibrated_context(fixings=False)
    for store in (ctx, yesterday, bare):
        fresh.npv(store)
    rolled = ctx.roll_to(REF + dt.timedelta(days=1), "implied")
    book.npv(rolled)
    print(f"values: Book.npv {book.npv(ctx)!r} (history to yesterday {book.npv(yesterday)!r}); booked today "
          f"{fresh.npv(ctx)!r} (history to yesterday {fresh.npv(yesterday)!r}, empty store {fresh.npv(bare)!r})")

    one = zz_book([("ONE", "USD-SOFR-OIS", REF, 10, True, 0.038, 1e7)]).trades[0]
    one.npv(ctx)
    trade_npv = best(lambda: one.npv(ctx), repeats=200)
    value_alone = best(lambda: one.value(ctx), repeats=200)
    trade_value = best(lambda: ladder(one.value(ctx)), repeats=200)
    print(f"one 10Y swap: Trade.npv {1e3 * trade_npv:.1f} us, Trade.value {1e3 * value_alone:.1f} us "
          f"({value_alone / trade_npv:.2f}x), Trade.value + ladder {1e3 * trade_value:.1f} us "
          f"({trade_value / trade_npv:.2f}x; load {load():.1f})")

    ql_npv = None
    if not args.skip_quantlib:
        same, curves = on_same_curves(usd, eur)
        swaps = ql_swaps(terms, curves)
        seasoned = sum(1 for t in terms if t[2] != REF)

        def compare(store):
            worst, holiday, count = compared(book, same, swaps, terms, REF)
            print(f"QuantLib {ql.__version__} on the same curves, {store}: largest difference {worst:.2e} of "
                  f"notional over {len(swaps) - count} swaps ({seasoned} seasoned); {holiday:.2e} over the {count} "
                  f"whose SOFR period ends on a SOFR holiday (QuantLib observes past the period's end)")

        compare("history to yesterday")
        # QuantLib's pass below is timed on the desk's store, as ours is.
        add_todays_fixing(same, ql_swaps.euribor)
        compare("with today's EURIBOR fixing")

        def ql_npv():
            total = 0.0
            for swap in swaps:
                swap.recalculate()
                total += swap.NPV()
            return total

    def timed(label, call):
        """QuantLib's pass, then the call twice: cold after QuantLib, warm after itself."""
        head = [(f"quantlib before {label}", ql_npv)] if ql_npv else []
        return head + [(f"{label} cold", call), (f"{label} warm", call)]

    figures = interleaved(timed("npv", lambda: book.npv(ctx))
                          + timed("value", lambda: ladder(book.value(ctx)))
                          + timed("npv to yesterday", lambda: book.npv(yesterday))
                          + timed("value to yesterday", lambda: ladder(book.value(yesterday)))
                          + timed("today, desk's store", lambda: fresh.npv(ctx))
                          + timed("today, history to yesterday", lambda: fresh.npv(yesterday))
                          + timed("today, empty store", lambda: fresh.npv(bare))
                          + timed("rolled a day", lambda: book.npv(rolled)), rounds=5)
    theirs = min((v for k, v in figures.items() if k.startswith("quantlib")), default=None)
    print(f"interleaved, best of 5 rounds (load {load():.1f}):")
    if theirs is not None:
        print(f"  QuantLib NPV of the book          {theirs:8.1f} ms")
    for label, text in [("npv", "Book.npv, desk's store"),
                        ("value", f"Book.value + ladder ({quotes} quotes)"),
                        ("npv to yesterday", "Book.npv, history to yesterday"),
                        ("value to yesterday", "Book.value + ladder, to yesterday"),
                        ("today, desk's store", "booked today, desk's store"),
                        ("today, history to yesterday", "booked today, to yesterday"),
                        ("today, empty store", "booked today, empty store"),
                        ("rolled a day", "Book.npv, rolled a day (implied)")]:
        row = f"  {text:33s} cold {figures[label + ' cold']:7.2f} ms, warm {figures[label + ' warm']:7.2f} ms"
        if theirs is not None and not label.startswith("today"):
            row += (f"   {theirs / figures[label + ' cold']:5.1f}x QuantLib cold, "
                    f"{theirs / figures[label + ' warm']:5.1f}x warm")
        print(row)
    for store in ("desk's store", "history to yesterday"):
        for when in ("cold", "warm"):
            print(f"  booked today, {store} over empty store ({when}): "
                  f"{figures[f'today, {store} ' + when] / figures['today, empty store ' + when]:.3f}x")
    for when in ("cold", "warm"):
        print(f"  booked over two years over booked today, desk's store ({when}): "
              f"{figures['npv ' + when] / figures[f'today, desk' + chr(39) + 's store ' + when]:.3f}x; "
              f"rolled a day over today ({when}): {figures['rolled a day ' + when] / figures['npv ' + when]:.3f}x")
    if ql_npv is not None:
        # Checked last: QuantLib's evaluation date moves with it.
        worst, holiday, count, sofr_today = compared_rolled(book, same, curves, terms)
        print(f"QuantLib {ql.__version__} on the same curves rolled a day (implied), today's SOFR "
              f"{sofr_today:.10f} synthesized: largest difference {worst:.2e} of notional over "
              f"{len(terms) - count} swaps; {holiday:.2e} over the {count} whose SOFR period ends on a SOFR "
              f"holiday")

    if args.threads:
        cores, idle = idle_cores(max(args.threads))
        print("idle share per core: " + ", ".join(f"{c}:{idle[c]:.2f}" for c in sorted(idle)))
        figures = {}
        for threads in args.threads:
            env = dict(os.environ, ZADEZOZAD_NUM_THREADS=str(threads))
            command = [sys.executable, __file__, "--child", "--trades", str(args.trades)]
            if args.pin:
                command = ["taskset", "-c", ",".join(map(str, cores[:threads]))] + command
            out = subprocess.run(command, env=env, capture_output=True, text=True, check=True)
            figures[threads] = json.loads(out.stdout)
            f = figures[threads]
            print(f"{threads} thread(s){' on cores ' + ','.join(map(str, cores[:threads])) if args.pin else ''}: "
                  f"npv {f['npv']:.2f} ms (cpu {f['npv_cpu']:.2f}), value+ladder {f['value']:.2f} ms "
                  f"(cpu {f['value_cpu']:.2f}), portfolio of ten books npv {f['portfolio']:.2f} ms "
                  f"(cpu {f['portfolio_cpu']:.2f})")
        low, high = min(args.threads), max(args.threads)
        for key in ("npv", "value", "portfolio"):
            print(f"{key}: {high} threads over {low}: {figures[low][key] / figures[high][key]:.2f}x speed-up, "
                  f"cpu {figures[high][key + '_cpu'] / figures[low][key + '_cpu']:.2f}x")


if __name__ == "__main__":
    main()
