"""Step-forward curves on meeting and turn knots, the calibrated step short
end, and repo spread curves built from simple ACT/360 quotes."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
REF = D(2026, 3, 16)
KNOTS = [(D(2026, 4, 29), "meeting:FED"), (D(2026, 6, 30), "turn"), (D(2026, 9, 16), ""), (D(2027, 3, 16), "anon")]


def test_step_curve_knots_forwards_and_tails():
    curve = zz.StepForwardCurve.from_zero_rates(REF, KNOTS, [0.043, 0.044, 0.042, 0.041, 0.5])  # surplus ignored
    assert curve.knot_tags() == ["meeting:FED", "turn", "anon", "anon"]
    # Constant forward between knots: any sub-period has the segment's forward.
    whole = curve.forward_rate(D(2026, 6, 30), D(2026, 9, 16))
    assert curve.forward_rate(D(2026, 7, 10), D(2026, 8, 20)) == pytest.approx(whole, abs=1e-12)
    last = curve.forward_rate(D(2026, 9, 16), D(2027, 3, 16))
    assert curve.forward_rate(D(2027, 6, 1), D(2027, 12, 1)) == pytest.approx(last, abs=1e-12)
    dfs = zz.StepForwardCurve.from_discount_factors(REF, KNOTS, [curve.discount(d) for d, _ in KNOTS])
    assert dfs.discount(D(2026, 8, 1)) == pytest.approx(curve.discount(D(2026, 8, 1)), abs=1e-15)
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", curve)  # a pinnable curve
    with pytest.raises(zz.KorvaneError, match="is before reference date"):
        curve.discount(D(2026, 1, 1))


@pytest.mark.parametrize("knots, values, text", [
    ([], [], "empty knot schedule"),
    (KNOTS[:3], [0.04, 0.04], r"knot sidecar \(3\) must align with free pillars \(2\)"),
    ([(D(2026, 4, 29), "meeting")], [0.04], "unknown knot tag \"meeting\""),
    ([(D(2026, 4, 29), "anon"), (D(2026, 4, 1), "anon")], [0.04, 0.04], "strictly ascending"),
])
def test_step_curve_refusals(knots, values, text):
    with pytest.raises(zz.KorvaneError, match=text):
        zz.StepForwardCurve.from_zero_rates(REF, knots, values)


def test_meeting_and_turn_schedules():
    fed = zz.meeting_schedule("fed")
    assert fed and all(tag == "meeting:FED" for _, tag in fed) and fed == zz.meeting_schedule("FED")
    other = zz.meeting_schedule("snb", [D(2026, 6, 18), D(2026, 3, 19), D(2026, 3, 19)])
    assert other == [(D(2026, 3, 19), "meeting:SNB"), (D(2026, 6, 18), "meeting:SNB")]
    with pytest.raises(zz.KorvaneError, match='no seeded meeting dates for bank "snb"'):
        zz.meeting_schedule("snb")
    with pytest.raises(TypeError, match="dates"):
        zz.meeting_schedule("FED", None)
    assert zz.turn_schedule("quarter_end", D(2026, 3, 31), D(2026, 3, 31)) == []
    assert zz.turn_schedule("QuarterEnd", D(2026, 3, 31), D(2026, 9, 30)) == [(D(2026, 6, 30), "turn"),
                                                                              (D(2026, 9, 30), "turn")]
    with pytest.raises(TypeError, match="period"):
        zz.turn_schedule(3, REF, REF)


def test_calibrated_step_discount_carries_the_knots():
    fed = "USD-SOFR-MeetingOIS"
    recipe = (zz.CurveRecipe("USD").discount(fed, [1, 2], as_of=REF)
              .turns([(D(2026, 6, 30), D(2026, 7, 1))]).discount("USD-SOFR-OIS", ["2Y", "5Y"]))
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", recipe)
    rows = [("MeetingOis", fed, "2026-03-18", 0.0430), ("MeetingOis", fed, "2026-04-29", 0.0425),
            ("Turn", "", "2026-06-30", 0.0600), ("OIS", "USD-SOFR-OIS", "2Y", 0.040),
            ("OIS", "USD-SOFR-OIS", "5Y", 0.038)]
    curves = zz.calibrate_curves("USD", REF, rows, recipes=book)
    step = curves.step_discount()
    assert isinstance(step, zz.StepForwardCurve)
    assert "turn" in step.knot_tags() and any(t.startswith("meeting:") for t in step.knot_tags())
    for d, df in curves.discount().pillars()[1:]:
        assert step.discount(d) == df


REPO_QUOTES = [(D(2026, 6, 16), -0.002), (D(2027, 3, 16), -0.0015)]  # 92 and 365 days out


def repo_factor(day, encoding):
    """By hand: each quote's simple ACT/360 factor; before the first quote its zero rate held from 1 at the
    reference date; between the quotes zero rates (continuous) or log factors (simple) linear in time."""
    (d1, q1), (d2, q2) = REPO_QUOTES
    t, t1, t2 = ((d - REF).days for d in (day, d1, d2))
    f1, f2 = 1 / (1 + q1 * t1 / 360), 1 / (1 + q2 * t2 / 360)
    if t <= t1:
        return f1 ** (t / t1)
    w = (t - t1) / (t2 - t1)
    if encoding == "continuous":
        zero = (1 - w) * -math.log(f1) / t1 + w * -math.log(f2) / t2
        return math.exp(-zero * t)
    return math.exp((1 - w) * math.log(f1) + w * math.log(f2))


@pytest.mark.parametrize("encoding", ["continuous", "simpleact360"])
@pytest.mark.parametrize("day", [REF, D(2026, 4, 15), D(2026, 6, 16), D(2026, 10, 1), D(2027, 3, 16)],
                         ids=["reference", "before-first", "first", "between", "second"])
def test_repo_spread_encodings_before_at_and_after_the_first_quote(encoding, day):
    # Before its first quote a curve in either encoding holds that quote's zero rate: 1 at its own date.
    spread = zz.repo_curve_from_spread_quotes(REF, REPO_QUOTES, encoding)
    assert spread.discount(day) == pytest.approx(repo_factor(day, encoding), abs=1e-15)


def test_a_futures_analysis_before_the_first_repo_quote_does_not_depend_on_the_encoding():
    """Financed before the first quote, a deliverable carried on the simple encoding once carried the whole first
    period from the reference date (110.3656 against 110.4043)."""
    v = D(2027, 3, 1)
    prices = []
    for encoding in ("continuous", "simpleact360"):
        ctx = zz.MarketContext(v)
        ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(v, [(D(2028, 3, 1), 0.04), (D(2030, 3, 1), 0.041),
                                                                      (D(2040, 3, 1), 0.042)]))
        ctx.insert_security("LIVE", zz.BondStatic("LIVE", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                                                  D(2023, 11, 15), D(2033, 11, 15), settlement_days=1))
        spread = zz.repo_curve_from_spread_quotes(v, [(D(2027, 6, 1), -0.002), (D(2028, 3, 1), -0.0015)], encoding)
        ctx.pin_repo_spread("LIVE", spread, "USD")
        prices.append(zz.BondFuture(D(2027, 3, 31), [("LIVE", 0.9202)]).analyze(ctx, 109.4).theoretical_price)
    assert prices[1] == pytest.approx(prices[0], abs=1e-12)


def test_repo_spread_quotes_reprice_at_their_dates():
    q = [(D(2026, 6, 16), 0.0025), (D(2026, 12, 16), 0.0040)]
    for encoding in (None, "Simple-Act_360", "act360", "simple", "CONTINUOUS"):
        spread = zz.repo_curve_from_spread_quotes(REF, q, encoding)
        for d, s in q:
            assert spread.discount(d) == pytest.approx(1 / (1 + s * (d - REF).days / 360), abs=1e-15)
    assert repr(spread) == "RepoSpreadCurve(reference_date=2026-03-16)"
    base = zz.DiscountCurve.from_zero_rates(REF, [(D(2030, 1, 1), 0.04)])
    over = zz.repo_curve_over(base, spread)
    assert over.discount(D(2026, 9, 1)) == pytest.approx(base.discount(D(2026, 9, 1)) * spread.discount(D(2026, 9, 1)),
                                                         abs=1e-15)
    ctx = zz.MarketContext(REF)
    with pytest.raises(zz.KorvaneError, match="no explicit base and no USD/SOFR curve pinned"):
        zz.repo_curve_on_default_base(ctx, q)
    ctx.pin_discount("USD", base)
    on_base = zz.repo_curve_on_default_base(ctx, q)
    assert on_base.reference_date() == REF
    assert on_base.discount(D(2026, 6, 16)) == pytest.approx(over.discount(D(2026, 6, 16)), abs=1e-15)
    ctx.pin_repo("GC:USD", on_base)
    ust = zz.FixedRateBond.from_static(zz.BondStatic("US1", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                                                     D(2025, 1, 15), D(2030, 1, 15), calc_type=1))
    price, tier = ust.settlement_price_in(ctx, D(2026, 3, 17))
    assert tier == "currency-gc" and math.isfinite(price)


@pytest.mark.parametrize("quotes, encoding, text", [
    ([], None, "repo curve: no spread quotes supplied"),
    ([(REF, 0.01), (D(2027, 1, 1), 0.01)], None, "repo curve: quote tenor 2026-03-16 is not after the reference date"),
    ([(REF + dt.timedelta(days=90), -4.0)], None, "repo curve: quote at 2026-06-14 implies a non-positive spread factor"),
    ([(D(2027, 1, 1), 0.01)], " continuous", 'repo spread encoding must be "continuous" or "simpleact360", got " continuous"'),
    ([(D(2027, 1, 1), 0.01)], 3, 'repo spread encoding must be "continuous" or "simpleact360"'),
])
def test_repo_spread_refusals(quotes, encoding, text):
    with pytest.raises(zz.KorvaneError, match=text.replace("(", r"\(").replace(")", r"\)")):
        zz.repo_curve_from_spread_quotes(REF, quotes, encoding)
