#include "products/counterparty_collateral.hpp"

namespace zadezozad::products {

std::expected<ProductBuilder, ProductError> with_counterparty_collateral(ProductBuilder builder,
                                                                         const bonds::Counterparties& master) {
    if (builder.collateral || !builder.counterparty) return builder;
    const std::optional<bonds::CounterpartyStatic> record = master.resolve(*builder.counterparty);
    if (!record) return std::unexpected(ProductError::of(ProductError::Kind::UnknownCounterparty, *builder.counterparty));
    builder.collateral = record->csa.currency;
    return builder;
}

}  // namespace zadezozad::products
