#pragma once

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"

namespace zadezozad::curves {

// A curve parameter keeps its value and takes a new input slot on `tape`,
// even when it already has one: a slot from an earlier recording names an
// unrelated statement of the current one.
inline ActiveReal register_fresh(Tape& tape, const ActiveReal& x) {
    return ActiveReal::on_slot(x.value(), tape.register_input());
}

// The same on the calling thread's active tape; registering without one is a
// broken invariant of the caller (active_tape's own panic).
inline ActiveReal register_fresh(const ActiveReal& x) { return register_fresh(active_tape(), x); }

// The adjoint of a slot by the reading rule of the tape.
inline double adjoint_of(const Tape& tape, const ActiveReal& x) { return tape.adjoint(x.slot()); }

}  // namespace zadezozad::curves
