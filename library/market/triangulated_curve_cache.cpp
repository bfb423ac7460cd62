#include "market/triangulated_curve_cache.hpp"

#include <mutex>
#include <type_traits>
#include <utility>

namespace zadezozad::market {

static_assert(std::is_nothrow_move_constructible_v<TriangulatedCurveCache>);

TriangulatedCurveCache::TriangulatedCurveCache(const TriangulatedCurveCache& other) : entries_(other.snapshot()) {
    filled_.store(!entries_.empty(), std::memory_order_relaxed);
}

TriangulatedCurveCache& TriangulatedCurveCache::operator=(const TriangulatedCurveCache& other) {
    if (this != &other) {
        Entries copy = other.snapshot();
        std::unique_lock lock(mutex_);
        entries_ = std::move(copy);
        filled_.store(!entries_.empty(), std::memory_order_release);
    }
    return *this;
}

TriangulatedCurveCache::SharedEntry TriangulatedCurveCache::find(const recipes::CollateralSpec& key) const {
    std::shared_lock lock(mutex_);
    // Read through the const map: any number of readers hold the shared lock,
    // and a non-const lookup would take a table of its own while a copy of
    // the context shares this one.
    const Entries& entries = entries_;
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : it->second;
}

void TriangulatedCurveCache::store(const recipes::CollateralSpec& key, SharedEntry entry) const {
    std::unique_lock lock(mutex_);
    entries_.insert_or_assign(key, std::move(entry));
    filled_.store(true, std::memory_order_release);
}

TriangulatedCurveCache::Entries TriangulatedCurveCache::snapshot() const {
    // A store racing with this copy may or may not be seen, as under the lock.
    if (!filled_.load(std::memory_order_acquire)) return {};
    std::shared_lock lock(mutex_);
    return entries_;
}

}  // namespace zadezozad::market
