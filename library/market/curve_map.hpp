#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <type_traits>
#include <utility>

#include "market/market_context.hpp"
#include "market/own_curve.hpp"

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
    const auto mapped = [&](const curves::SharedCurve& curve, auto make) -> std::expected<curves::SharedCurve, Error> {
        auto found = done.find(curve.get());
        if (found == done.end()) {
            auto image = make();
            if (!image) return std::unexpected(std::move(image.error()));
            found = done.emplace(curve.get(), std::pair(curve, std::move(*image))).first;
        }
        return found->second.second;
    };
    // Roles holding one state as curves of their own stay in one state where
    // the map moves that state (a roll moves every curve), each still a curve
    // of its own; a map of one such role alone moves that role.
    const auto image_of = [&](const curves::SharedCurve& curve) -> std::expected<curves::SharedCurve, Error> {
        return mapped(curve, [&]() -> std::expected<curves::SharedCurve, Error> {
            if (const auto* own = dynamic_cast<const OwnCurve*>(curve.get())) {
                auto state = mapped(own->state(), [&] { return wrap(own->state()); });
                if (!state) return state;
                if (*state != own->state()) return std::make_shared<const OwnCurve>(std::move(*state));
            }
            return wrap(curve);
        });
    };
    // A table is written only where a curve changes: a map that moves one
    // curve leaves the other tables shared with the context it was copied from.
    // `slot(entry)` is the entry's curve, or null where the selection skips it.
    const auto remap = [&](auto& map, auto slot) -> std::expected<void, Error> {
        for (std::size_t i = 0; i < map.size(); ++i) {
            const curves::SharedCurve* curve = slot(*(std::as_const(map).begin() + static_cast<std::ptrdiff_t>(i)));
            if (curve == nullptr) continue;
            auto image = image_of(*curve);
            if (!image) return std::unexpected(std::move(image.error()));
            if (*image != *curve) *slot(*(map.begin() + static_cast<std::ptrdiff_t>(i))) = std::move(*image);
        }
        return {};
    };
    const auto outright = [](auto& entry) { return &entry.second; };
    if (which.discount) {
        if (auto ok = remap(ctx.discount, outright); !ok) return ok;
    }
    if (which.projection) {
        if (auto ok = remap(ctx.projection, outright); !ok) return ok;
    }
    // A calibration's own discount curve follows its image, so a pin on the
    // mapped context still tells that curve from one pinned over it.
    if (which.discount) {
        const auto mapped = [&](auto& entry) -> decltype(&entry.second) {
            return done.contains(entry.second.get()) ? &entry.second : nullptr;
        };
        if (auto ok = remap(ctx.calibration_discount, mapped); !ok) return ok;
    }
    if (which.repo || which.repo_spreads) {
        const auto repo = [&](auto& entry) -> decltype(&entry.second.curve) {
            return (entry.second.base ? which.repo_spreads : which.repo) ? &entry.second.curve : nullptr;
        };
        if (auto ok = remap(ctx.repo, repo); !ok) return ok;
    }
    if (which.security_spreads) {
        if (auto ok = remap(ctx.security_spreads, outright); !ok) return ok;
    }
    return {};
}

}  // namespace zadezozad::market
