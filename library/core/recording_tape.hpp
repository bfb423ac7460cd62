#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/isolated_region.hpp"

namespace zadezozad {

// The slot of a number that is on no tape (a passive constant).
inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

struct TapeOperation {
    double partial;
    std::uint32_t operand;
};

// The partials of folded work summed over the slots it read, in the order
// first read, until they are recorded as one statement (Tape::record_folded).
struct FoldedSum {
    std::vector<double> partials;         // by slot
    std::vector<std::uint8_t> seen;       // by slot
    std::vector<std::uint32_t> operands;  // the slots read
};

// Why a recording could not be opened. Both cases are reachable from Python
// (risk asked for inside a `tape()` block, or from inside another recording),
// so they are values rather than aborts.
struct TapeError {
    enum class Kind { Nested, AlreadyActive } kind;
    std::string display() const;
};

// A reverse-mode tape: statement s owns operations [ends[s], ends[s+1]).
// Storage is kept across clears so a thread that records repeatedly only
// allocates when a recording outgrows the largest one before it.
class Tape {
public:
    Tape() : recording_(fresh_recording()) { ends_.push_back(0); }

    // A statement without operands; returns its slot.
    std::uint32_t register_input() {
        // Slot numbers and operation offsets are 32-bit; a tape of that size
        // (tens of gigabytes) is beyond any valuation we run.
        if (ends_.size() >= kNoSlot || operations_.size() >= kNoSlot) [[unlikely]] exhausted();
        ends_.push_back(static_cast<std::uint32_t>(operations_.size()));
        return static_cast<std::uint32_t>(ends_.size() - 2);
    }

    // Building a statement operand by operand: push its operations, then close it.
    void push_operation(double partial, std::uint32_t operand) { operations_.push_back({partial, operand}); }
    std::uint32_t close_statement() { return register_input(); }

    std::uint32_t record1(double partial, std::uint32_t operand) {
        operations_.push_back({partial, operand});
        return register_input();
    }
    std::uint32_t record2(double pa, std::uint32_t a, double pb, std::uint32_t b) {
        operations_.push_back({pa, a});
        operations_.push_back({pb, b});
        return register_input();
    }

    std::uint32_t slot_count() const { return static_cast<std::uint32_t>(ends_.size() - 1); }
    std::size_t operation_count() const { return operations_.size(); }

    // A number no other recording of any tape has carried: it changes when
    // the tape is cleared, so what was kept of one recording's statements
    // (their slots) is never taken for another's.
    std::uint64_t recording() const { return recording_; }

    void clear() {
        recording_ = fresh_recording();
        ends_.clear();
        ends_.push_back(0);
        operations_.clear();
        adjoints_.clear();
        held_ = 0;
    }

    // Marks every statement recorded so far as read by something that
    // outlives the work recording now (an armed curve's inputs, a cache of
    // recorded values): no fold drops them.
    void hold() { held_ = slot_count(); }
    // Folds the statements recorded from `mark` on, less those held, into
    // one: `output`'s dependence on the slots before them, read by a sweep of
    // them alone, becomes a statement over those slots, and they are dropped,
    // their storage kept for the next recording. The statement reads every
    // slot `output` reaches there (one whose partials cancelled with a
    // partial of 0), so a sweep and a reach over the tape see what they saw
    // before. Returns its slot; `output` itself when it lies before what is
    // dropped, or has no slot. A caller folds only work whose values nothing
    // reads afterwards but `output`.
    std::uint32_t fold(std::uint32_t mark, std::uint32_t output);
    // The same fold, its partials added into `sum` rather than recorded, so
    // that many folds make one statement: the work of a book's trades adds up
    // to their rows over what the pass holds, not to a statement a trade.
    void fold_into(std::uint32_t mark, std::uint32_t output, FoldedSum& sum);
    // What `sum` holds as one statement over the slots it read (a partial of
    // 0 kept), which empties it; none when it read nothing.
    std::uint32_t record_folded(FoldedSum& sum);
    void zero_adjoints() { std::fill(adjoints_.begin(), adjoints_.end(), 0.0); }
    void grow_adjoints(std::size_t length) {
        if (adjoints_.size() < length) adjoints_.resize(length, 0.0);
    }

    // A slot that is unset or beyond the adjoint list reads as 0.
    double adjoint(std::uint32_t slot) const {
        return slot != kNoSlot && slot < adjoints_.size() ? adjoints_[slot] : 0.0;
    }
    void set_adjoint(std::uint32_t slot, double value) {
        grow_adjoints(static_cast<std::size_t>(slot) + 1);
        adjoints_[slot] = value;
    }

    // Walks the statements backwards, skipping those whose adjoint is exactly
    // zero (a NaN adjoint is not skipped and propagates).
    void sweep();
    // 1 for every slot `output` depends on through the statements, whatever
    // their partials, 0 elsewhere: where a sweep's adjoint is 0 because
    // contributions cancelled, not because nothing was read.
    std::vector<double> reach(std::uint32_t output) const;
    // Puts `adjoints` in place of the tape's and returns the ones it held.
    std::vector<double> exchange_adjoints(std::vector<double> adjoints) {
        adjoints_.swap(adjoints);
        return adjoints;
    }

private:
    [[noreturn]] static void exhausted();
    static std::uint64_t fresh_recording();

    // Drops every statement from slot `from` on.
    void truncate(std::uint32_t from);

    std::vector<std::uint32_t> ends_;
    std::vector<TapeOperation> operations_;
    std::vector<double> adjoints_;
    std::uint64_t recording_;
    std::uint32_t held_ = 0;
    // A fold's work: adjoints and reach over the statements it drops, and the
    // partials it gathers on the slots before them.
    std::vector<double> fold_adjoints_;
    std::vector<std::uint8_t> fold_reached_;
    FoldedSum folded_;
};

namespace detail {
// The thread's active tape: arithmetic on active reals records into it.
inline thread_local Tape* t_active_tape = nullptr;

struct RecordingSlot {
    Tape tape;
    bool held = false;
};
RecordingSlot& recording_slot();
}  // namespace detail

inline Tape* active_tape_or_null() { return detail::t_active_tape; }

// Holds what the thread's active tape recorded so far (Tape::hold), when one
// is active: called by whatever keeps recorded values beyond the work that
// made them.
inline void hold_recorded() {
    if (Tape* tape = detail::t_active_tape) tape->hold();
}

// The thread's active tape, for code that registers inputs. Only called while
// a recording is open: reaching it without one is a bug of ours.
Tape& active_tape();

// Makes `tape` the thread's active tape; refused when another one is active.
std::expected<void, TapeError> activate_tape(Tape& tape);
// Clears the thread's active-tape pointer if it still points at `tape`.
void deactivate_tape(const Tape& tape);

class ActiveReal;
// Seeds the output's adjoint with exactly 1 and sweeps the tape once.
void seed_and_sweep(Tape& tape, ActiveReal& output);

// Why a recording could not open on the calling thread, found before any
// work: a recording already open, or another tape active; none when it can.
std::optional<TapeError> recording_refusal();

// Runs `body(tape)` with the thread's recording tape cleared and made active.
// The tape is released and deactivated on every exit, exceptions included.
// The body runs isolated, so a pool thread that waits inside it never starts
// another task's recording on the same slot.
template <class Body>
auto with_recording_tape(Body&& body) -> std::expected<std::invoke_result_t<Body, Tape&>, TapeError> {
    using Result = std::invoke_result_t<Body, Tape&>;
    detail::RecordingSlot& slot = detail::recording_slot();
    if (slot.held) return std::unexpected(TapeError{TapeError::Kind::Nested});
    slot.held = true;
    struct Release {
        detail::RecordingSlot& slot;
        ~Release() {
            deactivate_tape(slot.tape);
            slot.held = false;
        }
    } release{slot};
    slot.tape.clear();
    if (auto activated = activate_tape(slot.tape); !activated) return std::unexpected(activated.error());
    if constexpr (std::is_void_v<Result>) {
        core::run_isolated([&] { std::forward<Body>(body)(slot.tape); });
        return {};
    } else {
        std::optional<Result> result;
        core::run_isolated([&] { result.emplace(std::forward<Body>(body)(slot.tape)); });
        return std::move(*result);
    }
}

}  // namespace zadezozad
