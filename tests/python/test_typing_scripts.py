"""The typed desk scripts of tests/typing, run: the calls mypy must accept all work, and every call it
must reject fails here as well, so the stubs neither refuse what runs nor accept what fails."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "typing"))

import desk_refusals  # noqa: E402
import desk_runs  # noqa: E402


def test_the_calls_the_stubs_accept_run():
    desk_runs.run()


@pytest.fixture(scope="module")
def ctx():
    return desk_runs.market()


@pytest.mark.parametrize("call", desk_refusals.REFUSALS, ids=[f.__name__ for f in desk_refusals.REFUSALS])
def test_the_calls_the_stubs_reject_fail(ctx, call):
    with pytest.raises((TypeError, AttributeError, KeyError, desk_runs.zz.KorvaneError)):
        call(ctx)
