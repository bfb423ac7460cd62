/*
 * Turns the static terms of an index-linked bond into real flows and values them on a market
 * context. Construction checks the terms, builds a fixed-rate twin for the schedule, then compiles
 * two parallel lists, the real flows and the index months each one observes. Valuation reads those
 * months as stored prints first and curve levels otherwise, scales the flows by level over base
 * index, moves them to their payment dates and discounts them, with survival and recovery when a
 * credit entity is set. The two lists must stay aligned entry by entry, so whatever rebuilds or
 * filters one does the same to the other.
 */
#include "instruments/rates/bonds/inflation_linked_bond.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cashflows/leg_valuation.hpp"
#include "core/debug_f64.hpp"
#include "instruments/rates/bonds/discounting_overflow.hpp"
#include "instruments/rates/bonds/risky_value.hpp"
#include "market/finite_valuation.hpp"
#include "market/index_print_due.hpp"
#include "statics/bonds/calc_method_error.hpp"
#include "statics/bonds/static_calc_method.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::instruments {

namespace {

// Lags beyond ten years are no market's: refused where the static enters.
constexpr std::uint32_t kMaxLagMonths = 120;

// A free function, since construction needs the answer before a bond exists. A bond with no
// convention reads a single month. Under UkDmo a lag of 3 interpolates, while a lag of 8 does not.
bool interpolating(std::optional<bonds::LinkerConvention> convention, std::uint32_t lag) {
    if (!convention) return false;
    switch (*convention) {
        case bonds::LinkerConvention::UsTipsRealYield:
        case bonds::LinkerConvention::CanadianRrb: return true;
        case bonds::LinkerConvention::UkDmo: return lag < 8;
        default: return false;
    }
}

// A linker's flow past the doubles. Its index ratio divides by the base
// index, so a base below one (index levels are published near 100, or
// rebased to 1) is the input behind it; otherwise the terms are.
market::PricingError linker_overflow(const std::optional<std::string>& id, std::string_view what, double base_index,
                                     double value) {
    const std::string name = "linker " + id.value_or("");
    // The ratio multiplies by 1 / base, so a base of 1e-300 turns a level of 300 into a ratio of
    // 3e302, and a face of 1e8 then passes the largest double.
    if (base_index < 1.0) {
        return market::PricingError::instrument_undefined(fmt::format("{}: base index {} overflows its valuation: {} is {}",
                                                                      name, core::debug_f64(base_index), what,
                                                                      core::debug_f64(value)));
    }
    return market::PricingError::instrument_undefined(fmt::format(
        "{}: {} is {}: the bond's terms carry it outside the range of doubles", name, what, core::debug_f64(value)));
}

}  // namespace

// Returns at the first check that fails, so a bond exists only once every check has passed. The
// flows are compiled by the closing with_face call; until then the bond holds terms but no flows.
std::expected<InflationLinkedBond, BondError> InflationLinkedBond::try_from_static(
    const bonds::InflationBondStatic& s) {
    const std::string name = "linker " + s.instrument_id;
    // Only a floor asked for outright is refused here. An interest-indexed bond redeems its face
    // unaccreted, which leaves a floor nothing to act on; an unset floor passes and ends up false
    // below.
    if (s.indexation_style == bonds::IndexationStyle::InterestIndexed && s.redemption_floor.value_or(false)) {
        return std::unexpected(
            BondError::calc_method(bonds::CalcMethodError::floor_with_interest_indexed(s.instrument_id).display()));
    }
    // Two outcomes are nested here: an error refuses the bond, while an empty method is accepted
    // and leaves the convention unset, so the bond does not interpolate.
    auto method = bonds::calc_method_of(s);
    if (!method) return std::unexpected(BondError::calc_method(method.error().display()));
    std::optional<bonds::ExDivRule> ex_div = s.ex_div;
    std::optional<bonds::LinkerConvention> convention;
    if (*method) {
        // The static's own ex-dividend rule wins; the method's rule only fills a gap.
        if (!ex_div) ex_div = (*method)->ex_div;
        convention = (*method)->linker_convention;
    }
    // The base index is a divisor: zero would make every ratio infinite and a negative one would
    // flip the sign of the flows. The finite test also catches NaN, which the comparison alone
    // would let through.
    if (!std::isfinite(s.base_index) || s.base_index <= 0.0) {
        return std::unexpected(BondError::invalid(name, fmt::format("base index {} must be finite and positive", s.base_index)));
    }
    if (!std::isfinite(s.real_coupon)) {
        return std::unexpected(BondError::invalid(name, "real coupon is not finite"));
    }
    if (auto face = check_face_amount(name, s.face_amount, true); !face) return std::unexpected(face.error());
    if (s.indexation_lag_months > kMaxLagMonths) {
        return std::unexpected(BondError::invalid(
            name, fmt::format("indexation lag of {} months exceeds {} months", s.indexation_lag_months, kMaxLagMonths)));
    }
    // Interpolation reads the months lag and lag - 1 before the date. At lag zero the second would
    // be the month after the flow's own.
    if (s.indexation_lag_months == 0 && interpolating(convention, 0)) {
        return std::unexpected(BondError::invalid(
            name, fmt::format("a zero indexation lag cannot interpolate between index months under the {} convention",
                              bonds::linker_convention_label(*convention))));
    }
    // Every observation lies after the issue's lagged month.
    if (!s.issue.add_months(-static_cast<std::int64_t>(s.indexation_lag_months) - 1)) {
        // The probe goes one month beyond the lag: an issue in March 2020 with a lag of 3 tests
        // November 2019. It keeps the flows clear of the Date::min() fallback in observation_of.
        // The lag is widened to a signed type before it is negated, as negating the unsigned value
        // would wrap.
        return std::unexpected(BondError::invalid(name, "the lagged reference month falls outside the date range"));
    }

    bonds::BondStatic real;
    real.instrument_id = s.instrument_id;
    real.currency = s.currency;
    real.coupon_rate = s.real_coupon;
    real.day_count = s.day_count;
    real.payment_frequency = s.payment_frequency;
    // Fixed at 100 whatever the bond's face, so that the twin's accrued reads per 100 as
    // real_accrued promises. The bond's own flows take only dates and coupon fractions from the
    // twin, then apply the real face.
    real.face_amount = 100.0;
    real.issue = s.issue;
    real.maturity = s.maturity;
    real.ex_div = ex_div;
    real.yield_convention = bonds::YieldConvention::UsStreet;
    auto twin = FixedRateBond::try_from_static(real);
    if (!twin) return std::unexpected(twin.error());

    // Prints are stored under the index's canonical key ("CPURNSA" in any
    // case); a name several indices share cannot say which series is meant.
    auto key = indices::registry::unambiguous_fixing_key(s.index);
    if (!key) return std::unexpected(BondError::invalid(name, key.error().display()));

    InflationLinkedBond bond(std::move(*twin));
    bond.fixing_key_ = std::move(*key);
    // An empty identifier stays unset, so npv asks for a discount curve without a security id
    // instead of one keyed on an empty string.
    if (!s.instrument_id.empty()) bond.instrument_id_ = s.instrument_id;
    bond.currency_ = s.currency;
    bond.index_ = s.index;
    bond.credit_entity_ = s.credit_entity;
    bond.base_index_ = s.base_index;
    bond.real_coupon_ = s.real_coupon;
    bond.face_amount_ = s.face_amount;
    bond.calc_type_ = s.calc_type;
    bond.ex_div_ = ex_div;
    bond.issue_ = s.issue;
    bond.maturity_ = s.maturity;
    bond.lag_months_ = s.indexation_lag_months;
    bond.style_ = s.indexation_style;
    bond.convention_ = convention;
    bond.seniority_ = s.seniority;
    // An unset floor defaults to true under the TIPS convention alone; an explicit false switches
    // it off there too. With no convention the comparison is false.
    bond.floor_ = s.indexation_style == bonds::IndexationStyle::CapitalIndexed &&
                  s.redemption_floor.value_or(convention == bonds::LinkerConvention::UsTipsRealYield);
    // Has to come last: compiling the flows reads the coupon, maturity, lag and convention set
    // above.
    return bond.with_face(s.face_amount);
}

// Recompiles the flows from the twin's full schedule instead of scaling those at hand, then
// applies the holder's filter again, so a held position stays held at its new size.
InflationLinkedBond InflationLinkedBond::with_face(double face) const {
    InflationLinkedBond copy(*this);
    copy.face_amount_ = face;
    copy.real_flows_.clear();
    const std::vector<Date>& dates = twin_.schedule();
    const std::vector<double>& taus = twin_.coupon_fractions();
    // Fraction i covers the period from date i to date i + 1, and its coupon falls on the later
    // date. A fraction of 0.5 on a face of 1,000,000 at a real coupon of 0.01 gives 5,000. Writing
    // the bound as i + 1 keeps an empty schedule from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
        copy.real_flows_.push_back({dates[i + 1], ActiveReal(taus[i] * (face * real_coupon_))});
    }
    // The redemption is a flow of its own, placed last even when a coupon shares its date.
    // keep_held_flows and the final-flow rule in dated_flows tell it from a coupon by that
    // position.
    copy.real_flows_.push_back({maturity_, ActiveReal(face)});
    copy.observations_.clear();
    for (const cashflows::Cashflow& flow : copy.real_flows_) {
        // Observed on the coupon date, not on the business day it is paid, so a payment moved by a
        // weekend does not change its index ratio.
        copy.observations_.push_back(copy.observation_of(flow.date, copy.interpolates()));
    }
    // Runs after both lists are complete, because it filters them by a common index.
    copy.keep_held_flows();
    return copy;
}

// Filters the flows this bond still has. The settlement date is stored in the copy so that
// with_face, which starts again from the full schedule, can repeat the filter.
InflationLinkedBond InflationLinkedBond::held_from(Date settlement) const {
    InflationLinkedBond copy(*this);
    copy.holder_settlement_ = settlement;
    copy.keep_held_flows();
    return copy;
}

void InflationLinkedBond::keep_held_flows() {
    if (!holder_settlement_) return;
    const Date settlement = *holder_settlement_;
    const std::optional<Date> forgone = forgone_coupon_date(settlement);
    std::vector<cashflows::Cashflow> flows;
    std::vector<Observation> observations;
    for (std::size_t i = 0; i < real_flows_.size(); ++i) {
        // The flag marks the last flow as the redemption, so the rule can tell it from a final
        // coupon on the same date when that coupon is forgone.
        if (!receives_flow(real_flows_[i].date, i + 1 == real_flows_.size(), settlement, forgone)) continue;
        flows.push_back(real_flows_[i]);
        observations.push_back(observations_[i]);
    }
    real_flows_ = std::move(flows);
    observations_ = std::move(observations);
}

std::optional<Date> InflationLinkedBond::forgone_coupon_date(Date settlement) const {
    // A zero real coupon leaves nothing to forgo, so such a bond is never ex-dividend whatever its
    // rule says.
    if (real_coupon_ == 0.0 || !ex_div_) return std::nullopt;
    return twin_.forgone_coupon_date(settlement);
}

double InflationLinkedBond::real_accrued(Date settlement) const {
    const std::vector<Date>& dates = twin_.schedule();
    // The size test must precede front() and back(), which are undefined on an empty schedule.
    // Accrual covers the first date up to, but not including, the last: at maturity it is zero.
    if (real_coupon_ == 0.0 || dates.size() < 2 || settlement < dates.front() || settlement >= dates.back()) return 0.0;
    return twin_.accrued_amount(settlement);
}

bool InflationLinkedBond::interpolates() const { return interpolating(convention_, lag_months_); }

// For 16 April with a lag of 3, the first month is 1 January, the second 1 February and the weight
// 15/30 = 0.5. The date is moved to the first of its month before stepping back, because prints
// are stored under month-first dates.
InflationLinkedBond::Observation InflationLinkedBond::observation_of(Date date, bool interpolate) const {
    const YearMonthDay ymd = date.ymd();
    const Date month = Date::from_ymd(ymd.year, ymd.month, 1).value_or(date);
    const auto back = [&](std::int64_t months) { return month.add_months(-months).value_or(Date::min()); };
    // Without interpolation both months are the same and the weight is zero, which readers take as
    // the sign to skip the second.
    Observation observed{back(lag_months_), back(lag_months_), 0.0};
    // On the first of a month the weight would be zero anyway; leaving the second month out means
    // its print is not required.
    if (interpolate && ymd.day != 1) {
        // Subtracting in a signed type keeps a lag of zero from wrapping.
        observed.second = back(static_cast<std::int64_t>(lag_months_) - 1);
        observed.weight = static_cast<double>(ymd.day - 1) / static_cast<double>(date.days_in_month());
    }
    return observed;
}

namespace {

// The prints of one series, found once per valuation. An armed store is read
// print by print, so that each print the bond reads becomes a tape input.
struct SeriesPrints {
    // All four pointers borrow from the store or from the bond's key, so an instance must not
    // outlive either. At most one of armed_store and stored is set; with neither, each lookup
    // comes back empty and the level is read off the curve.
    const market::FixingStore* store = nullptr;
    const std::string* key = nullptr;
    const market::FixingStore* armed_store = nullptr;
    const market::FixingSeries* stored = nullptr;

    SeriesPrints(const market::FixingStore* fixings, const std::string& series) : store(fixings), key(&series) {
        if (store == nullptr) return;
        if (store->is_armed()) {
            armed_store = store;
            return;
        }
        if (const auto it = store->fixings().find(series); it != store->fixings().end()) stored = &it->second;
    }

    // The latest print of the series, looked up at the first call.
    std::optional<Date> latest() const {
        // The outer optional records whether the lookup has been made, the inner one whether a
        // print exists, so a series with no prints is also searched only once.
        if (!latest_) latest_ = store != nullptr ? store->latest_print(*key) : std::nullopt;
        return *latest_;
    }

    std::optional<ActiveReal> at(Date date) const {
        if (armed_store) return armed_store->armed_or_passive(*key, date);
        if (stored) {
            if (const market::StoredFixing* print = stored->find(date)) return ActiveReal(print->value);
        }
        return std::nullopt;
    }

private:
    mutable std::optional<std::optional<Date>> latest_;
};

}  // namespace

ActiveReal InflationLinkedBond::level_at(const Observation& observed, const curves::InflationCurve& curve,
                                         const market::FixingStore* fixings) const {
    // Builds the lookup for a single observation; flow_ratios shares one across all flows instead.
    return level_with(observed, curve, SeriesPrints(fixings, fixing_key_));
}

template <class Prints>
ActiveReal InflationLinkedBond::level_with(const Observation& observed, const curves::InflationCurve& curve,
                                           const Prints& prints) const {
    const auto level = [&](Date first) {
        if (auto fixed = prints.at(first)) return *fixed;
        return curve.index_level(first);
    };
    const ActiveReal i1 = level(observed.first);
    // Stops before touching the second month, so neither a print nor a curve level is read for it.
    // Otherwise levels of 300 and 303 at a weight of 0.5 give 301.5.
    if (observed.weight == 0.0) return i1;
    const ActiveReal i2 = level(observed.second);
    return i1 + (i2 - i1) * ActiveReal(observed.weight);
}

template <class Prints>
std::optional<Date> InflationLinkedBond::unpublished_with(const Observation& observed,
                                                          const curves::InflationCurve& curve,
                                                          const Prints& prints) const {
    // Months are tried in ascending order, so the one reported is the earliest missing. The latest
    // print is looked up only once a month turns out to have no print.
    for (const Date month : {observed.first, observed.second}) {
        if (!prints.at(month) && market::index_print_due(month, curve, prints.latest())) return month;
        if (observed.weight == 0.0) break;
    }
    return std::nullopt;
}

std::optional<Date> InflationLinkedBond::unpublished_month(Date date, bool interpolate,
                                                           const curves::InflationCurve& curve,
                                                           const market::FixingStore* fixings) const {
    return unpublished_with(observation_of(date, interpolate), curve, SeriesPrints(fixings, fixing_key_));
}

market::PricingError InflationLinkedBond::unpublished_error(Date month, const curves::InflationCurve& curve,
                                                           const market::FixingStore* fixings, Date as_of) const {
    return market::missing_index_print(index_, month, curve, SeriesPrints(fixings, fixing_key_).latest(), as_of);
}

ActiveReal InflationLinkedBond::reference_index(Date date, bool interpolate, const curves::InflationCurve& curve,
                                                const market::FixingStore* fixings) const {
    return level_at(observation_of(date, interpolate), curve, fixings);
}

std::vector<ActiveReal> InflationLinkedBond::flow_ratios(const curves::InflationCurve& curve,
                                                         const market::FixingStore* fixings) const {
    std::vector<ActiveReal> ratios;
    ratios.reserve(observations_.size());
    // Multiplies by the reciprocal exactly as IndexRatio does, so a flow and a defaulted face
    // observing the same date get the same ratio. A level of 312 on a base of 240 gives 1.3.
    const ActiveReal scale(1.0 / base_index_);
    const SeriesPrints prints(fixings, fixing_key_);
    for (const Observation& observed : observations_) ratios.push_back(level_with(observed, curve, prints) * scale);
    return ratios;
}

namespace {

// The ratios of the compiled flows, read back by date (a coupon and the
// redemption on one date share their ratio).
struct CompiledRatios {
    const std::vector<cashflows::Cashflow>& flows;
    const std::vector<ActiveReal>& ratios;

    ActiveReal ratio_at(Date date) const {
        // Needs flows in ascending date order and a date that belongs to one of them: a date past
        // the last flow would index beyond the ratios. With two flows on one date it finds the
        // first, whose ratio is equal.
        const auto it = std::lower_bound(flows.begin(), flows.end(), date,
                                         [](const cashflows::Cashflow& f, Date d) { return f.date < d; });
        return ratios[static_cast<std::size_t>(it - flows.begin())];
    }
};

}  // namespace

// Returns every compiled flow, those already paid included; paid_after only limits which flows can
// cause a refusal. Callers leave out the paid ones by date.
std::expected<std::vector<cashflows::Cashflow>, market::PricingError> InflationLinkedBond::dated_flows(
    const market::MarketContext& ctx, Date paid_after) const {
    auto curve = ctx.resolve_inflation(index_);
    if (!curve) return std::unexpected(std::move(curve.error()));

    if (!ctx.allow_projected_past_resets) {
        // A flow paid after `paid_after` that observes a month whose print is
        // due reads that print; without one it is refused, as a past rate
        // reset is, rather than read off the curve.
        const SeriesPrints prints(ctx.fixings.get(), fixing_key_);
        for (std::size_t i = 0; i < observations_.size(); ++i) {
            // Compares the payment date, since a coupon dated on a Saturday and paid on Monday is
            // still owed over the weekend and still needs its print.
            if (twin_.payment_date(real_flows_[i].date) <= paid_after) continue;
            if (auto month = unpublished_with(observations_[i], **curve, prints)) {
                return std::unexpected(
                    market::missing_index_print(index_, *month, **curve, prints.latest(), ctx.valuation_date));
            }
        }
    }
    const std::vector<ActiveReal> ratios = flow_ratios(**curve, ctx.fixings.get());
    // The choice bears on the redemption. Construction leaves floor_ false for interest-indexed
    // bonds, so the first two cases cannot both hold.
    const FinalFlowRule rule = style_ == bonds::IndexationStyle::InterestIndexed ? FinalFlowRule::Unaccreted
                               : floor_                                          ? FinalFlowRule::FlooredAtPar
                                                                                 : FinalFlowRule::Accrete;
    // Indexed on their coupon dates, paid on business days.
    std::vector<cashflows::Cashflow> flows =
        accretion::accrete_flows(std::span<const cashflows::Cashflow>(real_flows_), CompiledRatios{real_flows_, ratios},
                                 rule);
    // Dates move only now, because CompiledRatios finds each ratio by the unadjusted coupon date.
    for (cashflows::Cashflow& flow : flows) {
        flow.date = twin_.payment_date(flow.date);
        // A flow already paid may be non-finite without refusing the valuation, as it adds nothing
        // to it.
        if (flow.date > paid_after && !std::isfinite(flow.amount.value())) {
            return std::unexpected(linker_overflow(instrument_id_, "the flow paid on " + flow.date.to_string(),
                                                   base_index_, flow.amount.value()));
        }
    }
    return flows;
}

bool InflationLinkedBond::indexes_face_on_default() const {
    return credit_entity_.has_value() && style_ == bonds::IndexationStyle::CapitalIndexed;
}

std::vector<Date> InflationLinkedBond::observed_months(Date as_of) const {
    std::vector<Date> months;
    const auto observe = [&](const Observation& o) {
        if (o.first < as_of) months.push_back(o.first);
        if (o.weight != 0.0 && o.second < as_of) months.push_back(o.second);
    };
    for (std::size_t i = 0; i < observations_.size(); ++i) {
        // Keeps flows paid on as_of itself, which npv drops when that is its curve date: the list
        // covers every month that may be read, not the bare minimum.
        if (twin_.payment_date(real_flows_[i].date) < as_of) continue;
        observe(observations_[i]);
    }
    if (indexes_face_on_default()) {
        const Observation today = observation_of(as_of, interpolates());
        observe(today);
        // The face reads a later month on each later date: those that have
        // ended by now (and may be out) too, so that a later valuation on
        // this store (an explain's carry) reads what a store of every print
        // would.
        for (auto month = today.first.add_months(1); month; month = month->add_months(1)) {
            // With as_of 20 June and a lag of 3, today's first month is March. April and May have
            // ended and are added; June ends on 1 July, so the loop stops there. An end past the
            // date range stops it too.
            const auto end = month->add_months(1);
            if (!end || *end > as_of) break;
            months.push_back(*month);
        }
    }
    // Flows and the face often observe the same month, and unique drops only neighbours, so the
    // sort must come first.
    std::sort(months.begin(), months.end());
    months.erase(std::unique(months.begin(), months.end()), months.end());
    return months;
}

// Resolves the discount curve and the inflation curve, indexes the flows, then takes one of two
// ways: a plain discounted sum, or survival weighting with recovery when a credit entity is set.
// Both results pass through the same finite check.
std::expected<ActiveReal, market::PricingError> InflationLinkedBond::npv(const market::MarketContext& ctx) const {
    market::RiskFactors factors{recipes::CollateralSpec::cash(currency_), std::nullopt, std::nullopt, std::nullopt};
    if (instrument_id_) factors.security_id = *instrument_id_;
    if (credit_entity_) {
        factors.credit_entity = *credit_entity_;
        factors.recovery_required = true;
    }
    auto discount = ctx.resolve_discount_for(factors);
    if (!discount) return std::unexpected(std::move(discount.error()));
    auto curve = ctx.resolve_inflation(index_);
    if (!curve) return std::unexpected(std::move(curve.error()));
    // Flows count as paid relative to the discount curve's own date, while the face lost on
    // default is indexed on the context's valuation date.
    const Date reference = (*discount)->reference_date();
    auto flows = dated_flows(ctx, reference);
    if (!flows) return std::unexpected(std::move(flows.error()));
    const IndexRatio ratio{*this, **curve, ctx.fixings.get()};
    // Flows paid on or before the curve date are paid: they count nothing.
    // Finite flows summed past the doubles: on a scenario's context the
    // shocked curves carried them there, and those are named.
    const auto checked = [&](ActiveReal value) -> std::expected<ActiveReal, market::PricingError> {
        if (std::isfinite(value.value())) return value;
        // Without shocks the cause is sought in the flows and discount factors by finite_npv; with
        // shocks the refusal is raised from the context.
        if (ctx.scenario_shocks.empty()) return finite_npv(value, *flows, **discount, reference);
        auto finite = market::finite_valuation(ctx, "linker " + instrument_id_.value_or(""), value.value());
        return std::unexpected(std::move(finite.error()));
    };
    if (!credit_entity_) return checked(cashflows::primitives::discounted_sum_as_of(*flows, **discount, reference));

    auto survival = ctx.resolve_credit_entity(*credit_entity_);
    if (!survival) return std::unexpected(std::move(survival.error()));
    auto recovery = ctx.resolve_view_recovery(factors);
    if (!recovery) return std::unexpected(std::move(recovery.error()));
    double notional = face_amount_;
    if (indexes_face_on_default()) {
        // Lost on default today, the face is indexed as a flow paid today is.
        if (!ctx.allow_projected_past_resets) {
            // Checked separately because dated_flows covers only the months the flows observe, and
            // today's face may read another.
            if (auto month = unpublished_month(ctx.valuation_date, interpolates(), **curve, ctx.fixings.get())) {
                return std::unexpected(unpublished_error(*month, **curve, ctx.fixings.get(), ctx.valuation_date));
            }
        }
        double r = ratio.ratio_at(ctx.valuation_date).value();
        // The floor protects the defaulted face as it does the redemption: a ratio of 0.97 leaves
        // the face unchanged, while 1.25 on 1,000,000 makes the claim 1,250,000.
        if (floor_) r = std::max(r, 1.0);
        notional *= r;
    }
    const market::CreditInput credit{**survival, *recovery};
    // Survival and recovery run from the curve date (survival curves start
    // there).
    auto risky = risky_value_from(*flows, maturity_, **discount, credit, reference, notional);
    if (!risky) return risky;
    return checked(*risky);
}

std::expected<ActiveReal, market::PricingError> InflationLinkedBond::finite_npv(
    ActiveReal value, std::span<const cashflows::Cashflow> flows, const curves::YieldCurve& discount,
    Date from) const {
    // The check reports in the bond's own error type, so its text is carried over into a pricing
    // error, the type npv returns.
    if (auto checked = check_discounted_value("linker " + instrument_id_.value_or(""), "npv", value.value(), flows,
                                              discount, from);
        !checked) {
        return std::unexpected(market::PricingError::instrument_undefined(checked.error().display()));
    }
    return value;
}

}  // namespace zadezozad::instruments
