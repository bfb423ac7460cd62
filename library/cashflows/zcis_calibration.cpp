#include "cashflows/zcis_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "cashflows/inflation_observation.hpp"
#include "core/decimal_rate.hpp"
#include "core/number_text.hpp"
#include "core/recording_tape.hpp"
#include "market/index_print_due.hpp"
#include "market/past_resets_projected.hpp"
#include "market/pricing_error.hpp"

namespace zadezozad::cashflows {

namespace {

constexpr int kMaxUpdates = 64;
constexpr double kTolerance = 1e-12;
// Relative difference beyond which two levels of one print are two numbers.
constexpr double kAgreement = 1e-12;

std::unexpected<InflationCalibrationError> refuse(std::string text) {
    return std::unexpected(InflationCalibrationError{std::move(text)});
}

double years(Date from, Date to) { return static_cast<double>(to - from) / 365.0; }

// A quote as a refusal names it: its breakeven as typed and its maturity.
std::string quote_text(const std::pair<Date, double>& quote) {
    return fmt::format("{} at {}", core::plain_decimal(quote.second), quote.first.to_string());
}

std::unexpected<InflationCalibrationError> refuse_quote(const std::pair<Date, double>& quote, std::string_view why) {
    return refuse(fmt::format("ZCIS quote {}: {}", quote_text(quote), why));
}

// Breakevens are decimals: a magnitude of 1 or more is a percentage typed as
// a number (or no breakeven at all), refused on every index before it can
// reach a solve that would fail somewhere else or, worse, succeed.
std::optional<std::unexpected<InflationCalibrationError>> refuse_breakeven(const std::pair<Date, double>& quote) {
    const double k = quote.second;
    if (!std::isfinite(k)) return refuse_quote(quote, "breakevens must be finite decimals");
    if (std::fabs(k) >= 1.0) {
        return refuse_quote(quote, fmt::format("breakevens are decimals ({} is {}%)", core::percent_as_decimal(k),
                                               core::plain_decimal(k)));
    }
    return std::nullopt;
}

// The published prints of the months after the base month: the base print is
// the caller's, whatever the store holds for that month.
class PrintsAfter final : public market::FixingSource {
public:
    PrintsAfter(const market::FixingSource* store, Date base_month) : store_(store), base_month_(base_month) {}

    std::optional<ActiveReal> fixing(std::string_view index, Date date) const override {
        if (store_ == nullptr || date <= base_month_) return std::nullopt;
        return store_->fixing(index, date);
    }
    bool is_materialized(std::string_view, Date) const override { return false; }
    std::optional<Date> latest_print(std::string_view index) const override {
        if (store_ == nullptr) return std::nullopt;
        return store_->latest_print(index);
    }

private:
    const market::FixingSource* store_;
    Date base_month_;
};

// The print month a quote's node sits on: the month its maturity observes, or
// the month after when an interpolated observation gives that one weight.
Date node_month(const indices::PriceIndex& index, Date maturity) {
    const Date month = inflation::observed_month(index, maturity);
    if (index.interpolation == indices::IndexInterpolation::Month || maturity.ymd().day == 1) return month;
    return month.add_months(1).value_or(month);
}

}  // namespace

std::expected<curves::PiecewiseInflationCurve, InflationCalibrationError> calibrate_inflation_curve(
    Date reference_date, const indices::PriceIndex& index, double base_level,
    const std::vector<std::pair<Date, double>>& quotes, const std::optional<std::vector<double>>& seasonality,
    curves::LevelInterpolation interp, const market::FixingSource* fixings) {
    if (seasonality && seasonality->size() != 12) return refuse("seasonality must be exactly 12 monthly factors");
    if (quotes.empty()) return refuse("inflation calibration has no quotes");
    if (!(base_level > 0.0) || !std::isfinite(base_level)) return refuse("base index level must be strictly positive");
    for (const auto& quote : quotes) {
        if (auto refused = refuse_breakeven(quote)) return *refused;
    }
    std::vector<std::pair<Date, double>> sorted = quotes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].first == sorted[i - 1].first) {
            return refuse(fmt::format("ZCIS quote maturities must be strictly ascending: {} and {} both mature on {}",
                                      core::plain_decimal(sorted[i - 1].second),
                                      core::plain_decimal(sorted[i].second), sorted[i].first.to_string()));
        }
    }
    if (sorted.front().first <= reference_date) {
        return refuse_quote(sorted.front(), fmt::format("the maturity is at or before the reference date {}",
                                                        reference_date.to_string()));
    }

    const Date base_month = inflation::observed_month(index, reference_date);
    // Pricing reads a stored base-month print over the curve's base node,
    // under both observations (an interpolated one always gives it some
    // weight), so a base that contradicts it would fit every node to a
    // level no swap is priced from. The next month's print, which
    // an interpolated base also reads, is never the caller's: it comes from
    // the same store below.
    if (const auto print = fixings != nullptr ? fixings->fixing(index.name, base_month) : std::nullopt) {
        const double stored = print->value();
        if (std::fabs(base_level - stored) > kAgreement * std::max(std::fabs(base_level), std::fabs(stored))) {
            return refuse(fmt::format("base level {} differs from the print {} the fixings hold for {} in the base "
                                      "month {}: pricing reads the print, so the curve must start from it",
                                      core::plain_decimal(base_level), core::plain_decimal(stored), index.name,
                                      base_month.to_string()));
        }
        // Within the tolerance the two are one number: the curve keeps the
        // print, so it reads back exactly what pricing reads.
        base_level = stored;
    }
    Date last_month = base_month;
    for (const auto& quote : sorted) last_month = std::max(last_month, node_month(index, quote.first));
    // The curve runs through every print published after its base month, so
    // the months after the last print are projected from that print. A month
    // in the published history without its print is refused as pricing on
    // this store refuses it: filled from the curve being solved, it would
    // move the base every quote is fitted against (an interpolated base reads
    // the month after the base month) without a word. The base month is
    // the caller's `base_level`, and no earlier month is read.
    std::vector<std::pair<Date, double>> nodes{{base_month, base_level}};
    const std::optional<Date> latest = fixings != nullptr ? fixings->latest_print(index.name) : std::nullopt;
    for (Date month = base_month; fixings != nullptr;) {
        const auto next = month.add_months(1);
        if (!next || *next > last_month) break;
        month = *next;
        if (auto print = fixings->fixing(index.name, month)) {
            nodes.emplace_back(month, print->value());
        } else if (market::index_print_due(month, base_month, latest) &&
                   !market::projects_missing_past_resets(fixings)) {
            return refuse(market::PricingError::missing_rate_fixing(index.name, month).display() +
                          "; pass it in the `fixings` store the calibration reads");
        }
    }
    const std::size_t first_quote_node = nodes.size();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto [maturity, k] = sorted[i];
        const Date month = node_month(index, maturity);
        if (month <= nodes.back().first) {
            if (i == 0 && first_quote_node == 1) {
                return refuse_quote(sorted[i], fmt::format("the maturity observes no index month after the base "
                                                           "month {}",
                                                           base_month.to_string()));
            }
            if (i == 0) {
                const bool printed = std::any_of(nodes.begin() + 1, nodes.end(),
                                                 [&](const auto& node) { return node.first == month; });
                return refuse_quote(sorted[i], printed ? fmt::format("the maturity observes the index month {}, "
                                                                     "which already has a published print",
                                                                     month.to_string())
                                                       : fmt::format("the maturity observes the index month {}, "
                                                                     "before the last published print {}",
                                                                     month.to_string(), nodes.back().first.to_string()));
            }
            return refuse(fmt::format("ZCIS quotes {} and {} observe the same index month {}", quote_text(sorted[i - 1]),
                                      quote_text(sorted[i]), month.to_string()));
        }
        const double level = base_level * std::pow(1.0 + k, years(reference_date, maturity));
        if (!std::isfinite(level)) return refuse_quote(sorted[i], "it implies an index level that is not finite");
        nodes.emplace_back(month, level);
    }
    const PrintsAfter published(fixings, base_month);
    const double floor = std::max(base_level * 1e-6, std::numeric_limits<double>::min());

    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto [maturity, k] = sorted[i];
        const double tau = years(reference_date, maturity);
        bool solved = false;
        for (int update = 0; update <= kMaxUpdates && !solved; ++update) {
            auto working = curves::PiecewiseInflationCurve::create(reference_date, nodes, interp);
            if (!working) return refuse(working.error().display());
            std::optional<double> step;
            auto recorded = with_recording_tape([&](Tape& tape) {
                const std::vector<ActiveReal> levels = working->register_nodes_as_inputs();
                // The base reads the curve's base node, and under interpolation the
                // next month's print, published or projected, as the swap's base does.
                const ActiveReal base = inflation::observe_level(index, *working, &published, reference_date);
                const ActiveReal observed = inflation::observe_level(index, *working, &published, maturity);
                ActiveReal r = pow(observed / base, 1.0 / tau) - ActiveReal(1.0 + k);
                if (std::fabs(r.value()) < kTolerance) return;
                seed_and_sweep(tape, r);
                const ActiveReal& node = levels[first_quote_node + i];
                const double d = node.has_slot() ? tape.adjoint(node.slot()) : 0.0;
                step = d == 0.0 ? std::nan("") : r.value() / d;
            });
            if (!recorded) return refuse(recorded.error().display());
            if (!step) {
                solved = true;
                break;
            }
            if (std::isnan(*step) || update == kMaxUpdates) {
                return refuse_quote(sorted[i], "the node solve did not converge");
            }
            auto& level = nodes[first_quote_node + i].second;
            const double next = level - *step;
            level = next > 0.0 && std::isfinite(next) ? next : floor;
        }
    }
    auto curve = curves::PiecewiseInflationCurve::create(reference_date, nodes, interp);
    if (!curve) return refuse(curve.error().display());
    if (!seasonality) return std::move(*curve);
    auto seasonal = curve->with_seasonality(*seasonality);
    if (!seasonal) return refuse(seasonal.error().display());
    return std::move(*seasonal);
}

}  // namespace zadezozad::cashflows
