#!/usr/bin/env python3
"""Fail when a generated stub uses a name it neither defines nor imports.

A type checker reads such a name as Any and says nothing: a parameter typed
`Mapping[str, object]` without the import takes anything at all. The stubs are
read as source (never imported), every name a statement uses is looked up in
the scopes a type checker reads stubs in (the class bodies around it, the
module, the builtins), and the build stops on the first stub that misses one:

    python tools/stubs/check_names.py STAMP STUB...
"""

from __future__ import annotations

import ast
import builtins
import pathlib
import sys

BUILTINS = frozenset(dir(builtins))
# The `type X = ...` statement, where the running Python has one.
TYPE_ALIAS = getattr(ast, "TypeAlias", ())


def bound_names(statements: list[ast.stmt]) -> set[str]:
    """The names a block of statements binds, looking into if/try blocks but not into classes or functions."""
    names: set[str] = set()
    for node in statements:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
            names.add(node.name)
        elif isinstance(node, ast.Import):
            names.update((alias.asname or alias.name).partition(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom):
            names.update(alias.asname or alias.name for alias in node.names)
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                names.update(n.id for n in ast.walk(target) if isinstance(n, ast.Name))
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
        elif isinstance(node, TYPE_ALIAS) and isinstance(node.name, ast.Name):
            names.add(node.name.id)
        elif isinstance(node, ast.If):
            names |= bound_names(node.body) | bound_names(node.orelse)
        elif isinstance(node, ast.Try):
            names |= bound_names(node.body) | bound_names(node.orelse) | bound_names(node.finalbody)
            for handler in node.handlers:
                names |= bound_names(handler.body)
    return names


def used_names(node: ast.AST) -> list[ast.Name]:
    """The names read in a node, outside any class or function body nested in it."""
    found: list[ast.Name] = []
    for child in ast.iter_child_nodes(node):
        if isinstance(child, (ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
            continue
        if isinstance(child, ast.Name) and isinstance(child.ctx, ast.Load):
            found.append(child)
        found.extend(used_names(child))
    return found


def undefined(tree: ast.Module) -> list[tuple[int, str]]:
    faults: list[tuple[int, str]] = []

    def visit(statements: list[ast.stmt], scopes: list[set[str]]) -> None:
        scope = bound_names(statements)
        visible = set().union(*scopes, scope, BUILTINS)
        for node in statements:
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
                # Decorators, annotations and defaults read the enclosing
                # scopes; a stub's body is `...` or a docstring.
                heads: list[ast.AST] = [*node.decorator_list, *node.args.defaults]
                heads += [d for d in node.args.kw_defaults if d is not None]
                arguments = [*node.args.posonlyargs, *node.args.args, *node.args.kwonlyargs]
                arguments += [a for a in (node.args.vararg, node.args.kwarg) if a is not None]
                heads += [a.annotation for a in arguments if a.annotation is not None]
                if node.returns is not None:
                    heads.append(node.returns)
                names = [n for head in heads for n in ast.walk(head)
                         if isinstance(n, ast.Name) and isinstance(n.ctx, ast.Load)]
            elif isinstance(node, ast.ClassDef):
                names = [n for head in [*node.bases, *node.keywords, *node.decorator_list] for n in ast.walk(head)
                         if isinstance(n, ast.Name) and isinstance(n.ctx, ast.Load)]
                visit(node.body, [*scopes, scope])
            else:
                names = used_names(node)
            faults.extend((n.lineno, n.id) for n in names if n.id not in visible)

    visit(tree.body, [])
    return faults


def main() -> None:
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    stamp = pathlib.Path(sys.argv[1])
    problems: list[str] = []
    for path in map(pathlib.Path, sys.argv[2:]):
        tree = ast.parse(path.read_text(encoding="utf-8"), filename=str(path))
        problems += [f"{path}:{line}: {name!r} is neither defined nor imported" for line, name in undefined(tree)]
    if problems:
        raise SystemExit("stubs that use undefined names:\n  " + "\n  ".join(problems))
    stamp.write_text("ok\n", encoding="utf-8")


if __name__ == "__main__":
    main()
