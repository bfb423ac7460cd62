#include "statics/bonds/securities.hpp"

#include <atomic>

namespace zadezozad::bonds {

namespace {

// Shared by every master, so two masters never give one stamp to different
// entries.
std::atomic<std::uint64_t> last_stamp{0};

}  // namespace

void Securities::restamp(std::string_view id) {
    const std::uint64_t stamp = last_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
    if (const auto it = stamps_.find(id); it != stamps_.end()) {
        it->second = stamp;
    } else {
        stamps_.emplace(std::string(id), stamp);
    }
}

}  // namespace zadezozad::bonds
