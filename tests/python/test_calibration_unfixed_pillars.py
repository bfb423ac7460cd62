"""A pillar that neither the quotes nor the smoothing fix is refused by name on every door, never left where the
fit's start put it."""
import datetime as dt

import numpy as np
import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)
SOFR = zz.template_by_code("USD-SOFR-OIS")
ESTR = zz.template_by_code("EUR-ESTR-OIS")
FAR = [D(2030, 3, 18), D(2032, 3, 16), D(2036, 3, 17), D(2041, 3, 18)]
NO_QUOTE = "under-determined calibration: no quote fixes the pillar at {}; add a quote that reads it or "
NOR_SMOOTHING = ("under-determined calibration: neither a quote nor the smoothing fixes the pillar at {}; add a quote "
                 "that reads it or drop the pillar")


def deposits():
    return [zz.DepositRateHelper(V, f"{k}M", 0.02 + 0.0003 * k, "ACT/360") for k in range(1, 13)]


def short_ois():
    return [zz.OisRateHelper(ESTR, V, t, q) for t, q in (("1Y", 0.02), ("2Y", 0.021), ("3Y", 0.022))]


def by_door(door, helpers, **keywords):
    """The curve a door returns (its layer on the spread doors, over a flat base)."""
    flat = zz.DiscountCurve.from_discount_factors(V, [(D(2060, 1, 2), 1.0)])
    if door == "calibrate_curve":
        return zz.calibrate_curve(V, helpers, **keywords)
    if door == "calibrate_spread_curve":
        return zz.calibrate_spread_curve(V, flat, helpers, **keywords)[1]
    calibrator = zz.CurveCalibrator(V, **keywords)
    for h in helpers:
        calibrator.add_helper(h)
    if door == "with_base":
        calibrator.with_base(flat)
    return (calibrator.calibrate_lm()[0] if door == "calibrate_lm" else calibrator.calibrate()).discount()


DOORS = ("calibrate_curve", "calibrate_lm", "calibrate", "with_base", "calibrate_spread_curve")


@pytest.mark.parametrize("door", DOORS)
@pytest.mark.parametrize("name, helpers, keywords, text", [
    # Twelve deposits end before the first of four pillars: they read one direction, and a smoothing of the zero
    # rates' second differences would leave a straight line through the last three free as well.
    ("deposits before the pillars", deposits, {"pillars": FAR}, NO_QUOTE.format("2032-03-16") + "drop the pillar"),
    # Three swaps end before the first pillar; the smoothing fixes a straight line of zero rates, the quotes one point.
    ("swaps before the pillars, smoothed", short_ois, {"pillars": FAR, "smoothing": 1e-4},
     NOR_SMOOTHING.format("2032-03-16")),
    ("the same on linear zero rates", short_ois, {"pillars": FAR, "smoothing": 1e-4, "interp": "LinearZero"},
     NOR_SMOOTHING.format("2032-03-16")),
    ("the same on a natural cubic", short_ois, {"pillars": FAR, "smoothing": 1e-4, "interp": "NaturalCubic"},
     NOR_SMOOTHING.format("2032-03-16")),
    ("at the smallest smoothing", short_ois, {"pillars": FAR, "smoothing": 5e-324}, NOR_SMOOTHING.format("2032-03-16")),
    # As many deposits as pillars, but both read the first only: the exact fit names the pillar they leave free
    # (two pillars take no smoothing rows).
    ("an exact list on the first pillar", lambda: deposits()[:2], {"pillars": FAR[:2]},
     NO_QUOTE.format("2032-03-16") + "drop the pillar"),
])
def test_a_pillar_nothing_fixes_is_refused_by_name(door, name, helpers, keywords, text):
    with pytest.raises(zz.KorvaneError) as refused:
        by_door(door, helpers(), **keywords)
    assert str(refused.value) == text, name


def swaps_with_a_pillar_between_payments():
    # Annual swaps pay on 2027-03-16 ... 2031-03-17; a pillar between two payment dates is read by no cash flow of
    # a log-linear curve. Two deposits on the first pillar make the quotes outnumber the pillars.
    swaps = [zz.OisRateHelper(SOFR, V, t, q) for t, q in
             (("1M", 0.043), ("1Y", 0.0395), ("2Y", 0.037), ("3Y", 0.036), ("4Y", 0.0357), ("5Y", 0.0355))]
    ends = [d for d, _ in zz.calibrate_curve(V, swaps).pillars()[1:]]
    between = ends[3] + dt.timedelta(days=180)
    short = [zz.DepositRateHelper(V, "2W", 0.0431, "ACT/360"), zz.DepositRateHelper(V, "3W", 0.0432, "ACT/360")]
    return swaps + short, sorted(ends + [between]), between


def test_a_pillar_between_payments_is_refused_without_smoothing_and_fixed_with_it():
    helpers, pillars, between = swaps_with_a_pillar_between_payments()
    for door in DOORS:
        with pytest.raises(zz.KorvaneError) as refused:
            by_door(door, helpers, pillars=pillars)
        assert str(refused.value) == NO_QUOTE.format(between) + "pass smoothing=", door
    # With a smoothing the pillar sits on the smoothing's line between its neighbours.
    curve = zz.calibrate_curve(V, helpers, pillars=pillars, smoothing=1e-8)
    at = pillars.index(between)
    zeros = [curve.zero_rate(d) for d in pillars[at - 1:at + 2]]
    assert min(zeros[0], zeros[2]) - 1e-4 <= zeros[1] <= max(zeros[0], zeros[2]) + 1e-4


def test_fewer_quotes_than_pillars_keep_the_smoothing_advice_where_a_smoothing_would_fix_them():
    helpers = [zz.OisRateHelper(SOFR, V, t, q) for t, q in (("1Y", 0.0395), ("2Y", 0.037), ("5Y", 0.0355))]
    pillars = [d for d, _ in zz.calibrate_curve(V, helpers).pillars()[1:]] + [D(2040, 1, 2)]
    with pytest.raises(zz.KorvaneError, match=r"^under-determined calibration: 3 helper\(s\) for 4 pillar parameter"):
        zz.calibrate_curve(V, helpers, pillars=pillars)
    assert zz.calibrate_curve(V, helpers, pillars=pillars, smoothing=1e-8).discount(D(2040, 1, 2)) > 0


@pytest.mark.parametrize("last", [240, 270, 300, 330])
@pytest.mark.parametrize("smoothing", [1e-2, 1e-4, 1e-8])
def test_a_forward_curve_only_one_forward_reads_is_refused_wherever_its_nodes_end(last, smoothing):
    # SOFR is not declared self-discounting, so the FRA on it solves a forward curve of its own beside the discount
    # curve the OIS and futures solve. One forward reads one of the two straight lines the smoothing leaves free on
    # that curve's monthly nodes, whichever day the nodes end on.
    calibrator = zz.CurveCalibrator(V, smoothing=smoothing,
                                    pillars=[V + dt.timedelta(days=k) for k in range(30, last + 1, 30)])
    for t, q in (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037)):
        calibrator.add_helper(zz.OisRateHelper(SOFR, V, t, q))
    for start, end, price in ((D(2026, 6, 17), D(2026, 9, 16), 95.9), (D(2026, 9, 16), D(2026, 12, 16), 96.05)):
        calibrator.add_helper(zz.FuturesRateHelper(start, end, price))
    calibrator.add_helper(zz.RateForwardHelper("USD-SOFR", D(2026, 3, 17), D(2026, 6, 17), .0425, "ACT/360"))
    for solve in (calibrator.calibrate_lm, calibrator.calibrate):
        with pytest.raises(zz.KorvaneError) as refused:
            solve()
        assert str(refused.value) == NOR_SMOOTHING.format("2026-04-15")


@pytest.mark.parametrize("smoothing", [1e-2, 1e-6])
def test_a_forward_curve_read_past_its_last_node_alone_is_refused_by_name(smoothing):
    # The FRA on SOFR is the only quote on its forward curve and reads it past the last quarterly node, through the
    # last segment alone: one of the two straight lines the smoothing leaves free stays free. The quotes are as a
    # generated list drew them; on these, turning the smoothing rows leaves round-off on that direction.
    quarterly = [V + dt.timedelta(days=k) for k in range(91, 366, 91)]
    calibrator = zz.CurveCalibrator(V, smoothing=smoothing, pillars=quarterly)
    for t, q in (("1M", 0.039318186608566466), ("6M", 0.042432336421417666), ("1Y", 0.038207200370749386),
                 ("2Y", 0.0401244557615046), ("3Y", 0.03949962419613497)):
        calibrator.add_helper(zz.OisRateHelper(SOFR, V, t, q))
    for end, price in ((D(2027, 9, 22), 95.99548592552689), (D(2027, 10, 6), 96.18612150793432)):
        calibrator.add_helper(zz.FuturesRateHelper(end - dt.timedelta(days=91), end, price))
    calibrator.add_helper(zz.RateForwardHelper("USD-SOFR", D(2027, 4, 9), D(2027, 10, 8), 0.042166288054852535,
                                               "ACT/360"))
    with pytest.raises(zz.KorvaneError) as refused:
        calibrator.calibrate_lm()
    assert str(refused.value) == NOR_SMOOTHING.format("2026-06-15")


@pytest.mark.parametrize("smoothing", [1e-2, 1e-6])
def test_a_long_forward_curve_one_forward_reads_is_refused_by_name(smoothing):
    # ESTR discounts; one FRA reads the EURIBOR 3M curve on eighteen monthly nodes. The smoothing's seventeen rows
    # on that curve leave a straight line, which the FRA reads in one direction only: the other stays free, however
    # faintly the first curve's quotes resolve what they read.
    monthly = [V + dt.timedelta(days=k) for k in range(30, 541, 30)]
    calibrator = zz.CurveCalibrator(V, smoothing=smoothing, pillars=monthly, self_discounting="EUR-ESTR")
    for t, q in (("6M", .0221), ("1Y", .0212), ("2Y", .0216), ("3Y", .0207), ("5Y", .0202)):
        calibrator.add_helper(zz.OisRateHelper(ESTR, V, t, q))
    calibrator.add_helper(zz.RateForwardHelper("EUR-EURIBOR-3M", D(2027, 2, 27), D(2027, 5, 29), .0221, "ACT/360"))
    with pytest.raises(zz.KorvaneError) as refused:
        calibrator.calibrate_lm()
    assert str(refused.value) == NOR_SMOOTHING.format("2026-04-15")


def one_year_ois_and_deposit(ois_quote, deposit_quote, deposit_end="1Y"):
    return [zz.OisRateHelper(SOFR, V, "1Y", ois_quote), zz.DepositRateHelper(V, deposit_end, deposit_quote, "ACT/360")]


# The one-year OIS pays on 2027-03-22, two days after its accrual ends; both legs pay there alone, so its payment
# factor cancels from its par rate and only its accrual start and end move it. Whether the pillar at its payment date
# is fixed is read from that, never from the quotes: at quotes that agree as at any others.
@pytest.mark.parametrize("door", DOORS)
@pytest.mark.parametrize("quotes", [(0.04841, 0.04841), (0.04851, 0.04841)])
@pytest.mark.parametrize("smoothing", [1e-6, 1e-2, 1.0])
def test_a_payment_date_no_quote_reads_is_refused_whatever_the_quotes(door, quotes, smoothing):
    # On a forward-flat curve the deposit and the OIS's accrual end both read the pillar at the deposit's end alone.
    with pytest.raises(zz.KorvaneError) as refused:
        by_door(door, one_year_ois_and_deposit(*quotes), interp="ForwardFlat", smoothing=smoothing)
    assert str(refused.value) == NOR_SMOOTHING.format("2027-03-22")


def implied_one_year_ois(deposit):
    """The OIS quote a curve through the deposit alone implies: the OIS then needs no pillar of its own."""
    curve = zz.calibrate_curve(V, [deposit])
    start, end = D(2026, 3, 18), D(2027, 3, 18)
    return (curve.discount(start) / curve.discount(end) - 1) / ((end - start).days / 360)


@pytest.mark.parametrize("door", ("calibrate_curve", "calibrate", "calibrate_lm"))
@pytest.mark.parametrize("agreeing", [True, False])
def test_the_exact_route_refuses_a_payment_date_no_quote_reads(door, agreeing):
    # The deposit ends where the OIS's accrual ends, so on a log-linear curve both read that pillar alone. Where the
    # OIS quote is the one the deposit implies, the bootstrap has no step to take at the OIS's pillar and would
    # return it wherever it was seeded; it is refused by name at that quote as at any other.
    deposit = zz.DepositRateHelper(V, D(2027, 3, 18), 0.0479, "ACT/360")
    quote = implied_one_year_ois(deposit) if agreeing else 0.0484
    with pytest.raises(zz.KorvaneError) as refused:
        by_door(door, [zz.OisRateHelper(SOFR, V, "1Y", quote), deposit])
    assert str(refused.value) == NO_QUOTE.format("2027-03-22") + "drop the pillar"


@pytest.mark.parametrize("name, helpers, keywords", [
    # A spline reads every pillar from inside any segment, so the OIS's accrual dates read its payment pillar.
    ("a spline reads the payment pillar", lambda: one_year_ois_and_deposit(0.0484, 0.0479, D(2027, 3, 18)),
     {"interp": "LogCubic"}),
    # Three pillars and a smoothing: its one row puts the payment pillar on the line of zero rates through the two
    # the quotes fix.
    ("the smoothing holds the payment pillar",
     lambda: one_year_ois_and_deposit(0.0484, 0.0479, D(2027, 3, 18)) + [
         zz.DepositRateHelper(V, "6M", 0.0482, "ACT/360")], {"smoothing": 1e-6}),
])
def test_a_payment_pillar_a_scheme_or_the_smoothing_reads_is_fixed(name, helpers, keywords):
    curve = zz.calibrate_curve(V, helpers(), **keywords)
    assert 0.94 < curve.discount(D(2027, 3, 22)) < 0.96, name


@pytest.mark.parametrize("fra_quotes", [(0.0215, 0.0156), (0.02, 0.02)])
@pytest.mark.parametrize("smoothing", [1e-8, 1e-2])
def test_two_forwards_in_one_log_linear_segment_read_one_direction(fra_quotes, smoothing):
    # SOFR's forward curve takes the four pillars; both FRAs lie inside its segment from 2026-09-22 to 2033-03-22,
    # where each reads only the difference of those two pillars: one direction between them, whatever their quotes,
    # beside the two the smoothing leaves.
    pillars = [D(2026, 4, 22), D(2026, 9, 22), D(2033, 3, 22), D(2036, 3, 20)]
    calibrator = zz.CurveCalibrator(V, pillars=pillars, smoothing=smoothing)
    for t, q in (("1M", .0189), ("6M", .0192), ("7Y", .0196), ("10Y", .0160)):
        calibrator.add_helper(zz.OisRateHelper(SOFR, V, t, q))
    for (start, end), q in zip(((D(2026, 12, 16), D(2027, 3, 17)), (D(2027, 1, 11), D(2027, 7, 12))), fra_quotes):
        calibrator.add_helper(zz.RateForwardHelper("USD-SOFR", start, end, q, "ACT/360"))
    for solve in (calibrator.calibrate, calibrator.calibrate_lm):
        with pytest.raises(zz.KorvaneError) as refused:
            solve()
        assert str(refused.value) == NOR_SMOOTHING.format("2026-04-22")
