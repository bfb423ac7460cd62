#include "statics/bonds/static_calc_method.hpp"

namespace zadezozad::bonds {
namespace {

std::expected<std::optional<VendorCalcMethod>, CalcMethodError> checked(std::optional<std::uint16_t> code,
                                                                        StaticKind booked) {
    if (!code) return std::nullopt;
    auto entry = VendorCalcMethod::from_code(*code);
    if (!entry) return std::unexpected(std::move(entry).error());
    if (auto fits = entry->check_static_kind(booked); !fits) return std::unexpected(std::move(fits).error());
    return *entry;
}

}  // namespace

std::expected<std::optional<VendorCalcMethod>, CalcMethodError> calc_method_of(const BondStatic& bond) {
    return checked(bond.calc_type, StaticKind::FixedBullet);
}

std::expected<std::optional<VendorCalcMethod>, CalcMethodError> calc_method_of(const FloatingBondStatic& bond) {
    return checked(bond.calc_type, StaticKind::FloatingRate);
}

std::expected<std::optional<VendorCalcMethod>, CalcMethodError> calc_method_of(const InflationBondStatic& bond) {
    return checked(bond.calc_type, StaticKind::InflationLinked);
}

}  // namespace zadezozad::bonds
