"""Index conventions: resolving registry codes and registering user indices."""

import json
import subprocess
import sys
import textwrap
import threading

import pytest

import zadezozad as z
from zadezozad import (
    BusinessDayConvention,
    Calendar,
    DayCountFraction,
    IndexConvention,
    KorvaneError,
    Tenor,
    index_convention,
    register_index,
)


def usny():
    return Calendar.center("USNY")


def overnight(**kwargs):
    args = dict(
        currency="USD",
        day_count=DayCountFraction.ACT_360,
        fixing_calendar=usny(),
        business_day_convention=BusinessDayConvention.MODIFIED_FOLLOWING,
        is_overnight=True,
    )
    args.update(kwargs)
    return IndexConvention(**args)


def term(**kwargs):
    kwargs.setdefault("tenor", Tenor("3M"))
    return overnight(is_overnight=False, **kwargs)


@pytest.mark.parametrize(
    "code, overnight_, currency, day_count, tenor, fixing_lag, publication_lag, eom",
    [
        ("USD-SOFR", True, "USD", DayCountFraction.ACT_360, None, 0, 1, False),
        ("gbp-sonia", True, "GBP", DayCountFraction.ACT_365_FIXED, None, 0, 1, False),
        ("ZAR-ZARONIA", True, "ZAR", DayCountFraction.ACT_365_FIXED, None, 0, 1, False),
        ("CHF-SARON", True, "CHF", DayCountFraction.ACT_360, None, 0, 0, False),
        ("EUR-EURIBOR-1M", False, "EUR", DayCountFraction.ACT_360, "1M", 2, 0, True),
        ("TRY-TLREF-6M", False, "TRY", DayCountFraction.ACT_ACT_ICMA, "6M", 0, 0, False),
        ("cnh-hibor-3m", False, "CNH", DayCountFraction.ACT_360, "3M", 2, 0, False),
    ],
)
def test_builtin_codes_resolve(code, overnight_, currency, day_count, tenor, fixing_lag,
                               publication_lag, eom):
    c = index_convention(code)
    assert c.is_overnight is overnight_
    assert c.currency == currency
    assert c.day_count == day_count
    assert (c.tenor is None) if tenor is None else (c.tenor == Tenor(tenor))
    assert c.fixing_lag == fixing_lag
    assert c.publication_lag == publication_lag
    assert c.end_of_month is eom
    assert c.business_day_convention == BusinessDayConvention.MODIFIED_FOLLOWING
    assert isinstance(c.fixing_calendar, Calendar)


def test_joint_fixing_calendar_of_cnh_hibor():
    cal = index_convention("CNH-HIBOR-3M").fixing_calendar
    hk = Calendar.center("HKHK")
    cn = Calendar.center("CNSH.IB")
    from datetime import date, timedelta

    d = date(2024, 1, 1)
    for _ in range(366):
        assert cal.is_business_day(d) == (hk.is_business_day(d) and cn.is_business_day(d))
        d += timedelta(days=1)


def test_lags_belong_to_their_kind_and_repr():
    assert overnight(fixing_lag=2, publication_lag=1).fixing_lag == 0
    assert overnight(fixing_lag=2, publication_lag=1).publication_lag == 1
    assert term(publication_lag=1, fixing_lag=2).publication_lag == 0
    assert term(publication_lag=1, fixing_lag=2).fixing_lag == 2
    assert repr(overnight(currency="usd")) == "IndexConvention(currency='usd', kind='overnight')"
    assert repr(term()) == "IndexConvention(currency='USD', kind='ibor')"
    assert not hasattr(term(), "name")


@pytest.mark.parametrize(
    "kwargs, text",
    [
        (dict(tenor=Tenor("3M")), "an overnight (RFR) index has no tenor; pass tenor=None"),
        (dict(is_overnight=False), "a term (IBOR) index requires a tenor"),
    ],
)
def test_tenor_must_match_the_kind(kwargs, text):
    with pytest.raises(KorvaneError) as info:
        overnight(**kwargs)
    assert str(info.value) == text


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(day_count="ACT/360"),
        dict(business_day_convention="MODFOLLOWING"),
        dict(fixing_calendar="USNY"),
        dict(tenor="3M", is_overnight=False),
        # A Tenor whose __init__ never ran holds no period.
        dict(tenor=Tenor.__new__(Tenor), is_overnight=False),
        dict(is_overnight=1),
        dict(end_of_month=None),
        dict(name=None),
        dict(fixing_lag=None),
        dict(publication_lag=1.0),
        dict(currency=None),
    ],
)
def test_wrong_argument_types_are_type_errors(kwargs):
    with pytest.raises(TypeError):
        overnight(**kwargs)


@pytest.mark.parametrize(
    "kwargs, named",
    [
        (dict(name=None, day_count="ACT/360"), "day_count"),
        (dict(currency=None, day_count="ACT/360"), "currency"),
        (dict(publication_lag=None, end_of_month=None), "end_of_month"),
        (dict(tenor="3M", name=1), "name"),
    ],
)
def test_the_first_bad_argument_in_signature_order_is_reported(kwargs, named):
    with pytest.raises(TypeError, match=f"'{named}'"):
        overnight(**kwargs)


@pytest.mark.parametrize("argument, lag, message", [
    ("publication_lag", -1, "argument 'publication_lag': -1 is outside the allowed range 0 to 65535"),
    ("publication_lag", 65536, "argument 'publication_lag': 65536 is outside the allowed range 0 to 65535"),
    ("fixing_lag", 2**70, "argument 'fixing_lag': integer outside the allowed range 0 to 65535"),
    ("fixing_lag", -2**70, "argument 'fixing_lag': integer outside the allowed range 0 to 65535"),
])
def test_lags_outside_sixteen_bits_overflow_naming_the_argument(argument, lag, message):
    with pytest.raises(OverflowError) as info:
        term(**{argument: lag})
    assert str(info.value) == message
    assert term(**{argument: 65535}).fixing_lag == (65535 if argument == "fixing_lag" else 0)


@pytest.mark.parametrize("tenor, accepted", [
    ("1D", True), ("100Y", True), ("1200M", True), ("5217W", True), ("36525D", True),
    ("0D", False), ("0M", False), ("-3M", False), ("101Y", False), ("1201M", False), ("5218W", False),
    ("36526D", False), ("2147483647Y", False),
])
def test_term_tenors_run_from_a_day_to_a_century(tenor, accepted):
    if accepted:
        assert term(tenor=Tenor(tenor)).tenor == Tenor(tenor)
        return
    with pytest.raises(KorvaneError) as info:
        overnight(is_overnight=False, tenor=Tenor(tenor))
    assert str(info.value) == (
        f"a term (IBOR) index tenor must be positive and at most 100 years; got {tenor}")


@pytest.mark.parametrize("currency, shown", [
    ("usd", "'usd'"), ("it's", '"it\'s"'), ("a\nb", "'a\\nb'"), ("x\x00", "'x\\x00'"),
])
def test_repr_quotes_the_currency_as_python_does(currency, shown):
    assert repr(overnight(currency=currency)) == f"IndexConvention(currency={shown}, kind='overnight')"
    assert eval(shown) == currency


def test_unknown_and_price_codes_are_refused_quoting_the_code():
    with pytest.raises(KorvaneError) as info:
        index_convention('no-such"index')
    assert str(info.value) == 'unknown index code: "no-such\\"index"'
    with pytest.raises(KorvaneError) as info:
        index_convention("us-cpi-u")
    assert str(info.value) == 'index "us-cpi-u" is not an interest-rate index'


def test_registration_in_any_case_and_replacement():
    register_index("py-test-rate", term(currency="JPY"))
    assert index_convention("PY-TEST-RATE").currency == "JPY"
    with pytest.raises(KorvaneError) as info:
        register_index("Py-Test-Rate", term(currency="CHF"))
    assert str(info.value) == (
        'index code "Py-Test-Rate" is already registered; pass replace=true to replace it')
    assert index_convention("py-test-rate").currency == "JPY"
    register_index("PY-TEST-RATE", overnight(currency="CHF"), replace=True)
    replaced = index_convention("py-test-rate")
    assert replaced.currency == "CHF" and replaced.is_overnight


def test_builtin_codes_need_replace():
    with pytest.raises(KorvaneError) as info:
        register_index("usd-sofr", overnight(currency="XXX"))
    assert str(info.value) == (
        'index code "usd-sofr" already names a built-in index; pass replace=true to shadow it')
    assert index_convention("USD-SOFR").currency == "USD"


def test_codes_are_trimmed_and_impossible_codes_refused():
    register_index("  py-trimmed\u3000", term(currency="NOK"))
    assert index_convention("PY-TRIMMED").currency == "NOK"
    assert index_convention(" py-trimmed ").currency == "NOK"
    with pytest.raises(KorvaneError, match="already registered"):
        register_index("PY-TRIMMED", term())


@pytest.mark.parametrize("code, message", [
    ("", 'index code "" is empty'),
    (" \t", 'index code " \\t" is empty'),
    ("PY-\x00", 'index code "PY-\\0" contains a control character'),
    ("PY-\x1b[31m", 'index code "PY-\\u{1b}[31m" contains a control character'),
    ("A" * 65, f'index code "{"A" * 65}" is longer than 64 characters'),
    ("A" * 2**20, "index code of 1048576 bytes is longer than 64 characters"),
])
def test_impossible_codes_are_refused_in_registration_and_lookup(code, message):
    with pytest.raises(KorvaneError) as registered:
        register_index(code, overnight(), replace=True)
    assert str(registered.value) == message
    with pytest.raises(KorvaneError) as looked_up:
        index_convention(code)
    assert str(looked_up.value) == message


@pytest.mark.parametrize("code", ["SOFR", "euribor", " Hibor "])
def test_builtin_names_are_not_codes(code):
    with pytest.raises(KorvaneError) as info:
        register_index(code, overnight(), replace=True)
    assert str(info.value).endswith(
        "is the name of a built-in index; register the index under another code")


def test_register_argument_types():
    with pytest.raises(TypeError):
        register_index("PY-TYPES", "USD-SOFR")
    with pytest.raises(TypeError):
        register_index("PY-TYPES", overnight(), replace=None)
    with pytest.raises(TypeError):
        register_index(None, overnight())


def test_concurrent_registrations():
    def work(n):
        for i in range(20):
            register_index(f"PY-CONC-{n}-{i}", overnight(currency=f"C{n}"))
            index_convention("USD-SOFR")

    threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(index_convention(f"py-conc-{n}-19").currency == f"C{n}" for n in range(4))


def test_module_reports_the_package():
    assert IndexConvention.__module__ == "zadezozad"
    assert "index_convention" in z.__all__ and "register_index" in z.__all__


def test_a_copy_of_a_builtin_sharing_its_name_leaves_a_recipes_calibration_pinnable():
    # The registry cannot be undone, so the copy is registered in a process of its own. Recipes filed before it,
    # naming SOFR by its code or by its key, place their calibrations after it as before, with the same ladder,
    # and SOFR pins SOFR's projection.
    script = textwrap.dedent("""
        import datetime as dt, json, zadezozad as zz
        V = dt.date(2026, 5, 21)
        books = []
        for index in ("USD-SOFR", "SOFR"):
            books.append(zz.CurveRecipes.with_defaults())
            books[-1].insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1Y", "5Y", "10Y"])
                             .self_discounting(index))
        quotes = [("OIS", "USD-SOFR-OIS", t, r) for t, r in (("1Y", 0.042), ("5Y", 0.040), ("10Y", 0.039))]
        book = zz.Book("b", "USD")
        book.book(zz.template_by_code("USD-SOFR-OIS").swap("7Y", notional=1e8, fixed_rate=0.04), id="S",
                  counterparty="C", trade_date=V)
        def figures(rb):
            usd, jacobian = zz.calibrate_curves("USD", V, quotes, recipes=rb, jacobian=True)
            ctx = zz.MarketContext(V, recipes=rb)
            ctx.pin_calibrated("USD", usd, jacobian)
            moved = zz.Scenario("s").parallel("USD", 1.0).apply(ctx)
            return [book.npv(ctx), book.npv(moved),
                    book.value(ctx).measures([zz.Measure.par_dv01_bucketed()])["PAR_DV01_BUCKETED"]]
        before = [figures(rb) for rb in books]
        zz.register_index("USD-SOFRR", zz.index_convention("USD-SOFR"))
        # SOFR is the built-in's key, read before the name the copy carries.
        usd = zz.calibrate_curves("USD", V, quotes, recipes=books[0])
        def pinned(index):
            ctx = zz.MarketContext(V)
            ctx.pin_discount("USD", usd.discount())
            ctx.pin_projection(index, zz.DiscountCurve.from_zero_rates(V, [(dt.date(2027, 5, 21), 0.045),
                                                                              (dt.date(2036, 5, 21), 0.045)]))
            return zz.template_by_code("USD-SOFR-OIS").swap("7Y", notional=1e8, fixed_rate=0.04).build_in(ctx).npv(ctx)
        print(json.dumps([pinned("SOFR"), pinned("USD-SOFR")]))
        print(json.dumps([before, [figures(rb) for rb in books]]))
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    pinned, figures = out.stdout.splitlines()
    by_key, by_code = json.loads(pinned)
    assert by_key == by_code
    before, after = json.loads(figures)
    assert after == before and before[0] == before[1]
    assert len(before[0][2]) == 3 and before[0][0] != before[0][1]

