/*
 * Builds pricing errors and renders them as text. The factories store what went wrong in a few
 * general fields whose meaning depends on the kind, and the two renderers switch on that kind to
 * read them back. A factory and both renderers must therefore agree on which field holds what. The
 * display text is a sentence that mostly says how to supply the missing input, while the debug
 * text shows the kind's name and its fields.
 */
#include "market/pricing_error.hpp"

#include <fmt/format.h>

#include <array>

#include "core/debug_quote.hpp"

namespace zadezozad::market {

namespace {

using Kind = PricingError::Kind;

// Indexed by the numeric value of Kind in debug(), so the order must match the enum. A kind added
// in the middle needs its name at the same position, and the array size must grow with it.
constexpr std::array<std::string_view, 20> kNames{
    "MissingDiscount",     "MissingProjection",  "MissingCredit",          "MissingRecovery",
    "MissingCorrelation",  "MissingRepo",        "MissingHullWhite",       "MissingSwaptionVols",
    "MissingFxVols",       "MissingBondYieldVols", "RiskyCallableUnsupported", "MissingInflation",
    "MissingFxFixing",     "MissingRateFixing",  "UnknownIndex",           "MissingFxSpot",
    "UnsupportedForProduct", "CurveQuery", "InstrumentUndefined", "IndexMonthBeforeCurve",
};

// Starts at zero while calendar months start at one, hence the subtraction where it is read.
constexpr std::array<std::string_view, 12> kMonths{
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December",
};

// A price index month as a reader names it: "April 2027".
std::string month_text(Date month) {
    // The day is dropped, since an index level belongs to a whole month. For a date in April,
    // month 4 reads entry 3.
    const YearMonthDay ymd = month.ymd();
    return fmt::format("{} {}", kMonths[ymd.month - 1], ymd.year);
}

}  // namespace

// Like the other factories, this fills the fields by position: kind, collateral, key, detail,
// date, curve month. Only this kind uses the collateral; the others leave it empty and identify
// their subject by key.
PricingError PricingError::missing_discount(const recipes::CollateralSpec& key) {
    return {Kind::MissingDiscount, key, {}, {}, {}, {}};
}

// Serves the kinds that one text key describes in full. The kind is not checked, so passing one
// that also reads a detail or a date would render those as empty or default values.
PricingError PricingError::keyed(Kind kind, std::string_view key) {
    return {kind, {}, std::string(key), {}, {}, {}};
}

PricingError PricingError::missing_fx_fixing(std::string_view index, Date date) {
    return {Kind::MissingFxFixing, {}, std::string(index), {}, date, {}};
}

PricingError PricingError::missing_rate_fixing(std::string_view index, Date date) {
    return {Kind::MissingRateFixing, {}, std::string(index), {}, date, {}};
}

// The identifier goes into key and the reason into detail, the order in which display() joins them
// around a colon.
PricingError PricingError::unknown_index(std::string_view identifier, std::string_view reason) {
    return {Kind::UnknownIndex, {}, std::string(identifier), std::string(reason), {}, {}};
}

// The direction is kept: from is stored in key and to in detail, so EUR to USD displays as
// EUR/USD.
PricingError PricingError::missing_fx_spot(std::string_view from, std::string_view to) {
    return {Kind::MissingFxSpot, {}, std::string(from), std::string(to), {}, {}};
}

// Here detail holds the suggested alternative, which display() places after "use".
PricingError PricingError::unsupported(std::string_view product, std::string_view use_instead) {
    return {Kind::UnsupportedForProduct, {}, std::string(product), std::string(use_instead), {}, {}};
}

// The finished message is stored in key, and display() returns it without adding anything.
PricingError PricingError::curve_query(std::string text) {
    return {Kind::CurveQuery, {}, std::move(text), {}, {}, {}};
}

PricingError PricingError::instrument_undefined(std::string text) {
    return {Kind::InstrumentUndefined, {}, std::move(text), {}, {}, {}};
}

// Two dates are needed: date holds the month asked for and curve_month the first month the curve
// covers. Swapping them would still compile but reverse the advice in the message.
PricingError PricingError::index_month_before_curve(std::string_view index, Date month, Date curve_month) {
    return {Kind::IndexMonthBeforeCurve, {}, std::string(index), {}, month, curve_month};
}

// Each case reads just the fields its factory filled. Where the key appears twice, the first names
// the subject and the second completes a call the reader can copy.
std::string PricingError::display() const {
    switch (kind) {
        case Kind::MissingDiscount:
            // The call that pins the key: a cross key's curve may also come
            // from FX forwards.
            if (collateral.is_cash()) {
                // A key in its own currency is pinned by a single code, so the suggested call
                // takes one string instead of a pair.
                return fmt::format("no discount curve pinned for collateral {}; pin it with pin_discount(\"{}\", \u2026)",
                                   collateral.to_string(), collateral.cashflow_ccy.view());
            }
            return fmt::format(
                "no discount curve pinned for collateral {}; pin it with pin_discount((\"{}\", \"{}\"), \u2026) or "
                "an FX-implied curve",
                collateral.to_string(), collateral.cashflow_ccy.view(), collateral.collateral_ccy.view());
        case Kind::MissingProjection:
            return fmt::format("no projection curve pinned for index {}; pin it with pin_projection(\"{}\", \u2026)",
                               key, key);
        case Kind::MissingCredit:
            return fmt::format("no survival curve pinned for reference entity {}; pin it with pin_credit(\"{}\", \u2026)",
                               key, key);
        case Kind::MissingRecovery:
            // Priced on curves given explicitly, the recovery is an argument
            // too: a pinned one is never read there.
            if (detail == "market_recovery") {
                // The detail text acts as a switch here and is not printed; any other value,
                // including empty, gives the advice about pinning below.
                return fmt::format(
                    "no market recovery given for reference entity {}; pass it as market_recovery=, or book the "
                    "trade with a fixed recovery",
                    key);
            }
            return fmt::format(
                "no market recovery pinned for reference entity {}; pin one with pin_recovery or set a registry "
                "default with set_default_recovery",
                key);
        case Kind::MissingCorrelation:
            return fmt::format("no base-correlation curve pinned for {}; pin one with pin_base_correlation", key);
        case Kind::MissingRepo:
            return fmt::format("no repo curve pinned for {}; pin it with pin_repo(\"{}\", \u2026)", key, key);
        case Kind::MissingHullWhite:
            return fmt::format(
                "no Hull-White parameters pinned for {} \u2014 a callable bond prices on the lattice; pin them with "
                "pin_hull_white",
                key);
        case Kind::MissingSwaptionVols:
            return fmt::format("no swaption vol surface pinned for {} \u2014 pin one with pin_swaption_vols", key);
        case Kind::MissingFxVols:
            return fmt::format("no FX vol surface pinned for {}; pin one with pin_fx_vols(base, quote, surface)", key);
        case Kind::MissingBondYieldVols:
            return fmt::format("no bond yield-vol surface pinned for {} \u2014 pin one with pin_bond_yield_vols", key);
        // Unlike the missing-input kinds, pinning more data does not help here, so the message
        // offers two ways to change the trade's setup.
        case Kind::RiskyCallableUnsupported:
            return fmt::format(
                "risky lattice pricing is unsupported: the callable is tagged to credit entity {} \u2014 drop the tag "
                "and express its credit as a security spread, or price the bullet host",
                key);
        case Kind::MissingInflation:
            return fmt::format("no inflation curve pinned for price index {} \u2014 pin one with pin_inflation", key);
        case Kind::MissingFxFixing:
            // The date marks a fixing already due, so there are two remedies: supply the print, or
            // allow projection and accept a value off the curves.
            return fmt::format(
                "no published FX fixing for index {} on elapsed fixing date {} \u2014 feed it into the fixing store, "
                "or call allow_projected_past_resets() to project it off the curves",
                key, date.to_string());
        case Kind::MissingRateFixing:
            return fmt::format(
                "no fixing for index {} on reset date {}, which is already past \u2014 feed it into the fixing store, "
                "or call allow_projected_past_resets() to project it off the curve",
                key, date.to_string());
        case Kind::UnknownIndex:
            return fmt::format("index {}: {}", key, detail);
        case Kind::MissingFxSpot:
            return fmt::format("no FX spot available for {}/{}", key, detail);
        case Kind::UnsupportedForProduct:
            return fmt::format("{}; use {}", key, detail);
        // Both kinds carry a message composed by the caller, so key is the whole text.
        case Kind::CurveQuery:
        case Kind::InstrumentUndefined:
            return key;
        case Kind::IndexMonthBeforeCurve:
            // Not a past reset: the month is still to come, and only a curve
            // reaching back to it (or a print for it) gives it a level.
            return fmt::format(
                "no level for index {} in {}, which is not yet past: the inflation curve does not reach it, its "
                "first month being {} \u2014 price on an inflation curve whose first month is {} or earlier, or feed "
                "a print for the month into the fixing store",
                key, month_text(date), month_text(curve_month), month_text(date));
    }
    // Reached only if kind matches no case above, and then the message is empty.
    return {};
}

// Kinds with several fields print them by name in braces, and the rest print one value in
// parentheses. The field names follow the factory parameters, so key appears as index, identifier,
// from or product.
std::string PricingError::debug() const {
    // The lookup comes before the switch and has no bounds check, so even a kind handled by the
    // default case needs an entry in the table.
    const std::string_view name = kNames[static_cast<std::size_t>(kind)];
    switch (kind) {
        case Kind::MissingDiscount:
            return fmt::format("{}({})", name, collateral.debug());
        case Kind::MissingFxFixing:
        case Kind::MissingRateFixing:
            return fmt::format("{} {{ index: {}, date: {} }}", name, core::debug_quote(key), date.to_string());
        case Kind::IndexMonthBeforeCurve:
            return fmt::format("{} {{ index: {}, month: {}, curve_month: {} }}", name, core::debug_quote(key),
                               date.to_string(), curve_month.to_string());
        case Kind::UnknownIndex:
            return fmt::format("{} {{ identifier: {}, reason: {} }}", name, core::debug_quote(key),
                               core::debug_quote(detail));
        case Kind::MissingFxSpot:
            return fmt::format("{} {{ from: {}, to: {} }}", name, core::debug_quote(key), core::debug_quote(detail));
        case Kind::UnsupportedForProduct:
            return fmt::format("{} {{ product: {}, use_instead: {} }}", name, core::debug_quote(key),
                               core::debug_quote(detail));
        // Covers the kinds identified by key alone. A missing recovery lands here too, so its
        // detail is not shown and both of its display variants have the same debug form.
        default:
            return fmt::format("{}({})", name, core::debug_quote(key));
    }
}

}  // namespace zadezozad::market
