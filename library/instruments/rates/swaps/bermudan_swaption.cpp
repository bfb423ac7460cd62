#include "instruments/rates/swaps/bermudan_swaption.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/fixing_overflow.hpp"
#include "instruments/rates/swaps/fixed_float_swap.hpp"
#include "instruments/rates/swaps/swaption_exercise.hpp"
#include "models/cell_exercise.hpp"
#include "models/hull_white_lattice.hpp"

namespace zadezozad::instruments {

namespace {

constexpr double kDaysPerYear = 365.0;

double years(Date from, Date to) { return static_cast<double>(to - from) / kDaysPerYear; }

market::PricingError lattice_refusal(const models::LatticeError& error) {
    return market::PricingError::instrument_undefined(fmt::format("bermudan swaption: {}", error.display()));
}

// A floating coupon past the largest double makes every exercise value
// infinite: refused, naming the stored fixing behind it when there is one,
// among the coupons starting from `first_start`, the ones the basis holds.
std::optional<market::PricingError> basis_overflow(const SwaptionUnderlying& underlying,
                                                   std::span<const FloatCouponBasis> basis, Date first_start,
                                                   const curves::YieldCurve* projecting,
                                                   const market::FixingSource* fixings) {
    if (std::ranges::all_of(basis, [](const FloatCouponBasis& c) { return std::isfinite(c.spread.value()); })) {
        return std::nullopt;
    }
    std::optional<cashflows::OverflowingFixing> found;
    if (const VanillaSwap* swap = vanilla_of(underlying)) {
        const std::span<const cashflows::AnyCashflow> items = swap->legs.floating().coupons().items();
        const auto entered = std::ranges::find_if(items, [&](const cashflows::AnyCashflow& item) {
            const auto period = cashflows::accrual_period(item);
            return period && !(period->first < first_start);
        });
        found = cashflows::overflowing_fixing(std::span(entered, items.end()), projecting, fixings);
    }
    return market::PricingError::instrument_undefined(fmt::format(
        "bermudan swaption: {}", found ? found->display("its exercise value")
                                       : std::string("a floating coupon of the swap overflows its exercise value")));
}

// The swap entered at one exercise date d, as the discount curve's bonds
// maturing on or after d (exercise_bonds): exercise value = s·N·Σ w_m·P(d, T_m | x).
// Hull-White prices those bonds at the node state x as P(d, T)·c·e^(−B·x),
// with P(d, T) = DF(T)/DF(d) on the curve, B = B(T − d) and
// c = e^(−B·φ(t) − σ²B²V(t)/2), φ(t) = σ²B(t)²/2 — the closed-form bond price
// at the short rate f(d) + φ(t) + x, in which the curve's forward f cancels.
// The weights are constants, except the basis spreads, which are recorded.
struct ExerciseSlice {
    ActiveReal head;  // the weight of the bond maturing at d, worth 1 at every node
    std::vector<double> b;
    std::vector<double> scaled_weight;  // w_m·c_m
    std::vector<double> convexity;      // c_m
    std::vector<ActiveReal> weight;     // w_m
    std::vector<ActiveReal> ratio;      // DF(T_m)/DF(d)
};

ExerciseSlice exercise_slice(const models::HullWhite1F& model, const curves::YieldCurve& curve, Date d, double t,
                             std::span<const ExerciseBond> bonds) {
    const double sigma = model.sigma();
    const double phi = 0.5 * sigma * sigma * std::pow(model.b(t), 2.0);
    const double variance = model.v(t);
    const ActiveReal at_d = curve.discount(d);
    ExerciseSlice slice;
    for (const ExerciseBond& bond : bonds) {
        if (bond.maturity == d) {
            slice.head = bond.weight;
            continue;
        }
        const double b = model.b(years(d, bond.maturity));
        const double c = std::exp(-b * phi - 0.5 * sigma * sigma * b * b * variance);
        slice.b.push_back(b);
        slice.scaled_weight.push_back(bond.weight.value() * c);
        slice.convexity.push_back(c);
        slice.weight.push_back(bond.weight);
        slice.ratio.push_back(curve.discount(bond.maturity) / at_d);
    }
    return slice;
}

// The exercise rule on the lattice: at an exercise level a node takes the
// exercise value where it beats the continuation, averaged over the node's
// cell (models::CellExercise) so that the delta stays the slope of the value
// from one day to the next.
class BermudanAsset {
public:
    BermudanAsset(std::vector<int> slice_of_step, std::vector<ExerciseSlice> slices, std::size_t last, double scale)
        : slice_of_step_(std::move(slice_of_step)), slices_(std::move(slices)), last_(last), scale_(scale) {}

    std::size_t last_step() const { return last_; }

    void adjust_values(std::size_t step, const models::HullWhiteLattice& lattice, std::span<ActiveReal> values) {
        const int index = step < slice_of_step_.size() ? slice_of_step_[step] : -1;
        if (index < 0) return;
        const ExerciseSlice& slice = slices_[static_cast<std::size_t>(index)];
        const std::size_t bonds = slice.b.size();
        const std::uint64_t jmax = lattice.jmax()[step];
        const double dx = lattice.dx()[step];
        powers_.resize(bonds);
        for (std::size_t m = 0; m < bonds; ++m) models::fill_node_powers(powers_[m], jmax, slice.b[m] * dx);
        exercise_.resize(values.size());
        for (std::size_t k = 0; k < values.size(); ++k) {
            double bonds_value = 0.0;
            for (std::size_t m = 0; m < bonds; ++m) {
                bonds_value += slice.scaled_weight[m] * slice.ratio[m].value() * powers_[m][k];
            }
            exercise_[k] = scale_ * (slice.head.value() + bonds_value);
        }
        Tape* tape = active_tape_or_null();
        rule_.apply(values, exercise_, models::ExerciseSide::Raises,
                    [&](std::size_t k) { return exercised(slice, tape, k); });
    }

private:
    // The exercise value at node k, recorded with its curve and basis
    // sensitivities when a tape is active.
    ActiveReal exercised(const ExerciseSlice& slice, Tape* tape, std::size_t k) const {
        if (tape == nullptr) return ActiveReal(exercise_[k]);
        std::size_t operands = 0;
        if (slice.head.has_slot()) {
            tape->push_operation(scale_, slice.head.slot());
            ++operands;
        }
        for (std::size_t m = 0; m < slice.b.size(); ++m) {
            if (slice.ratio[m].has_slot()) {
                tape->push_operation(scale_ * slice.scaled_weight[m] * powers_[m][k], slice.ratio[m].slot());
                ++operands;
            }
            if (slice.weight[m].has_slot()) {
                tape->push_operation(scale_ * slice.convexity[m] * slice.ratio[m].value() * powers_[m][k],
                                     slice.weight[m].slot());
                ++operands;
            }
        }
        return operands == 0 ? ActiveReal(exercise_[k]) : ActiveReal::on_slot(exercise_[k], tape->close_statement());
    }

    std::vector<int> slice_of_step_;
    std::vector<ExerciseSlice> slices_;
    std::size_t last_;
    double scale_;
    std::vector<std::vector<double>> powers_;
    std::vector<double> exercise_;
    models::CellExercise rule_;
};

}  // namespace

std::string BermudanSwaptionError::display() const {
    switch (kind) {
        case Kind::NoExerciseDates: return "bermudan swaption has no exercise dates";
        case Kind::NotAccrualDate:
            return fmt::format("exercise date {} is not an accrual date of the underlying's fixed leg",
                               date.to_string());
        case Kind::AtOrAfterMaturity:
            return fmt::format("exercise date {} is at or after the underlying's maturity {}", date.to_string(),
                               maturity.to_string());
    }
    return {};
}

std::expected<void, BermudanSwaptionError> check_exercise_dates(std::span<const Date> exercise_dates,
                                                                std::span<const Date> fixed_schedule) {
    if (exercise_dates.empty() || fixed_schedule.empty()) return std::unexpected(BermudanSwaptionError{});
    const Date maturity = fixed_schedule.back();
    for (Date d : exercise_dates) {
        if (d >= maturity) {
            return std::unexpected(BermudanSwaptionError{BermudanSwaptionError::Kind::AtOrAfterMaturity, d, maturity});
        }
        if (std::find(fixed_schedule.begin(), fixed_schedule.end(), d) == fixed_schedule.end()) {
            return std::unexpected(BermudanSwaptionError{BermudanSwaptionError::Kind::NotAccrualDate, d, {}});
        }
    }
    return {};
}

std::expected<BermudanSwaption, BermudanSwaptionError> BermudanSwaption::create(std::vector<Date> exercise_dates,
                                                                               SharedUnderlying underlying,
                                                                               double strike, SwapSide side) {
    if (auto ok = check_exercise_dates(exercise_dates, underlying->fixed_schedule()); !ok) {
        return std::unexpected(ok.error());
    }
    return BermudanSwaption(std::move(exercise_dates), std::move(underlying), strike, side);
}

std::optional<Date> BermudanSwaption::next_exercise(Date day) const {
    std::optional<Date> next;
    for (Date d : exercise_dates_) {
        if (!(d < day) && (!next || d < *next)) next = d;
    }
    return next;
}

std::expected<ActiveReal, market::PricingError> BermudanSwaption::npv(const market::MarketContext& ctx,
                                                                      std::uint32_t steps_per_year) const {
    return npv_in(ctx, nullptr, steps_per_year);
}

std::expected<ActiveReal, market::PricingError> BermudanSwaption::npv_with_model(const market::MarketContext& ctx,
                                                                                 const models::HullWhite1F& model,
                                                                                 std::uint32_t steps_per_year) const {
    return npv_in(ctx, &model, steps_per_year);
}

std::expected<ActiveReal, market::PricingError> BermudanSwaption::npv_in(const market::MarketContext& ctx,
                                                                         const models::HullWhite1F* given,
                                                                         std::uint32_t steps_per_year) const {
    auto discount = ctx.resolve_discount(discount_key_of(*underlying_));
    if (!discount) return std::unexpected(std::move(discount.error()));
    auto projection = ctx.resolve_projection_by_index(underlying_->index_name());
    if (!projection) return std::unexpected(std::move(projection.error()));
    std::optional<models::HullWhite1F> pinned;
    if (given == nullptr) {
        auto model = ctx.resolve_hull_white(underlying_->currency());
        if (!model) return std::unexpected(std::move(model.error()));
        pinned = std::move(*model);
    }
    return value_on_context_fixings(ctx, (*discount)->reference_date(), [&](const market::FixingSource* fixings) {
        return hull_white_npv(given != nullptr ? *given : *pinned, **discount,
                              *projection ? (*projection)->get() : nullptr, steps_per_year, fixings);
    });
}

std::expected<ActiveReal, market::PricingError> BermudanSwaption::hull_white_npv(
    const models::HullWhite1F& model, const curves::YieldCurve& discount, const curves::YieldCurve* projection,
    std::uint32_t steps_per_year, const market::FixingSource* fixings) const {
    if (steps_per_year == 0) return std::unexpected(lattice_refusal(models::LatticeError::zero_steps()));
    const Date reference = discount.reference_date();
    std::vector<Date> live;
    for (Date d : exercise_dates_) {
        if (d >= reference) live.push_back(d);
    }
    if (live.empty()) return ActiveReal(0.0);

    // The basis of every floating coupon an exercise enters, once for all
    // exercise dates. A coupon starting before the first live exercise is in
    // no swap the holder can still enter, so its reset is not read: between
    // two exercises a coupon that has fixed needs no print.
    const Date first_live = *next_exercise(reference);
    const std::vector<FloatCouponBasis> basis =
        underlying_->float_basis_with(discount, projection, fixings, first_live);
    if (auto overflow = basis_overflow(*underlying_, basis, first_live, projection != nullptr ? projection : &discount,
                                       fixings)) {
        return std::unexpected(std::move(*overflow));
    }
    // The lattice values the option bought on the notional's size: its holder
    // exercises when that pays, whoever holds the position. A negative
    // notional is the same option sold, worth exactly minus it.
    const bool sold = underlying_->notional() < 0.0;
    const auto held = [sold](ActiveReal value) { return sold ? -value : value; };
    const double scale = (is_payer() ? 1.0 : -1.0) * std::abs(underlying_->notional());
    const Date horizon = *std::max_element(live.begin(), live.end());
    if (horizon == reference) {
        // Only today's exercise is left: the swap's value now, if positive.
        // Summed as the lattice sums a node's exercise value, so that today's
        // date among later ones gives the root exactly this value.
        const ExerciseSlice now = exercise_slice(model, discount, reference, 0.0,
                                                 exercise_bonds(*underlying_, basis, reference, strike_));
        ActiveReal bonds(0.0);
        for (std::size_t m = 0; m < now.b.size(); ++m) bonds += now.weight[m] * now.convexity[m] * now.ratio[m];
        return held(max(scale * (now.head + bonds), ActiveReal(0.0)));
    }

    // The first exercise after today takes enough levels whatever its
    // distance: the days before it settle the value.
    Date first_after = horizon;
    for (Date d : live) {
        if (d > reference) first_after = std::min(first_after, d);
    }
    auto grid = models::TimeGrid::build_with_leading_levels(reference, horizon, steps_per_year, live, first_after,
                                                            models::kLevelsToFirstExercise);
    if (!grid) return std::unexpected(lattice_refusal(grid.error()));
    auto lattice = models::HullWhiteLattice::build(std::move(*grid), discount, model.a(), model.sigma());
    if (!lattice) return std::unexpected(lattice_refusal(lattice.error()));

    const models::TimeGrid& levels = lattice->grid();
    std::vector<int> slice_of_step(levels.size(), -1);
    std::vector<ExerciseSlice> slices;
    std::size_t last = 0;
    for (Date d : live) {
        // Every live exercise date is a mandatory level of the grid.
        const std::size_t step = levels.step_of(d).value();
        if (slice_of_step[step] >= 0) continue;
        slice_of_step[step] = static_cast<int>(slices.size());
        slices.push_back(exercise_slice(model, discount, d, levels.times()[step],
                                        exercise_bonds(*underlying_, basis, d, strike_)));
        last = std::max(last, step);
    }
    BermudanAsset asset(std::move(slice_of_step), std::move(slices), last, scale);
    return held(lattice->rollback(asset, 0.0));
}

}  // namespace zadezozad::instruments
