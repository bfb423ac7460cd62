#include "market/curve_keys_read.hpp"

namespace zadezozad::market {

std::string CurveKeysRead::key(std::string_view role, std::string_view name) {
    std::string out;
    out.reserve(role.size() + 1 + name.size());
    out.append(role).append(1, ' ').append(name);
    return out;
}

std::string CurveKeysRead::fx_vol_key(std::string_view base, std::string_view quote) {
    std::string pair;
    pair.reserve(base.size() + 1 + quote.size());
    pair.append(base).append(1, '/').append(quote);
    return key("fx_vol", pair);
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
