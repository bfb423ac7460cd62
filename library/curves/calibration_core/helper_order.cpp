#include "curves/calibration_core/helper_order.hpp"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>

#include "core/panic.hpp"

namespace zadezozad::curves {

namespace {

// Doubles ordered totally, so NaN and signed zeros cannot leave two orders.
std::strong_ordering total(double a, double b) {
    const auto bits = [](double x) {
        const auto raw = std::bit_cast<std::uint64_t>(x);
        return (raw >> 63) != 0 ? ~raw : raw | (std::uint64_t{1} << 63);
    };
    return bits(a) <=> bits(b);
}

struct Key {
    Date pillar;
    std::string role;
    std::string terms;
    std::string instrument;
    std::optional<Date> turn;
    double given = 0.0;
    double quote = 0.0;
    double weight = 0.0;
};

std::strong_ordering compare(const Key& a, const Key& b) {
    if (const auto c = a.pillar <=> b.pillar; c != 0) return c;
    if (const auto c = a.role <=> b.role; c != 0) return c;
    if (const auto c = a.terms <=> b.terms; c != 0) return c;
    if (const auto c = a.instrument <=> b.instrument; c != 0) return c;
    if (const auto c = a.turn <=> b.turn; c != 0) return c;
    if (const auto c = total(a.given, b.given); c != 0) return c;
    if (const auto c = total(a.quote, b.quote); c != 0) return c;
    return total(a.weight, b.weight);
}

}  // namespace

std::vector<std::size_t> canonical_helper_order(std::span<const SharedHelper> helpers,
                                                std::span<const double> weights) {
    if (weights.size() != helpers.size()) panic("canonical_helper_order: one weight per helper");
    std::vector<Key> keys;
    keys.reserve(helpers.size());
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        const RateHelper& h = *helpers[i];
        keys.push_back({h.pillar_date(), h.pillar_curve().debug(), h.instrument_terms(), h.instrument(),
                        h.turn_start(), h.quote_as_given(), h.quote().value(), weights[i]});
    }
    std::vector<std::size_t> order(helpers.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Helpers equal in every key are one instrument quoted alike: either order
    // reads the same rows.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare(keys[a], keys[b]) < 0; });
    return order;
}

}  // namespace zadezozad::curves
