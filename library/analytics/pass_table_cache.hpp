#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zadezozad::analytics {

// A few tables a pass derives from inputs that outlive it (a calendar, one
// state of a fixing store), kept for the passes after it: each is built once
// and then only read, by any number of passes at once. When full, the entry
// kept longest gives way. A key owns whatever it names by address, so an
// address it compares is never reused while it is kept.
template <class Key, class Table>
class PassTableCache {
public:
    explicit PassTableCache(std::size_t capacity) : capacity_(capacity) {}

    // The table kept under `key`, else the one `build` returns (none is not
    // kept).
    template <class Build>
    std::shared_ptr<const Table> find_or_build(const Key& key, const Build& build) {
        {
            const std::lock_guard lock(mutex_);
            if (auto held = find(key)) return held;
        }
        // Built outside the lock: a pass building the same table meanwhile
        // builds an equal one, and the first kept serves both.
        std::shared_ptr<const Table> table = build();
        if (!table) return table;
        const std::lock_guard lock(mutex_);
        if (auto held = find(key)) return held;
        if (entries_.size() < capacity_) {
            entries_.emplace_back(key, table);
        } else {
            entries_[oldest_] = {key, table};
            oldest_ = (oldest_ + 1) % capacity_;
        }
        return table;
    }

private:
    std::shared_ptr<const Table> find(const Key& key) const {
        for (const auto& [held, table] : entries_) {
            if (held == key) return table;
        }
        return nullptr;
    }

    std::mutex mutex_;
    std::size_t capacity_;
    std::size_t oldest_ = 0;
    std::vector<std::pair<Key, std::shared_ptr<const Table>>> entries_;
};

}  // namespace zadezozad::analytics
