/*
 * Works out the days on which a floating leg reads its rate index and picks them out of a given
 * list of dates. A leg takes one of two shapes: sorted reset days for a term index, or half-open
 * runs of days for an overnight one, and `calendar_` is set only for the second. `of` builds it
 * from an instrument and `of_leg` from a schedule, both giving nothing for a leg that fits neither
 * shape. `read_until` yields an exclusive end date of the kind `read_among` takes.
 */
#include "products/market_data/rate_fixing_days.hpp"

#include <algorithm>

#include "cashflows/any_cashflow.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::products {

// Null for an unknown key or another kind of index; `take_resets` and `read_among` then filter
// nothing by publication.
calendars::CalendarHandle publishing_calendar(std::string_view index) {
    const auto found = indices::registry::index_of_key(index);
    if (!found) return nullptr;
    if (const auto* overnight = std::get_if<indices::OvernightIndex>(&*found)) return overnight->fixing_calendar;
    if (const auto* term = std::get_if<indices::IborIndex>(&*found)) return term->fixing_calendar;
    return nullptr;
}

namespace {

// The reset days of a term leg, past and future alike, as rate_fixings_read
// starts from them: none for an instrument of another kind.
std::optional<std::vector<Date>> term_resets(const AnyInstrument& instrument) {
    std::optional<std::vector<Date>> dates;
    if (const auto* swap = instrument.as<instruments::VanillaSwap>()) dates = swap->float_fixing_dates();
    if (const auto* swap = instrument.as<instruments::ZeroCouponSwap>()) dates = swap->float_fixing_dates();
    if (const auto* fra = instrument.as<instruments::ForwardRateAgreement>()) dates = std::vector{fra->fixing_date()};
    if (const auto* note = instrument.as<instruments::FloatingRateBond>()) dates = note->fixing_dates();
    // An engaged but empty list is a term leg without resets of its own: the period starts stand
    // in. The last schedule date only ends a period, so five dates give four resets.
    if (dates && dates->empty()) {
        const auto schedule = instrument.float_schedule();
        if (!schedule.empty()) dates->assign(schedule.begin(), schedule.end() - 1);
    }
    return dates;
}

}  // namespace

std::optional<RateFixingDays> RateFixingDays::of(const AnyInstrument& instrument) {
    const auto factors = instrument.risk_factors();
    if (!factors || !factors->projection_index) return std::nullopt;
    RateFixingDays out;
    out.index_ = std::string(*factors->projection_index);
    out.published_ = publishing_calendar(out.index_);
    // Term legs return here, before `calendar_` is set, which is what marks them as term legs
    // later on.
    if (auto resets = term_resets(instrument)) {
        out.take_resets(std::move(*resets));
        return out;
    }
    const auto* swap = instrument.as<instruments::OvernightIndexedSwap>();
    const auto* leg = swap != nullptr ? std::get_if<cashflows::OvernightLeg>(&swap->legs.floating().leg()) : nullptr;
    if (leg == nullptr || !leg->index.fixing_calendar) return std::nullopt;
    out.calendar_ = leg->index.fixing_calendar;
    out.publication_lag_ = leg->index.publication_lag;
    for (const cashflows::AnyCashflow& item : leg->items()) {
        const auto* coupon = std::get_if<cashflows::OvernightCompoundedCoupon>(&item);
        if (coupon == nullptr) continue;
        // A rule steps its index's business days from its first; a stored
        // grid (a lookback, a lockout) may repeat or skip days.
        const auto* rule = std::get_if<cashflows::DailyObservationRule>(&coupon->observations);
        // Calendars are compared by identity, because the runs of all coupons are later walked
        // with the single `calendar_`.
        if (rule == nullptr || rule->calendar.get() != out.calendar_.get()) return std::nullopt;
        if (!rule->first) continue;
        // Runs stay ascending and disjoint, as `read_among` relies on. After a run from 1 March to
        // 1 April, a coupon from 1 April to 1 May extends it to 1 May, one from 3 April opens a
        // second run, and one from 30 March makes the whole leg unfit.
        if (!out.runs_.empty() && *rule->first < out.runs_.back().end) return std::nullopt;
        if (!out.runs_.empty() && *rule->first == out.runs_.back().end) {
            out.runs_.back().end = rule->window_end;
        } else {
            out.runs_.push_back({*rule->first, rule->window_end});
        }
    }
    return out;
}

std::optional<RateFixingDays> RateFixingDays::of_leg(std::string key, const indices::AnyIndex& index,
                                                    calendars::CalendarHandle published,
                                                    std::span<const Date> schedule) {
    // One period needs two dates, and the `size() - 1` below must not wrap on an empty schedule.
    if (schedule.size() < 2) return std::nullopt;
    RateFixingDays out;
    out.index_ = std::move(key);
    out.published_ = std::move(published);
    // A coupon observes each business day of its period; the periods follow
    // one another, so the leg observes one run.
    if (const auto* overnight = std::get_if<indices::OvernightIndex>(&index)) {
        if (!overnight->fixing_calendar) return std::nullopt;
        out.calendar_ = overnight->fixing_calendar;
        out.publication_lag_ = overnight->publication_lag;
        out.runs_.push_back({schedule.front(), schedule.back()});
        return out;
    }
    // A term coupon reads its index's fixing its fixing lag before its start.
    const auto* term = std::get_if<indices::IborIndex>(&index);
    if (term == nullptr || !term->fixing_calendar) return std::nullopt;
    std::vector<Date> resets;
    resets.reserve(schedule.size() - 1);
    for (const Date start : schedule.first(schedule.size() - 1)) {
        // With a lag of 2 and no holidays, a period starting on Wednesday resets on Monday.
        const auto fixing = term->fixing_calendar->add_business_days(start, -std::int64_t{term->fixing_lag});
        if (!fixing) return std::nullopt;
        resets.push_back(*fixing);
    }
    out.take_resets(std::move(resets));
    return out;
}

// Sorting comes before `unique`, which drops only adjacent duplicates, and `first` and the binary
// searches in `read_among` need the order too.
void RateFixingDays::take_resets(std::vector<Date> resets) {
    std::erase_if(resets, [&](Date d) { return published_ && !published_->is_business_day(d); });
    std::ranges::sort(resets);
    resets.erase(std::unique(resets.begin(), resets.end()), resets.end());
    resets_ = std::move(resets);
}

std::optional<Date> RateFixingDays::first() const {
    if (!calendar_) return resets_.empty() ? std::nullopt : std::optional(resets_.front());
    return runs_.empty() ? std::nullopt : std::optional(runs_.front().first);
}

// The bound is exclusive, so the day after `as_of` lets `as_of` itself be read. A publication lag
// can only pull it earlier: if `as_of` is Thursday and Thursday is the first unpublished day,
// Wednesday is the last day read.
Date RateFixingDays::read_until(Date as_of, indices::RatesRead read) const {
    const Date next = as_of.add_days(1).value_or(as_of);
    if (!calendar_ || publication_lag_ == 0 || read == indices::RatesRead::WhenStored) return next;
    return std::min(next, indices::first_unpublished_day(*calendar_, publication_lag_, as_of));
}

// Compares all that `read_until` takes from the object, so two legs with the same horizon get the
// same bound for the same arguments. Two term legs always match; a term and an overnight leg never
// do.
bool RateFixingDays::same_horizon(const RateFixingDays& other) const {
    if (!calendar_ || !other.calendar_) return !calendar_ && !other.calendar_;
    return calendar_.get() == other.calendar_.get() && publication_lag_ == other.publication_lag_;
}

// Appends to `out` without clearing it; `days` must be ascending for the searches to hold.
void RateFixingDays::read_among(std::span<const Date> days, Date until, std::vector<Date>& out) const {
    if (!calendar_) {
        // Both lists ascending: each steps to the other's next day, so the
        // pass costs the shorter list's length, not the longer's.
        auto day = days.begin();
        auto reset = resets_.begin();
        while (day != days.end() && reset != resets_.end() && *day < until) {
            if (*reset < *day) {
                reset = std::lower_bound(reset, resets_.end(), *day);
            } else if (*day < *reset) {
                day = std::lower_bound(day, days.end(), *reset);
            } else {
                out.push_back(*day);
                ++day;
                ++reset;
            }
        }
        return;
    }
    for (const Run& run : runs_) {
        // Later runs start later still, so none of them can hold a day before `until`.
        if (!(run.first < until)) break;
        const auto first = std::ranges::lower_bound(days, run.first);
        for (auto day = first; day != days.end() && *day < run.end && *day < until; ++day) {
            // The given days may include closed ones, so a day counts only if it is a business day
            // of the leg's calendar and, when known, of the publishing one.
            if (calendar_->is_business_day(*day) && (!published_ || published_->is_business_day(*day))) {
                out.push_back(*day);
            }
        }
    }
}

}  // namespace zadezozad::products
