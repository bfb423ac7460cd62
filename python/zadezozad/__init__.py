"""Pricing and risk for interest-rate, inflation, credit and FX instruments."""

from contextlib import contextmanager
from types import SimpleNamespace

from . import _core
from ._core import *  # noqa: F401,F403  (the extension's __all__ is the public surface)

__all__ = [name for name in _core.__all__ if not name.startswith("_")] + ["tape", "templates"]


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


def _template_maker(group, name, code):
    def make():
        return _core.template_by_code(code)

    make.__name__ = name
    make.__qualname__ = f"templates.{group}.{name}"
    make.__doc__ = f"A new {code} template object (template_by_code({code!r}))."
    return make


def _template_groups():
    groups = {}
    for group, name, code in _core.template_codes():
        namespace = groups.setdefault(group, SimpleNamespace())
        setattr(namespace, name, _template_maker(group, name, code))
    return SimpleNamespace(**groups)


# The built-in templates by registry group and entry name, each a function
# that returns a new template object: templates.irs.usd_sofr() is
# template_by_code("USD-SOFR-OIS").
templates = _template_groups()
