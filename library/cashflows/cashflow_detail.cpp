#include "cashflows/cashflow_detail.hpp"

namespace zadezozad::cashflows {

std::string_view code(DetailLeg leg) {
    switch (leg) {
        case DetailLeg::Fixed:
            return "Fixed";
        case DetailLeg::Float:
            return "Float";
        case DetailLeg::Redemption:
            break;
    }
    return "Redemption";
}

}  // namespace zadezozad::cashflows
