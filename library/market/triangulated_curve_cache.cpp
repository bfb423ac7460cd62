#include "market/triangulated_curve_cache.hpp"

#include <mutex>
#include <utility>

namespace zadezozad::market {

TriangulatedCurveCache::TriangulatedCurveCache(const TriangulatedCurveCache& other) : entries_(other.snapshot()) {}

TriangulatedCurveCache& TriangulatedCurveCache::operator=(const TriangulatedCurveCache& other) {
    if (this != &other) {
        Entries copy = other.snapshot();
        std::unique_lock lock(mutex_);
        entries_ = std::move(copy);
    }
    return *this;
}

TriangulatedCurveCache::SharedEntry TriangulatedCurveCache::find(const recipes::CollateralSpec& key) const {
    std::shared_lock lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

void TriangulatedCurveCache::store(const recipes::CollateralSpec& key, SharedEntry entry) const {
    std::unique_lock lock(mutex_);
    entries_.insert_or_assign(key, std::move(entry));
}

TriangulatedCurveCache::Entries TriangulatedCurveCache::snapshot() const {
    std::shared_lock lock(mutex_);
    return entries_;
}

}  // namespace zadezozad::market
