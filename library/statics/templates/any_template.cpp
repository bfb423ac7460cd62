#include "statics/templates/any_template.hpp"

#include <array>

namespace zadezozad::templates {

namespace {
constexpr std::array<std::string_view, 15> kKinds{
    "ois",     "meeting-ois", "irs", "zcs",         "xccy", "fx",   "credit",  "credit",
    "deposit", "future",      "fra", "tenor-basis", "trs",  "bond", "swaption"};
static_assert(kKinds.size() == std::variant_size_v<AnyTemplate>);
}  // namespace

std::string_view kind(const AnyTemplate& t) { return kKinds[t.index()]; }

std::string_view template_name(const AnyTemplate& t) {
    return std::visit(
        [](const auto& x) -> std::string_view {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, CreditIndexTemplate>) {
                return x.family;
            } else {
                return x.name;
            }
        },
        t);
}

}  // namespace zadezozad::templates
