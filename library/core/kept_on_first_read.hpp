#pragma once

// A value an immutable owner derives from its own fields, computed the first
// time it is read and kept: owners built in bulk pay nothing for a value few
// of them are ever asked for, and no more than a pointer's move each time
// they are moved. Readers on many threads at once all read one kept value
// (two first readers may both compute it, and one result is dropped); a
// copy of the owner keeps a copy of it, or computes its own later from the
// same fields.

#include <atomic>
#include <memory>
#include <utility>

namespace zadezozad::core {

template <class T>
class KeptOnFirstRead {
public:
    KeptOnFirstRead() = default;
    KeptOnFirstRead(const KeptOnFirstRead& other) : kept_(copy_of(other)) {}
    // Only an owner no other thread reads is moved from or assigned to.
    KeptOnFirstRead(KeptOnFirstRead&& other) noexcept : kept_(other.kept_.load(std::memory_order_relaxed)) {
        other.kept_.store(nullptr, std::memory_order_relaxed);
    }
    KeptOnFirstRead& operator=(KeptOnFirstRead other) noexcept {
        const T* kept = other.kept_.load(std::memory_order_relaxed);
        other.kept_.store(kept_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        kept_.store(kept, std::memory_order_relaxed);
        return *this;
    }
    ~KeptOnFirstRead() { delete kept_.load(std::memory_order_relaxed); }

    // The value, computed by `compute` on the first read; once kept it never
    // changes, so the reference stays good while the holder lives.
    template <class Compute>
    const T& get(Compute&& compute) const {
        if (const T* kept = kept_.load(std::memory_order_acquire)) return *kept;
        auto fresh = std::make_unique<const T>(std::forward<Compute>(compute)());
        const T* kept = nullptr;
        if (kept_.compare_exchange_strong(kept, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
            return *fresh.release();
        }
        return *kept;  // another first reader kept its value before this one
    }

    // The value where some read has kept it; none before.
    const T* if_kept() const { return kept_.load(std::memory_order_acquire); }

private:
    static const T* copy_of(const KeptOnFirstRead& other) {
        const T* kept = other.kept_.load(std::memory_order_acquire);
        return kept ? std::make_unique<const T>(*kept).release() : nullptr;
    }

    mutable std::atomic<const T*> kept_{nullptr};
};

}  // namespace zadezozad::core
