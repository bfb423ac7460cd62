"""Random histories of pins (calibrations, same-day recalibrations, copies under two cross keys and as the SOFR
projection, curves built by hand, pin-backs), shocks and a roll, grouped by what each context finally holds: contexts
holding the same curves give the same values, shock moves on each key, risk rows by label, par ladders and explain
rows, and which roles move together is what the holdings say (D38 as the rules of one curve)."""

import datetime as dt
import random

import pytest

import zadezozad as zz

V, V1 = dt.date(2026, 5, 21), dt.date(2026, 5, 22)
LONG = dt.date(2036, 5, 21)
ROLES = ("USD", "E", "G", "S")
KEYS = {"E": ("USD", "EUR"), "G": ("USD", "GBP")}
TARGETS = {"USD": "USD", "E": "USD-in-EUR", "G": "USD-in-GBP", "S": "projection:USD-SOFR"}
LADDER = zz.Measure.par_dv01_bucketed()
MEETINGS = [("MeetingOis", "USD-SOFR-MeetingOIS", "2026-06-17", 0.043),
            ("MeetingOis", "USD-SOFR-MeetingOIS", "2026-07-29", 0.042)]


def quotes(level):
    return [("OIS", "USD-SOFR-OIS", t, level + d) for t, d in (("1Y", 0.001), ("2Y", 0.0), ("5Y", -0.001),
                                                                 ("10Y", -0.0015))]


def recipes(step):
    recipe = zz.CurveRecipe("USD")
    if step:
        recipe = recipe.discount("USD-SOFR-MeetingOIS", [1, 2], as_of=V)
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", recipe.discount("USD-SOFR-OIS", ["1Y", "2Y", "5Y", "10Y"]).self_discounting("USD-SOFR"))
    return book


def calibrations(step):
    """The book, and per name its calibration (bundle, Jacobian): two of the day (a same-day recalibration) and
    one of the next day."""
    book = recipes(step)
    meet = MEETINGS if step else []
    out = {}
    for name, day, level in (("A", V, 0.040), ("B", V, 0.0405), ("C", V1, 0.0407)):
        out[name] = zz.calibrate_curves("USD", day, meet + quotes(level), recipes=book, jacobian=True)
    return book, out


def flat(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(LONG, rate)])


def swap(tenor, rate, collateral=None):
    product = zz.Product("USD-SOFR-OIS", tenor).with_notional(1e8).with_fixed_rate(rate)
    product = product.with_collateral(collateral) if collateral else product
    out = zz.Book("b", "USD")
    out.book(product, id="T", counterparty="C", trade_date=V)
    return out


# Each trade with the roles it reads: FX forwards under EUR and GBP collateral read their cross keys, SOFR swaps
# under USD and EUR collateral read SOFR and the key or the EUR cross key.
FORWARDS = {"fx E": (zz.FxForward("EUR", "USD", 1e8, 1.09, trade_date=V, tenor="18M", collateral="EUR"), {"E"}),
            "fx G": (zz.FxForward("GBP", "USD", 1e8, 1.34, trade_date=V, tenor="18M", collateral="GBP"), {"G"})}
BOOKS = {"swap U": (swap("10Y", 0.036), {"USD", "S"}), "swap E": (swap("5Y", 0.039, "EUR"), {"E", "S"})}
TRADES = {**FORWARDS, **BOOKS}


class Model:
    """What a history leaves each role holding: ('hand' or a calibration's name, its moves, its state), the state
    an identity that one move of several roles shares; and the calibration last pinned under the key."""

    def __init__(self):
        self.held, self.calibrated, self.fresh, self.day = {}, None, 0, V

    def _new(self):
        self.fresh += 1
        return self.fresh

    def curve(self, role):
        """The roles one curve with `role`."""
        origin, _, state = self.held[role]
        if origin == "hand":
            return {role}
        usd = self.held.get("USD")
        pinned = self.calibrated == origin and usd is not None and usd[0] == origin
        if pinned and usd[2] != state:
            return {role}
        return {r for r, (o, _, s) in self.held.items() if o == origin and s == state}

    def pin(self, role, origin):
        self.held[role] = (origin, (), ("unmoved", origin)) if origin != "hand" else ("hand", (), self._new())

    def shock(self, role):
        moved, state = self.curve(role), self._new()
        for r in moved:
            origin, moves, _ = self.held[r]
            self.held[r] = (origin, moves + ("shock",), state)

    def roll(self):
        image = {}
        for r, (origin, moves, state) in sorted(self.held.items()):
            self.held[r] = (origin, moves + ("roll",), image.setdefault(state, self._new()))
        self.day = V1

    def holdings(self):
        """What the context holds, whatever the order: each role's curve and moves, which roles share one state,
        and the calibration pinned under the key."""
        states = {}
        for r in ROLES:
            states.setdefault(self.held[r][2], []).append(r)
        shared = tuple(sorted(tuple(rs) for rs in states.values()))
        return self.day, self.calibrated, tuple((r, self.held[r][:2]) for r in ROLES), shared


def operations(day):
    names = ("A", "B") if day == V else ("C",)
    out = [("cal", n) for n in names] + [("copy", r, n) for r in ("E", "G", "S") for n in names]
    out += [("hand",), ("back", names[0])] + [("shock", r) for r in ROLES]
    return out + ([("roll",)] if day == V else [])


def random_history(rng):
    """A history of three to seven steps, replayed on the model; shocks name only pinned roles."""
    model, steps = Model(), []
    for _ in range(rng.randint(3, 7)):
        choices = [op for op in operations(model.day) if op[0] != "shock" or op[1] in model.held]
        op = rng.choice(choices)
        steps.append(op)
        if op[0] == "cal":
            model.pin("USD", op[1])
            model.pin("S", op[1])
            model.calibrated = op[1]
        elif op[0] == "copy":
            model.pin(op[1], op[2])
        elif op[0] == "hand":
            model.pin("USD", "hand")
        elif op[0] == "back":
            model.pin("USD", op[1])
        elif op[0] == "shock":
            model.shock(op[1])
        else:
            model.roll()
    return tuple(steps), model


def replay(steps, book, cals):
    ctx = zz.MarketContext(V, recipes=book)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    ctx.add_rate(zz.ExchangeRate("GBP", "USD", 1.33))
    ctx.pin_discount("EUR", flat(V, 0.02))
    ctx.pin_discount("GBP", flat(V, 0.038))
    day = V
    for op in steps:
        if op[0] == "cal":
            ctx.pin_calibrated("USD", *cals[op[1]])
        elif op[0] == "copy":
            curve = cals[op[2]][0].discount()
            if op[1] == "S":
                ctx.pin_projection("USD-SOFR", curve)
            else:
                ctx.pin_discount(KEYS[op[1]], curve)
        elif op[0] == "hand":
            ctx.pin_discount("USD", flat(day, 0.035))
        elif op[0] == "back":
            ctx.pin_discount("USD", cals[op[1]][0].discount())
        elif op[0] == "shock":
            ctx = zz.Scenario("s").parallel(TARGETS[op[1]], 5.0).apply(ctx)
        else:
            ctx, day = ctx.roll_to(V1, "rigid"), V1
    return ctx


def npvs(ctx):
    return {name: (trade.npv(ctx)) for name, (trade, _) in TRADES.items()}


def labelled(frame):
    return sorted((axis, key, day, value) for axis, key, _, day, value in frame.pillars() if axis != "unknown")


def rows(ctx):
    """Each trade's risk rows by label and its par ladder."""
    out = {}
    for name, (forward, _) in FORWARDS.items():
        frame = forward.risk_in(ctx)
        out[name], out["ladder " + name] = labelled(frame), frame.measures([LADDER])["PAR_DV01_BUCKETED"] or []
    for name, (trade_book, _) in BOOKS.items():
        value = trade_book.value(ctx)
        out[name] = labelled(value.risk_frame())
        out["ladder " + name] = value.measures([LADDER])["PAR_DV01_BUCKETED"] or []
    return out


def close():
    book, cals = calibrations(False)
    ctx = zz.MarketContext(V1, recipes=book)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    ctx.add_rate(zz.ExchangeRate("GBP", "USD", 1.33))
    ctx.pin_discount("EUR", flat(V1, 0.02))
    ctx.pin_discount("GBP", flat(V1, 0.038))
    ctx.pin_calibrated("USD", *cals["C"])
    ctx.pin_discount(KEYS["E"], flat(V1, 0.0412))
    ctx.pin_discount(KEYS["G"], flat(V1, 0.0415))
    ctx.set_fixing("USD-SOFR", V, 0.041)
    return ctx


CLOSE = close()


def figures(ctx, day):
    out = {"npv": npvs(ctx)}
    base = out["npv"]
    for role, target in TARGETS.items():
        moved = npvs(zz.Scenario("m").parallel(target, 10.0).apply(ctx))
        out[role] = {name: moved[name] - base[name] for name in TRADES}
    out.update(rows(ctx))
    if day == V:
        for name, (trade_book, _) in BOOKS.items():
            report = trade_book.explain(ctx, CLOSE)
            out["explain " + name] = sorted((leg, value) for leg, _, _ in report.legs()
                                            for _, value in report.leg_by_trade(leg))
    return out


def same(got, want, what):
    assert got.keys() == want.keys(), what
    for name in want:
        g, w = got[name], want[name]
        if isinstance(w, dict):
            assert g.keys() == w.keys(), (what, name)
            g, w = list(g.values()), list(w.values())
        labels = [row[:-1] for row in w] if w and isinstance(w[0], tuple) else None
        if labels is not None:
            assert [row[:-1] for row in g] == labels, (what, name)
            g, w = [row[-1] for row in g], [row[-1] for row in w]
        assert g == pytest.approx(w, rel=1e-9, abs=1e-6), (what, name)


def groups(step, count=26000, seed=133):
    rng = random.Random(seed + step)
    out = {}
    for _ in range(count):
        steps, model = random_history(rng)
        if set(model.held) != set(ROLES):
            continue
        out.setdefault(model.holdings(), {})[steps] = model
    return out


@pytest.mark.parametrize("step", [False, True], ids=["plain", "meeting-step"])
def test_random_histories_holding_the_same_curves_read_alike(step):
    book, cals = calibrations(step)
    # Every holding more than one history reached, up to three of its histories compared with the first; the
    # histories that moved a curve are the ones that tell the rules apart, so a few must be among them.
    chosen = [g for g in groups(step).values() if len(g) > 1]
    moved = [g for g in chosen if any(op[0] in ("shock", "roll") for steps in g for op in steps)]
    assert len(chosen) > 300 and len(moved) > 100
    for group in chosen:
        histories = list(group.items())[:3]
        expected = None
        for steps, model in histories:
            ctx = replay(steps, book, cals)
            got = figures(ctx, model.day)
            # A shock of a role moves exactly the trades reading a role of its curve.
            for role in ROLES:
                curve = model.curve(role)
                for name, (_, reads) in TRADES.items():
                    assert (got[role][name] != 0.0) == bool(reads & curve), (steps, role, name)
            # Meeting rows name no key: only the curve the key holds as its calibration reports them.
            keyed = model.curve("USD") if model.held["USD"][0] == model.calibrated else set()
            for name, (_, reads) in TRADES.items():
                if any(row[0] == "meeting" for row in got[name]):
                    assert reads & keyed, (steps, name)
            # A forward reads one role of the USD curves: no label of its rows is taken twice.
            for name in FORWARDS:
                labels = [row[:3] for row in got[name]]
                assert len(labels) == len(set(labels)), (steps, name)
            if expected is None:
                expected = got
            else:
                same(got, expected, steps)
