"""Bond figures that would leave the range of doubles, or answer bad input with
a NaN, are refused with a text naming the input or the term; and a bond
forward on its settlement day is worth its payoff at a discount factor of one,
beside QuantLib's bond price."""

import datetime as dt
import math
import re

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D = dt.date
REF = D(2025, 3, 12)
ISIN = "US91282CJJ18"


def curve(reference, level=0.04, slope=0.001):
    pillars = [(reference + dt.timedelta(days=int(365.25 * t)), math.exp(-(level + slope * t) * t))
               for t in (0.25, 0.5, 1, 2, 3, 5, 7, 10, 12)]
    return zz.DiscountCurve.from_discount_factors(reference, pillars, interp="loglinear", extrapolation="continue")


DISC = curve(REF)


def static(face=100.0, coupon=0.045, issue=D(2023, 11, 15), maturity=D(2033, 11, 15)):
    return zz.BondStatic(ISIN, "USD", coupon, "Fixed", "ACT/360", "6M", face, issue, maturity, calc_type=1,
                         settlement_days=0)


def bond(**kwargs):
    return zz.FixedRateBond.from_static(static(**kwargs))


def market():
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", DISC)
    ctx.pin_repo("GC:USD", curve(REF, 0.043, 0.0005))
    return ctx


def pik(coupon):
    return zz.PaymentInKindBond.from_static(
        zz.BondStatic("PIK1", "USD", coupon, "Fixed", "30/360", "6M", 100.0, D(2024, 1, 15),
                      D(2054, 1, 15)).paying_in_kind())


CPI = "CPURNSA"


def tips():
    s = zz.InflationBondStatic("US91282CJY84", "USD", CPI, 300.123, 0.02125, 3, "ACT/ACT.ICMA", "6M", 100.0,
                               D(2024, 2, 15), D(2054, 2, 15)).with_calc_type(65001)
    return zz.InflationLinkedBond.from_static(s)


def gilt8():
    s = zz.InflationBondStatic("GB0008932666", "GBP", "UKRPI", 193.725, 0.025, 8, "ACT/ACT.ICMA", "6M", 100.0,
                               D(2005, 11, 22), D(2035, 11, 22)).with_calc_type(44)
    return zz.InflationLinkedBond.from_static(s)


def linker_context(index, currency):
    ctx = zz.MarketContext(REF)
    ctx.pin_discount(currency, DISC if currency == "USD" else curve(REF))
    nodes = [(D(y, m, 1), 300.0 * 1.02 ** ((y - 2005) + (m - 1) / 12)) for y in range(2005, 2056) for m in range(1, 13)]
    ctx.pin_inflation(index, zz.InflationCurve(REF, nodes))
    for d, v in nodes:
        if d <= D(2025, 1, 1):
            ctx.set_fixing(index, d, v)
    return ctx


def wild_universe():
    """Five bonds quoted at 150 would pull an unbounded Nelson-Siegel fit to a
    short rate no street yield of a three-day bond reaches, though its own
    quote is fine."""
    def static(name, issue, maturity):
        return zz.BondStatic(name, "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue, maturity, calc_type=1,
                             settlement_days=0)
    universe = [(static("SHORT", D(2025, 9, 19), D(2026, 3, 19)), zz.BondQuote(101.99, "DirtyPrice", "PercentOfPar"))]
    for k, maturity in enumerate([D(2026, 9, 15), D(2027, 3, 15), D(2028, 3, 15), D(2031, 3, 15), D(2036, 3, 15)]):
        universe.append((static(f"B{k}", D(2025, 9, 15), maturity), zz.BondQuote(150.0, "CleanPrice", "PercentOfPar")))
    return universe


def test_a_fit_pulled_towards_a_short_rate_no_yield_reaches_stays_in_its_box_and_reports_every_row():
    curve, rows = zz.fit_bond_curve(D(2026, 3, 16), wild_universe(), "ns")
    values = dict(curve.parameters)
    assert all(abs(values[k]) <= 3.0 for k in ("beta0", "beta1", "beta2")) and 0.05 <= values["lambda"] <= 100.0
    assert [r[0] for r in rows] == ["SHORT", "B0", "B1", "B2", "B3", "B4"]
    assert all(math.isfinite(x) for r in rows for x in r[1:])


# Each refusal names the input or the term that caused it.
REFUSALS = [
    # A subnormal face: 100 / face, which turns amounts into prices, overflows.
    ("subnormal face", lambda: bond(face=5e-324), "face amount 5e-324 is too small to price"),
    ("negative simple-yield price", lambda: bond().simple_yield(-3.0, REF),
     "simple yield needs a finite, positive clean price, got clean_price -3.0"),
    ("spread past the doubles", lambda: bond().with_spread(-1e4).npv_with(DISC),
     "bond US91282CJJ18: the npv at spread -10000.0 is inf"),
    ("z-spread past the doubles", lambda: bond().npv_with_z_spread(DISC, -1e4), "the npv at spread -10000.0 is inf"),
    ("dirty price past the doubles", lambda: bond().with_spread(-1e4).dirty_price(DISC, REF),
     "the dirty price at spread -10000.0 is inf"),
    ("PIK coupon past the doubles", lambda: pik(1e306), "coupon 1e+306: rates are decimals"),
    ("PIK coupon that would zero the face", lambda: pik(-2.0), "coupon -2: rates are decimals (-0.02 is -2%)"),
    # A price carried between the faces: one that is not finite, or one the accretion carries past the doubles.
    *[(f"PIK {method} of {price}", lambda method=method, price=price: getattr(pik(0.08), method)(price, REF),
       f"bond PIK1: {given} {price} is not finite")
      for method, given in (("to_par_basis", "on_accreted_face"), ("to_accreted_basis", "on_par_face"))
      for price in (float("nan"), float("inf"), -float("inf"))],
    ("PIK par basis past the doubles", lambda: pik(0.08).to_par_basis(1.7e308, REF),
     "bond PIK1: the price on par face is inf: the bond's terms carry it outside the range of doubles"),
    ("TIPS invoice at NaN", lambda: tips().invoice(float("nan"), REF, linker_context(CPI, "USD")),
     "real_clean nan must be a finite price of at least 0"),
    ("TIPS invoice at a negative price", lambda: tips().invoice(-1.0, REF, linker_context(CPI, "USD")),
     "real_clean -1.0 must be a finite price of at least 0"),
    ("assumed inflation NaN", lambda: gilt8().real_yield_from_price(
        101.0, REF, linker_context("UKRPI", "GBP"), assumed_inflation=float("nan")),
     "assumed_inflation nan must be a finite rate above -1"),
    ("assumed inflation at -100%", lambda: gilt8().real_yield_from_price(
        101.0, REF, linker_context("UKRPI", "GBP"), assumed_inflation=-1.0),
     "assumed_inflation -1.0 must be a finite rate above -1"),
    ("asset-swap annuity at notional 0", lambda: zz.asset_swap_annuity(bond(), market(), 0.0),
     "the annuity's notional 0.0 must be positive"),
    ("asset-swap annuity past the doubles", lambda: zz.asset_swap_annuity(bond(), market(), 1e308),
     "the annuity's notional 1e+308 must be positive"),
    ("negative price-index print", lambda: zz.MarketContext(REF).set_fixing(CPI, D(2025, 1, 1), -250.0),
     'fixing of "CPURNSA" on 2025-01-01 is a price-index print and must be positive, got -250.0'),
    ("negative print among many", lambda: zz.Fixings().set_many(CPI, [(D(2024, 12, 1), 315.6), (D(2025, 1, 1), -1.0)]),
     "is a price-index print and must be positive, got -1.0"),
    ("discounted flows past the doubles", lambda: bond().with_spread(-1e4).cashflow_records(DISC),
     "the present value of the flow on 2025-05-15 at spread -10000.0 is inf"),
    ("zero price-index print", lambda: zz.MarketContext(REF).set_fixing("UKRPI", D(2025, 1, 1), 0.0),
     "is a price-index print and must be positive"),
]


@pytest.mark.parametrize("call, text", [r[1:] for r in REFUSALS], ids=[r[0] for r in REFUSALS])
def test_quiet_faults_are_refused_by_name(call, text):
    with pytest.raises(KorvaneError, match=re.escape(text)):
        call()


def test_a_positive_print_and_a_rate_fixing_below_zero_are_stored():
    ctx = zz.MarketContext(REF)
    ctx.set_fixing(CPI, D(2025, 1, 1), 317.7)
    ctx.set_fixing("USD-SOFR", D(2025, 1, 2), -0.001)
    assert ctx.fixing(CPI, D(2025, 1, 1)) == 317.7


# Settling today, the forward's payoff changes hands at today's close: it is
# paid, and worth nothing on that day as on every later one.
@pytest.mark.parametrize("long, dirty_strike", [(True, False), (False, False), (True, True)])
def test_bond_forward_on_its_settlement_day_is_paid(long, dirty_strike):
    f = zz.BondForward(bond(), 1e6, 98.0, REF, long=long, dirty_strike=dirty_strike)
    assert f.npv(market()) == 0.0
    # The day before, it is the payoff due tomorrow: the bond's dirty price carried on repo to the settlement,
    # less the strike (and the accrued, for a clean one), discounted.
    disc, repo = curve(D(2025, 3, 11)), curve(D(2025, 3, 11), 0.043, 0.0005)
    day_before = zz.MarketContext(D(2025, 3, 11))
    day_before.pin_discount("USD", disc)
    day_before.pin_repo("GC:USD", repo)
    forward = bond().dirty_price(disc, D(2025, 3, 11)) / repo.discount(REF)
    accrued = 0.0 if dirty_strike else bond().accrued_amount(REF)
    payoff = (1 if long else -1) * 1e6 / 100 * (forward - 98.0 - accrued) * disc.discount(REF)
    assert f.npv(day_before) == pytest.approx(payoff, rel=1e-12)
    yesterday = zz.MarketContext(D(2025, 3, 13))
    yesterday.pin_discount("USD", curve(D(2025, 3, 13)))
    yesterday.pin_repo("GC:USD", curve(D(2025, 3, 13)))
    assert f.npv(yesterday) == 0.0
