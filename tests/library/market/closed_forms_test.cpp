/*
 * Checks closed-form option prices, the normal distribution and its inverse, the one-factor
 * tranche loss and the implied normal volatility. Prices and distribution values are compared with
 * reference rows that are included straight into the initialisers, so the field order of each row
 * struct has to match its table. Derivatives recorded on the tape are compared with
 * bump-and-reprice. The tranche loss is also integrated a second way, and implied volatilities are
 * checked by pricing them again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "market/bachelier.hpp"
#include "market/bachelier_implied_vol.hpp"
#include "market/black_76.hpp"
#include "market/factor_grid.hpp"
#include "market/garman_kohlhagen.hpp"
#include "market/gaussian_lhp_model.hpp"
#include "maths/normal_distribution.hpp"
#include "tape_gradient.hpp"

namespace zadezozad::market {
namespace {

using analytic::bachelier;
using analytic::bachelier_implied_vol;
using analytic::black_76;
using testing::expect_partials_match_bumps;
using testing::recorded_gradient;

// 1e-12 relative, and 1e-15 per unit of the underlying far out of the money,
// where the distribution function's tail carries a relative error of its own.
double tolerance(double price, double forward, double strike) {
    // The larger bound wins. For a price of 1e-9 on a forward of 100, the relative part is 1e-21
    // and the floor 1e-13. The 1.0 keeps the floor at 1e-15 for rates such as 0.03.
    return std::max(1e-12 * std::fabs(price), 1e-15 * std::max({std::fabs(forward), std::fabs(strike), 1.0}));
}

// Rows are filled by position, so reordering these fields would silently misread the table
// wherever the types still convert.
struct PriceRow {
    bool normal;
    double forward, strike, vol, expiry, discount;
    bool is_call;
    double price;
};
const std::vector<PriceRow> kPrices = {
#include "reference/closed_form_prices.inc"
};

TEST(ClosedForms, BlackAndBachelierMatchQuantLibOnAGrid) {
    for (const PriceRow& r : kPrices) {
        // Both formulas share one signature, which lets a single loop serve the two models.
        const auto formula = r.normal ? bachelier : black_76;
        const double price = formula(r.forward, r.strike, r.vol, r.expiry, r.discount, r.is_call).value();
        EXPECT_NEAR(price, r.price, tolerance(r.price, r.forward, r.strike))
            << (r.normal ? "bachelier" : "black") << " F=" << r.forward << " K=" << r.strike << " vol=" << r.vol
            << " T=" << r.expiry << (r.is_call ? " call" : " put");
    }
}

struct FxRow {
    double spot, strike, vol, expiry, df_domestic, df_foreign;
    bool is_call;
    double price;
};

TEST(ClosedForms, GarmanKohlhagenMatchesQuantLibAnalyticEngine) {
    const std::vector<FxRow> rows = {
#include "reference/garman_kohlhagen_prices.inc"
    };
    for (const FxRow& r : rows) {
        const double price =
            analytic::garman_kohlhagen(r.spot, r.strike, r.vol, r.expiry, r.df_domestic, r.df_foreign, r.is_call)
                .value();
        EXPECT_NEAR(price, r.price, tolerance(r.price, r.spot, r.strike)) << "S=" << r.spot << " K=" << r.strike;
    }
}

TEST(ClosedForms, NoTimeValueGivesTheDiscountedIntrinsicWithoutVega) {
    for (const auto formula : {black_76, bachelier}) {
        for (double expiry : {0.0, 1.0}) {
            // Either the expiry or the volatility is zero, never both, so each way of losing the
            // time value is tried alone.
            const double vol = expiry == 0.0 ? 0.2 : 0.0;
            auto call = [&](const std::vector<ActiveReal>& x) { return formula(x[0], 1.0, x[1], expiry, x[2], true); };
            // The inputs are forward, volatility and discount factor. The value is 0.9 x (1.2 -
            // 1.0) = 0.18, so the partials are 0.9 in the forward and 0.2 in the discount factor.
            // Vega must be exactly 0, not the NaN that dividing by a zero standard deviation could
            // give.
            const auto g = recorded_gradient(call, {1.2, vol, 0.9});
            EXPECT_DOUBLE_EQ(call({1.2, vol, 0.9}).value(), 0.9 * 0.2);
            EXPECT_DOUBLE_EQ(g[0], 0.9);
            EXPECT_EQ(g[1], 0.0);
            EXPECT_DOUBLE_EQ(g[2], 0.2);
            const ActiveReal otm_put = formula(1.2, 1.0, vol, expiry, 0.9, false);
            EXPECT_EQ(otm_put.value(), 0.0);
        }
    }
    // Where the lognormal model has no meaning the price is the intrinsic one, not NaN.
    EXPECT_DOUBLE_EQ(black_76(1.0, -0.5, 0.2, 1.0, 0.9, true).value(), 0.9 * 1.5);
    // The logarithm of a negative forward over the strike does not exist; the call's intrinsic
    // value max(-0.03, 0) is 0.
    EXPECT_EQ(black_76(-0.01, 0.02, 0.2, 1.0, 0.9, true).value(), 0.0);
}

TEST(ClosedForms, AtTheMoneyBachelierCallAndPutAreEqual) {
    // At the money the price reduces to discount x vol x sqrt(T) x density(0), here 0.97 x
    // 0.014142 x 0.398942, or about 0.005473, for calls and puts alike.
    const double v = 0.01 * std::sqrt(2.0);
    for (bool is_call : {true, false}) {
        EXPECT_NEAR(bachelier(0.03, 0.03, 0.01, 2.0, 0.97, is_call).value(), 0.97 * v * 0.3989422804014327, 1e-17);
    }
}

TEST(ClosedForms, RecordedPartialsMatchBumpAndReprice) {
    struct Case {
        const char* label;
        testing::Formula f;
        std::vector<double> x;
    };
    // Only the entries of x are differentiated; numbers written inside a lambda are held fixed.
    // Where x[0] is passed as both forward and strike, its partial is the sum of the two. The
    // intrinsic cases stay off the strike, where the slope jumps and a bump would straddle two
    // values.
    const std::vector<Case> cases = {
        {"black call", [](auto& x) { return black_76(x[0], 1.05, x[1], 1.5, x[2], true); }, {1.0, 0.25, 0.96}},
        {"black put", [](auto& x) { return black_76(x[0], 1.05, x[1], 1.5, x[2], false); }, {1.0, 0.25, 0.96}},
        {"bachelier call", [](auto& x) { return bachelier(x[0], 0.03, x[1], 2.0, x[2], true); }, {0.025, 0.008, 0.9}},
        {"bachelier put", [](auto& x) { return bachelier(x[0], 0.03, x[1], 2.0, x[2], false); }, {0.025, 0.008, 0.9}},
        {"garman-kohlhagen",
         [](auto& x) { return analytic::garman_kohlhagen(x[0], 1.1, x[1], 0.75, x[2], x[3], true); },
         {1.08, 0.11, 0.97, 0.985}},
        {"intrinsic", [](auto& x) { return analytic::intrinsic(x[0], 1.0, false, x[1]); }, {0.9, 0.95}},
        // A strike solved from the market is an input like the forward; at the money it is the forward itself.
        {"black put in its strike", [](auto& x) { return black_76(x[0], x[1], 0.25, 1.5, 0.96, false); }, {1.0, 1.05}},
        {"black at the money", [](auto& x) { return black_76(x[0], x[0], x[1], 1.5, x[2], true); }, {1.0, 0.25, 0.96}},
        {"bachelier call in its strike", [](auto& x) { return bachelier(x[0], x[1], 0.008, 2.0, 0.9, true); },
         {0.025, 0.03}},
        {"bachelier at the money", [](auto& x) { return bachelier(x[0], x[0], x[1], 2.0, x[2], false); },
         {0.025, 0.008, 0.9}},
        {"intrinsic in its strike", [](auto& x) { return analytic::intrinsic(x[0], x[1], true, 0.95); }, {1.1, 1.0}},
        {"norm cdf", [](auto& x) { return maths::norm_cdf_ad(x[0]); }, {-1.3}},
        {"inverse norm cdf", [](auto& x) { return maths::inv_norm_cdf(x[0]); }, {0.013}},
        {"inverse norm cdf upper", [](auto& x) { return maths::inv_norm_cdf(x[0]); }, {0.9}},
        {"equity tranche loss",
         [](auto& x) { return GaussianLhpModel::expected_tranche_loss(x[0], x[1], x[2], 0.07); },
         {0.3, 0.05, 0.6}},
    };
    for (const Case& c : cases) expect_partials_match_bumps(c.f, c.x, c.label);
}

struct NormalRow {
    double x, value;
};

TEST(NormalDistribution, DistributionFunctionMatchesNormalDist) {
    const std::vector<NormalRow> rows = {
#include "reference/normal_cdf.inc"
    };
    for (const NormalRow& r : rows) EXPECT_NEAR(maths::norm_cdf(r.x), r.value, 1e-15) << "x=" << r.x;
    EXPECT_EQ(maths::norm_cdf(0.0), 0.5);
    // The tail beyond 40 is near e^-800, below the smallest double, so exact 0 and 1 are expected.
    EXPECT_EQ(maths::norm_cdf(-40.0), 0.0);
    EXPECT_EQ(maths::norm_cdf(40.0), 1.0);
}

TEST(NormalDistribution, InverseMatchesNormalDistInBothTails) {
    const std::vector<NormalRow> rows = {
#include "reference/normal_inverse.inc"
    };
    for (const NormalRow& r : rows) {
        const double x = maths::inv_norm_cdf(r.x);
        // Near the median the result is a small number whose relative error
        // is set by the rounding of p itself.
        const double tolerance = std::fabs(r.x - 0.5) < 0.01 ? 1e-15 : 1e-13 * std::fabs(r.value);
        // The local tolerance hides the function of the same name declared above.
        EXPECT_NEAR(x, r.value, tolerance) << "p=" << r.x;
    }
    EXPECT_EQ(maths::inv_norm_cdf(0.5), 0.0);
    // The range reaches -6 but only 2.5 on the upper side. Probabilities close to 1 are spaced
    // about 1e-16 apart, and at x = 6 that rounding alone would move the inverse by roughly 2e-8,
    // far more than the tolerance here.
    for (double x : {-6.0, -2.5, -1.9729, -1.0, 0.3, 1.9729, 2.5}) {
        EXPECT_NEAR(maths::inv_norm_cdf(maths::norm_cdf(x)), x, 1e-12 * std::max(1.0, std::fabs(x))) << x;
    }
}

TEST(NormalDistribution, FactorGridIntegratesTheNormalMoments) {
    const credit::FactorGrid& grid = credit::factor_grid();
    double mass = 0.0, second = 0.0, fourth = 0.0;
    for (const credit::FactorNode& n : grid) {
        // The weights already contain the normal density, so a plain weighted sum gives an
        // expectation: 1 for the mass, 1 for z squared and 3 for the fourth power.
        mass += n.weight;
        second += n.weight * n.z * n.z;
        fourth += n.weight * n.z * n.z * n.z * n.z;
    }
    EXPECT_NEAR(mass, 1.0, 1e-14);
    EXPECT_NEAR(second, 1.0, 1e-13);
    EXPECT_NEAR(fourth, 3.0, 1e-11);  // the fourth moment beyond |z| = 8 is 5e-12
    // Nodes must run almost to 8 on both sides; the mass beyond that is about 1e-15, inside the
    // tolerance on the total.
    EXPECT_LT(grid.front().z, -7.9);
    EXPECT_GT(grid.back().z, 7.9);
    for (std::size_t k = 1; k < grid.size(); ++k) ASSERT_LT(grid[k - 1].z, grid[k].z);
    // Each call returns the same object, so the reference taken above stays on one shared grid.
    EXPECT_EQ(&grid, &credit::factor_grid());
}

TEST(GaussianLhp, EquityTrancheLossBounds) {
    // A tranche that absorbs the whole pool loses the expected pool loss p x LGD.
    EXPECT_NEAR(GaussianLhpModel::expected_tranche_loss(0.3, 0.05, 0.6, 1.0).value(), 0.03, 1e-12);
    EXPECT_EQ(GaussianLhpModel::expected_tranche_loss(0.3, 0.0, 0.6, 0.03).value(), 0.0);
    // The arguments are correlation, default probability, loss given default and detachment. Here
    // the cap of 0.03 equals the expected pool loss 0.05 x 0.6, and capping a loss that varies
    // must bring its mean strictly below both.
    const double thin = GaussianLhpModel::expected_tranche_loss(0.3, 0.05, 0.6, 0.03).value();
    EXPECT_GT(thin, 0.0);
    EXPECT_LT(thin, 0.03);
}

TEST(GaussianLhp, CertainDefaultLosesThePoolLossUpToTheDetachment) {
    // At a default probability of 1 the factor threshold is infinite: the limit min(D, LGD) is taken in closed
    // form, and the largest probability below 1 lands next to it on the grid.
    for (double rho : {0.0002, 0.3, 0.9}) {
        for (double detachment : {0.03, 0.6, 1.0}) {
            // If everything defaults the pool loses 0.6, so detachments of 0.03, 0.6 and 1.0 give
            // 0.03, 0.6 and 0.6.
            const double limit = std::min(detachment, 0.6);
            EXPECT_EQ(GaussianLhpModel::expected_tranche_loss(rho, 1.0, 0.6, detachment).value(), limit);
            EXPECT_NEAR(GaussianLhpModel::expected_tranche_loss(rho, std::nextafter(1.0, 0.0), 0.6, detachment).value(),
                        limit, 1e-9)
                << rho << " " << detachment;
        }
    }
}

// E[min(LGD Phi((c - sqrt(rho) z) / sqrt(1 - rho)), D)] by composite Simpson on a fine grid whose cells
// are split at the kink, independent of the pricing grid.
double direct_capped_loss(double rho, double p, double lgd, double detachment) {
    const double c = maths::inv_norm_cdf(p);
    const auto integrand = [&](double z) {
        const double loss = lgd * maths::norm_cdf((c - std::sqrt(rho) * z) / std::sqrt(1.0 - rho));
        return std::min(loss, detachment) * maths::normal_density(z);
    };
    // Solves LGD Phi((c - sqrt(rho) z) / sqrt(1 - rho)) = D for z. This needs D below LGD and rho
    // strictly between 0 and 1. With rho 0.5, D 0.3 and LGD 0.6 the inverse term is 0, so p = 0.05
    // puts the kink at -1.645 / 0.7071, about -2.33. Below it the loss is capped.
    const double kink = (c - std::sqrt(1.0 - rho) * maths::inv_norm_cdf(detachment / lgd)) / std::sqrt(rho);
    double total = 0.0;
    for (auto [a, b] : {std::pair{-8.0, kink}, std::pair{kink, 8.0}}) {
        // Simpson's rule needs an even number of cells. The weights run 1, 4, 2, ..., 4, 1, and
        // the sum is scaled by h / 3.
        const int n = 20000;
        const double h = (b - a) / n;
        double sum = integrand(a) + integrand(b);
        for (int k = 1; k < n; ++k) sum += (k % 2 ? 4.0 : 2.0) * integrand(a + k * h);
        total += sum * h / 3.0;
    }
    return total;
}

TEST(GaussianLhp, CappedLossIsIntegratedPieceByPieceAcrossTheDetachment) {
    // Node by node, the cap bends the value each time a node's pool loss crosses the detachment; split at
    // the crossing, the loss follows the model's integral as the default probability moves through them.
    for (double p : {0.01, 0.0301, 0.0302, 0.05, 0.12}) {
        for (auto [rho, detachment] : {std::pair{0.15, 0.03}, std::pair{0.25, 0.07}, std::pair{0.5, 0.3}}) {
            EXPECT_NEAR(GaussianLhpModel::expected_tranche_loss(rho, p, 0.6, detachment).value(),
                        direct_capped_loss(rho, p, 0.6, detachment), 1e-13)
                << p << " " << rho << " " << detachment;
        }
    }
}

TEST(BachelierImpliedVol, RecoversTheVolatilityOfAPrice) {
    for (double strike : {0.01, 0.03, 0.05}) {
        for (double vol : {0.0001, 0.007, 0.02}) {
            // The price is undiscounted because the implied volatility function takes no discount
            // factor, and it is a put because that function reads its input as one.
            const double price = bachelier(0.03, strike, vol, 2.0, 1.0, false).value();
            const auto implied = bachelier_implied_vol(price, 0.03, strike, 2.0);
            ASSERT_TRUE(implied.has_value()) << implied.error().display();
            // Compares prices, not volatilities. At strike 0.01 and volatility 0.0001 the strike
            // lies some 141 standard deviations away, the put is worth nothing and many
            // volatilities reproduce it.
            EXPECT_NEAR(bachelier(0.03, strike, *implied, 2.0, 1.0, false).value(), price, 1e-14);
        }
    }
    const double sigma = 0.0123;
    // At the money with one year left, the price is sigma times the density at 0, so sigma itself
    // can be recovered and checked.
    EXPECT_NEAR(*bachelier_implied_vol(sigma * 0.3989422804014327, 0.02, 0.02, 1.0), sigma, 1e-13);
    EXPECT_EQ(bachelier_implied_vol(0.0, 0.02, 0.02, 1.0), 0.0);
    EXPECT_EQ(bachelier_implied_vol(0.5, 0.25, 0.75, 1.0), 0.0);  // an in-the-money put at intrinsic
}

TEST(BachelierImpliedVol, UnreachablePricesAreErrorsNamingThePrice) {
    using Kind = analytic::ImpliedVolError::Kind;
    // A null text means only the kind of error is checked.
    struct Case {
        double price, forward, strike, expiry;
        Kind kind;
        const char* text;
    };
    // The first put has intrinsic value 0.75 - 0.25 = 0.5, above its price of 0.25. A NaN compares
    // false with any bound, so range checks alone would not reject it; the infinite strike belongs
    // to the same kind.
    const Case cases[] = {
        {0.25, 0.25, 0.75, 1.0, Kind::BelowIntrinsic,
         "normal implied vol of price 0.25: the price is below the intrinsic value 0.5"},
        {-0.001, 0.02, 0.02, 1.0, Kind::BelowIntrinsic,
         "normal implied vol of price -0.001: the price is below the intrinsic value 0"},
        {3.0, 0.02, 0.02, 1.0, Kind::AboveBracket, nullptr},
        {NAN, 0.02, 0.02, 1.0, Kind::NotFinite,
         "normal implied vol of price NaN: the price, forward, strike and expiry must be finite"},
        {0.01, 0.02, HUGE_VAL, 1.0, Kind::NotFinite, nullptr},
        {0.01, 0.02, 0.02, 0.0, Kind::NoTimeValue,
         "normal implied vol of price 0.01: the expiry is not positive, so only the intrinsic value 0 is "
         "reachable"},
    };
    for (const Case& c : cases) {
        const auto result = bachelier_implied_vol(c.price, c.forward, c.strike, c.expiry);
        ASSERT_FALSE(result.has_value()) << c.price;
        EXPECT_EQ(result.error().kind, c.kind);
        if (c.text != nullptr) EXPECT_EQ(result.error().display(), c.text);
    }
    // The ceiling is the at-the-money price at volatility 5 over one year: 5 x 0.398942 = 1.99471,
    // so a price of 3 is out of reach.
    EXPECT_EQ(bachelier_implied_vol(3.0, 0.02, 0.02, 1.0).error().display(),
              "normal implied vol of price 3: the price is above 1.9947114020071641, the value at the largest vol "
              "searched (5)");
}

}  // namespace
}  // namespace zadezozad::market
