#include "statics/recipes/collateral_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zadezozad::recipes {

namespace {

std::strong_ordering bytewise(std::string_view a, std::string_view b) {
    const auto as_unsigned = [](char c) { return static_cast<unsigned char>(c); };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto c = as_unsigned(a[i]) <=> as_unsigned(b[i]); c != 0) return c;
    }
    return a.size() <=> b.size();
}

// One code folded in eight bytes at a time, its length first, so the short
// codes of real keys hash in a couple of multiplications.
std::uint64_t mix(std::uint64_t h, std::string_view text) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    h = (h ^ text.size()) * k;
    std::uint64_t word = 0;
    unsigned shift = 0;
    for (const char c : text) {
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << shift;
        shift += 8;
        if (shift == 64) {
            h = (h ^ word) * k;
            h ^= h >> 29;
            word = 0;
            shift = 0;
        }
    }
    if (shift != 0) {
        h = (h ^ word) * k;
        h ^= h >> 29;
    }
    return h;
}

}  // namespace

std::string CollateralSpec::to_string() const {
    if (is_cash()) return fmt::format("cash({})", cashflow_ccy.view());
    return fmt::format("{}-in-{}", cashflow_ccy.view(), collateral_ccy.view());
}

std::string CollateralSpec::debug() const {
    return fmt::format("CollateralSpec {{ cashflow_ccy: {}, collateral_ccy: {} }}", cashflow_ccy.debug(),
                       collateral_ccy.debug());
}

std::strong_ordering operator<=>(const CollateralSpec& a, const CollateralSpec& b) {
    if (const auto c = bytewise(a.cashflow_ccy.view(), b.cashflow_ccy.view()); c != 0) return c;
    return bytewise(a.collateral_ccy.view(), b.collateral_ccy.view());
}

std::size_t CollateralSpecHash::hash(std::string_view cashflow, std::string_view collateral) {
    // Currency codes fit a word each: two independent multiplications.
    if (cashflow.size() <= 7 && collateral.size() <= 7) {
        std::uint64_t a = cashflow.size(), b = collateral.size();
        for (std::size_t i = 0; i < cashflow.size(); ++i) a |= std::uint64_t(static_cast<unsigned char>(cashflow[i])) << (8 * i + 8);
        for (std::size_t i = 0; i < collateral.size(); ++i) b |= std::uint64_t(static_cast<unsigned char>(collateral[i])) << (8 * i + 8);
        std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 31;
        return static_cast<std::size_t>(h ^ (h >> 17));
    }
    const std::uint64_t h = mix(mix(0x243F6A8885A308D3ull, cashflow), collateral);
    return static_cast<std::size_t>(h ^ (h >> 32));
}

}  // namespace zadezozad::recipes
