#include "instruments/fx/fx_forward.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"

#include <cmath>

#include "cashflows/fixing_overflow.hpp"
#include "instruments/fx/fx_pair_market.hpp"
#include "statics/indices/fx_spot_conventions.hpp"

namespace zadezozad::instruments {

namespace {

std::string pair_label(time::Currency base, time::Currency quote) {
    return fmt::format("{}/{}", base.code(), quote.code());
}

// A contract rate is a price: zero or negative is a sign or unit slip.
std::expected<void, FxInstrumentError> positive_rate(time::Currency base, time::Currency quote,
                                                     std::string_view what, double rate) {
    if (rate > 0.0) return {};
    return std::unexpected(FxInstrumentError::invalid(fmt::format(
        "the {} {} must be positive, got {}", pair_label(base, quote), what, core::plain_decimal(rate))));
}

}  // namespace

std::expected<FxForward, FxInstrumentError> FxForward::create(time::Currency base, time::Currency quote,
                                                              double base_amount, double quote_amount,
                                                              Date value_date, std::optional<std::string> collateral) {
    if (!std::isfinite(base_amount) || !std::isfinite(quote_amount)) {
        return std::unexpected(FxInstrumentError::invalid(
            fmt::format("the {} forward's amounts must be finite (base {}, quote {})", pair_label(base, quote),
                        core::plain_decimal(base_amount), core::plain_decimal(quote_amount))));
    }
    if (base == quote) {
        return std::unexpected(FxInstrumentError::invalid(fmt::format(
            "the {} forward exchanges {} for itself: its base and quote currencies must differ",
            pair_label(base, quote), base.code())));
    }
    std::string posted = collateral ? std::move(*collateral) : std::string(quote.code());
    return FxForward(base, quote, base_amount, quote_amount, value_date, std::move(posted));
}

std::expected<FxForward, FxInstrumentError> FxForward::at_rate(time::Currency base, time::Currency quote,
                                                               double notional, double contract_rate,
                                                               Date value_date) {
    if (!std::isfinite(notional) || !std::isfinite(contract_rate)) {
        return std::unexpected(FxInstrumentError::invalid(
            fmt::format("the {} forward's notional and rate must be finite (notional {}, rate {})",
                        pair_label(base, quote), core::plain_decimal(notional), core::plain_decimal(contract_rate))));
    }
    if (auto positive = positive_rate(base, quote, "forward's rate", contract_rate); !positive) {
        return std::unexpected(std::move(positive.error()));
    }
    return create(base, quote, notional, -notional * contract_rate, value_date);
}

std::expected<FxForward, FxInstrumentError> FxForward::from_tenor(time::Currency base, time::Currency quote,
                                                                  Date trade_date, const time::Period& tenor,
                                                                  double notional, double contract_rate) {
    if (tenor.multiplier() <= 0) {
        return std::unexpected(FxInstrumentError::invalid(
            fmt::format("the {} forward's tenor must be positive, got {}: a forward settles after its trade date",
                        pair_label(base, quote), tenor.to_string())));
    }
    auto value_date = indices::fx_conventions::forward_value_date(base, quote, trade_date, tenor);
    if (!value_date) return std::unexpected(FxInstrumentError::convention(value_date.error()));
    return at_rate(base, quote, notional, contract_rate, *value_date);
}

FxForward FxForward::with_collateral(std::string collateral) const {
    FxForward copy = *this;
    copy.collateral_ = std::move(collateral);
    return copy;
}

std::expected<FxForward, FxInstrumentError> FxForward::cash_settled(time::Currency settlement) const {
    auto index = indices::FxIndex::for_pair(base_, quote_);
    if (!index) return std::unexpected(FxInstrumentError::index(index.error()));
    if (settlement != base_ && settlement != quote_) {
        return std::unexpected(FxInstrumentError::ndf_settlement_outside_pair(
            settlement.to_string(), base_.to_string(), quote_.to_string()));
    }
    FxForward copy = *this;
    copy.ndf_ = NdfTerms{std::move(*index), settlement};
    return copy;
}

std::expected<std::optional<std::pair<std::string, Date>>, FxInstrumentError> FxForward::required_fixing() const {
    if (!ndf_) return std::nullopt;
    auto fixing = ndf_->index.spot_fixing_date(value_date_);
    if (!fixing) return std::unexpected(FxInstrumentError::index(fixing.error()));
    return std::pair{ndf_->index.name, *fixing};
}

std::expected<ActiveReal, FxInstrumentError> FxForward::npv(const market::MarketContext& ctx,
                                                            time::Currency report) const {
    auto pair = resolve_fx_pair(ctx, base_, quote_, collateral_);
    if (!pair) return std::unexpected(std::move(pair.error()));
    // Exchanged at the close of its value date at the latest: nothing is
    // left to exchange.
    if (value_date_ <= ctx.valuation_date) return ActiveReal(0.0);
    // A value date before a curve's own date (a curve dated after today) has no discount factor to read.
    if (auto readable = pair->check_readable(value_date_, "the forward's value date"); !readable) {
        return std::unexpected(FxInstrumentError::pricing(std::move(readable.error())));
    }

    const ActiveReal dq = pair->quote_discount(value_date_);
    ActiveReal in_quote;
    if (!ndf_) {
        // The base amount is worth its outright at the value date, so a
        // forward struck at the fair outright values at zero.
        in_quote = (quote_amount_ + base_amount_ * pair->forward(value_date_)) * dq;
    } else {
        auto fixing = required_fixing();
        if (!fixing) return std::unexpected(std::move(fixing.error()));
        // The netting observation is the pair's fixing: stored, or today's
        // (and a later one's) forward for the value date.
        market::FxPairFixings fixings(ctx, ndf_->index, *pair);
        auto read = fixings.rate((*fixing)->second, value_date_);
        if (!read) return std::unexpected(fx_instrument_error(std::move(read.error())));
        const ActiveReal rate = read->rate;
        if (ndf_->settlement == quote_) {
            in_quote = (quote_amount_ + base_amount_ * rate) * dq;
        } else {
            in_quote = (base_amount_ + quote_amount_ / rate) * pair->base_discount(value_date_) * pair->today_rate();
        }
        // A published rate that takes the settlement past the doubles is the
        // input to correct: it is named, not the notional.
        if (read->stored && !std::isfinite(in_quote.value())) {
            const cashflows::OverflowingFixing overflow{ndf_->index.name, (*fixing)->second, rate.value()};
            return std::unexpected(FxInstrumentError::invalid(
                overflow.display(fmt::format("the {} forward's cash settlement", pair_label(base_, quote_)))));
        }
    }
    return convert_present_value(ctx, in_quote, quote_, report, collateral_);
}

std::expected<ActiveReal, FxInstrumentError> FxForward::fair_forward_rate(const market::MarketContext& ctx) const {
    auto pair = resolve_fx_pair(ctx, base_, quote_, collateral_);
    if (!pair) return std::unexpected(std::move(pair.error()));
    auto forward = pair->checked_forward(value_date_, "the forward's value date");
    if (!forward) return std::unexpected(FxInstrumentError::pricing(std::move(forward.error())));
    return std::move(*forward);
}

std::expected<double, FxInstrumentError> FxForward::contract_rate() const {
    if (base_amount_ == 0.0) {
        return std::unexpected(FxInstrumentError::invalid(fmt::format(
            "the {} forward has a zero base notional, so it has no contract rate", pair_label(base_, quote_))));
    }
    return -quote_amount_ / base_amount_;
}

std::expected<FxSwap, FxInstrumentError> FxSwap::create(FxForward near, FxForward far) {
    const bool reverses = near.base_amount() != 0.0 && (near.base_amount() > 0.0) != (far.base_amount() > 0.0) &&
                          far.base_amount() != 0.0;
    if (!reverses) {
        return std::unexpected(FxInstrumentError::swap_legs_mismatch("the far leg must reverse the near leg's direction"));
    }
    if (!(near.value_date() < far.value_date())) {
        return std::unexpected(FxInstrumentError::swap_legs_mismatch(fmt::format(
            "near value date {} not before far value date {}", near.value_date().to_string(),
            far.value_date().to_string())));
    }
    return FxSwap(std::move(near), std::move(far));
}

std::expected<FxSwap, FxInstrumentError> FxSwap::from_tenor(time::Currency base, time::Currency quote,
                                                            double notional, double near_rate, double far_rate,
                                                            Date trade_date, const time::Period& tenor) {
    if (!std::isfinite(notional) || !std::isfinite(near_rate) || !std::isfinite(far_rate)) {
        return std::unexpected(FxInstrumentError::invalid(
            fmt::format("the {} swap's notional and rates must be finite (notional {}, near {}, far {})",
                        pair_label(base, quote), core::plain_decimal(notional), core::plain_decimal(near_rate),
                        core::plain_decimal(far_rate))));
    }
    for (const auto& [what, rate] : {std::pair{"swap's near rate", near_rate}, std::pair{"swap's far rate", far_rate}}) {
        if (auto positive = positive_rate(base, quote, what, rate); !positive) {
            return std::unexpected(std::move(positive.error()));
        }
    }
    auto near_date = indices::fx_conventions::resolve_spot(base, quote, trade_date);
    if (!near_date) return std::unexpected(FxInstrumentError::convention(near_date.error()));
    auto far_date = indices::fx_conventions::forward_value_date(base, quote, trade_date, tenor);
    if (!far_date) return std::unexpected(FxInstrumentError::convention(far_date.error()));
    auto near = FxForward::create(base, quote, notional, -notional * near_rate, *near_date);
    if (!near) return std::unexpected(std::move(near.error()));
    auto far = FxForward::create(base, quote, -notional, notional * far_rate, *far_date);
    if (!far) return std::unexpected(std::move(far.error()));
    return create(std::move(*near), std::move(*far));
}

FxSwap FxSwap::with_collateral(std::string collateral) const {
    return FxSwap(near_.with_collateral(collateral), far_.with_collateral(collateral));
}

std::expected<ActiveReal, FxInstrumentError> FxSwap::npv(const market::MarketContext& ctx,
                                                         time::Currency report) const {
    auto near = near_.npv(ctx, report);
    if (!near) return near;
    auto far = far_.npv(ctx, report);
    if (!far) return far;
    return *near + *far;
}

std::expected<ActiveReal, FxInstrumentError> FxSwap::fair_points(const market::MarketContext& ctx) const {
    auto pair = resolve_fx_pair(ctx, near_.base(), near_.quote(), near_.collateral());
    if (!pair) return std::unexpected(std::move(pair.error()));
    auto near = pair->checked_forward(near_.value_date(), "the swap's near value date");
    if (!near) return std::unexpected(FxInstrumentError::pricing(std::move(near.error())));
    auto far = pair->checked_forward(far_.value_date(), "the swap's far value date");
    if (!far) return std::unexpected(FxInstrumentError::pricing(std::move(far.error())));
    return (*far - *near) * static_cast<double>(points_factor());
}

std::uint32_t FxSwap::points_factor() const {
    return indices::fx_conventions::points_factor(near_.base().code(), near_.quote().code());
}

}  // namespace zadezozad::instruments
