"""What a user sees without reading the source: typed stubs for every public name, objects that
print as what they are, refusals that say which code was meant, and error texts of bounded size."""

import ast
import datetime as dt
import os
from pathlib import Path

import pytest

import zadezozad as zz

REF = dt.date(2026, 3, 16)
PACKAGE = Path(zz.__file__).parent
STUBS = [PACKAGE / "__init__.pyi", PACKAGE / "_core.pyi"]


# ------------------------------------------------------------------------------------ stubs

@pytest.fixture(scope="module")
def stubs():
    if not all(path.exists() for path in STUBS):
        if "asan" in os.environ.get("LD_PRELOAD", ""):
            pytest.skip("a sanitizer build generates no stubs")
        pytest.fail(f"no stubs beside the extension in {PACKAGE}")
    assert (PACKAGE / "py.typed").exists()
    return {path.name: ast.parse(path.read_text()) for path in STUBS}


def functions(node, owner=""):
    for child in ast.iter_child_nodes(node):
        if isinstance(child, ast.FunctionDef):
            yield f"{owner}{child.name}", child, owner
        elif isinstance(child, ast.ClassDef):
            yield from functions(child, f"{owner}{child.name}.")


def test_every_public_name_is_defined_in_a_stub(stubs):
    defined = set()
    for tree in stubs.values():
        for node in tree.body:
            if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
                defined.add(node.name)
            elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
                defined.add(node.target.id)
    assert [name for name in zz.__all__ if name not in defined] == []


def test_every_stubbed_callable_has_typed_parameters_and_return(stubs):
    untyped = []
    for tree in stubs.values():
        for name, fn, owner in functions(tree):
            args = fn.args.posonlyargs + fn.args.args + fn.args.kwonlyargs
            if owner and args and args[0].arg in ("self", "cls"):
                args = args[1:]
            extras = [a for a in (fn.args.vararg, fn.args.kwarg) if a is not None]
            missing = [a.arg for a in args + extras if a.annotation is None]
            if not missing and fn.returns is not None:
                continue
            # A class that Python code cannot construct keeps nanobind's bare
            # (*args, **kwargs): calling it is refused, so no type would help.
            if fn.name == "__init__" and missing == ["args", "kwargs"]:
                with pytest.raises(TypeError, match="No constructor defined"):
                    getattr(zz, owner.rstrip("."))()
                continue
            untyped.append((name, missing, fn.returns is None))
    assert untyped == []


def test_stubs_speak_in_python_types_and_keep_the_docstrings(stubs):
    text = "".join(path.read_text() for path in STUBS)
    assert "def valuation_date(self) -> datetime.date" in text
    assert "def discount(self, date: datetime.date) -> float" in text
    assert "ACT_360: DayCountFraction" in text
    assert "def tape() -> AbstractContextManager[None]" in text
    assert "Without `settlement`, the bond settles on its issue date" in text
    assert "the deltas are forward deltas" in text


def stub_class(stubs, name):
    return next(node for node in stubs["__init__.pyi"].body if isinstance(node, ast.ClassDef) and node.name == name)


def test_the_typed_template_namespace_lists_every_registry_template_as_its_class(stubs):
    groups = {}
    for node in stub_class(stubs, "_Templates").body:
        if isinstance(node, ast.AnnAssign):
            methods = stub_class(stubs, node.annotation.id).body
            groups[node.target.id] = {f.name: ast.unparse(f.returns) for f in methods if isinstance(f, ast.FunctionDef)}
    listed = {}
    for group, name, code in zz.template_codes():
        listed.setdefault(group, {})[name] = type(getattr(getattr(zz.templates, group), name)()).__name__
    assert {g: {n: t.split("[")[0] for n, t in entries.items()} for g, entries in groups.items()} == listed


def test_a_measure_report_is_typed_under_every_name_a_measure_reports(stubs):
    keys = {node.target.id for node in stub_class(stubs, "_MeasureReport").body if isinstance(node, ast.AnnAssign)}
    members = ("name", "scaling", "is_scaled_1bp", "is_currency_convertible")
    makers = [getattr(zz.Measure, name) for name in dir(zz.Measure) if not name.startswith("_") and name not in members]
    reported = {(maker(0.99) if maker is zz.Measure.parametric_var else maker()).name for maker in makers}
    assert reported <= keys


# ------------------------------------------------------------------------------------ reprs

@pytest.fixture(scope="module")
def market():
    curve = zz.DiscountCurve.from_zero_rates(REF, [(dt.date(2027, 3, 16), 0.04), (dt.date(2036, 3, 17), 0.042)])
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", curve)
    ctx.pin_projection("USD-SOFR", curve)
    ctx.pin_credit("ACME", zz.FlatHazardCurve(REF, 0.02))
    template = zz.template_by_code("USD-SOFR-OIS")
    product = template.swap("5Y", notional=1e8, fixed_rate=0.0375)
    book = zz.Book("rates", "USD")
    book.book(product, id="T1", counterparty="BANK-A", trade_date=REF)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    return dict(ctx=ctx, curve=curve, template=template, product=product, book=book, portfolio=portfolio)


SMALL_RECIPES = zz.CurveRecipes.from_json(
    '{"recipes": [{"key": "USD", "recipe": {"currency": "USD", "discount": ['
    '{"kind": "OIS", "curve_id": "USD-SOFR-OIS", "locator": "1Y"}, '
    '{"kind": "OIS", "curve_id": "USD-SOFR-OIS", "locator": "2Y"}], "projection": {"USD-SOFR": "discount"}}}]}')

REPRS = [
    ("ctx", "MarketContext(2026-03-16; discount: USD; projection: 1; credit: ACME)"),
    ("curve", "DiscountCurve(2026-03-16, 2 pillars, loglinear, to 2036-03-17)"),
    ("template", "OisTemplate('USD-SOFR-OIS', SOFR, fixed Annual ACT/360)"),
    ("product", "Product('USD-SOFR-OIS', 5Y, payer, notional 100000000, fixed 0.0375)"),
    ("swap", "OvernightIndexedSwap(SOFR, payer, notional 100000000 USD, fixed 0.0375, 2026-03-18 to 2031-03-18)"),
    ("book", "Book('rates', USD, 1 trade)"),
    ("portfolio", "Portfolio(1 book, 1 trade)"),
    ("result", "ValuationResult(2026-03-16, npv "),
    ("frame", "RiskFrame(2026-03-16, npv "),
    ("calendar", "Calendar(USNY+GBLO)"),
    ("hazard", "FlatHazardCurve(2026-03-16, hazard 0.02)"),
    ("forward", "FxForward(EUR/USD, 1000000 EUR against -1100000 USD, value 2026-09-16)"),
    ("fx_swap", "FxSwap(EUR/USD, near 2026-03-18 at 1.08, far 2026-09-18 at 1.09)"),
    ("fx_option", "FxOption(EUR/USD call, notional 1000000 EUR, strike 25d, expiry 2026-09-16)"),
    ("isda", "IsdaSurvivalCurve(2026-03-16, 2 pillars, flat hazard, to 2030-12-20)"),
    ("calibrated", "CalibratedCurves(discount, SOFR; 2026-03-16, 2 pillars, loglinear, to 2028-03-"),
    ("cds", "Cds(ACME, buys protection, notional 10000000 USD, spread 0.01, 2026-03-17 to 2030-12-20)"),
    ("convention", "RateConvention(ACT/360, Compounded, 6M)"),
    ("flat", "FlatForwardCurve(2026-03-16, rate 0.03, ACT/365.FIXED, Continuous)"),
    ("fx_rate", "ExchangeRate('EUR', 'USD', 1.085)"),
    ("swaption_vols", "SwaptionVolSurface(Normal, expiries [1, 5], tenors [1, 10])"),
    ("smile", "FxDeltaVolSmile(forward, [(0.25, 0.11), (0.5, 0.1), (0.75, 0.105)])"),
    ("smiles", "FxDeltaVolSurface(2026-03-16, expiries [2026-09-16, 2027-03-16], forward)"),
    ("securities", 'Securities { fixed: ["US1"], floating: [] }'),
    ("cds_quote", "CdsRateHelper(spread 0.0098, 2026-03-16 to 2030-12-20)"),
    ("cds_upfront", "CdsRateHelper(upfront 0.02 at coupon 0.01, 2026-03-16 to 2030-12-20)"),
    ("fx_swap_quote", "FxSwapHelper(EUR/USD, to 2026-06-18, outright 1.1)"),
    ("bond", 'FixedRateBond(isin=Some("US91282CJJ18"), coupon=0.045, maturity=2033-11-15)'),
    ("xccy", "CrossCurrencySwap(pay USD 1100000 SOFR, receive EUR 1000000 ESTR, 2026-03-18 to 2028-03-20)"),
    ("jacobian", "CalibrationJacobian(1 pillar x 1 quote)"),
    ("cube", 'ScenarioCube(7 scenarios: "s0", "s1", "s2", "s3", "s4", \u2026)'),
    ("bond_template", 'BondTemplate("BOND-UST", settlement_days=1)'),
    ("basis_template", 'TenorBasisTemplate("EUR-EURIBOR-6M-3M-BASIS", EUR-EURIBOR-6M against EUR-EURIBOR-3M)'),
    ("fx_swap_template", 'FxSwapTemplate("EUR-USD-FXSWAP", foreign=EUR, collateral=USD)'),
    ("price_index", 'PriceIndex("CPURNSA", currency="USD", observation_lag_months=3, interpolation=Interpolated)'),
    ("inflation_curve", "InflationCurve(2026-03-16, 2 nodes 2026-01-01 to 2036-01-01, LogLinear, seasonal)"),
    ("one_node_curve", "InflationCurve(2026-03-16, 1 node on 2026-01-01, Linear)"),
    ("fixings", 'Fixings({"ESTR": 1, "SOFR": 2})'),
    ("no_fixings", "Fixings({})"),
    ("request", "MarketDataRequest(quotes=2, fixings=0, fx=0, strips=0)"),
]


SMILE = zz.FxDeltaVolSmile([(0.25, 0.11), (0.5, 0.1), (0.75, 0.105)])
XCCY_DATES = [dt.date(2026, 3, 18), dt.date(2027, 3, 18), dt.date(2028, 3, 20)]
ONE_PILLAR = zz.CurveRecipes.from_json(
    '{"recipes": [{"key": "USD", "recipe": {"currency": "USD", "discount": ['
    '{"kind": "OIS", "curve_id": "USD-SOFR-OIS", "locator": "1Y"}], "projection": {"USD-SOFR": "discount"}}}]}')


def securities_with(isin):
    master = zz.Securities()
    master.insert(isin, zz.BondStatic(isin, "USD", 0.05, "Fixed", "ACT/360", "6M", 100.0, REF, dt.date(2030, 1, 2)))
    return master


def fixings_of(rows):
    # Every spelling of one index is one series, printed by its key.
    store = zz.Fixings()
    for index, day, value in rows:
        store.set(index, dt.date(2026, 3, day), value)
    return store


def everyday(name, m):
    made = {
        "swap": lambda: m["product"].build_in(m["ctx"]),
        "result": lambda: m["book"].value(m["ctx"]),
        "frame": lambda: m["book"].risk(m["ctx"]),
        "calendar": lambda: zz.Calendar.center("USNY,GBLO"),
        "hazard": lambda: zz.FlatHazardCurve(REF, 0.02),
        "forward": lambda: zz.FxForward("EUR", "USD", 1e6, 1.1, dt.date(2026, 9, 16)),
        "fx_swap": lambda: zz.FxSwap("EUR", "USD", 1e6, 1.08, 1.09, REF, "6M"),
        "fx_option": lambda: zz.FxOption("EUR", "USD", 1e6, True, dt.date(2026, 9, 16), "25d"),
        "isda": lambda: zz.calibrate_survival_curve(
            REF, [zz.CdsRateHelper.spread(REF, t, 0.01) for t in ("1Y", "5Y")], m["curve"], 0.4),
        "calibrated": lambda: zz.calibrate_curves("USD", REF, [("OIS", "USD-SOFR-OIS", t, 0.04) for t in ("1Y", "2Y")],
                                                  recipes=SMALL_RECIPES),
        "cds": lambda: zz.Cds.standard_isda(REF, "ACME", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01),
        "convention": lambda: zz.RateConvention("ACT/360", "Compounded", "6M"),
        "flat": lambda: zz.FlatForwardCurve(REF, 0.03, ("ACT/365.FIXED", "Continuous")),
        "fx_rate": lambda: zz.ExchangeRate("EUR", "USD", 1.085),
        "swaption_vols": lambda: zz.SwaptionVolSurface([1, 5], [1, 10], [[0.009, 0.008], [0.0085, 0.0078]], "normal"),
        "smile": lambda: SMILE,
        "smiles": lambda: zz.FxDeltaVolSurface(REF, [(dt.date(2026, 9, 16), SMILE), (dt.date(2027, 3, 16), SMILE)]),
        "securities": lambda: securities_with("US1"),
        "cds_quote": lambda: zz.CdsRateHelper.spread(REF, "5Y", 0.0098),
        "cds_upfront": lambda: zz.CdsRateHelper.upfront(REF, "5Y", 0.02, 0.01),
        "fx_swap_quote": lambda: zz.FxSwapHelper("EUR-USD-FXSWAP", REF, "3M", 1.1),
        "bond": lambda: zz.FixedRateBond.from_static(zz.BondStatic(
            "US91282CJJ18", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2023, 11, 15),
            dt.date(2033, 11, 15))),
        "xccy": lambda: zz.CrossCurrencySwap(XCCY_DATES, XCCY_DATES, 1.1e6, 1e6, "USD", "EUR", 0.9, "ACT/360",
                                             "ACT/360", pay_index="USD-SOFR", recv_index="EUR-ESTR"),
        "jacobian": lambda: zz.calibrate_curves("USD", REF, [("OIS", "USD-SOFR-OIS", "1Y", 0.04)],
                                                recipes=ONE_PILLAR, jacobian=True)[1],
        "cube": lambda: zz.run_scenarios([zz.Scenario(f"s{k}") for k in range(7)], m["portfolio"], m["ctx"]),
        "bond_template": lambda: zz.templates.bond.ust(),
        "basis_template": lambda: zz.template_by_code("EUR-EURIBOR-6M-3M-BASIS"),
        "fx_swap_template": lambda: zz.template_by_code("EUR-USD-FXSWAP"),
        "price_index": lambda: zz.PriceIndex.from_code("US-CPI-U"),
        "inflation_curve": lambda: zz.InflationCurve(REF, [(dt.date(2026, 1, 1), 300.0), (dt.date(2036, 1, 1), 380.0)],
                                                     seasonality=[1.0] * 12, interp="loglinear"),
        "one_node_curve": lambda: zz.InflationCurve(REF, [(dt.date(2026, 1, 1), 300.0)]),
        "fixings": lambda: fixings_of([("USD-SOFR", 13, 0.04), ("EUR-ESTR", 13, 0.02), ("SOFR", 12, 0.04)]),
        "no_fixings": lambda: zz.Fixings(),
        "request": lambda: zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1Y", "2Y"]).market_data_request(REF),
    }
    return made[name]() if name in made else m[name]


@pytest.mark.parametrize("name, expected", REPRS, ids=[r[0] for r in REPRS])
def test_everyday_objects_print_as_what_they_are(market, name, expected):
    shown = repr(everyday(name, market))
    assert shown.startswith(expected), shown
    assert "object at 0x" not in shown and "\n" not in shown


# ------------------------------------------------------------------------------------ refusals that say how to fix

MISSPELT = [
    (lambda: zz.year_fraction("ACT/365F", REF, dt.date(2027, 3, 16)),
     "unknown day-count code: ACT/365F; did you mean 'ACT/365.FIXED'?"),
    (lambda: zz.year_fraction("ACT/361", REF, dt.date(2027, 3, 16)),
     "unknown day-count code: ACT/361; did you mean 'ACT/360'?"),
    (lambda: zz.template_by_code("USD-SOFR-OSI"), "unknown template code: USD-SOFR-OSI; did you mean 'USD-SOFR-OIS'?"),
    (lambda: zz.index_convention("USD-SOFRR"), "did you mean 'USD-SOFR'?"),
    (lambda: zz.Calendar.center("TARGT"), "unknown business center: TARGT; did you mean 'TARGET'?"),
    (lambda: zz.DiscountCurve.from_zero_rates(REF, [(dt.date(2027, 3, 16), 0.04)], "logliner"),
     "unknown interpolator: logliner; did you mean 'loglinear'?"),
    (lambda: zz.Calendar.center("USNY").advance(REF, "1D", "MODFOLLOWNG"),
     "unknown convention code: MODFOLLOWNG; did you mean 'MODFOLLOWING'?"),
    (lambda: zz.template_by_code("USD-SOFR-OIS").swap("5Y", side="pay"),
     "unknown payer/receiver code: pay; expected one of: payer, receiver"),
    (lambda: zz.Calendar.center("USNYC"), "unknown business center: USNYC; did you mean 'USNY'?"),
    (lambda: zz.Calendar.center("TARGE"), "unknown business center: TARGE; did you mean 'TARGET'?"),
    (lambda: zz.BondStatic("US1", "USD", 0.05, "Fixed", "ACT/365F", "6M", 100.0, REF, dt.date(2030, 1, 2)),
     "unknown day count \"ACT/365F\"; did you mean 'ACT/365.FIXED'?"),
    (lambda: zz.Scenario("s").parallel("USD-SOFR", 25.0).apply(zz.MarketContext(REF)),
     "scenario targets an unpinned curve: CollateralSpec { cashflow_ccy: \"USD-SOFR\", collateral_ccy: \"USD-SOFR\" "
     "}; did you mean 'projection:USD-SOFR'?"),
]


@pytest.mark.parametrize("call, text", MISSPELT, ids=[t.split(":")[0] for _, t in MISSPELT])
def test_misspelt_codes_name_what_was_meant(call, text):
    with pytest.raises(zz.KorvaneError) as refused:
        call()
    assert text in str(refused.value)


def test_a_code_near_nothing_gets_no_guess():
    with pytest.raises(zz.KorvaneError, match=r"^unknown day-count code: XYZZY$"):
        zz.year_fraction("XYZZY", REF, dt.date(2027, 3, 16))


def test_a_missing_cross_currency_curve_names_the_call_that_pins_it(market):
    option = zz.FxOption("EUR", "USD", 1e6, True, dt.date(2026, 9, 16), 1.1)
    with pytest.raises(zz.KorvaneError) as refused:
        option.npv(market["ctx"])
    assert "pin_discount((\"EUR\", \"USD\"), \u2026) or an FX-implied curve" in str(refused.value) or \
        "pin_discount(\"EUR\", \u2026)" in str(refused.value)


# ------------------------------------------------------------------------------------ bounded error texts

def test_a_long_error_text_is_cut_to_its_head_and_tail():
    code = "X" * 1_000_000 + "END"
    with pytest.raises(zz.KorvaneError) as refused:
        zz.template_by_code(code)
    text = str(refused.value)
    assert len(text) < 700
    assert text.startswith("unknown template code: XXXX")
    assert f"\u2026 ({len('unknown template code: ') + len(code)} characters)" in text
    assert text.endswith("XXEND")


def test_huge_numbers_in_errors_print_short():
    with pytest.raises(zz.KorvaneError, match=r"strike -1e\+308 must be"):
        zz.FxOption("EUR", "USD", 1e6, True, dt.date(2026, 9, 16), -1e308)
