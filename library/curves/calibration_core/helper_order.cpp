#include "curves/calibration_core/helper_order.hpp"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// What tells two helpers apart at once; the instrument's terms and name,
// which take formatting its schedules, are read only where these tie.
struct Key {
    Date pillar;
    CurveRole::Kind kind;
    std::string_view index;
    std::optional<Date> turn;
    double given = 0.0;
    double quote = 0.0;
    double weight = 0.0;
};

std::strong_ordering compare(const Key& a, const Key& b) {
    if (const auto c = a.pillar <=> b.pillar; c != 0) return c;
    if (const auto c = a.kind <=> b.kind; c != 0) return c;
    if (const auto c = a.index <=> b.index; c != 0) return c;
    if (const auto c = a.turn <=> b.turn; c != 0) return c;
    if (const auto c = total(a.given, b.given); c != 0) return c;
    if (const auto c = total(a.quote, b.quote); c != 0) return c;
    return total(a.weight, b.weight);
}

}  // namespace

std::vector<std::size_t> canonical_helper_order(std::span<const SharedHelper> helpers,
                                                std::span<const double> weights) {
    if (weights.size() != helpers.size()) panic("canonical_helper_order: one weight per helper");
    std::vector<CurveRole> roles;
    roles.reserve(helpers.size());
    for (const auto& helper : helpers) roles.push_back(helper->pillar_curve());
    std::vector<Key> keys;
    keys.reserve(helpers.size());
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        const RateHelper& h = *helpers[i];
        keys.push_back({h.pillar_date(), roles[i].kind, roles[i].name, h.turn_start(), h.quote_as_given(),
                        h.quote().value(), weights[i]});
    }
    std::vector<std::size_t> order(helpers.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A list given in its order already (a recipe's pillars, quotes listed
    // by maturity) is checked in one pass rather than sorted again.
    const auto before = [&](std::size_t a, std::size_t b) { return compare(keys[a], keys[b]) < 0; };
    if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
    // Runs equal in every key above: by the instrument's terms, then its
    // name. Helpers equal in all of these are one instrument quoted alike,
    // whose rows either order reads the same.
    for (std::size_t first = 0; first < order.size();) {
        std::size_t end = first + 1;
        while (end < order.size() && compare(keys[order[first]], keys[order[end]]) == 0) ++end;
        if (end - first > 1) {
            // Each tied helper with its terms and name, sized to the run alone.
            std::vector<std::pair<std::pair<std::string, std::string>, std::size_t>> named;
            named.reserve(end - first);
            for (std::size_t k = first; k < end; ++k) {
                const RateHelper& h = *helpers[order[k]];
                named.push_back({{h.instrument_terms(), h.instrument()}, order[k]});
            }
            std::stable_sort(named.begin(), named.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t k = first; k < end; ++k) order[k] = named[k - first].second;
        }
        first = end;
    }
    return order;
}

}  // namespace zadezozad::curves
