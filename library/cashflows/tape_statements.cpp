#include "cashflows/tape_statements.hpp"

#include "core/panic.hpp"

namespace zadezozad::cashflows::statements {

ActiveReal dot(std::span<const ActiveReal> a, std::span<const ActiveReal> b) {
    if (a.size() != b.size()) panic("dot: operands differ in length");
    double total = 0.0;
    Tape* tape = active_tape_or_null();
    if (tape == nullptr) {
        for (std::size_t i = 0; i < a.size(); ++i) total += a[i].value() * b[i].value();
        return ActiveReal(total);
    }
    bool any = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        total += a[i].value() * b[i].value();
        if (a[i].has_slot()) tape->push_operation(b[i].value(), a[i].slot()), any = true;
        if (b[i].has_slot()) tape->push_operation(a[i].value(), b[i].slot()), any = true;
    }
    return any ? ActiveReal::on_slot(total, tape->close_statement()) : ActiveReal(total);
}

ActiveReal weighted_dot(std::span<const double> w, std::span<const ActiveReal> a, std::span<const ActiveReal> b) {
    if (a.size() != b.size() || w.size() != a.size()) panic("weighted_dot: operands differ in length");
    double total = 0.0;
    Tape* tape = active_tape_or_null();
    if (tape == nullptr) {
        for (std::size_t i = 0; i < a.size(); ++i) total += w[i] * a[i].value() * b[i].value();
        return ActiveReal(total);
    }
    bool any = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        total += w[i] * a[i].value() * b[i].value();
        if (a[i].has_slot()) tape->push_operation(w[i] * b[i].value(), a[i].slot()), any = true;
        if (b[i].has_slot()) tape->push_operation(w[i] * a[i].value(), b[i].slot()), any = true;
    }
    return any ? ActiveReal::on_slot(total, tape->close_statement()) : ActiveReal(total);
}

ActiveReal sum(std::span<const ActiveReal> a) {
    double total = 0.0;
    Tape* tape = active_tape_or_null();
    bool any = false;
    for (const ActiveReal& x : a) {
        total += x.value();
        if (tape != nullptr && x.has_slot()) tape->push_operation(1.0, x.slot()), any = true;
    }
    return any ? ActiveReal::on_slot(total, tape->close_statement()) : ActiveReal(total);
}

}  // namespace zadezozad::cashflows::statements
