/*
 * Turns one recipe pillar and its quote into the helper a curve bootstrap solves against, or into
 * a RecipeError saying what is wrong. quote_matches decides whether a quote row belongs to a
 * pillar; discount_helper and projection_helper then take the pair and branch on the pillar's
 * kind. A branch finds its template through the TemplateMemo, works out dates from the reference
 * date, and passes the quote's value to a helper factory. The first step that fails ends the
 * lowering, and its error is returned. The memo is the only state shared between calls, and
 * templates are read inside it by pointer, so it must outlive each call.
 */
#include "calibration/recipe/recipe_lowering.hpp"

#include <fmt/format.h>

#include "calibration/fx_swap_helper.hpp"
#include "calibration/money_market_helpers.hpp"
#include "calibration/par_rate_helpers.hpp"
#include "calibration/xccy_helpers.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/time/schedule.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/templates/trade_dates.hpp"

namespace zadezozad::calibration::recipe {
namespace {

using recipes::PillarQuote;
using recipes::RecipePillar;

// A step's value or the refusal that ends the lowering. Steps have different value types, so a
// caller passes a failure up by wrapping error() in a new std::unexpected rather than returning
// the expected itself.
template <class T>
using Lowered = std::expected<T, RecipeError>;

// A helper-construction refusal (a non-finite quote, an empty window) is the
// calibration's failure at that pillar.
RecipeError helper_failed(const RecipePillar& pillar, const RateHelperError& error) {
    // The pillar is named by kind, curve and locator. An OIS pillar on USD-SOFR-OIS at 2Y reads
    // "calibration failed: pillar OIS USD-SOFR-OIS Tenor(Period { multiplier: 2, unit: Year }): "
    // followed by the helper's own reason.
    return RecipeError{RecipeError::Kind::CalibrationFailed,
                       fmt::format("calibration failed: pillar {} {} {}: {}", pillar.kind, pillar.curve_id,
                                   locator_debug(pillar.locator), error.display())};
}

// The memo's template, read in place: the memo outlives the lowering.
template <class Template>
Lowered<const Template*> template_as(TemplateMemo& memo, std::string_view code, std::string_view kind,
                                     std::string_view group) {
    // The entry has two layers: an error when the lookup failed, then an empty value when the code
    // is not known. The checks below must keep this order, since each dereference relies on the
    // one before it.
    const auto& found = memo.find(code);
    // A template the registry holds but cannot build says why itself, naming
    // its index; it is no unknown code.
    if (!found) return std::unexpected(RecipeError::unbuilt_template(found.error().display()));
    if (!*found) return std::unexpected(RecipeError::unknown_template(code));
    // The pointer refers into the memo's entry and nothing is copied. A template of another type
    // gives null here and falls through to the wrong-kind refusal.
    if (const auto* tpl = std::get_if<Template>(&**found)) return tpl;
    return std::unexpected(RecipeError::wrong_kind(kind, code, group));
}

// Wording for a code that exists but holds another template type. The IRS, FRA and TenorBasis
// lookups for projection curves pass their own wording instead.
constexpr std::string_view kOtherGroup = "a different template group";

// Resolves the pillar's locator to a date. A date locator is returned untouched, so base, calendar
// and convention have no effect on it and no business-day roll is applied. A tenor is counted from
// base, which is the reference date for futures and deposits but the spot date for basis swaps.
Lowered<Date> advanced(const RecipePillar& pillar, Date base, const calendars::Calendar& calendar,
                       time::BusinessDayConvention convention) {
    if (const auto* date = std::get_if<Date>(&pillar.locator)) return *date;
    auto date = templates::tenor_end(base, std::get<time::Period>(pillar.locator), calendar, convention);
    if (!date) return std::unexpected(helper_failed(pillar, RateHelperError::of(date.error().display())));
    return *date;
}

// Moves a built helper into shared, immutable storage, or turns its refusal into one that names
// the pillar. Helper factories return their own concrete type, and this is where it becomes the
// common SharedHelper.
template <class Helper>
Lowered<curves::SharedHelper> shared(const RecipePillar& pillar, std::expected<Helper, RateHelperError>&& helper) {
    if (!helper) return std::unexpected(helper_failed(pillar, helper.error()));
    return std::make_shared<const Helper>(std::move(*helper));
}

// OIS and IRS pillars run from the template's spot date; a tenor locator is
// kept as the helper's quoted maturity.
template <class FromTenor, class FromDate>
Lowered<curves::SharedHelper> par_helper(const RecipePillar& pillar, FromTenor from_tenor, FromDate from_date) {
    // Only the callable that fits the locator runs. Each may return a different helper type,
    // because shared deduces it separately for the two calls.
    if (const auto* tenor = std::get_if<time::Period>(&pillar.locator)) return shared(pillar, from_tenor(*tenor));
    return shared(pillar, from_date(std::get<Date>(pillar.locator)));
}

// The contract's end as the product builder places it.
Lowered<Date> future_end(const RecipePillar& pillar, const templates::FutureTemplate& tpl, Date start) {
    auto end = templates::future_end(tpl, start);
    if (!end) return std::unexpected(helper_failed(pillar, RateHelperError::of(end.error().display())));
    return *end;
}

// Serves both curve kinds: discount_helper passes no index, while projection_helper passes the key
// of the index being projected. end_out may be null. It is written once the end date is known but
// before the helper is built, so read it only when the call succeeds.
Lowered<curves::SharedHelper> future_helper(const RecipePillar& pillar, const PillarQuote& quote, Date reference,
                                    std::optional<std::string> index, Date* end_out, TemplateMemo& memo) {
    auto found = template_as<templates::FutureTemplate>(memo, pillar.curve_id, "RateFuture", kOtherGroup);
    if (!found) return std::unexpected(found.error());
    const templates::FutureTemplate& tpl = **found;
    // The locator gives the start of the contract period, not its end, and a tenor is counted from
    // the reference date rather than from spot. The end then comes from the template.
    auto start = advanced(pillar, reference, *tpl.calendar, tpl.business_day_convention);
    if (!start) return std::unexpected(start.error());
    // Only a strictly earlier start is refused. With a reference date of 2030-01-02, a contract
    // starting that day goes on, and one starting 2030-01-01 stops here.
    if (*start < reference) return std::unexpected(RecipeError::started_future(pillar, *start, reference));
    auto end = future_end(pillar, tpl, *start);
    if (!end) return std::unexpected(end.error());
    if (end_out) *end_out = *end;
    return shared(pillar, FuturesRateHelper::create(*start, *end, quote.value, tpl.day_count,
                                                    quote.convexity_adjustment, std::move(index)));
}

// A currency text that does not parse is reported as an unknown template, naming the template's
// code rather than the text.
Lowered<time::Currency> currency_of(std::string_view text, std::string_view code) {
    auto currency = time::Currency::from_str(text);
    if (!currency) return std::unexpected(RecipeError::unknown_template(code));
    return *currency;
}

// Both the peer curves and the FX input must be present. The FX-swap and cross-currency builders
// call this after the template lookup, so a bad code is reported ahead of missing inputs. Only
// presence is tested: neither builder hands the inputs to the helper it creates.
std::expected<void, RecipeError> require_cross_peers(std::string_view code, const CrossInputs& cross) {
    if (!cross.peers || !cross.fx) return std::unexpected(RecipeError::missing_cross_peers(code));
    return {};
}

// The built-in FX-swap template quoting the reverse direction, if any.
std::optional<std::string_view> reversed_fx_swap(const templates::FxSwapTemplate& tpl) {
    // This goes to the registry directly and not through the memo, and runs only while a direction
    // refusal is being built. Codes that fail to load are skipped, so a failed lookup costs the
    // suggestion and not the refusal. The returned view points at a string literal and stays valid
    // after the call.
    for (const std::string_view code : {"USD-EUR-FXSWAP", "EUR-USD-FXSWAP", "TRY-USD-FXSWAP"}) {
        auto found = templates::registry::lookup(code);
        if (!found || !*found) continue;
        const auto* other = std::get_if<templates::FxSwapTemplate>(&**found);
        // Both currencies must be swapped. A template with foreign EUR and collateral USD is
        // reversed by one with foreign USD and collateral EUR.
        if (other && other->foreign_ccy == tpl.collateral_ccy && other->collateral_ccy == tpl.foreign_ccy) return code;
    }
    return std::nullopt;
}

Lowered<DatedHelper> fx_swap_helper(const RecipePillar& pillar, const PillarQuote& quote, std::string_view currency,
                                    Date reference, const CrossInputs& cross, TemplateMemo& memo) {
    const std::string& code = pillar.curve_id;
    auto found = template_as<templates::FxSwapTemplate>(memo, code, "FxSwap", kOtherGroup);
    if (!found) return std::unexpected(found.error());
    const templates::FxSwapTemplate& tpl = **found;
    if (auto peers = require_cross_peers(code, cross); !peers) return std::unexpected(peers.error());
    // The currency being calibrated must be the template's foreign one, since the helper below is
    // built with the pair in the template's order. With foreign EUR and collateral USD, an EUR
    // recipe passes and a USD recipe is refused, with the reverse template suggested if one is
    // found.
    if (tpl.foreign_ccy != currency) {
        return std::unexpected(RecipeError::fx_swap_direction(code, tpl.foreign_ccy, tpl.collateral_ccy, currency,
                                                              reversed_fx_swap(tpl)));
    }
    auto foreign = currency_of(tpl.foreign_ccy, code);
    if (!foreign) return std::unexpected(foreign.error());
    auto collateral = currency_of(tpl.collateral_ccy, code);
    if (!collateral) return std::unexpected(collateral.error());
    // The locator is resolved to a date first and the helper is given that date as its maturity,
    // so the helper and the returned DatedHelper agree on the pillar. Unlike OIS and IRS pillars,
    // a tenor is not kept as the quoted maturity.
    auto date = fx_swap_pillar(*foreign, *collateral, reference, curves::QuotedMaturity{pillar.locator});
    if (!date) return std::unexpected(helper_failed(pillar, date.error()));
    auto helper = shared(pillar, FxSwapHelper::create(*foreign, *collateral, reference, *date,
                                                      curves::QuotedMaturity::date(*date), quote.value));
    if (!helper) return std::unexpected(helper.error());
    return DatedHelper{std::move(*helper), *date};
}

Lowered<DatedHelper> xccy_helper(const RecipePillar& pillar, const PillarQuote& quote, std::string_view currency,
                                 Date reference, const CrossInputs& cross, TemplateMemo& memo) {
    const std::string& code = pillar.curve_id;
    // Xccy and FixedFloatXccy pillars share one template type, so the pillar's own kind is passed
    // for use in a refusal.
    auto found = template_as<templates::XccySwapTemplate>(memo, code, pillar.kind, kOtherGroup);
    if (!found) return std::unexpected(found.error());
    const templates::XccySwapTemplate& tpl = **found;
    if (auto peers = require_cross_peers(code, cross); !peers) return std::unexpected(peers.error());
    // Either leg may be in the calibrated currency, and the other one becomes the collateral. With
    // EUR and USD legs, an EUR recipe gives foreign EUR and collateral USD, and a USD recipe gives
    // the reverse. The pointer stays null when neither leg matches.
    const std::string* other = nullptr;
    if (tpl.first_leg.currency == currency) other = &tpl.second_leg.currency;
    else if (tpl.second_leg.currency == currency) other = &tpl.first_leg.currency;
    if (!other) return std::unexpected(RecipeError::xccy_key_mismatch(code, currency, tpl.csa.currency));
    auto foreign = currency_of(currency, code);
    if (!foreign) return std::unexpected(foreign.error());
    auto collateral = currency_of(*other, code);
    if (!collateral) return std::unexpected(collateral.error());
    auto terms = XccyHelperTerms::for_trade(tpl, *foreign, *collateral, reference, curves::QuotedMaturity{pillar.locator},
                                            quote.value);
    if (!terms) return std::unexpected(RecipeError::xccy_helper(code, terms.error().display()));
    // Copied now because the terms are moved into the helper just below.
    const Date end = terms->pillar;
    curves::SharedHelper helper;
    // Any kind other than Xccy becomes a fixed-float helper. This relies on discount_helper
    // sending only the two cross-currency kinds here.
    if (pillar.kind == "Xccy") helper = std::make_shared<const XccyBasisHelper>(std::move(*terms));
    else helper = std::make_shared<const FixedFloatXccyHelper>(std::move(*terms));
    return DatedHelper{std::move(helper), end};
}

// The two legs of a tenor basis swap traded on the reference date: from spot
// to the pillar on their own frequencies and calendars, the first leg carrying
// the spread. The pillar pins the curve of the leg whose index it is declared
// under and reads the other leg's.
Lowered<ProjectionHelper> basis_helper(const RecipePillar& pillar, const PillarQuote& quote, std::string_view index,
                                       Date reference, TemplateMemo& memo) {
    const std::string& code = pillar.curve_id;
    auto found = template_as<templates::TenorBasisTemplate>(memo, code, "TenorBasis", "non-TenorBasis");
    if (!found) return std::unexpected(found.error());
    const templates::TenorBasisTemplate& tpl = **found;
    // The two leg indices and the declared one are all compared by canonical key, so spellings
    // that the registry maps to one key count as the same index.
    const std::string spread_key = indices::registry::canonical_fixing_key(tpl.first_leg.index_code);
    const std::string base_key = indices::registry::canonical_fixing_key(tpl.second_leg.index_code);
    if (spread_key == base_key) return std::unexpected(RecipeError::same_basis_index(spread_key));
    const std::string declared = indices::registry::canonical_fixing_key(index);
    if (declared != spread_key && declared != base_key) {
        return std::unexpected(RecipeError::basis_index_not_a_leg(code, index, tpl.first_leg.index_code,
                                                                  tpl.second_leg.index_code));
    }
    // Decides both which leg the helper pins and, inverted, the last field of the result. With
    // first leg A and second leg B, a pillar declared under A pins the spread leg and gives false;
    // one declared under B pins the base leg and gives true.
    const bool pins_spread = declared == spread_key;
    // Spot and maturity are taken once, on the first leg's calendar and convention, and handed to
    // both legs so that they cover the same period. Each leg then rolls its own schedule on its
    // own calendar.
    const calendars::CalendarHandle calendar = templates::swap_calendar(tpl, tpl.first_leg);
    auto spot = templates::spot_date(reference, tpl.spot_lag, calendar, tpl.first_leg.business_day_convention);
    if (!spot) return std::unexpected(helper_failed(pillar, RateHelperError::of(spot.error().display())));
    auto maturity = advanced(pillar, *spot, *calendar, tpl.first_leg.business_day_convention);
    if (!maturity) return std::unexpected(maturity.error());
    // A schedule failure is reported as a calibration failure at this pillar, while a leg that
    // cannot be built from its index name is reported as an unbuilt template. The lambda
    // dereferences spot and maturity, so it must run after both have been checked.
    const auto leg = [&](const templates::TenorBasisLeg& spec) -> Lowered<instruments::BasisFloatLeg> {
        time::ScheduleRules rules;
        rules.tenor = spec.frequency.tenor();
        rules.convention = spec.business_day_convention;
        auto schedule = time::Schedule::generate(*spot, *maturity, *templates::swap_calendar(tpl, spec), rules);
        if (!schedule) return std::unexpected(helper_failed(pillar, RateHelperError::of(schedule.error().display())));
        auto built = instruments::basis_leg_from_name(spec.index_code, schedule->dates(), spec.day_count);
        if (!built) return std::unexpected(RecipeError::unbuilt_template(built.error().display()));
        return std::move(*built);
    };
    auto spread = leg(tpl.first_leg);
    if (!spread) return std::unexpected(spread.error());
    auto base = leg(tpl.second_leg);
    if (!base) return std::unexpected(base.error());
    auto helper = BasisSwapHelper::from_legs(
        *spread, *base, 1.0, quote.value, pins_spread ? BasisSwapHelper::Pins::SpreadLeg : BasisSwapHelper::Pins::BaseLeg);
    if (!helper) return std::unexpected(helper_failed(pillar, helper.error()));
    // Taken as an owned string before the helper is moved from on the next line.
    std::string read(helper->peer_index().value());
    return ProjectionHelper{std::make_shared<const BasisSwapHelper>(std::move(*helper)), std::move(read),
                            !pins_spread};
}

}  // namespace

// Looks a code up at most once. Failed and empty lookups are stored too, so a code gives the same
// answer for the life of the memo. The result refers to the stored entry, which must stay in place
// while a lowering reads from it.
const TemplateMemo::Found& TemplateMemo::find(std::string_view code) {
    if (const auto it = built_.find(code); it != built_.end()) return it->second;
    return built_.emplace(std::string(code), templates::registry::lookup(code)).first->second;
}

// Builds a comparable key for a locator. The leading flag keeps the two forms apart, so a date
// never equals a tenor, even one that would end on that day. Fields a form does not use get fixed
// values so they cannot affect equality. Tenors are normalized first and are equal when multiplier
// and unit then agree.
QuotePlace quote_place(const recipes::PillarLocator& locator) {
    if (const auto* date = std::get_if<Date>(&locator)) return {false, *date, 0, 0};
    const time::Period tenor = std::get<time::Period>(locator).normalized();
    return {true, Date{}, static_cast<std::int64_t>(tenor.multiplier()), static_cast<int>(tenor.unit())};
}

// A row belongs to a pillar when kind, place and curve all agree. A Turn row may leave its curve
// empty and then matches a Turn pillar of any curve at that place. The pillar's window end is not
// compared.
bool quote_matches(const PillarQuote& quote, const RecipePillar& pillar) {
    if (quote.type != pillar.kind || quote_place(quote.locator) != quote_place(pillar.locator)) return false;
    return quote.curve_id == pillar.curve_id || (pillar.kind == "Turn" && quote.curve_id.empty());
}

// Builds the helper for a discount-curve pillar, paired with the date it pins. The quote is taken
// as already matched: its kind, curve and locator are not checked again. The currency and cross
// inputs matter only to the FX-swap and cross-currency kinds.
std::expected<DatedHelper, RecipeError> discount_helper(const RecipePillar& pillar, const PillarQuote& quote,
                                                        std::string_view currency, Date reference,
                                                        const CrossInputs& cross, TemplateMemo& memo) {
    const std::string& kind = pillar.kind;
    const std::string& code = pillar.curve_id;
    if (kind == "OIS") {
        auto found = template_as<templates::OisTemplate>(memo, code, kind, kOtherGroup);
        if (!found) return std::unexpected(found.error());
        const templates::OisTemplate& tpl = **found;
        auto helper = par_helper(
            pillar,
            [&](time::Period tenor) { return OisRateHelper::from_tenor(tpl, reference, tenor, quote.value); },
            [&](Date end) { return OisRateHelper::from_ois(tpl, reference, end, quote.value); });
        if (!helper) return std::unexpected(helper.error());
        // Read before the shared pointer is moved into the result, since a moved-from pointer is
        // null.
        const Date date = (*helper)->pillar_date();
        return DatedHelper{std::move(*helper), date};
    }
    if (kind == "IRS") {
        auto found = template_as<templates::SwapTemplate>(memo, code, kind, kOtherGroup);
        if (!found) return std::unexpected(found.error());
        const templates::SwapTemplate& tpl = **found;
        // The flag passed to both factories is true here and false in projection_helper's IRS
        // branch, and is the only argument that differs between them.
        auto helper = par_helper(
            pillar,
            [&](time::Period tenor) { return SwapRateHelper::from_tenor(tpl, reference, tenor, true, quote.value); },
            [&](Date end) { return SwapRateHelper::build(tpl, reference, end, true, quote.value); });
        if (!helper) return std::unexpected(helper.error());
        const Date date = (*helper)->pillar_date();
        return DatedHelper{std::move(*helper), date};
    }
    if (kind == "MoneyMarket") {
        auto found = template_as<templates::DepositTemplate>(memo, code, kind, kOtherGroup);
        if (!found) return std::unexpected(found.error());
        const templates::DepositTemplate& tpl = **found;
        // The deposit helper gets the maturity as quoted, tenor or date, along with the resolved
        // end date. The period starts on the reference date itself, with no spot lag.
        const curves::QuotedMaturity maturity = std::holds_alternative<Date>(pillar.locator)
                                            ? curves::QuotedMaturity::date(std::get<Date>(pillar.locator))
                                            : curves::QuotedMaturity::tenor(std::get<time::Period>(pillar.locator));
        // A tenor ends on the template's calendar and convention.
        auto end = advanced(pillar, reference, *tpl.calendar, tpl.business_day_convention);
        if (!end) return std::unexpected(end.error());
        auto helper = shared(pillar, DepositRateHelper::ending_on(reference, maturity, *end, quote.value,
                                                                  tpl.day_count));
        if (!helper) return std::unexpected(helper.error());
        const Date date = (*helper)->pillar_date();
        return DatedHelper{std::move(*helper), date};
    }
    if (kind == "RateFuture") {
        // Filled in by future_helper. The pillar date is the end of the contract period, although
        // the locator names its start.
        Date end;
        auto helper = future_helper(pillar, quote, reference, std::nullopt, &end, memo);
        if (!helper) return std::unexpected(helper.error());
        return DatedHelper{std::move(*helper), end};
    }
    if (kind == "MeetingOis" || kind == "Turn") {
        // Turn pillars read a MeetingOis template as well, so that name is passed instead of the
        // pillar's kind.
        auto found = template_as<templates::MeetingOisTemplate>(memo, code, "MeetingOis", kOtherGroup);
        if (!found) return std::unexpected(found.error());
        const templates::MeetingOisTemplate& tpl = **found;
        const auto* start = std::get_if<Date>(&pillar.locator);
        // The window needs a date locator and an end strictly after it, so a tenor locator, a
        // missing end or equal dates are refused. The order of the tests matters, because the last
        // one dereferences both values.
        if (!start || !pillar.window_end || !(*start < *pillar.window_end)) {
            return std::unexpected(RecipeError::step_window(kind, code));
        }
        auto window = kind == "Turn"
                          ? TurnRateHelper::create(*start, *pillar.window_end, quote.value, tpl.fixed_day_count)
                          : TurnRateHelper::meeting_window(*start, *pillar.window_end, quote.value,
                                                           tpl.fixed_day_count);
        auto helper = shared(pillar, std::move(window));
        if (!helper) return std::unexpected(helper.error());
        // The step pins the curve at the end of its window, not at the start given by the locator.
        return DatedHelper{std::move(*helper), *pillar.window_end};
    }
    if (kind == "FxSwap") {
        auto dated = fx_swap_helper(pillar, quote, currency, reference, cross, memo);
        if (!dated) return std::unexpected(dated.error());
        return std::move(*dated);
    }
    if (kind == "Xccy" || kind == "FixedFloatXccy") {
        auto dated = xccy_helper(pillar, quote, currency, reference, cross, memo);
        if (!dated) return std::unexpected(dated.error());
        return std::move(*dated);
    }
    // Other kinds, FRA and TenorBasis among them, end here. The list is plain text, so it has to
    // be kept in step with the branches above.
    return std::unexpected(RecipeError::wrong_kind(
        kind, code, "OIS, IRS, MoneyMarket, RateFuture, MeetingOis, Turn, FxSwap, Xccy, or FixedFloatXccy"));
}

// Builds the helper for an index's projection curve. The second field of the result names another
// index's curve that the helper reads, and only TenorBasis sets it. The index argument is used by
// RateFuture and TenorBasis; IRS and FRA pillars work from their template alone.
std::expected<ProjectionHelper, RecipeError> projection_helper(const RecipePillar& pillar, const PillarQuote& quote,
                                                               std::string_view index, Date reference,
                                                               TemplateMemo& memo) {
    const std::string& kind = pillar.kind;
    const std::string& code = pillar.curve_id;
    if (kind == "IRS") {
        auto found = template_as<templates::SwapTemplate>(memo, code, kind, "non-vanilla");
        if (!found) return std::unexpected(found.error());
        const templates::SwapTemplate& tpl = **found;
        auto helper = par_helper(
            pillar,
            [&](time::Period tenor) { return SwapRateHelper::from_tenor(tpl, reference, tenor, false, quote.value); },
            [&](Date end) { return SwapRateHelper::build(tpl, reference, end, false, quote.value); });
        if (!helper) return std::unexpected(helper.error());
        return ProjectionHelper{std::move(*helper), std::nullopt, false};
    }
    if (kind == "FRA") {
        auto found = template_as<templates::FraTemplate>(memo, code, kind, "non-FRA");
        if (!found) return std::unexpected(found.error());
        const templates::FraTemplate& tpl = **found;
        // A tenor locator is the forward start from spot, as the builder's
        // forward-starting FRA; a date locator is the accrual start itself.
        Date start;
        if (const auto* date = std::get_if<Date>(&pillar.locator)) {
            start = *date;
        } else {
            // Despite its name, this holds the forward start that the tenor leads to, not the spot
            // date.
            auto spot = templates::fra_start(tpl, reference, std::get<time::Period>(pillar.locator));
            if (!spot) return std::unexpected(helper_failed(pillar, RateHelperError::of(spot.error().display())));
            start = *spot;
        }
        // The end follows from the start by the template's rule for both locator forms, so a date
        // locator fixes where accrual begins and not where it ends.
        auto end = templates::fra_end(tpl, start);
        if (!end) return std::unexpected(helper_failed(pillar, RateHelperError::of(end.error().display())));
        auto helper =
            shared(pillar, RateForwardHelper::create(tpl.index.fixing_key, start, *end, tpl.index.day_count, quote.value));
        if (!helper) return std::unexpected(helper.error());
        return ProjectionHelper{std::move(*helper), std::nullopt, false};
    }
    if (kind == "RateFuture") {
        // The future is tied to the index under calibration, in canonical form. No end date is
        // requested because a ProjectionHelper carries none.
        auto helper =
            future_helper(pillar, quote, reference, indices::registry::canonical_fixing_key(index), nullptr, memo);
        if (!helper) return std::unexpected(helper.error());
        return ProjectionHelper{std::move(*helper), std::nullopt, false};
    }
    if (kind == "TenorBasis") return basis_helper(pillar, quote, index, reference, memo);
    return std::unexpected(RecipeError::wrong_kind(kind, code, "IRS, FRA, RateFuture, or TenorBasis"));
}

}  // namespace zadezozad::calibration::recipe
