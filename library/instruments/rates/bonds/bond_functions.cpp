#include "instruments/rates/bonds/bond_functions.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/number_text.hpp"
#include "core/tape_suspension.hpp"
#include "maths/exponential_sum.hpp"
#include "maths/monotone_bisection.hpp"

namespace zadezozad::instruments::bond_functions {

namespace {

constexpr double kYieldLow = -0.9;
constexpr double kYieldHigh = 5.0;
constexpr double kSpreadLow = -0.9;
constexpr double kSpreadHigh = 0.9;

std::expected<double, BondError> solve_yield(const FixedRateBond& bond, Date settlement,
                                             time::Compounding compounding, double m, double target,
                                             std::string_view search) {
    TapeSuspension plain;
    const YieldFlows flows = bond.future_flows_per_100(settlement);
    if (flows->empty()) return std::unexpected(nothing_received(bond, search, settlement));
    auto price = [&](double y) { return price_at(*flows, y, compounding, m); };
    // Simple discounting 1 / (1 + y t) turns over where 1 + y t reaches 0:
    // the bracket stops short of it for the longest flow.
    double low = kYieldLow;
    if (compounding == time::Compounding::Simple) low = std::max(low, -0.999 / flows->back().time);
    auto solved = maths::monotone_bisection(price, target, low, kYieldHigh);
    if (!solved) {
        return std::unexpected(BondError::unreachable(bond.name(), search, target, solved.error().low,
                                                      solved.error().high, low, kYieldHigh, "yield"));
    }
    return *solved;
}

double bond_periods(const FixedRateBond& bond) { return periods_per_year(bond.payment_frequency()); }

// The moments over yield flows compounded m times a year; unchecked, as price_at.
PriceMoments moments_of(const std::vector<YieldFlow>& flows, time::Compounding compounding, double y, double m) {
    PriceMoments r;
    for (const YieldFlow& f : flows) {
        const double a = f.amount;
        const double t = f.time;
        switch (compounding.kind()) {
            case time::Compounding::Compounded: {
                const double base = 1.0 + y / m;
                const double df = std::pow(base, -m * t);
                r.price += a * df;
                r.first -= a * t * df / base;
                r.second += a * t * (t + 1.0 / m) * df / (base * base);
                r.time_weighted += t * a * df;
                break;
            }
            case time::Compounding::Continuous: {
                const double df = std::exp(-y * t);
                r.price += a * df;
                r.first -= a * t * df;
                r.second += a * t * t * df;
                r.time_weighted += t * a * df;
                break;
            }
            case time::Compounding::Simple: {
                const double h = 1.0 + y * t;
                r.price += a / h;
                r.first -= a * t / (h * h);
                r.second += 2.0 * a * t * t / (h * h * h);
                r.time_weighted += t * a / h;
                break;
            }
        }
    }
    return r;
}

// How a yield compounds, as the refusals name it.
std::string yield_basis(time::Compounding compounding, double m) {
    switch (compounding.kind()) {
        case time::Compounding::Simple: return "simple";
        case time::Compounding::Continuous: return "continuous";
        case time::Compounding::Compounded: break;
    }
    return m == 1.0 ? std::string("compounded once a year") : fmt::format("compounded {} times a year", m);
}

BondError not_finite_at(std::string_view bond, std::string_view measure, double y, time::Compounding compounding,
                        double m, double value) {
    return BondError::yield_out_of_range(
        bond, y, yield_basis(compounding, m),
        fmt::format("gives a {} of {}, which is not a finite number: the discounting leaves the range of doubles",
                    measure, core::plain_decimal(value)));
}

// The moments at a yield the caller gave, with the flows checked, the yield
// checked, and a price that underflowed to 0 (nothing to divide by) refused.
std::expected<PriceMoments, BondError> checked_moments(const FixedRateBond& bond, Date settlement,
                                                       time::Compounding compounding, double y,
                                                       std::string_view measure) {
    const YieldFlows flows = bond.future_flows_per_100(settlement);
    if (flows->empty()) return std::unexpected(nothing_received(bond, measure, settlement));
    const double periods = bond_periods(bond);
    if (auto usable = check_yield(bond.name(), *flows, y, compounding, periods); !usable) {
        return std::unexpected(std::move(usable.error()));
    }
    const PriceMoments m = moments_of(*flows, compounding, y, periods);
    for (const auto& [name, value] : {std::pair{"price", m.price}, std::pair{"price slope", m.first},
                                      std::pair{"price curvature", m.second},
                                      std::pair{"time value", m.time_weighted}}) {
        if (!std::isfinite(value)) {
            return std::unexpected(not_finite_at(bond.name(), name, y, compounding, periods, value));
        }
    }
    if (m.price == 0.0) {
        return std::unexpected(BondError::yield_out_of_range(
            bond.name(), y, yield_basis(compounding, periods),
            fmt::format("discounts every flow to 0, so the price has no {}", measure)));
    }
    return m;
}

// A ratio of moments, refused when it overflows (a price near the smallest double).
std::expected<double, BondError> finite_measure(const FixedRateBond& bond, std::string_view measure, double y,
                                                time::Compounding compounding, double value) {
    if (std::isfinite(value)) return value;
    return std::unexpected(not_finite_at(bond.name(), measure, y, compounding, bond_periods(bond), value));
}

// price_at for a yield that came from a user: refused as check_yield does,
// and when the price overflows.
std::expected<double, BondError> checked_price_at(std::string_view bond, const std::vector<YieldFlow>& flows,
                                                  double y, time::Compounding compounding, double m) {
    if (auto usable = check_yield(bond, flows, y, compounding, m); !usable) {
        return std::unexpected(std::move(usable.error()));
    }
    const double price = price_at(flows, y, compounding, m);
    if (!std::isfinite(price)) return std::unexpected(not_finite_at(bond, "price", y, compounding, m, price));
    return price;
}

}  // namespace

std::expected<void, BondError> check_yield(std::string_view bond, const std::vector<YieldFlow>& flows, double y,
                                           time::Compounding compounding, double m) {
    const auto refuse = [&](const std::string& why) {
        return std::unexpected(BondError::yield_out_of_range(bond, y, yield_basis(compounding, m), why));
    };
    if (!std::isfinite(y)) return refuse("is not a finite number");
    switch (compounding.kind()) {
        case time::Compounding::Compounded: {
            const double base = 1.0 + y / m;
            if (!(base > 0.0)) {
                return refuse(fmt::format("cannot discount: 1 + y/{} = {} is not positive", m, base));
            }
            break;
        }
        case time::Compounding::Simple:
            for (const YieldFlow& f : flows) {
                const double h = 1.0 + y * f.time;
                if (!(h > 0.0)) {
                    return refuse(fmt::format("cannot discount the flow at t = {}: 1 + y·t = {} is not positive",
                                              f.time, h));
                }
            }
            break;
        case time::Compounding::Continuous: break;
    }
    return {};
}

double price_at(const std::vector<YieldFlow>& flows, double y, time::Compounding compounding, double m) {
    const auto time_of = [](const YieldFlow& f) { return f.time; };
    const auto amount_of = [](const YieldFlow& f) { return f.amount; };
    double total = 0.0;
    switch (compounding.kind()) {
        case time::Compounding::Simple:
            for (const YieldFlow& f : flows) total += f.amount / (1.0 + y * f.time);
            break;
        case time::Compounding::Continuous:
            total = maths::exponential_sum(flows, y, time_of, amount_of);
            break;
        case time::Compounding::Compounded:
            // (1 + y/m)^(-m t) = exp(-m ln(1 + y/m) t).
            total = maths::exponential_sum(flows, m * std::log1p(y / m), time_of, amount_of);
            break;
    }
    return total;
}

std::expected<double, BondError> ytm(const FixedRateBond& bond, Date settlement, time::Compounding compounding,
                                     double dirty_price) {
    return solve_yield(bond, settlement, compounding, bond_periods(bond), dirty_price, "yield");
}

double street_periods_per_year(const FixedRateBond& bond) {
    switch (bond.yield_convention().kind()) {
        case bonds::YieldConvention::UsStreet:
        case bonds::YieldConvention::UkGilt: return 2.0;
        case bonds::YieldConvention::DeGovt: return 1.0;
        case bonds::YieldConvention::Default: break;
    }
    return bond_periods(bond);
}

std::expected<double, BondError> street_yield(const FixedRateBond& bond, Date settlement, double dirty_price) {
    return solve_yield(bond, settlement, time::Compounding::Compounded, street_periods_per_year(bond), dirty_price,
                       "street yield");
}

std::expected<double, BondError> street_dirty_price(const FixedRateBond& bond, Date settlement,
                                                    double street_yield) {
    return checked_price_at(bond.name(), *bond.future_flows_per_100(settlement), street_yield,
                            time::Compounding::Compounded, street_periods_per_year(bond));
}

PriceMoments moments(const FixedRateBond& bond, Date settlement, time::Compounding compounding, double y) {
    return moments_of(*bond.future_flows_per_100(settlement), compounding, y, bond_periods(bond));
}

std::expected<double, BondError> price_from_yield(const FixedRateBond& bond, double y, Date settlement,
                                                  time::Compounding compounding, PriceBasis basis) {
    auto dirty = checked_price_at(bond.name(), *bond.future_flows_per_100(settlement), y, compounding,
                                  bond_periods(bond));
    if (!dirty) return dirty;
    return basis == PriceBasis::Dirty ? *dirty : *dirty - bond.accrued_amount(settlement);
}

std::expected<double, BondError> yield_from_price(const FixedRateBond& bond, double price, Date settlement,
                                                  time::Compounding compounding, PriceBasis basis) {
    const double dirty = basis == PriceBasis::Dirty ? price : price + bond.accrued_amount(settlement);
    return ytm(bond, settlement, compounding, dirty);
}

std::expected<double, BondError> modified_duration(const FixedRateBond& bond, Date settlement,
                                                   time::Compounding compounding, double y) {
    auto m = checked_moments(bond, settlement, compounding, y, "duration");
    if (!m) return std::unexpected(std::move(m.error()));
    return finite_measure(bond, "duration", y, compounding, -m->first / m->price);
}

std::expected<double, BondError> macaulay_duration(const FixedRateBond& bond, Date settlement,
                                                   time::Compounding compounding, double y) {
    auto m = checked_moments(bond, settlement, compounding, y, "duration");
    if (!m) return std::unexpected(std::move(m.error()));
    return finite_measure(bond, "duration", y, compounding, m->time_weighted / m->price);
}

std::expected<double, BondError> convexity(const FixedRateBond& bond, Date settlement, time::Compounding compounding,
                                           double y) {
    auto m = checked_moments(bond, settlement, compounding, y, "convexity");
    if (!m) return std::unexpected(std::move(m.error()));
    return finite_measure(bond, "convexity", y, compounding, m->second / m->price);
}

std::expected<double, BondError> bps(const FixedRateBond& bond, Date settlement, time::Compounding compounding,
                                     double y) {
    auto m = checked_moments(bond, settlement, compounding, y, "basis-point value");
    if (!m) return std::unexpected(std::move(m.error()));
    return finite_measure(bond, "basis-point value", y, compounding, -m->first * 1e-4);
}

std::expected<double, BondError> z_spread(const FixedRateBond& bond, double clean_price,
                                          const curves::YieldCurve& curve, Date settlement) {
    TapeSuspension plain;
    const Date reference = curve.reference_date();
    if (settlement < reference) {
        return std::unexpected(BondError::settles_before_curve(bond.name(), settlement, reference));
    }
    const double target = clean_price + bond.accrued_amount(settlement);
    const std::vector<cashflows::Cashflow> received = bond.flows_received(settlement);
    struct Flow {
        double weighted;  // amount per 100 times DF
        double tau;
    };
    std::vector<Flow> flows;
    flows.reserve(received.size());
    const double per_100 = 100.0 / bond.face_amount();
    for (const cashflows::Cashflow& flow : received) {
        // A coupon due after settlement but paid on or before the curve's
        // date (paid ahead of its due date) is not discounted, as the price
        // leaves it out.
        if (!(flow.date > reference)) continue;
        flows.push_back({flow.amount.value() * per_100 * curve.discount(flow.date).value(),
                         static_cast<double>(flow.date - reference) / 365.0});
    }
    if (flows.empty()) return std::unexpected(nothing_received(bond, "z-spread", settlement));
    const double df_settlement = curve.discount(settlement).value();
    const double tau_settlement = static_cast<double>(settlement - reference) / 365.0;
    for (Flow& f : flows) f.tau -= tau_settlement;
    auto price = [&](double z) {
        return maths::exponential_sum(
                   flows, z, [](const Flow& f) { return f.tau; }, [](const Flow& f) { return f.weighted; }) /
               df_settlement;
    };
    auto solved = maths::monotone_bisection(price, target, kSpreadLow, kSpreadHigh);
    if (!solved) {
        return std::unexpected(BondError::unreachable(bond.name(), "z-spread", target, solved.error().low,
                                                      solved.error().high, kSpreadLow, kSpreadHigh, "spread"));
    }
    return *solved;
}

std::expected<double, BondError> turkish_simple_yield(const FixedRateBond& bond, double clean_price,
                                                      Date settlement) {
    const std::vector<Date>& schedule = bond.schedule();
    const double dirty = clean_price + bond.accrued_amount(settlement);
    const Date final_start = schedule[schedule.size() - 2];
    const Date due = bond.final_coupon_date();
    if (settlement < final_start || settlement >= due) {
        return ytm(bond, settlement, time::Compounding::Compounded, dirty);
    }
    const auto& cashflows = bond.compiled_cashflows();
    double payoff = 100.0;
    if (cashflows.size() >= 2) payoff += cashflows[cashflows.size() - 2].amount.value() / bond.face_amount() * 100.0;
    if (!(dirty > 0.0)) {
        return std::unexpected(BondError::invalid(bond.name(), "simple yield of a dirty price that is not positive"));
    }
    return (payoff / dirty - 1.0) * 365.0 / static_cast<double>(due - settlement);
}

std::expected<double, BondError> simple_yield(const FixedRateBond& bond, double clean_price, Date settlement) {
    const time::DayCountFraction basis = bond.accrued_day_count().value_or(bond.day_count());
    const double n = basis.year_fraction(settlement, bond.final_coupon_date());
    if (!(n > 0.0)) return std::unexpected(nothing_received(bond, "simple yield", settlement));
    // A clean price at or below zero has no yield a buyer could earn.
    if (!(clean_price > 0.0) || !std::isfinite(clean_price)) {
        return std::unexpected(BondError::invalid(
            bond.name(), fmt::format("simple yield needs a finite, positive clean price, got clean_price {}",
                                     core::debug_f64(clean_price))));
    }
    const double yield = ((100.0 - clean_price) / n + bond.coupon_rate() * 100.0) / clean_price;
    // A price this close to zero divides past the largest double.
    if (!std::isfinite(yield)) {
        return std::unexpected(BondError::invalid(
            bond.name(), fmt::format("simple yield of clean_price {} is not finite: the price is too small to yield "
                                     "a number",
                                     core::debug_f64(clean_price))));
    }
    return yield;
}

namespace {

BondError unsupported(const bonds::BondQuote& quote) {
    return BondError::invalid_text(fmt::format("unsupported quote: measure {} in units {}", quote.measure.code(),
                                               quote.units.debug()));
}

}  // namespace

std::expected<double, BondError> street_yield_of_quote(const FixedRateBond& bond, Date settlement,
                                                       const bonds::BondQuote& quote) {
    using M = bonds::BondMeasure;
    using U = bonds::QuoteUnits;
    if (quote.measure == M::Yield && quote.units == U::BasisPoints) return quote.value / 10000.0;
    if (quote.units == U::PercentOfPar && quote.measure == M::DirtyPrice) {
        return street_yield(bond, settlement, quote.value);
    }
    if (quote.units == U::PercentOfPar && quote.measure == M::CleanPrice) {
        return street_yield(bond, settlement, quote.value + bond.accrued_amount(settlement));
    }
    return std::unexpected(unsupported(quote));
}

std::expected<double, BondError> dirty_price_of_quote(const FixedRateBond& bond, Date settlement,
                                                      const bonds::BondQuote& quote) {
    using M = bonds::BondMeasure;
    using U = bonds::QuoteUnits;
    if (quote.measure == M::Yield && quote.units == U::BasisPoints) {
        return street_dirty_price(bond, settlement, quote.value / 10000.0);
    }
    if (quote.units == U::PercentOfPar && quote.measure == M::DirtyPrice) return quote.value;
    if (quote.units == U::PercentOfPar && quote.measure == M::CleanPrice) {
        return quote.value + bond.accrued_amount(settlement);
    }
    return std::unexpected(unsupported(quote));
}

}  // namespace zadezozad::instruments::bond_functions
