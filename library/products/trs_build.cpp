#include "products/trs_build.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/tape_suspension.hpp"

#include "instruments/rates/bonds/bond_repo.hpp"
#include "statics/calendars/null_calendar.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/date_steps.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::products {

namespace {

// The calendars a reset day must be open on: the bond settles (its reset
// price is a price for settlement that day), the funding index fixes (the
// template's, else the one overnight index its funding collateral's recipe
// projects off its own curve) and, for a bond in another currency, the pair
// publishes its fixing. A reset on a day any of them is closed would ask for
// a price or a print nobody publishes.
std::vector<calendars::CalendarHandle> reset_calendars(const instruments::FixedRateBond& bond,
                                                       const templates::TrsTemplate& t,
                                                       const std::optional<std::string>& funding_index,
                                                       const market::MarketContext& ctx) {
    std::vector<calendars::CalendarHandle> out{bond.calendar()};
    if (funding_index) {
        if (const auto index = indices::registry::index_of_key(*funding_index)) {
            if (const auto* overnight = std::get_if<indices::OvernightIndex>(&*index)) {
                out.push_back(overnight->fixing_calendar);
            } else if (const auto* term = std::get_if<indices::IborIndex>(&*index)) {
                out.push_back(term->fixing_calendar);
            }
        }
    } else if (ctx.recipes) {
        const auto overnight = ctx.recipes->telescoped_overnight(recipes::CollateralSpec::cash(t.currency));
        if (overnight.size() == 1) out.push_back(overnight.front().fixing_calendar);
    }
    if (bond.currency() != t.currency) {
        const auto base = time::Currency::from_str(bond.currency());
        const auto quote = time::Currency::from_str(t.currency);
        // A pair without conventions has no fixing to reset on; its
        // valuation refuses the conversion, naming the pair.
        if (base && quote) {
            if (auto pair = indices::FxIndex::for_pair(*base, *quote)) out.push_back(pair->settlement_calendar);
        }
    }
    std::erase(out, nullptr);
    return out;
}

// `date` moved forward to the first day every calendar is open on (the
// schedule's Following convention on their union); none within a year of it
// when their closed days leave no such day.
std::optional<Date> following_on_all(Date date, std::span<const calendars::CalendarHandle> calendars) {
    const auto horizon = date.add_days(366);
    Date day = date;
    for (bool moved = true; moved;) {
        moved = false;
        for (const calendars::CalendarHandle& calendar : calendars) {
            if (calendar->is_business_day(day)) continue;
            auto next = calendar->next_business_day(day);
            if (!next || !horizon || !(*next < *horizon)) return std::nullopt;
            day = *next;
            moved = true;
        }
    }
    return day;
}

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
    const auto end = time::add_period(start, spec.tenor);
    const auto out_of_range = [&] { return ProductError::invalid_tenor(spec.tenor.to_string()); };
    if (!end || !(start < *end)) return std::unexpected(out_of_range());
    std::optional<std::string> funding_index;
    if (t.funding_index) {
        // The funding leg projects under its index's fixing key; a name
        // several indices share cannot say which.
        auto key = indices::registry::unambiguous_fixing_key(*t.funding_index);
        if (!key) return std::unexpected(ProductError::invalid_build(key.error().display()));
        funding_index = std::move(*key);
    }
    const std::optional<bonds::BondStatic> record = securities.resolve(*spec.underlying);
    if (!record) return std::unexpected(ProductError::of(Kind::UnknownSecurity, *spec.underlying));
    auto bond = instruments::FixedRateBond::try_from_static(*record);
    if (!bond) return std::unexpected(ProductError::invalid_build(bond.error().display()));

    // The periods roll from the effective date; the start, every reset and
    // the end then move to the next day the bond settles and the funding and
    // FX fixings publish, so that each reset reads prints that exist.
    time::ScheduleRules rules;
    rules.tenor = t.funding_frequency.tenor();
    rules.convention = time::BusinessDayConvention::Following;
    const calendars::NullCalendar rolled_only;
    auto schedule = time::Schedule::generate(start, *end, rolled_only, rules);
    if (!schedule) return std::unexpected(out_of_range());
    const auto calendars = reset_calendars(*bond, t, funding_index, ctx);
    std::vector<Date> dates;
    dates.reserve(schedule->size());
    for (const Date d : schedule->dates()) {
        const std::optional<Date> open = following_on_all(d, calendars);
        if (!open) {
            return std::unexpected(ProductError::invalid_build(fmt::format(
                "no day within a year of {} is open both for settling {} and for its funding and FX fixings",
                d.to_string(), bond->name())));
        }
        if (dates.empty() || dates.back() < *open) dates.push_back(*open);
    }
    if (dates.size() < 2) return std::unexpected(out_of_range());

    instruments::BondTotalReturnSwap::Terms terms;
    terms.schedule = std::move(dates);
    terms.funding_index = std::move(funding_index);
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
