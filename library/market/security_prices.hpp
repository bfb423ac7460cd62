#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "core/active_real.hpp"
#include "market/fixing_error.hpp"
#include "market/fixing_provenance.hpp"
#include "statics/bonds/securities.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

class FixingStore;
class MarketContext;

// A bond's clean price per 100 on a date is a fixing of the bond: a
// total-return swap resets at it. Prices are a series of their own, filed
// under the security id exactly as the master holds it and never merged into
// an index's series.

// Whether `id` names a security of the master (fixed, floating or
// inflation-linked).
bool is_security(const bonds::Securities& master, std::string_view id);

// Refused when `id` is also an index name or code: prices filed under it
// would be read as that index's fixings, and its fixings as prices.
std::expected<void, FixingError> check_security_price_key(std::string_view id, Date date);

// Stores the price of security `id`: refused when `id` is also an index name
// or code (the fixing would be ambiguous) and when the price is not positive
// and finite. A refusal changes nothing.
std::expected<void, FixingError> write_security_price(FixingStore& store, std::string_view id, Date date,
                                                      double clean_price, FixingProvenance provenance);

// A rolled price, unless a published one is already stored for that date.
std::expected<void, FixingError> synthesize_security_price(FixingStore& store, std::string_view id, Date date,
                                                           double clean_price);

// The stored price of `id` on `date` (the armed input on a risk pass), noted
// among the fixings the valuation reads when the context watches them.
std::optional<ActiveReal> read_security_price(const MarketContext& ctx, std::string_view id, Date date);

// The key a watched valuation notes for a read of the fixings filed under `key`.
std::string fixing_read_key(std::string_view key);

}  // namespace zadezozad::market
