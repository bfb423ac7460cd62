/*
 * Turns deposit, futures, forward and turn quotes into helpers that a curve calibration can
 * reprice. The factories check the quote and the window and return an error instead of a helper,
 * so a finished helper holds a positive year fraction. After that, implied_quote reads the rate
 * back from a given curve, refusal_on gives the reason a helper cannot be used at a reference
 * date, and the text methods name the instrument and its comparable terms. A futures helper that
 * holds a contract switches from its plain window forward to the contract's own rate once that
 * contract reads prints.
 */
#include "calibration/money_market_helpers.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "calibration/instrument_terms.hpp"
#include "calibration/past_prints.hpp"
#include "core/decimal_rate.hpp"
#include "market/fixing_store.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/date_steps.hpp"

namespace zadezozad::calibration {

namespace {

// The window's year fraction, refused when the window is empty or accrues
// no time: either would make every implied quote infinite.
std::expected<double, RateHelperError> window_fraction(std::string_view what, Date start, Date end,
                                                       time::DayCountFraction day_count) {
    // Tested before the day count, so that a window that is not open is reported as such and not
    // as one that accrues no time.
    if (auto open = open_window(what, start, end); !open) return std::unexpected(open.error());
    const double tau = day_count.year_fraction(start, end);
    // Written as a negation so that a NaN fraction is refused too; `tau <= 0.0` would let it
    // through.
    if (!(tau > 0.0) || !std::isfinite(tau)) {
        return std::unexpected(RateHelperError::of(fmt::format("{} from {} to {} accrues no time on {}", what,
                                                               start.to_string(), end.to_string(), day_count.code())));
    }
    return tau;
}

}  // namespace

// The simple rate that grows one unit from start to end: with factors 0.9792 and 0.96 and tau 0.5,
// growth is 1.02 and the rate is 0.02 / 0.5 = 4%. `tau` must not be zero, which window_fraction
// ensures for the windows built here.
ActiveReal simple_forward(const curves::YieldCurve& curve, Date start, Date end, double tau) {
    const ActiveReal growth = curve.discount(start) * (ActiveReal(1.0) / curve.discount(end));
    return (growth - ActiveReal(1.0)) * ActiveReal(1.0 / tau);
}

std::expected<DepositRateHelper, RateHelperError> DepositRateHelper::create(Date reference, curves::QuotedMaturity maturity,
                                                                            double quote,
                                                                            time::DayCountFraction day_count,
                                                                            calendars::CalendarHandle calendar) {
    auto q = decimal_quote(quote);
    if (!q) return std::unexpected(q.error());
    // finish counts business days over 252 whenever a calendar is set and does not look at the day
    // count then, so a calendar beside any other day count has to be stopped here.
    if (calendar && day_count != time::DayCountFraction::Bus252) {
        return std::unexpected(RateHelperError::of(fmt::format(
            "calendar= applies only to the BUS/252 day count; {} is not calendar-aware", day_count.code())));
    }
    DepositRateHelper h;
    h.maturity_ = maturity;
    h.quote_ = quote;
    h.calendar_ = std::move(calendar);
    h.start_ = reference;
    h.day_count_ = day_count;
    if (const auto tenor = maturity.as_tenor()) {
        // A tenor's end rolls forward over weekends only, and the calendar is not consulted: an
        // end on a Saturday takes two steps to Monday. Either the tenor or a step can leave the
        // date range; that empties `end`, stops the loop and leads to the error below.
        auto end = time::add_period(reference, *tenor);
        while (end && end->is_weekend()) end = end->add_days(1);
        if (!end) {
            return std::unexpected(RateHelperError::of(
                fmt::format("deposit tenor {} from {} leaves the date range", tenor->to_string(), reference.to_string())));
        }
        h.end_ = *end;
    } else {
        // A maturity that is not a tenor must hold a date, and that date is used as given, without
        // a roll off a weekend.
        h.end_ = std::get<Date>(maturity.value);
    }
    return finish(std::move(h));
}

// For a caller that has already worked out the end date: no roll is applied, and `maturity` is
// kept for naming the helper. No calendar is set, so finish takes the year fraction from the day
// count.
std::expected<DepositRateHelper, RateHelperError> DepositRateHelper::ending_on(Date reference, curves::QuotedMaturity maturity,
                                                                               Date end, double quote,
                                                                               time::DayCountFraction day_count) {
    auto q = decimal_quote(quote);
    if (!q) return std::unexpected(q.error());
    DepositRateHelper h;
    h.maturity_ = std::move(maturity);
    h.quote_ = quote;
    h.start_ = reference;
    h.end_ = end;
    h.day_count_ = day_count;
    return finish(std::move(h));
}

// The last step of both factories. It derives tau_ from the dates, day count and calendar, so
// these must be set before the call.
std::expected<DepositRateHelper, RateHelperError> DepositRateHelper::finish(DepositRateHelper h) {
    if (auto open = open_window("deposit", h.start_, h.end_); !open) return std::unexpected(open.error());
    if (h.calendar_) {
        // 126 business days make a tau_ of 0.5. An open window can still hold no business day, a
        // weekend for instance, and the zero that follows would make implied_quote divide by zero.
        h.tau_ = static_cast<double>(h.calendar_->business_days_between(h.start_, h.end_)) / 252.0;
        if (!(h.tau_ > 0.0)) {
            return std::unexpected(RateHelperError::of(fmt::format("deposit from {} to {} spans no business day of {}",
                                                                   h.start_.to_string(), h.end_.to_string(),
                                                                   h.calendar_->name())));
        }
    } else {
        auto tau = window_fraction("deposit", h.start_, h.end_, h.day_count_);
        if (!tau) return std::unexpected(tau.error());
        h.tau_ = *tau;
    }
    return h;
}

// Reads the discount curve even when a projection curve is present. With a factor of 0.98 at the
// end and tau_ 0.5, the rate is (1 / 0.98 - 1) / 0.5, about 4.08%.
ActiveReal DepositRateHelper::implied_quote(const curves::HelperCurves& curves) const {
    // Read as starting on the curve's reference date: the factor at the start is 1.
    const ActiveReal df = curves.discount_curve().discount(end_);
    return (ActiveReal(1.0) / df - ActiveReal(1.0)) * ActiveReal(1.0 / tau_);
}

std::expected<RateWindow, RateHelperError> RateWindow::create(std::string_view what, Date start, Date end,
                                                              time::DayCountFraction day_count, double quote) {
    // Only finiteness is asked of the quote here; a caller that needs a stricter test, as
    // RateForwardHelper::create does, makes it before the call.
    if (auto q = finite_input("quote", quote); !q) return std::unexpected(q.error());
    auto tau = window_fraction(what, start, end, day_count);
    if (!tau) return std::unexpected(tau.error());
    return RateWindow{quote, start, end, *tau};
}

std::expected<FuturesRateHelper, RateHelperError> FuturesRateHelper::create(Date start, Date end, double price,
                                                                            time::DayCountFraction day_count,
                                                                            double convexity_adjustment,
                                                                            std::optional<std::string> index) {
    if (auto p = finite_input("price", price); !p) return std::unexpected(p.error());
    if (auto refusal = futures_price_refusal(price)) return std::unexpected(RateHelperError::of(std::move(*refusal)));
    if (auto c = finite_input("convexity_adjustment", convexity_adjustment); !c) return std::unexpected(c.error());
    // The adjustment is added directly to a decimal forward in implied_quote, so it must be a
    // decimal as well: 0.0002 for two basis points.
    if (auto refusal = core::percent_rate_refusal("convexity adjustment", convexity_adjustment)) {
        return std::unexpected(RateHelperError::of(std::move(*refusal)));
    }
    // A price of 96.25 becomes a quote of 0.0375. The convexity adjustment is not taken off here,
    // because implied_quote adds it on the curve's side of the comparison.
    auto window = RateWindow::create("futures window", start, end, day_count, (100.0 - price) / 100.0);
    if (!window) return std::unexpected(window.error());
    FuturesRateHelper h;
    if (index) {
        auto key = index_curve_key(*index);
        if (!key) return std::unexpected(key.error());
        h.index_ = std::move(*key);
        // An index the registry does not find is no error: the helper keeps its key and reads that
        // curve, but gets no contract and so cannot use fixings.
        const auto found = indices::registry::index_of_key(*h.index_);
        const std::string* currency = nullptr;
        if (found) {
            // The pointer refers to a string inside `found`, which must therefore stay alive and
            // unchanged until the contract is built. It stays null for an index of another kind,
            // which then gets no contract either.
            if (const auto* overnight = std::get_if<indices::OvernightIndex>(&*found)) currency = &overnight->currency;
            if (const auto* term = std::get_if<indices::IborIndex>(&*found)) currency = &term->currency;
        }
        if (currency != nullptr) {
            // The helper asks this contract for its rate and the fixings it reads, not for a
            // value. Each later step runs only if the one before succeeded, so the error reported
            // is the first one met.
            auto contract = instruments::RateFuture::create(*currency, *h.index_, 1.0, 1.0, 1.0, price, start, end,
                                                            instruments::SwapSide::Receiver, day_count);
            if (contract) contract = contract->with_convexity_adjustment(convexity_adjustment);
            if (contract) contract = contract->settling_on(*found);
            if (!contract) return std::unexpected(RateHelperError::of(contract.error().display()));
            h.contract_ = std::move(*contract);
        }
    }
    h.window_ = *window;
    h.price_ = price;
    h.convexity_adjustment_ = convexity_adjustment;
    return h;
}

// implied_quote and curve_reads choose their curve by the same test on index_. The three must
// agree, or a calibration would adjust one curve while the quote is read from another.
curves::CurveRole FuturesRateHelper::pillar_curve() const {
    return index_ ? curves::CurveRole::forward(*index_) : curves::CurveRole::discount();
}

ActiveReal FuturesRateHelper::implied_quote(const curves::HelperCurves& curves) const {
    const curves::YieldCurve& curve = index_ ? curves.projection_curve() : curves.discount_curve();
    if (contract_ && contract_->reads_prints(curve.reference_date())) {
        // A calibration holding no fixings holds no prints: the contract still
        // settles on its rule, with every day not yet published projected
        // (refusal_on has refused one whose published print is missing,
        // unless the fixings project such a print off the curve). The
        // contract settles on an index the library holds, so it is never
        // refused here.
        static const market::FixingStore no_fixings;
        auto rate = contract_->rate_with(&curve, curves.fixings != nullptr ? *curves.fixings : no_fixings);
        // Nothing is added to the contract's rate, since create already handed it the convexity
        // adjustment. The return type has no room for an error, so a failure would come out as
        // NaN.
        return rate ? *rate : ActiveReal(std::numeric_limits<double>::quiet_NaN());
    }
    // A forward of 0.0373 with an adjustment of 0.0002 gives 0.0375, which matches a price of
    // 96.25.
    return window_.forward_on(curve) + ActiveReal(convexity_adjustment_);
}

curves::CurveReads FuturesRateHelper::curve_reads(const curves::HelperCurves& view) const {
    // A simple or compounded rate over its window: a ratio of factors, read
    // from the curve's start for the days already in its period.
    if (contract_ && contract_->reads_prints(view.discount_curve().reference_date())) {
        // Which dates count now depends on the contract's own settlement and not just on the
        // window's two ends, so they are found by a valuation.
        curves::CurveReads reads = curves::valued_reads(*this, view);
        reads.ratios_only = true;
        return reads;
    }
    std::vector<Date> window{window_.start, window_.end};
    // The position of the window in the braces tells the curve: second for the projection curve,
    // first for the discount curve in the line after. The final `true` marks the reads as ratios
    // only.
    if (index_) return {{}, std::move(window), {}, true};
    return {std::move(window), {}, {}, true};
}

std::string FuturesRateHelper::subject() const {
    return fmt::format("the futures helper from {} to {}", window_.start.to_string(), window_.end.to_string());
}

// Returns the reason as text, or nothing when the helper can be used. The order matters: a missing
// print is reported before the test for a fixing that is already stored.
std::optional<std::string> FuturesRateHelper::refusal_on(Date reference, const market::FixingSource* fixings) const {
    if (!contract_) {
        // A window starting on the reference date itself is still accepted. This branch also takes
        // helpers that have an index but no contract.
        if (window_.start >= reference) return std::nullopt;
        return fmt::format("{} started before the curve's reference date {}: a contract in its period settles on "
                           "its index's published fixings, so give the helper the index it settles on",
                           subject(), reference.to_string());
    }
    if (!contract_->reads_prints(reference)) return std::nullopt;
    const std::vector<Date> reads = contract_->fixings_read(reference);
    // Passed as a callable, so the subject's text need not be built up front for a helper that is
    // accepted.
    const auto named = [this] { return subject(); };
    if (auto missing = missing_past_print(named, contract_->index_name, reads, reference, fixings)) return missing;
    // The test below concerns contracts with a fixing date, whose rate no longer moves with the
    // curve once that fixing is known. A contract without one passes even if some of its prints
    // are stored, and without a fixing source there is nothing to look up.
    if (!contract_->fixing_date() || fixings == nullptr) return std::nullopt;
    for (Date date : reads) {
        if (fixings->fixing(contract_->index_name, date).has_value()) {
            return fmt::format("{}: it settles on the {} fixing of {}, already stored, so it pins no curve",
                               subject(), contract_->index_name, date.to_string());
        }
    }
    return std::nullopt;
}

std::expected<RateForwardHelper, RateHelperError> RateForwardHelper::create(std::string_view index, Date start,
                                                                            Date end,
                                                                            time::DayCountFraction day_count,
                                                                            double quote) {
    // Checked here because RateWindow::create accepts any finite number, decimal rate or not.
    if (auto q = decimal_quote(quote); !q) return std::unexpected(q.error());
    auto window = RateWindow::create("rate forward", start, end, day_count, quote);
    if (!window) return std::unexpected(window.error());
    auto key = index_curve_key(index);
    if (!key) return std::unexpected(key.error());
    RateForwardHelper h;
    h.index_ = std::move(*key);
    h.window_ = *window;
    return h;
}

// No fixings are consulted, so the whole window must lie on the curve; refusal_on turns away one
// that started before the reference date.
ActiveReal RateForwardHelper::implied_quote(const curves::HelperCurves& curves) const {
    return window_.forward_on(curves.projection_curve());
}

std::optional<std::string> RateForwardHelper::refusal_on(Date reference, const market::FixingSource*) const {
    // Asked of every helper on every calibration: the subject is named only for a refusal.
    if (window_.start >= reference) return std::nullopt;
    return started_before(fmt::format("the rate forward helper on {} from {} to {}", index_, window_.start.to_string(),
                                      window_.end.to_string()),
                          window_.start, reference);
}

std::expected<TurnRateHelper, RateHelperError> TurnRateHelper::create(Date start, Date turn, double quote,
                                                                      time::DayCountFraction day_count) {
    auto window = RateWindow::create("turn", start, turn, day_count, quote);
    if (!window) return std::unexpected(window.error());
    return TurnRateHelper(*window, true);
}

// Built like a turn except for the flag, which picks the wording in refusal_on, instrument and
// instrument_terms. A turn and a meeting window over the same dates therefore count as different
// instruments.
std::expected<TurnRateHelper, RateHelperError> TurnRateHelper::meeting_window(Date start, Date end, double quote,
                                                                              time::DayCountFraction day_count) {
    auto window = RateWindow::create("meeting window", start, end, day_count, quote);
    if (!window) return std::unexpected(window.error());
    return TurnRateHelper(*window, false);
}

std::optional<std::string> TurnRateHelper::refusal_on(Date reference, const market::FixingSource*) const {
    if (window_.start >= reference) return std::nullopt;
    return started_before(fmt::format("the {} helper from {} to {}", turn_ ? "turn" : "meeting window",
                                      window_.start.to_string(), window_.end.to_string()),
                          window_.start, reference);
}

// Uses the maturity as it was quoted, so a deposit given by tenor is named by that tenor and not
// by its rolled end date.
std::string DepositRateHelper::instrument() const {
    return fmt::format("the deposit helper {}", maturity_.to_string());
}

// The quote is left out, so one deposit quoted at two rates has the same terms. The year fraction
// is in, so day counts that differ over the window tell two deposits apart: 90 days are 0.25 over
// 360 but about 0.2466 over 365.
std::string DepositRateHelper::instrument_terms() const {
    return window_terms("deposit", "-", start_, end_, tau_);
}

std::string FuturesRateHelper::instrument() const {
    return index_ ? fmt::format("{} on {}", subject(), *index_) : subject();
}

// The convexity adjustment is the quote's, not the contract's: one contract
// listed with two adjustments is still one contract.
std::string FuturesRateHelper::instrument_terms() const {
    return window_terms("future", index_.value_or("-"), window_.start, window_.end, window_.tau);
}

// On the discount curve a contract settling on its index and the same window
// read without one price alike: a contract already in its period is refused
// without its index, so no accepted feed reads prints the other does not.
std::string FuturesRateHelper::unindexed_terms() const {
    // Empty when there is no index, because instrument_terms already writes "-" in that place and
    // gives the unindexed form itself.
    if (!index_) return {};
    return window_terms("future", "-", window_.start, window_.end, window_.tau);
}

std::string RateForwardHelper::instrument() const {
    return fmt::format("the rate forward helper on {} from {} to {}", index_, window_.start.to_string(),
                       window_.end.to_string());
}

// The index is part of the terms, so forwards over one window on two indices remain distinct
// instruments.
std::string RateForwardHelper::instrument_terms() const {
    return window_terms("rate forward", index_, window_.start, window_.end, window_.tau);
}

std::string TurnRateHelper::instrument() const {
    return fmt::format("the {} helper from {} to {}", turn_ ? "turn" : "meeting window", window_.start.to_string(),
                       window_.end.to_string());
}

std::string TurnRateHelper::instrument_terms() const {
    return window_terms(turn_ ? "turn" : "meeting window", "-", window_.start, window_.end, window_.tau);
}

}  // namespace zadezozad::calibration
