"""Pricing and risk for interest-rate, inflation, credit and FX instruments."""

from contextlib import contextmanager

from . import _core
from ._core import *  # noqa: F401,F403  (the extension's __all__ is the public surface)

__all__ = [name for name in _core.__all__ if not name.startswith("_")] + ["tape"]


@contextmanager
def tape():
    """Record the operations of the block onto one tape active on this thread.

    Nested blocks share the outer tape. Library computations that open a
    recording of their own (risk, calibration) are refused inside the block.
    """
    handle = _core._tape_activate()
    try:
        yield
    finally:
        del handle
