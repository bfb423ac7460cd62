#include "products/trs_build.hpp"

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/tape_suspension.hpp"

#include "instruments/rates/bonds/bond_repo.hpp"
#include "statics/calendars/weekends_only.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/date_steps.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::products {

namespace {

// The start's clean price and FX as the build's context sees them: a swap
// starting today or later on a context that carries its curves gets its
// start price, the price it trades at, and for another funding currency the
// start's FX for its funded notional. A swap started before the context's
// date reads its start price from the valuation context's fixings instead.
std::expected<instruments::BondTotalReturnSwap, ProductError> priced_at_start(
    instruments::BondTotalReturnSwap swap, const market::MarketContext& ctx) {
    const Date start = swap.terms().schedule.front();
    if (start < ctx.valuation_date) return swap;
    auto repo = instruments::resolve_bond_repo(ctx, swap.bond());
    auto discount = instruments::resolve_bond_discount(ctx, swap.bond());
    if (!repo || !discount) return swap;
    TapeSuspension plain;
    instruments::BondTotalReturnSwap::Terms terms = swap.terms();
    if (!terms.initial_price) {
        auto price = swap.reset_clean_price(ctx, start, **discount, *repo->first);
        if (!price) return std::unexpected(ProductError::invalid_build(price.error().display()));
        terms.initial_price = price->value();
    }
    if (swap.bond_ccy() != swap.funding_ccy()) {
        // Without the pair's FX the funded notional is left to the valuation.
        if (auto fx = swap.fx_forward(ctx, start)) terms.initial_fx = fx->value();
    }
    auto priced = instruments::BondTotalReturnSwap::create(swap.bond(), std::move(terms));
    if (!priced) return std::unexpected(ProductError::invalid_build(priced.error().display()));
    return std::move(*priced);
}

}  // namespace

std::expected<AnyInstrument, ProductError> build_trs(const templates::TrsTemplate& t, const BuildSpec& spec,
                                                     const market::MarketContext& ctx) {
    const bonds::Securities& securities = *ctx.securities;
    const Date valuation_date = ctx.valuation_date;
    using Kind = ProductError::Kind;
    if (!spec.underlying) return std::unexpected(ProductError::of(Kind::MissingTrsField, "bond_id"));
    if (!spec.funding_spread) return std::unexpected(ProductError::of(Kind::MissingTrsField, "funding_spread"));
    // The swap's own terms are checked before its bond is looked up, so a
    // booking without the security master refuses terms no bond could mend.
    if (auto spread = check_decimal_rate("funding spread", spec.funding_spread); !spread) {
        return std::unexpected(spread.error());
    }
    if (spec.initial_price && !(std::isfinite(*spec.initial_price) && *spec.initial_price > 0.0)) {
        return std::unexpected(ProductError::invalid_build(fmt::format(
            "the swap's initial price {} must be a positive finite number", core::debug_f64(*spec.initial_price))));
    }
    const Date start = spec.effective_date.value_or(valuation_date);
    auto end = time::add_period(start, spec.tenor);
    const auto out_of_range = [&] { return ProductError::invalid_tenor(spec.tenor.to_string()); };
    if (!end) return std::unexpected(out_of_range());
    while (end->weekday() == Weekday::Saturday || end->weekday() == Weekday::Sunday) {
        auto next = end->add_days(1);
        if (!next) return std::unexpected(out_of_range());
        end = *next;
    }
    if (!(start < *end)) return std::unexpected(out_of_range());
    time::ScheduleRules rules;
    rules.tenor = t.funding_frequency.tenor();
    rules.convention = time::BusinessDayConvention::Following;
    const calendars::WeekendsOnly weekends;
    auto schedule = time::Schedule::generate(start, *end, weekends, rules);
    if (!schedule || schedule->size() < 2) return std::unexpected(out_of_range());
    const std::optional<bonds::BondStatic> record = securities.resolve(*spec.underlying);
    if (!record) return std::unexpected(ProductError::of(Kind::UnknownSecurity, *spec.underlying));
    auto bond = instruments::FixedRateBond::try_from_static(*record);
    if (!bond) return std::unexpected(ProductError::invalid_build(bond.error().display()));

    instruments::BondTotalReturnSwap::Terms terms;
    terms.schedule = schedule->dates();
    if (t.funding_index) {
        // The funding leg projects under its index's fixing key; a name
        // several indices share cannot say which.
        auto key = indices::registry::unambiguous_fixing_key(*t.funding_index);
        if (!key) return std::unexpected(ProductError::invalid_build(key.error().display()));
        terms.funding_index = std::move(*key);
    }
    terms.funding_collateral = recipes::CollateralSpec::cash(t.currency);
    terms.notional = spec.notional;
    terms.initial_price = spec.initial_price;
    terms.funding_margin = *spec.funding_spread;
    terms.funding_gearing = t.fixed_funding ? 0.0 : 1.0;
    terms.pay_total_return = spec.side == instruments::SwapSide::Payer;
    terms.coupons_on_own_dates = t.setting != 0;
    terms.security_id = *spec.underlying;
    auto swap = instruments::BondTotalReturnSwap::create(std::move(*bond), std::move(terms));
    if (!swap) return std::unexpected(ProductError::invalid_build(swap.error().display()));
    auto priced = priced_at_start(std::move(*swap), ctx);
    if (!priced) return std::unexpected(std::move(priced.error()));
    return AnyInstrument(std::move(*priced));
}

}  // namespace zadezozad::products
