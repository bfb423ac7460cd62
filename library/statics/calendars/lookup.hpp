#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "statics/calendars/calendar.hpp"

namespace zadezozad::calendars {

// Why a calendar code could not be turned into a calendar.
struct CalendarParseError {
    enum class Kind : std::uint8_t {
        Malformed,      // the code, or the composite part, that is not well formed
        UnknownCenter,  // the element that matches no calendar, as passed to resolve_one
        TooManyMembers, // the number of elements of the list that is too long
    };
    Kind kind;
    std::string text;

    std::string display() const;
};

namespace lookup {

// The one way to turn a calendar code into a calendar: a business centre or
// market code or one of its aliases ("USNY", " nyc ", "SOFR"), codes joined by
// commas (a joint calendar, "GBLO,EUTA"), or two comma lists around one bar,
// business calendar before it and settlement calendar after it
// ("GBLO,EUTA|USNY"). Codes are trimmed of white space and matched without
// regard to ASCII case.
//
// Composite calendars are cached for the process under the code text exactly
// as written, so a repeated code costs one hash under a read lock; another
// spelling of the same list ("gblo, euta") is an entry of its own that shares
// the calendar built for the first, so one composite builds one joint grid.
// Errors are never cached. The cache holds at most kMaxCachedComposites
// entries, as user text could otherwise grow it without end; past the limit
// new composites are built for the caller and not kept.
std::expected<CalendarHandle, CalendarParseError> lookup(std::string_view code);

// A comma-separated list of plain codes: one element gives that calendar
// itself, several a new joint calendar of them in order (not cached).
std::expected<CalendarHandle, CalendarParseError> join(std::string_view text);

// One plain code through the alias tables.
std::expected<CalendarHandle, CalendarParseError> resolve_one(std::string_view text);

// `lookup` for codes written into the library's own tables; a failure there is
// a programming error.
CalendarHandle center(std::string_view code);

inline constexpr std::size_t kMaxCachedComposites = 1024;
// Elements of one comma list; a longer list is refused with its count.
inline constexpr std::size_t kMaxListElements = 64;

// The number of composite calendars held by the cache (for tests).
std::size_t cached_composites();

}  // namespace lookup
}  // namespace zadezozad::calendars
