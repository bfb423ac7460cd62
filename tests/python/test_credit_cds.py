"""Single-name CDS: standard terms, measures, sensitivities against bump-and-recalibrate, context pins."""

import datetime as dt
import math

import pytest

import zadezozad as zz

REF = dt.date(2026, 3, 12)  # a Thursday
TENORS = ["6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y"]
SPREADS = [0.0040, 0.0045, 0.0060, 0.0080, 0.0110, 0.0130, 0.0150]


def disc_curve(ref=REF, rate=0.03):
    pillars = [ref + dt.timedelta(days=91 * k) for k in range(1, 70)]
    return zz.DiscountCurve.from_discount_factors(ref, [(d, math.exp(-rate * (d - ref).days / 365.0)) for d in pillars])


def helpers(spreads=SPREADS, ref=REF):
    return [zz.CdsRateHelper.spread(ref, t, s) for t, s in zip(TENORS, spreads)]


def calibrated(spreads=SPREADS, recovery=0.4, disc=None):
    disc = disc or disc_curve()
    return zz.calibrate_survival_curve(REF, helpers(spreads), disc, recovery, entity="ACME", jacobian=True)


@pytest.mark.parametrize(
    "valuation,effective",
    [(dt.date(2026, 3, 12), dt.date(2026, 3, 13)),  # Thursday -> Friday
     (dt.date(2026, 3, 13), dt.date(2026, 3, 14)),  # Friday -> Saturday: the step-in date is a calendar day
     (dt.date(2026, 3, 14), dt.date(2026, 3, 15)),  # Saturday -> Sunday
     (dt.date(2026, 3, 15), dt.date(2026, 3, 16))])  # Sunday -> Monday
def test_effective_date_is_the_step_in_date(valuation, effective):
    assert zz.Cds.standard_isda(valuation, "X", "USD", zz.SwapSide.PAYER, 5, 1.0, 0.01).effective_date == effective


def test_standard_terms_and_schedule():
    a = zz.Cds.standard_isda(dt.date(2026, 5, 21), "X", "USD", zz.SwapSide.PAYER, 5, 1.0, 0.01)
    assert a.maturity_date == dt.date(2031, 6, 20)
    assert zz.Cds.standard_isda(dt.date(2026, 9, 21), "X", "USD", zz.SwapSide.PAYER, 5, 1.0, 0.01).maturity_date == \
        dt.date(2031, 12, 20)
    s = a.premium_schedule
    assert s[0] == dt.date(2026, 3, 20) and s[-1] == dt.date(2031, 6, 20)  # full first coupon; unadjusted end
    assert dt.date(2027, 6, 21) in s  # 20 June 2027 is a Sunday: interior dates roll to Monday
    # The last boundary stays unadjusted on a weekend (20 Dec 2031 is a Saturday).
    assert zz.Cds.standard_isda(dt.date(2026, 9, 21), "X", "USD", zz.SwapSide.PAYER, 5, 1.0, 0.01) \
        .premium_schedule[-1] == dt.date(2031, 12, 20)
    # The helper's contract and the booked contract share maturity, however the tenor is spelled.
    booked = zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, "5Y", 1.0, 0.01).maturity_date
    for m in (5, "5Y", "5y"):
        assert zz.CdsRateHelper.spread(REF, m, 0.01).pillar_date == booked


@pytest.mark.parametrize("maturity,text", [
    (0, "CDS maturity of 0 years is not a contract"),
    ("0Y", "got 0Y"), ("10D", "got 10D"), ("1W", "got 1W"), ("-3M", "got -3M"),
    (5.0, "CDS maturity must be a whole-year count"), (None, "CDS maturity must be a whole-year count"),
    (-1, "CDS maturity must be a whole-year count"), ("5X", "invalid period: 5X"),
    (10 ** 9, "leaves the date range"),
    (dt.date(2026, 3, 13), "is not after its effective date")])
def test_maturity_argument_refusals(maturity, text):
    with pytest.raises(zz.KorvaneError, match=text.replace("(", r"\(")):
        zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, maturity, 1.0, 0.01)


def test_sub_annual_tenors_and_explicit_dates():
    assert zz.CdsRateHelper.spread(REF, "6M", 0.01).pillar_date == dt.date(2026, 6, 20)
    assert zz.CdsRateHelper.spread(REF, "18M", 0.01).pillar_date == dt.date(2027, 6, 20)
    assert zz.CdsRateHelper.spread(REF, dt.date(2030, 1, 7), 0.01).pillar_date == dt.date(2030, 1, 7)


@pytest.mark.parametrize("field,kwargs", [("notional", {"notional": math.inf}), ("spread", {"spread": math.nan}),
                                          ("upfront", {"upfront": math.inf})])
def test_non_finite_terms_are_refused(field, kwargs):
    args = {"valuation": REF, "reference_entity": "X", "currency": "USD", "side": zz.SwapSide.PAYER, "maturity": 5,
            "notional": 1.0, "spread": 0.01}
    args.update(kwargs)
    with pytest.raises(zz.KorvaneError, match=field):
        zz.Cds.standard_isda(**args)


def test_side_upfront_and_recovery_rules():
    disc = disc_curve()
    curve = zz.FlatHazardCurve(REF, 0.02)
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", disc)
    ctx.pin_credit("X", curve)
    payer = zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01)
    receiver = zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.RECEIVER, 5, 1e7, 0.01)
    with pytest.raises(zz.KorvaneError, match="no market recovery pinned for reference entity X"):
        payer.npv(ctx)
    ctx.set_default_recovery(0.4)
    assert ctx.recovery("X") is None
    assert receiver.npv(ctx) == -payer.npv(ctx)
    with_upfront = zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01, upfront=0.02)
    # The upfront is paid on the cash settlement date, three weekdays after Thursday's trade.
    paid = 200_000 * disc.discount(dt.date(2026, 3, 17))
    assert with_upfront.npv(ctx) == pytest.approx(payer.npv(ctx) - paid, abs=1e-6)
    for m in ("fair_spread_with", "fair_upfront_with", "cds01", "recovery01"):
        assert getattr(receiver, m)(disc, curve, 0.4) == getattr(payer, m)(disc, curve, 0.4)
    fixed = zz.Cds.standard_isda(REF, "Y", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01, recovery=0.3)
    assert fixed.recovery == 0.3 and payer.recovery is None
    assert fixed.fair_spread_with(disc, curve, 0.9) == fixed.fair_spread_with(disc, curve)
    # Priced on explicit curves the recovery is an argument: a pinned one is not read there.
    ctx.pin_recovery("X", 0.4)
    for m in ("fair_spread_with", "fair_upfront_with", "cds01", "recovery01"):
        with pytest.raises(zz.KorvaneError) as failure:
            getattr(payer, m)(disc, curve)
        assert str(failure.value) == ("no market recovery given for reference entity X; pass it as market_recovery=, "
                                      "or book the trade with a fixed recovery")
    for bad, text in ((1.0, "1"), (-0.1, "-0.1"), (math.nan, "NaN")):
        with pytest.raises(zz.KorvaneError, match=rf"recovery rate {text} outside \[0, 1\)"):
            payer.recovery01(disc, curve, bad)
        with pytest.raises(zz.KorvaneError, match=rf"recovery rate {text} outside \[0, 1\)"):
            ctx.pin_recovery("X", bad)


def test_fair_rebookings_are_worth_nothing_clean():
    disc = disc_curve()
    curve = zz.FlatHazardCurve(REF, 0.03)
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", disc)
    ctx.pin_credit("X", curve)
    ctx.pin_recovery("X", 0.4)
    cds = zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01)
    up = cds.fair_upfront_with(disc, curve, 0.4) / 1e7
    assert zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01, upfront=up).npv(ctx) == \
        pytest.approx(0.0, abs=1e-6)
    fair = cds.fair_spread_with(disc, curve, 0.4)
    assert zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, fair).npv(ctx) == \
        pytest.approx(0.0, abs=1e-6)
    # A zero coupon still has an annuity: the fair spread is protection over it.
    zero = zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.0)
    assert zero.fair_spread_with(disc, curve, 0.4) == pytest.approx(fair, rel=1e-12)


def test_calibration_reprices_and_is_order_free():
    disc = disc_curve()
    curve, jac = calibrated(disc=disc)
    shuffled = zz.calibrate_survival_curve(REF, list(reversed(helpers())), disc, 0.4)
    assert curve.nodes() == shuffled.nodes()
    for tenor, s in zip(TENORS, SPREADS):
        c = zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, tenor, 1.0, s)
        assert abs(c.fair_spread_with(disc, curve, 0.4) - s) < 1e-11
    # Flat spreads give about s / (1 - R).
    flat = zz.calibrate_survival_curve(REF, helpers([0.012] * 7), disc, 0.4)
    assert all(abs(h - 0.02) < 1e-3 for _, h in flat.nodes())
    assert all(key == ("credit:ACME", d) for key, (d, _) in zip(jac.to_dict(), curve.nodes()))


@pytest.mark.parametrize("call,text", [
    (lambda d: zz.calibrate_survival_curve(REF, [], d, 0.4), "bootstrap has no helpers"),
    (lambda d: zz.calibrate_survival_curve(REF, [zz.CdsRateHelper.spread(REF, 5, 0.01),
                                                 zz.CdsRateHelper.spread(REF, "5Y", 0.02)], d, 0.4),
     "helper maturities must be strictly ascending"),
    # A quote maturing before its protection starts is no contract: refused when the helper is built.
    (lambda d: zz.CdsRateHelper.spread(REF, dt.date(2026, 1, 5), 0.01), "is not after its effective date"),
    (lambda d: zz.calibrate_survival_curve(REF, helpers(), d, 1.0), r"recovery rate 1 outside \[0, 1\)"),
    (lambda d: zz.calibrate_survival_curve(
        REF, [zz.CdsRateHelper.spread(REF, REF + dt.timedelta(days=10 + k), 0.01) for k in range(1001)], d, 0.4),
     "a survival curve takes at most 1000 quotes; got 1001"),
    (lambda d: zz.calibrate_survival_curve(REF, helpers(), d, 0.4, jacobian=True),
     r"jacobian=True requires entity= \(the Jacobian is keyed by entity\)"),
    (lambda d: zz.calibrate_survival_curve(REF, helpers([0.05, 0.001, 0.01, 0.01, 0.01, 0.01, 0.01]), d, 0.4),
     "negative hazard"),
])
def test_calibration_refusals(call, text):
    with pytest.raises(zz.KorvaneError, match=text):
        call(disc_curve())


def test_calibration_refused_inside_a_tape_block():
    with zz.tape():
        with pytest.raises(zz.KorvaneError, match="tape"):
            zz.calibrate_survival_curve(REF, helpers(), disc_curve(), 0.4)
        with pytest.raises(zz.KorvaneError, match="tape"):
            zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1.0, 0.01).cds01(
                disc_curve(), zz.FlatHazardCurve(REF, 0.01), 0.4)


def bumped_curve(i, h, recovery=0.4, disc=None):
    spreads = list(SPREADS)
    spreads[i] += h
    return zz.calibrate_survival_curve(REF, helpers(spreads), disc or disc_curve(), recovery)


@pytest.mark.parametrize("side", [zz.SwapSide.PAYER, zz.SwapSide.RECEIVER])
def test_sensitivities_against_bump_and_recalibrate(side):
    disc = disc_curve()
    curve, jac = calibrated(disc=disc)
    cds = zz.Cds.standard_isda(REF, "X", "USD", side, "4Y", 1e7, 0.01, upfront=0.01)
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", disc)
    ctx.pin_recovery("X", 0.4)

    def pv(c, recovery=0.4):
        ctx.pin_credit("X", c)
        ctx.pin_recovery("X", recovery)
        return cds.npv(ctx)

    # cds01: a parallel hazard shift, central differences.
    payer = zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, "4Y", 1e7, 0.01)
    h = 1e-6
    up = zz.FlatHazardCurve(REF, 0.02 + h)
    dn = zz.FlatHazardCurve(REF, 0.02 - h)
    flat = zz.FlatHazardCurve(REF, 0.02)
    ctx.pin_credit("X", up)
    bump = (payer.npv(ctx) - (ctx.pin_credit("X", dn) or payer.npv(ctx))) / (2 * h) * 1e-4
    assert abs(payer.cds01(disc, flat, 0.4) - bump) < 1e-8 * 1e7
    # cds01_by_quote: recalibrate with one quote moved.
    rows = cds.cds01_by_quote(disc, curve, jac, 0.4)
    assert [d for d, _ in rows] == [d for d, _ in curve.nodes()]
    q = 1e-7
    for i, (_, v) in enumerate(rows):
        fd = (pv(bumped_curve(i, q, disc=disc)) - pv(bumped_curve(i, -q, disc=disc))) / (2 * q)
        assert abs(v - fd) < 1e-6 * 1e7
    # recovery01_total: recalibrate at the moved recovery with the quotes held.
    r = 1e-6
    up_r = zz.calibrate_survival_curve(REF, helpers(), disc, 0.4 + r)
    dn_r = zz.calibrate_survival_curve(REF, helpers(), disc, 0.4 - r)
    fd = (pv(up_r, 0.4 + r) - pv(dn_r, 0.4 - r)) / (2 * r)
    total = cds.recovery01_total(disc, curve, jac, helpers(), 0.4)
    assert abs(total - fd) < 1e-6 * 1e7
    # The identity for spread quotes: total - direct = sum b_i q_i / (1 - R) (clean quotes move it slightly).
    direct = cds.recovery01(disc, curve, 0.4) * (1 if side == zz.SwapSide.PAYER else -1)
    approx = sum(v * s / 0.6 for (_, v), s in zip(rows, SPREADS))
    assert total - direct == pytest.approx(approx, rel=0.05)


def test_jacobian_against_recalibration():
    disc = disc_curve()
    curve, jac = calibrated(disc=disc)
    matrix = [list(row.values()) for row in jac.to_dict().values()]
    q = 1e-7
    for e in range(len(SPREADS)):
        up = [h for _, h in bumped_curve(e, q, disc=disc).nodes()]
        dn = [h for _, h in bumped_curve(e, -q, disc=disc).nodes()]
        for k in range(len(SPREADS)):
            assert abs(matrix[k][e] - (up[k] - dn[k]) / (2 * q)) < 1e-6
    one, j1 = zz.calibrate_survival_curve(REF, helpers()[:1], disc, 0.4, entity="ACME", jacobian=True)
    assert len(j1.to_dict()) == 1
    assert one.nodes() == zz.calibrate_survival_curve(REF, helpers()[:1], disc, 0.4).nodes()


def test_recovery01_total_refusals():
    disc = disc_curve()
    curve, jac = calibrated(disc=disc)
    cds = zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01)
    with pytest.raises(zz.KorvaneError, match="helpers must be the ones that calibrated this curve"):
        cds.recovery01_total(disc, curve, jac, helpers()[1:], 0.4)
    zero = helpers()
    zero[0] = zz.CdsRateHelper.spread(REF, "6M", 0.0)
    with pytest.raises(zz.KorvaneError, match="a zero-spread helper has no quote sensitivity"):
        cds.recovery01_total(disc, curve, jac, zero, 0.4)
    short, short_jac = zz.calibrate_survival_curve(REF, helpers()[:2], disc, 0.4, entity="ACME", jacobian=True)
    with pytest.raises(zz.KorvaneError, match="does not fit this curve"):
        cds.cds01_by_quote(disc, curve, short_jac, 0.4)
    with pytest.raises(TypeError):
        cds.cds01_by_quote(disc, zz.FlatHazardCurve(REF, 0.01), jac, 0.4)


def acme_context():
    """A context with ACME's calibrated curve, its Jacobian and 40% recovery on USD discounting."""
    disc = disc_curve()
    curve, jac = calibrated(disc=disc)
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", disc)
    ctx.pin_credit("ACME", curve, jac)
    ctx.pin_recovery("ACME", 0.4)
    return ctx, disc, curve, jac


def test_booked_cds_cs01_matches_cds01_and_bucketed_by_quote():
    ctx, disc, curve, jac = acme_context()
    product = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7)
    built = product.build_in(ctx)
    assert isinstance(built, zz.Cds)
    book = zz.Book("credit", "USD")
    book.book(product, id="T1", counterparty="BANK", trade_date=REF)
    result = book.value(ctx)
    report = result.measures([zz.Measure.cs01(), zz.Measure.cs01_bucketed()])
    by_quote = built.cds01_by_quote(disc, curve, jac, 0.4)
    assert [v for _, v in report["CS01_BUCKETED"]] == pytest.approx([v * 1e-4 for _, v in by_quote], abs=1e-9 * 1e7)
    # The curve carries its Jacobian: CS01 is per bp of quoted spread, the sum of its buckets.
    assert report["CS01"] == pytest.approx(sum(v for _, v in report["CS01_BUCKETED"]), rel=1e-12)


def test_a_book_in_both_credit_spaces_has_no_cs01_and_labels_each_bucket_with_its_unit():
    ctx, _, curve, _ = acme_context()
    ctx.pin_credit("BETA", curve)  # the same curve without its Jacobian: risk per bp of hazard
    ctx.pin_recovery("BETA", 0.4)
    measures = [zz.Measure.cs01(), zz.Measure.cs01_bucketed()]
    books = {}
    for names in (("ACME",), ("BETA",), ("ACME", "BETA")):
        book = zz.Book("credit", "USD")
        for name in names:
            book.book(zz.Product("CDS-STANDARD", "5Y").with_reference_entity(name).with_notional(1e7), id=name,
                      counterparty="BANK", trade_date=REF)
        books[names] = book.value(ctx).measures(measures)
    quote, hazard, mixed = books[("ACME",)], books[("BETA",)], books[("ACME", "BETA")]
    # One space: unchanged, the total is the sum of its buckets.
    for single in (quote, hazard):
        assert single["CS01"] == pytest.approx(sum(v for _, v in single["CS01_BUCKETED"]), rel=1e-12)
        assert not any("per bp" in label for label, _ in single["CS01_BUCKETED"])
    # Both: a figure per bp of quote and one per bp of hazard do not add, so there is no total, and every row
    # names its unit.
    assert mixed["CS01"] is None
    assert mixed["CS01_BUCKETED"] == (
        [(f"{label} (per bp of quote)", value) for label, value in quote["CS01_BUCKETED"]]
        + [(f"{label} (per bp of hazard)", value) for label, value in hazard["CS01_BUCKETED"]])


@pytest.mark.parametrize("make, message", [
    # Spreads and coupons typed in bp or percent.
    (lambda: zz.CdsRateHelper.spread(REF, "1Y", 1.10), r"quote 1\.1 of the CDS maturing 2026-12-20: spreads are decimals "
                                                       r"\(0\.011 is 110 bp\)"),
    (lambda: zz.CdsRateHelper.upfront(REF, "5Y", 2.5, 0.01), "upfronts are fractions of notional"),
    (lambda: zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 1.0), r"spread 1 is 10,000 bp or more: "
                                                                                    r"spreads are decimals"),
    (lambda: zz.Product("CDS-STANDARD", "5Y").with_reference_entity("X").with_fixed_rate(100.0).build_in(
        zz.MarketContext(REF)), "spread 100 is 10,000 bp or more"),
    (lambda: zz.Product("CDX.NA.IG", "5Y").with_series(44).with_fixed_rate(1.0).build_in(zz.MarketContext(REF)),
     "spread 1 is 10,000 bp or more"),
    # Upfronts beyond the whole notional.
    (lambda: zz.Product("CDS-STANDARD", "5Y").with_reference_entity("X").with_upfront(1e300).build_in(
        zz.MarketContext(REF)), r"upfront 1e\+300 is more than the whole notional"),
    (lambda: zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01, upfront=-1.5),
     "upfront -1.5 is more than the whole notional"),
    (lambda: zz.Product("CDX.NA.IG", "5Y").with_series(44).with_tranche(0.0, 0.03).with_upfront(1.7976931348623157e308)
     .build_in(zz.MarketContext(REF)), "upfront .* is more than the whole notional"),
    # A forward start would build a spot contract of another maturity.
    (lambda: zz.Product("CDS-STANDARD", "10Y1Y").with_reference_entity("X").build_in(zz.MarketContext(REF)),
     "forward start 10Y on the 1Y credit product"),
    (lambda: zz.Product("CDS-STANDARD", "5Y").with_reference_entity("X").with_forward_start("2Y").build_in(
        zz.MarketContext(REF)), "forward start 2Y on the 5Y credit product"),
    (lambda: zz.Product("CDX.NA.IG", "5Y5Y").with_series(44).build_in(zz.MarketContext(REF)),
     "forward start 5Y on the 5Y credit product"),
    (lambda: zz.Product("CDS-STANDARD", "5Y5Y").with_reference_entity("X").as_cln().with_fixed_rate(0.05).build_in(
        zz.MarketContext(REF)), "forward start 5Y on the 5Y credit product"),
])
def test_credit_terms_no_contract_can_have_are_refused_naming_them(make, message):
    with pytest.raises(zz.KorvaneError, match=message):
        make()


@pytest.mark.parametrize("product, message", [
    (zz.Product("CDS-STANDARD", "6M").with_reference_entity("ACME"), r"Period \{ multiplier: 6, unit: Month \}"),
    (zz.Product("CDS-STANDARD", "0Y").with_reference_entity("ACME"), r"Period \{ multiplier: 0, unit: Year \}"),
    (zz.Product("CDX.NA.IG", "6M").with_series(44), r"Period \{ multiplier: 6, unit: Month \}"),
    (zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_forward_start("1Y"), "forward start 1Y"),
])
def test_a_credit_trade_that_cannot_be_built_is_refused_when_booked(product, message):
    ctx, _, _, _ = acme_context()
    book = zz.Book("credit", "USD")
    good = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7)
    book.book(good, id="GOOD", counterparty="BANK", trade_date=REF)
    with pytest.raises(zz.KorvaneError, match=f'trade build failed for trade "BAD": .*{message}'):
        book.book(product.with_notional(1e7), id="BAD", counterparty="BANK", trade_date=REF)
    # The book is as it was, and still values.
    assert [t.id for t in book.trades] == ["GOOD"]
    assert book.value(ctx).npv == pytest.approx(good.build_in(ctx).npv(ctx), rel=1e-12)


def test_a_book_of_many_cds_values_and_buckets_as_its_trades_one_by_one():
    # Trades on one name share their integrals in the book's pass; each trade
    # valued alone takes its own legs.
    ctx, _, _, _ = acme_context()
    book = zz.Book("credit", "USD")
    for k in range(60):
        product = zz.Product("CDS-STANDARD", f"{1 + k % 10}Y").with_reference_entity("ACME").with_notional(1e6 * (1 + k % 7))
        product = product.payer() if k % 2 else product.receiver()
        traded = REF - dt.timedelta(days=100 + 45 * (k % 9)) if k % 3 == 0 else REF
        book.book(product, id=f"T{k}", counterparty="BANK", trade_date=traded)
    measures = [zz.Measure.cs01_bucketed()]
    result = book.value(ctx)
    buckets = dict(result.measures(measures)["CS01_BUCKETED"])
    summed = {}
    for trade, (trade_id, _, _, base) in zip(book.trades, result.by_trade):
        assert trade.id == trade_id
        assert base == pytest.approx(trade.npv(ctx), abs=1e-12 * trade.notional)
        for label, value in trade.value(ctx).measures(measures)["CS01_BUCKETED"]:
            summed[label] = summed.get(label, 0.0) + value
    assert buckets.keys() == summed.keys()
    largest = max(abs(v) for v in summed.values())
    for label, value in summed.items():
        assert buckets[label] == pytest.approx(value, rel=1e-10, abs=1e-14 * largest), label


def test_context_credit_pins():
    ctx = zz.MarketContext(REF)
    ctx.pin_recovery("A", 0.0)
    assert ctx.recovery("A") == 0.0 and ctx.recovery("B") is None
    with pytest.raises(TypeError):
        ctx.pin_credit("A", zz.FlatHazardCurve(REF, 0.01), jacobian=1)
    with pytest.raises(zz.KorvaneError, match="expected a SurvivalCurve"):
        ctx.pin_credit("A", 1)
    with pytest.raises(TypeError):
        ctx.set_default_recovery(None)
    with pytest.raises(TypeError):
        ctx.pin_base_correlation("CDX.NA.IG.44", 0.3)


def test_risk_in_frame_reads_hazard_and_quote_risk():
    ctx, disc, curve, jac = acme_context()
    cds = zz.Cds.standard_isda(REF, "ACME", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01)
    frame = cds.risk_in(ctx)
    assert frame.npv == pytest.approx(cds.npv(ctx), rel=1e-14)
    measures = frame.measures([zz.Measure.cs01(), zz.Measure.cs01_bucketed()])
    by_quote = cds.cds01_by_quote(disc, curve, jac, 0.4)
    assert [v for _, v in measures["CS01_BUCKETED"]] == pytest.approx([v * 1e-4 for _, v in by_quote], abs=1e-6)
    assert measures["CS01"] == pytest.approx(sum(v * 1e-4 for _, v in by_quote), rel=1e-10)
    # Without the Jacobian both read hazard pillars: CS01 is the parallel hazard bp, the library's cds01.
    bare = zz.MarketContext(REF)
    bare.pin_discount("USD", disc)
    bare.pin_credit("ACME", curve)
    bare.pin_recovery("ACME", 0.4)
    hazard = cds.risk_in(bare).measures([zz.Measure.cs01(), zz.Measure.cs01_bucketed()])
    assert hazard["CS01"] == pytest.approx(cds.cds01(disc, curve, 0.4), rel=1e-10)
    assert hazard["CS01"] == pytest.approx(sum(v for _, v in hazard["CS01_BUCKETED"]), rel=1e-12)
    with zz.tape():
        with pytest.raises(zz.KorvaneError, match="tape"):
            cds.risk_in(ctx)
        with pytest.raises(zz.KorvaneError, match="tape"):
            zz.calibrate_base_correlation("CDX.NA.IG", REF, 44, 5, [(0.0, 0.03, 0.05, 0.3)], disc, curve, 0.4)


def test_a_product_with_an_effective_date_is_the_contract_traded_the_day_before():
    ctx, disc, curve, _ = acme_context()
    product = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7)
    # Traded a year ago: accrual start and maturity run from that trade date, premiums paid count nothing.
    seasoned = product.with_effective_date(dt.date(2025, 3, 13)).build_in(ctx)
    same = zz.Cds.standard_isda(dt.date(2025, 3, 12), "ACME", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01)
    assert (seasoned.effective_date, seasoned.maturity_date) == (dt.date(2025, 3, 13), dt.date(2029, 12, 20))
    assert seasoned.premium_schedule == same.premium_schedule
    assert seasoned.npv(ctx) == pytest.approx(same.npv(ctx), rel=1e-14)
    # One that matured before the valuation date is worth nothing (not a fresh 5Y trade).
    matured = product.with_effective_date(dt.date(2020, 3, 20)).build_in(ctx)
    assert matured.maturity_date == dt.date(2024, 12, 20)
    assert matured.npv(ctx) == 0.0
    # Stepping in tomorrow is today's trade.
    assert product.with_effective_date(REF + dt.timedelta(days=1)).build_in(ctx).npv(ctx) == product.build_in(ctx).npv(ctx)
    with pytest.raises(zz.KorvaneError, match="effective date 2026-03-14 is later than the day after the valuation "
                                              "date 2026-03-12"):
        product.with_effective_date(dt.date(2026, 3, 14)).build_in(ctx)


def test_a_booked_credit_trade_steps_in_the_day_after_its_trade_date():
    ctx, disc, curve, _ = acme_context()
    product = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7)
    book = zz.Book("credit", "USD")
    book.book(product, id="OLD", counterparty="BANK", trade_date=dt.date(2025, 3, 12))
    same = zz.Cds.standard_isda(dt.date(2025, 3, 12), "ACME", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01)
    assert book.value(ctx).npv == pytest.approx(same.npv(ctx), rel=1e-12)
    agreeing = zz.Book("credit", "USD")
    agreeing.book(product.with_effective_date(dt.date(2025, 3, 13)), id="A", counterparty="BANK",
                  trade_date=dt.date(2025, 3, 12))
    assert agreeing.value(ctx).npv == pytest.approx(same.npv(ctx), rel=1e-12)
    # Two different trades in one booking: refused when booked, naming the trade.
    clash = zz.Book("credit", "USD")
    with pytest.raises(zz.KorvaneError, match='trade "B": .*effective date 2025-03-13 is not the day after the trade '
                                              'date 2025-06-02'):
        clash.book(product.with_effective_date(dt.date(2025, 3, 13)), id="B", counterparty="BANK",
                   trade_date=dt.date(2025, 6, 2))
    assert clash.trades == []


@pytest.mark.parametrize("call, message", [
    (lambda: zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, -0.01), "spread -0.01 is negative"),
    # A quote taken on another day than the curve's is a different contract.
    (lambda: zz.calibrate_survival_curve(REF, [zz.CdsRateHelper.spread(REF + dt.timedelta(days=1), "5Y", 0.01)],
                                         disc_curve(), 0.4),
     "taken on 2026-03-13, not on the curve's reference date 2026-03-12"),
    (lambda: zz.calibrate_survival_curve(REF, [zz.CdsRateHelper.spread(REF - dt.timedelta(days=1), "5Y", 0.01)],
                                         disc_curve(), 0.4),
     "taken on 2026-03-11, not on the curve's reference date 2026-03-12"),
    # Basis points given for a decimal: no hazard reprices the quote, and the error says why.
    (lambda: zz.calibrate_survival_curve(REF, [zz.CdsRateHelper.spread(REF, "1Y", 0.004),
                                               zz.CdsRateHelper.spread(REF, "5Y", 110.0)], disc_curve(), 0.4),
     r"quote 110\.0 of the CDS maturing 2030-12-20: spreads are decimals"),
])
def test_credit_inputs_refused_naming_the_input(call, message):
    with pytest.raises(zz.KorvaneError, match=message):
        call()
