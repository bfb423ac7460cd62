#include "market/curve_keys_read.hpp"

namespace zadezozad::market {

void CurveKeysRead::note(std::string key) {
    const std::lock_guard lock(mutex_);
    keys_.insert(std::move(key));
}

std::set<std::string> CurveKeysRead::keys() const {
    const std::lock_guard lock(mutex_);
    return keys_;
}

}  // namespace zadezozad::market
