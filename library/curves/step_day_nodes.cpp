#include "curves/step_day_nodes.hpp"

#include <algorithm>

namespace zadezozad::curves {

std::vector<Date> step_day_nodes(std::initializer_list<std::pair<std::span<const Date>, Interpolation>> pieces) {
    std::vector<Date> out;
    for (const auto& [knots, scheme] : pieces) {
        out.insert(out.end(), knots.begin(), knots.end());
        // Read day by day, a jump falls between a day and the one before it,
        // so both are nodes. The first knot's next day covers backward-flat
        // leaving it; forward-flat takes it as one more node, harmlessly.
        if (!is_step_scheme(scheme) || knots.size() < 2) continue;
        if (auto after = knots.front().add_days(1)) out.push_back(*after);
        for (std::size_t k = 1; k < knots.size(); ++k) {
            if (auto before = knots[k].add_days(-1)) out.push_back(*before);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace zadezozad::curves
