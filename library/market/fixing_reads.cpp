#include "market/fixing_reads.hpp"

namespace zadezozad::market {

void FixingReads::note(std::string_view index, Date date) {
    const std::lock_guard lock(mutex_);
    read_.emplace(std::string(index), date);
}

std::set<std::pair<std::string, Date>> FixingReads::read() const {
    const std::lock_guard lock(mutex_);
    return read_;
}

}  // namespace zadezozad::market
