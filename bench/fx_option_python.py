"""A 6M EUR/USD option from Python beside QuantLib's Garman-Kohlhagen, measured in one run.

QuantLib: a VanillaOption with AnalyticEuropeanEngine on a GarmanKohlagenProcess, recalculation
forced before every NPV (alone, and with delta, gamma, vega and theta).
Ours: FxOption.npv through a MarketContext (curves, spot and surface resolved at every call) on an
absolute strike on a SABR surface (goal: at most QuantLib's NPV), on a delta surface, on a "25d"
label, and FxOption.risk_in (value plus every pillar, spot and vol-node row from one sweep).

QuantLib's delta strike: BlackDeltaCalculator.strikeFromDelta at the 25-delta vol, then a new
VanillaOption at that strike priced by the AnalyticEuropeanEngine (the "25d" goal: ours at least 3x as
fast). Each row is timed in turns (ours and QuantLib's alternate) and reported with its CPU time and the
load average, since the machine is shared.

Run by hand after building:

    PYTHONPATH=build/release/python .venv/bin/python bench/fx_option_python.py
"""

import datetime as dt
import os
import time

import QuantLib as ql

import zadezozad as zz
from bench_support import qd

TODAY = dt.date(2026, 1, 9)
EXPIRY = dt.date(2026, 7, 9)
PILLARS = [dt.date(2026, 4, 9), dt.date(2026, 7, 9), dt.date(2027, 1, 11), dt.date(2028, 1, 10)]
EUR_DF = [0.9951, 0.9899, 0.9790, 0.9560]
USD_DF = [0.9912, 0.9822, 0.9648, 0.9322]


def context(surface):
    ctx = zz.MarketContext(TODAY)
    ctx.pin_discount(("EUR", "USD"), zz.DiscountCurve.from_discount_factors(TODAY, list(zip(PILLARS, EUR_DF))))
    ctx.pin_discount("USD", zz.DiscountCurve.from_discount_factors(TODAY, list(zip(PILLARS, USD_DF))))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.0875))
    ctx.pin_fx_vols("EUR", "USD", surface)
    return ctx


def main():
    ql.Settings.instance().evaluationDate = qd(TODAY)
    dates = [qd(TODAY)] + [qd(d) for d in PILLARS]
    eur = ql.YieldTermStructureHandle(ql.DiscountCurve(dates, [1.0] + EUR_DF, ql.Actual365Fixed()))
    usd = ql.YieldTermStructureHandle(ql.DiscountCurve(dates, [1.0] + USD_DF, ql.Actual365Fixed()))
    vol = ql.BlackVolTermStructureHandle(ql.BlackConstantVol(qd(TODAY), ql.NullCalendar(), 0.08, ql.Actual365Fixed()))
    process = ql.GarmanKohlagenProcess(ql.QuoteHandle(ql.SimpleQuote(1.0875)), eur, usd, vol)
    option = ql.VanillaOption(ql.PlainVanillaPayoff(ql.Option.Call, 1.12), ql.EuropeanExercise(qd(EXPIRY)))
    option.setPricingEngine(ql.AnalyticEuropeanEngine(process))

    def ql_npv():
        option.recalculate()
        return option.NPV()

    spot_handle = ql.QuoteHandle(ql.SimpleQuote(1.0875))
    exercise = ql.EuropeanExercise(qd(EXPIRY))
    engine = ql.AnalyticEuropeanEngine(process)
    years = ql.Actual365Fixed().yearFraction(qd(TODAY), qd(EXPIRY))

    def ql_delta_strike():
        # The strike of the forward 25-delta call at the 25-delta vol, then Garman-Kohlhagen there.
        std_dev = 0.0815 * years ** 0.5
        calc = ql.BlackDeltaCalculator(ql.Option.Call, ql.DeltaVolQuote.Fwd, spot_handle.value(),
                                       usd.discount(qd(EXPIRY)), eur.discount(qd(EXPIRY)), std_dev)
        struck = ql.VanillaOption(ql.PlainVanillaPayoff(ql.Option.Call, calc.strikeFromDelta(0.25)), exercise)
        struck.setPricingEngine(engine)
        return struck.NPV()

    def ql_greeks():
        option.recalculate()
        return option.NPV(), option.delta(), option.gamma(), option.vega(), option.theta()

    forward = 1.0875 * EUR_DF[1] / USD_DF[1]
    sabr = zz.FxSabrSurface(TODAY, [(EXPIRY, zz.FxSabrSmile(0.08, 1.0, -0.2, 0.5, forward, 0.5)),
                                    (PILLARS[2], zz.FxSabrSmile(0.085, 1.0, -0.25, 0.45, forward, 1.0))])
    smile = zz.FxDeltaVolSmile.from_quotes(0.08, [(0.25, -0.006, 0.002), (0.10, -0.011, 0.006)])
    delta = zz.FxDeltaVolSurface(TODAY, [(EXPIRY, smile), (PILLARS[2], smile)])
    on_sabr, on_delta = context(sabr), context(delta)
    absolute = zz.FxOption("EUR", "USD", 1e6, True, EXPIRY, 1.12)
    labelled = zz.FxOption("EUR", "USD", 1e6, True, EXPIRY, "25d")

    cases = [
        ("QuantLib GK NPV (recalculated)", ql_npv, 20000),
        ("QuantLib strike-from-delta + GK NPV", ql_delta_strike, 20000),
        ("QuantLib GK NPV + delta, gamma, vega, theta", ql_greeks, 20000),
        ("FxOption.npv, absolute strike, SABR surface", lambda: absolute.npv(on_sabr), 20000),
        ("FxOption.npv, absolute strike, delta surface", lambda: absolute.npv(on_delta), 20000),
        ('FxOption.npv, "25d" label, delta surface', lambda: labelled.npv(on_delta), 20000),
        ("FxOption.risk_in, absolute strike, delta surface", lambda: absolute.risk_in(on_delta), 5000),
    ]
    # Alternate the rows round by round and keep each row's best round, wall and CPU.
    wall = {label: float("inf") for label, _, _ in cases}
    cpu = dict(wall)
    for _ in range(5):
        for label, call, number in cases:
            w0, c0 = time.perf_counter(), time.process_time()
            for _ in range(number):
                call()
            wall[label] = min(wall[label], (time.perf_counter() - w0) / number)
            cpu[label] = min(cpu[label], (time.process_time() - c0) / number)
    print(f"load average {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")
    for label, _, _ in cases:
        print(f"{label:52s} {wall[label] * 1e6:8.2f} us wall {cpu[label] * 1e6:8.2f} us cpu")
    ql_gk = wall["QuantLib GK NPV (recalculated)"]
    ql_delta = wall["QuantLib strike-from-delta + GK NPV"]
    print(f"QuantLib GK / ours, absolute strike on SABR:  {ql_gk / wall['FxOption.npv, absolute strike, SABR surface']:.2f}x")
    print(f"QuantLib GK / ours, absolute strike on delta: {ql_gk / wall['FxOption.npv, absolute strike, delta surface']:.2f}x"
          " (goal >= 1x)")
    labelled_row = 'FxOption.npv, "25d" label, delta surface'
    print(f'QuantLib delta strike + GK / ours, "25d":     {ql_delta / wall[labelled_row]:.2f}x (goal >= 3x)')


if __name__ == "__main__":
    main()
