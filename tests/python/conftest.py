import contextlib
import functools
import importlib
import sys

import pytest

from quantlib_state import kept


@functools.cache
def _mentions_quantlib(path):
    return "QuantLib" in path.read_text(encoding="utf-8")


def _quantlib_of(request):
    """QuantLib when this test can touch it: already loaded (a module imported it), or named by the test's file (an
    oracle that imports it inside a test). A file that never names it runs without loading it."""
    ql = sys.modules.get("QuantLib")
    if ql is None and _mentions_quantlib(request.path):
        with contextlib.suppress(ImportError):  # the oracle tests skip themselves
            ql = importlib.import_module("QuantLib")
    return ql


@pytest.fixture(autouse=True)
def _quantlib_state_kept(request):
    """Every test leaves QuantLib's process-wide state as it found it, whatever it switched."""
    ql = _quantlib_of(request)
    with kept(ql) if ql is not None else contextlib.nullcontext():
        yield
