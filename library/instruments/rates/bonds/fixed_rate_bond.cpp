#include "instruments/rates/bonds/fixed_rate_bond.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cashflows/leg_valuation.hpp"
#include "core/debug_f64.hpp"
#include "core/number_text.hpp"
#include "core/tape_suspension.hpp"
#include "curves/spread_overlay.hpp"
#include "instruments/rates/bonds/bond_schedule.hpp"
#include "instruments/rates/bonds/discounting_overflow.hpp"
#include "instruments/rates/bonds/risky_value.hpp"
#include "statics/bonds/explicit_ex_dates.hpp"
#include "statics/bonds/static_calc_method.hpp"
#include "statics/bonds/static_checks.hpp"
#include "statics/calendars/jurisdictions.hpp"
#include "statics/calendars/null_calendar.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/regular_period.hpp"

namespace zadezozad::instruments {

namespace {

using bonds::BondCalcMode;
using bonds::ExDivDayType;
using time::DayCountFraction;

const calendars::CalendarHandle& null_calendar() {
    static const calendars::CalendarHandle calendar = std::make_shared<calendars::NullCalendar>();
    return calendar;
}

// Number of schedule dates on or before `date`.
std::size_t dates_on_or_before(const std::vector<Date>& schedule, Date date) {
    return static_cast<std::size_t>(std::upper_bound(schedule.begin(), schedule.end(), date) - schedule.begin());
}

std::expected<Date, calendars::CalendarError> paid_on(const calendars::Calendar& calendar, Date coupon) {
    return calendar.adjust(coupon, time::BusinessDayConvention::Following);
}

std::string refusal(std::string_view bond, std::string_view declaration) {
    return bonds::CalcMethodError::unsupported_declaration(std::string(bond), std::string(declaration)).display();
}

}  // namespace

double periods_per_year(time::Frequency frequency) { return frequency.periods_per_year(); }

FixedRateBond::FixedRateBond(const FixedRateBond& other)
    : currency_(other.currency_),
      instrument_id_(other.instrument_id_),
      credit_entity_(other.credit_entity_),
      repo_group_(other.repo_group_),
      ex_div_dates_(other.ex_div_dates_),
      schedule_override_(other.schedule_override_),
      calendar_(other.calendar_),
      nominal_schedule_(other.nominal_schedule_),
      coupon_rate_(other.coupon_rate_),
      face_amount_(other.face_amount_),
      spread_(other.spread_),
      coupon_step_days_(other.coupon_step_days_),
      payment_frequency_(other.payment_frequency_),
      ex_div_(other.ex_div_),
      issue_(other.issue_),
      maturity_(other.maturity_),
      settlement_days_(other.settlement_days_),
      holder_settlement_(other.holder_settlement_),
      end_of_month_(other.end_of_month_),
      yield_convention_(other.yield_convention_),
      seniority_(other.seniority_),
      day_count_(other.day_count_),
      accrued_day_count_(other.accrued_day_count_),
      calc_mode_(other.calc_mode_),
      schedule_(other.schedule_),
      first_stub_(other.first_stub_),
      last_stub_(other.last_stub_),
      coupon_fractions_(other.coupon_fractions_),
      cashflows_(other.cashflows_),
      coupon_dates_(other.coupon_dates_),
      detachments_(other.detachments_) {}

FixedRateBond& FixedRateBond::operator=(const FixedRateBond& other) {
    if (this != &other) *this = FixedRateBond(other);
    return *this;
}

std::expected<FixedRateBond, BondError> FixedRateBond::create(std::string currency, Date issue, Date maturity,
                                                              double coupon_rate, time::Frequency payment_frequency,
                                                              DayCountFraction day_count, double face_amount) {
    FixedRateBond bond;
    bond.currency_ = std::move(currency);
    bond.issue_ = issue;
    bond.maturity_ = maturity;
    bond.coupon_rate_ = coupon_rate;
    bond.payment_frequency_ = payment_frequency;
    bond.day_count_ = day_count;
    bond.face_amount_ = face_amount;
    bond.calendar_ = null_calendar();
    const std::string name = bond.name();
    if (!std::isfinite(coupon_rate)) {
        return std::unexpected(BondError::invalid(name, "coupon rate " + core::plain_decimal(coupon_rate) +
                                                            " is not finite"));
    }
    if (auto face = check_face_amount(name, face_amount, false); !face) return std::unexpected(face.error());
    if (!(issue < maturity)) {
        return std::unexpected(BondError::invalid(
            name, "maturity " + maturity.to_string() + " is not after the issue date " + issue.to_string()));
    }
    if (auto built = bond.rebuild_schedule(); !built) return std::unexpected(built.error());
    return bond;
}

std::expected<FixedRateBond, BondError> FixedRateBond::try_from_static(const bonds::BondStatic& s) {
    const std::string id = s.instrument_id;
    if (s.pays_in_kind) {
        return std::unexpected(BondError::calc_method(refusal(
            id, "payment-in-kind on the fixed-coupon door — materialise via the product builder or "
                "PaymentInKindBond::try_from_static")));
    }
    auto method = bonds::calc_method_of(s);
    if (!method) return std::unexpected(BondError::calc_method(method.error().display()));

    auto created = create(s.currency, s.issue, s.maturity, s.coupon_rate, s.payment_frequency, s.day_count,
                          s.face_amount);
    if (!created) return created;
    FixedRateBond bond = std::move(*created);
    bond.instrument_id_ = s.instrument_id;
    bond.credit_entity_ = s.credit_entity;
    bond.seniority_ = s.seniority;
    bond.yield_convention_ = s.yield_convention;
    bond.ex_div_ = s.ex_div;
    bond.repo_group_ = s.repo_group;
    bond.ex_div_dates_ = s.ex_div_dates;
    bond.settlement_days_ = s.settlement_days;
    bond.coupon_step_days_ = s.coupon_step_days;
    bond.end_of_month_ = s.end_of_month;
    if (s.calc_mode) bond.calc_mode_ = *s.calc_mode;
    if (*method) {
        const bonds::VendorCalcMethod& entry = **method;
        if (entry.day_count) bond.day_count_ = *entry.day_count;
        bond.accrued_day_count_ = entry.accrued_day_count;
        if (!bond.ex_div_) bond.ex_div_ = entry.ex_div;
        if (bond.yield_convention_ == bonds::YieldConvention::Default) bond.yield_convention_ = entry.yield_convention;
    }
    // Business days (settlement lag, ex-dividend rule, BUS/252) count on the
    // currency's settlement centre; coupon dates stay nominal.
    const bool business_ex = bond.ex_div_ && bond.ex_div_->day_type == ExDivDayType::Business;
    const auto currency = time::Currency::from_str(s.currency);
    if (!currency) {
        if (business_ex) {
            return std::unexpected(
                BondError::calc_method(refusal(id, "a business-day ex-dividend rule in an unrecognised currency")));
        }
    } else if (const auto centre = currency->settlement_center()) {
        bond.calendar_ = calendars::jurisdictions::calendar_for(*centre);
    } else if (business_ex) {
        return std::unexpected(BondError::calc_method(refusal(
            id, "a business-day ex-dividend rule in a currency with no settlement centre — set an explicit calendar")));
    }
    bond.nominal_schedule_ = true;
    if (s.schedule_override) return bond.with_schedule(*s.schedule_override);
    if (auto built = bond.rebuild_schedule(); !built) return std::unexpected(built.error());
    return bond;
}

std::string FixedRateBond::name() const {
    if (instrument_id_ && !instrument_id_->empty()) return "bond " + *instrument_id_;
    return fmt::format("bond {} {}% {}", currency_, core::plain_decimal(coupon_rate_ * 100.0), maturity_.to_string());
}

std::expected<FixedRateBond, BondError> FixedRateBond::with_spread(double spread) const {
    if (!std::isfinite(spread)) {
        return std::unexpected(BondError::invalid(name(), "spread " + core::plain_decimal(spread) + " is not finite"));
    }
    FixedRateBond copy(*this);
    copy.spread_ = spread;
    return copy;
}

std::expected<FixedRateBond, BondError> FixedRateBond::with_face_amount(double face) const {
    if (auto checked = check_face_amount(name(), face, true); !checked) return std::unexpected(checked.error());
    FixedRateBond copy(*this);
    copy.face_amount_ = face;
    if (auto compiled = copy.compile(); !compiled) return std::unexpected(compiled.error());
    copy.keep_held_flows();
    return copy;
}

FixedRateBond FixedRateBond::held_from(Date settlement) const {
    FixedRateBond copy(*this);
    copy.holder_settlement_ = settlement;
    copy.keep_held_flows();
    return copy;
}

void FixedRateBond::keep_held_flows() {
    if (!holder_settlement_) return;
    const Date settlement = *holder_settlement_;
    const std::optional<Date> forgone = forgone_coupon_date(settlement);
    std::vector<cashflows::Cashflow> flows;
    std::vector<Date> dates;
    for (std::size_t i = 0; i < cashflows_.size(); ++i) {
        if (!receives(i, settlement, forgone)) continue;
        flows.push_back(cashflows_[i]);
        dates.push_back(coupon_dates_[i]);
    }
    cashflows_ = std::move(flows);
    coupon_dates_ = std::move(dates);
    std::lock_guard lock(yield_flows_->mutex);
    yield_flows_->entry.reset();
}

FixedRateBond FixedRateBond::with_settlement_days(std::uint16_t days) const {
    FixedRateBond copy(*this);
    copy.settlement_days_ = days;
    return copy;
}

std::expected<FixedRateBond, BondError> FixedRateBond::with_calendar(calendars::CalendarHandle calendar) const {
    FixedRateBond copy(*this);
    copy.calendar_ = std::move(calendar);
    if (auto built = copy.rebuild_schedule(); !built) return std::unexpected(built.error());
    return copy;
}

std::expected<FixedRateBond, BondError> FixedRateBond::with_end_of_month(bool end_of_month) const {
    FixedRateBond copy(*this);
    copy.end_of_month_ = end_of_month;
    if (auto built = copy.rebuild_schedule(); !built) return std::unexpected(built.error());
    return copy;
}

std::expected<FixedRateBond, BondError> FixedRateBond::with_schedule(std::vector<Date> dates) const {
    if (dates.size() < 2) {
        return std::unexpected(BondError::invalid(
            name(), fmt::format("an explicit schedule needs at least two dates, got {}", dates.size())));
    }
    for (std::size_t i = 1; i < dates.size(); ++i) {
        if (!(dates[i - 1] < dates[i])) {
            return std::unexpected(BondError::invalid(
                name(), fmt::format("explicit schedule dates must be strictly ascending: {} is followed by {}",
                                    dates[i - 1].to_string(), dates[i].to_string())));
        }
    }
    // The bond redeems at maturity: a schedule stopping short of it would pay
    // no coupon from its last date on.
    if (dates.back() != maturity_) {
        return std::unexpected(BondError::invalid(
            name(), fmt::format("the explicit schedule ends on {}, not on its maturity {}", dates.back().to_string(),
                                maturity_.to_string())));
    }
    // Nothing accrues before the bond is issued, as a static's schedule may
    // not start before it either.
    if (dates.front() < issue_) {
        return std::unexpected(BondError::invalid(
            name(), fmt::format("explicit schedule date {} is before its issue date {}", dates.front().to_string(),
                                issue_.to_string())));
    }
    // The check and the schedule read the dates' cycle once.
    std::optional<time::CouponCycle> cycle;
    if (bonds::counts_icma(day_count_, accrued_day_count_)) {
        if (auto period =
                bonds::irregular_icma_period(dates, payment_frequency_, end_of_month_, *calendar_, cycle)) {
            return std::unexpected(BondError::invalid(name(), "the explicit schedule " + *period));
        }
    }
    FixedRateBond copy(*this);
    copy.schedule_override_ = std::move(dates);
    if (auto built = copy.rebuild_schedule(std::move(cycle)); !built) return std::unexpected(built.error());
    return copy;
}

FixedRateBond FixedRateBond::with_calc_mode(BondCalcMode mode) const {
    FixedRateBond copy(*this);
    copy.calc_mode_ = mode;
    return copy;
}

std::expected<void, BondError> FixedRateBond::rebuild_schedule(std::optional<time::CouponCycle> cycle) {
    // Read once, by the first reader that needs it (or by the caller, from
    // the same dates): a stated schedule's cycle is read from every coupon
    // date, and a bond nothing here concerns never reads it.
    if (schedule_override_) {
        // A stated date rolled off a holiday accrues to the cycle date it
        // stands for, as the same bond's generated schedule does; it is
        // still paid on the date as stated.
        schedule_ = coupon_cycle(cycle).accrual_dates(*schedule_override_, *calendar_);
    } else if (coupon_step_days_) {
        auto chain = build_day_step_schedule(issue_, maturity_, *coupon_step_days_);
        if (!chain) return std::unexpected(BondError::invalid(name(), chain.error().display()));
        schedule_ = std::move(*chain);
    } else {
        const calendars::Calendar& calendar = nominal_schedule_ ? *null_calendar() : *calendar_;
        auto dates = build_schedule(issue_, maturity_, payment_frequency_, calendar, end_of_month_);
        if (!dates) return std::unexpected(BondError::invalid(name(), dates.error().text));
        schedule_ = std::move(*dates);
    }
    if (auto reach = check_ex_rule_reach(cycle); !reach) return reach;
    {
        std::lock_guard lock(yield_flows_->mutex);
        yield_flows_->entry.reset();
    }
    if (auto measured = measure_stubs(cycle); !measured) return measured;
    if (auto compiled = compile(); !compiled) return compiled;
    // Ex dates are resolved with the schedule, so one out of the calendar's
    // range, or an explicit one that names no coupon, is reported here
    // rather than when a price is asked.
    std::vector<std::optional<Date>> explicit_ex;
    if (ex_div_dates_) {
        // Keyed by the dates as stated, as the static checks them.
        auto resolved = bonds::explicit_ex_dates(*ex_div_dates_, schedule_override_.value_or(schedule_), *calendar_);
        if (!resolved) return std::unexpected(BondError::invalid_text(resolved.error().display(name())));
        explicit_ex = std::move(*resolved);
    }
    detachments_.clear();
    for (std::size_t i = 1; i < schedule_.size(); ++i) {
        const Date coupon = schedule_[i];
        Detachment detachment{coupon, std::nullopt};
        const bool explicit_date = i - 1 < explicit_ex.size() && explicit_ex[i - 1].has_value();
        if (explicit_date) detachment.ex_date = explicit_ex[i - 1];
        if (!explicit_date && ex_div_) {
            auto ex = bonds::ex_dividend_date(coupon, *ex_div_, *calendar_);
            if (!ex) return std::unexpected(BondError::invalid(name(), ex.error()));
            detachment.ex_date = *ex;
        }
        detachments_.push_back(detachment);
    }
    keep_held_flows();
    return {};
}

const time::CouponCycle& FixedRateBond::coupon_cycle(std::optional<time::CouponCycle>& read) const {
    if (!read) {
        const time::Period tenor = payment_frequency_.tenor();
        read = schedule_override_ ? time::CouponCycle::stated(*schedule_override_, tenor, end_of_month_, *calendar_)
                                  : time::CouponCycle::generated(maturity_, tenor, end_of_month_);
    }
    return *read;
}

// Every door that builds the dates passes here (a stated schedule, the
// end-of-month flag, the calendar a business-day rule counts on) and so
// does every rule, the static's or its vendor calc type's: the rule must
// still detach each coupon after the one before it, as the static checks it.
std::expected<void, BondError> FixedRateBond::check_ex_rule_reach(std::optional<time::CouponCycle>& read) const {
    if (!ex_div_) return {};
    const bool step_chain = coupon_step_days_ && !schedule_override_;
    const auto step = step_chain ? coupon_step_days_ : std::nullopt;
    const auto cycle = step_chain ? std::nullopt : std::optional(coupon_cycle(read));
    if (auto reach = bonds::ex_rule_reach(name(), *ex_div_, schedule_, payment_frequency_, step, cycle,
                                          schedule_override_.has_value(), *calendar_)) {
        return std::unexpected(BondError::invalid_text(std::move(*reach)));
    }
    return {};
}

std::expected<void, BondError> FixedRateBond::measure_stubs(std::optional<time::CouponCycle>& read) {
    first_stub_.reset();
    last_stub_.reset();
    const bool icma = bonds::counts_icma(day_count_, accrued_day_count_);
    const time::Period tenor = payment_frequency_.tenor();
    // A day-step chain's periods are all the step, unless a stated schedule
    // supersedes it; a bond paying once has no regular period to measure
    // against. A generated schedule runs back from maturity, so only its
    // first period may be broken; a stated one may break either end.
    const bool step_chain = coupon_step_days_ && !schedule_override_;
    if (!icma || step_chain || schedule_.size() < 2 || payment_frequency_.tag() == time::Frequency::Once ||
        tenor.multiplier() < 1) {
        return {};
    }
    // A generated schedule's first date is the issue, rolled when its dates
    // are: its first period is regular when the issue itself is on the cycle.
    const calendars::Calendar& calendar = *calendar_;
    const time::CouponCycle& cycle = coupon_cycle(read);
    // A stated schedule's periods are read by the dates they stand beside:
    // a coupon paid off every roll within a week of its cycle date bounds
    // periods that pay what the cycle's own pay there, regular where the
    // cycle's are and a stub measured to or from that cycle date, accrued
    // to the date as stated.
    const std::vector<Date> periods =
        schedule_override_ ? cycle.period_dates(schedule_) : std::vector<Date>(schedule_.begin(), schedule_.end());
    const Date start = schedule_override_ ? periods[0] : issue_;
    const bool first_regular = cycle.regular_first(start, periods[1], calendar);
    auto first = IcmaStub::first_period(schedule_[0], first_regular ? schedule_[1] : periods[1], tenor,
                                        end_of_month_, first_regular);
    if (!first) return std::unexpected(BondError::invalid(name(), first.error()));
    first_stub_ = periods[1] == schedule_[1] || first_regular
                      ? std::move(*first)
                      : first->paid_on(schedule_[1], schedule_[0], periods[1], true);
    // A single period is a first period: measured back from its end, as a
    // generated schedule breaks its first period.
    if (schedule_override_ && schedule_.size() > 2) {
        const std::size_t n = schedule_.size() - 1;
        const bool last_regular = cycle.regular_later(periods[n - 1], periods[n], calendar);
        auto last = IcmaStub::last_period(last_regular ? schedule_[n - 1] : periods[n - 1], schedule_[n], tenor,
                                          end_of_month_, last_regular);
        if (!last) return std::unexpected(BondError::invalid(name(), last.error()));
        last_stub_ = periods[n - 1] == schedule_[n - 1] || last_regular
                         ? std::move(*last)
                         : last->paid_on(schedule_[n - 1], periods[n - 1], schedule_[n], false);
    }
    return {};
}

const IcmaStub* FixedRateBond::stub_of(std::size_t period) const {
    if (period == 0 && first_stub_) return &*first_stub_;
    if (last_stub_ && period + 2 == schedule_.size()) return &*last_stub_;
    return nullptr;
}

std::optional<time::PeriodContext> FixedRateBond::period_context(std::size_t period) const {
    time::PeriodContext context;
    context.frequency = payment_frequency_;
    context.period_end = schedule_[period + 1];
    context.schedule_end = final_coupon_date();
    context.end_of_month = end_of_month_;
    const std::int64_t length = schedule_[period + 1] - schedule_[period];
    // A stated schedule is the only schedule: its periods, not the step it
    // supersedes, are what ACT/ACT.ICMA measures.
    if (coupon_step_days_ && !schedule_override_) {
        context.reference = time::PeriodContext::ReferenceDays{*coupon_step_days_};
    } else if (period != 0 && length <= std::numeric_limits<std::uint16_t>::max()) {
        context.reference = time::PeriodContext::ReferenceDays{static_cast<std::uint16_t>(length)};
    }
    return context;
}

double FixedRateBond::period_fraction(DayCountFraction basis, std::size_t period, Date start, Date end) const {
    if (basis == DayCountFraction::Bus252) {
        return static_cast<double>(calendar_->business_days_between(start, end)) / 252.0;
    }
    if (basis == DayCountFraction::ActActIcma) {
        if (const IcmaStub* stub = stub_of(period)) {
            return stub->year_fraction(start, end, payment_frequency_.periods_per_year());
        }
    }
    auto fraction = basis.year_fraction_with_context(start, end, period_context(period));
    // A context is always given, so only a reference period before the first
    // representable date can fail; it then measures without one.
    return fraction ? *fraction : basis.year_fraction(start, end);
}

std::expected<void, BondError> FixedRateBond::compile() {
    const std::size_t periods = schedule_.size() < 2 ? 0 : schedule_.size() - 1;
    coupon_fractions_.assign(periods, 0.0);
    cashflows_.clear();
    coupon_dates_.clear();
    cashflows_.reserve(periods + 1);
    coupon_dates_.reserve(periods + 1);
    // Coupons accrue to their coupon dates but are paid on business days:
    // the date as stated, rolled when it is not one.
    const auto add = [&](std::size_t boundary, double amount) -> std::expected<void, BondError> {
        const Date coupon = schedule_[boundary];
        auto paid = paid_on(*calendar_, schedule_override_ ? (*schedule_override_)[boundary] : coupon);
        if (!paid) return std::unexpected(BondError::invalid(name(), paid.error().display()));
        cashflows_.push_back({*paid, ActiveReal(amount)});
        coupon_dates_.push_back(coupon);
        return {};
    };
    for (std::size_t i = 0; i < periods; ++i) {
        coupon_fractions_[i] = period_fraction(day_count_, i, schedule_[i], schedule_[i + 1]);
        if (coupon_rate_ != 0.0) {
            if (auto added = add(i + 1, face_amount_ * coupon_rate_ * coupon_fractions_[i]); !added) {
                return added;
            }
        }
    }
    if (schedule_override_ && periods > 0) return add(periods, face_amount_);
    auto paid = paid_on(*calendar_, maturity_);
    if (!paid) return std::unexpected(BondError::invalid(name(), paid.error().display()));
    cashflows_.push_back({*paid, ActiveReal(face_amount_)});
    coupon_dates_.push_back(maturity_);
    return {};
}

Date FixedRateBond::final_coupon_date() const {
    return schedule_override_ && !schedule_.empty() ? schedule_.back() : maturity_;
}

Date FixedRateBond::payment_date(Date coupon) const {
    // A stated coupon is paid on its date as stated, though it accrues to
    // the cycle date it stands for.
    if (schedule_override_ && schedule_override_->size() == schedule_.size()) {
        const auto it = std::lower_bound(schedule_.begin() + 1, schedule_.end(), coupon);
        if (it != schedule_.end() && *it == coupon) {
            coupon = (*schedule_override_)[static_cast<std::size_t>(it - schedule_.begin())];
        }
    }
    // Every schedule date and the maturity rolled when the bond compiled; a
    // date past the calendar's range stays as it is.
    return paid_on(*calendar_, coupon).value_or(coupon);
}

bool receives_flow(Date coupon, bool redemption, Date settlement, const std::optional<Date>& forgone) {
    if (!(coupon > settlement)) return false;
    return redemption || !(forgone && coupon == *forgone);
}

bool FixedRateBond::receives(std::size_t index, Date settlement, const std::optional<Date>& forgone) const {
    return receives_flow(coupon_dates_[index], index + 1 == coupon_dates_.size(), settlement, forgone);
}

std::vector<cashflows::Cashflow> FixedRateBond::flows_received(Date settlement) const {
    const std::optional<Date> forgone = forgone_coupon_date(settlement);
    std::vector<cashflows::Cashflow> flows;
    for (std::size_t i = 0; i < cashflows_.size(); ++i) {
        if (receives(i, settlement, forgone)) flows.push_back(cashflows_[i]);
    }
    return flows;
}

std::expected<Date, BondError> FixedRateBond::settlement_date(Date valuation_date) const {
    Date date = valuation_date;
    for (std::uint16_t i = 0; i < settlement_days_; ++i) {
        auto next = Date::from_serial(static_cast<std::int64_t>(date.serial()) + 1);
        if (!next) return std::unexpected(BondError::invalid(name(), "settlement date beyond the date range"));
        auto rolled = calendar_->adjust(*next, time::BusinessDayConvention::Following);
        if (!rolled) return std::unexpected(BondError::invalid(name(), rolled.error().display()));
        date = *rolled;
    }
    // A bond cannot settle before it exists: a trade in its auction week
    // settles on the issue date.
    return std::max(date, issue_);
}

std::optional<Date> FixedRateBond::forgone_coupon_date(Date settlement) const {
    if (coupon_rate_ == 0.0 || schedule_.empty()) return std::nullopt;
    const std::size_t k = dates_on_or_before(schedule_, settlement);
    if (k == 0 || k >= schedule_.size()) return std::nullopt;
    const Detachment& detachment = detachments_[k - 1];
    if (detachment.ex_date && bonds::settles_ex_dividend(settlement, *detachment.ex_date, detachment.coupon)) {
        return detachment.coupon;
    }
    return std::nullopt;
}

double FixedRateBond::accrued_amount(Date settlement) const {
    const double accrued = accrued_without_ex(settlement);
    if (!forgone_coupon_date(settlement)) return accrued;
    // Ex: the whole coming coupon is the seller's, accrued or not.
    const std::size_t period = dates_on_or_before(schedule_, settlement) - 1;
    const DayCountFraction basis = accrued_day_count_.value_or(day_count_);
    return accrued - period_fraction(basis, period, schedule_[period], schedule_[period + 1]) * coupon_rate_ * 100.0;
}

double FixedRateBond::accrued_without_ex(Date date) const {
    if (coupon_rate_ == 0.0) return 0.0;
    const std::size_t k = dates_on_or_before(schedule_, date);
    if (k == 0 || k >= schedule_.size()) return 0.0;
    const DayCountFraction basis = accrued_day_count_.value_or(day_count_);
    return period_fraction(basis, k - 1, schedule_[k - 1], date) * coupon_rate_ * 100.0;
}

std::optional<std::pair<std::size_t, double>> FixedRateBond::icma_anchor(Date settlement) const {
    if (schedule_.size() < 2) return std::nullopt;
    const std::size_t k = dates_on_or_before(schedule_, settlement);
    if (k >= schedule_.size()) return std::nullopt;
    const std::size_t period = k == 0 ? 0 : k - 1;
    return std::pair{period, period_fraction(day_count_, period, settlement, schedule_[period + 1])};
}

YieldFlows FixedRateBond::future_flows_per_100(Date settlement) const {
    {
        std::lock_guard lock(yield_flows_->mutex);
        if (yield_flows_->entry && yield_flows_->entry->first == settlement) return yield_flows_->entry->second;
    }
    YieldFlows flows = compute_future_flows(settlement);
    std::lock_guard lock(yield_flows_->mutex);
    yield_flows_->entry.emplace(settlement, flows);
    return flows;
}

YieldFlows FixedRateBond::compute_future_flows(Date settlement) const {
    const std::optional<Date> forgone = forgone_coupon_date(settlement);
    const double per_100 = 100.0 / face_amount_;
    // Street yields time each flow from its coupon date, not its payment date.
    std::vector<std::pair<Date, double>> future;
    for (std::size_t i = 0; i < cashflows_.size(); ++i) {
        if (!receives(i, settlement, forgone)) continue;
        future.emplace_back(coupon_dates_[i], cashflows_[i].amount.value() * per_100);
    }
    auto result = std::make_shared<std::vector<YieldFlow>>();
    result->reserve(future.size());
    const double m = periods_per_year(payment_frequency_);
    const auto anchor = icma_anchor(settlement);
    // The ICMA time of a flow on schedule date j beyond the current period.
    auto icma_time = [&](Date date) -> std::optional<double> {
        if (day_count_ != DayCountFraction::ActActIcma || !anchor) return std::nullopt;
        const auto it = std::lower_bound(schedule_.begin(), schedule_.end(), date);
        if (it == schedule_.end() || *it != date) return std::nullopt;
        const auto j = static_cast<std::size_t>(it - schedule_.begin());
        if (j <= anchor->first) return std::nullopt;
        double t = anchor->second + static_cast<double>(j - anchor->first - 1) / m;
        // An irregular last period of an explicit schedule lasts its own
        // fraction, not one regular period.
        if (last_stub_ && !last_stub_->regular() && j + 1 == schedule_.size() && j - 1 > anchor->first) {
            t += coupon_fractions_[j - 1] - 1.0 / m;
        }
        return t;
    };
    auto regular_time = [&](Date date) {
        if (auto t = icma_time(date)) return *t;
        if (day_count_ == DayCountFraction::Bus252) {
            return static_cast<double>(calendar_->business_days_between(settlement, date)) / 252.0;
        }
        return day_count_.year_fraction(settlement, date);
    };
    if (calc_mode_.is_default()) {
        for (const auto& [date, amount] : future) result->push_back({regular_time(date), amount});
        return result;
    }
    if (future.empty()) return result;
    const double v = 1.0 / m;
    const Date first = future.front().first;
    const double z = static_cast<double>(first - settlement);
    double w = 0.0;
    if (const auto* per_year = std::get_if<bonds::DayCountPerYear>(&calc_mode_.first_exponent)) {
        w = z / per_year->basis;
    } else if (std::holds_alternative<bonds::LinearInPeriod>(calc_mode_.first_exponent)) {
        const auto it = std::lower_bound(schedule_.begin(), schedule_.end(), first);
        if (it != schedule_.end() && it != schedule_.begin() && *it - *(it - 1) > 0) {
            w = v * z / static_cast<double>(*it - *(it - 1));
        } else {
            w = regular_time(first);
        }
    } else {
        w = regular_time(first);
    }
    double last_length = v;
    if (schedule_.size() >= 2) {
        if (const auto* per_year = std::get_if<bonds::DayCountPerYear>(&calc_mode_.final_exponent)) {
            last_length = static_cast<double>(schedule_.back() - schedule_[schedule_.size() - 2]) / per_year->basis;
        }
    }
    const Date last = future.back().first;
    std::size_t q = 0;
    for (std::size_t i = 0; i < future.size(); ++i) {
        if (i > 0 && future[i].first != future[i - 1].first) ++q;
        const auto& [date, amount] = future[i];
        if (date != last) {
            const bonds::CashflowShape shape = q == 0 ? calc_mode_.first_cashflow : calc_mode_.mid_cashflow;
            const double paid =
                shape == bonds::CashflowShape::FullCoupon ? coupon_rate_ / m * 100.0 : amount;
            result->push_back({w + v * static_cast<double>(q), paid});
        } else {
            const double t = q == 0 ? w : w + v * static_cast<double>(q - 1) + last_length;
            result->push_back({t, amount});
        }
    }
    return result;
}

std::expected<ActiveReal, BondError> FixedRateBond::dirty_per_100_from_ad(const curves::YieldCurve& curve,
                                                                        const curves::YieldCurve* carry,
                                                                        Date settlement) const {
    return dirty_per_100_over(curve, carry, settlement, curve);
}

std::expected<ActiveReal, BondError> FixedRateBond::dirty_per_100_over(const curves::YieldCurve& curve,
                                                                     const curves::YieldCurve* carry, Date settlement,
                                                                     const curves::YieldCurve& market) const {
    const curves::YieldCurve& financing = carry != nullptr ? *carry : curve;
    if (settlement < curve.reference_date()) {
        return std::unexpected(BondError::settles_before_curve(name(), settlement, curve.reference_date()));
    }
    if (settlement < financing.reference_date()) {
        return std::unexpected(BondError::settles_before_curve(name(), settlement, financing.reference_date()));
    }
    // A coupon paid between the curve's date and settlement is financed on
    // the carry curve from its payment date, so a carry curve that starts
    // later (or a composite read before a component starts) cannot price it.
    // Each curve's earliest readable date is looked up once, not per flow.
    const Date curve_from = curve.earliest_readable_date();
    const Date financing_from = financing.earliest_readable_date();
    const auto readable = [&](const curves::YieldCurve& read, Date from, Date date) -> std::expected<void, BondError> {
        if (!(date < from)) return {};
        if (auto checked = read.check_readable(date); !checked) {
            const std::string_view role = &read == carry ? "carry" : "discount";
            return std::unexpected(BondError::curve_unreadable(name(), role, date, checked.error().display()));
        }
        return {};
    };
    if (auto checked = readable(financing, financing_from, settlement); !checked) {
        return std::unexpected(checked.error());
    }
    const std::optional<Date> forgone = forgone_coupon_date(settlement);
    const Date reference = curve.reference_date();
    ActiveReal sum = 0.0;
    // A coupon the buyer does not receive stays with the seller, who is owed
    // it whether it is still to be paid (settling in its ex period) or paid
    // already: either way it comes out at the carry rate, so a price carried
    // from one settlement to a later one with the same entitlement is that
    // later settlement's price.
    for (std::size_t i = 0; i < cashflows_.size(); ++i) {
        const cashflows::Cashflow& flow = cashflows_[i];
        if (!(flow.date > reference)) continue;
        if (auto checked = readable(curve, curve_from, flow.date); !checked) return std::unexpected(checked.error());
        if (receives(i, settlement, forgone)) {
            sum += flow.amount * curve.discount(flow.date);
        } else {
            if (auto checked = readable(financing, financing_from, flow.date); !checked) {
                return std::unexpected(checked.error());
            }
            sum += flow.amount * (curve.discount(flow.date) - financing.discount(flow.date));
        }
    }
    return finite("dirty price", sum / financing.discount(settlement) / face_amount_ * 100.0, market, reference);
}

std::expected<ActiveReal, BondError> FixedRateBond::finite(std::string_view term, ActiveReal value,
                                                          const curves::YieldCurve& market, Date from) const {
    if (std::isfinite(value.value())) return value;
    const std::string named =
        spread_ == 0.0 ? std::string(term) : fmt::format("{} at spread {}", term, core::debug_f64(spread_));
    if (auto checked = check_discounted_value(name(), named, value.value(), cashflows_, market, from); !checked) {
        return std::unexpected(checked.error());
    }
    return value;
}

std::expected<double, BondError> FixedRateBond::dirty_per_100_on(const curves::YieldCurve& curve,
                                                                 const curves::YieldCurve* carry,
                                                                 Date settlement) const {
    TapeSuspension plain;
    auto price = dirty_per_100_from_ad(curve, carry, settlement);
    if (!price) return std::unexpected(std::move(price.error()));
    return price->value();
}

std::expected<ActiveReal, BondError> FixedRateBond::dirty_price_with_carry_ad(const curves::YieldCurve& curve, const curves::YieldCurve* carry,
                                                    Date settlement) const {
    if (spread_ == 0.0) return dirty_per_100_from_ad(curve, carry, settlement);
    const curves::SpreadOverlay overlaid(curve, spread_);
    return dirty_per_100_over(overlaid, carry, settlement, curve);
}

std::expected<ActiveReal, BondError> FixedRateBond::forward_dirty_price_from(Date forward,
                                                                             const curves::YieldCurve& curve,
                                                                             const curves::YieldCurve* carry) const {
    return dirty_price_with_carry_ad(curve, carry, forward);
}

std::expected<ActiveReal, BondError> FixedRateBond::forward_clean_price_from(Date forward,
                                                                             const curves::YieldCurve& curve,
                                                                             const curves::YieldCurve* carry) const {
    auto dirty = forward_dirty_price_from(forward, curve, carry);
    if (!dirty) return dirty;
    return *dirty - accrued_amount(forward);
}

std::expected<ActiveReal, BondError> FixedRateBond::npv_with(const curves::YieldCurve& curve) const {
    const Date as_of = curve.reference_date();
    if (spread_ == 0.0) {
        return finite("npv", cashflows::primitives::discounted_sum_as_of(cashflows_, curve, as_of), curve, as_of);
    }
    const curves::SpreadOverlay overlaid(curve, spread_);
    return finite("npv", cashflows::primitives::discounted_sum_as_of(cashflows_, overlaid, as_of), curve, as_of);
}

std::expected<market::RiskFactors, market::PricingError> FixedRateBond::risk_factors() const {
    market::RiskFactors factors{recipes::CollateralSpec::cash(currency_), std::nullopt, std::nullopt, std::nullopt};
    if (credit_entity_) {
        // A risky bond's recovery leg needs a market recovery: none is assumed.
        factors.credit_entity = *credit_entity_;
        factors.recovery_required = true;
    }
    if (instrument_id_ && !instrument_id_->empty()) factors.security_id = *instrument_id_;
    return factors;
}

std::expected<ActiveReal, market::PricingError> FixedRateBond::npv_with(const market::PricingInputs& inputs) const {
    const auto priced = [&](std::expected<ActiveReal, BondError> value)
        -> std::expected<ActiveReal, market::PricingError> {
        if (!value) return std::unexpected(market::PricingError::instrument_undefined(value.error().display()));
        return *value;
    };
    if (!inputs.credit) return priced(npv_with(inputs.discount));
    const curves::SpreadOverlay overlaid(inputs.discount, spread_);
    // Default is covered to the date the last coupon accrues to, as on the
    // bond's generated twin.
    auto risky = risky_value_from(cashflows_, final_coupon_date(), overlaid, *inputs.credit, inputs.discount.reference_date(),
                                  face_amount_);
    if (!risky) return risky;
    return priced(finite("npv", *risky, inputs.discount, inputs.discount.reference_date()));
}

BondError nothing_received(const FixedRateBond& bond, std::string_view measure, Date settlement) {
    const Date due = bond.final_coupon_date();
    return BondError::no_flows(bond.name(), measure, settlement, due, bond.payment_date(due));
}

}  // namespace zadezozad::instruments
