#pragma once

#include <cstdint>
#include <string>

#include "statics/time/date.hpp"

namespace zadezozad::curves {

// Why a rates calibration could not solve its curves. Every failure names
// what the caller can act on: the pillar that did not converge, the helper
// that still misses, the peer curve or the FX path that is missing.
struct BootstrapError {
    enum class Kind : std::uint8_t {
        NoHelpers,
        UnsortedMaturities,
        DuplicatePillar,
        NotConverged,
        ResweepMiss,
        NotBootstrappable,
        CalendarNotBus252,
        NoDiscountHelpers,
        FixedDiscountRefused,
        MissingPeer,
        InvalidPillars,
        SelfDiscounting,
        UnderDetermined,
        // The thread's recording tape was busy: a recording already open or
        // another tape active (a Python tape() block). `text` is the tape's.
        Recording,
        // A helper quotes a currency pair the FX book cannot convert.
        NoFxPath,
        // A credit pillar solved to a negative hazard: survival would rise
        // over the segment ending at `date`; `miss` holds the hazard.
        NegativeHazard,
        // A helper no curve can start from (its pillar on or before the
        // reference date, a quote whose seed is no discount factor); `text`
        // names the helper, its quote and the cause.
        UnusableHelper,
        // One instrument listed twice on a route that would average its
        // quotes; `text` names it and both quotes, `date` is its pillar.
        RepeatedInstrument,
        // A direction of the pillars that neither the quotes nor the
        // smoothing fix: the fit would leave it where it started. `date` is
        // the first pillar it moves, `text` what leaves it free and `other`
        // what would fix it.
        UnfixedPillar,
        // A base curve that cannot be read from the calibration's reference
        // date; `date` is where it can be read from, `text` the reference.
        UnreadableBase,
        // A fit that is not exact whose optimum double precision cannot
        // place: a Gauss-Newton step from the point reached still moves a
        // pillar beyond round-off, and no step lowers the objective beyond
        // it. `date` is the pillar whose discount factor the step moves most.
        UnplacedOptimum,
        // Weights and a smoothing whose balance double cannot hold: read at
        // one scale, the smoothing overflows or a weight's share underflows.
        // `text` names which.
        UnscalableObjective,
    };

    Kind kind = Kind::NoHelpers;
    Date date;  // DuplicatePillar, NotConverged, ResweepMiss, RepeatedInstrument, UnfixedPillar, UnreadableBase,
                // a named UnusableHelper
    double miss = 0.0;      // ResweepMiss, signed
    std::string scheme;     // NotBootstrappable; the day count's code for CalendarNotBus252
    std::string text;       // reason, peer name, tape text, or the FX pair's first currency
    std::string other;      // SelfDiscounting: the index; NoFxPath: the second currency; UnfixedPillar: the advice
    std::uint64_t helpers = 0;     // UnderDetermined
    std::uint64_t parameters = 0;  // UnderDetermined

    static BootstrapError no_helpers() { return of(Kind::NoHelpers); }
    static BootstrapError unsorted_maturities() { return of(Kind::UnsortedMaturities); }
    // `helpers` names the two helpers that pin the date.
    static BootstrapError duplicate_pillar(Date date, std::string helpers) {
        BootstrapError e = dated(Kind::DuplicatePillar, date);
        e.text = std::move(helpers);
        return e;
    }
    static BootstrapError repeated_instrument(Date date, std::string instrument) {
        BootstrapError e = dated(Kind::RepeatedInstrument, date);
        e.text = std::move(instrument);
        return e;
    }
    static BootstrapError not_converged(Date date) { return dated(Kind::NotConverged, date); }
    static BootstrapError resweep_miss(Date date, double miss);
    static BootstrapError not_bootstrappable(std::string scheme, std::string reason);
    static BootstrapError calendar_not_bus252(std::string day_count_code);
    static BootstrapError no_discount_helpers() { return of(Kind::NoDiscountHelpers); }
    static BootstrapError fixed_discount_refused(std::string reason) {
        return of(Kind::FixedDiscountRefused, std::move(reason));
    }
    static BootstrapError missing_peer(std::string name) { return of(Kind::MissingPeer, std::move(name)); }
    static BootstrapError invalid_pillars(std::string reason) { return of(Kind::InvalidPillars, std::move(reason)); }
    static BootstrapError self_discounting(std::string index, std::string reason);
    static BootstrapError under_determined(std::uint64_t helpers, std::uint64_t parameters);
    // `smoothing_fixes`: whether a smoothing would fix what the quotes leave
    // free (the advice the text gives).
    static BootstrapError unfixed_pillar(Date pillar, bool smoothed, bool smoothing_fixes);
    static BootstrapError unreadable_base(Date readable_from, Date reference) {
        BootstrapError e = dated(Kind::UnreadableBase, readable_from);
        e.text = reference.to_string();
        return e;
    }
    static BootstrapError unplaced_optimum(Date pillar) { return dated(Kind::UnplacedOptimum, pillar); }
    static BootstrapError unscalable_objective(std::string text) {
        return of(Kind::UnscalableObjective, std::move(text));
    }
    static BootstrapError recording(std::string tape_text) { return of(Kind::Recording, std::move(tape_text)); }
    static BootstrapError no_fx_path(std::string from, std::string to);
    static BootstrapError negative_hazard(Date date, double hazard) {
        BootstrapError e = dated(Kind::NegativeHazard, date);
        e.miss = hazard;
        return e;
    }
    static BootstrapError unusable_helper(std::string text) { return of(Kind::UnusableHelper, std::move(text)); }
    // Naming the helper's pillar, so that callers can name the quote behind it.
    static BootstrapError unusable_helper(std::string text, Date pillar) {
        BootstrapError e = of(Kind::UnusableHelper, std::move(text));
        e.date = pillar;
        return e;
    }

    std::string display() const;

private:
    static BootstrapError of(Kind kind, std::string text = {}) {
        BootstrapError e;
        e.kind = kind;
        e.text = std::move(text);
        return e;
    }
    static BootstrapError dated(Kind kind, Date date) {
        BootstrapError e = of(kind);
        e.date = date;
        return e;
    }
};

// Exponent notation with the shortest mantissa that reads back: 2.5e-9, -1e0.
std::string exponent_notation(double value);

}  // namespace zadezozad::curves
