"""Where only the smoothing fixes a pillar (one no quote ends on, inside the quotes or past the last), every smoothing
down to the smallest positive number fits it as the limit of the fits as the smoothing shrinks: the same curve,
never one whose discount factors overflow or underflow."""
import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)
SMALL = [1e-12, 1e-20, 1e-30, 1e-40, 1e-60, 1e-100, 1e-162, 1e-200, 1e-300, 5e-324]


def sonia():
    g = zz.template_by_code("GBP-SONIA-OIS")
    helpers = [zz.OisRateHelper(g, V, t, q) for t, q in (
        ("6M", .03876055596294935), ("1Y", .03765926065032187), ("3Y", .0390959665283595),
        ("20Y", .042292676042141764), ("30Y", .04222027449221715))]
    helpers += [zz.DepositRateHelper(V, e, q, dc) for e, q, dc in (
        (D(2026, 6, 16), .04063503379401164, "ACT/360"), (D(2026, 6, 16), .03945490517089221, "ACT/365.FIXED"),
        (D(2026, 9, 16), .03930971634405759, "ACT/365.FIXED"), (D(2026, 9, 16), .03729104243313363, "ACT/360"),
        (D(2026, 12, 16), .03858736103346665, "ACT/360"), (D(2027, 9, 16), .041176598807557516, "ACT/365.FIXED"),
        (D(2027, 9, 16), .039416730504599096, "ACT/360"))]
    pillars = [D(2026, 6, 16), D(2026, 9, 16), D(2026, 12, 16), D(2027, 1, 30), D(2027, 3, 16), D(2027, 9, 16),
               D(2029, 3, 16), D(2046, 3, 16), D(2056, 3, 16)]
    return lambda s: zz.calibrate_curve(V, helpers, pillars=pillars, smoothing=s)


def linear_zero_estr():
    e = zz.template_by_code("EUR-ESTR-OIS")
    helpers = [zz.DepositRateHelper(V, "1M", 0.0332, "ACT/365.FIXED"), zz.DepositRateHelper(V, "1Y", 0.0335, "ACT/365.FIXED")]
    helpers += [zz.OisRateHelper(e, V, t, q) for t, q in (("2Y", 0.0371), ("20Y", 0.0367), ("30Y", 0.0334))]
    pillars = [D(2026, 4, 13), D(2026, 4, 30), D(2026, 6, 18), D(2026, 6, 19), D(2026, 11, 23), D(2026, 12, 8),
               D(2027, 3, 15), D(2027, 4, 18)]
    return lambda s: zz.calibrate_curve(V, helpers, interp="LinearZero", pillars=pillars, smoothing=s)


def past_the_last_quote():
    sofr = zz.template_by_code("USD-SOFR-OIS")
    helpers = [zz.OisRateHelper(sofr, V, t, q) for t, q in (
        ("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("5Y", .0355), ("7Y", .036), ("10Y", .0369))]
    pillars = [d for d, _ in zz.calibrate_curve(V, helpers).pillars()[1:]] + [D(2040, 1, 2)]
    return lambda s: zz.calibrate_curve(V, helpers, pillars=pillars, smoothing=s)


def daily_linear_zero_sofr():
    # Ninety daily pillars and two far ones on a linear-zero curve, under weighted SOFR swaps and a deposit: most of
    # the daily pillars are read by no quote. Between 1e-28 and 1e-32 the fit moved them by up to 3e-4.
    sofr = zz.template_by_code("USD-SOFR-OIS")
    helpers = [zz.OisRateHelper(sofr, V, t, q) for t, q in (
        ("3M", .04517850197961944), ("6M", .04397262503119446), ("1Y", .04581371987418466), ("2Y", .04353681588036887),
        ("5Y", .0474043673122827), ("7Y", .04594091603874964), ("10Y", .045140094103077795))]
    helpers.append(zz.DepositRateHelper(V, "6M", .04767802870829779, "ACT/360"))
    weights = (0.3298008444713803, 0.17056076035663265, 1.0, 0.20090448112197593, 1.0, 0.0023505975984250693,
               0.005925877548526055, 0.2310632257822825)
    pillars = [V + dt.timedelta(days=k) for k in range(1, 91)] + [D(2028, 6, 13), D(2031, 6, 13)]

    def solve(s):
        c = zz.CurveCalibrator(V, smoothing=s, pillars=pillars, interp="LinearZero")
        for h, w in zip(helpers, weights):
            c.add_helper(h, w)
        return c.calibrate_lm()[0].discount()
    return solve


@pytest.mark.parametrize("fit, tolerance", [(sonia, 1e-12), (linear_zero_estr, 1e-9), (past_the_last_quote, 1e-12),
                                            (daily_linear_zero_sofr, 1e-12)],
                         ids=["sonia, two pillars no quote ends on", "linear-zero ESTR", "a pillar past the last quote",
                              "daily linear-zero SOFR with weights"])
def test_every_smaller_smoothing_fits_the_limit(fit, tolerance):
    solve = fit()
    limit = solve(1e-12).pillars()
    assert all(0 < df <= 1.5 for _, df in limit)
    for s in SMALL:
        got = solve(s).pillars()
        assert [d for d, _ in got] == [d for d, _ in limit]
        assert max(abs(a - b) for (_, a), (_, b) in zip(got, limit)) < tolerance, s
        assert all(math.isfinite(df) and df > 0 for _, df in got)


def test_the_figures_the_fits_settle_on():
    assert sonia()(5e-324).discount(D(2027, 1, 30)) == pytest.approx(0.9677356389371, abs=1e-12)
    assert past_the_last_quote()(1e-200).discount(D(2040, 1, 2)) == pytest.approx(0.592860721213, abs=1e-12)
    # At 1e-12 the linear-zero list's short pillar carries the smoothed optimum's own zero rate.
    assert linear_zero_estr()(1e-100).zero_rate(D(2026, 6, 18)) == pytest.approx(5.7988, abs=1e-4)


def sofr_weighted(smoothing, base=None):
    """Twelve weighted SOFR quotes on six pillars: the one at 2027-01-30 is read only faintly, through the annuity
    of the swaps paying on 2027-03-16, so the Gauss-Newton step along it is long and overshoots the curvature of
    the rows reading it loudly."""
    sofr = zz.template_by_code("USD-SOFR-OIS")
    pillars = [D(2026, 4, 16), D(2026, 9, 16), D(2027, 1, 30), D(2027, 6, 16), D(2028, 3, 22), D(2056, 3, 22)]
    c = zz.CurveCalibrator(V, pillars=pillars, smoothing=smoothing, self_discounting="USD-SOFR")
    for t, q, w in (("2Y", .02372378316926947, 8.18e-05), ("5Y", .023271088218490523, 1.0),
                    ("30Y", .023162220655900068, 3.26e-05)):
        c.add_helper(zz.OisRateHelper(sofr, V, t, q), w)
    for e, q, dc, w in ((D(2026, 4, 16), .02019768671558405, "ACT/360", .2878),
                        (D(2026, 9, 16), .020159529780087126, "ACT/360", .01109),
                        (D(2026, 9, 16), .021477097194861152, "ACT/365.FIXED", 2.31e-05),
                        (D(2027, 6, 16), .0225017061623313, "ACT/365.FIXED", .007435),
                        (D(2028, 3, 16), .024498745031634045, "ACT/360", 1e-07)):
        c.add_helper(zz.DepositRateHelper(V, e, q, dc), w)
    for s, e, q, dc, w in ((D(2026, 9, 16), D(2027, 6, 16), .022020699469424046, "ACT/360", 1e-06),
                           (D(2026, 4, 16), D(2026, 9, 16), .021922360781377607, "ACT/360", .007656),
                           (D(2026, 9, 16), D(2027, 6, 16), .020745431959398906, "ACT/365.FIXED", 2.358e-05),
                           (D(2026, 4, 16), D(2026, 9, 16), .021434997495455518, "ACT/365.FIXED", .194)):
        c.add_helper(zz.RateForwardHelper("USD-SOFR", s, e, q, dc), w)
    if base is not None:
        c.with_base(base)
    return c.calibrate_lm()[0].discount()


@pytest.mark.parametrize("smoothing", [1e-8, 1.7431069299493244e-09, 1e-10, 1e-12, 1e-16, 1e-20, 1e-30, 1e-100, 5e-324])
def test_a_faintly_read_pillar_fits_from_any_start(smoothing):
    # Refused at 1.7e-9 and below before, on its own or as a layer over a flat base; a layer over a flat base starts,
    # and so ends, where the curve alone does.
    flat = zz.DiscountCurve.from_discount_factors(V, [(D(2056, 3, 22), 1.0)])
    alone, layered = sofr_weighted(smoothing).pillars(), sofr_weighted(smoothing, flat).pillars()
    assert alone[2][1] == pytest.approx(0.9893746325478, abs=1e-12)
    assert alone == layered


def sonia_nine_decades(smoothing):
    """Five SONIA OIS on six pillars with weights over nine decades: one direction is fixed only by the smoothing,
    and the loop started from the seed cannot tell its pull from the quotes' round-off below 1e-10."""
    sonia = zz.template_by_code("GBP-SONIA-OIS")
    pillars = [D(2026, 6, 16), D(2026, 9, 16), D(2027, 3, 16), D(2036, 3, 17), D(2041, 3, 16), D(2046, 3, 16)]
    c = zz.CurveCalibrator(V, pillars=pillars, smoothing=smoothing, self_discounting="GBP-SONIA")
    for (t, q), w in zip((("3M", 0.0378840189070957), ("6M", 0.04111556408177303), ("1Y", 0.040257498110261046),
                          ("10Y", 0.04105224489056655), ("20Y", 0.03707238361027203)),
                         (0.0013378590325416164, 1.7877285863959928e-06, 1e-09, 0.00248838823605797, 1.0)):
        c.add_helper(zz.OisRateHelper(sonia, V, t, q), w)
    return [df for _, df in c.calibrate_lm()[0].discount().pillars()[1:]]


# The optimum at 120 digits (tools/calibration/smoothed_optimum_reference.py): at 1e-12, and the limit, reached by
# 1e-20.
SONIA_AT_1E12 = [0.9905414694747354, 0.9796941246908927, 0.9613004392674247, 0.6683674069503147, 0.5616727701133059,
                 0.4924388591326992]
SONIA_LIMIT = [0.9905414694747354, 0.9796941246908911, 0.9613004489913381, 0.668367405485932, 0.5616727531368665,
               0.4924388608843963]


@pytest.mark.parametrize("smoothing, optimum", [(1e-12, SONIA_AT_1E12), (1e-20, SONIA_LIMIT), (1e-30, SONIA_LIMIT),
                                                (5e-324, SONIA_LIMIT)])
def test_a_tiny_smoothing_is_reached_from_a_raised_one(smoothing, optimum):
    # Refused from 1e-12 down before: the loop cannot start from the seed there, and the fits at 1e-10 and 1e-8
    # differ by a part in a thousand, so no raised smoothing was yet the limit.
    assert sonia_nine_decades(smoothing) == pytest.approx(optimum, abs=1e-13)


@pytest.mark.parametrize("door", ["calibrate", "calibrate_lm"])
def test_a_pillar_a_light_swap_alone_reads_is_placed_at_the_optimum(door):
    # The pillar at 2036-03-17 is read by the 10Y swap alone, nine decades lighter than the heaviest quote, at a
    # smoothing of 1e-30: the heavy quotes disagree, and their residuals, read through the round-off of a turned
    # basis, outweighed the light swap's read of it, so the steps kept moving it by parts in a hundred and the fit
    # was refused. Read on the rows as given, the steps settle and the fit is at its optimum, as the independent
    # check finds it.
    from optimum_check import CurveList, check, fit
    pillars = [D(2026, 4, 16), D(2026, 9, 16), D(2028, 3, 16), D(2031, 3, 17), D(2032, 3, 16), D(2033, 3, 16),
               D(2036, 3, 17)]
    spec = [("ois", "GBP-SONIA-OIS", t, q) for t, q in (
        ("1M", 0.03821304169053623), ("6M", 0.04427536459104048), ("2Y", 0.04525727107692501),
        ("5Y", 0.04117258395766211), ("7Y", 0.04504873861609287), ("10Y", 0.042222421989395915))]
    spec += [("deposit", "1Y", "ACT/365.FIXED", 0.04347937575910825),
             ("deposit", "6M", "ACT/365.FIXED", 0.041238314180622335),
             ("fra", D(2026, 11, 19), D(2027, 5, 20), 0.04083541276380279, "ACT/365.FIXED"),
             ("future", D(2026, 8, 27), D(2026, 11, 26), 95.49841266370977),
             ("future", D(2026, 7, 23), D(2026, 10, 22), 95.7953385195311)]
    weights = [0.37372343515444684, 0.022514763551219626, 1.9483968020615887e-09, 0.0009012961746363212,
               0.002640389150994648, 1e-09, 5.140282543596137e-09, 0.05776396718705079, 0.045071042564440146, 1.0,
               0.00023183440996094864]
    listing = CurveList(V, spec, weights=weights, smoothing=1e-30, pillars=pillars)
    assert check(listing, fit(door, listing)).fault is None


@pytest.mark.parametrize("smoothing", [1e-12, 1e-30, 5e-324])
def test_pillars_only_the_smoothing_fixes_lie_on_its_limit(smoothing):
    # Four quarterly pillars under swaps to seven years on a linear-zero curve: the swaps read the first pillar (their
    # spot start) and the last (everything past it), so the two between are the smoothing's alone, and at its limit
    # their zero rates lie on the line through their neighbours'. A solve over every pillar at once left them 1e-7
    # off that line.
    sofr = zz.template_by_code("USD-SOFR-OIS")
    c = zz.CurveCalibrator(V, smoothing=smoothing, interp="LinearZero",
                           pillars=[V + dt.timedelta(days=n) for n in (91, 182, 273, 364)])
    for (t, q), w in zip((("1Y", .041769793325039724), ("2Y", .04221538431910378), ("3Y", .04119390760538837),
                          ("5Y", .04025455207396368), ("7Y", .04559802703904277)),
                         (2.696282738384678e-06, 0.32896500709980137, 0.024121308636934593, 1.0, 1.0)):
        c.add_helper(zz.OisRateHelper(sofr, V, t, q), w)
    z = [c.calibrate_lm()[0].discount().zero_rate(V + dt.timedelta(days=n)) for n in (91, 182, 273, 364)]
    assert abs(z[0] - 2 * z[1] + z[2]) < 1e-12 and abs(z[1] - 2 * z[2] + z[3]) < 1e-12, z
