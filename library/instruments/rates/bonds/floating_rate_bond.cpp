/*
 * Turns a static floating-rate note record into a bond with a compiled coupon leg, then projects
 * its cashflows, values them and works out the Turkish exchange figures. Construction fills the
 * terms and the schedule first, because compile() derives the leg, the fixing dates and the empty
 * fixing slots from them. Cashflows merge builder fixings, stored fixings and projections, and
 * feed both the cash and the value calculations. When either result is not finite,
 * valuation_overflow reads the same fixings again to name the cause. The Turkish figures need only
 * the day chain and the rates passed in, not a curve.
 */
#include "instruments/rates/bonds/floating_rate_bond.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "cashflows/fixing_overflow.hpp"
#include "cashflows/leg_valuation.hpp"
#include "cashflows/projection.hpp"
#include "core/debug_f64.hpp"
#include "core/decimal_rate.hpp"
#include "core/number_text.hpp"
#include "core/tape_suspension.hpp"
#include "instruments/rates/bonds/bond_schedule.hpp"
#include "instruments/rates/bonds/discounting_overflow.hpp"
#include "instruments/rates/bonds/risky_value.hpp"
#include "maths/monotone_bisection.hpp"
#include "statics/bonds/static_calc_method.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::instruments {

namespace {

constexpr const char* kNoChain = "Turkish FRN analytics require a day-based coupon chain (coupon_step_days)";
// Above two years a day chain has fewer than one coupon a year and the
// exchange formulas divide by a frequency of zero.
constexpr std::uint16_t kLongestTurkishStep = 730;

}  // namespace

// Checks run before the schedule is built, and the first refusal is returned as the error, so a
// caller never receives a partly filled bond. The leg is compiled last, once every term it depends
// on is set.
std::expected<FloatingRateBond, BondError> FloatingRateBond::try_from_static(const bonds::FloatingBondStatic& s) {
    auto method = bonds::calc_method_of(s);
    if (!method) return std::unexpected(BondError::calc_method(method.error().display()));
    FloatingRateBond bond;
    bond.index_ = s.index;
    // Fixings are stored under the index's canonical key; a name several
    // indices share cannot say which series is meant. A key the index
    // already stores under is its own, whatever names other indices carry.
    const std::string& given = s.index.fixing_key.empty() ? s.index.name : s.index.fixing_key;
    auto key = indices::registry::unambiguous_fixing_key(given);
    if (!key) return std::unexpected(BondError::invalid("bond " + s.instrument_id, key.error().display()));
    bond.index_.fixing_key = std::move(*key);
    bond.instrument_id_ = s.instrument_id;
    bond.currency_ = s.index.currency;
    bond.credit_entity_ = s.credit_entity;
    bond.quoted_margin_ = s.quoted_margin;
    bond.gearing_ = s.gearing;
    bond.face_amount_ = s.face_amount;
    bond.issue_ = s.issue;
    bond.maturity_ = s.maturity;
    bond.fixing_lag_ = s.fixing_lag;
    bond.seniority_ = s.seniority;
    // name() reads instrument_id_, so this has to come after that field is set or the errors below
    // would not say which bond they concern.
    const std::string name = bond.name();
    if (auto refusal = core::percent_rate_refusal("quoted margin", s.quoted_margin)) {
        return std::unexpected(BondError::invalid(name, std::move(*refusal)));
    }
    if (!std::isfinite(s.gearing)) {
        return std::unexpected(
            BondError::invalid(name, fmt::format("gearing {} is not finite", core::plain_decimal(s.gearing))));
    }
    if (auto face = check_face_amount(name, s.face_amount, false); !face) return std::unexpected(face.error());
    // Written as a negated less-than so that equal dates are refused too: a note needs at least
    // one day between issue and maturity.
    if (!(s.issue < s.maturity)) {
        return std::unexpected(BondError::invalid(name, "maturity " + s.maturity.to_string() +
                                                            " is not after the issue date " + s.issue.to_string()));
    }
    // Two ways to lay out periods: a chain of fixed day steps, or the index's tenor on its fixing
    // calendar. Only the first sets coupon_step_days_, which the Turkish methods test for.
    if (s.coupon_step_days) {
        bond.coupon_step_days_ = s.coupon_step_days;
        auto chain = build_day_step_schedule(s.issue, s.maturity, *s.coupon_step_days);
        if (!chain) return std::unexpected(BondError::invalid(name, chain.error().display()));
        bond.schedule_ = std::move(*chain);
    } else {
        time::ScheduleRules rules;
        rules.tenor = s.index.tenor;
        // Following moves a date on a holiday to the next business day, so the last schedule date
        // can fall after maturity_. The odd period sits at the front: issued 1 February and
        // maturing 15 December on a three-month tenor, the first period runs to 15 March, before
        // any holiday adjustment.
        rules.convention = time::BusinessDayConvention::Following;
        rules.roll = time::RollConvention::None;
        rules.stub = time::StubPeriodType::ShortInitial;
        auto schedule = time::Schedule::generate(s.issue, s.maturity, *s.index.fixing_calendar, rules);
        if (!schedule) return std::unexpected(BondError::invalid(name, schedule.error().display()));
        bond.schedule_ = schedule->dates();
    }
    if (auto compiled = bond.compile(); !compiled) return std::unexpected(compiled.error());
    return bond;
}

// Rebuilds everything derived from the schedule, index, face and fixing lag, so it must run again
// when one of them changes. It also empties realized_, and a caller that wants to keep known
// fixings has to put them back afterwards.
std::expected<void, BondError> FloatingRateBond::compile() {
    auto leg = cashflows::FloatingRateLeg::create(schedule_, index_.day_count, face_amount_);
    if (!leg) return std::unexpected(BondError::invalid(name(), leg.error().display()));
    leg_ = std::move(*leg);
    // Dates bound periods, so 5 dates give 4 slots. realized_ and fixing_dates_ share this period
    // index throughout.
    realized_.assign(schedule_.size() - 1, std::nullopt);
    fixing_dates_.clear();
    for (std::size_t i = 0; i + 1 < schedule_.size(); ++i) {
        // The lag counts business days back from the period's start: with a lag of 2 and no
        // holidays, a period starting on Wednesday fixes on Monday.
        auto fixing = index_.fixing_calendar->add_business_days(schedule_[i], -static_cast<std::int64_t>(fixing_lag_));
        if (!fixing) return std::unexpected(BondError::invalid(name(), fixing.error().display()));
        fixing_dates_.push_back(*fixing);
    }
    return {};
}

// The leg is created with the face amount, so changing the field alone would leave coupons on the
// old size; the copy is compiled again for that reason.
std::expected<FloatingRateBond, BondError> FloatingRateBond::with_face_amount(double face) const {
    if (auto checked = check_face_amount(name(), face, true); !checked) return std::unexpected(checked.error());
    FloatingRateBond copy(*this);
    copy.face_amount_ = face;
    if (auto compiled = copy.compile(); !compiled) return std::unexpected(compiled.error());
    // compile() has just cleared the copy's fixings. The schedule is unchanged, so the original
    // slots still match its periods one for one.
    copy.realized_ = realized_;
    return copy;
}

// Replaces the whole set rather than merging: an empty entry clears what that period had and
// leaves it to the fixing source or the projection. No compile is needed, since the leg receives
// fixings only when cashflows are asked for.
std::expected<FloatingRateBond, BondError> FloatingRateBond::with_realized_fixings(
    std::vector<std::optional<double>> fixings) const {
    if (fixings.size() != realized_.size()) {
        return std::unexpected(BondError::invalid(
            name(), fmt::format("{} fixings given for {} coupon periods", fixings.size(), realized_.size())));
    }
    for (const auto& f : fixings) {
        if (f && !std::isfinite(*f)) return std::unexpected(BondError::invalid(name(), "a fixing is not finite"));
    }
    FloatingRateBond copy(*this);
    copy.realized_ = std::move(fixings);
    return copy;
}

std::vector<cashflows::Cashflow> FloatingRateBond::cashflows(const curves::YieldCurve& projection,
                                                             const market::FixingSource* source,
                                                             std::optional<Date> paid_after) const {
    const Date reference = projection.reference_date();
    const Date cut = paid_after.value_or(reference);
    const std::vector<std::optional<double>> read = fixings_read(source, reference, cut);
    std::vector<std::optional<ActiveReal>> realized(read.begin(), read.end());
    // A past reset the store lacks (refused unless projecting past resets is
    // allowed) is the index's fixing of the curve's date: the curve reaches
    // back no further, and clamped to it the elapsed days would earn nothing.
    // Not a number when the index's calendar cannot date that fixing, which
    // the value's finite check refuses.
    const std::vector<Date>& pays = leg_->pay_dates();
    for (std::size_t i = 0; i < realized.size(); ++i) {
        // Leaves three kinds of period alone: fixing already known, coupon paid by the cut, or
        // fixing date on or after the curve's date, which the leg projects. With a curve dated 10
        // June, a missing fixing of 8 June is filled here and one of 10 June is not.
        if (realized[i] || (i < pays.size() && pays[i] <= cut) || !(fixing_dates_[i] < reference)) continue;
        auto fixing = cashflows::reference_date_fixing(index_, projection);
        realized[i] = fixing ? *fixing : ActiveReal(std::numeric_limits<double>::quiet_NaN());
    }
    std::vector<cashflows::Cashflow> flows = leg_->cashflows_frn(projection, realized, gearing_, quoted_margin_, cut);
    // The face is repaid with the last coupon, on the schedule's business
    // day rather than on a maturity that may fall on a holiday.
    const std::vector<Date>& paid = leg_->pay_dates();
    // The redemption is appended whatever the cut, so a caller working on a window of dates has to
    // filter it by date itself.
    flows.push_back({paid.empty() ? maturity_ : paid.back(), ActiveReal(face_amount_)});
    return flows;
}

// Fixings set by the builder win over stored ones, and without a source they are all there is. A
// fixing the store does not yield stays empty, for cashflows() to fill or project.
std::vector<std::optional<double>> FloatingRateBond::fixings_read(const market::FixingSource* source, Date reference,
                                                                  Date cut) const {
    std::vector<std::optional<double>> realized = realized_;
    if (source == nullptr) return realized;
    const std::vector<Date>& paid = leg_->pay_dates();
    for (std::size_t i = 0; i < realized.size(); ++i) {
        // A coupon paid by the cut counts nothing, so its fixing is
        // neither needed nor reported missing.
        if (realized[i] || (i < paid.size() && paid[i] <= cut)) continue;
        if (auto fixing = market::stored_reset(*source, index_.fixing_key, fixing_dates_[i], reference)) {
            realized[i] = fixing->value();
        }
    }
    return realized;
}

// Needs the same source, reference and cut that produced `flows`; otherwise the fixings read here
// would be paired with the wrong coupons.
BondError FloatingRateBond::valuation_overflow(std::span<const cashflows::Cashflow> flows,
                                               const market::FixingSource* source, Date reference, Date cut,
                                               std::string_view what) const {
    const std::vector<std::optional<double>> realized = fixings_read(source, reference, cut);
    const std::vector<Date>& paid = leg_->pay_dates();
    // The coupons come in period order, one for each period paid after the cut.
    std::size_t k = 0;
    for (std::size_t i = 0; i < realized.size() && k < flows.size(); ++i) {
        if (i < paid.size() && paid[i] <= cut) continue;
        // k moves only for periods still unpaid at the cut. With 4 periods and the first one paid,
        // flows 0 to 2 belong to periods 1 to 3 and flow 3 is the redemption, which the loop never
        // reaches.
        const double amount = flows[k++].amount.value();
        if (std::isfinite(amount)) continue;
        // The outsized one of the fixing and the gearing it is multiplied by
        // is the input to correct.
        if (realized[i] && std::fabs(*realized[i]) > std::fabs(gearing_)) {
            return BondError::invalid(name(), cashflows::OverflowingFixing{index_.fixing_key, fixing_dates_[i],
                                                                           *realized[i]}
                                                  .display("its valuation"));
        }
        if (std::fabs(gearing_) > 1.0) {
            return BondError::invalid(name(),
                                      fmt::format("gearing {} overflows its valuation: the coupon paid on {} is {}",
                                                  core::debug_f64(gearing_), paid[i].to_string(),
                                                  core::debug_f64(amount)));
        }
        // Only the first coupon that is not finite is examined. When neither its fixing nor its
        // gearing explains it, the general message below is used, as it is when every flow is
        // finite but their sum is not.
        break;
    }
    double total = 0.0;
    for (const cashflows::Cashflow& flow : flows) total += flow.amount.value();
    return BondError::invalid(name(), fmt::format("{} is {}: the bond's terms carry it outside the range of doubles",
                                                  what, core::debug_f64(total)));
}

// Passing `from` as the cut lets the window start before the curve's date, so coupons already paid
// by then are still counted, on their known fixings where there are any.
std::expected<double, BondError> FloatingRateBond::cash_paid(const curves::YieldCurve& projection,
                                                             const market::FixingSource* source, Date from,
                                                             Date to) const {
    // The coupons paid in the window lead those paid after `from`; the
    // redemption follows them, and counts only when it falls in the window.
    std::vector<cashflows::Cashflow> paid;
    double cash = 0.0;
    for (const cashflows::Cashflow& flow : cashflows(projection, source, from)) {
        // The window excludes `from` and includes `to`, so adjoining windows count a flow once: a
        // coupon on 15 March belongs to the window ending that day, not to the one starting there.
        if (flow.date <= from || flow.date > to) continue;
        cash += flow.amount.value();
        paid.push_back(flow);
    }
    if (std::isfinite(cash)) return cash;
    return std::unexpected(valuation_overflow(paid, source, projection.reference_date(), from, "the cash it pays"));
}

// Coupons per year as a whole number: a 91-day step gives 365 / 91 = 4.01, so 4, and 182 days
// gives 2. At the 730-day limit 0.5 rounds up to 1, while 731 days would round to 0.
std::expected<double, BondError> FloatingRateBond::turkish_frequency() const {
    if (!coupon_step_days_) return std::unexpected(BondError::invalid(name(), kNoChain));
    if (*coupon_step_days_ > kLongestTurkishStep) {
        return std::unexpected(BondError::invalid(
            name(), fmt::format("Turkish FRN analytics need a coupon step of at most {} days, got {}",
                                kLongestTurkishStep, *coupon_step_days_)));
    }
    // A step of 0 is read as 1 day, which keeps the division finite.
    const double step = std::max<double>(*coupon_step_days_, 1.0);
    return std::round(365.0 / step);
}

// Accrued interest per 100 of face, whatever the bond's own face. The year is taken as frequency
// times step, so a full period earns exactly one coupon. At a rate of 0.40 with a 91-day step, 30
// days accrue 40 * 30 / (4 * 91) = 3.30.
std::expected<double, BondError> FloatingRateBond::turkish_accrued(Date settlement, double rate) const {
    auto f = turkish_frequency();
    if (!f) return f;
    const double step = std::max<double>(*coupon_step_days_, 1.0);
    for (std::size_t i = 0; i + 1 < schedule_.size(); ++i) {
        // The period includes its start and excludes its end, so accrued interest restarts from
        // zero on a coupon date.
        if (schedule_[i] <= settlement && settlement < schedule_[i + 1]) {
            const double accrued = rate * 100.0 * static_cast<double>(settlement - schedule_[i]) / (*f * step);
            if (!std::isfinite(accrued)) {
                return std::unexpected(BondError::invalid(
                    name(), fmt::format("coupon rate {} gives an accrued interest of {}, not a finite number", rate,
                                        core::plain_decimal(accrued))));
            }
            return accrued;
        }
    }
    // Settlement before the first schedule date, or on or after the last, lies in no period and
    // accrues nothing.
    return 0.0;
}

// Solves for the yield at which the remaining flows, per 100 of face, are worth the clean price
// plus accrued interest. The two rates are used as full coupon rates: neither gearing nor quoted
// margin is applied to them.
std::expected<double, BondError> FloatingRateBond::turkish_simple_yield(double clean_price, Date settlement,
                                                                        double current_coupon_rate,
                                                                        double assumed_rate) const {
    auto accrued = turkish_accrued(settlement, current_coupon_rate);
    if (!accrued) return accrued;
    // Has a value here, because turkish_accrued returns an error whenever the frequency does.
    const double f = *turkish_frequency();
    struct Flow {
        double periods;
        double amount;
    };
    std::vector<Flow> flows;
    for (Date d : schedule_) {
        if (!(d > settlement)) continue;
        // Only the first flow is timed by days; each later one is a whole period further on. At 4
        // coupons a year with 30 days to the next, the periods are 4 * 30 / 365 = 0.33, then 1.33,
        // 2.33 and so on.
        const double first_periods = flows.empty() ? f * static_cast<double>(d - settlement) / 365.0 : 0.0;
        const double periods = flows.empty() ? first_periods : flows.front().periods + static_cast<double>(flows.size());
        double amount = 100.0 * (flows.empty() ? current_coupon_rate : assumed_rate) / f;
        if (d == maturity_) amount += 100.0;
        flows.push_back({periods, amount});
    }
    if (flows.empty()) return std::unexpected(BondError::invalid(name(), "settlement is on or after maturity"));
    TapeSuspension plain;
    auto price = [&](double y) {
        // exp(-n * log1p(y / f)) is (1 + y / f) to the power -n, with the logarithm taken once per
        // trial yield.
        const double log_base = std::log1p(y / f);
        double total = 0.0;
        for (const Flow& flow : flows) total += flow.amount * std::exp(-flow.periods * log_base);
        return total;
    };
    const double target = clean_price + *accrued;
    // The frequency is at least 1, so at this lower end 1 + y / f is still 0.1 or more and its
    // logarithm exists. The search covers yields from -90% to 500%, and a price outside that range
    // is reported as unreachable together with the bounds.
    constexpr double lo = -0.9;
    constexpr double hi = 5.0;
    auto solved = maths::monotone_bisection(price, target, lo, hi);
    if (!solved) {
        return std::unexpected(BondError::unreachable(name(), "Turkish simple yield", target, solved.error().low,
                                                      solved.error().high, lo, hi, "yield"));
    }
    return *solved;
}

// Tells the pricer what market data the note needs: cash collateral in its currency and the
// index's series, plus a credit entity and a security id when the bond has them.
std::expected<market::RiskFactors, market::PricingError> FloatingRateBond::risk_factors() const {
    market::RiskFactors factors{recipes::CollateralSpec::cash(currency_), index_.fixing_key, std::nullopt,
                                std::nullopt};
    if (credit_entity_) {
        // A risky note's recovery leg needs a market recovery: none is assumed.
        factors.credit_entity = *credit_entity_;
        factors.recovery_required = true;
    }
    if (!instrument_id_.empty()) factors.security_id = instrument_id_;
    return factors;
}

std::expected<ActiveReal, market::PricingError> FloatingRateBond::npv_with(const market::PricingInputs& inputs) const {
    // Without a projection curve, the discount curve also projects the coupons.
    const curves::YieldCurve& projection = inputs.projection != nullptr ? *inputs.projection : inputs.discount;
    const std::vector<cashflows::Cashflow> flows = cashflows(projection, &inputs.fixings);
    const Date as_of = inputs.discount.reference_date();
    // Credit data in the inputs selects the risky valuation; otherwise the flows are simply
    // discounted to the discount curve's date.
    std::expected<ActiveReal, market::PricingError> value =
        inputs.credit ? risky_value_from(flows, maturity_, inputs.discount, *inputs.credit, as_of, face_amount_)
                      : std::expected<ActiveReal, market::PricingError>(
                            cashflows::primitives::discounted_sum_as_of(flows, inputs.discount, as_of));
    // Errors and finite values go straight back. What is left is a value that is not finite, and
    // discounting is examined as the cause before the flows themselves.
    if (!value || std::isfinite(value->value())) return value;
    if (auto why = discounting_overflow(name(), "npv", value->value(), flows, inputs.discount, as_of)) {
        return std::unexpected(market::PricingError::instrument_undefined(why->display()));
    }
    // The projection date is passed as both reference and cut, because cashflows() was called
    // above without a cut and defaulted to that date.
    return std::unexpected(market::PricingError::instrument_undefined(
        valuation_overflow(flows, &inputs.fixings, projection.reference_date(), projection.reference_date()).display()));
}

}  // namespace zadezozad::instruments
