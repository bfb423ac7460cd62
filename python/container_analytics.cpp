// The analytics that Trade, Book and Portfolio share beyond valuation:
// bump-and-revalue gamma, the P&L explain and the market-data request.

#include <nanobind/stl/string.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/container_market_data.hpp"
#include "analytics/pnl/ladder.hpp"
#include "analytics/scenarios/gamma.hpp"
#include "argument_converters.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "market.hpp"
#include "pnl.hpp"
#include "positions.hpp"
#include "recipes.hpp"
#include "risk_views.hpp"
#include "value_args.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

nb::dict gamma_report_to_py(const analytics::GammaReport& report) {
    nb::dict out;
    out["PARALLEL_GAMMA"] = report.parallel ? nb::cast(*report.parallel) : nb::none();
    nb::list rows;
    if (report.bucketed) {
        for (const auto& [label, value] : *report.bucketed) rows.append(nb::make_tuple(label, value));
    }
    out["GAMMA_BUCKETED"] = rows;
    return out;
}

// Methods shared by the three containers, the container read through
// `valued(self)` under the borrow `reading(self)` takes; `trades(self,
// reporting)` lists its trades with the currency each reports in.
template <class Py, class Valued, class Borrow, class Trades>
void bind_container_methods(nb::class_<Py>& cls, Valued valued, Borrow reading, Trades trades, const char* what) {
    cls.def(
        "gamma",
        [valued, reading](const Py& self, nb::handle ctx, nb::handle bump, nb::handle scheme, nb::handle tenors) {
            const market::MarketContext context = context_arg(ctx);
            analytics::GammaConfig config;
            config.bump = float_arg(bump, "bump");
            config.scheme = optional_vocab_arg<analytics::DiffScheme>(scheme, "scheme").value_or(analytics::DiffScheme::Central);
            config.tenors = optional_tenors_arg(tenors, "tenors");
            auto borrow = reading(self);
            auto report = [&] {
                nb::gil_scoped_release release;
                return analytics::gamma::run_gamma(valued(self), context, config);
            }();
            return gamma_report_to_py(unwrap(std::move(report)));
        },
        "ctx"_a.none(), "bump"_a.none() = 1e-4, "scheme"_a.none() = nb::none(), "tenors"_a.none() = nb::none(),
        nb::sig("def gamma(self, ctx: MarketContext, bump: float = 0.0001, scheme: DiffScheme | str | None = None, "
                "tenors: Sequence[str] | None = None) -> _GammaReport"),
        fmt::format("Bump-and-revalue gamma of the {} under parallel shifts of every discount, projection and "
                    "outright repo curve (one shift per curve, whatever roles it plays): "
                    "{{\"PARALLEL_GAMMA\": float, \"GAMMA_BUCKETED\": [(bucket, change of its rates DV01), ...]}}, "
                    "per basis point of shift. The central scheme (the default) values base, up and down in "
                    "parallel; one-sided values base and up. Releases the interpreter lock; a bump whose magnitude "
                    "lies outside 1e-8 to 1 is refused, as is a figure that comes out not finite.",
                    what)
            .c_str());
    cls.def(
        "explain",
        [valued, reading](const Py& self, nb::handle base, nb::handle target, nb::handle rolldown_memo) {
            const market::MarketContext from = context_arg(base);
            const market::MarketContext to = context_arg(target);
            const bool memo = extract_bool(rolldown_memo, "rolldown_memo");
            auto borrow = reading(self);
            auto report = [&] {
                nb::gil_scoped_release release;
                return analytics::ladder::explain(valued(self), from, to, memo);
            }();
            return PyExplainReport{unwrap(std::move(report))};
        },
        "base"_a.none(), "target"_a.none(), "rolldown_memo"_a.none() = true,
        nb::sig("def explain(self, base: MarketContext, target: MarketContext, rolldown_memo: bool = True) -> "
                "ExplainReport"),
        fmt::format("The P&L explain of the {} from `base` to the later `target`: carry, then each discount, "
                    "projection, survival and repo curve, FX and the fixing surprise replaced by the target's, with "
                    "per-trade rows, the window's cash and (by default) the roll-down memo. Only the curves and "
                    "fixings the trades read are compared and replaced (on a single-curve context a trade reads its "
                    "discount curve and its index's prints, never a pinned projection curve), and data no trade "
                    "reads that cannot roll is left out of the carry rather than refusing the explain. The carry stores each print a trade reads that "
                    "`base` does not hold but values at the value `base` gives it for that trade (trades that "
                    "would store different values walk the rungs on carries of their own); every rung before the "
                    "fixing surprise reads them, a print the target has yet to publish or (allowing projected past "
                    "resets) lacks included, and the surprise moves each trade to the target's prints, published or "
                    "as the target projects them; a price index's months the target publishes move there too (an "
                    "inflation curve is no rung's: its own move stays in the tie-out residual). Releases the "
                    "interpreter lock.",
                    what)
            .c_str());
    cls.def(
        "market_data_request",
        [reading, trades](const Py& self, nb::handle valuation_date, nb::handle reporting_ccy, nb::handle recipes,
                          nb::handle default_collateral, nb::handle counterparties, nb::handle securities) {
            const MarketDataArgs args =
                market_data_args(valuation_date, reporting_ccy, recipes, default_collateral, counterparties);
            std::shared_ptr<const bonds::Securities> master;
            if (securities.is_valid() && !securities.is_none()) {
                if (!holds_instance<bonds::Securities>(securities)) {
                    raise_not_convertible(securities, "securities", "Securities");
                }
                master = std::make_shared<const bonds::Securities>(nb::cast<const bonds::Securities&>(securities));
            }
            auto borrow = reading(self);
            const auto list = trades(self, args.reporting);
            auto request = [&] {
                nb::gil_scoped_release release;
                return analytics::market_data_request(list, args.valuation, args.recipes, args.collateral,
                                                      args.counterparties.get(), master);
            }();
            return unwrap(std::move(request));
        },
        "valuation_date"_a.none(), "reporting_ccy"_a.none() = nb::none(), "recipes"_a.none() = nb::none(),
        "default_collateral"_a.none() = nb::none(), "counterparties"_a.none() = nb::none(),
        "securities"_a.none() = nb::none(),
        nb::sig((std::string("def market_data_request(self, ") + kMarketDataParams +
                 ", securities: Securities | None = None) -> MarketDataRequest")
                    .c_str()),
        fmt::format("The quotes, past fixings and FX pairs the {} needs as of `valuation_date`, each listed once; "
                    "a book's trades report in its own currency, `reporting_ccy` serves a lone trade. Bonds, and "
                    "the bonds of forwards and total-return swaps, are read from `securities`.",
                    what)
            .c_str());
}

// A book's trades, each reporting in the book's currency.
std::vector<analytics::TradeInCurrency> trades_of(const Book& book) {
    std::vector<analytics::TradeInCurrency> out;
    for (const Trade& trade : book.trades()) out.emplace_back(&trade, book.reporting_ccy);
    return out;
}

}  // namespace

void bind_gamma_and_explain(nb::class_<PyTrade>& cls) {
    bind_container_methods(
        cls, [](const PyTrade& s) -> const analytics::Valuable& { return s.trade; },
        [](const PyTrade&) { return 0; },
        [](const PyTrade& s, const std::optional<std::string>& reporting) {
            return std::vector<analytics::TradeInCurrency>{{&s.trade, reporting}};
        },
        "trade");
}

void bind_gamma_and_explain(nb::class_<PyBook>& cls) {
    bind_container_methods(
        cls, [](const PyBook& s) -> const analytics::Valuable& { return s.book; },
        [](const PyBook& s) { return std::make_unique<Reading>(s.reads); },
        [](const PyBook& s, const std::optional<std::string>&) { return trades_of(s.book); }, "book");
}

void bind_gamma_and_explain(nb::class_<PyPortfolio>& cls) {
    bind_container_methods(
        cls, [](const PyPortfolio& s) -> const analytics::Valuable& { return s.portfolio; },
        [](const PyPortfolio& s) { return std::make_unique<Reading>(s.reads); },
        [](const PyPortfolio& s, const std::optional<std::string>&) {
            std::vector<analytics::TradeInCurrency> out;
            for (const Book& book : s.portfolio.books) {
                auto rows = trades_of(book);
                out.insert(out.end(), rows.begin(), rows.end());
            }
            return out;
        },
        "portfolio");
}

}  // namespace zadezozad::py
