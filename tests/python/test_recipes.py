"""Curve recipes: the authoring language, the recipe book and its document."""

import datetime as dt
import json
import re

import pytest

import zadezozad as zz

SOFR = "USD-SOFR-OIS"
FED = "USD-SOFR-MeetingOIS"
AS_OF = dt.date(2026, 1, 2)


def _gbp():
    return zz.CurveRecipe("GBP").discount("GBP-SONIA-OIS", ["1Y", "2Y"])


# ---- authoring ---------------------------------------------------------------

def test_authoring_returns_new_recipes_and_reads_back_pillars():
    r = zz.CurveRecipe("usd")
    r2 = r.discount(SOFR, ["1Y", "2Y"]).discount(SOFR, "18M")
    assert r.currency == "usd" and r.discount_pillars == []
    assert [(p.kind, p.curve_id, p.locator) for p in r2.discount_pillars] == [
        ("OIS", SOFR, "1Y"), ("OIS", SOFR, "2Y"), ("OIS", SOFR, "18M")]
    fut = r.discount("USD-SOFR-3M-FUT", ["DEC27", dt.date(2030, 1, 15)])
    assert [p.locator for p in fut.discount_pillars] == ["2027-12-15", "2030-01-15"]
    assert fut.discount_pillars[0].kind == "RateFuture"
    assert zz.CurveRecipe("X").discount_strip(SOFR, ["12M"]).discount_pillars[0].locator == "12M"
    # Futures join a projection named by any text of their index's fixing key.
    for index, code in [("SOFR", "USD-SOFR-3M-FUT"), ("USD-SOFR", "USD-SOFR-3M-FUT"),
                        ("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-FUT")]:
        assert r.projection(index, code, "DEC27").projection_pillars(index)[0].kind == "RateFuture"


def test_meeting_and_turn_windows():
    r = zz.CurveRecipe("USD").discount(FED, [1, 2], as_of=AS_OF)
    rows = r.discount_pillars
    assert [(p.kind, p.locator, p.window_end) for p in rows] == [
        ("MeetingOis", "2026-01-28", "2026-03-18"), ("MeetingOis", "2026-03-18", "2026-04-29")]
    dated = zz.CurveRecipe("USD").discount(FED, dt.date(2026, 3, 18))
    assert dated.discount_pillars[0].window_end == "2026-04-29"
    window = zz.CurveRecipe("USD").discount(FED, [(dt.date(2025, 1, 2), "2025-02-03")])
    assert window.discount_pillars[0].locator == "2025-01-02"
    turns = r.turns("year_end", "2Y", as_of=dt.date(2025, 6, 30))
    assert [(p.kind, p.curve_id, p.locator, p.window_end) for p in turns.discount_pillars[2:]] == [
        ("Turn", FED, "2025-12-31", "2026-01-01"), ("Turn", FED, "2026-12-31", "2027-01-01")]
    explicit = r.turns([(dt.date(2026, 6, 30), dt.date(2026, 7, 1))])
    assert explicit.discount_pillars[-1].window_end == "2026-07-01"


@pytest.mark.parametrize("call, message", [
    (lambda r: r.discount(SOFR, "DEC27"), "is not a futures template"),
    (lambda r: r.discount("USD-SOFR-3M-FUT", "JAN27"), "unrecognised IMM code: JAN27 (futures template USD-SOFR-3M-FUT)"),
    (lambda r: r.discount(SOFR, "2X"), "invalid period: 2X"),
    (lambda r: r.discount(SOFR, [5]), "a pillar locator must be a tenor string"),
    (lambda r: r.discount("EUR-EURIBOR-3M-ZCS", "2Y"), "is not a curve-pillar family"),
    (lambda r: r.discount(3, "2Y"), "curve must be a template code string"),
    (lambda r: r.discount(FED, [1]), "ordinal meeting locators resolve from a valuation date"),
    (lambda r: r.discount(FED, [0], as_of=AS_OF), "meeting ordinals are 1-based"),
    (lambda r: r.discount(FED, [2**64 - 1], as_of=AS_OF),
     "meeting ordinal 18446744073709551615 exhausts FED's seeded schedule (8 upcoming meetings after 2026-01-02)"),
    (lambda r: r.discount(FED, dt.date(2026, 3, 19)), "2026-03-19 is not a seeded FED meeting date"),
    (lambda r: r.discount(FED, dt.date(2026, 12, 9)), "meeting 2026-12-09 is the last seeded FED meeting"),
    (lambda r: r.discount(FED, [(dt.date(2026, 2, 1), dt.date(2026, 1, 1))]),
     "degenerate meeting window [2026-02-01, 2026-01-01]: end must be after start"),
    (lambda r: r.discount(FED, "2Y"), 'meeting pillar locator "2Y" is not an ISO meeting date'),
    (lambda r: r.turns("YearEnd", "2Y", as_of=AS_OF), "declare meeting pillars first"),
    (lambda r: r.discount(FED, [1], as_of=AS_OF).turns("yearly", "2Y", as_of=AS_OF),
     'unknown turn period "yearly"; expected one of: YearEnd, QuarterEnd (or pass explicit (start, end) window pairs)'),
    (lambda r: r.discount(FED, [1], as_of=AS_OF).turns("YearEnd", "2Y"), "a named turn spec needs as_of="),
    (lambda r: r.discount(FED, [1], as_of=AS_OF).turns("YearEnd", as_of=AS_OF), "a named turn spec needs through="),
    (lambda r: r.discount(FED, [1], as_of=AS_OF).turns([(AS_OF,)]), "explicit turn windows must be (start, end) pairs"),
    (lambda r: r.discount(FED, [1], as_of=AS_OF).turns([(AS_OF, AS_OF)]), "degenerate turn window"),
    (lambda r: r.projection("EURIBOR", "USD-SOFR-3M-FUT", "DEC27"),
     'futures template USD-SOFR-3M-FUT underlies index "SOFR", not the declared projection index "EURIBOR"'),
    (lambda r: r.projection("EUR-EURIBOR-6M", "EUR-EURIBOR-3M-FUT", "DEC27"),
     'underlies index "EURIBOR", not the declared projection index "EUR-EURIBOR-6M"'),
    (lambda r: r.projection("USD-SOFR", FED, "2Y"), "meeting pillars are discount-side only"),
    (lambda r: r.fixed_float_xccy_discount(SOFR, ["1Y"]), "needs a cross-currency swap template, and USD-SOFR-OIS"),
    (lambda r: r.triangulated_discount("USD"), 'triangulated_discount(via="USD") degenerates'),
    (lambda r: r.self_discounting("USD-SOFR").triangulated_discount("EUR"), "a triangulated recipe is projection-free"),
])
def test_authoring_refusals_leave_the_recipe_alone(call, message):
    r = zz.CurveRecipe("USD")
    with pytest.raises(zz.KorvaneError) as err:
        call(r)
    assert message in str(err.value)
    assert r.discount_pillars == [] and r.projection_indices == []


def test_projection_sources_and_discount_shapes():
    r = zz.CurveRecipe("USD").projection("X", SOFR, [])
    assert r.projection_pillars("X") is None
    tele = zz.CurveRecipe("USD").self_discounting("X").projection("X", SOFR, "2Y")
    assert tele.telescopes("X") and tele.projection_pillars("X") == []
    own = zz.CurveRecipe("USD").projection("X", SOFR, "2Y")
    assert own.projection_pillars("X")[0].index == "X" and not own.telescopes("X")
    assert own.self_discounting("X").projection_pillars("X") == []
    both = own.self_discounting("USD-SOFR").projection("EUR-ESTR", "EUR-ESTR-OIS", "1Y")
    assert both.projection_indices == ["EUR-ESTR", "USD-SOFR", "X"]
    assert both.projection_topology == [("EUR-ESTR", "own_forward"), ("USD-SOFR", "telescoping"), ("X", "own_forward")]
    fx = zz.CurveRecipe("TRY").discount(SOFR, "1Y").fx_implied_discount("USDTRY", ["1M", "3M"])
    assert fx.is_fx_implied and [p.kind for p in fx.discount_pillars] == ["FxForward"] * 2
    assert not zz.CurveRecipe("TRY").is_fx_implied
    tri = zz.CurveRecipe("EUR").discount(SOFR, "1Y").triangulated_discount("USD")
    assert tri.is_triangulated and tri.triangulated_via == "USD" and tri.discount_pillars == []
    with pytest.raises(TypeError):
        zz.CurveRecipe("X").discount_strip(SOFR, "2Y")


def test_recipe_pillar_rows_compare_and_hash_by_value():
    a = zz.curve_recipe("USD").discount_pillars[0]
    b = zz.CurveRecipes.with_defaults().resolve("USD").discount_pillars[0]
    assert a == b and hash(a) == hash(b) and len({a, b}) == 1
    assert (a == "OIS") is False and (a != "OIS") is True
    with pytest.raises(TypeError):
        a < a  # noqa: B015
    own = zz.CurveRecipe("USD").projection("USD-SOFR", SOFR, "2Y")
    row = own.projection_pillars("USD-SOFR")[0]
    disc = zz.CurveRecipe("USD").discount(SOFR, "2Y").discount_pillars[0]
    assert row != disc and repr(row).endswith(', index="USD-SOFR")')
    assert repr(disc) == 'RecipePillar(kind="OIS", curve_id="USD-SOFR-OIS", locator="2Y", whole_strip=False)'
    with pytest.raises(TypeError):
        zz.RecipePillar()


# ---- the book ----------------------------------------------------------------

def test_book_resolves_user_recipes_over_builtin_ones():
    book = zz.CurveRecipes.with_defaults()
    for key in ["USD", "EUR", ("USD", "EUR"), ("TRY", "USD")]:
        assert book.resolve(key).currency == (key if isinstance(key, str) else key[0])
    for key, shown in [("GBP", "cash(GBP)"), (("GBP", "USD"), "GBP-in-USD"), ("usd", "cash(usd)")]:
        with pytest.raises(zz.KorvaneError, match=re.escape(f"no curve recipe registered for {shown}") + "$"):
            book.resolve(key)
    with pytest.raises(zz.KorvaneError, match="collateral key must be a currency str"):
        book.resolve(["EUR", "USD"])
    book.insert("GBP", _gbp())
    book.insert("GBP", zz.CurveRecipe("GBP"))
    assert book.resolve("GBP").discount_pillars == []
    with pytest.raises(TypeError):
        zz.CurveRecipes()
    with pytest.raises(TypeError):
        book.set_auto_triangulate(1)
    with pytest.raises(AttributeError):
        book.auto_triangulate = True


@pytest.mark.parametrize("key, recipe, message", [
    (("EUR", "USD"), zz.CurveRecipe("EUR").self_discounting("B").self_discounting("A"),
     'cross-collateral recipe EUR-in-USD must be projection-free, but declares projection index "A"'),
    (("EUR", "USD"), zz.CurveRecipe("EUR").discount(FED, [(dt.date(2026, 1, 1), dt.date(2026, 2, 1))]),
     'must carry no step pillars, but declares a "MeetingOis" pillar'),
    ("EUR", zz.CurveRecipe("EUR").triangulated_discount("USD"), "but cash(EUR) is an own-currency key"),
    (("EUR", "USD"), zz.CurveRecipe("EUR").triangulated_discount("USD"), 'declares via="USD", which degenerates'),
    (("GBP", "EUR"), zz.CurveRecipe("GBP").triangulated_discount("USD"),
     "needs source key GBP-in-USD, which this book does not resolve"),
    ("EUR", zz.CurveRecipe("EUR").self_discounting("EURIBOR"), "EUR-EURIBOR-3M"),
])
def test_book_refuses_inconsistent_recipes(key, recipe, message):
    book = zz.CurveRecipes.with_defaults()
    before = book.to_json()
    with pytest.raises(zz.KorvaneError) as err:
        book.insert(key, recipe)
    assert message in str(err.value)
    assert book.to_json() == before


def test_closing_hubs_and_derivable_keys():
    book = zz.CurveRecipes.with_defaults()
    assert book.derivable_keys() == [] and book.closing_hubs("USD") == [] and book.closing_hubs(("EUR", "USD")) == []
    book.insert("GBP", _gbp())
    book.insert(("GBP", "EUR"), zz.CurveRecipe("GBP").discount(SOFR, "1Y"))
    assert book.derivable_keys() == [(("GBP", "USD"), ["EUR"]), (("USD", "GBP"), ["EUR"])]
    assert book.closing_hubs(("GBP", "USD")) == ["EUR"]


def test_builtin_recipe_functions():
    assert zz.recipe_currencies() == ["USD", "EUR"]
    assert zz.curve_recipe(("USD", "EUR")).currency == "USD"
    assert zz.curve_recipe("GBP") is None
    with pytest.raises(zz.KorvaneError, match="collateral key must be"):
        zz.curve_recipe(3)


def test_context_takes_a_copy_of_the_book():
    book = zz.CurveRecipes.with_defaults()
    ctx = zz.MarketContext(AS_OF, recipes=book)
    ctx.set_recipes(book)
    book.insert("GBP", _gbp())
    with pytest.raises(TypeError, match="recipes"):
        zz.MarketContext(AS_OF, recipes=3)
    with pytest.raises(TypeError, match="recipes"):
        ctx.set_recipes(None)


# ---- the document --------------------------------------------------------------

def _rich_book():
    book = zz.CurveRecipes.with_defaults(auto_triangulate=True)
    gbp = (_gbp().discount_strip("GBP-SONIA-OIS", ["3Y", "12M"]).discount(FED, [1], as_of=AS_OF)
           .projection("GBP-SONIA", "GBP-SONIA-OIS", [dt.date(2027, 1, 4), "5Y"]).self_discounting("SONIA-X"))
    book.insert("GBP", gbp)
    book.insert(("GBP", "USD"), zz.CurveRecipe("GBP").discount("GBP-SONIA-OIS", "1Y"))
    book.insert(("EUR", "USD"), zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", "1Y"))
    book.insert(("GBP", "EUR"), zz.CurveRecipe("GBP").triangulated_discount("USD"))
    return book


def test_document_round_trips_byte_identical():
    book = _rich_book()
    text = book.to_json()
    assert zz.CurveRecipes.from_json(text).to_json() == text
    assert zz.CurveRecipes.from_dict(book.to_dict()).to_json() == text
    again = zz.CurveRecipes.from_dict(json.loads(text))
    for entry in book.to_dict()["recipes"]:
        key = entry["key"]
        assert again.to_dict(key) == book.to_dict(key)
    assert text.endswith("}") and text.splitlines()[-1] == "}"
    doc = book.to_dict()
    assert [e["key"] for e in doc["recipes"]] == ["EUR", ("EUR", "USD"), ("GBP", "EUR"), "GBP", ("GBP", "USD"),
                                                  ("TRY", "USD"), ("USD", "EUR"), "USD"]
    assert list(doc) == ["recipes", "auto_triangulate"]
    gbp = book.to_dict("GBP")
    assert list(gbp) == ["currency", "discount", "projection"]
    assert gbp["discount"][-1]["window_end"] == "2026-03-18"
    assert gbp["projection"]["SONIA-X"] == "discount"
    assert book.to_dict(("GBP", "EUR"))["triangulated"] == "USD"
    plain = zz.CurveRecipes.with_defaults()
    assert "auto_triangulate" not in plain.to_json()
    with pytest.raises(zz.KorvaneError, match="no curve recipe registered for GBP-in-USD"):
        plain.to_dict(("GBP", "USD"))


def _doc(**recipe):
    base = {"currency": "GBP", "discount": [], "projection": {}}
    base.update(recipe)
    return {"recipes": [{"key": "GBP", "recipe": base}]}


def _pillar(locator="2Y", **extra):
    return {"kind": "OIS", "curve_id": "GBP-SONIA-OIS", "locator": locator, **extra}


@pytest.mark.parametrize("doc, message", [
    (_doc(triangulated="USD", discount=[_pillar()]), "recipe GBP: `triangulated` is exclusive with discount pillars"),
    (_doc(discount=[_pillar("2030-01-02", whole_strip=True)]),
     'whole-strip discount pillar must be tenor-located, got date locator "2030-01-02"'),
    (_doc(discount=[_pillar("3M", window_end="2030-01-02")]),
     'windowed pillar OIS GBP-SONIA-OIS must have a date locator (its window start), got tenor "3M"'),
    (_doc(discount=[_pillar("2030-01-02", window_end="soon")]),
     'windowed pillar OIS GBP-SONIA-OIS: window_end "soon" is not an ISO date'),
    (_doc(discount=[_pillar("2X")]), "invalid period: 2X"),
    (_doc(projection={"GBP-SONIA": "Discount"}), 'projection GBP-SONIA: unknown source keyword "Discount" (expected "discount")'),
    (_doc(projection={"EURIBOR": "discount"}), "EUR-EURIBOR-6M"),
    (_doc(note="x"), "unknown field `note`, expected one of `currency`, `discount`, `projection`, `triangulated`"),
    (_doc(discount=[_pillar(extra=1)]), "unknown field `extra`, expected one of `kind`, `curve_id`, `locator`"),
    ({"recipes": [], "x": 1}, "unknown field `x`, expected `recipes` or `auto_triangulate`"),
    ({"recipes": [{"key": "GBP", "y": 1, "recipe": {}}]}, "unknown field `y`, expected `key` or `recipe`"),
    ({"recipes": [{"key": 5, "recipe": {}}]}, "data did not match any variant of untagged enum KeyDto"),
    (_doc(projection={"X": {"pillars": [{"kind": "OIS"}]}}), "data did not match any variant of untagged enum ProjSourceDto"),
    ({"recipes": [{"recipe": _doc()["recipes"][0]["recipe"]}]}, "missing field `key`"),
    (_doc(discount=[{"kind": "OIS"}]), "missing field `curve_id`"),
    # Python values only: sets have no order, "false" would read as true.
    ((_doc(discount={_pillar()["locator"]}),), "unexpected type"),
    ((_doc(discount=[_pillar(whole_strip="false")]),), "unexpected type"),
    (([],), "unexpected type"),
    (({"recipes": set()},), "unexpected type"),
])
def test_import_refusals(doc, message):
    doc, python_only = (doc[0], True) if isinstance(doc, tuple) else (doc, False)
    with pytest.raises(zz.KorvaneError) as err:
        zz.CurveRecipes.from_dict(doc)
    assert message in str(err.value)
    if not python_only:
        with pytest.raises(zz.KorvaneError) as json_err:
            zz.CurveRecipes.from_json(json.dumps(doc))
        assert message in str(json_err.value)


@pytest.mark.parametrize("text, message", [
    ("[]", "invalid length 0, expected struct BookDto with 2 elements at line 1 column 2"),
    ("5", "invalid type: integer `5`, expected struct BookDto at line 1 column 1"),
    ('{"recipes": [], "auto_triangulate": 1}', "invalid type: integer `1`, expected a boolean"),
    ('{"recipes": [], "recipes": []}', "duplicate field `recipes` at line 1"),
    ('{"recipes": [{"key": "GBP", "recipe": {"currency": "GBP", "discount": [], "projection": '
     '{"A": "discount", "A": {"pillars": []}}}}]}', "duplicate field `A`"),
    ('{"recipes": [}', "at line 1 column"),
    ('{"recipes": []} x', "trailing characters at line 1 column"),
    ('{"recipes":\n' + "[" * 127 + "]" * 127 + "}", "recursion limit exceeded at line 2 column 127"),
])
def test_json_structure_errors_carry_positions(text, message):
    with pytest.raises(zz.KorvaneError) as err:
        zz.CurveRecipes.from_json(text)
    assert message in str(err.value)


def test_import_orders_triangulated_entries_last_and_accepts_loose_forms():
    tri = {"key": ["GBP", "EUR"], "recipe": {"currency": "GBP", "discount": [], "projection": {}, "triangulated": "USD"}}
    plain = {"key": ("GBP", "USD"), "recipe": {"currency": "GBP", "discount": [_pillar()], "projection": {}}}
    plain_eur = {"key": ["EUR", "USD"], "recipe": {"currency": "EUR", "discount": [], "projection": {}}}
    book = zz.CurveRecipes.from_dict({"recipes": [tri, plain, plain_eur]})
    assert book.resolve(("GBP", "EUR")).triangulated_via == "USD"
    switched = zz.CurveRecipes.from_dict({"recipes": [], "auto_triangulate": 1})
    assert switched.auto_triangulate
    assert not zz.CurveRecipes.from_json("[[]]").auto_triangulate
    windowed = zz.CurveRecipes.from_dict(_doc(
        discount=[_pillar("2030-01-02", window_end="2030-02-01", whole_strip=True), _pillar("2Y", whole_strip=True)],
        projection={"GBP-SONIA": {"pillars": [], "note": 1}}))
    rows = windowed.resolve("GBP").discount_pillars
    assert [(r.whole_strip, r.window_end) for r in rows] == [(False, "2030-02-01"), (True, None)]
    assert windowed.resolve("GBP").projection_indices == []
    positional = zz.CurveRecipes.from_json('[[["GBP", ["GBP", [["OIS", "GBP-SONIA-OIS", "2Y"]], {}]]], true]')
    assert positional.auto_triangulate and positional.resolve("GBP").discount_pillars[0].locator == "2Y"


def test_chained_triangulation_refused_on_import():
    doc = {"recipes": [
        {"key": ["GBP", "USD"], "recipe": {"currency": "GBP", "discount": [_pillar()], "projection": {}}},
        {"key": ["EUR", "USD"], "recipe": {"currency": "EUR", "discount": [], "projection": {}, "triangulated": "JPY"}},
        {"key": ["GBP", "EUR"], "recipe": {"currency": "GBP", "discount": [], "projection": {}, "triangulated": "USD"}},
    ]}
    with pytest.raises(zz.KorvaneError, match="triangulated recipe EUR-in-USD needs source key"):
        zz.CurveRecipes.from_dict(doc)
    doc["recipes"][1]["recipe"] = {"currency": "EUR", "discount": [], "projection": {}, "triangulated": "GBP"}
    doc["recipes"].insert(0, {"key": ["EUR", "GBP"], "recipe": {"currency": "EUR", "discount": [], "projection": {}}})
    doc["recipes"].insert(0, {"key": ["USD", "GBP"], "recipe": {"currency": "USD", "discount": [], "projection": {}}})
    with pytest.raises(zz.KorvaneError, match="which is itself triangulated"):
        zz.CurveRecipes.from_dict(doc)


def test_python_reader_bounds_depth_and_self_reference():
    deep = []
    for _ in range(200):
        deep = [deep]
    with pytest.raises(zz.KorvaneError, match="recursion limit exceeded"):
        zz.CurveRecipes.from_dict({"recipes": deep})
    loop = []
    loop.append(loop)
    with pytest.raises(zz.KorvaneError, match="recursion limit exceeded"):
        zz.CurveRecipes.from_dict({"recipes": loop})


# ---- market-data requests -----------------------------------------------------------

def test_recipe_market_data_requests():
    vd = dt.date(2026, 3, 16)
    own = zz.CurveRecipe("USD").discount(SOFR, ["2Y", "5Y"]).self_discounting("USD-SOFR").discount_strip(SOFR, ["7Y", "10Y"])
    request = own.market_data_request(vd)
    assert request.quotes == [("USD", "USD", "OIS", SOFR, "2Y", False), ("USD", "USD", "OIS", SOFR, "5Y", False),
                              ("USD", "USD", "OIS", SOFR, "7Y", True), ("USD", "USD", "OIS", SOFR, "10Y", True)]
    assert request.strips == [("OIS", SOFR)] and request.fx == [] and request.fixings == []
    fx = zz.CurveRecipe("TRY").fx_implied_discount("USDTRY", ["1M"]).projection("TRY-X", SOFR, "1Y")
    rows = fx.market_data_request(vd).quotes
    assert [r[:3] for r in rows] == [("USD", "USD", "OIS")] * 2 + [("TRY", "TRY", "FxForward"), ("TRY", "TRY", "OIS")]
    assert fx.market_data_request(vd).fx == [("USD", "TRY")]
    assert fx.market_data_request(vd).currencies == ["USD", "TRY"]
    empty = zz.CurveRecipe("EUR").triangulated_discount("USD").market_data_request(vd)
    assert (empty.quotes, empty.fx, empty.strips, empty.fixings, empty.currencies) == ([], [], [], [], [])
    direct = zz.curve_recipe(("TRY", "USD")).market_data_request(vd)
    assert direct.fx == [("TRY", "USD")] and direct.quotes[0][:2] == ("USD", "USD") and direct.quotes[-1][:2] == ("TRY", "USD")
    for recipe, recipes, message in [
        (zz.CurveRecipe("USD"), None, "USD recipe cannot derive its own request: empty discount — nothing to build"),
        (zz.CurveRecipe("USD").discount(SOFR, "1Y").discount("USD-EUR-FXSWAP", "1Y"), None, "partial FX/bootstrapped mix"),
        (zz.CurveRecipe("GBP").fixed_float_xccy_discount("TRY-USD-CCS", ["1Y"]), None,
         "FixedFloatXccy pillar TRY-USD-CCS legs (TRY/USD) do not include the recipe currency GBP"),
        (zz.CurveRecipe("TRY").fx_implied_discount("GBPTRY", ["1M"]), None, "no curve recipe registered for cash(GBP)"),
    ]:
        with pytest.raises(zz.KorvaneError) as err:
            recipe.market_data_request(vd, recipes)
        assert message in str(err.value)
    with pytest.raises(TypeError):
        own.market_data_request("2026-03-16")
    with pytest.raises(TypeError):
        zz.MarketDataRequest()
