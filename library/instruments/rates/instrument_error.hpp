#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zadezozad::instruments {

// Why a rate instrument could not be built or could not answer. Every text
// names the instrument it concerns, so a caller holding several can tell
// which one failed.
struct InstrumentError {
    enum class Kind : std::uint8_t {
        // A leg refused its terms (schedule, notional, lag); carries its text.
        Leg,
        // Every fixed period is paid: there is no annuity to solve a rate over.
        ZeroAnnuity,
        // A par rate the instrument cannot have (paid, or a growth that is not positive).
        NoParRate,
        // A term refused where it enters (not finite, out of bounds).
        Invalid,
        // The thread's recording tape could not be opened; carries its text.
        Recording,
    };

    Kind kind = Kind::Leg;
    std::string subject;  // the instrument, as its owner names it
    std::string text;     // the detail the kind needs

    static InstrumentError leg(std::string subject, std::string text) {
        return {Kind::Leg, std::move(subject), std::move(text)};
    }
    static InstrumentError zero_annuity(std::string subject) { return {Kind::ZeroAnnuity, std::move(subject), {}}; }
    static InstrumentError no_par_rate(std::string subject, std::string reason) {
        return {Kind::NoParRate, std::move(subject), std::move(reason)};
    }
    static InstrumentError invalid(std::string subject, std::string text) {
        return {Kind::Invalid, std::move(subject), std::move(text)};
    }
    // A finite notional so large that the instrument's sums overflow a double.
    static InstrumentError overflow(std::string subject, double notional);
    static InstrumentError recording(std::string text) { return {Kind::Recording, {}, std::move(text)}; }

    // The same error about a named instrument.
    InstrumentError about(std::string name) && {
        subject = std::move(name);
        return std::move(*this);
    }

    std::string display() const;
    friend bool operator==(const InstrumentError&, const InstrumentError&) = default;
};

// Refuses a term that is not finite where it enters ("{subject}: {field}
// {value} is not finite"); an absent term passes.
std::expected<void, InstrumentError> check_finite(std::string_view subject, std::string_view field,
                                                  std::optional<double> value);

}  // namespace zadezozad::instruments
