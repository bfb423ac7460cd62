#pragma once

#include <expected>
#include <map>
#include <type_traits>
#include <utility>

#include "market/market_context.hpp"

namespace zadezozad::market {

// Which of a context's rate curves a map moves. A repo curve pinned as a
// spread over a discount curve, and a security's spread curve, are spreads:
// a move of every outright curve already moves what they compose with.
struct CurveSelection {
    bool discount = true;
    bool projection = true;
    bool repo = true;          // repo curves pinned outright
    bool repo_spreads = true;  // repo curves pinned over a discount key
    bool security_spreads = true;

    // Every curve that discounts or prices: what a roll moves.
    static CurveSelection all() { return {}; }
    // The outright curves, each read as a whole rate: what a rates bump moves.
    static CurveSelection outright() { return {true, true, true, false, false}; }
    static CurveSelection discount_and_projection() { return {true, true, false, false, false}; }
};

// Maps the selected curves of `ctx` through `wrap`, once per source curve: a
// curve pinned in several roles (a self-discounting index's projection is its
// discount curve, a repo curve may be one too) is one curve after the map, so
// every role still reads it and a later move of any role moves them all.
// `wrap(curve)` returns the curve to pin (the same handle leaves the entry as
// it was) or an error, which stops the map with the context part-way mapped.
template <class Wrap>
auto map_curves(MarketContext& ctx, const CurveSelection& which, Wrap&& wrap)
    -> std::expected<void, typename std::invoke_result_t<Wrap&, const curves::SharedCurve&>::error_type> {
    using Error = typename std::invoke_result_t<Wrap&, const curves::SharedCurve&>::error_type;
    // The source is held with its image, so no curve freed during the map can
    // hand its address to another.
    std::map<const curves::YieldCurve*, std::pair<curves::SharedCurve, curves::SharedCurve>> done;
    const auto once = [&](curves::SharedCurve& curve) -> std::expected<void, Error> {
        auto found = done.find(curve.get());
        if (found == done.end()) {
            auto image = wrap(std::as_const(curve));
            if (!image) return std::unexpected(std::move(image.error()));
            found = done.emplace(curve.get(), std::pair(curve, std::move(*image))).first;
        }
        curve = found->second.second;
        return {};
    };
    if (which.discount) {
        for (auto& [key, curve] : ctx.discount) {
            if (auto ok = once(curve); !ok) return ok;
        }
    }
    if (which.projection) {
        for (auto& [key, curve] : ctx.projection) {
            if (auto ok = once(curve); !ok) return ok;
        }
    }
    for (auto& [key, entry] : ctx.repo) {
        if (!(entry.base ? which.repo_spreads : which.repo)) continue;
        if (auto ok = once(entry.curve); !ok) return ok;
    }
    if (which.security_spreads) {
        for (auto& [key, curve] : ctx.security_spreads) {
            if (auto ok = once(curve); !ok) return ok;
        }
    }
    return {};
}

}  // namespace zadezozad::market
