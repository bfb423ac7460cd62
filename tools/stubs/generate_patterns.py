#!/usr/bin/env python3
"""Write the stub generator's pattern file, with the parts read off the built module.

``tools/stubs/patterns.txt`` holds the hand-written rewrites. Its entry for the
package's ``templates`` namespace carries one placeholder line, which this
script replaces with stub text made from the registry of the module it imports:

- one class per registry group and a ``templates`` attribute typed by them, so
  that ``templates.irs.usd_sofr()`` is an ``OisTemplate`` and a misspelt name
  is a type error;
- ``_Built``, the instruments a ``ProductTemplate`` builds, read from the
  typed overloads of ``template_by_code``;
- ``_Template``, what ``template_by_code`` gives for a code known only at run
  time: the door of the swap families, their shared ``swap`` signature as bound.

It also checks that the stubs will say how every class is made: a class either
binds a constructor, or declares the refusing ``__init__`` (a positional
parameter of type Never, so a type checker rejects ``Cls(...)`` with any
arguments or none) and ends its docstring with a paragraph naming a call that
makes one. A class that binds nothing would be stubbed with object's
constructor, and one that takes ``*args, **kwargs`` with anything at all.

The build runs it before the stubs (CMake, with the built package on the
path), so the namespace cannot drift from the registry:

    python tools/stubs/generate_patterns.py tools/stubs/patterns.txt OUT
"""

from __future__ import annotations

import argparse
import pathlib
import re
import sys

PLACEHOLDER = "    # generated: the registry's template namespace"

# A literal code list and the type it gives, in one typed overload.
OVERLOAD = re.compile(r"def template_by_code\(code: typing\.Literal\[(?P<codes>[^\]]*)\]\) -> (?P<type>.+)$")
PRODUCT_TEMPLATE = re.compile(r"^ProductTemplate\[(?P<instrument>.+)\]$")


def code_types(core) -> dict[str, str]:
    """The stub type of every code the typed overloads of template_by_code list."""
    types: dict[str, str] = {}
    for signature, *_ in core.template_by_code.__nb_signature__:
        match = OVERLOAD.match(signature)
        if match is None:
            continue
        for code in re.findall(r'"([^"]*)"', match["codes"]):
            types[code] = match["type"].replace("typing.", "")
    return types


def class_name(group: str) -> str:
    return "_Templates" + "".join(part.capitalize() for part in group.split("_"))


def namespace_lines(rows: list[tuple[str, str, str]], types: dict[str, str]) -> list[str]:
    groups: dict[str, list[tuple[str, str]]] = {}
    for group, name, code in rows:
        if code not in types:
            raise SystemExit(f"template {code!r} has no typed overload of template_by_code")
        if not (group.isidentifier() and name.isidentifier()):
            raise SystemExit(f"template {code!r} is listed as {group}.{name}, not a Python name")
        groups.setdefault(group, []).append((name, code))
    lines: list[str] = []
    for group, entries in groups.items():
        lines.append(f"class {class_name(group)}:")
        for name, code in entries:
            lines.append(f"    def {name}(self) -> {types[code]}:")
            lines.append(f'        """A new {code} template object (template_by_code({code!r}))."""')
        lines.append("")
    lines.append("class _Templates:")
    lines.append('    """The built-in templates by registry group and entry name, each a function returning a new')
    lines.append('    template object: templates.irs.usd_sofr() is template_by_code("USD-SOFR-OIS")."""')
    for group in groups:
        lines.append(f"    {group}: {class_name(group)}")
    lines.append("")
    lines.append("templates: _Templates")
    return lines


def built_lines(types: dict[str, str]) -> list[str]:
    instruments: list[str] = []
    for stub_type in types.values():
        match = PRODUCT_TEMPLATE.match(stub_type)
        if match is None or match["instrument"] in ("None", "Any"):
            continue
        for instrument in match["instrument"].split(" | "):
            if instrument not in instruments:
                instruments.append(instrument)
    if not instruments:
        raise SystemExit("no typed overload of template_by_code gives a ProductTemplate of an instrument")
    return [f'_Built = TypeVar("_Built", bound={" | ".join(instruments)})']


def template_lines(package) -> list[str]:
    # The swap families share one door; a template of unknown family offers it
    # with the parameters they share and an instrument left open.
    heads = set()
    for family in (package.OisTemplate, package.SwapTemplate, package.ZcsTemplate):
        signature = family.swap.__nb_signature__[0][0]
        head, arrow, _ = signature.rpartition(" -> ")
        if not arrow or not head.startswith("def swap(self, "):
            raise SystemExit(f"unexpected signature of {family.__name__}.swap: {signature}")
        heads.add(head)
    if len(heads) != 1:
        raise SystemExit(f"the swap families' swap signatures differ: {sorted(heads)}")
    head = heads.pop()
    return [
        "class _Template:",
        '    """A registry template of any family, as template_by_code gives it for a code held in a str.',
        "",
        "    Exists in the stubs alone. Its `swap` is the rate swap families' door (OIS, IRS, zero-coupon);",
        '    a template of another family has none and raises AttributeError."""',
        f"    {head} -> Product[Any]: ...",
    ]


REFUSED_INIT = "def __init__(self, _no_constructor: typing.Never, /) -> None"
MAKERS = "Not constructed directly: "
# Dotted names (DiscountCurve.from_zero_rates, zadezozad.tape) and bare module
# functions (calibrate_curves) a maker paragraph may name.
NAMED_CALL = re.compile(r"\b[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*")


def resolves(package, dotted: str) -> bool:
    target = package
    for part in dotted.removeprefix("zadezozad.").split("."):
        if not hasattr(target, part):
            return False
        target = getattr(target, part)
    return callable(target)


def constructor_faults(package) -> list[str]:
    """Every class of the extension whose stub would not say how it is made."""
    core = package._core
    faults: list[str] = []
    for name in dir(core):
        cls = getattr(core, name)
        if name.startswith("__") or not isinstance(cls, type) or issubclass(cls, BaseException):
            continue
        signatures = [s[0] for s in getattr(cls.__dict__.get("__init__"), "__nb_signature__", ())]
        if not signatures:
            faults.append(f"{name} binds no __init__ (use refuse_construction)")
            continue
        if any("*args, **kwargs" in s for s in signatures):
            faults.append(f"{name}.__init__ takes anything: {signatures[0]}")
            continue
        if REFUSED_INIT not in signatures:
            continue
        doc = cls.__doc__ or ""
        makers = doc.rpartition(MAKERS)[2] if MAKERS in doc else ""
        if not any("_" in m or "." in m or m[:1].isupper() for m in NAMED_CALL.findall(makers) if resolves(package, m)):
            faults.append(f"{name} has no constructor and its docstring names no call that makes one")
    return faults


def generated(package) -> list[str]:
    core = package._core
    types = code_types(core)
    lines = built_lines(types) + [""] + template_lines(package) + [""]
    lines += namespace_lines([tuple(row) for row in core.template_codes()], types)
    return ["    " + line if line else "" for line in lines]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("patterns", type=pathlib.Path, help="the hand-written pattern file")
    parser.add_argument("output", type=pathlib.Path, help="the pattern file to write")
    args = parser.parse_args()

    import zadezozad

    faults = constructor_faults(zadezozad)
    if faults:
        raise SystemExit("classes whose stubs would not say how they are made:\n  " + "\n  ".join(faults))
    text = args.patterns.read_text(encoding="utf-8").splitlines()
    if text.count(PLACEHOLDER) != 1:
        raise SystemExit(f"{args.patterns}: expected the line {PLACEHOLDER.strip()!r} once")
    at = text.index(PLACEHOLDER)
    out = text[:at] + generated(zadezozad) + text[at + 1 :]
    args.output.write_text("\n".join(out) + "\n", encoding="utf-8")


if __name__ == "__main__":
    sys.exit(main())
