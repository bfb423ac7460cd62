/*
 * Reads the ratio between two successive search steps, tests whether that ratio holds steady, and
 * sums the geometric tail it implies in closed form.
 */
#include "maths/settled_step.hpp"

namespace zadezozad::maths {

std::optional<double> crawl_ratio(std::span<const double> previous, std::span<const double> step) {
    double pp = 0.0, ss = 0.0, ps = 0.0;
    for (std::size_t j = 0; j < step.size(); ++j) {
        pp += previous[j] * previous[j];
        ss += step[j] * step[j];
        ps += previous[j] * step[j];
    }
    if (!(pp > 0.0 && ss > 0.0) || !std::isfinite(pp) || !std::isfinite(ss)) return std::nullopt;
    // The roots are taken apart because pp * ss could overflow or underflow where each alone is
    // finite.
    if (!(std::fabs(ps) >= kCrawlAlignment * std::sqrt(pp) * std::sqrt(ss))) return std::nullopt;
    const double c = ps / pp;
    // A swing that neither shrinks nor grows by a hundredth reads no point.
    const bool swings_out = c * kLongestCrawl < -1.0 && c > -kWidestSwing;
    if (!(std::fabs(c) < kLongestCrawl || swings_out)) return std::nullopt;
    return c;
}

bool steady_crawl(double before, double now) {
    // At now = 0.9 the ratios may differ by 0.002, at 0.5 by 0.01.
    return std::fabs(now - before) <= kSteadyCrawl * (1.0 - now);
}

std::vector<double> crawl_sum(std::span<const double> previous, std::span<const double> step, double c) {
    std::vector<double> sum(step.begin(), step.end());
    // With c = 0.5, previous 4 and step 2, rest is 0.5 and the sum 4, as 2 + 1 + 0.5 + ... gives;
    // c must not be 1.
    const double rest = c * c / (1.0 - c);
    for (std::size_t j = 0; j < sum.size(); ++j) sum[j] += rest * previous[j];
    return sum;
}

}  // namespace zadezozad::maths
