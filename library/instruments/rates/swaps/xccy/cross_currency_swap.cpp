#include "instruments/rates/swaps/xccy/cross_currency_swap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/number_text.hpp"

#include "cashflows/any_cashflow.hpp"
#include "cashflows/fixing_overflow.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/projection.hpp"
#include "curves/curve_error.hpp"
#include "instruments/fx/fx_pair_market.hpp"
#include "market/explicit_curve_fixings.hpp"
#include "market/recording_fixing_source.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::instruments {

using cashflows::FixedRateLeg;
using cashflows::FloatingRateLeg;
using curves::YieldCurve;

namespace {

const std::vector<Date>& schedule_of(const XccyLeg& leg) {
    return std::visit([](const auto& l) -> const std::vector<Date>& { return l.schedule; }, leg);
}
ActiveReal first_notional(const XccyLeg& leg) {
    return std::visit(
        [](const auto& l) { return l.notionals().empty() ? ActiveReal(0.0) : l.notionals().front(); }, leg);
}
std::size_t periods_of(const XccyLeg& leg) {
    return std::visit([](const auto& l) { return l.period_count(); }, leg);
}
constexpr std::string_view kFixedQuotedLeg = "fair basis spread requires a floating quoted leg";

const char* side_name(SpreadLeg side) { return side == SpreadLeg::Pay ? "pay" : "receive"; }

// A present value never reads a flow already paid: one paid on the curve's
// reference date is paid at its close.
ActiveReal exchange_value(const ActiveReal& amount, const YieldCurve& curve, Date date) {
    if (date <= curve.reference_date()) return ActiveReal(0.0);
    return amount * curve.discount(date);
}

XccyError from_fx_instrument(FxInstrumentError error) {
    switch (error.kind) {
        case FxInstrumentError::Kind::Pricing:
            return XccyError::pricing(std::get<market::PricingError>(std::move(error.wrapped)));
        case FxInstrumentError::Kind::Fx: return XccyError::fx(std::get<fx::FxError>(std::move(error.wrapped)));
        default: return XccyError::with_text(XccyError::Kind::Invalid, error.display());
    }
}

}  // namespace

struct CrossCurrencySwap::ContextInputs {
    curves::SharedCurve disc_pay;
    curves::SharedCurve disc_recv;
    std::optional<curves::SharedCurve> proj_pay;
    std::optional<curves::SharedCurve> proj_recv;
    ActiveReal fx;
    Date spot_date;
    // The FX index's resets and the variable leg's notionals on them.
    std::optional<std::vector<XccyResetEntry>> reset_entries;
    std::optional<std::vector<ActiveReal>> resets;
    XccyFixings fixings;

    XccyCurves curves() const {
        return {disc_pay.get(), proj_pay ? proj_pay->get() : nullptr, disc_recv.get(),
                proj_recv ? proj_recv->get() : nullptr, spot_date, fixings};
    }
    std::optional<std::span<const ActiveReal>> reset_span() const {
        if (!resets) return std::nullopt;
        return std::span<const ActiveReal>(*resets);
    }
};

std::expected<CrossCurrencySwap, XccyError> CrossCurrencySwap::from_legs(XccyLeg pay, XccyLeg recv,
                                                                         std::string pay_ccy, std::string recv_ccy,
                                                                         double fx_spot) {
    if (!(std::isfinite(fx_spot) && fx_spot > 0.0)) {
        return std::unexpected(XccyError::with_text(
            XccyError::Kind::Invalid,
            fmt::format("the {}/{} cross-currency swap's fx_spot {} must be a positive finite rate", pay_ccy,
                        recv_ccy, core::plain_decimal(fx_spot))));
    }
    return CrossCurrencySwap(std::move(pay), std::move(recv), std::move(pay_ccy), std::move(recv_ccy), fx_spot);
}

CrossCurrencySwap CrossCurrencySwap::fresh() const {
    CrossCurrencySwap copy = *this;
    copy.cache_ = std::make_shared<Cache>();
    return copy;
}

CrossCurrencySwap CrossCurrencySwap::with_collateral(std::string currency) const {
    CrossCurrencySwap copy = fresh();
    copy.collateral_ = std::move(currency);
    return copy;
}
CrossCurrencySwap CrossCurrencySwap::with_mtm_resetting(bool resetting) const {
    CrossCurrencySwap copy = fresh();
    copy.mtm_resetting_ = resetting;
    return copy;
}
CrossCurrencySwap CrossCurrencySwap::with_variable_leg(SpreadLeg leg) const {
    CrossCurrencySwap copy = fresh();
    copy.variable_leg_ = leg;
    return copy;
}
CrossCurrencySwap CrossCurrencySwap::with_fx_index(indices::FxIndex index) const {
    CrossCurrencySwap copy = fresh();
    copy.fx_index_ = std::move(index);
    return copy;
}
CrossCurrencySwap CrossCurrencySwap::with_spread_leg(SpreadLeg leg) const {
    CrossCurrencySwap copy = *this;
    copy.spread_leg_ = leg;
    return copy;
}
CrossCurrencySwap CrossCurrencySwap::with_id(std::string id) const {
    CrossCurrencySwap copy = *this;
    copy.id_ = std::move(id);
    return copy;
}
CrossCurrencySwap CrossCurrencySwap::with_side(SwapSide side) const {
    CrossCurrencySwap copy = *this;
    copy.side_ = side;
    return copy;
}

std::expected<CrossCurrencySwap, XccyError> CrossCurrencySwap::with_index(std::optional<std::string> CrossCurrencySwap::*field,
                                                                          std::string_view index) const {
    auto key = indices::registry::unambiguous_fixing_key(index);
    if (!key) return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, key.error().display()));
    CrossCurrencySwap copy = *this;
    copy.*field = std::move(*key);
    return copy;
}
std::expected<CrossCurrencySwap, XccyError> CrossCurrencySwap::with_pay_index(std::string_view index) const {
    return with_index(&CrossCurrencySwap::pay_index_, index);
}
std::expected<CrossCurrencySwap, XccyError> CrossCurrencySwap::with_recv_index(std::string_view index) const {
    return with_index(&CrossCurrencySwap::recv_index_, index);
}

const ResolvedXccy& CrossCurrencySwap::resolved() const {
    std::call_once(cache_->once, [this] {
        ResolvedXccy& r = cache_->value;
        r.pay_key = recipes::CollateralSpec::collateralized(pay_ccy_, collateral_);
        r.recv_key = recipes::CollateralSpec::collateralized(recv_ccy_, collateral_);
        auto pay = time::Currency::from_str(pay_ccy_);
        auto recv = time::Currency::from_str(recv_ccy_);
        if (pay && recv) r.currencies = std::pair{*pay, *recv};
        if (!fx_index_ || !mtm_resetting_) return;
        const std::string& variable = variable_leg_ == SpreadLeg::Pay ? pay_ccy_ : recv_ccy_;
        const std::string& constant = variable_leg_ == SpreadLeg::Pay ? recv_ccy_ : pay_ccy_;
        const std::string_view base = fx_index_->base.code(), quote = fx_index_->quote.code();
        if (base == constant && quote == variable) {
            r.direct = true;
        } else if (base == variable && quote == constant) {
            r.direct = false;
        } else {
            r.plan = ResolvedXccy::Plan::Mismatch;
            r.text = fmt::format("index observes {} but the swap resets {}\u2192{}", fx_index_->pair_code(), constant,
                                 variable);
            return;
        }
        const auto& dates = schedule_of(leg(variable_leg_));
        for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
            auto fixing = fx_index_->mtm_fixing_date(dates[i]);
            auto value = fixing ? fx_index_->value_date(*fixing) : std::unexpected(fixing.error());
            if (!value) {
                r.plan = ResolvedXccy::Plan::NoMtmConvention;
                r.text = value.error().display();
                r.resets.clear();
                return;
            }
            r.resets.push_back({*fixing, *value});
        }
        r.plan = ResolvedXccy::Plan::Ready;
    });
    return cache_->value;
}

Date CrossCurrencySwap::maturity_date() const { return schedule_of(pay_leg_).back(); }
const std::vector<Date>& CrossCurrencySwap::pay_schedule() const { return schedule_of(pay_leg_); }
const std::vector<Date>& CrossCurrencySwap::leg_schedule(SpreadLeg side) const { return schedule_of(leg(side)); }

std::expected<std::pair<time::Currency, time::Currency>, XccyError> CrossCurrencySwap::valid_currencies() const {
    if (const auto& currencies = resolved().currencies) return *currencies;
    for (const std::string* code : {&recv_ccy_, &pay_ccy_}) {
        if (auto c = time::Currency::from_str(*code); !c) {
            return std::unexpected(XccyError::with_text(XccyError::Kind::Currency, c.error().display()));
        }
    }
    return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, "currencies did not resolve"));
}

std::expected<Date, XccyError> CrossCurrencySwap::spot_date_of(const XccyCurves& curves) const {
    if (curves.spot_date) return *curves.spot_date;
    auto currencies = valid_currencies();
    if (!currencies) return std::unexpected(std::move(currencies.error()));
    auto spot = indices::fx_conventions::resolve_spot(currencies->second, currencies->first,
                                                     curves.disc_pay->reference_date());
    if (!spot) return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, spot.error().display()));
    return *spot;
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::fx_recv_to_pay(const market::MarketContext& ctx) const {
    auto currencies = valid_currencies();
    if (!currencies) return std::unexpected(std::move(currencies.error()));
    auto pair = resolve_fx_pair(ctx, currencies->second, currencies->first, collateral_);
    if (!pair) return std::unexpected(from_fx_instrument(std::move(pair.error())));
    return pair->today_rate();
}

std::expected<std::optional<std::vector<XccyResetEntry>>, XccyError> CrossCurrencySwap::fx_index_reset_entries(
    const market::MarketContext& ctx) const {
    const ResolvedXccy& r = resolved();
    switch (r.plan) {
        case ResolvedXccy::Plan::None:
            if (mtm_resetting_ && !fx_index_) return forward_reset_entries(ctx);
            return std::nullopt;
        case ResolvedXccy::Plan::Mismatch:
            return std::unexpected(XccyError::with_text(XccyError::Kind::FxIndexMismatch, r.text));
        case ResolvedXccy::Plan::NoMtmConvention:
            return std::unexpected(XccyError::with_text(XccyError::Kind::FxIndex, r.text));
        case ResolvedXccy::Plan::Ready: break;
    }
    std::vector<XccyResetEntry> entries;
    entries.reserve(r.resets.size());
    // Each reset is the pair's fixing: stored, else (today's and later ones)
    // the forward for its value date grown from the pair's spot date.
    market::FxPairFixings fixings(ctx, *fx_index_, collateral_);
    const ActiveReal reset_base =
        first_notional(leg(variable_leg_ == SpreadLeg::Pay ? SpreadLeg::Receive : SpreadLeg::Pay));
    for (const auto& reset : r.resets) {
        auto read = fixings.rate(reset.fixing, reset.value);
        if (!read) {
            // A pair without a spot is named as the swap's FX input.
            if (std::holds_alternative<fx::FxError>(read.error().error)) {
                return std::unexpected(XccyError::pricing(market::PricingError::missing_fx_spot(
                    fx_index_->base.code(), fx_index_->quote.code())));
            }
            return std::unexpected(from_fx_instrument(fx_instrument_error(std::move(read.error()))));
        }
        const ActiveReal rate = read->rate;
        ActiveReal f = r.direct ? rate : ActiveReal(1.0) / rate;
        // A published rate so large that the reset notional leaves the
        // doubles is the input to correct: it is named, not the notional.
        if (read->stored && !std::isfinite((reset_base * f).value())) {
            const cashflows::OverflowingFixing overflow{fx_index_->name, reset.fixing, rate.value()};
            return std::unexpected(XccyError::with_text(
                XccyError::Kind::Invalid,
                overflow.display(fmt::format("the {}/{} cross-currency swap's reset notional", pay_ccy_, recv_ccy_))));
        }
        entries.push_back({reset.fixing, std::move(f), read->stored});
    }
    return entries;
}

std::expected<std::vector<market::KeyedFixing>, XccyError> CrossCurrencySwap::rolled_fx_fixings(
    const market::MarketContext& ctx, Date to) const {
    std::vector<market::KeyedFixing> out;
    const ResolvedXccy& r = resolved();
    if (r.plan != ResolvedXccy::Plan::Ready) return out;
    std::optional<market::FxPairFixings> fixings;
    for (const auto& reset : r.resets) {
        const bool past = reset.fixing < ctx.valuation_date;
        if ((past && !ctx.allow_projected_past_resets) || !(reset.fixing < to)) continue;
        if (!fixings) fixings.emplace(ctx, *fx_index_, collateral_);
        auto read = fixings->rate(reset.fixing, reset.value);
        if (!read) return std::unexpected(from_fx_instrument(fx_instrument_error(std::move(read.error()))));
        // A past reset the store holds is read as it stands; one it lacks
        // keeps the rate it was projected at.
        if (past && read->stored) continue;
        out.push_back({fx_index_->name, reset.fixing, read->rate.value()});
    }
    return out;
}

XccyError CrossCurrencySwap::reset_without_index(SpreadLeg side, Date reset, Date today) const {
    return XccyError::with_text(
        XccyError::Kind::Invalid,
        fmt::format("the {} leg of the {}/{} cross-currency swap resets on {}, before the valuation date {}, and has "
                    "no FX index to read the fixing from \u2014 attach an FX index whose fixings hold it",
                    side_name(side), pay_ccy_, recv_ccy_, reset.to_string(), today.to_string()));
}

std::expected<std::optional<std::vector<XccyResetEntry>>, XccyError> CrossCurrencySwap::forward_reset_entries(
    const market::MarketContext& ctx) const {
    const auto& dates = schedule_of(leg(variable_leg_));
    if (dates.size() < 2) return std::nullopt;
    auto currencies = valid_currencies();
    if (!currencies) return std::unexpected(std::move(currencies.error()));
    const auto [pay, recv] = *currencies;
    const bool pays_variable = variable_leg_ == SpreadLeg::Pay;
    // Constant-leg currency into the variable one, at the pair's forward of each reset's date.
    auto pair = resolve_fx_pair(ctx, pays_variable ? recv : pay, pays_variable ? pay : recv, collateral_);
    if (!pair) return std::unexpected(from_fx_instrument(std::move(pair.error())));
    std::vector<XccyResetEntry> entries;
    entries.reserve(dates.size() - 1);
    for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
        if (dates[i] < ctx.valuation_date) {
            return std::unexpected(reset_without_index(variable_leg_, dates[i], ctx.valuation_date));
        }
        auto forward = pair->checked_forward(dates[i], "the reset date");
        if (!forward) return std::unexpected(XccyError::pricing(std::move(forward.error())));
        entries.push_back({std::nullopt, std::move(*forward), false});
    }
    return entries;
}

std::expected<std::optional<std::vector<ActiveReal>>, XccyError> CrossCurrencySwap::fx_index_reset_notionals(
    const market::MarketContext& ctx) const {
    auto entries = fx_index_reset_entries(ctx);
    if (!entries) return std::unexpected(std::move(entries.error()));
    if (!*entries) return std::nullopt;
    return reset_notionals(**entries);
}

std::vector<ActiveReal> CrossCurrencySwap::reset_notionals(std::span<const XccyResetEntry> entries) const {
    const ActiveReal base = first_notional(leg(variable_leg_ == SpreadLeg::Pay ? SpreadLeg::Receive : SpreadLeg::Pay));
    std::vector<ActiveReal> notionals;
    notionals.reserve(entries.size());
    for (const auto& entry : entries) notionals.push_back(base * entry.rate);
    return notionals;
}

std::expected<CrossCurrencySwap::ContextInputs, XccyError> CrossCurrencySwap::inputs(
    const market::MarketContext& ctx) const {
    const ResolvedXccy& r = resolved();
    ContextInputs in;
    auto disc_pay = ctx.resolve_discount(r.pay_key);
    if (!disc_pay) return std::unexpected(XccyError::pricing(std::move(disc_pay.error())));
    auto disc_recv = ctx.resolve_discount(r.recv_key);
    if (!disc_recv) return std::unexpected(XccyError::pricing(std::move(disc_recv.error())));
    in.disc_pay = std::move(*disc_pay);
    in.disc_recv = std::move(*disc_recv);
    in.fixings = {ctx.fixings.get(), ctx.allow_projected_past_resets, ctx.valuation_date};
    for (auto [index, slot] : {std::pair{&pay_index_, &in.proj_pay}, std::pair{&recv_index_, &in.proj_recv}}) {
        if (!*index) continue;
        auto projection = ctx.resolve_projection_by_index(**index);
        if (!projection) return std::unexpected(XccyError::pricing(std::move(projection.error())));
        *slot = std::move(*projection);
    }
    auto fx = fx_recv_to_pay(ctx);
    if (!fx) return std::unexpected(std::move(fx.error()));
    in.fx = *fx;
    auto spot = indices::fx_conventions::resolve_spot(r.currencies->second, r.currencies->first, ctx.valuation_date);
    if (!spot) return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, spot.error().display()));
    in.spot_date = *spot;
    auto entries = fx_index_reset_entries(ctx);
    if (!entries) return std::unexpected(std::move(entries.error()));
    if (*entries) in.resets = reset_notionals(**entries);
    in.reset_entries = std::move(*entries);
    return in;
}

std::expected<std::vector<XccySideItems>, XccyError> CrossCurrencySwap::cashflow_items(
    const market::MarketContext& ctx, std::optional<Date> paid_after) const {
    auto in = inputs(ctx);
    if (!in) return std::unexpected(std::move(in.error()));
    std::optional<std::span<const XccyResetEntry>> span;
    if (in->reset_entries) span = std::span<const XccyResetEntry>(*in->reset_entries);
    std::vector<XccySideItems> out;
    for (SpreadLeg side : {SpreadLeg::Pay, SpreadLeg::Receive}) {
        auto items = side_cashflow_items(side, in->curves(), span);
        if (!items) return std::unexpected(std::move(items.error()));
        const auto& projection = side == SpreadLeg::Pay ? in->proj_pay : in->proj_recv;
        const auto& discount = side == SpreadLeg::Pay ? in->disc_pay : in->disc_recv;
        const curves::SharedCurve& curve = projection && *projection ? *projection : discount;
        // A coupon already paid is listed at what it paid: its rate from its
        // index's fixings, not re-projected off today's curves.
        auto known =
            known_accruals(side, *discount, projection ? projection->get() : nullptr, in->fixings, paid_after);
        if (!known) return std::unexpected(std::move(known.error()));
        // Coupons come first, one per period in order.
        std::vector<ActiveReal> amounts;
        amounts.reserve(items->size());
        for (std::size_t k = 0; k < items->size(); ++k) {
            const auto* coupon = std::get_if<cashflows::IborCoupon>(&(*items)[k]);
            if (coupon != nullptr && k < known->size() && (*known)[k]) {
                amounts.push_back(coupon->notional * (coupon->gearing * *(*known)[k] +
                                                      coupon->spread * ActiveReal(cashflows::accrual_fraction(*coupon))));
            } else {
                amounts.push_back(cashflows::amount((*items)[k], curve.get(), nullptr));
            }
        }
        if (!std::ranges::all_of(amounts, [](const ActiveReal& a) { return std::isfinite(a.value()); })) {
            return std::unexpected(valuation_overflow(in->curves()));
        }
        const bool paid = (side == SpreadLeg::Pay) == (side_ == SwapSide::Payer);
        out.push_back({side, paid, std::move(*items), curve, std::move(amounts)});
    }
    return out;
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::cash_paid(const market::MarketContext& ctx, Date from,
                                                                  Date to) const {
    auto sides = cashflow_items(ctx, from);
    if (!sides) return std::unexpected(std::move(sides.error()));
    // The payer's cash: the pay leg's flows out, the receive leg's in at
    // today's rate; a receiver's is the same negated.
    ActiveReal cash(0.0);
    for (const auto& side : *sides) {
        ActiveReal leg(0.0);
        for (std::size_t k = 0; k < side.items.size(); ++k) {
            const Date paid = cashflows::payment_date(side.items[k]);
            if (from < paid && paid <= to) leg += side.amounts[k];
        }
        if (side.side == SpreadLeg::Pay) {
            cash -= leg;
            continue;
        }
        if (leg.value() == 0.0) continue;
        auto currencies = valid_currencies();
        if (!currencies) return std::unexpected(std::move(currencies.error()));
        auto converted = ctx.fx.convert(leg, currencies->second, currencies->first);
        if (!converted) return std::unexpected(XccyError::fx(std::move(converted.error())));
        cash += *converted;
    }
    return signed_value(std::move(cash));
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::npv(const market::MarketContext& ctx) const {
    auto in = inputs(ctx);
    if (!in) return std::unexpected(std::move(in.error()));
    return npv_with_curves_proj_resets(in->curves(), in->fx, in->reset_span());
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::fair_basis_spread(const market::MarketContext& ctx) const {
    // A fixed quoted leg is refused before any market data is read.
    if (std::holds_alternative<FixedRateLeg>(leg(spread_leg_))) {
        return std::unexpected(
            XccyError::with_text(XccyError::Kind::Invalid, std::string(kFixedQuotedLeg)));
    }
    auto in = inputs(ctx);
    if (!in) return std::unexpected(std::move(in.error()));
    return fair_spread(in->curves(), in->fx, in->reset_span());
}

namespace {

std::expected<void, XccyError> one_valuation_date(const XccyCurves& curves, std::string_view pay_ccy,
                                                  std::string_view recv_ccy) {
    const Date pay = curves.disc_pay->earliest_readable_date();
    const Date recv = curves.disc_recv->earliest_readable_date();
    if (pay == recv) return {};
    return std::unexpected(XccyError::pricing(market::PricingError::curve_query(fmt::format(
        "the {}/{} cross-currency swap's discount curves value from different dates ({} on the pay side, {} on the "
        "receive side): the legs' values as of two dates cannot be added",
        pay_ccy, recv_ccy, pay.to_string(), recv.to_string()))));
}

// Explicit curves may be composed of curves dated after their own reference
// date: a flow paid in that gap has no discount factor to read, so it is
// refused rather than read off the curve's extrapolation. Flows paid before
// the reference date count nothing and are not read.
std::expected<void, XccyError> flows_readable(const XccyLeg& leg, SpreadLeg side, const YieldCurve& curve,
                                              std::string_view pay_ccy, std::string_view recv_ccy) {
    const std::vector<Date>& pays =
        std::visit([](const auto& l) -> const std::vector<Date>& { return l.pay_dates(); }, leg);
    for (const auto* dates : {&schedule_of(leg), &pays}) {
        for (Date date : *dates) {
            if (date < curve.reference_date()) continue;
            if (auto readable = curve.check_readable(date); !readable) {
                return std::unexpected(XccyError::pricing(market::PricingError::curve_query(fmt::format(
                    "the {}/{} cross-currency swap pays on {} on its {} leg, which its discount curve cannot read: {}",
                    pay_ccy, recv_ccy, date.to_string(), side_name(side), readable.error().display()))));
            }
        }
    }
    return {};
}

std::expected<void, XccyError> explicit_curves_usable(const XccyCurves& curves, const XccyLeg& pay,
                                                      const XccyLeg& recv, std::string_view pay_ccy,
                                                      std::string_view recv_ccy) {
    if (auto one = one_valuation_date(curves, pay_ccy, recv_ccy); !one) return one;
    if (auto ok = flows_readable(pay, SpreadLeg::Pay, *curves.disc_pay, pay_ccy, recv_ccy); !ok) return ok;
    return flows_readable(recv, SpreadLeg::Receive, *curves.disc_recv, pay_ccy, recv_ccy);
}

}  // namespace

namespace {

// The rate an explicit-curve route is given, held to the rule of the swap's
// own fx_spot: a rate of zero, below it or not finite converts nothing.
std::expected<void, XccyError> usable_fx(const ActiveReal& fx, const std::string& pay_ccy,
                                         const std::string& recv_ccy) {
    if (std::isfinite(fx.value()) && fx.value() > 0.0) return {};
    return std::unexpected(XccyError::with_text(
        XccyError::Kind::Invalid,
        fmt::format("the {}/{} cross-currency swap's fx_recv_to_pay {} must be a positive finite rate", pay_ccy,
                    recv_ccy, core::plain_decimal(fx.value()))));
}

}  // namespace

std::expected<ActiveReal, XccyError> CrossCurrencySwap::npv_with(const XccyCurves& curves,
                                                                 const ActiveReal& fx) const {
    if (auto usable = explicit_curves_usable(curves, pay_leg_, recv_leg_, pay_ccy_, recv_ccy_); !usable) {
        return std::unexpected(std::move(usable.error()));
    }
    if (auto rate = usable_fx(fx, pay_ccy_, recv_ccy_); !rate) return std::unexpected(std::move(rate.error()));
    return npv_with_curves_proj_resets(curves, fx);
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::fair_basis_spread_with(const XccyCurves& curves,
                                                                               const ActiveReal& fx) const {
    if (auto usable = explicit_curves_usable(curves, pay_leg_, recv_leg_, pay_ccy_, recv_ccy_); !usable) {
        return std::unexpected(std::move(usable.error()));
    }
    if (auto rate = usable_fx(fx, pay_ccy_, recv_ccy_); !rate) return std::unexpected(std::move(rate.error()));
    return fair_spread(curves, fx, std::nullopt);
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::fair_spread(
    const XccyCurves& curves, const ActiveReal& fx, std::optional<std::span<const ActiveReal>> resets) const {
    // The payer's: the receiver's value and marginal are both negated.
    auto value = payer_value(curves, fx, resets);
    if (!value) return value;
    auto marginal = payer_marginal(curves, fx, resets);
    if (!marginal) return marginal;
    if (marginal->value() == 0.0) {
        return std::unexpected(XccyError::with_text(
            XccyError::Kind::Invalid, fmt::format("the {}/{} cross-currency swap's quoted leg has no unpaid coupon: "
                                                  "its spread marginal is zero, so it has no fair basis spread",
                                                  pay_ccy_, recv_ccy_)));
    }
    return -*value / *marginal;
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::npv_with_curves_proj_resets(
    const XccyCurves& curves, const ActiveReal& fx, std::optional<std::span<const ActiveReal>> resets) const {
    auto value = payer_value(curves, fx, resets);
    if (!value) return value;
    return signed_value(std::move(*value));
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::payer_value(
    const XccyCurves& curves, const ActiveReal& fx, std::optional<std::span<const ActiveReal>> resets) const {
    auto spot = spot_date_of(curves);
    if (!spot) return std::unexpected(std::move(spot.error()));
    auto pay = side_value(SpreadLeg::Pay, *curves.disc_pay, curves.proj_pay, *curves.disc_recv, *spot, resets,
                          curves.fixings);
    if (!pay) return pay;
    auto recv = side_value(SpreadLeg::Receive, *curves.disc_recv, curves.proj_recv, *curves.disc_pay, *spot, resets,
                           curves.fixings);
    if (!recv) return recv;
    ActiveReal value = fx * *recv - *pay;
    if (!std::isfinite(value.value())) return std::unexpected(valuation_overflow(curves));
    return value;
}

XccyError CrossCurrencySwap::valuation_overflow(const XccyCurves& curves) const {
    const std::string what = fmt::format("the {}/{} cross-currency swap's valuation", pay_ccy_, recv_ccy_);
    const auto refused = [](std::string text) { return XccyError::with_text(XccyError::Kind::Invalid, std::move(text)); };
    for (SpreadLeg side : {SpreadLeg::Pay, SpreadLeg::Receive}) {
        if (curves.fixings.store == nullptr) break;
        auto read = coupon_fixings(side, curves.fixings.as_of);
        if (!read) continue;
        // A rate that takes the notional past the doubles is the input to correct.
        const double notional = first_notional(leg(side)).value();
        for (const auto& [index, date] : *read) {
            const auto stored = curves.fixings.store->fixing(index, date);
            if (stored && !std::isfinite(stored->value() * notional)) {
                return refused(cashflows::OverflowingFixing{index, date, stored->value()}.display(what));
            }
        }
    }
    for (SpreadLeg side : {SpreadLeg::Pay, SpreadLeg::Receive}) {
        const YieldCurve& curve = side == SpreadLeg::Pay ? *curves.disc_pay : *curves.disc_recv;
        const std::vector<Date>& pays =
            std::visit([](const auto& l) -> const std::vector<Date>& { return l.pay_dates(); }, leg(side));
        for (Date date : pays) {
            if (date < curve.reference_date()) continue;
            if (auto usable = curves::check_discount_factor(date, curve.discount(date).value()); !usable) {
                return refused(fmt::format("the {}/{} cross-currency swap cannot be valued: its {} leg's {}", pay_ccy_,
                                           recv_ccy_, side == SpreadLeg::Pay ? "pay" : "receive",
                                           usable.error().display()));
            }
        }
    }
    return refused(fmt::format("{} is not a finite number", what));
}

std::expected<std::vector<ActiveReal>, XccyError> CrossCurrencySwap::implied_resets(SpreadLeg side,
                                                                                    const YieldCurve& own,
                                                                                    const YieldCurve& other,
                                                                                    Date spot_date) const {
    const auto& dates = schedule_of(leg(side));
    std::vector<ActiveReal> base_dfs, quote_dfs;
    if (dates.size() < 2) return std::vector<ActiveReal>{};
    // fx_spot is the rate for the spot date: each reset grows from there.
    // Caller-given curves need not answer it: the spot date of one curve's
    // reference date can lie before the other's.
    const SpreadLeg other_side = side == SpreadLeg::Pay ? SpreadLeg::Receive : SpreadLeg::Pay;
    const auto unreadable = [&](Date date, std::string_view what) -> std::optional<XccyError> {
        for (const auto& [curve, named] : {std::pair{&own, side}, std::pair{&other, other_side}}) {
            if (auto readable = curve->check_readable(date); !readable) {
                return XccyError::pricing(market::PricingError::curve_query(fmt::format(
                    "the {}/{} cross-currency swap reads {} {} on its {} discount curve to imply the {} leg's "
                    "resets: {}",
                    pay_ccy_, recv_ccy_, what, date.to_string(), side_name(named), side_name(side),
                    readable.error().display())));
            }
        }
        return std::nullopt;
    };
    if (auto refused = unreadable(spot_date, "its FX spot date")) return std::unexpected(std::move(*refused));
    const ActiveReal own_spot = own.discount(spot_date);
    const ActiveReal other_spot = other.discount(spot_date);
    for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
        if (dates[i] < own.reference_date() || dates[i] < other.reference_date()) {
            return std::unexpected(reset_without_index(side, dates[i], own.reference_date()));
        }
        if (auto refused = unreadable(dates[i], "the reset date")) return std::unexpected(std::move(*refused));
        base_dfs.push_back(other.discount(dates[i]) / other_spot);
        quote_dfs.push_back(own.discount(dates[i]) / own_spot);
    }
    const ActiveReal base = first_notional(leg(side == SpreadLeg::Pay ? SpreadLeg::Receive : SpreadLeg::Pay));
    return reset_notionals_from_dfs(base_dfs, quote_dfs, base, reset_factor(side));
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::side_value(
    SpreadLeg side, const YieldCurve& own, const YieldCurve* own_projection, const YieldCurve& other, Date spot_date,
    std::optional<std::span<const ActiveReal>> resets, const XccyFixings& fixings) const {
    const XccyLeg& the_leg = leg(side);
    const auto& dates = schedule_of(the_leg);
    if (!resets_side(side)) {
        auto known = known_accruals(side, own, own_projection, fixings);
        if (!known) return std::unexpected(std::move(known.error()));
        const ActiveReal coupons = std::visit(
            [&](const auto& l) {
                if constexpr (std::is_same_v<std::decay_t<decltype(l)>, FloatingRateLeg>) {
                    return l.npv_with_known_accruals(own, own_projection, *known);
                } else {
                    return l.npv(own, own_projection, nullptr);
                }
            },
            the_leg);
        if (dates.empty()) return coupons;
        const ActiveReal n = first_notional(the_leg);
        return coupons + exchange_value(n, own, dates.back()) - exchange_value(n, own, dates.front());
    }

    std::vector<ActiveReal> implied;
    std::span<const ActiveReal> notionals;
    if (resets) {
        if (resets->empty()) return ActiveReal(0.0);
        notionals = *resets;
    } else {
        if (dates.size() < 2) return ActiveReal(0.0);
        auto made = implied_resets(side, own, other, spot_date);
        if (!made) return std::unexpected(std::move(made.error()));
        implied = std::move(*made);
        notionals = implied;
    }
    if (notionals.size() != periods_of(the_leg) || notionals.size() + 1 != dates.size()) {
        return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid,
                                                    "notional override must be one entry per accrual period"));
    }
    auto known = known_accruals(side, own, own_projection, fixings);
    if (!known) return std::unexpected(std::move(known.error()));
    std::expected<ActiveReal, XccyError> coupons = std::visit(
        [&](const auto& l) -> std::expected<ActiveReal, XccyError> {
            using Leg = std::decay_t<decltype(l)>;
            if constexpr (std::is_same_v<Leg, FloatingRateLeg>) {
                auto v = l.npv_with_notional_override(own, own_projection, notionals, *known);
                if (!v) return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, v.error().display()));
                return *v;
            } else {
                auto copy = FixedRateLeg(l).with_notionals(std::vector<ActiveReal>(notionals.begin(), notionals.end()));
                if (!copy) return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, copy.error().display()));
                return copy->npv(own);
            }
        },
        the_leg);
    if (!coupons) return coupons;
    const std::size_t k = notionals.size();
    ActiveReal exchanges = -exchange_value(notionals[0], own, dates[0]);
    for (std::size_t i = 1; i < k; ++i) exchanges += exchange_value(notionals[i - 1] - notionals[i], own, dates[i]);
    exchanges += exchange_value(notionals[k - 1], own, dates[k]);
    return *coupons + exchanges;
}

std::expected<std::vector<ElapsedReset>, XccyError> CrossCurrencySwap::elapsed_resets(
    SpreadLeg side, Date cut, std::optional<Date> paid_by) const {
    std::vector<ElapsedReset> out;
    const auto* floating = std::get_if<FloatingRateLeg>(&leg(side));
    if (floating == nullptr) return out;
    const auto& dates = floating->schedule;
    const auto& pays = floating->pay_dates();
    const std::optional<std::string>& index = side == SpreadLeg::Pay ? pay_index_ : recv_index_;
    // A pricing failure: the swap is sound, this market cannot value it.
    const auto refused = [&](Date start, std::string_view why) {
        return std::unexpected(XccyError::pricing(market::PricingError::instrument_undefined(
            fmt::format("the {} leg of the {}/{} cross-currency swap has a coupon under way from {}, reset before "
                        "the valuation date {}, and {}",
                        side_name(side), pay_ccy_, recv_ccy_, start.to_string(), cut.to_string(), why))));
    };
    std::optional<indices::AnyIndex> rate_index;
    // Periods start in order: once one starts on or after the cut, so do the
    // rest, though a term index may have fixed before its start.
    for (std::size_t i = 0; i < floating->period_count(); ++i) {
        if (paid_by && pays[i] <= *paid_by) continue;
        if (!index) {
            if (dates[i] >= cut) break;
            return refused(dates[i], fmt::format("no rate index to read its fixing from \u2014 name the leg's index "
                                                 "({}_index)",
                                                 side == SpreadLeg::Pay ? "pay" : "recv"));
        }
        if (!rate_index) {
            rate_index = indices::registry::index_of_key(*index);
            if (!rate_index || !(std::holds_alternative<indices::OvernightIndex>(*rate_index) ||
                                 std::holds_alternative<indices::IborIndex>(*rate_index))) {
                if (dates[i] >= cut) break;
                return refused(dates[i], fmt::format("its index {} is no overnight or term rate index the registry "
                                                     "knows, so its fixings cannot be dated",
                                                     *index));
            }
        }
        if (const auto* term = std::get_if<indices::IborIndex>(&*rate_index)) {
            auto fixing =
                term->fixing_calendar->add_business_days(dates[i], -static_cast<std::int64_t>(term->fixing_lag));
            if (!fixing) return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, fixing.error().display()));
            if (*fixing > cut) break;
            out.push_back({i, *index, *fixing, {}, time::DayCountFraction::Act360, {}, 0, *term});
            continue;
        }
        // A coupon starting on the cut reads the day's fixing when it is stored.
        if (dates[i] > cut) break;
        const auto& overnight = std::get<indices::OvernightIndex>(*rate_index);
        auto grid = cashflows::daily_observations(dates[i], dates[i + 1], overnight.fixing_calendar,
                                                  overnight.day_count, cashflows::fixing::Compound{});
        if (!grid) return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, grid.error().display()));
        out.push_back({i, *index, std::nullopt, std::move(grid->observations), overnight.day_count,
                       overnight.fixing_calendar, overnight.publication_lag, std::nullopt});
    }
    return out;
}

std::optional<indices::AnyIndex> CrossCurrencySwap::rate_index(SpreadLeg side) const {
    const std::optional<std::string>& index = side == SpreadLeg::Pay ? pay_index_ : recv_index_;
    if (!index || !std::holds_alternative<FloatingRateLeg>(leg(side))) return std::nullopt;
    auto found = indices::registry::index_of_key(*index);
    if (!found || !(std::holds_alternative<indices::OvernightIndex>(*found) ||
                    std::holds_alternative<indices::IborIndex>(*found))) {
        return std::nullopt;
    }
    return found;
}

bool CrossCurrencySwap::dates_its_fixings(SpreadLeg side) const {
    const std::optional<std::string>& index = side == SpreadLeg::Pay ? pay_index_ : recv_index_;
    if (!index) return false;
    const auto rate_index = indices::registry::index_of_key(*index);
    return rate_index && (std::holds_alternative<indices::OvernightIndex>(*rate_index) ||
                          std::holds_alternative<indices::IborIndex>(*rate_index));
}

std::vector<std::optional<ActiveReal>> CrossCurrencySwap::undated_accruals(SpreadLeg side, const YieldCurve& curve,
                                                                           Date cut,
                                                                           std::optional<Date> paid_by) const {
    std::vector<std::optional<ActiveReal>> known;
    const auto* floating = std::get_if<FloatingRateLeg>(&leg(side));
    if (floating == nullptr) return known;
    const auto& dates = floating->schedule;
    const auto& pays = floating->pay_dates();
    const auto& taus = floating->taus();
    for (std::size_t i = 0; i < floating->period_count() && dates[i] < cut; ++i) {
        if (paid_by && pays[i] <= *paid_by) continue;
        if (known.empty()) known.resize(floating->period_count());
        // A period the curve cannot reach leaves the accrual not a number,
        // which the value's finite check refuses.
        const auto rate = cashflows::reference_date_fixing(curve, dates[i], dates[i + 1], floating->day_count);
        known[i] = (rate ? *rate : ActiveReal(std::numeric_limits<double>::quiet_NaN())) * ActiveReal(taus[i]);
    }
    return known;
}

std::expected<std::vector<std::optional<ActiveReal>>, XccyError> CrossCurrencySwap::known_accruals(
    SpreadLeg side, const YieldCurve& discount, const YieldCurve* projection, const XccyFixings& fixings) const {
    return known_accruals(side, discount, projection, fixings, discount.reference_date());
}

std::expected<std::vector<std::optional<ActiveReal>>, XccyError> CrossCurrencySwap::known_accruals(
    SpreadLeg side, const YieldCurve& discount, const YieldCurve* projection, const XccyFixings& fixings,
    std::optional<Date> paid_by) const {
    std::vector<std::optional<ActiveReal>> known;
    const YieldCurve& curve = projection != nullptr ? *projection : discount;
    const Date cut = fixings.store != nullptr ? fixings.as_of : curve.reference_date();
    if (fixings.store != nullptr && fixings.allow_projected_past_resets && !dates_its_fixings(side)) {
        return undated_accruals(side, curve, cut, paid_by);
    }
    auto resets = elapsed_resets(side, cut, paid_by);
    if (!resets) {
        // A context that lets past resets project lets these project too.
        if (fixings.store != nullptr && fixings.allow_projected_past_resets) return known;
        return std::unexpected(std::move(resets.error()));
    }
    if (resets->empty()) return known;
    const auto& floating = std::get<FloatingRateLeg>(leg(side));
    known.resize(floating.period_count());
    // Explicit curves carry no fixings; a context's store is read with its
    // misses before the cut remembered.
    std::optional<market::ExplicitCurveFixings> explicit_source;
    std::optional<market::RecordingFixingSource> context_source;
    const market::FixingSource* source = fixings.store == nullptr
                                             ? explicit_source.emplace(nullptr, cut, market::FixingDoors::Context).source()
                                             : &context_source.emplace(*fixings.store, cut);
    for (const ElapsedReset& reset : *resets) {
        if (reset.term_fixing) {
            if (auto fixed = source->fixing(reset.index, *reset.term_fixing)) {
                known[reset.period] = *fixed * ActiveReal(floating.taus()[reset.period]);
            } else if (*reset.term_fixing < cut && reset.term_index) {
                // Missing before the cut (refused below unless projecting is
                // allowed): the index's fixing of the curve's date, as every
                // term coupon takes it, never the forward clamped to that
                // date, which would accrue the elapsed days at nothing. Not a
                // number when the calendar cannot date it, which the value's
                // finite check refuses.
                auto fixing = cashflows::reference_date_fixing(*reset.term_index, curve);
                known[reset.period] = (fixing ? *fixing : ActiveReal(std::numeric_limits<double>::quiet_NaN())) *
                                      ActiveReal(floating.taus()[reset.period]);
            }
            continue;
        }
        // A coupon whose first day is the cut is known only once that day's
        // fixing is stored; otherwise it projects with the coupons after it.
        if (!reset.observations.empty() && reset.observations.front().window_start >= cut &&
            !source->fixing(reset.index, reset.observations.front().window_start)) {
            continue;
        }
        cashflows::OvernightCompoundedCoupon coupon;
        coupon.payment = floating.pay_dates()[reset.period];
        coupon.accrual_start = floating.schedule[reset.period];
        coupon.accrual_end = floating.schedule[reset.period + 1];
        coupon.index = reset.index;
        coupon.day_count = reset.day_count;
        coupon.observations = cashflows::ObservationGrid{reset.observations};
        coupon.fixing_calendar = reset.fixing_calendar;
        coupon.publication_lag = reset.publication_lag;
        // Gearing 1 and no spread: the compounded rate over the index's own
        // day count, so the rate times the weights (with any unobserved days
        // the period opens on) is the growth less one.
        const ActiveReal rate = cashflows::rate_with_carry(coupon, &curve, source, std::nullopt).rate;
        known[reset.period] = rate * ActiveReal(cashflows::annualising_weight(coupon));
    }
    if (explicit_source) {
        if (auto text = explicit_source->refusal()) {
            return std::unexpected(XccyError::pricing(market::PricingError::instrument_undefined(std::move(*text))));
        }
    } else if (!fixings.allow_projected_past_resets) {
        if (auto miss = context_source->take_first_past_miss()) {
            return std::unexpected(XccyError::pricing(miss->error()));
        }
    }
    return known;
}

std::expected<std::vector<std::pair<std::string, Date>>, XccyError> CrossCurrencySwap::coupon_fixings(
    SpreadLeg side, Date valuation_date, indices::RatesRead read, std::optional<Date> paid_by) const {
    auto resets = elapsed_resets(side, valuation_date, paid_by.value_or(valuation_date));
    if (!resets) return std::unexpected(std::move(resets.error()));
    std::vector<std::pair<std::string, Date>> out;
    for (const ElapsedReset& reset : *resets) {
        if (reset.term_fixing) {
            out.emplace_back(reset.index, *reset.term_fixing);
            continue;
        }
        // A rate the index has not published by the valuation date is no
        // fixing to ask for; a lag-zero index publishes the day's own. Read
        // when stored, every day to the valuation date's is read.
        const bool lagged =
            read == indices::RatesRead::Due && reset.publication_lag != 0 && reset.fixing_calendar;
        const Date unpublished =
            lagged ? indices::first_unpublished_day(*reset.fixing_calendar, reset.publication_lag, valuation_date)
                   : valuation_date;
        for (const auto& o : reset.observations) {
            const bool published = lagged ? o.window_start < unpublished : o.window_start <= valuation_date;
            if (published) out.emplace_back(reset.index, o.window_start);
        }
    }
    return out;
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::spread_marginal(
    const XccyCurves& curves, const ActiveReal& fx, std::optional<std::span<const ActiveReal>> resets) const {
    auto marginal = payer_marginal(curves, fx, resets);
    if (!marginal) return marginal;
    return signed_value(std::move(*marginal));
}

std::expected<ActiveReal, XccyError> CrossCurrencySwap::payer_marginal(
    const XccyCurves& curves, const ActiveReal& fx, std::optional<std::span<const ActiveReal>> resets) const {
    const SpreadLeg quoted = spread_leg_;
    const auto* floating = std::get_if<FloatingRateLeg>(&leg(quoted));
    if (floating == nullptr) {
        return std::unexpected(
            XccyError::with_text(XccyError::Kind::Invalid, std::string(kFixedQuotedLeg)));
    }
    const YieldCurve& own = quoted == SpreadLeg::Pay ? *curves.disc_pay : *curves.disc_recv;
    const YieldCurve& other = quoted == SpreadLeg::Pay ? *curves.disc_recv : *curves.disc_pay;
    ActiveReal annuity;
    if (resets_side(quoted)) {
        // The annuity on the notionals the value uses.
        std::vector<ActiveReal> implied;
        std::span<const ActiveReal> notionals;
        if (resets) {
            notionals = *resets;
        } else {
            auto spot = spot_date_of(curves);
            if (!spot) return std::unexpected(std::move(spot.error()));
            auto made = implied_resets(quoted, own, other, *spot);
            if (!made) return std::unexpected(std::move(made.error()));
            implied = std::move(*made);
            notionals = implied;
        }
        const auto& taus = floating->taus();
        const auto& pays = floating->pay_dates();
        annuity = ActiveReal(0.0);
        for (std::size_t i = 0; i < std::min({notionals.size(), taus.size(), pays.size()}); ++i) {
            if (pays[i] <= own.reference_date()) continue;
            annuity += notionals[i] * ActiveReal(taus[i]) * own.discount(pays[i]);
        }
    } else {
        annuity = floating->annuity(own);
    }
    return quoted == SpreadLeg::Receive ? fx * annuity : -annuity;
}

std::expected<std::vector<cashflows::AnyCashflow>, XccyError> CrossCurrencySwap::side_cashflow_items(
    SpreadLeg side, const XccyCurves& curves, std::optional<std::span<const XccyResetEntry>> entries) const {
    const std::string& code = side == SpreadLeg::Pay ? pay_ccy_ : recv_ccy_;
    auto currency = time::Currency::from_str(code);
    if (!currency) return std::unexpected(XccyError::with_text(XccyError::Kind::Currency, currency.error().display()));
    const XccyLeg& the_leg = leg(side);
    const auto& dates = schedule_of(the_leg);
    const auto stamp = [&](std::vector<cashflows::AnyCashflow> items) {
        for (auto& item : items) {
            std::visit([&](auto& flow) {
                if constexpr (requires { flow.currency; }) flow.currency = *currency;
            }, item);
        }
        return items;
    };
    if (!resets_side(side)) {
        auto items = stamp(std::visit([](const auto& l) { return l.items(); }, the_leg));
        if (dates.empty()) return items;
        const ActiveReal n = first_notional(the_leg);
        items.push_back(cashflows::SimpleCashFlow{dates.front(), -n, *currency});
        items.push_back(cashflows::Redemption{dates.back(), n, *currency});
        return items;
    }
    if (dates.size() < 2) return std::vector<cashflows::AnyCashflow>{};
    const YieldCurve& own = side == SpreadLeg::Pay ? *curves.disc_pay : *curves.disc_recv;
    const YieldCurve& other = side == SpreadLeg::Pay ? *curves.disc_recv : *curves.disc_pay;
    std::vector<XccyResetEntry> computed;
    if (!entries) {
        auto spot = spot_date_of(curves);
        if (!spot) return std::unexpected(std::move(spot.error()));
        const ActiveReal ratio_at_spot = other.discount(*spot) / own.discount(*spot);
        for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
            if (dates[i] < own.reference_date()) {
                auto refused = implied_resets(side, own, other, *spot);
                return std::unexpected(std::move(refused.error()));
            }
            computed.push_back({std::nullopt,
                                reset_factor(side) * (other.discount(dates[i]) / own.discount(dates[i])) / ratio_at_spot,
                                false});
        }
        entries = std::span<const XccyResetEntry>(computed);
    }
    if (entries->size() + 1 != dates.size()) {
        return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid,
                                                    "reset entries must be one per accrual period"));
    }
    const ActiveReal base = first_notional(leg(side == SpreadLeg::Pay ? SpreadLeg::Receive : SpreadLeg::Pay));
    std::vector<ActiveReal> notionals;
    for (const auto& entry : *entries) notionals.push_back(base * entry.rate);
    auto rebuilt = std::visit(
        [&](const auto& l) -> std::expected<std::vector<cashflows::AnyCashflow>, XccyError> {
            using Leg = std::decay_t<decltype(l)>;
            auto copy = Leg(l).with_notionals(notionals);
            if (!copy) return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, copy.error().display()));
            return copy->items();
        },
        the_leg);
    if (!rebuilt) return rebuilt;
    auto items = stamp(std::move(*rebuilt));
    const std::size_t n = notionals.size();
    const auto reset_item = [&](Date date, ActiveReal amount, const XccyResetEntry& entry) {
        items.push_back(cashflows::NotionalExchange{date, std::move(amount), *currency, entry.rate, base,
                                                    entry.fixing_date, entry.published});
    };
    reset_item(dates[0], -notionals[0], (*entries)[0]);
    for (std::size_t i = 1; i < n; ++i) reset_item(dates[i], notionals[i - 1] - notionals[i], (*entries)[i]);
    reset_item(dates[n], notionals[n - 1], (*entries)[n - 1]);
    return items;
}

std::expected<std::vector<ActiveReal>, XccyError> reset_notionals_from_dfs(std::span<const ActiveReal> base_dfs,
                                                                            std::span<const ActiveReal> quote_dfs,
                                                                            const ActiveReal& base_notional,
                                                                            double fx_factor) {
    if (base_dfs.size() != quote_dfs.size()) {
        return std::unexpected(XccyError::with_text(XccyError::Kind::Invalid, "reset DF strips must align"));
    }
    std::vector<ActiveReal> out;
    out.reserve(base_dfs.size());
    for (std::size_t i = 0; i < base_dfs.size(); ++i) {
        out.push_back(base_notional * (ActiveReal(fx_factor) * base_dfs[i] / quote_dfs[i]));
    }
    return out;
}

}  // namespace zadezozad::instruments
