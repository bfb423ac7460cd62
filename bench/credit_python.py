"""Credit beside QuantLib, in one run: the 8-quote survival bootstrap and a 10,000-trade CDS book.

Run against a build (QuantLib 1.42.1 from the development virtual environment):

    PYTHONPATH=build/release/python .venv/bin/python bench/credit_python.py

Bootstrap: 8 spread quotes (6M to 10Y) on a flat 3% discount curve, recovery 0.4. QuantLib builds
SpreadCdsHelper objects (ISDA model, CDS2015 dates) and a PiecewiseFlatHazardRate, forced by one survival
query; ours calls calibrate_survival_curve on prebuilt helpers (without and with the Jacobian) and, for the
whole job, with the helpers built inside the timing.

Books: 10,000 standard CDS on 125 entities (tenors 1 to 10 years, both sides), each entity's survival curve
pinned with its Jacobian, twice: all settled (a third traded a year or two ago, the rest a week ago), and half
pending (two contracts in every four, both sides, traded on the valuation date: their upfront and accrued
rebate are still to be paid).
QuantLib prices the same contracts with the IsdaCdsEngine on the same hazard curves (one NPV each, engines
shared per entity). Ours: Book.npv, Book.risk (value, the sweep and the per-quote flip) and the CS01_BUCKETED
measure of Book.value. Each is timed in rounds interleaved with QuantLib's pass of its book, right after it
("cold") and again right after itself ("warm"); figures are the best of five rounds, with the load average.
Set ZADEZOZAD_NUM_THREADS=1 (and pin with taskset) for one thread.
"""

import datetime as dt
import math
import os

import QuantLib as ql

import zadezozad as zz
from bench_support import interleaved, load, per_call, qd

REF = dt.date(2026, 3, 12)
TENORS = ["6M", "1Y", "2Y", "3Y", "4Y", "5Y", "7Y", "10Y"]
SPREADS = [0.0040, 0.0045, 0.0060, 0.0080, 0.0095, 0.0110, 0.0130, 0.0150]


def discount_curves():
    pillars = [REF + dt.timedelta(days=91 * k) for k in range(1, 70)]
    ours = zz.DiscountCurve.from_discount_factors(REF, [(d, math.exp(-0.03 * (d - REF).days / 365.0)) for d in pillars])
    theirs = ql.YieldTermStructureHandle(ql.FlatForward(qd(REF), 0.03, ql.Actual365Fixed(), ql.Continuous))
    return ours, theirs


def bootstrap(ours_disc, theirs_disc):
    ql.Settings.instance().evaluationDate = qd(REF)

    def quantlib():
        helpers = [ql.SpreadCdsHelper(s, ql.Period(t), 1, ql.WeekendsOnly(), ql.Quarterly, ql.Following,
                                      ql.DateGeneration.CDS2015, ql.Actual360(), 0.4, theirs_disc, True, True,
                                      ql.Date(), ql.Actual360(False), True, ql.CreditDefaultSwap.ISDA)
                   for t, s in zip(TENORS, SPREADS)]
        curve = ql.PiecewiseFlatHazardRate(qd(REF), helpers, ql.Actual365Fixed())
        curve.survivalProbability(qd(REF) + ql.Period(5, ql.Years))

    helpers = [zz.CdsRateHelper.spread(REF, t, s) for t, s in zip(TENORS, SPREADS)]
    theirs = per_call(quantlib, 50)
    solve = per_call(lambda: zz.calibrate_survival_curve(REF, helpers, ours_disc, 0.4), 200)
    with_jacobian = per_call(lambda: zz.calibrate_survival_curve(REF, helpers, ours_disc, 0.4, entity="X", jacobian=True), 200)
    whole = per_call(lambda: zz.calibrate_survival_curve(
        REF, [zz.CdsRateHelper.spread(REF, t, s) for t, s in zip(TENORS, SPREADS)], ours_disc, 0.4), 200)
    print("8-quote survival bootstrap (microseconds per curve)")
    print(f"  QuantLib PiecewiseFlatHazardRate (ISDA)   {theirs * 1e6:9.1f}")
    print(f"  ours, helpers built inside               {whole * 1e6:9.1f}   {theirs / whole:5.1f}x")
    print(f"  ours, solve                              {solve * 1e6:9.1f}   {theirs / solve:5.1f}x")
    print(f"  ours, solve with Jacobian                {with_jacobian * 1e6:9.1f}   {with_jacobian / solve:5.2f}x the solve")


def credit_market(ours_disc):
    """Our market: the discount curve, and the 125 entities' survival curves (calibrated to their quotes on it,
    pinned with their Jacobians) and recoveries; with the curves by name."""
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", ours_disc)
    curves = {}
    for e in range(125):
        name = f"E{e:03d}"
        scale = 0.6 + 0.8 * e / 124
        helpers = [zz.CdsRateHelper.spread(REF, t, s * scale) for t, s in zip(TENORS, SPREADS)]
        curve, jacobian = zz.calibrate_survival_curve(REF, helpers, ours_disc, 0.4, entity=name, jacobian=True)
        ctx.pin_credit(name, curve, jacobian)
        ctx.pin_recovery(name, 0.4)
        curves[name] = curve
    return ctx, curves


def book(ours_disc, theirs_disc):
    ql.Settings.instance().evaluationDate = qd(REF)
    ctx, curves = credit_market(ours_disc)
    ql_engines = {}
    for name, curve in curves.items():
        nodes = curve.nodes()
        dates = [qd(REF)] + [qd(d) for d, _ in nodes]
        hazards = [nodes[0][1]] + [h for _, h in nodes]
        theirs_curve = ql.HazardRateCurve(dates, hazards, ql.Actual365Fixed())
        theirs_curve.enableExtrapolation()
        ql_engines[name] = ql.IsdaCdsEngine(ql.DefaultProbabilityTermStructureHandle(theirs_curve), 0.4, theirs_disc,
                                            False)
    books = {label: cds_book(pending, ql_engines) for label, pending in (("all settled", False),
                                                                          ("half pending", True))}
    cs01 = [zz.Measure.cs01_bucketed()]
    calls = []
    for label, (trades, quantlib) in books.items():
        trades.npv(ctx)
        print(f"{label}: Book.npv {trades.npv(ctx)!r}")
        for what, call in (("Book.npv", lambda t=trades: t.npv(ctx)),
                           ("Book.risk (value and quote risk)", lambda t=trades: t.risk(ctx)),
                           ("Book.value + CS01_BUCKETED", lambda t=trades: t.value(ctx).measures(cs01))):
            calls += [(f"{label}: QuantLib before {what}", quantlib), (f"{label}: {what} cold", call),
                      (f"{label}: {what} warm", call)]
    figures = interleaved(calls, rounds=5)
    print(f"10,000 CDS on 125 entities, interleaved with QuantLib, best of 5 rounds (milliseconds per book; "
          f"load {load():.1f}, ZADEZOZAD_NUM_THREADS={os.environ.get('ZADEZOZAD_NUM_THREADS', 'default')})")
    for label in books:
        theirs = min(v for k, v in figures.items() if k.startswith(f"{label}: QuantLib"))
        print(f"  {label}: QuantLib NPV (IsdaCdsEngine) {theirs:8.1f}")
        for what in ("Book.npv", "Book.risk (value and quote risk)", "Book.value + CS01_BUCKETED"):
            cold, warm = figures[f"{label}: {what} cold"], figures[f"{label}: {what} warm"]
            print(f"    {what:34s} cold {cold:7.2f} ({theirs / cold:5.1f}x QuantLib), "
                  f"warm {warm:7.2f} ({theirs / warm:5.1f}x)")


def cds_book(pending, ql_engines):
    """The 10,000 contracts, ours and QuantLib's, with QuantLib's pass over them; with `pending`, two in every
    four traded on the valuation date."""
    trades = zz.Book("credit", "USD")
    ql_trades = []
    for k in range(10_000):
        name = f"E{k % 125:03d}"
        years = 1 + k % 10
        side = zz.SwapSide.PAYER if k % 2 == 0 else zz.SwapSide.RECEIVER
        if pending and k % 4 < 2:
            traded = REF
        else:
            traded = REF - dt.timedelta(days=365 + 30 * (k % 12)) if k % 3 == 0 else REF - dt.timedelta(days=7)
        product = zz.Product("CDS-STANDARD", f"{years}Y").with_reference_entity(name).with_notional(1e7)
        product = product.payer() if side == zz.SwapSide.PAYER else product.receiver()
        trades.book(product, id=f"T{k}", counterparty="BANK", trade_date=traded)
        t = qd(traded)
        maturity = ql.cdsMaturity(t, ql.Period(years, ql.Years), ql.DateGeneration.CDS2015)
        schedule = ql.Schedule(t + 1, maturity, ql.Period(ql.Quarterly), ql.WeekendsOnly(), ql.Following,
                               ql.Unadjusted, ql.DateGeneration.CDS2015, False)
        ql_side = ql.Protection.Buyer if side == zz.SwapSide.PAYER else ql.Protection.Seller
        cds = ql.CreditDefaultSwap(ql_side, 1e7, 0.01, schedule, ql.Following, ql.Actual360(), True, True, t + 1,
                                   ql.FaceValueClaim(), ql.Actual360(False), True, t, 3)
        cds.setPricingEngine(ql_engines[name])
        ql_trades.append(cds)

    def quantlib():
        for cds in ql_trades:
            cds.recalculate()
            cds.NPV()

    return trades, quantlib


def main():
    assert ql.__version__ == "1.42.1", ql.__version__
    ours_disc, theirs_disc = discount_curves()
    bootstrap(ours_disc, theirs_disc)
    book(ours_disc, theirs_disc)


if __name__ == "__main__":
    main()
