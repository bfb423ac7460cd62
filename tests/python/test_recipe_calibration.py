"""Calibrating curve recipes from quote rows: against QuantLib, pillar repricing,
Jacobians against bump-and-recalibrate, round trips and threads."""

import concurrent.futures
import datetime as dt
import math
import re
import warnings

import pytest

import zadezozad as zz
from quantlib_state import kept

REF = dt.date(2026, 3, 16)
SOFR_QUOTES = [
    ("1W", 0.04310), ("2W", 0.04305), ("3W", 0.04298), ("1M", 0.04290), ("2M", 0.04262),
    ("3M", 0.04231), ("4M", 0.04195), ("5M", 0.04160), ("6M", 0.04122), ("9M", 0.04010),
    ("1Y", 0.03905), ("18M", 0.03742), ("2Y", 0.03640), ("3Y", 0.03552), ("4Y", 0.03530),
    ("5Y", 0.03541), ("6Y", 0.03566), ("7Y", 0.03597), ("8Y", 0.03629), ("9Y", 0.03660),
    ("10Y", 0.03690), ("12Y", 0.03742), ("15Y", 0.03795), ("20Y", 0.03822), ("25Y", 0.03790),
    ("30Y", 0.03741), ("35Y", 0.03680), ("40Y", 0.03615), ("50Y", 0.03490),
]
ESTR_QUOTES = [("1W", 0.01905), ("1M", 0.01912), ("3M", 0.01930), ("6M", 0.01955), ("9M", 0.01980),
               ("1Y", 0.02005), ("18M", 0.02050), ("2Y", 0.02090), ("3Y", 0.02160), ("5Y", 0.02270),
               ("7Y", 0.02360), ("10Y", 0.02470), ("15Y", 0.02590), ("20Y", 0.02630), ("30Y", 0.02580)]
# Tenors whose swaps end on TARGET business days from this reference date.
EURIBOR_6M = [("1Y", 0.02240), ("4Y", 0.02450), ("5Y", 0.02510), ("6Y", 0.02570), ("7Y", 0.02620),
              ("10Y", 0.02740), ("12Y", 0.02800), ("15Y", 0.02860), ("21Y", 0.02880), ("29Y", 0.02830)]
EURIBOR_3M = [("1Y", 0.02140), ("4Y", 0.02350), ("5Y", 0.02410), ("6Y", 0.02470), ("7Y", 0.02520),
              ("10Y", 0.02640), ("12Y", 0.02700), ("15Y", 0.02760), ("21Y", 0.02780), ("29Y", 0.02730)]


def sofr_recipe():
    return zz.CurveRecipe("USD").discount("USD-SOFR-OIS", [t for t, _ in SOFR_QUOTES]).self_discounting("USD-SOFR")


def sofr_rows():
    return [("OIS", "USD-SOFR-OIS", t, q) for t, q in SOFR_QUOTES]


def eur_recipe():
    return (zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", [t for t, _ in ESTR_QUOTES]).self_discounting("EUR-ESTR")
            .projection("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", [t for t, _ in EURIBOR_3M])
            .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", [t for t, _ in EURIBOR_6M]))


def eur_rows():
    return ([("OIS", "EUR-ESTR-OIS", t, q) for t, q in ESTR_QUOTES]
            + [("IRS", "EUR-EURIBOR-3M-IRS", t, q) for t, q in EURIBOR_3M]
            + [("IRS", "EUR-EURIBOR-6M-IRS", t, q) for t, q in EURIBOR_6M])


def book(**recipes):
    b = zz.CurveRecipes.with_defaults()
    for key, recipe in recipes.items():
        b.insert(key, recipe)
    return b


@pytest.fixture(scope="module")
def ql():
    ql = pytest.importorskip("QuantLib")
    if ql.__version__ != "1.42.1":
        pytest.skip("QuantLib 1.42.1 is the reference")
    with kept(ql):
        ql.Settings.instance().evaluationDate = ql.Date(REF.day, REF.month, REF.year)
        yield ql


def _ql_date(ql, d):
    return ql.Date(d.day, d.month, d.year)


def _py_date(d):
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def _ois_curve(ql, quotes, index, spot, lag, calendar):
    helpers = [ql.OISRateHelper(spot, ql.Period(t), ql.QuoteHandle(ql.SimpleQuote(q)), index,
                                telescopicValueDates=True, paymentLag=lag, paymentFrequency=ql.Annual,
                                paymentCalendar=calendar, pillar=ql.Pillar.LastRelevantDate, endOfMonth=False,
                                rule=ql.DateGeneration.Forward) for t, q in quotes]
    curve = ql.PiecewiseLogLinearDiscount(_ql_date(ql, REF), helpers, ql.Actual365Fixed())
    curve.enableExtrapolation()
    return curve, helpers


def _dates_between(helpers, count=60):
    pillars = [_py_date(h.pillarDate()) for h in helpers]
    span = (pillars[-1] - pillars[0]).days
    return pillars + [pillars[0] + dt.timedelta(days=span * k // (count + 1)) for k in range(1, count + 1)]


def _assert_same_curve(ql, ours, theirs, dates):
    for d in dates:
        expected = theirs.discount(_ql_date(ql, d))
        assert ours.discount(d) == pytest.approx(expected, rel=1e-10), d


def test_sofr_recipe_matches_quantlib(ql):
    index = ql.Sofr()  # fixes, and its swaps settle, on the days SOFR is published
    theirs, helpers = _ois_curve(ql, SOFR_QUOTES, index, 2, 2, index.fixingCalendar())
    curves = zz.calibrate_curves("USD", REF, sofr_rows(), recipes=book(USD=sofr_recipe()))
    _assert_same_curve(ql, curves.discount(), theirs, _dates_between(helpers))
    # Past the last pillar both carry the last segment's forward on.
    last = _py_date(helpers[-1].pillarDate())
    _assert_same_curve(ql, curves.discount(), theirs, [last + dt.timedelta(days=d) for d in (1, 400, 3653)])


def test_euribor_forward_curves_on_estr_match_quantlib(ql):
    target = ql.TARGET()
    estr = ql.OvernightIndex("ESTR", 0, ql.EURCurrency(), target, ql.Actual360())
    estr_curve, estr_helpers = _ois_curve(ql, ESTR_QUOTES, estr, 2, 1, target)
    handle = ql.YieldTermStructureHandle(estr_curve)
    curves = zz.calibrate_curves("EUR", REF, eur_rows(), recipes=book(EUR=eur_recipe()))
    _assert_same_curve(ql, curves.discount(), estr_curve, _dates_between(estr_helpers))
    for code, quotes, index in [("EUR-EURIBOR-3M", EURIBOR_3M, ql.Euribor3M()),
                                ("EUR-EURIBOR-6M", EURIBOR_6M, ql.Euribor6M())]:
        helpers = [ql.SwapRateHelper(ql.QuoteHandle(ql.SimpleQuote(q)), ql.Period(t), target, ql.Annual,
                                     ql.ModifiedFollowing, ql.Thirty360(ql.Thirty360.BondBasis), index,
                                     ql.QuoteHandle(), ql.Period(0, ql.Days), handle, 2, ql.Pillar.MaturityDate,
                                     ql.Date(), False, True) for t, q in quotes]
        theirs = ql.PiecewiseLogLinearDiscount(_ql_date(ql, REF), helpers, ql.Actual365Fixed())
        theirs.enableExtrapolation()
        _assert_same_curve(ql, curves.forward(code), theirs, _dates_between(helpers))


def _zero_rates(curves, rows_of_jacobian):
    out = []
    for role, date in rows_of_jacobian:
        curve = curves.discount() if role == "discount" else curves.forward(role)
        out.append(curve.zero_rate(date))
    return out


@pytest.mark.parametrize("key, recipe, rows", [("USD", sofr_recipe, sofr_rows), ("EUR", eur_recipe, eur_rows)])
def test_jacobian_matches_bump_and_recalibrate(key, recipe, rows):
    b = book(**{key: recipe()})
    quotes = rows()
    curves, jacobian = zz.calibrate_curves(key, REF, quotes, recipes=b, jacobian=True)
    table = jacobian.to_dict()
    row_keys = list(table)
    columns = list(next(iter(table.values())))
    assert len(columns) == len(quotes)

    def central(col, bump):
        up = [r if i != col else r[:3] + (r[3] + bump,) for i, r in enumerate(quotes)]
        down = [r if i != col else r[:3] + (r[3] - bump,) for i, r in enumerate(quotes)]
        z_up = _zero_rates(zz.calibrate_curves(key, REF, up, recipes=b), row_keys)
        z_down = _zero_rates(zz.calibrate_curves(key, REF, down, recipes=b), row_keys)
        return [(u - d) / (2 * bump) for u, d in zip(z_up, z_down)]

    for col, column_key in enumerate(columns):
        # Central differences of 1bp and 0.5bp, Richardson-extrapolated: a
        # plain 1bp difference carries a curvature error of about 1e-6.
        coarse, fine = central(col, 1e-4), central(col, 0.5e-4)
        for row, row_key in enumerate(row_keys):
            fd = (4 * fine[row] - coarse[row]) / 3
            assert table[row_key][column_key] == pytest.approx(fd, rel=1e-6, abs=1e-9), (row_key, column_key)


def test_reloaded_book_and_threads_calibrate_bit_identical_curves():
    b = book(USD=sofr_recipe(), EUR=eur_recipe())
    reloaded = zz.CurveRecipes.from_json(b.to_json())
    jobs = [("USD", sofr_rows()), ("EUR", eur_rows())] * 4
    serial = [zz.calibrate_curves(k, REF, rows, recipes=b).discount().pillars() for k, rows in jobs]
    assert [zz.calibrate_curves(k, REF, rows, recipes=reloaded).discount().pillars() for k, rows in jobs] == serial
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        parallel = list(pool.map(lambda job: zz.calibrate_curves(job[0], REF, job[1], recipes=b).discount().pillars(),
                                 jobs))
    assert parallel == serial


@pytest.mark.parametrize("call, message", [
    (lambda: zz.calibrate_curves("GBP", REF, [1, 2]), "no curve recipe registered for cash(GBP)"),
    (lambda: zz.calibrate_curves(("TRY", "USD"), REF, []),
     'the {TRY, USD} recipe is cross-collateral and needs peer curves + an FX spot'),
    (lambda: zz.calibrate_curves("USD", REF, []), "no quote for pillar OIS USD-SOFR-OIS Tenor(Period { multiplier: 2, "
                                                   "unit: Year })"),
    (lambda: zz.calibrate_curves("USD", REF, [("OIS", "USD-SOFR-OIS", "2Y", float("nan"))]), "non-finite value"),
    (lambda: zz.calibrate_curves("USD", REF, [("OIS", "USD-SOFR-OIS", "DEC27", 0.04)]), "invalid period: DEC27"),
    (lambda: zz.calibrate_curves("EUR", REF, [], interp="linear_zero",
                                 recipes=book(EUR=zz.CurveRecipe("EUR").discount("EUR-ESTR-MeetingOIS", [1], as_of=REF))),
     "carries meeting/turn step pillars, which require LogLinear interpolation"),
    (lambda: zz.calibrate_curves("USD", REF, [("OIS", "USD-SOFR-OIS", "1Y", 0.04), ("OIS", "USD-SOFR-OIS", "18M", 0.04)],
                                 recipes=book(USD=zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1Y"])
                                              .discount("USD-SOFR-3M-FUT", "SEP26"))),
     "no quote for pillar RateFuture"),
])
def test_calibrate_curves_refusals(call, message):
    with pytest.raises(zz.KorvaneError) as err:
        call()
    assert message in str(err.value)


def test_triangulated_keys_are_refused_naming_hub_and_sources():
    b = zz.CurveRecipes.with_defaults()
    b.insert(("GBP", "USD"), zz.CurveRecipe("GBP").discount("GBP-SONIA-OIS", "1Y"))
    b.insert(("EUR", "USD"), zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", "1Y"))
    b.insert(("GBP", "EUR"), zz.CurveRecipe("GBP").triangulated_discount("USD"))
    with pytest.raises(zz.KorvaneError, match=r"GBP-in-EUR is triangulated via USD: .* cash\(EUR\), GBP-in-USD and "
                                              r"EUR-in-USD"):
        zz.calibrate_curves(("GBP", "EUR"), REF, [], recipes=b)


def test_calibrate_curves_inside_a_tape_block_is_refused():
    with zz.tape():
        with pytest.raises(zz.KorvaneError, match="A tape is already active on this thread"):
            zz.calibrate_curves("USD", REF, sofr_rows(), recipes=book(USD=sofr_recipe()))


@pytest.mark.parametrize("key, recipe, rows, forwards", [
    ("USD", sofr_recipe, sofr_rows, []),
    ("EUR", eur_recipe, eur_rows, ["EUR-EURIBOR-3M", "EUR-EURIBOR-6M"]),
])
def test_curves_do_not_depend_on_the_jacobian_or_the_road(key, recipe, rows, forwards):
    b = book(**{key: recipe()})
    plain = zz.calibrate_curves(key, REF, rows(), recipes=b)
    with_jacobian, _ = zz.calibrate_curves(key, REF, rows(), recipes=b, jacobian=True)
    assert plain.discount().nodes() == with_jacobian.discount().nodes()
    for index in forwards:
        assert plain.forward(index).nodes() == with_jacobian.forward(index).nodes()
    if key == "USD":
        sofr = zz.template_by_code("USD-SOFR-OIS")
        helpers = zz.calibrate_curve(REF, [zz.OisRateHelper(sofr, REF, t, q) for t, q in SOFR_QUOTES])
        assert helpers.nodes() == plain.discount().nodes()


def test_jacobian_flag_and_argument_types():
    rows = sofr_rows()
    b = book(USD=sofr_recipe())
    assert isinstance(zz.calibrate_curves("USD", REF, rows, None, b), zz.CalibratedCurves)
    bundle, jacobian = zz.calibrate_curves("USD", REF, rows, recipes=b, jacobian=True)
    assert isinstance(jacobian, zz.CalibrationJacobian) and bundle.par_rate_sensitivities(dt.date(2030, 1, 2))
    with pytest.raises(TypeError):
        zz.calibrate_curves("USD", REF, "rows")
    with pytest.raises(TypeError):
        zz.calibrate_curves("USD", "2026-03-16", rows)
    with pytest.raises(TypeError):
        zz.calibrate_curves("USD", REF, rows, recipes=3)


def test_builtin_eur_recipe_and_context_pin():
    rows = [("OIS", "EUR-ESTR-OIS", "2Y", 0.02), ("OIS", "EUR-ESTR-OIS", "5Y", 0.022),
            ("IRS", "EUR-EURIBOR-3M-IRS", "2Y", 0.023), ("IRS", "EUR-EURIBOR-3M-IRS", "5Y", 0.024)]
    curves = zz.calibrate_curves("EUR", REF, rows)
    assert curves.forward("EUR-EURIBOR-3M") is not None and curves.forward("EUR-EURIBOR-6M") is None
    ctx = zz.MarketContext(REF, recipes=zz.CurveRecipes.with_defaults())
    ctx.pin_calibrated("EUR", curves)


def test_pillars_declared_out_of_order_all_calibrate_in_date_order():
    ordered = zz.calibrate_curves("USD", REF, sofr_rows(), recipes=book(USD=sofr_recipe()))
    tenors = [t for t, _ in SOFR_QUOTES]
    shuffled = tenors[10:] + tenors[:10][::-1]  # 10Y and the long end before the short end, reversed
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        bundle = zz.calibrate_curves("USD", REF, sofr_rows(), recipes=book(
            USD=zz.CurveRecipe("USD").discount("USD-SOFR-OIS", shuffled).self_discounting("USD-SOFR")))
    assert bundle.dropped_pillars() == []
    assert bundle.discount().pillars() == ordered.discount().pillars()
    # A step recipe's out-of-order segments calibrate too.
    fed = "USD-SOFR-MeetingOIS"
    rows = sofr_rows() + [("MeetingOis", fed, "2026-03-18", 0.043)]
    step = zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["2Y", "1Y", "18M"]).discount(fed, [1], as_of=REF)
    with pytest.warns(UserWarning, match=r"^26 quote rows were not used by the USD recipe"):
        assert len(zz.calibrate_curves("USD", REF, rows, recipes=book(USD=step)).discount().pillars()) == 5


def test_of_pillars_on_one_date_the_later_wins_with_a_warning_and_step_recipes_refuse():
    rows = sofr_rows() + [("OIS", "USD-SOFR-OIS", "12M", 0.03905)]  # a repeat that agrees
    recipe = zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["2Y", "1Y", "18M", "12M"])
    with pytest.warns(UserWarning) as seen:
        bundle = zz.calibrate_curves("USD", REF, rows, recipes=book(USD=recipe))
    # Once each: the dropped pillar, and the rows at tenors the recipe does not take.
    assert [str(w.message).split(" ")[0] for w in seen] == ["pillar", "26"]
    assert re.fullmatch(r"pillar OIS USD-SOFR-OIS 1Y of the discount curve was dropped: the later-declared pillar "
                        r"OIS USD-SOFR-OIS 12M falls on the same date, 2027-03-22 \(later pillar wins\)",
                        str(seen[0].message))
    assert len(bundle.discount().pillars()) == 4  # anchor, 12M, 18M and 2Y
    assert bundle.dropped_pillars() == [("discount", ("OIS", "USD-SOFR-OIS", "1Y"), ("OIS", "USD-SOFR-OIS", "12M"))]
    fed = "USD-SOFR-MeetingOIS"
    step = zz.CurveRecipe("USD").discount(fed, [1], as_of=REF).discount("USD-SOFR-OIS", ["2Y", "1Y", "18M", "12M"])
    step_rows = rows + [("MeetingOis", fed, "2026-03-18", 0.043)]
    with pytest.raises(zz.KorvaneError, match=r"would silently drop discount pillar OIS USD-SOFR-OIS Tenor\(Period "
                                              r"\{ multiplier: 1, unit: Year \}\): it is covered by the later-declared "
                                              r"OIS USD-SOFR-OIS Tenor\(Period \{ multiplier: 12, unit: Month \}\)"):
        zz.calibrate_curves("USD", REF, step_rows, recipes=book(USD=step))


def test_dropped_projection_pillars_warn_naming_the_index():
    rows = [row for row in eur_rows() if row[1] != "EUR-EURIBOR-3M-IRS"] + [("IRS", "EUR-EURIBOR-6M-IRS", "2Y", 0.0233)]
    recipe = (zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", [t for t, _ in ESTR_QUOTES]).self_discounting("EUR-ESTR")
              .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", ["1Y", "5Y", "2Y", "24M", "10Y"]))
    with pytest.warns(UserWarning) as seen:
        bundle = zz.calibrate_curves("EUR", REF, rows, recipes=book(EUR=recipe))
    # The dropped pillar, then the rows at tenors the recipe does not take.
    assert len(seen) == 2
    assert str(seen[0].message).startswith("pillar IRS EUR-EURIBOR-6M-IRS 2Y of EUR-EURIBOR-6M's forward curve was "
                                           "dropped: the later-declared pillar IRS EUR-EURIBOR-6M-IRS 24M")
    assert str(seen[1].message).startswith("7 quote rows were not used by the EUR recipe")
    assert bundle.dropped_pillars() == [
        ("EUR-EURIBOR-6M", ("IRS", "EUR-EURIBOR-6M-IRS", "2Y"), ("IRS", "EUR-EURIBOR-6M-IRS", "24M"))]
    assert len(bundle.forward("EUR-EURIBOR-6M").pillars()) == 5  # anchor, 1Y, 2Y, 5Y and 10Y
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert zz.calibrate_curves("EUR", REF, eur_rows(), recipes=book(EUR=eur_recipe())).dropped_pillars() == []


@pytest.mark.parametrize("extra, message", [
    (("OIS", "USD-SOFR-OIS", "12M", 0.0391), r"quote row 29 \(OIS, USD-SOFR-OIS, 12M\) repeats row 10 with a different "
                                             r"value: 0.0391 against 0.03905"),
    (("RateFuture", "SR3", "2026-06-17", 96.0, 0.0001), r"quote row 30 \(RateFuture, SR3, 2026-06-17\) repeats row 29 "
                                                        r"with a different value: 96 \(convexity adjustment 0.0001\) "
                                                        r"against 96 \(convexity adjustment 0\)"),
])
def test_quote_rows_giving_one_instrument_two_values_are_refused(extra, message):
    rows = sofr_rows() + [("RateFuture", "SR3", "2026-06-17", 96.0)] * (extra[0] == "RateFuture") + [extra]
    with pytest.raises(zz.KorvaneError, match=message):
        zz.calibrate_curves("USD", REF, rows, recipes=book(USD=sofr_recipe()))


def test_of_several_repeated_instruments_the_first_row_to_disagree_is_named():
    # The futures row disagrees first, though the OIS instrument's rows come first.
    rows = sofr_rows() + [("RateFuture", "SR3", "2026-06-17", 96.0), ("RateFuture", "SR3", "2026-06-17", 96.5),
                          ("OIS", "USD-SOFR-OIS", "12M", 0.0391)]
    with pytest.raises(zz.KorvaneError, match=r"quote row 30 \(RateFuture, SR3, 2026-06-17\) repeats row 29 with a "
                                              r"different value: 96.5 against 96;"):
        zz.calibrate_curves("USD", REF, rows, recipes=book(USD=sofr_recipe()))


def test_a_row_for_a_curve_no_recipe_names_is_refused_and_a_feed_of_the_books_curves_is_not():
    stray = ("OIS", "USD-SOFR-OISX", "7Y", 0.0366)
    message = (r'^quote row 29 \(OIS, USD-SOFR-OISX, 7Y\) quotes a curve no recipe of this calibration names; the USD '
               r'recipe\'s curves are \["USD-SOFR-OIS"\]$')
    for calibrate in (lambda rows: sofr_recipe().calibrate(REF, rows),
                      lambda rows: zz.calibrate_curves("USD", REF, rows, recipes=book(USD=sofr_recipe()))):
        with pytest.raises(zz.KorvaneError, match=message):
            calibrate(sofr_rows() + [stray])
    # The other curves of the book are another calibration's rows: one feed serves every key.
    both = book(USD=sofr_recipe(), EUR=eur_recipe())
    alone = zz.calibrate_curves("USD", REF, sofr_rows(), recipes=both).discount().pillars()
    assert zz.calibrate_curves("USD", REF, eur_rows() + sofr_rows(), recipes=both).discount().pillars() == alone
    with pytest.raises(zz.KorvaneError, match=r"^quote row 5 \(OIS, EUR-ESTR-OISX, 1M\) quotes a curve no recipe of "
                                              r"this calibration names; the EUR recipe's curves are \[\"EUR-ESTR-OIS\", "
                                              r"\"EUR-EURIBOR-3M-IRS\", \"EUR-EURIBOR-6M-IRS\"\]$"):
        zz.calibrate_curves("EUR", REF, sofr_rows()[:5] + [("OIS", "EUR-ESTR-OISX", "1M", 0.019)] + eur_rows(),
                            recipes=both)


def test_step_recipe_calibrates_meetings_turns_and_futures():
    fed = "USD-SOFR-MeetingOIS"
    recipe = (zz.CurveRecipe("USD").discount(fed, [1, 2], as_of=REF)
              .turns([(dt.date(2026, 6, 30), dt.date(2026, 7, 1))])
              .discount("USD-SOFR-3M-FUT", ["SEP26"]).discount("USD-SOFR-OIS", ["2Y", "5Y"]))
    rows = [("MeetingOis", fed, "2026-03-18", 0.0430), ("MeetingOis", fed, "2026-04-29", 0.0425),
            ("Turn", "", "2026-06-30", 0.0600),
            ("RateFuture", "USD-SOFR-3M-FUT", "2026-09-16", 95.9, 0.0001),
            ("OIS", "USD-SOFR-OIS", "2Y", 0.040), ("OIS", "USD-SOFR-OIS", "5Y", 0.038)]
    curves = zz.calibrate_curves("USD", REF, rows, recipes=book(USD=recipe))
    dates = [d for d, _ in curves.discount().pillars()]
    assert dt.date(2026, 4, 29) in dates and dt.date(2026, 7, 1) in dates and dt.date(2026, 12, 16) in dates
    with pytest.raises(zz.KorvaneError, match="step pillar Turn USD-SOFR-MeetingOIS has no"):
        bad = zz.CurveRecipes.from_dict({"recipes": [{"key": "USD", "recipe": {
            "currency": "USD", "projection": {},
            "discount": [{"kind": "Turn", "curve_id": fed, "locator": "2026-07-01", "window_end": "2026-06-30"}]}}]})
        zz.calibrate_curves("USD", REF, rows, recipes=bad)


# Meeting-step front ends: meeting OIS from the first meetings after REF, a
# quarter-end turn, a rate future where the currency lists one, then OIS.
STEP_FRONT_ENDS = {
    "USD": ("USD-SOFR", ["2026-03-18", "2026-04-29"], "USD-SOFR-3M-FUT", ("2026-09-16", 95.9)),
    "EUR": ("EUR-ESTR", ["2026-03-19", "2026-04-30"], None, None),
    "GBP": ("GBP-SONIA", ["2026-03-19", "2026-04-30"], None, None),
}


def step_front_end(key):
    index, meetings, future, future_row = STEP_FRONT_ENDS[key]
    recipe = zz.CurveRecipe(key).discount(f"{index}-MeetingOIS", [1, 2], as_of=REF).turns(
        [(dt.date(2026, 6, 30), dt.date(2026, 7, 1))])
    rows = [("MeetingOis", f"{index}-MeetingOIS", m, 0.0430 - 0.0005 * n) for n, m in enumerate(meetings)]
    rows.append(("Turn", "", "2026-06-30", 0.0600))
    if future:
        recipe = recipe.discount(future, ["SEP26"])
        rows.append(("RateFuture", future, *future_row, 0.0001))
    recipe = recipe.discount(f"{index}-OIS", ["2Y", "5Y", "10Y"]).self_discounting(index)
    rows += [("OIS", f"{index}-OIS", t, q) for t, q in (("2Y", 0.040), ("5Y", 0.038), ("10Y", 0.037))]
    return recipe, rows


def step_context(recipes, bundles):
    ctx = zz.MarketContext(REF, recipes=recipes)
    for key, (curves, jacobian) in bundles.items():
        ctx.pin_calibrated(key, curves, jacobian) if jacobian else ctx.pin_calibrated(key, curves)
    return ctx


def step_bumps(key, recipes, rows, others, npv):
    """Bump-and-recalibrate of each of key's quotes by 1bp of rate (a future's
    price moves the other way), the other keys' calibrations held."""
    out = []
    for k, row in enumerate(rows):
        h = -0.01 if row[0] == "RateFuture" else 1e-4
        moved = [rows[:k] + [row[:3] + (row[3] + s * h,) + row[4:]] + rows[k + 1:] for s in (1, -1)]
        up, down = (npv(step_context(recipes, {**others, key: (zz.calibrate_curves(key, REF, m, recipes=recipes),
                                                                None)})) for m in moved)
        out.append((up - down) / 2)
    return out


def step_book(key, trades):
    b = zz.Book("b", key)
    for n, (tenor, rate) in enumerate(trades):
        b.book(zz.template_by_code(f"{STEP_FRONT_ENDS[key][0]}-OIS").swap(tenor, notional=1e8, fixed_rate=rate),
               id=f"{key}{n}", counterparty="X", trade_date=REF)
    return b


def ladder(b, ctx):
    return [v for _, v in b.value(ctx).measures([zz.Measure.par_dv01_bucketed()])["PAR_DV01_BUCKETED"]]


@pytest.mark.parametrize("key", ["USD", "EUR", "GBP"])
def test_meeting_step_ladder_equals_bump_and_recalibrate_on_every_row(key):
    # The step curve reports its meeting and turn pillars as knots; the
    # ladder still chains them through the calibration's Jacobian. A 6M swap
    # reads the turn, a 1Y swap the first meeting's segment from the
    # reference date (through its start), a 5Y swap the long end.
    recipe, rows = step_front_end(key)
    recipes = book(**{key: recipe})
    bundle = zz.calibrate_curves(key, REF, rows, recipes=recipes, jacobian=True)
    ctx = step_context(recipes, {key: bundle})
    for trades in ([("6M", 0.03)], [("1Y", 0.03)], [("5Y", 0.038)]):
        b = step_book(key, trades)
        bumps = step_bumps(key, recipes, rows, {}, b.npv)
        assert ladder(b, ctx) == pytest.approx(bumps, rel=1e-6, abs=1e-4), (key, trades)
        if key == "USD" and trades == [("1Y", 0.03)]:
            # Central bump-and-recalibrate of the first meeting quote: 909.9776288.
            assert ladder(b, ctx)[0] == pytest.approx(909.98, abs=0.01)


def test_meeting_step_knots_join_only_their_own_calibration():
    # USD and EUR knots on the same turn date: each joins its own Jacobian,
    # whatever order the calibrations were pinned in.
    usd_recipe, usd_rows = step_front_end("USD")
    eur_recipe, eur_rows = step_front_end("EUR")
    recipes = book(USD=usd_recipe, EUR=eur_recipe)
    bundles = {key: zz.calibrate_curves(key, REF, rows, recipes=recipes, jacobian=True)
               for key, rows in (("USD", usd_rows), ("EUR", eur_rows))}
    usd, eur = step_book("USD", [("6M", 0.03)]), step_book("EUR", [("6M", 0.03)])
    usd_bumps = step_bumps("USD", recipes, usd_rows, {"EUR": bundles["EUR"]}, usd.npv)
    eur_bumps = step_bumps("EUR", recipes, eur_rows, {"USD": bundles["USD"]}, eur.npv)
    for order in (["USD", "EUR"], ["EUR", "USD"]):
        ctx = step_context(recipes, {key: bundles[key] for key in order})
        assert ladder(usd, ctx) == pytest.approx(usd_bumps, rel=1e-6, abs=1e-4)
        assert ladder(eur, ctx) == pytest.approx(eur_bumps, rel=1e-6, abs=1e-4)


# --- turns on their own days -------------------------------------------------

FED = "USD-SOFR-MeetingOIS"
FED_MEETINGS = [d for d, _ in zz.meeting_schedule("FED") if d > REF]
DAY = dt.timedelta(days=1)


def _days(a, b):
    return (b - a).days


def year_end_front_end():
    """Six FOMC windows, a one-day year-end turn after the last and OIS from 1Y."""
    recipe = (zz.CurveRecipe("USD").discount(FED, list(range(1, 7)), as_of=REF)
              .turns([(dt.date(2026, 12, 31), dt.date(2027, 1, 1))])
              .discount("USD-SOFR-OIS", ["1Y", "2Y", "5Y"]).self_discounting("USD-SOFR"))
    rows = ([("MeetingOis", FED, m.isoformat(), 0.0430 - 0.0010 * n) for n, m in enumerate(FED_MEETINGS[:6])]
            + [("Turn", "", "2026-12-31", 0.0550)]
            + [("OIS", "USD-SOFR-OIS", t, q) for t, q in (("1Y", .0390), ("2Y", .0370), ("5Y", .0365))])
    return "USD", recipe, rows, 360


def quarter_end_front_end():
    """Four MPC windows with the named quarter-end turns: two inside windows, two after them before the 1Y OIS."""
    recipe = (zz.CurveRecipe("GBP").discount("GBP-SONIA-MeetingOIS", [1, 2, 3, 4], as_of=REF)
              .turns("QuarterEnd", "1Y", as_of=REF)
              .discount("GBP-SONIA-OIS", ["1Y", "2Y"]).self_discounting("GBP-SONIA"))
    meetings = [d for d, _ in zz.meeting_schedule("BOE") if d > REF][:4]
    rows = ([("MeetingOis", "GBP-SONIA-MeetingOIS", m.isoformat(), 0.0390 - 0.0005 * n) for n, m in enumerate(meetings)]
            + [("Turn", "", t.isoformat(), 0.0450 + 0.0010 * n) for n, (t, _) in
               enumerate(zz.turn_schedule("QuarterEnd", REF, dt.date(2026, 12, 31)))]
            + [("OIS", "GBP-SONIA-OIS", "1Y", 0.0360), ("OIS", "GBP-SONIA-OIS", "2Y", 0.0345)])
    return "GBP", recipe, rows, 365


@pytest.mark.parametrize("jacobian", [False, True])
@pytest.mark.parametrize("front_end", [year_end_front_end, quarter_end_front_end])
def test_each_turn_lies_on_its_own_days_and_a_segment_keeps_one_level(front_end, jacobian):
    key, recipe, rows, basis = front_end()
    b = book(**{key: recipe})
    solved = zz.calibrate_curves(key, REF, rows, recipes=b, jacobian=jacobian)
    curve = (solved[0] if jacobian else solved).discount()

    def overnight(d):
        return (curve.discount(d) / curve.discount(d + DAY) - 1) * basis

    turns = {dt.date.fromisoformat(p["locator"]): dt.date.fromisoformat(p["window_end"])
             for p in b.to_dict(key)["discount"] if p["kind"] == "Turn"}
    quoted = {dt.date.fromisoformat(r[2]): r[3] for r in rows if r[0] == "Turn"}
    for start, end in turns.items():
        rate = (curve.discount(start) / curve.discount(end) - 1) * basis / _days(start, end)
        assert rate == pytest.approx(quoted[start], abs=1e-12), start
    # Between two pillars that end no turn, every day outside the turns runs at one level.
    nodes = [d for d, _ in curve.pillars()]
    bounds = [d for d in nodes if d not in turns and d not in turns.values()]
    turn_days = {start + DAY * k for start, end in turns.items() for k in range(_days(start, end))}
    for low, high in zip(bounds, bounds[1:]):
        levels = [overnight(d) for d in (low + DAY * k for k in range(_days(low, high))) if d not in turn_days]
        assert max(levels) - min(levels) < 1e-12, (low, high)
    if key == "USD":
        # The year-end's 5.50% on 31 December alone; 10 December and 4 January at the segment's level.
        assert overnight(dt.date(2026, 12, 31)) == pytest.approx(0.0550, abs=1e-12)
        assert overnight(dt.date(2026, 12, 10)) == pytest.approx(overnight(dt.date(2027, 1, 4)), abs=1e-12)
        assert overnight(dt.date(2026, 12, 10)) == pytest.approx(0.03217, abs=1e-5)


def test_meeting_front_end_with_turns_matches_a_hand_built_step_curve():
    """Four meeting windows, a quarter-end turn inside the third and one past the last window with no quote after
    it, against the step curve built by hand: each window's quote sets the level of its days (the first window's
    from the reference date), a turn's quote lies on its own days, the days of a window around its turn share one
    level, and past the last turn the curve keeps the last window's level."""
    m = FED_MEETINGS[:5]
    q = [0.0430, 0.0420, 0.0405, 0.0395]
    inside = (dt.date(2026, 6, 30), dt.date(2026, 7, 1), 0.0600)
    last = (dt.date(2026, 9, 30), dt.date(2026, 10, 1), 0.0520)
    recipe = (zz.CurveRecipe("USD").discount(FED, [1, 2, 3, 4], as_of=REF)
              .turns([inside[:2], last[:2]]).self_discounting("USD-SOFR"))
    rows = ([("MeetingOis", FED, m[k].isoformat(), q[k]) for k in range(4)]
            + [("Turn", "", t[0].isoformat(), t[2]) for t in (inside, last)])
    curve = zz.calibrate_curves("USD", REF, rows, recipes=book(USD=recipe)).discount()

    def growth(rate, a, b):  # the log growth of a simple ACT/360 rate over [a, b]
        return math.log(1 + rate * _days(a, b) / 360)

    log_df = {m[1]: -growth(q[0], m[0], m[1]) / _days(m[0], m[1]) * _days(REF, m[1])}
    log_df[m[2]] = log_df[m[1]] - growth(q[1], m[1], m[2])
    s, e, r = inside
    level = (growth(q[2], m[2], m[3]) - growth(r, s, e)) / (_days(m[2], m[3]) - _days(s, e))
    log_df[s] = log_df[m[2]] - level * _days(m[2], s)
    log_df[e] = log_df[s] - growth(r, s, e)
    log_df[m[3]] = log_df[e] - level * _days(e, m[3])
    log_df[m[4]] = log_df[m[3]] - growth(q[3], m[3], m[4])
    level = growth(q[3], m[3], m[4]) / _days(m[3], m[4])
    s, e, r = last
    log_df[s] = log_df[m[4]] - level * _days(m[4], s)
    log_df[e] = log_df[s] - growth(r, s, e)
    log_df[e + DAY] = log_df[e] - level
    hand = zz.DiscountCurve.from_discount_factors(REF, [(d, math.exp(y)) for d, y in sorted(log_df.items())])
    for k in range(600):
        d = REF + DAY * k
        assert curve.discount(d) == pytest.approx(hand.discount(d), rel=1e-12), d


def test_a_turn_holding_another_pillar_is_refused_naming_its_row():
    recipe = (zz.CurveRecipe("USD").discount(FED, [1, 2], as_of=REF)
              .turns([(dt.date(2026, 4, 28), dt.date(2026, 4, 30))]).self_discounting("USD-SOFR"))
    rows = ([("MeetingOis", FED, m.isoformat(), 0.043) for m in FED_MEETINGS[:2]]
            + [("Turn", "", "2026-04-28", 0.06)])
    with pytest.raises(zz.KorvaneError, match=r"^calibration failed: the turn from 2026-04-28 to 2026-04-30 holds the "
                                              r"pillar 2026-04-29: a turn's rate lies on its own days alone \(quote "
                                              r"0.06 of \(Turn, USD-SOFR-MeetingOIS, 2026-04-28\)\)$"):
        zz.calibrate_curves("USD", REF, rows, recipes=book(USD=recipe))


@pytest.fixture(scope="module")
def own_curves():
    usd = zz.calibrate_curves("USD", REF, [("OIS", "USD-SOFR-OIS", "2Y", 0.036), ("OIS", "USD-SOFR-OIS", "5Y", 0.035)])
    eur = zz.calibrate_curves("EUR", REF, [("OIS", "EUR-ESTR-OIS", "2Y", 0.020), ("OIS", "EUR-ESTR-OIS", "5Y", 0.022),
                                           ("IRS", "EUR-EURIBOR-3M-IRS", "2Y", 0.023),
                                           ("IRS", "EUR-EURIBOR-3M-IRS", "5Y", 0.024)])
    return usd, eur


def test_cross_discount_basis_route_reprices_fx_forwards(own_curves):
    usd, eur = own_curves
    spot, spot_date = 0.92, dt.date(2026, 3, 18)
    rows = [("FxSwap", "USD-EUR-FXSWAP", "2Y", 0.905), ("FxSwap", "USD-EUR-FXSWAP", "5Y", 0.88),
            ("Xccy", "EUR-USD-ESTR-SOFR-BASIS", "10Y", -0.001)]
    curve = zz.calibrate_cross_discount("USD", "EUR", REF, rows, collateral_curves=eur, spot=spot, foreign_curves=usd)
    assert isinstance(curve, zz.ComposedDiscountCurve)
    collateral = eur.discount()
    # Each pillar is the far date of the FX swap its tenor builds: spot plus the tenor.
    for pillar, outright in [(dt.date(2028, 3, 20), 0.905), (dt.date(2031, 3, 18), 0.88)]:
        implied = spot * (curve.discount(pillar) / curve.discount(spot_date)) / (
            collateral.discount(pillar) / collateral.discount(spot_date))
        assert implied == pytest.approx(outright, rel=1e-10)


def test_cross_discount_direct_route_and_refusals(own_curves):
    usd, eur = own_curves
    rows = [("FixedFloatXccy", "TRY-USD-CCS", t, 0.30) for t in ("1Y", "2Y", "3Y")]
    curve = zz.calibrate_cross_discount("TRY", "USD", REF, rows, collateral_curves=usd, spot=0.025)
    assert isinstance(curve, zz.DiscountCurve) and 0 < curve.discount(dt.date(2028, 3, 16)) < 1
    fx = [("FxSwap", "USD-EUR-FXSWAP", "2Y", 0.905)]
    mixed = fx + rows[:1]
    cases = [
        (dict(quotes=[]), "calibrate_cross_discount requires quotes"),
        (dict(quotes=mixed, foreign_curves=usd), "quotes mix FixedFloatXccy (direct) with FxSwap/Xccy (basis)"),
        (dict(quotes=rows, foreign_curves=usd), "drop foreign_curves="),
        (dict(quotes=fx), "pass foreign_curves= (the calibrated TRY own-currency curves)"),
        (dict(quotes=[("fixedfloatxccy", "TRY-USD-CCS", "1Y", 0.3)]), "needs the cashflow-own peer"),
    ]
    for kwargs, message in cases:
        with pytest.raises(zz.KorvaneError) as err:
            zz.calibrate_cross_discount("TRY", "USD", REF, collateral_curves=usd, spot=0.025, **kwargs)
        assert message in str(err.value)
    flipped = zz.CurveRecipes.with_defaults()
    flipped.insert(("USD", "EUR"), zz.CurveRecipe("USD").discount("EUR-USD-FXSWAP", "2Y"))
    with pytest.raises(zz.KorvaneError, match="FX-swap template EUR-USD-FXSWAP quotes EUR cashflows under USD "
                                              "collateral, but this solve is USD-under-EUR — no implicit direction "
                                              "flip; use the USD-EUR-FXSWAP template"):
        zz.calibrate_cross_discount("USD", "EUR", REF, fx, collateral_curves=eur, spot=0.92, foreign_curves=usd,
                                    recipes=flipped)
    with pytest.raises(ValueError, match="expected tuple of length 4, but got tuple of length 5"):
        zz.calibrate_cross_discount("TRY", "USD", REF, [rows[0] + (0.0,)], collateral_curves=usd, spot=0.025)
    with pytest.raises(zz.KorvaneError, match="no curve recipe registered for GBP-in-USD"):
        zz.calibrate_cross_discount("GBP", "USD", REF, rows, collateral_curves=usd, spot=1.3)
    with pytest.raises(TypeError):
        zz.calibrate_cross_discount("TRY", "USD", REF, rows, collateral_curves=usd, spot=0.025,
                                    interp=zz.MixedInterpolation("loglinear", dt.date(2027, 1, 4), "cubic"))


def test_recipe_calibrates_itself_over_a_copy_of_the_book():
    b = zz.CurveRecipes.with_defaults()
    direct = sofr_recipe().calibrate(REF, sofr_rows(), recipes=b)
    assert direct.discount().pillars() == zz.calibrate_curves("USD", REF, sofr_rows(),
                                                              recipes=book(USD=sofr_recipe())).discount().pillars()
    assert b.resolve("USD").discount_pillars == zz.curve_recipe("USD").discount_pillars
    _, jacobian = sofr_recipe().calibrate(REF, sofr_rows(), jacobian=True)
    assert isinstance(jacobian, zz.CalibrationJacobian)
    with pytest.raises(zz.KorvaneError, match="but cash\\(EUR\\) is an own-currency key"):
        zz.CurveRecipe("EUR").triangulated_discount("USD").calibrate(REF, [])


def test_tenor_basis_projection_solves_in_a_second_stage():
    ois = [("OIS", "EUR-ESTR-OIS", t, q) for t, q in ESTR_QUOTES]
    irs3 = [("IRS", "EUR-EURIBOR-3M-IRS", t, q) for t, q in EURIBOR_3M]
    basis = [("TenorBasis", "EUR-EURIBOR-6M-3M-BASIS", t, 0.0010) for t, _ in EURIBOR_6M]
    recipe = (zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", [t for t, _ in ESTR_QUOTES]).self_discounting("EUR-ESTR")
              .projection("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", [t for t, _ in EURIBOR_3M])
              .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-3M-BASIS", [t for t, _ in EURIBOR_6M]))
    b = book(EUR=recipe)
    curves, jacobian = zz.calibrate_curves("EUR", REF, ois + irs3 + basis, recipes=b, jacobian=True)
    assert jacobian is None
    three, six = curves.forward("EUR-EURIBOR-3M"), curves.forward("EUR-EURIBOR-6M")
    d = dt.date(2036, 3, 17)
    # A positive spread on the 6M leg against flat 3M: the 6M curve sits below.
    assert six is not None and six.discount(d) > three.discount(d)
    wider = [r[:3] + (0.0020,) for r in basis]
    assert zz.calibrate_curves("EUR", REF, ois + irs3 + wider, recipes=b).forward("EUR-EURIBOR-6M").discount(d) > \
        six.discount(d)
    with pytest.raises(zz.KorvaneError, match="tenor-basis base index EUR-EURIBOR-3M has no available forward curve"):
        zz.calibrate_curves("EUR", REF, ois + basis, recipes=book(EUR=(
            zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", [t for t, _ in ESTR_QUOTES])
            .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-3M-BASIS", [t for t, _ in EURIBOR_6M]))))
    document = b.to_dict("EUR")
    document["projection"]["EUR-EURIBOR-6M"]["pillars"].append(
        {"kind": "RateFuture", "curve_id": "EUR-EURIBOR-3M-FUT", "locator": "2026-06-17"})
    mixed = zz.CurveRecipes.from_dict({"recipes": [{"key": "EUR", "recipe": document}]})
    with pytest.raises(zz.KorvaneError, match="projection EUR-EURIBOR-6M: RateFuture pillars are not supported on a "
                                              "tenor-basis"):
        zz.calibrate_curves("EUR", REF, ois + irs3 + basis, recipes=mixed)


def test_tenor_basis_on_a_self_discounting_base_solves_it_alongside():
    ois = [("OIS", "EUR-ESTR-OIS", t, q) for t, q in ESTR_QUOTES]
    basis = [("TenorBasis", "EUR-ESTR-EURIBOR-BASIS", t, 0.001) for t in ("1Y", "5Y", "10Y")]
    recipe = (zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", [t for t, _ in ESTR_QUOTES])
              .self_discounting("EUR-EURIBOR-3M").projection("EUR-ESTR", "EUR-ESTR-EURIBOR-BASIS", ["1Y", "5Y", "10Y"]))
    curves = zz.calibrate_curves("EUR", REF, ois + basis, recipes=book(EUR=recipe))
    assert len(curves.forward("EUR-ESTR").pillars()) == 4


# --- quotes in their units, bundles under their currency's keys -----------------

SOFR_FUT, SOFR_OIS = "USD-SOFR-3M-FUT", "USD-SOFR-OIS"
FUTURES_RECIPE = (zz.CurveRecipe("USD").discount(SOFR_OIS, ["1M"]).discount(SOFR_FUT, ["JUN26", "SEP26"])
                  .discount(SOFR_OIS, ["2Y", "5Y"]).self_discounting("USD-SOFR"))
FUTURES_HEAD = [("OIS", SOFR_OIS, "1M", .043), ("OIS", SOFR_OIS, "2Y", .038), ("OIS", SOFR_OIS, "5Y", .0365)]


@pytest.mark.parametrize("june, message", [
    (("RateFuture", SOFR_FUT, "2026-06-17", 95.9, 1.5),
     r"^quote row 3 \(RateFuture, USD-SOFR-3M-FUT, 2026-06-17\): convexity adjustment 1.5: rates are decimals "
     r"\(0.015 is 1.5%\)$"),
    (("RateFuture", SOFR_FUT, "2026-06-17", 95.9, -1.0),
     r"^quote row 3 .*: convexity adjustment -1: rates are decimals \(-0.01 is -1%\)$"),
    (("RateFuture", SOFR_FUT, "2026-06-17", 0.041),
     r"^quote row 3 \(RateFuture, USD-SOFR-3M-FUT, 2026-06-17\): futures price 0.041 implies a rate of 99.959%: a "
     r"futures quote is a price, 100 minus the rate in percent \(a rate of 4.1% is the price 95.9\)$"),
    (("RateFuture", SOFR_FUT, "2026-06-17", 195.0),
     r"^quote row 3 .*: futures price 195 implies a rate of -95%: a futures quote is a price, 100 minus the rate in "
     r"percent$"),
])
def test_futures_rows_in_the_wrong_unit_are_refused(june, message):
    rows = FUTURES_HEAD + [june, ("RateFuture", SOFR_FUT, "2026-09-16", 96.0)]
    with pytest.raises(zz.KorvaneError, match=message):
        zz.calibrate_curves("USD", REF, rows, recipes=book(USD=FUTURES_RECIPE))
    # The row in its units calibrates: a 1.5bp adjustment, a 4.1% rate as the price 95.9.
    adjustment = 0.00015 if len(june) == 5 else 0.0
    rows[3] = (*june[:3], 95.9, adjustment)
    curve = zz.calibrate_curves("USD", REF, rows, recipes=book(USD=FUTURES_RECIPE)).discount()
    start, end = dt.date(2026, 6, 17), dt.date(2026, 9, 16)
    forward = (curve.discount(start) / curve.discount(end) - 1) * 360 / (end - start).days
    assert forward == pytest.approx(0.041 - adjustment, abs=1e-12)


def test_a_bundle_is_pinned_only_under_keys_of_its_cash_flow_currency():
    usd, jacobian = zz.calibrate_curves("USD", REF, [("OIS", SOFR_OIS, "2Y", .0364), ("OIS", SOFR_OIS, "5Y", .0354)],
                                        jacobian=True)
    own, _ = zz.MarketContext(REF).calibrate("USD", [zz.OisRateHelper(zz.template_by_code(SOFR_OIS), REF, t, q)
                                                     for t, q in (("2Y", .0364), ("5Y", .0354))])
    for bundle in (usd, own):
        ctx = zz.MarketContext(REF)
        for key, text in (("EUR", "cash\\(EUR\\)"), (("EUR", "USD"), "EUR-in-USD")):
            with pytest.raises(zz.KorvaneError, match=f"^the bundle was calibrated for USD cash flows and cannot be "
                                                      f"pinned under the key {text}, whose cash flows are another "
                                                      f"currency's: pin it under a key of USD cash flows$"):
                ctx.pin_calibrated(key, bundle, jacobian if bundle is usd else None)
            with pytest.raises(zz.KorvaneError, match="calibrated for USD cash flows"):
                ctx.pin_calibrated(key, bundle)
        with pytest.raises(zz.KorvaneError, match="is not pinned|no discount curve pinned"):
            zz.template_by_code("EUR-ESTR-OIS").swap("5Y").build_in(ctx).par_rate(ctx)
        # A USD key, own or cross, takes it: ("USD", "EUR") is a key of USD cash flows.
        ctx.pin_calibrated(("USD", "EUR"), bundle)
        ctx.pin_calibrated("USD", bundle)
        assert zz.template_by_code(SOFR_OIS).swap("5Y").build_in(ctx).par_rate(ctx) == pytest.approx(.0354, abs=1e-12)


# --- tenor-basis pillars build the curve of the index they are declared under -----

TARGET = zz.Calendar.center("EUTA")
SPOT = TARGET.advance(REF, "2D", "FOLLOWING")
# Tenors whose basis swaps end on TARGET business days, each leg's last index period ending with the swap.
BASIS = [("1Y", 0.0011), ("4Y", 0.0010), ("5Y", 0.0010), ("6Y", 0.00095), ("10Y", 0.00085), ("12Y", 0.0008),
         ("15Y", 0.00078), ("21Y", 0.00075), ("29Y", 0.0007)]
LEGS = {"EUR-EURIBOR-6M-3M-BASIS": (("EUR-EURIBOR-6M", "6M"), ("EUR-EURIBOR-3M", "3M")),
        "EUR-ESTR-EURIBOR-BASIS": (("EUR-ESTR", "3M"), ("EUR-EURIBOR-3M", "3M"))}


def estr_recipe():
    return zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", [t for t, _ in ESTR_QUOTES]).self_discounting("EUR-ESTR")


def basis_build(*projections):
    """The ESTR discount curve and the projections given as (index, template, quotes), IRS or tenor basis."""
    recipe, rows = estr_recipe(), [("OIS", "EUR-ESTR-OIS", t, q) for t, q in ESTR_QUOTES]
    for index, code, quotes in projections:
        recipe = recipe.projection(index, code, [t for t, _ in quotes])
        rows += [("TenorBasis" if code in LEGS else "IRS", code, t, q) for t, q in quotes]
    return zz.calibrate_curves("EUR", REF, rows, recipes=book(EUR=recipe)), rows


def assert_basis_quotes_reprice(curves, rows):
    """Each basis row priced as the spot-starting swap of its template, each leg on its own index's curve."""
    for _, code, tenor, quote in (r for r in rows if r[0] == "TenorBasis"):
        end = TARGET.advance(SPOT, tenor, "MODFOLLOWING")
        (spread, spread_every), (base, base_every) = LEGS[code]
        swap = zz.BasisSwap(spread, base, zz.schedule(SPOT, end, spread_every, TARGET), 1.0, "ACT/360",
                            base_schedule=zz.schedule(SPOT, end, base_every, TARGET))
        implied = swap.fair_spread_with(curves.discount(), curves.forward(spread), curves.forward(base))
        assert implied == pytest.approx(quote, abs=1e-12), (code, tenor)


def test_tenor_basis_builds_the_declared_index_from_either_leg_and_reprices():
    e6, e3 = [q for q in EURIBOR_6M if q[0] != "29Y"], [q for q in EURIBOR_3M if q[0] != "29Y"]
    three_off_six, rows = basis_build(("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", e6),
                                      ("EUR-EURIBOR-3M", "EUR-EURIBOR-6M-3M-BASIS", BASIS))
    assert three_off_six.forward("EUR-EURIBOR-3M").pillars()[-1][0] == dt.date(2055, 3, 18)
    assert_basis_quotes_reprice(three_off_six, rows)
    six_off_three, rows = basis_build(("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", e3),
                                      ("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-3M-BASIS", BASIS))
    assert_basis_quotes_reprice(six_off_three, rows)
    # The long end of the 3M curve by ESTR/EURIBOR basis: one 3M curve, its swaps then its basis pillars.
    long_end, rows = basis_build(("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", e3[:6]),
                                 ("EUR-EURIBOR-3M", "EUR-ESTR-EURIBOR-BASIS", [("15Y", 0.003), ("20Y", 0.0031),
                                                                                ("30Y", 0.0032)]))
    assert str(long_end).startswith("CalibratedCurves(discount, EUR-EURIBOR-3M, ESTR;")
    assert [d.year for d, _ in long_end.forward("EUR-EURIBOR-3M").pillars()[-3:]] == [2041, 2046, 2056]
    assert_basis_quotes_reprice(long_end, rows)
    ctx = zz.MarketContext(REF)
    ctx.pin_calibrated("EUR", long_end)
    for tenor, quote in e3[:6]:
        assert zz.template_by_code("EUR-EURIBOR-3M-IRS").swap(tenor).build_in(ctx).par_rate(ctx) == \
            pytest.approx(quote, abs=1e-12)


def test_tenor_basis_builds_match_quantlib(ql):
    """QuantLib's basis helpers, each on its own bootstrapBaseCurve setting: its spread sits on its base index's leg,
    so the template's spread leg is QuantLib's base leg."""
    target = ql.TARGET()
    ql.IborCoupon.createIndexedCoupons()
    estr = ql.OvernightIndex("ESTR", 0, ql.EURCurrency(), target, ql.Actual360())
    estr_curve, _ = _ois_curve(ql, ESTR_QUOTES, estr, 2, 1, target)
    disc = ql.YieldTermStructureHandle(estr_curve)
    on_estr = ql.OvernightIndex("ESTR", 0, ql.EURCurrency(), target, ql.Actual360(), disc)

    def swaps(quotes, index):
        return [ql.SwapRateHelper(ql.QuoteHandle(ql.SimpleQuote(q)), ql.Period(t), target, ql.Annual,
                                  ql.ModifiedFollowing, ql.Thirty360(ql.Thirty360.BondBasis), index, ql.QuoteHandle(),
                                  ql.Period(0, ql.Days), disc, 2, ql.Pillar.MaturityDate, ql.Date(), False, True)
                for t, q in quotes]

    def curve(helpers):
        c = ql.PiecewiseLogLinearDiscount(_ql_date(ql, REF), helpers, ql.Actual365Fixed())
        c.enableExtrapolation()
        return c

    def basis(quotes, make):
        return [make(ql.QuoteHandle(ql.SimpleQuote(q)), ql.Period(t)) for t, q in quotes]

    six = ql.YieldTermStructureHandle(curve(swaps(EURIBOR_6M, ql.Euribor6M())))
    three = ql.YieldTermStructureHandle(curve(swaps(EURIBOR_3M, ql.Euribor3M())))
    cases = [
        ("EUR-EURIBOR-3M", [("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", EURIBOR_6M),
                            ("EUR-EURIBOR-3M", "EUR-EURIBOR-6M-3M-BASIS", BASIS)],
         basis(BASIS, lambda q, p: ql.IborIborBasisSwapRateHelper(q, p, 2, target, ql.ModifiedFollowing, False,
                                                                  ql.Euribor6M(six), ql.Euribor3M(), disc, False))),
        ("EUR-EURIBOR-6M", [("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", EURIBOR_3M),
                            ("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-3M-BASIS", BASIS)],
         basis(BASIS, lambda q, p: ql.IborIborBasisSwapRateHelper(q, p, 2, target, ql.ModifiedFollowing, False,
                                                                  ql.Euribor6M(), ql.Euribor3M(three), disc, True))),
        ("EUR-EURIBOR-3M", [("EUR-EURIBOR-3M", "EUR-ESTR-EURIBOR-BASIS", BASIS)],
         basis(BASIS, lambda q, p: ql.OvernightIborBasisSwapRateHelper(q, p, 2, target, ql.ModifiedFollowing, False,
                                                                       on_estr, ql.Euribor3M(), disc))),
    ]
    e3_short, long = [q for q in EURIBOR_3M if q[0] in ("1Y", "4Y", "5Y", "6Y", "7Y", "10Y")], BASIS[-3:]
    cases.append(("EUR-EURIBOR-3M", [("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", e3_short),
                                     ("EUR-EURIBOR-3M", "EUR-ESTR-EURIBOR-BASIS", long)],
                  swaps(e3_short, ql.Euribor3M()) + basis(long, lambda q, p: ql.OvernightIborBasisSwapRateHelper(
                      q, p, 2, target, ql.ModifiedFollowing, False, on_estr, ql.Euribor3M(), disc))))
    for index, projections, helpers in cases:
        ours, _ = basis_build(*projections)
        theirs = curve(helpers)
        built = ours.forward(index)
        assert [d for d, _ in built.pillars()[1:]] == [_py_date(h.pillarDate()) for h in helpers], index
        _assert_same_curve(ql, built, theirs, _dates_between(helpers))


def document_with(index, code):
    """The ESTR recipe's document with one tenor-basis pillar under `index`, written as a stored book holds it."""
    document = book(EUR=estr_recipe()).to_dict("EUR")
    document["projection"][index] = {"pillars": [{"kind": "TenorBasis", "curve_id": code, "locator": "5Y"}]}
    return document


@pytest.mark.parametrize("build, message", [
    (lambda: estr_recipe().projection("EUR-EURIBOR-1M", "EUR-EURIBOR-6M-3M-BASIS", ["5Y"]),
     "^tenor-basis template EUR-EURIBOR-6M-3M-BASIS fixes on EUR-EURIBOR-6M and EUR-EURIBOR-3M, not on the declared "
     "projection index \"EUR-EURIBOR-1M\": a basis pillar builds the curve of one of its legs$"),
    (lambda: basis_build(("EUR-EURIBOR-3M", "EUR-EURIBOR-6M-3M-BASIS", BASIS)),
     "^tenor-basis spread index EUR-EURIBOR-6M has no available forward curve \\(calibrate it earlier in the "
     "recipe or supply it as a peer\\)$"),
    (lambda: basis_build(("EUR-EURIBOR-3M", "EUR-EURIBOR-6M-3M-BASIS", BASIS[:3]),
                         ("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-3M-BASIS", BASIS[3:])),
     "^the tenor-basis pillars of EUR-EURIBOR-3M, EUR-EURIBOR-6M read one another's curves, so none can be solved "
     "first — give one of them pillars of its own \\(IRS, FRA\\) or supply its curve as a peer$"),
    (lambda: zz.calibrate_curves("EUR", REF, [("OIS", "EUR-ESTR-OIS", t, q) for t, q in ESTR_QUOTES]
                                 + [("TenorBasis", "EUR-EURIBOR-6M-3M-BASIS", "5Y", 0.001)],
                                 recipes=zz.CurveRecipes.from_dict({"recipes": [{"key": "EUR", "recipe": document_with(
                                     "EUR-EURIBOR-1M", "EUR-EURIBOR-6M-3M-BASIS")}]})),
     "^tenor-basis pillar EUR-EURIBOR-6M-3M-BASIS under projection EUR-EURIBOR-1M: the template's legs fix on "
     "EUR-EURIBOR-6M and EUR-EURIBOR-3M, so its quote pins neither curve of EUR-EURIBOR-1M — declare it under the "
     "index of the leg it builds$"),
])
def test_tenor_basis_refusals_name_the_leg(build, message):
    with pytest.raises(zz.KorvaneError, match=message):
        build()


def test_pin_calibrated_keeps_a_projection_the_context_recipe_book_does_not_place():
    """The bundle calibrated EURIBOR-6M as that index's curve: pinned as pin_projection would, whatever the
    context's recipe book says, and the telescoping ESTR stays the discount curve itself."""
    tenors = ["1Y", "2Y", "5Y", "10Y"]
    recipe = zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", tenors).self_discounting("ESTR").projection(
        "EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", tenors)
    curves, jacobian = recipe.calibrate(REF, [("OIS", "EUR-ESTR-OIS", t, 0.022) for t in tenors]
                                        + [("IRS", "EUR-EURIBOR-6M-IRS", t, 0.025) for t in tenors], jacobian=True)
    pinned = zz.MarketContext(REF)
    pinned.pin_calibrated("EUR", curves, jacobian)
    assert repr(pinned) == "MarketContext(2026-03-16; discount: EUR; projection: 2)"
    by_hand = zz.MarketContext(REF)
    by_hand.pin_discount("EUR", curves.discount())
    by_hand.pin_projection("EUR-ESTR", curves.discount())
    by_hand.pin_projection("EUR-EURIBOR-6M", curves.forward("EUR-EURIBOR-6M"))
    for code in ("EUR-EURIBOR-6M-IRS", "EUR-ESTR-OIS"):
        swap = zz.Product(code, "7Y").with_fixed_rate(0.024).with_notional(1e7).build_in(pinned)
        assert swap.npv(pinned) == swap.npv(by_hand)


# --- quote rows no pillar reads ---------------------------------------------------------------

TEN_SOFR = [("OIS", "USD-SOFR-OIS", t, r) for t, r in (
    ("1M", .0430), ("3M", .0425), ("6M", .0415), ("1Y", .0400), ("2Y", .0380), ("3Y", .0370), ("5Y", .0365),
    ("7Y", .0368), ("10Y", .0378), ("30Y", .0390))]


def unused_warnings(call):
    """The texts of the warnings that name unused rows, and the call's result."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        result = call()
    return [str(w.message) for w in seen if "not used by" in str(w.message)], result


def test_a_feed_with_more_tenors_than_the_recipe_warns_once_naming_every_unused_row():
    texts, curves = unused_warnings(lambda: zz.calibrate_curves("USD", REF, TEN_SOFR))
    assert texts == [
        "8 quote rows were not used by the USD recipe, which has no pillar where they quote, on the discount curve: "
        "row 0 (OIS, USD-SOFR-OIS, 1M), row 1 (OIS, USD-SOFR-OIS, 3M), row 2 (OIS, USD-SOFR-OIS, 6M), "
        "row 3 (OIS, USD-SOFR-OIS, 1Y), row 5 (OIS, USD-SOFR-OIS, 3Y), row 7 (OIS, USD-SOFR-OIS, 7Y), "
        "row 8 (OIS, USD-SOFR-OIS, 10Y), row 9 (OIS, USD-SOFR-OIS, 30Y); the curves are solved from the recipe's "
        "2 pillars alone and need not reprice them. To calibrate from them, give a recipe with pillars there (a "
        "CurveRecipe, in `recipes`)"]
    assert len(curves.discount().pillars()) == 3  # anchor, 2Y and 5Y
    # The recipe's own rows alone, or a recipe taking every row, use them all: no warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        zz.calibrate_curves("USD", REF, [row for row in TEN_SOFR if row[2] in ("2Y", "5Y")])
        every = zz.CurveRecipe("USD").discount("USD-SOFR-OIS", [t for _, _, t, _ in TEN_SOFR]).self_discounting("SOFR")
        every.calibrate(REF, TEN_SOFR)


def test_every_door_that_takes_rows_for_a_recipe_warns(own_curves):
    usd, eur = own_curves
    recipe = zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["2Y", "5Y"]).self_discounting("SOFR")
    texts, _ = unused_warnings(lambda: recipe.calibrate(REF, TEN_SOFR))
    assert len(texts) == 1 and texts[0].startswith("8 quote rows were not used by the USD recipe")
    fx = [("FxSwap", "USD-EUR-FXSWAP", "2Y", 0.905), ("FxSwap", "USD-EUR-FXSWAP", "5Y", 0.88),
          ("FxSwap", "USD-EUR-FXSWAP", "7Y", 0.87), ("Xccy", "EUR-USD-ESTR-SOFR-BASIS", "10Y", -0.001)]
    texts, _ = unused_warnings(lambda: zz.calibrate_cross_discount("USD", "EUR", REF, fx, collateral_curves=eur,
                                                                   spot=0.92, foreign_curves=usd))
    assert texts == ["1 quote row was not used by the USD-in-EUR recipe, which has no pillar where it quotes, on the "
                     "discount curve: row 2 (FxSwap, USD-EUR-FXSWAP, 7Y); the curves are solved from the recipe's 3 "
                     "pillars alone and need not reprice it. To calibrate from it, give a recipe with pillars there "
                     "(a CurveRecipe, in `recipes`)"]


def test_rows_read_in_any_role_or_for_another_key_of_the_book_count_as_used():
    # The built-in EUR recipe reads EURIBOR 3M swaps for its forward curve: only the 10Y is left over, named on
    # that curve; a repeat of a row it reads is read with it.
    eur = [("OIS", "EUR-ESTR-OIS", "2Y", 0.020), ("OIS", "EUR-ESTR-OIS", "5Y", 0.022),
           ("IRS", "EUR-EURIBOR-3M-IRS", "2Y", 0.023), ("IRS", "EUR-EURIBOR-3M-IRS", "5Y", 0.024),
           ("IRS", "EUR-EURIBOR-3M-IRS", "10Y", 0.025), ("OIS", "EUR-ESTR-OIS", "24M", 0.020)]
    texts, _ = unused_warnings(lambda: zz.calibrate_curves("EUR", REF, eur))
    assert len(texts) == 1
    assert "which has no pillar where it quotes, on EUR-EURIBOR-3M's forward curve: row 4 (IRS, EUR-EURIBOR-3M-IRS, " \
           "10Y);" in texts[0]
    # One feed for every key of the book: the EUR rows are the EUR key's, not left over from the USD recipe.
    usd = [row for row in TEN_SOFR if row[2] in ("2Y", "5Y")]
    assert unused_warnings(lambda: zz.calibrate_curves("USD", REF, usd + eur))[0] == []
    # Meeting, turn and futures rows of a step recipe are all read.
    fed = "USD-SOFR-MeetingOIS"
    step = (zz.CurveRecipe("USD").discount(fed, [1, 2], as_of=REF).turns([(dt.date(2026, 6, 30), dt.date(2026, 7, 1))])
            .discount("USD-SOFR-3M-FUT", ["SEP26"]).discount("USD-SOFR-OIS", ["2Y", "5Y"]))
    rows = [("MeetingOis", fed, "2026-03-18", 0.0430), ("MeetingOis", fed, "2026-04-29", 0.0425),
            ("Turn", "", "2026-06-30", 0.0600), ("RateFuture", "USD-SOFR-3M-FUT", "2026-09-16", 95.9, 0.0001),
            ("OIS", "USD-SOFR-OIS", "2Y", 0.040), ("OIS", "USD-SOFR-OIS", "5Y", 0.038),
            ("Turn", "", "2026-09-30", 0.0500)]
    texts, _ = unused_warnings(lambda: zz.calibrate_curves("USD", REF, rows, recipes=book(USD=step)))
    assert len(texts) == 1 and "on the discount curve: row 6 (Turn, , 2026-09-30);" in texts[0]
