"""Risk frames and measures, read from a leg valued alone in a market context (`risk_in`)."""

import collections
import datetime as dt
import math

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D = dt.date
REF = D(2025, 9, 17)
DISC = [(D(2026, 9, 17), 0.020), (D(2028, 9, 18), 0.023), (D(2035, 9, 17), 0.028)]
PROJ = [(D(2026, 9, 17), 0.025), (D(2028, 9, 18), 0.027), (D(2035, 9, 17), 0.031)]
SCHEDULE = [D(2025, 6, 17), D(2025, 9, 17), D(2025, 12, 17), D(2026, 3, 17), D(2026, 6, 17), D(2026, 12, 17),
            D(2027, 6, 17), D(2028, 6, 19)]
PAST_FIXING = (D(2025, 9, 15), 0.021)
MISSING = ("trade pricing failed: no fixing for index EUR-EURIBOR-3M on reset date 2025-09-15, which is already "
           "past \u2014 feed it into the fixing store, or call allow_projected_past_resets() to project it off the "
           "curve")


def context(disc=DISC, proj=PROJ, fixing=PAST_FIXING[1]):
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("EUR", zz.DiscountCurve.from_zero_rates(REF, disc))
    ctx.pin_projection("EUR-EURIBOR-3M", zz.DiscountCurve.from_zero_rates(REF, proj))
    if fixing is not None:
        ctx.set_fixing("EUR-EURIBOR-3M", PAST_FIXING[0], fixing)
    return ctx


@pytest.fixture
def leg():
    return zz.IborLeg(SCHEDULE, 1e6, "EUR-EURIBOR-3M", side="Pay")


def bumped(zeros, i, h):
    return [(d, z + (h if k == i else 0.0)) for k, (d, z) in enumerate(zeros)]


def test_context_value_equals_the_explicit_value(leg):
    fixings = zz.Fixings()
    fixings.set("EUR-EURIBOR-3M", *PAST_FIXING)
    explicit = leg.npv(zz.DiscountCurve.from_zero_rates(REF, DISC), zz.DiscountCurve.from_zero_rates(REF, PROJ),
                       fixings)
    assert leg.risk_in(context()).npv == explicit


def test_every_row_matches_bump_and_reprice(leg):
    """Pillar rows per unit zero rate, the fixing row per unit fixing; central differences, 1e-6 relative."""
    frame = leg.risk_in(context())
    rows = {(role, key, node): value for role, key, node, _, value in frame.pillars()}
    h = 1e-6
    for role, zeros in (("discount", DISC), ("projection", PROJ)):
        for i in range(len(zeros)):
            up = dict(disc=bumped(DISC, i, h)) if role == "discount" else dict(proj=bumped(PROJ, i, h))
            down = dict(disc=bumped(DISC, i, -h)) if role == "discount" else dict(proj=bumped(PROJ, i, -h))
            expected = (leg.risk_in(context(**up)).npv - leg.risk_in(context(**down)).npv) / (2 * h)
            key = "EUR" if role == "discount" else "EUR-EURIBOR-3M"
            got = rows.get((role, key, i), 0.0)
            assert got == pytest.approx(expected, rel=1e-6, abs=1e-6 * abs(frame.npv))
    expected = (leg.risk_in(context(fixing=PAST_FIXING[1] + h)).npv
                - leg.risk_in(context(fixing=PAST_FIXING[1] - h)).npv) / (2 * h)
    [(index, day, value)] = frame.reset_ladder()
    assert (index, day) == ("EUR-EURIBOR-3M", PAST_FIXING[0])
    assert value == pytest.approx(expected, rel=1e-6)


def test_missing_past_fixing_single_curve_and_bad_context(leg):
    with pytest.raises(KorvaneError) as failure:
        leg.risk_in(context(fixing=None))
    assert str(failure.value) == MISSING
    ctx = context(fixing=None)
    ctx.allow_projected_past_resets(True)
    assert math.isfinite(leg.risk_in(ctx).npv)

    single = context()
    single.set_single_curve(True)
    roles = {role for role, *_ in leg.risk_in(single).pillars()}
    assert "projection" not in roles and "discount" in roles
    with pytest.raises(KorvaneError, match="expected a MarketContext"):
        leg.risk_in("not a context")


def test_overnight_leg_risk_names_its_fixings():
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(REF, DISC))
    ctx.pin_projection("USD-SOFR", zz.DiscountCurve.from_zero_rates(REF, PROJ))
    leg = zz.OvernightLeg([D(2025, 9, 10), D(2025, 12, 10), D(2026, 3, 10)], 1e6, "USD-SOFR")
    with pytest.raises(KorvaneError, match="trade pricing failed: no fixing for index SOFR on reset date 2025-09-10"):
        leg.risk_in(ctx)
    for day in (D(2025, 9, 10), D(2025, 9, 11), D(2025, 9, 12), D(2025, 9, 15), D(2025, 9, 16)):
        ctx.set_fixing("USD-SOFR", day, 0.043)
    frame = leg.risk_in(ctx)
    assert [d for _, d, _ in frame.reset_ladder()] == [D(2025, 9, 10), D(2025, 9, 11), D(2025, 9, 12),
                                                         D(2025, 9, 15), D(2025, 9, 16)]
    assert frame.by_curve()[0][0] == "discount:USD"


# --- views -------------------------------------------------------------------------

def test_views_group_the_same_rows(leg):
    frame = leg.risk_in(context())
    pillars = frame.pillars()
    columns = frame.pillar_columns()
    assert list(columns) == ["curve_role", "curve_key", "node_index", "date", "value"]
    assert list(zip(*columns.values())) == pillars
    curve_rows = [p for p in pillars if p[0] in ("discount", "projection")]
    by_curve = dict(frame.by_curve())
    assert list(by_curve) == ["discount:EUR", "projection:EUR-EURIBOR-3M"]
    assert by_curve["discount:EUR"] == pytest.approx(sum(v for r, *_, v in curve_rows if r == "discount"))
    assert frame.by_role() == [("PROJECTION", by_curve["projection:EUR-EURIBOR-3M"]),
                               ("DISCOUNT_COLLATERAL", by_curve["discount:EUR"])]
    assert [label for label, _ in frame.node_ladder()] == [
        ("discount:" if r == "discount" else "EUR-EURIBOR-3M:") + d.isoformat() for r, _, _, d, _ in curve_rows]
    assert frame.fx_deltas() == [] and frame.meeting_jumps() == [] and frame.vol_nodes() == []


@pytest.mark.parametrize("tenors, labels", [
    ([], ["0+"]),
    (["2Y", "5Y"], ["0-2Y", "2Y-5Y", "5Y+"]),
    (["5Y", "2Y"], ["0-2Y", "2Y-5Y", "5Y+"]),
    (["1Y", "12M"], ["0-1Y", "1Y+"]),
])
def test_tenor_buckets(leg, tenors, labels):
    frame = leg.risk_in(context())
    buckets = frame.tenor_buckets(tenors)
    assert [label for label, _ in buckets] == labels
    # the past fixing is dated before the valuation date: in no bucket
    dated_from_today = sum(v for _, _, _, d, v in frame.pillars() if d >= REF)
    assert sum(v for _, v in buckets) == pytest.approx(dated_from_today)
    by_curve = frame.tenor_buckets_by_curve(tenors)
    assert [c for c, _ in by_curve] == ["discount:EUR", "projection:EUR-EURIBOR-3M"]
    assert all([label for label, _ in rows] == labels for _, rows in by_curve)


def test_tenor_errors(leg):
    frame = leg.risk_in(context())
    with pytest.raises(KorvaneError, match="invalid period: 2Q"):
        frame.tenor_buckets(["2Q"])
    # Any sequence of texts is a tenor list, but a text (or bytes) is not one.
    assert frame.tenor_buckets(collections.deque(["2Y", "5Y"])) == frame.tenor_buckets(["2Y", "5Y"])
    for text in ("2Y", b"2Y"):
        with pytest.raises(TypeError):
            frame.tenor_buckets(text)
    with pytest.raises(TypeError):
        frame.par_rate_sensitivities(None)


# --- measures ------------------------------------------------------------------------

def test_default_measures_and_keys(leg):
    frame = leg.risk_in(context())
    report = frame.measures()
    assert list(report) == ["PV", "ZERO_DV01", "ZERO_DV01_BUCKETED", "PAR_DV01_BUCKETED"]
    assert report["PV"] == frame.npv
    rates = sum(v for r, *_, v in frame.pillars() if r in ("discount", "projection"))
    assert report["ZERO_DV01"] == pytest.approx(rates * 1e-4)
    assert report["PAR_DV01_BUCKETED"] is None  # uncalibrated context
    with pytest.raises(KorvaneError, match="^invalid period: 2Q$"):
        frame.measures(buckets=["2Q"])
    assert [label for label, _ in frame.measures(buckets=["2Y"])["ZERO_DV01_BUCKETED"]] == ["0-2Y", "2Y+"]


def test_report_buckets_bucket_every_measure_built_without_its_own(leg):
    frame = leg.risk_in(context())
    M = zz.Measure
    tenors = ["2Y", "5Y", "10Y"]
    # Per basis point of the rates rows dated in each bucket, as tenor_buckets sums them per unit.
    rates = [(d, v) for r, _, _, d, v in frame.pillars() if r in ("discount", "projection")]
    edges = [REF] + [REF.replace(year=REF.year + n) for n in (2, 5, 10)] + [dt.date.max]
    expected = [(label, pytest.approx(sum(v for d, v in rates if lo <= d < hi) * 1e-4, abs=1e-12))
                for label, lo, hi in zip(["0-2Y", "2Y-5Y", "5Y-10Y", "10Y+"], edges, edges[1:])]
    assert sum(1 for _, value in expected if value != 0.0) >= 2  # the rows spread over buckets
    report = frame.measures([M.zero_dv01_bucketed(), M.zero_dv01()], buckets=tenors)
    assert report["ZERO_DV01_BUCKETED"] == expected
    assert frame.measures([M.zero_dv01_bucketed(tenors)], buckets=tenors) == {"ZERO_DV01_BUCKETED": expected}
    with pytest.raises(KorvaneError, match=r'^measure ZERO_DV01_BUCKETED carries its own buckets \["2Y"\] and '
                                           r'`buckets` gives \["2Y", "5Y", "10Y"\]'):
        frame.measures([M.zero_dv01_bucketed(), M.zero_dv01_bucketed(["2Y"])], buckets=tenors)
    with pytest.raises(KorvaneError, match=r'^`buckets` \["2Y", "5Y", "10Y"\] bucket the measures that sum by tenor'):
        frame.measures([M.npv(), M.par_dv01_bucketed()], buckets=tenors)


# A bucket edge must be a tenor of positive length: refused where the measure or the report's buckets are given,
# as tenor_buckets refuses it.
@pytest.mark.parametrize("text", ["abc", "2Q", "-2Y", "0D", "-1D", "-0M", "1T"])
def test_bucket_texts_that_are_no_positive_tenor_are_refused_where_given(leg, text):
    frame = leg.risk_in(context())
    message = f"^invalid period: {text}$"
    for call in (lambda: zz.Measure.zero_dv01_bucketed(["5Y", text]), lambda: frame.measures(buckets=["5Y", text]),
                 lambda: frame.measures([zz.Measure.zero_dv01_bucketed()], buckets=[text]),
                 lambda: frame.tenor_buckets([text])):
        with pytest.raises(KorvaneError, match=message):
            call()


MEASURES = [
    ("npv", "PV", "unscaled"), ("zero_dv01", "ZERO_DV01", "1bp"), ("zero_dv01_bucketed", "ZERO_DV01_BUCKETED", "1bp"),
    ("zero_dv01_by_curve", "ZERO_DV01_BY_CURVE", "1bp"), ("zero_dv01_by_role", "ZERO_DV01_BY_ROLE", "1bp"),
    ("par_dv01_bucketed", "PAR_DV01_BUCKETED", "1bp"), ("cs01", "CS01", "1bp"), ("cs01_bucketed", "CS01_BUCKETED", "1bp"),
    ("fx_delta", "FX_DELTA", "1bp"), ("inflation_dv01", "INFLATION_DV01", "1bp"), ("spread_dv01", "SPREAD_DV01", "1bp"),
    ("spread_dv01_bucketed", "SPREAD_DV01_BUCKETED", "1bp"), ("vega", "VEGA", "1vol"),
    ("vega_by_surface", "VEGA_BY_SURFACE", "1vol"), ("gamma", "GAMMA", "1bp"), ("theta", "THETA", "unscaled"),
    ("pca_risk", "PCA_RISK", "unscaled"),
]


@pytest.mark.parametrize("factory, key, scaling", MEASURES)
def test_measure_names_and_scaling(factory, key, scaling):
    measure = getattr(zz.Measure, factory)()
    assert (measure.name, measure.scaling, repr(measure)) == (key, scaling, f"Measure({key})")
    assert measure.is_scaled_1bp() == (scaling == "1bp") and measure.is_currency_convertible()


def test_measure_values_on_a_rates_frame(leg):
    frame = leg.risk_in(context())
    M = zz.Measure
    var = M.parametric_var(0.99)
    assert var.name == "VAR" and var.scaling == "unscaled"
    with pytest.raises(KorvaneError, match=r"^invalid VaR confidence level 1\.5 "):
        M.parametric_var(1.5)  # refused where it is made, not None once evaluated
    report = frame.measures([M.zero_dv01_by_curve(), M.zero_dv01_by_role(), M.cs01(), M.fx_delta(), M.vega(),
                             M.theta(), M.gamma(), var, M.pca_risk(), M.zero_dv01_bucketed(["2Y"]),
                             M.zero_dv01_bucketed()])
    assert report["ZERO_DV01_BY_CURVE"] == [(c, pytest.approx(v * 1e-4)) for c, v in frame.by_curve()]
    assert report["ZERO_DV01_BY_ROLE"] == [(r, pytest.approx(v * 1e-4)) for r, v in frame.by_role()]
    for key in ("CS01", "FX_DELTA", "VEGA", "THETA", "GAMMA", "VAR", "PCA_RISK"):
        assert report[key] is None
    # the later bucketed measure replaces the earlier in place: the pillar grid
    assert list(report).index("ZERO_DV01_BUCKETED") == 9
    assert [label for label, _ in report["ZERO_DV01_BUCKETED"]][0] == PAST_FIXING[0].isoformat()
    assert frame.measures([]) == {}


def test_measure_argument_errors(leg):
    frame = leg.risk_in(context())
    with pytest.raises(KorvaneError, match="invalid period: x"):
        zz.Measure.zero_dv01_bucketed(["x"])
    with pytest.raises(TypeError):
        frame.measures("PV")
    with pytest.raises(TypeError):
        frame.measures([zz.Measure.npv(), "PV"])
    with pytest.raises(TypeError):
        zz.Measure.parametric_var("0.99")
    for argument in ("covariance", "components"):
        with pytest.raises(TypeError):
            frame.measures([zz.Measure.npv()], **{argument: [["1.0"]]})


def test_pillar_columns_go_straight_into_a_data_frame(leg):
    pandas = pytest.importorskip("pandas")
    frame = leg.risk_in(context())
    table = pandas.DataFrame(frame.pillar_columns())
    assert list(table.columns) == ["curve_role", "curve_key", "node_index", "date", "value"]
    assert table["value"].sum() == pytest.approx(sum(v for *_, v in frame.pillars()))


def test_risk_in_is_refused_inside_a_tape_block(leg):
    ctx = context()
    with zz.tape():
        with pytest.raises(KorvaneError, match="A tape is already active on this thread"):
            leg.risk_in(ctx)
    assert leg.risk_in(ctx).npv == leg.risk_in(ctx).npv
