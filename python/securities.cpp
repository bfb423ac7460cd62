// The Python security master: bond statics of three kinds by identifier, and
// the security-master document in its dict and JSON encodings.

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include "enumeration_classes.hpp"
#include "binders.hpp"
#include "core/debug_quote.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "documents.hpp"
#include "errors.hpp"
#include "statics/bonds/security_conversions.hpp"
#include "statics/bonds/security_document.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {
namespace {

using bonds::Securities;
namespace sec = bonds::securities;

// The type test runs before the cast so that a wrong type is reported through
// raise_not_convertible, naming `class_name`, and not in nanobind's own terms. The returned
// reference points into the Python object, so it must be used while the caller still holds that
// argument.
template <class Record>
const Record& record_arg(nb::handle obj, const char* class_name) {
    if (!holds_instance<Record>(obj)) raise_not_convertible(obj, "bond", class_name);
    return nb::cast<const Record&>(obj);
}

// The whole master, or the one record stored under `id`, into `writer`.
void export_document(const Securities& master, nb::handle id, core::DocWriter& writer) {
    // A null handle (argument omitted) and None both ask for the whole master. Any string selects
    // the single-record branch and does not fall back to the whole master.
    if (id.is_valid() && !id.is_none()) {
        // The arguments are evaluated before write_security starts, so a failure in extract_str,
        // single_dto or unwrap leaves no half-written record in `writer`.
        sec::write_security(unwrap(sec::single_dto(master, extract_str(id, "id"))), writer);
        return;
    }
    sec::write_master(unwrap(sec::master_to_dto(master)), writer);
}

// Turns the empty optional of a failed lookup into an exception, so the Python resolve methods
// hand back a record or raise, and do not return None. `what` must bring its own trailing space:
// "floating " gives "no floating security registered for", while "" gives "no security registered
// for".
template <class Record>
Record resolved(std::optional<Record> record, std::string_view what, std::string_view id) {
    // raise_korvane does not return; the dereference below relies on that, since reading an empty
    // optional is undefined.
    if (!record) raise_korvane(fmt::format("no {}security registered for {}", what, core::debug_quote(id)));
    return std::move(*record);
}

}  // namespace

// The lambdas take their arguments as raw handles marked none(), so that None and wrong types
// reach extract_str and record_arg and get their error messages. A typed parameter would be
// refused by nanobind's overload matching first.
void bind_Securities(nb::module_& m) {
    nb::class_<Securities> cls(
        m, "Securities",
        "Securities()\n--\n\n"
        "The security master: an in-memory registry resolving a security identifier to the quote-less static "
        "record of a fixed-rate, floating-rate or inflation-linked bond (resolution overlay ▸ base ▸ absence; the "
        "base holds no securities). Identifiers are compared byte for byte; each kind has its own map; inserts "
        "store copies and resolves return copies.");
    cls.def(nb::init<>())
        .def_static("with_defaults", []() { return Securities{}; }, "A new, empty master.")
        .def(
            "insert",
            [](Securities& self, nb::handle isin, nb::handle bond) {
                // The identifier is converted before the bond, so when both are wrong the error is
                // about `isin`. The view borrows its text, which is enough because it is used
                // while the caller's string is still held.
                const std::string_view id = extract_str(isin, "isin");
                self.insert(id, record_arg<bonds::BondStatic>(bond, "BondStatic"));
            },
            "isin"_a.none(), "bond"_a.none(), nb::sig("def insert(self, isin: str, bond: BondStatic) -> None"),
            "Stores a copy of a fixed-rate static under `isin`, replacing any there.")
        .def(
            "insert_floating",
            [](Securities& self, nb::handle isin, nb::handle bond) {
                const std::string_view id = extract_str(isin, "isin");
                self.insert_floating(id, record_arg<bonds::FloatingBondStatic>(bond, "FloatingBondStatic"));
            },
            "isin"_a.none(), "bond"_a.none(),
            nb::sig("def insert_floating(self, isin: str, bond: FloatingBondStatic) -> None"),
            "Stores a copy of a floating-rate static under `isin`.")
        .def(
            "insert_inflation",
            [](Securities& self, nb::handle isin, nb::handle bond) {
                const std::string_view id = extract_str(isin, "isin");
                self.insert_inflation(id, record_arg<bonds::InflationBondStatic>(bond, "InflationBondStatic"));
            },
            "isin"_a.none(), "bond"_a.none(),
            nb::sig("def insert_inflation(self, isin: str, bond: InflationBondStatic) -> None"),
            "Stores a copy of an inflation-linked static under `isin`.")
        .def(
            "resolve",
            [](const Securities& self, nb::handle isin) {
                const std::string_view id = extract_str(isin, "isin");
                // `id` serves twice, for the lookup and for the error text, so the message quotes
                // the identifier exactly as it was looked up.
                return resolved(self.resolve(id), "", id);
            },
            "isin"_a.none(), nb::sig("def resolve(self, isin: str) -> BondStatic"),
            "A copy of the fixed-rate static stored under `isin`.")
        .def(
            "resolve_floating",
            [](const Securities& self, nb::handle isin) {
                const std::string_view id = extract_str(isin, "isin");
                return resolved(self.resolve_floating(id), "floating ", id);
            },
            "isin"_a.none(), nb::sig("def resolve_floating(self, isin: str) -> FloatingBondStatic"),
            "A copy of the floating-rate static stored under `isin`.")
        .def(
            "resolve_inflation",
            [](const Securities& self, nb::handle isin) {
                const std::string_view id = extract_str(isin, "isin");
                return resolved(self.resolve_inflation(id), "inflation ", id);
            },
            "isin"_a.none(), nb::sig("def resolve_inflation(self, isin: str) -> InflationBondStatic"),
            "A copy of the inflation-linked static stored under `isin`.");
    // Handing over export_document keeps the choice between the whole master and one record in a
    // single place, whichever DocWriter the export supplies.
    def_document_exports(cls, &export_document,
                         "The whole master as {\"securities\": [...]}, entries sorted by identifier; with "
                         "`id`, the one security record stored under it.");
    cls.def_static(
           "from_dict",
           [](nb::handle data) {
               // The tree is a named local declared before the dto, so it is destroyed after it
               // and stays readable for the whole conversion.
               const core::DocValue tree = document_from_python(data);
               // Loading has two stages with separate failures: unwrap_doc reports a document that
               // cannot be read as a security master, and the unwrap below reports entries that
               // cannot be turned into records. The new master is returned once both have passed.
               auto dto = unwrap_doc(sec::read_master(tree, core::doc::Source::Python));
               return unwrap(sec::master_from_dto(dto));
           },
           "data"_a.none(), nb::sig("def from_dict(data: collections.abc.Mapping[str, object]) -> Securities"),
           "A new master from a {\"securities\": [...]} document.")
        .def_static(
            "from_json",
            [](nb::handle text) {
                const std::string_view json = extract_str(text, "text");
                // JSON text goes to the library in one call, without the Python tree that
                // from_dict builds first.
                return unwrap(sec::master_from_json(json));
            },
            "text"_a.none(), nb::sig("def from_json(text: str) -> Securities"),
            "A new master from the JSON text of a security-master document.")
        .def("__repr__", [](const Securities& s) { return s.debug(); });
    finish_public_class(cls);
}

}  // namespace zadezozad::py
