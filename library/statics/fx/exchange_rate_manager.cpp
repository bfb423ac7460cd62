#include "statics/fx/exchange_rate_manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/copy_on_write.hpp"
#include "core/debug_quote.hpp"
#include "core/debug_format.hpp"

namespace zadezozad::fx {

namespace fx_rates {

void link(Adjacency& adjacency, std::string_view a, std::string_view b) {
    auto it = adjacency.find(a);
    if (it == adjacency.end()) it = adjacency.emplace(std::string(a), std::vector<std::string>{}).first;
    std::vector<std::string>& list = it->second;
    const auto at = std::lower_bound(list.begin(), list.end(), b);
    if (at == list.end() || *at != b) list.emplace(at, b);
}

}  // namespace fx_rates

namespace {

FxError no_path(const time::Currency& from, const time::Currency& to) {
    return FxError{FxError::Kind::NoPath, from.to_string(), to.to_string()};
}

}  // namespace

ExchangeRateManager::ExchangeRateManager()
    : rates_(std::make_shared<fx::fx_rates::RateMap>()), adjacency_(std::make_shared<fx::fx_rates::Adjacency>()) {}

fx::fx_rates::RateMap& ExchangeRateManager::own_rates() { return core::owned(rates_); }
fx::fx_rates::Adjacency& ExchangeRateManager::own_adjacency() { return core::owned(adjacency_); }

void ExchangeRateManager::add(const ExchangeRate& rate) {
    fx::fx_rates::RateMap& rates = own_rates();
    fx::fx_rates::Adjacency& adjacency = own_adjacency();
    const std::string_view source = rate.source.code();
    const std::string_view target = rate.target.code();
    auto by_source = rates.find(source);
    if (by_source == rates.end()) by_source = rates.emplace(std::string(source), fx::fx_rates::ByCode<ActiveReal>{}).first;
    by_source->second.insert_or_assign(std::string(target), rate.rate);
    fx::fx_rates::link(adjacency, source, target);
    fx::fx_rates::link(adjacency, target, source);
}

std::optional<ActiveReal> ExchangeRateManager::direct_or_inverse(std::string_view from, std::string_view to) const {
    const fx::fx_rates::RateMap& rates = *rates_;
    if (rates.empty()) return std::nullopt;
    if (const auto by_from = rates.find(from); by_from != rates.end()) {
        if (const auto r = by_from->second.find(to); r != by_from->second.end()) return r->second;
    }
    if (const auto by_to = rates.find(to); by_to != rates.end()) {
        if (const auto r = by_to->second.find(from); r != by_to->second.end()) {
            const double inverse = 1.0 / r->second.value();
            return ActiveReal::unary(r->second, inverse, -inverse * inverse);
        }
    }
    return std::nullopt;
}

namespace {

// The first intermediate, in code order, through which both legs resolve.
template <class Close>
auto through_one_pivot(const fx::fx_rates::Adjacency& adjacency, const ExchangeRateManager& book,
                       std::string_view from, std::string_view to, Close close)
    -> std::optional<decltype(close(ActiveReal(), ActiveReal()))> {
    const auto neighbours = adjacency.find(from);
    if (neighbours == adjacency.end()) return std::nullopt;
    for (const std::string& via : neighbours->second) {
        if (via == from || via == to) continue;
        const auto a = book.direct_or_inverse(from, via);
        if (!a) continue;
        const auto b = book.direct_or_inverse(via, to);
        if (!b) continue;
        return close(*a, *b);
    }
    return std::nullopt;
}

}  // namespace

std::expected<ActiveReal, FxError> ExchangeRateManager::spot(const time::Currency& from,
                                                              const time::Currency& to) const {
    if (from == to) return ActiveReal(1.0);
    std::optional<ActiveReal> rate;
    if (const auto r = direct_or_inverse(from.code(), to.code())) {
        rate = ActiveReal::unary(*r, r->value(), 1.0);
    } else {
        // The first leg is copied to its own entry, so the product's statement
        // reads a slot of this spot.
        const auto close = [](const ActiveReal& a, const ActiveReal& b) {
            return ActiveReal::unary(a, a.value(), 1.0) * b;
        };
        rate = through_one_pivot(*adjacency_, *this, from.code(), to.code(), close);
    }
    if (!rate) return std::unexpected(no_path(from, to));
    // Legs are finite and non-zero; their product or reciprocal may still
    // leave the range of a double.
    if (!std::isfinite(rate->value()) || rate->value() == 0.0) {
        return std::unexpected(FxError{FxError::Kind::InvalidRate, from.to_string(), to.to_string(), rate->value()});
    }
    return *rate;
}

std::expected<ActiveReal, FxError> ExchangeRateManager::convert(double amount, const time::Currency& from,
                                                                 const time::Currency& to) const {
    return convert(ActiveReal(amount), from, to);
}

std::expected<ActiveReal, FxError> ExchangeRateManager::convert(const ActiveReal& amount, const time::Currency& from,
                                                                 const time::Currency& to) const {
    const auto invalid = [&] {
        return std::unexpected(FxError{FxError::Kind::InvalidAmount, from.to_string(), to.to_string(), amount.value()});
    };
    if (!std::isfinite(amount.value())) return invalid();
    if (from == to) return amount;
    std::optional<ActiveReal> result;
    if (const auto r = direct_or_inverse(from.code(), to.code())) {
        result = amount * *r;
    } else {
        result = through_one_pivot(*adjacency_, *this, from.code(), to.code(),
                                   [&](const ActiveReal& a, const ActiveReal& b) { return (amount * a) * b; });
    }
    if (!result) return std::unexpected(no_path(from, to));
    if (!std::isfinite(result->value())) return invalid();
    return *result;
}

void ExchangeRateManager::register_rates_as_inputs() {
    std::vector<ExchangeRate> sorted = stored_rates();
    Tape& tape = active_tape();
    fx::fx_rates::RateMap& rates = own_rates();
    for (const ExchangeRate& rate : sorted) {
        rates.find(rate.source.code())->second.find(rate.target.code())->second =
            ActiveReal::on_slot(rate.rate.value(), tape.register_input());
    }
}

bool ExchangeRateManager::same_rates(const ExchangeRateManager& other) const {
    if (rates_ == other.rates_) return true;
    if (rates_->size() != other.rates_->size()) return false;
    for (const auto& [source, targets] : *rates_) {
        const auto theirs = other.rates_->find(source);
        if (theirs == other.rates_->end() || theirs->second.size() != targets.size()) return false;
        for (const auto& [target, rate] : targets) {
            const auto their = theirs->second.find(target);
            if (their == theirs->second.end() || rate.has_slot() || their->second.has_slot() ||
                rate.value() != their->second.value()) {
                return false;
            }
        }
    }
    return true;
}

std::vector<ExchangeRate> ExchangeRateManager::stored_rates() const {
    std::vector<ExchangeRate> out;
    for (const auto& [source, targets] : *rates_) {
        for (const auto& [target, rate] : targets) {
            // Keys are written from currencies only, so they parse.
            out.push_back({*time::Currency::from_str(source), *time::Currency::from_str(target), rate});
        }
    }
    std::sort(out.begin(), out.end(), [](const ExchangeRate& a, const ExchangeRate& b) {
        return std::pair(a.source.code(), a.target.code()) < std::pair(b.source.code(), b.target.code());
    });
    return out;
}

std::string ExchangeRateManager::debug() const {
    std::string rates = "{";
    std::string current;
    for (const ExchangeRate& rate : stored_rates()) {
        const std::string source = rate.source.to_string();
        if (rates.size() == 1) {
            rates += fmt::format("{}: {{", core::debug_quote(source));
        } else if (source != current) {
            rates += fmt::format("}}, {}: {{", core::debug_quote(source));
        } else {
            rates += ", ";
        }
        current = source;
        rates += fmt::format("{}: {}", core::debug_quote(rate.target.code()), core::debug_active(rate.rate));
    }
    rates += rates.size() == 1 ? "}" : "}}";

    std::vector<const std::string*> codes;
    for (const auto& entry : *adjacency_) codes.push_back(&entry.first);
    std::sort(codes.begin(), codes.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::string adjacency = "{";
    for (const std::string* code : codes) {
        if (adjacency.size() > 1) adjacency += ", ";
        adjacency += fmt::format("{}: {}", core::debug_quote(*code),
                                 core::debug_list(adjacency_->find(*code)->second,
                                                    [](const std::string& c) { return core::debug_quote(c); }));
    }
    adjacency += "}";
    return fmt::format("ExchangeRateManager {{ rates: {}, adjacency: {} }}", rates, adjacency);
}

}  // namespace zadezozad::fx
