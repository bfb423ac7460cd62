#pragma once

#include <initializer_list>

#include "core/active_real.hpp"

namespace zadezozad::market {

// One operand of a closed form with the partial derivative of the result.
struct Partial {
    const ActiveReal& operand;
    double derivative;
};

// A closed form's value as one tape statement: recorded with the partials of
// the operands that carry slots while a tape is active, otherwise plain.
inline ActiveReal recorded(double value, std::initializer_list<Partial> partials) {
    Tape* tape = active_tape_or_null();
    if (tape == nullptr) return ActiveReal(value);
    bool any = false;
    for (const Partial& p : partials) any = any || p.operand.has_slot();
    if (!any) return ActiveReal(value);
    for (const Partial& p : partials) {
        if (p.operand.has_slot()) tape->push_operation(p.derivative, p.operand.slot());
    }
    return ActiveReal::on_slot(value, tape->close_statement());
}

}  // namespace zadezozad::market
