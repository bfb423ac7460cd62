"""Delta-label and absolute strikes on a delta surface, under every delta convention, on a pillar
expiry, between pillars and beyond the ends: the strike solve on plain numbers gives the strikes, vols
and premiums of the damped vol iteration it replaced (pinned below from that solver) within that
solver's own convergence, a label's strike gives back its delta far closer than that, and the recorded
valuation carries the plain one's value."""
from datetime import date

import pytest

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


# (convention, expiry, strike or label, strike, vol, premium of 1e6 EUR): the damped iteration's results;
# the spot conventions' rows re-pinned from the present solve when their deltas took the base currency
# from the spot date.
PINNED = [
    ("spot", date(2026, 7, 9), "25d", 1.1395965924311788, 0.07976297335370498, 8885.494113328747),
    ("spot", date(2026, 7, 9), "-25d", 1.0563766849908103, 0.082, 9672.630943197424),
    ("spot", date(2026, 7, 9), "10d", 1.1846597481003462, 0.08461730241022211, 2998.53257154639),
    ("spot", date(2026, 7, 9), "atm_delta", 1.0976495668719415, 0.07801117473569229, 22794.37814896648),
    ("spot", date(2026, 7, 9), 1.02, 1.02, 0.08891962868256728, 78668.16618645076),
    ("spot", date(2026, 7, 9), 1.16, 1.16, 0.08211671255603434, 5522.398941449187),
    ("spot", date(2026, 10, 14), "25d", 1.1554234327349862, 0.08105549356515458, 11130.413075300992),
    ("spot", date(2026, 10, 14), "-25d", 1.0508624282954306, 0.08338206898565365, 12307.178379657484),
    ("spot", date(2026, 10, 14), "10d", 1.2131190017209634, 0.08577422252047047, 3747.8424025304666),
    ("spot", date(2026, 10, 14), "atm_delta", 1.1024987900907277, 0.08009359197196059, 28578.015815517876),
    ("spot", date(2026, 10, 14), 1.02, 1.02, 0.08824438180692047, 84533.53345613381),
    ("spot", date(2026, 10, 14), 1.16, 1.16, 0.08139554128170418, 10233.512146345642),
    ("forward", date(2026, 7, 9), "25d", 1.1402491969304362, 0.07999999999996625, 8792.986127784292),
    ("forward", date(2026, 7, 9), "-25d", 1.0558875225936841, 0.08200000000003793, 9542.945213458881),
    ("forward", date(2026, 7, 9), "10d", 1.1854979323884673, 0.085, 2975.2313026329575),
    ("forward", date(2026, 7, 9), "atm_delta", 1.0976490923980737, 0.078, 22791.222699403548),
    ("forward", date(2026, 7, 9), 1.02, 1.02, 0.08885688879506201, 78658.70414786924),
    ("forward", date(2026, 7, 9), 1.16, 1.16, 0.08237795990675612, 5572.645340216083),
    ("forward", date(2026, 10, 14), "25d", 1.1566911336925174, 0.08138219541928485, 10944.202149020231),
    ("forward", date(2026, 10, 14), "-25d", 1.0499071788981658, 0.08338206898563309, 12050.892155402662),
    ("forward", date(2026, 10, 14), "10d", 1.2148136766741018, 0.08638189031232492, 3702.6484704204418),
    ("forward", date(2026, 10, 14), "atm_delta", 1.1024977039089043, 0.08007744025434728, 28572.497607516405),
    ("forward", date(2026, 10, 14), 1.02, 1.02, 0.08812141211106654, 84506.22995035753),
    ("forward", date(2026, 10, 14), 1.16, 1.16, 0.08166146057366243, 10310.325623680272),
    ("forward", date(2026, 2, 20), "25d", 1.110822448433372, 0.08299999999999548, 4491.212616602683),
    ("forward", date(2026, 2, 20), "-25d", 1.0689553189252077, 0.08499999999997052, 4732.618487293686),
    ("forward", date(2026, 2, 20), "10d", 1.1329901233903927, 0.08899999999997875, 1530.9830433751843),
    ("forward", date(2026, 2, 20), "atm_delta", 1.0898959778279727, 0.08, 11545.14535949965),
    ("forward", date(2026, 2, 20), 1.02, 1.02, 0.095, 69435.5588951838),
    ("forward", date(2026, 2, 20), 1.16, 1.16, 0.089, 232.79207590510353),
    ("forward", date(2027, 6, 1), "25d", 1.1881651508409647, 0.08199999999998975, 14509.546336509555),
    ("forward", date(2027, 6, 1), "-25d", 1.0413850327163074, 0.0839999999999981, 16396.410002605597),
    ("forward", date(2027, 6, 1), "10d", 1.270339219797352, 0.08699999999999766, 4914.065077813262),
    ("forward", date(2027, 6, 1), "atm_delta", 1.1129873218229207, 0.081, 37912.80938925029),
    ("forward", date(2027, 6, 1), 1.02, 1.02, 0.08649657941840308, 95865.07844852809),
    ("forward", date(2027, 6, 1), 1.16, 1.16, 0.08090557570772228, 20961.020400133762),
    ("spot_pa", date(2026, 7, 9), "25d", 1.1384145474899459, 0.08075290069660876, 9404.744589121728),
    ("spot_pa", date(2026, 7, 9), "-25d", 1.0547235613862522, 0.08200000000000003, 9239.457753851651),
    ("spot_pa", date(2026, 7, 9), "10d", 1.18393697386746, 0.085, 3115.7646081736825),
    ("spot_pa", date(2026, 7, 9), "atm_delta", 1.0943419326038042, 0.07801289850516392, 24383.059136133368),
    ("spot_pa", date(2026, 7, 9), 1.02, 1.02, 0.08872689346897525, 78639.12708360078),
    ("spot_pa", date(2026, 7, 9), 1.16, 1.16, 0.08417672152737439, 5922.697391271643),
    ("spot_pa", date(2026, 10, 14), "25d", 1.1534258624856797, 0.0822127746462264, 11941.277285471873),
    ("spot_pa", date(2026, 10, 14), "-25d", 1.0482453847889734, 0.08338206898565396, 11614.247603816644),
    ("spot_pa", date(2026, 10, 14), "10d", 1.2121148226995688, 0.08638189031232492, 3938.3708509426688),
    ("spot_pa", date(2026, 10, 14), "atm_delta", 1.0971250329418858, 0.0800959908394641, 31120.048619301462),
    ("spot_pa", date(2026, 10, 14), 1.02, 1.02, 0.08792710848207194, 84463.1622547386),
    ("spot_pa", date(2026, 10, 14), 1.16, 1.16, 0.08305347673365295, 10714.67680982805),
    ("spot_pa", date(2026, 2, 20), "25d", 1.1104882495691617, 0.08354222129932895, 4635.936068413082),
    ("spot_pa", date(2027, 6, 1), "25d", 1.18078798659222, 0.08285876265754559, 16479.048347331347),
    ("forward_pa", date(2026, 7, 9), "25d", 1.1391285479083986, 0.08108463934327846, 9316.746657918431),
    ("forward_pa", date(2026, 7, 9), "-25d", 1.0542481074939853, 0.08199999999999157, 9117.541607600757),
    ("forward_pa", date(2026, 7, 9), "10d", 1.1843539089463446, 0.085, 3077.682907995411),
    ("forward_pa", date(2026, 7, 9), "atm_delta", 1.0943424104520307, 0.07800161062667764, 24379.417325664832),
    ("forward_pa", date(2026, 7, 9), 1.02, 1.02, 0.08866302527392594, 78629.52251701447),
    ("forward_pa", date(2026, 7, 9), 1.16, 1.16, 0.08448190983263518, 5982.7844897641235),
    ("forward_pa", date(2026, 10, 14), "25d", 1.1548634722634277, 0.08274899696943334, 11768.827870745828),
    ("forward_pa", date(2026, 10, 14), "-25d", 1.0473241849629684, 0.08338206898566841, 11377.190863687592),
    ("forward_pa", date(2026, 10, 14), "10d", 1.2129551066064475, 0.08638189031232492, 3863.6295094253355),
    ("forward_pa", date(2026, 10, 14), "atm_delta", 1.0971261019953646, 0.08008001655057875, 31113.59205589593),
    ("forward_pa", date(2026, 10, 14), 1.02, 1.02, 0.08780228132939034, 84435.54236722378),
    ("forward_pa", date(2026, 10, 14), 1.16, 1.16, 0.08345202387779506, 10831.128916889755),
]


@pytest.mark.parametrize("convention, expiry, strike, solved_strike, vol, premium", PINNED)
def test_strikes_vols_and_premiums_are_the_iterations(convention, expiry, strike, solved_strike, vol, premium):
    ctx = _context(convention)
    is_call = not (isinstance(strike, str) and strike.startswith("-"))
    option = zz.FxOption("EUR", "USD", 1e6, is_call, expiry, strike)
    record = option.diagnostics(ctx)
    # The damped iteration stopped once a step moved the vol by under 1e-12 (1e-10 at the money), so
    # its answers sit that far from the root; the pinned numbers hold to that.
    assert record["strike"] == pytest.approx(solved_strike, rel=2e-10, abs=0)
    assert record["vol"] == pytest.approx(vol, rel=2e-10, abs=0)
    assert option.npv(ctx) == pytest.approx(premium, rel=2e-10, abs=0)
    if isinstance(strike, str) and strike != "atm_delta":
        # The label's strike at its vol has the label's delta under the surface's convention; the
        # iteration left up to 3e-12 here.
        assert record["delta"] == pytest.approx(float(strike[:-1]) / 100, rel=0, abs=5e-14)
    # The recorded valuation (at the solved strike) carries the plain one's value.
    assert option.resolve_strike(ctx).risk_in(ctx).npv == pytest.approx(option.npv(ctx), rel=1e-13, abs=0)
