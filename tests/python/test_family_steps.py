"""Builder steps that set a term only some families read: every such step on every family, refused where the
family would drop it and built where it reads it."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D = dt.date
REF = D(2026, 3, 23)
UST = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15),
                    D(2034, 11, 15), calc_type=1, settlement_days=1)


def flat(rate):
    return zz.DiscountCurve.from_discount_factors(
        REF, [(REF + dt.timedelta(days=int(365 * t)), math.exp(-rate * t)) for t in (0.25, 1, 2, 5, 10, 30)])


@pytest.fixture(scope="module")
def ctx():
    m = zz.MarketContext(REF)
    for key in ("USD-SOFR", "EUR-ESTR", "EUR-EURIBOR-3M", "EUR-EURIBOR-6M"):
        m.pin_projection(key, flat(0.03))
    m.pin_discount("USD", flat(0.037))
    m.pin_discount("EUR", flat(0.02))
    m.pin_discount(("EUR", "USD"), flat(0.019))
    m.pin_discount(("CNH", "USD"), flat(0.017))
    m.add_rate(zz.ExchangeRate("USD", "CNH", 7.12))
    m.pin_repo("UST425", flat(0.036))
    m.add_rate(zz.ExchangeRate("EUR", "USD", 1.16))
    m.insert_security("UST425", UST)
    return m


CDS = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_fixed_rate(0.01).with_notional(1e7)
INDEX = zz.Product("CDX.NA.IG", "5Y").with_series(44).with_notional(1e7)

# One product of each family that builds as it stands (the meeting-dated OIS lacks the meeting locator Python
# cannot give it, so it is only refused), with how a refusal names it.
FAMILIES = {
    "ois": (zz.Product("USD-SOFR-OIS", "5Y").with_fixed_rate(0.03), "USD-SOFR-OIS is an ois template"),
    "meeting-ois": (zz.Product("USD-SOFR-MeetingOIS", "1M"), "USD-SOFR-MeetingOIS is a meeting-ois template"),
    "irs": (zz.Product("EUR-EURIBOR-6M-IRS", "5Y").with_fixed_rate(0.025), "EUR-EURIBOR-6M-IRS is an irs template"),
    "zcs": (zz.Product("EUR-EURIBOR-3M-ZCS", "5Y").with_fixed_rate(0.025), "EUR-EURIBOR-3M-ZCS is a zcs template"),
    "xccy": (zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_fixed_rate(-0.0012),
             "EUR-USD-ESTR-SOFR-BASIS is an xccy template"),
    "xccy-constant": (zz.Product("CNH-USD-CCS", "2Y").with_fixed_rate(0.021), "CNH-USD-CCS is an xccy template"),
    "fra": (zz.Product("EUR-EURIBOR-3M-FRA", "3M").with_fixed_rate(0.025), "EUR-EURIBOR-3M-FRA is a fra template"),
    "future": (zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(1),
               "USD-SOFR-3M-FUT is a future template"),
    "swaption": (zz.Product("USD-SOFR-SWAPTION", "1y5y").with_fixed_rate(0.035),
                 "USD-SOFR-SWAPTION is a swaption template"),
    "cds": (CDS, "CDS-STANDARD is a CDS template"),
    "cln": (CDS.as_cln(), "CDS-STANDARD is a CDS template booked as a credit-linked note"),
    "index": (INDEX, "CDX.NA.IG is a credit-index template"),
    "tranche": (INDEX.with_tranche(0.03, 0.07), "CDX.NA.IG is a credit-index template booked as a tranche"),
    "trs": (zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425").with_funding_spread(0.001),
            "TRS-FLOAT-FUNDING is a trs template"),
    "bond": (zz.Product(zz.BondRef("UST425")), "BOND-REF is a bond template"),
}

STEPS = {
    "with_upfront": lambda p: p.with_upfront(0.01),
    "with_recovery": lambda p: p.with_recovery(0.35),
    "with_reference_entity": lambda p: p.with_reference_entity("ACME"),
    "with_currency": lambda p: p.with_currency("USD"),
    "with_underlying": lambda p: p.with_underlying("UST425"),
    "with_funding_spread": lambda p: p.with_funding_spread(0.002),
    "with_initial_price": lambda p: p.with_initial_price(100.5),
    "with_series": lambda p: p.with_series(45),
    "with_index_factor": lambda p: p.with_index_factor(0.992),
    "with_tranche": lambda p: p.with_tranche(0.03, 0.07),
    "as_cln": lambda p: p.as_cln(),
    "with_exercise_dates": lambda p: p.with_exercise_dates([D(2027, 3, 25)]),
    "with_contracts": lambda p: p.with_contracts(3),
    "with_fx_rate": lambda p: p.with_fx_rate(zz.ExchangeRate("USD", "CNH", 7.12)),
}

# The steps each family's build reads; every other step is refused on it.
READS = {
    "xccy-constant": {"with_fx_rate"},
    "future": {"with_contracts"},
    "swaption": {"with_exercise_dates"},
    "cds": {"with_upfront", "with_recovery", "with_reference_entity", "with_currency", "as_cln"},
    "cln": {"with_recovery", "with_reference_entity", "with_currency", "as_cln"},
    "index": {"with_upfront", "with_recovery", "with_series", "with_index_factor", "with_tranche"},
    "tranche": {"with_upfront", "with_recovery", "with_series", "with_tranche"},
    "trs": {"with_underlying", "with_funding_spread", "with_initial_price"},
    "bond": {"with_underlying"},
}


@pytest.mark.parametrize("step", STEPS)
@pytest.mark.parametrize("family", FAMILIES)
def test_a_step_builds_on_the_families_that_read_it_and_is_refused_on_the_others(ctx, family, step):
    base, named = FAMILIES[family]
    product = STEPS[step](base)
    if step in READS.get(family, set()):
        assert product.build_in(ctx) is not None
        return
    with pytest.raises(KorvaneError) as caught:
        product.build_in(ctx)
    text = str(caught.value)
    if (family, step) == ("tranche", "with_index_factor"):
        named = "does not apply to a tranche"  # the index's own step, refused on its tranche by the tranche build
    assert step in text and named in text, text
    # The refusal comes from the terms alone, before any market data is looked up.
    with pytest.raises(KorvaneError, match=step):
        product.market_data_request(REF)


def priced(instrument, ctx):
    """The value on the context, or the refusal of a product the context cannot price."""
    try:
        return instrument.npv(ctx)
    except KorvaneError as refusal:
        return str(refusal)


def test_the_value_a_product_takes_without_the_step_builds_as_before(ctx):
    """An upfront of 0 and an index factor of 1 are what every product takes unless told otherwise."""
    for family, (base, _) in FAMILIES.items():
        if family == "meeting-ois":
            continue
        same = base.with_upfront(0.0).with_index_factor(1.0).build_in(ctx)
        built = base.build_in(ctx)
        assert type(same) is type(built), family
        assert priced(same, ctx) == priced(built, ctx), family


@pytest.mark.parametrize("product", [
    FAMILIES["ois"][0].with_recovery(0.4),
    FAMILIES["cln"][0].with_upfront(0.02),
    FAMILIES["index"][0].with_currency("EUR"),
])
def test_a_refused_step_is_refused_at_every_door_that_books(ctx, product):
    book = zz.Book("B", "USD")
    good = book.book(FAMILIES["ois"][0].with_notional(1e6), id="GOOD", counterparty="C", trade_date=REF)
    with pytest.raises(KorvaneError, match='trade "BAD"'):
        book.book(product, id="BAD", counterparty="C", trade_date=REF)
    with pytest.raises(KorvaneError, match='trade "BAD"'):
        zz.Trade("BAD", "C", REF, zz.SwapSide.PAYER, 1e6, product)
    assert [t.id for t in book.trades] == ["GOOD"]
    assert book.npv(ctx) == good.npv(ctx)
