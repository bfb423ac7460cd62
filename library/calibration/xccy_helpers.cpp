/*
 * Turns the quote of a cross-currency swap into two dated legs, then computes the quote at which
 * those legs are worth the same on given curves. A template trade first gets a start and end, then
 * a schedule per leg, and meets caller-described legs in from_legs, where the pair is checked and
 * lowered. The helper keeps the resulting terms, and one routine prices the legs of both helper
 * kinds. It returns a value that leaves the quote out and an annuity, from which implied_from
 * solves the quote. The first refusal met ends the construction and travels back as an
 * XccyHelperError.
 */
#include "calibration/xccy_helpers.hpp"

#include <fmt/format.h>

#include <cmath>

#include "calibration/fx_basis_reads.hpp"
#include "calibration/fx_swap_helper.hpp"
#include "calibration/instrument_terms.hpp"
#include "statics/templates/trade_dates.hpp"
#include "statics/time/schedule.hpp"

namespace zadezozad::calibration {

std::string XccyHelperError::display() const {
    switch (kind) {
        case Kind::NonDeliverable: return "non-deliverable cross-currency templates are not yet supported";
        case Kind::ForeignLeg:
            return fmt::format("exactly one leg must be the foreign (cashflow) currency {}; the legs are {} and {}",
                               foreign, leg1, leg2);
        case Kind::QuotedLeg: return fmt::format("exactly one leg must carry the quoted rate/spread; {} do", count);
        case Kind::ShortSchedule:
            return fmt::format("leg {} has {} schedule date(s); a coupon period needs at least 2", leg, count);
        case Kind::Input: return text;
    }
    // Reached only by a kind outside the listed enumerators, since each case above returns.
    return text;
}

LoweredXccyLeg LoweredXccyLeg::lower(const XccyLegSpec& spec, time::Currency foreign) {
    LoweredXccyLeg leg;
    leg.dates = spec.dates;
    leg.taus.reserve(spec.dates.size());
    // Fraction i - 1 covers the period from date i - 1 to date i, so 5 dates give 4 fractions. The
    // pricing loop relies on this offset.
    for (std::size_t i = 1; i < spec.dates.size(); ++i) {
        leg.taus.push_back(spec.day_count.year_fraction(spec.dates[i - 1], spec.dates[i]));
    }
    leg.is_foreign = spec.currency == foreign.code();
    leg.fixed = spec.fixed;
    leg.quoted = spec.quoted;
    leg.mtm_variable = spec.mtm_variable;
    leg.day_count = spec.day_count;
    return leg;
}

std::expected<XccyLegSpec, XccyHelperError> template_leg_spec(const templates::XccySwapTemplate& tpl,
                                                              const templates::XccyLegTemplate& leg, Date effective,
                                                              Date termination, bool quoted,
                                                              const std::optional<std::string>& reset_currency) {
    XccyLegSpec spec;
    spec.currency = leg.currency;
    spec.fixed = leg.coupon.kind == templates::XccyCoupon::Kind::Fixed;
    spec.quoted = quoted;
    // Without a reset currency neither leg resets; with one, the flag goes to the leg paid in it.
    spec.mtm_variable = reset_currency && *reset_currency == leg.currency;
    spec.day_count = leg.day_count;
    const calendars::CalendarHandle calendar = templates::swap_calendar(tpl, leg);
    // A Once leg has a single period. Its start is kept as given and its end alone is moved to a
    // business day, so no schedule is generated.
    if (leg.frequency.tag() == time::Frequency::Once) {
        auto end = calendar->adjust(termination, leg.business_day_convention);
        if (!end) return std::unexpected(XccyHelperError::input(end.error().display()));
        spec.dates = {effective, *end};
        return spec;
    }
    time::ScheduleRules rules;
    rules.tenor = leg.frequency.tenor();
    rules.convention = leg.business_day_convention;
    // A leg that rolls on month ends, started on a month end, steps from one
    // month's last business day to the next and stops short of the
    // termination's month, so its last period ends on the termination as the
    // maturity was adjusted. Rolling the plain grid to month ends instead
    // would carry the regular date of that month past an adjusted maturity
    // that stopped short of its month end. A start on a holiday keeps the
    // plain grid.
    rules.end_of_month = leg.end_of_month && calendar->is_end_of_month(effective);
    auto schedule = time::Schedule::generate(effective, termination, *calendar, rules);
    if (!schedule) return std::unexpected(XccyHelperError::input(schedule.error().display()));
    spec.dates = schedule->dates();
    return spec;
}

std::expected<LoweredXccyPair, XccyHelperError> lower_xccy_pair(time::Currency foreign, const XccyLegSpec& spec1,
                                                                const XccyLegSpec& spec2) {
    // Lengths are checked before anything else because the pillar below is read with dates.back(),
    // which needs a date to exist, and pricing needs at least one period.
    for (std::uint8_t n = 1; n <= 2; ++n) {
        const auto& spec = n == 1 ? spec1 : spec2;
        if (spec.dates.size() < 2) {
            auto e = XccyHelperError::of(XccyHelperError::Kind::ShortSchedule);
            e.leg = n;
            e.count = spec.dates.size();
            return std::unexpected(e);
        }
    }
    // The two comparisons add up to 0, 1 or 2. Both 0 (no foreign leg) and 2 (both legs foreign)
    // are refused, so later code can take the leg that is not foreign as the collateral one.
    const int foreign_legs = (spec1.currency == foreign.code()) + (spec2.currency == foreign.code());
    if (foreign_legs != 1) {
        auto e = XccyHelperError::of(XccyHelperError::Kind::ForeignLeg);
        e.foreign = foreign.code();
        e.leg1 = spec1.currency;
        e.leg2 = spec2.currency;
        return std::unexpected(e);
    }
    const int quoted = spec1.quoted + spec2.quoted;
    if (quoted != 1) {
        auto e = XccyHelperError::of(XccyHelperError::Kind::QuotedLeg);
        e.count = static_cast<std::uint64_t>(quoted);
        return std::unexpected(e);
    }
    LoweredXccyPair pair{LoweredXccyLeg::lower(spec1, foreign), LoweredXccyLeg::lower(spec2, foreign), {}};
    // The two legs may end on different dates, as each can have its own convention, so the pillar
    // is taken from the foreign leg, whose curve is being solved.
    pair.pillar = (pair.leg1.is_foreign ? pair.leg1 : pair.leg2).dates.back();
    return pair;
}

namespace {

// A leg whose boundaries do not ascend accrues backwards; refused where it enters.
std::expected<void, XccyHelperError> ascending(const XccyLegSpec& spec, int n) {
    for (std::size_t i = 1; i < spec.dates.size(); ++i) {
        // Equal neighbours are refused as well as falling ones, since a period between them would
        // have no length.
        if (spec.dates[i] <= spec.dates[i - 1]) {
            return std::unexpected(XccyHelperError::input(
                fmt::format("leg {} dates must ascend strictly; {} follows {}", n, spec.dates[i].to_string(),
                            spec.dates[i - 1].to_string())));
        }
    }
    return {};
}

}  // namespace

std::expected<XccyHelperTerms, XccyHelperError> XccyHelperTerms::from_legs(time::Currency foreign,
                                                                           time::Currency collateral, Date reference,
                                                                           const XccyLegSpec& spec1,
                                                                           const XccyLegSpec& spec2, double quote) {
    if (auto distinct = distinct_currencies(foreign, collateral); !distinct) {
        return std::unexpected(XccyHelperError::input(distinct.error().text));
    }
    if (auto q = decimal_quote(quote); !q) return std::unexpected(XccyHelperError::input(q.error().text));
    // Lowering comes before the order check, so fractions may be computed from dates that do not
    // ascend; the pair is then dropped with the error. The check on the collateral leg needs the
    // lowered pair to tell which leg is foreign.
    auto pair = lower_xccy_pair(foreign, spec1, spec2);
    if (!pair) return std::unexpected(pair.error());
    if (auto a = ascending(spec1, 1); !a) return std::unexpected(a.error());
    if (auto a = ascending(spec2, 2); !a) return std::unexpected(a.error());
    // The non-foreign leg is valued on the collateral curve in collateral units.
    const auto& other = pair->leg1.is_foreign ? spec2 : spec1;
    if (other.currency != collateral.code()) {
        return std::unexpected(XccyHelperError::input(fmt::format(
            "the leg that is not in the foreign currency {} must be in the collateral currency {}; it is in {}",
            foreign.code(), collateral.code(), other.currency)));
    }
    if (auto open = open_window("cross-currency swap", reference, pair->pillar); !open) {
        return std::unexpected(XccyHelperError::input(open.error().text));
    }
    auto spot = fx_pair_spot_date(foreign, collateral, reference);
    if (!spot) return std::unexpected(XccyHelperError::input(spot.error().text));
    // Moving the legs out leaves pair->pillar untouched, as it is a separate member, so the order
    // in which the arguments are evaluated does not matter.
    return XccyHelperTerms(std::move(pair->leg1), std::move(pair->leg2), quote, pair->pillar, *spot, foreign,
                           collateral);
}

std::expected<XccyHelperTerms, XccyHelperError> XccyHelperTerms::from_template(
    const templates::XccySwapTemplate& tpl, time::Currency foreign, time::Currency collateral, Date reference,
    Date effective, Date termination, double quote) {
    if (tpl.non_deliverable) return std::unexpected(XccyHelperError::of(XccyHelperError::Kind::NonDeliverable));
    std::optional<std::string> reset;
    // A reset needs both an FX index and the template's reset flag; otherwise the notionals stay
    // constant on both legs.
    if (tpl.fx_index && tpl.mtm_reset) reset = tpl.fx_index->reset_currency;
    // The two legs receive opposite values of quote_on_second_leg, so a template gives exactly one
    // quoted leg.
    auto spec1 = template_leg_spec(tpl, tpl.first_leg, effective, termination, !tpl.quote_on_second_leg, reset);
    if (!spec1) return std::unexpected(spec1.error());
    auto spec2 = template_leg_spec(tpl, tpl.second_leg, effective, termination, tpl.quote_on_second_leg, reset);
    if (!spec2) return std::unexpected(spec2.error());
    auto terms = from_legs(foreign, collateral, reference, *spec1, *spec2, quote);
    // from_legs leaves the trade date unset because callers may date their own legs. It is
    // recorded here, and reference_date() hands it on.
    if (terms) terms->reference = reference;
    return terms;
}

std::expected<std::pair<Date, Date>, XccyHelperError> xccy_swap_window(const templates::XccySwapTemplate& tpl,
                                                                       Date trade_date,
                                                                       const curves::QuotedMaturity& maturity) {
    const auto& leg = tpl.first_leg;
    const calendars::CalendarHandle calendar = templates::swap_calendar(tpl, leg);
    auto start = templates::spot_date(trade_date, tpl.spot_lag, calendar, leg.business_day_convention);
    if (!start) return std::unexpected(XccyHelperError::input(start.error().display()));
    const auto tenor = maturity.as_tenor();
    // A maturity given as a date is returned without adjustment here; any business-day adjustment
    // happens when the legs are scheduled.
    if (!tenor) return std::pair{*start, std::get<Date>(maturity.value)};
    // A zero or negative tenor would put the end on or before the start, so it is refused before
    // the termination is computed.
    if (tenor->multiplier() <= 0) {
        return std::unexpected(
            XccyHelperError::input(fmt::format("the swap's tenor must be positive, got {}", tenor->to_string())));
    }
    auto end = templates::swap_termination(*start, *tenor, *calendar, leg.business_day_convention,
                                           templates::swap_end_of_month(tpl));
    if (!end) return std::unexpected(XccyHelperError::input(end.error().display()));
    return std::pair{*start, *end};
}

std::expected<XccyHelperTerms, XccyHelperError> XccyHelperTerms::for_trade(const templates::XccySwapTemplate& tpl,
                                                                          time::Currency foreign,
                                                                          time::Currency collateral, Date reference,
                                                                          const curves::QuotedMaturity& maturity,
                                                                          double quote) {
    // The reference date is used as the trade date, so the start is spot counted from it rather
    // than the reference date itself.
    auto window = xccy_swap_window(tpl, reference, maturity);
    if (!window) return std::unexpected(window.error());
    return from_template(tpl, foreign, collateral, reference, window->first, window->second, quote);
}

namespace {

// One pass over the boundaries: the initial exchange paid, the coupons, the
// reset exchanges (the new notional paid, the old received) and the final
// exchange received; foreign amounts converted at today's rate.
XccyLegValue price_xccy_leg(const LoweredXccyLeg& leg, const FxBasisReads& reads, bool resets) {
    const bool foreign = leg.is_foreign;
    // Foreign coupons project on the foreign currency's own curve where the reads carry one, and
    // otherwise on the curve being solved. Discounting goes separately through the reads, so the
    // two may differ.
    const curves::YieldCurve& projection = foreign ? (reads.foreign_own ? *reads.foreign_own : *reads.solved) : *reads.collateral;
    const auto discount = [&](Date d) { return foreign ? reads.foreign_discount(d) : reads.collateral_discount(d); };
    // The growth to the spot date is computed once and reused by each forward and by the
    // conversion to today's rate.
    const ActiveReal spot_growth = reads.growth(reads.spot_date);
    const bool mtm = resets && leg.mtm_variable;
    const auto notional = [&](Date period_start) -> ActiveReal {
        // Notionals are scaled to one foreign unit: a foreign leg that does not reset carries 1
        // and a collateral leg the spot rate, so they match in worth at spot.
        if (!mtm) return foreign ? ActiveReal(1.0) : reads.spot;
        const ActiveReal forward = reads.forward(period_start, spot_growth);
        // A resetting foreign leg keeps its collateral worth fixed, while a resetting collateral
        // leg follows the worth of one foreign unit. With spot 1.20 and forward 1.25 the foreign
        // notional is 0.96, and 0.96 x 1.25 is 1.20 again; the collateral notional would be 1.25.
        return foreign ? reads.spot / forward : forward;
    };

    // The leg must have at least two dates, as lower_xccy_pair demands: on an empty list this
    // unsigned subtraction would wrap round.
    const std::size_t n = leg.dates.size() - 1;
    ActiveReal n_current = notional(leg.dates[0]);
    ActiveReal body = -(n_current * discount(leg.dates[0]));
    ActiveReal annuity(0.0);
    // A fixed leg does not read the projection curve at all; the zero is a placeholder that the
    // loop leaves unused.
    ActiveReal q_prev = leg.fixed ? ActiveReal(0.0) : projection.discount(leg.dates[0]);
    for (std::size_t i = 1; i <= n; ++i) {
        const Date d = leg.dates[i];
        const ActiveReal p = discount(d);
        if (!leg.fixed) {
            const ActiveReal q = projection.discount(d);
            // The ratio of discount factors less one is already rate times accrual, so the leg's
            // own fraction is not applied. Factors of 0.99 and 0.96 give a coupon of 0.03125 of
            // the notional.
            body += n_current * (q_prev / q - ActiveReal(1.0)) * p;
            q_prev = q;
        }
        // The annuity takes the notional of the period that ends here, so it must be added before
        // the reset below replaces n_current. It is the leg's value per unit of spread or fixed
        // rate.
        annuity += n_current * ActiveReal(leg.taus[i - 1]) * p;
        if (i < n) {
            const ActiveReal n_next = notional(d);
            // The old notional comes back and the new one goes out on the same date, so the net is
            // paid. A rise from 1.20 to 1.25 adds -0.05 times the discount factor, and a constant
            // notional adds nothing.
            body += (n_current - n_next) * p;
            n_current = n_next;
        } else {
            body += n_current * p;
        }
    }
    // Collateral flows are already in the target currency. For a foreign leg the value and the
    // annuity are both converted, so they stay in the same units when implied_from divides them.
    if (!foreign) return {body, annuity};
    const ActiveReal rate = reads.today_rate(spot_growth);
    return {rate * body, rate * annuity};
}

}  // namespace

ActiveReal XccyHelper::implied_from(const XccyLegValue& v1, const XccyLegValue& v2) const {
    // The quote times the quoted leg's annuity must make up the gap between the legs. With leg 1
    // quoted, values of -0.02 and 0.01 and an annuity of 5 give 0.03 / 5 = 0.006. The second
    // branch assumes leg 2 is quoted, which lower_xccy_pair ensures.
    return terms_.leg1.quoted ? (v2.value - v1.value) / v1.annuity : (v1.value - v2.value) / v2.annuity;
}

XccyLegValue XccyBasisHelper::price_leg(const LoweredXccyLeg& leg, const FxBasisReads& reads) {
    // Passing true lets the leg's mtm_variable flag take effect; a leg without the flag still
    // keeps a constant notional.
    return price_xccy_leg(leg, reads, true);
}

ActiveReal XccyBasisHelper::implied_quote(const curves::HelperCurves& curves) const {
    // One set of reads serves both legs, so they are valued on the same curves and the same spot.
    const auto reads =
        FxBasisReads::from(curves, "XccyBasisHelper", terms_.foreign, terms_.collateral, true, terms_.spot_date);
    return implied_from(price_leg(terms_.leg1, reads), price_leg(terms_.leg2, reads));
}

XccyLegValue FixedFloatXccyHelper::price_leg(const LoweredXccyLeg& leg, const FxBasisReads& reads) {
    // Passing false overrides a leg's mtm_variable flag, so a template that resets is still priced
    // here with constant notionals.
    return price_xccy_leg(leg, reads, false);
}

ActiveReal FixedFloatXccyHelper::implied_quote(const curves::HelperCurves& curves) const {
    const auto reads = FxBasisReads::from(curves, "FixedFloatXccyHelper", terms_.foreign, terms_.collateral, false,
                                          terms_.spot_date);
    return implied_from(price_leg(terms_.leg1, reads), price_leg(terms_.leg2, reads));
}

std::string XccyHelper::instrument() const {
    return fmt::format("the {} helper on {}/{} to {}", kind(), terms_.foreign.to_string(),
                       terms_.collateral.to_string(), terms_.pillar.to_string());
}

namespace {

std::string leg_terms(const LoweredXccyLeg& leg) {
    // The day count is not written out by name; it shows through the accrual fractions handed to
    // schedule_terms.
    return fmt::format("[{}{}{}{}{}]", leg.is_foreign ? "foreign " : "", leg.fixed ? "fixed " : "",
                       leg.quoted ? "quoted " : "", leg.mtm_variable ? "resetting " : "",
                       schedule_terms(leg.dates, leg.taus));
}

}  // namespace

std::string XccyHelper::instrument_terms() const {
    // The trade date a template counted from is not a term: the same legs
    // given by the caller are the same swap.
    return fmt::format("{} {} {} {} {} {} {}", kind(), terms_.foreign.to_string(), terms_.collateral.to_string(),
                       terms_.spot_date.to_string(), terms_.pillar.to_string(), leg_terms(terms_.leg1),
                       leg_terms(terms_.leg2));
}

}  // namespace zadezozad::calibration
