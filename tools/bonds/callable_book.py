"""A EUR desk's book of callable and puttable bonds on calibrated curves, and QuantLib 1.42.1's tree on the same.

Four bonds, each booked for 1,000,000 on 29 January 2027 (so held, whatever the close, from its settlement on
2 February): C1, 2.75% annual to 15 March 2032 callable at 100 on each coupon date from 2027; CX, the same callable
instead on 10 March, inside the ex window of the coupon of the 15th (seven TARGET days); SA, 2.5% semiannual to
15 September 2031 callable at 100 on every coupon date from 15 March 2027; P1, 2.4% annual to 10 March 2032, the
holder's put at 100 each 10 March from 2027. The market is calibrated from ESTR OIS and EURIBOR 6M swap quotes on
each close, with Hull-White a = 0.03, sigma = 0.0085.

QuantLib's bond is the holder's position: settlement on the valuation date (it holds every flow, call and put dated
after it, as the booked trade does) and no ex period (the ex window decides who a trade hands a coupon to; the trade
settled before it). Its tree's delta at one step count is noisy (the tree's levels move against the dates), so one
reference is the median over ten step counts of its own uniform grid. A uniform grid of 1,000 steps over five years
leaves four levels before a call a week away, too few for a call near the money: its delta there stays about 11%
under the tree's as its levels grow. The resolved reference is QuantLib's tree on a grid that gives the first right
still ahead 300 levels of its own and the rest 200 a year, every coupon and right a level; there its delta no longer
moves with the levels (within 0.3% of 100 levels and 400 a year). QuantLib's tree moves a call or put dated within a
week before a coupon onto the coupon date, so CX is another bond there (0.014 to 0.02 per 100 above ours, its delta
7% to 20% off; calls a week or more before the coupon agree within 0.003): it is left out of the comparisons. The
benchmark and the tests share this module; the library never imports QuantLib.
"""

from __future__ import annotations

import datetime as dt
import functools
import importlib.util
import pathlib
import statistics

import zadezozad as zz

_QUOTES = pathlib.Path(__file__).resolve().parents[1] / "calibration/eur_desk_quotes.py"
_SPEC = importlib.util.spec_from_file_location("eur_desk_quotes", _QUOTES)
DESK = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(DESK)
RECIPES, QUOTES = DESK.RECIPES, DESK.QUOTES

D = dt.date
A, SIGMA = 0.03, 0.0085
TRADE_DATE = D(2027, 1, 29)
NOTIONAL = 1e6
QUANTLIB_STEPS = tuple(range(1000, 1181, 20))


class Bond:
    """One bond of the book: its terms, as the static and as QuantLib take them."""

    def __init__(self, isin, coupon, tenor, issue, maturity, rights, put=False, ex_days=0):
        self.isin, self.coupon, self.tenor, self.issue, self.maturity = isin, coupon, tenor, issue, maturity
        self.rights, self.put, self.ex_days = rights, put, ex_days

    def static(self):
        s = zz.BondStatic(self.isin, "EUR", self.coupon, "Fixed", "ACT/ACT.ICMA", self.tenor, 100.0, self.issue,
                          self.maturity, settlement_days=2)
        right = zz.Callability.put if self.put else zz.Callability.call
        s = s.with_call_schedule([right(d, clean=100.0) for d in self.rights])
        return s.with_ex_div(self.ex_days, "Business") if self.ex_days else s

    def coupons(self):
        """The nominal coupon dates, the last the maturity."""
        months = 12 if self.tenor == "1Y" else 6
        coupons, d = [], self.maturity
        while d > self.issue:
            coupons.append(d)
            total = d.year * 12 + d.month - 1 - months
            d = D(total // 12, total % 12 + 1, d.day)
        return coupons[::-1]

    def events(self):
        """The dates on which the bond's value changes by more than the market: coupons, rights, ex dates."""
        ex = []
        if self.ex_days:
            import QuantLib as ql
            ex = [_date(ql.TARGET().advance(_qd(c), -self.ex_days, ql.Days)) for c in self.coupons()]
        return set(self.coupons()) | set(self.rights) | set(ex)


BONDS = {
    "C1": Bond("C1", 0.0275, "1Y", D(2022, 3, 15), D(2032, 3, 15), [D(y, 3, 15) for y in range(2027, 2032)]),
    "CX": Bond("CX", 0.0275, "1Y", D(2022, 3, 15), D(2032, 3, 15), [D(y, 3, 10) for y in range(2027, 2032)],
               ex_days=7),
    "SA": Bond("SA", 0.025, "6M", D(2021, 9, 15), D(2031, 9, 15),
               [D(y, m, 15) for y in range(2027, 2032) for m in (3, 9) if D(y, m, 15) < D(2031, 9, 15)]),
    "P1": Bond("P1", 0.024, "1Y", D(2022, 3, 10), D(2032, 3, 10), [D(y, 3, 10) for y in range(2027, 2032)],
               put=True),
}


@functools.cache
def market(valuation, shift=0.0):
    """The context calibrated to every quote moved by `shift`, with the bonds and Hull-White; its curves; the
    Jacobian."""
    curves, jacobian = zz.calibrate_curves("EUR", valuation, [(k, c, t, q + shift) for k, c, t, q in QUOTES],
                                           recipes=RECIPES, jacobian=True)
    ctx = zz.MarketContext(valuation, recipes=RECIPES)
    ctx.pin_calibrated("EUR", curves, jacobian)
    ctx.pin_hull_white("EUR", A, SIGMA)
    for bond in BONDS.values():
        ctx.insert_security(bond.isin, bond.static())
    return ctx, curves, jacobian


@functools.cache
def book(isin):
    b = zz.Book(isin, "EUR")
    b.book(zz.Product(zz.BondRef(isin)).with_notional(NOTIONAL), id=isin, counterparty="X", trade_date=TRADE_DATE)
    return b


def booked_delta(isin, valuation):
    """The booked delta per 100 of face for a 1bp move of every quote: the recorded par-rate rows, summed."""
    ctx, _, jacobian = market(valuation)
    rows = book(isin).risk(ctx).par_rate_sensitivities(jacobian)
    return sum(row for _, row in rows) * 1e-4 * 100.0 / NOTIONAL


def value(isin, valuation, shift=0.0):
    """The booked value per 100 of face."""
    return book(isin).npv(market(valuation, shift)[0]) * 100.0 / NOTIONAL


def own_slope(isin, valuation, h=1e-5):
    """The central difference of the booked value over ±h of every quote, per 100 of face and 1bp."""
    return (value(isin, valuation, h) - value(isin, valuation, -h)) / (2 * h) * 1e-4


def _qd(d):
    import QuantLib as ql
    return ql.Date(d.day, d.month, d.year)


def _date(q):
    return D(q.year(), q.month(), q.dayOfMonth())


@functools.cache
def _quantlib_curve(valuation, shift):
    """QuantLib's curve holding our calibrated discount factor on every day to the bonds' last payment."""
    import QuantLib as ql
    _, curves, _ = market(valuation, shift)
    days = [valuation + dt.timedelta(days=k) for k in range((D(2032, 6, 1) - valuation).days + 1)]
    return ql.YieldTermStructureHandle(ql.DiscountCurve([_qd(d) for d in days],
                                                        [curves.discount().discount(d) for d in days],
                                                        ql.Actual365Fixed()))


def resolved_grid(isin, valuation, lead=300, per_year=200):
    """QuantLib's time grid with `lead` levels to the first right after `valuation` and `per_year` a year after it,
    every coupon payment and right a level (ACT/365 from the valuation date, as the model's curve counts)."""
    import QuantLib as ql
    bond = BONDS[isin]
    years = lambda d: (d - valuation).days / 365.0  # noqa: E731
    first = min(d for d in bond.rights if d > valuation)
    paid = {_date(ql.TARGET().adjust(_qd(d))) for d in bond.coupons()}
    mandatory = sorted({years(d) for d in paid | set(bond.rights) if d > valuation})
    # A coupon before the first right is a level among the lead's.
    times = sorted({years(first) * k / lead for k in range(lead + 1)} | {t for t in mandatory if t < years(first)})
    for t in (t for t in mandatory if t > years(first)):
        count = max(1, round(per_year * (t - times[-1])))
        times += [times[-1] + (t - times[-1]) * k / count for k in range(1, count + 1)]
    return ql.TimeGrid(times)


def quantlib_value(isin, valuation, steps, shift=0.0):
    """QuantLib's TreeCallableFixedRateBondEngine value per 100 of face at `steps` steps of its own grid, or on the
    resolved grid when `steps` is "resolved"."""
    import QuantLib as ql
    bond = BONDS[isin]
    if steps == "resolved":
        steps = resolved_grid(isin, valuation)
    ql.Settings.instance().evaluationDate = _qd(valuation)
    schedule = ql.Schedule(_qd(bond.issue), _qd(bond.maturity), ql.Period(bond.tenor), ql.TARGET(), ql.Unadjusted,
                           ql.Unadjusted, ql.DateGeneration.Backward, False)
    rights = ql.CallabilitySchedule()
    for d in bond.rights:
        rights.append(ql.Callability(ql.BondPrice(100.0, ql.BondPrice.Clean),
                                     ql.Callability.Put if bond.put else ql.Callability.Call, _qd(d)))
    q = ql.CallableFixedRateBond(0, 100.0, schedule, [bond.coupon], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                                 ql.Following, 100.0, _qd(bond.issue), rights)
    q.setPricingEngine(ql.TreeCallableFixedRateBondEngine(ql.HullWhite(_quantlib_curve(valuation, shift), A, SIGMA),
                                                          steps))
    return q.NPV()


def quantlib_delta(isin, valuation, steps):
    """QuantLib's tree delta per 100 and 1bp at `steps` steps: its values on the curves calibrated to ±1bp."""
    return (quantlib_value(isin, valuation, steps, 1e-4) - quantlib_value(isin, valuation, steps, -1e-4)) / 2


def quantlib_median_delta(isin, valuation, steps=QUANTLIB_STEPS):
    return statistics.median(quantlib_delta(isin, valuation, n) for n in steps)


def quantlib_mean_value(isin, valuation, steps=QUANTLIB_STEPS):
    return statistics.fmean(quantlib_value(isin, valuation, n) for n in steps)


def closes(first=D(2027, 2, 22), last=D(2027, 3, 12)):
    """The TARGET business days from `first` to `last` (no TARGET holiday falls in between)."""
    return [first + dt.timedelta(days=k) for k in range((last - first).days + 1)
            if (first + dt.timedelta(days=k)).weekday() < 5]


def quiet_pairs(isin, days):
    """The consecutive closes between which none of the bond's coupons, rights or ex dates falls: (d1, d2] holds
    none."""
    events = BONDS[isin].events()
    return [(d1, d2) for d1, d2 in zip(days, days[1:]) if not any(d1 < e <= d2 for e in events)]
