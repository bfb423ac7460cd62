"""Delta-label and absolute strikes on a delta surface, under every delta convention, on a pillar
expiry, between pillars and beyond the ends: each strike's vol is the damped vol iteration's (pinned
below) within that iteration's own convergence; at that vol the label's strike is QuantLib's strike for
the label's delta, and the premium QuantLib's Garman-Kohlhagen premium; the recorded valuation carries
the plain one's value."""
import math
from datetime import date

import pytest
import QuantLib as ql

import zadezozad as zz

TODAY = date(2026, 1, 9)
PILLARS = [date(2026, 4, 9), date(2026, 7, 9), date(2027, 1, 11), date(2028, 1, 10)]
EUR_DF = [0.9951, 0.9899, 0.9790, 0.9560]
USD_DF = [0.9912, 0.9822, 0.9648, 0.9322]
# (put-delta index, vols at the three expiries)
NODES = [(0.10, [0.095, 0.090, 0.092]), (0.25, [0.085, 0.082, 0.084]), (0.5, [0.080, 0.078, 0.081]),
         (0.75, [0.083, 0.080, 0.082]), (0.90, [0.089, 0.085, 0.087])]
SMILE_EXPIRIES = [date(2026, 4, 9), date(2026, 7, 9), date(2027, 1, 11)]


def _context(convention):
    smiles = [(expiry, zz.FxDeltaVolSmile([(x, vols[e]) for x, vols in NODES], convention))
              for e, expiry in enumerate(SMILE_EXPIRIES)]
    ctx = zz.MarketContext(TODAY)
    ctx.pin_discount(("EUR", "USD"), zz.DiscountCurve.from_discount_factors(TODAY, list(zip(PILLARS, EUR_DF))))
    ctx.pin_discount("USD", zz.DiscountCurve.from_discount_factors(TODAY, list(zip(PILLARS, USD_DF))))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.0875))
    ctx.pin_fx_vols("EUR", "USD", zz.FxDeltaVolSurface(TODAY, smiles))
    return ctx


STRIKES = ["25d", "-25d", "10d", "atm_delta", 1.02, 1.16]
SPOT_DATE = date(2026, 1, 13)
DELTA_TYPES = {"spot": ql.DeltaVolQuote.Spot, "forward": ql.DeltaVolQuote.Fwd,
               "spot_pa": ql.DeltaVolQuote.PaSpot, "forward_pa": ql.DeltaVolQuote.PaFwd}
# (convention, expiry): the vols of the damped iteration at STRIKES, in order (the first ones only
# where a row is shorter).
VOLS = {
    ("spot", date(2026, 7, 9)): [0.07976297335370498, 0.082, 0.08461730241022211, 0.07801117473569229, 0.08891962868256728, 0.08211671255603434],
    ("spot", date(2026, 10, 14)): [0.08105549356515458, 0.08338206898565365, 0.08577422252047047, 0.08009359197196059, 0.08824438180692047, 0.08139554128170418],
    ("forward", date(2026, 7, 9)): [0.07999999999996625, 0.08200000000003793, 0.085, 0.078, 0.08885688879506201, 0.08237795990675612],
    ("forward", date(2026, 10, 14)): [0.08138219541928485, 0.08338206898563309, 0.08638189031232492, 0.08007744025434728, 0.08812141211106654, 0.08166146057366243],
    ("forward", date(2026, 2, 20)): [0.08299999999999548, 0.08499999999997052, 0.08899999999997875, 0.08, 0.095, 0.089],
    ("forward", date(2027, 6, 1)): [0.08199999999998975, 0.0839999999999981, 0.08699999999999766, 0.081, 0.08649657941840308, 0.08090557570772228],
    ("spot_pa", date(2026, 7, 9)): [0.08075290069660876, 0.08200000000000003, 0.085, 0.07801289850516392, 0.08872689346897525, 0.08417672152737439],
    ("spot_pa", date(2026, 10, 14)): [0.0822127746462264, 0.08338206898565396, 0.08638189031232492, 0.0800959908394641, 0.08792710848207194, 0.08305347673365295],
    ("spot_pa", date(2026, 2, 20)): [0.08354222129932895],
    ("spot_pa", date(2027, 6, 1)): [0.08285876265754559],
    ("forward_pa", date(2026, 7, 9)): [0.08108463934327846, 0.08199999999999157, 0.085, 0.07800161062667764, 0.08866302527392594, 0.08448190983263518],
    ("forward_pa", date(2026, 10, 14)): [0.08274899696943334, 0.08338206898566841, 0.08638189031232492, 0.08008001655057875, 0.08780228132939034, 0.08345202387779506],
}
CASES = [(convention, expiry, strike, vol) for (convention, expiry), vols in VOLS.items()
         for strike, vol in zip(STRIKES, vols)]


def _discount(dfs, day):
    return zz.DiscountCurve.from_discount_factors(TODAY, list(zip(PILLARS, dfs))).discount(day)


@pytest.mark.parametrize("convention, expiry, strike, vol", CASES)
def test_strikes_vols_and_premiums_against_quantlib(convention, expiry, strike, vol):
    ctx = _context(convention)
    is_call = not (isinstance(strike, str) and strike.startswith("-"))
    option = zz.FxOption("EUR", "USD", 1e6, is_call, expiry, strike)
    record = option.diagnostics(ctx)
    # The damped iteration stopped once a step moved the vol by under 1e-12 (1e-10 at the money), so
    # its answers sit that far from the root; the pinned vols hold to that.
    assert record["vol"] == pytest.approx(vol, rel=2e-10, abs=0)
    # The market's calculator: the spot settles on the spot date, so both currencies discount from there.
    delivery = option.delivery
    eur = _discount(EUR_DF, delivery) / _discount(EUR_DF, SPOT_DATE)
    usd = _discount(USD_DF, delivery) / _discount(USD_DF, SPOT_DATE)
    std_dev = record["vol"] * math.sqrt(record["expiry_years"])
    option_type = ql.Option.Call if is_call else ql.Option.Put
    calc = ql.BlackDeltaCalculator(option_type, DELTA_TYPES[convention], 1.0875, usd, eur, std_dev)
    if strike == "atm_delta":
        assert record["strike"] == pytest.approx(calc.atmStrike(ql.DeltaVolQuote.AtmDeltaNeutral), rel=1e-10)
    elif isinstance(strike, str):
        target = float(strike[:-1]) / 100
        # The label's strike has its delta on the calculator to 1e-12; the calculator's own strike is
        # as close as its inverse normal, which at 10 delta leaves up to 2e-10.
        assert calc.deltaFromStrike(record["strike"]) == pytest.approx(target, rel=0, abs=1e-12)
        assert record["strike"] == pytest.approx(calc.strikeFromDelta(target), rel=2e-10)
        assert record["delta"] == pytest.approx(target, rel=0, abs=5e-14)
    else:
        assert record["strike"] == strike
    forward = 1.0875 * eur / usd
    premium = 1e6 * ql.blackFormula(option_type, record["strike"], forward, std_dev, _discount(USD_DF, delivery))
    assert option.npv(ctx) == pytest.approx(premium, rel=1e-12, abs=0)
    # The recorded valuation (at the solved strike) carries the plain one's value.
    assert option.resolve_strike(ctx).risk_in(ctx).npv == pytest.approx(option.npv(ctx), rel=1e-13, abs=0)
