#pragma once

#include <expected>
#include <optional>

#include "statics/bonds/bond_static.hpp"
#include "statics/bonds/calc_type_registry.hpp"

namespace zadezozad::bonds {

// The vendor calc-type entry a static carries, checked against the static's
// kind, as a bond is materialised from it: none without a calc type; the
// registry's NotCurated or Retired as they come; WrongStaticType when the
// entry belongs to another kind of static (AnyStructure fits every kind).
std::expected<std::optional<VendorCalcMethod>, CalcMethodError> calc_method_of(const BondStatic& bond);
std::expected<std::optional<VendorCalcMethod>, CalcMethodError> calc_method_of(const FloatingBondStatic& bond);
std::expected<std::optional<VendorCalcMethod>, CalcMethodError> calc_method_of(const InflationBondStatic& bond);

}  // namespace zadezozad::bonds
