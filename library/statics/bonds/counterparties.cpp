#include "statics/bonds/counterparties.hpp"

#include <atomic>

namespace zadezozad::bonds {

namespace {

// Shared by every master, so two masters never give one stamp to different
// contents.
std::atomic<std::uint64_t> last_stamp{0};

}  // namespace

void Counterparties::restamp() { stamp_ = last_stamp.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace zadezozad::bonds
