#pragma once

#include <optional>

#include "statics/time/date.hpp"

namespace zadezozad::products {

// Which flows' prints a close's request still lists. A flow paid on the close
// is the cash of the explain's window ending there, read off that close's
// market: the prints it reads that the close publishes (an overnight
// period's last day, a bond's price and FX fixing of the day a period ends)
// are asked for on that close as a flow still to come's are. A flow paid
// before the close was the cash of an earlier close, which asked for them.
bool settled_before_close(Date paid, Date close);
// The last payment date whose flows are settled before `close`: the day
// before it (none before the first date there is).
std::optional<Date> last_settled_payment(Date close);

}  // namespace zadezozad::products
