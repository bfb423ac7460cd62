"""Risk lenses, parametric VaR and PCA over a frame's node ladder, against numpy and the standard library."""

import datetime as dt
from statistics import NormalDist

import numpy as np
import pytest

import zadezozad as zz
from zadezozad import KorvaneError

REF = dt.date(2025, 9, 17)


def frame(pillars_per_curve):
    """A leg's risk on a discount and a projection curve: 2 x pillars_per_curve ladder entries."""
    pillars = [(REF + dt.timedelta(days=700 * (k + 1) // pillars_per_curve), 0.02 + 0.0003 * k)
               for k in range(pillars_per_curve)]
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("EUR", zz.DiscountCurve.from_zero_rates(REF, pillars))
    ctx.pin_projection("EUR-EURIBOR-3M", zz.DiscountCurve.from_zero_rates(REF, pillars))
    schedule = [dt.date(2025, 9, 19) + dt.timedelta(days=30 * k) for k in range(26)]
    return zz.IborLeg(schedule, 1e6, "EUR-EURIBOR-3M", side="Pay").risk_in(ctx)


def random_spd(n, seed):
    rng = np.random.default_rng(seed)
    a = rng.standard_normal((n, n))
    q = a @ a.T / n + 0.1 * np.eye(n)
    return ((q + q.T) / 2).tolist()


@pytest.mark.parametrize("n, confidence", [(10, 0.95), (10, 0.975), (60, 0.99), (60, 0.999)])
def test_var_and_allocation_match_numpy(n, confidence):
    f = frame(n // 2)
    assert len(f.node_ladder()) == n
    labels = [label for label, _ in f.node_ladder()]
    s = np.array([value for _, value in f.node_ladder()])
    q = random_spd(n, n)
    z = NormalDist().inv_cdf(confidence)
    got = f.parametric_var(q, confidence, allocation=True)
    sigma = np.sqrt(s @ np.array(q) @ s)
    assert got["VAR"] / sigma == pytest.approx(z, rel=1.2e-9)
    expected = s * (np.array(q) @ s) * (got["VAR"] / sigma) / sigma
    assert [label for label, _ in got["ALLOCATION"]] == labels
    assert np.allclose([v for _, v in got["ALLOCATION"]], expected, rtol=2e-9, atol=2e-9 * got["VAR"])
    assert sum(v for _, v in got["ALLOCATION"]) == pytest.approx(got["VAR"], rel=1e-12)
    assert f.parametric_var(q, confidence) == got["VAR"]
    assert f.measures([zz.Measure.parametric_var(confidence)], covariance=q)["VAR"] == got["VAR"]


@pytest.mark.parametrize("n", [10, 60])
def test_pca_matches_eigh(n):
    f = frame(n // 2)
    s = np.array([value for _, value in f.node_ladder()])
    q = random_spd(n, 100 + n)
    values, vectors = np.linalg.eigh(np.array(q))
    values, vectors = values[::-1], vectors[:, ::-1]
    rows = f.pca_risk(covariance=q)
    norm = np.linalg.norm(q)
    assert [label for label, _, _ in rows] == [f"PC{k + 1}" for k in range(n)]
    for k, (_, risk, variance) in enumerate(rows):
        assert abs(variance - values[k]) <= 1e-12 * norm
        assert abs(abs(risk) - abs(vectors[:, k] @ s)) <= 1e-8 * np.linalg.norm(s)
    assert f.measures([zz.Measure.pca_risk()], covariance=q)["PCA_RISK"] == rows


def test_pca_repeated_eigenvalue_spans_the_same_risk():
    f = frame(5)
    s = np.array([value for _, value in f.node_ladder()])
    rng = np.random.default_rng(7)
    basis, _ = np.linalg.qr(rng.standard_normal((10, 10)))
    spectrum = np.array([5.0, 3.0, 3.0, 3.0, 2.0, 1.5, 1.0, 0.7, 0.5, 0.2])
    q = basis @ np.diag(spectrum) @ basis.T
    rows = f.pca_risk(covariance=((q + q.T) / 2).tolist())
    assert sum(r * r for _, r, _ in rows[1:4]) == pytest.approx(float(np.sum((basis[:, 1:4].T @ s) ** 2)), rel=1e-9)


def test_var_and_pca_refusals():
    f = frame(1)
    ok = [[1.0, 0.0], [0.0, 1.0]]
    with pytest.raises(KorvaneError, match=r"invalid VaR confidence level 0\.5 "):
        f.parametric_var([[1.0]], 0.5)  # the confidence wins over a misaligned matrix
    with pytest.raises(KorvaneError, match=r"covariance rows vs ladder buckets: expected 2, got 1"):
        f.parametric_var([[1.0]], 0.99)
    with pytest.raises(KorvaneError, match=r"covariance Q\[1\]\[1\] is not finite: NaN"):
        f.parametric_var([[1.0, 0.0], [0.0, float("nan")]], 0.99)
    # Not a covariance of any ladder: the measures refuse it too (a misaligned one only leaves VAR None).
    with pytest.raises(KorvaneError, match=r"covariance Q\[1\]\[1\] is not finite: NaN"):
        f.measures([zz.Measure.parametric_var(0.99)], covariance=[[1.0, 0.0], [0.0, float("nan")]])
    assert f.measures([zz.Measure.parametric_var(0.99)], covariance=[[1.0]])["VAR"] is None
    with pytest.raises(KorvaneError, match="pca_risk needs a covariance or a loadings matrix"):
        f.pca_risk()
    rows = f.pca_risk(covariance=[[1.0]], loadings=[[1.0, 1.0]])  # loadings win; the bad covariance is unused
    assert rows == [("PC1", sum(v for _, v in f.node_ladder()), None)]
    zero = f.parametric_var([[0.0, 0.0], [0.0, 0.0]], 0.99, allocation=True)
    assert zero == {"VAR": 0.0, "ALLOCATION": [(label, 0.0) for label, _ in f.node_ladder()]}
    with pytest.raises(TypeError):
        f.parametric_var("1", 0.99)
    with pytest.raises(TypeError):
        f.parametric_var(ok, 0.99, allocation=1)


def test_lens_inverse_is_identity_and_tall_inverse_is_pinv():
    rng = np.random.default_rng(3)
    a = rng.standard_normal((5, 5)) + 5 * np.eye(5)
    names = [f"p{k}" for k in range(5)]
    lens = zz.RiskLens.from_matrix(a.tolist(), names, [f"q{k}" for k in range(5)])
    back = lens.then(lens.invert())
    ladder = [(n, float(v)) for n, v in zip(names, rng.standard_normal(5))]
    assert np.allclose([v for _, v in back.apply(ladder)], [v for _, v in ladder], rtol=0, atol=1e-12)
    assert back.output_labels == names and repr(back) == "RiskLens(5 -> 5)"
    tall = rng.standard_normal((7, 3))
    inverse = zz.RiskLens.from_matrix(tall.tolist(), ["a", "b", "c"], [f"o{k}" for k in range(7)]).invert()
    assert inverse.input_labels == [f"o{k}" for k in range(7)]
    basis = [[(f"o{k}", 1.0 if k == j else 0.0) for k in range(7)] for j in range(7)]
    columns = np.array([[v for _, v in inverse.apply(e)] for e in basis]).T
    assert np.allclose(columns, np.linalg.pinv(tall), rtol=0, atol=1e-12)


def test_lens_edges():
    empty = zz.RiskLens.from_matrix([], [], [])
    assert repr(empty) == "RiskLens(0 -> 0)" and empty.apply([]) == []
    with pytest.raises(KorvaneError, match=r"lens matrix \(0×0\) is numerically rank-deficient"):
        empty.invert()
    with pytest.raises(KorvaneError, match="ragged matrix: row 1 has 2 entries, expected 1"):
        zz.RiskLens.from_matrix([[1.0], [1.0, 2.0]], ["a"], ["x"])
    lens = zz.RiskLens.from_matrix([[1.0, 0.0], [0.0, 2.0]], ["a", "b"], ["x", "y"])
    assert lens.apply([("a", 1.0), ("a", 2.0)]) == [("x", 3.0), ("y", 0.0)]
    with pytest.raises(KorvaneError, match="ladder entry 'c' matches no lens input label"):
        lens.apply([("c", 1.0)])
    with pytest.raises(TypeError):
        lens.apply([("a", "1")])
    with pytest.raises(TypeError):
        lens.then("x")
    assert zz.RiskLens.from_matrix([[1.0, 0.0], [0.0, 1e-11]], ["a", "b"], ["x", "y"]).invert()
    with pytest.raises(KorvaneError, match="rank-deficient"):
        zz.RiskLens.from_matrix([[1.0, 0.0], [0.0, 1e-13]], ["a", "b"], ["x", "y"]).invert()


def test_jacobian_lens_flips_a_frame_like_par_rate_sensitivities():
    valuation = dt.date(2026, 3, 16)
    tenors = ["1Y", "2Y", "5Y", "10Y"]
    quotes = [("OIS", "USD-SOFR-OIS", t, 0.04 - 0.001 * k) for k, t in enumerate(tenors)]
    recipes = zz.CurveRecipes.from_json('{"recipes": [{"key": "USD", "recipe": {"currency": "USD", "discount": ['
                                        + ", ".join(f'{{"kind": "OIS", "curve_id": "USD-SOFR-OIS", "locator": "{t}"}}'
                                                    for t in tenors)
                                        + '], "projection": {"USD-SOFR": "discount"}}}]}')
    curves, jacobian = zz.calibrate_curves("USD", valuation, quotes, recipes=recipes, jacobian=True)
    ctx = zz.MarketContext(valuation, recipes=recipes)
    ctx.pin_calibrated("USD", curves, jacobian)
    book = zz.Book("b", "USD")
    book.book(zz.template_by_code("USD-SOFR-OIS").swap("7Y", notional=1e7, fixed_rate=0.037), id="T",
              counterparty="C", trade_date=valuation)
    f = book.risk(ctx)
    lens = zz.RiskLens.from_calibration_jacobian(jacobian)
    flipped = dict(lens.apply(f.node_ladder()))
    for label, value in f.par_rate_sensitivities(jacobian):
        assert flipped[label] == pytest.approx(value, rel=1e-12, abs=1e-9)
