#include "instruments/financing/bond_total_return_swap.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cashflows/leg_valuation.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "cashflows/projected_past_fixing.hpp"
#include "cashflows/projection.hpp"
#include "core/decimal_rate.hpp"
#include "core/number_text.hpp"
#include "instruments/rates/bonds/bond_repo.hpp"
#include "market/curve_keys_read.hpp"
#include "market/curve_roles.hpp"
#include "market/fx_pair_fixings.hpp"
#include "market/security_prices.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/recipes/curve_recipes.hpp"
#include "statics/indices/fx_index.hpp"

namespace zadezozad::instruments {

namespace {

using market::PricingError;

BondTrsError curve_refusal(const auto& error) { return BondTrsError::of(PricingError::curve_query(error.display())); }

// The growth of one unit on `curve` from `from` to `to` (a discount back
// when `to` is earlier): D(from) / D(to).
std::expected<ActiveReal, BondTrsError> carried_to(const curves::YieldCurve& curve, Date from, Date to) {
    auto at_from = curve.checked_discount(from);
    if (!at_from) return std::unexpected(curve_refusal(at_from.error()));
    auto at_to = curve.checked_discount(to);
    if (!at_to) return std::unexpected(curve_refusal(at_to.error()));
    return *at_from / *at_to;
}

// The funding leg's overnight index (funding_overnight), read through the
// context: where that index's pinned projection is the funding curve itself,
// its projection is read as this swap's input; otherwise only its fixings
// are. Roles are read off the pinned curves, which a risk pass records
// through copies of its own.
std::expected<indices::OvernightIndex, BondTrsError> overnight_of_funding_curve(const market::MarketContext& ctx,
                                                                                const BondTotalReturnSwap& swap) {
    auto index = swap.funding_overnight(ctx.recipes ? *ctx.recipes : recipes::CurveRecipes{});
    if (!index) return index;
    const market::CollateralSpec& key = swap.terms().funding_collateral;
    if (ctx.keys_read) ctx.keys_read->note(market::CurveKeysRead::roles_key());
    const auto pinned = ctx.discount.find(key);
    const auto roles = pinned != ctx.discount.end() ? market::roles_of(ctx, pinned->second.get()) : market::CurveRoles{};
    if (std::ranges::find(roles.projection, index->fixing_key) != roles.projection.end()) {
        auto projection = ctx.resolve_projection_by_index(index->fixing_key);
        if (!projection) return std::unexpected(BondTrsError::of(std::move(projection.error())));
        return index;
    }
    if (ctx.keys_read) ctx.keys_read->note(market::fixing_read_key(index->fixing_key));
    return index;
}

// The FX index of the pair, whose fixings are stored under its name.
std::expected<indices::FxIndex, BondTrsError> pair_index(std::string_view base_ccy, std::string_view quote_ccy) {
    auto base = time::Currency::from_str(base_ccy);
    if (!base) return std::unexpected(BondTrsError::fx(base.error().display()));
    auto quote = time::Currency::from_str(quote_ccy);
    if (!quote) return std::unexpected(BondTrsError::fx(quote.error().display()));
    auto index = indices::FxIndex::for_pair(*base, *quote);
    if (!index) return std::unexpected(BondTrsError::fx(index.error().display()));
    return std::move(*index);
}

BondTrsError pair_refusal(market::FxPairError error) {
    if (auto* pricing = std::get_if<PricingError>(&error.error)) return BondTrsError::of(std::move(*pricing));
    return BondTrsError::fx(error.display());
}

// The overnight fixings of `index` on its fixing days in [from, to), each the
// forward on `curve` to the next fixing day.
std::expected<std::vector<market::KeyedFixing>, BondTrsError> overnight_forwards(const indices::OvernightIndex& index,
                                                                                 const curves::YieldCurve& curve,
                                                                                 Date from, Date to) {
    std::vector<market::KeyedFixing> out;
    auto day = index.fixing_calendar->next_business_day(from);
    while (day && *day < to) {
        auto next = index.fixing_calendar->add_business_days(*day, 1);
        if (!next) return std::unexpected(curve_refusal(next.error()));
        const double tau = index.day_count.year_fraction(*day, *next);
        if (tau > 0.0) {
            auto grown = carried_to(curve, *day, *next);
            if (!grown) return std::unexpected(std::move(grown.error()));
            out.push_back({index.fixing_key, *day, (grown->value() - 1.0) / tau});
        }
        day = next;
    }
    if (!day) return std::unexpected(curve_refusal(day.error()));
    return out;
}

// The rate a day of `index` whose fixing is not stored projects at: the
// overnight coupon's own projection of the day's window [day, to) on `curve`.
std::expected<ActiveReal, BondTrsError> projected_daily_rate(const indices::OvernightIndex& index,
                                                             const curves::YieldCurve& curve, Date day, Date to) {
    ActiveReal rate = cashflows::projected_daily_rate(index.day_count, day, to, curve);
    if (!std::isfinite(rate.value())) {
        return std::unexpected(curve_refusal(curves::CurveError::non_finite_result(
            fmt::format("overnight forward from {} to {}", day.to_string(), to.to_string()))));
    }
    return rate;
}

// The growth of one unit over the fixing days of `index` from `start` up to
// today, each day at its stored fixing to the next fixing day (the last cut
// at `end`), and the date the growth reaches. A day whose rate is still to be
// published at today's close is read when stored and otherwise projected on
// `curve`, as today's is; an earlier day's fixing is required unless
// projected past resets are allowed.
std::expected<std::pair<ActiveReal, Date>, BondTrsError> compounded_to_date(const market::MarketContext& ctx,
                                                                            const indices::OvernightIndex& index,
                                                                            const curves::YieldCurve& curve,
                                                                            Date start, Date today, Date end) {
    const auto step = [](auto stepped) -> std::expected<Date, BondTrsError> {
        if (!stepped) return std::unexpected(curve_refusal(stepped.error()));
        return *stepped;
    };
    const Date unpublished = indices::first_unpublished_day(*index.fixing_calendar, index.publication_lag, today);
    ActiveReal growth(1.0);
    auto day = step(index.fixing_calendar->next_business_day(start));
    if (!day) return std::unexpected(std::move(day.error()));
    Date covered = start;
    while (*day <= today && *day < end) {
        // Today's window is realised when its fixing is stored, as in an
        // overnight coupon; otherwise it grows with the rest on the curve.
        const std::optional<ActiveReal> fixed = ctx.fixings->armed_or_passive(index.fixing_key, *day);
        if (*day == today && !fixed) break;
        if (!fixed && *day < unpublished && !ctx.allow_projected_past_resets) {
            return std::unexpected(BondTrsError::of(PricingError::missing_rate_fixing(index.fixing_key, *day)));
        }
        auto next = step(index.fixing_calendar->add_business_days(*day, 1));
        if (!next) return std::unexpected(std::move(next.error()));
        const Date to = std::min(*next, end);
        ActiveReal rate(0.0);
        if (fixed) {
            rate = *fixed;
        } else {
            auto projected = projected_daily_rate(index, curve, *day, to);
            if (!projected) return std::unexpected(std::move(projected.error()));
            rate = *projected;
        }
        growth = growth * (ActiveReal(1.0) + rate * ActiveReal(index.day_count.year_fraction(*day, to)));
        covered = to;
        day = next;
    }
    return std::pair{growth, std::max(covered, today)};
}

}  // namespace

std::expected<BondTotalReturnSwap, BondError> BondTotalReturnSwap::create(FixedRateBond bond, Terms terms) {
    const std::string name = bond.name();
    if (terms.schedule.size() < 2) {
        return std::unexpected(BondError::invalid(name, "a total-return swap needs a schedule of at least two dates"));
    }
    for (std::size_t i = 1; i < terms.schedule.size(); ++i) {
        if (!(terms.schedule[i - 1] < terms.schedule[i])) {
            return std::unexpected(
                BondError::invalid(name, "the total-return swap's schedule must be strictly ascending"));
        }
    }
    // Its first period holds the bond from the start: a bond not yet issued
    // would be priced off the curve as if it existed.
    if (terms.schedule.front() < bond.issue()) {
        return std::unexpected(BondError::invalid(
            name, fmt::format("the total-return swap's start {} is before the bond's issue date {}: the bond does "
                              "not yet exist to hold",
                              terms.schedule.front().to_string(), bond.issue().to_string())));
    }
    for (auto [field, value] : {std::pair<const char*, double>{"notional", terms.notional},
                                {"funding margin", terms.funding_margin},
                                {"funding gearing", terms.funding_gearing}}) {
        if (!std::isfinite(value)) {
            return std::unexpected(BondError::invalid(name, fmt::format("the swap's {} {} is not finite", field, value)));
        }
    }
    if (auto refusal = core::percent_rate_refusal("funding spread", terms.funding_margin)) {
        return std::unexpected(BondError::invalid(name, std::move(*refusal)));
    }
    if (terms.initial_price && (!std::isfinite(*terms.initial_price) || *terms.initial_price <= 0.0)) {
        return std::unexpected(BondError::invalid(
            name, fmt::format("the swap's initial price {} must be a positive finite number", *terms.initial_price)));
    }
    if (terms.initial_price && !std::isfinite(*terms.initial_price * terms.notional / 100.0)) {
        return std::unexpected(BondError::invalid(
            name, fmt::format("the swap's initial price {} on notional {} funds an amount past the doubles",
                              *terms.initial_price, terms.notional)));
    }
    if (terms.initial_price && terms.initial_fx) {
        const double dirty = *terms.initial_price + bond.accrued_amount(terms.schedule.front());
        if (!std::isfinite(dirty * *terms.initial_fx * (terms.notional / 100.0))) {
            auto index = pair_index(bond.currency(), terms.funding_collateral.cashflow_ccy.view());
            return std::unexpected(BondError::invalid(
                name, fmt::format("the swap's start {} rate {} on {} funds its dirty price {} past the doubles on "
                                  "notional {}",
                                  index ? index->name : std::string("FX"), core::plain_decimal(*terms.initial_fx),
                                  terms.schedule.front().to_string(), core::plain_decimal(dirty),
                                  core::plain_decimal(terms.notional))));
        }
    }
    return BondTotalReturnSwap(std::move(bond), std::move(terms));
}

std::expected<indices::OvernightIndex, BondTrsError> BondTotalReturnSwap::funding_overnight(
    const recipes::CurveRecipes& recipes) const {
    const market::CollateralSpec& key = terms_.funding_collateral;
    auto named = recipes.telescoped_overnight(key);
    if (named.size() == 1 && named.front().fixing_calendar) return std::move(named.front());
    return std::unexpected(BondTrsError::of(PricingError::instrument_undefined(fmt::format(
        "the funding leg names no index and the recipe of its funding collateral {} names {} overnight index, so no "
        "stored fixing gives the rate of a period under way; call allow_projected_past_resets() to project it off "
        "the curve",
        key.to_string(), named.empty() ? "no" : "more than one"))));
}

std::optional<double> BondTotalReturnSwap::funded_notional() const {
    if (!terms_.initial_price) return std::nullopt;
    double fx = 1.0;
    if (bond_.currency() != funding_ccy()) {
        if (!terms_.initial_fx) return std::nullopt;
        fx = *terms_.initial_fx;
    }
    // In the order the funding leg sizes its first period, so that it is
    // finite wherever the valuation is.
    return (*terms_.initial_price + bond_.accrued_amount(terms_.schedule.front())) * fx * (terms_.notional / 100.0);
}

Date BondTotalReturnSwap::maturity_date() const {
    return terms_.schedule.empty() ? bond_.maturity() : terms_.schedule.back();
}

std::expected<BondTotalReturnSwap::Curves, BondTrsError> BondTotalReturnSwap::resolve(
    const market::MarketContext& ctx) const {
    auto repo = resolve_bond_repo(ctx, bond_);
    if (!repo) return std::unexpected(BondTrsError::of(std::move(repo.error())));
    auto funding = ctx.resolve_discount(terms_.funding_collateral);
    if (!funding) return std::unexpected(BondTrsError::of(std::move(funding.error())));
    Curves curves{std::move(repo->first), std::move(*funding), std::nullopt};
    if (terms_.funding_index) {
        auto projection = ctx.resolve_projection_by_index(*terms_.funding_index);
        if (!projection) return std::unexpected(BondTrsError::of(std::move(projection.error())));
        curves.projection = std::move(*projection);
    }
    return curves;
}

std::expected<cashflows::FloatingRateLeg, BondTrsError> BondTotalReturnSwap::funding_leg(
    const std::vector<ActiveReal>& start_values, double margin) const {
    const auto undefined = [](const cashflows::LegError& error) {
        return BondTrsError::of(PricingError::instrument_undefined(error.display()));
    };
    auto created = cashflows::FloatingRateLeg::create(terms_.schedule, terms_.funding_day_count, terms_.notional);
    if (!created) return std::unexpected(undefined(created.error()));
    std::vector<ActiveReal> notionals;
    notionals.reserve(start_values.size());
    for (const ActiveReal& value : start_values) notionals.push_back(value * ActiveReal(terms_.notional / 100.0));
    auto leg = std::move(*created).with_notionals(std::move(notionals));
    if (!leg) return std::unexpected(undefined(leg.error()));
    leg->gearing = cashflows::GearingSchedule::constant(terms_.funding_gearing);
    leg->spread = cashflows::SpreadSchedule::constant(margin);
    if (auto ok = leg->recompile(); !ok) {
        return std::unexpected(BondTrsError::of(PricingError::instrument_undefined(ok.error().display())));
    }
    return std::move(*leg);
}

std::expected<std::optional<market::FxPairFixings>, BondTrsError> BondTotalReturnSwap::pair_fixings(
    const market::MarketContext& ctx) const {
    if (bond_.currency() == funding_ccy()) return std::nullopt;
    auto index = pair_index(bond_.currency(), funding_ccy());
    if (!index) return std::unexpected(std::move(index.error()));
    return market::FxPairFixings(ctx, std::move(*index),
                                 std::string(terms_.funding_collateral.collateral_ccy.view()));
}

std::expected<ActiveReal, BondTrsError> BondTotalReturnSwap::fx_at(std::optional<market::FxPairFixings>& pair,
                                                                   Date date) {
    if (!pair) return ActiveReal(1.0);
    auto read = pair->fixing(date);
    if (!read) return std::unexpected(pair_refusal(std::move(read.error())));
    return std::move(read->rate);
}

std::expected<ActiveReal, BondTrsError> BondTotalReturnSwap::fx_forward(const market::MarketContext& ctx,
                                                                        Date date) const {
    auto pair = pair_fixings(ctx);
    if (!pair) return std::unexpected(std::move(pair.error()));
    return fx_at(*pair, date);
}

std::expected<ActiveReal, BondTrsError> BondTotalReturnSwap::reset_clean_price(
    const market::MarketContext& ctx, Date date, const curves::YieldCurve& bond_discount,
    const curves::YieldCurve& repo) const {
    const Date today = ctx.valuation_date;
    const std::optional<std::string>& id = price_id();
    if (date <= today && id) {
        // A bond whose id is an index's would reset at that index's fixing.
        if (auto key = market::check_security_price_key(*id, date); !key) {
            return std::unexpected(BondTrsError::of(PricingError::instrument_undefined(
                fmt::format("{}: {}", bond_.name(), key.error().display()))));
        }
        if (auto stored = market::read_security_price(ctx, *id, date)) return *stored;
    }
    // A reset already past started at the price the bond had then; the
    // forward off today's curves is another number, used only on request.
    if (date < today && !ctx.allow_projected_past_resets) {
        const std::string missing =
            id ? fmt::format("no price of security {} is stored for {}: store its clean price per 100 with "
                             "set_fixing(\"{}\", date, price)",
                             *id, date.to_string(), *id)
               : std::string("the bond has no security id to store its reset prices under");
        return std::unexpected(BondTrsError::of(PricingError::instrument_undefined(fmt::format(
            "{}: the total-return period resetting on {} started before the valuation date {} and {}, or call "
            "allow_projected_past_resets() to project it off the curves",
            bond_.name(), date.to_string(), today.to_string(), missing))));
    }
    // Projected, a past reset starts at today's price: today's curves hold no
    // forward to a date behind them.
    auto price = bond_.forward_clean_price_from(std::max(date, today), bond_discount, &repo);
    if (!price) return std::unexpected(BondTrsError::of(PricingError::curve_query(price.error().display())));
    return *price;
}

std::expected<std::vector<ActiveReal>, BondTrsError> BondTotalReturnSwap::start_prices(
    const market::MarketContext& ctx, const curves::YieldCurve& repo, std::optional<Date> settled_by) const {
    auto bond_discount = resolve_bond_discount(ctx, bond_);
    if (!bond_discount) return std::unexpected(BondTrsError::of(std::move(bond_discount.error())));
    const std::vector<Date>& dates = terms_.schedule;
    const Date settled = settled_by.value_or(ctx.valuation_date);
    std::vector<ActiveReal> prices;
    prices.reserve(dates.size());
    for (std::size_t k = 0; k + 1 < dates.size(); ++k) {
        const Date s = dates[k];
        if (dates[k + 1] <= settled) {
            prices.emplace_back(0.0);
            continue;
        }
        const ActiveReal accrued(bond_.accrued_amount(s));
        if (k == 0 && terms_.initial_price) {
            prices.push_back(ActiveReal(*terms_.initial_price) + accrued);
            continue;
        }
        auto clean = reset_clean_price(ctx, s, **bond_discount, repo);
        if (!clean) return std::unexpected(std::move(clean.error()));
        // A stored price is any positive double; the period it starts must
        // still fund an amount the doubles hold.
        if (!std::isfinite((*clean + accrued).value() * terms_.notional / 100.0)) {
            return std::unexpected(BondTrsError::of(PricingError::instrument_undefined(fmt::format(
                "{}: the clean price {} the period resetting on {} starts at funds an amount past the doubles "
                "on notional {}",
                bond_.name(), clean->value(), s.to_string(), terms_.notional))));
        }
        prices.push_back(*clean + accrued);
    }
    return prices;
}

std::expected<std::vector<ActiveReal>, BondTrsError> BondTotalReturnSwap::start_fx(
    const market::MarketContext& ctx, std::optional<market::FxPairFixings>& pair,
    std::optional<Date> settled_by) const {
    const std::vector<Date>& dates = terms_.schedule;
    const Date settled = settled_by.value_or(ctx.valuation_date);
    std::vector<ActiveReal> fx;
    fx.reserve(dates.size());
    for (std::size_t k = 0; k + 1 < dates.size(); ++k) {
        if (dates[k + 1] <= settled) {
            fx.emplace_back(1.0);
            continue;
        }
        auto x = fx_at(pair, dates[k]);
        if (!x) return std::unexpected(std::move(x.error()));
        fx.push_back(*x);
    }
    return fx;
}

std::expected<BondTotalReturnSwap::RolledFixings, BondTrsError> BondTotalReturnSwap::rolled_fixings(
    const market::MarketContext& ctx, Date to) const {
    const Date today = ctx.valuation_date;
    const std::vector<Date>& dates = terms_.schedule;
    std::vector<Date> resets;
    // A reset before today of a period still running, missing from the store
    // and projected, keeps the price it was projected at: rolled, it would be
    // projected again from the roll's date.
    std::optional<Date> projected_start;
    for (std::size_t k = 0; k + 1 < dates.size(); ++k) {
        if (today <= dates[k] && dates[k] < to) resets.push_back(dates[k]);
        if (ctx.allow_projected_past_resets && dates[k] < today && today < dates[k + 1]) projected_start = dates[k];
    }
    RolledFixings out;
    if (!(dates.front() < to && today < dates.back())) return out;  // not alive in the window
    const std::optional<std::string>& id = price_id();
    std::vector<Date> priced = resets;
    if (id && projected_start && !(*projected_start == dates.front() && terms_.initial_price) &&
        !market::read_security_price(ctx, *id, *projected_start)) {
        priced.insert(priced.begin(), *projected_start);
    }
    if (id && !priced.empty()) {
        auto repo = resolve_bond_repo(ctx, bond_);
        if (!repo) return std::unexpected(BondTrsError::of(std::move(repo.error())));
        auto bond_discount = resolve_bond_discount(ctx, bond_);
        if (!bond_discount) return std::unexpected(BondTrsError::of(std::move(bond_discount.error())));
        for (const Date d : priced) {
            auto clean = reset_clean_price(ctx, d, **bond_discount, *repo->first);
            if (!clean) return std::unexpected(std::move(clean.error()));
            out.prices.push_back({*id, d, clean->value()});
        }
    }
    auto funding = ctx.resolve_discount(terms_.funding_collateral);
    if (!funding) return std::unexpected(BondTrsError::of(std::move(funding.error())));
    if (!terms_.funding_index && terms_.funding_gearing != 0.0) {
        // A period under way compounds its index's fixings over the days run:
        // those of the window are the funding curve's own overnight forwards.
        if (auto index = overnight_of_funding_curve(ctx, *this)) {
            // A rate still to be published at today's close and not stored
            // becomes due on the way: it is fixed at the rate that projected it.
            // So is a published day of the period under way missing from the
            // store when past resets may be projected: rolled, it would be
            // projected again from the roll's date.
            const Date first = std::max(today, dates.front());
            Date from = indices::first_unpublished_day(*index->fixing_calendar, index->publication_lag, today);
            if (ctx.allow_projected_past_resets) {
                const auto after = std::upper_bound(dates.begin(), dates.end(), today);
                if (after != dates.begin()) from = std::min(from, *(after - 1));
            }
            auto day = index->fixing_calendar->next_business_day(std::max(from, dates.front()));
            while (day && *day < first) {
                auto next = index->fixing_calendar->add_business_days(*day, 1);
                if (!next) return std::unexpected(curve_refusal(next.error()));
                if (!ctx.fixings->armed_or_passive(index->fixing_key, *day)) {
                    auto rate = projected_daily_rate(*index, **funding, *day, std::min(*next, dates.back()));
                    if (!rate) return std::unexpected(std::move(rate.error()));
                    out.rates.push_back({index->fixing_key, *day, rate->value()});
                }
                day = next;
            }
            if (!day) return std::unexpected(curve_refusal(day.error()));
            auto rates = overnight_forwards(*index, **funding, first, std::min(to, dates.back()));
            if (!rates) return std::unexpected(std::move(rates.error()));
            out.rates.insert(out.rates.end(), rates->begin(), rates->end());
        }
    }
    auto pair = pair_fixings(ctx);
    if (!pair) return std::unexpected(std::move(pair.error()));
    if (*pair) {
        if (projected_start) {
            auto stored = (*pair)->stored(*projected_start);
            if (!stored) return std::unexpected(BondTrsError::of(std::move(stored.error())));
            if (!*stored) resets.insert(resets.begin(), *projected_start);
        }
        for (const Date d : resets) {
            auto x = fx_at(*pair, d);
            if (!x) return std::unexpected(std::move(x.error()));
            out.fx.push_back({(*pair)->index().name, d, x->value()});
        }
    }
    return out;
}

std::expected<ActiveReal, BondTrsError> BondTotalReturnSwap::return_leg_npv(const market::MarketContext& ctx,
                                                                            const curves::YieldCurve& repo) const {
    auto starts = start_prices(ctx, repo);
    if (!starts) return std::unexpected(std::move(starts.error()));
    auto pair = pair_fixings(ctx);
    if (!pair) return std::unexpected(std::move(pair.error()));
    auto fx = start_fx(ctx, *pair);
    if (!fx) return std::unexpected(std::move(fx.error()));
    return return_leg_value(ctx, repo, *starts, *fx, *pair);
}

std::expected<ActiveReal, BondTrsError> BondTotalReturnSwap::return_leg_value(
    const market::MarketContext& ctx, const curves::YieldCurve& repo, const std::vector<ActiveReal>& starts,
    const std::vector<ActiveReal>& start_fx, std::optional<market::FxPairFixings>& pair) const {
    auto funding = ctx.resolve_discount(terms_.funding_collateral);
    if (!funding) return std::unexpected(BondTrsError::of(std::move(funding.error())));
    auto owed = return_leg_flows(ctx, repo, starts, start_fx, pair, ctx.valuation_date);
    if (!owed) return std::unexpected(std::move(owed.error()));
    return cashflows::primitives::discounted_sum_as_of(*owed, **funding, ctx.valuation_date);
}

std::expected<std::vector<cashflows::Cashflow>, BondTrsError> BondTotalReturnSwap::return_leg_flows(
    const market::MarketContext& ctx, const curves::YieldCurve& repo, const std::vector<ActiveReal>& starts,
    const std::vector<ActiveReal>& start_fx, std::optional<market::FxPairFixings>& pair, Date settled_by) const {
    auto bond_discount = resolve_bond_discount(ctx, bond_);
    if (!bond_discount) return std::unexpected(BondTrsError::of(std::move(bond_discount.error())));
    const std::vector<Date>& dates = terms_.schedule;
    const Date today = ctx.valuation_date;
    const auto& flows = bond_.compiled_cashflows();
    const double per_face = terms_.notional / bond_.face_amount();
    const ActiveReal scale(terms_.notional / 100.0);
    const auto fx = [&](Date d) { return fx_at(pair, d); };
    std::vector<cashflows::Cashflow> owed;
    // A period's end is the next one's start: its FX and ex-coupon state
    // carry over, and its price is the next start price, all but the last.
    std::optional<Date> forgone_at_start;
    bool first = true;
    for (std::size_t k = 0; k + 1 < dates.size(); ++k) {
        const Date e = dates[k + 1];
        if (e <= settled_by) continue;  // settled
        // Each period holds what the bond bought for settlement on its start
        // settles into.
        const Date held = dates[k];
        if (first) forgone_at_start = bond_.forgone_coupon_date(held);
        first = false;
        const bool last_period = k + 2 == dates.size();
        ActiveReal end = last_period ? ActiveReal(0.0) : starts[k + 1];
        if (last_period && e <= today) {
            // Ended: at the price the bond had on its last date.
            auto last = reset_clean_price(ctx, e, **bond_discount, repo);
            if (!last) return std::unexpected(std::move(last.error()));
            end = *last + ActiveReal(bond_.accrued_amount(e));
        } else if (last_period) {
            auto last = bond_.forward_dirty_price_from(e, **bond_discount, &repo);
            if (!last) return std::unexpected(BondTrsError::of(PricingError::curve_query(last.error().display())));
            end = *last;
        }
        auto x_end = last_period ? fx(e) : std::expected<ActiveReal, BondTrsError>(start_fx[k + 1]);
        if (!x_end) return std::unexpected(std::move(x_end.error()));
        owed.push_back({e, scale * (end * *x_end - starts[k] * start_fx[k])});
        // The period's coupons: those a holder from its start receives and a
        // buyer at its end does not, whenever they are paid.
        const std::optional<Date> forgone_at_end = bond_.forgone_coupon_date(e);
        for (std::size_t i = 0; i < flows.size(); ++i) {
            if (!bond_.receives(i, held, forgone_at_start) || bond_.receives(i, e, forgone_at_end)) continue;
            const Date coupon_paid = flows[i].date;
            const ActiveReal amount = flows[i].amount * ActiveReal(per_face);
            if (terms_.coupons_on_own_dates) {
                if (coupon_paid <= settled_by) continue;
                auto x = fx(coupon_paid);
                if (!x) return std::unexpected(std::move(x.error()));
                owed.push_back({coupon_paid, amount * *x});
                continue;
            }
            // Paid at the period end with its carry on the repo curve from
            // its payment date, as a holder financing the bond on repo
            // earns it; a coupon already received carries from today, the
            // carry already earned being on no curve.
            auto carry = e <= today ? std::expected<ActiveReal, BondTrsError>(ActiveReal(1.0))
                                    : carried_to(repo, std::max(coupon_paid, today), e);
            if (!carry) return std::unexpected(std::move(carry.error()));
            owed.push_back({e, amount * *carry * *x_end});
        }
        forgone_at_start = forgone_at_end;
    }
    return owed;
}

std::expected<ActiveReal, BondTrsError> BondTotalReturnSwap::cash_paid(const market::MarketContext& ctx, Date from,
                                                                      Date to) const {
    const std::vector<Date>& dates = terms_.schedule;
    if (!(from < dates.back() && dates.front() < to)) return ActiveReal(0.0);
    auto curves = resolve(ctx);
    if (!curves) return std::unexpected(std::move(curves.error()));
    auto starts = start_prices(ctx, *curves->repo, from);
    if (!starts) return std::unexpected(std::move(starts.error()));
    auto pair = pair_fixings(ctx);
    if (!pair) return std::unexpected(std::move(pair.error()));
    auto fx = start_fx(ctx, *pair, from);
    if (!fx) return std::unexpected(std::move(fx.error()));
    auto owed = return_leg_flows(ctx, *curves->repo, *starts, *fx, *pair, from);
    if (!owed) return std::unexpected(std::move(owed.error()));
    const auto in_window = [&](Date d) { return from < d && d <= to; };
    ActiveReal returned(0.0);
    for (const cashflows::Cashflow& flow : *owed) {
        if (in_window(flow.date)) returned += flow.amount;
    }
    std::vector<ActiveReal> funded;
    funded.reserve(starts->size());
    for (std::size_t k = 0; k < starts->size(); ++k) funded.push_back((*starts)[k] * (*fx)[k]);
    auto leg = funding_leg(funded, terms_.funding_margin);
    if (!leg) return std::unexpected(std::move(leg.error()));
    // Each funding period paid in the window at the rate it realised: its
    // index's fixing at the start, or the funding curve's overnight index
    // compounded over the period's days.
    ActiveReal funding(0.0);
    for (std::size_t k = 0; k < leg->period_count(); ++k) {
        if (!in_window(leg->pay_dates()[k])) continue;
        const Date start = dates[k];
        const Date end = dates[k + 1];
        ActiveReal simple(0.0);
        if (terms_.funding_gearing != 0.0 && terms_.funding_index) {
            const std::optional<ActiveReal> fixed = ctx.fixings->armed_or_passive(*terms_.funding_index, start);
            if (!fixed) {
                return std::unexpected(BondTrsError::of(PricingError::missing_rate_fixing(*terms_.funding_index, start)));
            }
            simple = *fixed * ActiveReal(leg->taus()[k]);
        } else if (terms_.funding_gearing != 0.0) {
            auto overnight = overnight_of_funding_curve(ctx, *this);
            if (!overnight) return std::unexpected(std::move(overnight.error()));
            auto grown = compounded_to_date(ctx, *overnight, *curves->funding, start, ctx.valuation_date, end);
            if (!grown) return std::unexpected(std::move(grown.error()));
            simple = grown->first - ActiveReal(1.0);
        }
        funding += leg->notionals()[k] * (ActiveReal(terms_.funding_gearing) * simple +
                                          ActiveReal(terms_.funding_margin * leg->taus()[k]));
    }
    const ActiveReal sign(terms_.pay_total_return ? -1.0 : 1.0);
    return sign * (returned - funding);
}

std::expected<BondTotalReturnSwap::Legs, BondTrsError> BondTotalReturnSwap::legs(const market::MarketContext& ctx,
                                                                                  const Curves& curves,
                                                                                  double margin) const {
    auto starts = start_prices(ctx, *curves.repo);
    if (!starts) return std::unexpected(std::move(starts.error()));
    auto pair = pair_fixings(ctx);
    if (!pair) return std::unexpected(std::move(pair.error()));
    auto fx = start_fx(ctx, *pair);
    if (!fx) return std::unexpected(std::move(fx.error()));
    auto returned = return_leg_value(ctx, *curves.repo, *starts, *fx, *pair);
    if (!returned) return std::unexpected(std::move(returned.error()));
    // The funding lends the bond's value at each start in the funding currency.
    std::vector<ActiveReal> funded;
    funded.reserve(starts->size());
    for (std::size_t k = 0; k < starts->size(); ++k) {
        funded.push_back((*starts)[k] * (*fx)[k]);
        // A start FX that takes the lent amount past the doubles is named
        // with its date, not left to the leg's notional check.
        if (!std::isfinite(funded.back().value() * (terms_.notional / 100.0))) {
            auto index = pair_index(bond_.currency(), funding_ccy());
            return std::unexpected(BondTrsError::fx(fmt::format(
                "the {} rate {} on {} funds the period's dirty price {} past the doubles on notional {}",
                index ? index->name : std::string("FX"), core::plain_decimal((*fx)[k].value()),
                terms_.schedule[k].to_string(), core::plain_decimal((*starts)[k].value()),
                core::plain_decimal(terms_.notional))));
        }
    }
    auto leg = funding_leg(funded, margin);
    if (!leg) return std::unexpected(std::move(leg.error()));
    return Legs{*returned, std::move(*leg)};
}

std::expected<ActiveReal, BondTrsError> BondTotalReturnSwap::funding_value(const market::MarketContext& ctx,
                                                                           const cashflows::FloatingRateLeg& leg,
                                                                           const Curves& curves) const {
    const curves::YieldCurve& funding = *curves.funding;
    const curves::YieldCurve& projection = curves.projection ? **curves.projection : funding;
    const ActiveReal value = leg.npv(funding, curves.projection ? curves.projection->get() : nullptr);
    const Date reference = funding.reference_date();
    const std::vector<Date>& dates = terms_.schedule;
    // The period under way, if any: the one that started on or before today
    // and ends after it. One starting today reads today's print where it is
    // stored, as every coupon resetting today does, and is projected whole
    // where it is not.
    const auto after = std::upper_bound(dates.begin(), dates.end(), reference);
    if (after == dates.begin() || after == dates.end() || terms_.funding_gearing == 0.0) return value;
    const auto k = static_cast<std::size_t>(after - dates.begin()) - 1;
    if (k >= leg.period_count()) return value;
    const Date start = dates[k];
    const Date end = dates[k + 1];
    const bool starts_today = start == reference;
    auto paid_at = funding.checked_discount(leg.pay_dates()[k]);
    if (!paid_at) return std::unexpected(curve_refusal(paid_at.error()));
    const auto repriced = [&](ActiveReal realised, ActiveReal projected) {
        return value + leg.notionals()[k] * leg.gearings()[k] * (realised - projected) * *paid_at;
    };
    if (!terms_.funding_index) {
        // Projected off the funding curve, the period's rate is that curve's
        // compounded overnight rate: the days already run compound the
        // fixings of the overnight index the curve projects, the rest grows
        // on the curve from today.
        auto overnight = overnight_of_funding_curve(ctx, *this);
        // Without an index no print of today can be read: the leg projects it.
        if (!overnight && starts_today) return value;
        if (!overnight) {
            // No index says which prints the period compounds: allowed to,
            // the period pays the curve's forward over a period as long as
            // its own from the curve's date, never its elapsed days at
            // nothing.
            if (!ctx.allow_projected_past_resets) return std::unexpected(std::move(overnight.error()));
            const auto rate = cashflows::reference_date_fixing(funding, start, end, terms_.funding_day_count);
            auto at_end = funding.checked_discount(end);
            if (!rate || !at_end) {
                return std::unexpected(BondTrsError::of(PricingError::instrument_undefined(fmt::format(
                    "{}: the funding period under way from {} projects from the curve's date past its last date",
                    bond_.name(), start.to_string()))));
            }
            return repriced(*rate * ActiveReal(leg.taus()[k]), funding.discount(reference) / *at_end - ActiveReal(1.0));
        }
        auto grown = compounded_to_date(ctx, *overnight, funding, start, reference, end);
        if (!grown) return std::unexpected(std::move(grown.error()));
        auto at_covered = funding.checked_discount(grown->second);
        if (!at_covered) return std::unexpected(curve_refusal(at_covered.error()));
        auto at_end = funding.checked_discount(end);
        if (!at_end) return std::unexpected(curve_refusal(at_end.error()));
        const ActiveReal projected = funding.discount(reference) / *at_end - ActiveReal(1.0);
        return repriced(grown->first * *at_covered / *at_end - ActiveReal(1.0), projected);
    }
    std::optional<ActiveReal> fixed = ctx.fixings->armed_or_passive(*terms_.funding_index, start);
    if (!fixed && starts_today) return value;
    // Missing and allowed to be projected, the start's fixing is the index's
    // projection of it from the curve's date, paid over the whole accrual as
    // a stored one is: the leg's projection from today alone would accrue
    // the elapsed days at nothing.
    if (!fixed && ctx.allow_projected_past_resets) {
        fixed = cashflows::projected_past_fixing(*terms_.funding_index, start, projection);
    }
    if (!fixed) {
        return std::unexpected(BondTrsError::of(PricingError::missing_rate_fixing(*terms_.funding_index, start)));
    }
    // The leg projected the period from today; the period pays the fixed rate
    // over its whole accrual instead.
    auto from_today = projection.checked_discount(end);
    if (!from_today) return std::unexpected(curve_refusal(from_today.error()));
    const ActiveReal projected =
        projection.discount(projection.reference_date()) / *from_today - ActiveReal(1.0);
    return repriced(*fixed * ActiveReal(leg.taus()[k]), projected);
}

std::expected<ActiveReal, BondTrsError> BondTotalReturnSwap::npv(const market::MarketContext& ctx) const {
    auto curves = resolve(ctx);
    if (!curves) return std::unexpected(std::move(curves.error()));
    auto both = legs(ctx, *curves, terms_.funding_margin);
    if (!both) return std::unexpected(std::move(both.error()));
    auto funded = funding_value(ctx, both->funding, *curves);
    if (!funded) return funded;
    const ActiveReal sign(terms_.pay_total_return ? -1.0 : 1.0);
    return sign * (both->returned - *funded);
}

std::expected<ActiveReal, BondTrsError> BondTotalReturnSwap::fair_margin(const market::MarketContext& ctx) const {
    auto curves = resolve(ctx);
    if (!curves) return std::unexpected(std::move(curves.error()));
    auto both = legs(ctx, *curves, 0.0);
    if (!both) return std::unexpected(std::move(both.error()));
    auto unmargined = funding_value(ctx, both->funding, *curves);
    if (!unmargined) return unmargined;
    const ActiveReal annuity = both->funding.annuity(*curves->funding);
    if (!(annuity.value() != 0.0) || !std::isfinite(annuity.value())) {
        return std::unexpected(BondTrsError::of(PricingError::instrument_undefined(
            fmt::format("{}: no funding period of the total-return swap is left to pay, so no margin sets its value",
                        bond_.name()))));
    }
    return (both->returned - *unmargined) / annuity;
}

}  // namespace zadezozad::instruments
