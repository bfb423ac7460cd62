"""A EUR rates desk's curve recipe and its closing quotes: ESTR OIS discounting, EURIBOR 6M projected off its swaps,
each strip rising in a straight line from the shortest quote to the longest. The Bermudan and callable book tests
and benchmarks calibrate from it on every close."""

import json

import zadezozad as zz

SW = ["1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y", "12Y", "15Y", "20Y", "25Y", "30Y"]
OIS = ["1M", "3M", "6M", "9M"] + SW


def _pillars(kind, curve_id, tenors):
    return [{"kind": kind, "curve_id": curve_id, "locator": t} for t in tenors]


def _ramp(first, last, tenors):
    return [first + (last - first) * k / (len(tenors) - 1) for k in range(len(tenors))]


RECIPES = zz.CurveRecipes.from_json(json.dumps({"recipes": [{"key": "EUR", "recipe": {
    "currency": "EUR", "discount": _pillars("OIS", "EUR-ESTR-OIS", OIS),
    "projection": {"EUR-ESTR": "discount",
                   "EUR-EURIBOR-6M": {"pillars": _pillars("IRS", "EUR-EURIBOR-6M-IRS", SW)}}}}]}))
QUOTES = [("OIS", "EUR-ESTR-OIS", t, q) for t, q in zip(OIS, _ramp(0.0191, 0.0258, OIS))] + \
    [("IRS", "EUR-EURIBOR-6M-IRS", t, q) for t, q in zip(SW, _ramp(0.0224, 0.0283, SW))]
