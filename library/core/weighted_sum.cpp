#include "core/active_real.hpp"
#include "core/panic.hpp"

namespace zadezozad {

ActiveReal weighted_sum(std::span<const ActiveReal> values, std::span<const double> weights) {
    if (values.size() != weights.size()) panic("weighted_sum: values and weights differ in length");
    double total = 0.0;
    Tape* tape = active_tape_or_null();
    if (tape == nullptr) {
        for (std::size_t k = 0; k < values.size(); ++k) total += weights[k] * values[k].value();
        return ActiveReal(total);
    }
    // One pass: the operands go straight onto the tape, the statement end
    // closes them.
    for (std::size_t k = 0; k < values.size(); ++k) {
        total += weights[k] * values[k].value();
        if (values[k].has_slot()) tape->push_operation(weights[k], values[k].slot());
    }
    return ActiveReal::on_slot(total, tape->close_statement());
}

ActiveReal linearized(double value, std::span<const ActiveReal> values, std::span<const double> partials) {
    if (values.size() != partials.size()) panic("linearized: values and partials differ in length");
    Tape* tape = active_tape_or_null();
    if (tape == nullptr) return ActiveReal(value);
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k].has_slot()) tape->push_operation(partials[k], values[k].slot());
    }
    return ActiveReal::on_slot(value, tape->close_statement());
}

}  // namespace zadezozad
