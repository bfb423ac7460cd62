#include "products/swaption_strip.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "products/product_builder.hpp"
#include "statics/templates/template_entry.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {

namespace {

constexpr double kMonthTolerance = 1e-9;
// The builder's tenors stop well before this many months.
constexpr double kMaxMonths = 12.0 * 200.0;

// "5y" for whole years, "18m" for whole months; none otherwise.
std::expected<std::string, ProductError> period_text(std::string_view what, double years) {
    const double months = 12.0 * years;
    const double whole = std::round(months);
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
        if (!entry.code.starts_with(currency) || entry.code.size() <= currency.size() ||
            entry.code[currency.size()] != '-') {
            continue;
        }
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
    auto expiry = period_text("expiry", expiry_years);
    if (!expiry) return std::unexpected(std::move(expiry.error()));
    auto tenor = period_text("tenor", tenor_years);
    if (!tenor) return std::unexpected(std::move(tenor.error()));
    auto code = swaption_template_code(currency);
    if (!code) return std::unexpected(std::move(code.error()));
    auto record = templates::registry::lookup(*code);
    if (!record || !*record) return std::unexpected(ProductError::unsupported_template(std::string(*code)));
    auto terms = into_start_tenor(*expiry + *tenor);
    if (!terms) return std::unexpected(std::move(terms.error()));
    ProductBuilder builder(std::move(**record), terms->second);
    builder.start_tenor = terms->first;
    auto built = std::move(builder).build_in(ctx);
    if (!built) return std::unexpected(std::move(built.error()));
    const auto* option = built->as<instruments::EuropeanSwaption>();
    if (option == nullptr) return std::unexpected(ProductError::unsupported_template(std::string(*code)));
    return *option;
}

std::expected<calibration::hw::HwCalibration, calibration::hw::HwCalibrationError> calibrate_hull_white_to_strip(
    const market::MarketContext& ctx, std::string_view currency, const market::SwaptionVolSurface& surface,
    std::span<const calibration::hw::StripItem> strip, double a) {
    using calibration::hw::HwCalibrationError;
    const auto refused = [](market::PricingError error) {
        return std::unexpected(HwCalibrationError::from_pricing(std::move(error)));
    };
    std::vector<calibration::hw::StripSwaption> products;
    products.reserve(strip.size());
    for (const calibration::hw::StripItem& item : strip) {
        auto option = strip_swaption(currency, item.expiry_years, item.tenor_years, ctx);
        if (!option) return refused(market::PricingError::instrument_undefined(option.error().display()));
        products.push_back({item, std::move(*option)});
    }
    if (products.empty()) return std::unexpected(HwCalibrationError::of(HwCalibrationError::Kind::EmptyStrip));
    // One template: every product discounts and projects on the same curves.
    const instruments::SwaptionUnderlying& underlying = products.front().option.underlying();
    auto discount = ctx.resolve_discount(instruments::discount_key_of(underlying));
    if (!discount) return refused(std::move(discount.error()));
    auto projection = ctx.resolve_projection_by_index(underlying.index_name());
    if (!projection) return refused(std::move(projection.error()));
    return calibration::hw::calibrate_hull_white(**discount, *projection ? (*projection)->get() : nullptr, surface,
                                                 products, a);
}

}  // namespace zadezozad::products
