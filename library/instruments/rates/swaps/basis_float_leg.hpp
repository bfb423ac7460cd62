#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cashflows/date_lag.hpp"
#include "cashflows/fixing_method.hpp"
#include "instruments/rates/instrument_error.hpp"
#include "instruments/rates/swaps/swap_float_leg.hpp"
#include "instruments/rates/swaps/swap_legs.hpp"

namespace zadezozad::instruments {

// Why a basis leg could not be made from an index text.
struct BasisLegError {
    std::string text;
    std::string display() const { return text; }
    friend bool operator==(const BasisLegError&, const BasisLegError&) = default;
};

// One floating leg of a tenor basis swap before it is built: its boundary
// dates, index and conventions, and the key of the forward curve it projects
// on. The key is the index's canonical fixing key, so a code and the unique
// name of one index read one curve, and two tenors of a family never share one.
class BasisFloatLeg {
public:
    // A registered index by name or code. A name several indices carry
    // (EURIBOR) is refused with the codes to use; so are texts that name no
    // index and indices that are not floating rates.
    friend std::expected<BasisFloatLeg, BasisLegError> basis_leg_from_name(std::string_view name,
                                                                           std::vector<Date> dates,
                                                                           DayCountFraction day_count);
    // Legs on index handles no registry holds; keyed by the index's fixing key.
    static BasisFloatLeg ibor(indices::IborIndex index, std::vector<Date> dates, DayCountFraction day_count);
    static BasisFloatLeg overnight(indices::OvernightIndex index, std::vector<Date> dates,
                                   DayCountFraction day_count);

    BasisFloatLeg with_curve_key(std::string key) const;
    BasisFloatLeg with_payment_lag(std::optional<cashflows::DateLag> lag) const;

    const std::string& curve_key() const { return curve_key_; }
    const std::vector<Date>& dates() const { return dates_; }
    const SwapIndex& index() const { return index_; }
    const std::optional<cashflows::DateLag>& payment_lag() const { return payment_lag_; }
    const cashflows::FixingMethod& fixing_method() const { return fixing_method_; }
    DayCountFraction day_count() const { return day_count_; }

    // The receiving floating leg at `notional`; fewer than two dates, or
    // terms the leg refuses, give an error.
    std::expected<SwapFloatLeg, InstrumentError> build(double notional) const;
    // The last boundary, moved by the payment lag.
    std::expected<Date, InstrumentError> last_payment() const;

private:
    BasisFloatLeg(std::string key, std::vector<Date> dates, SwapIndex index, DayCountFraction day_count)
        : curve_key_(std::move(key)), dates_(std::move(dates)), index_(std::move(index)), day_count_(day_count) {}

    std::string curve_key_;
    std::vector<Date> dates_;
    SwapIndex index_;
    std::optional<cashflows::DateLag> payment_lag_;
    cashflows::FixingMethod fixing_method_ = cashflows::fixing::RfrPaymentDelay{};
    DayCountFraction day_count_ = DayCountFraction::Act360;
};

std::expected<BasisFloatLeg, BasisLegError> basis_leg_from_name(std::string_view name, std::vector<Date> dates,
                                                                DayCountFraction day_count);

}  // namespace zadezozad::instruments
