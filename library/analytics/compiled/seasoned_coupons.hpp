// The coupons of a compiled swap the factor tables do not serve, in plain
// numbers: a seasoned overnight coupon from its route's running products
// (its realised days, the days the store lacks projected, the projected
// part off the tables), and the general path for the rest (a past reset
// from the store, a realised day compounded one by one). Reads the pass's
// plan, its fixing tables and the realised days.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "analytics/compiled/fixing_tables.hpp"
#include "analytics/compiled/pass_plan.hpp"
#include "analytics/compiled/realised_days.hpp"
#include "analytics/position_error.hpp"

namespace zadezozad::analytics::compiled {

// A projection factor on the tables, or off the curve on a day they did not
// evaluate.
double projection_factor(const CurveTable& p, Date day);

// The running products a trade's seasoned overnight coupons compound on:
// its route's, on its swap's calendar and day count; none when the swap's
// coupons are not all observed day by day or the pass built none.
const DailyCompoundingTable* running_for(const Plan& c);

// A seasoned overnight coupon observed day by day, from its record, as
// realised_days compounds it and seasoned_overnight_rate rates it: its
// realised steps, the annualising days, the product with the projected part,
// that part's factors and the rate, a realised day the store lacks
// projected. None when a realised day lies outside the running products, or
// one the store lacks is due and the context refuses to project it.
struct SeasonedCoupon {
    DailyCompoundingTable::Realised realised;
    double days = 0.0;
    double product = 1.0;
    double realised_product = 1.0;  // of the realised days alone, those the store lacks projected
    bool projects = false;
    double ps = 1.0;  // the projection factor where the projected part resumes
    double pe = 1.0;  // and at the window's end
    double rate = 0.0;
};

// A realised day the store lacks, projected as daily_rate projects it: at
// the forward from the reference date over as many days as its window, the
// end `e` of that span, its year fraction and the factors it reads.
struct ProjectedGap {
    double rate = 0.0;
    double weight = 0.0;  // of the day in the coupon's product
    Date e;
    double tau = 0.0;
    double at_reference = 1.0;
    double at_end = 1.0;
};

ProjectedGap projected_window(const CurveTable& p, Date a, Date b, time::DayCountFraction day_count);

ProjectedGap projected_gap(const DailyCompoundingTable& running, const DailyCompoundingTable::Realised& realised,
                           std::size_t g, const CurveTable& p, time::DayCountFraction day_count);

std::optional<SeasonedCoupon> seasoned_coupon(const Plan& c, std::uint32_t j, const CurveTable& p,
                                              const DailyCompoundingTable& running, bool today_realised);

// Whether a record is a seasoned overnight coupon: its first observed day
// lies before the reference date.
bool seasoned_record(const FloatCouponRecord& r, std::int32_t reference);

// The coupons of a compiled swap the tables do not serve, on the general
// path with the swap's side and notional: a past reset from the store, a
// realised overnight day compounded one by one. A past reset the store does
// not hold is refused unless the context allows projecting it.
std::expected<ActiveReal, PositionError> general_coupons(const CompiledSwap& c, const curves::YieldCurve& discount,
                                                         const curves::YieldCurve& projection,
                                                         const market::MarketContext& ctx, const IndexReads& reads,
                                                         std::span<const FixingTable> fixing_tables,
                                                         std::span<const BusinessDaySteps> steps,
                                                         std::span<const std::shared_ptr<const DailyCompoundingTable>> compounding,
                                                         std::uint32_t first_general, bool today_on_tables,
                                                         const RealisedDays* first_realised = nullptr);

// Without a recording: the coupons the walk left, valued on the pool, by
// hand where a trade's are seasoned overnight coupons its route's running
// products serve, else on the general path; a refusal is kept with its
// trade, reported in trade order.
void value_rest_plain(PassWork& w);

}  // namespace zadezozad::analytics::compiled
