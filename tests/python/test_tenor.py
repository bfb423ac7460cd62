"""The Tenor class: parsing, text forms, normal-form equality and hashing, ordering and arithmetic."""

import os
import struct
import subprocess
import sys
import textwrap

import pytest

import zadezozad
from zadezozad import KorvaneError, Tenor
from designed_text import shows_designed_text


@pytest.mark.parametrize("text, stored", [
    (" 6m ", "6M"), ("+3M", "3M"), ("-2d", "-2D"), ("0D", "0D"), ("12M", "12M"), ("1t", "1T"),
    ("-2147483648D", "-2147483648D"), ("\u00a05Y\u3000", "5Y"),
])
def test_parses_and_keeps_the_written_form(text, stored):
    t = Tenor(text)
    assert str(t) == stored
    assert repr(t) == f"Tenor('{stored}')"
    assert t.unit == stored[-1]
    assert t.multiplier == int(stored[:-1])


@pytest.mark.parametrize("text, trimmed", [
    ("5y5y", "5y5y"), ("3", "3"), ("M", "M"), ("3 M", "3 M"), ("+ M", "+ M"), ("", ""), ("  6MM ", "6MM"),
    ("1.5Y", "1.5Y"), ("2147483648D", "2147483648D"),
])
def test_refuses_with_the_trimmed_text(text, trimmed):
    with pytest.raises(KorvaneError) as err:
        Tenor(text)
    assert str(err.value) == f"invalid period: {trimmed}"


# Messages escape the control characters of the text they echo: a NUL no
# longer ends the message early, and no text breaks it across lines.
@pytest.mark.parametrize("make, message", [
    (lambda: Tenor("6M\x00"), "invalid period: 6M\\0"),
    (lambda: Tenor("6M\n1Y"), "invalid period: 6M\\n1Y"),
    (lambda: Tenor("\x1b[2J1D"), "invalid period: \\u{1b}[2J1D"),
    (lambda: Tenor("1\x85D"), "invalid period: 1\\u{85}D"),
    (lambda: zadezozad.Calendar.center("US\x00NY"),
     'unknown business center "US\\0NY": unknown business center: US\\0NY'),
])
def test_error_messages_escape_control_characters(make, message):
    with pytest.raises(KorvaneError) as err:
        make()
    assert shows_designed_text(str(err.value), message)


@pytest.mark.parametrize("bad", [5, None, b"6M", Tenor("6M")])
def test_constructor_takes_only_a_str(bad):
    with pytest.raises(TypeError):
        Tenor(bad)


def test_public_class_shape():
    assert Tenor.__module__ == "zadezozad"
    assert zadezozad.Tenor is Tenor
    t = Tenor("6M")
    with pytest.raises(AttributeError):
        t.multiplier = 3
    assert str(t) == "6M"


def test_normal_forms_equality_and_hash():
    assert Tenor("12M") == Tenor("1Y") and hash(Tenor("12M")) == hash(Tenor("1Y"))
    assert Tenor("7D") == Tenor("1W") and hash(Tenor("7D")) == hash(Tenor("1W"))
    assert len({Tenor("12M"), Tenor("1Y")}) == 1
    for zero in ("0M", "0Y", "0T", "0W"):
        assert Tenor(zero) == Tenor("0D") and hash(Tenor(zero)) == hash(Tenor("0D"))
        assert str(Tenor(zero).normalized()) == "0D"
    assert str(Tenor("12M").normalized()) == "1Y"
    assert str(Tenor("-14D").normalized()) == "-2W"
    assert Tenor("52W") != Tenor("1Y")
    assert Tenor("365D") != Tenor("1Y")
    assert (Tenor("1M") == "1M") is False
    assert (Tenor("1M") != "1M") is True


def test_hash_is_siphash13_of_the_normal_form_and_stable_across_processes():
    # Python hashes bytes with SipHash-1-3 too (keys zero under PYTHONHASHSEED=0),
    # which gives an independent reference for the tenor hash.
    probe = textwrap.dedent("""
        import struct, sys
        from zadezozad import Tenor
        for text in ("3M", "12M", "-2W", "0T", "7D", "5Y", "1T", "-2147483648D"):
            t = Tenor(text).normalized()
            ref = hash(struct.pack("<iI", t.multiplier, ord(t.unit)))
            print(hash(Tenor(text)), ref)
    """)
    if sys.hash_info.algorithm != "siphash13":
        pytest.skip("the interpreter hashes bytes with another algorithm")
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True, text=True, check=True).stdout
    for line in out.split("\n")[:-1]:
        got, ref = line.split()
        assert got == ref
    # A different hash seed changes bytes hashes but not tenor hashes.
    env["PYTHONHASHSEED"] = "1"
    other = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True, text=True, check=True).stdout
    assert [line.split()[0] for line in other.split("\n")[:-1]] == [line.split()[0] for line in out.split("\n")[:-1]]


@pytest.mark.parametrize("left, op, right, expected", [
    ("1Y", ">", "360D", True),
    ("1M", "<", "32D", True),
    ("-1M", "<", "0D", True),
    ("-1Y", "<", "-360D", True),
    ("1T", "<=", "1T", True),
    ("12M", ">=", "1Y", True),
    ("12M", "<", "1Y", False),
    ("3M", "<", "6M", True),
    ("1W", ">", "6D", True),
])
def test_ordering(left, op, right, expected):
    a, b = Tenor(left), Tenor(right)
    result = {"<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b}[op]
    assert result is expected


@pytest.mark.parametrize("left, right", [("12M", "360D"), ("1M", "30D"), ("1T", "2T"), ("1T", "1M")])
def test_undecidable_ordering(left, right):
    with pytest.raises(KorvaneError) as err:
        Tenor(left) > Tenor(right)
    assert str(err.value) == f"ordering of {left} and {right} is undecidable"


def test_ordering_with_other_types_is_unsupported():
    with pytest.raises(TypeError):
        Tenor("1M") < "2M"
    with pytest.raises(TypeError):
        Tenor("1M") < 5


@pytest.mark.parametrize("left, op, right, result", [
    ("6M", "+", "6M", "1Y"), ("18M", "+", "6M", "2Y"), ("1Y", "-", "12M", "0D"), ("3D", "+", "4D", "1W"),
    ("1W", "-", "10D", "-3D"), ("1D", "-", "1D", "0D"), ("1Y", "+", "1M", "13M"), ("2W", "+", "1D", "15D"),
])
def test_arithmetic_normalises(left, op, right, result):
    a, b = Tenor(left), Tenor(right)
    got = a + b if op == "+" else a - b
    assert str(got) == result
    assert str(a) == left  # operands unchanged


@pytest.mark.parametrize("left, right", [("1M", "1W"), ("1T", "1T"), ("1D", "1Y"), ("1T", "1D")])
def test_arithmetic_across_families(left, right):
    with pytest.raises(KorvaneError) as err:
        Tenor(left) + Tenor(right)
    assert str(err.value) == f"cannot combine periods {left} and {right}: incompatible units"


def test_arithmetic_with_other_types_and_out_of_range():
    with pytest.raises(TypeError):
        Tenor("1M") + "1M"
    with pytest.raises(TypeError):
        "1M" + Tenor("1M")
    with pytest.raises(TypeError):
        Tenor("1M") - 1
    with pytest.raises(KorvaneError):
        Tenor("2147483647M") + Tenor("1M")


def test_in_days_and_months():
    assert Tenor("3W").in_days() == 21
    assert Tenor("-5D").in_days() == -5
    assert Tenor("2147483647W").in_days() == 7 * 2147483647
    assert Tenor("2Y").in_months() == 24
    assert Tenor("-7M").in_months() == -7
    for text in ("0M", "1Y", "1T"):
        with pytest.raises(KorvaneError) as err:
            Tenor(text).in_days()
        assert str(err.value) == f"{text} has no whole-day equivalent"
    for text in ("0D", "1W", "1T"):
        with pytest.raises(KorvaneError) as err:
            Tenor(text).in_months()
        assert str(err.value) == f"{text} has no whole-month equivalent"


@pytest.mark.filterwarnings("ignore::RuntimeWarning")  # nanobind notes each touch of an empty instance
def test_a_tenor_whose_constructor_never_ran_is_a_foreign_object():
    empty = Tenor.__new__(Tenor)
    assert (Tenor("1M") == empty) is False
    assert (Tenor("1M") != empty) is True
    with pytest.raises(TypeError):
        Tenor("1M") + empty
    with pytest.raises(TypeError):
        Tenor("1M") < empty
