// Trades, books and portfolios from Python: booking and editing, and the
// valuation entry points (npv, value, risk), which take a private copy of the
// context and run without the interpreter lock. ValuationResult carries one
// recorded valuation: its rows, its risk frame, measures and theta.

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "enumeration_classes.hpp"
#include "analytics/positions.hpp"
#include "analytics/valuation_result.hpp"
#include "binders.hpp"
#include "summary_binder.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "errors.hpp"
#include "positions.hpp"
#include "market.hpp"
#include "product_arg.hpp"
#include "risk_views.hpp"
#include "statics/templates/any_template.hpp"
#include "value_args.hpp"
#include "analytics/position_summary.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

// Until the product bindings provide it, no object converts to a product.
[[gnu::weak]] std::shared_ptr<const products::ProductBuilder> product_builder_arg(nb::handle obj,
                                                                                 std::string_view name) {
    raise_not_convertible(obj, name, "Product");
}

namespace {

using analytics::Book;
using analytics::Portfolio;
using analytics::PositionError;
using analytics::Trade;

void check_editable(const ReadCount& count, std::string_view what) {
    if (count.readers.load() != 0) {
        raise_korvane(fmt::format("{} is already borrowed: it is being valued in another thread; edit it once that "
                                  "valuation has returned",
                                  what));
    }
}


std::string_view product_type(const products::ProductBuilder& builder) {
    const std::string_view kind = templates::kind(builder.template_record);
    if (kind == "ois" || kind == "meeting-ois" || kind == "irs" || kind == "zcs" || kind == "tenor-basis") return "irs";
    if (kind == "deposit" || kind == "future" || kind == "fra") return "mm";
    return kind;
}

// "Book.book: no trade id — pass id=... or build the product with .with_id(...)".
std::string missing_booking_field(std::string_view field, std::string_view keyword, std::string_view remedy) {
    return fmt::format("Book.book: no {} \u2014 pass {}=... or build the product with {}", field, keyword, remedy);
}

std::vector<std::string> counterparties_of(const std::vector<const Book*>& books) {
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    for (const Book* b : books) {
        for (const Trade& t : b->trades()) {
            if (seen.insert(t.counterparty()).second) out.push_back(t.counterparty());
        }
    }
    return out;
}

// Runs a library valuation without the interpreter lock on a private copy of
// the context, then raises its error or returns its value. The body may use
// the copy up (a recorded valuation arms it in place).
template <class Body>
auto released_valuation(nb::handle ctx, Body&& body) {
    market::MarketContext context = context_arg(ctx);
    auto outcome = [&] {
        nb::gil_scoped_release release;
        return body(context);
    }();
    return unwrap(std::move(outcome));
}

// npv, value and risk of one container, under a read of `reads`.
template <class Py, class Record>
void bind_entry_points(nb::class_<Py>& cls, Record Py::*record, ReadCount Py::*reads, const char* what) {
    cls.def(
        "value",
        [record, reads](const Py& self, nb::handle ctx) {
            std::optional<Reading> reading;
            if (reads != nullptr) reading.emplace(self.*reads);
            return PyValuationResult{released_valuation(
                ctx, [&](market::MarketContext& c) { return (self.*record).value(std::move(c)); })};
        },
        "ctx"_a.none(), nb::sig("def value(self, ctx: MarketContext) -> ValuationResult"),
        fmt::format("The {} valued with first-order risk to every market input it read, from one recorded pass; "
                    "releases the interpreter lock. Refused inside a `tape()` block (use `npv` there). A risk row "
                    "that is not finite is refused naming the trade behind it and what carried it out of the "
                    "doubles.",
                    what)
            .c_str());
    cls.def(
        "risk",
        [record, reads](const Py& self, nb::handle ctx) {
            std::optional<Reading> reading;
            if (reads != nullptr) reading.emplace(self.*reads);
            return PyRiskFrame{released_valuation(
                ctx, [&](market::MarketContext& c) { return analytics::risk(self.*record, std::move(c)); })};
        },
        "ctx"_a.none(), nb::sig("def risk(self, ctx: MarketContext) -> RiskFrame"),
        "As `value`, returned as a RiskFrame: `pandas.DataFrame(x.risk(ctx).pillar_columns())`.");
}

// The rows' currency codes, one str per currency that every row naming it
// shares: a large book holds a hundred thousand rows and a few currencies.
class CurrencyTexts {
public:
    nb::handle of(const time::Currency& ccy) {
        for (const auto& [known, text] : texts_) {
            if (known == ccy) return text;
        }
        const std::string_view code = ccy.code();
        return texts_.emplace_back(ccy, nb::str(code.data(), code.size())).second;
    }

private:
    std::vector<std::pair<time::Currency, nb::object>> texts_;
};

// A list of `size` items, each set by `item(i)`, built at its final size.
template <class Item>
nb::list list_of(std::size_t size, const Item& item) {
    nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(size)));
    if (!out.is_valid()) throw nb::python_error();
    for (std::size_t i = 0; i < size; ++i) {
        nb::object value = item(i);
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), value.release().ptr());
    }
    return out;
}

nb::list by_trade_rows(const analytics::ValuationResult& r) {
    CurrencyTexts ccys;
    return list_of(r.by_trade.size(), [&](std::size_t i) {
        const auto& row = r.by_trade[i];
        return nb::make_tuple(nb::str(row.trade_id.data(), row.trade_id.size()), ccys.of(row.ccy),
                              row.npv_local.value(), row.npv_base.value());
    });
}

}  // namespace

void bind_Trade(nb::module_& m) {
    nb::class_<PyTrade> cls(m, "Trade", "A booked trade: a `Product` with deal terms and booking metadata.");
    cls.def(
        "__init__",
        [](PyTrade* self, nb::handle id, nb::handle counterparty, nb::handle trade_date, nb::handle side,
           nb::handle notional, nb::handle product) {
            std::string trade_id(extract_str(id, "id"));
            std::string acronym(extract_str(counterparty, "counterparty"));
            const Date date = date_arg(trade_date, "trade_date");
            if (!is_vocab_member<instruments::SwapSide>(side)) raise_not_convertible(side, "side", "SwapSide");
            const auto swap_side = vocab_arg<instruments::SwapSide>(side, "side");
            const double amount = float_arg(notional, "notional");
            auto builder = product_builder_arg(product, "product");
            new (self) PyTrade{unwrap(Trade::create(std::move(trade_id), std::move(acronym), date, swap_side, amount,
                                                    std::move(builder)))};
        },
        "id"_a.none(), "counterparty"_a.none(), "trade_date"_a.none(), "side"_a.none(), "notional"_a.none(),
        "product"_a.none(),
        nb::sig("def __init__(self, id: str, counterparty: str, trade_date: datetime.date, side: SwapSide, notional: "
                "float, product: Product) -> None"),
        "Books `product` with these deal terms; the instrument is built when the trade is first valued. A "
        "negative notional is the product sold; a rate future sized in contracts holds them scaled by the notional "
        "over contracts x its contract notional. A notional that is not finite or exceeds 1e18 in magnitude is "
        "refused, and so is a product that cannot be built on its own terms or lacks the rate it was struck at (a "
        "swap without `with_fixed_rate`, a European swaption without a strike, a constant-notional cross-currency "
        "swap without `with_fx_rate`), naming the trade; a bond or FX spot is looked up when the trade is valued, "
        "and the collateral its counterparty's CSA settles is read from the valuing context's master.");
    cls.def_prop_ro("id", [](const PyTrade& s) { return s.trade.id(); }, "The trade id.");
    cls.def_prop_ro("counterparty", [](const PyTrade& s) { return s.trade.counterparty(); }, "The counterparty acronym.");
    cls.def_prop_ro("trade_date", [](const PyTrade& s) { return s.trade.trade_date(); }, "The date the instrument is built as of.");
    cls.def_prop_ro("side", [](const PyTrade& s) { return vocab_member(s.trade.side()); },
                    nb::sig("def side(self) -> SwapSide"), "Payer or receiver of the fixed leg.");
    cls.def_prop_ro("notional", [](const PyTrade& s) { return s.trade.notional(); }, "The notional.");
    cls.def_prop_ro(
        "product_type", [](const PyTrade& s) { return std::string(product_type(*s.trade.product())); },
        "\"irs\", \"xccy\", \"fx\", \"credit\", \"mm\", \"trs\", \"bond\" or \"swaption\".");
    cls.def(
        "duplicate", [](const PyTrade& s, nb::handle new_id) { return PyTrade{s.trade.with_id(std::string(extract_str(new_id, "new_id")))}; },
        "new_id"_a.none(), nb::sig("def duplicate(self, new_id: str) -> Trade"),
        "An equal trade under `new_id`, sharing the product and its built instrument.");
    cls.def(
        "counterparties", [](const PyTrade& s) { return std::vector<std::string>{s.trade.counterparty()}; },
        nb::sig("def counterparties(self) -> list[str]"), "A list holding the trade's counterparty acronym.");
    cls.def(
        "npv",
        [](const PyTrade& self, nb::handle ctx) {
            return released_valuation(ctx, [&](const market::MarketContext& c) -> std::expected<double, PositionError> {
                auto priced = self.trade.priced(c);
                if (!priced) return std::unexpected(std::move(priced.error()));
                return priced->first.value();
            });
        },
        "ctx"_a.none(), nb::sig("def npv(self, ctx: MarketContext) -> float"),
        "The NPV in the trade's own currency, untranslated; releases the interpreter lock. A value that is not "
        "finite is refused naming the trade (and the context's scenario shocks).");
    bind_entry_points<PyTrade, Trade>(cls, &PyTrade::trade, nullptr, "trade");
    bind_gamma_and_explain(cls);
    bind_summary(cls, [](const PyTrade& t) -> const analytics::Trade& { return t.trade; });
    finish_public_class(cls);
}

void bind_Book(nb::module_& m) {
    nb::class_<PyBook> cls(m, "Book", "A trading book: trades aggregated to one NPV in a reporting currency.");
    cls.def(
        "__init__",
        [](PyBook* self, nb::handle name, nb::handle reporting_ccy) {
            std::string n(extract_str(name, "name"));
            std::string ccy = reporting_ccy.is_valid() ? std::string(extract_str(reporting_ccy, "reporting_ccy")) : "USD";
            // A text that is no currency code would only fail once the book is valued.
            unwrap(analytics::currency(ccy));
            new (self) PyBook{Book(std::move(n), std::move(ccy)), {}};
        },
        "name"_a.none(), "reporting_ccy"_a.none() = nb::str("USD"),
        nb::sig("def __init__(self, name: str, reporting_ccy: str = 'USD') -> None"),
        "An empty book reporting in `reporting_ccy`, an ISO currency code.");
    cls.def_prop_ro("name", [](const PyBook& s) { return s.book.name; }, "The book's name.");
    cls.def_prop_ro("reporting_ccy", [](const PyBook& s) { return s.book.reporting_ccy; }, "The reporting currency, verbatim.");
    cls.def_prop_ro(
        "trades",
        [](const PyBook& s) {
            nb::list out;
            for (const Trade& t : s.book.trades()) out.append(nb::cast(PyTrade{t}));
            return out;
        },
        nb::sig("def trades(self) -> list[Trade]"), "Copies of the trades, in booking order.");
    cls.def(
        "add_trade",
        [](PyBook& s, nb::handle trade) {
            if (!holds_instance<PyTrade>(trade)) raise_not_convertible(trade, "trade", "Trade");
            check_editable(s.reads, "Book");
            unwrap(s.book.add_trade(nb::cast<const PyTrade&>(trade).trade));
        },
        "trade"_a.none(), nb::sig("def add_trade(self, trade: Trade) -> None"),
        "Books a copy of `trade`; an id already booked is refused and the book left as it was.");
    cls.def(
        "book",
        [](PyBook& s, nb::handle product, nb::handle id, nb::handle counterparty, nb::handle trade_date) {
            auto builder = product_builder_arg(product, "product");
            std::optional<std::string> trade_id, acronym;
            std::optional<Date> date;
            if (!id.is_none()) trade_id = std::string(extract_str(id, "id"));
            if (!counterparty.is_none()) acronym = std::string(extract_str(counterparty, "counterparty"));
            if (!trade_date.is_none()) date = date_arg(trade_date, "trade_date");
            if (!trade_id) trade_id = builder->id;
            if (!trade_id) raise_korvane(missing_booking_field("trade id", "id", ".with_id(...)"));
            if (!acronym) acronym = builder->counterparty;
            if (!acronym) raise_korvane(missing_booking_field("counterparty", "counterparty", ".with_counterparty(...)"));
            if (!date) date = builder->effective_date;
            if (!date) raise_korvane(missing_booking_field("trade date", "trade_date", ".with_effective_date(...)"));
            Trade trade = unwrap(Trade::create(std::move(*trade_id), std::move(*acronym), *date, builder->held_side(),
                                               builder->own_notional(), builder));
            check_editable(s.reads, "Book");
            unwrap(s.book.add_trade(trade));
            return PyTrade{std::move(trade)};
        },
        "product"_a.none(), nb::kw_only(), "id"_a.none() = nb::none(), "counterparty"_a.none() = nb::none(),
        "trade_date"_a.none() = nb::none(),
        nb::sig("def book(self, product: Product, *, id: str | None = None, counterparty: str | None = None, "
                "trade_date: datetime.date | None = None) -> Trade"),
        "Books `product` in one call: id, counterparty and trade date from the keywords, else from the product "
        "(`with_id`, `with_counterparty`, `with_effective_date`); side and notional from the product (a rate "
        "future sized in contracts books contracts x the contract notional). A product that cannot be built on its "
        "own terms, or lacks the rate it was struck at (a swap without `with_fixed_rate`, a European swaption "
        "without a strike, a constant-notional cross-currency swap without `with_fx_rate`), is refused, naming the "
        "trade, and the book is left as it was.");
    cls.def(
        "remove_trade",
        [](PyBook& s, nb::handle id) {
            const std::string_view key = extract_str(id, "id");
            check_editable(s.reads, "Book");
            return s.book.remove_trade(key);
        },
        "id"_a.none(), nb::sig("def remove_trade(self, id: str) -> bool"), "Removes the trade with `id`, if booked.");
    cls.def(
        "remove_trades",
        [](PyBook& s, nb::handle ids) {
            if (!ids.is_valid() || !PySequence_Check(ids.ptr()) || PyUnicode_Check(ids.ptr()) || PyBytes_Check(ids.ptr())) {
                raise_not_convertible(ids, "ids", "list[str]");
            }
            std::set<std::string, std::less<>> drop;
            for (nb::handle item : nb::borrow<nb::sequence>(ids)) drop.emplace(extract_str(item, "ids"));
            check_editable(s.reads, "Book");
            if (drop.empty()) return std::size_t{0};
            return s.book.remove_trades(drop);
        },
        "ids"_a.none(), nb::sig("def remove_trades(self, ids: Sequence[str]) -> int"),
        "Removes the trades with these ids; returns how many were removed.");
    cls.def(
        "duplicate_trade",
        [](PyBook& s, nb::handle id) {
            const std::string_view key = extract_str(id, "id");
            check_editable(s.reads, "Book");
            const Trade* found = s.book.find(key);
            if (found == nullptr) {
                raise_korvane(PositionError::with_text(PositionError::Kind::TradeNotFound, key).display());
            }
            std::string candidate;
            for (std::int32_t n = 1;; ++n) {
                candidate = fmt::format("{}-{}", key, n);
                if (s.book.find(candidate) == nullptr) break;
            }
            unwrap(s.book.add_trade(found->with_id(candidate)));
            return candidate;
        },
        "id"_a.none(), nb::sig("def duplicate_trade(self, id: str) -> str"),
        "Books a copy of the trade `id` under the first free id \"{id}-{n}\" and returns that id.");
    cls.def(
        "counterparties", [](const PyBook& s) { return counterparties_of({&s.book}); },
        nb::sig("def counterparties(self) -> list[str]"), "Counterparty acronyms in order of first appearance.");
    cls.def(
        "npv",
        [](const PyBook& self, nb::handle ctx) {
            Reading reading(self.reads);
            return released_valuation(ctx, [&](const market::MarketContext& c) -> std::expected<double, PositionError> {
                auto value = self.book.npv(c);
                if (!value) return std::unexpected(std::move(value.error()));
                return value->value();
            });
        },
        "ctx"_a.none(), nb::sig("def npv(self, ctx: MarketContext) -> float"),
        "The sum of the trades' NPVs translated into the reporting currency; large books fan out over the worker "
        "pool. Releases the interpreter lock. A trade that values to no finite number is refused by name, and so "
        "is a sum of finite trades that leaves the doubles, naming the book.");
    bind_entry_points<PyBook, Book>(cls, &PyBook::book, &PyBook::reads, "book");
    bind_gamma_and_explain(cls);
    bind_summary(cls, [](const PyBook& b) -> const analytics::Book& { return b.book; });
    finish_public_class(cls);
}

void bind_Portfolio(nb::module_& m) {
    nb::class_<PyPortfolio> cls(m, "Portfolio", "A portfolio: an aggregator of books.");
    cls.def("__init__", [](PyPortfolio* self) { new (self) PyPortfolio{}; }, nb::sig("def __init__(self) -> None"),
            "An empty portfolio.");
    cls.def_prop_ro(
        "books",
        [](const PyPortfolio& s) {
            nb::list out;
            for (const Book& b : s.portfolio.books) out.append(nb::cast(PyBook{b, {}}));
            return out;
        },
        nb::sig("def books(self) -> list[Book]"),
        "Copies of the books, in order.");
    cls.def(
        "add_book",
        [](PyPortfolio& s, nb::handle book) {
            if (!holds_instance<PyBook>(book)) raise_not_convertible(book, "book", "Book");
            check_editable(s.reads, "Portfolio");
            s.portfolio.books.push_back(nb::cast<const PyBook&>(book).book);
        },
        "book"_a.none(), nb::sig("def add_book(self, book: Book) -> None"), "Appends a copy of `book`.");
    cls.def(
        "remove_book",
        [](PyPortfolio& s, nb::handle name) {
            const std::string_view key = extract_str(name, "name");
            check_editable(s.reads, "Portfolio");
            return std::erase_if(s.portfolio.books, [&](const Book& b) { return b.name == key; }) != 0;
        },
        "name"_a.none(), nb::sig("def remove_book(self, name: str) -> bool"), "Removes every book named `name`.");
    cls.def(
        "counterparties",
        [](const PyPortfolio& s) {
            std::vector<const Book*> books;
            for (const Book& b : s.portfolio.books) books.push_back(&b);
            return counterparties_of(books);
        },
        nb::sig("def counterparties(self) -> list[str]"), "Counterparty acronyms over every book, first appearance.");
    cls.def(
        "npv",
        [](const PyPortfolio& self, nb::handle ctx) {
            Reading reading(self.reads);
            return released_valuation(ctx, [&](const market::MarketContext& c) -> std::expected<double, PositionError> {
                auto value = self.portfolio.npv(c);
                if (!value) return std::unexpected(std::move(value.error()));
                return value->value();
            });
        },
        "ctx"_a.none(), nb::sig("def npv(self, ctx: MarketContext) -> float"),
        "The sum of the books' NPVs, which must share a reporting currency; releases the interpreter lock. A sum "
        "that leaves the doubles is refused naming the book whose total does, else the portfolio's books.");
    bind_entry_points<PyPortfolio, Portfolio>(cls, &PyPortfolio::portfolio, &PyPortfolio::reads, "portfolio");
    bind_gamma_and_explain(cls);
    bind_summary(cls, [](const PyPortfolio& p) -> const analytics::Portfolio& { return p.portfolio; });
    finish_public_class(cls);
}

void bind_ValuationResult(nb::module_& m) {
    nb::class_<PyValuationResult> cls(
        m, "ValuationResult",
        "One recorded valuation of a trade, book or portfolio: the NPV in the reporting currency, the rows per "
        "trade and the risk to every market input read. `pandas.DataFrame(result.by_trade_columns())`.");
    refuse_construction(cls, "ValuationResult", "Book.value, Portfolio.value and Trade.value return one");
    cls.def_prop_ro("npv", [](const PyValuationResult& s) { return s.result.npv; }, "The NPV in the reporting currency.");
    cls.def_prop_ro(
        "by_trade", [](const PyValuationResult& s) { return by_trade_rows(s.result); },
        nb::sig("def by_trade(self) -> list[tuple[str, str, float, float]]"), "(trade_id, ccy, npv_local, npv_base) per trade.");
    cls.def(
        "by_trade_columns",
        [](const PyValuationResult& s) {
            const auto& rows = s.result.by_trade;
            CurrencyTexts texts;
            const nb::list ids = list_of(rows.size(), [&](std::size_t i) {
                return nb::str(rows[i].trade_id.data(), rows[i].trade_id.size());
            });
            const nb::list ccys = list_of(rows.size(), [&](std::size_t i) { return nb::borrow(texts.of(rows[i].ccy)); });
            const nb::list local = list_of(rows.size(), [&](std::size_t i) { return nb::float_(rows[i].npv_local.value()); });
            const nb::list base = list_of(rows.size(), [&](std::size_t i) { return nb::float_(rows[i].npv_base.value()); });
            return column_dict({{"trade_id", ids}, {"ccy", ccys}, {"npv_local", local}, {"npv_base", base}});
        },
        nb::sig("def by_trade_columns(self) -> _TradeColumns"),
        "The rows as columns: `pandas.DataFrame(result.by_trade_columns())`.");
    cls.def(
        "risk",
        [](const PyValuationResult& s) {
            nb::list out;
            for (const auto& row : s.result.risk) out.append(nb::make_tuple(nb::cast(PyMarketInputId{row.id, std::nullopt}), row.value));
            return out;
        },
        nb::sig("def risk(self) -> list[tuple[MarketInputId, float]]"), "(input, sensitivity) per risk row.");
    cls.def(
        "risk_frame", [](const PyValuationResult& s) { return PyRiskFrame{s.result.risk_frame()}; },
        nb::sig("def risk_frame(self) -> RiskFrame"), "The risk rows as a RiskFrame.");
    cls.def(
        "measures",
        [](const PyValuationResult& s, nb::handle measures, nb::handle jacobian, nb::handle theta, nb::handle covariance,
           nb::handle components) {
            analytics::MeasureInputs inputs;
            auto list = measures_arg(measures, "measures");
            inputs.jacobian = optional_jacobian_arg(jacobian, "jacobian");
            if (!theta.is_none()) inputs.theta = float_arg(theta, "theta");
            inputs.covariance = optional_matrix_arg(covariance, "covariance");
            inputs.loadings = optional_matrix_arg(components, "components");
            return report_to_py(unwrap(s.result.measures(list, inputs)));
        },
        "measures"_a.none(), "jacobian"_a.none() = nb::none(), "theta"_a.none() = nb::none(),
        "covariance"_a.none() = nb::none(), "components"_a.none() = nb::none(),
        nb::sig("def measures(self, measures: Sequence[Measure], jacobian: CalibrationJacobian | None = None, theta: float "
                "| None = None, covariance: _Matrix | None = None, components: "
                "_Matrix | None = None) -> _MeasureReport"),
        "A report keyed by measure name; THETA is the `theta` given. With `jacobian`, the par measures flip through "
        "it alone (as `RiskFrame.par_rate_sensitivities` does) and are None where a pillar has no row in it.");
    cls.def(
        "theta",
        [](const PyValuationResult& s, nb::handle ctx, nb::handle days, nb::handle curve_mode) {
            if (!PyLong_Check(days.ptr())) raise_not_convertible(days, "days", "int");
            int overflow = 0;
            const std::int64_t count = PyLong_AsLongLongAndOverflow(days.ptr(), &overflow);
            if (overflow != 0) throw std::overflow_error("argument 'days': integer out of the 64-bit range");
            const market::RollMode mode = parse_roll_mode(extract_str(curve_mode, "curve_mode"));
            return released_valuation(ctx, [&](const market::MarketContext& c) { return s.result.theta(c, count, mode); });
        },
        "ctx"_a.none(), "days"_a.none() = 1, "curve_mode"_a.none() = nb::str("implied"),
        nb::sig("def theta(self, ctx: MarketContext, days: int = 1, curve_mode: str = 'implied') -> float"),
        "(value rolled `days` weekdays on - npv) / days; releases the interpreter lock. `curve_mode` \"rigid\" "
        "holds forwards by date (the carry roll), \"implied\" holds the curves' shape in tenor space (the "
        "roll-down). The roll stores each print a valued trade reads that `ctx` does not hold but values, at the "
        "value `ctx` gives it for that trade, never over a stored print: today's and the window's prints (on a "
        "single-curve context off the trade's own discount curve), its FX resets under its collateral, a bond "
        "total-return swap's reset prices and, with projected past resets allowed, the past prints `ctx` "
        "projects. Trades that would store different values for one print are valued on rolls of their own, so "
        "a book's or portfolio's theta is the sum of its trades'. Market data no valued trade reads that cannot "
        "roll (an FX vol surface, a survival curve, an index's window of prints) is left out of the roll rather "
        "than refusing the theta.");
    bind_summary(cls, [](const PyValuationResult& r) -> const analytics::ValuationResult& { return r.result; });
    finish_public_class(cls);
}

}  // namespace zadezozad::py
