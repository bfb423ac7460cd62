#pragma once

#include <atomic>

namespace bench {
extern std::atomic<long> g_allocations;
inline long allocations() { return g_allocations.load(std::memory_order_relaxed); }

// Allocations per iteration of a benchmark loop once warm: the first
// iteration (which fills caches and pools) is left out. Call tick() at the
// top of every iteration.
class WarmAllocations {
public:
    void tick() {
        if (iterations_ == 1) before_ = allocations();
        ++iterations_;
    }
    bool measured() const { return iterations_ > 1; }
    double per_iteration() const {
        return measured() ? static_cast<double>(allocations() - before_) / static_cast<double>(iterations_ - 1) : 0.0;
    }

private:
    long before_ = 0;
    long iterations_ = 0;
};
}  // namespace bench
