#pragma once

#include <memory>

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

namespace detail {
// The slot the thread's recordings open in; a RecordingAside swaps it.
RecordingSlot*& current_recording_slot();
}  // namespace detail

// Sets the thread's open recording and its active tape aside for a scope,
// with a fresh recording slot in their place, and puts both back on every
// exit. A thread that waits for pool work from inside a recording may be
// handed another task (oneTBB does so while it waits to join the pool); that
// task then records on a tape of its own, never on the one the thread holds.
class RecordingAside {
public:
    RecordingAside();
    ~RecordingAside();
    RecordingAside(const RecordingAside&) = delete;
    RecordingAside& operator=(const RecordingAside&) = delete;

private:
    TapeSuspension tape_;
    detail::RecordingSlot* held_;
    std::unique_ptr<detail::RecordingSlot> fresh_;
};

}  // namespace zadezozad
