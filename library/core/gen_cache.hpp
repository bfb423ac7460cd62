#pragma once

#include <atomic>
#include <cstdint>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "core/recording_tape.hpp"

namespace zadezozad::core {

// A value derived from an owner's inputs, stamped with the generation of
// those inputs. The owner bumps the generation whenever the inputs change
// (for curves: when their pillars get new tape slots); a stamp that no longer
// matches is never served, because readers compare it with the generation
// they read first.
template <class T>
class GenCache {
public:
    GenCache() = default;
    GenCache(const GenCache& other) : generation_(other.generation_.load(std::memory_order_acquire)) {
        std::shared_lock lock(other.mutex_);
        slot_ = other.slot_;
    }
    GenCache& operator=(const GenCache& other) {
        if (this != &other) {
            GenCache copy(other);
            std::scoped_lock lock(mutex_);
            generation_.store(copy.generation_.load(std::memory_order_relaxed), std::memory_order_release);
            slot_ = std::move(copy.slot_);
        }
        return *this;
    }

    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    void bump() { generation_.fetch_add(1, std::memory_order_acq_rel); }

    // The cached value when its stamp matches the current generation,
    // otherwise compute() stored under the generation read at the start.
    template <class Compute>
    T get_or_compute(Compute&& compute) const {
        const std::uint64_t generation = generation_.load(std::memory_order_acquire);
        {
            std::shared_lock lock(mutex_);
            if (slot_ && slot_->first == generation) return slot_->second;
        }
        T value = std::forward<Compute>(compute)();
        std::unique_lock lock(mutex_);
        slot_.emplace(generation, value);
        // What it recorded is read again by whoever asks next.
        hold_recorded();
        return value;
    }

    std::string debug() const {
        std::shared_lock lock(mutex_);
        return fmt::format("GenCache {{ generation: {}, slot: RwLock {{ data: {} }} }}", generation(),
                           slot_ ? fmt::format("Some(stamp {})", slot_->first) : std::string("None"));
    }

private:
    std::atomic<std::uint64_t> generation_{0};
    mutable std::shared_mutex mutex_;
    mutable std::optional<std::pair<std::uint64_t, T>> slot_;
};

}  // namespace zadezozad::core
