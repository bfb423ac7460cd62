"""Random desk universes fitted by Nelson-Siegel and Svensson in both weightings, each against the independent
search of fitted_curve_reference.py and, with equal weights, QuantLib's FittedBondDiscountCurve wherever its
parameters lie in the box. Prints one line per universe that fails a check and the counts and worst cases:

    .venv/bin/python tools/bonds/fitted_box_sweep.py [--seeds 70] [--processes 3]
"""

import argparse
import importlib.util
import multiprocessing
import pathlib
import time

_SPEC = importlib.util.spec_from_file_location("fitted_curve_reference",
                                               pathlib.Path(__file__).resolve().parent / "fitted_curve_reference.py")
reference = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(reference)
np, ql = reference.np, reference.ql


def quantlib_point(ref, bonds, cleans, svensson):
    """QuantLib's fit with unit weights in the search's layout, or None where it fails."""
    ql.Settings.instance().evaluationDate = reference.qd(ref)
    helpers = [ql.BondHelper(ql.QuoteHandle(ql.SimpleQuote(c)), b, ql.BondPrice.Clean) for b, c in zip(bonds, cleans)]
    unit = ql.Array(len(bonds), 1.0)
    method = ql.SvenssonFitting(unit) if svensson else ql.NelsonSiegelFitting(unit)
    try:
        curve = ql.FittedBondDiscountCurve(reference.qd(ref), helpers, ql.Actual365Fixed(), method, 1e-10, 100000)
        curve.discount(1.0)
        x = list(curve.fitResults().solution())
        if min(x[-2:] if svensson else x[-1:]) <= 0:
            return None
    except RuntimeError:
        return None
    if svensson:
        return np.array([x[0], x[1], x[2], x[3], -np.log(x[4]), -np.log(x[5])])
    return np.array([x[0], x[1], x[2], -np.log(x[3])])


def check(job):
    import zadezozad as zz
    market, seed = job
    ref = reference.REF
    listing, settled, label = reference.desk_universe(market, seed)
    pairs, bonds = reference.listed(ref, market, listing, settled)
    cleans = [q.value for _, q in pairs]
    out = []
    objectives = {}
    for weights in ("Equal", "InverseDuration"):
        for form in ("nelson_siegel", "svensson"):
            svensson = form == "svensson"
            start = time.process_time()
            try:
                curve, rows = zz.fit_bond_curve(ref, pairs, form=form, weights=weights)
            except zz.KorvaneError as refusal:
                out.append((label, weights, form, "refused", str(refusal)))
                continue
            seconds = time.process_time() - start
            ours = sum((r[1] * (r[3] - r[2])) ** 2 for r in rows)
            objectives[weights, form] = ours
            obj = reference.objective_of(ref, bonds, cleans, [r[1] for r in rows])
            p = reference.fitted_point(curve)
            at_ours = obj.objective(p)
            _, independent = reference.box_search(obj, reference.own_start(ref, bonds, cleans, svensson), svensson)
            lower, upper = reference.box_of(len(p))
            further = reference.polish(obj, p)[1]
            row = dict(label=label, weights=weights, form=form, ours=ours, independent=independent,
                       agree=abs(at_ours - ours) / max(ours, 1e-300), stationary=reference.stationary_in_box(obj, p),
                       further=further, seconds=seconds,
                       on_bound=int(np.sum((p <= lower + 1e-12) | (p >= upper - 1e-12))))
            if weights == "Equal":
                q = quantlib_point(ref, bonds, cleans, svensson)
                if q is not None and np.all(q >= lower) and np.all(q <= upper):
                    row["quantlib"] = obj.objective(q)
            out.append(row)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seeds", type=int, default=70)
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--processes", type=int, default=3)
    args = parser.parse_args()
    jobs = [(m, s) for s in range(args.first, args.first + args.seeds) for m in ("UST", "JGB", "Bund")]
    results = []
    with multiprocessing.Pool(args.processes) as pool:
        for done, rows in enumerate(pool.imap_unordered(check, jobs), 1):
            results.extend(rows)
            print(f"{done}/{len(jobs)} {rows[0]['label'] if isinstance(rows[0], dict) else rows[0][0]}", flush=True)
    refused = [r for r in results if isinstance(r, tuple)]
    rows = [r for r in results if isinstance(r, dict)]
    for r in refused:
        print("REFUSED", r)
    above = [r for r in rows if r["ours"] > r["independent"] * (1 + 1e-9)]
    still = [r for r in rows if not r["stationary"]]
    lowered = [r for r in rows if r["further"] < r["ours"] * (1 - 1e-9)]
    by = {(r["label"], r["weights"], r["form"]): r for r in rows}
    sv_above = [r for r in rows if r["form"] == "svensson" and (r["label"], r["weights"], "nelson_siegel") in by
                and r["ours"] > by[r["label"], r["weights"], "nelson_siegel"]["ours"] * (1 + 1e-12)]
    ql_rows = [r for r in rows if "quantlib" in r]
    ql_above = [r for r in ql_rows if r["ours"] > r["quantlib"] * (1 + 1e-9)]
    for name, bad in (("above independent", above), ("not stationary", still), ("lowered by a further polish", lowered),
                      ("Svensson above NS", sv_above), ("above QuantLib", ql_above)):
        for r in bad:
            print(name, r)
    print(f"universes {len(jobs)}; fits {len(rows) + len(refused)}; refused {len(refused)}; above independent "
          f"{len(above)}; not stationary {len(still)}; lowered by a further polish {len(lowered)}; Svensson above NS "
          f"{len(sv_above)}; QuantLib in the box {len(ql_rows)}, ours above it {len(ql_above)}")
    if rows:
        worst = max(rows, key=lambda r: r["ours"] / r["independent"])
        print("worst ours/independent", worst["ours"] / worst["independent"], worst["label"], worst["weights"], worst["form"])
        below = min(rows, key=lambda r: r["ours"] / r["independent"])
        print("lowest ours/independent", below["ours"] / below["independent"], below["label"], below["weights"], below["form"])
        print("worst objective agreement", max(r["agree"] for r in rows))
        if ql_rows:
            w = max(ql_rows, key=lambda r: r["ours"] / r["quantlib"])
            print("worst ours/QuantLib", w["ours"] / w["quantlib"], w["label"], w["form"])
        print("on a bound", sum(1 for r in rows if r["on_bound"]), "of", len(rows))
        for form in ("nelson_siegel", "svensson"):
            times = sorted(r["seconds"] for r in rows if r["form"] == form)
            print(form, "CPU s median", times[len(times) // 2], "max", times[-1])


if __name__ == "__main__":
    main()
