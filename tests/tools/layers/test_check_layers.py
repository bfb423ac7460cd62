"""The floor check on a small tree of its own: a planted upward include fails, naming file, line
and both floors; includes down a floor, within one, and of system headers pass."""
import importlib.util
import pathlib

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[3] / "tools" / "layers" / "check_layers.py"
spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)


def plant(root: pathlib.Path, files: dict[str, str]) -> pathlib.Path:
    for name, text in files.items():
        path = root / "library" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return root / "library"


def test_clean_tree_passes(tmp_path, capsys):
    library = plant(tmp_path, {
        "core/tape.hpp": "#pragma once\n#include <vector>\n",
        "statics/time/date.hpp": '#include "core/tape.hpp"\n#include "date_steps.hpp"\n',
        "market/context.cpp": '#include "curves/yield_curve.hpp"\n#include "market/fixings.hpp"\n',
        "products/builder.cpp": '#include "calibration/helper.hpp"\n',
        "calibration/helper.cpp": '#include "products/builder.hpp"\n',
    })
    assert check_layers.violations(library) == []
    assert check_layers.main(["check_layers.py", str(library)]) == 0


@pytest.mark.parametrize("file, line, expected", [
    ("statics/indices/any_index.hpp", '#include "market/fx_index.hpp"', "floor 5 (market) above its own floor 2 (statics)"),
    ("curves/helper.cpp", '  #  include "instruments/swap.hpp"', "floor 7 (instruments) above its own floor 3 (curves)"),
    ("models/hull_white.cpp", '#include "calibration/recipe.hpp"', "floor 8 (calibration/products) above its own floor 4 (models)"),
])
def test_upward_include_fails_naming_file_line_and_floors(tmp_path, capsys, file, line, expected):
    library = plant(tmp_path, {file: "#pragma once\n\n" + line + "\n"})
    found = check_layers.violations(library)
    assert len(found) == 1
    assert found[0].startswith(f"library/{file}:3: ") and expected in found[0]
    assert check_layers.main(["check_layers.py", str(library)]) == 1
    assert expected in capsys.readouterr().out


def test_folder_on_no_floor_is_reported(tmp_path):
    library = plant(tmp_path, {"gadgets/thing.cpp": '#include "core/tape.hpp"\n'})
    assert "folder 'gadgets' is on no floor" in check_layers.violations(library)[0]


@pytest.mark.parametrize("file, text, expected", [
    ("calibration/swap_helper.hpp", "namespace zadezozad::curves {\nclass SwapRateHelper {};\n}\n",
     "library/calibration/swap_helper.hpp:1: declares into namespace zadezozad::curves of floor curves"),
    ("statics/fx/exchange_rate.cpp", "#pragma once\nnamespace zadezozad {\nnamespace market {\nint f();\n}\n}\n",
     "library/statics/fx/exchange_rate.cpp:3: declares into namespace zadezozad::market of floor market"),
    ("maths/normal.hpp", "// namespace zadezozad::maths {\nnamespace zadezozad::market::credit {\ndouble phi(double);\n}\n",
     "library/maths/normal.hpp:2: declares into namespace zadezozad::market::credit of floor market"),
])
def test_declaring_into_another_floors_namespace_fails(tmp_path, file, text, expected):
    library = plant(tmp_path, {file: text})
    found = check_layers.violations(library)
    assert len(found) == 1 and found[0].startswith(expected)
    assert check_layers.main(["check_layers.py", str(library)]) == 1


def test_own_rooms_nested_names_and_forward_declarations_pass(tmp_path):
    library = plant(tmp_path, {
        # a statics room, nested namespaces inside the floor's own, and namespaces that name no floor
        "statics/fx/exchange_rate.hpp": "namespace zadezozad::fx {\nnamespace detail {\nint g();\n}\n}\n",
        "statics/indices/fx_index.hpp": "namespace zadezozad::templates {\nstruct FxIndexSpec;\n}\n"
                                        "namespace zadezozad::indices::registry {\nint h();\n}\n",
        "core/tape.hpp": "namespace zadezozad {\nclass Tape {};\nnamespace detail {\nint slot();\n}\n}\n",
        # a class of another floor named without including it, and the text of comments and strings
        "curves/rate_helper.hpp": "namespace zadezozad::market {\nclass FixingSource;\nstruct Book;\n}\n"
                                  "namespace zadezozad::curves {\nconst char* k = \"namespace zadezozad::market {\";\n}\n",
        "calibration/recipe/lowering.cpp": "namespace zadezozad::calibration::recipe {\nnamespace {\nint i;\n}\n}\n",
        "instruments/bond_option.hpp": "namespace zadezozad::instruments {\nstruct Strike {};\n}\nnamespace fmt {\n}\n",
    })
    assert check_layers.violations(library) == []
