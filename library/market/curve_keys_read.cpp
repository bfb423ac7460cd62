#include "market/curve_keys_read.hpp"

namespace zadezozad::market {

std::string CurveKeysRead::key(std::string_view role, std::string_view name) {
    std::string out;
    out.reserve(role.size() + 1 + name.size());
    out.append(role).append(1, ' ').append(name);
    return out;
}

void CurveKeysRead::note(std::string key) {
    const std::lock_guard lock(mutex_);
    keys_.insert(std::move(key));
}

std::set<std::string> CurveKeysRead::keys() const {
    const std::lock_guard lock(mutex_);
    return keys_;
}

}  // namespace zadezozad::market
