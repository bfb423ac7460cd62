#include "core/recording_tape.hpp"

#include <algorithm>
#include <atomic>

#include "core/active_real.hpp"
#include "core/panic.hpp"
#include "core/tape_suspension.hpp"

namespace zadezozad {

std::string TapeError::display() const {
    switch (kind) {
        case Kind::Nested:
            return "with_recording_tape: a recording is already open on this thread — recordings do not nest";
        case Kind::AlreadyActive:
            return "A tape is already active on this thread";
    }
    return {};
}

std::uint64_t Tape::fresh_recording() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void Tape::exhausted() { panic("recording tape exhausted its 32-bit slot space"); }

void Tape::sweep() {
    grow_adjoints(slot_count());
    double* const adjoints = adjoints_.data();
    const TapeOperation* const operations = operations_.data();
    const std::uint32_t* end = ends_.data() + ends_.size() - 1;
    for (std::uint32_t s = slot_count(); s-- > 0; --end) {
        const std::uint32_t first = end[-1];
        const std::uint32_t last = end[0];
        if (first == last) continue;  // an input
        const double a = adjoints[s];
        if (a == 0.0) continue;
        for (std::uint32_t k = first; k < last; ++k) adjoints[operations[k].operand] += a * operations[k].partial;
    }
}

void Tape::truncate(std::uint32_t from) {
    ends_.resize(static_cast<std::size_t>(from) + 1);
    operations_.resize(ends_.back());
    if (adjoints_.size() > from) adjoints_.resize(from);
}

std::uint32_t Tape::fold(std::uint32_t mark, std::uint32_t output) {
    const std::uint32_t from = std::max(mark, held_);
    if (from >= slot_count()) return output;
    if (output == kNoSlot || output < from) {
        truncate(from);
        return output;
    }
    fold_into(mark, output, folded_);
    return record_folded(folded_);
}

void Tape::fold_into(std::uint32_t mark, std::uint32_t output, FoldedSum& sum) {
    const std::uint32_t from = std::max(mark, held_);
    const auto read = [&](std::uint32_t operand, double partial) {
        if (sum.partials.size() <= operand) {
            sum.partials.resize(static_cast<std::size_t>(operand) + 1, 0.0);
            sum.seen.resize(static_cast<std::size_t>(operand) + 1, 0);
        }
        if (!sum.seen[operand]) {
            sum.seen[operand] = 1;
            sum.operands.push_back(operand);
        }
        sum.partials[operand] += partial;
    };
    if (output == kNoSlot || output < from || from >= slot_count()) {
        if (output != kNoSlot) read(output, 1.0);
        if (from < slot_count()) truncate(from);
        return;
    }
    const std::size_t span = static_cast<std::size_t>(output) + 1 - from;
    fold_adjoints_.assign(span, 0.0);
    fold_reached_.assign(span, 0);
    fold_adjoints_[output - from] = 1.0;
    fold_reached_[output - from] = 1;
    // The sweep's own rule, statement by statement: a zero adjoint adds
    // nothing, but whatever the statement reads is still reached.
    for (std::uint32_t s = output + 1; s-- > from;) {
        const std::size_t local = s - from;
        if (!fold_reached_[local]) continue;
        const double a = fold_adjoints_[local];
        for (std::uint32_t k = ends_[s]; k < ends_[s + 1]; ++k) {
            const auto [partial, operand] = operations_[k];
            if (operand >= from) {
                fold_reached_[operand - from] = 1;
                if (a != 0.0) fold_adjoints_[operand - from] += a * partial;
            } else {
                read(operand, a != 0.0 ? a * partial : 0.0);
            }
        }
    }
    truncate(from);
}

std::uint32_t Tape::record_folded(FoldedSum& sum) {
    if (sum.operands.empty()) return kNoSlot;
    std::sort(sum.operands.begin(), sum.operands.end());
    for (const std::uint32_t operand : sum.operands) {
        push_operation(sum.partials[operand], operand);
        sum.partials[operand] = 0.0;
        sum.seen[operand] = 0;
    }
    sum.operands.clear();
    return close_statement();
}

std::vector<double> Tape::reach(std::uint32_t output) const {
    std::vector<double> reached(slot_count(), 0.0);
    if (output >= reached.size()) return reached;
    reached[output] = 1.0;
    const std::uint32_t* end = ends_.data() + output + 1;
    for (std::uint32_t s = output + 1; s-- > 0; --end) {
        if (reached[s] == 0.0) continue;
        for (std::uint32_t k = end[-1]; k < end[0]; ++k) reached[operations_[k].operand] = 1.0;
    }
    return reached;
}

namespace detail {
RecordingSlot*& current_recording_slot() {
    thread_local RecordingSlot own;
    thread_local RecordingSlot* current = &own;
    return current;
}

RecordingSlot& recording_slot() { return *current_recording_slot(); }
}  // namespace detail

RecordingAside::RecordingAside() : held_(detail::current_recording_slot()) {
    if (held_->held) {
        fresh_ = std::make_unique<detail::RecordingSlot>();
        detail::current_recording_slot() = fresh_.get();
    }
}

RecordingAside::~RecordingAside() { detail::current_recording_slot() = held_; }

Tape& active_tape() {
    if (detail::t_active_tape == nullptr) {
        panic("no tape is active on this thread; activate one (open a recording) before registering inputs");
    }
    return *detail::t_active_tape;
}

std::expected<void, TapeError> activate_tape(Tape& tape) {
    if (detail::t_active_tape != nullptr) return std::unexpected(TapeError{TapeError::Kind::AlreadyActive});
    detail::t_active_tape = &tape;
    return {};
}

void deactivate_tape(const Tape& tape) {
    if (detail::t_active_tape == &tape) detail::t_active_tape = nullptr;
}

std::optional<TapeError> recording_refusal() {
    if (detail::recording_slot().held) return TapeError{TapeError::Kind::Nested};
    if (detail::t_active_tape != nullptr) return TapeError{TapeError::Kind::AlreadyActive};
    return std::nullopt;
}

void seed_and_sweep(Tape& tape, ActiveReal& output) {
    if (!output.has_slot()) output = ActiveReal::on_slot(output.value(), tape.register_input());
    tape.set_adjoint(output.slot(), 1.0);
    tape.sweep();
}

}  // namespace zadezozad
