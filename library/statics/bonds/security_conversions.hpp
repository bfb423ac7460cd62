#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "statics/bonds/bond_static.hpp"
#include "statics/bonds/securities.hpp"
#include "statics/bonds/security_records.hpp"
#include "statics/bonds/static_error.hpp"

// Between the library's bond statics and the security document's records:
// writing turns dates into text, vocabularies into their codes and a floating
// bond's index into its registry code; reading checks each such field in a
// fixed order and stops at the first bad one, quoting the offending text.
namespace zadezozad::bonds::securities {

std::string date_to_iso(Date date);

// Field parsers with the document's own messages ("unknown day count {:?}").
std::expected<Date, StaticError> date_from_iso(std::string_view text);
std::expected<time::DayCountFraction, StaticError> day_count_from_str(std::string_view text);
std::expected<time::Frequency, StaticError> frequency_from_str(std::string_view text);
std::expected<Seniority, StaticError> seniority_from_str(std::string_view text);
std::expected<ExDivDayType, StaticError> ex_div_day_type_from_str(std::string_view text);
// A registry code naming a term index: "unknown index code {:?}" or "index
// {:?} is not a term (IBOR) index" otherwise.
std::expected<indices::IborIndex, StaticError> index_from_code(std::string_view code);
// A day-based coupon chain must advance: 0 is refused.
std::expected<void, StaticError> check_coupon_step_days(std::optional<std::uint16_t> days);

std::expected<Callability, StaticError> callability_from_dto(const CallabilityDto& dto);
std::expected<BondCalcMode, StaticError> calc_mode_from_dto(const CalcModeDto& dto);
// The registry name of a named mode, else the five axes in words.
CalcModeDto calc_mode_to_dto(const BondCalcMode& mode);

BondStaticDto bond_to_dto(const BondStatic& bond);
// The first built-in term code whose index (as the registry resolves it) has
// the record's whole index definition; none fits an off-registry index.
std::expected<FloatingBondStaticDto, StaticError> floating_to_dto(const FloatingBondStatic& bond);
InflationBondStaticDto inflation_to_dto(const InflationBondStatic& bond);

std::expected<BondStatic, StaticError> bond_from_dto(const BondStaticDto& dto);
std::expected<FloatingBondStatic, StaticError> floating_from_dto(const FloatingBondStaticDto& dto);
std::expected<InflationBondStatic, StaticError> inflation_from_dto(const InflationBondStaticDto& dto);

// Every record of the master, converted in key byte order (fixed before
// floating before inflation under one key), so the first failure and the
// document are the same on every run.
std::expected<MasterDto, StaticError> master_to_dto(const Securities& master);
// A new master from the entries in document order; a later entry of one kind
// and key replaces the earlier one. Errors name the entry.
std::expected<Securities, StaticError> master_from_dto(const MasterDto& dto);
// The record stored under `id` in the fixed, else floating, else inflation map.
std::expected<SecurityDto, StaticError> single_dto(const Securities& master, std::string_view id);

// The whole master as JSON text and back; JSON errors carry their position.
std::expected<std::string, StaticError> master_to_json(const Securities& master);
std::expected<Securities, StaticError> master_from_json(std::string_view text);

}  // namespace zadezozad::bonds::securities
