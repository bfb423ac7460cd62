"""A 10-year SOFR OIS from Python beside QuantLib's package, measured in one run.

1. Build: the one-liner
       template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e8, fixed_rate=0.0375).build_in(ctx)
   beside QuantLib's MakeOIS with the template's conventions (goal: ours at
   most 20 µs).
2. Risk: our npv_with plus npv_curve_sensitivities (30 zero-rate deltas from
   one recorded sweep) on a 30-pillar curve, beside QuantLib's NPV and its 30
   deltas by bumping each OIS quote of a bootstrapped 30-pillar curve and
   repricing (goal: ours at least 100x faster than QuantLib's deltas).
3. Like for like: our curve calibrated from the same 30 OIS quotes with its
   Jacobian, then risk_in plus the flip to the 30 quote deltas, beside the same
   QuantLib bump-and-rebootstrap deltas.

The swap is checked against QuantLib's before anything is timed (`check`, which the tests also run). Run by
hand after building:

    PYTHONPATH=build/dev/python .venv/bin/python bench/products_bench.py
"""

import datetime as dt
import math

import QuantLib as ql

import zadezozad as zz
from bench_support import per_call, qd

REFERENCE = dt.date(2025, 3, 12)
USNY = ql.UnitedStates(ql.UnitedStates.Settlement)
TENORS = ["1M", "2M", "3M", "4M", "5M", "6M", "9M", "1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y",
          "10Y", "11Y", "12Y", "13Y", "14Y", "15Y", "17Y", "20Y", "25Y", "30Y", "35Y", "40Y", "50Y"]


def pd(d):
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def quote_rate(tenor_years):
    return 0.043 - 0.006 * (1.0 - math.exp(-tenor_years / 4.0))


def check():
    """QuantLib's SOFR curve and 10Y OIS, ours on the same pillars, checked to agree: (QuantLib's quotes, its
    index, its swap, its curve, our curve, our context). The tests run it, so a stale QuantLib set-up fails them."""
    assert ql.__version__ == "1.42.1", ql.__version__
    ql.Settings.instance().evaluationDate = qd(REFERENCE)

    # QuantLib: a SOFR curve bootstrapped from 30 OIS quotes.
    quotes = [ql.SimpleQuote(quote_rate(ql.Period(t).length() / (12 if ql.Period(t).units() == ql.Months else 1)))
              for t in TENORS]
    sofr = ql.Sofr()
    helpers = [ql.OISRateHelper(2, ql.Period(t), ql.QuoteHandle(q), sofr) for t, q in zip(TENORS, quotes)]
    ql_curve = ql.PiecewiseLogLinearDiscount(qd(REFERENCE), helpers, ql.Actual365Fixed())
    ql_curve.enableExtrapolation()
    handle = ql.YieldTermStructureHandle(ql_curve)
    index = ql.OvernightIndex("SOFR", 0, ql.USDCurrency(), USNY, ql.Actual360(), handle)

    def make_ois(**engine):
        return ql.MakeOIS(ql.Period("10Y"), index, 0.0375, settlementDays=2, paymentLag=2, calendar=USNY,
                          paymentCalendar=USNY, fixedLegDayCount=ql.Actual360(), paymentFrequency=ql.Annual,
                          nominal=1e8, **engine)

    ql_swap = make_ois(discountingTermStructure=handle)

    # Ours: the same 30 pillars, read off QuantLib's bootstrapped curve.
    nodes = [(pd(d), ql_curve.discount(d)) for d in ql_curve.dates()[1:]]
    assert len(nodes) == 30
    curve = zz.DiscountCurve.from_discount_factors(REFERENCE, nodes)
    ctx = zz.MarketContext(REFERENCE)
    ctx.pin_discount("USD", curve)
    ctx.pin_projection("USD-SOFR", curve)
    swap = zz.template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e8, fixed_rate=0.0375).build_in(ctx)
    assert abs(swap.npv_with(curve) - ql_swap.NPV()) < 1e-4, (swap.npv_with(curve), ql_swap.NPV())
    return quotes, make_ois, ql_swap, curve, ctx


def main():
    quotes, make_ois, ql_swap, curve, ctx = check()
    template = zz.template_by_code("USD-SOFR-OIS")

    def one_liner():
        return zz.template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e8, fixed_rate=0.0375).build_in(ctx)

    swap = one_liner()
    ours_build = per_call(one_liner, 5000)
    ours_build_held = per_call(lambda: template.swap("10Y", notional=1e8, fixed_rate=0.0375).build_in(ctx),
                                    5000)
    ql_build = per_call(make_ois, 500)

    def ql_npv():
        ql_swap.recalculate()
        return ql_swap.NPV()

    def ql_deltas():
        base = ql_swap.NPV()
        out = []
        for q in quotes:
            value = q.value()
            q.setValue(value + 1e-4)
            out.append(ql_swap.NPV() - base)
            q.setValue(value)
        ql_swap.NPV()
        return out

    def ours_risk():
        return swap.npv_with(curve), swap.npv_curve_sensitivities(curve)

    assert len(ours_risk()[1]) == 30
    ours_npv = per_call(lambda: swap.npv_with(curve), 5000)
    ours_sens = per_call(ours_risk, 2000)
    ql_npv_t = per_call(ql_npv, 2000)
    ql_delta_t = per_call(ql_deltas, 3)

    # Like for like: quote deltas through the calibration Jacobian.
    recipe = zz.CurveRecipe("USD").discount("USD-SOFR-OIS", TENORS).self_discounting("USD-SOFR")
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", recipe)
    rows = [(kind, curve_id, locator, q.value())
            for (_, _, kind, curve_id, locator, _), q in zip(recipe.market_data_request(REFERENCE).quotes, quotes)]
    calibrated, jacobian = zz.calibrate_curves("USD", REFERENCE, rows, recipes=book, jacobian=True)
    calibrated_ctx = zz.MarketContext(REFERENCE, recipes=book)
    calibrated_ctx.pin_calibrated("USD", calibrated, jacobian)
    calibrated_swap = template.swap("10Y", notional=1e8, fixed_rate=0.0375).build_in(calibrated_ctx)

    def ours_quote_deltas():
        return calibrated_swap.risk_in(calibrated_ctx).par_rate_sensitivities(jacobian)

    ours_quote = [value * 1e-4 for _, value in ours_quote_deltas()]
    theirs_quote = ql_deltas()
    gap = max(abs(a - b) for a, b in zip(ours_quote, theirs_quote))
    ours_quote_t = per_call(ours_quote_deltas, 500)

    us = 1e6
    print(f"build, one-liner from the code   ours {ours_build * us:9.2f} µs")
    print(f"build, template held             ours {ours_build_held * us:9.2f} µs")
    print(f"build, QuantLib MakeOIS        theirs {ql_build * us:9.2f} µs   ratio {ql_build / ours_build:6.1f}x")
    print(f"npv_with                         ours {ours_npv * us:9.2f} µs")
    print(f"npv_with + 30 sensitivities      ours {ours_sens * us:9.2f} µs")
    print(f"QuantLib NPV (swap recalculated) theirs {ql_npv_t * us:9.2f} µs")
    print(f"QuantLib 30 deltas (bump+boot) theirs {ql_delta_t * us:9.2f} µs   ratio {ql_delta_t / ours_sens:8.0f}x")
    print(f"risk_in + 30 quote deltas        ours {ours_quote_t * us:9.2f} µs   ratio {ql_delta_t / ours_quote_t:8.0f}x")
    print(f"  largest gap to QuantLib's 1bp deltas (one-sided bumps, own curve conventions): {gap:.3g}")


if __name__ == "__main__":
    main()
