#include "statics/bonds/coupon_type.hpp"

namespace zadezozad::bonds {

std::expected<CouponTypeTraits::Kind, core::VocabularyParseError> CouponTypeTraits::parse(std::string_view text) {
    static constexpr core::vocabulary::Word<Kind> kWords[] = {
        {"Fixed", Fixed},
        {"Float", Float},
        {"floating", Float},
        {"Struct", Struct},
        {"structured", Struct},
    };
    return core::vocabulary::parse_word<Kind>(text, "coupon type", kWords);
}

}  // namespace zadezozad::bonds
