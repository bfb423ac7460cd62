"""Curves calibrated from Python helpers against QuantLib 1.42.1 bootstrapping the same quotes."""

import datetime as dt
import importlib.util
import pathlib

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
if ql.__version__ != "1.42.1":
    pytest.skip("reference figures need QuantLib 1.42.1", allow_module_level=True)

TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools/calibration"


def _load(name):
    spec = importlib.util.spec_from_file_location(name, TOOLS / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


SOFR = _load("sofr_ois_reference")
OTHERS = _load("rate_helpers_reference")
REF = dt.date(2026, 3, 16)


@pytest.fixture(autouse=True)
def evaluation_date():
    ql.Settings.instance().evaluationDate = ql.Date(16, 3, 2026)


def py_date(d):
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def ois(code, quotes):
    template = zz.template_by_code(code)
    return [zz.OisRateHelper(template, REF, tenor, q) for tenor, q in quotes]


def assert_same_curve(ours, theirs, helpers):
    theirs.enableExtrapolation()
    pillars = [h.pillarDate() for h in helpers]
    assert [d for d, _ in ours.pillars()[1:]] == [py_date(d) for d in pillars]
    first, last = pillars[0].serialNumber(), pillars[-1].serialNumber()
    for k in range(0, 101):
        d = ql.Date(first + (last - first) * k // 100)
        assert ours.discount(py_date(d)) == pytest.approx(theirs.discount(d), abs=1e-10), d


def overnight_setup(name):
    target, uk = ql.TARGET(), ql.UnitedKingdom(ql.UnitedKingdom.Settlement)
    if name == "SOFR":
        curve, helpers = SOFR.build_curve()
        return "USD-SOFR-OIS", SOFR.QUOTES, curve, helpers
    if name == "ESTR":
        index = ql.OvernightIndex("ESTR", 0, ql.EURCurrency(), target, ql.Actual360())
        return "EUR-ESTR-OIS", OTHERS.ESTR, *OTHERS.ois_curve(OTHERS.ESTR, index, 2, 1, target)
    index = ql.OvernightIndex("SONIA", 0, ql.GBPCurrency(), uk, ql.Actual365Fixed())
    return "GBP-SONIA-OIS", OTHERS.SONIA, *OTHERS.ois_curve(OTHERS.SONIA, index, 0, 0, uk)


@pytest.mark.parametrize("name", ["SOFR", "ESTR", "SONIA"])
def test_overnight_curves_match_quantlib(name):
    code, quotes, theirs, helpers = overnight_setup(name)
    assert_same_curve(zz.calibrate_curve(REF, ois(code, quotes)), theirs, helpers)


def test_deposit_curve_matches_quantlib():
    helpers = [ql.DepositRateHelper(ql.QuoteHandle(ql.SimpleQuote(q)), ql.Period(t), 0, ql.WeekendsOnly(),
                                    ql.Following, False, ql.Actual360()) for t, q in OTHERS.DEPOSITS]
    theirs = ql.PiecewiseLogLinearDiscount(ql.Date(16, 3, 2026), helpers, ql.Actual365Fixed())
    ours = zz.calibrate_curve(REF, [zz.DepositRateHelper(REF, t, q, "ACT/360") for t, q in OTHERS.DEPOSITS])
    assert_same_curve(ours, theirs, helpers)


def test_euribor_curves_on_estr_discounting_match_quantlib():
    _, _, estr_ql, _ = overnight_setup("ESTR")
    estr = zz.calibrate_curve(REF, ois("EUR-ESTR-OIS", OTHERS.ESTR))
    handle = ql.YieldTermStructureHandle(estr_ql)
    for code, quotes, index in (("EUR-EURIBOR-6M-IRS", OTHERS.EURIBOR_6M, ql.Euribor6M()),
                                ("EUR-EURIBOR-3M-IRS", OTHERS.EURIBOR_3M, ql.Euribor3M())):
        theirs, helpers = OTHERS.euribor_curve(quotes, index, handle)
        template = zz.template_by_code(code)
        calibrator = zz.CurveCalibrator(REF)
        for tenor, q in quotes:
            calibrator.add_helper(zz.SwapRateHelper(template, REF, tenor, q))
        calibrator.with_fixed_discount(estr)
        curves = calibrator.calibrate()
        key = code.removesuffix("-IRS")
        assert_same_curve(curves.forward(key), theirs, helpers)
        assert curves.discount().pillars() == estr.pillars()
