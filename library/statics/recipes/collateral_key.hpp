#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/inline_str.hpp"

namespace zadezozad::recipes {

// The key under which discount curves, recipes, repo bases and calibration
// Jacobians are filed: the currency the cashflows pay in and the currency of
// the collateral funding them. Codes are kept byte for byte, never validated:
// currency-shape checks belong to whoever parses user input.
struct CollateralSpec {
    core::InlineStr cashflow_ccy;
    core::InlineStr collateral_ccy;

    static CollateralSpec cash(std::string_view code) { return {core::InlineStr(code), core::InlineStr(code)}; }
    static CollateralSpec collateralized(std::string_view cashflow, std::string_view collateral) {
        return {core::InlineStr(cashflow), core::InlineStr(collateral)};
    }

    bool is_cash() const { return cashflow_ccy == collateral_ccy; }

    // "cash(USD)" for an own-currency key, "TRY-in-USD" for a cross key.
    std::string to_string() const;
    std::string debug() const;

    friend bool operator==(const CollateralSpec&, const CollateralSpec&) = default;
    // Cashflow code first, then collateral code, bytewise with a prefix first.
    friend std::strong_ordering operator<=>(const CollateralSpec& a, const CollateralSpec& b);
};

// Hashes both codes, each with its length first, so ("AB","C") and ("A","BC")
// differ. Transparent, so maps keyed by CollateralSpec can be probed without
// building a key.
struct CollateralSpecHash {
    using is_transparent = void;
    std::size_t operator()(const CollateralSpec& key) const {
        return hash(key.cashflow_ccy.view(), key.collateral_ccy.view());
    }
    static std::size_t hash(std::string_view cashflow, std::string_view collateral);
};

// Key equality for lookups: codes are a few bytes, compared in place.
struct CollateralSpecEqual {
    bool operator()(const CollateralSpec& a, const CollateralSpec& b) const {
        return same(a.cashflow_ccy.view(), b.cashflow_ccy.view()) && same(a.collateral_ccy.view(), b.collateral_ccy.view());
    }
    static bool same(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }
};

}  // namespace zadezozad::recipes
