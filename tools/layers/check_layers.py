#!/usr/bin/env python3
"""Fails when a file under library/ includes a folder on a higher floor, or
declares into a namespace that belongs to another floor.

The library is built in floors: a floor may include its own folders and every
floor below it, never one above. Each floor declares into its own namespaces
(NAMESPACE_ROOTS), so a name says where its file lives. Bindings (python/) sit
above every floor and are not checked. Run from anywhere:
`python3 tools/layers/check_layers.py [ROOT]`, ROOT defaulting to the
repository's library/ folder.
"""
from __future__ import annotations

import pathlib
import re
import sys

# Floors from the ground up (floor 1 first); each names the top-level folders
# of library/ on it.
FLOORS: list[tuple[str, ...]] = [
    ("core", "maths"),
    ("statics",),
    ("curves",),
    ("models",),
    ("market",),
    ("cashflows",),
    ("instruments",),
    ("calibration", "products"),
    ("analytics",),
]

# The namespaces under zadezozad:: that each floor's files may open (a nested
# namespace inside one of them is fine). The statics floor's rooms keep names
# of their own. A namespace that names no floor (the bare zadezozad of the
# vocabulary types, detail, testing) may be opened anywhere, and so may a block
# of another floor's namespace that only forward-declares its classes.
NAMESPACE_ROOTS: dict[str, tuple[str, ...]] = {
    "core": ("core",),
    "maths": ("maths",),
    "statics": ("statics", "time", "calendars", "indices", "templates", "recipes", "bonds", "fx"),
    "curves": ("curves",),
    "models": ("models",),
    "market": ("market",),
    "cashflows": ("cashflows",),
    "instruments": ("instruments",),
    "calibration": ("calibration",),
    "products": ("products",),
    "analytics": ("analytics",),
}
ROOT_NAMESPACE = "zadezozad"
NAMESPACE_OPEN = re.compile(r"\bnamespace\s+([A-Za-z_][\w:]*)?\s*\{")
FORWARD_DECLARATION = re.compile(
    r"^(?:template\s*<[^;{}]*>\s*)?(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+\w+(?:\s*:\s*[\w:]+)?$")
COMMENT_OR_LITERAL = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
PREPROCESSOR = re.compile(r"^[ \t]*#.*?(?<!\\)$", re.M | re.S)

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".hpp", ".cpp", ".h", ".inc", ".ipp"}


def floor_of(folder: str) -> int | None:
    for level, folders in enumerate(FLOORS):
        if folder in folders:
            return level
    return None


def floor_of_namespace(root: str) -> str | None:
    for floor, roots in NAMESPACE_ROOTS.items():
        if root in roots:
            return floor
    return None


def code_only(text: str) -> str:
    """The text with comments, literals and preprocessor lines blanked, offsets kept."""
    blank = lambda m: re.sub(r"[^\n]", " ", m.group(0))  # noqa: E731
    return PREPROCESSOR.sub(blank, COMMENT_OR_LITERAL.sub(blank, text))


def namespace_blocks(code: str) -> list[tuple[str, int, str]]:
    """(full namespace name, offset of its opening, its body) of every named block."""
    blocks: list[tuple[str, int, str]] = []
    stack: list[tuple[str | None, int]] = []  # namespace name (None: other braces) and body start
    opens = {m.end() - 1: m for m in NAMESPACE_OPEN.finditer(code)}
    for i, c in enumerate(code):
        if c == "{":
            m = opens.get(i)
            if m is None:
                stack.append((None, i + 1))
                continue
            outer = next((name for name, _ in reversed(stack) if name is not None), "")
            name = m.group(1) or ""
            if name.startswith("::"):
                full = name[2:]
            elif name and outer:
                full = f"{outer}::{name}"
            else:
                full = name or outer
            stack.append((full, i + 1))
            if name:
                blocks.append((full, m.start(), ""))
                stack[-1] = (full, i + 1)
        elif c == "}" and stack:
            name, start = stack.pop()
            if name is not None:
                for k in range(len(blocks) - 1, -1, -1):
                    if blocks[k][0] == name and blocks[k][2] == "" and blocks[k][1] < start:
                        blocks[k] = (name, blocks[k][1], code[start:i])
                        break
    return blocks


def forward_declarations_only(body: str) -> bool:
    statements = [" ".join(part.split()) for part in body.split(";")]
    return "{" not in body and all(not st or FORWARD_DECLARATION.match(st) for st in statements)


def namespace_violations(root: pathlib.Path, rel: pathlib.Path, text: str, own_floor: str) -> list[str]:
    found: list[str] = []
    code = code_only(text)
    for name, offset, body in namespace_blocks(code):
        parts = name.split("::")
        if parts[0] != ROOT_NAMESPACE or len(parts) < 2:
            continue
        floor = floor_of_namespace(parts[1])
        if floor is None or floor == own_floor or forward_declarations_only(body):
            continue
        line = code.count("\n", 0, offset) + 1
        found.append(f"{root.name}/{rel}:{line}: declares into namespace {name} of floor {floor}, "
                     f"not one of its own floor {own_floor} ({', '.join(NAMESPACE_ROOTS[own_floor])})")
    return found


def violations(root: pathlib.Path) -> list[str]:
    found: list[str] = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        rel = path.relative_to(root)
        own_floor = floor_of(rel.parts[0]) if len(rel.parts) > 1 else None
        if own_floor is None:
            found.append(f"{root.name}/{rel}: folder '{rel.parts[0]}' is on no floor; add it to FLOORS")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        found.extend(namespace_violations(root, rel, text, rel.parts[0]))
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = pathlib.PurePosixPath(match.group(1))
            if len(target.parts) < 2:
                continue  # a file beside it or a system-style header
            target_floor = floor_of(target.parts[0])
            if target_floor is not None and target_floor > own_floor:
                found.append(
                    f"{root.name}/{rel}:{number}: includes \"{target}\" - floor {target_floor + 1} "
                    f"({'/'.join(FLOORS[target_floor])}) above its own floor {own_floor + 1} "
                    f"({'/'.join(FLOORS[own_floor])})")
    return found


def main(argv: list[str]) -> int:
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "library"
    if not root.is_dir():
        print(f"no such folder: {root}", file=sys.stderr)
        return 2
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) reach a higher floor or declaration(s) another floor's namespace",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
