#pragma once

#include <expected>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analytics/pnl/explain_report.hpp"
#include "analytics/scenarios/perturbation.hpp"
#include "analytics/valuable.hpp"

namespace zadezozad::analytics::ladder {

// "discount cash(USD)", "projection USD-SOFR", "credit ACME", "repo GC-UST"
// for every curve the context pins, in byte order.
std::set<std::string> key_set(const market::MarketContext& ctx);

// The rungs from `base` towards the donor over the curves of `read` (key_set
// texts: what the container reads): the carry roll to the target date
// (leaving out what `read` does not name and cannot roll), then
// one replacement per discount key (of that key's role alone, with the
// indices riding on it), per projection the close does not project off the
// key it rides on, per survival and repo key (each in key order), the FX
// rates and the published fixings of the indices read.
std::vector<std::pair<std::string, std::unique_ptr<ScenarioPerturbation>>> rungs(
    const market::MarketContext& base, std::shared_ptr<const market::MarketContext> donor, Date target_date,
    const std::set<std::string>& read);

// The P&L explain of `container` from `base` to `target`: untaped forward
// passes on the base, after each rung and on the target, the realised cash
// of the window and, when asked, the roll-down memo. The two contexts are
// compared, and the rungs walk, over the curves the container reads in either
// (noted on its base and target passes) and the fixings of the indices it
// projects or reads (a price index's months among them): data no trade reads
// neither refuses the explain nor gets a rung.
std::expected<ExplainReport, ExplainError> explain(const Valuable& container, const market::MarketContext& base,
                                                   const market::MarketContext& target, bool rolldown_memo);

}  // namespace zadezozad::analytics::ladder
