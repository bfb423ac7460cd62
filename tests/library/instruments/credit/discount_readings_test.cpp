// A bending curve's factors by day, kept for every contract of a book that
// reads them, against the same contracts recorded without a keep.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/flat_forward_curve.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "curves/rolled_curve.hpp"
#include "curves/shocked_curve.hpp"
#include "instruments/credit/cds/discount_curve_state.hpp"
#include "instruments/credit/cds/discount_readings.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::instruments::credit {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

// A book of two contracts swept trade by trade, as a book's risk folds each
// trade's recording into its share of the pass before the next is recorded.
// Each reads a day the keep holds, the first reading it first and then a day
// of its own (as a payment day is read after the segments); with `keep`
// unbound, each reads the curve itself. The adjoints of the curve's
// ordinates after one sweep.
std::vector<double> two_contracts(bool keep) {
    const std::vector<std::pair<Date, double>> zeros{
        {ymd(2027, 3, 16), 0.040}, {ymd(2029, 3, 16), 0.036}, {ymd(2031, 3, 17), 0.035}, {ymd(2036, 3, 17), 0.037}};
    auto curve =
        curves::PiecewiseDiscountCurve::from_zero_rates(ymd(2026, 3, 16), zeros, curves::Interpolation::NaturalCubic);
    EXPECT_TRUE(curve.has_value());
    std::vector<double> adjoints;
    const auto recorded = with_recording_tape([&](Tape& tape) {
        curve->register_pillars_as_inputs();
        DiscountReadings readings;
        const Date shared = ymd(2030, 6, 20);
        const auto read_shared = [&] {
            if (keep) readings.bind(*curve);
            return readings.day(shared, [&] { return curve->discount(shared); });
        };
        FoldedSum sum;
        std::uint32_t mark = tape.slot_count();
        const ActiveReal first = read_shared() * 2.0 + curve->discount(ymd(2032, 9, 20)) * 3.0;
        tape.fold_into(mark, first.slot(), sum);
        mark = tape.slot_count();
        const ActiveReal second = read_shared() * 5.0 + curve->discount(ymd(2028, 1, 10)) * 7.0;
        tape.fold_into(mark, second.slot(), sum);
        ActiveReal book = ActiveReal::on_slot(first.value() + second.value(), tape.record_folded(sum));
        seed_and_sweep(tape, book);
        for (const ActiveReal& ordinate : curve->log_dfs()) adjoints.push_back(tape.adjoint(ordinate.slot()));
    });
    EXPECT_TRUE(recorded.has_value());
    return adjoints;
}

TEST(DiscountReadings, AKeptDayOutlivesTheFoldOfTheContractThatReadItFirst) {
    const std::vector<double> kept = two_contracts(true);
    const std::vector<double> alone = two_contracts(false);
    ASSERT_EQ(kept.size(), alone.size());
    double largest = 0.0;
    for (const double a : alone) largest = std::max(largest, std::fabs(a));
    ASSERT_GT(largest, 0.0);
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_NEAR(kept[i], alone[i], 1e-14 * largest) << i;
}

// A scenario's shift and a roll laid over a piecewise curve are known by
// what they move as well: the shift's magnitudes and their slots, the roll's
// days. Over a curve of another kind nothing is known.
TEST(DiscountCurveState, KnowsAShiftedOrRolledCurveByWhatItsLayersDependOn) {
    const Date today = ymd(2026, 3, 16);
    const std::vector<std::pair<Date, double>> zeros{{ymd(2027, 3, 16), 0.040}, {ymd(2031, 3, 17), 0.035}};
    auto base = curves::PiecewiseDiscountCurve::from_zero_rates(today, zeros, curves::Interpolation::NaturalCubic);
    ASSERT_TRUE(base.has_value());
    auto shocked = curves::ShockedCurve::parallel(base->clone_box(), "p", 1e-4);
    ASSERT_TRUE(shocked.has_value());
    const curves::RolledCurve rolled(shocked->clone_box(), 30, ymd(2026, 4, 15));
    for (const curves::YieldCurve* curve : {static_cast<const curves::YieldCurve*>(&*shocked),
                                            static_cast<const curves::YieldCurve*>(&rolled)}) {
        ASSERT_NE(DiscountCurveState::base_of(*curve), nullptr);
        DiscountCurveState state;
        state.remember(*curve);
        EXPECT_TRUE(state.same_curve(*curve));
        EXPECT_EQ(state.reference_date(), curve->reference_date());
        EXPECT_FALSE(state.same_curve(*base));
    }
    DiscountCurveState state;
    state.remember(*shocked);
    // Armed on a recording, the shift's magnitude reads a slot: another curve.
    ASSERT_TRUE(with_recording_tape([&](Tape&) {
        shocked->register_pillars_as_inputs();
        EXPECT_FALSE(state.same_curve(*shocked));
    }));
    auto flat = curves::FlatForwardCurve::continuous(today, 0.03);
    ASSERT_TRUE(flat.has_value());
    auto over_flat = curves::ShockedCurve::parallel(flat->clone_box(), "p", 1e-4);
    ASSERT_TRUE(over_flat.has_value());
    EXPECT_EQ(DiscountCurveState::base_of(*over_flat), nullptr);
}

}  // namespace
}  // namespace zadezozad::instruments::credit
