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

// The bond's forward clean price at `start` on the context's curves; none
// when the context does not carry them or `start` is already past.
std::expected<std::optional<double>, ProductError> start_price(const instruments::FixedRateBond& bond, Date start,
                                                               const market::MarketContext& ctx) {
    if (start < ctx.valuation_date) return std::nullopt;
    auto repo = instruments::resolve_bond_repo(ctx, bond);
    auto discount = ctx.resolve_discount(recipes::CollateralSpec::cash(bond.currency()));
    if (!repo || !discount) return std::nullopt;
    TapeSuspension plain;
    auto price = bond.forward_clean_price_from(start, **discount, repo->first.get());
    if (!price) return std::unexpected(ProductError::invalid_build(price.error().display()));
    return price->value();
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
    if (spec.initial_price) {
        terms.initial_price = *spec.initial_price;
    } else {
        auto price = start_price(*bond, start, ctx);
        if (!price) return std::unexpected(std::move(price.error()));
        terms.initial_price = *price;
    }
    terms.funding_margin = *spec.funding_spread;
    terms.funding_gearing = t.fixed_funding ? 0.0 : 1.0;
    terms.pay_total_return = spec.side == instruments::SwapSide::Payer;
    terms.coupons_on_own_dates = t.setting != 0;
    auto swap = instruments::BondTotalReturnSwap::create(std::move(*bond), std::move(terms));
    if (!swap) return std::unexpected(ProductError::invalid_build(swap.error().display()));
    return AnyInstrument(std::move(*swap));
}

}  // namespace zadezozad::products
