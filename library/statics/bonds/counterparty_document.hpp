#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc_reader.hpp"
#include "core/doc_value.hpp"
#include "core/doc_writer.hpp"
#include "statics/bonds/counterparties.hpp"
#include "statics/bonds/static_error.hpp"

// The counterparty document: one record, or the whole master as entries in
// key byte order. Every value is a string; the CSA is written as the code of
// its overnight index.
namespace zadezozad::bonds::counterparties {

using core::DocError;
using core::DocValue;
using core::doc::Source;

struct CounterpartyDto {
    std::string acronym;
    std::optional<std::string> parent;
    std::string country;
    std::string internal_rating;
    std::string counterparty_type;
    std::string csa;
};

struct CptyEntryDto {
    std::string acronym;
    CounterpartyDto counterparty;
};

struct MasterDto {
    std::vector<CptyEntryDto> counterparties;
};

void write_record(const CounterpartyDto& dto, core::DocWriter& writer);
void write_master(const MasterDto& dto, core::DocWriter& writer);
// The same as trees.
DocValue write_record(const CounterpartyDto& dto);
DocValue write_master(const MasterDto& dto);
std::expected<CounterpartyDto, DocError> read_record(const DocValue& v, Source source);
// From Python values an error inside an entry ends with " (entry {i}: {quoted acronym})".
std::expected<MasterDto, DocError> read_master(const DocValue& v, Source source);

// The CSA is written as the first built-in overnight code whose index has its
// index's name and currency; an off-registry index cannot be written.
std::expected<CounterpartyDto, StaticError> cpty_to_dto(const CounterpartyStatic& record);
// The type first ("unknown counterparty type {:?}"), then the CSA code.
std::expected<CounterpartyStatic, StaticError> cpty_from_dto(const CounterpartyDto& dto);
// Converted in key byte order, so the first failure is the same on every run.
std::expected<MasterDto, StaticError> master_to_dto(const Counterparties& master);
std::expected<Counterparties, StaticError> master_from_dto(const MasterDto& dto);
// A whole master from JSON text; reading errors end " at line {} column {}".
std::expected<Counterparties, StaticError> master_from_json(std::string_view text);
std::expected<CounterpartyDto, StaticError> single_dto(const Counterparties& master, std::string_view acronym);

}  // namespace zadezozad::bonds::counterparties
