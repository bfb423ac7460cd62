"""A fitted bond curve beside QuantLib's FittedBondDiscountCurve on the same Treasuries.

Seven, twelve, sixteen and thirty-five Treasuries settled on the reference date at their clean prices, fitted by Nelson-Siegel and
Svensson with equal weights; QuantLib's curve (tools/bonds/fitted_curve_reference.py) has the same bonds, unit
weights (the same objective), its default simplex, accuracy 1e-10 and 100,000 evaluations. Each side is timed in
process CPU time, best of several calls in this process, and its objective (the sum of squared price misfits)
printed beside the time. The goal: each of ours within twice QuantLib's. Run by hand:

    .venv/bin/python bench/fitted_bond_curve_quantlib.py [--rounds 5]
"""

import argparse
import datetime as dt
import importlib.util
import pathlib

import zadezozad as zz
from bench_support import best_cpu, load

_TOOL = pathlib.Path(__file__).resolve().parents[1] / "tools/bonds/fitted_curve_reference.py"
_SPEC = importlib.util.spec_from_file_location("fitted_curve_reference", _TOOL)
reference = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(reference)


def ours(listing, form):
    """Our fit of a universe, and its objective (or its refusal)."""
    universe = [(zz.BondStatic(f"UST {c} {m}", "USD", c, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                               dt.date.fromisoformat(i), dt.date.fromisoformat(m), calc_type=1, settlement_days=0),
                 zz.BondQuote(p, "CleanPrice", "PercentOfPar")) for c, i, m, p in listing]

    def fit():
        try:
            return zz.fit_bond_curve(reference.REF, universe, form=form, weights="Equal")
        except zz.KorvaneError as refusal:
            return str(refusal)

    def objective():
        fitted = fit()
        return fitted if isinstance(fitted, str) else sum((model - market) ** 2 for _, _, market, model, _ in fitted[1])
    return fit, objective


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    rounds = parser.parse_args().rounds
    print(f"load {load():.1f}; process CPU ms, best of {rounds} (QuantLib best of {max(1, rounds // 2)})")
    print(f"{'universe':11s} {'form':14s} {'zadezozad ms':>13s} {'QuantLib ms':>12s} {'ours/theirs':>11s}   objectives")
    for name in ("SEVEN", "TWELVE", "SIXTEEN", "THIRTY_FIVE"):
        listing = getattr(reference, name)
        bonds = reference.quantlib_bonds(listing)
        for form in ("nelson_siegel", "svensson"):
            fit, objective = ours(listing, form)
            z_ms = best_cpu(fit, rounds)
            q_ms = best_cpu(lambda: reference.quantlib_fit(listing, bonds, form), max(1, rounds // 2))
            ours_objective = objective()
            theirs = reference.quantlib_objective(listing, bonds, reference.quantlib_fit(listing, bonds, form))
            shown = ours_objective if isinstance(ours_objective, str) else f"{ours_objective:.10f}"
            print(f"{name.lower():11s} {form:14s} {z_ms:13.1f} {q_ms:12.1f} {z_ms / q_ms:11.2f}   {shown} vs {theirs:.10f}")


if __name__ == "__main__":
    main()
