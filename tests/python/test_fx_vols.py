"""FX delta smiles and surfaces, SABR smiles with their fit, SABR surfaces and the context pin."""

import math
from datetime import date

import pytest

import zadezozad as zz

REF = date(2024, 2, 9)


def test_smiles_from_quotes():
    smile = zz.FxDeltaVolSmile.from_quotes(0.1, [(0.25, 0.01, 0.002)])
    assert smile.indexes == [0.25, 0.5, 0.75]
    assert [smile.vol(x) for x in smile.indexes] == pytest.approx([0.097, 0.1, 0.107], abs=1e-15)
    assert zz.FxDeltaVolSmile.from_quotes(0.1, [(0.25, 0.01, 0.002)], "spot", 0.98).indexes == pytest.approx(
        [0.25, 0.49, 0.73], abs=1e-15)
    assert zz.FxDeltaVolSmile.from_quotes(0.1, []).indexes == [0.5]
    assert zz.FxDeltaVolSmile([(0.5, 0.1)], "SPOT").delta_convention == "spot"
    assert zz.FxDeltaVolSmile([(0.5, 0.1)], "spot-premium-adjusted").delta_convention == "spot_pa"


@pytest.mark.parametrize("make, message", [
    (lambda: zz.FxDeltaVolSmile([]), "^invalid smile nodes: at least one node is required$"),
    (lambda: zz.FxDeltaVolSmile([(0.5, 0.1), (0.25, -1.0)]),
     "^invalid smile nodes: delta indexes must be strictly ascending; 0.25 does not follow 0.5$"),
    (lambda: zz.FxDeltaVolSmile([(0.0, 0.1)]), r"^invalid smile nodes: delta index 0 outside \(0, 1\)$"),
    (lambda: zz.FxDeltaVolSmile([(0.5, 0.0)]), "^invalid smile nodes: vol 0 at index 0.5 must be positive$"),
    (lambda: zz.FxDeltaVolSmile.from_quotes(0.1, [(0.25, 0.0, 0.0)], "spot", 0.4),
     "^invalid smile nodes: pillar delta 0.25 is not inside the convention's delta-neutral index 0.2$"),
    (lambda: zz.FxDeltaVolSmile.from_quotes(0.1, [(0.25, 0.0, 0.0)], "forward_pa"),
     "^from_quotes cannot place nodes under the forward_pa delta convention"),
    (lambda: zz.FxDeltaVolSmile([(0.5, 0.1)]).vol(math.nan), "^delta_index must be a number, got NaN$"),
    (lambda: zz.FxDeltaVolSmile([(0.5, 0.1)]).vol_from_strike(0.0, 1.1, 1.0), "^strike 0 must be positive$"),
    (lambda: zz.FxDeltaVolSurface(REF, []), "^invalid surface expiries: at least one smile is required$"),
    (lambda: zz.FxDeltaVolSurface(REF, [(REF, zz.FxDeltaVolSmile([(0.5, 0.1)]))]),
     "^invalid surface expiries: first expiry 2024-02-09 is on or before the reference date 2024-02-09$"),
    (lambda: zz.FxDeltaVolSurface(REF, [(date(2024, 3, 8), zz.FxDeltaVolSmile([(0.5, 0.1)]))],
                                  {date(2024, 2, 12): -1.0, date(2024, 2, 10): -1.0}),
     "^invalid surface expiries: weight -1 on 2024-02-10 must be non-negative$"),
    (lambda: zz.FxSabrSmile(0.0, 1.5, 0.0, 0.3, 1.1, 1.0), "^invalid SABR parameters: alpha must be positive$"),
    (lambda: zz.FxSabrSmile(0.1, 0.5, -1.0, 0.3, 1.1, 1.0), r"^invalid SABR parameters: rho must lie in \(-1, 1\)$"),
    (lambda: zz.FxSabrSmile.fit([(1.0, 0.1), (1.1, 0.1)], 0.5, 1.1, 1.0),
     "^invalid SABR parameters: need at least three quotes to fit; got 2$"),
    (lambda: zz.FxSabrSmile.fit([(1.0, 0.1)] * 3, 1.2, 1.1, 1.0), r"^invalid SABR parameters: beta must lie in \[0, 1\]$"),
    (lambda: zz.FxSabrSmile.fit([(1.0, 0.1), (1.1, math.nan), (-1.2, 0.1)], 0.5, 1.1, 1.0),
     "^invalid SABR parameters: quote 1 has strike 1.1 and vol NaN; both must be positive and finite$"),
    (lambda: zz.FxSabrSmile.fit([(1.0, 0.1), (1.1, math.nan), (1.2, 0.1)], 0.5, 1.1, math.inf),
     "^invalid SABR parameters: expiry must be finite$"),
    (lambda: zz.FxSabrSmile.fit([(0.9, 0.12), (1.0, 0.08), (1.1, 0.12), (1.2, 0.08), (1.3, 0.12)], 0.5, 1.1, 1.0),
     r"^SABR fit did not converge \(residual norm 3\.9"),
    # Vols are decimals: a percentage typed for one is refused naming the input.
    (lambda: zz.FxDeltaVolSmile([(0.25, 0.1), (0.5, 20.0)]),
     r"^invalid smile nodes: vol 20 at index 0.5 is above 5: vols are decimals \(0.2 for 20%\)$"),
    (lambda: zz.FxDeltaVolSmile.from_quotes(12.0, [(0.25, 0.5, 0.2)], "forward"),
     r"^invalid smile nodes: atm vol 12 is above 5: vols are decimals \(0.2 for 20%\)$"),
    (lambda: zz.FxSabrSmile.fit([(1.0, 0.1), (1.1, 10.0), (1.2, 0.1)], 0.5, 1.1, 1.0),
     r"^invalid SABR parameters: quote 1 has vol 10, above 5: vols are decimals \(0.2 for 20%\)$"),
    # Far from the forward the expansion gives NaN, infinities or negative vols: refused, never returned.
    (lambda: zz.FxSabrSmile(0.1, 0.5, -0.2, 0.4, 1.1, 1.0).lognormal_vol(5e-324),
     "^the SABR lognormal vol at strike 5e-324 is NaN, not a finite positive number: the expansion does not hold "
     "this far from the forward 1.1$"),
    (lambda: zz.FxSabrSmile(0.1, 0.5, -0.2, 0.4, 1.1, 1.0).normal_vol(1e-20), "normal vol at strike 1e-20 is -43.8"),
    (lambda: zz.FxSabrSmile(0.1, 0.0, 0.9, 2.0, 1.1, 1.0).lognormal_vol(1e-300), "lognormal vol at strike 1e-300 is inf"),
    # Finite but absurd: past 1000% (a normal vol of ten forwards) the expansion is read outside its domain.
    (lambda: zz.FxSabrSmile(0.1, 0.0, 0.9, 2.0, 1.1, 1.0).lognormal_vol(1e-8),
     "^the SABR lognormal vol at strike 1e-08 is 463814.29[0-9]*, above 10: the expansion does not hold this far "
     "from the forward 1.1$"),
    (lambda: zz.FxSabrSmile(0.1, 0.0, 0.9, 2.0, 1.1, 1.0).normal_vol(1e3),
     "^the SABR normal vol at strike 1000 is 49.54[0-9]*, above 11: the expansion"),
    (lambda: zz.FxSabrSmile(0.1, 0.0, 0.9, 2.0, 1.1, 1.0).lognormal_vol(1e300), r"lognormal vol at strike 1e\+300 is -0,"),
    (lambda: zz.FxSabrSurface(REF, [(date(2024, 3, 8), zz.FxSabrSmile(0.1, 0.5, -0.2, 0.4, 1.1, 1.0))])
     .vol_from_strike(date(2024, 2, 20), 1.7e308), r"lognormal vol at strike 1.7e\+308 is NaN"),
    (lambda: zz.FxSabrSurface(REF, [(date(2024, 3, 8), zz.FxSabrSmile(0.1, 0.5, -0.2, 0.4, 1.1, 1.0))])
     .quoted_vol_from_strike(date(2024, 2, 20), 5e-324), "lognormal vol at strike 5e-324 is NaN"),
])
def test_refusals(make, message):
    with pytest.raises(zz.KorvaneError, match=message):
        make()


def test_weighted_time_and_quoted_vol():
    surface = zz.FxDeltaVolSurface(REF, [(date(2024, 3, 8), zz.FxDeltaVolSmile([(0.5, 0.118)]))],
                                   weights={date(2024, 2, 10): 0.0, date(2024, 2, 11): 0.0})
    assert surface.expiry_tau(date(2024, 2, 11)) == 0.0
    assert surface.expiry_tau(date(2024, 2, 12)) == pytest.approx(28 / 26 / 365, rel=1e-14)
    assert surface.expiry_tau(date(2024, 3, 8)) == pytest.approx(28 / 365, rel=1e-14)
    assert surface.vol(date(2024, 2, 20), 0.3) == pytest.approx(0.118, rel=1e-15)
    assert surface.quoted_vol(date(2024, 2, 12), 0.5) == pytest.approx(0.118 * math.sqrt(28 / 26 / 3), rel=1e-13)
    assert surface.quoted_vol(REF, 0.5) == 0.0
    assert surface.expiries == [date(2024, 3, 8)]
    assert surface.smile_at(date(2024, 2, 20)).indexes == [0.5]


def test_sabr_fit_recovers_its_parameters():
    truth = zz.FxSabrSmile(0.1, 0.5, -0.2, 0.4, 1.1, 1.0)
    quotes = [(k, truth.lognormal_vol(k)) for k in (0.9, 1.0, 1.1, 1.2, 1.3)]
    fitted = zz.FxSabrSmile.fit(quotes, 0.5, 1.1, 1.0)
    assert fitted.parameters == pytest.approx((0.1, 0.5, -0.2, 0.4), abs=1e-10)
    assert zz.FxSabrSmile(0.1, 1.0, 0.0, 0.0, 1.0, 1.0).lognormal_vol(1.3) == pytest.approx(0.1, rel=1e-15)
    assert zz.FxSabrSmile(0.1, 0.0, 0.0, 0.0, 1.0, 1.0).normal_vol(1.3) == pytest.approx(0.1, rel=1e-15)


def test_sabr_surface_forwards_and_moneyness():
    one = zz.FxSabrSurface(REF, [(date(2025, 2, 9), zz.FxSabrSmile(0.1, 1.0, -0.2, 0.4, 1.1, 7.0))])
    assert one.forward_at(date(2030, 1, 1)) == 1.1
    two = zz.FxSabrSurface(REF, [(date(2024, 8, 9), zz.FxSabrSmile(0.1, 1.0, 0.0, 0.3, 1.0, 1.0)),
                                 (date(2025, 2, 7), zz.FxSabrSmile(0.1, 1.0, 0.0, 0.3, 1.21, 1.0))])
    mid = date.fromordinal((date(2024, 8, 9).toordinal() + date(2025, 2, 7).toordinal()) // 2)
    assert two.forward_at(mid) == pytest.approx(1.1, rel=1e-12)
    assert two.quoted_vol_from_strike(REF, 1.0) == 0.0


def test_pin_fx_vols_one_slot_per_pair():
    ctx = zz.MarketContext(REF)
    surface = zz.FxDeltaVolSurface(REF, [(date(2024, 8, 9), zz.FxDeltaVolSmile([(0.5, 0.1)]))])
    ctx.pin_fx_vols("USD", "EUR", surface)
    ctx.pin_fx_vols("EUR", "USD", surface)
    with pytest.raises(zz.KorvaneError, match="^expected an FxDeltaVolSurface or FxSabrSurface$"):
        ctx.pin_fx_vols("EUR", "USD", zz.FxDeltaVolSmile([(0.5, 0.1)]))
    with pytest.raises(TypeError):
        ctx.pin_fx_vols(1, "USD", surface)
