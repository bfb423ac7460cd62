#pragma once

// An outright FX forward: two currency amounts exchanged on one value date,
// or, as a non-deliverable forward, netted in one of the two currencies at
// the fixing of the pair's FX index. Each currency discounts on its curve
// under the forward's collateral currency.

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "core/active_real.hpp"
#include "instruments/fx/fx_instrument_error.hpp"
#include "market/market_context.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::instruments {

struct NdfTerms {
    indices::FxIndex index;
    time::Currency settlement;
};

class FxForward {
public:
    // Signed amounts (+ received); both finite, the collateral defaulting to
    // the quote currency.
    static std::expected<FxForward, FxInstrumentError> create(time::Currency base, time::Currency quote,
                                                              double base_amount, double quote_amount,
                                                              Date value_date,
                                                              std::optional<std::string> collateral = std::nullopt);
    // Buys `notional` of base against notional x rate of quote on
    // `value_date`. An outright is a price of one currency in another, so a
    // rate that is not positive is refused naming it.
    static std::expected<FxForward, FxInstrumentError> at_rate(time::Currency base, time::Currency quote,
                                                               double notional, double contract_rate,
                                                               Date value_date);
    // `at_rate` on the pair's forward value date for the tenor, which must be
    // positive: a forward settles after the trade.
    static std::expected<FxForward, FxInstrumentError> from_tenor(time::Currency base, time::Currency quote,
                                                                  Date trade_date, const time::Period& tenor,
                                                                  double notional, double contract_rate);

    FxForward with_collateral(std::string collateral) const;
    // The non-deliverable copy netted in `settlement` at the pair's index.
    std::expected<FxForward, FxInstrumentError> cash_settled(time::Currency settlement) const;

    // The index name and fixing date a non-deliverable forward reads.
    std::expected<std::optional<std::pair<std::string, Date>>, FxInstrumentError> required_fixing() const;

    // The value in `report`, zero from the value date on: the exchange is
    // made at that day's close.
    std::expected<ActiveReal, FxInstrumentError> npv(const market::MarketContext& ctx, time::Currency report) const;
    // The outright at the value date from the context's spot and curves.
    std::expected<ActiveReal, FxInstrumentError> fair_forward_rate(const market::MarketContext& ctx) const;
    // -(quote amount) / (base amount); refused at a zero base amount.
    std::expected<double, FxInstrumentError> contract_rate() const;

    time::Currency base() const { return base_; }
    time::Currency quote() const { return quote_; }
    double base_amount() const { return base_amount_; }
    double quote_amount() const { return quote_amount_; }
    Date value_date() const { return value_date_; }
    const std::string& collateral() const { return collateral_; }
    const std::optional<NdfTerms>& ndf() const { return ndf_; }

private:
    FxForward(time::Currency base, time::Currency quote, double base_amount, double quote_amount, Date value_date,
              std::string collateral)
        : base_(base), quote_(quote), base_amount_(base_amount), quote_amount_(quote_amount),
          value_date_(value_date), collateral_(std::move(collateral)) {}

    time::Currency base_;
    time::Currency quote_;
    double base_amount_;
    double quote_amount_;
    Date value_date_;
    std::string collateral_;
    std::optional<NdfTerms> ndf_;
};

// A near and a far forward on one pair in opposite directions, quoted in
// points of the pair's factor.
class FxSwap {
public:
    // The far leg must reverse the near leg (a non-zero base amount of the
    // other sign) and settle strictly after it.
    static std::expected<FxSwap, FxInstrumentError> create(FxForward near, FxForward far);
    // Buys `notional` of base at the near rate on the pair's spot date and
    // sells it back at the far rate on the tenor's forward value date.
    static std::expected<FxSwap, FxInstrumentError> from_tenor(time::Currency base, time::Currency quote,
                                                               double notional, double near_rate, double far_rate,
                                                               Date trade_date, const time::Period& tenor);

    FxSwap with_collateral(std::string collateral) const;

    std::expected<ActiveReal, FxInstrumentError> npv(const market::MarketContext& ctx, time::Currency report) const;
    // (F_far - F_near) x the points factor, on the near leg's collateral.
    std::expected<ActiveReal, FxInstrumentError> fair_points(const market::MarketContext& ctx) const;
    std::uint32_t points_factor() const;

    const FxForward& near() const { return near_; }
    const FxForward& far() const { return far_; }

private:
    FxSwap(FxForward near, FxForward far) : near_(std::move(near)), far_(std::move(far)) {}
    FxForward near_;
    FxForward far_;
};

}  // namespace zadezozad::instruments
