#include "statics/indices/any_index.hpp"

#include <type_traits>

namespace zadezozad::indices {

std::string_view index_name(const AnyIndex& index) {
    return std::visit([](const auto& i) -> std::string_view { return i.name; }, index);
}

std::string_view fixing_key(const AnyIndex& index) {
    return std::visit(
        [](const auto& i) -> std::string_view {
            using T = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<T, OvernightIndex> || std::is_same_v<T, IborIndex>) {
                return i.fixing_key;
            } else {
                return i.name;
            }
        },
        index);
}

std::string_view kind_text(const AnyIndex& index) {
    static constexpr std::string_view kKinds[] = {"Overnight", "Ibor", "Fx", "Price"};
    return kKinds[index.index()];
}

}  // namespace zadezozad::indices
