#include "market/fx_pair_error.hpp"

namespace zadezozad::market {

std::string FxPairError::display() const {
    return std::visit([](const auto& e) { return e.display(); }, error);
}

}  // namespace zadezozad::market
