#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "statics/bonds/counterparty_static.hpp"

namespace zadezozad::bonds {

// The counterparty master: records by acronym (byte-exact keys chosen by the
// caller, independent of the record's own acronym). Insert replaces; resolve
// returns a copy. A new master is empty.
//
// Every insert stamps the master with a number no other insert, in any
// master, is given; a copied master keeps its stamp. Two masters with one
// stamp hold the same records, so what was built from one is current in the
// other; an empty master's stamp is 0.
class Counterparties {
public:
    using Map = std::unordered_map<std::string, CounterpartyStatic>;

    void insert(std::string_view acronym, CounterpartyStatic record) {
        records_.insert_or_assign(std::string(acronym), std::move(record));
        restamp();
    }
    std::optional<CounterpartyStatic> resolve(std::string_view acronym) const {
        const CounterpartyStatic* record = find(acronym);
        if (record == nullptr) return std::nullopt;
        return *record;
    }
    // The record under `acronym`, read in place; none when there is none.
    const CounterpartyStatic* find(std::string_view acronym) const {
        const auto it = records_.find(std::string(acronym));
        return it == records_.end() ? nullptr : &it->second;
    }
    std::uint64_t stamp() const { return stamp_; }
    const Map& records() const { return records_; }

    // `Counterparties { acronyms: ["BANK1"] }`
    std::string debug() const;

private:
    void restamp();

    Map records_;
    std::uint64_t stamp_ = 0;
};

}  // namespace zadezozad::bonds
