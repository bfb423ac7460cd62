"""Random lists in three orders on every calibration route: one curve (and one Jacobian) or one refusal each.

    .venv/bin/python tools/calibration/helper_order_sweep.py SEED COUNT

Lists of OIS on SOFR, ESTR or SONIA with deposits, FRAs and futures (tests/python/quote_jacobian_reference.py), at
weight spreads of 0 to 11 decades, unsmoothed or smoothed from 1e-12 to 1e-2, at 1e-30 or at 5e-324, some with a pillar
no quote ends on, are solved as given, reversed and shuffled through CurveCalibrator.calibrate, calibrate_lm (curve and
par_rate_sensitivities at every pillar, columns put back in the listing's order), with_base over a flat base, and
calibrate_curve; each route must give one answer, compared bit for bit, for the three orders."""
import datetime as dt
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
import zadezozad as zz  # noqa: E402
from quote_jacobian_reference import random_listing  # noqa: E402

V = dt.date(2026, 3, 16)


def answer(listing, order, route):
    c = listing.calibrator(order)
    n = len(listing.spec)
    try:
        if route == "with_base":
            c.with_base(zz.DiscountCurve.from_discount_factors(V, [(listing.pillars[-1], 1.0)]))
        if route == "calibrate_lm":
            b, _ = c.calibrate_lm()
            rows = [[s for _, s in b.par_rate_sensitivities(d)] for d in listing.pillars]
            return (tuple(b.discount().pillars()), tuple(tuple(r[order.index(i)] for i in range(n)) for r in rows))
        if route == "calibrate_curve":
            hs = [listing.helper(listing.spec[i]) for i in order]
            kw = {"pillars": listing.pillars}
            if listing.smoothing is not None:
                kw["smoothing"] = listing.smoothing
            return tuple(zz.calibrate_curve(V, hs, **kw).pillars())
        return tuple(c.calibrate().discount().pillars())
    except zz.KorvaneError as e:
        return "refused: " + str(e)


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    unequal, refused_some, total = [], 0, 0
    for case in range(count):
        smoothing = rng.choice([None, 10.0 ** -rng.uniform(2, 12), 1e-30, 5e-324])
        listing = random_listing(rng, V, rng.choice([0, 3, 6, 8, 11]), smoothing, rng.random() < 0.3)
        n = len(listing.spec)
        orders = [list(range(n)), list(reversed(range(n))), rng.sample(range(n), n)]
        for route in ("calibrate", "calibrate_lm", "with_base", "calibrate_curve"):
            got = {answer(listing, o, route) for o in orders}
            total += 1
            if len(got) > 1: unequal.append((case, route))
            if any(isinstance(g, str) for g in got): refused_some += 1
    print(f"seed {seed}: {count} lists, {total} list-routes in three orders, {len(unequal)} unequal {unequal[:5]}, {refused_some} refused in every order")


if __name__ == "__main__":
    main()
