"""A portfolio's value on a calibrated market, with its quote ladder and fixing rows, is the same to the last bit
whatever the size of the worker pool. The pool is sized once per process, so each size runs in a child process."""

import json
import os
import subprocess
import sys

RUN = """
import datetime as dt, json
import zadezozad as zz

REF = dt.date(2025, 11, 19)
OIS = ["1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "30Y"]
IRS = ["1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "30Y"]
estr, euribor = zz.template_by_code("EUR-ESTR-OIS"), zz.template_by_code("EUR-EURIBOR-6M-IRS")

ctx = zz.MarketContext(REF)
helpers = [zz.OisRateHelper(estr, REF, t, 0.019 + 0.0003 * k) for k, t in enumerate(OIS)]
helpers += [zz.SwapRateHelper(euribor, REF, t, 0.0224 + 0.0004 * k) for k, t in enumerate(IRS)]
curves, _ = ctx.calibrate("EUR", helpers)
ctx.pin_projection("EUR-EURIBOR-6M", curves.forward("EUR-EURIBOR-6M"))
day = REF - dt.timedelta(days=900)
while day <= REF:
    if day.weekday() < 5:
        ctx.set_fixing("EUR-EURIBOR-6M", day, 0.025 + 1e-5 * (day.toordinal() % 13))
        if day < REF:
            ctx.set_fixing("EUR-ESTR", day, 0.019 + 1e-5 * (day.toordinal() % 11))
    day += dt.timedelta(days=1)

# Seasoned and new swaps of both indices, both sides: coupons resetting in the past, today and later.
portfolio = zz.Portfolio()
for name, template in (("irs", euribor), ("ois", estr)):
    book = zz.Book(name, "EUR")
    for k in range(300):
        traded = REF - dt.timedelta(days=(k * 7919) % 731 if k % 4 else 0)
        while traded.weekday() > 4:
            traded -= dt.timedelta(days=1)
        product = zz.Product(template, f"{1 + k % 30}Y").with_fixed_rate(0.021 + 0.0001 * (k % 17))
        side = zz.SwapSide.PAYER if k % 3 else zz.SwapSide.RECEIVER
        book.add_trade(zz.Trade(f"{name}{k}", "", traded, side, 1e6 * (1 + k % 50), product))
    portfolio.add_book(book)

result = portfolio.value(ctx)
frame = portfolio.risk(ctx)
ladder = result.measures([zz.Measure.par_dv01_bucketed()])
print(json.dumps({
    "npv": [result.npv.hex(), portfolio.npv(ctx).hex(), frame.npv.hex()],
    "rows": [[i, c, local.hex(), base.hex()] for i, c, local, base in result.by_trade],
    "risk": [[str(i), v.hex()] for i, v in result.risk()],
    "frame": [repr(row) for row in frame.pillars()],
    "ladder": {str(key): [[str(label), value.hex()] for label, value in rows] for key, rows in ladder.items()},
}))
"""


def test_value_ladder_and_fixing_rows_are_bit_identical_on_one_and_eight_workers():
    outputs = []
    for workers in ("1", "8"):
        env = dict(os.environ, ZADEZOZAD_NUM_THREADS=workers)
        done = subprocess.run([sys.executable, "-c", RUN], env=env, capture_output=True, text=True, check=True)
        outputs.append(json.loads(done.stdout))
    one, many = outputs
    assert one == many
    # What is compared is there: every trade's row, the fixings' rows beside the curves', a ladder per quote.
    assert len(one["rows"]) == 600
    assert any("fixing:ESTR#" in input_id for input_id, _ in one["risk"])
    assert any("fixing:EUR-EURIBOR-6M#" in input_id for input_id, _ in one["risk"])
    ladder = next(iter(one["ladder"].values()))
    assert len(ladder) == 21 and any(float.fromhex(value) != 0.0 for _, value in ladder)
