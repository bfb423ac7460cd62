#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/interpolation.hpp"
#include "curves/yield_curve.hpp"
#include "instruments/credit/cds/discount_curve_state.hpp"
#include "instruments/credit/cds/segment_bends.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::instruments::credit {

// A bending discount curve's reading inside each segment the legs cut at
// (segment_bends.hpp), kept by segment for the curve it was read from: a
// book's contracts cut at much the same dates (the IMM dates, the days
// before them), so each distinct segment is read once for all of them,
// whether they are valued together (the shared integrals, which know their
// curve by their table's number) or each alone (which know it by what its
// factors depend on, a piecewise curve's and those of the shifts and rolls
// laid over it: never by its address alone, so a curve built later in the
// same place is never served stale readings).
// A reading depends on the curve and the segment's two dates alone, so a
// contract reads the same numbers whether the reading was kept or made for
// it. Kept per thread; a recorded reading for the recording it was made on
// only, with the curve's factors by day read on it.
class DiscountReadings {
public:
    struct Reading {
        DiscountBend bend;
        DiscountMoments moments;
        // The factors of the days read (`bend.day`), as the curve answered:
        // recorded where read on a recording.
        std::array<ActiveReal, kStencil> days;
        // No other reading's, by which what is worked out of it is known
        // again; and whether it is kept for later contracts.
        std::uint64_t number = 0;
        bool kept = false;
    };
    // A number for a reading made for one contract alone.
    static std::uint64_t fresh_number();
    // The readings kept for one curve. Held by whoever reads them until done
    // (a contract's plan between its preparation and its legs), so that
    // keeping another curve's never pulls them away.
    class Kept;

    // Binds the readings kept for a shared table, by its number.
    void bind(std::uint64_t table, Date reference);
    // Binds those kept for a piecewise curve, or one under shifts and rolls
    // (DiscountCurveState), in its present state on the thread's recording
    // (none on another kind, or over a split or a curve with turns: each
    // reading is then made afresh). Returns the bound keep.
    std::shared_ptr<Kept> bind(const curves::YieldCurve& curve);

    // The reading kept of the segment between two dates, none when not read
    // yet (or on a curve none are kept for).
    Reading* find(Date from, Date to);
    // A place for the reading of that segment, to be filled at once; none
    // where none can be kept (no curve bound, or a segment starting before
    // the curve's reference date).
    Reading* store(Date from, Date to);
    // The curve's factor on `date` (on or after its reference date), as
    // `read()` gives it the first time it is asked for: on a recording, each
    // day is recorded once for every contract reading it, and what recorded
    // it is held (hold_recorded) as it is kept, so that a book folding away
    // the contract that read it first leaves it for every later one, whatever
    // the contract goes on to read. On no curve bound, read every time.
    template <class Read>
    ActiveReal day(Date date, Read&& read);

private:
    static constexpr std::size_t kCurves = 8;
    std::vector<std::shared_ptr<Kept>> kept_;
    Kept* bound_ = nullptr;
};

class DiscountReadings::Kept {
public:
    Reading* find(Date from, Date to);
    Reading* store(Date from, Date to);

private:
    friend class DiscountReadings;
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Link {
        Date to;
        std::uint32_t next;  // the next segment from the same day
    };
    // What the readings were read from: a table's number, or a curve's
    // state and the recording it was read on.
    std::uint64_t table_ = 0;
    DiscountCurveState curve_;
    const void* tape_ = nullptr;
    std::uint64_t recording_ = 0;
    Date reference_;
    // Apart from the readings, so that a search walks a few small links.
    std::vector<std::uint32_t> first_;  // by day from the reference date: its first segment
    std::vector<Link> links_;
    std::deque<Reading> readings_;  // kept in place as it grows
    std::vector<ActiveReal> days_;  // by day from the reference date
    std::vector<char> has_day_;
};

template <class Read>
ActiveReal DiscountReadings::day(Date date, Read&& read) {
    if (bound_ == nullptr || date < bound_->reference_) return read();
    const auto at = std::size_t(date - bound_->reference_);
    if (at >= bound_->days_.size()) {
        bound_->days_.resize(at + 1);
        bound_->has_day_.resize(at + 1, 0);
    }
    if (!bound_->has_day_[at]) {
        bound_->days_[at] = read();
        bound_->has_day_[at] = 1;
        hold_recorded();
    }
    return bound_->days_[at];
}

}  // namespace zadezozad::instruments::credit
