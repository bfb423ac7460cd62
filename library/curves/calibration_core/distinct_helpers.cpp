#include "curves/calibration_core/distinct_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/debug_f64.hpp"
#include "curves/calibration_core/unusable_helper.hpp"

namespace zadezozad::curves {

std::expected<void, BootstrapError> check_one_quote_per_pillar(std::span<const SharedHelper> sorted) {
    // Each run of one date holds at most one turn and one helper that is no
    // turn; comparing neighbours alone would let a turn between two others
    // hide them from each other.
    for (std::size_t first = 0; first < sorted.size();) {
        const Date date = sorted[first]->pillar_date();
        std::size_t end = first + 1;
        while (end < sorted.size() && sorted[end]->pillar_date() == date) ++end;
        const RateHelper* turn = nullptr;
        const RateHelper* other = nullptr;
        for (std::size_t k = first; k < end; ++k) {
            const RateHelper& helper = *sorted[k];
            const RateHelper*& seen = helper.turn_start() ? turn : other;
            if (seen) {
                return std::unexpected(BootstrapError::duplicate_pillar(
                    date, fmt::format("{} and {}", quoted_instrument(*seen), quoted_instrument(helper))));
            }
            seen = &helper;
        }
        first = end;
    }
    return {};
}

std::expected<void, BootstrapError> check_one_quote_per_instrument(std::span<const SharedHelper> helpers,
                                                                   std::size_t on_discount) {
    // A helper is keyed by its terms and, where its index reads the discount
    // curve, also by the terms it would have given without its index: such a
    // key matches the feed that has none, never another such key (two indices
    // on one curve are two contracts).
    struct Keyed {
        Date pillar;
        std::string terms;
        std::size_t at;
        bool unindexed;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(helpers.size());
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        std::string terms = helpers[i]->instrument_terms();
        if (terms.empty()) continue;
        keyed.push_back({helpers[i]->pillar_date(), std::move(terms), i, false});
        if (i < on_discount) {
            if (std::string plain = helpers[i]->unindexed_terms(); !plain.empty()) {
                keyed.push_back({helpers[i]->pillar_date(), std::move(plain), i, true});
            }
        }
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.pillar != b.pillar) return a.pillar < b.pillar;
        if (a.terms != b.terms) return a.terms < b.terms;
        return a.at < b.at;
    });
    // Of the repeated instruments, the one listed a second time first; each
    // run of equal keys is in list order.
    const Keyed* first = nullptr;
    const Keyed* again = nullptr;
    for (std::size_t head = 0; head < keyed.size();) {
        std::size_t end = head + 1;
        while (end < keyed.size() && keyed[end].pillar == keyed[head].pillar && keyed[end].terms == keyed[head].terms) {
            ++end;
        }
        const Keyed* listed = nullptr;  // the run's first key of its own terms
        for (std::size_t k = head; k < end; ++k) {
            const Keyed* partner = nullptr;
            if (k > head) partner = keyed[k].unindexed ? listed : &keyed[head];
            if (partner) {
                if (!again || keyed[k].at < again->at) {
                    first = partner;
                    again = &keyed[k];
                }
                break;
            }
            if (!listed && !keyed[k].unindexed) listed = &keyed[k];
        }
        head = end;
    }
    if (!again) return {};
    const RateHelper& one = *helpers[first->at];
    const RateHelper& two = *helpers[again->at];
    return std::unexpected(BootstrapError::repeated_instrument(
        one.pillar_date(),
        fmt::format("{} with pillar {} is listed twice, quoted {} and {}", one.instrument(),
                    one.pillar_date().to_string(), core::debug_f64(one.quote_as_given()),
                    core::debug_f64(two.quote_as_given()))));
}

}  // namespace zadezozad::curves
