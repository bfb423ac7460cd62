// A wrapped curve answers as the curve it wraps apart from its own move:
// where it is read from, where it bends, and whether integrals against it may
// be taken in closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/credit/isda_survival_curve.hpp"
#include "curves/credit/rolled_survival_curve.hpp"
#include "curves/credit/shocked_survival_curve.hpp"
#include "curves/flat_spread_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/rolled_curve.hpp"
#include "curves/shocked_curve.hpp"
#include "curves/translated_curve.hpp"

namespace zadezozad::curves {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }
Date plus(Date d, std::int64_t days) { return d.add_days(days).value(); }

const Date kRef = ymd(2026, 3, 16);
const std::vector<Date> kPillars{ymd(2026, 9, 16), ymd(2027, 3, 16), ymd(2031, 3, 17)};

// Log-linear discount factors whose curve may be read two days before its
// anchor, as an FX-implied curve is read from today though anchored at spot.
class SpotAnchored final : public YieldCurve {
public:
    explicit SpotAnchored(CurveBox base) : base_(std::move(base)) {}
    std::string debug() const override { return "SpotAnchored"; }
    Date reference_date() const override { return base_->reference_date(); }
    Date earliest_readable_date() const override { return plus(reference_date(), -2); }
    ActiveReal discount(Date date) const override { return base_->discount(date); }
    ActiveReal zero_rate(Date date) const override { return base_->zero_rate(date); }
    ActiveReal forward_rate(Date a, Date b) const override { return base_->forward_rate(a, b); }
    std::vector<ActiveReal> register_pillars_as_inputs() override { return base_->register_pillars_as_inputs(); }
    RiskRows risk_contributions(const Tape& tape) const override { return base_->risk_contributions(tape); }
    std::vector<Date> node_dates() const override { return base_->node_dates(); }
    bool log_linear_between_nodes() const override { return base_->log_linear_between_nodes(); }
    CurveBox clone_box() const override { return std::make_unique<SpotAnchored>(base_->clone_box()); }

private:
    CurveBox base_;
};

CurveBox spot_anchored() {
    std::vector<std::pair<Date, double>> factors;
    for (std::size_t k = 0; k < kPillars.size(); ++k) factors.emplace_back(kPillars[k], std::exp(-0.03 * (k + 1)));
    return std::make_unique<SpotAnchored>(std::make_unique<PiecewiseDiscountCurve>(
        PiecewiseDiscountCurve::from_discount_factors(kRef, factors, Interpolation::LogLinear).value()));
}

struct Expected {
    std::string name;
    std::function<CurveBox(CurveBox)> wrap;
    std::int64_t moved_days;  // how far the pillars and the earliest readable date move
    bool log_linear;
};

TEST(WrappedCurve, AnswersAsItsBaseApartFromItsMove) {
    const std::vector<Expected> wrappers{
        {"zero parallel shift", [](CurveBox b) -> CurveBox {
             return std::make_unique<ShockedCurve>(ShockedCurve::parallel(std::move(b), "p", 0.0).value());
         }, 0, true},
        {"even term shift", [](CurveBox b) -> CurveBox {
             std::vector<ShockNode> nodes{{1.0, "1Y", 0.001}, {5.0, "5Y", 0.001}};
             return std::make_unique<ShockedCurve>(ShockedCurve::term(std::move(b), nodes).value());
         }, 0, true},
        {"gamma bump", [](CurveBox b) -> CurveBox {
             return std::make_unique<FlatSpreadCurve>(FlatSpreadCurve::create(std::move(b), 1e-4).value());
         }, 0, true},
        {"roll in tenor", [](CurveBox b) -> CurveBox {
             const Date ref = b->reference_date();
             return std::make_unique<RolledCurve>(std::move(b), 3, plus(ref, 3));
         }, 3, true},
    };
    const CurveBox base = spot_anchored();
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.name);
        const CurveBox wrapped = w.wrap(base->clone_box());
        EXPECT_EQ(wrapped->earliest_readable_date(), plus(base->earliest_readable_date(), w.moved_days));
        std::vector<Date> moved;
        for (const Date d : base->node_dates()) moved.push_back(plus(d, w.moved_days));
        EXPECT_EQ(wrapped->node_dates(), moved);
        EXPECT_EQ(wrapped->log_linear_between_nodes(), w.log_linear);
        // Wrapped again, as a scenario on a rolled market wraps a roll.
        EXPECT_EQ(w.wrap(wrapped->clone_box())->node_dates().size(), moved.size());
    }
}

TEST(WrappedCurve, AnUnevenShiftBendsAtItsNodes) {
    std::vector<ShockNode> nodes{{1.0, "1Y", 0.001}, {2.0, "2Y", 0.002}};
    const auto term = ShockedCurve::term(spot_anchored(), nodes).value();
    EXPECT_FALSE(term.log_linear_between_nodes());
    EXPECT_EQ(term.node_dates().size(), kPillars.size() + 2);
}

TEST(WrappedCurve, ATranslationIsReadFromItsNewAnchor) {
    const CurveBox base = spot_anchored();
    const auto today = TranslatedCurve::create(base->clone_box(), plus(kRef, -2)).value();
    EXPECT_EQ(today.earliest_readable_date(), plus(kRef, -2));
    EXPECT_EQ(today.node_dates(), base->node_dates());
    EXPECT_TRUE(today.log_linear_between_nodes());
    const auto later = TranslatedCurve::create(base->clone_box(), plus(kRef, 5)).value();
    EXPECT_EQ(later.earliest_readable_date(), plus(kRef, 5));
}

TEST(RolledSurvivalCurve, ConditionalIsTheSurvivalGivenSurvivalToTheNewDate) {
    const Date next = plus(kRef, 1);
    const auto flat = FlatHazardCurve::create(kRef, 0.016).value();
    const auto rolled = RolledSurvivalCurve::conditional(flat.clone_box(), next).value();
    const auto fresh = FlatHazardCurve::create(next, 0.016).value();
    for (const Date d : {next, ymd(2027, 6, 20), ymd(2036, 3, 17)}) {
        EXPECT_NEAR(rolled.survival_probability(d).value().value(), fresh.survival_probability(d).value().value(),
                    1e-15);
    }
    EXPECT_EQ(rolled.hazard_rate(ymd(2030, 1, 1)).value().value(), 0.016);
    const auto before = rolled.survival_probability(kRef);
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error().kind, CreditCurveError::Kind::BeforeReference);
    EXPECT_FALSE(RolledSurvivalCurve::conditional(flat.clone_box(), plus(kRef, -1)).has_value());
}

TEST(RolledSurvivalCurve, InTenorMovesThePillarsAndKeepsTheShape) {
    const auto isda = IsdaSurvivalCurve::create(kRef, std::vector<double>{0.01, 0.02, 0.03}, kPillars).value();
    const auto rolled = RolledSurvivalCurve::in_tenor(isda.clone_box(), plus(kRef, 7)).value();
    EXPECT_EQ(rolled.reference_date(), plus(kRef, 7));
    ASSERT_EQ(rolled.nodes().size(), kPillars.size());
    for (std::size_t k = 0; k < kPillars.size(); ++k) EXPECT_EQ(rolled.nodes()[k].first, plus(kPillars[k], 7));
    EXPECT_TRUE(rolled.hazard_flat_between_nodes());
    // The batch read the shared CDS pass takes equals the date-by-date read.
    const std::vector<Date> dates{plus(kRef, 7), plus(kRef, 100), plus(kPillars[1], 7), ymd(2035, 1, 1)};
    std::vector<ActiveReal> batch;
    rolled.survival_probabilities(dates, batch);
    for (std::size_t k = 0; k < dates.size(); ++k) {
        EXPECT_DOUBLE_EQ(batch[k].value(), isda.survival_probability(plus(dates[k], -7)).value().value());
    }
    const auto shocked = ShockedSurvivalCurve::create(rolled.clone_box(), 0.0, "h").value();
    EXPECT_TRUE(shocked.hazard_flat_between_nodes());
    std::vector<ActiveReal> through_shock;
    shocked.survival_probabilities(dates, through_shock);
    for (std::size_t k = 0; k < dates.size(); ++k) EXPECT_EQ(through_shock[k].value(), batch[k].value());
}

}  // namespace
}  // namespace zadezozad::curves
