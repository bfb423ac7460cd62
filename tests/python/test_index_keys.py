"""A stored fixing key maps back to the one index whose key it is: registering a copy of a built-in convention, or
a user index under a built-in code, moves no print and changes no figure of the built-in's trades. Registrations
are process-wide and cannot be undone, so each case runs in a process of its own."""
import datetime as dt
import json
import math
import subprocess
import sys
import textwrap

import pytest

import zadezozad as zz

PRELUDE = """
import datetime as dt, json, math, zadezozad as zz
D = dt.date
V = D(2027, 7, 6)
def curve(r, on):
    return zz.DiscountCurve.from_discount_factors(
        on, [(on + dt.timedelta(days=int(365 * y)), math.exp(-r * y)) for y in (0.25, 1, 2, 5, 10)])
QUOTES = {"USD": [("OIS", "USD-SOFR-OIS", "2Y", 0.040), ("OIS", "USD-SOFR-OIS", "5Y", 0.039)],
          "EUR": [("OIS", "EUR-ESTR-OIS", "2Y", 0.030), ("OIS", "EUR-ESTR-OIS", "5Y", 0.029),
                  ("IRS", "EUR-EURIBOR-3M-IRS", "2Y", 0.032), ("IRS", "EUR-EURIBOR-3M-IRS", "5Y", 0.031)]}
def market(ccy, code, center, on=V, skip=None, calibrated=False):
    cal = zz.Calendar.center(center)
    m = zz.MarketContext(on)
    if calibrated:
        m.pin_calibrated(ccy, zz.calibrate_curves(ccy, on, QUOTES[ccy]))
    else:
        m.pin_discount(ccy, curve(0.04, on))
        m.pin_projection(code, curve(0.045, on))
    d = D(2027, 1, 1)
    while d < on:
        if cal.is_business_day(d) and d != skip:
            m.set_fixing(code, d, 0.043)
        d += dt.timedelta(days=1)
    return m
def figures(m, b, code, target, days=7):
    rolled = m.roll_to(V + dt.timedelta(days=days), "rigid")
    prints = [rolled.fixing(code, V + dt.timedelta(days=k)) for k in range(days)]
    report = b.explain(m, target)
    return {"prints": prints, "theta": b.value(m).theta(m, 1, "rigid"),
            "explain": sorted([name, amount] for name, _, amount in report.legs()),
            "read": m.fixing(code, D(2027, 7, 1))}
def run(case):
    try:
        return case()
    except zz.KorvaneError as refusal:
        return "refused: " + str(refusal)
"""


def child(body):
    script = PRELUDE + textwrap.dedent(body)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout.splitlines()[-1])


# Built-ins keyed by their name and by their code, overnight and term, each shadowed under its code in some spelling;
# USD and EUR also on a calibration with their built-in recipe.
# The hole is a day the trade reads that the built-in's store lacks: an overnight day, the swap's first term reset.
@pytest.mark.parametrize("code, ccy, center, template, copy, shadow, hole", [
    ("USD-SOFR", "USD", "USNY", "USD-SOFR-OIS", "MY-SOFR", "USD-SOFR", (2027, 6, 15)),
    ("EUR-ESTR", "EUR", "EUTA", "EUR-ESTR-OIS", "MY-ESTR", "Eur-Estr", (2027, 6, 15)),
    ("TRY-TLREF", "TRY", "TRIS", "TRY-TLREF-OIS", "MY-TLREF", "TRY-TLREF", (2027, 6, 15)),
    ("EUR-EURIBOR-3M", "EUR", "EUTA", "EUR-EURIBOR-3M-IRS", "MY-EURIBOR", "eur-euribor-3m", (2027, 5, 31)),
])
def test_a_copy_or_a_shadow_of_a_builtin_moves_no_print_and_no_figure(code, ccy, center, template, copy, shadow,
                                                                     hole):
    """Registered in turn: a copy of the built-in's convention (whose print on a day the built-in lacks is never
    read as the built-in's), a shadow under its code, a shadow of its own kind under another name, a shadow of
    another kind (refused in three spellings where the built-in keys its prints by its code), the copy again in
    another spelling. Every figure stays as without them, and a recipe document written first reads back."""
    results = child(f"""
        hole = D{hole!r}
        original = zz.index_convention({code!r})
        document = zz.CurveRecipes.with_defaults().to_json()
        copied = []
        def trade():
            return zz.Trade("t", "C", D(2027, 5, 28), zz.SwapSide.PAYER, 1e7,
                            zz.Product({template!r}, "2Y").with_effective_date(D(2027, 6, 2)).with_fixed_rate(0.04)
                            .with_collateral({ccy!r}))
        def holed():
            m = market({ccy!r}, {code!r}, {center!r}, skip=hole)
            m.allow_projected_past_resets()
            for text in copied:
                m.set_fixing(text, hole, 0.05)
            return m
        def all_figures(m, t):
            b = zz.Book("b", {ccy!r})
            b.add_trade(t)
            target = market({ccy!r}, {code!r}, {center!r}, V + dt.timedelta(days=1))
            single = market({ccy!r}, {code!r}, {center!r})
            single.set_single_curve(True)
            out = {{"npv": t.npv(m), "single_curve_theta": b.value(single).theta(single, 1, "rigid"),
                    "holed_npv": t.npv(holed()), **figures(m, b, {code!r}, target),
                    "recipes_read_back": zz.CurveRecipes.from_json(document).to_json() == document}}
            if {ccy!r} in QUOTES:
                on_calibration = market({ccy!r}, {code!r}, {center!r}, calibrated=True)
                out["calibrated"] = {{"npv": t.npv(on_calibration), **figures(
                    on_calibration, b, {code!r},
                    market({ccy!r}, {code!r}, {center!r}, V + dt.timedelta(days=1), calibrated=True))}}
            return out
        def convention(like, is_overnight, name):
            same = is_overnight == like.is_overnight
            return zz.IndexConvention(like.currency, like.day_count, like.fixing_calendar,
                                      like.business_day_convention, is_overnight, end_of_month=like.end_of_month,
                                      name=name, tenor=like.tenor if same else None if is_overnight else zz.Tenor("3M"),
                                      fixing_lag=like.fixing_lag if same else 2,
                                      publication_lag=like.publication_lag if same else 1)
        held, held_trade = market({ccy!r}, {code!r}, {center!r}), trade()
        def both():
            return [run(lambda: all_figures(held, held_trade)),
                    run(lambda: all_figures(market({ccy!r}, {code!r}, {center!r}), trade()))]
        rows = [run(lambda: all_figures(held, held_trade))]
        zz.register_index({copy!r}, original)
        copied.append({copy!r})
        rows += both()
        zz.register_index({shadow!r}, original, replace=True)
        rows += both()
        zz.register_index({shadow!r}, convention(original, original.is_overnight, "Another"), replace=True)
        rows += both()
        refusals = []
        if {code!r} not in ("USD-SOFR", "EUR-ESTR"):
            other = convention(original, not original.is_overnight, "OtherKind")
            for text in ({code!r}, {code.lower()!r}, " " + {code.title()!r} + " "):
                refusals.append(run(lambda: zz.register_index(text, other, replace=True)))
            rows += both()
        zz.register_index({copy.lower()!r}, original, replace=True)
        rows += both()
        copy_read = [holed().fixing(text, hole) for text in ({copy!r}, {copy.lower()!r}, {copy.title()!r})]
        print(json.dumps([rows, refusals, copy_read]))
    """)
    rows, refusals, copy_read = results
    before = rows[0]
    assert isinstance(before, dict), before
    assert before["read"] == 0.043
    assert sum(p is not None for p in before["prints"]) >= 4
    assert before["theta"] != 0.0 and before["explain"]
    assert before["recipes_read_back"] is True
    assert ("calibrated" in before) == (ccy != "TRY")
    for after in rows[1:]:
        assert after == before
    if code == "USD-SOFR":
        assert before["theta"] == pytest.approx(11.275631875148974, rel=1e-12)
    texts = [code, code.lower(), f" {code.title()} "]
    assert refusals == ([] if code in ("USD-SOFR", "EUR-ESTR") else [
        f'refused: index code "{text}" keys the fixings of the built-in '
        f'{"overnight" if code == "TRY-TLREF" else "term"} index {code}, which an index of another kind cannot take '
        f'over; register the index under another code' for text in texts])
    assert copy_read == [0.05] * 3


def test_keys_the_library_wrote_read_the_same_after_a_copy_of_their_index():
    """A tenor basis leg on ESTR keeps its index's key through its helper, and a bundle telescoping SOFR pins on a
    context whose recipe places no SOFR: both as before copies of the two conventions are registered, and SOFR
    typed at a door still means SOFR."""
    results = child("""
        R = D(2026, 3, 16)
        def basis():
            tenors = ["1Y", "2Y", "5Y", "10Y"]
            recipe = (zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", tenors).self_discounting("EUR-EURIBOR-3M")
                      .projection("EUR-ESTR", "EUR-ESTR-EURIBOR-BASIS", ["1Y", "5Y", "10Y"]))
            book = zz.CurveRecipes.with_defaults()
            book.insert("EUR", recipe)
            rows = ([("OIS", "EUR-ESTR-OIS", t, 0.021 + 0.001 * k) for k, t in enumerate(tenors)]
                    + [("TenorBasis", "EUR-ESTR-EURIBOR-BASIS", t, 0.001) for t in ("1Y", "5Y", "10Y")])
            return [[str(d), f] for d, f in zz.calibrate_curves("EUR", R, rows, recipes=book).forward("EUR-ESTR").pillars()]
        def unplaced():
            own = zz.CurveRecipes.with_defaults()
            own.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["2Y", "5Y"]).self_discounting("USD-SOFR"))
            bare = zz.CurveRecipes.with_defaults()
            bare.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["2Y", "5Y"]))
            bundle = zz.calibrate_curves("USD", R, [("OIS", "USD-SOFR-OIS", "2Y", 0.040), ("OIS", "USD-SOFR-OIS", "5Y", 0.039)],
                                         recipes=own)
            m = zz.MarketContext(R, recipes=bare)
            m.pin_calibrated("USD", bundle)
            t = zz.Product("USD-SOFR-OIS", "3Y").with_fixed_rate(0.04).with_notional(1e7).build_in(m)
            return [repr(m), t.npv(m)]
        rows = [[run(basis), run(unplaced)]]
        zz.register_index("MY-ESTR", zz.index_convention("EUR-ESTR"))
        zz.register_index("MY-SOFR", zz.index_convention("USD-SOFR"))
        rows.append([run(basis), run(unplaced)])
        # SOFR typed at a door is SOFR's key, before the name the copy carries.
        m = zz.MarketContext(R)
        typed = [run(lambda: zz.CurveRecipes.with_defaults().insert(
                     "USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["2Y"]).self_discounting("SOFR"))),
                 run(lambda: m.set_fixing("SOFR", R, 0.04)), m.fixing("USD-SOFR", R), m.fixing("MY-SOFR", R)]
        print(json.dumps([rows, typed]))
    """)
    rows, typed = results
    assert isinstance(rows[0][0], list) and isinstance(rows[0][1], list), rows[0]
    assert rows[1] == rows[0]
    assert typed == [None, None, 0.04, None]


def test_an_fx_pairs_fixing_key_is_refused_as_an_index_code():
    results = child("""
        m = zz.MarketContext(D(2026, 3, 16))
        m.set_fixing("FX-EURUSD", D(2026, 3, 13), 1.16)
        refusals = [run(lambda: zz.register_index(text, zz.index_convention("USD-SOFR"), replace=True))
                    for text in ("FX-EURUSD", "fx-eurusd", " Fx-UsdTry ")]
        m.set_fixing("FX-EURUSD", D(2026, 3, 12), 1.17)
        print(json.dumps([refusals, [m.fixing("fx-eurusd".upper(), D(2026, 3, d)) for d in (12, 13)]]))
    """)
    refusals, prints = results
    assert refusals == [f'refused: index code "{text}" is the key of the {pair} FX fixings; register the index '
                        f'under another code'
                        for text, pair in (("FX-EURUSD", "EUR/USD"), ("fx-eurusd", "EUR/USD"),
                                           (" Fx-UsdTry ", "USD/TRY"))]
    assert prints == [1.17, 1.16]


def test_user_indices_sharing_a_name_keep_their_rolls_through_a_replacement():
    """ABC and ABC-T1 carry one name; registering ABC again leaves its prints and theta where they were."""
    results = child("""
        sofr = zz.index_convention("USD-SOFR")
        def conv(lag):
            return zz.IndexConvention(sofr.currency, sofr.day_count, sofr.fixing_calendar,
                                      sofr.business_day_convention, True, name="ABC", publication_lag=lag)
        zz.register_index("ABC", conv(0))
        zz.register_index("ABC-T1", conv(1))
        def all_figures():
            m = market("USD", "ABC", "USNY")
            t = zz.Trade("t", "C", D(2027, 5, 28), zz.SwapSide.PAYER, 1e7,
                         zz.OisTemplate("ABC-OIS", "ABC", "USNY", "ACT/360", "1Y", spot_lag=2).swap("2Y", fixed_rate=0.04)
                         .with_effective_date(D(2027, 6, 2)).with_collateral("USD"))
            b = zz.Book("b", "USD")
            b.add_trade(t)
            return figures(m, b, "ABC", market("USD", "ABC", "USNY", V + dt.timedelta(days=1)))
        rows = [run(all_figures)]
        zz.register_index("ABC", conv(0), replace=True)
        rows.append(run(all_figures))
        zz.register_index("ABC-T1", conv(1), replace=True)
        rows.append(run(all_figures))
        print(json.dumps(rows))
    """)
    before = results[0]
    assert isinstance(before, dict), before
    assert sum(p is not None for p in before["prints"]) == 5
    assert before["theta"] == pytest.approx(11.279345, abs=5e-7)
    assert results[1:] == [before, before]


def test_a_floating_rate_note_keeps_its_index_key_when_a_copy_shares_the_name():
    results = child("""
        def note():
            return run(lambda: [str(d) for d in zz.FloatingRateBond.from_static(
                zz.FloatingBondStatic("F", "ZAR-JIBAR-3M", 0.01, 100.0, D(2027, 9, 15), D(2030, 9, 15))).schedule])
        rows = [note()]
        zz.register_index("MY-JIBAR", zz.index_convention("ZAR-JIBAR-3M"))
        rows.append(note())
        print(json.dumps(rows))
    """)
    assert isinstance(results[0], list) and results[1] == results[0]


@pytest.mark.parametrize("code, stored_as, day", [
    ("USD-SOFR", ["USD-SOFR", "SOFR", "usd-sofr"], (2027, 7, 1)),
    ("EUR-EURIBOR-6M", ["EUR-EURIBOR-6M", "eur-euribor-6m"], (2027, 7, 1)),
    ("TRY-TLREF", ["TRY-TLREF", "try-tlref"], (2027, 7, 1)),
])
def test_prints_stored_before_a_shadow_read_after_it(code, stored_as, day):
    results = child(f"""
        m = zz.MarketContext(V)
        m.set_fixing({code!r}, D{day!r}, 0.043)
        read = lambda: [m.fixing(text, D{day!r}) for text in {stored_as!r}]
        rows = [read()]
        zz.register_index({code.lower()!r}, zz.index_convention({code!r}), replace=True)
        rows.append(read())
        print(json.dumps(rows))
    """)
    assert results == [[0.043] * len(stored_as)] * 2


# What the funding curve projects besides SOFR, with SOFR's own projection on it ("own") or split off to a curve of
# its own ("split"); "before" pins EFFR ahead of the calibration.
TRS_CURVES = [
    ("own", ()), ("own", ("USD-EFFR",)), ("own", ("before:USD-EFFR",)),
    ("split", ()), ("split", ("USD-EFFR",)), ("split", ("USD-EFFR", "USD-LIBOR-3M")),
]


def test_a_trs_funds_on_its_recipes_index_whatever_else_its_curve_projects():
    """The TRS funds on SOFR, its funding recipe's overnight index, whichever other indices its funding curve
    projects, before and after a copy of SOFR's convention is registered; the request lists SOFR's print, and a
    market holding only the prints the request lists gives the same value."""
    results = child(f"""
        V0, V1 = D(2026, 5, 21), D(2026, 5, 22)
        rec = zz.CurveRecipes.with_defaults()
        rec.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1Y", "2Y", "5Y"]).self_discounting("USD-SOFR"))
        usd, jac = zz.calibrate_curves("USD", V1, [("OIS", "USD-SOFR-OIS", t, r)
                                                   for t, r in (("1Y", 0.041), ("2Y", 0.040), ("5Y", 0.039))],
                                       recipes=rec, jacobian=True)
        UST = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15),
                            D(2034, 11, 15), calc_type=1, settlement_days=1)
        trs = zz.Book("t", "USD")
        trs.book(zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425").with_notional(1e8)
                 .with_funding_spread(0.0).with_initial_price(100.0).with_effective_date(V0),
                 id="T", counterparty="C", trade_date=V0)
        master = zz.Securities()
        master.insert("UST425", UST)
        def ctx(sofr, others, prints):
            c = zz.MarketContext(V1, recipes=rec)
            c.insert_security("UST425", UST)
            c.pin_repo("UST425", usd.discount())
            # Typed by code: a copy of SOFR's convention makes the name "SOFR" shared.
            for key, day in prints:
                c.set_fixing({{"SOFR": "USD-SOFR", "EFFR": "USD-EFFR"}}[key], D.fromisoformat(day),
                             {{"SOFR": 0.0431, "EFFR": 0.0533}}[key])
            for code in others:
                if code.startswith("before:"):
                    c.pin_projection(code[len("before:"):], usd.discount())
            c.pin_calibrated("USD", usd, jac)
            if sofr == "split":
                c.pin_projection("USD-SOFR", zz.DiscountCurve.from_zero_rates(V1, [(D(2036, 5, 22), 0.045)]))
            for code in others:
                if not code.startswith("before:"):
                    c.pin_projection(code, usd.discount())
            return c
        def values():
            asked = [[key, str(day)] for key, day in trs.market_data_request(V1, recipes=rec, securities=master).fixings]
            every = [["SOFR", str(V0)], ["EFFR", str(V0)]]
            return [asked] + [[run(lambda: trs.npv(ctx(sofr, others, prints))) for prints in (every, asked)]
                              for sofr, others in {TRS_CURVES!r}]
        rows = [values()]
        zz.register_index("MY-SOFR", zz.index_convention("USD-SOFR"))
        rows.append(values())
        print(json.dumps(rows))
    """)
    asked = results[0][0]
    assert asked == [["SOFR", "2026-05-21"]]
    # The period under way grows on the funding curve whichever curve projects SOFR, so every case gives one value.
    assert results[0][1][0] == pytest.approx(-2548890.12, abs=0.005)
    for rows in results:
        assert rows[1:] == [[results[0][1][0]] * 2] * len(TRS_CURVES)


def test_a_trs_whose_funding_recipe_names_no_overnight_index_refuses_naming_the_way_out():
    D = dt.date
    V0, V1 = D(2026, 5, 21), D(2026, 5, 22)
    bare = zz.CurveRecipes.with_defaults()
    bare.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1Y", "2Y", "5Y"]))
    usd = zz.calibrate_curves("USD", V1, [("OIS", "USD-SOFR-OIS", t, r)
                                          for t, r in (("1Y", 0.041), ("2Y", 0.040), ("5Y", 0.039))], recipes=bare)
    bond = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15),
                         D(2034, 11, 15), calc_type=1, settlement_days=1)
    trs = zz.Book("t", "USD")
    trs.book(zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425").with_notional(1e8)
             .with_funding_spread(0.0).with_initial_price(100.0).with_effective_date(V0),
             id="T", counterparty="C", trade_date=V0)
    c = zz.MarketContext(V1, recipes=bare)
    c.insert_security("UST425", bond)
    c.pin_repo("UST425", usd.discount())
    c.pin_discount("USD", usd.discount())
    with pytest.raises(zz.KorvaneError) as refusal:
        trs.npv(c)
    assert str(refusal.value).endswith(
        "the funding leg names no index and the recipe of its funding collateral cash(USD) names no overnight index, "
        "so no stored fixing gives the rate of a period under way; call allow_projected_past_resets() to project it "
        "off the curve")
    c.allow_projected_past_resets()
    assert math.isfinite(trs.npv(c))
