"""Callable bonds from Python: the lattice value against QuantLib's tree, the spread operations, builds and books."""

import datetime as dt
import importlib.util
import itertools
import math
import pathlib
import random

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
_TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools/bonds/callable_reference.py"
_SPEC = importlib.util.spec_from_file_location("callable_reference", _TOOL)
CALLABLE = importlib.util.module_from_spec(_SPEC)  # QuantLib's bond, as the lattice tests build it
_SPEC.loader.exec_module(CALLABLE)

D = dt.date
REF = D(2024, 1, 15)
MATURITY = D(2034, 1, 15)
COUPON_DATES = [D(y, 1, 15) for y in range(2025, 2035)]
CALL_DATES = [D(y, 1, 15) for y in range(2027, 2034)]
PILLARS = [(d, math.exp(-(0.03 + 0.01 * (1 - math.exp(-t / 4))) * t))
           for d in [D(2024, 7, 15)] + COUPON_DATES + [D(2036, 1, 15)] for t in [(d - REF).days / 365.0]]


def static(schedule=None, isin="XS10NC3", right=zz.Callability.call):
    s = zz.BondStatic(isin, "USD", 0.05, "Fixed", "30/360", "1Y", 100.0, REF, MATURITY)
    return s.with_call_schedule([right(d, clean=100.0) for d in CALL_DATES] if schedule is None else schedule)


def context(hull_white=True):
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", zz.DiscountCurve.from_discount_factors(REF, PILLARS, extrapolation="continue"))
    if hull_white:
        ctx.pin_hull_white("USD", 0.03, 0.01)
    return ctx


def quantlib_npv(steps, kind=ql.Callability.Call):
    ql.Settings.instance().evaluationDate = ql.Date(15, 1, 2024)
    qd = lambda d: ql.Date(d.day, d.month, d.year)  # noqa: E731
    curve = ql.DiscountCurve([qd(REF)] + [qd(d) for d, _ in PILLARS], [1.0] + [v for _, v in PILLARS],
                             ql.Actual365Fixed())
    curve.enableExtrapolation()
    # The static's USD bond pays on New York business days (15 January is often a holiday).
    bond = CALLABLE.quantlib_callable_bond(CALL_DATES, ql.UnitedStates(ql.UnitedStates.Settlement), kind)
    model = ql.HullWhite(ql.YieldTermStructureHandle(curve), 0.03, 0.01)
    bond.setPricingEngine(ql.TreeCallableFixedRateBondEngine(model, steps))
    return bond.NPV()


# QuantLib's tree takes the hard rule at each call or put; our lattice averages the exercise over each node's cell,
# which parts the two by 0.0015 (call) and 0.0022 (put) per 100 at our 50 steps a year.
AVERAGED_EXERCISE = 3e-3


def test_lattice_value_and_spread_against_quantlib_and_round_trips():
    bond = zz.CallableBond.from_static(static())
    ctx = context()
    assert bond.has_exercisable and bond.instrument_id == "XS10NC3"
    assert repr(bond) == 'CallableBond(isin=Some("XS10NC3"), entries=7)'
    assert bond.npv(ctx) == pytest.approx(quantlib_npv(500), abs=AVERAGED_EXERCISE)
    for spread in (-0.01, 0.0, 0.004, 0.03):
        assert bond.oas(ctx, bond.price_from_oas(ctx, spread)) == pytest.approx(spread, abs=1e-9)
    bullet = zz.FixedRateBond.from_static(static([]))
    assert bond.npv(ctx) + bond.option_value(ctx) == pytest.approx(bullet.npv(ctx), abs=1e-9)
    duration, convexity = bond.effective_duration_convexity(ctx)
    assert bond.effective_duration_convexity(ctx, 0.0, -0.001) == pytest.approx((duration, convexity), rel=1e-12)
    assert 0 < duration < 10 and convexity < bullet_convexity(ctx)


@pytest.mark.parametrize("right, kind", [(zz.Callability.call, ql.Callability.Call),
                                         (zz.Callability.put, ql.Callability.Put)], ids=["callable", "puttable"])
def test_long_and_short_against_quantlib(right, kind):
    # The call stays the issuer's and the put the holder's on either side: the short is minus QuantLib's long.
    ctx = context()
    ctx.insert_security("XS10NC3", static(right=right))
    product = zz.Product(zz.BondRef("XS10NC3")).with_notional(100.0)
    reference = quantlib_npv(500, kind)
    assert product.build_in(ctx).npv(ctx) == pytest.approx(reference, abs=AVERAGED_EXERCISE)
    assert product.payer().build_in(ctx).npv(ctx) == -product.build_in(ctx).npv(ctx)


def bullet_convexity(ctx):
    return zz.CallableBond.from_static(static([])).effective_duration_convexity(ctx)[1]


def test_empty_and_make_whole_schedules_value_as_the_bullet():
    ctx = context()
    bullet = zz.FixedRateBond.from_static(static([]))
    for schedule in ([], [zz.Callability.make_whole(D(2030, 1, 15), "UST", 25.0)] * 3):
        bond = zz.CallableBond.from_static(static(schedule, isin="XS1"))
        assert not bond.has_exercisable
        assert bond.npv(ctx) == pytest.approx(bullet.npv(ctx), rel=1e-14)
        assert bond.vega(zz.MarketContext(REF)) == 0.0
        assert bond.option_value(ctx) == 0.0
        with pytest.raises(zz.KorvaneError, match="no Hull-White parameters pinned for USD"):
            bond.option_value(context(hull_white=False))
    assert repr(bond) == 'CallableBond(isin=Some("XS1"), entries=3)'


def test_refusals():
    bond = zz.CallableBond.from_static(static())
    ctx = context()
    with pytest.raises(zz.KorvaneError, match="no Hull-White parameters pinned for USD"):
        bond.npv(context(hull_white=False))
    unreachable = r"no option-adjusted spread in \[-0.9, 5\] reaches the clean price 100000 "
    with pytest.raises(zz.KorvaneError, match=unreachable):
        bond.oas(ctx, 1e5)
    for bump in (0.0, math.inf, math.nan):
        with pytest.raises(zz.KorvaneError, match="bump must be finite and non-zero"):
            bond.effective_duration_convexity(ctx, 0.0, bump)
    # Settling two days after the curve's date, a spread that discounts everything to 0 leaves 0 / 0 to settle.
    lagged = zz.CallableBond.from_static(static().with_settlement_days(2))
    for call, text in ((lambda: bond.effective_duration_convexity(ctx, bump=200.0),
                        r"bump 200 is outside \[1e-6, 0.5\]"),
                       (lambda: bond.effective_duration_convexity(ctx, bump=1e-300), r"bump 1e-300 is outside"),
                       (lambda: bond.effective_duration_convexity(ctx, oas=-1e308),
                        "oas -1e[+]308 takes the lattice's discounting out of the range of doubles: the dirty price "
                        "is inf"),
                       (lambda: bond.option_value(ctx, spread=-1e308), "spread -1e[+]308 takes the lattice's"),
                       (lambda: lagged.price_from_oas(ctx, 1e15),
                        "spread 1000000000000000 takes the lattice's discounting out of the range of doubles: the "
                        "dirty price is NaN")):
        with pytest.raises(zz.KorvaneError, match="^callable bond XS10NC3: " + text):
            call()
    for call, name in ((lambda: bond.oas(ctx, "100"), "clean_price"),
                       (lambda: bond.price_from_oas(ctx, None), "spread"),
                       (lambda: bond.effective_duration_convexity(ctx, "x"), "oas"),
                       (lambda: bond.effective_duration_convexity(ctx, 0.0, "x"), "bump"),
                       (lambda: bond.vega(ctx, "x"), "mean_reversion"),
                       (lambda: zz.CallableBond.from_static(1), "s")):
        with pytest.raises(TypeError, match=name):
            call()
    with pytest.raises(TypeError, match="No constructor defined for CallableBond"):
        zz.CallableBond()
    matured = zz.MarketContext(D(2035, 1, 1))
    matured.pin_discount("USD", zz.DiscountCurve.from_discount_factors(D(2035, 1, 1), [(D(2040, 1, 1), 0.9)]))
    matured.pin_hull_white("USD", 0.03, 0.01)
    assert bond.npv(matured) == 0.0
    with pytest.raises(zz.KorvaneError, match="no flow left after the valuation date 2035-01-01"):
        bond.oas(matured, 100.0)


def test_builds_books_and_calibrates_from_a_callable():
    ctx = context()
    ctx.insert_security("XS10NC3", static())
    built = zz.Product(zz.BondRef("XS10NC3")).with_notional(100.0).build_in(ctx)
    assert isinstance(built, zz.CallableBond)
    assert built.npv(ctx) == pytest.approx(zz.CallableBond.from_static(static()).npv(ctx), rel=1e-14)
    book = zz.Book("callables", "USD")
    book.book(zz.Product(zz.BondRef("XS10NC3")).with_notional(1e6), id="C", counterparty="BANK-A", trade_date=REF)
    assert book.value(ctx).npv == pytest.approx(built.npv(ctx) * 1e4, rel=1e-12)
    ctx.pin_swaption_vols("USD", zz.SwaptionVolSurface([1.0, 10.0], [1.0, 10.0], [[0.0085, 0.008], [0.0078, 0.0075]],
                                                       "normal"))
    fit = ctx.calibrate_hull_white("USD", bond=built)
    assert len(fit.fits) == 7 and 0 < fit.sigma < 0.05
    assert built.vega(ctx) < 0.0  # the issuer's call gains with volatility
    with pytest.raises(zz.KorvaneError, match="pass exactly one of bond= or strip="):
        ctx.calibrate_hull_white("USD", bond=built, strip=[(1.0, 5.0)])
    with pytest.raises(TypeError, match="bond"):
        ctx.calibrate_hull_white("USD", bond="XS10NC3")


# A EUR 4% annual bond settling two TARGET days after the trade, callable at 100 clean on every coupon date from
# 15 March 2027: a trade on 11 March settles on the 2027 call and coupon date, one on 12 March the day after.
EUR_CALLS = [D(y, 3, 15) for y in range(2027, 2032)]
EUR_CLOSES = [D(2027, 3, 10), D(2027, 3, 11), D(2027, 3, 12), D(2027, 3, 15)]


def eur_static(calls=EUR_CALLS):
    return zz.BondStatic("XS-C1", "EUR", 0.04, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2022, 3, 15), D(2032, 3, 15),
                         settlement_days=2).with_call_schedule([zz.Callability.call(d, clean=100.0) for d in calls])


def eur_curve(valuation):
    return zz.DiscountCurve.from_zero_rates(valuation, [(D(2028, 3, 15), 0.022), (D(2035, 3, 15), 0.026)])


def eur_context(valuation, security=None):
    ctx = zz.MarketContext(valuation)
    ctx.pin_discount("EUR", eur_curve(valuation))
    ctx.pin_hull_white("EUR", 0.03, 0.0085)
    ctx.insert_security("XS-C1", security or eur_static())
    return ctx


def quantlib_eur(valuation, settlement_days, rights=None, ex_period=False):
    """QuantLib's own callable on TARGET with its settlement lag, on our curve's nodes (log-linear discount factors
    between them, as ours): (NPV at the valuation date, clean price at its settlement). `rights` are its
    (kind, date, price, quoted clean) entries, calls at clean 100 on EUR_CALLS by default; `ex_period` adds the
    seven-business-day ex-coupon period. Its tree of 500 steps is within 3e-6 of 2,000 steps' (101.53328 on 11 March)
    at a small part of the time."""
    qd = lambda d: ql.Date(d.day, d.month, d.year)  # noqa: E731
    ql.Settings.instance().evaluationDate = qd(valuation)
    curve, nodes = eur_curve(valuation), [valuation, D(2028, 3, 15), D(2035, 3, 15)]
    handle = ql.YieldTermStructureHandle(ql.DiscountCurve([qd(d) for d in nodes], [curve.discount(d) for d in nodes],
                                                          ql.Actual365Fixed()))
    schedule = ql.Schedule(qd(D(2022, 3, 15)), qd(D(2032, 3, 15)), ql.Period(1, ql.Years), ql.TARGET(),
                           ql.Unadjusted, ql.Unadjusted, ql.DateGeneration.Backward, False)
    calls = ql.CallabilitySchedule()
    for kind, d, amount, clean in rights or [(ql.Callability.Call, d, 100.0, True) for d in EUR_CALLS]:
        bond_price = ql.BondPrice(amount, ql.BondPrice.Clean if clean else ql.BondPrice.Dirty)
        calls.append(ql.Callability(bond_price, kind, qd(d)))
    ex = (ql.Period(7, ql.Days), ql.TARGET(), ql.Preceding) if ex_period else ()
    bond = ql.CallableFixedRateBond(settlement_days, 100.0, schedule, [0.04],
                                    ql.ActualActual(ql.ActualActual.ISMA, schedule), ql.Following, 100.0,
                                    qd(D(2022, 3, 15)), calls, *ex)
    bond.setPricingEngine(ql.TreeCallableFixedRateBondEngine(ql.HullWhite(handle, 0.03, 0.0085), 500))
    return bond.NPV(), bond.cleanPrice()


@pytest.mark.parametrize("valuation", EUR_CLOSES, ids=str)
def test_a_trade_settling_on_a_call_date_holds_neither_that_call_nor_its_coupon(valuation):
    """Bought for settlement on the call date, the coupon and the call due that day were the seller's: QuantLib's
    reading. From the static, the bond is held from the valuation date: both are the holder's."""
    ctx = eur_context(valuation)
    product = zz.Product(zz.BondRef("XS-C1")).with_notional(100.0)
    built = product.build_in(ctx)
    settled_npv, settled_clean = quantlib_eur(valuation, 2)
    assert built.npv(ctx) == pytest.approx(settled_npv, rel=5e-4)
    assert built.price_from_oas(ctx, 0.0) == pytest.approx(settled_clean, rel=5e-4)
    assert product.payer().build_in(ctx).npv(ctx) == -built.npv(ctx)
    book = zz.Book("callables", "EUR")
    book.book(product.with_notional(1e6), id="C", counterparty="BANK-A", trade_date=valuation)
    assert book.npv(ctx) == pytest.approx(built.npv(ctx) * 1e4, rel=1e-12)
    assert book.risk(ctx).npv == pytest.approx(book.npv(ctx), rel=1e-14)
    own_npv, _ = quantlib_eur(valuation, 0)
    assert zz.CallableBond.from_static(eur_static()).npv(ctx) == pytest.approx(own_npv, rel=5e-4)


def test_a_booked_callable_keeps_its_settlement_through_theta_and_the_explain():
    """Booked on 11 March, the trade settles on the 2027 call date: rolled to 12 March, and explained to a close on
    12 March, it is worth what the bond without that call is, not what a buyer on 12 March holds."""
    book = zz.Book("callables", "EUR")
    book.book(zz.Product(zz.BondRef("XS-C1")).with_notional(1e6), id="C", counterparty="BANK-A",
              trade_date=D(2027, 3, 11))
    base, uncalled = (eur_context(D(2027, 3, 11), eur_static(calls)) for calls in (EUR_CALLS, EUR_CALLS[1:]))
    rolled, rolled_uncalled = (ctx.roll_to(D(2027, 3, 12), "rigid") for ctx in (base, uncalled))
    close, close_uncalled = (eur_context(D(2027, 3, 12), eur_static(calls)) for calls in (EUR_CALLS, EUR_CALLS[1:]))
    assert book.npv(rolled) == pytest.approx(book.npv(rolled_uncalled), rel=1e-12)
    assert book.npv(close) == pytest.approx(book.npv(close_uncalled), rel=1e-12)
    assert book.npv(rolled) > 1.015e6  # the call exercised on the 15th would leave about 100 per 100
    assert book.value(base).theta(base, 1, "rigid") == pytest.approx(book.npv(rolled) - book.npv(base), abs=1e-6)
    report = book.explain(base, close)
    assert report.npv_target() == book.npv(close) and abs(report.tie_out_residual()) < 1e-6


# The same EUR bond, its 2027 coupon on 15 March going ex on 4 March (seven business days before it).
def ex_window_static(right, day, price, ex_period):
    s = zz.BondStatic("XS-C1", "EUR", 0.04, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2022, 3, 15), D(2032, 3, 15),
                      settlement_days=2)
    s = s.with_call_schedule([right(D(y, 3, day), **price) for y in range(2027, 2032)])
    return s.with_ex_div(7, "Business") if ex_period else s


def quantlib_ex_window(valuation, kind, day, price, ex_period):
    """QuantLib's callable with and without its ex-coupon period, on the tree the other EUR checks use."""
    (quoted, amount), = price.items()
    rights = [(kind, D(y, 3, day), amount, quoted == "clean") for y in range(2027, 2032)]
    return quantlib_eur(valuation, 2, rights, ex_period)


@pytest.mark.parametrize("day, price", [(10, {"clean": 100.0}), (15, {"clean": 100.0}), (10, {"dirty": 100.0})],
                         ids=["clean-in-ex-window", "clean-on-coupon-date", "dirty-in-ex-window"])
@pytest.mark.parametrize("right, kind", [(zz.Callability.call, ql.Callability.Call),
                                         (zz.Callability.put, ql.Callability.Put)], ids=["call", "put"])
def test_a_call_or_put_inside_the_ex_window_pays_the_holder_of_record_as_without_one(right, kind, day, price):
    """Struck at a clean price on 10 March, inside the ex window of the coupon of the 15th, the issuer pays the clean
    price and the interest accrued to the 10th, as without an ex period: the ex window decides who a trade hands the
    coupon to, not what a redemption pays. Taking the ex accrued (negative there) called the bond at 96 and valued it
    at 99.7226 for 103.7136. On the coupon date the accrued is 0 either way; a dirty price is paid as it stands."""
    valuation, values = D(2027, 2, 1), []
    for ex_period in (False, True):
        ctx = eur_context(valuation, ex_window_static(right, day, price, ex_period))
        value = zz.Product(zz.BondRef("XS-C1")).with_notional(100.0).build_in(ctx).npv(ctx)
        expected, _ = quantlib_ex_window(valuation, kind, day, price, ex_period)
        assert value == pytest.approx(expected, rel=5e-5), ex_period
        values.append(value)
    assert values[1] == values[0]


@pytest.mark.parametrize("valuation", [D(2027, 3, 1), D(2027, 3, 3), D(2027, 3, 5)], ids=str)
def test_a_settlement_inside_the_ex_window_keeps_its_ex_clean_price_and_spread(valuation):
    """Settling on 3, 5 or 9 March: the last two inside the window, where the buyer holds neither the coupon of the
    15th nor (settling before it) loses the call of the 10th, and the clean price adds back the seller's coupon as a
    negative accrued, QuantLib's reading too."""
    static = ex_window_static(zz.Callability.call, 10, {"clean": 100.0}, True)
    ctx = eur_context(valuation, static)
    bond = zz.CallableBond.from_static(static)
    expected_npv, expected_clean = quantlib_ex_window(valuation, ql.Callability.Call, 10, {"clean": 100.0}, True)
    assert bond.price_from_oas(ctx, 0.0) == pytest.approx(expected_clean, rel=5e-5)
    assert zz.Product(zz.BondRef("XS-C1")).with_notional(100.0).build_in(ctx).npv(ctx) == pytest.approx(expected_npv,
                                                                                                         rel=5e-5)
    assert bond.oas(ctx, expected_clean) == pytest.approx(0.0, abs=2e-5)


def test_one_callable_book_priced_from_many_threads_at_once_is_the_single_thread_result():
    """The lattice's exercise keeps scratch on each rollback's own copy of the bond's events: the same book, risked
    from several threads at once (each recording its own tape, the book's trades fanned out over the pool), gives
    exactly what one thread gets."""
    import threading

    ctx = eur_context(D(2027, 3, 5))
    ctx.insert_security("XS-P1", zz.BondStatic("XS-P1", "EUR", 0.024, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0,
                                               D(2022, 3, 10), D(2032, 3, 10), settlement_days=2)
                        .with_call_schedule([zz.Callability.put(D(y, 3, 10), clean=100.0) for y in range(2027, 2032)]))
    book = zz.Book("callables", "EUR")
    for k in range(24):
        product = zz.Product(zz.BondRef("XS-P1" if k % 3 else "XS-C1")).with_notional(1e6 * (1 + k % 5))
        book.book(product.payer() if k % 2 else product, id=f"C{k}", counterparty="X", trade_date=D(2027, 1, 29))

    def result():
        risk = book.risk(ctx)
        return book.npv(ctx), risk.npv, risk.pillars()

    expected = result()
    seen, failures = [], []

    def run():
        try:
            for _ in range(3):
                seen.append(result())
        except Exception as error:  # reported below rather than lost in the thread
            failures.append(repr(error))

    threads = [threading.Thread(target=run) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == [] and len(seen) == 12 and expected[2]
    assert all(got == expected for got in seen)


# A GBP 4% semi-annual bond to 15 January 2030 with rights on 15 January 2026, and its twin maturing that day.
GBP_VALUATION = D(2024, 5, 20)
GBP_CALL = zz.Callability.call(D(2026, 1, 15), clean=100.0)
GBP_PUT = zz.Callability.put(D(2026, 1, 15), clean=100.0)
GBP_FIVE_CALLS = [zz.Callability.call(D(y, 1, 15), clean=100.0) for y in range(2025, 2030)]


def gbp_static(schedule, maturity=D(2030, 1, 15)):
    return zz.BondStatic("XS-G1", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2020, 1, 15),
                         maturity).with_call_schedule(schedule)


def gbp_context():
    ctx = zz.MarketContext(GBP_VALUATION)
    ctx.pin_discount("GBP", zz.DiscountCurve.from_zero_rates(GBP_VALUATION, [(D(2025, 5, 20), 0.04),
                                                                             (D(2035, 5, 20), 0.042)]))
    ctx.pin_hull_white("GBP", 0.03, 0.01)
    return ctx


@pytest.mark.parametrize("once, figure, listed", [
    ([GBP_CALL], 99.021581,
     [[GBP_CALL] * 2, [GBP_CALL] * 3, [GBP_CALL, zz.Callability.call(D(2026, 1, 15), clean=101.0)]]),
    ([GBP_PUT], 102.394709, [[GBP_PUT] * 2, [zz.Callability.put(D(2026, 1, 15), clean=99.0), GBP_PUT]]),
    (GBP_FIVE_CALLS, 98.565282, [GBP_FIVE_CALLS * 2, GBP_FIVE_CALLS[::-1] + GBP_FIVE_CALLS[2:]]),
], ids=["call", "put", "five-calls"])
def test_a_right_listed_twice_or_dominated_on_its_date_is_exercised_once(once, figure, listed):
    """The issuer calls at the lowest call price of a date and the holder puts at the highest put price: repeating a
    right, or adding a worse one on its date, leaves the value as listed once."""
    ctx = gbp_context()
    value = zz.CallableBond.from_static(gbp_static(once)).npv(ctx)
    for schedule in listed:
        assert zz.CallableBond.from_static(gbp_static(schedule)).npv(ctx) == pytest.approx(value, abs=1e-10)
    assert value == pytest.approx(figure, abs=5e-7)


def test_a_call_and_a_put_at_one_price_redeem_the_bond_on_their_date_in_either_order():
    """Called and put at 100 on 15 January 2026, the bond is redeemed there whatever the rates: it is worth the bond
    maturing that day, long and short alike, in either order."""
    ctx = gbp_context()
    matured = zz.CallableBond.from_static(gbp_static([], maturity=D(2026, 1, 15))).npv(ctx)
    assert matured == pytest.approx(101.163622, abs=5e-7)
    values = set()
    for schedule in ([GBP_CALL, GBP_PUT], [GBP_PUT, GBP_CALL], [GBP_PUT, GBP_CALL, GBP_PUT, GBP_CALL]):
        ctx.insert_security("XS-G1", gbp_static(schedule))
        product = zz.Product(zz.BondRef("XS-G1")).with_notional(100.0)
        long = product.build_in(ctx).npv(ctx)
        assert product.payer().build_in(ctx).npv(ctx) == -long
        assert zz.CallableBond.from_static(gbp_static(schedule)).npv(ctx) == long
        values.add(long)
    assert len(values) == 1
    assert values.pop() == pytest.approx(matured, abs=5e-4)


def test_a_put_below_a_call_brackets_the_value_as_quantlibs_tree_in_either_order():
    """A put at 99 and a call at 101 on every EUR call date: QuantLib's hard rule takes them in list order, which for a
    put at or below the call is one bracket either way; ours averages the bracket over each cell once. A schedule
    merged from two overlapping sources values as the merged schedule."""
    valuation = D(2027, 1, 4)
    calls = [zz.Callability.call(d, clean=101.0) for d in EUR_CALLS]
    puts = [zz.Callability.put(d, clean=99.0) for d in EUR_CALLS]
    merged = [right for pair in zip(calls, puts) for right in pair]
    sources = (calls[:3] + puts[:3] + [zz.Callability.call(d, clean=102.0) for d in EUR_CALLS[1:]],
               puts[1:] + calls[2:] + puts[1:2])
    reference = {}
    for name, schedule, rights in [
            ("calls-first", calls + puts, [(ql.Callability.Call, d, 101.0, True) for d in EUR_CALLS] +
             [(ql.Callability.Put, d, 99.0, True) for d in EUR_CALLS]),
            ("puts-first", puts + calls, [(ql.Callability.Put, d, 99.0, True) for d in EUR_CALLS] +
             [(ql.Callability.Call, d, 101.0, True) for d in EUR_CALLS]),
            ("merged", merged, None), ("two-sources", sources[0] + sources[1], None)]:
        ctx = eur_context(valuation, eur_static([]).with_call_schedule(schedule))
        reference[name] = zz.Product(zz.BondRef("XS-C1")).with_notional(100.0).build_in(ctx).npv(ctx)
        if rights:
            expected, _ = quantlib_eur(valuation, 2, rights)
            assert reference[name] == pytest.approx(expected, rel=5e-5), name
    assert reference["calls-first"] == reference["puts-first"]
    assert reference["merged"] == pytest.approx(reference["calls-first"], abs=1e-10)
    assert reference["two-sources"] == pytest.approx(reference["merged"], abs=1e-10)


@pytest.mark.parametrize("order", ["CP", "PC"])
def test_a_put_above_a_call_on_one_date_keeps_the_schedules_order_as_quantlib(order):
    """A put at 102 beside a call at 100 contradicts itself; the rights are taken in the schedule's order, each over
    the last one's values, as QuantLib's tree takes them."""
    valuation, schedule, rights = D(2027, 1, 4), [], []
    for d in EUR_CALLS:
        for kind in order:
            call = kind == "C"
            schedule.append(zz.Callability.call(d, clean=100.0) if call else zz.Callability.put(d, clean=102.0))
            rights.append((ql.Callability.Call if call else ql.Callability.Put, d, 100.0 if call else 102.0, True))
    ctx = eur_context(valuation, eur_static([]).with_call_schedule(schedule))
    expected, _ = quantlib_eur(valuation, 2, rights)
    assert zz.Product(zz.BondRef("XS-C1")).with_notional(100.0).build_in(ctx).npv(ctx) == pytest.approx(expected,
                                                                                                        rel=5e-5)


# 17 January 2026 is a Saturday and 18 January a Sunday, both paid on Monday the 19th; 25 December 2025 (Thursday)
# is paid on Monday the 29th, over Boxing Day and the weekend. Each right keeps the interest accrued to its own date.
SAT, SUN, MON = D(2026, 1, 17), D(2026, 1, 18), D(2026, 1, 19)
XMAS, BOXING_DAY, PAID_AFTER_XMAS = D(2025, 12, 25), D(2025, 12, 26), D(2025, 12, 29)
CALL, PUT = zz.Callability.call, zz.Callability.put


def gbp_accrued(day):
    return zz.FixedRateBond.from_static(gbp_static([])).accrued_amount(day)


@pytest.mark.parametrize("rights, by_hand, figure", [
    # An earlier call below a later put: redeemed for sure at the call's amount, as a call and a put there would be.
    ([CALL(SAT, clean=100.0), PUT(MON, clean=100.0)], lambda: [CALL(SAT, clean=100.0), PUT(SAT, clean=100.0)],
     101.141057),
    # An earlier put above a later call: redeemed for sure at the put's amount.
    ([PUT(SAT, clean=100.5), CALL(MON, clean=100.0)], lambda: [PUT(SAT, clean=100.5), CALL(SAT, clean=100.5)],
     101.608089),
    # Amounts that do not cross bracket the value as one date's would.
    ([CALL(SAT, clean=100.5), PUT(MON, clean=99.5)],
     lambda: [CALL(MON, dirty=100.5 + gbp_accrued(SAT)), PUT(MON, dirty=99.5 + gbp_accrued(MON))], 101.064780),
    ([CALL(XMAS, clean=100.0), PUT(PAID_AFTER_XMAS, clean=100.0)],
     lambda: [CALL(XMAS, clean=100.0), PUT(XMAS, clean=100.0)], None),
    ([CALL(XMAS, clean=100.0), PUT(BOXING_DAY, clean=100.0)],
     lambda: [CALL(XMAS, clean=100.0), PUT(XMAS, clean=100.0)], None),
    # Three dates: the Sunday call redeems at its amount below the Monday put, and the Saturday put above it wins.
    ([PUT(SAT, clean=100.8), CALL(SUN, clean=100.2), PUT(MON, clean=100.5)],
     lambda: [PUT(SAT, clean=100.8), CALL(SAT, clean=100.8)], None),
    # The Saturday call above the Monday call leaves the Sunday put and the Monday call as the bracket.
    ([CALL(SAT, clean=100.6), PUT(SUN, clean=99.0), CALL(MON, clean=100.1)],
     lambda: [PUT(MON, dirty=99.0 + gbp_accrued(SUN)), CALL(MON, dirty=100.1 + gbp_accrued(MON))], None),
    # The Saturday call below the higher of two later puts redeems at the call's amount.
    ([CALL(SAT, clean=100.0), PUT(SUN, clean=99.0), PUT(MON, clean=100.3)],
     lambda: [CALL(SAT, clean=100.0), PUT(SAT, clean=100.0)], 101.141057),
], ids=["call-then-put", "put-then-call", "not-crossing", "across-a-holiday", "on-a-holiday", "three-puts-last",
        "three-bracketed", "three-call-first"])
def test_rights_of_different_dates_paid_on_one_day_are_taken_in_date_order(rights, by_hand, figure):
    """Rights stated on different days whose redemptions are paid on one business day share a lattice level, but the
    contract takes them in their dates' order, whatever the schedule's listing: the value is that of their bounds
    composed by hand (given as rights of one date), long and short alike."""
    ctx = gbp_context()
    expected = zz.CallableBond.from_static(gbp_static(by_hand())).npv(ctx)
    for listing in itertools.permutations(rights):
        ctx.insert_security("XS-G1", gbp_static(list(listing)))
        product = zz.Product(zz.BondRef("XS-G1")).with_notional(100.0)
        long = product.build_in(ctx).npv(ctx)
        assert long == expected, listing
        assert product.payer().build_in(ctx).npv(ctx) == -long
    if figure is not None:
        assert expected == pytest.approx(figure, abs=1e-6)


@pytest.mark.parametrize("rights", [
    [(ql.Callability.Call, D(2027, 3, 20), 100.0), (ql.Callability.Put, D(2027, 3, 22), 100.2)],
    [(ql.Callability.Put, D(2027, 3, 20), 100.5), (ql.Callability.Call, D(2027, 3, 22), 100.0)],
    [(ql.Callability.Call, D(2027, 3, 26), 100.0), (ql.Callability.Put, D(2027, 3, 30), 100.3)],
    [(ql.Callability.Call, D(2027, 3, 20), 100.5), (ql.Callability.Put, D(2027, 3, 22), 99.5)],
], ids=["saturday-call", "saturday-put", "good-friday-call", "not-crossing"])
def test_rights_of_a_weekend_or_holiday_and_the_day_it_is_paid_against_quantlib(rights):
    """QuantLib's tree exercises each right on its own date, so either listing gives one value; ours exercises a
    right on the day its redemption is paid, with the interest accrued to its own date. Against QuantLib on the stated
    dates the two differ by the discounting of the redemption over those days (1.2e-4 of the value from a Saturday to
    its Monday, 2.3e-4 from Good Friday to the Tuesday); with QuantLib's rights put on the paid day as dirty amounts, latest first (its hard rule
    takes one date's rights in list order), they agree as the other EUR checks do."""
    valuation = D(2027, 1, 4)
    by_kind = {ql.Callability.Call: zz.Callability.call, ql.Callability.Put: zz.Callability.put}
    values = set()
    for listing in (rights, rights[::-1]):
        schedule = [by_kind[kind](d, clean=price) for kind, d, price in listing]
        ctx = eur_context(valuation, eur_static([]).with_call_schedule(schedule))
        values.add(zz.Product(zz.BondRef("XS-C1")).with_notional(100.0).build_in(ctx).npv(ctx))
    assert len(values) == 1
    value = values.pop()
    for listing in (rights, rights[::-1]):
        expected, _ = quantlib_eur(valuation, 2, [(kind, d, price, True) for kind, d, price in listing])
        assert value == pytest.approx(expected, rel=5e-4)
    paid = rights[-1][1]
    accrued = zz.FixedRateBond.from_static(eur_static([])).accrued_amount
    on_paid_day = [(kind, paid, price + accrued(d), False) for kind, d, price in rights[::-1]]
    expected, _ = quantlib_eur(valuation, 2, on_paid_day)
    assert value == pytest.approx(expected, rel=5e-5)


# A EUR 4% semi-annual bond whose 16 April 2028 coupon date is a Sunday: it is paid on Tuesday the 18th, after Easter
# Monday, as is every right dated from Good Friday the 14th to the Monday.
APRIL_VALUATION = D(2027, 6, 1)
GOOD_FRIDAY, EASTER_SATURDAY, EASTER_SUNDAY, EASTER_MONDAY, EASTER_TUESDAY = (D(2028, 4, d) for d in range(14, 19))


def closed_day_static(currency, coupon, tenor, issue, maturity, stated=False):
    """A bond generated from its cycle, or its twin stated as the dates it pays on."""
    static = zz.BondStatic("XS-R1", currency, coupon, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, issue, maturity)
    if not stated:
        return static
    paid = [issue] + zz.FixedRateBond.from_static(static).cashflow_records()["pay_date"][:-1]
    return zz.BondStatic("XS-R1", currency, coupon, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, issue,
                         paid[-1]).with_schedule(paid)


def april_static(maturity, rights=(), stated=False):
    return closed_day_static("EUR", 0.04, "6M", D(2023, 4, 16), maturity, stated).with_call_schedule(list(rights))


APRIL_CURVE = zz.DiscountCurve.from_zero_rates(APRIL_VALUATION, [(D(2028, 6, 1), 0.035), (D(2035, 6, 1), 0.04)])


def hull_white_context(currency, curve, valuation):
    ctx = zz.MarketContext(valuation)
    ctx.pin_discount(currency, curve)
    ctx.pin_hull_white(currency, 0.03, 0.01)
    return ctx


def sure_by_hand(static, curve, paid_day, paid):
    """The value of a bond redeemed for sure on `paid_day`: its flows paid before that day, then `paid(flows)`
    there, `flows` giving each flow paid that day by the date it is due (a coupon and the redemption of one date
    summed)."""
    records = zz.FixedRateBond.from_static(static.with_call_schedule([])).cashflow_records(curve)
    before, on_day, discount = 0.0, {}, None
    for due, pay, amount, pv in zip(records["accrual_end"], records["pay_date"], records["amount"], records["pv"]):
        if pay < paid_day and pv is not None:
            before += pv
        elif pay == paid_day:
            on_day[due] = on_day.get(due, 0.0) + amount
            discount = pv / amount
    return before + paid(on_day) * discount


def long_and_short(static, ctx):
    ctx.insert_security(static.instrument_id, static)
    product = zz.Product(zz.BondRef(static.instrument_id)).with_notional(100.0)
    return product.build_in(ctx).npv(ctx), product.payer().build_in(ctx).npv(ctx)


def april_accrued(day):
    return zz.FixedRateBond.from_static(april_static(D(2031, 4, 16))).accrued_amount(day)


@pytest.mark.parametrize("maturity, right, clean, day, figure", [
    # At maturity each right is paid in place of the last coupon and the redemption (102).
    (EASTER_SUNDAY, zz.Callability.put, 100.5, GOOD_FRIDAY, 101.335824),
    (EASTER_SUNDAY, zz.Callability.call, 99.5, GOOD_FRIDAY, 100.366229),
    # A Saturday right accrues one day more than Good Friday's.
    (EASTER_SUNDAY, zz.Callability.put, 100.5, EASTER_SATURDAY, 101.346421),
    # Mid-life the right's amount replaces the coupon due on the Sunday, and with it the bond.
    (D(2031, 4, 16), zz.Callability.put, 120.0, GOOD_FRIDAY, 120.242929),
    (D(2031, 4, 16), zz.Callability.call, 50.0, GOOD_FRIDAY, None),
], ids=["good-friday-put", "good-friday-call", "saturday-put", "mid-life-put", "mid-life-call"])
@pytest.mark.parametrize("stated", [False, True], ids=["generated", "stated"])
def test_a_right_dated_before_a_flow_paid_on_its_day_is_exercised_against_that_flow(maturity, right, clean, day,
                                                                                    figure, stated):
    """A right dated before the date a flow is due, paid on the same business day as that flow, is what the holder
    receives in its place: the put floors and the call caps the flow with what follows it, rather than being paid
    beside it. Sure exercises, so the value is the flows before the paid day and the right's amount on it."""
    ctx = hull_white_context("EUR", APRIL_CURVE, APRIL_VALUATION)
    static = april_static(maturity, [right(day, clean=clean)], stated)
    amount = clean + april_accrued(day)
    expected = sure_by_hand(static, APRIL_CURVE, EASTER_TUESDAY, lambda flows: amount)
    if figure is not None:
        assert expected == pytest.approx(figure, abs=1e-6)
    long, short = long_and_short(static, ctx)
    assert long == pytest.approx(expected, abs=1e-6)
    assert short == -long
    bond = zz.CallableBond.from_static(static)
    assert bond.npv(ctx) == long
    # The spread operations read the lattice from the settlement date (the valuation date here) as clean prices.
    clean = expected - zz.FixedRateBond.from_static(static).accrued_amount(APRIL_VALUATION)
    assert bond.price_from_oas(ctx, 0.0) == pytest.approx(clean, abs=1e-6)


@pytest.mark.parametrize("rights, paid", [
    # The Monday put is decided without the Sunday coupon, which is paid on top; the Saturday put, above both, is
    # paid in place of the three.
    ([zz.Callability.put(EASTER_SATURDAY, clean=120.0), zz.Callability.put(EASTER_MONDAY, clean=119.0)],
     lambda amounts, coupon: amounts[EASTER_SATURDAY]),
    # The Saturday put is below the Monday put with the coupon: the Monday put's amount and the coupon are paid.
    ([zz.Callability.put(EASTER_SATURDAY, clean=120.0), zz.Callability.put(EASTER_MONDAY, clean=120.5)],
     lambda amounts, coupon: amounts[EASTER_MONDAY] + coupon),
    # The Monday call redeems the bond and leaves the coupon paid, the Saturday put floors the two.
    ([zz.Callability.put(EASTER_SATURDAY, clean=100.5), zz.Callability.call(EASTER_MONDAY, clean=90.0)],
     lambda amounts, coupon: amounts[EASTER_SATURDAY]),
    ([zz.Callability.put(EASTER_SATURDAY, clean=75.0), zz.Callability.call(EASTER_MONDAY, clean=79.0)],
     lambda amounts, coupon: amounts[EASTER_MONDAY] + coupon),
    # The Saturday call caps the Monday put with the coupon.
    ([zz.Callability.call(EASTER_SATURDAY, clean=90.0), zz.Callability.put(EASTER_MONDAY, clean=120.0)],
     lambda amounts, coupon: amounts[EASTER_SATURDAY]),
    # Good Friday's and the Saturday's puts stand on one side of the coupon, the Sunday's on its own date on the
    # other, paid beside it.
    ([zz.Callability.put(GOOD_FRIDAY, clean=120.0), zz.Callability.put(EASTER_SATURDAY, clean=110.0),
      zz.Callability.put(EASTER_SUNDAY, clean=119.0)],
     lambda amounts, coupon: amounts[GOOD_FRIDAY]),
    ([zz.Callability.call(GOOD_FRIDAY, clean=130.0), zz.Callability.put(EASTER_SATURDAY, clean=110.0),
      zz.Callability.put(EASTER_SUNDAY, clean=119.0)],
     lambda amounts, coupon: amounts[EASTER_SUNDAY] + coupon),
], ids=["saturday-put-wins", "monday-put-and-coupon", "monday-call-floored", "monday-call-and-coupon",
        "saturday-call-caps", "friday-put-wins", "sunday-put-and-coupon"])
@pytest.mark.parametrize("stated", [False, True], ids=["generated", "stated"])
def test_rights_either_side_of_a_coupon_date_paid_on_one_day_are_taken_on_their_own_sides(rights, paid, stated):
    """A Saturday's right and a Monday's share the Tuesday with the Sunday coupon: the Monday's is decided without
    the coupon and the Saturday's with it, in any listing, the short exactly minus the long."""
    ctx = hull_white_context("EUR", APRIL_CURVE, APRIL_VALUATION)
    amounts = {r.date: r.price + april_accrued(r.date) for r in rights}
    expected = sure_by_hand(april_static(D(2031, 4, 16)), APRIL_CURVE, EASTER_TUESDAY,
                            lambda flows: paid(amounts, flows[EASTER_SUNDAY]))
    values = set()
    for listing in itertools.permutations(rights):
        long, short = long_and_short(april_static(D(2031, 4, 16), listing, stated), ctx)
        assert short == -long
        values.add(long)
    assert len(values) == 1
    assert values.pop() == pytest.approx(expected, abs=1e-6)



@pytest.mark.parametrize("listing", ["CP", "PC"])
@pytest.mark.parametrize("stated", [False, True], ids=["generated", "stated"])
def test_a_put_above_a_call_on_good_friday_before_a_sunday_maturity_keeps_the_schedules_order(listing, stated):
    """A Good Friday put above a Good Friday call contradicts itself: the schedule's order decides, each right over
    the last one's values, and both are decided with the redemption and last coupon paid on the Tuesday in them, so
    the right listed last is paid in their place."""
    rights = {"C": zz.Callability.call(GOOD_FRIDAY, clean=99.0), "P": zz.Callability.put(GOOD_FRIDAY, clean=101.0)}
    static = april_static(EASTER_SUNDAY, [rights[k] for k in listing], stated)
    amount = rights[listing[-1]].price + april_accrued(GOOD_FRIDAY)
    long, short = long_and_short(static, hull_white_context("EUR", APRIL_CURVE, APRIL_VALUATION))
    assert long == pytest.approx(sure_by_hand(static, APRIL_CURVE, EASTER_TUESDAY, lambda flows: amount), abs=1e-6)
    assert short == -long

CENTRES = {"GBP": "GBLO", "EUR": "EUTA", "USD": "USNY", "JPY": "JPTO"}


@pytest.mark.parametrize("currency", CENTRES)
def test_rights_on_closed_days_before_a_flow_paid_with_them_against_the_composition_by_hand(currency):
    """On each calendar, bonds whose maturity (and some coupon dates) fall on a closed day: a sure put or call on
    every closed day before such a date, paid with its flow on the next business day, is paid in place of that
    flow; one on the flow's own date is paid beside a coupon and is none at maturity. Generated and stated bonds,
    long and short."""
    rng = random.Random(f"{currency}-rights-before-closed-flow-dates")
    calendar = zz.Calendar.center(CENTRES[currency])
    valuation = D(2026, 3, 2)
    curve = zz.DiscountCurve.from_zero_rates(valuation, [(D(2027, 3, 1), 0.03), (D(2031, 3, 1), 0.037),
                                                         (D(2040, 3, 1), 0.041)])
    ctx = hull_white_context(currency, curve, valuation)
    checked = 0
    while checked < 100:
        maturity = D(rng.randint(2027, 2032), rng.randint(1, 12), rng.randint(1, 28))
        if calendar.is_business_day(maturity) or calendar.is_business_day(maturity - dt.timedelta(days=1)):
            continue
        terms = (currency, rng.choice([0.02, 0.045]), rng.choice(["6M", "1Y"]), maturity.replace(year=2024), maturity)
        static = closed_day_static(*terms)
        bond = zz.FixedRateBond.from_static(static)
        records = bond.cashflow_records()
        assert all(calendar.adjust(due, "Following") == pay
                   for due, pay in zip(records["accrual_end"], records["pay_date"]))
        for due, pay in sorted({(d, p) for d, p in zip(records["accrual_end"], records["pay_date"])
                                if p != d and d > valuation}):
            day = due
            while day == due or not calendar.is_business_day(day):
                for right, clean in ((zz.Callability.put, 250.0), (zz.Callability.call, 5.0)):
                    amount = clean + bond.accrued_amount(day)
                    if day < due:
                        paid = lambda flows, a=amount: a  # noqa: E731
                    elif due == maturity:
                        paid = lambda flows: sum(flows.values())  # noqa: E731
                    else:
                        paid = lambda flows, a=amount: a + sum(flows.values())  # noqa: E731
                    expected = sure_by_hand(static, curve, pay, paid)
                    rights = [right(day, clean=clean)]
                    long, short = long_and_short(static.with_call_schedule(rights), ctx)
                    assert long == pytest.approx(expected, abs=1e-6), (terms, day)
                    assert short == -long
                    stated = closed_day_static(*terms, stated=True).with_call_schedule(rights)
                    assert zz.CallableBond.from_static(stated).npv(ctx) == pytest.approx(long, abs=1e-9), (terms, day)
                    checked += 1
                day -= dt.timedelta(days=1)


# The callable's host reads a stated schedule as the bond does: a coupon paid off its roll leaves the other dates on
# their cycle, so a put dated the day a coupon is due and paid is paid its clean price, with nothing accrued, beside
# that coupon.
@pytest.mark.parametrize("currency, tenor, coupon, end_of_month, paid, put_day", [
    ("USD", "6M", 0.04, True, [D(2025, 1, 31), D(2025, 8, 4), D(2026, 2, 2), D(2026, 7, 31), D(2027, 2, 1)],
     D(2026, 7, 31)),
    ("CHF", "12M", 0.0775, False, [D(2032, 12, 31), D(2034, 1, 3), D(2035, 1, 3), D(2036, 1, 3), D(2036, 12, 31),
                                   D(2037, 12, 31), D(2038, 12, 31), D(2040, 1, 3), D(2040, 7, 31)], D(2036, 12, 31)),
])
def test_a_stated_callables_host_reads_a_date_off_its_roll_as_the_bond(currency, tenor, coupon, end_of_month, paid,
                                                                        put_day):
    curve = zz.DiscountCurve.from_zero_rates(paid[0], [(D(2045, 1, 1), 0.03)])
    static = zz.BondStatic("XS-P", currency, coupon, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, paid[0], paid[-1])
    static = static.with_end_of_month(end_of_month).with_schedule(paid)
    static = static.with_call_schedule([zz.Callability.put(put_day, clean=150.0)])
    expected = sure_by_hand(static, curve, put_day, lambda flows: 150.0 + flows.get(put_day, 0.0))
    ctx = hull_white_context(currency, curve, paid[0])
    # Within the lattice's own step error; an accrued read on another day would move it by about a coupon.
    assert zz.CallableBond.from_static(static).npv(ctx) == pytest.approx(expected, rel=1e-7)
    assert long_and_short(static, ctx)[0] == pytest.approx(expected, rel=1e-7)
