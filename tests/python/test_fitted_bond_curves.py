"""Fitted bond curves: the forms equal QuantLib's fixed-parameter
FittedBondDiscountCurve; bonds priced off a known Nelson-Siegel or Svensson
curve give their parameters back; the fit's refusals and report."""

import datetime as dt
import importlib.util
import json
import math
import pathlib
import random
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")

REF = dt.date(2026, 3, 16)
# Twelve Treasuries, maturities from six months to thirty years.
TERMS = [(0.5, 0.030), (1, 0.0325), (2, 0.035), (3, 0.0375), (4, 0.04), (5, 0.04), (7, 0.0415), (10, 0.0425),
         (12, 0.043), (15, 0.044), (20, 0.045), (30, 0.046)]


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def maturity(years):
    months = int(round(years * 12))
    y, m = divmod(REF.month - 1 + months, 12)
    return dt.date(REF.year + y, m + 1, 15)


def dates(years):
    mat = maturity(years)
    return (dt.date(2025, mat.month, 15) if mat.month <= 3 else dt.date(2024, mat.month, 15)), mat


def static(years, coupon):
    issue, mat = dates(years)
    return zz.BondStatic(f"UST{years}", "USD", coupon, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue, mat,
                         calc_type=1, settlement_days=0)


def ql_bond(years, coupon):
    issue, mat = dates(years)
    schedule = ql.Schedule(qd(issue), qd(mat), ql.Period(ql.Semiannual), ql.NullCalendar(), ql.Unadjusted,
                           ql.Unadjusted, ql.DateGeneration.Backward, False)
    # Accrual on nominal dates, payment on the next New York business day.
    return ql.FixedRateBond(0, 100.0, schedule, [coupon], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                            ql.Following, 100.0, qd(issue), ql.UnitedStates(ql.UnitedStates.Settlement))


def ql_curve(method, parameters):
    return ql.FittedBondDiscountCurve(qd(REF), method, ql.Array(parameters), qd(dt.date(2060, 1, 1)),
                                      ql.Actual365Fixed())


def universe_priced_on(curve):
    ql.Settings.instance().evaluationDate = qd(REF)
    out = []
    for years, coupon in TERMS:
        price = ql.BondFunctions.cleanPrice(ql_bond(years, coupon), curve, qd(REF))
        out.append((static(years, coupon), zz.BondQuote(price, "CleanPrice", "PercentOfPar")))
    return out


def ql_parameters(curve):
    p = dict(curve.parameters)
    if "lambda1" in p:
        return [p["beta0"], p["beta1"], p["beta2"], p["beta3"], 1 / p["lambda1"], 1 / p["lambda2"]], \
            ql.SvenssonFitting()
    if "lambda" in p:
        return [p["beta0"], p["beta1"], p["beta2"], 1 / p["lambda"]], ql.NelsonSiegelFitting()
    weights = [v for k, v in curve.parameters if k.startswith("beta")]
    total = sum(weights)
    return [w / total for w in weights] + [p["alpha"]], ql.ExponentialSplinesFitting(False, ql.Array(), ql.Array(), 0.0,
                                                                          1e300, len(weights))


@pytest.mark.parametrize("form, basis", [("ns", None), ("svensson", None), ("es", 4)])
def test_forms_equal_quantlib_fixed_parameter_curves(form, basis):
    truth = ql_curve(ql.NelsonSiegelFitting(), [0.045, -0.015, 0.01, 1 / 2.5])
    universe = universe_priced_on(truth)
    curve, rows = zz.fit_bond_curve(REF, universe, form, basis=basis)
    assert len(rows) == len(TERMS)
    parameters, method = ql_parameters(curve)
    theirs = ql_curve(method, parameters)
    assert curve.discount(REF) == 1.0
    for days in (1, 30, 200, 365, 1000, 2500, 5000, 9000, 10950):
        d = REF + dt.timedelta(days=days)
        assert curve.discount(d) == pytest.approx(theirs.discount(qd(d)), rel=1e-14, abs=1e-15), (form, d)


@pytest.mark.parametrize("method, truth, form", [
    (ql.NelsonSiegelFitting(), [0.045, -0.015, 0.01, 1 / 2.5], "ns"),
    (ql.SvenssonFitting(), [0.045, -0.015, 0.01, 0.006, 1 / 2.0, 1 / 8.0], "sv"),
])
def test_fit_recovers_a_known_curve(method, truth, form):
    universe = universe_priced_on(ql_curve(method, truth))
    curve, rows = zz.fit_bond_curve(REF, universe, form, "equal")
    recovered, _ = ql_parameters(curve)
    assert recovered == pytest.approx(truth, rel=1e-6, abs=1e-8)
    for isin, weight, market, model, misfit in rows:
        assert weight == 1.0 and isin.startswith("UST")
        assert model == pytest.approx(market, abs=1e-8)
        assert abs(misfit) < 1e-9


def test_report_rows_and_weights():
    universe = universe_priced_on(ql_curve(ql.NelsonSiegelFitting(), [0.04, -0.01, 0.0, 0.5]))
    curve, rows = zz.fit_bond_curve(REF, universe)
    assert [row[0] for row in rows] == [s.instrument_id for s, _ in universe]
    for (s, quote), row in zip(universe, rows):
        bond = zz.FixedRateBond.from_static(s)
        y = bond.yield_from_price(quote.value, REF)
        assert row[1] == pytest.approx(1 / max(bond.duration(y, REF), 0.25), rel=1e-12)
    assert [name for name, _ in curve.parameters] == ["beta0", "beta1", "beta2", "lambda"]
    assert repr(curve).startswith('FittedBondCurve([("beta0", ')
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", curve)
    bond = zz.FixedRateBond.from_static(universe[5][0])
    assert bond.npv(ctx) == pytest.approx(bond.npv_with(zz.DiscountCurve.from_discount_factors(
        REF, [(REF + dt.timedelta(days=k), curve.discount(REF + dt.timedelta(days=k))) for k in range(1, 2000)])),
        rel=1e-9)
    with pytest.raises(zz.KorvaneError, match="before reference date"):
        curve.discount(REF - dt.timedelta(days=1))
    es, es_rows = zz.fit_bond_curve(REF, universe, "es", basis=4)
    assert len(es_rows) == len(universe) and [n for n, _ in es.parameters][-2:] == ["beta4", "alpha"]
    # Nine splines on twelve bonds are searched to their optimum, not cut off at an iteration count.
    _, nine_rows = zz.fit_bond_curve(REF, universe, "es")
    assert max(abs(row[3] - row[2]) for row in nine_rows) < 1e-4
    svensson = zz.fit_bond_curve(REF, universe, "svensson")[0].parameters
    assert svensson == zz.fit_bond_curve(REF, universe, zz.FittedForm.svensson())[0].parameters


Q = zz.BondQuote(99.0, "CleanPrice", "PercentOfPar")
# A bond redeemed before the reference date.
REDEEMED = zz.BondStatic("OLD", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2020, 1, 15),
                         dt.date(2026, 1, 15))


# Every refusal fit_bond_curve's docstring names, each by a call.
@pytest.mark.parametrize("args, kwargs, error, text", [
    (([],), {"basis": 9}, zz.KorvaneError, "basis applies to the exponential_splines form only"),
    (([],), {}, zz.KorvaneError, "fitted bond curve: no bonds supplied"),
    (([(static(*t), Q) for t in TERMS[:3]],), {}, zz.KorvaneError,
     "fitted bond curve: 3 bonds cannot determine 4 parameters"),
    (([(static(*t), Q) for t in TERMS[:9]], "es"), {}, zz.KorvaneError, "9 bonds cannot determine 10 parameters"),
    (([(static(*t), zz.BondQuote(99.0, "CleanPrice", "BasisPoints")) for t in TERMS[:4]],), {}, zz.KorvaneError,
     "quotes must be clean/dirty prices"),
    (([(static(*t), zz.BondQuote(1.0, "CreditSpread", "BasisPoints")) for t in TERMS[:4]],), {}, zz.KorvaneError,
     "quotes must be clean/dirty prices"),
    (([(static(*t), Q) for t in TERMS[:4]], "cubic"), {}, zz.KorvaneError, "fitted form"),
    (([(static(*t), Q) for t in TERMS[:4]],), {"weights": "heavy"}, zz.KorvaneError, "fit weights"),
    (("universe",), {}, TypeError, "universe"),
    (([[static(*TERMS[0]), Q]],), {}, TypeError, "universe"),
    (([(static(*t), Q) for t in TERMS[:4]], "es"), {"basis": -1}, OverflowError, None),
    (([(static(*t), Q) for t in TERMS[:4]], "es"), {"basis": 1.5}, TypeError, "basis"),
    (([(static(*t), Q) for t in TERMS[:4]], "es"), {"basis": 1}, zz.KorvaneError,
     "exponential splines need ≥ 2 basis weights"),
    (([(static(*t), Q) for t in TERMS[:5]] + [(REDEEMED, Q)], "svensson"), {}, zz.KorvaneError,
     "^bond OLD: no street yield: nothing is paid after the settlement date"),
    (([(static(0.5, 0.03), zz.BondQuote(1e4, "CleanPrice", "PercentOfPar"))] + [(static(*t), Q) for t in TERMS[1:6]],
      "svensson"), {}, zz.KorvaneError, "^bond UST0.5: street yield target .* is outside the reachable range"),
])
def test_refusals(args, kwargs, error, text):
    with pytest.raises(error, match=text):
        zz.fit_bond_curve(REF, *args, **kwargs)


def test_a_bond_that_cannot_settle_is_refused_naming_it():
    universe = [(zz.BondStatic(f"END{k}", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(9990, 1, 15),
                               dt.date(9999, 12, 31 - k), settlement_days=2), Q) for k in range(4)]
    with pytest.raises(zz.KorvaneError, match="^bond END0: settlement date beyond the date range$"):
        zz.fit_bond_curve(dt.date(9999, 12, 30), universe)


def test_a_basis_count_at_the_top_of_its_range_is_refused_with_the_process_alive():
    """Counting the decay on top of 2**64 - 1 basis weights once wrapped to no parameters at all and crashed the
    fit; it runs in a process of its own, so a crash fails this test rather than the suite."""
    script = textwrap.dedent("""
        import datetime, json, zadezozad as zz
        REF = datetime.date(2025, 1, 2)
        u = [(zz.BondStatic(f"B{k}", "USD", 0.04, "Fixed", "30/360", "6M", 100.0, datetime.date(2024, 1, 15),
              datetime.date(2026 + 2 * k, 1, 15)), zz.BondQuote(100.0, "CleanPrice", "PercentOfPar")) for k in range(5)]
        refusals = []
        for basis in (2**64 - 2, 2**64 - 1):
            try:
                zz.fit_bond_curve(REF, u, form=zz.FittedForm.exponential_splines(basis))
            except zz.KorvaneError as refusal:
                refusals.append(str(refusal))
        print(json.dumps(refusals))
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert json.loads(out.stdout) == [
        f"fitted bond curve: 5 bonds cannot determine {2**64 - 1} parameters — supply more bonds or choose "
        "Nelson-Siegel",
        f"fitted bond curve: 5 bonds cannot determine {2**64} parameters — supply more bonds or choose Nelson-Siegel",
    ]


# Seven Treasuries at their prices (a Svensson search still moving after its iteration limit), and two bonds of one
# maturity told apart by coupon, then identifier, then quote.
SEVEN = {"2027-02-28": (0.0425, 100.08), "2028-03-15": (0.035, 99.2), "2029-02-15": (0.04, 100.15),
         "2030-05-15": (0.0375, 99.05), "2033-08-15": (0.0425, 100.6), "2036-02-15": (0.04375, 100.9),
         "2046-02-15": (0.04625, 98.7)}


def seven(order, twins=()):
    universe = [(zz.BondStatic(f"UST{m}", "USD", SEVEN[m][0], "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                               dt.date(2025, int(m[5:7]), int(m[8:])), dt.date.fromisoformat(m), calc_type=1,
                               settlement_days=1),
                 zz.BondQuote(SEVEN[m][1], "CleanPrice", "PercentOfPar")) for m in order]
    return universe + [(zz.BondStatic(name, "USD", coupon, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2025, 8, 15),
                                      dt.date(2032, 8, 15), calc_type=1, settlement_days=1),
                        zz.BondQuote(price, "CleanPrice", "PercentOfPar")) for name, coupon, price in twins]


def fitted(universe, **kwargs):
    """The fit's curve at dates along the universe, or its refusal, and the rows by identifier."""
    try:
        curve, rows = zz.fit_bond_curve(REF, universe, **kwargs)
    except zz.KorvaneError as refusal:
        return str(refusal), None
    return [curve.discount(dt.date(y, 3, 1)) for y in range(2027, 2047, 3)], rows


@pytest.mark.parametrize("form, kwargs", [("nelson_siegel", {}), ("svensson", {}),
                                          ("exponential_splines", {"basis": 3})])
def test_one_universe_gives_one_curve_or_one_refusal_in_every_order(form, kwargs):
    rng = random.Random(form)
    twins = [("UST-B", 0.04, 99.6), ("UST-A", 0.04, 99.5), ("UST-A", 0.04, 99.4), ("UST-C", 0.035, 96.9)]
    given = sorted(SEVEN)
    orders = [given, given[::-1]] + [rng.sample(given, len(given)) for _ in range(8)]
    alone, _ = fitted(seven(given), form=form, **kwargs)
    first, _ = fitted(seven(given, twins), form=form, **kwargs)
    for order in orders:
        for twin_order in [(), twins] + [rng.sample(twins, len(twins)) for _ in range(2)]:
            universe = seven(order, twin_order)
            result, rows = fitted(universe, form=form, **kwargs)
            assert result == (first if twin_order else alone), (order, twin_order)
            if rows is not None:
                # The rows stay in the order given: identifiers and market prices as listed.
                assert [(r[0], round(r[2], 9)) for r in rows] == [
                    (s.instrument_id, q.value) for s, q in universe], order



_REFERENCE = pathlib.Path(__file__).resolve().parents[2] / "tools/bonds/fitted_curve_reference.py"
_SPEC = importlib.util.spec_from_file_location("fitted_curve_reference", _REFERENCE)
reference = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(reference)
UNIVERSES = {"seven": reference.SEVEN, "twelve": reference.TWELVE, "sixteen": reference.SIXTEEN}


def treasury_pairs(listing):
    return [(zz.BondStatic(f"UST {c} {m}", "USD", c, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date.fromisoformat(i),
                           dt.date.fromisoformat(m), calc_type=1, settlement_days=0),
             zz.BondQuote(p, "CleanPrice", "PercentOfPar")) for c, i, m, p in listing]


def in_the_box(ref, pairs, bonds, form, weights):
    """Our fit, checked against the independent objective at its point, stationary in the box, and not lowered by a
    further polish; returns (curve, objective, the independent objective)."""
    curve, rows = zz.fit_bond_curve(ref, pairs, form=form, weights=weights)
    objective = sum((w * (model - market)) ** 2 for _, w, market, model, _ in rows)
    independent = reference.objective_of(ref, bonds, [q.value for _, q in pairs], [row[1] for row in rows])
    p = reference.fitted_point(curve)
    assert independent.objective(p) == pytest.approx(objective, rel=1e-10)
    lower, upper = reference.box_of(len(p))
    assert np.all(p >= lower - 1e-12) and np.all(p <= upper + 1e-12)
    assert reference.stationary_in_box(independent, p)
    assert reference.polish(independent, p, 50)[1] >= objective * (1 - 1e-9)
    return curve, objective, independent


@pytest.mark.parametrize("weights", ["Equal", "InverseDuration"])
@pytest.mark.parametrize("form", ["nelson_siegel", "svensson"])
@pytest.mark.parametrize("name", ["seven", "twelve", "sixteen"])
def test_a_treasury_universe_fits_to_a_stationary_point_of_the_box(name, form, weights):
    listing = UNIVERSES[name]
    bonds = reference.quantlib_bonds(listing)
    curve, objective, _ = in_the_box(REF, treasury_pairs(listing), bonds, form, weights)
    if weights == "Equal":
        if (name, form) == ("twelve", "svensson"):
            theirs = reference.QUANTLIB_TWELVE_SVENSSON
        else:
            ql_fitted = reference.quantlib_fit(listing, bonds, form)
            theirs = reference.quantlib_objective(listing, bonds, ql_fitted)
        assert objective <= theirs * (1 + 1e-9)
        if (name, form) == ("seven", "nelson_siegel"):
            for year in (2030, 2036, 2054):
                d = dt.date(year, 3, 16)
                quoted = ql_fitted.zeroRate(qd(d), ql.Actual365Fixed(), ql.Continuous).rate()
                assert abs(curve.zero_rate(d) - quoted) < 1e-5, year


# Short-end universes settled as their markets settle, on 10 June 2026: (coupon, issue, maturity, clean).
JGB8 = [(0.008, "2024-09-20", "2026-09-20", 100.0018), (0.008, "2024-12-20", "2026-12-20", 100.0321),
        (0.009, "2025-03-20", "2027-03-20", 100.1491), (0.009, "2025-09-20", "2027-09-20", 100.292),
        (0.004, "2026-03-20", "2028-03-20", 99.5779), (0.009, "2023-06-20", "2028-06-20", 100.5364),
        (0.005, "2023-09-20", "2028-09-20", 99.7348), (0.009, "2024-03-20", "2029-03-20", 100.8191)]
UST8 = [(0.0425, "2024-08-15", "2026-08-15", 99.8111), (0.04125, "2025-05-15", "2027-05-15", 99.332),
        (0.04625, "2025-08-15", "2027-08-15", 99.8385), (0.04625, "2025-11-15", "2027-11-15", 99.8814),
        (0.0525, "2026-02-15", "2028-02-15", 100.9565), (0.0375, "2023-08-15", "2028-08-15", 98.3473),
        (0.04375, "2023-11-15", "2028-11-15", 99.6749), (0.0525, "2024-05-15", "2029-05-15", 102.1655)]
UST12 = [(0.055, "2025-11-15", "2027-11-15", 100.7843), (0.0525, "2026-05-15", "2028-05-15", 100.3348),
         (0.06, "2023-11-15", "2028-11-15", 101.8685), (0.06125, "2024-05-15", "2029-05-15", 102.4756),
         (0.0425, "2026-02-15", "2031-02-15", 96.0404), (0.0425, "2026-05-15", "2036-05-15", 94.0595),
         (0.04125, "2007-08-15", "2037-08-15", 92.678), (0.0425, "2009-05-15", "2039-05-15", 93.3924),
         (0.05, "2009-08-15", "2039-08-15", 100.4574), (0.04875, "2011-11-15", "2041-11-15", 99.4884),
         (0.03875, "2012-08-15", "2042-08-15", 88.5991), (0.05125, "2016-02-15", "2046-02-15", 103.0243)]
JUNE = dt.date(2026, 6, 10)


# A search from a few starts returned a start it never left (JGB8: decays of 8 and 30 years, betas near +-19), a
# run-off (UST8: a decay of 573 years, betas +-700) or a stationary point above the box's lowest (UST12). The lowest
# points, which the independent search of the same grid reaches: decays of 0.49 and 0.115, 0.44 and 0.107, 4.03
# and 0.375 years.
@pytest.mark.parametrize("market, listing, lowest, decays", [
    ("JGB", JGB8, 5.8495793e-05, (0.49057, 0.11548)),
    ("UST", UST8, 1.3994437e-04, (0.43941, 0.10681)),
    ("UST", UST12, 0.0019475200, (4.02741, 0.37474)),
])
def test_a_short_end_universe_fits_to_the_lowest_point_of_the_box(market, listing, lowest, decays):
    pairs, bonds = reference.listed(JUNE, market, listing)
    curve, objective, _ = in_the_box(JUNE, pairs, bonds, "svensson", "Equal")
    assert objective <= lowest * (1 + 1e-9)
    values = dict(curve.parameters)
    assert (values["lambda1"], values["lambda2"]) == pytest.approx(decays, abs=1e-5)
    _, simpler, _ = in_the_box(JUNE, pairs, bonds, "nelson_siegel", "Equal")
    assert objective <= simpler


def test_a_universe_that_determines_neither_end_puts_both_decays_on_the_bounds():
    """The twelve long Treasuries determine neither the short end nor the asymptote: the objective keeps falling
    as one decay runs to zero and the other to infinity, so the lowest point of the box has both on its bounds."""
    curve, rows = zz.fit_bond_curve(REF, treasury_pairs(reference.TWELVE), form="svensson", weights="Equal")
    values = dict(curve.parameters)
    assert values["lambda1"] == pytest.approx(100.0, rel=1e-12) and values["lambda2"] == pytest.approx(0.05, rel=1e-12)
    assert sum((model - market) ** 2 for _, _, market, model, _ in rows) == pytest.approx(0.2240975795, rel=1e-9)
    assert all(abs(values[f"beta{k}"]) <= 3.0 for k in range(4))


# Long and short sectors and whole curves, settled T+0 and as their markets settle. Bund 37's lowest point lies at the
# end of a valley so level that a polish's own test finds it stationary well before a beta reaches its bound.
@pytest.mark.parametrize("market, seed, form, weights", [
    ("Bund", 4, "svensson", "Equal"), ("UST", 2, "svensson", "InverseDuration"), ("JGB", 4, "nelson_siegel", "Equal"),
    ("Bund", 37, "svensson", "InverseDuration"),
    ("UST", 0, "nelson_siegel", "InverseDuration"), ("JGB", 1, "nelson_siegel", "Equal"),
])
def test_desk_universes_fit_to_the_lowest_point_the_independent_search_reaches(market, seed, form, weights):
    """Random universes against an independent search of the same box from the same nodes and starts; a Svensson
    fit never above the Nelson-Siegel fit of its universe."""
    listing, settled, label = reference.desk_universe(market, seed)
    pairs, bonds = reference.listed(REF, market, listing, settled)
    _, objective, independent = in_the_box(REF, pairs, bonds, form, weights)
    start = reference.own_start(REF, bonds, [q.value for _, q in pairs], form == "svensson")
    assert objective <= reference.box_search(independent, start, form == "svensson")[1] * (1 + 1e-9), label
    if form == "svensson":
        _, simpler, _ = in_the_box(REF, pairs, bonds, "nelson_siegel", weights)
        assert objective <= simpler, label


_NODES = importlib.util.spec_from_file_location(
    "node_solve_sweep", pathlib.Path(__file__).resolve().parents[2] / "tools/bonds/node_solve_sweep.py")
node_sweep = importlib.util.module_from_spec(_NODES)
_NODES.loader.exec_module(node_sweep)


def test_eighteen_treasuries_with_a_yield_typed_as_a_price_fit_below_their_nodes_lower_minimum():
    """With the 2028 note's price typed as its yield the prices are far from linear in the betas: at the grid node
    of decays 0.665 and 2.062 years the betas' bounded problem holds two minima, 1,429.82 and 2,896.75, and the one
    a start from the node before reaches may be the higher. Solved independently from five starts, the node's lower
    minimum polishes to 1,422.7116160; the fit is no higher."""
    pairs, bonds = reference.listed(JUNE, "UST", node_sweep.UST18)
    curve, objective, independent = in_the_box(JUNE, pairs, bonds, "svensson", "InverseDuration")
    decays = reference.GRID[[16, 23]]
    start = reference.own_start(JUNE, bonds, [q.value for _, q in pairs], True)
    minima = [reference.polish(independent, np.concatenate([b, decays]), betas_only=True)
              for b in (start[:4], [0, 0, 0, 0], [0.04, 0.01, 0, 0], [1.068, -3, 3, 3], [3, -3, -3, 3])]
    assert sorted({round(f, 3) for _, f in minima}) == [1429.817, 2896.754]
    _, polished = reference.polish(independent, min(minima, key=lambda m: m[1])[0])
    assert polished == pytest.approx(1422.7116160, rel=1e-9)
    assert objective <= min(polished * (1 + 1e-12), 1422.71162)
    values = dict(curve.parameters)
    assert [values[f"beta{k}"] for k in range(4)] == pytest.approx([0.132572, 3.0, 3.0, -3.0], abs=1e-6)


# Seven JGBs of 48 days to two years, priced off a Nelson-Siegel curve at 3.78-3.83% within a cent: between the first
# maturity and the next and between the 2027 and 2028 maturities the bonds hold the curve only through coupons.
JGB7 = [(0.015, "2021-07-28", "2026-07-28", 99.7064), (0.0175, "2022-01-16", "2027-01-16", 98.7336),
        (0.02, "2022-03-03", "2027-03-03", 98.7067), (0.02, "2022-04-05", "2027-04-05", 98.5441),
        (0.015, "2023-04-06", "2028-04-06", 95.9473), (0.02, "2023-05-04", "2028-05-04", 96.6628),
        (0.0025, "2023-06-12", "2028-06-12", 93.1857)]


def test_an_interior_svensson_fit_of_a_short_sector_leaves_stretches_inside_the_span_to_the_form():
    """No parameter on a bound, every price within half a cent, and still the zero rate three months and a year out
    (both inside the maturities' span) is more than 25bp off the curve that priced the bonds: the form, not the bonds,
    shapes those stretches. Nelson-Siegel, with one hump, stays within 5bp there."""
    pairs, _ = reference.listed(JUNE, "JGB", JGB7)
    truth = [0.03884937, -0.00048060, -0.00317408]
    decay = 2.99570657

    def priced_off(d):
        slope, curvature, _ = reference.loadings((d - JUNE).days / 365.0, decay)
        return truth[0] + truth[1] * float(slope) + truth[2] * float(curvature)

    curve, rows = zz.fit_bond_curve(JUNE, pairs, "svensson")
    values = dict(curve.parameters)
    assert all(abs(values[f"beta{k}"]) < 3.0 for k in range(4))
    assert all(0.05 < values[name] < 100.0 for name in ("lambda1", "lambda2"))
    assert max(abs(model - market) for _, _, market, model, _ in rows) < 0.005
    simpler, _ = zz.fit_bond_curve(JUNE, pairs, "nelson_siegel")
    first, last = dt.date(2026, 7, 28), dt.date(2028, 6, 12)
    for inside in (dt.date(2026, 9, 9), dt.date(2027, 6, 9)):
        assert first < inside < last
        assert abs(curve.zero_rate(inside) - priced_off(inside)) > 0.0025, inside
        assert abs(simpler.zero_rate(inside) - priced_off(inside)) < 0.0005, inside


# One market's bonds: (currency, payment frequency, QuantLib frequency, calendar, maturity months, day of month).
MARKETS = {"UST": ("USD", "6M", ql.Semiannual, ql.UnitedStates(ql.UnitedStates.GovernmentBond), (2, 8), 15),
           "JGB": ("JPY", "6M", ql.Semiannual, ql.Japan(), (3, 9), 10),
           "Bund": ("EUR", "1Y", ql.Annual, ql.TARGET(), (2, 8), 15)}


def random_universe(market, seed):
    """7 to 20 bonds priced off a Nelson-Siegel curve, each with a misfit of its own; settled on the reference date."""
    rng = random.Random(f"{market}{seed}")
    currency, frequency, ql_frequency, calendar, months, day = MARKETS[market]
    b0, b1, b2, decay = rng.uniform(0.01, 0.05), rng.uniform(-0.03, 0.02), rng.uniform(-0.03, 0.03), rng.uniform(0.5, 5)
    pairs, bonds = [], []
    for k in range(rng.randint(7, 20)):
        years = rng.uniform(1, 30)
        end = REF + dt.timedelta(days=int(years * 365.25))
        mat = dt.date(end.year, months[end.month % 2], day)
        issue = dt.date(mat.year - rng.randint(int(years) + 1, int(years) + 10), mat.month, day)
        coupon = round(rng.uniform(0.0, 0.06) * 800) / 800
        schedule = ql.Schedule(qd(issue), qd(mat), ql.Period(ql_frequency), ql.NullCalendar(), ql.Unadjusted,
                               ql.Unadjusted, ql.DateGeneration.Backward, False)
        bond = ql.FixedRateBond(0, 100.0, schedule, [coupon], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                                ql.Following, 100.0, qd(issue), calendar)
        dirty = 0.0
        for cf in bond.cashflows():
            t = (cf.date() - qd(REF)) / 365.0
            if t > 0:
                x = t / decay
                slope = (1 - math.exp(-x)) / x
                dirty += cf.amount() * math.exp(-(b0 + b1 * slope + b2 * (slope - math.exp(-x))) * t)
        clean = round(dirty - bond.accruedAmount() + rng.gauss(0, 0.15), 3)
        pairs.append((zz.BondStatic(f"{market}{k}", currency, coupon, "Fixed", "ACT/ACT.ICMA", frequency, 100.0, issue,
                                    mat, calc_type=1, settlement_days=0), zz.BondQuote(clean, "CleanPrice", "PercentOfPar")))
        bonds.append(bond)
    return pairs, bonds


def test_random_universes_a_few_starts_left_high_or_refused_now_fit():
    """JGB seed 2's Svensson fit stopped at 0.01375, above QuantLib's 0.00807706; UST seed 46's Nelson-Siegel fit
    was refused as not converging."""
    ql.Settings.instance().evaluationDate = qd(REF)
    pairs, _ = random_universe("JGB", 2)
    _, rows = zz.fit_bond_curve(REF, pairs, form="svensson", weights="Equal")
    assert sum((m - k) ** 2 for _, _, k, m, _ in rows) <= 0.00807706
    pairs, _ = random_universe("UST", 46)
    curve, rows = zz.fit_bond_curve(REF, pairs, form="nelson_siegel", weights="Equal")
    assert len(rows) == len(pairs) and len(curve.parameters) == 4


# Ten bonds, one price mistyped in turn (tools/bonds/mistyped_price_sweep.py sweeps five prices): a fit bent towards
# the absurd price may give another bond a model price no street yield in [-0.9, 5] reaches. That bond's row still
# stands, its model price the curve's and its yield misfit NaN; a quote no yield reaches is refused at the quote,
# naming its own bond.
_SWEEP = importlib.util.spec_from_file_location(
    "mistyped_price_sweep", pathlib.Path(__file__).resolve().parents[2] / "tools/bonds/mistyped_price_sweep.py")
mistyped_sweep = importlib.util.module_from_spec(_SWEEP)
_SWEEP.loader.exec_module(mistyped_sweep)


@pytest.mark.parametrize("form, price, bad", [(form, 1e6, bad) for form in ("ns", "svensson") for bad in range(10)] + [
    ("svensson", 1e4, 1), ("svensson", 1e5, 2), ("ns", 300.0, 4)])
def test_a_mistyped_price_is_refused_at_its_own_quote_or_every_row_is_reported(form, price, bad):
    universe = mistyped_sweep.universe(bad, price)
    try:
        curve, rows = zz.fit_bond_curve(REF, universe, form, "Equal")
    except zz.KorvaneError as refusal:
        assert str(refusal).startswith(f"bond B{bad}-"), refusal
        bond = zz.FixedRateBond.from_static(universe[bad][0])
        with pytest.raises(zz.KorvaneError, match="outside the reachable range"):
            bond.street_yield(price + bond.accrued_amount(REF), REF)
        return
    assert [row[0] for row in rows] == [s.instrument_id for s, _ in universe]
    for (static, quote), (_, _, market, model, misfit) in zip(universe, rows):
        bond = zz.FixedRateBond.from_static(static)
        accrued = bond.accrued_amount(REF)
        assert market == pytest.approx(quote.value, rel=1e-15)
        flows = bond.cashflow_records()
        dirty = sum(a * curve.discount(d) for a, d in zip(flows["amount"], flows["pay_date"]) if d > REF)
        assert model == pytest.approx(dirty - accrued, rel=1e-12)
        reached = True
        try:
            model_yield = bond.street_yield(model + accrued, REF)
        except zz.KorvaneError:
            reached = False
        assert math.isnan(misfit) is not reached, static.instrument_id
        if reached:
            assert misfit == pytest.approx(model_yield - bond.street_yield(market + accrued, REF), abs=1e-12)
    # The four the refusal used to name another bond for each leave one or two short bonds unpriceable.
    assert sum(math.isnan(row[4]) for row in rows) == {("ns", 3): 1, ("svensson", 1): 1, ("svensson", 2): 2,
                                                        ("svensson", 3): 2}.get((form, bad), 0)
