#include "instruments/rates/bonds/callable_lattice_pricer.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/panic.hpp"

namespace zadezozad::instruments {

namespace {

constexpr double kDaysPerYear = 365.0;

std::size_t exact_level(const models::TimeGrid& grid, Date date) {
    const auto level = grid.step_of(date);
    if (!level) panic(fmt::format("{} outside the lattice grid", date.to_string()));
    if (grid.dates()[*level] != date) {
        panic(fmt::format("{} is not an exact grid slice — build the grid with mandatory_dates()", date.to_string()));
    }
    return *level;
}

// What the issuer pays on a call, or the holder receives on a put, dated
// `entry.date`. A clean price carries the interest accrued to that date as
// though the bond had no ex period: the ex window decides which holder a
// trade hands the coming coupon to, not what a redemption pays, so a call
// inside it neither takes back the coupon owed to the holder of record nor
// pays it twice on a coupon date (where the accrued is 0).
std::optional<double> exercise_price(const bonds::Callability& entry, const FixedRateBond& host) {
    if (const auto* clean = std::get_if<bonds::CleanPrice>(&entry.price)) {
        return host.face_amount() / 100.0 * (clean->price + host.accrued_without_ex(entry.date));
    }
    if (const auto* dirty = std::get_if<bonds::DirtyPrice>(&entry.price)) {
        return host.face_amount() / 100.0 * dirty->price;
    }
    return std::nullopt;
}

// Whether a call or put dated `date` is the holder's: a position bought for
// settlement on a date holds neither the coupon nor the call or put due on or
// before it, which were the seller's.
bool held_right(const FixedRateBond& host, Date date) {
    const std::optional<Date>& settled = host.holder_settlement();
    return !settled || date > *settled;
}

// What the rights of one or more dates do to the node values they are
// decided on: the values' owner floors them, the other party caps them, an
// absent side being an infinity. Each right is such a clamp and so is any
// sequence of them, the earlier date's bounding what the later one leaves.
struct Bounds {
    double floor = -std::numeric_limits<double>::infinity();
    double cap = std::numeric_limits<double>::infinity();

    double clamp(double value) const { return std::min(std::max(value, floor), cap); }
    // These bounds decided over the values `later` leaves: a sure amount where
    // the two do not overlap.
    Bounds over(const Bounds& later) const { return {clamp(later.floor), clamp(later.cap)}; }
    // The same bounds on values that exclude `paid`, a flow paid beside them.
    Bounds less(double paid) const { return {floor - paid, cap - paid}; }
};

market::PricingError lattice_refusal(const FixedRateBond& host, const std::string& text) {
    return market::PricingError::instrument_undefined(fmt::format("callable {}: {}", host.name(), text));
}

}  // namespace

bool has_flow_after(const FixedRateBond& host, Date date) {
    const auto& flows = host.compiled_cashflows();
    return std::any_of(flows.begin(), flows.end(), [&](const cashflows::Cashflow& flow) { return flow.date > date; });
}

DiscretizedCallableBond::DiscretizedCallableBond(const CallableBond& bond, const models::TimeGrid& grid, Date as_of,
                                                 bool with_rights, bool drop_ex_coupon)
    : short_(bond.bond().face_amount() < 0.0) {
    const FixedRateBond& host = bond.bond();
    // A buyer settling on `as_of` receives what is not yet paid, less a
    // coupon that detached before; the lattice holds flows at payment dates.
    const auto& flows = host.compiled_cashflows();
    const auto& due = host.coupon_dates();
    const std::optional<Date> forgone = drop_ex_coupon ? host.forgone_coupon_date(as_of) : std::nullopt;
    for (std::size_t i = 0; i < flows.size(); ++i) {
        const auto& flow = flows[i];
        if (drop_ex_coupon ? !host.receives(i, as_of, forgone) : flow.date <= as_of) continue;
        const std::size_t level = exact_level(grid, flow.date);
        coupons_.push_back({level, due[i], flow.amount});
        last_ = std::max(last_, level);
    }
    if (with_rights) {
        for (const auto& entry : bond.call_put_schedule()) {
            // A right on or after the date the redemption is due is none: a
            // stated maturity paid on the Monday is due on the Saturday.
            if (entry.date <= as_of || entry.date >= host.final_coupon_date() || !held_right(host, entry.date)) {
                continue;
            }
            const auto amount = exercise_price(entry, host);
            if (!amount) continue;
            // Exercised on the day the redemption is paid, with the coupon
            // due on the call date, not before it.
            exercises_.push_back({exact_level(grid, host.payment_date(entry.date)), entry.date, *amount, entry.kind});
        }
    }
    const auto by_level = [](const auto& x, const auto& y) { return x.level < y.level; };
    std::stable_sort(coupons_.begin(), coupons_.end(), by_level);
    // Within a level in their dates' order, as exercise() composes them; one
    // date's rights keep the schedule's listing.
    std::stable_sort(exercises_.begin(), exercises_.end(), [](const Exercise& x, const Exercise& y) {
        return x.level != y.level ? x.level < y.level : x.stated < y.stated;
    });
}

void DiscretizedCallableBond::adjust_values(std::size_t step, const models::HullWhiteLattice&,
                                            std::span<ActiveReal> values) {
    const auto level_of = [](const auto& x, std::size_t s) { return x.level < s; };
    const auto first = std::lower_bound(exercises_.begin(), exercises_.end(), step, level_of);
    auto last = first;
    while (last != exercises_.end() && last->level == step) ++last;
    const auto paid = std::lower_bound(coupons_.begin(), coupons_.end(), step, level_of);
    auto paid_end = paid;
    while (paid_end != coupons_.end() && paid_end->level == step) ++paid_end;
    if (first != last) {
        exercise(std::span<const Exercise>(first, last), std::span<const Coupon>(paid, paid_end), values);
    }
    for (auto it = paid; it != paid_end; ++it) {
        for (auto& v : values) v += it->amount;
    }
}

void DiscretizedCallableBond::exercise(std::span<const Exercise> rights, std::span<const Coupon> flows,
                                       std::span<ActiveReal> values) {
    // The rights of one level are one decision, whatever the schedule's
    // listing. On one date the party that caps the values takes the lowest of
    // its amounts, the other the highest of its own. Rights of different
    // dates paid on one day (a Saturday's and the Monday's) are taken in
    // their dates' order: rolling back, the latest date bounds the
    // continuation and each earlier date bounds what it leaves, so a call
    // before a higher put redeems the bond at the call's amount and a put
    // before a lower call at the put's. The composed bounds are exercised
    // once: taken one after another through the averaged rule, a right listed
    // twice or a call beside a put would move the value, each average being
    // taken over the last one's.
    // The level's flows are paid in that order too, each on its own date: a
    // right dated before a flow is due bounds the value with the flow in it
    // (the holder takes the right's amount in place of both), one dated on
    // or after it the value without it (the flow is paid whatever was
    // decided). The flows are added to every node alike after the exercise,
    // so a right's bounds less the flows due after its date bound the values
    // the exercise sees, and the level is still exercised once.
    // `rights` come in date order (sorted once, when the lattice was laid).
    Bounds bounds;
    for (auto end = rights.end(); end != rights.begin();) {
        auto begin = std::prev(end);
        while (begin != rights.begin() && std::prev(begin)->stated == begin->stated) --begin;
        double paid_after = 0.0;
        for (const Coupon& flow : flows) {
            if (flow.due > begin->stated) paid_after += flow.amount.value();
        }
        Bounds date;
        for (auto it = begin; it != end; ++it) {
            if (caps(*it)) {
                date.cap = std::min(date.cap, it->amount);
            } else {
                date.floor = std::max(date.floor, it->amount);
            }
        }
        if (date.floor > date.cap) {
            // A put above a call on one date contradicts itself: the
            // schedule's order decides, each right taken over the last one's
            // values; alone on its level, through the averaged rule in turn.
            if (begin == rights.begin() && end == rights.end()) {
                for (const Exercise& right : rights) exercise_one(right.amount - paid_after, caps(right), values);
                return;
            }
            date = Bounds{};
            for (auto it = begin; it != end; ++it) {
                date = (caps(*it) ? Bounds{.cap = it->amount} : Bounds{.floor = it->amount}).over(date);
            }
        }
        bounds = date.less(paid_after).over(bounds);
        end = begin;
    }
    // An infinite amount is never exercised: a call the issuer cannot pay.
    const bool floored = std::isfinite(bounds.floor);
    const bool capped = std::isfinite(bounds.cap);
    if (floored && capped) {
        rule_.bracket(values, bounds.floor, bounds.cap);
    } else if (floored || capped) {
        exercise_one(capped ? bounds.cap : bounds.floor, capped, values);
    }
}

bool DiscretizedCallableBond::caps(const Exercise& right) const {
    return (right.kind == bonds::CallabilityType::Call) != short_;
}

void DiscretizedCallableBond::exercise_one(double amount, bool lowers, std::span<ActiveReal> values) {
    // The amount is the contract's, a constant at every node.
    amounts_.assign(values.size(), amount);
    rule_.apply(values, amounts_, lowers ? models::ExerciseSide::Lowers : models::ExerciseSide::Raises,
                [amount](std::size_t) { return ActiveReal(amount); });
}

CallableLatticePricer::CallableLatticePricer(const CallableBond& bond, models::HullWhiteLattice lattice,
                                             Date valuation, Date settlement, double settlement_df)
    : bond_(&bond),
      lattice_(std::move(lattice)),
      valuation_(valuation),
      settlement_(settlement),
      settlement_df_(settlement_df),
      settlement_time_(static_cast<double>(settlement - valuation) / kDaysPerYear),
      callable_(bond, lattice_.grid(), valuation, true, false),
      bullet_(bond, lattice_.grid(), valuation, false, false),
      settled_(bond, lattice_.grid(), settlement, true, true) {}

std::expected<CallableLatticePricer, market::PricingError> CallableLatticePricer::create(
    const CallableBond& bond, const curves::YieldCurve& curve, std::uint32_t steps_per_year, double a, double sigma) {
    const FixedRateBond& host = bond.bond();
    if (steps_per_year == 0) {
        return std::unexpected(lattice_refusal(host, models::LatticeError::zero_steps().display()));
    }
    const Date valuation = curve.reference_date();
    auto settlement = host.settlement_date(valuation);
    if (!settlement) return std::unexpected(lattice_refusal(host, settlement.error().display()));

    // A put whose amount is past the doubles would floor the holder's value
    // (cap the writer's) at an infinity: refused naming the schedule's price
    // and the face. A call that large is never exercised and changes nothing.
    for (const auto& entry : bond.call_put_schedule()) {
        const auto amount = exercise_price(entry, host);
        if (!amount || std::isfinite(*amount) || entry.kind != bonds::CallabilityType::Put) continue;
        const auto* clean = std::get_if<bonds::CleanPrice>(&entry.price);
        return std::unexpected(lattice_refusal(
            host, fmt::format("the put price {} on {} leaves the doubles on the face amount {}",
                              core::plain_decimal(clean ? clean->price : std::get<bonds::DirtyPrice>(entry.price).price),
                              entry.date.to_string(), core::plain_decimal(host.face_amount()))));
    }
    std::vector<Date> mandatory;
    for (const auto& flow : host.compiled_cashflows()) mandatory.push_back(flow.date);
    // The first call or put still ahead takes enough levels, however near;
    // the coupons before it leave the resolution as booked.
    std::optional<Date> first_exercise;
    for (const auto& entry : bond.call_put_schedule()) {
        if (std::holds_alternative<bonds::MakeWhole>(entry.price) || !held_right(host, entry.date)) continue;
        const Date exercised = host.payment_date(entry.date);
        mandatory.push_back(exercised);
        if (entry.date > valuation && entry.date < host.final_coupon_date() &&
            (!first_exercise || exercised < *first_exercise)) {
            first_exercise = exercised;
        }
    }
    std::sort(mandatory.begin(), mandatory.end());
    mandatory.erase(std::unique(mandatory.begin(), mandatory.end()), mandatory.end());
    if (!has_flow_after(host, valuation)) {
        return std::unexpected(
            lattice_refusal(host, fmt::format("no flow left after the valuation date {}", valuation.to_string())));
    }
    const Date horizon = mandatory.back();
    auto grid = models::TimeGrid::build_with_leading_levels(valuation, horizon, steps_per_year, mandatory,
                                                            first_exercise.value_or(valuation),
                                                            models::kLevelsToFirstExercise);
    if (!grid) return std::unexpected(lattice_refusal(host, grid.error().display()));
    auto lattice = models::HullWhiteLattice::build(std::move(*grid), curve, a, sigma);
    if (!lattice) return std::unexpected(lattice_refusal(host, lattice.error().display()));
    const double settlement_df = curve.discount(*settlement).value();
    return CallableLatticePricer(bond, std::move(*lattice), valuation, *settlement, settlement_df);
}

ActiveReal CallableLatticePricer::roll(Date as_of, bool with_rights, double spread) const {
    if (with_rights && as_of == valuation_) {
        DiscretizedCallableBond asset = callable_;
        return lattice_.rollback(asset, spread);
    }
    if (!with_rights && as_of == valuation_) {
        DiscretizedCallableBond asset = bullet_;
        return lattice_.rollback(asset, spread);
    }
    DiscretizedCallableBond asset(*bond_, lattice_.grid(), as_of, with_rights, false);
    return lattice_.rollback(asset, spread);
}

double CallableLatticePricer::dirty_per_100(double spread) const {
    DiscretizedCallableBond asset = settled_;
    const double value = lattice_.rollback(asset, spread).value();
    return value / (settlement_df_ * std::exp(-spread * settlement_time_)) / bond_->bond().face_amount() * 100.0;
}

}  // namespace zadezozad::instruments
