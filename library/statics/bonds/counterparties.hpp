#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "statics/bonds/counterparty_static.hpp"

namespace zadezozad::bonds {

// The counterparty master: records by acronym (byte-exact keys chosen by the
// caller, independent of the record's own acronym). Insert replaces; resolve
// returns a copy. A new master is empty.
class Counterparties {
public:
    using Map = std::unordered_map<std::string, CounterpartyStatic>;

    void insert(std::string_view acronym, CounterpartyStatic record) {
        records_.insert_or_assign(std::string(acronym), std::move(record));
    }
    std::optional<CounterpartyStatic> resolve(std::string_view acronym) const {
        const auto it = records_.find(std::string(acronym));
        if (it == records_.end()) return std::nullopt;
        return it->second;
    }
    const Map& records() const { return records_; }

    // `Counterparties { acronyms: ["BANK1"] }`
    std::string debug() const;

private:
    Map records_;
};

}  // namespace zadezozad::bonds
