#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/tau_anchor.hpp"

namespace zadezozad::curves {

class ShockedSurvivalCurve;

// The parallel hazard shifts of scenario steps that a rolled survival curve
// carries beneath its roll, summed into one factor on the survival. The
// shift laid last stays a tape input reported under its label, as the top
// shift of a market is; the earlier ones, which no report reads, fold into
// one line in the day when the day count counts whole days over a fixed
// basis (and are read one by one otherwise), so a curve shifted and rolled
// day after day reads its shifts at the cost of two.
class CarriedHazardShifts {
public:
    // Lays the shift of `shocked` on top, read at the day `offset_days` later
    // than the date asked.
    void lay(const ShockedSurvivalCurve& shocked, std::int64_t offset_days);
    // Lays every shift of `later` (read at the same dates) on top.
    void lay(const CarriedHazardShifts& later);

    bool empty() const { return !live_ && frozen_count_ == 0; }
    // The shifts' part of the log survival at the date: minus each shift
    // times its time to the date.
    ActiveReal log_shift(Date date) const;
    // The shifts' part of the hazard rate.
    ActiveReal hazard_shift() const;
    // Adds to the ascending dates in `out` the days in [from, to] on which a
    // shift's time, read at the day its offset later, changes its daily step
    // (none for a time of whole days), keeping them ascending and distinct.
    void add_time_kinks(Date from, Date to, std::vector<Date>& out) const;

    // Gives the last shift a fresh slot on the active tape.
    std::vector<ActiveReal> register_live(Tape& tape);
    std::optional<std::vector<ScenarioShockRow>> live_rows(const Tape& tape) const;
    // The same shifts with the last one's slot cleared.
    CarriedHazardShifts passive_copy() const;
    std::string debug() const;

private:
    struct Shift {
        time::TauAnchor tau;
        std::int64_t offset;
        ActiveReal magnitude;
        std::string label;
    };
    static double time_at(const Shift& shift, Date date);
    void freeze(const Shift& shift);

    std::optional<Shift> live_;
    std::size_t frozen_count_ = 0;
    double frozen_total_ = 0.0;
    // Shifts on a fixed basis: -(total (x - origin) - weighted) / basis at
    // the day serial x, each shift's time counted from its anchor's serial a
    // and weighted adding m (a - origin).
    std::optional<double> basis_;
    std::int32_t origin_ = 0;
    double fixed_total_ = 0.0;
    double weighted_ = 0.0;
    std::vector<Shift> slow_;
};

}  // namespace zadezozad::curves
