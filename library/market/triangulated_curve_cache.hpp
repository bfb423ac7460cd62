#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <shared_mutex>
#include <utility>

#include "curves/yield_curve.hpp"
#include "market/key_map.hpp"
#include "statics/recipes/collateral_key.hpp"
#include "statics/recipes/curve_recipes.hpp"

namespace zadezozad::market {

// The discount curves a context derives through a hub currency, one per cross
// key. A derived curve is a function of its three source curves alone, and a
// re-pin or removal replaces a source's handle, so an entry is served only
// while the context still resolves the very same sources under the same
// recipe book; anything else rebuilds it. Entries hold their sources, so a
// handle compared against them cannot be a new curve at a recycled address.
// Each context value has its own cache (a copy starts from the source's
// entries), and any number of threads may read and fill it at once.
class TriangulatedCurveCache {
public:
    struct Entry {
        std::shared_ptr<const recipes::CurveRecipes> recipes;  // the book whose hub chose the sources
        std::array<recipes::CollateralSpec, 3> source_keys;
        std::array<curves::SharedCurve, 3> sources;  // as resolved, armed copies on an armed context
        curves::SharedCurve curve;
    };
    using SharedEntry = std::shared_ptr<const Entry>;

    TriangulatedCurveCache() = default;
    TriangulatedCurveCache(const TriangulatedCurveCache& other);
    TriangulatedCurveCache& operator=(const TriangulatedCurveCache& other);
    // A value being moved from is read by no one else, so moving takes no
    // lock and cannot throw, and contexts keep moving without copying.
    TriangulatedCurveCache(TriangulatedCurveCache&& other) noexcept
        : filled_(other.filled_.load(std::memory_order_relaxed)), entries_(std::move(other.entries_)) {}
    TriangulatedCurveCache& operator=(TriangulatedCurveCache&& other) noexcept {
        filled_.store(other.filled_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        entries_ = std::move(other.entries_);
        return *this;
    }

    // The entry last stored for the key, or null.
    SharedEntry find(const recipes::CollateralSpec& key) const;
    // Replaces the key's entry; a concurrent reader keeps the one it found.
    void store(const recipes::CollateralSpec& key, SharedEntry entry) const;

private:
    using Entries = KeyMap<recipes::CollateralSpec, SharedEntry, recipes::CollateralSpecHash,
                           recipes::CollateralSpecEqual>;

    Entries snapshot() const;

    // Set once anything was stored: most contexts derive nothing, and their
    // clones then copy nothing and take no lock.
    mutable std::atomic<bool> filled_{false};
    mutable std::shared_mutex mutex_;
    mutable Entries entries_;
};

}  // namespace zadezozad::market
