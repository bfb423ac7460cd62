#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/rates/bonds/callable_bond.hpp"
#include "market/pricing_error.hpp"
#include "models/cell_exercise.hpp"
#include "models/hull_white_lattice.hpp"

namespace zadezozad::instruments {

// The lattice resolution of a callable's value, spread searches, durations
// and vega.
inline constexpr std::uint32_t kCallableStepsPerYear = 50;
// The option-adjusted spreads a search may return, continuously compounded.
inline constexpr double kOasLowest = -0.9;
inline constexpr double kOasHighest = 5.0;
// The sizes of the parallel curve shift an effective duration may use.
inline constexpr double kEffectiveBumpSmallest = 1e-6;
inline constexpr double kEffectiveBumpLargest = 0.5;

// Whether the bond pays anything after `date`.
bool has_flow_after(const FixedRateBond& host, Date date);

// A callable bond's flows and exercise rights as events on the lattice's
// levels. Exercise is decided on the value excluding the level's coupon: a
// call caps the holder's value at its amount, a put floors it, each averaged
// over the node's cell where its boundary crosses the cell
// (models::CellExercise), so that the bond's delta is the slope of its value
// and moves with the market only; the coupon is then paid whatever was
// decided. The rights of one date are exercised once: the lowest call and
// the highest put, and a put at or below the call bracket the value together
// (a call and a put at one price redeem the bond there). Rights of different
// dates whose redemptions are paid on one day (a Saturday's and the Monday's)
// share a level but keep their dates' order: the earlier date bounds what
// the later one leaves, so a call before a higher put redeems the bond at the
// call's amount, and the level is still exercised once. A flow paid on that
// day keeps its own date in that order too: a right dated before the flow is
// due (a Good Friday put on a bond whose Sunday coupon or redemption is paid
// on the Tuesday) is exercised against it, the flow being part of what the
// right's amount replaces, while a right dated on or after it leaves the flow
// paid on top. The rights are the
// contract's: a short position (negative face) holds the long's values
// negated, so the issuer's call floors them and the holder's put caps them,
// and the short is exactly minus the long.
class DiscretizedCallableBond {
public:
    // Flows dated after `as_of` (a coupon gone ex on or before a settlement
    // as-of date is left out, as the settlement's accrued interest is
    // negative then); with rights, the clean and dirty entries dated after
    // `as_of` and before maturity, and after the settlement a position is
    // held from. Every date must be a level of the grid.
    DiscretizedCallableBond(const CallableBond& bond, const models::TimeGrid& grid, Date as_of, bool with_rights,
                            bool drop_ex_coupon);

    std::size_t last_step() const { return last_; }
    void adjust_values(std::size_t step, const models::HullWhiteLattice& lattice, std::span<ActiveReal> values);

private:
    struct Coupon {
        std::size_t level;
        Date due;  // the date it accrues to, which may precede its level's
        ActiveReal amount;
    };
    struct Exercise {
        std::size_t level;
        Date stated;  // the contract's date, which may precede its level's
        double amount;
        bonds::CallabilityType kind;
    };
    void exercise(std::span<const Exercise> rights, std::span<const Coupon> flows, std::span<ActiveReal> values);
    bool caps(const Exercise& right) const;
    void exercise_one(double amount, bool lowers, std::span<ActiveReal> values);

    std::vector<Coupon> coupons_;
    std::vector<Exercise> exercises_;
    std::size_t last_ = 0;
    bool short_ = false;
    std::vector<double> amounts_;
    models::CellExercise rule_;
};

// One lattice fitted to a callable's discount curve, every flow and exercise
// date a level, rolled back at any option-adjusted spread.
class CallableLatticePricer {
public:
    // Refuses zero steps, a lattice beyond the node limit and a bond with no
    // flow or exercise date after the curve's reference date.
    static std::expected<CallableLatticePricer, market::PricingError> create(const CallableBond& bond,
                                                                            const curves::YieldCurve& curve,
                                                                            std::uint32_t steps_per_year, double a,
                                                                            double sigma);

    // The value at the valuation date of the flows after `as_of`, discounted
    // at the node short rate plus `spread`. The assets as of the valuation
    // date are built once and copied per roll.
    ActiveReal roll(Date as_of, bool with_rights, double spread) const;
    // The dirty price per 100 at the settlement date for `spread` (plain):
    // the flows after settlement, less a coupon gone ex by then.
    double dirty_per_100(double spread) const;

    Date valuation_date() const { return valuation_; }
    Date settlement_date() const { return settlement_; }
    const models::HullWhiteLattice& lattice() const { return lattice_; }

private:
    CallableLatticePricer(const CallableBond& bond, models::HullWhiteLattice lattice, Date valuation, Date settlement,
                          double settlement_df);

    const CallableBond* bond_;
    models::HullWhiteLattice lattice_;
    Date valuation_;
    Date settlement_;
    double settlement_df_;
    double settlement_time_;
    DiscretizedCallableBond callable_;
    DiscretizedCallableBond bullet_;
    DiscretizedCallableBond settled_;
};

}  // namespace zadezozad::instruments
