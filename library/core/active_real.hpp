#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <span>

#include "core/recording_tape.hpp"

namespace zadezozad {

// The real number every price is computed on: a double that, while a tape is
// active on the thread, also carries the slot of the statement that produced
// it. Operations record only when an operand has a slot and a tape is active;
// otherwise they are plain double arithmetic, so untaped pricing pays one
// branch per operation.
class ActiveReal {
public:
    constexpr ActiveReal() = default;
    constexpr ActiveReal(double value) : value_(value) {}  // NOLINT: passive constants convert implicitly

    static constexpr ActiveReal on_slot(double value, std::uint32_t slot) {
        ActiveReal r(value);
        r.slot_ = slot;
        return r;
    }
    // Registers a new input on the active tape (or stays passive without one).
    static ActiveReal input(double value) {
        Tape* tape = active_tape_or_null();
        return tape ? on_slot(value, tape->register_input()) : ActiveReal(value);
    }

    constexpr double value() const { return value_; }
    constexpr std::uint32_t slot() const { return slot_; }
    constexpr bool has_slot() const { return slot_ != kNoSlot; }
    // The same value with no slot: a constant as far as the tape is concerned.
    constexpr ActiveReal passive() const { return ActiveReal(value_); }

    // Records f(x) with derivative `partial` when x has a slot on an active tape.
    static ActiveReal unary(const ActiveReal& x, double result, double partial) {
        if (x.has_slot()) {
            if (Tape* tape = active_tape_or_null()) return on_slot(result, tape->record1(partial, x.slot_));
        }
        return ActiveReal(result);
    }
    // Records f(a, b) with partials pa and pb; operands without slots are left out.
    static ActiveReal binary(const ActiveReal& a, const ActiveReal& b, double result, double pa, double pb) {
        if (a.has_slot() || b.has_slot()) {
            if (Tape* tape = active_tape_or_null()) {
                if (!b.has_slot()) return on_slot(result, tape->record1(pa, a.slot_));
                if (!a.has_slot()) return on_slot(result, tape->record1(pb, b.slot_));
                return on_slot(result, tape->record2(pa, a.slot_, pb, b.slot_));
            }
        }
        return ActiveReal(result);
    }

    friend ActiveReal operator+(const ActiveReal& a, const ActiveReal& b) {
        return binary(a, b, a.value_ + b.value_, 1.0, 1.0);
    }
    friend ActiveReal operator-(const ActiveReal& a, const ActiveReal& b) {
        return binary(a, b, a.value_ - b.value_, 1.0, -1.0);
    }
    friend ActiveReal operator*(const ActiveReal& a, const ActiveReal& b) {
        return binary(a, b, a.value_ * b.value_, b.value_, a.value_);
    }
    friend ActiveReal operator/(const ActiveReal& a, const ActiveReal& b) {
        const double q = a.value_ / b.value_;
        return binary(a, b, q, 1.0 / b.value_, -q / b.value_);
    }
    friend ActiveReal operator-(const ActiveReal& a) { return unary(a, -a.value_, -1.0); }
    friend ActiveReal operator+(const ActiveReal& a) { return a; }

    ActiveReal& operator+=(const ActiveReal& o) { return *this = *this + o; }
    ActiveReal& operator-=(const ActiveReal& o) { return *this = *this - o; }
    ActiveReal& operator*=(const ActiveReal& o) { return *this = *this * o; }
    ActiveReal& operator/=(const ActiveReal& o) { return *this = *this / o; }

    // Comparisons look at values only: branching never records.
    friend constexpr bool operator==(const ActiveReal& a, const ActiveReal& b) { return a.value_ == b.value_; }
    friend constexpr std::partial_ordering operator<=>(const ActiveReal& a, const ActiveReal& b) {
        return a.value_ <=> b.value_;
    }

private:
    double value_ = 0.0;
    std::uint32_t slot_ = kNoSlot;
};

inline ActiveReal exp(const ActiveReal& x) {
    const double e = std::exp(x.value());
    return ActiveReal::unary(x, e, e);
}
inline ActiveReal log(const ActiveReal& x) { return ActiveReal::unary(x, std::log(x.value()), 1.0 / x.value()); }
inline ActiveReal sqrt(const ActiveReal& x) {
    const double s = std::sqrt(x.value());
    return ActiveReal::unary(x, s, 0.5 / s);
}
inline ActiveReal pow(const ActiveReal& x, double p) {
    const double r = std::pow(x.value(), p);
    return ActiveReal::unary(x, r, p * std::pow(x.value(), p - 1.0));
}
inline ActiveReal pow(const ActiveReal& x, const ActiveReal& y) {
    const double r = std::pow(x.value(), y.value());
    const double dx = y.value() * std::pow(x.value(), y.value() - 1.0);
    const double dy = x.value() > 0.0 ? r * std::log(x.value()) : 0.0;
    return ActiveReal::binary(x, y, r, dx, dy);
}
inline ActiveReal abs(const ActiveReal& x) {
    return ActiveReal::unary(x, std::fabs(x.value()), x.value() < 0.0 ? -1.0 : 1.0);
}
inline ActiveReal max(const ActiveReal& a, const ActiveReal& b) { return a.value() >= b.value() ? a : b; }
inline ActiveReal min(const ActiveReal& a, const ActiveReal& b) { return a.value() <= b.value() ? a : b; }

// Σ w_k x_k as one statement. With an active tape the statement is recorded
// even when no operand has a slot, so callers can rely on the result having
// one; the operands are the x_k that have slots.
ActiveReal weighted_sum(std::span<const ActiveReal> values, std::span<const double> weights);

// A value that depends on x_k non-linearly, recorded as one statement with
// the given partial derivatives d value / d x_k at the current point.
ActiveReal linearized(double value, std::span<const ActiveReal> values, std::span<const double> partials);

}  // namespace zadezozad
