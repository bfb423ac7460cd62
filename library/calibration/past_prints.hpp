#pragma once

// The rule every helper reading its index's prints shares: a reset already
// past must be in the calibration's fixings, unless the valuations reading
// those fixings project a missing one off the curve (the helper then projects
// it off the same curve). Without it a seasoned helper would solve the curve
// to a print nobody published.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/rates/swaps/swap_float_leg.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {
class FixingSource;
}  // namespace zadezozad::market

namespace zadezozad::calibration {

// Names the helper refused; asked only for a refusal, since the rule is
// checked for every helper on every calibration.
using HelperSubject = std::function<std::string()>;

// The refusal of `subject` for the first of `reads` (the days a valuation on
// `reference` reads `index`'s prints on) before `reference` that `fixings`
// lack (none: the calibration holds no prints), unless they project such a
// print. Today's print is read when stored and projected otherwise.
std::optional<std::string> missing_past_print(const HelperSubject& subject, std::string_view index,
                                              std::span<const Date> reads, Date reference,
                                              const market::FixingSource* fixings);

// The days a valuation of `leg` on `reference` reads its index's prints on,
// those due by then, for the coupons it still counts (paid after
// `reference`): a term coupon's fixing date, an overnight coupon's
// published observation days.
std::vector<Date> prints_read(const instruments::SwapFloatLeg& leg, Date reference);

// missing_past_print of the leg's reads (prints_read), under the fixing key
// its coupons read.
std::optional<std::string> missing_past_print(const HelperSubject& subject, const instruments::SwapFloatLeg& leg,
                                              Date reference, const market::FixingSource* fixings);

}  // namespace zadezozad::calibration
