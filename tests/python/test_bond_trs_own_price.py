"""A total-return swap, a bond forward and a bond future price their bond as the bond prices itself in the
market: on its discount curve with the security spread held for it, carried on its repo curve, the bond bought
for settlement on the swap's start. A Treasury (T+1, funded in its own currency), a gilt (T+1) and a Bund (T+2)
funded in dollars, each financed on one curve with the funding, are worth nothing struck at the bond's own
price but for the FX carry between each reset and its fixing's value date; the start prices agree with
QuantLib's."""

import calendar
import datetime as dt

import pytest

import zadezozad as zz
from test_bond_financing import ql_date, quantlib

D = dt.date
V = D(2026, 3, 23)  # a Monday
NOTIONAL = 1e7

# (id, currency, coupon, frequency, issue, maturity, settlement days)
TERMS = {
    "treasury": ("UST425", "USD", 0.0425, "6M", D(2024, 5, 15), D(2034, 5, 15), 1),
    "gilt": ("UKT41", "GBP", 0.04125, "6M", D(2023, 7, 22), D(2033, 7, 22), 1),
    "bund": ("DBR25", "EUR", 0.025, "1Y", D(2025, 2, 15), D(2035, 2, 15), 2),
}
BONDS = {kind: zz.BondStatic(i, ccy, c, "Fixed", "ACT/ACT.ICMA", f, 100.0, issue, maturity, settlement_days=lag)
         for kind, (i, ccy, c, f, issue, maturity, lag) in TERMS.items()}
BONDS["gilt"] = BONDS["gilt"].with_ex_div(7, "Business")


def curve(shape, level):
    if shape == "flat":
        zeros = [(D(2027, 3, 23), level), (D(2041, 3, 23), level)]
    else:
        zeros = [(D(2026, 6, 23), level - 0.012), (D(2027, 3, 23), level - 0.006), (D(2031, 3, 24), level),
                 (D(2041, 3, 25), level + 0.009)]
    return zz.DiscountCurve.from_zero_rates(V, zeros)


def market(kind, shape="flat", spread=0.0):
    """The dollar funding discounts, projects and (for a bond in dollars) finances the bond on one curve; a bond
    in another currency prices on its own curve and finances on its pair's dollar-collateralised curve, the one
    the pair's FX forwards read."""
    static = BONDS[kind]
    ccy, funding = TERMS[kind][1], curve(shape, 0.037)
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", funding)
    ctx.pin_projection("USD-SOFR", funding)
    ctx.insert_security(static.instrument_id, static)
    if ccy == "USD":
        ctx.pin_repo(static.instrument_id, funding)
    else:
        ctx.pin_discount(ccy, curve(shape, 0.031))
        collateralised = curve(shape, 0.026)
        ctx.pin_discount((ccy, "USD"), collateralised)
        ctx.pin_repo(static.instrument_id, collateralised)
        ctx.add_rate(zz.ExchangeRate(ccy, "USD", 1.17))
    if spread:
        ctx.pin_security_spread(static.instrument_id, spread)
    return ctx


CENTRE = {"USD": "USNY", "GBP": "GBLO", "EUR": "EUTA"}
MONTHS = {"3M": 3, "6M": 6, "1Y": 12}


def open_on(day, codes):
    """`day`, else the next day every calendar of `codes` is open."""
    while not all(zz.Calendar.center(code).is_business_day(day) for code in codes):
        day += dt.timedelta(days=1)
    return day


def reset_days(ccy, start, tenor):
    """A dollar-funded swap's dates by hand: every three months from its start (a day past the month's end moved
    back to it), each moved on to a day the bond settles and SOFR fixes (the pair's fixing publishes on the
    bond's centre's days)."""
    out = []
    for k in range(0, MONTHS[tenor] + 1, 3):
        year, month = divmod(start.month - 1 + k, 12)
        year, month = start.year + year, month + 1
        day = D(year, month, min(start.day, calendar.monthrange(year, month)[1]))
        out.append(open_on(day, [CENTRE[ccy], "USNY.SOFR"]))
    return out


def fx_value_date(ccy, day):
    """The settlement of the pair's fixing of `day`: two business days of the bond's centre on, on a day New York
    settles too."""
    for _ in range(2):
        day = open_on(day + dt.timedelta(days=1), [CENTRE[ccy]])
    return open_on(day, [CENTRE[ccy], "USNY"])


def struck_at_own_price(ctx, static, funding, repo, schedule, notional=NOTIONAL):
    """By hand, a receiver struck at the bond's own price: each period holds the bond bought at its own dirty
    price P on its start s; carried on repo to the end e, with the coupons a holder from s receives, it is worth P
    R(s, e), converted at the pair's fixing of e, and the period borrows P converted at the fixing of s at the
    funding curve's growth G(s, e). Each fixing is the pair's forward for its value date, so the receiver holds
    the two currencies' carry between the reset days and their value dates: nothing for a bond in dollars, or
    where the days from one reset to the next equal those between their value dates. Returns that value, the
    funding leg's annuity and the start's FX."""
    bond = zz.FixedRateBond.from_static(static)
    foreign = static.currency != "USD"

    def fx(day):
        if not foreign:
            return 1.0
        return zz.FxForward(static.currency, "USD", 1, 1, value_date=fx_value_date(static.currency, day)) \
            .fair_forward_rate(ctx)

    value = annuity = 0.0
    for s, e in zip(schedule, schedule[1:]):
        dirty = bond.settlement_price_in(ctx, s, clean=False)[0]
        carried, grown = repo.discount(s) / repo.discount(e), funding.discount(s) / funding.discount(e)
        value += notional / 100 * dirty * funding.discount(e) * (carried * fx(e) - fx(s) * grown)
        annuity += notional / 100 * dirty * fx(s) * (e - s).days / 360 * funding.discount(e)
    return value, annuity, fx(schedule[0])


def trs(kind, tenor, start=None):
    p = zz.Product("TRS-FLOAT-FUNDING", tenor).with_underlying(BONDS[kind].instrument_id).with_notional(NOTIONAL)
    p = p.with_funding_spread(0.0)
    return p if start is None else p.with_effective_date(start)


def own_price(kind, ctx, settlement, clean=True):
    return zz.FixedRateBond.from_static(BONDS[kind]).settlement_price_in(ctx, settlement, clean=clean)[0]


@pytest.mark.parametrize("kind", BONDS)
@pytest.mark.parametrize("tenor, shape", [("3M", "flat"), ("1Y", "flat"), ("3M", "sloped"), ("1Y", "sloped")])
@pytest.mark.parametrize("spread", [0.0, 0.0068])
def test_a_swap_struck_at_the_bonds_own_price_is_worth_nothing(kind, tenor, shape, spread):
    """Bought for settlement on the start, whichever start is booked, the bond is funded from the day it is paid
    for: at the bond's own price the swap is worth only the FX carry between its reset days and their fixings'
    value dates (nothing for the Treasury) and needs the margin that carry pays; struck a point above it, the
    receiver has overpaid a point of notional converted at the start's fixing."""
    ctx = market(kind, shape, spread)
    ccy = TERMS[kind][1]
    funding, repo = curve(shape, 0.037), curve(shape, 0.037 if ccy == "USD" else 0.026)
    # The last the eve of Thanksgiving, whose year-on end moves to the Friday.
    for start in (V, D(2026, 3, 24), D(2026, 4, 30), D(2026, 11, 25)):
        price = own_price(kind, ctx, start)
        carry, annuity, fx = struck_at_own_price(ctx, BONDS[kind], funding, repo, reset_days(ccy, start, tenor))
        assert abs(carry) < 1e-3 * NOTIONAL
        built = trs(kind, tenor, start).build_in(ctx)
        assert built.initial_price == pytest.approx(price, rel=1e-13), start
        receiver = trs(kind, tenor, start).with_initial_price(price).receiver().build_in(ctx)
        payer = trs(kind, tenor, start).with_initial_price(price).payer().build_in(ctx)
        assert receiver.npv(ctx) == pytest.approx(carry, rel=1e-9, abs=1e-6), start
        assert built.npv(ctx) == pytest.approx(-carry, rel=1e-9, abs=1e-6), start  # the payer, by default
        assert payer.npv(ctx) == -receiver.npv(ctx)
        assert 1e4 * receiver.fair_margin(ctx) == pytest.approx(1e4 * carry / annuity, rel=1e-9, abs=1e-6), start
        assert 1e4 * payer.fair_margin(ctx) == pytest.approx(1e4 * carry / annuity, rel=1e-9, abs=1e-6), start
        over = trs(kind, tenor, start).with_initial_price(price + 1.0).receiver().build_in(ctx)
        start_df = funding.discount(start)
        assert over.npv(ctx) == pytest.approx(carry - NOTIONAL / 100 * fx * start_df, rel=1e-9), start


def quantlib_clean_price(ql, kind, ctx_curve, spread):
    """The bond's clean price for settlement on the valuation date, discounted on the curve's discount factors
    (log-linear, as ours interpolates them) plus a continuously compounded ACT/365F spread."""
    _, ccy, coupon, frequency, issue, maturity, _ = TERMS[kind]
    ql.Settings.instance().evaluationDate = ql_date(ql, V)
    calendar = {"USD": ql.UnitedStates(ql.UnitedStates.Settlement), "GBP": ql.UnitedKingdom(),
                "EUR": ql.TARGET()}[ccy]
    tenor = ql.Period(ql.Semiannual) if frequency == "6M" else ql.Period(ql.Annual)
    schedule = ql.Schedule(ql_date(ql, issue), ql_date(ql, maturity), tenor, ql.NullCalendar(),
                           ql.Unadjusted, ql.Unadjusted, ql.DateGeneration.Backward, False)
    bond = ql.FixedRateBond(0, 100.0, schedule, [coupon], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                            ql.Following, 100.0, ql_date(ql, issue), calendar)
    nodes = [(V, 1.0)] + [(d, df) for d, df in ctx_curve.pillars() if d > V]
    base = ql.DiscountCurve([ql_date(ql, d) for d, _ in nodes], [df for _, df in nodes], ql.Actual365Fixed())
    base.enableExtrapolation()
    spreaded = ql.ZeroSpreadedTermStructure(ql.YieldTermStructureHandle(base), ql.QuoteHandle(ql.SimpleQuote(spread)),
                                            ql.Continuous, ql.NoFrequency, ql.Actual365Fixed())
    bond.setPricingEngine(ql.DiscountingBondEngine(ql.YieldTermStructureHandle(spreaded)))
    return bond.cleanPrice()


@pytest.mark.parametrize("kind", BONDS)
def test_the_start_price_is_the_bonds_own_in_its_spread_market(kind):
    """Started today, the swap buys the bond at QuantLib's clean price for settlement today on the bond's curve
    plus its security spread, and moves with the spread as the bond does."""
    ql = quantlib()
    prices = []
    for spread in (0.0, 0.0068, 0.02):
        ctx = market(kind, "sloped", spread)
        bond_curve = curve("sloped", 0.037 if TERMS[kind][1] == "USD" else 0.031)
        expected = quantlib_clean_price(ql, kind, bond_curve, spread)
        assert own_price(kind, ctx, V) == pytest.approx(expected, rel=1e-10)
        prices.append(trs(kind, "3M").build_in(ctx).initial_price)
        assert prices[-1] == pytest.approx(expected, rel=1e-10), spread
    assert prices[0] > prices[1] + 4.0 > prices[2] + 8.0


def test_a_new_swap_at_the_bonds_price_and_its_spread_reach_every_door():
    """The Treasury swap booked today or tomorrow is worth nothing at the bond's price; with a 68 bp security
    spread pinned the build's start price is the bond's, a spread scenario moves the swap as it moves the bond,
    and the swap's risk carries the spread's row, a central bump's."""
    ctx = market("treasury")
    for start in (None, D(2026, 3, 24)):
        swap = trs("treasury", "3M", start).build_in(ctx)
        assert swap.npv(ctx) == pytest.approx(0.0, abs=1e-6)
        assert 1e4 * swap.fair_margin(ctx) == pytest.approx(0.0, abs=1e-6)
    spread = market("treasury", spread=0.0068)
    struck = trs("treasury", "3M").with_initial_price(own_price("treasury", spread, V)).receiver()
    swap = struck.build_in(spread)
    assert swap.npv(spread) == pytest.approx(0.0, abs=1e-6)
    # A spread scenario: the bond cheapens, and the receiver, struck before it, loses what the bond did, booked
    # or not, through the scenario door too.
    wider = market("treasury", spread=0.0078)
    lost = NOTIONAL / 100 * (own_price("treasury", wider, V) - own_price("treasury", spread, V))
    assert lost < -5e4
    assert swap.npv(wider) == pytest.approx(lost, rel=1e-9)
    scenario = zz.Scenario("wider").security_spread("UST425", 10.0)
    assert swap.npv(scenario.apply(spread)) == pytest.approx(lost, rel=1e-9)
    # Pinned as a curve, the spread's pillars are risk inputs: each row is its central bump's.
    def spread_curve(zeros):
        return zz.DiscountCurve.from_zero_rates(V, [(D(2027, 3, 23), zeros[0]), (D(2041, 3, 23), zeros[1])])

    def spread_market(zeros):
        ctx = market("treasury")
        ctx.pin_security_spread("UST425", spread_curve(zeros))
        return ctx

    rows = {row[2]: row[4] for row in swap.risk_in(spread_market([0.0068, 0.0068])).pillars() if row[0] == "sec_spread"}
    assert set(rows) == {0, 1}
    h = 1e-6
    for i in (0, 1):
        up, down = ([0.0068 + (d if k == i else 0.0) for k in (0, 1)] for d in (h, -h))
        expected = (swap.npv(spread_market(up)) - swap.npv(spread_market(down))) / (2 * h)
        assert rows[i] == pytest.approx(expected, rel=1e-6)
    book = zz.Book("b", "USD")
    book.book(struck, id="T", counterparty="C", trade_date=V)
    assert book.npv(spread) == pytest.approx(swap.npv(spread), abs=1e-9)
    assert book.npv(wider) == pytest.approx(lost, rel=1e-9)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    cube = zz.run_scenarios([scenario], portfolio, spread)
    assert cube.npv("wider") == pytest.approx(lost, rel=1e-9)


def test_a_bond_forward_and_future_price_the_bond_with_its_spread():
    """The forward pays the bond's own forward dirty price against the strike, discounted on the collateral's
    curve (not the spread's); the future's basket reads the same prices."""
    forward_date = D(2026, 6, 23)
    product = (zz.Product("BOND-UST", "3M").with_underlying("UST425").with_notional(NOTIONAL).with_fixed_rate(100.0)
               .with_forward_start("3M").receiver())
    values = {}
    for spread in (0.0, 0.0068):
        ctx = market("treasury", spread=spread)
        forward = product.build_in(ctx)
        values[spread] = forward.npv(ctx)
        dirty = own_price("treasury", ctx, forward.fwd_date, clean=False)
        strike = 100.0 + zz.FixedRateBond.from_static(BONDS["treasury"]).accrued_amount(forward.fwd_date)
        sign = 1.0 if forward.is_long else -1.0
        expected = sign * NOTIONAL / 100 * (dirty - strike) * curve("flat", 0.037).discount(forward.settle_date)
        assert values[spread] == pytest.approx(expected, rel=1e-12)
        rows = zz.BondFuture(forward_date, [("UST425", 0.8)]).analyze(ctx, 120.0).rows
        assert rows[0][2] == pytest.approx(own_price("treasury", ctx, V), rel=1e-13)
        assert rows[0][3] == pytest.approx(own_price("treasury", ctx, forward_date), rel=1e-13)
    assert abs(values[0.0068] - values[0.0]) > 1e5


def test_a_seasoned_swap_reads_its_stored_start_and_the_spread_moves_only_the_bond():
    """A month into its period, the swap starts at the price stored for its reset whatever spread is pinned; on
    one funding and repo curve the spread moves the receiver by exactly what it moves the bond held."""
    start = D(2026, 2, 23)
    product = trs("treasury", "3M", start).with_initial_price(101.0).receiver()
    unpriced = trs("treasury", "3M", start).receiver()
    values = {}
    for spread in (0.0, 0.0068):
        ctx = market("treasury", spread=spread)
        day = start
        while day <= V:
            ctx.set_fixing("USD-SOFR", day, 0.037)
            day += dt.timedelta(days=1)
        ctx.set_fixing("UST425", start, 101.0)
        values[spread] = product.build_in(ctx).npv(ctx)
        assert unpriced.build_in(ctx).npv(ctx) == pytest.approx(values[spread], abs=1e-9)
        values[spread, "bond"] = own_price("treasury", ctx, V, clean=False)
    moved = NOTIONAL / 100 * (values[0.0068, "bond"] - values[0.0, "bond"])
    assert moved < -4e5
    assert values[0.0068] - values[0.0] == pytest.approx(moved, rel=1e-9)


# The coupon each bond's settlements below turn on: its payment date and amount per 100, and settlements before,
# on and after its ex date (the gilt goes ex seven business days before, on 13 July; the Treasury has no ex
# period), on its payment date and after it.
AROUND = {
    "gilt": (D(2026, 7, 22), 4.125 / 2, [V, D(2026, 4, 14), D(2026, 7, 10), D(2026, 7, 13), D(2026, 7, 17),
                                          D(2026, 7, 22), D(2026, 7, 23), D(2026, 9, 1)]),
    "treasury": (D(2026, 5, 15), 4.25 / 2, [V, D(2026, 4, 14), D(2026, 5, 14), D(2026, 5, 15), D(2026, 5, 18),
                                            D(2026, 9, 1)]),
}


def repo_curve(kind, shape):
    return curve(shape, 0.037 if TERMS[kind][1] == "USD" else 0.026)


@pytest.mark.parametrize("kind", AROUND)
@pytest.mark.parametrize("spread", [0.0, 0.0068, 0.02])
def test_a_price_carried_on_repo_is_the_later_settlements_price(kind, spread):
    """Carried on repo from one settlement to a later one, the bond's dirty price is the later one's once the
    coupon the earlier buyer receives and the later does not is taken out at its repo value: the seller is owed it
    whether the later settlement falls in its ex period or after it is paid. A bond forward and the future deliver
    at the spot price carried the same way, and the future at that price implies the repo rate."""
    ctx = market(kind, "sloped", spread)
    bond = zz.FixedRateBond.from_static(BONDS[kind])
    paid, coupon, settlements = AROUND[kind]
    repo = repo_curve(kind, "sloped")

    def receives(s):
        return s < paid and not bond.is_ex_div(s)

    assert [bond.is_ex_div(s) for s in settlements].count(True) == (2 if kind == "gilt" else 0)
    carried = {s: own_price(kind, ctx, s, clean=False) * repo.discount(s) for s in settlements}
    for i, early in enumerate(settlements):
        for late in settlements[i + 1:]:
            owed = coupon * repo.discount(paid) if receives(early) and not receives(late) else 0.0
            assert carried[late] == pytest.approx(carried[early] - owed, rel=1e-12), (early, late)
    # A forward and a future delivering before, in the ex period and after the payment.
    for tenor in ("1M", "16W", "4M") if kind == "gilt" else ("1M", "8W"):
        forward = (zz.Product(zz.BondRef(BONDS[kind].instrument_id)).with_notional(NOTIONAL).with_fixed_rate(100.0)
                   .with_forward_start(tenor).build_in(ctx))
        delivery = forward.fwd_date
        owed = coupon * repo.discount(paid) if receives(V) and not receives(delivery) else 0.0
        dirty = (carried[V] - owed) / repo.discount(delivery)
        [row] = zz.BondFuture(delivery, [(BONDS[kind].instrument_id, 1.0)]).analyze(ctx, 100.0).rows
        assert row[3] == pytest.approx(dirty - bond.accrued_amount(delivery), rel=1e-12), delivery
        cash = curve("sloped", 0.037 if TERMS[kind][1] == "USD" else 0.031)
        strike = 100.0 + bond.accrued_amount(delivery)
        assert forward.npv(ctx) == pytest.approx(
            NOTIONAL / 100 * (dirty - strike) * cash.discount(forward.settle_date), rel=1e-11), delivery
    # On a flat repo curve the future at its theoretical price implies the repo rate to delivery, the seller
    # keeping the coupon paid after a delivery in its ex period (coupons reinvest at simple interest, hence the
    # tolerance).
    flat = market(kind, "flat", spread)
    for delivery in settlements[1:]:
        future = zz.BondFuture(delivery, [(BONDS[kind].instrument_id, 1.0)])
        [fair] = future.analyze(flat, future.analyze(flat, 100.0).theoretical_price).rows
        simple = (1 / repo_curve(kind, "flat").discount(delivery) - 1) / ((delivery - V).days / 365)
        assert fair[6] == pytest.approx(simple, abs=5e-6), delivery


# (start, tenor): periods of three months, so a start, a reset or an end falls before, in and after the gilt's
# July and January ex periods (13 to 21 July, 13 to 21 January), and around the Treasury's May coupon.
STARTS = {
    "gilt": [(D(2026, 4, 14), "6M"), (D(2026, 4, 20), "3M"), (D(2026, 7, 15), "6M"), (D(2026, 7, 22), "3M"),
             (D(2026, 7, 23), "3M"), (D(2026, 10, 19), "6M")],
    "treasury": [(D(2026, 4, 14), "6M"), (D(2026, 5, 14), "3M"), (D(2026, 5, 15), "3M"), (D(2026, 5, 18), "6M")],
}


@pytest.mark.parametrize("kind", STARTS)
@pytest.mark.parametrize("spread", [0.0, 0.0068, 0.02])
def test_a_swap_starting_or_resetting_around_a_coupon_is_worth_nothing_at_the_bonds_price(kind, spread):
    """Struck at the bond's own price for settlement on its start, a swap funded on the bond's repo curve is worth
    nothing but the FX carry of its fixings' value dates (none for the Treasury) and needs only the margin that
    carry pays, whether its start, a reset or its end falls in an ex period, before it or after the coupon is
    paid, at any security spread; the payer is minus the receiver."""
    ctx = market(kind, "sloped", spread)
    ccy = TERMS[kind][1]
    for start, tenor in STARTS[kind]:
        price = own_price(kind, ctx, start)
        carry, annuity, _ = struck_at_own_price(ctx, BONDS[kind], curve("sloped", 0.037), repo_curve(kind, "sloped"),
                                                reset_days(ccy, start, tenor))
        receiver = trs(kind, tenor, start).with_initial_price(price).receiver().build_in(ctx)
        payer = trs(kind, tenor, start).with_initial_price(price).payer().build_in(ctx)
        assert receiver.npv(ctx) == pytest.approx(carry, rel=1e-9, abs=1e-6), (start, tenor)
        assert payer.npv(ctx) == -receiver.npv(ctx)
        assert 1e4 * receiver.fair_margin(ctx) == pytest.approx(1e4 * carry / annuity, rel=1e-9, abs=1e-8), \
            (start, tenor)
