#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zadezozad::market {

// The curve keys that valuations asked a context for, written as contexts
// are compared key by key: "discount cash(USD)", "projection USD-SOFR",
// "credit ACME", "repo GC-UST". A key asked for and not pinned is noted too,
// so a comparison can name what one side lacks. Noted from any pricing thread.
class CurveKeysRead {
public:
    // The key of the curve `name` in `role` ("discount", "projection",
    // "credit", "repo"), as noted and as compared.
    static std::string key(std::string_view role, std::string_view name);

    // Noted by a valuation that reads which roles the pinned curves play
    // (which projections are which discount curve), which any move of a
    // discount or projection curve may change.
    static std::string roles_key() { return "roles"; }

    void note(std::string key);
    std::set<std::string> keys() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> keys_;
};

}  // namespace zadezozad::market
