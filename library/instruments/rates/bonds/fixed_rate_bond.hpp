#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cashflows/cashflow.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/bond_error.hpp"
#include "instruments/rates/bonds/icma_stub.hpp"
#include "market/pricing_error.hpp"
#include "market/pricing_inputs.hpp"
#include "market/risk_factors.hpp"
#include "statics/bonds/bond_calc_mode.hpp"
#include "statics/bonds/bond_static.hpp"
#include "statics/calendars/calendar.hpp"
#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/regular_period.hpp"

namespace zadezozad::instruments {

// A yield flow: time in years from settlement and the amount per 100 of face.
struct YieldFlow {
    double time;
    double amount;
};
using YieldFlows = std::shared_ptr<const std::vector<YieldFlow>>;

// A coupon date with the date its coupon detaches, when it detaches early.
struct Detachment {
    Date coupon;
    std::optional<Date> ex_date;
};

// The priceable fixed-coupon bond: materialised from a security-master static
// (or built directly), with its own coupon schedule. Compiled cashflows and
// ex-dividend dates are built with the schedule; yield flows are cached for
// the last settlement date asked. Prices and accrued are per 100 of face.
//
// A bond materialised from a static counts business days (settlement lag,
// business-day ex rule, BUS/252) on its currency's settlement-centre calendar
// and keeps its coupon dates nominal, as government bonds accrue and pay.
class FixedRateBond {
public:
    static std::expected<FixedRateBond, BondError> create(std::string currency, Date issue, Date maturity,
                                                          double coupon_rate, time::Frequency payment_frequency,
                                                          time::DayCountFraction day_count, double face_amount);
    static std::expected<FixedRateBond, BondError> try_from_static(const bonds::BondStatic& bond);

    FixedRateBond(const FixedRateBond& other);
    FixedRateBond& operator=(const FixedRateBond& other);
    FixedRateBond(FixedRateBond&&) noexcept = default;
    FixedRateBond& operator=(FixedRateBond&&) noexcept = default;

    // Copies with one field replaced; the receiver is unchanged. A copy whose
    // dates or business days move (calendar, end-of-month flag, schedule) is
    // refused as its static would be when its ex rule now reaches back past
    // the previous coupon (bonds::ex_rule_reach).
    std::expected<FixedRateBond, BondError> with_spread(double spread) const;
    std::expected<FixedRateBond, BondError> with_calendar(calendars::CalendarHandle calendar) const;
    std::expected<FixedRateBond, BondError> with_end_of_month(bool end_of_month) const;
    // Boundaries given as stated: at least two, strictly ascending, none
    // before the issue, the last the maturity, and under ACT/ACT.ICMA middle
    // periods of the bond's frequency (bonds::irregular_icma_period), and an
    // ex rule shorter than their regular periods (bonds::ex_rule_reach). A
    // date rolled off a holiday on the bond's cycle (time::CouponCycle)
    // accrues, goes ex and is timed as the cycle date it stands for, and is
    // paid on the date as stated; schedule() gives those accrual dates. The
    // first and last periods are measured as stubs when they are not regular
    // on that cycle (IcmaStub); one bounded by a coupon date off every roll
    // within a week of its cycle date pays the stub measured to that cycle
    // date and accrues to the date as stated. The start accrues from its
    // date as stated. The schedule supersedes a day-step chain.
    std::expected<FixedRateBond, BondError> with_schedule(std::vector<Date> dates) const;
    FixedRateBond with_calc_mode(bonds::BondCalcMode mode) const;
    // A booked position's size: any finite non-zero face (negative when paid).
    std::expected<FixedRateBond, BondError> with_face_amount(double face) const;
    FixedRateBond with_settlement_days(std::uint16_t days) const;
    // The position of a trade settling on `settlement`: it holds only the
    // flows a buyer settling that day receives, so a coupon it settled into
    // the ex period of stays the seller's (long or short) and is neither its
    // value nor its cash. Kept by every later copy.
    FixedRateBond held_from(Date settlement) const;
    // The settlement of the trade the bond is held from, when it is a position.
    const std::optional<Date>& holder_settlement() const { return holder_settlement_; }

    // The identifier, else "bond CCY coupon% maturity", as messages name it.
    std::string name() const;

    const std::string& currency() const { return currency_; }
    Date issue() const { return issue_; }
    Date maturity() const { return maturity_; }
    double coupon_rate() const { return coupon_rate_; }
    double face_amount() const { return face_amount_; }
    double spread() const { return spread_; }
    time::Frequency payment_frequency() const { return payment_frequency_; }
    time::DayCountFraction day_count() const { return day_count_; }
    const std::optional<time::DayCountFraction>& accrued_day_count() const { return accrued_day_count_; }
    const std::optional<std::string>& instrument_id() const { return instrument_id_; }
    const std::optional<std::string>& credit_entity() const { return credit_entity_; }
    const std::optional<std::string>& repo_group() const { return repo_group_; }
    const std::optional<bonds::Seniority>& seniority() const { return seniority_; }
    bonds::YieldConvention yield_convention() const { return yield_convention_; }
    const bonds::BondCalcMode& calc_mode() const { return calc_mode_; }
    const std::optional<bonds::ExDivRule>& ex_div() const { return ex_div_; }
    std::uint16_t settlement_days() const { return settlement_days_; }
    const std::optional<std::uint16_t>& coupon_step_days() const { return coupon_step_days_; }
    bool end_of_month() const { return end_of_month_; }
    const calendars::CalendarHandle& calendar() const { return calendar_; }
    const std::vector<Date>& schedule() const { return schedule_; }
    // The year fractions of the coupon periods, in schedule order.
    const std::vector<double>& coupon_fractions() const { return coupon_fractions_; }

    // Coupons in date order, then the redemption of the face amount, each
    // dated when it is paid: the coupon date, or the next business day of
    // the bond's calendar when the coupon date is not one.
    const std::vector<cashflows::Cashflow>& compiled_cashflows() const { return cashflows_; }
    // The coupon date of each compiled flow (final_coupon_date() for the
    // redemption): accrual, ex dates and street yields run on these.
    const std::vector<Date>& coupon_dates() const { return coupon_dates_; }
    // The day a flow due on `coupon` is paid: a stated coupon's date as
    // stated (that of the cycle date it stands for), else `coupon`; the next
    // business day of the bond's calendar when that is not one.
    Date payment_date(Date coupon) const;
    // The date the last coupon accrues to and the redemption is due on: the
    // maturity, or the cycle date a stated maturity stands for.
    Date final_coupon_date() const;
    // Whether a buyer settling on `settlement` receives compiled flow
    // `index`, `forgone` being forgone_coupon_date(settlement): decided on
    // the coupon date, as accrual is, whenever the flow is paid.
    bool receives(std::size_t index, Date settlement, const std::optional<Date>& forgone) const;
    // The compiled flows a buyer settling on `settlement` receives.
    std::vector<cashflows::Cashflow> flows_received(Date settlement) const;
    const std::vector<Detachment>& resolved_detachments() const { return detachments_; }

    // The valuation date advanced by the settlement lag on the bond calendar,
    // or the issue date where that falls before it.
    std::expected<Date, BondError> settlement_date(Date valuation_date) const;
    // The coupon a buyer settling on `settlement` does not receive: the
    // current period's, from its ex date on (ex on the ex date itself).
    std::optional<Date> forgone_coupon_date(Date settlement) const;
    bool is_ex_div(Date settlement) const { return forgone_coupon_date(settlement).has_value(); }
    // Accrued interest per 100; negative inside the ex-dividend window.
    double accrued_amount(Date settlement) const;
    // Accrued interest per 100 to `date` as the same bond without an ex
    // period accrues it (0 on a coupon date): what a redemption struck at a
    // clean price pays on top of it, the coming coupon's holder of record
    // being paid either way.
    double accrued_without_ex(Date date) const;
    // The current period index and the fraction of it left to its end.
    std::optional<std::pair<std::size_t, double>> icma_anchor(Date settlement) const;

    // (years, amount per 100) of the flows a buyer settling on `settlement`
    // receives, timed by the calc mode. Shared; cached for the last date.
    YieldFlows future_flows_per_100(Date settlement) const;

    // Dirty price per 100 at `settlement` on `curve`, the coupons the buyer
    // does not receive (paid between the curve date and settlement, or still
    // to be paid in their ex period) financed on `carry` (the curve itself
    // when absent). The bond's own spread is the caller's to overlay.
    // A settlement before the curve's reference date is refused.
    std::expected<double, BondError> dirty_per_100_on(const curves::YieldCurve& curve,
                                                      const curves::YieldCurve* carry, Date settlement) const;
    std::expected<ActiveReal, BondError> dirty_per_100_from_ad(const curves::YieldCurve& curve,
                                                               const curves::YieldCurve* carry,
                                                               Date settlement) const;
    // As dirty_per_100_from_ad on the compiled flows, the bond's spread overlaid.
    std::expected<ActiveReal, BondError> dirty_price_with_carry_ad(const curves::YieldCurve& curve,
                                                                   const curves::YieldCurve* carry,
                                                                   Date settlement) const;
    std::expected<ActiveReal, BondError> forward_clean_price_from(Date forward, const curves::YieldCurve& curve,
                                                                  const curves::YieldCurve* carry) const;
    // The dirty price per 100 at `forward` on the same terms.
    std::expected<ActiveReal, BondError> forward_dirty_price_from(Date forward, const curves::YieldCurve& curve,
                                                                  const curves::YieldCurve* carry) const;
    // Value in currency units of the flows paid after the curve's date, the
    // bond's spread overlaid; refused when it leaves the range of doubles.
    std::expected<ActiveReal, BondError> npv_with(const curves::YieldCurve& curve) const;

    // What the bond needs from a market context and its value there:
    // credit-risky when the context gives a survival curve.
    std::expected<market::RiskFactors, market::PricingError> risk_factors() const;
    std::expected<ActiveReal, market::PricingError> npv_with(const market::PricingInputs& inputs) const;

private:
    FixedRateBond() = default;
    // `value`, the bond's flows discounted from `from` on `market` (the
    // bond's spread overlaid, when one is set), as handed out, or the refusal
    // once it has left the range of doubles: naming the market's discount
    // factor that overflows when the flows are finite, else `term` (and the
    // spread).
    std::expected<ActiveReal, BondError> finite(std::string_view term, ActiveReal value,
                                                const curves::YieldCurve& market, Date from) const;
    // dirty_per_100_from_ad on `curve`, a refusal naming `market`'s factors.
    std::expected<ActiveReal, BondError> dirty_per_100_over(const curves::YieldCurve& curve,
                                                            const curves::YieldCurve* carry, Date settlement,
                                                            const curves::YieldCurve& market) const;
    // Rebuilds the schedule and everything read from it; `cycle`, where given,
    // is the stated schedule's cycle already read from the same dates.
    std::expected<void, BondError> rebuild_schedule(std::optional<time::CouponCycle> cycle = std::nullopt);
    // The cycle the schedule's regular periods fall on: read from a stated
    // schedule's dates, else stepped back from the maturity. Kept in `read`
    // the first time a rebuild's check asks, so it is read once a rebuild.
    const time::CouponCycle& coupon_cycle(std::optional<time::CouponCycle>& read) const;
    // An ex rule reaching back past the previous coupon of the schedule just
    // built (bonds::ex_rule_reach), refused naming the bond and the coupon.
    std::expected<void, BondError> check_ex_rule_reach(std::optional<time::CouponCycle>& read) const;
    // The ACT/ACT.ICMA stubs of an explicit schedule, before it compiles.
    std::expected<void, BondError> measure_stubs(std::optional<time::CouponCycle>& read);
    // The stub that period `period` is measured as, if any.
    const IcmaStub* stub_of(std::size_t period) const;
    std::expected<void, BondError> compile();
    // Drops the compiled flows the holder's settlement does not receive.
    void keep_held_flows();
    std::optional<time::PeriodContext> period_context(std::size_t period) const;
    // The year fraction from `start` to `end` inside period `period` on `basis`.
    double period_fraction(time::DayCountFraction basis, std::size_t period, Date start, Date end) const;
    YieldFlows compute_future_flows(Date settlement) const;

    struct YieldFlowCache {
        std::mutex mutex;
        std::optional<std::pair<Date, YieldFlows>> entry;
    };

    std::string currency_;
    std::optional<std::string> instrument_id_;
    std::optional<std::string> credit_entity_;
    std::optional<std::string> repo_group_;
    std::optional<std::vector<std::pair<Date, Date>>> ex_div_dates_;
    std::optional<std::vector<Date>> schedule_override_;
    calendars::CalendarHandle calendar_;
    // Whether generated coupon dates stay nominal whatever the calendar.
    bool nominal_schedule_ = false;
    double coupon_rate_ = 0.0;
    double face_amount_ = 100.0;
    double spread_ = 0.0;
    std::optional<std::uint16_t> coupon_step_days_;
    time::Frequency payment_frequency_ = time::Frequency::Annual;
    std::optional<bonds::ExDivRule> ex_div_;
    Date issue_;
    Date maturity_;
    std::uint16_t settlement_days_ = 0;
    std::optional<Date> holder_settlement_;
    bool end_of_month_ = false;
    bonds::YieldConvention yield_convention_ = bonds::YieldConvention::Default;
    std::optional<bonds::Seniority> seniority_;
    time::DayCountFraction day_count_ = time::DayCountFraction::Act360;
    std::optional<time::DayCountFraction> accrued_day_count_;
    bonds::BondCalcMode calc_mode_;

    std::vector<Date> schedule_;
    // The first period under ACT/ACT.ICMA (the coupon or the accrued basis),
    // and an explicit schedule's last; the others are measured against
    // themselves, as a generated schedule's last period always is.
    std::optional<IcmaStub> first_stub_;
    std::optional<IcmaStub> last_stub_;
    std::vector<double> coupon_fractions_;
    std::vector<cashflows::Cashflow> cashflows_;
    std::vector<Date> coupon_dates_;
    std::vector<Detachment> detachments_;
    std::unique_ptr<YieldFlowCache> yield_flows_ = std::make_unique<YieldFlowCache>();
};

// Whether a buyer settling on `settlement` receives a flow due on `coupon`,
// `forgone` being the coupon its settlement is ex for: one due after it, the
// forgone coupon aside (never the redemption, which no ex period detaches).
bool receives_flow(Date coupon, bool redemption, Date settlement, const std::optional<Date>& forgone);

// The refusal of a measure that finds nothing to receive on `settlement`:
// past the bond's redemption, or on the day it is due though paid later.
BondError nothing_received(const FixedRateBond& bond, std::string_view measure, Date settlement);

// Periods per year of a frequency as the yield formulas count them.
double periods_per_year(time::Frequency frequency);

}  // namespace zadezozad::instruments
