"""Template objects and the registry functions: template_codes, template_by_code
and template_kind, the swap templates' conventions, copies and exports, and the
calibration-side FxSwapTemplate, BondTemplate and TenorBasisTemplate."""

import datetime
import re

import pytest

import zadezozad as zz
from zadezozad import KorvaneError
from designed_text import shows_designed_text

OIS, IRS, ZCS = zz.OisTemplate, zz.SwapTemplate, zz.ZcsTemplate
PT, FX, BOND, BASIS = zz.ProductTemplate, zz.FxSwapTemplate, zz.BondTemplate, zz.TenorBasisTemplate

# Every built-in template in registry order: (group, name, code), its kind, the
# class template_by_code returns, and its conventions as written in the rate
# desks' tables.
#   OIS: index key, calendar, fixed day count, fixed frequency, convention,
#        spot lag, payment lag, end of month, date generation
#   IRS: index key, calendar, fixed day count, fixed frequency, float frequency,
#        spot lag, end of month, date generation (ModifiedFollowing, no payment lag)
#   ZCS: index key, float frequency;  FX: foreign and collateral currency;
#   bond: settlement days
REGISTRY = [
    ("irs", "usd_sofr", "USD-SOFR-OIS", "ois", OIS, "SOFR USNY ACT/360 12M MODFOLLOWING 2 2 no Backward"),
    ("irs", "eur_estr", "EUR-ESTR-OIS", "ois", OIS, "ESTR EUTA ACT/360 12M MODFOLLOWING 2 1 no Backward"),
    ("irs", "gbp_sonia", "GBP-SONIA-OIS", "ois", OIS, "SONIA GBLO ACT/365.FIXED 12M MODFOLLOWING 0 0 no Backward"),
    ("irs", "usd_fed_funds", "USD-EFFR-OIS", "ois", OIS, "EFFR USNY ACT/360 12M MODFOLLOWING 2 0 yes Backward"),
    ("irs", "jpy_tona", "JPY-TONA-OIS", "ois", OIS, "TONA JPTO ACT/365.FIXED 12M MODFOLLOWING 2 2 yes Backward"),
    ("irs", "chf_saron", "CHF-SARON-OIS", "ois", OIS, "SARON CHZU ACT/360 12M MODFOLLOWING 2 0 no Backward"),
    ("irs", "cad_corra", "CAD-CORRA-OIS", "ois", OIS, "CORRA CATO ACT/365.FIXED 6M MODFOLLOWING 1 0 no Backward"),
    ("irs", "aud_aonia", "AUD-AONIA-OIS", "ois", OIS, "AONIA AUSY ACT/365.FIXED 12M MODFOLLOWING 1 0 yes Backward"),
    ("irs", "nzd_nziona", "NZD-NZIONA-OIS", "ois", OIS, "NZIONA NZAU ACT/365.FIXED 12M MODFOLLOWING 2 0 no Backward"),
    ("irs", "try_tlref", "TRY-TLREF-OIS", "ois", OIS, "TRY-TLREF TRIS ACT/365.FIXED 3M MODFOLLOWING 1 0 yes Backward"),
    ("irs", "zar_zaronia", "ZAR-ZARONIA-OIS", "ois", OIS,
     "ZARONIA ZAJO ACT/365.FIXED 12M MODFOLLOWING 0 0 no Backward"),
    ("irs", "ils_shir", "ILS-SHIR-OIS", "ois", OIS, "SHIR ILTA ACT/365.FIXED 12M MODFOLLOWING 2 0 yes Backward"),
    ("irs", "inr_overnight", "INR-MIBOR-OIS", "ois", OIS, "MIBOR INMU ACT/365.FIXED 6M MODFOLLOWING 1 0 no Backward"),
    ("irs", "nok_nowa", "NOK-NOWA-OIS", "ois", OIS, "NOWA NOOS ACT/365.FIXED 12M MODFOLLOWING 2 0 no Backward"),
    ("irs", "sek_swestr", "SEK-SWESTR-OIS", "ois", OIS, "SWESTR SEST ACT/360 12M MODFOLLOWING 2 0 no Backward"),
    ("irs", "mxn_f_tiie", "MXN-F-TIIE-OIS", "ois", OIS, "F-TIIE MXMC ACT/360 28D FOLLOWING 2 2 no Backward"),
    ("irs", "usd_fomc_meeting_ois", "USD-SOFR-MeetingOIS", "meeting-ois", PT, None),
    ("irs", "eur_ecb_meeting_ois", "EUR-ESTR-MeetingOIS", "meeting-ois", PT, None),
    ("irs", "gbp_boe_meeting_ois", "GBP-SONIA-MeetingOIS", "meeting-ois", PT, None),
    ("irs", "eur_euribor_3m", "EUR-EURIBOR-3M-IRS", "irs", IRS, "EUR-EURIBOR-3M EUTA 30/360 12M 3M 2 no Backward"),
    ("irs", "eur_euribor_6m", "EUR-EURIBOR-6M-IRS", "irs", IRS, "EUR-EURIBOR-6M EUTA 30/360 12M 6M 2 no Backward"),
    ("irs", "usd_libor", "USD-LIBOR-3M-IRS", "irs", IRS, "USD-LIBOR-3M USNY 30/360 6M 3M 2 no Backward"),
    ("irs", "gbp_libor_3m", "GBP-LIBOR-3M-IRS", "irs", IRS, "GBP-LIBOR-3M GBLO ACT/365.FIXED 6M 3M 0 no Backward"),
    ("irs", "jpy_tibor_6m", "JPY-TIBOR-6M-IRS", "irs", IRS, "TIBOR JPTO ACT/365.FIXED 6M 6M 2 yes Backward"),
    ("irs", "zar_jibar_3m", "ZAR-JIBAR-3M-IRS", "irs", IRS, "JIBAR ZAJO ACT/365.FIXED 3M 3M 0 no Backward"),
    ("irs", "aud_bbsw_6m", "AUD-BBSW-6M-IRS", "irs", IRS, "BBSW AUSY ACT/365.FIXED 6M 6M 1 yes Backward"),
    ("irs", "sar_saibor_3m", "SAR-SAIBOR-3M-IRS", "irs", IRS, "SAIBOR SARI ACT/360 12M 3M 2 yes Backward"),
    # A joint calendar reports the name every joint calendar has.
    ("irs", "cnh_hibor_3m", "CNH-HIBOR-3M-IRS", "irs", IRS, "CNH-HIBOR-3M Joint ACT/360 3M 3M 2 yes Backward"),
    ("irs", "sek_stibor_3m", "SEK-STIBOR-3M-IRS", "irs", IRS, "STIBOR SEST ACT/360 12M 3M 2 no Backward"),
    ("irs", "cny_shifon", "CNY-SHIFON-OIS", "ois", OIS,
     "SHIFON CNSH.IB ACT/365.FIXED ONCE MODFOLLOWING 0 0 no Forward"),
    ("irs", "cny_shibor_3m", "CNY-SHIBOR-3M-IRS", "irs", IRS, "SHIBOR CNSH.IB ACT/365.FIXED 3M 3M 1 no Forward"),
    ("irs", "eur_estr_euribor_basis", "EUR-ESTR-EURIBOR-BASIS", "tenor-basis", BASIS, None),
    ("irs", "eur_euribor_6m_3m_basis", "EUR-EURIBOR-6M-3M-BASIS", "tenor-basis", BASIS, None),
    ("irs", "eur_euribor_3m_zcs", "EUR-EURIBOR-3M-ZCS", "zcs", ZCS, "EUR-EURIBOR-3M 3M"),
    ("irs", "eur_euribor_1m_zcs", "EUR-EURIBOR-1M-ZCS", "zcs", ZCS, "EUR-EURIBOR-1M 1M"),
    ("xccy", "try_usd_ccs", "TRY-USD-CCS", "xccy", PT, None),
    ("xccy", "usd_brl_simple_zero", "USD-BRL-ZERO", "xccy", PT, None),
    ("xccy", "eur_usd_estr_sofr_basis_q", "EUR-USD-ESTR-SOFR-BASIS", "xccy", PT, None),
    ("xccy", "gbp_usd_sonia_sofr_basis_q", "GBP-USD-SONIA-SOFR-BASIS", "xccy", PT, None),
    ("xccy", "cad_usd_corra_sofr_basis_q", "CAD-USD-CORRA-SOFR-BASIS", "xccy", PT, None),
    ("xccy", "cnh_usd_ccs_q", "CNH-USD-CCS", "xccy", PT, None),
    ("xccy", "czk_eur_pribor_euribor_basis_q", "CZK-EUR-PRIBOR-EURIBOR-BASIS", "xccy", PT, None),
    ("xccy", "dkk_usd_cibor_sofr_basis_q", "DKK-USD-CIBOR-SOFR-BASIS", "xccy", PT, None),
    ("xccy", "hkd_usd_hibor_sofr_basis_q", "HKD-USD-HIBOR-SOFR-BASIS", "xccy", PT, None),
    ("fx", "usd_eur_fxswap", "USD-EUR-FXSWAP", "fx", FX, "USD EUR"),
    ("fx", "eur_usd_fxswap", "EUR-USD-FXSWAP", "fx", FX, "EUR USD"),
    ("fx", "try_usd_fxswap", "TRY-USD-FXSWAP", "fx", FX, "TRY USD"),
    ("credit", "cds_standard", "CDS-STANDARD", "credit", PT, None),
    ("mm", "usd_sofr_depo", "USD-SOFR-DEPO", "deposit", PT, None),
    ("mm", "eur_estr_depo", "EUR-ESTR-DEPO", "deposit", PT, None),
    ("mm", "usd_sofr_3m_fut", "USD-SOFR-3M-FUT", "future", PT, None),
    ("mm", "eur_euribor_3m_fut", "EUR-EURIBOR-3M-FUT", "future", PT, None),
    ("mm", "eur_euribor_3m_fra", "EUR-EURIBOR-3M-FRA", "fra", PT, None),
    ("mm", "eur_euribor_6m_fra", "EUR-EURIBOR-6M-FRA", "fra", PT, None),
    ("trs", "float_funding", "TRS-FLOAT-FUNDING", "trs", PT, None),
    ("trs", "fixed_funding", "TRS-FIXED-FUNDING", "trs", PT, None),
    ("bond", "ust", "BOND-UST", "bond", BOND, "1"),
    ("bond", "eur_govt", "BOND-EUR-GOVT", "bond", BOND, "2"),
    ("bond", "corp_us", "BOND-CORP-US", "bond", BOND, "2"),
    ("swaption", "usd_sofr", "USD-SOFR-SWAPTION", "swaption", PT, None),
    ("swaption", "eur_estr", "EUR-ESTR-SWAPTION", "swaption", PT, None),
    ("swaption", "gbp_sonia", "GBP-SONIA-SWAPTION", "swaption", PT, None),
    ("swaption", "eur_euribor_6m", "EUR-EURIBOR-6M-SWAPTION", "swaption", PT, None),
]


def _yes_no(flag):
    return "yes" if flag else "no"


def conventions(template):
    """The transcribed conventions of the table, read back from the Python view."""
    if isinstance(template, OIS):
        d = template.to_dict()
        return " ".join([d["index"]["name"], d["calendar"], d["fixed_day_count"], d["fixed_frequency"],
                         d["business_day_convention"], str(d["spot_lag"]), str(d["payment_lag"]),
                         _yes_no(d["end_of_month"]), d["date_generation"]])
    if isinstance(template, IRS):
        d = template.to_dict()
        assert d["business_day_convention"] == "MODFOLLOWING" and d["payment_lag"] == 0
        return " ".join([d["float_index"]["name"], d["calendar"], d["fixed_day_count"], d["fixed_frequency"],
                         d["float_frequency"], str(d["spot_lag"]), _yes_no(d["end_of_month"]),
                         d["date_generation"]])
    if isinstance(template, ZCS):
        return f"{template.float_index} {template.float_frequency}"
    if isinstance(template, FX):
        return f"{template.foreign_ccy} {template.collateral_ccy}"
    if isinstance(template, BOND):
        return str(template.settlement_days)
    return None


def test_listing_is_the_registry_in_order():
    assert zz.template_codes() == [row[:3] for row in REGISTRY]
    assert all(type(field) is str for row in zz.template_codes() for field in row)


@pytest.mark.parametrize("group, name, code, kind, cls, expected", REGISTRY, ids=[row[2] for row in REGISTRY])
def test_every_code_resolves_to_its_class_and_conventions(group, name, code, kind, cls, expected):
    for spelling in (code, code.lower()):
        template = zz.template_by_code(spelling)
        assert type(template) is cls
        assert zz.template_kind(spelling) == kind
        assert conventions(template) == expected
    if cls is PT:
        assert template.kind == kind and template.code == code.lower()
    if cls in (FX, BOND, ZCS):
        assert template.name == code  # the registry code as listed, whatever the caller's spelling


def _index_block_matches(block, code):
    """An exported index block against the index registry's own view of that index."""
    index = zz.index_convention(code)
    assert block["currency"] == index.currency
    assert block["day_count"] == index.day_count.code()
    assert block["business_day_convention"] == index.business_day_convention.code()
    assert block["end_of_month"] == index.end_of_month
    if index.is_overnight:
        assert block["publication_lag_days"] == index.publication_lag
    else:
        assert block["fixing_lag_days"] == index.fixing_lag and block["tenor"] == str(index.tenor)


@pytest.mark.parametrize("code, index_code, key", [
    ("USD-SOFR-OIS", "USD-SOFR", "index"),
    ("GBP-SONIA-OIS", "GBP-SONIA", "index"),
    ("EUR-EURIBOR-6M-IRS", "EUR-EURIBOR-6M", "float_index"),
    ("JPY-TIBOR-6M-IRS", "JPY-TIBOR-6M", "float_index"),
    ("EUR-EURIBOR-1M-ZCS", "EUR-EURIBOR-1M", "float_index"),
])
def test_index_blocks_agree_with_the_index_registry(code, index_code, key):
    _index_block_matches(zz.template_by_code(code).to_dict()[key], index_code)


def test_export_key_orders():
    ois = zz.template_by_code("USD-SOFR-OIS").to_dict()
    assert list(ois) == ["name", "fixed_day_count", "fixed_frequency", "index", "calendar",
                         "business_day_convention", "roll", "spot_lag", "payment_lag", "payment_calendar",
                         "end_of_month", "date_generation"]
    assert list(ois["index"]) == ["name", "currency", "day_count", "fixing_calendar", "publication_lag_days",
                                  "business_day_convention", "end_of_month"]
    irs = zz.template_by_code("EUR-EURIBOR-6M-IRS").to_dict()
    assert list(irs) == ["name", "fixed_day_count", "fixed_frequency", "float_index", "float_frequency", "calendar",
                         "business_day_convention", "roll", "spot_lag", "payment_lag", "payment_calendar",
                         "end_of_month", "date_generation"]
    assert irs["float_index"] == {
        "name": "EUR-EURIBOR-6M", "currency": "EUR", "tenor": "6M", "day_count": "ACT/360",
        "fixing_calendar": "EUTA", "fixing_lag_days": 2, "business_day_convention": "MODFOLLOWING",
        "end_of_month": True}
    assert list(irs["float_index"]) == ["name", "currency", "tenor", "day_count", "fixing_calendar",
                                        "fixing_lag_days", "business_day_convention", "end_of_month"]
    zcs = zz.template_by_code("EUR-EURIBOR-3M-ZCS")
    assert repr(zcs) == 'ZcsTemplate("EUR-EURIBOR-3M-ZCS")' and zcs.name == "EUR-EURIBOR-3M-ZCS"
    assert zcs.to_dict() == {
        "name": "EUR-EURIBOR-3M-ZCS", "fixed_day_count": "30/360", "fixed_compounding": "Compounded",
        "float_index": zcs.to_dict()["float_index"], "float_frequency": "3M", "float_day_count": "ACT/360",
        "calendar": "EUTA", "business_day_convention": "MODFOLLOWING", "roll": "NONE", "spot_lag": 2,
        "end_of_month": False}
    assert list(zcs.to_dict())[:4] == ["name", "fixed_day_count", "fixed_compounding", "float_index"]
    assert (zcs.float_index, zcs.fixed_compounding, zcs.spot_lag) == ("EUR-EURIBOR-3M", "Compounded", 2)


# ---------------------------------------------------------------------------
# The registry functions


@pytest.mark.parametrize("code, kind", [
    ("USD-SOFR-OIS", "ois"), ("CDS-STANDARD", "credit"), ("CDX.NA.IG", "credit"), ("ITRAXX.EUROPE", "credit"),
    ("EUR-EURIBOR-3M-ZCS", "zcs"), ("USD-SOFR-SWAPTION", "swaption"), ("usd-sofr-meetingois", "meeting-ois"),
])
def test_template_kind(code, kind):
    assert zz.template_kind(code) == kind


def test_credit_index_families_only_in_their_exact_spelling():
    assert repr(zz.template_by_code("ITRAXX.EUROPE")) == 'ProductTemplate("ITRAXX.EUROPE", kind=credit)'
    assert all(code not in ("CDX.NA.IG", "ITRAXX.EUROPE") for _, _, code in zz.template_codes())
    for code in ("itraxx.europe", "Cdx.Na.Ig", " CDX.NA.IG"):
        for function in (zz.template_by_code, zz.template_kind):
            with pytest.raises(KorvaneError) as caught:
                function(code)
            assert shows_designed_text(*caught.value.args, f"unknown template code: {code}")


@pytest.mark.parametrize("code", ["", "USD_SOFR_OIS", " USD-SOFR-OIS", "EUR-USD-ESTR-SOFR-BASIS-Q", "X" * 500,
                                  "USD-SOFR-OIS\0", 'say "hi"\n'])
def test_unknown_codes_are_quoted_plainly(code):
    for function in (zz.template_by_code, zz.template_kind):
        with pytest.raises(KorvaneError) as caught:
            function(code)
        # Control characters of the echoed code are escaped: a NUL cannot cut the message short.
        shown = code.replace("\0", "\\0").replace("\n", "\\n")
        assert shows_designed_text(*caught.value.args, f"unknown template code: {shown}")


@pytest.mark.parametrize("function", [zz.template_by_code, zz.template_kind])
def test_codes_must_be_str(function):
    with pytest.raises(TypeError, match="^argument 'code': 'int' object cannot be converted to 'str'$"):
        function(1)
    with pytest.raises(TypeError, match="^argument 'code'"):
        function(None)
    with pytest.raises(TypeError):
        function(b"USD-SOFR-OIS")


def test_product_template_keeps_the_callers_spelling():
    ccs = zz.template_by_code("try-usd-ccs")
    assert (ccs.code, ccs.kind) == ("try-usd-ccs", "xccy")
    assert repr(ccs) == 'ProductTemplate("try-usd-ccs", kind=xccy)'
    assert repr(zz.template_by_code('USD-SOFR-3M-FUT')) == 'ProductTemplate("USD-SOFR-3M-FUT", kind=future)'


def test_future_getters_only_on_futures():
    future = zz.template_by_code("USD-SOFR-3M-FUT")
    assert (future.contract_notional, future.contract_accrual, future.price_point_value) == (1e6, 0.25, 2.5e3)
    for code in ("TRY-USD-CCS", "CDS-STANDARD", "EUR-EURIBOR-3M-FRA", "USD-SOFR-DEPO", "USD-SOFR-SWAPTION"):
        other = zz.template_by_code(code)
        assert (other.contract_notional, other.contract_accrual, other.price_point_value) == (None, None, None)


def test_template_objects_are_fresh_and_have_no_value_equality():
    first, second = zz.template_by_code("TRY-USD-CCS"), zz.template_by_code("TRY-USD-CCS")
    assert first is not second and first != second and first == first
    assert hash(first) != hash(second)


@pytest.mark.parametrize("cls", [ZCS, PT, BASIS, FX, BOND])
def test_registry_only_classes_have_no_constructor(cls):
    assert cls.__module__ == "zadezozad" and cls.__doc__
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls("USD-SOFR-OIS")


# ---------------------------------------------------------------------------
# OisTemplate and SwapTemplate made from Python


def test_ois_constructor_defaults():
    t = OIS("MY-SOFR", "USD-SOFR", "USNY", "ACT/360", "12M")
    d = t.to_dict()
    assert (d["spot_lag"], d["payment_lag"], d["business_day_convention"], d["roll"], d["end_of_month"],
            d["date_generation"]) == (0, 0, "MODFOLLOWING", "NONE", False, "Backward")
    assert d["name"] == "MY-SOFR" and d["index"]["name"] == "SOFR"
    assert t.payment_calendar == "USNY" == d["payment_calendar"]
    assert (t.spot_lag, t.payment_lag) == (0, 0)


def test_swap_constructor_takes_members_objects_and_keywords():
    t = IRS(name=" my swap ", float_index="eur-euribor-6m", calendar=zz.Calendar.center("EUTA"),
            fixed_day_count=zz.DayCountFraction.THIRTY_360, fixed_frequency=zz.Frequency.ANNUAL,
            float_frequency="6M", business_day_convention=zz.BusinessDayConvention.FOLLOWING, roll="eom",
            spot_lag=-2, payment_lag=3, end_of_month=True, date_generation="FORWARD")
    d = t.to_dict()
    assert d["name"] == " my swap "
    assert d["float_index"]["name"] == "EUR-EURIBOR-6M"  # the 6M rate, never the shared EURIBOR name
    assert (d["calendar"], d["fixed_day_count"], d["fixed_frequency"], d["float_frequency"]) == (
        "EUTA", "30/360", "12M", "6M")
    assert (d["business_day_convention"], d["roll"], d["spot_lag"], d["payment_lag"], d["end_of_month"],
            d["date_generation"]) == ("FOLLOWING", "EOM", -2, 3, True, "Forward")
    assert isinstance(t.swap("5Y"), zz.Product)  # a user convention set books like a registry one


@pytest.mark.parametrize("make, message", [
    (lambda: OIS("X", "EUR-EURIBOR-3M", "EUTA", "ACT/360", "12M"),
     'index "EUR-EURIBOR-3M" is not an overnight index'),
    (lambda: IRS("X", "USD-SOFR", "USNY", "ACT/360", "12M", "3M"), 'index "USD-SOFR" is not a term index'),
    (lambda: OIS("X", "US-CPI-U", "USNY", "ACT/360", "12M"), 'index "US-CPI-U" is not an overnight index'),
    (lambda: OIS("X", "NOPE", "USNY", "ACT/360", "12M"), 'unknown index code: "NOPE"'),
    (lambda: OIS("X", "USD-SOFR", "XXXX", "ACT/360", "12M"),
     'unknown business center "XXXX": unknown business center: XXXX'),
    (lambda: OIS("X", "USD-SOFR", 5, "ACT/360", "12M"), "expected a Calendar or a business-center code string"),
    (lambda: OIS("X", "USD-SOFR", "USNY", "ACT/360", "12M", roll="EVERY"), "unknown convention code: EVERY"),
    (lambda: OIS("X", "USD-SOFR", "USNY", "ACT/360", "12M", date_generation="Cds"),
     'unknown date_generation "Cds"; expected "Backward" or "Forward"'),
    (lambda: OIS("X", "USD-SOFR", "USNY", "ACT/360", "12M", date_generation=" forward"),
     'unknown date_generation " forward"; expected "Backward" or "Forward"'),
    (lambda: OIS("X", "USD-SOFR", "USNY", "ACT/365F", "12M"), "unknown day-count code: ACT/365F"),
    (lambda: OIS("X", "USD-SOFR", "USNY", "ACT/360", "5M"), "unknown convention code: 5M"),
    (lambda: OIS("X", "USD-SOFR", "USNY", "ACT/360", "12M", "MOD"), "unknown convention code: MOD"),
    # Checks run in order: the roll before the index, the index before the calendar,
    # the calendar before the date generation.
    (lambda: OIS("X", "NOPE", "XXXX", "ACT/360", "12M", roll="bad"), "unknown convention code: bad"),
    (lambda: OIS("X", "NOPE", "XXXX", "ACT/360", "12M"), 'unknown index code: "NOPE"'),
    (lambda: OIS("X", "USD-SOFR", "XXXX", "ACT/360", "12M", date_generation="x"),
     'unknown business center "XXXX": unknown business center: XXXX'),
])
def test_constructor_refusals(make, message):
    with pytest.raises(KorvaneError) as caught:
        make()
    assert shows_designed_text(*caught.value.args, message)


@pytest.mark.parametrize("kwargs, error, argument", [
    ({"name": 1}, TypeError, "name"),
    ({"index": None}, TypeError, "index"),
    ({"fixed_day_count": 360}, TypeError, "fixed_day_count"),
    ({"fixed_frequency": 1.0}, TypeError, "fixed_frequency"),
    ({"business_day_convention": 1}, TypeError, "business_day_convention"),
    ({"roll": 15}, TypeError, "roll"),
    ({"spot_lag": 1.0}, TypeError, "spot_lag"),
    ({"payment_lag": "2"}, TypeError, "payment_lag"),
    ({"end_of_month": 1}, TypeError, "end_of_month"),
    ({"date_generation": 0}, TypeError, "date_generation"),
    ({"spot_lag": 2**31}, OverflowError, "spot_lag"),
    ({"payment_lag": -2**31 - 1}, OverflowError, "payment_lag"),
])
def test_constructor_argument_types(kwargs, error, argument):
    args = {"name": "X", "index": "USD-SOFR", "calendar": "USNY", "fixed_day_count": "ACT/360",
            "fixed_frequency": "12M", **kwargs}
    with pytest.raises(error) as caught:
        OIS(**args)
    text = str(caught.value)
    assert text.startswith(f"argument '{argument}'")
    if error is OverflowError:
        assert text.endswith("is outside the allowed range -2147483648 to 2147483647")


def test_lag_bounds_are_the_signed_32_bit_range():
    t = OIS("X", "USD-SOFR", "USNY", "ACT/360", "12M", spot_lag=2**31 - 1, payment_lag=-2**31)
    assert (t.spot_lag, t.payment_lag) == (2**31 - 1, -2**31)


@pytest.mark.parametrize("code", ["USD-SOFR-OIS", "EUR-EURIBOR-6M-IRS"])
def test_copies_with_changes_leave_the_original(code):
    original = zz.template_by_code(code)
    before = original.to_dict()
    cls = type(original)
    spot, payment = original.with_spot_lag(5), original.with_payment_lag(-1)
    assert type(spot) is cls and type(payment) is cls
    assert spot.spot_lag == 5 and spot.payment_lag == original.payment_lag
    assert payment.payment_lag == -1 and payment.spot_lag == original.spot_lag
    london = original.with_payment_calendar("GBLO")
    assert london.payment_calendar == "GBLO" == london.to_dict()["payment_calendar"]
    assert london.to_dict()["calendar"] == before["calendar"]
    assert london.with_payment_calendar("USNY").payment_calendar == "USNY"  # replaces the earlier one
    assert original.to_dict() == before
    with pytest.raises(KorvaneError) as caught:
        original.with_payment_calendar("XXXX")
    assert shows_designed_text(*caught.value.args, 'unknown business center "XXXX": unknown business center: XXXX')
    with pytest.raises(TypeError, match="^argument 'center'"):
        original.with_payment_calendar(zz.Calendar.center("GBLO"))
    with pytest.raises(OverflowError, match="^argument 'days': 2147483648 is outside the allowed range "
                                           "-2147483648 to 2147483647$"):
        original.with_spot_lag(2**31)
    with pytest.raises(TypeError, match="^argument 'days'"):
        original.with_payment_lag("1")


def test_swap_templates_print_their_code_and_define_no_equality():
    t = zz.template_by_code("USD-SOFR-OIS")
    assert repr(t) == "OisTemplate('USD-SOFR-OIS', SOFR, fixed Annual ACT/360)"
    assert t != zz.template_by_code("USD-SOFR-OIS")


# ---------------------------------------------------------------------------
# Calibration-side views


def test_fx_swap_template_is_named_by_its_registry_code():
    t = zz.template_by_code("try-usd-fxswap")
    assert (t.name, t.foreign_ccy, t.collateral_ccy) == ("TRY-USD-FXSWAP", "TRY", "USD")


def test_bond_template_settlement_days():
    ust = zz.template_by_code("BOND-UST")
    later = ust.with_settlement_days(3)
    assert (later.name, later.settlement_days, ust.settlement_days) == ("BOND-UST", 3, 1)
    assert ust.with_settlement_days(65535).settlement_days == 65535
    for days in (-1, 65536, 2**70):
        with pytest.raises(OverflowError, match="^argument 'days': .*outside the allowed range 0 to 65535$"):
            ust.with_settlement_days(days)
    for days in (1.0, "3", None):
        with pytest.raises(TypeError, match="^argument 'days'"):
            ust.with_settlement_days(days)
    assert ust.settlement_days == 1


def test_tenor_basis_template_is_only_a_holder():
    t = zz.template_by_code("EUR-ESTR-EURIBOR-BASIS")
    assert type(t) is zz.TenorBasisTemplate
    assert [name for name in dir(t) if not name.startswith("_")] == []


# ---------------------------------------------------------------------------
# Futures contract labels


def test_imm_contract_date_on_a_quarterly_strip():
    assert zz.imm_contract_date("USD-SOFR-3M-FUT", "DEC27") == datetime.date(2027, 12, 15)
    assert zz.imm_contract_date("eur-euribor-3m-fut", "mar28") == datetime.date(2028, 3, 15)
    assert zz.imm_contract_date(code="USD-SOFR-3M-FUT", contract="jun00") == datetime.date(2000, 6, 21)


@pytest.mark.parametrize("code, label, message", [
    ("USD-SOFR-3M-FUT", "JAN27", "unrecognised IMM code: JAN27 (futures template USD-SOFR-3M-FUT)"),
    ("USD-SOFR-3M-FUT", "xyz27", "unrecognised IMM code: XYZ27 (futures template USD-SOFR-3M-FUT)"),
    ("USD-SOFR-3M-FUT", "DEC2027", 'malformed IMM contract label "DEC2027" (expected MMMYY, e.g. "DEC27")'),
    ("USD-SOFR-3M-FUT", "DEC\n7", 'malformed IMM contract label "DEC\\n7" (expected MMMYY, e.g. "DEC27")'),
    ("USD-SOFR-OIS", "DEC27", "IMM contract labels locate rate-future pillars only, and USD-SOFR-OIS is not a "
                              "futures template"),
    ("NOPE", "DEC2027", "unknown template code: NOPE"),  # the template is checked before the label
])
def test_imm_contract_date_refusals(code, label, message):
    with pytest.raises(KorvaneError) as caught:
        zz.imm_contract_date(code, label)
    assert caught.value.args == (message,)


def test_imm_contract_date_argument_types():
    with pytest.raises(TypeError, match="^argument 'code'"):
        zz.imm_contract_date(None, "DEC27")
    with pytest.raises(TypeError, match="^argument 'contract'"):
        zz.imm_contract_date("USD-SOFR-3M-FUT", datetime.date(2027, 12, 15))


def test_imm_contract_dates_match_quantlib_2000_to_2099():
    ql = pytest.importorskip("QuantLib")
    if ql.__version__ != "1.42.1":
        pytest.skip("reference figures are QuantLib 1.42.1's")
    months = ["MAR", "JUN", "SEP", "DEC"]
    for year in range(2000, 2100):
        for number, month in zip((3, 6, 9, 12), months):
            expected = ql.IMM.nextDate(ql.Date(1, number, year), True)
            ours = zz.imm_contract_date("USD-SOFR-3M-FUT", f"{month}{year % 100:02d}")
            assert ours == datetime.date(expected.year(), expected.month(), expected.dayOfMonth())


def test_grouped_namespace_makes_every_listed_template():
    assert type(zz.templates.irs.usd_sofr()) is zz.OisTemplate
    assert zz.templates.irs.usd_sofr().to_dict()["name"] == "USD-SOFR-OIS"
    assert zz.templates.swaption.usd_sofr().code == "USD-SOFR-SWAPTION"  # names repeat across groups only
    assert zz.templates.irs.usd_sofr() is not zz.templates.irs.usd_sofr()
    for group, name, code in zz.template_codes():
        made = getattr(getattr(zz.templates, group), name)()
        assert type(made) is type(zz.template_by_code(code))
    assert sorted(vars(zz.templates)) == sorted({group for group, _, _ in zz.template_codes()})
    assert "templates" in zz.__all__


def test_typed_overloads_name_the_class_each_code_gives():
    # The stubs' overloads of template_by_code are generated from the registry:
    # every listed code sits in exactly one literal overload, whose return type
    # is the class of the object the code gives at run time.
    seen = {}
    for (signature, *_rest) in zz.template_by_code.__nb_signature__:
        literal = re.search(r"typing\.Literal\[(.*)\]\) -> (\w+)", signature)
        if literal is None:
            continue
        for code in re.findall(r'"([^"]+)"', literal.group(1)):
            assert code not in seen, code
            seen[code] = literal.group(2)
            assert type(zz.template_by_code(code)).__name__ == literal.group(2), code
    assert sorted(seen) == sorted(code for _group, _name, code in zz.template_codes())
