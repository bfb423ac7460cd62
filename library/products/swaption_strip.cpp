/*
 * Turns pairs of expiry and tenor in years into swaptions built on a currency's template, fits
 * Hull-White σ to them, and measures a Bermudan's volatility sensitivity by refitting. Years
 * become period texts, the texts become a built product, and the products travel into the
 * calibration with pointers to one discount and one projection curve. A Bermudan joins the same
 * path once its exercise dates are reduced to whole-month items. The first product that cannot be
 * built ends the strip, its error rewrapped as a calibration error.
 */
#include "products/swaption_strip.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/tape_suspension.hpp"
#include "models/hull_white.hpp"
#include "products/product_builder.hpp"
#include "statics/templates/template_entry.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {

namespace {

// Measured in months. Strip items get their years by dividing whole months by 12, and multiplying
// back can miss the integer by a rounding error that must not refuse the period.
constexpr double kMonthTolerance = 1e-9;
// The builder's tenors stop well before this many months.
constexpr double kMaxMonths = 12.0 * 200.0;

// "5y" for whole years, "18m" for whole months; none otherwise.
std::expected<std::string, ProductError> period_text(std::string_view what, double years) {
    const double months = 12.0 * years;
    const double whole = std::round(months);
    // NaN and infinity stop here, and the range test keeps the cast to long in bounds. For 0.3
    // years the months are 3.6, whole is 4 and the gap 0.4, so the period is refused; 1.5 years
    // gives 18 and passes.
    if (!std::isfinite(months) || whole < 1.0 || whole > kMaxMonths || std::fabs(months - whole) > kMonthTolerance) {
        return std::unexpected(ProductError::invalid_build(
            fmt::format("swaption strip: {} {} years is not a positive whole number of months up to 200 years", what,
                        core::plain_decimal(years))));
    }
    const auto count = static_cast<long>(whole);
    return count % 12 == 0 ? fmt::format("{}y", count / 12) : fmt::format("{}m", count);
}

}  // namespace

std::expected<std::string_view, ProductError> swaption_template_code(std::string_view currency) {
    std::optional<std::string_view> first;
    for (const templates::TemplateEntry& entry : templates::swaption_entries()) {
        // The dash must follow the currency at once, so "USD" matches a code starting "USD-" but
        // not one starting "USDX-". The length test comes before the index, which needs a
        // character after the currency.
        if (!entry.code.starts_with(currency) || entry.code.size() <= currency.size() ||
            entry.code[currency.size()] != '-') {
            continue;
        }
        // Remembered before the entry is built, so a matching entry whose build fails can still be
        // the fallback.
        if (!first) first = entry.code;
        auto built = entry.build();
        if (!built) continue;
        const auto* swaption = std::get_if<templates::SwaptionTemplate>(&*built);
        if (swaption != nullptr && std::holds_alternative<templates::SwapTemplate>(swaption->underlying)) {
            return entry.code;
        }
    }
    if (first) return *first;
    return std::unexpected(ProductError::invalid_build(
        fmt::format("swaption strip: no swaption template for currency {}", currency)));
}

std::expected<instruments::EuropeanSwaption, ProductError> strip_swaption(std::string_view currency,
                                                                          double expiry_years, double tenor_years,
                                                                          const market::MarketContext& ctx) {
    // Both periods are checked before the templates are searched, so a bad expiry or tenor is
    // reported ahead of an unknown currency.
    auto expiry = period_text("expiry", expiry_years);
    if (!expiry) return std::unexpected(std::move(expiry.error()));
    auto tenor = period_text("tenor", tenor_years);
    if (!tenor) return std::unexpected(std::move(tenor.error()));
    auto code = swaption_template_code(currency);
    if (!code) return std::unexpected(std::move(code.error()));
    auto record = templates::registry::lookup(*code);
    // A failed lookup and an empty result are reported alike, naming the code.
    if (!record || !*record) return std::unexpected(ProductError::unsupported_template(std::string(*code)));
    // The texts are joined without a separator: 1.5 and 5 years give "18m5y", which is split again
    // into the start (first) and the swap's tenor (second).
    auto terms = into_start_tenor(*expiry + *tenor);
    if (!terms) return std::unexpected(std::move(terms.error()));
    ProductBuilder builder(std::move(**record), terms->second);
    // Must be set before build_in, which is called on the moved builder.
    builder.start_tenor = terms->first;
    auto built = std::move(builder).build_in(ctx);
    if (!built) return std::unexpected(std::move(built.error()));
    const auto* option = built->as<instruments::EuropeanSwaption>();
    if (option == nullptr) return std::unexpected(ProductError::unsupported_template(std::string(*code)));
    // Returned by copy, because option points into the local built.
    return *option;
}

namespace {

using calibration::hw::HwCalibrationError;

std::unexpected<HwCalibrationError> refused(market::PricingError error) {
    return std::unexpected(HwCalibrationError::from_pricing(std::move(error)));
}

// The strip's products with the curves they discount and project on.
struct StripProducts {
    std::vector<calibration::hw::StripSwaption> products;
    // Borrowed, not owned: the struct must not outlive the curves. fit dereferences this one, so
    // it has to be set first, as strip_products does.
    const curves::YieldCurve* discount = nullptr;
    // Null when the index resolves without an error but to no curve; fit passes the null on as it
    // is.
    const curves::YieldCurve* projection = nullptr;

    std::expected<calibration::hw::HwCalibration, HwCalibrationError> fit(const market::SwaptionVolSurface& surface,
                                                                         double a) const {
        return calibration::hw::calibrate_hull_white(*discount, projection, surface, products, a);
    }
};

std::expected<StripProducts, HwCalibrationError> strip_products(const market::MarketContext& ctx,
                                                                std::string_view currency,
                                                                std::span<const calibration::hw::StripItem> strip) {
    StripProducts out;
    out.products.reserve(strip.size());
    for (const calibration::hw::StripItem& item : strip) {
        auto option = strip_swaption(currency, item.expiry_years, item.tenor_years, ctx);
        if (!option) return refused(market::PricingError::instrument_undefined(option.error().display()));
        out.products.push_back({item, std::move(*option)});
    }
    // The curves are read off the first product, so front() below needs a strip that is not empty.
    if (out.products.empty()) return std::unexpected(HwCalibrationError::of(HwCalibrationError::Kind::EmptyStrip));
    // One template: every product discounts and projects on the same curves.
    const instruments::SwaptionUnderlying& underlying = out.products.front().option.underlying();
    auto discount = ctx.resolve_discount(instruments::discount_key_of(underlying));
    if (!discount) return refused(std::move(discount.error()));
    auto projection = ctx.resolve_projection_by_index(underlying.index_name());
    if (!projection) return refused(std::move(projection.error()));
    out.discount = discount->get();
    out.projection = *projection ? (*projection)->get() : nullptr;
    return out;
}

// Whole months from `from` to the nearest of its monthly anniversaries to `to`.
long nearest_whole_months(Date from, Date to) {
    constexpr double kMonthsPerDay = 12.0 / 365.25;
    // The average month length gives only a first guess, which can be one off. Fifteen days on
    // from the first of a 28-day February is 0.49 months, so the guess is 0; but the start is 15
    // days away and the first of March only 13, so the loop settles on 1.
    const auto guess = std::lround(static_cast<double>(to - from) * kMonthsPerDay);
    long best = guess;
    // A negative gap means no candidate has been measured yet. Candidates whose date cannot be
    // formed are skipped, and if none can be, the guess itself is returned.
    std::int64_t best_gap = -1;
    for (long n = guess - 1; n <= guess + 1; ++n) {
        auto at = from.add_months(n);
        if (!at) continue;
        const std::int64_t gap = std::abs(static_cast<std::int64_t>(*at - to));
        // Strictly smaller, so on a tie the lower month count stays.
        if (best_gap < 0 || gap < best_gap) {
            best = n;
            best_gap = gap;
        }
    }
    return best;
}

}  // namespace

std::expected<calibration::hw::HwCalibration, calibration::hw::HwCalibrationError> calibrate_hull_white_to_strip(
    const market::MarketContext& ctx, std::string_view currency, const market::SwaptionVolSurface& surface,
    std::span<const calibration::hw::StripItem> strip, double a) {
    auto products = strip_products(ctx, currency, strip);
    if (!products) return std::unexpected(std::move(products.error()));
    return products->fit(surface, a);
}

std::vector<calibration::hw::StripItem> strip_from_bermudan(const instruments::BermudanSwaption& option, Date as_of) {
    const Date maturity = instruments::maturity_of(option.underlying());
    // Rounded once, and each tenor is what its expiry leaves of it, so the items end together: a
    // total of 120 months with exercises at 12 and 24 gives (12, 108) and (24, 96).
    const long total = nearest_whole_months(as_of, maturity);
    std::vector<std::pair<long, long>> months;
    for (Date d : option.exercise_dates()) {
        if (d <= as_of || d >= maturity) continue;
        // An exercise a few days away rounds to 0 months, which period_text would refuse; hence
        // the floor of 1 here and on the tenor.
        const long expiry = std::max(nearest_whole_months(as_of, d), 1L);
        months.emplace_back(expiry, std::max(total - expiry, 1L));
    }
    // unique drops only adjacent duplicates, so the sort has to come first. It also leaves the
    // strip in order of expiry.
    std::sort(months.begin(), months.end());
    months.erase(std::unique(months.begin(), months.end()), months.end());
    std::vector<calibration::hw::StripItem> strip;
    strip.reserve(months.size());
    for (const auto& [expiry, tenor] : months) {
        strip.push_back({static_cast<double>(expiry) / 12.0, static_cast<double>(tenor) / 12.0});
    }
    // Empty when no exercise date is left, which strip_products then reports as EmptyStrip.
    return strip;
}

std::expected<double, HwCalibrationError> bermudan_vega(const instruments::BermudanSwaption& option,
                                                        const market::MarketContext& ctx, double mean_reversion) {
    // Lives until the function returns, so the fits and the valuations all run under it.
    const TapeSuspension suspended;
    const auto& underlying = option.underlying();
    auto discount = ctx.resolve_discount(instruments::discount_key_of(underlying));
    if (!discount) return refused(std::move(discount.error()));
    auto projection = ctx.resolve_projection_by_index(underlying.index_name());
    if (!projection) return refused(std::move(projection.error()));
    auto surface = ctx.resolve_swaption_vols(underlying.currency());
    if (!surface) return refused(std::move(surface.error()));
    const auto strip = strip_from_bermudan(option, ctx.valuation_date);
    // Built once and shared by each run of value_on, so only the volatilities differ between runs;
    // σ is refitted each time while the mean reversion stays fixed.
    auto products = strip_products(ctx, underlying.currency(), strip);
    if (!products) return std::unexpected(std::move(products.error()));
    const auto value_on = [&](const market::SwaptionVolSurface& vols) -> std::expected<double, HwCalibrationError> {
        auto fit = products->fit(vols, mean_reversion);
        if (!fit) return std::unexpected(fit.error());
        const auto model = models::HullWhite1F::create(fit->a, fit->sigma).value();
        auto value = option.npv_with_model(ctx, model, instruments::kDefaultStepsPerYear);
        if (!value) return refused(std::move(value.error()));
        return value->value();
    };
    return calibration::hw::vega_by_recalibration(**surface, value_on);
}

}  // namespace zadezozad::products
