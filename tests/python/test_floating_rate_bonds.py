"""The FloatingRateBond class: materialisation and the Turkish assumed-rate
analytics of day-chain notes. Coupon amounts and value agree with QuantLib's
FloatingRateBond in the C++ tests."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
ISSUE, MATURITY = D(2024, 1, 2), D(2026, 1, 2)


def note(step=91, calc_type=None):
    s = zz.FloatingBondStatic("TRT1", "EUR-EURIBOR-3M", 0.0, 100.0, ISSUE, MATURITY, coupon_step_days=step,
                              calc_type=calc_type)
    return zz.FloatingRateBond.from_static(s)


def test_day_chain_schedule_and_accrued():
    b = note()
    assert b.maturity == MATURITY
    assert b.schedule[-1] == MATURITY and (b.schedule[-1] - b.schedule[-2]).days == 91
    start = b.schedule[2]
    assert b.turkish_accrued(start + dt.timedelta(days=30), 0.40) == pytest.approx(0.40 * 100 * 30 / 364, abs=1e-13)
    assert b.turkish_accrued(start, 0.40) == 0.0
    assert b.turkish_accrued(MATURITY, 0.40) == 0.0


def test_simple_yield_prices_the_assumed_flows():
    b = note()
    s = b.schedule[3] + dt.timedelta(days=5)
    y = b.turkish_simple_yield(98.0, s, 0.40, 0.35)
    future = [d for d in b.schedule if d > s]
    first = 4 * (future[0] - s).days / 365
    flows = [(first + k, 10.0 if k == 0 else 8.75) for k in range(len(future))]
    flows[-1] = (flows[-1][0], flows[-1][1] + 100.0)
    price = sum(c * (1 + y / 4) ** -t for t, c in flows)
    assert price == pytest.approx(98.0 + b.turkish_accrued(s, 0.40), abs=1e-10)


@pytest.mark.parametrize("call, text", [
    (lambda: note().turkish_simple_yield(98.0, MATURITY, 0.4, 0.3), "settlement is on or after maturity"),
    (lambda: note(step=None).turkish_accrued(ISSUE, 0.4), "require a day-based coupon chain"),
    (lambda: note().turkish_simple_yield(1e12, ISSUE, 0.4, 0.3), "outside the reachable range"),
    (lambda: note(calc_type=1), "this static books a floating-rate bond"),
    (lambda: note().turkish_accrued(ISSUE + dt.timedelta(days=30), 1e308),
     r"bond TRT1: coupon rate 1e\+308 gives an accrued interest of inf, not a finite number"),
    (lambda: note().turkish_simple_yield(98.0, ISSUE + dt.timedelta(days=30), -1e308, 0.3),
     r"coupon rate -1e\+308 gives an accrued interest of -inf"),
])
def test_refusals(call, text):
    with pytest.raises(zz.KorvaneError, match=text):
        call()


def test_argument_types():
    with pytest.raises(TypeError):
        zz.FloatingRateBond.from_static(zz.BondStatic("X", "USD", 0.05, "Fixed", "30/360", "6M", 100.0, ISSUE,
                                                      MATURITY))
    with pytest.raises(TypeError, match="settlement"):
        note().turkish_accrued("2024-01-01", 0.4)
