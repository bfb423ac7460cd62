/*
 * Builds a cross-currency swap from its template and a trade's terms. The dates are settled first,
 * then the rate that turns the first leg's notional into the second's, then the two legs, and last
 * the swap, on which collateral, reset, side and index settings are laid. The first leg is built
 * as the pay leg and the second as the receive leg; the trade's own side is applied only at the
 * end. A separate function makes a rate table with a one-to-one rate for the template's pair,
 * enough for the sizing step to find a spot.
 */
#include "products/xccy_build.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string_view>

#include "core/debug_f64.hpp"
#include "calibration/xccy_helpers.hpp"
#include "products/rate_builds.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/templates/trade_dates.hpp"
#include "statics/templates/xccy_templates.hpp"

namespace zadezozad::products {

namespace {

using Kind = ProductError::Kind;

bool is_fixed(const templates::XccyLegTemplate& leg) { return leg.coupon.kind == templates::XccyCoupon::Kind::Fixed; }

// Keeps the leg's own message, so the caller sees why the leg was refused under the one error type
// of the build.
ProductError leg_error(const cashflows::LegError& error) { return ProductError::invalid_build(error.display()); }

// A swap on spot takes the dates the template helpers give the same quote, so
// a curve's basis quote and the swap built from it are one instrument; an
// effective date or a forward start takes the builder's general rule.
std::expected<std::pair<Date, Date>, ProductError> xccy_dates(const templates::XccySwapTemplate& t,
                                                              const BuildSpec& spec, Date valuation_date) {
    // A zero or negative tenor also goes to the general rule, so the quote helper below is given
    // positive tenors only.
    if (spec.effective_date || spec.start || spec.tenor.multiplier() <= 0) {
        // One start and one maturity serve both legs, and the first leg's business-day convention
        // is the one that moves them.
        return swap_start_and_maturity(spec, valuation_date, t.spot_lag, templates::swap_calendar(t, t.first_leg),
                                       t.first_leg.business_day_convention, templates::swap_end_of_month(t));
    }
    auto window = calibration::xccy_swap_window(t, valuation_date, curves::QuotedMaturity::tenor(spec.tenor));
    if (!window) return std::unexpected(ProductError::invalid_build(window.error().display()));
    return *window;
}

// The rate that sizes the second leg, receive-currency units per pay unit:
// the struck rate when the product carries one (in either orientation of the
// swap's currencies), else the context's spot.
std::expected<double, ProductError> sizing_rate(const BuildSpec& spec, const time::Currency& pay,
                                                const time::Currency& recv, const market::MarketContext& ctx,
                                                const std::string& label) {
    if (!spec.fx_rate) {
        // The order of the arguments matters: pay to receive is the orientation the struck branch
        // returns too, and build_xccy multiplies the pay notional by it.
        auto spot = ctx.fx.spot(pay, recv);
        if (!spot) return std::unexpected(ProductError::of(Kind::MissingFxSpot, label));
        return spot->value();
    }
    const fx::ExchangeRate& struck = *spec.fx_rate;
    // With EUR paid and USD received, a struck EUR/USD of 1.25 is direct and used as it is; a
    // struck USD/EUR of 0.8 is turned over to 1 / 0.8 = 1.25. A rate touching a third currency is
    // refused.
    const bool direct = struck.source == pay && struck.target == recv;
    if (!direct && !(struck.source == recv && struck.target == pay)) {
        return std::unexpected(ProductError::invalid_build(
            fmt::format("with_fx_rate takes a rate between the swap's currencies {} and {}, got {}/{}", pay.code(),
                        recv.code(), struck.source.code(), struck.target.code())));
    }
    const double rate = struck.rate.value();
    const double sizing = direct ? rate : 1.0 / rate;
    // The reciprocal is tested as well as the rate, since a tiny positive rate can turn over to
    // infinity. Writing the tests as negated comparisons makes NaN fail them. The message quotes
    // the rate in the orientation it was struck, not the one used for sizing.
    if (!(rate > 0.0) || !std::isfinite(rate) || !(sizing > 0.0) || !std::isfinite(sizing)) {
        return std::unexpected(ProductError::invalid_build(
            fmt::format("with_fx_rate requires a positive finite {}/{} rate, got {}", struck.source.code(),
                        struck.target.code(), core::debug_f64(rate))));
    }
    return sizing;
}

}  // namespace

std::expected<instruments::XccyLeg, ProductError> build_xccy_leg(const templates::XccySwapTemplate& t,
                                                                 const templates::XccyLegTemplate& leg, Date start,
                                                                 Date end, bool fixed, double notional, double rate,
                                                                 double spread) {
    // The helpers' leg schedule, so a built swap and the helper of the same
    // quote are one instrument.
    auto spec = calibration::template_leg_spec(t, leg, start, end, false, std::nullopt);
    if (!spec) return std::unexpected(ProductError::invalid_build(spec.error().display()));
    // A fixed leg uses rate and ignores spread, a floating leg uses spread and ignores rate, so
    // the caller can pass both without sorting them out.
    if (fixed) {
        auto built = cashflows::FixedRateLeg::create(std::move(spec->dates), leg.day_count, notional, rate);
        if (!built) return std::unexpected(leg_error(built.error()));
        return instruments::XccyLeg(std::move(*built));
    }
    auto built = cashflows::FloatingRateLeg::create(std::move(spec->dates), leg.day_count, notional);
    if (!built) return std::unexpected(leg_error(built.error()));
    // The spread is set on a leg that already exists, so the leg has to be recompiled, and that
    // can fail. A zero spread leaves the leg as created.
    if (spread != 0.0) {
        built->spread = cashflows::SpreadSchedule::constant(spread);
        if (auto ok = built->recompile(); !ok) return std::unexpected(leg_error(ok.error()));
    }
    return instruments::XccyLeg(std::move(*built));
}

// Holds one rate of 1.0 from the first leg's currency to the second's, the direction sizing_rate
// asks for. On a context with these rates and no struck rate, a notional of 10,000,000 gives
// 10,000,000 on the second leg too. Templates of another kind get an empty table.
fx::ExchangeRateManager request_build_rates(const templates::AnyTemplate& t) {
    fx::ExchangeRateManager rates;
    const auto* xccy = std::get_if<templates::XccySwapTemplate>(&t);
    if (xccy == nullptr) return rates;
    auto first = time::Currency::from_str(xccy->first_leg.currency);
    auto second = time::Currency::from_str(xccy->second_leg.currency);
    if (!first || !second) return rates;  // the build names the pair it cannot price
    if (auto unit = fx::ExchangeRate::create(*first, *second, 1.0)) rates.add(*unit);
    return rates;
}

std::expected<AnyInstrument, ProductError> build_xccy(const templates::XccySwapTemplate& t, const BuildSpec& spec,
                                                      const market::MarketContext& ctx) {
    // Quoted as the fixed leg's rate, else as the floating spread.
    const char* quoted = is_fixed(t.first_leg) || is_fixed(t.second_leg) ? "fixed rate" : "spread";
    // The quote is checked before dates and FX, so a bad rate is reported ahead of a missing spot.
    if (auto rate = check_decimal_rate(quoted, spec.fixed_rate); !rate) return std::unexpected(rate.error());
    auto dates = xccy_dates(t, spec, ctx.valuation_date);
    if (!dates) return std::unexpected(dates.error());
    const auto& [start, maturity] = *dates;

    const std::string& pay_code = t.first_leg.currency;
    const std::string& recv_code = t.second_leg.currency;
    const std::string label = fmt::format("{}/{}", pay_code, recv_code);
    auto pay_ccy = time::Currency::from_str(pay_code);
    auto recv_ccy = time::Currency::from_str(recv_code);
    // A currency code that does not parse is reported as a missing spot for the pair, the same
    // kind of error sizing_rate gives when the context has none.
    if (!pay_ccy || !recv_ccy) return std::unexpected(ProductError::of(Kind::MissingFxSpot, label));
    auto spot = sizing_rate(spec, *pay_ccy, *recv_ccy, ctx, label);
    if (!spot) return std::unexpected(spot.error());

    const bool pay_fixed = is_fixed(t.first_leg), recv_fixed = is_fixed(t.second_leg);
    // Without a quote a fixed leg is built at a rate of 0.
    const double rate = spec.fixed_rate.value_or(0.0);
    double pay_spread = 0.0, recv_spread = 0.0;
    // When both legs float, fixed_rate carries the basis spread: 0.002 quoted on the second leg
    // gives recv_spread 0.002 and leaves pay_spread at 0. With a fixed leg present both spreads
    // stay 0 and the quote is that leg's rate.
    if (!pay_fixed && !recv_fixed && spec.fixed_rate) (t.quote_on_second_leg ? recv_spread : pay_spread) = rate;

    auto pay = build_xccy_leg(t, t.first_leg, start, maturity, pay_fixed, spec.notional, rate, pay_spread);
    if (!pay) return std::unexpected(pay.error());
    // A struck rate makes the second notional a term of the trade, held to
    // the bound of any notional: a rate far off the pair's level would
    // otherwise book a swap that no valuation of its book can price.
    const double recv_notional = spec.notional * *spot;
    // Only a struck rate is held to the bound; a notional sized off the context's spot is not
    // tested here. For 10,000,000 struck at 1.25 the amount tested is 12,500,000.
    if (spec.fx_rate) {
        if (auto ok = check_notional(fmt::format("the {} leg's notional sized at {} {} per {}", recv_code,
                                                 core::debug_f64(*spot), recv_code, pay_code),
                                     recv_notional);
            !ok) {
            return std::unexpected(ok.error());
        }
    }
    auto recv = build_xccy_leg(t, t.second_leg, start, maturity, recv_fixed, recv_notional, rate, recv_spread);
    if (!recv) return std::unexpected(recv.error());

    // The legs are moved in, pay first, and the currency codes and the sizing rate must follow
    // that same order.
    auto swap = instruments::CrossCurrencySwap::from_legs(std::move(*pay), std::move(*recv), pay_code, recv_code,
                                                          *spot);
    if (!swap) return std::unexpected(ProductError::invalid_build(swap.error().display()));
    // Collateral falls back to the template's CSA currency when the trade names none. The variable
    // leg is Pay only if the FX index resets in the pay currency; another reset currency, or no
    // index, gives Receive. The spread leg follows quote_on_second_leg, the flag that placed the
    // spread above, so the two choices have to change together.
    instruments::CrossCurrencySwap built =
        swap->with_collateral(spec.collateral.value_or(t.csa.currency))
            .with_mtm_resetting(t.mtm_reset.has_value())
            .with_variable_leg(t.fx_index && t.fx_index->reset_currency == pay_code ? instruments::SpreadLeg::Pay
                                                                                   : instruments::SpreadLeg::Receive)
            .with_spread_leg(t.quote_on_second_leg ? instruments::SpreadLeg::Receive : instruments::SpreadLeg::Pay)
            .with_side(spec.side);
    // The with_ calls return the changed swap, so the result has to be assigned back or the index
    // would be lost.
    if (t.fx_index) {
        auto index = indices::FxIndex::from_spec(*t.fx_index);
        if (!index) return std::unexpected(ProductError::of(Kind::InvalidFxIndex, index.error().display()));
        built = built.with_fx_index(std::move(*index));
    }
    // Index names are looked up by the template's name; when there are none for it, the swap keeps
    // its legs without named indices.
    if (const auto indices = templates::xccy::leg_index_codes(t.name)) {
        for (auto [name, fixed, is_pay] : {std::tuple{indices->first, pay_fixed, true},
                                           std::tuple{indices->second, recv_fixed, false}}) {
            // A fixed leg projects nothing, so it gets no index, nor does a leg whose name is
            // empty.
            if (name.empty() || fixed) continue;
            auto named = is_pay ? built.with_pay_index(name) : built.with_recv_index(name);
            // A refused name fails the whole build rather than leaving a floating leg without the
            // index its template calls for.
            if (!named) return std::unexpected(ProductError::invalid_build(named.error().display()));
            built = std::move(*named);
        }
    }
    if (spec.id) built = built.with_id(*spec.id);
    return AnyInstrument(std::move(built));
}

}  // namespace zadezozad::products
