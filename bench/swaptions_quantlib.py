"""The 10NC1 Bermudan of the tests priced by QuantLib 1.42.1 and by zadezozad in one run.

QuantLib's TreeSwaptionEngine at the level count of our 50-steps-a-year lattice, then its NPV with every one
of the 12 curve pillars bumped (13 tree valuations), against our npv at 50 steps and risk_in (the value with
every pillar delta of the discount and projection curves from one recorded pass; the index projects 50 bp
above the discount curve, so our lattice carries the basis QuantLib's tree leaves out); then vega and
calibrate_hull_white. Best of several repeats, in milliseconds.

    PYTHONPATH=build/release/python .venv/bin/python bench/swaptions_quantlib.py
"""

import datetime as dt
import math

import QuantLib as ql

import zadezozad as zz
from bench_support import best, load_tool, qd

SWAPTIONS = load_tool("swaptions/quantlib_reference")  # the swap as the swaption tests build it
REF = dt.date(2024, 1, 15)
PILLARS = [dt.date(2024, 7, 15)] + [dt.date(y, 1, 15) for y in range(2025, 2036)]
DFS = [math.exp(-(0.03 + 0.0008 * max(0, d.year - 2025)) * (d - REF).days / 365.0) for d in PILLARS]


def quantlib(levels):
    ql.Settings.instance().evaluationDate = qd(REF)
    quotes = [ql.SimpleQuote(df) for df in DFS]

    def handle():
        curve = ql.DiscountCurve([qd(REF)] + [qd(d) for d in PILLARS], [1.0] + [q.value() for q in quotes],
                                 ql.Actual365Fixed())
        return ql.YieldTermStructureHandle(curve)

    def price():
        disc = handle()
        swap, fixed, _ = SWAPTIONS.swap_on(disc, ql.Euribor6M(disc), dt.date(2025, 1, 15), dt.date(2034, 1, 16), 0.036)
        option = ql.Swaption(swap, ql.BermudanExercise([qd(d) for d in fixed[:-1]]))
        option.setPricingEngine(ql.TreeSwaptionEngine(ql.HullWhite(disc, 0.03, 0.01), levels))
        return option.NPV()

    def with_bumps():
        base = price()
        deltas = []
        for q in quotes:
            value = q.value()
            q.setValue(value * (1 - 1e-4))
            deltas.append(price() - base)
            q.setValue(value)
        return base, deltas

    return best(price, 3), best(with_bumps, 1)


def ours():
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("EUR", zz.DiscountCurve.from_discount_factors(REF, list(zip(PILLARS, DFS))))
    # The index projects 50 bp above the discount curve: every coupon carries a basis.
    ctx.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_discount_factors(
        REF, [(d, df * math.exp(-0.005 * (d - REF).days / 365.0)) for d, df in zip(PILLARS, DFS)]))
    ctx.pin_hull_white("EUR", 0.03, 0.01)
    swap = zz.Product("EUR-EURIBOR-6M-IRS", "9Y").with_effective_date(dt.date(2025, 1, 15)).with_notional(1e6) \
        .build_in(ctx)
    curve = zz.DiscountCurve.from_discount_factors(REF, list(zip(PILLARS, DFS)))
    fixed_pays = sorted({d for d, amount in swap.cashflows(curve) if amount < 0})
    option = zz.BermudanSwaption(swap, [swap.effective_date] + fixed_pays[:-1], 0.036, "payer")
    npv = best(lambda: option.npv(ctx), 20)
    risk = best(lambda: option.risk_in(ctx), 20)
    ctx.pin_swaption_vols("EUR", zz.SwaptionVolSurface([1, 2, 5, 10], [1, 2, 5, 10], [[0.0095] * 4] * 4, "normal"))
    vega = best(lambda: option.vega(ctx), 5)
    strip = [(float(e), 10.0 - e) for e in range(1, 10)]
    calibration = best(lambda: ctx.calibrate_hull_white("EUR", strip=strip), 5)
    return npv, risk, vega, calibration


def main():
    levels = 454  # our 50-steps-a-year grid to the last exercise has 455 levels
    ql_npv, ql_risk = quantlib(levels)
    npv, risk, vega, calibration = ours()
    print(f"QuantLib TreeSwaptionEngine, {levels} steps: npv {ql_npv:.1f} ms, npv + 12 bumped pillars "
          f"{ql_risk:.1f} ms")
    print(f"zadezozad 50 steps a year, two curves: npv {npv:.2f} ms ({ql_npv / npv:.0f}x), npv + every pillar delta "
          f"{risk:.2f} ms ({ql_risk / risk:.0f}x); value+risk over value {risk / npv:.2f}")
    print(f"vega (two calibrations, two lattices) {vega:.2f} ms; calibrate_hull_white (9 swaptions) "
          f"{calibration:.2f} ms")


if __name__ == "__main__":
    main()
