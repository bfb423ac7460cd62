"""A text that is an index's fixing key, in any letter case, reads as that key before any name: what the library
writes (requests, reset ladders, resolved recipes, documents) reads back at its doors whatever is registered after
it, and an index named like another's key (an FX pair's included) never takes that key's prints. Registrations
are process-wide and cannot be undone, so each case runs in a process of its own."""
import json
import textwrap

import pytest

# Its prelude gives each child zz, D, V (2027-07-06), curve(rate, on) and run(case), which answers a refusal's text.
from test_index_keys import child

# Every built-in rate index keyed by its name; the term indices without a swap template of their own are checked
# at the fixing doors only.
OVERNIGHT = ["USD-SOFR", "GBP-SONIA", "EUR-ESTR", "USD-EFFR", "JPY-TONA", "CHF-SARON", "CAD-CORRA", "AUD-AONIA",
             "NZD-NZIONA", "ZAR-ZARONIA", "ILS-SHIR", "INR-MIBOR", "CNY-SHIFON", "NOK-NOWA", "SEK-SWESTR",
             "MXN-F-TIIE"]
TERM = ["JPY-TIBOR-6M", "CNY-SHIBOR-3M", "ZAR-JIBAR-3M", "AUD-BBSW-6M", "SAR-SAIBOR-3M", "SEK-STIBOR-3M",
        "CZK-PRIBOR-3M", "DKK-CIBOR-3M"]
UNTEMPLATED = ["CZK-PRIBOR-3M", "DKK-CIBOR-3M"]


def key_of(code):
    return code.split("-", 1)[1] if code in OVERNIGHT else code.split("-", 1)[1].rsplit("-", 1)[0]


EVERY_INDEX = f"""
OVERNIGHT, TERM, UNTEMPLATED = {OVERNIGHT!r}, {TERM!r}, {UNTEMPLATED!r}
def key_of(code):
    return code.split("-", 1)[1] if code in OVERNIGHT else code.split("-", 1)[1].rsplit("-", 1)[0]
def template(code):
    return code + ("-OIS" if code in OVERNIGHT else "-IRS")
def currency(code):
    return zz.index_convention(code).currency
def recipe(code):
    # Typed in lower case: filed, and written, as the key.
    r = zz.CurveRecipe(currency(code)).discount(template(code), ["2Y", "5Y"])
    name = key_of(code).lower()
    return r.self_discounting(name) if code in OVERNIGHT else r.projection(name, template(code), ["2Y", "5Y"])
def filed(code):
    rec = zz.CurveRecipes.with_defaults()
    rec.insert(currency(code), recipe(code))
    return rec
def trade(code):
    return zz.Trade("t", "C", D(2027, 5, 28), zz.SwapSide.PAYER, 1e7,
                    zz.Product(template(code), "2Y").with_effective_date(D(2027, 6, 2)).with_fixed_rate(0.04)
                    .with_collateral(currency(code)))
def market(code):
    m = zz.MarketContext(V)
    m.pin_discount(currency(code), curve(0.04, V))
    m.pin_projection(code, curve(0.045, V))
    return m
def request_and_value(code):
    # The request's keys fed back through set_fixing: the npv of a context holding only what it lists.
    b = zz.Book("b", currency(code))
    t = trade(code)
    b.add_trade(t)
    req = b.market_data_request(V, recipes=filed(code))
    m = market(code)
    for key, day in req.fixings:
        m.set_fixing(key, day, 0.043)
    return [len(req.quotes), sorted({{key for key, _ in req.fixings}}), len(req.fixings), t.npv(m)]
def ladder_and_bump(code):
    # A term trade's reset ladder names its key, which then reads, stores and bumps at the context's doors.
    m = market(code)
    cal = zz.index_convention(code).fixing_calendar
    d = D(2027, 5, 1)
    while d < V:
        if cal.is_business_day(d):
            m.set_fixing(code, d, 0.043)
        d += dt.timedelta(days=1)
    b = zz.Book("b", currency(code))
    b.add_trade(trade(code))
    key, day, _ = b.value(m).risk_frame().reset_ladder()[0]
    later = V + dt.timedelta(days=30)
    while not cal.is_business_day(later):
        later += dt.timedelta(days=1)
    m.set_fixing(key, day, m.fixing(key, day))
    return [key, m.bump_fixing(key, later, 0.0) == m.fixing(code, later)]
def spellings(code):
    # Prints stored under the key, the key in lower case and the code in lower case land under one index.
    m = zz.MarketContext(V)
    key = key_of(code)
    days = [D(2027, 6, 1), D(2027, 6, 2), D(2027, 6, 3)]
    for text, day in zip([key, key.lower(), code.lower()], days):
        m.set_fixing(text, day, 0.043)
    f = zz.Fixings()
    f.set(key.lower(), days[0], 0.042)
    return [[m.fixing(code, day) for day in days], f.get(code, days[0])]
def resolve_and_insert(rec, ccy):
    rec.insert(ccy, rec.resolve(ccy))
    return rec.resolve(ccy).projection_topology
def figures():
    out = {{"builtin": [run(lambda: resolve_and_insert(zz.CurveRecipes.with_defaults(), ccy)) for ccy in ("USD", "EUR")]}}
    for code in OVERNIGHT + TERM:
        row = {{"spellings": run(lambda: spellings(code))}}
        if code not in UNTEMPLATED:
            row["value"] = run(lambda: request_and_value(code))
            row["reinsert"] = run(lambda: resolve_and_insert(filed(code), currency(code)))
            if code in TERM:
                row["ladder"] = run(lambda: ladder_and_bump(code))
        out[code] = row
    return out
documents = {{code: filed(code).to_json() for code in OVERNIGHT + TERM if code not in UNTEMPLATED}}
"""


@pytest.mark.parametrize("registration", ["copy", "shadow"])
def test_what_the_library_writes_reads_back_after_a_copy_or_a_shadow_of_every_name_keyed_index(registration):
    """Registered for every index at once: a copy under another code carrying the built-in's name, or a shadow of
    the same kind under the built-in's code with another name. Requests fed back value as before, ladders' keys
    bump, resolved recipes file again, documents written before read back equal, and three spellings of a print
    land under the one index."""
    results = child(EVERY_INDEX + textwrap.dedent(f"""
        before = figures()
        for code in OVERNIGHT + TERM:
            c = zz.index_convention(code)
            if {registration!r} == "copy":
                zz.register_index("MY-" + code, c)
            else:
                zz.register_index(code, zz.IndexConvention(
                    c.currency, c.day_count, c.fixing_calendar, c.business_day_convention, c.is_overnight,
                    end_of_month=c.end_of_month, name="Another", tenor=c.tenor, fixing_lag=c.fixing_lag,
                    publication_lag=c.publication_lag), replace=True)
        after = figures()
        read_back = {{code: run(lambda: zz.CurveRecipes.from_json(d).to_json() == d) for code, d in documents.items()}}
        written = {{code: [e["recipe"]["projection"] for e in json.loads(d)["recipes"] if e["key"] == currency(code)]
                   for code, d in documents.items()}}
        print(json.dumps([before, after, read_back, written]))
    """))
    before, after, read_back, written = results
    assert after == before
    assert before["builtin"] == [[["SOFR", "telescoping"]], [["ESTR", "telescoping"], ["EUR-EURIBOR-3M", "own_forward"]]]
    for code in OVERNIGHT + TERM:
        key = key_of(code)
        row = before[code]
        assert row["spellings"] == [[0.043] * 3, 0.042], code
        if code in UNTEMPLATED:
            continue
        quotes, keys, prints, npv = row["value"]
        assert quotes == 2 and keys == [key] and prints > 0 and npv != 0.0, (code, row)
        assert [entry[0] for entry in row["reinsert"]] == [key], (code, row)
        if code in TERM:
            assert row["ladder"] == [key, True], (code, row)
        assert read_back[code] is True, code
        # The entry typed in lower case is written as its key.
        assert [list(p) for p in written[code]] == [[key]], (code, written[code])
    # Discount USD 4%, SOFR projected at 4.5%, every requested print 4.3%.
    assert before["USD-SOFR"]["value"][3] == pytest.approx(102602.61, abs=0.005)
    assert before["USD-SOFR"]["value"][:3] == [2, ["SOFR"], 22]


def test_a_document_and_a_request_of_an_entry_typed_by_another_spelling_outlive_a_copy():
    """Typed "sofr", filed and written as SOFR: the document written before a copy of SOFR reads back equal after
    it, and an unchanged book's request lists what it listed before."""
    results = child("""
        rec = zz.CurveRecipes.with_defaults()
        rec.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["2Y", "5Y"]).self_discounting("sofr"))
        d = rec.to_json()
        b = zz.Book("b", "USD")
        b.add_trade(zz.Trade("t", "C", D(2027, 5, 28), zz.SwapSide.PAYER, 1e7, zz.Product("USD-SOFR-OIS", "2Y")
                             .with_effective_date(D(2027, 6, 2)).with_fixed_rate(0.04).with_collateral("USD")))
        def request():
            req = b.market_data_request(V, recipes=rec)
            return [len(req.quotes), len(req.fixings)]
        rows = [request()]
        zz.register_index("MY-SOFR", zz.index_convention("USD-SOFR"))
        rows += [request(), run(lambda: zz.CurveRecipes.from_json(d).to_json() == d)]
        written = [e["recipe"]["projection"] for e in json.loads(d)["recipes"] if e["key"] == "USD"]
        print(json.dumps([rec.resolve("USD").projection_topology, written, rows]))
    """)
    resolved, written, rows = results
    assert resolved == [["SOFR", "telescoping"]]
    assert written == [{"SOFR": "discount"}]
    assert rows == [[2, 22], [2, 22], True]


def test_a_calibration_keys_its_curves_by_the_filed_key_after_a_shadow_of_another_kind():
    """An entry typed by its code, filed as EFFR, still answers forward("EFFR") once a term index shadows the code
    USD-EFFR; and a template on a shadowed index refuses naming that index, not as an unknown template."""
    results = child("""
        R = D(2026, 3, 16)
        rec = zz.CurveRecipes.with_defaults()
        rec.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["2Y", "5Y"]).self_discounting("USD-SOFR")
                   .self_discounting("USD-EFFR"))
        quotes = [("OIS", "USD-SOFR-OIS", "2Y", 0.040), ("OIS", "USD-SOFR-OIS", "5Y", 0.039)]
        def forwards():
            cal = zz.calibrate_curves("USD", R, quotes, recipes=rec)
            return [cal.forward(key) is not None for key in ("SOFR", "EFFR")]
        rows = [forwards()]
        libor = zz.index_convention("USD-LIBOR-3M")
        def term_under(code):
            zz.register_index(code, zz.IndexConvention(libor.currency, libor.day_count, libor.fixing_calendar,
                                                       libor.business_day_convention, False, name="Term",
                                                       tenor=libor.tenor, fixing_lag=2), replace=True)
        term_under("USD-EFFR")
        rows.append(forwards())
        term_under("USD-SOFR")
        refusal = run(lambda: zz.calibrate_curves("USD", R, [("OIS", "USD-SOFR-OIS", "2Y", 0.040)]))
        product = run(lambda: zz.Product("USD-SOFR-OIS", "2Y").with_fixed_rate(0.04).build_in(zz.MarketContext(R)))
        print(json.dumps([rows, refusal, product]))
    """)
    rows, refusal, product = results
    assert rows == [[True, True]] * 2
    assert refusal.startswith("refused: ") and "unknown template code" not in refusal, refusal
    assert "index code: USD-SOFR" in refusal and "index code: USD-SOFR" in product, (refusal, product)


def test_letter_case_never_chooses_the_index():
    """With a copy of SOFR and a same-kind shadow named otherwise, "SOFR" and "sofr" store under one index; after
    term shadows under USD-SOFR and US-CPI-U the keys in lower case still store under the built-ins' keys."""
    results = child("""
        sofr = zz.index_convention("USD-SOFR")
        libor = zz.index_convention("USD-LIBOR-3M")
        def stored(texts, key, day=D(2027, 7, 1), value=0.043):
            out = []
            for text in texts:
                m = zz.MarketContext(V)
                out += [run(lambda: m.set_fixing(text, day, value)), m.fixing(key, day)]
            return out
        zz.register_index("MY-SOFR", sofr)
        zz.register_index("USD-SOFR", zz.IndexConvention(sofr.currency, sofr.day_count, sofr.fixing_calendar,
                                                         sofr.business_day_convention, True, name="Another",
                                                         publication_lag=1), replace=True)
        rows = [stored(["SOFR", "sofr", "usd-sofr"], "SOFR"), stored(["sofr"], "MY-SOFR")]
        for code in ("USD-SOFR", "US-CPI-U"):
            zz.register_index(code, zz.IndexConvention(libor.currency, libor.day_count, libor.fixing_calendar,
                                                       libor.business_day_convention, False, name="Term",
                                                       tenor=libor.tenor, fixing_lag=2), replace=True)
        rows += [stored(["SOFR", "sofr"], "SOFR"), stored(["CPURNSA", "cpurnsa"], "CPURNSA", D(2027, 5, 1), 310.5)]
        print(json.dumps(rows))
    """)
    assert results == [[None, 0.043] * 3, [None, None], [None, 0.043] * 2, [None, 310.5] * 2]


def test_an_fx_key_in_any_case_is_the_pairs_and_no_index_named_so_takes_its_prints():
    """With indices named FX-EURGBP and FX-EURUSD registered, the pair's print still values the EUR/GBP put as
    without them, an FX key typed in lower case stores and reads as the pair's at the context and in Fixings, and a
    roll's prints of the pair stay the pair's."""
    results = child("""
        valued = D(2026, 3, 16)
        flat = lambda r: zz.DiscountCurve.from_zero_rates(valued, [(D(2026, 5, 1), r), (D(2036, 4, 1), r)])
        def put():
            c = zz.MarketContext(valued)
            c.pin_discount("GBP", flat(0.04))
            c.pin_discount(("EUR", "GBP"), flat(0.02))
            c.add_rate(zz.ExchangeRate("EUR", "GBP", 0.86))
            c.pin_fx_vols("EUR", "GBP", zz.FxDeltaVolSurface(
                valued, [(D(2026, 4, 30), zz.FxDeltaVolSmile([(0.5, 0.075)], "spot"))]))
            c.set_fixing("FX-EURGBP", D(2026, 3, 13), 0.85)
            return [zz.FxOption("EUR", "GBP", 1e7, False, D(2026, 3, 13), 0.90).npv(c),
                    c.fixing("MY-FX", D(2026, 3, 13))]
        rows = [put()]
        sofr = zz.index_convention("USD-SOFR")
        for code, name in (("MY-FX", "FX-EURGBP"), ("MY-FXU", "FX-EURUSD")):
            zz.register_index(code, zz.IndexConvention("GBP", sofr.day_count, sofr.fixing_calendar,
                              sofr.business_day_convention, True, name=name, publication_lag=1))
        rows.append(put())
        m = zz.MarketContext(valued)
        m.set_fixing("fx-eurusd", D(2026, 3, 13), 1.16)
        f = zz.Fixings()
        f.set("fx-eurusd", D(2026, 3, 13), 1.15)
        typed = [m.fixing("FX-EURUSD", D(2026, 3, 13)), m.fixing("Fx-EurUsd", D(2026, 3, 13)),
                 m.fixing("MY-FXU", D(2026, 3, 13)), f.get("FX-EURUSD", D(2026, 3, 13))]
        # A roll's EUR/USD prints go to the pair's series.
        m.pin_discount("USD", flat(0.04))
        m.pin_discount(("EUR", "USD"), flat(0.02))
        m.add_rate(zz.ExchangeRate("EUR", "USD", 1.16))
        rolled = m.roll_to(valued + dt.timedelta(days=7))
        days = [valued + dt.timedelta(days=k) for k in range(7)]
        rolls = [[rolled.fixing(text, d) for d in days] for text in ("FX-EURUSD", "MY-FXU")]
        print(json.dumps([rows, typed, rolls]))
    """)
    rows, typed, (pair, named) = results
    assert sum(p is not None for p in pair) >= 4 and named == [None] * 7
    assert rows[0] == [pytest.approx(400427.34, abs=0.005), None]
    assert rows[1] == rows[0]
    assert typed == [1.16, 1.16, None, 1.15]
