"""ZCIS-calibrated inflation curves against QuantLib 1.42.1's PiecewiseZeroInflation bootstrapping
ZeroCouponInflationSwapHelpers on the same quotes and the same base print."""

import datetime as dt

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
if ql.__version__ != "1.42.1":
    pytest.skip("reference figures need QuantLib 1.42.1", allow_module_level=True)

BASE = 314.2  # the February 2026 print: the base of a swap traded in May with a three-month lag
QUOTES = [(1, 0.0250), (2, 0.0262), (3, 0.0268), (5, 0.0274), (7, 0.0279), (10, 0.0283), (15, 0.0288),
          (20, 0.0290), (30, 0.0293)]


def months(first, last):
    """First days of the months from `first` to `last`, both included."""
    out, day = [], first
    while day <= last:
        out.append(day)
        day = dt.date(day.year + day.month // 12, day.month % 12 + 1, 1)
    return out


def quantlib_prints(today, observation, maturities):
    """QuantLib's projected monthly prints, keyed by the month's first day."""
    ql.Settings.instance().evaluationDate = ql.Date(today.day, today.month, today.year)
    handle = ql.RelinkableZeroInflationTermStructureHandle()
    index = ql.ZeroInflationIndex("CPI", ql.CustomRegion("Test", "TS"), False, ql.Monthly, ql.Period(2, ql.Months),
                                  ql.USDCurrency(), handle)
    index.addFixing(ql.Date(1, 2, 2026), BASE)
    kind = ql.CPI.Flat if observation == "Month" else ql.CPI.Linear
    helpers = [ql.ZeroCouponInflationSwapHelper(ql.QuoteHandle(ql.SimpleQuote(k)), ql.Period(3, ql.Months),
                                                ql.Date(m.day, m.month, m.year), ql.NullCalendar(), ql.Unadjusted,
                                                ql.Actual365Fixed(), index, kind)
               for m, (_, k) in zip(maturities, QUOTES)]
    curve = ql.PiecewiseZeroInflation(ql.Date(today.day, today.month, today.year), ql.Date(1, 2, 2026), ql.Monthly,
                                      ql.Actual365Fixed(), helpers)
    handle.linkTo(curve)
    last = maturities[-1]
    last_observed = dt.date(last.year - (last.month <= 3), (last.month - 4) % 12 + 1, 1)
    return {m: index.fixing(ql.Date(1, m.month, m.year)) for m in months(dt.date(2026, 2, 1), last_observed)}


@pytest.mark.parametrize("interp", ["linear", "loglinear"])
@pytest.mark.parametrize("today, observation", [
    (dt.date(2026, 5, 15), "Month"),
    (dt.date(2026, 5, 1), "Month"),
    (dt.date(2026, 5, 1), "Interpolated"),  # maturities on the first: QuantLib's pillar is the observed month
])
def test_zcis_curve_prints_match_quantlib(today, observation, interp):
    maturities = [dt.date(today.year + years, today.month, today.day) for years, _ in QUOTES]
    reference = quantlib_prints(today, observation, maturities)
    index = zz.PriceIndex("CPI", 3, observation)
    discount = zz.DiscountCurve.from_zero_rates(today, [(dt.date(2030, 1, 2), 0.03)])
    ours = zz.InflationCurve.from_zcis(today, discount, index, BASE, list(zip(maturities, (k for _, k in QUOTES))),
                                       interp=interp)
    observed = {index.reference_month(m) for m in maturities}
    for month in sorted(observed):
        assert ours.index_level(month) == pytest.approx(reference[month], rel=1e-10), month
    # Between the base and the first quote the two schemes interpolate differently, but both grow from the base.
    first = index.reference_month(maturities[0])
    for month in months(dt.date(2026, 2, 1), first):
        assert ours.index_level(month) == pytest.approx(reference[month], rel=5e-4), month
    assert ours.index_level(dt.date(2026, 2, 1)) == BASE
    assert ours.index_level(dt.date(2026, 3, 1)) > BASE
