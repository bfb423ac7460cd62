#pragma once

#include <expected>

#include "statics/bonds/bond_static.hpp"
#include "statics/bonds/static_error.hpp"

namespace zadezozad::bonds {

// Data no bond has, refused wherever a static is made (constructor, builder,
// document): an empty identifier or blank master key, maturity on or before
// issue, a face (or base index) that is not positive, a schedule override
// that is unsorted, repeated, outside issue to maturity or not ending on the
// maturity, a day-step chain longer than any schedule may be, explicit
// ex-dividend dates that name no coupon, repeat one or fall after it, and
// calls outside issue to maturity or at a negative price. The first problem
// found is named with the offending value.
std::expected<void, StaticError> check_static(const BondStatic& bond);
std::expected<void, StaticError> check_static(const FloatingBondStatic& bond);
std::expected<void, StaticError> check_static(const InflationBondStatic& bond);

}  // namespace zadezozad::bonds
