import contextlib

import pytest

from quantlib_state import kept

try:
    import QuantLib as _ql
except ImportError:  # the oracle tests skip themselves
    _ql = None


@pytest.fixture(autouse=True)
def _quantlib_state_kept():
    """Every test leaves QuantLib's process-wide state as it found it, whatever it switched."""
    with kept(_ql) if _ql is not None else contextlib.nullcontext():
        yield
