// The realised-fixing store class and the list of built-in index codes.

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "leg_args.hpp"
#include "market/fixing_provenance.hpp"
#include "statics/indices/index_registry.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

// Gives Python a shared store of realised fixings, with single and batch writes, a lookup and a
// printable count per series, and a function listing the registry's index codes. The methods turn
// their Python arguments into C++ values first and take the store's mutex afterwards, exclusively
// to write and shared to read, so a conversion error is raised with no lock held. Both writers
// mark their rows as Published. The batch writer checks its rows before the first insert, and the
// lookup resolves the index text to a key before it touches the store.
void bind_Fixings(nb::module_& m) {
    nb::class_<PyFixings> cls(
        m, "Fixings",
        "Fixings()\n--\n\n"
        "Realised rate fixings by (index, date), read by leg valuations and calibrations for resets that have "
        "happened. An index is named by its fixing key in any letter case (\"SOFR\", \"fx-eurusd\" for the "
        "EUR/USD fixings), by its registry code (\"EUR-EURIBOR-3M\", any letter case), by a name only one index "
        "carries, or by any other text, which is kept verbatim; every spelling of one index addresses one series, "
        "and a key is read as that key before any name. A name several indices share (\"EURIBOR\") is refused with "
        "the codes to use.");
    cls.def("__init__", [](PyFixings* self) { new (self) PyFixings(); }, nb::sig("def __init__(self) -> None"));
    cls.def(
        "set",
        [](PyFixings& self, nb::handle index, nb::handle date, nb::handle value) {
            const std::string_view text = extract_str(index, "index");
            const Date day = date_value(date, "date");
            const double number = number_arg(value, "value");
            std::unique_lock lock(self.mutex);
            unwrap(self.store.write(text, day, number, market::FixingProvenance::Published));
        },
        "index"_a.none(), "date"_a.none(), "value"_a.none(),
        nb::sig("def set(self, index: str, date: datetime.date, value: float) -> None"),
        "Stores a realised fixing, replacing any earlier value for that index and date. The value must be "
        "finite, and a price index's print (an index level) or an FX fixing (a rate) also positive; an overnight or "
        "term index's fixing is a decimal rate (0.0431 for 4.31%), refused at a magnitude of 1 or more, a user "
        "index's included.");
    cls.def(
        "set_many",
        [](PyFixings& self, nb::handle index, nb::handle fixings) {
            const std::string_view text = extract_str(index, "index");
            // A str also counts as a sequence, so it is turned away by name: an empty one would
            // otherwise pass as a batch of no rows. Sets and generators fail the sequence test.
            if (PyUnicode_Check(fixings.ptr()) || !PySequence_Check(fixings.ptr())) {
                raise_not_convertible(fixings, "fixings", "list[tuple[datetime.date, float]]");
            }
            std::vector<std::pair<Date, double>> rows;
            for (nb::handle item : nb::borrow<nb::sequence>(fixings)) {
                // The size test guards the unchecked GET_ITEM reads below. A two-item list is
                // refused, since a tuple or a subclass of it is required.
                if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
                    raise_not_convertible(fixings, "fixings", "list[tuple[datetime.date, float]]");
                }
                rows.emplace_back(date_value(PyTuple_GET_ITEM(item.ptr(), 0), "fixings"),
                                  number_arg(PyTuple_GET_ITEM(item.ptr(), 1), "fixings"));
            }
            // Every row is checked before any is stored.
            const std::string key = unwrap(market::fixing_write_key(text));
            // The returned keys are dropped; the call serves as a check, and a failure on row 4 of
            // 5 leaves before the first insert. With no rows the loop is empty, yet an index name
            // that cannot be resolved has already been refused above.
            for (const auto& [day, number] : rows) unwrap(market::checked_fixing_key(text, day, number));
            // One lock spans the whole batch, so a reader that takes the mutex sees none of its
            // rows or all of them.
            std::unique_lock lock(self.mutex);
            for (const auto& [day, number] : rows) {
                self.store.insert(key, day, number, market::FixingProvenance::Published);
            }
        },
        "index"_a.none(), "fixings"_a.none(),
        nb::sig("def set_many(self, index: str, fixings: collections.abc.Sequence[tuple[datetime.date, float]]) -> "
                "None"),
        "Stores every (date, value) pair as `set` does, in order (a repeated date keeps its last value); one "
        "bad pair stores nothing.");
    cls.def(
        "get",
        [](const PyFixings& self, nb::handle index, nb::handle date) -> std::optional<double> {
            const std::string_view text = extract_str(index, "index");
            const Date day = date_value(date, "date");
            // A name shared by several indices raises here, which leaves None to mean that no
            // fixing is stored for that key and date.
            const std::string key = unwrap(indices::registry::unambiguous_fixing_key(text));
            std::shared_lock lock(self.mutex);
            return self.store.get(key, day);
        },
        "index"_a.none(), "date"_a.none(),
        nb::sig("def get(self, index: str, date: datetime.date) -> float | None"),
        "The stored fixing of the index on the date, or None.");
    cls.def("__repr__", [](const PyFixings& self) {
        // The series by name, each with its count: a store may hold years of prints.
        // The names are copied under the lock, so a write after it frees none.
        std::vector<std::pair<std::string, std::size_t>> series;
        {
            std::shared_lock lock(self.mutex);
            for (const auto& [key, by_date] : self.store.fixings()) series.emplace_back(key, by_date.size());
        }
        // Sorting by key makes the text independent of the store's own order.
        std::sort(series.begin(), series.end());
        std::string text;
        for (const auto& [key, count] : series) {
            text += fmt::format("{}{}: {}", text.empty() ? "" : ", ", core::debug_quote(key), count);
        }
        // Doubled braces print as literal ones and the inner pair takes the text, so an empty
        // store reads Fixings({}).
        return fmt::format("Fixings({{{}}})", text);
    });
    finish_public_class(cls);
}

void bind_standard_index_codes(nb::module_& m) {
    m.def(
        "standard_index_codes",
        [] {
            nb::list out;
            // The length is passed along, so the code need not end in a zero byte. The list is
            // built anew on each call, and a caller may change it without touching the registry.
            for (const auto& row : indices::registry::codes()) out.append(nb::str(row.code.data(), row.code.size()));
            return out;
        },
        nb::sig("def standard_index_codes() -> list[str]"),
        "The codes of the built-in indices: overnight, then term, then price indices.");
}

}  // namespace zadezozad::py
