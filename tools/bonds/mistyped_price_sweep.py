"""Ten bonds with one price mistyped in turn (300, 1e3, 1e4, 1e5, 1e6 per 100), fitted by Nelson-Siegel and Svensson
with equal weights: every fit either returns a row for each bond (a NaN yield misfit only where no street yield
reaches the model price) or is refused at the mistyped bond's own quote. Prints each refusal and each NaN row, then
the counts:

    .venv/bin/python tools/bonds/mistyped_price_sweep.py
"""

import datetime as dt
import math

import zadezozad as zz

REF = dt.date(2026, 3, 16)
ROWS = [(1, 0.0388, 98.9764), (2, 0.0244, 97.0121), (3, 0.0413, 100.8879), (5, 0.0196, 92.2592),
        (7, 0.0494, 105.2456), (10, 0.0384, 99.1582), (12, 0.0093, 75.619), (15, 0.0322, 92.32),
        (20, 0.0103, 64.5601), (30, 0.0357, 95.9759)]


def universe(bad, price):
    return [(zz.BondStatic(f"B{k}-{y}Y", "EUR", c, "Fixed", "ACT/ACT.ICMA", "12M", 100.0, dt.date(2025, 6, 15),
                           dt.date(2026 + y, 6, 15)), zz.BondQuote(price if k == bad else p, "CleanPrice", "PercentOfPar"))
            for k, (y, c, p) in enumerate(ROWS)]


def main():
    counts = {"fitted": 0, "refused at its own quote": 0, "refused naming another bond": 0, "row wrong": 0}
    for form in ("nelson_siegel", "svensson"):
        for price in (300.0, 1e3, 1e4, 1e5, 1e6):
            for bad in range(len(ROWS)):
                pairs = universe(bad, price)
                try:
                    curve, rows = zz.fit_bond_curve(REF, pairs, form, "Equal")
                except zz.KorvaneError as refusal:
                    own = str(refusal).startswith(f"bond B{bad}-")
                    counts["refused at its own quote" if own else "refused naming another bond"] += 1
                    print(f"{form} B{bad} at {price:g}: refused: {str(refusal)[:100]}")
                    continue
                counts["fitted"] += 1
                for (static, _), (isin, _, _, model, misfit) in zip(pairs, rows):
                    bond = zz.FixedRateBond.from_static(static)
                    try:
                        bond.street_yield(model + bond.accrued_amount(REF), REF)
                        reached = True
                    except zz.KorvaneError:
                        reached = False
                    if len(rows) != len(pairs) or math.isnan(misfit) == reached:
                        counts["row wrong"] += 1
                    if not reached:
                        print(f"{form} B{bad} at {price:g}: {isin} model clean {model:.4f}, no yield reprices it")
    print(counts)


if __name__ == "__main__":
    main()
