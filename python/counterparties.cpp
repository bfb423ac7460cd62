// The Python counterparty record and master, and the counterparty document in
// its dict and JSON encodings.

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "core/debug_quote.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "documents.hpp"
#include "errors.hpp"
#include "static_args.hpp"
#include "statics/bonds/counterparty_document.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using bonds::Counterparties;
using bonds::CounterpartyStatic;
namespace cp = bonds::counterparties;

}  // namespace

void bind_CounterpartyStatic(nb::module_& m) {
    nb::class_<CounterpartyStatic> cls(
        m, "CounterpartyStatic",
        "CounterpartyStatic(acronym, csa, country=\"\", internal_rating=\"\", counterparty_type=None, "
        "parent=None)\n--\n\n"
        "The quote-less record of one trading counterparty. Only its CSA (the registry code of an overnight index) "
        "reaches pricing: the collateral currency decides the discount key of its trades.");
    cls.def(
        "__init__",
        [](CounterpartyStatic* self, nb::handle acronym, nb::handle csa, nb::handle country,
           nb::handle internal_rating, nb::handle counterparty_type, nb::handle parent) {
            CounterpartyStatic record;
            record.acronym = extract_str(acronym, "acronym");
            const std::string_view code = extract_str(csa, "csa");
            if (country.is_valid()) record.country = extract_str(country, "country");
            if (internal_rating.is_valid()) record.internal_rating = extract_str(internal_rating, "internal_rating");
            record.counterparty_type = optional_vocab_arg<bonds::CounterpartyType>(counterparty_type,
                                                                                   "counterparty_type")
                                           .value_or(bonds::CounterpartyType::Other);
            record.parent = optional_str_arg(parent, "parent");
            record.csa = unwrap(bonds::csa_from_code(code));
            new (self) CounterpartyStatic(std::move(record));
        },
        "acronym"_a.none(), "csa"_a.none(), "country"_a.none() = nb::str(""),
        "internal_rating"_a.none() = nb::str(""), "counterparty_type"_a.none() = nb::none(),
        "parent"_a.none() = nb::none(),
        nb::sig("def __init__(self, acronym: str, csa: str, country: str = '', internal_rating: str = '', "
                "counterparty_type: CounterpartyType | str | None = None, parent: str | None = None) -> None"));
    cls.def_prop_ro("acronym", [](const CounterpartyStatic& c) { return c.acronym; }, "The counterparty's acronym.")
        .def_prop_ro("country", [](const CounterpartyStatic& c) { return c.country; }, "The country (may be empty).")
        .def_prop_ro("internal_rating", [](const CounterpartyStatic& c) { return c.internal_rating; },
                     "The internal rating (may be empty).")
        .def_prop_ro("counterparty_type", [](const CounterpartyStatic& c) { return std::string(c.counterparty_type.code()); },
                     "The type's code, e.g. \"Bank\".")
        .def_prop_ro("parent", [](const CounterpartyStatic& c) { return c.parent; }, "The parent's acronym, or None.")
        .def_prop_ro("collateral_ccy", [](const CounterpartyStatic& c) { return c.csa.currency; },
                     "The CSA's collateral currency.")
        .def(
            "to_dict",
            [](const CounterpartyStatic& c) {
                const auto dto = unwrap(cp::cpty_to_dto(c));
                return python_document([&](core::DocWriter& w) { cp::write_record(dto, w); });
            },
            nb::sig("def to_dict(self) -> _Document"), "The record's counterparty document as a dict.")
        .def_static(
            "from_dict",
            [](nb::handle data) {
                const core::DocValue tree = document_from_python(data);
                return unwrap(cp::cpty_from_dto(unwrap_doc(cp::read_record(tree, core::doc::Source::Python))));
            },
            "data"_a.none(), nb::sig("def from_dict(data: collections.abc.Mapping[str, object]) -> CounterpartyStatic"),
            "A record from its counterparty document.")
        .def("__repr__", [](const CounterpartyStatic& c) {
            return fmt::format("CounterpartyStatic(acronym={}, collateral_ccy={}, type={})", core::debug_quote(c.acronym),
                               core::debug_quote(c.csa.currency), core::debug_quote(c.counterparty_type.code()));
        });
    finish_public_class(cls);
}

void bind_Counterparties(nb::module_& m) {
    nb::class_<Counterparties> cls(
        m, "Counterparties",
        "Counterparties()\n--\n\n"
        "The counterparty master: records by acronym (resolution overlay of inserted entries over an empty base). "
        "Inserts store copies; resolves return copies.");
    // The whole master, or the one record stored under `id`, into a writer.
    const auto export_document = [](const Counterparties& self, nb::handle id, core::DocWriter& w) {
        if (id.is_valid() && !id.is_none()) {
            cp::write_record(unwrap(cp::single_dto(self, extract_str(id, "id"))), w);
            return;
        }
        cp::write_master(unwrap(cp::master_to_dto(self)), w);
    };
    cls.def(nb::init<>())
        .def_static("with_defaults", []() { return Counterparties{}; }, "A new, empty master.")
        .def(
            "insert",
            [](Counterparties& self, nb::handle acronym, nb::handle counterparty) {
                const std::string_view key = extract_str(acronym, "acronym");
                if (!holds_instance<CounterpartyStatic>(counterparty)) {
                    raise_not_convertible(counterparty, "counterparty", "CounterpartyStatic");
                }
                self.insert(key, nb::cast<const CounterpartyStatic&>(counterparty));
            },
            "acronym"_a.none(), "counterparty"_a.none(),
            nb::sig("def insert(self, acronym: str, counterparty: CounterpartyStatic) -> None"),
            "Stores a copy of the record under `acronym`, replacing any there.")
        .def(
            "resolve",
            [](const Counterparties& self, nb::handle acronym) {
                const std::string_view key = extract_str(acronym, "acronym");
                auto record = self.resolve(key);
                if (!record) raise_korvane(fmt::format("no counterparty registered for {}", core::debug_quote(key)));
                return std::move(*record);
            },
            "acronym"_a.none(), nb::sig("def resolve(self, acronym: str) -> CounterpartyStatic"),
            "A copy of the record stored under `acronym`.");
    def_document_exports(cls, export_document,
                         "The whole master as {\"counterparties\": [...]} in acronym byte order; with `id`, "
                         "the one record stored under it.");
    cls.def_static(
           "from_dict",
           [](nb::handle data) {
               const core::DocValue tree = document_from_python(data);
               return unwrap(cp::master_from_dto(unwrap_doc(cp::read_master(tree, core::doc::Source::Python))));
           },
           "data"_a.none(), nb::sig("def from_dict(data: collections.abc.Mapping[str, object]) -> Counterparties"),
           "A new master from a {\"counterparties\": [...]} document.")
        .def_static(
            "from_json",
            [](nb::handle text) {
                return unwrap(cp::master_from_json(extract_str(text, "text")));
            },
            "text"_a.none(), nb::sig("def from_json(text: str) -> Counterparties"),
            "A new master from the JSON text of a counterparty document.");
    finish_public_class(cls);
}

}  // namespace zadezozad::py
