// Leg amounts and values against QuantLib 1.42.1 on the same schedules and
// curves (figures in quantlib_reference.inc, written by
// tools/cashflows/quantlib_reference.py).
#include <gtest/gtest.h>

#include <string>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/fixed_rate_leg.hpp"
#include "cashflows/ibor_leg.hpp"
#include "cashflows/inflation_observation.hpp"
#include "cashflows/overnight_leg.hpp"
#include "cashflows/zero_coupon_legs.hpp"
#include "leg_test_support.hpp"
#include "statics/calendars/lookup.hpp"

namespace zadezozad::cashflows {
namespace {

using namespace testing;

// One reference leg with its inputs and the expected results. `kind` decides which fields `price`
// reads, so the others can stay unset for that case. `amounts` and `pays` run in parallel, one
// entry per cashflow in payment order of the leg's items.
struct QlLegCase {
    const char* name;
    const char* kind;
    const char* index;
    const char* reference;
    const char* day_count;
    double notional;
    std::vector<double> notionals;  // one per period when the notional amortises
    double rate, gearing, spread;
    // Payment lag in business days; zero leaves the payment terms the leg was created with.
    int lag;
    const char* method;
    int days;
    std::vector<const char*> schedule;
    // Pairs of date and value. An empty `proj` means a single-curve case, where the discount curve
    // projects too.
    std::vector<std::pair<const char*, double>> fixings, disc, proj;
    std::vector<double> amounts;
    std::vector<const char*> pays;
    double npv;
};

struct QlCpiObservation {
    const char* date;
    unsigned lag;
    const char* interpolation;
    double level;
};

#include "quantlib_reference.inc"

// Relative, not absolute: the value check scales it by the size of the expected figure.
constexpr double kTolerance = 1e-12;

// The amounts of a leg's items and its value, as the case's QuantLib leg pays them.
struct Figures {
    std::vector<double> amounts;
    std::vector<Date> pays;
    double npv = 0.0;
};

// Each amount comes from pricing one item on its own, while `npv` is what the leg computed as a
// whole, so a case checks both routes. The curve and fixings go to every item, fixed coupons
// included.
Figures of_items(const std::vector<AnyCashflow>& items, const curves::YieldCurve& proj,
                 const market::FixingSource& fixings, double npv) {
    Figures f;
    for (const AnyCashflow& item : items) {
        f.amounts.push_back(amount(item, &proj, &fixings).value());
        f.pays.push_back(payment_date(item));
    }
    f.npv = npv;
    return f;
}

// Gearing, spread, amortisation and payment lag of an index leg as the case gives them.
void configure(CouponLegTerms& terms, const QlLegCase& c, const calendars::CalendarHandle& calendar) {
    // This only edits the terms. The caller has to rebuild the leg afterwards, before reading its
    // items or value.
    terms.gearing = GearingSchedule::constant(c.gearing);
    terms.spread = SpreadSchedule::constant(c.spread);
    if (!c.notionals.empty()) terms.notional = NotionalSchedule::per_period({c.notionals.begin(), c.notionals.end()});
    if (c.lag != 0) {
        terms.payment_lag = DateLag{calendar, c.lag, time::BusinessDayConvention::Following, LagUnit::BusinessDays};
    }
}

// Builds the leg that `kind` names from the case's own curves, schedule and fixings, then reads
// its amounts, payment dates and value. Every result is unwrapped with `value()`, so a case must
// be one that the library accepts.
Figures price(const QlLegCase& c) {
    const Date reference = day(c.reference);
    const auto disc = curve(reference, c.disc);
    const auto proj = c.proj.empty() ? disc : curve(reference, c.proj);
    const std::vector<Date> schedule = dates(c.schedule);
    const DayCountFraction dc = DayCountFraction::from_str(c.day_count).value();
    const std::string kind = c.kind;
    // Stays empty for the fixed and zero-coupon kinds; the ibor and overnight branches fill it.
    market::FixingStore store;
    if (kind == "fixed") {
        auto leg = FixedRateLeg::create(schedule, dc, c.notional, c.rate).value();
        if (c.lag != 0) {
            // A fixed leg has no index to take a calendar from, so its lag counts on EUTA days;
            // the index legs use their fixing calendar.
            leg.payment_lag = DateLag{calendars::lookup::center("EUTA"), c.lag, time::BusinessDayConvention::Following,
                                      LagUnit::BusinessDays};
            // The lag is set after `create`, so the leg is recompiled before its items and value
            // are read.
            EXPECT_TRUE(leg.recompile());
        }
        return of_items(leg.items(), disc, store, leg.npv(disc).value());
    }
    if (kind == "ibor") {
        const auto index = ibor(c.index);
        // Stored under the index's own key, the one shared with the leg through `index`, and
        // before anything is priced.
        for (const auto& [d, v] : c.fixings) store.insert(index.fixing_key, day(d), v, market::FixingProvenance::Published);
        auto leg = IborLeg::create(schedule, index, dc, c.notional).value();
        configure(leg.terms, c, index.fixing_calendar);
        EXPECT_TRUE(leg.rebuild());
        return of_items(leg.items(), proj, store, leg.npv(disc, &proj, &store).value());
    }
    if (kind == "overnight") {
        const auto index = overnight(c.index);
        for (const auto& [d, v] : c.fixings) store.insert(index.fixing_key, day(d), v, market::FixingProvenance::Published);
        auto leg = OvernightLeg::create(schedule, index, method(c.method, static_cast<std::uint16_t>(c.days)), dc,
                                        c.notional)
                       .value();
        configure(leg.terms, c, index.fixing_calendar);
        EXPECT_TRUE(leg.rebuild());
        return of_items(leg.items(), proj, store, leg.npv(disc, &proj, &store).value());
    }
    // Pays a single amount, so the one flow at index 0 is the whole comparison.
    if (kind == "zero_fixed") {
        auto leg = ZeroFixedLeg::create(schedule, c.notional, c.rate, dc, time::AccrualCompounding::Compounded,
                                        Direction::Receive)
                       .value();
        const auto flows = leg.cashflows();
        return {{flows[0].amount.value()}, {flows[0].date}, leg.npv(disc).value()};
    }
    // Any kind not matched above lands here. The store holds nothing, so the amount is projected
    // from the curve.
    auto leg = ZeroIborLeg::create(schedule, c.notional, dc, Direction::Receive, ibor(c.index)).value();
    leg.telescopes = true;
    const auto flows = leg.cashflows_with_fixings(&proj, &store);
    return {{flows[0].amount.value()}, {flows[0].date}, leg.npv(disc, &proj, &store).value()};
}

TEST(CashflowsQuantLib, LegAmountsAndValues) {
    for (const QlLegCase& c : kQlLegCases) {
        SCOPED_TRACE(c.name);
        const Figures ours = price(c);
        // Fatal on a mismatch, because the loop below indexes both vectors by the expected count.
        ASSERT_EQ(ours.amounts.size(), c.amounts.size());
        for (std::size_t i = 0; i < c.amounts.size(); ++i) {
            EXPECT_TRUE(close(ours.amounts[i], c.amounts[i], kTolerance))
                << "coupon " << i << ": " << ours.amounts[i] << " vs " << c.amounts[i];
            EXPECT_EQ(ours.pays[i], day(c.pays[i])) << "coupon " << i;
        }
        // The bound scales with the value: an expected 1,000,000 allows a difference of 0.000001,
        // and an expected zero allows none.
        EXPECT_NEAR(ours.npv, c.npv, kTolerance * std::fabs(c.npv)) << ours.npv - c.npv;
    }
}

// A curve that has no say: every level here comes from the stored fixings.
class NoCurve final : public curves::InflationCurve {
public:
    std::string debug() const override { return "NoCurve"; }
    Date reference_date() const override { return Date(); }
    // NaN spreads through arithmetic and fails the closeness check, so a level that leaned on the
    // curve could not pass unnoticed.
    ActiveReal index_level(Date) const override { return ActiveReal(std::nan("")); }
    Date base_date() const override { return Date(); }
    std::unique_ptr<curves::InflationCurve> clone_box() const override { return std::make_unique<NoCurve>(); }
};

TEST(CashflowsQuantLib, LaggedPriceIndexLevels) {
    market::FixingStore store;
    for (const auto& [d, v] : kQlCpiFixings) store.insert("CPURNSA", day(d), v, market::FixingProvenance::Published);
    const NoCurve curve;
    for (const QlCpiObservation& o : kQlCpiObservations) {
        SCOPED_TRACE(std::string(o.date) + " lag " + std::to_string(o.lag) + " " + o.interpolation);
        indices::PriceIndex index;
        index.name = "CPURNSA";
        index.observation_lag_months = o.lag;
        // Compares the text, not the pointers; any spelling other than "Month" selects
        // interpolation.
        index.interpolation = std::string_view(o.interpolation) == "Month" ? indices::IndexInterpolation::Month
                                                                            : indices::IndexInterpolation::Interpolated;
        EXPECT_NEAR(inflation::observe_level(index, curve, &store, day(o.date)).value(), o.level, 1e-12 * o.level);
    }
}

}  // namespace
}  // namespace zadezozad::cashflows
