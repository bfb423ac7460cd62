"""A small sample of the stated-schedule reading sweep (tools/bonds/stated_schedule_sweep.py, run by hand at 6,400
schedules): where the script's own implementation of the rule reads a schedule on its twin's cycle, the bond pays
every coupon of the twin (stubs beside a coupon paid off its roll included) and, with nothing moved, accrues as its
generated twin outside the days between a cycle date and the date paying it; elsewhere it reads the dates as the
reading the script chooses gives them."""
import importlib.util
import pathlib

import pytest

pytest.importorskip("zadezozad")
SCRIPT = pathlib.Path(__file__).resolve().parents[3] / "tools" / "bonds" / "stated_schedule_sweep.py"
spec = importlib.util.spec_from_file_location("stated_schedule_sweep", SCRIPT)
sweep = importlib.util.module_from_spec(spec)
spec.loader.exec_module(sweep)


def test_a_sample_of_the_reading_sweep_reads_every_schedule_as_its_twin_or_the_rules_preference(tmp_path, capsys):
    out = tmp_path / "reading.pkl"
    sweep.reading_run(out, 240, 2026)
    found = sweep.reading_report(out)
    assert found["faults"] == []
