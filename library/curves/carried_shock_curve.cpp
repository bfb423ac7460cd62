#include "curves/carried_shock_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zadezozad::curves {

ActiveReal CarriedShockCurve::discount(Date date) const { return base_->discount(date) * exp(shocks_.log_shift(date)); }

ActiveReal CarriedShockCurve::log_discount(Date date) const {
    return base_->log_discount(date) + shocks_.log_shift(date);
}

void CarriedShockCurve::discount_run(Date first, std::span<double> out) const {
    // The shift is discount()'s arithmetic on plain values, so each factor
    // equals discount() exactly.
    base_->discount_run(first, out);
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] *= std::exp(shocks_.log_shift_value(first.add_days(std::int64_t(k)).value()));
    }
}

std::vector<ActiveReal> CarriedShockCurve::register_pillars_as_inputs() {
    std::vector<ActiveReal> inputs = shocks_.register_live(active_tape());
    std::vector<ActiveReal> more = base_->register_pillars_as_inputs();
    inputs.insert(inputs.end(), more.begin(), more.end());
    return inputs;
}

std::optional<std::vector<ScenarioShockRow>> CarriedShockCurve::scenario_shock_contributions(const Tape& tape) const {
    return shocks_.live_rows(tape);
}

std::vector<Date> CarriedShockCurve::node_dates() const {
    std::vector<Date> dates = base_->node_dates();
    if (shocks_.even()) return dates;
    const std::vector<Date> bends = shocks_.bend_dates();
    return union_of_dates({dates, bends});
}

std::string CarriedShockCurve::debug() const {
    return fmt::format("CarriedShockCurve {{ base: {}, shocks: {} }}", base_->debug(), shocks_.debug());
}

}  // namespace zadezozad::curves
