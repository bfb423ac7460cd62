"""The leg classes: argument conversions, valuation rules, reports and risk."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D = dt.date
REF = D(2025, 1, 2)
ZEROS = [(D(2025, 7, 2), 0.031), (D(2026, 1, 2), 0.032), (D(2028, 1, 2), 0.034), (D(2032, 1, 2), 0.036)]
FWD_ZEROS = [(d, z + 0.004) for d, z in ZEROS]
EMPTY_SCHEDULE = ("leg schedule is empty: a leg needs at least two dates to carry one accrual period, and a leg "
                  "with no periods prices to exactly zero. Generate or supply a schedule spanning the leg's life")


def zero_curve(zeros, reference=REF, interp=None):
    return zz.DiscountCurve.from_zero_rates(reference, zeros, interp)


@pytest.fixture
def disc():
    return zero_curve(ZEROS)


@pytest.fixture
def fwd():
    return zero_curve(FWD_ZEROS)


def quarterly(start=D(2025, 1, 6), end=D(2027, 1, 6), tenor="3M", centre="USNY"):
    return zz.schedule(start, end, tenor, zz.Calendar.center(centre))


def bumped(zeros, i, h):
    return [(d, z + (h if k == i else 0.0)) for k, (d, z) in enumerate(zeros)]


def central_differences(value, zeros, h=1e-5):
    return {d: (value(zero_curve(bumped(zeros, i, h))) - value(zero_curve(bumped(zeros, i, -h)))) / (2 * h)
            for i, (d, _) in enumerate(zeros)}


def assert_sensitivities(recorded, expected):
    """1e-7 relative; a pillar the value barely depends on is held to the differences' rounding noise."""
    assert list(recorded) == list(expected)
    noise = max(1e-9 * max(abs(v) for v in expected.values()), 1e-8)
    for d in expected:
        assert recorded[d] == pytest.approx(expected[d], rel=1e-7, abs=noise)


# --- argument conversions ------------------------------------------------------

@pytest.mark.parametrize("kwargs, error, message", [
    ({"spread": [0.001]}, KorvaneError, "spread schedule does not fit the leg: schedule length 1 does not match 8 "
                                        "periods"),
    ({"spread": "0.001"}, ValueError, "spread must be a float (constant) or a list of floats (per-period)"),
    ({"gearing": [1.0, "x"]}, ValueError, "gearing must be a float (constant) or a list of floats (per-period)"),
    ({"notional": {}}, KorvaneError, "notional schedule does not fit the leg: schedule length 0 does not match 8 "
                                     "periods"),
    ({"notional": "1e6"}, ValueError, "notional must be a float, a list of floats, or a {date: float} mapping"),
    ({"notional": [1.0] * 7}, KorvaneError, "notional schedule does not fit the leg: schedule length 7 does not "
                                            "match 8 periods"),
    ({"notional": math.nan}, KorvaneError, None),
    ({"spread": [0.0] * 7 + [math.inf]}, KorvaneError, None),
    ({"schedule": [D(2025, 1, 6)]}, KorvaneError, EMPTY_SCHEDULE),
    ({"index": "usd-sofr"}, ValueError, 'index "usd-sofr" is not a term (IBOR) index'),
    ({"index": "NOPE"}, ValueError, 'unknown index code: "NOPE"'),
    ({"index": 42}, KorvaneError, "index must be a registry code string or an IndexConvention"),
    ({"index": zz.index_convention("USD-SOFR")}, KorvaneError,
     "index is an overnight IndexConvention; pass it to OvernightLeg, not IborLeg"),
    ({"payment_lag": 2**40}, OverflowError,
     "argument 'payment_lag': 1099511627776 is outside the allowed range -2147483648 to 2147483647"),
    ({"payment_lag": 2.0}, TypeError, None),
    ({"side": "sideways"}, KorvaneError, None),
])
def test_ibor_leg_construction_errors(kwargs, error, message):
    args = {"schedule": quarterly(), "notional": 1e6, "index": "EUR-EURIBOR-3M"} | kwargs
    with pytest.raises(error) as caught:
        zz.IborLeg(**args)
    if error is ValueError:
        assert not isinstance(caught.value, KorvaneError)
    if message is not None:
        assert str(caught.value) == message


def test_per_period_and_dated_notionals(disc):
    dates = quarterly(D(2025, 7, 15), D(2028, 1, 15), "6M")
    flat = zz.IborLeg(dates, 1_000_000, "EUR-EURIBOR-6M").cashflows(disc)
    steps = zz.IborLeg(dates, {D(2027, 1, 15): 500_000.0, D(2026, 1, 15): 1_000_000.0}, "EUR-EURIBOR-6M")
    ratios = [a / b for (_, a), (_, b) in zip(steps.cashflows(disc), flat)]
    assert ratios == pytest.approx([1.0, 1.0, 1.0, 0.5, 0.5])
    assert zz.IborLeg(dates, 1_000_000.0, "EUR-EURIBOR-6M").cashflows(disc) == flat
    geared = zz.IborLeg(dates, 1e6, "EUR-EURIBOR-6M", gearing=(1.0, 1.5, 1.0, 1.0, 1.0)).cashflows(disc)
    assert geared[1][1] == pytest.approx(1.5 * flat[1][1])


@pytest.mark.parametrize("lag, calendar, expected", [
    (2, None, D(2025, 7, 8)),       # Friday 4 July plus two weekdays
    (2, "USNY", D(2025, 7, 8)),     # the 4 July holiday is the accrual end itself
    (2, zz.Calendar.center("GBLO"), D(2025, 7, 8)),
    (None, 42, D(2025, 7, 4)),      # a calendar without a lag is not read
    (-1, None, D(2025, 7, 3)),
])
def test_payment_lag_moves_the_pay_date(lag, calendar, expected):
    leg = zz.FixedRateLeg([D(2025, 1, 3), D(2025, 7, 4)], 1e6, 0.05, "ACT/360", lag, calendar)
    assert [d for d, _ in leg.cashflows()] == [expected]


@pytest.mark.parametrize("calendar, message", [
    (42, "payment_calendar must be a Calendar or a center code string"),
    ("XXXX", 'unknown business center "XXXX": unknown business center: XXXX'),
])
def test_payment_calendar_refusals(calendar, message):
    with pytest.raises(ValueError) as caught:
        zz.FloatingRateLeg([D(2025, 1, 3), D(2025, 7, 4)], 1e6, "ACT/360", 2, calendar)
    assert str(caught.value) == message


# --- fixed and floating legs ------------------------------------------------------

def test_fixed_leg_values_only_unpaid_periods(disc):
    dates = [D(2025, 1, 2), D(2025, 7, 2), D(2026, 1, 2)]
    leg = zz.FixedRateLeg(dates, 1e6, 0.04, "ACT/360")
    assert len(zz.FixedRateLeg(dates[:2], 1e6, 0.04, "ACT/360").cashflows()) == 1
    flows = leg.cashflows()
    assert leg.npv(disc) == pytest.approx(sum(a * disc.discount(d) for d, a in flows), rel=1e-14)
    on_first_pay = zero_curve([(D(2026, 7, 2), 0.03)], D(2025, 7, 2))
    assert leg.npv(on_first_pay) == pytest.approx(flows[1][1] * on_first_pay.discount(D(2026, 1, 2)), rel=1e-14)
    # bpv counts the period paid on the reference date with DF 1
    taus = [(b - a).days / 360 for a, b in zip(dates, dates[1:])]
    assert leg.bpv(on_first_pay) == pytest.approx(1e-4 * 1e6 * (taus[0] + taus[1] * on_first_pay.discount(dates[2])))
    after = zero_curve([(D(2026, 7, 2), 0.03)], D(2025, 9, 1))
    records = leg.cashflow_records(after)
    assert records["discount_factor"][0] is None and records["pv"][0] is None
    assert records["pv"][1] == pytest.approx(flows[1][1] * after.discount(D(2026, 1, 2)))
    assert leg.bpv(after) == pytest.approx(1e-4 * 1e6 * taus[1] * after.discount(dates[2]))


def test_cashflow_records_columns(disc):
    records = zz.FixedRateLeg(quarterly(), 1e6, 0.04, "ACT/360").cashflow_records()
    assert list(records) == ["leg", "accrual_start", "accrual_end", "pay_date", "fixing_date", "notional",
                             "year_fraction", "rate", "amount", "discount_factor", "pv"]
    assert {len(column) for column in records.values()} == {8}
    assert set(records["leg"]) == {"Fixed"}
    assert records["fixing_date"] == records["discount_factor"] == records["pv"] == [None] * 8
    assert isinstance(records["pay_date"][0], dt.date) and records["rate"][0] == 0.04


def test_fixed_and_floating_sensitivities_match_bump_and_reprice():
    dates = quarterly(D(2025, 1, 6), D(2031, 1, 6))
    fixed = zz.FixedRateLeg(dates, 1e6, 0.04, "ACT/360", 2)
    floating = zz.FloatingRateLeg(dates, 1e6, "ACT/360")
    curve = zero_curve(ZEROS)
    for leg in (fixed, floating):
        assert_sensitivities(leg.npv_curve_sensitivities(curve), central_differences(leg.npv, ZEROS))


def test_sensitivities_are_refused_inside_a_tape_block(disc):
    leg = zz.FixedRateLeg(quarterly(), 1e6, 0.04, "ACT/360")
    with zz.tape():
        value = leg.npv(disc)  # recorded, and the plain value is returned
        with pytest.raises(KorvaneError, match="A tape is already active on this thread"):
            leg.npv_curve_sensitivities(disc)
    assert value == leg.npv(disc)


def test_floating_leg_reports(disc, fwd):
    dates = [D(2025, 1, 6), D(2025, 4, 7), D(2025, 7, 7), D(2025, 10, 6)]
    leg = zz.FloatingRateLeg(dates, 1e6, "ACT/360")
    assert leg.cashflow_records(fwd) == leg.cashflow_records(fwd, fwd)
    records = leg.cashflow_records(fwd, disc, gearing=2.0, spread=0.001, realized=[0.03, None])
    assert records["rate"][0] == pytest.approx(0.061)
    tau = (dates[2] - dates[1]).days / 360
    forward = (fwd.discount(dates[1]) / fwd.discount(dates[2]) - 1) / tau
    assert records["rate"][1] == pytest.approx(0.001 + 2 * forward, rel=1e-14)
    assert records["pv"][1] == pytest.approx(records["amount"][1] * disc.discount(dates[2]), rel=1e-14)
    ends = leg.cashflow_records(fwd, reset="end", fixing_lag=-2)["fixing_date"]
    assert ends == [D(2025, 4, 3), D(2025, 7, 3), D(2025, 10, 2)]
    usny = leg.cashflow_records(fwd, reset="end", fixing_lag=-2, fixing_calendar=zz.Calendar.center("USNY"))
    assert usny["fixing_date"][1] == D(2025, 7, 2)  # 4 July is skipped
    with pytest.raises(TypeError):
        leg.cashflow_records(fwd, fixing_calendar="USNY")
    with pytest.raises(KorvaneError, match="fixing lag of 100000 business days is out of range"):
        leg.cashflow_records(fwd, fixing_lag=100_000)
    with pytest.raises(KorvaneError, match="realized fixing 1 must be a finite number"):
        leg.cashflow_records(fwd, realized=[0.03, math.nan])
    with pytest.raises(TypeError):
        leg.cashflow_records(fwd, realized="0.03")


def test_floating_leg_projection_rules(disc):
    dates = [D(2025, 1, 6), D(2025, 4, 7), D(2025, 7, 7)]
    leg = zz.FloatingRateLeg(dates, 1e6, "ACT/360")
    assert leg.npv(disc) == pytest.approx(sum(a * disc.discount(d) for d, a in leg.cashflows(disc)), rel=1e-14)
    # a seasoned leg: the period under way projects from the reference date,
    # a period wholly past pays nothing and carries no discount factor
    later = zero_curve([(D(2026, 1, 2), 0.03)], D(2025, 5, 1))
    flows = leg.cashflows(later)
    assert flows[0][1] == 0.0
    assert flows[1][1] == pytest.approx(1e6 * (1 / later.discount(D(2025, 7, 7)) - 1), rel=1e-14)
    assert leg.cashflow_records(later)["discount_factor"][0] is None


# --- Ibor and overnight legs ---------------------------------------------------------

# A repeated or earlier boundary would make a period of no or negative length.
@pytest.mark.parametrize("make", [
    lambda dates: zz.FixedRateLeg(dates, 1e6, 0.03, "ACT/360"),
    lambda dates: zz.FloatingRateLeg(dates, 1e6, "ACT/360"),
    lambda dates: zz.OvernightLeg(dates, 1e6, "USD-SOFR"),
], ids=["fixed", "floating", "overnight"])
@pytest.mark.parametrize("dates, message", [
    ([D(2025, 1, 6), D(2025, 4, 7), D(2025, 4, 7), D(2025, 7, 7)], "2025-04-07 \\(position 2\\) follows 2025-04-07"),
    ([D(2025, 1, 6), D(2025, 7, 7), D(2025, 4, 7)], "2025-04-07 \\(position 2\\) follows 2025-07-07"),
])
def test_leg_schedules_must_be_strictly_increasing(make, dates, message):
    with pytest.raises(KorvaneError, match=f"^schedule dates must be strictly increasing: {message}$"):
        make(dates)


def test_leg_values_that_overflow_are_refused(disc):
    dates = [D(2025, 1, 6), D(2026, 1, 6), D(2027, 1, 6)]
    with pytest.raises(KorvaneError, match="^the fixed coupon of period 0 \\(2025-01-06 to 2026-01-06\\) overflows: "
                                           "notional 1e\\+300 x fixed_rate 10000000000 x year fraction 1.01388"):
        zz.FixedRateLeg(dates, 1e300, 1e10, "ACT/360")
    # Coupons finite where they enter can still carry a value past the
    # largest double: refused naming the term, never returned as infinity.
    curve = zero_curve([(D(2027, 1, 6), 5.0)], D(2025, 1, 2))
    negative = zero_curve([(D(2027, 1, 6), -5.0)], D(2025, 1, 2))
    overflowing = [
        (lambda: zz.FloatingRateLeg(dates, 1.7e308, "ACT/360").npv(curve), "npv", "1.7e\\+308"),
        (lambda: zz.FloatingRateLeg(dates, 1.7e308, "ACT/360").bpv(negative), "bpv", "1.7e\\+308"),
        (lambda: zz.OvernightLeg(dates, 1.7e308, "USD-SOFR").npv(negative), "npv", "1.7e\\+308"),
        (lambda: zz.FixedRateLeg(dates, 1e308, 1.0, "ACT/360").npv(negative), "npv", "1e\\+308"),
    ]
    for call, term, notional in overflowing:
        with pytest.raises(KorvaneError, match=f"^notional {notional} overflows its valuation: the leg's {term} is "):
            call()


def test_overnight_leg_construction_errors():
    dates = quarterly()
    with pytest.raises(ValueError) as caught:  # before the notional is read
        zz.OvernightLeg(dates, "bad", "USD-SOFR", fixing_method="average", spread_compound="straight")
    assert str(caught.value) == "spread_compound='straight' is illegal with fixing_method='average'"
    assert not isinstance(caught.value, KorvaneError)
    zz.OvernightLeg(dates, 1e6, "usd-sofr", spread_compound=zz.SpreadCompounding.STRAIGHT)
    with pytest.raises(KorvaneError, match="unknown spread compounding"):
        zz.OvernightLeg(dates, 1e6, "USD-SOFR", spread_compound="sideways")
    with pytest.raises(TypeError):
        zz.OvernightLeg(dates, 1e6, "USD-SOFR", spread_compound=1)
    with pytest.raises(ValueError, match='index "EUR-EURIBOR-3M" is not an overnight index'):
        zz.OvernightLeg(dates, 1e6, "EUR-EURIBOR-3M")
    with pytest.raises(KorvaneError, match="RfrLookback of 300 business days is out of range"):
        zz.OvernightLeg(dates, 1e6, "USD-SOFR", fixing_method=zz.FixingMethod.rfr_lookback(300))


@pytest.mark.parametrize("make", [
    lambda side: zz.IborLeg(quarterly(), 1e6, "EUR-EURIBOR-3M", spread=0.001, side=side),
    lambda side: zz.OvernightLeg(quarterly(), 1e6, zz.index_convention("USD-SOFR"), side=side, payment_lag=2),
])
def test_pay_side_negates_values_not_amounts(make, disc, fwd):
    receive, pay = make(None), make("pay")
    assert pay.npv(disc, fwd) == -receive.npv(disc, fwd)
    assert pay.bpv(disc) == -receive.bpv(disc)
    assert pay.cashflows(disc, fwd) == receive.cashflows(disc, fwd)


def test_ibor_leg_fixing_dates_and_seasoned_coupon(fwd):
    dates = quarterly(D(2024, 11, 15), D(2026, 11, 16), centre="EUTA")
    leg = zz.IborLeg(dates, 1e6, "EUR-EURIBOR-3M")
    assert len(leg.fixing_dates()) == len(dates) - 1
    disc = zero_curve(ZEROS)
    # the current coupon fixed before the reference date: read from the store, refused without it
    first_fixing = leg.fixing_dates()[0]
    assert first_fixing < REF
    missing = (f"^no fixing for index EUR-EURIBOR-3M on reset date {first_fixing}, which is already past .*; on "
               "explicit curves pass it in the `fixings` store, or price in a MarketContext$")
    for call in (lambda: leg.cashflows(disc, fwd), lambda: leg.npv(disc, fwd)):
        with pytest.raises(zz.KorvaneError, match=missing):
            call()
    fixings = zz.Fixings()
    fixings.set("EUR-EURIBOR-3M", first_fixing, 0.05)
    realised = leg.cashflows(disc, fwd, fixings)[0][1]
    tau = (dates[1] - dates[0]).days / 360
    assert realised == pytest.approx(1e6 * 0.05 * tau)
    bumped = zz.Fixings()
    bumped.set("EUR-EURIBOR-3M", first_fixing, 0.06)
    assert leg.npv(disc, fwd, bumped) - leg.npv(disc, fwd, fixings) == pytest.approx(
        1e6 * 0.01 * tau * disc.discount(leg.cashflows(disc, fwd, fixings)[0][0]))
    # another tenor's fixing is another rate
    other = zz.Fixings()
    other.set("EUR-EURIBOR-6M", first_fixing, 0.05)
    with pytest.raises(zz.KorvaneError, match=missing):
        leg.cashflows(disc, fwd, other)


# --- zero-coupon legs ----------------------------------------------------------------

@pytest.mark.parametrize("compounding, expected", [
    ("Simple", 1e6 * 0.05), ("compound", 1e6 * 0.05), (zz.AccrualCompounding.CONTINUOUS, 1e6 * math.expm1(0.05)),
])
def test_zero_fixed_leg_over_one_year(compounding, expected, disc):
    dates = [D(2025, 1, 6), D(2026, 1, 6)]  # 365 days
    leg = zz.ZeroFixedLeg(dates, 1e6, 0.05, "ACT/365.FIXED", compounding)
    assert leg.cashflows() == [(D(2026, 1, 6), pytest.approx(expected, rel=1e-14))]
    assert zz.ZeroFixedLeg(dates, 1e6, 0.0, "ACT/365.FIXED", compounding).cashflows()[0][1] == 0.0
    pay = zz.ZeroFixedLeg(dates, 1e6, 0.05, "ACT/365.FIXED", compounding, "pay")
    assert (pay.npv(disc), pay.bpv(disc)) == (-leg.npv(disc), -leg.bpv(disc))
    assert pay.cashflows() == leg.cashflows()
    assert leg.bpv(disc) == pytest.approx(1e-4 * 1e6 * 1.0 * disc.discount(dates[1]), rel=1e-14)
    assert leg.npv(zero_curve([(D(2027, 1, 6), 0.03)], dates[1])) == 0.0


def test_zero_legs_refuse_what_they_cannot_price():
    with pytest.raises(KorvaneError, match="fixed_rate must be above -1"):
        zz.ZeroFixedLeg([D(2025, 1, 6), D(2026, 1, 6)], 1e6, -1.0, "ACT/365.FIXED")
    with pytest.raises(KorvaneError) as caught:
        zz.ZeroIborLeg([D(2025, 1, 6)], 1e6, "ACT/360")
    assert str(caught.value) == EMPTY_SCHEDULE


def test_zero_ibor_leg_telescopes(disc, fwd):
    leg = zz.ZeroIborLeg(quarterly(), 1e6, "ACT/360")
    (pay, amount), = leg.cashflows(fwd)
    assert amount == pytest.approx(1e6 * (fwd.discount(D(2025, 1, 6)) / fwd.discount(pay) - 1), rel=1e-14)
    assert leg.npv(disc, fwd) == pytest.approx(amount * disc.discount(pay), rel=1e-14)
    assert leg.npv(disc) == pytest.approx(leg.cashflows(disc)[0][1] * disc.discount(pay), rel=1e-14)


# --- custom and multi legs --------------------------------------------------------------

def items():
    return [zz.SimpleCashFlow(D(2027, 1, 4), 10.0),
            zz.IborCoupon(D(2026, 1, 5), D(2025, 7, 3), D(2026, 1, 5), 1e6, "USD-TERM", "ACT/360", spread=0.001),
            zz.OvernightCompoundedCoupon(D(2026, 1, 7), D(2025, 7, 3), D(2026, 1, 5), 1e6, "USD-SOFR", "ACT/360"),
            zz.Redemption(D(2026, 1, 5), 1e6)]


def test_custom_leg_sorts_its_items_and_reports_currency():
    leg = zz.CustomLeg(items(), "usd")
    assert [d for d, _ in leg.cashflows()] == [D(2026, 1, 5), D(2026, 1, 5), D(2026, 1, 7), D(2027, 1, 4)]
    assert leg.cashflows()[1] == (D(2026, 1, 5), 1e6)  # same date: given order kept
    for text, code in [("usd", "USD"), ("Multi", "MULTI"), ("eu", "EU "), ("EURO", "EUR"), ("", "   ")]:
        assert zz.CustomLeg([], text).currency() == code
    with pytest.raises(ValueError, match="CustomLeg items must be cashflow-item objects"):
        zz.CustomLeg(items() + [1.5], "USD")
    with pytest.raises(TypeError):
        zz.CustomLeg("items", "USD")


def test_custom_leg_values(disc, fwd):
    receive, pay = zz.CustomLeg(items(), "USD"), zz.CustomLeg(items(), "USD", "pay")
    assert pay.npv(disc, fwd) == -receive.npv(disc, fwd)
    assert pay.cashflows(fwd) == receive.cashflows(fwd)
    expected = sum(a * disc.discount(d) for d, a in receive.cashflows(fwd))
    assert receive.npv(disc, fwd) == pytest.approx(expected, rel=1e-14)
    # per-index projection: keys match the coupon's index text exactly; fwd is then ignored
    assert receive.npv(disc, fwd, forwards={"USD-SOFR": fwd, "USD-TERM": fwd}) == pytest.approx(
        receive.npv(disc, fwd), rel=1e-14)
    assert receive.npv(disc, fwd, forwards={}) == receive.npv(disc)
    assert receive.npv(disc, forwards={"usd-term": fwd}) == receive.npv(disc)  # an unknown text is kept as given
    # cashflows use the mapping only together with disc
    assert receive.cashflows(fwd, forwards={"USD-TERM": disc}) == receive.cashflows(fwd)
    assert receive.cashflows(None, None, {"USD-TERM": fwd, "USD-SOFR": fwd}, disc) == receive.cashflows(fwd)
    assert zz.CustomLeg([], "USD").npv(disc) == 0.0 and zz.CustomLeg([], "USD").cashflows() == []
    # a flow paid before the reference date counts nothing
    later = zero_curve([(D(2028, 1, 2), 0.03)], D(2026, 6, 1))
    assert receive.npv(later, later) == pytest.approx(10.0 * later.discount(D(2027, 1, 4)), rel=1e-14)


def test_multi_leg_currency_and_offsetting_sides(disc, fwd):
    usd, eur = zz.CustomLeg(items(), "USD"), zz.CustomLeg(items(), "EUR")
    assert zz.MultiLeg([usd, eur]).currency() == "MULTI"
    assert zz.MultiLeg([usd, usd]).currency() == "USD"
    empty = zz.MultiLeg([])
    assert (empty.currency(), empty.npv(disc), empty.cashflows()) == ("MULTI", 0.0, [])
    both = zz.MultiLeg([usd, zz.CustomLeg(items(), "USD", "pay")])
    assert both.npv(disc, fwd) == 0.0
    assert both.cashflows(fwd) == sorted(usd.cashflows(fwd) * 2, key=lambda row: row[0])
    assert both.npv(disc, fwd, forwards={}) == both.npv(disc)
    assert zz.MultiLeg([usd]).npv(disc, fwd, forwards={}) == usd.npv(disc)
    with pytest.raises(TypeError, match="legs"):
        zz.MultiLeg([usd, zz.FixedRateLeg(quarterly(), 1e6, 0.04, "ACT/360")])


def test_forwards_keys_name_indices_as_coupons_do(disc, fwd):
    """A curve keyed by any spelling of an index reaches the coupons built on it; a shared name is refused."""
    legs = [zz.CustomLeg([zz.IborCoupon(D(2026, 1, 5), D(2025, 7, 3), D(2026, 1, 5), 1e6, "eur-euribor-6m",
                                        "ACT/360")], "EUR"),
            zz.CustomLeg([zz.OvernightCompoundedCoupon(D(2026, 1, 7), D(2025, 7, 3), D(2026, 1, 5), 1e6, "SOFR",
                                                       "ACT/360")], "USD")]
    for leg, spellings in zip(legs, (["EUR-EURIBOR-6M", "eur-euribor-6m"], ["USD-SOFR", "sofr", "usd-sofr"])):
        assert leg.npv(disc, fwd) != leg.npv(disc)
        for key in spellings:
            assert leg.npv(disc, forwards={key: fwd}) == leg.npv(disc, fwd)
            assert leg.cashflows(forwards={key: fwd}, disc=disc) == leg.cashflows(fwd)
    rows = zz.MultiLeg(legs).npv_curve_sensitivities(disc, {"sofr": fwd, "eur-euribor-6m": fwd})
    assert list(rows) == ["__discount__", "sofr", "eur-euribor-6m"]  # reported under the keys as written
    for key, leg in (("sofr", legs[1]), ("eur-euribor-6m", legs[0])):
        assert_sensitivities(rows[key], central_differences(lambda c: leg.npv(disc, forwards={key: c}), FWD_ZEROS))
    with pytest.raises(KorvaneError) as caught:
        legs[0].npv(disc, forwards={"EURIBOR": fwd})
    assert str(caught.value) == ('index name "EURIBOR" is shared by several indices; name one by its code: '
                                 'EUR-EURIBOR-3M, EUR-EURIBOR-1M, EUR-EURIBOR-6M')


def test_multi_leg_sensitivities_land_where_coupons_project(disc, fwd):
    legs = zz.MultiLeg([zz.CustomLeg(items(), "USD"), zz.CustomLeg(items()[1:2], "EUR", "pay")])
    assert list(legs.npv_curve_sensitivities(disc, {})) == ["__discount__"]
    rows = legs.npv_curve_sensitivities(disc, {"USD-SOFR": fwd, "USD-TERM": fwd})
    assert list(rows) == ["__discount__", "USD-SOFR", "USD-TERM"]  # one copy per key, the same object twice
    assert_sensitivities(rows["__discount__"],
                         central_differences(lambda c: legs.npv(c, forwards={"USD-SOFR": fwd, "USD-TERM": fwd}), ZEROS))
    for key, other in (("USD-SOFR", "USD-TERM"), ("USD-TERM", "USD-SOFR")):
        assert_sensitivities(rows[key], central_differences(
            lambda c: legs.npv(disc, forwards={key: c, other: fwd}), FWD_ZEROS))
    # to first order, the sum of every row is the value's change under a parallel move of every zero rate
    h = 1e-6
    up = legs.npv(zero_curve([(d, z + h) for d, z in ZEROS]), forwards={
        k: zero_curve([(d, z + h) for d, z in FWD_ZEROS]) for k in ("USD-SOFR", "USD-TERM")})
    down = legs.npv(zero_curve([(d, z - h) for d, z in ZEROS]), forwards={
        k: zero_curve([(d, z - h) for d, z in FWD_ZEROS]) for k in ("USD-SOFR", "USD-TERM")})
    total = sum(v for row in rows.values() for v in row.values())
    assert total == pytest.approx((up - down) / (2 * h), rel=1e-6)
    with pytest.raises(TypeError, match="forwards"):
        legs.npv_curve_sensitivities(disc, None)


def test_threads_valuing_one_leg_agree_while_fixings_are_written(disc, fwd):
    from concurrent.futures import ThreadPoolExecutor

    leg = zz.OvernightLeg(quarterly(D(2024, 10, 7), D(2030, 10, 7)), 1e6, "USD-SOFR")
    fixings = zz.Fixings()
    fixings.set_many("SOFR", [(D(2024, 10, 7) + dt.timedelta(days=k), 0.045) for k in range(90)])
    expected = leg.npv(disc, fwd, fixings)

    def value(_):
        return leg.npv(disc, fwd, fixings)

    def write(k):
        fixings.set("MY-OTHER-RATE", D(2020, 1, 1) + dt.timedelta(days=k), 0.01)  # never read by the leg

    with ThreadPoolExecutor(max_workers=4) as pool:
        futures = [pool.submit(value if k % 2 else write, k) for k in range(400)]
        values = [f.result() for k, f in enumerate(futures) if k % 2]
    assert set(values) == {expected}


@pytest.mark.parametrize("compounding", ["SpreadExclusive", "straight"])
def test_realised_overnight_coupon_is_the_daily_product(compounding):
    dates = [D(2025, 6, 30), D(2025, 7, 31)]
    usny = zz.Calendar.center("USNY")
    days = [D(2025, 6, 30) + dt.timedelta(days=k) for k in range(31)]
    days = [d for d in days if usny.is_business_day(d)] + [dates[1]]
    fixings = zz.Fixings()
    spread, growth, plain = 0.002, 1.0, 1.0
    for i, day in enumerate(days[:-1]):
        rate = 0.043 + 0.0001 * i
        fixings.set("USD-SOFR", day, rate)
        weight = (days[i + 1] - day).days / 360
        growth *= 1 + (rate + spread) * weight
        plain *= 1 + rate * weight
    leg = zz.OvernightLeg(dates, 1e6, "USD-SOFR", spread=spread, spread_compound=compounding, payment_lag=2)
    after = zero_curve([(D(2026, 8, 1), 0.03)], D(2025, 8, 1))
    tau = (dates[1] - dates[0]).days / 360
    expected = growth - 1 if compounding == "straight" else plain - 1 + spread * tau
    assert leg.cashflows(after, None, fixings)[0][1] == pytest.approx(1e6 * expected, rel=1e-13)
