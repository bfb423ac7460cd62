#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zadezozad::market {

// The curve keys that valuations asked a context for, written as contexts
// are compared key by key: "discount cash(USD)", "projection USD-SOFR",
// "credit ACME", "repo GC-UST"; and the other data they read that a roll
// or an explain must know of: "fx_vol EUR/USD", "fixing {key}". A key asked for and not pinned is noted too,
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

    // The key of the FX vol surface of a pair in its market orientation:
    // "fx_vol EUR/USD". A surface is no curve key and no explain rung moves
    // it; a roll for a call leaves one its trades do not read out when it
    // cannot roll it.
    static std::string fx_vol_key(std::string_view base, std::string_view quote);

    void note(std::string key);
    std::set<std::string> keys() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> keys_;
};

}  // namespace zadezozad::market
