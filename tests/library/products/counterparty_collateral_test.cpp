#include <gtest/gtest.h>

#include "products/counterparty_collateral.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {
namespace {

ProductBuilder sofr_swap() {
    return ProductBuilder(templates::registry::lookup("USD-SOFR-OIS").value().value(),
                          time::Period(5, time::PeriodEnum::Year));
}

bonds::Counterparties master_with_bank1() {
    bonds::Counterparties master;
    bonds::CounterpartyStatic record;
    record.acronym = "BANK1";
    record.csa = bonds::csa_from_code("EUR-ESTR").value();
    master.insert("BANK1", record);
    return master;
}

TEST(CounterpartyCollateral, AKnownAcronymSettlesItsCsaCurrency) {
    ProductBuilder b = sofr_swap();
    b.counterparty = "BANK1";
    EXPECT_EQ(with_counterparty_collateral(b, master_with_bank1()).value().collateral, "EUR");
}

TEST(CounterpartyCollateral, AnExplicitCollateralWinsAndNothingIsLookedUp) {
    ProductBuilder b = sofr_swap();
    b.counterparty = "NOBODY";
    b.collateral = "GBP";
    EXPECT_EQ(with_counterparty_collateral(b, master_with_bank1()).value().collateral, "GBP");
    EXPECT_FALSE(with_counterparty_collateral(sofr_swap(), master_with_bank1()).value().collateral);
}

TEST(CounterpartyCollateral, AnUnknownAcronymIsNamed) {
    ProductBuilder b = sofr_swap();
    b.counterparty = "BANK2";
    EXPECT_EQ(with_counterparty_collateral(b, master_with_bank1()).error().display(),
              "unknown counterparty acronym: BANK2");
}

}  // namespace
}  // namespace zadezozad::products
