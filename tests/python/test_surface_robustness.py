"""Every public callable refuses junk arguments with an exception, never a crash.

Each registered function, class, static method and instance method is called
with a fixed set of ill-typed, out-of-range and degenerate arguments; only the
exception types that the binding documents may come back.
"""

import datetime
import itertools
import math

import pytest

import zadezozad as zz
from zadezozad import _core

REF = datetime.date(2025, 1, 2)
JUNK = [None, 0, -1, 2**70, 1.5, math.nan, -math.inf, "", "x", "6M", "USNY", "\ud800", b"x", [], [1],
        [(datetime.date(2026, 1, 2), 0.5)], [(REF, math.nan)], {}, datetime.date(1, 1, 1),
        datetime.date(9999, 12, 31), datetime.datetime(2025, 1, 2, 12, 0), object()]
ALLOWED = (TypeError, ValueError, OverflowError, UnicodeError, zz.KorvaneError)


def _instances():
    pillars = [(datetime.date(2026, 1, 2), 0.97), (datetime.date(2030, 1, 2), 0.85)]
    yield zz.Tenor("6M")
    yield zz.Calendar.center("USNY,GBLO")
    yield zz.DiscountCurve.from_discount_factors(REF, pillars)
    yield zz.SurvivalCurve(REF, pillars)
    yield zz.FlatHazardCurve(REF, 0.02)
    yield zz.RateConvention("ACT/360", "Simple")
    yield zz.MixedInterpolation("loglinear", datetime.date(2026, 1, 2), "cubic")
    yield zz.index_convention("USD-SOFR")
    yield zz.Currency("USD")
    yield zz.Money(1.5, "USD")
    yield zz.ExchangeRate("EUR", "USD", 1.1)
    yield zz.ExchangeRateManager()
    yield zz.template_by_code("USD-SOFR-OIS")
    yield zz.template_by_code("EUR-EURIBOR-6M-IRS")
    yield zz.template_by_code("EUR-EURIBOR-3M-ZCS")
    yield zz.template_by_code("USD-SOFR-3M-FUT")
    yield zz.template_by_code("EUR-ESTR-EURIBOR-BASIS")
    yield zz.template_by_code("USD-EUR-FXSWAP")
    yield zz.template_by_code("BOND-UST")
    curve = zz.DiscountCurve.from_discount_factors(REF, pillars)
    yield zz.FlatForwardCurve(REF, 0.03, ("ACT/360", "Simple"))
    yield zz.FlatSpreadCurve(curve, 0.01)
    yield zz.PiecewiseSpreadCurve(curve, [(datetime.date(2027, 1, 4), 0.01)])
    yield zz.ComposedDiscountCurve(curve, curve)
    yield zz.DiscountRatioCurve(curve, curve, curve)
    yield zz.DiscountCurve.from_fx_forwards(REF, 1.1, curve, [(datetime.date(2026, 1, 6), 1.12)], "EUR", "USD")
    context = zz.MarketContext(REF)
    context.pin_discount("EUR", curve)
    context.pin_projection("EUR-EURIBOR-3M", curve)
    context.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    yield context
    for name in _core.__all__:
        cls = getattr(_core, name)
        if isinstance(cls, type):
            members = [getattr(cls, m) for m in dir(cls) if m.isupper()]
            if members:
                yield members[0]


def _callables():
    for name in _core.__all__:
        obj = getattr(_core, name)
        if name == "KorvaneError":
            continue
        if isinstance(obj, type):
            yield name, obj
            for attr in dir(obj):
                if not attr.startswith("__") and callable(getattr(obj, attr, None)):
                    yield f"{name}.{attr}", getattr(obj, attr)
        elif callable(obj):
            yield name, obj
    for instance in _instances():
        for attr in dir(instance):
            if attr.startswith("__") and attr not in ("__eq__", "__ne__", "__lt__", "__hash__", "__repr__"):
                continue
            bound = getattr(instance, attr, None)
            if callable(bound) and not isinstance(bound, type):
                yield f"{type(instance).__name__}().{attr}", bound


@pytest.mark.parametrize("label, target", list(_callables()), ids=lambda value: value if isinstance(value, str) else "")
def test_junk_arguments_raise_documented_exceptions(label, target):
    for count in range(3):
        for args in itertools.product(JUNK, repeat=count):
            try:
                target(*args)
            except ALLOWED:
                pass
