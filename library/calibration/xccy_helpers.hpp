#pragma once

// Cross-currency swap quotes as calibration instruments. Both helpers pin a
// cross-collateral discount pillar of the foreign (cashflow) currency at the
// last date of its leg and value both legs in collateral units, with notional
// exchanges and, for the basis helper, mark-to-market notional resets. The
// basis helper solves the multiplicative FX basis over the foreign currency's
// own curve, as the FX-swap helper does, so the two mix in one system; the
// fixed-float helper solves the foreign curve alone.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "curves/calibration_core/rate_helper.hpp"
#include "statics/templates/xccy_swap_template.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/day_count_fraction.hpp"

namespace zadezozad::calibration {

struct FxBasisReads;

struct XccyHelperError {
    enum class Kind : std::uint8_t { NonDeliverable, ForeignLeg, QuotedLeg, ShortSchedule, Input };
    Kind kind = Kind::Input;
    std::string foreign;  // ForeignLeg
    std::string leg1;     // ForeignLeg
    std::string leg2;     // ForeignLeg
    std::uint64_t count = 0;  // QuotedLeg: quoted legs; ShortSchedule: dates
    std::uint8_t leg = 0;     // ShortSchedule
    std::string text;         // Input: a refused argument, or the collateral leg's currency

    static XccyHelperError of(Kind kind) {
        XccyHelperError e;
        e.kind = kind;
        return e;
    }
    static XccyHelperError input(std::string text) {
        XccyHelperError e;
        e.text = std::move(text);
        return e;
    }
    std::string display() const;
};

// One leg of a cross-currency swap as its caller describes it.
struct XccyLegSpec {
    std::string currency;
    std::vector<Date> dates;  // first: initial exchange, last: final exchange
    bool fixed = false;       // no projected coupons; a fixed rate is only ever the quote
    bool quoted = false;      // the quote is this leg's spread or fixed rate
    bool mtm_variable = false;  // the notional resets to the forward FX at each period start
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
};

// A checked leg with its accrual fractions computed once.
struct LoweredXccyLeg {
    std::vector<Date> dates;
    std::vector<double> taus;
    bool is_foreign = false;
    bool fixed = false;
    bool quoted = false;
    bool mtm_variable = false;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;

    static LoweredXccyLeg lower(const XccyLegSpec& spec, time::Currency foreign);
};

// The terms of one leg of `tpl` from effective to termination: a single
// period for a Once leg, else the leg's schedule on the calendar the swap is
// dated on (templates::swap_calendar). The leg resets when its currency is
// `reset_currency`.
std::expected<XccyLegSpec, XccyHelperError> template_leg_spec(const templates::XccySwapTemplate& tpl,
                                                              const templates::XccyLegTemplate& leg, Date effective,
                                                              Date termination, bool quoted,
                                                              const std::optional<std::string>& reset_currency);

struct LoweredXccyPair {
    LoweredXccyLeg leg1;
    LoweredXccyLeg leg2;
    Date pillar;  // the last date of the foreign leg
};
std::expected<LoweredXccyPair, XccyHelperError> lower_xccy_pair(time::Currency foreign, const XccyLegSpec& spec1,
                                                                const XccyLegSpec& spec2);

// A leg's value and annuity in collateral units.
struct XccyLegValue {
    ActiveReal value;
    ActiveReal annuity;
};

// The terms both helpers share.
struct XccyHelperTerms {
    LoweredXccyLeg leg1;
    LoweredXccyLeg leg2;
    double quote = 0.0;
    Date pillar;
    Date spot_date;  // the pair's spot date from the reference date
    time::Currency foreign;
    time::Currency collateral;
    // The trade date a template helper counted its dates from; none for legs
    // the caller dated.
    std::optional<Date> reference;

    XccyHelperTerms(LoweredXccyLeg leg1, LoweredXccyLeg leg2, double quote, Date pillar, Date spot_date,
                    time::Currency foreign, time::Currency collateral)
        : leg1(std::move(leg1)), leg2(std::move(leg2)), quote(quote), pillar(pillar), spot_date(spot_date),
          foreign(foreign), collateral(collateral) {}

    // From explicit legs: the currencies must differ, the quote be finite,
    // the pair lower, the other leg be in the collateral currency and the
    // foreign leg end after the reference date.
    static std::expected<XccyHelperTerms, XccyHelperError> from_legs(time::Currency foreign,
                                                                     time::Currency collateral, Date reference,
                                                                     const XccyLegSpec& spec1,
                                                                     const XccyLegSpec& spec2, double quote);
    // From a template traded on `reference` for `maturity`: the start, end
    // and schedules of the swap the product builder makes from the same
    // template and maturity (`xccy_swap_window`).
    static std::expected<XccyHelperTerms, XccyHelperError> for_trade(const templates::XccySwapTemplate& tpl,
                                                                     time::Currency foreign,
                                                                     time::Currency collateral, Date reference,
                                                                     const curves::QuotedMaturity& maturity, double quote);
    // From a template dated by its caller (effective and termination).
    static std::expected<XccyHelperTerms, XccyHelperError> from_template(const templates::XccySwapTemplate& tpl,
                                                                         time::Currency foreign,
                                                                         time::Currency collateral, Date reference,
                                                                         Date effective, Date termination,
                                                                         double quote);
};

// The start and end of a cross-currency swap traded on `trade_date` from the
// template: spot by the template's lag on its first leg's dating calendar
// (templates::swap_calendar), then a tenor on from spot under that leg's
// convention, on to the month end of the tenor from a month-end spot where
// both legs roll on month ends (templates::swap_end_of_month); a date end as
// given. The product builder and the template helpers both date their swaps
// here.
std::expected<std::pair<Date, Date>, XccyHelperError> xccy_swap_window(const templates::XccySwapTemplate& tpl,
                                                                       Date trade_date,
                                                                       const curves::QuotedMaturity& maturity);

// What both cross-currency helpers answer alike: a discount pillar at the
// end of the foreign leg, an FX spot, and the quote that makes both legs
// worth the same on the quoted leg's annuity.
class XccyHelper : public curves::RateHelper {
public:
    Date pillar_date() const override { return terms_.pillar; }
    curves::CurveRole pillar_curve() const override { return curves::CurveRole::discount(); }
    ActiveReal quote() const override { return ActiveReal(terms_.quote); }
    bool requires_fx() const override { return true; }
    std::optional<std::pair<time::Currency, time::Currency>> fx_pair() const override {
        return std::pair{terms_.foreign, terms_.collateral};
    }
    // Every date its valuation reads: notional exchanges and coupons are
    // paid on several dates and converted at FX forwards, so none cancels.
    curves::CurveReads curve_reads(const curves::HelperCurves& view) const override {
        return curves::valued_reads(*this, view);
    }
    std::optional<Date> reference_date() const override { return terms_.reference; }
    std::string instrument() const override;
    std::string instrument_terms() const override;
    const XccyHelperTerms& terms() const { return terms_; }

protected:
    explicit XccyHelper(XccyHelperTerms terms) : terms_(std::move(terms)) {}
    // The helper's kind in a refusal: "cross-currency basis", "fixed-float cross-currency".
    virtual std::string_view kind() const = 0;
    // (other leg - quoted leg) / quoted leg's annuity.
    ActiveReal implied_from(const XccyLegValue& v1, const XccyLegValue& v2) const;

    XccyHelperTerms terms_;
};

// Quotes a basis spread (or fixed rate) on one leg; foreign flows discount on
// Pf x B and project on Pf.
class XccyBasisHelper final : public XccyHelper {
public:
    explicit XccyBasisHelper(XccyHelperTerms terms) : XccyHelper(std::move(terms)) {}

    // The leg in collateral units; mark-to-market notionals follow the
    // forward FX at each period start.
    static XccyLegValue price_leg(const LoweredXccyLeg& leg, const FxBasisReads& reads);

    ActiveReal implied_quote(const curves::HelperCurves& curves) const override;
    std::vector<curves::PeerRequirement> required_peers() const override {
        return {curves::PeerRequirement::discount(terms_.foreign), curves::PeerRequirement::discount(terms_.collateral)};
    }

private:
    std::string_view kind() const override { return "cross-currency basis"; }
};

// A fixed-versus-float swap of a currency with no domestic curve: foreign
// flows discount and project on the solved curve alone, notionals stay
// constant whatever the legs' reset flags say.
class FixedFloatXccyHelper final : public XccyHelper {
public:
    explicit FixedFloatXccyHelper(XccyHelperTerms terms) : XccyHelper(std::move(terms)) {}

    static XccyLegValue price_leg(const LoweredXccyLeg& leg, const FxBasisReads& reads);

    ActiveReal implied_quote(const curves::HelperCurves& curves) const override;
    std::vector<curves::PeerRequirement> required_peers() const override {
        return {curves::PeerRequirement::discount(terms_.collateral)};
    }

private:
    std::string_view kind() const override { return "fixed-float cross-currency"; }
};

}  // namespace zadezozad::calibration
