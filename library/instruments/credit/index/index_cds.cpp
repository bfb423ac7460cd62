#include "instruments/credit/index/index_cds.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "instruments/credit/cds/cds_measures.hpp"

namespace zadezozad::instruments::credit {

std::string index_id(std::string_view family, std::uint32_t series) { return fmt::format("{}.{}", family, series); }

std::expected<Date, CreditError> index_series_maturity(const templates::CreditIndexTemplate& t, std::uint32_t series,
                                                       std::uint32_t tenor_years) {
    const std::int64_t rolls = static_cast<std::int64_t>(series) - static_cast<std::int64_t>(t.anchor_series);
    auto launch = t.anchor_launch.add_months(6 * rolls);
    if (!launch) {
        return std::unexpected(
            CreditError::of(fmt::format("{} launches outside the date range", index_id(t.family, series))));
    }
    return cds_maturity(*launch, tenor_years);
}

std::expected<void, CreditError> check_index_factor(double factor) {
    if (factor > 0.0 && factor <= 1.0) return {};
    return std::unexpected(CreditError::of(fmt::format("index factor {} outside (0, 1]", core::plain_decimal(factor))));
}

std::expected<IndexCdsStatic, CreditError> IndexCdsStatic::standard(const templates::CreditIndexTemplate& t,
                                                                    Date valuation, std::uint32_t series,
                                                                    SwapSide side, std::uint32_t tenor_years,
                                                                    double notional) {
    auto maturity = index_series_maturity(t, series, tenor_years);
    if (!maturity) return std::unexpected(maturity.error());
    auto cds = CdsStatic::standard_isda_maturing(valuation, index_id(t.family, series), t.currency, side, *maturity,
                                                 notional, t.coupon, std::nullopt);
    if (!cds) return std::unexpected(cds.error());
    if (auto settled = cds->settle_on(t.cds.calendar); !settled) return std::unexpected(settled.error());
    return IndexCdsStatic{std::move(*cds), t.family, 1.0, series};
}

std::expected<IndexCdsStatic, CreditError> IndexCdsStatic::with_index_factor(double factor) const {
    if (auto ok = check_index_factor(factor); !ok) return std::unexpected(ok.error());
    IndexCdsStatic copy = *this;
    copy.index_factor = factor;
    return copy;
}

std::expected<ActiveReal, market::PricingError> IndexCdsStatic::npv_with(const market::PricingInputs& inputs) const {
    auto value = cds.npv_with(inputs);
    if (!value) return value;
    return *value * ActiveReal(index_factor);
}

}  // namespace zadezozad::instruments::credit
