/*
 * Checks how failures from FX and cross-currency instruments become position errors. Each case
 * converts one instrument error and compares the resulting kind and displayed text with the
 * expected pair. Pricing and FX failures must come out the same whichever instrument raised them.
 */
#include <gtest/gtest.h>

#include "analytics/instrument_risk.hpp"
#include "../designed_text.hpp"

namespace zadezozad::analytics {
namespace {

using instruments::FxInstrumentError;
using instruments::XccyError;
using K = PositionError::Kind;

TEST(InstrumentPositionErrors, KindsAndTexts) {
    // Both underlying errors are built once and wrapped by each instrument's error type, so the
    // paired cases differ only in the wrapper.
    const market::PricingError missing = market::PricingError::missing_discount(recipes::CollateralSpec::cash("EUR"));
    const fx::FxError no_path{fx::FxError::Kind::NoPath, "EUR", "JPY", 0.0};
    // The conversion puts its own context before the inner message: "invalid currency code: eur"
    // gains "invalid reporting currency: ", while an unparseable strike falls under the general FX
    // instrument kind.
    const struct {
        PositionError error;
        K kind;
        const char* text;
    } cases[] = {
        {position_error(FxInstrumentError::pricing(missing)), K::Pricing,
         "trade pricing failed: no discount curve pinned for collateral cash(EUR)"},
        {position_error(FxInstrumentError::fx(no_path)), K::Fx,
         "book FX translation failed: no FX conversion path from EUR to JPY"},
        {position_error(FxInstrumentError::unparseable_strike("25")), K::FxInstrument,
         "fx instrument failure: unparseable FX option strike label \"25\"; expected \"25d\", \"-25d\", or "
         "\"atm_delta\""},
        {position_error(XccyError::pricing(missing)), K::Pricing,
         "trade pricing failed: no discount curve pinned for collateral cash(EUR)"},
        {position_error(XccyError::fx(no_path)), K::Fx,
         "book FX translation failed: no FX conversion path from EUR to JPY"},
        {position_error(XccyError::with_text(XccyError::Kind::Currency, "invalid currency code: eur")), K::Currency,
         "invalid reporting currency: invalid currency code: eur"},
        {position_error(XccyError::with_text(XccyError::Kind::FxIndexMismatch, "index observes GBPUSD but the swap "
                                                                               "resets USD\u2192EUR")),
         K::FxIndex, "fx index mismatch: index observes GBPUSD but the swap resets USD\u2192EUR"},
    };
    for (const auto& c : cases) {
        // The kind is checked apart from the text, since a right message could still carry the
        // wrong kind.
        EXPECT_EQ(c.error.kind, c.kind) << c.text;
        EXPECT_TRUE(testing_support::shows_designed_text(c.error.display(), c.text));
    }
}

}  // namespace
}  // namespace zadezozad::analytics
