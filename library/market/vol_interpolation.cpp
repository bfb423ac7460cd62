#include "market/vol_interpolation.hpp"

#include "core/panic.hpp"
#include "market/recorded_statement.hpp"

namespace zadezozad::market::vol {

ActiveReal interp_vol(std::span<const double> xs, std::span<const ActiveReal> ys, const ActiveReal& x) {
    const std::size_t n = xs.size();
    if (n == 0 || ys.size() < n) panic("interp_vol: needs a pillar and a node per pillar");
    const double t = x.value();
    if (t <= xs[0]) return ys[0];
    if (t >= xs[n - 1]) return ys[n - 1];
    std::size_t i = 0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (xs[k] <= t && t < xs[k + 1]) {
            i = k;
            break;
        }
    }
    const double width = xs[i + 1] - xs[i];
    const double w = (t - xs[i]) / width;
    const double lo = ys[i].value();
    const double hi = ys[i + 1].value();
    return recorded((1.0 - w) * lo + w * hi, {{ys[i], 1.0 - w}, {ys[i + 1], w}, {x, (hi - lo) / width}});
}

}  // namespace zadezozad::market::vol
