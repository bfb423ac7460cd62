#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "statics/time/date.hpp"

namespace zadezozad::time {

// The central bank whose meetings a meeting knot belongs to.
class CentralBank {
public:
    enum Tag : std::uint8_t { Fed, Ecb, Boe, Other };

    CentralBank(Tag tag) : tag_(tag) {}  // NOLINT: the three named banks convert implicitly
    static CentralBank other(std::string name) {
        CentralBank bank(Other);
        bank.name_ = std::move(name);
        return bank;
    }

    Tag tag() const { return tag_; }
    // The name of an Other bank; empty for the named ones.
    const std::string& name() const { return name_; }

    std::string to_string() const;  // "FED", "ECB", "BOE" or the name
    std::string debug() const;      // Fed, Ecb, Boe, Other("name")

    friend bool operator==(const CentralBank&, const CentralBank&) = default;

private:
    Tag tag_;
    std::string name_;
};

struct MeetingId {
    CentralBank bank;
    Date date;

    std::string debug() const;  // MeetingId { bank: Fed, date: 2026-01-28 }
    friend bool operator==(const MeetingId&, const MeetingId&) = default;
};

// What a curve knot stands for, so that risk on it can be reported as a
// meeting or a turn.
struct KnotKind {
    struct Turn {
        friend bool operator==(Turn, Turn) = default;
    };
    struct Anonymous {
        friend bool operator==(Anonymous, Anonymous) = default;
    };
    std::variant<MeetingId, Turn, Anonymous> value;

    bool is_meeting() const { return std::holds_alternative<MeetingId>(value); }
    bool is_turn() const { return std::holds_alternative<Turn>(value); }
    std::string debug() const;  // Meeting(MeetingId { .. }), Turn, Anonymous
    friend bool operator==(const KnotKind&, const KnotKind&) = default;
};

struct KnottedDate {
    KnotKind kind;
    Date date;
    friend bool operator==(const KnottedDate&, const KnottedDate&) = default;
};

namespace meetings {

// Stable sort by date, then only the first knot of each date is kept.
std::vector<KnottedDate> sort_dedup(std::vector<KnottedDate> knots);

}  // namespace meetings

}  // namespace zadezozad::time
