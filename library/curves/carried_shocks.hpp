#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

class ShockedCurve;

// The zero-rate shocks of scenario steps that a rolled curve carries beneath
// its roll, summed into one log shift of the discount factor. The shock laid
// last stays a tape input reported under its labels, as the top shock of a
// market is; the earlier ones, which no report reads, are folded into one
// piecewise-quadratic function of the day, so a curve shocked and rolled day
// after day reads its shocks at the cost of two however many there were.
class CarriedShocks {
public:
    // Lays the shock of `shocked` on top, read at the day `offset_days` later
    // than the date asked: the shock of a curve rolled by that many days in
    // time to maturity, as its base's dates read it.
    void lay(const ShockedCurve& shocked, std::int64_t offset_days);
    // Lays every shock of `later` (read at the same dates) on top.
    void lay(const CarriedShocks& later);
    // Moves every shock `days` later along the calendar: the shift at a date
    // becomes the one of the date that many days before, so a shock measured
    // from its curve's reference date is measured from one moved as far.
    void move_later(std::int64_t days);

    bool empty() const { return !live_ && pieces_.empty(); }
    // The shocks' part of the log discount factor at the date.
    ActiveReal log_shift(Date date) const;
    // The same as a plain number, by log_shift's arithmetic.
    double log_shift_value(Date date) const;
    // Whether the shift is linear in the day, and so is every move the tape
    // reads (term_shift_bends): the frozen shocks are numbers, but the last
    // one's magnitudes may be inputs.
    bool even() const { return frozen_even_ && !live_bends(); }
    // The dates where the shift or a move the tape reads bends, ascending.
    std::vector<Date> bend_dates() const;

    // Gives the last shock's magnitudes slots on the active tape.
    std::vector<ActiveReal> register_live(Tape& tape);
    // The last shock's rows; none when it was never registered.
    std::optional<std::vector<ScenarioShockRow>> live_rows(const Tape& tape) const;
    // The same shocks with the last one's slots cleared.
    CarriedShocks passive_copy() const;
    std::string debug() const;

private:
    struct Live {
        std::int32_t anchor;  // the serial of the day the shock's time counts from
        std::vector<double> taus;
        std::vector<ActiveReal> magnitudes;
        std::vector<std::string> labels;
        // Its node dates as its base's dates read them, when it has several.
        std::vector<Date> node_dates;
    };
    // g(x) = v + h (b + c h), h = x - origin, on the days of one piece.
    struct Piece {
        double origin;
        double v;
        double b;
        double c;
    };

    bool live_bends() const;
    void freeze(const Live& shock);
    // Splits the frozen pieces at `more_breaks` as well and has `add` add to
    // each piece, given its origin and a day inside it.
    template <class Add>
    void refine(const std::vector<double>& more_breaks, double lone_origin, Add&& add);
    static Piece recentred(const std::vector<double>& breaks, const std::vector<Piece>& pieces, double origin,
                           double inside);
    void add_bend_dates(const std::vector<Date>& dates);
    double frozen(std::int32_t serial) const;
    static double live_rate(const Live& shock, double tau);

    std::optional<Live> live_;
    // Serials where the frozen shift's pieces meet, ascending; one more piece
    // than breaks, or none when nothing is frozen.
    std::vector<double> breaks_;
    std::vector<Piece> pieces_;
    // Whether every frozen shock shifts all dates alike, and the node dates
    // of those that do not, ascending.
    bool frozen_even_ = true;
    std::vector<Date> frozen_bend_dates_;
};

}  // namespace zadezozad::curves
