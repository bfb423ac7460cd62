// The Python bond statics: BondCalcMode, BondQuote, Callability, BondStatic,
// FloatingBondStatic and InflationBondStatic. Each object owns its library
// record by value and never changes; builders return new objects.

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "bond_statics.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "core/json_writer.hpp"
#include "documents.hpp"
#include "errors.hpp"
#include "statics/bonds/static_checks.hpp"
#include "static_args.hpp"
#include "statics/bonds/bond_quote.hpp"
#include "statics/bonds/security_conversions.hpp"
#include "statics/bonds/security_document.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

using bonds::BondCalcMode;
using bonds::BondStatic;
using bonds::Callability;
using bonds::FloatingBondStatic;
using bonds::InflationBondStatic;
namespace sec = bonds::securities;

// Takes either a ready mode or a registry code and returns the mode by value. An instance is tried
// first, then a str goes to BondCalcMode::from_code, whose refusal is raised by unwrap. Whatever
// is left, None included, ends in the type error at the bottom, so a caller that gives None a
// meaning has to deal with it first, as with_calc_mode does.
BondCalcMode calc_mode_arg(nb::handle obj, std::string_view name) {
    if (holds_instance<BondCalcMode>(obj)) return nb::cast<const BondCalcMode&>(obj);
    if (PyUnicode_Check(obj.ptr())) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
        // A null result means the str has no UTF-8 form, for example because it holds a lone
        // surrogate, and Python has already set its error. nb::python_error picks up that pending
        // error, so it must be thrown before any other Python call can disturb it.
        if (data == nullptr) throw nb::python_error();
        // The view points into the UTF-8 buffer that the str object itself keeps, so it is good
        // for as long as that object lives. Passing the size along means an embedded NUL stays
        // part of the code instead of cutting it short.
        return unwrap(BondCalcMode::from_code(std::string_view(data, static_cast<std::size_t>(size))));
    }
    // The name is kept in a local because the message shows it twice, once for each form that was
    // tried.
    const std::string type = type_qualname(obj);
    // The message lists both accepted forms with the reason each was refused. The formatted string
    // is a temporary that dies at the end of this statement, which is enough because the exception
    // copies its text.
    throw nb::type_error(fmt::format("argument '{}': failed to extract enum CalcModeArg ('Mode' | 'Code')\n"
                                     "- variant Mode (CalcModeArg::Mode): '{}' object is not an instance of "
                                     "'BondCalcMode'\n"
                                     "- variant Code (CalcModeArg::Code): '{}' object cannot be converted to 'str'",
                                     name, type, type)
                             .c_str());
}

namespace {

// Pins the error type to bonds::StaticError while T is deduced from the argument, then moves the
// result into the general unwrap. ex_div_arg uses it for the day-type lookup.
template <class T>
T unwrap_static(std::expected<T, bonds::StaticError>&& r) {
    return unwrap(std::move(r));
}

// ---- calc modes ---------------------------------------------------------------

bonds::PeriodExponent exponent_arg(nb::handle obj) {
    // A missing argument and an explicit None both choose the regular fraction. This test has to
    // stay first, because the PyUnicode_Check below reads the object's type and would dereference
    // a null pointer for a missing argument.
    if (!obj.is_valid() || obj.is_none()) return bonds::RegularFraction{};
    PyObject* p = obj.ptr();
    // Text is settled here and does not reach the numeric test, so a str is judged as a word by
    // parse_exponent_word.
    if (PyUnicode_Check(p)) return unwrap(bonds::parse_exponent_word(extract_str(obj, "exponent")));
    // Python's bool is a subclass of int, so True would pass PyLong_Check and be read as 1. It is
    // therefore excluded before the other tests. Besides float and int, an object qualifies by
    // offering __float__ or __index__, which lets in number types from other libraries.
    const bool numeric = !PyBool_Check(p) && (PyFloat_Check(p) || PyLong_Check(p) || nb::hasattr(obj, "__float__") ||
                                              PyIndex_Check(p));
    if (!numeric) raise_korvane(bonds::exponent_type_message());
    const auto basis = number_value(obj);
    // An object can have the right methods and still yield no number. That case gets the same
    // message as an object of the wrong type, so callers see one error for both.
    if (!basis) raise_korvane(bonds::exponent_type_message());
    // Being a number is not enough: exponent_from_basis may still refuse the value, and unwrap
    // turns that refusal into the raised error.
    return unwrap(bonds::exponent_from_basis(*basis));
}

// Puts the class name round the library's own debug text. It is a named function, not a lambda,
// and is registered as __repr__ by address further down.
std::string mode_repr(const BondCalcMode& m) { return "BondCalcMode(" + m.debug() + ")"; }

// ---- call schedules -----------------------------------------------------------

Callability fixed_price_entry(bonds::CallabilityType kind, nb::handle date, nb::handle clean, nb::handle dirty) {
    // Shared body of Callability.call and Callability.put, which differ only in the kind they
    // pass. Arguments are read as date, clean, dirty, so a bad date is reported before any trouble
    // with the prices.
    const Date d = date_arg(date, "date");
    std::optional<double> clean_price;
    std::optional<double> dirty_price;
    // Presence is recorded in the optional and not in the number, so clean=0.0 counts as a price
    // that was given. Only a missing argument or None leaves it empty.
    if (clean.is_valid() && !clean.is_none()) clean_price = finite_arg(clean, "clean");
    if (dirty.is_valid() && !dirty.is_none()) dirty_price = finite_arg(dirty, "dirty");
    // Comparing the two presence flags catches both wrong uses with one test: neither price gives
    // false == false and both prices give true == true. With clean=101.5 alone the flags are true
    // and false, so the entry goes through.
    if (clean_price.has_value() == dirty_price.has_value()) {
        raise_korvane("pass exactly one of clean= or dirty= for a fixed-price entry");
    }
    // After the check above exactly one price is set, so when the clean one is absent the dirty
    // one can be dereferenced without another test.
    if (clean_price) return Callability{kind, d, bonds::CleanPrice{*clean_price}};
    return Callability{kind, d, bonds::DirtyPrice{*dirty_price}};
}

// ---- shared pieces of the three statics ----------------------------------------

bonds::ExDivRule ex_div_arg(nb::handle days, nb::handle day_type) {
    // The day count is read before the day type, so when both are wrong the caller hears about the
    // days first.
    const std::uint16_t n = u16_arg(days, "days");
    const std::string_view type = day_type.is_valid() ? extract_str(day_type, "day_type") : "Calendar";
    // The code in `type` is a view and is looked up at once, while the argument it came from is
    // still alive. An unknown day type is raised here, before with_ex_div has copied any bond.
    return bonds::ExDivRule{n, unwrap_static(sec::ex_div_day_type_from_str(type))};
}

// Turns the rule into what the ex_div properties of the fixed and inflation statics show. The code
// becomes an owned string so the pair does not depend on the record, and a bond without a rule
// yields None.
std::optional<std::pair<int, std::string>> ex_div_value(const std::optional<bonds::ExDivRule>& rule) {
    if (!rule) return std::nullopt;
    return std::make_pair(static_cast<int>(rule->days), std::string(rule->day_type.code()));
}

// Reads a dict that may or may not carry its kind. The tagged reader goes first: if it succeeds,
// the kind must be the wanted one. If it fails for whatever reason, the same tree is read again as
// bare fields, and an error from that second reading is the one the caller sees.
template <class Record, class Dto>
Dto read_single(nb::handle data, std::size_t wanted, std::string_view wrong_kind,
                std::expected<Dto, core::DocError> (*bare)(const core::DocValue&, core::doc::Source)) {
    // The Python object is converted once and both readings work on this tree, so the source
    // mapping is not walked a second time.
    const core::DocValue tree = document_from_python(data);
    auto tagged = sec::read_security(tree, core::doc::Source::Python);
    if (tagged) {
        // The index test must come before std::get, which would otherwise throw bad_variant_access
        // for a dict of another kind instead of the message meant for the user. For example,
        // FloatingBondStatic wants index 1, so a dict read as kind 0 is refused here with the
        // floating wording.
        if (tagged->index() != wanted) raise_korvane(std::string(wrong_kind));
        return std::get<Dto>(std::move(*tagged));
    }
    // Reached only when the tagged reading failed, which is how a dict without "kind" arrives.
    // `bare` is the reader of the one kind this class accepts, so no index needs checking.
    return unwrap_doc(bare(tree, core::doc::Source::Python));
}

// `to_dict` and `from_dict` of a static kept as the security dict of one kind
// (`kind` names it with its article, `index` is its place among the security
// kinds): `to_dto` and `from_dto` convert the record, `bare` reads the fields
// without "kind", and a dict of another kind raises `wrong_kind`.
template <class T, class Dto, class ToDto, class FromDto>
void def_security_dict(nb::class_<T>& cls, std::string_view type, std::string_view kind, std::size_t index,
                       const char* wrong_kind, ToDto to_dto, FromDto from_dto,
                       std::expected<Dto, core::DocError> (*bare)(const core::DocValue&, core::doc::Source)) {
    // Both lambdas live as long as the Python methods, so they capture the converters by value.
    // `wrong_kind` is captured as a bare pointer and therefore has to name text that lasts for the
    // whole program, as the literals passed by the binders do. `type` and `kind` are needed only
    // while the signature and help texts are being built.
    cls.def(
           "to_dict",
           [to_dto](const T& self) {
               // The record is first turned into its DTO and then written out. The writer callback
               // refers to this local, so it must exist before python_document is called and stay
               // until that call returns.
               const Dto dto = to_dto(self);
               return python_document([&](core::DocWriter& w) { sec::write_security(dto, w); });
           },
           nb::sig("def to_dict(self) -> _Document"), fmt::format("The record as {} security dict.", kind).c_str())
        .def_static(
            "from_dict",
            [index, wrong_kind, from_dto, bare](nb::handle data) {
                // Two stages can refuse the data: read_single for the shape of the dict and its
                // kind, then from_dto for turning the fields into a record. Each raises on its
                // own, so no static comes out of a half-read dict.
                auto dto = read_single<T, Dto>(data, index, wrong_kind, bare);
                return unwrap(from_dto(dto));
            },
            "data"_a.none(), nb::sig(fmt::format("def from_dict(data: collections.abc.Mapping[str, object]) -> {}", type).c_str()),
            fmt::format("A static from {} security dict, or from its fields without \"kind\".", kind).c_str());
}

// Copies the receiver, applies `change` and returns the copy, refused when
// the change leaves data no bond has.
template <class T, class F>
T with(const T& self, F&& change) {
    // The change is applied to this local copy, so the receiver keeps its data whether the check
    // passes or throws. `change` is called exactly once, which is why the builders' lambdas may
    // move their captured values into the copy.
    T copy = self;
    change(copy);
    // The check receives the whole record and not just the changed field, so a new value can be
    // refused because of something set earlier. In a chain of builders each intermediate bond has
    // to pass as well, which makes the order of the calls matter when two fields depend on each
    // other.
    unwrap(bonds::check_static(copy));
    return copy;
}

// The builders the statics share, each where the record has the field: credit
// entity and repo group on all three, the day-step chain on the fixed and
// floating ones, the ex-dividend rule on the fixed and inflation ones, and the
// 16-bit calc type on the floating and inflation ones (the fixed static reads
// 32 bits and names the registry for wider codes). `type` names the class in
// the text signatures.
template <class T>
void def_shared_builders(nb::class_<T>& cls, std::string_view type) {
    // Builds the Python signature so that each class names itself as the return type. With type
    // "BondStatic" the head "with_calc_type(self, code: int)" becomes "def with_calc_type(self,
    // code: int) -> BondStatic".
    const auto sig = [type](std::string_view head) { return fmt::format("def {} -> {}", head, type); };
    // The branch is picked at compile time, so a class gets one with_calc_type and not a method
    // that tests its type on every call.
    if constexpr (std::is_same_v<T, BondStatic>) {
        cls.def(
            "with_calc_type",
            [](const T& self, nb::handle code) {
                // Reading 32 bits lets a wide code reach the test below and get the message about
                // the registry. With a 16-bit read, 70000 would already have failed in the
                // argument reader with a plain range error.
                const std::uint32_t value = u32_arg(code, "code");
                // 0xffff is 65535, the largest value the field can hold. 65535 is accepted and
                // 65536 is the first code refused.
                if (value > 0xffff) {
                    raise_korvane(fmt::format("vendor calc type {} is not in the curated registry (the field is "
                                              "16-bit; see the calc-type registry for known, retired, deferred, and "
                                              "excluded codes)",
                                              value));
                }
                // The test above guarantees the value fits, so this narrowing cast loses nothing.
                return with(self, [&](T& b) { b.calc_type = static_cast<std::uint16_t>(value); });
            },
            "code"_a.none(), nb::sig(sig("with_calc_type(self, code: int)").c_str()),
            "A copy carrying a vendor calc-type code.");
    } else {
        cls.def(
            "with_calc_type",
            [](const T& self, nb::handle code) {
                // A code above 65535 is refused by the argument reader itself here, in that
                // reader's own words.
                const std::uint16_t value = u16_arg(code, "code");
                return with(self, [&](T& b) { b.calc_type = value; });
            },
            "code"_a.none(), nb::sig(sig("with_calc_type(self, code: int)").c_str()),
            "A copy carrying a vendor calc-type code.");
    }
    // The requires expression asks whether the record has the field. For a record without it the
    // whole block is dropped at compile time, so the member access below is not compiled and the
    // Python class has no such method. Adding the field to another static is enough to give it
    // this builder.
    if constexpr (requires(T b) { b.coupon_step_days; }) {
        cls.def(
            "with_coupon_step_days",
            [](const T& self, nb::handle days) {
                const std::uint16_t n = u16_arg(days, "days");
                // The step count is checked by itself before any copy is made, the same check the
                // fixed and floating constructors run. The general check inside `with` then sees
                // the bond as a whole.
                check_step_days(n);
                return with(self, [&](T& b) { b.coupon_step_days = n; });
            },
            "days"_a.none(), nb::sig(sig("with_coupon_step_days(self, days: int)").c_str()),
            "A copy whose schedule steps in exact counts of `days` days.");
    }
    // Selected by field as above. The builder sets the rule of days before each coupon, while the
    // fixed static also has with_ex_div_dates for stating the dates themselves.
    if constexpr (requires(T b) { b.ex_div; }) {
        cls.def(
            "with_ex_div",
            [](const T& self, nb::handle days, nb::handle day_type) {
                // The rule is built before `with` is entered, so a bad day count or day type is
                // raised without a bond being copied. When day_type is left out the method uses
                // calendar days.
                const auto rule = ex_div_arg(days, day_type);
                return with(self, [&](T& b) { b.ex_div = rule; });
            },
            "days"_a.none(), "day_type"_a = "Calendar",
            nb::sig(sig("with_ex_div(self, days: int, day_type: str = 'Calendar')").c_str()),
            "A copy going ex-dividend `days` business or calendar days before each coupon.");
    }
    cls.def(
           "with_credit_entity",
           [](const T& self, nb::handle entity) {
               // extract_str returns a view of the Python string, so the text is copied into an
               // owned string that the new bond can keep after the call. That string is then
               // moved, not copied again.
               std::string e(extract_str(entity, "entity"));
               return with(self, [&](T& b) { b.credit_entity = std::move(e); });
           },
           "entity"_a.none(), nb::sig(sig("with_credit_entity(self, entity: str)").c_str()),
           "A copy valued survival-weighted against this credit entity.")
        .def(
            "with_repo_group",
            [](const T& self, nb::handle group) {
                // Same pattern as the credit entity: the text is owned before the bond is copied,
                // and a group set earlier is replaced.
                std::string g(extract_str(group, "group"));
                return with(self, [&](T& b) { b.repo_group = std::move(g); });
            },
            "group"_a.none(), nb::sig(sig("with_repo_group(self, group: str)").c_str()),
            "A copy in this repo (financing) group.");
}

}  // namespace

// Registers the mode class with a constructor for the five axes and a lookup by name. Both routes
// give the same C++ type, so a mode composed by hand and a named one are compared by value like
// any other pair.
void bind_BondCalcMode(nb::module_& m) {
    // Python takes the text before the "--" line as the signature shown by inspect and help, and
    // the rest as the docstring. This works only while that first line starts with the class's own
    // name, so a renamed class needs its docstring changed too. The other classes in the module
    // follow the same layout.
    nb::class_<BondCalcMode> cls(
        m, "BondCalcMode",
        "BondCalcMode(accrual=None, first_exponent=None, final_exponent=None, first_cashflow=None, "
        "mid_cashflow=None)\n--\n\n"
        "How a bond's yield analytics treat broken periods, as five axes: the accrual measure, the exponents of the "
        "first and final periods, and the shapes of the first and middle cashflows.\n\n"
        "The front door is a name (`BondCalcMode.from_code(\"thai_bma\")`); the composition is the escape hatch "
        "for a market the registry has not learned. Each named entry is its composition, so the two cannot drift "
        "apart. A mode carries no caller-supplied code: the yield kernel runs under automatic differentiation and "
        "a mode is stored on a security definition, where a callback would lose adjoints and would not survive "
        "saving and reading back.");
    cls.def(
        "__init__",
        [](BondCalcMode* self, nb::handle accrual, nb::handle first_exponent, nb::handle final_exponent,
           nb::handle first_cashflow, nb::handle mid_cashflow) {
            // The three text arguments are all read before any word is looked up. A mid_cashflow
            // of the wrong type is therefore reported ahead of an accrual word that is not known,
            // while the exponents are both read and judged later.
            const auto accrual_text = optional_str_arg(accrual, "accrual");
            const auto first_text = optional_str_arg(first_cashflow, "first_cashflow");
            const auto mid_text = optional_str_arg(mid_cashflow, "mid_cashflow");
            // Starts from the library's default mode. The accrual and the two cashflow shapes are
            // overwritten only when given, so an omitted one keeps the library's default, whereas
            // both exponents are assigned on every call because exponent_arg has its own answer
            // for None.
            BondCalcMode mode;
            if (accrual_text) mode.accrual = unwrap(bonds::parse_accrual(*accrual_text));
            mode.first_exponent = exponent_arg(first_exponent);
            mode.final_exponent = exponent_arg(final_exponent);
            if (first_text) mode.first_cashflow = unwrap(bonds::parse_cashflow_shape(*first_text, "first"));
            if (mid_text) mode.mid_cashflow = unwrap(bonds::parse_cashflow_shape(*mid_text, "mid"));
            // nanobind hands __init__ raw storage for the object, so the value is constructed in
            // place instead of assigned. Doing it as the last step means that an error in any
            // argument leaves no half-made mode behind. The other constructors here end the same
            // way.
            new (self) BondCalcMode(mode);
        },
        "accrual"_a.none() = nb::none(), "first_exponent"_a.none() = nb::none(),
        "final_exponent"_a.none() = nb::none(), "first_cashflow"_a.none() = nb::none(),
        "mid_cashflow"_a.none() = nb::none(),
        nb::sig("def __init__(self, accrual: str | None = None, first_exponent: float | str | None = None, "
                "final_exponent: float | str | None = None, first_cashflow: str | None = None, mid_cashflow: str | "
                "None = None) -> None"));
    cls.def_static(
           "from_code",
           [](nb::handle code) { return unwrap(BondCalcMode::from_code(extract_str(code, "code"))); }, "code"_a.none(),
           nb::sig("def from_code(code: str) -> BondCalcMode"),
           "The named mode: \"default\" (also \"street\") or \"thai_bma\" (also \"thaibma\", "
           "\"thb_gb\"); case, \"-\" and blanks are folded.")
        .def_static(
            "known_codes",
            []() {
                // The names are copied into owned strings one by one, by index. A name added to
                // kCalcModeNames shows up in Python only once it is listed here as well.
                return std::vector<std::string>{std::string(bonds::kCalcModeNames[0]),
                                                std::string(bonds::kCalcModeNames[1])};
            },
            "The registry's names, without their aliases.")
        .def_prop_ro("is_default", [](const BondCalcMode& self) { return self.is_default(); },
                     "True when every axis holds its default (the street mode).")
        .def("__repr__", &mode_repr);
    // Gives Python equality by content, so two modes built separately with the same axes compare
    // equal.
    def_value_equality<BondCalcMode>(cls);
    finish_public_class(cls);
}

// Registers a small value class whose three parts can be read but not assigned. Measure and units
// are held as vocabulary types and handed back to Python as their code strings.
void bind_BondQuote(nb::module_& m) {
    nb::class_<bonds::BondQuote> cls(
        m, "BondQuote",
        "BondQuote(value, measure, units)\n--\n\n"
        "A tagged bond quote: a value, what it measures (\"CleanPrice\" / \"DirtyPrice\" / \"Yield\" / \"Spread\") "
        "and its units (\"PercentOfPar\" / \"BasisPoints\" / \"Amount\").");
    cls.def(
           "__init__",
           [](bonds::BondQuote* self, nb::handle value, nb::handle measure, nb::handle units) {
               // The arguments are read in signature order, so the value is judged first, then the
               // measure, then the units.
               const double v = finite_arg(value, "value");
               const auto me = vocab_arg<bonds::BondMeasure>(measure, "measure");
               const auto un = vocab_arg<bonds::QuoteUnits>(units, "units");
               // Each argument is valid by itself at this point, but BondQuote::create can still
               // refuse them together. unwrap raises that refusal before the object is constructed
               // in its storage.
               new (self) bonds::BondQuote(unwrap(bonds::BondQuote::create(v, me, un)));
           },
           "value"_a.none(), "measure"_a.none(), "units"_a.none(),
           nb::sig("def __init__(self, value: float, measure: BondMeasure | str, units: QuoteUnits | str) -> None"))
        .def_prop_ro("value", [](const bonds::BondQuote& q) { return q.value; }, "The quoted number.")
        .def_prop_ro("measure", [](const bonds::BondQuote& q) { return std::string(q.measure.code()); },
                     "What the quote measures, as its canonical code.")
        .def_prop_ro("units", [](const bonds::BondQuote& q) { return std::string(q.units.code()); },
                     "The quote's units, as their canonical code.")
        .def("__repr__", [](const bonds::BondQuote& q) {
            // Prints in the shape of a constructor call, with measure and units as quoted codes,
            // so the output shows which strings the constructor takes.
            return fmt::format("BondQuote({}, \"{}\", \"{}\")", core::full_decimal(q.value), q.measure.code(),
                               q.units.code());
        });
    finish_public_class(cls);
}

void bind_Callability(nb::module_& m) {
    nb::class_<Callability> cls(m, "Callability",
                                "One embedded call or put right of a bond: its exercise date and redemption price.");
    // There is no usable constructor because a fixed price and a make-whole entry need different
    // arguments. The message sends the user to the three factories below, so it has to be kept in
    // step with their names.
    refuse_construction(cls, "Callability", "make one with Callability.call, Callability.put or "
                             "Callability.make_whole");
    cls.def_static(
           "call",
           [](nb::handle date, nb::handle clean, nb::handle dirty) {
               return fixed_price_entry(bonds::CallabilityType::Call, date, clean, dirty);
           },
           "date"_a.none(), "clean"_a.none() = nb::none(), "dirty"_a.none() = nb::none(),
           nb::sig("def call(date: datetime.date, clean: float | None = None, dirty: float | None = None) -> "
                   "Callability"),
           "The issuer's right to redeem on `date` at a clean or a dirty "
           "price per 100 (exactly one of them).")
        .def_static(
            "put",
            [](nb::handle date, nb::handle clean, nb::handle dirty) {
                return fixed_price_entry(bonds::CallabilityType::Put, date, clean, dirty);
            },
            "date"_a.none(), "clean"_a.none() = nb::none(), "dirty"_a.none() = nb::none(),
            nb::sig("def put(date: datetime.date, clean: float | None = None, dirty: float | None = None) -> "
                    "Callability"),
            "The holder's right to sell back on `date` at a clean or a "
            "dirty price per 100 (exactly one of them).")
        .def_static(
            "make_whole",
            [](nb::handle date, nb::handle benchmark, nb::handle spread_bp) {
                // Arguments are read as date, benchmark, spread, and the first bad one is the one
                // reported.
                const Date d = date_arg(date, "date");
                std::string bench(extract_str(benchmark, "benchmark"));
                const double spread = finite_arg(spread_bp, "spread_bp");
                // A make-whole entry is stored as a Call, and no put form of it exists here. The
                // spread is kept in basis points exactly as given: spread_bp=25 is stored as 25.0,
                // not as 0.0025, and the spread_bp property returns the same number.
                return Callability{bonds::CallabilityType::Call, d, bonds::MakeWhole{std::move(bench), spread}};
            },
            "date"_a.none(), "benchmark"_a.none(), "spread_bp"_a.none(),
            nb::sig("def make_whole(date: datetime.date, benchmark: str, spread_bp: float) -> Callability"),
            "A make-whole call: the remaining flows discounted at the "
            "benchmark's yield plus `spread_bp` basis points.")
        .def_prop_ro("date", [](const Callability& c) { return c.date; }, "The exercise date.")
        .def_prop_ro("kind", [](const Callability& c) { return c.kind == bonds::CallabilityType::Call ? "Call" : "Put"; },
                     "\"Call\" or \"Put\".")
        .def_prop_ro(
            "price_type",
            [](const Callability& c) {
                // The last arm takes everything that is neither clean nor dirty. That is right
                // while the price variant has three alternatives; a fourth would be shown as
                // "MakeWhole" until it gets an arm of its own.
                return std::holds_alternative<bonds::CleanPrice>(c.price)   ? "Clean"
                       : std::holds_alternative<bonds::DirtyPrice>(c.price) ? "Dirty"
                                                                             : "MakeWhole";
            },
            "\"Clean\", \"Dirty\" or \"MakeWhole\".")
        .def_prop_ro(
            "price",
            [](const Callability& c) -> std::optional<double> {
                // The number comes back without saying which kind it is, so a caller who needs to
                // know reads price_type too. A make-whole entry has no fixed price and falls
                // through to None.
                if (const auto* p = std::get_if<bonds::CleanPrice>(&c.price)) return p->price;
                if (const auto* p = std::get_if<bonds::DirtyPrice>(&c.price)) return p->price;
                return std::nullopt;
            },
            "The fixed price per 100 of face; None for a make-whole entry.")
        .def_prop_ro(
            "benchmark",
            [](const Callability& c) -> std::optional<std::string> {
                // The benchmark is copied out of the variant. For a clean or dirty entry get_if
                // returns null and the property is None, so None here also tells the two families
                // of entry apart.
                if (const auto* mw = std::get_if<bonds::MakeWhole>(&c.price)) return mw->benchmark;
                return std::nullopt;
            },
            "The make-whole benchmark; None otherwise.")
        .def_prop_ro(
            "spread_bp",
            [](const Callability& c) -> std::optional<double> {
                if (const auto* mw = std::get_if<bonds::MakeWhole>(&c.price)) return mw->spread_bp;
                return std::nullopt;
            },
            "The make-whole spread in basis points; None otherwise.")
        .def_prop_ro("is_make_whole",
                     [](const Callability& c) { return std::holds_alternative<bonds::MakeWhole>(c.price); },
                     "True for a make-whole entry.")
        .def("__repr__", &Callability::debug);
    // Compares entries by their content, which lets lists of call and put rights taken from two
    // bonds be compared item by item.
    def_value_equality<Callability>(cls);
    finish_public_class(cls);
}

// Registers the fixed-coupon static in stages: the constructor for the core fields, read-only
// properties, the shared builders, the builders only this class has, then the dict conversion, the
// repr and equality.
void bind_BondStatic(nb::module_& m) {
    nb::class_<BondStatic> cls(
        m, "BondStatic",
        "BondStatic(instrument_id, currency, coupon_rate, coupon_type, day_count, payment_frequency, face_amount, "
        "issue, maturity, seniority=None, calc_type=None, coupon_step_days=None, settlement_days=0)\n--\n\n"
        "The quote-less FpML reference definition of a fixed-coupon debt security, built from its fields "
        "(enumeration arguments accept their FpML code strings), resolved through a `Securities` master and "
        "serialised through `to_dict` and `from_dict`.\n\n"
        "`credit_entity` (the issuer's survival-curve name) opts the bond into survival-weighted valuation; "
        "`repo_group` is the middle tier of the repo cascade (security id, then group, then the currency's general "
        "collateral); `calc_type` is resolved through the vendor calc-type registry when the bond is materialised; "
        "`coupon_step_days` makes the schedule step in exact day counts; `schedule_override` states the coupon "
        "boundaries exactly and takes precedence over `end_of_month` and the day-step chain.\n\n"
        "A generated schedule steps back from the maturity on its day of the month: a note maturing on a month end "
        "pays on month ends only when flagged `end_of_month` (off by default, as in QuantLib), else on the "
        "maturity's day, clamped in shorter months. A stated schedule is read on the cycle and the one roll "
        "(none, Following, Modified Following or Preceding, on the settlement centre's calendar) that leave the "
        "fewest of its dates unexplained. A cycle is a day of the month in the months its coupons fall in (the "
        "29th to the 31st the last day of a shorter month), month ends on a bond flagged `end_of_month`, or for "
        "weekly tenors a weekday that is not a weekend day. A date is explained where it is a cycle date or that "
        "date rolled by the reading's convention; on a bond flagged `end_of_month` the business day before a "
        "closed month end is explained by month ends. Every coupon date counts; the start and the maturity count "
        "only within a week of a cycle date. Ties go to none or Following (as the bond pays), then Modified "
        "Following, then Preceding; then month ends on a bond flagged `end_of_month`; then more dates on the cycle "
        "unrolled; then the reading explaining the maturity, then the start; then the reading on the maturity's own "
        "day of the month (for weekly tenors its weekday), then the earlier day. So a date off its roll can change "
        "the reading where another reading then leaves as few dates unexplained and wins these ties: a coupon due "
        "Friday 15 August paid Monday 18 August is explained by the 16th rolled Following, and a schedule whose "
        "other dates tie on both is read on the 16th. Within the reading a coupon date or the maturity rolled "
        "either way from a cycle date stands for it in every accrual figure (period boundaries, stubs, accrued, ex "
        "dates, price, yield and duration) and is paid on the date as stated. A coupon date no roll reaches (paid "
        "after a closure the calendar does not hold, by another centre's agent, or on a corrected date) stays a "
        "boundary as stated: accrued runs to it and its holder receives the coupon; where it lies within a week of "
        "its cycle date the periods it bounds pay what the cycle's own periods there pay, regular where the "
        "cycle's are and a first or last stub measured to that cycle date, so a payment's delay changes no coupon. "
        "The start is where interest accrues from, as stated, whichever reading explains it: under ACT/ACT.ICMA a "
        "first period that does not start one period before its end on the cycle is a stub, even when the start "
        "is the business day after a cycle date. A maturity off every roll ends a stub as stated. The static keeps "
        "the dates as stated.");
    cls.def(
        "__init__",
        [](BondStatic* self, nb::handle instrument_id, nb::handle currency, nb::handle coupon_rate,
           nb::handle coupon_type, nb::handle day_count, nb::handle payment_frequency, nb::handle face_amount,
           nb::handle issue, nb::handle maturity, nb::handle seniority, nb::handle calc_type,
           nb::handle coupon_step_days, nb::handle settlement_days) {
            // Starts from a default record. Fields without a constructor argument, such as the
            // credit entity, yield convention, stated schedule, call entries and calc mode, keep
            // their library defaults until a builder sets them on a copy.
            BondStatic b;
            b.instrument_id = extract_str(instrument_id, "instrument_id");
            b.currency = extract_str(currency, "currency");
            b.coupon_rate = finite_arg(coupon_rate, "coupon_rate");
            b.coupon_type = vocab_arg<bonds::CouponType>(coupon_type, "coupon_type");
            // Day count and frequency are only read as text here and looked up further down, after
            // the remaining arguments. A maturity of the wrong type is therefore reported before
            // an unknown day count. The views stay good meanwhile because the caller's strings
            // live through the call.
            const std::string_view dc = extract_str(day_count, "day_count");
            const std::string_view freq = extract_str(payment_frequency, "payment_frequency");
            b.face_amount = finite_arg(face_amount, "face_amount");
            b.issue = date_arg(issue, "issue");
            b.maturity = date_arg(maturity, "maturity");
            b.seniority = optional_vocab_arg<bonds::Seniority>(seniority);
            b.calc_type = optional_u16_arg(calc_type, "calc_type");
            b.coupon_step_days = optional_u16_arg(coupon_step_days, "coupon_step_days");
            // Only a missing argument becomes 0. An explicit None is still a valid handle, so it
            // goes on to u16_arg and is not quietly taken as zero.
            b.settlement_days = settlement_days.is_valid() ? u16_arg(settlement_days, "settlement_days") : 0;
            // From here on the text read earlier is given its meaning, and a code the library does
            // not know is raised by unwrap.
            b.day_count = unwrap(sec::day_count_from_str(dc));
            b.payment_frequency = unwrap(sec::frequency_from_str(freq));
            check_step_days(b.coupon_step_days);
            // Must follow the last field assignment, because it judges the finished record. It is
            // the same check that `with` applies, so a constructed bond and one made by a builder
            // meet the same rules.
            unwrap(bonds::check_static(b));
            new (self) BondStatic(std::move(b));
        },
        "instrument_id"_a.none(), "currency"_a.none(), "coupon_rate"_a.none(), "coupon_type"_a.none(),
        "day_count"_a.none(), "payment_frequency"_a.none(), "face_amount"_a.none(), "issue"_a.none(),
        "maturity"_a.none(), "seniority"_a.none() = nb::none(), "calc_type"_a.none() = nb::none(),
        "coupon_step_days"_a.none() = nb::none(), "settlement_days"_a.none() = nb::int_(0),
        nb::sig("def __init__(self, instrument_id: str, currency: str, coupon_rate: float, coupon_type: CouponType | "
                "str, day_count: str, payment_frequency: str, face_amount: float, issue: datetime.date, maturity: "
                "datetime.date, seniority: Seniority | str | None = None, calc_type: int | None = None, "
                "coupon_step_days: int | None = None, settlement_days: int = 0) -> None"));

    // The properties return copies, since each lambda returns by value. Changing the list obtained
    // from call_put_schedule or schedule_override leaves the bond as it was; the builders are the
    // way to get a bond with other data. An empty optional arrives in Python as None.
    cls.def_prop_ro("instrument_id", [](const BondStatic& b) { return b.instrument_id; }, "The security identifier.")
        .def_prop_ro("currency", [](const BondStatic& b) { return b.currency; }, "The currency code, as given.")
        .def_prop_ro("coupon_rate", [](const BondStatic& b) { return b.coupon_rate; }, "The coupon rate (0.05 is 5%).")
        .def_prop_ro("settlement_days", [](const BondStatic& b) { return b.settlement_days; },
                     "The settlement lag in business days.")
        .def_prop_ro("calc_type", [](const BondStatic& b) { return b.calc_type; }, "The vendor calc-type code, or None.")
        .def_prop_ro("coupon_step_days", [](const BondStatic& b) { return b.coupon_step_days; },
                     "The day-step coupon length, or None.")
        .def_prop_ro("credit_entity", [](const BondStatic& b) { return b.credit_entity; },
                     "The issuer's credit key, or None.")
        .def_prop_ro("repo_group", [](const BondStatic& b) { return b.repo_group; }, "The repo group, or None.")
        .def_prop_ro("yield_convention", [](const BondStatic& b) { return std::string(b.yield_convention.code()); },
                     "\"Default\", \"UsStreet\", \"DeGovt\" or \"UkGilt\".")
        .def_prop_ro("ex_div", [](const BondStatic& b) { return ex_div_value(b.ex_div); },
                     "(days, \"Business\" | \"Calendar\"), or None.")
        .def_prop_ro("ex_div_dates", [](const BondStatic& b) { return b.ex_div_dates; },
                     "The explicit (coupon date, ex-dividend date) pairs, or None.")
        .def_prop_ro("schedule_override", [](const BondStatic& b) { return b.schedule_override; },
                     "The explicit unadjusted coupon boundaries, or None.")
        .def_prop_ro("call_put_schedule", [](const BondStatic& b) { return b.call_put_schedule; },
                     "The call and put entries, in stored order.")
        .def_prop_ro("calc_mode", [](const BondStatic& b) { return b.calc_mode; }, "The calc mode, or None.")
        .def_prop_ro("end_of_month", [](const BondStatic& b) { return b.end_of_month; },
                     "Whether the schedule rolls on month ends.")
        .def_prop_ro("pays_in_kind", [](const BondStatic& b) { return b.pays_in_kind; },
                     "Whether coupons capitalise into the principal.");

    // Adds the builders this class has in common with the others. The fixed static has both the
    // step-day and the ex-dividend field, so it receives the full set, along with the wider
    // reading of calc-type codes.
    def_shared_builders(cls, "BondStatic");
    cls.def(
           "with_schedule",
           [](const BondStatic& self, nb::handle dates) {
               // The dates are collected before the bond is copied, so one bad item stops the call
               // early. The list replaces any schedule stated before and is not merged with it. An
               // empty sequence still produces a stated, empty schedule, which is not the same as
               // None and goes to the check as such.
               std::vector<Date> boundaries;
               for (const auto& item : sequence_arg(dates, "dates")) boundaries.push_back(date_arg(item, "dates"));
               return with(self, [&](BondStatic& b) { b.schedule_override = std::move(boundaries); });
           },
           "dates"_a.none(), nb::sig("def with_schedule(self, dates: Sequence[datetime.date]) -> BondStatic"),
           "A copy with these exact, unadjusted coupon boundaries (two at least, the last being the maturity; "
           "fewer are refused). They are read on the cycle and roll that leave the fewest of them unexplained, ties "
           "as the class docstring says, so a date off its roll can change the reading where another then leaves "
           "as few unexplained and wins the ties. Under ACT/ACT.ICMA a first or last period that is not one "
           "regular period on that cycle is a stub: a short one is measured against the regular period it sits "
           "in, a long one split into the regular periods it spans. A coupon date or the maturity rolled either "
           "way from a cycle date (in a month the cycle pays) accrues to that cycle date and is paid on the date "
           "as given; a coupon date off every roll within a week of its cycle date is a boundary as given (accrued "
           "runs to it) and the periods it bounds pay what the cycle's own pay there, a stub measured to that "
           "cycle date. The start accrues from its date as given; a maturity off every roll ends a stub. An "
           "ex-dividend rule must let each coupon after the first go ex after the coupon before it, both read as "
           "their cycle dates.")
        .def(
            "with_end_of_month",
            [](const BondStatic& self, nb::handle flag) {
                // Calling the method with no argument switches month-end rolling on, and passing
                // False switches it off again. The fallback to true matches the default in the
                // signature, so the two must be changed together.
                const bool eom = flag.is_valid() ? extract_bool(flag, "end_of_month") : true;
                return with(self, [&](BondStatic& b) { b.end_of_month = eom; });
            },
            "end_of_month"_a.none() = nb::bool_(true),
            nb::sig("def with_end_of_month(self, end_of_month: bool = True) -> BondStatic"),
            "A copy rolling its schedule on month ends.")
        .def(
            "with_calc_mode",
            [](const BondStatic& self, nb::handle mode) {
                // None is handled here because calc_mode_arg would refuse it. It leaves the
                // optional empty, and assigning that empty value below is what clears a mode set
                // earlier.
                std::optional<BondCalcMode> value;
                if (!mode.is_none()) value = calc_mode_arg(mode, "mode");
                return with(self, [&](BondStatic& b) { b.calc_mode = value; });
            },
            "mode"_a.none(), nb::sig("def with_calc_mode(self, mode: BondCalcMode | str | None) -> BondStatic"),
            "A copy carrying a calc mode (an object or a registry name); None clears it.")
        .def(
            "with_settlement_days",
            [](const BondStatic& self, nb::handle days) {
                // Uses the same 16-bit reader as the constructor, so both ways of setting the lag
                // accept the same range.
                const std::uint16_t n = u16_arg(days, "days");
                return with(self, [&](BondStatic& b) { b.settlement_days = n; });
            },
            "days"_a.none(), nb::sig("def with_settlement_days(self, days: int) -> BondStatic"),
            "A copy with this settlement lag in business days.")
        .def(
            "with_yield_convention",
            [](const BondStatic& self, nb::handle convention) {
                // The convention has no constructor argument, so this builder is how a bond made
                // from fields gets one other than the default.
                const auto value = vocab_arg<bonds::YieldConvention>(convention, "convention");
                return with(self, [&](BondStatic& b) { b.yield_convention = value; });
            },
            "convention"_a.none(),
            nb::sig("def with_yield_convention(self, convention: YieldConvention | str) -> BondStatic"),
            "A copy quoted under this street yield convention.")
        .def(
            "with_ex_div_dates",
            [](const BondStatic& self, nb::handle dates) {
                std::vector<std::pair<Date, Date>> pairs;
                for (const auto& item : sequence_arg(dates, "dates")) {
                    // Each item has to be a real tuple of length two. A list such as [d1, d2] is
                    // refused, while a named tuple with two fields passes because it is a tuple
                    // subclass. The type test comes first since PyTuple_Size is meant only for
                    // tuples.
                    if (!PyTuple_Check(item.ptr()) || PyTuple_Size(item.ptr()) != 2) {
                        raise_not_convertible(item, "dates", "tuple[datetime.date, datetime.date]");
                    }
                    // PyTuple_GetItem returns a borrowed reference, so the plain handle, which
                    // does not touch the reference count, is the right wrapper. The tuple keeps
                    // both dates alive meanwhile, and the size test above guarantees that items 0
                    // and 1 exist.
                    pairs.emplace_back(date_arg(nb::handle(PyTuple_GetItem(item.ptr(), 0)), "dates"),
                                       date_arg(nb::handle(PyTuple_GetItem(item.ptr(), 1)), "dates"));
                }
                // Only the explicit pairs are replaced. A day-count rule set by with_ex_div is a
                // separate field and stays in the copy, so the check sees both.
                return with(self, [&](BondStatic& b) { b.ex_div_dates = std::move(pairs); });
            },
            "dates"_a.none(),
            nb::sig("def with_ex_div_dates(self, dates: Sequence[tuple[datetime.date, datetime.date]]) -> BondStatic"),
            "A copy with explicit (coupon date, ex-dividend date) pairs, at most one per coupon, each naming the "
            "coupon by its date or by the day it is paid.")
        .def(
            "with_call_schedule",
            [](const BondStatic& self, nb::handle entries) {
                std::vector<Callability> schedule;
                for (const auto& item : sequence_arg(entries, "entries")) {
                    // Testing the type before the cast produces an error that names the argument
                    // and the expected class, where the bare cast would fail with a general
                    // message.
                    if (!holds_instance<Callability>(item)) raise_not_convertible(item, "entries", "Callability");
                    // Each entry is copied out of its Python object, so the bond does not depend
                    // on the caller keeping the list or its items.
                    schedule.push_back(nb::cast<const Callability&>(item));
                }
                // The new entries take the place of the old schedule. To add one right to a bond,
                // read call_put_schedule, extend that list and pass the whole of it back.
                return with(self, [&](BondStatic& b) { b.call_put_schedule = std::move(schedule); });
            },
            "entries"_a.none(), nb::sig("def with_call_schedule(self, entries: Sequence[Callability]) -> BondStatic"),
            "A copy with these call and put entries, in the given order.")
        .def(
            "paying_in_kind", [](const BondStatic& self) { return with(self, [](BondStatic& b) { b.pays_in_kind = true; }); },
            "A copy whose coupons capitalise into the principal.");
    // 0 is the place of the fixed record among the kinds that read_security returns. If that order
    // changes, this number must follow, or from_dict would refuse its own dicts with the text
    // given here. The converters are plain functions because bond_to_dto returns the DTO directly.
    def_security_dict<BondStatic, sec::BondStaticDto>(
        cls, "BondStatic", "a \"fixed\"", 0, "expected a fixed security dict, got a floating/inflation one",
        &sec::bond_to_dto, &sec::bond_from_dto, &sec::read_bare_fixed);
    // Shows just the identifier, currency and rate, with the strings quoted. Bonds that differ in
    // another field can therefore print alike, so compare them with == and not by their repr.
    cls.def("__repr__", [](const BondStatic& b) {
            return fmt::format("BondStatic(instrument_id={}, currency={}, coupon_rate={})",
                               core::debug_quote(b.instrument_id), core::debug_quote(b.currency),
                               core::plain_decimal(b.coupon_rate));
        });
    // Equality looks at the records, so a bond and a separately built one with the same data are
    // equal.
    def_value_equality<BondStatic>(cls);
    finish_public_class(cls);
}

// Registers the floating-rate static along the same lines as the fixed one. The main difference is
// the index: the constructor takes a code, and the record holds the resolved index, from which the
// currency and the default fixing lag are read.
void bind_FloatingBondStatic(nb::module_& m) {
    nb::class_<FloatingBondStatic> cls(
        m, "FloatingBondStatic",
        "FloatingBondStatic(instrument_id, index, quoted_margin, face_amount, issue, maturity, gearing=1.0, "
        "fixing_lag=None, seniority=None, calc_type=None, coupon_step_days=None)\n--\n\n"
        "The quote-less FpML reference definition of a floating-rate note, whose index is named by its registry "
        "code (for example \"EUR-EURIBOR-3M\") and resolved through the index registry on construction and "
        "serialisation.");
    cls.def(
        "__init__",
        [](FloatingBondStatic* self, nb::handle instrument_id, nb::handle index, nb::handle quoted_margin,
           nb::handle face_amount, nb::handle issue, nb::handle maturity, nb::handle gearing, nb::handle fixing_lag,
           nb::handle seniority, nb::handle calc_type, nb::handle coupon_step_days) {
            FloatingBondStatic b;
            b.instrument_id = extract_str(instrument_id, "instrument_id");
            // Only the text is read at this point. The registry lookup waits until the other
            // arguments have been read, so a wrong type further on is reported before an unknown
            // index.
            const std::string_view code = extract_str(index, "index");
            b.quoted_margin = finite_arg(quoted_margin, "quoted_margin");
            b.face_amount = finite_arg(face_amount, "face_amount");
            b.issue = date_arg(issue, "issue");
            b.maturity = date_arg(maturity, "maturity");
            // The fallback applies to a missing argument and repeats the signature's default of
            // 1.0. An explicit None goes on to finite_arg.
            b.gearing = gearing.is_valid() ? finite_arg(gearing, "gearing") : 1.0;
            // The lag is kept aside and not stored yet, because its default belongs to the index
            // and that is resolved only after all arguments are read.
            const auto lag = optional_u16_arg(fixing_lag, "fixing_lag");
            b.seniority = optional_vocab_arg<bonds::Seniority>(seniority);
            b.calc_type = optional_u16_arg(calc_type, "calc_type");
            b.coupon_step_days = optional_u16_arg(coupon_step_days, "coupon_step_days");
            b.index = unwrap(sec::index_from_code(code));
            // Needs the resolved index, so it has to come after the lookup. value_or tests
            // presence, not size: with an index whose own lag is 2, fixing_lag=0 stays 0, while
            // leaving it out gives 2.
            b.fixing_lag = lag.value_or(b.index.fixing_lag);
            check_step_days(b.coupon_step_days);
            // Runs after the index and lag are filled in, so the check sees the values the bond
            // will really use and not just those the caller typed.
            unwrap(bonds::check_static(b));
            new (self) FloatingBondStatic(std::move(b));
        },
        "instrument_id"_a.none(), "index"_a.none(), "quoted_margin"_a.none(), "face_amount"_a.none(),
        "issue"_a.none(), "maturity"_a.none(), "gearing"_a.none() = nb::float_(1.0),
        "fixing_lag"_a.none() = nb::none(), "seniority"_a.none() = nb::none(), "calc_type"_a.none() = nb::none(),
        "coupon_step_days"_a.none() = nb::none(),
        nb::sig("def __init__(self, instrument_id: str, index: str, quoted_margin: float, face_amount: float, issue: "
                "datetime.date, maturity: datetime.date, gearing: float = 1.0, fixing_lag: int | None = None, "
                "seniority: Seniority | str | None = None, calc_type: int | None = None, coupon_step_days: int | "
                "None = None) -> None"));
    // There is no currency argument or field of its own on this static. The currency property
    // reads the one on the resolved index, so the two cannot disagree.
    cls.def_prop_ro("instrument_id", [](const FloatingBondStatic& b) { return b.instrument_id; },
                    "The security identifier.")
        .def_prop_ro("currency", [](const FloatingBondStatic& b) { return b.index.currency; },
                     "The index's currency.")
        .def_prop_ro("quoted_margin", [](const FloatingBondStatic& b) { return b.quoted_margin; },
                     "The spread over the index (a decimal).")
        .def_prop_ro("calc_type", [](const FloatingBondStatic& b) { return b.calc_type; },
                     "The vendor calc-type code, or None.")
        .def_prop_ro("coupon_step_days", [](const FloatingBondStatic& b) { return b.coupon_step_days; },
                     "The day-step coupon length, or None.")
        .def_prop_ro("credit_entity", [](const FloatingBondStatic& b) { return b.credit_entity; },
                     "The issuer's credit key, or None.")
        .def_prop_ro("repo_group", [](const FloatingBondStatic& b) { return b.repo_group; },
                     "The repo group, or None.");
    // Adds the credit, repo, calc-type and step-day builders. This record has no ex_div field, so
    // with_ex_div does not appear on the class.
    def_shared_builders(cls, "FloatingBondStatic");
    // floating_to_dto can fail, unlike its two counterparts, so it is wrapped in a lambda that
    // unwraps the result; to_dict itself expects a finished DTO. A failure is raised from to_dict.
    // 1 is the place of the floating record among the security kinds.
    def_security_dict<FloatingBondStatic, sec::FloatingBondStaticDto>(
        cls, "FloatingBondStatic", "a \"floating\"", 1, "expected a floating security dict, got a fixed/inflation one",
        [](const FloatingBondStatic& self) { return unwrap(sec::floating_to_dto(self)); }, &sec::floating_from_dto,
        &sec::read_bare_floating);
    // The index name comes from the resolved index and not from the text passed to the
    // constructor.
    cls.def("__repr__", [](const FloatingBondStatic& b) {
            return fmt::format("FloatingBondStatic(instrument_id={}, index={})", core::debug_quote(b.instrument_id),
                               core::debug_quote(b.index.name));
        });
    finish_public_class(cls);
}

// Registers the inflation-linked static. Here the index is kept as a plain name next to its base
// level, with no lookup in the constructor, and the currency is an argument of its own.
void bind_InflationBondStatic(nb::module_& m) {
    nb::class_<InflationBondStatic> cls(
        m, "InflationBondStatic",
        "InflationBondStatic(instrument_id, currency, index, base_index, real_coupon, indexation_lag_months, "
        "day_count, payment_frequency, face_amount, issue, maturity, seniority=None, calc_type=None)\n--\n\n"
        "The quote-less reference definition of a capital-indexed inflation-linked bond: a real coupon with flows "
        "indexed by the lagged index level over `base_index`, against the named price index.");
    cls.def(
        "__init__",
        [](InflationBondStatic* self, nb::handle instrument_id, nb::handle currency, nb::handle index,
           nb::handle base_index, nb::handle real_coupon, nb::handle lag, nb::handle day_count,
           nb::handle payment_frequency, nb::handle face_amount, nb::handle issue, nb::handle maturity,
           nb::handle seniority, nb::handle calc_type) {
            // Fields are filled in signature order, apart from day count and frequency, which are
            // read as text and looked up at the end. There is no step-day argument, so the
            // separate step check of the other two constructors does not occur.
            InflationBondStatic b;
            b.instrument_id = extract_str(instrument_id, "instrument_id");
            b.currency = extract_str(currency, "currency");
            b.index = extract_str(index, "index");
            b.base_index = finite_arg(base_index, "base_index");
            b.real_coupon = finite_arg(real_coupon, "real_coupon");
            // The lag is read as a 32-bit unsigned number of months, unlike the 16-bit day counts
            // elsewhere in these constructors.
            b.indexation_lag_months = u32_arg(lag, "indexation_lag_months");
            const std::string_view dc = extract_str(day_count, "day_count");
            const std::string_view freq = extract_str(payment_frequency, "payment_frequency");
            b.face_amount = finite_arg(face_amount, "face_amount");
            b.issue = date_arg(issue, "issue");
            b.maturity = date_arg(maturity, "maturity");
            b.seniority = optional_vocab_arg<bonds::Seniority>(seniority);
            b.calc_type = optional_u16_arg(calc_type, "calc_type");
            b.day_count = unwrap(sec::day_count_from_str(dc));
            b.payment_frequency = unwrap(sec::frequency_from_str(freq));
            // Last step before construction, once both codes are resolved, so whatever the check
            // refuses is raised while the Python object is still unbuilt.
            unwrap(bonds::check_static(b));
            new (self) InflationBondStatic(std::move(b));
        },
        "instrument_id"_a.none(), "currency"_a.none(), "index"_a.none(), "base_index"_a.none(),
        "real_coupon"_a.none(), "indexation_lag_months"_a.none(), "day_count"_a.none(),
        "payment_frequency"_a.none(), "face_amount"_a.none(), "issue"_a.none(), "maturity"_a.none(),
        "seniority"_a.none() = nb::none(), "calc_type"_a.none() = nb::none(),
        nb::sig("def __init__(self, instrument_id: str, currency: str, index: str, base_index: float, real_coupon: "
                "float, indexation_lag_months: int, day_count: str, payment_frequency: str, face_amount: float, "
                "issue: datetime.date, maturity: datetime.date, seniority: Seniority | str | None = None, "
                "calc_type: int | None = None) -> None"));
    // redemption_floor has three states: None leaves the decision to the linker convention, while
    // True and False both override it. Code that reads it should test for None first, since None
    // and False are both falsy in Python but mean different things.
    cls.def_prop_ro("instrument_id", [](const InflationBondStatic& b) { return b.instrument_id; },
                    "The security identifier.")
        .def_prop_ro("currency", [](const InflationBondStatic& b) { return b.currency; }, "The currency code.")
        .def_prop_ro("index", [](const InflationBondStatic& b) { return b.index; }, "The price index's name.")
        .def_prop_ro("base_index", [](const InflationBondStatic& b) { return b.base_index; }, "The base index level.")
        .def_prop_ro("real_coupon", [](const InflationBondStatic& b) { return b.real_coupon; },
                     "The real coupon rate (a decimal).")
        .def_prop_ro("indexation_lag_months", [](const InflationBondStatic& b) { return b.indexation_lag_months; },
                     "The indexation lag in months.")
        .def_prop_ro("calc_type", [](const InflationBondStatic& b) { return b.calc_type; },
                     "The vendor calc-type code, or None.")
        .def_prop_ro("credit_entity", [](const InflationBondStatic& b) { return b.credit_entity; },
                     "The issuer's credit key, or None.")
        .def_prop_ro("repo_group", [](const InflationBondStatic& b) { return b.repo_group; },
                     "The repo group, or None.")
        .def_prop_ro("ex_div", [](const InflationBondStatic& b) { return ex_div_value(b.ex_div); },
                     "(days, \"Business\" | \"Calendar\"), or None.")
        .def_prop_ro("indexation_style",
                     [](const InflationBondStatic& b) { return std::string(b.indexation_style.code()); },
                     "\"CapitalIndexed\" or \"InterestIndexed\".")
        .def_prop_ro("redemption_floor", [](const InflationBondStatic& b) { return b.redemption_floor; },
                     "The deflation-floor override, or None (the linker convention decides).");
    // This record has an ex-dividend rule but no step-day field, so it gets with_ex_div and not
    // with_coupon_step_days.
    def_shared_builders(cls, "InflationBondStatic");
    cls.def(
           "with_indexation_style",
           [](const InflationBondStatic& self, nb::handle style) {
               // The style has no constructor argument, so a new bond has the library's default
               // until this builder changes it on a copy.
               const auto value = vocab_arg<bonds::IndexationStyle>(style, "style");
               return with(self, [&](InflationBondStatic& b) { b.indexation_style = value; });
           },
           "style"_a.none(),
           nb::sig("def with_indexation_style(self, style: IndexationStyle | str) -> InflationBondStatic"),
           "A copy indexing its capital or only its interest.")
        .def(
            "with_redemption_floor",
            [](const InflationBondStatic& self, nb::handle floored) {
                // Passing False is a statement that there is no floor, not a return to the
                // convention: the field then holds a value either way.
                const bool value = extract_bool(floored, "floored");
                return with(self, [&](InflationBondStatic& b) { b.redemption_floor = value; });
            },
            "floored"_a.none(), nb::sig("def with_redemption_floor(self, floored: bool) -> InflationBondStatic"),
            "A copy overriding the convention's deflation floor.");
    // 2 is the place of the inflation record among the security kinds. As with the other two
    // classes, the number, the DTO type and the bare reader must all refer to the same kind.
    def_security_dict<InflationBondStatic, sec::InflationBondStaticDto>(
        cls, "InflationBondStatic", "an \"inflation\"", 2, "expected an inflation security dict",
        &sec::inflation_to_dto, &sec::inflation_from_dto, &sec::read_bare_inflation);
    // Identifier and index are printed as quoted strings and the coupon as a plain decimal. The
    // currency and base level are left out, so this text does not identify a record fully.
    cls.def("__repr__", [](const InflationBondStatic& b) {
            return fmt::format("InflationBondStatic(instrument_id={}, index={}, real_coupon={})",
                               core::debug_quote(b.instrument_id), core::debug_quote(b.index),
                               core::plain_decimal(b.real_coupon));
        });
    def_value_equality<InflationBondStatic>(cls);
    finish_public_class(cls);
}

}  // namespace zadezozad::py
