/*
 * Formats both swap templates in one layout, naming the floating index by its fixing key rather
 * than its name, so the two overloads should change together.
 */
#include "statics/templates/template_summary.hpp"

#include <fmt/format.h>

namespace zadezozad::templates {

std::string describe(const OisTemplate& t) {
    return fmt::format("OisTemplate('{}', {}, fixed {} {})", t.name, t.index.fixing_key, t.fixed_frequency.debug(),
                       t.fixed_day_count.code());
}

std::string describe(const SwapTemplate& t) {
    return fmt::format("SwapTemplate('{}', {}, fixed {} {})", t.name, t.float_index.fixing_key,
                       t.fixed_frequency.debug(), t.fixed_day_count.code());
}

}  // namespace zadezozad::templates
