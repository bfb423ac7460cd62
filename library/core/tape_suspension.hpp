#pragma once

#include "core/recording_tape.hpp"

namespace zadezozad {

// Takes the thread's active tape out for a scope and puts it back on every
// exit: searches and solvers run inside it so that nothing they evaluate is
// recorded, and pool work the calling thread runs itself can open its own
// recordings while the caller sits inside a `tape()` block.
class TapeSuspension {
public:
    TapeSuspension() : held_(detail::t_active_tape) { detail::t_active_tape = nullptr; }
    ~TapeSuspension() { detail::t_active_tape = held_; }
    TapeSuspension(const TapeSuspension&) = delete;
    TapeSuspension& operator=(const TapeSuspension&) = delete;

private:
    Tape* held_;
};

}  // namespace zadezozad
