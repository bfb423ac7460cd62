#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "curves/credit/default_term_structure.hpp"
#include "curves/inflation/piecewise_inflation_curve.hpp"
#include "curves/yield_curve.hpp"
#include "market/fx_delta_vol_surface.hpp"
#include "market/fx_sabr_surface.hpp"
#include "market/swaption_vol_surface.hpp"
#include "market/text_map.hpp"
#include "statics/recipes/collateral_key.hpp"

namespace zadezozad::market {

template <class Value>
using CollateralMap = KeyMap<recipes::CollateralSpec, Value, recipes::CollateralSpecHash, recipes::CollateralSpecEqual>;

using SharedInflationCurve = std::shared_ptr<const curves::PiecewiseInflationCurve>;
using SharedSwaptionVols = std::shared_ptr<const SwaptionVolSurface>;
using SharedFxDeltaVols = std::shared_ptr<const FxDeltaVolSurface>;

// A currency pair in market quoting order, as FX vol surfaces are keyed.
using FxPairKey = std::pair<std::string, std::string>;

struct FxPairKeyHash {
    std::size_t operator()(const FxPairKey& pair) const {
        const std::size_t a = std::hash<std::string_view>{}(pair.first);
        return a ^ (std::hash<std::string_view>{}(pair.second) + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
};

template <class Value>
using FxPairMap = KeyMap<FxPairKey, Value, FxPairKeyHash>;

// The armed copies of one risk pass: each pinned object resolved through an
// armed context is copied, registered on the tape once and cached here, so a
// book of trades on one curve registers its pillars once. The mutex is held
// around one lookup or insertion only, never across a nested resolution.
struct ArmedOverlay {
    std::mutex mutex;
    CollateralMap<curves::SharedCurve> discount;
    TextMap<curves::SharedCurve> projection;
    TextMap<curves::SharedCurve> repo;
    TextMap<curves::SharedCurve> security_spread;
    TextMap<SharedInflationCurve> inflation;
    TextMap<curves::SharedDefaultCurve> credit;
    TextMap<SharedSwaptionVols> swaption_vols;
    TextMap<SharedSwaptionVols> bond_yield_vols;
    FxPairMap<SharedFxDeltaVols> fx_vols;
    CollateralMap<TextMap<curves::SharedCurve>> composed;       // collateral, then security id
    CollateralMap<TextMap<curves::SharedCurve>> repo_composed;  // base key, then repo key
};

}  // namespace zadezozad::market
