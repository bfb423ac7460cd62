#include "market/fx_vol_roll.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "market/fx_delta_vol_surface.hpp"
#include "market/fx_sabr_surface.hpp"

namespace zadezozad::market {

std::expected<FxPairMap<AnyFxVolSurface>, RollError> rolled_fx_vols(const FxPairMap<AnyFxVolSurface>& surfaces,
                                                                    Date target, const std::set<std::string>* read) {
    FxPairMap<AnyFxVolSurface> out;
    for (const auto& [pair, surface] : surfaces) {
        std::optional<AnyFxVolSurface> moved;
        std::optional<FxVolError> failed;
        std::visit(
            [&](const auto& pinned) {
                using Surface = typename std::decay_t<decltype(pinned)>::element_type;
                if (pinned->reference_date() >= target) {
                    moved = surface;
                    return;
                }
                auto rolled = pinned->rolled_to(target);
                if (!rolled) {
                    failed = std::move(rolled.error());
                } else if (*rolled) {
                    moved = AnyFxVolSurface{std::make_shared<const Surface>(std::move(**rolled))};
                }
            },
            surface.value);
        if (failed) {
            if (read != nullptr && !read->contains(CurveKeysRead::fx_vol_key(pair.first, pair.second))) continue;
            return std::unexpected(RollError{RollError::Kind::CurveQuery, {}, {},
                                             fmt::format("the {}/{} FX vol surface cannot be rolled to {}: {}",
                                                         pair.first, pair.second, target.to_string(),
                                                         failed->display())});
        }
        if (moved) out.insert_or_assign(pair, std::move(*moved));
    }
    return out;
}

}  // namespace zadezozad::market
