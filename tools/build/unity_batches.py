#!/usr/bin/env python3
"""Groups a target's sources into unity batches that compile to what the files compile to alone.

A unity batch is one translation unit that includes several sources in turn, so the headers they share are parsed
once. That is only sound when no file can see another's private names: a name one file gives internal linkage (its
anonymous namespace, a namespace-scope `static`, a namespace-scope `const`/`constexpr` variable, a namespace-scope
`using` declaration or alias, a macro) would otherwise join the lookup and overload sets of the next file. The rule
here is conservative, with namespaces as the one refinement: a private name of `a` keeps `b` out of its batch when `b`
names it and could find it. A name of an anonymous namespace is found only by lookups that look inside the namespace
around it: from code written in that namespace or one nested in it, through a name qualified with it (or an alias of
it), or through a using-directive naming it; argument-dependent lookup passes over anonymous namespaces. A header's
inline helper in a named namespace is found the same ways and also by argument-dependent lookup, which needs a type
of that namespace, so any file that reads a header declaring into it counts as reaching it. Any other private name
(a source's `static` or `constexpr` outside an anonymous namespace, a macro) keeps apart every file that names it.
Using-directives and aliases follow the same reach: one that `b` lacks or reads otherwise must stand in a namespace
`b` never looks inside. Files also share a batch only when they reach the same nanobind casters. A target's files
batch across folders (tests of one floor sit in that floor's namespace, so those of different floors rarely meet);
files that define macros or that no batch takes are compiled alone.

    unity_batches.py OUTPUT.cmake BATCH_SIZE MANIFEST

where MANIFEST has a line `TARGET<TAB>SOURCE` for each source of each target,

writes `set_source_files_properties` lines that give each batched source its `UNITY_GROUP`; CMake compiles a source
without one on its own (`UNITY_BUILD_MODE GROUP`). Nothing in the sources changes: the batches are remade at every
configure from the files as they are.
"""
from __future__ import annotations

import collections
import pathlib
import re
import sys

_TOKEN = re.compile(r"[A-Za-z_][A-Za-z_0-9]*|::|[{}();=<>\[\],:*&~]|\S")
_RAW_STRING = re.compile(r'R"([^()\\ ]{0,16})\((?:.|\n)*?\)\1"')
_STRING = re.compile(r'"(?:\\.|[^"\\\n])*"' + r"|'(?:\\.|[^'\\\n])*'")
_BLOCK_COMMENT = re.compile(r"/\*(?:.|\n)*?\*/")
_LINE_COMMENT = re.compile(r"//[^\n]*")
_DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n\\]|\\\n|\\.)*", re.M)
_DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z_0-9]*)", re.M)
_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)
# Headers whose mere presence changes what other code means: a nanobind type caster turns a type that was bound as a
# class into a converted one. Files of one batch must see the same of these.
_OPT_IN = re.compile(r"^nanobind/")
_ROOT = pathlib.Path(__file__).resolve().parents[2]
_INCLUDE_ROOTS = (_ROOT / "python", _ROOT / "library")

_TYPE_KEYS = {"struct", "class", "union", "enum"}
# Words that open a declaration without being its name.
_SPECIFIERS = {
    "static", "inline", "constexpr", "consteval", "constinit", "const", "volatile", "extern", "thread_local",
    "mutable", "virtual", "explicit", "friend", "typename", "unsigned", "signed", "long", "short", "noexcept",
    "final", "override", "auto", "decltype", "operator", "template", "requires", "static_assert",
}


def _strip(text: str) -> str:
    text = _RAW_STRING.sub('""', text)
    # Comments and literals can hold each other's openers, so take whichever comes first.
    out, pos = [], 0
    pattern = re.compile(r"/\*|//|\"|'")
    while True:
        m = pattern.search(text, pos)
        if m is None:
            out.append(text[pos:])
            break
        out.append(text[pos:m.start()])
        opener = m.group()
        if opener == "/*":
            end = _BLOCK_COMMENT.match(text, m.start())
            pos = end.end() if end else len(text)
            out.append(" ")
        elif opener == "//":
            end = _LINE_COMMENT.match(text, m.start())
            pos = end.end()
        else:
            lit = _STRING.match(text, m.start())
            if lit is None:  # a digit separator (1'000) or a stray quote
                out.append(opener)
                pos = m.end()
            else:
                out.append('""')
                pos = lit.end()
    return _DIRECTIVE.sub("", "".join(out))


class Facts:
    """What one file (a source or a header) gives internal linkage or defines inline at namespace scope, what it
    names, the aliases and using-directives it declares there, and the files it includes."""

    def __init__(self, path: pathlib.Path):
        raw = path.read_text(encoding="utf-8", errors="replace")
        self.path = path
        self.macros = set(_DEFINE.findall(_BLOCK_COMMENT.sub(" ", raw)))
        tokens = _TOKEN.findall(_strip(raw))
        self.identifiers = {t for t in tokens if t[0].isalpha() or t[0] == "_"}
        self.private: set[str] = set(self.macros)
        # Private names of an anonymous namespace, with the named namespace around it.
        self.scoped: set[tuple[tuple[str, ...], str]] = set()
        # The other private names, with their namespace: a header's inline helpers are such names.
        self.named: set[tuple[tuple[str, ...], str]] = set()
        self.opens: set[tuple[str, ...]] = set()  # every named namespace the file writes in
        self.qualified: set[tuple[str, str]] = set()  # every `a::b` it writes, as (a, b)
        # Aliases may be declared again alike (`namespace nb = nanobind;` in every binding file): those compare by text.
        self.aliases: dict[str, tuple[str, ...]] = {}
        self.alias_scopes: dict[str, set[tuple[str, ...]]] = {}  # the namespaces each alias stands in
        # Each using-directive, with the namespace it stands in: it changes lookups made from inside that namespace.
        self.directives: set[tuple[tuple[str, ...], tuple[str, ...]]] = set()
        self.opt_in = {name for kind, name in _INCLUDE.findall(raw) if kind == "<" and _OPT_IN.match(name)}
        self.includes = [h for kind, name in _INCLUDE.findall(raw) if kind == '"'
                         for h in [_resolve(path, name)] if h is not None]
        self._scan(tokens)


    def _scan(self, tokens: list[str]) -> None:
        # A stack of open braces: ("ns", names) for a named namespace, ("anon",) for an anonymous one, ("other",) for
        # any other brace.
        stack: list[tuple] = []
        head: list[str] = []
        depth = 0  # parentheses and brackets inside the current declaration
        for k, t in enumerate(tokens):
            if k + 2 < len(tokens) and tokens[k + 1] == "::" and (t[0].isalpha() or t[0] == "_"):
                self.qualified.add((t, tokens[k + 2]))
            at_namespace_scope = all(entry[0] != "other" for entry in stack)
            if t == "{":
                if depth == 0 and at_namespace_scope and head and head[0] in ("namespace", "inline") \
                        and "namespace" in head[:2]:
                    names = tuple(w for w in head[head.index("namespace") + 1:] if w[0].isalpha() or w[0] == "_")
                    # An inline namespace's names are found by argument-dependent lookup, so an anonymous one counts
                    # as the namespace around it.
                    stack.append(("ns", names) if names or head[0] == "inline" else ("anon",))
                    if names:
                        self.opens.add(_scope(stack))
                elif depth == 0 and at_namespace_scope and head[:1] == ["extern"] and len(head) <= 2:
                    stack.append(("ns", ()))  # extern "C" { ... }
                else:
                    if depth == 0 and at_namespace_scope:
                        self._declare(head, _scope(stack), ("anon",) in stack)
                    stack.append(("other",))
                head = []
            elif t == "}":
                if stack:
                    stack.pop()
                head = []
            elif not at_namespace_scope:
                pass
            elif t in "([":
                depth += 1
                head.append(t)
            elif t in ")]":
                depth = max(0, depth - 1)
                head.append(t)
            elif t == ";" and depth == 0:
                self._declare(head, _scope(stack), ("anon",) in stack)
                head = []
            else:
                head.append(t)

    def _alias(self, name: str, text: tuple[str, ...], scope: tuple[str, ...]) -> None:
        self.aliases[name] = text
        self.alias_scopes.setdefault(name, set()).add(scope)

    def _declare(self, head: list[str], scope: tuple[str, ...], anonymous: bool) -> None:
        head = _without_attributes(head)
        if not head:
            return
        if head[0] == "using":
            if len(head) > 1 and head[1] == "namespace":
                self.directives.add((scope, tuple(head[2:])))
            elif "=" in head:
                self._alias(head[1], tuple(head[2:]), scope)
            else:
                self._alias(head[-1], tuple(head[1:]), scope)  # a using-declaration brings its name in
            return
        if head[0] == "namespace" and "=" in head:
            self._alias(head[1], tuple(head[2:]), scope)
            return
        if len(head) > 1 and head[1] == "(" and head[0].isupper():
            return  # a macro at namespace scope (a test's TEST(...)): a clash there is a compile error, not a silent one
        if "operator" in head:
            return  # operators take their operands' types, which are the file's own
        if head[0] == "template":
            head = _after_template(head)
        words = set(head)
        # An inline definition in a source file is that file's own helper, however the linker treats it.
        internal = (anonymous or bool({"static", "inline"} & words)
                    or ("(" not in head and bool({"const", "constexpr"} & words)))
        if not internal or "friend" in words or head[:1] == ["extern"]:
            return
        name = _declared_name(head)
        if name and anonymous:
            # Argument-dependent lookup passes over an anonymous namespace, so its names reach only code that looks
            # them up from inside the enclosing namespace, qualifies them with it or has it nominated.
            self.scoped.add((scope, name))
        elif name:
            self.private.add(name)
            self.named.add((scope, name))


def _scope(stack: list[tuple]) -> tuple[str, ...]:
    return tuple(name for entry in stack if entry[0] == "ns" for name in entry[1])


_FACTS: dict[pathlib.Path, Facts] = {}


def facts(path: pathlib.Path) -> Facts:
    path = path.resolve()
    if path not in _FACTS:
        _FACTS[path] = Facts(path)
    return _FACTS[path]


def _resolve(path: pathlib.Path, name: str) -> pathlib.Path | None:
    for base in (path.parent, *_INCLUDE_ROOTS):
        header = (base / name).resolve()
        if header.is_file():
            return header
    return None


class Source:
    """A source file with every header it reaches through quoted includes. Its private names are its own and its
    headers'; a header's are private from the files that do not read that header. What it names is its own text and
    that of the headers beside it (the library's headers are read by many files and answer for their own names)."""

    def __init__(self, path: pathlib.Path):
        self.path = path
        own = facts(path)
        self.headers: set[pathlib.Path] = set()
        pending = list(own.includes)
        while pending:
            h = pending.pop()
            if h not in self.headers:
                self.headers.add(h)
                pending.extend(facts(h).includes)
        library = _ROOT / "library"
        local = [h for h in self.headers if library not in h.parents]
        self.macros = own.macros
        self.private = own.private
        self.scoped = own.scoped
        self.identifiers = own.identifiers.union(*(facts(h).identifiers for h in local))
        self.header_private = {h: facts(h).private for h in self.headers if facts(h).private}
        self.header_scoped = {h: facts(h).scoped for h in self.headers if facts(h).scoped}
        self.header_named = {h: facts(h).named for h in self.headers}
        self.header_macros = {h: facts(h).macros for h in self.headers if facts(h).macros}
        # Where the file's lookups start (every namespace it or a header beside it writes in), and the namespaces it
        # reaches by qualifying a name or nominating them from anywhere it reads.
        self.opens = own.opens.union(*(facts(h).opens for h in local))
        self.qualified = own.qualified.union(*(facts(h).qualified for h in local))
        # The namespaces of the types it can name: argument-dependent lookup looks in these.
        self.declares_in = own.opens.union(*(facts(h).opens for h in self.headers))
        # Every alias the file reads, with the header it stands in (None: the file itself), and every text each name
        # is an alias for: headers in other namespaces may give one name different meanings.
        self.aliases = [(None, name, text, own.alias_scopes[name]) for name, text in own.aliases.items()]
        self.aliases += [(h, name, text, facts(h).alias_scopes[name]) for h in self.headers
                         for name, text in facts(h).aliases.items()]
        self.alias_texts: dict[str, set[tuple[str, ...]]] = collections.defaultdict(set)
        for _, name, text, _ in self.aliases:
            self.alias_texts[name].add(text)
        self.directives = set(own.directives)
        self.opt_in = frozenset(own.opt_in.union(*(facts(h).opt_in for h in self.headers)))
        for h in self.headers:
            self.directives |= facts(h).directives
        self.nominated = {w for _, text in self.directives for w in text}

    def reaches(self, scope: tuple[str, ...], name: str | None = None) -> bool:
        """Whether a lookup the file makes (of `name`, or of any name) can look inside `scope`: from code written
        in it or in a namespace nested in it, through a name qualified with it or with an alias of it, or through a
        using-directive naming it."""
        if any(opened[:len(scope)] == scope for opened in self.opens | {()}):
            return True
        last = scope[-1]
        if last in self.nominated:
            return True
        qualifiers = {last} | {alias for alias, texts in self.alias_texts.items() if any(last in t for t in texts)}
        return any(q in qualifiers and (name is None or n == name) for q, n in self.qualified)


def _without_attributes(head: list[str]) -> list[str]:
    out, k = [], 0
    while k < len(head):
        if head[k] == "[" and k + 1 < len(head) and head[k + 1] == "[":
            end = k + 2
            while end + 1 < len(head) and not (head[end] == "]" and head[end + 1] == "]"):
                end += 1
            k = end + 2
        else:
            out.append(head[k])
            k += 1
    return out


def _after_template(head: list[str]) -> list[str]:
    level = 0
    for k, t in enumerate(head):
        if t == "<":
            level += 1
        elif t == ">":
            level -= 1
            if level == 0:
                return head[k + 1:]
    return head


def _declared_name(head: list[str]) -> str | None:
    for k, t in enumerate(head):
        if t in _TYPE_KEYS and k + 1 < len(head):
            following = head[k + 1]
            if following == "class" and k + 2 < len(head):  # enum class
                following = head[k + 2]
            if following[0].isalpha() or following[0] == "_":
                if "(" not in head[:k]:
                    return following
    # The name is the last plain identifier before the first of "(", "=", "[", "{" or ":" that is not "::".
    stop = len(head)
    level = 0
    for k, t in enumerate(head):
        if t == "<":
            level += 1
        elif t == ">":
            level = max(0, level - 1)
        elif level == 0 and t in ("(", "=", "[", ":"):
            stop = k
            break
    for k in range(stop - 1, -1, -1):
        t = head[k]
        if (t[0].isalpha() or t[0] == "_") and t not in _SPECIFIERS:
            if k > 0 and head[k - 1] == "::":
                return None  # a member or a qualified definition: declared elsewhere
            if k > 0 and head[k - 1] == "operator":
                return None
            return t
    return None


def _aliases_agree(a: Source, b: Source) -> bool:
    """Whether each alias of `a` that `b` would newly see, and names, means to `b` exactly what it means to `a`."""
    return all(b.alias_texts.get(name) == {text} for header, name, text, scopes in a.aliases
               if (header is None or header not in b.headers) and name in b.identifiers
               and any(b.reaches(scope, name) or scope in b.declares_in for scope in scopes))


def _hidden_from(a: Source, b: Source) -> bool:
    """Whether nothing private to `a` (its own, or its headers' that `b` does not read) is named by `b`."""
    if a.private & b.identifiers:
        return False
    if any(name in b.identifiers and b.reaches(scope, name) for scope, name in a.scoped):
        return False
    if any(name in b.identifiers and b.reaches(scope, name)
           for h, names in a.header_scoped.items() if h not in b.headers for scope, name in names):
        return False
    for h, names in a.header_macros.items():
        if h not in b.headers and names & b.identifiers:
            return False
    # A header's inline helper in a named namespace is also found by argument-dependent lookup, through a type of
    # that namespace, which a file can only hold if it reads a header that declares into it.
    return not any(name in b.identifiers and (b.reaches(scope, name) or scope in b.declares_in)
                   for h, names in a.header_named.items() if h not in b.headers for scope, name in names)


def _directives_agree(a: Source, b: Source) -> bool:
    """Whether every using-directive of `a` that `b` lacks stands in a namespace `b` never looks inside, and that no
    header `b` reads and `a` does not (so one parsed after the directive in a batch) writes inside."""
    unread = set().union(*(facts(h).opens for h in b.headers - a.headers))
    return not any(b.reaches(scope) or any(opened[:len(scope)] == scope for opened in unread)
                   for scope, text in a.directives - b.directives)


def compatible(a: Source, b: Source) -> bool:
    return (_directives_agree(a, b) and _directives_agree(b, a) and a.opt_in == b.opt_in and _hidden_from(a, b) and _hidden_from(b, a)
            and _aliases_agree(a, b) and _aliases_agree(b, a))


def batches(sources: list[Source], size: int) -> list[list[Source]]:
    open_batches: list[list[Source]] = []
    for s in sorted((s for s in sources if not s.macros), key=lambda x: x.path.as_posix()):
        for batch in open_batches:
            if len(batch) < size and all(compatible(s, other) for other in batch):
                batch.append(s)
                break
        else:
            open_batches.append([s])
    return [b for b in open_batches if len(b) > 1]


def main(argv: list[str]) -> int:
    output, size = pathlib.Path(argv[1]), int(argv[2])
    lines = ["# Written by tools/build/unity_batches.py at configure time; do not edit."]
    targets: dict[str, list[pathlib.Path]] = collections.defaultdict(list)
    for row in pathlib.Path(argv[3]).read_text(encoding="utf-8").splitlines():
        if row.strip():
            target, _, source = row.partition("\t")
            targets[target].append(pathlib.Path(source))
    for target, files in targets.items():
        sources = [Source(f) for f in files]
        for n, batch in enumerate(batches(sources, size)):
            names = " ".join(f'"{s.path.as_posix()}"' for s in batch)
            lines.append(f"set_source_files_properties({names} PROPERTIES UNITY_GROUP {target}_{n})")
    text = "\n".join(lines) + "\n"
    if not output.exists() or output.read_text() != text:
        output.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
