"""The stub build's constructor check: the built module passes it, and a planted class that binds no
constructor, takes anything, or refuses construction without naming a call that makes one, fails it."""
import importlib.util
import pathlib
import types

import zadezozad

SCRIPT = pathlib.Path(__file__).resolve().parents[3] / "tools" / "stubs" / "generate_patterns.py"
spec = importlib.util.spec_from_file_location("generate_patterns", SCRIPT)
generate_patterns = importlib.util.module_from_spec(spec)
spec.loader.exec_module(generate_patterns)


def signed(signature: str):
    def init(self, *args, **kwargs):
        raise TypeError("No constructor defined")

    init.__nb_signature__ = ((signature, None, None),)
    return init


def package_of(**classes) -> types.SimpleNamespace:
    core = types.SimpleNamespace(**classes)
    return types.SimpleNamespace(_core=core, make_one=lambda: None, Maker=type("Maker", (), {"build": print}))


def test_every_class_of_the_module_says_how_it_is_made():
    # The check reads only classes declaring the refusal it knows: one the bindings spell otherwise would pass unread.
    refusal = zadezozad._core.DiscountCurve.__dict__["__init__"].__nb_signature__
    assert [s[0] for s in refusal] == [generate_patterns.REFUSED_INIT]
    assert generate_patterns.constructor_faults(zadezozad) == []


def test_planted_classes_that_do_not_say_how_they_are_made_fail():
    refused = signed(generate_patterns.REFUSED_INIT)
    package = package_of(
        Bare=type("Bare", (), {}),
        Anything=type("Anything", (), {"__init__": signed("def __init__(self, *args, **kwargs) -> None")}),
        Silent=type("Silent", (), {"__init__": refused, "__doc__": "A thing.\n\nNot constructed directly: ask."}),
        Unknown=type("Unknown", (), {"__init__": refused, "__doc__": "Not constructed directly: use Maker.missing."}),
        Named=type("Named", (), {"__init__": refused, "__doc__": "Not constructed directly: use Maker.build."}),
        Function=type("Function", (), {"__init__": refused, "__doc__": "Not constructed directly: make_one returns one."}),
        Built=type("Built", (), {"__init__": signed("def __init__(self, x: int) -> None")}),
    )
    faults = generate_patterns.constructor_faults(package)
    assert [fault.split()[0].split(".")[0] for fault in faults] == ["Anything", "Bare", "Silent", "Unknown"]
