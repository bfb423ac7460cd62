// How the compiled pass cuts its work over the worker pool: the chunks of
// trades, the sizes of its tasks, the rows of sensitivities a recorded pass
// keeps per chunk, and the loop that runs chunks on the pool or in order.
// Reads only the core floor's pool; every stage of the pass reads this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "core/worker_pool.hpp"

namespace zadezozad::analytics::compiled {

// Chunks depend on the trade count only, never on the pool, so every sum is
// taken in the same order whatever the number of threads. A recorded pass
// keeps one sensitivity array per chunk, so it cuts fewer.
inline constexpr std::size_t kMaxChunks = 64;
inline constexpr std::size_t kMaxRecordedChunks = 16;
inline constexpr std::size_t kMinChunk = 32;
// Days of a factor table one task evaluates.
inline constexpr std::size_t kDaysPerTask = 512;
// How many trades ahead the walk fetches records.
inline constexpr std::size_t kLookAhead = 4;
// Slots of a book one task gathers the live trades of.
inline constexpr std::size_t kSlotsPerBlock = 2048;

// The trades a pass values, cut into `count` chunks of `size` (the last
// shorter): chunk k holds trades [k x size, end(k)).
struct ChunkLayout {
    std::size_t n = 0;
    std::size_t size = 0;
    std::size_t count = 0;

    std::size_t end(std::size_t k) const { return std::min(n, (k + 1) * size); }
};

// Rows of doubles in a buffer borrowed from the calling thread for one pass
// and handed back after it (a pass nested in another takes a fresh one).
class GradientRows {
public:
    GradientRows(std::size_t rows, std::size_t width)
        : buffer_(std::exchange(kept(), {})), rows_(rows), width_(width) {
        buffer_.resize(std::max(buffer_.size(), rows * width));
    }
    ~GradientRows() {
        // Kept only while modest, so a thread that once valued a huge book
        // does not hold its memory for good.
        if (buffer_.size() <= kKeptDoubles) kept() = std::move(buffer_);
    }
    GradientRows(const GradientRows&) = delete;
    GradientRows& operator=(const GradientRows&) = delete;

    std::size_t rows() const { return rows_; }
    double* row(std::size_t k) { return buffer_.data() + k * width_; }
    // Row `k`, zeroed; each row is zeroed by the chunk that fills it.
    double* zeroed(std::size_t k) {
        std::fill_n(row(k), width_, 0.0);
        return row(k);
    }

private:
    static constexpr std::size_t kKeptDoubles = std::size_t{4} << 20;  // 32 MB
    static std::vector<double>& kept() {
        thread_local std::vector<double> buffer;
        return buffer;
    }
    std::vector<double> buffer_;
    std::size_t rows_;
    std::size_t width_;
};

// Each chunk is a task of its own, so a region of a few large chunks (a
// recorded pass cuts 16) spreads them one by one over the threads.
template <class Body>
void for_chunks(std::size_t chunks, bool fan_out, const Body& body) {
    if (!fan_out) {
        for (std::size_t k = 0; k < chunks; ++k) body(k);
        return;
    }
    core::run_in_pool([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, chunks, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t k = range.begin(); k < range.end(); ++k) body(k);
            },
            tbb::simple_partitioner());
    });
}

}  // namespace zadezozad::analytics::compiled
