"""The unity batches on small files of their own: files share a batch only when neither can see a private name of
the other (through the lookups that reach the namespace it stands in) and their using-directives and nanobind
casters agree, whichever folder they sit in; the CMake it writes groups exactly those."""
import importlib.util
import os
import pathlib
import subprocess
import sys
import tempfile

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[3] / "tools" / "build" / "unity_batches.py"
spec = importlib.util.spec_from_file_location("unity_batches", SCRIPT)
unity_batches = importlib.util.module_from_spec(spec)
spec.loader.exec_module(unity_batches)

PLAIN = "namespace z::a {\nint uses_nothing_private() { return 1; }\n}\n"


def grouped(tmp_path, files: dict[str, str], size: int = 8) -> list[set[str]]:
    root = pathlib.Path(tempfile.mkdtemp(dir=tmp_path))  # a file's facts are read once per path
    for header in tmp_path.glob("*.hpp"):
        (root / header.name).write_text(header.read_text())
    sources = []
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        sources.append(unity_batches.Source(path))
    return [{s.path.name for s in batch} for batch in unity_batches.batches(sources, size)]


@pytest.mark.parametrize("private, other", [
    # An anonymous namespace's helper, read by name in the other file: its overload set would change.
    ("namespace z::a {\nnamespace {\ndouble scale(double x) { return 2 * x; }\n}\n}\n",
     "namespace z::a {\ndouble f() { return scale(1); }\n}\n"),
    # A namespace-scope static and a constexpr variable.
    ("namespace z::a {\nstatic int counter(int k) { return k; }\n}\n", "int g() { return counter(2); }\n"),
    ("namespace z::a {\nconstexpr double kTolerance = 1e-12;\n}\n", "bool h(double x) { return x < kTolerance; }\n"),
    ("namespace z::t {\ninline int ymd(int y) { return y; }\n}\n", "namespace z::t {\nint k = ymd(2);\n}\n"),
    # A type of the anonymous namespace, a brace-initialised constant and a lambda table.
    ("namespace {\nstruct Row { int a; };\n}\n", "struct Other { Row r; };\n"),
    ("namespace {\nconst double kCap{3.0};\n}\n", "double cap() { return kCap; }\n"),
    ("namespace {\nconst auto table = [] { return 3; }();\n}\n", "int t() { return table; }\n"),
    ("namespace {\n[[noreturn]] void raise_error(const char* t) { throw t; }\n}\n", "void r() { raise_error(\"x\"); }\n"),
    # A macro is seen by every later file.
    ("#define TWICE(x) (2 * (x))\nint k = 1;\n", PLAIN),
])
def test_a_private_name_keeps_two_files_apart(tmp_path, private, other):
    assert grouped(tmp_path, {"a.cpp": private, "b.cpp": other}) == []


def test_files_that_name_nothing_of_each_other_share_a_batch_up_to_its_size(tmp_path):
    files = {f"f{k}.cpp": f"namespace z::a {{\nnamespace {{\nint helper_{k}() {{ return {k}; }}\n}}\n"
             f"int public_{k}() {{ return helper_{k}(); }}\n}}\n" for k in range(5)}
    assert grouped(tmp_path, files, size=3) == [{"f0.cpp", "f1.cpp", "f2.cpp"}, {"f3.cpp", "f4.cpp"}]


def test_member_definitions_tests_and_operators_are_not_private(tmp_path):
    a = ("namespace z::a {\nnamespace {\nTEST(Suite, Case) { EXPECT_EQ(1, 1); }\n"
         "bool operator==(const Local&, const Local&) { return true; }\n}\n"
         "double Curve::value(double x) const { return x; }\n}\n")
    b = "namespace z::a {\nnamespace {\nTEST(Suite, Other) { EXPECT_EQ(value(2), 2); }\n}\n}\n"
    assert grouped(tmp_path, {"a.cpp": a, "b.cpp": b}) == [{"a.cpp", "b.cpp"}]


def test_aliases_and_directives_must_agree(tmp_path):
    same = "namespace nb = nanobind;\nusing namespace nb::literals;\nvoid f(nb::module_& m) {}\n"
    assert grouped(tmp_path, {"a.cpp": same, "b.cpp": same}) == [{"a.cpp", "b.cpp"}]
    other_alias = "namespace nb = other;\nusing namespace nb::literals;\nvoid g(nb::module_& m) {}\n"
    assert grouped(tmp_path, {"a.cpp": same, "b.cpp": other_alias}) == []
    no_directive = "namespace nb = nanobind;\nvoid h(nb::module_& m) {}\n"
    assert grouped(tmp_path, {"a.cpp": same, "b.cpp": no_directive}) == []


def test_files_reaching_different_nanobind_casters_stay_apart(tmp_path):
    (tmp_path / "casters.hpp").write_text("#pragma once\n#include <nanobind/stl/vector.h>\n")
    files = {"a.cpp": '#include "casters.hpp"\nvoid f() {}\n', "b.cpp": "#include <nanobind/stl/vector.h>\nvoid g() {}\n",
             "c.cpp": "#include <nanobind/nanobind.h>\nvoid h() {}\n"}
    assert grouped(tmp_path, files) == [{"a.cpp", "b.cpp"}]


def test_comments_and_strings_name_nothing(tmp_path):
    a = "namespace {\nint scale(int x) { return x; }\n}\n"
    b = '// scale(1) is not called here\nconst char* text() { return "scale(2)"; }\n'
    assert grouped(tmp_path, {"a.cpp": a, "b.cpp": b}) == [{"a.cpp", "b.cpp"}]


def test_folders_batch_together_and_the_cmake_names_each_group(tmp_path):
    for name in ("x/a.cpp", "x/b.cpp", "y/c.cpp"):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(PLAIN.replace("uses_nothing_private", name.replace("/", "_")[:-4]))
    manifest = tmp_path / "sources.txt"
    manifest.write_text("".join(f"lib\t{tmp_path / n}\n" for n in ("x/a.cpp", "x/b.cpp", "y/c.cpp")))
    out = tmp_path / "batches.cmake"
    assert unity_batches.main(["unity_batches.py", str(out), "8", str(manifest)]) == 0
    lines = out.read_text().splitlines()[1:]
    assert lines == [f'set_source_files_properties("{tmp_path}/x/a.cpp" "{tmp_path}/x/b.cpp" "{tmp_path}/y/c.cpp" '
                     'PROPERTIES UNITY_GROUP lib_0)']


HELPER = "namespace z::curves {\nnamespace {\nint ymd(int y) { return y; }\n}\nint a() { return ymd(1); }\n}\n"


@pytest.mark.parametrize("other, apart", [
    # Its own helper of the same name in another namespace: neither lookup reaches the other's.
    ("namespace z::legs {\nnamespace {\nint ymd(int y) { return -y; }\n}\nint b() { return ymd(2); }\n}\n", False),
    # Code in the helper's namespace, or one nested in it, finds it.
    ("namespace z::curves {\nint b() { return ymd(2); }\n}\n", True),
    ("namespace z::curves::fit {\nint b() { return ymd(2); }\n}\n", True),
    # So does a name qualified with its namespace, directly or through an alias, or a using-directive naming it.
    ("namespace z::legs {\nint b() { return curves::ymd(2); }\n}\n", True),
    ("namespace zc = z::curves;\nint b() { return zc::ymd(2); }\n", True),
    ("namespace z::legs {\nusing namespace curves;\nint b() { return ymd(2); }\n}\n", True),
    # Naming the namespace for another name does not reach the helper.
    ("namespace z::legs {\nint ymd(int);\nint b() { return curves::a() + ymd(2); }\n}\n", False),
])
def test_an_anonymous_helper_keeps_apart_only_the_files_whose_lookups_reach_its_namespace(tmp_path, other, apart):
    assert grouped(tmp_path, {"a.cpp": HELPER, "b.cpp": other}) == ([] if apart else [{"a.cpp", "b.cpp"}])


def test_a_using_directive_keeps_apart_only_the_files_that_look_inside_its_namespace(tmp_path):
    directive = "namespace z::curves {\nusing namespace testing;\nint a() { return 1; }\n}\n"
    elsewhere = "namespace z::legs {\nint b() { return 2; }\n}\n"
    inside = "namespace z::curves {\nint c() { return 3; }\n}\n"
    at_top = "using namespace testing;\nint d() { return 4; }\n"
    assert grouped(tmp_path, {"a.cpp": directive, "b.cpp": elsewhere}) == [{"a.cpp", "b.cpp"}]
    assert grouped(tmp_path, {"a.cpp": directive, "c.cpp": inside}) == []
    assert grouped(tmp_path, {"b.cpp": elsewhere, "d.cpp": at_top}) == []


def test_a_using_directive_keeps_apart_a_file_reading_a_library_header_that_writes_inside_its_namespace(tmp_path,
                                                                                                      monkeypatch):
    # Read by the other file only, the header would be parsed after the directive, inside the directive's namespace.
    monkeypatch.setattr(unity_batches, "_ROOT", tmp_path)
    (tmp_path / "library").mkdir()
    (tmp_path / "library" / "rows.hpp").write_text("#pragma once\nnamespace z::curves::rows {\nint count();\n}\n")
    directive = "namespace z::curves {\nusing namespace testing;\nint a() { return 1; }\n}\n"
    reads_rows = '#include "../library/rows.hpp"\nnamespace z::legs {\nint e() { return 5; }\n}\n'
    assert grouped(tmp_path, {"a.cpp": directive, "e.cpp": reads_rows}) == []
    reads_rows_too = '#include "../library/rows.hpp"\n' + directive
    assert grouped(tmp_path, {"a.cpp": reads_rows_too, "e.cpp": reads_rows}) == [{"a.cpp", "e.cpp"}]


def test_a_headers_inline_helper_reaches_files_that_hold_a_type_of_its_namespace(tmp_path):
    # Argument-dependent lookup finds `scale` for a `z::fx::Rate`, so a file reading the type's header but not the
    # helper's stays apart from one reading both; a file that never holds a type of `z::fx` batches.
    (tmp_path / "rate.hpp").write_text("#pragma once\nnamespace z::fx {\nstruct Rate { double v; };\n}\n")
    (tmp_path / "scale.hpp").write_text('#pragma once\n#include "rate.hpp"\nnamespace z::fx {\n'
                                        "inline double scale(Rate r) { return 2 * r.v; }\n}\n")
    helper = '#include "scale.hpp"\nnamespace z::legs {\ndouble a() { return scale(z::fx::Rate{1}); }\n}\n'
    holds_type = ('#include "rate.hpp"\nnamespace z::legs {\ndouble scale(double x) { return x; }\n'
                  "double b() { return scale(z::fx::Rate{1}.v); }\n}\n")
    no_type = "namespace z::legs {\ndouble scale(double x);\ndouble c() { return scale(3); }\n}\n"
    assert grouped(tmp_path, {"a.cpp": helper, "b.cpp": holds_type}) == []
    assert grouped(tmp_path, {"a.cpp": helper, "c.cpp": no_type}) == [{"a.cpp", "c.cpp"}]


def test_a_headers_helper_is_private_from_files_that_do_not_read_that_header(tmp_path):
    (tmp_path / "rows.hpp").write_text("#pragma once\nnamespace t {\ninline int ymd(int y) { return y; }\n}\n")
    (tmp_path / "book.hpp").write_text("#pragma once\nnamespace t {\ninline int ymd(int y) { return y; }\n}\n")
    rows = '#include "rows.hpp"\nint a() { return t::ymd(1); }\n'
    book = '#include "book.hpp"\nint b() { return t::ymd(2); }\n'
    assert grouped(tmp_path, {"a.cpp": rows, "b.cpp": book}) == []
    assert grouped(tmp_path, {"a.cpp": rows, "b.cpp": rows.replace("a()", "b()")}) == [{"a.cpp", "b.cpp"}]


def test_one_alias_name_meaning_two_things_keeps_files_apart_and_the_batches_never_depend_on_hashing(tmp_path):
    # Two headers give `Result` different meanings in their own namespaces; a file that reads neither but names
    # `Result` must not be batched after one that reads them, and the answer is the same on every run.
    (tmp_path / "left.hpp").write_text("#pragma once\nnamespace l {\nusing Result = int;\n}\n")
    (tmp_path / "right.hpp").write_text("#pragma once\nnamespace r {\nusing Result = double;\n}\n")
    reads_both = '#include "left.hpp"\n#include "right.hpp"\nint a() { return 1; }\n'
    names_it = "namespace q {\nusing Result = long;\n}\nusing q::Result;\nResult b() { return 2; }\n"
    assert grouped(tmp_path, {"a.cpp": reads_both, "b.cpp": names_it}) == []
    reads_left = '#include "left.hpp"\nint c() { return 3; }\n'
    files = {f"f{k}.cpp": (reads_both if k % 2 else reads_left).replace("()", f"{k}()") for k in range(6)}
    root = tmp_path / "tree"
    root.mkdir()
    for name, text in {**files, "left.hpp": (tmp_path / "left.hpp").read_text(),
                       "right.hpp": (tmp_path / "right.hpp").read_text()}.items():
        (root / name).write_text(text)
    manifest = root / "sources.txt"
    manifest.write_text("".join(f"lib\t{root / n}\n" for n in files))
    outputs = set()
    for seed in ("1", "2", "3", "4"):
        out = root / f"batches{seed}.cmake"
        subprocess.run([sys.executable, str(SCRIPT), str(out), "4", str(manifest)], check=True,
                       env={**os.environ, "PYTHONHASHSEED": seed})
        outputs.add(out.read_text())
    assert len(outputs) == 1
