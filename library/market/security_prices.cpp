#include "market/security_prices.hpp"

#include <cmath>
#include <string>

#include "market/curve_keys_read.hpp"
#include "market/fixing_store.hpp"
#include "market/market_context.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/indices/fx_index.hpp"

namespace zadezozad::market {

namespace {

// Whether a reader of index fixings could take `id` for an index: a code, a
// name one or several indices carry, any other spelling the registry maps to
// a fixing key, or an FX pair's series ("FX-EURUSD").
bool names_an_index(std::string_view id) {
    namespace registry = indices::registry;
    if (registry::lookup(id) || registry::lookup_by_name(id)) return true;
    if (registry::canonical_fixing_key(id) != id || !registry::codes_sharing_name(id).empty()) return true;
    return indices::is_fx_fixing_key(id);
}

std::expected<void, FixingError> checked_price(std::string_view id, Date date, double clean_price) {
    if (auto key = check_security_price_key(id, date); !key) return key;
    if (!std::isfinite(clean_price) || clean_price <= 0.0) {
        return std::unexpected(
            FixingError{FixingError::Kind::NotPositivePrice, std::string(id), {}, date, clean_price});
    }
    return {};
}

}  // namespace

std::expected<void, FixingError> check_security_price_key(std::string_view id, Date date) {
    if (names_an_index(id)) {
        return std::unexpected(FixingError{FixingError::Kind::SecurityNamesIndex, std::string(id), {}, date});
    }
    return {};
}

bool is_security(const bonds::Securities& master, std::string_view id) {
    const std::string key(id);
    return master.fixed().contains(key) || master.floating().contains(key) || master.inflation().contains(key);
}

std::expected<void, FixingError> write_security_price(FixingStore& store, std::string_view id, Date date,
                                                      double clean_price, FixingProvenance provenance) {
    if (auto ok = checked_price(id, date, clean_price); !ok) return ok;
    store.insert(id, date, clean_price, provenance);
    return {};
}

std::expected<void, FixingError> synthesize_security_price(FixingStore& store, std::string_view id, Date date,
                                                           double clean_price) {
    if (auto ok = checked_price(id, date, clean_price); !ok) return ok;
    const auto series = store.fixings().find(id);
    if (series != store.fixings().end()) {
        const StoredFixing* stored = series->second.find(date);
        if (stored != nullptr && stored->provenance == FixingProvenance::Published) return {};
    }
    store.insert(id, date, clean_price, FixingProvenance::Synthesized);
    return {};
}

std::optional<ActiveReal> read_security_price(const MarketContext& ctx, std::string_view id, Date date) {
    if (ctx.keys_read) ctx.keys_read->note(fixing_read_key(id));
    return ctx.fixings->armed_or_passive(id, date);
}

std::string fixing_read_key(std::string_view key) { return CurveKeysRead::key("fixing", key); }

}  // namespace zadezozad::market
