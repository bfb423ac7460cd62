/*
 * Prices a basket swap as a CDS whose single default event is the nth default in the basket. Terms
 * are checked once when the contract is built, and the schedule, spread and notional come from an
 * ordinary CDS contract held inside. A valuation resolves curves and a recovery from the market
 * context, then walks the premium periods in date order, reading the probability that the trigger
 * has not yet happened at the end of each. The fall in that probability over a period weights the
 * protection and the accrued premium, while the level left at its end weights the full coupon.
 * Failures travel back as error values.
 */
#include "instruments/credit/basket/nth_to_default.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/number_text.hpp"
#include "instruments/credit/cds/cds_legs.hpp"
#include "market/factor_grid.hpp"
#include "maths/normal_distribution.hpp"

namespace zadezozad::instruments::credit {

namespace {

using market::PricingError;

// An empty basket fails for every n, as 1..=0 holds nothing. A rank of at least 1 is also what
// gives trigger_survival a dist[0] to start from.
std::expected<void, CreditError> check_rank(std::size_t n, std::size_t count) {
    if (n >= 1 && n <= count) return {};
    return std::unexpected(CreditError::of(fmt::format("trigger rank {} outside 1..={}", n, count)));
}

// 1 is excluded because trigger_survival divides by sqrt(1 - rho). A NaN fails both comparisons,
// so it is refused too.
std::expected<void, CreditError> check_correlation(double rho) {
    if (rho >= 0.0 && rho < 1.0) return {};
    return std::unexpected(CreditError::of(fmt::format("correlation {} outside [0, 1)", core::plain_decimal(rho))));
}

}  // namespace

std::expected<NthToDefaultSwap, CreditError> NthToDefaultSwap::standard(Date valuation,
                                                                        std::vector<std::string> entities,
                                                                        std::size_t n, std::string currency,
                                                                        SwapSide side, std::uint32_t tenor_years,
                                                                        double notional, double spread,
                                                                        double correlation) {
    if (entities.empty()) return std::unexpected(CreditError::of("basket has no constituents"));
    if (entities.size() > kMaxBasketNames) {
        return std::unexpected(CreditError::of(
            fmt::format("a basket holds at most {} constituents; got {}", kMaxBasketNames, entities.size())));
    }
    // Looks for each name among those before it. The scan is quadratic, but the size limit above
    // caps it at 1000 * 999 / 2 = 499,500 comparisons.
    for (std::size_t i = 1; i < entities.size(); ++i) {
        if (std::find(entities.begin(), entities.begin() + static_cast<std::ptrdiff_t>(i), entities[i]) !=
            entities.begin() + static_cast<std::ptrdiff_t>(i)) {
            return std::unexpected(CreditError::of(fmt::format("duplicate basket entity {}", entities[i])));
        }
    }
    if (auto ok = check_rank(n, entities.size()); !ok) return std::unexpected(ok.error());
    if (auto ok = check_correlation(correlation); !ok) return std::unexpected(ok.error());
    // The label needs the basket size, so entities is moved from only at the return below. Rank 2
    // of 5 names gives "NTD:2/5".
    auto cds = CdsStatic::standard_isda(valuation, fmt::format("NTD:{}/{}", n, entities.size()), std::move(currency),
                                        side, tenor_years, notional, spread, std::nullopt);
    if (!cds) return std::unexpected(cds.error());
    return NthToDefaultSwap{std::move(*cds), std::move(entities), n, correlation};
}

// Given the common factor z, names default independently, each with probability N((c - a z) / b),
// where c is the normal quantile of its own default probability. The distribution of the default
// count is therefore built one name at a time for each grid point, and the results are averaged
// with the grid's weights.
std::expected<ActiveReal, CreditError> NthToDefaultSwap::trigger_survival(
    std::size_t n, std::span<const curves::DefaultTermStructure* const> curves, Date date, double correlation) {
    if (auto ok = check_rank(n, curves.size()); !ok) return std::unexpected(ok.error());
    if (auto ok = check_correlation(correlation); !ok) return std::unexpected(ok.error());
    std::vector<ActiveReal> thresholds;
    thresholds.reserve(curves.size());
    // Names certain to have defaulted by `date` (a default probability that
    // rounds to 1, as a large hazard's does): they default in every factor
    // scenario, so they count without a threshold, which would be infinite.
    std::size_t certain = 0;
    for (const curves::DefaultTermStructure* curve : curves) {
        auto pd = curve->default_probability(std::max(date, curve->reference_date()));
        if (!pd) return std::unexpected(CreditError::of(pd.error().display()));
        if (pd->value() <= 0.0) continue;  // a name that cannot default
        if (pd->value() >= 1.0) {
            ++certain;
            continue;
        }
        thresholds.push_back(maths::inv_norm_cdf(*pd));
    }
    // Must come before the subtraction: n is unsigned and would wrap, and dist needs at least one
    // entry. With n = 3 and one certain default, the loop below looks for fewer than 2 among the
    // remaining names.
    if (certain >= n) return ActiveReal(0.0);
    n -= certain;
    const double a = std::sqrt(correlation);
    const double b = std::sqrt(1.0 - correlation);
    const market::credit::FactorGrid& grid = market::credit::factor_grid();
    std::vector<ActiveReal> conditional(grid.size());
    std::vector<double> weights(grid.size());
    // Holds the probabilities of 0 to n - 1 defaults. Mass that reaches n is dropped, since only
    // the chance of staying below n is wanted.
    std::vector<ActiveReal> dist(n);
    for (std::size_t k = 0; k < grid.size(); ++k) {
        std::fill(dist.begin(), dist.end(), ActiveReal(0.0));
        dist[0] = ActiveReal(1.0);
        for (const ActiveReal& c : thresholds) {
            const ActiveReal p = maths::norm_cdf_ad((c - ActiveReal(a * grid[k].z)) / ActiveReal(b));
            const ActiveReal q = ActiveReal(1.0) - p;
            // Runs downwards so that dist[j - 1] still excludes the current name; upwards, one
            // name could be counted twice. With n = 2 and conditional probabilities 0.1 then 0.2,
            // dist goes from [1, 0] to [0.9, 0.1] to [0.72, 0.26], so fewer is 0.98.
            for (std::size_t j = n; j-- > 0;) dist[j] = dist[j] * q + (j > 0 ? dist[j - 1] * p : ActiveReal(0.0));
        }
        ActiveReal fewer(0.0);
        for (const ActiveReal& d : dist) fewer = fewer + d;
        conditional[k] = fewer;
        weights[k] = grid[k].weight;
    }
    return weighted_sum(conditional, weights);
}

std::expected<ActiveReal, CreditError> NthToDefaultSwap::buyer_pv(
    const curves::YieldCurve& discount, std::span<const curves::DefaultTermStructure* const> curves,
    double recovery) const {
    if (curves.size() != entities.size()) return std::unexpected(CreditError::of("one survival curve per constituent"));
    if (auto ok = check_recovery(recovery); !ok) return std::unexpected(ok.error());
    if (auto readable = check_discount_from_reference(discount); !readable) {
        return std::unexpected(CreditError::pricing(readable.error()));
    }
    const Date valuation = discount.reference_date();
    for (const curves::DefaultTermStructure* curve : curves) {
        if (auto dated = check_survival_dated(*curve, valuation); !dated) {
            return std::unexpected(CreditError::pricing(dated.error()));
        }
    }
    // Protection from the start of the step-in date, as the CDS legs do.
    const Date start = step_in_date(cds, valuation).add_days(-1).value_or(valuation);
    // Measuring falls from this level, not from 1, leaves triggers before the start unpaid: 0.99
    // here and 0.97 at the first period's end give 0.02, not 0.03.
    auto first = trigger_survival(n, curves, start, correlation);
    if (!first) return first;
    ActiveReal previous = *first;
    ActiveReal protection(0.0);
    ActiveReal premium(0.0);
    ActiveReal accrued(0.0);
    // The callback returns nothing, so the first failure is kept here and the remaining periods
    // are skipped.
    std::optional<CreditError> failure;
    for_each_counted_period(cds, valuation, [&](const PremiumPeriod& p) {
        if (failure) return;
        // A period ending before the start is read at the start, which makes its fall zero instead
        // of negative.
        auto q = trigger_survival(n, curves, std::max(p.end, start), correlation);
        if (!q) {
            failure = q.error();
            return;
        }
        // Whole days, rounded down: 45 days into a 91-day period. The accrual below uses this same
        // day, so it takes 45/91 of the coupon, not exactly half.
        const Date mid = p.start.add_days((p.end - p.start) / 2).value();
        const ActiveReal defaulted = previous - *q;
        const ActiveReal df_mid = discount.discount(std::max(mid, valuation));
        protection = protection + defaulted * df_mid;
        // The full coupon counts only if the trigger has not happened by the period's end; the
        // accrued term covers the other case.
        premium = premium + *q * ActiveReal(p.fraction) * discount.discount(std::max(p.payment, valuation));
        // A trigger in the period pays the premium accrued to it, as a CDS
        // buyer does at default: taken at the period's middle, as the
        // protection is. As a name's hazard grows, the basket tends to the
        // protection less that accrual instead of losing the premium leg.
        const double to_mid = p.end > p.start ? static_cast<double>(mid - p.start) / (p.end - p.start) : 0.0;
        accrued = accrued + defaulted * ActiveReal(p.fraction * to_mid) * df_mid;
        // Moved on only after the fall has been used. The falls then add up to the first level
        // less the last, so no default probability is counted twice.
        previous = *q;
    });
    if (failure) return std::unexpected(*failure);
    // With recovery 0.4, notional 10,000,000 and protection 0.02 the first term is 120,000; a
    // spread of 0.01 on premium plus accrued of 1.5 costs 150,000, leaving the buyer -30,000.
    return ActiveReal((1.0 - recovery) * cds.notional) * protection -
           cds.spread * ActiveReal(cds.notional) * (premium + accrued);
}

std::expected<ActiveReal, CreditError> NthToDefaultSwap::npv_in(const market::MarketContext& ctx) const {
    const recipes::CollateralSpec key = cds.collateral ? recipes::CollateralSpec::collateralized(cds.currency, *cds.collateral)
                                                       : recipes::CollateralSpec::cash(cds.currency);
    auto discount = ctx.resolve_discount(key);
    if (!discount) return std::unexpected(CreditError::pricing(discount.error()));
    // Keeps the resolved curves alive while buyer_pv reads them through the plain pointers in
    // curves. Each pointer is taken before its handle is moved in here.
    std::vector<curves::SharedDefaultCurve> held;
    std::vector<const curves::DefaultTermStructure*> curves;
    for (const std::string& entity : entities) {
        auto curve = ctx.resolve_credit_entity(entity);
        if (!curve) return std::unexpected(CreditError::pricing(curve.error()));
        curves.push_back(curve->get());
        held.push_back(std::move(*curve));
    }
    double recovery = 0.0;
    if (cds.recovery) {
        recovery = *cds.recovery;
    } else {
        // One recovery applies to the whole basket: names at 0.4 and 0.2 give 0.3. A name with
        // neither its own recovery nor the context's default fails the valuation.
        for (const std::string& entity : entities) {
            std::optional<double> r = ctx.credit.recovery(entity);
            if (!r) r = ctx.credit.default_recovery;
            if (!r) return std::unexpected(CreditError::pricing(PricingError::keyed(PricingError::Kind::MissingRecovery, entity)));
            recovery += *r;
        }
        recovery /= static_cast<double>(entities.size());
    }
    auto pv = buyer_pv(**discount, curves, recovery);
    if (!pv) return pv;
    return cds.side == SwapSide::Payer ? *pv : -*pv;
}

}  // namespace zadezozad::instruments::credit
