"""The benchmark scripts that compare against QuantLib check that the two agree before they time anything; their
`check` runs those checks alone, at a small size, so an oracle set-up that went stale (QuantLib given other dates
or conventions than the market settles on) fails here rather than when someone next runs the benchmark. Each runs
in a process of its own: the scripts set QuantLib's evaluation date and store index fixings for the process."""

import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("QuantLib")

BENCH = pathlib.Path(__file__).resolve().parents[2] / "bench"


@pytest.mark.parametrize("script", [
    "bonds_python",        # street yield, z-spread over a curve, Nelson-Siegel fit
    "linkers_python",      # a 30-year TIPS against CPIBond
    "calibration_python",  # SOFR bootstraps by the helper and the recipe roads
    "overnight_leg_npv",   # a 30-year SOFR leg
    "products_bench",      # a 10Y SOFR OIS built from its template
    "recipe_calibration",  # a JSON recipe book's USD curve
    "book_quote_delta",    # a book of seasoned SOFR and EURIBOR swaps, on its store and rolled a day
])
def test_benchmark_checks_against_quantlib_hold(script):
    code = f"import sys; sys.path.insert(0, {str(BENCH)!r}); import {script}; {script}.check()"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
