#include "statics/calendars/lookup.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/debug_quote.hpp"
#include "core/panic.hpp"
#include "core/utf8.hpp"
#include "core/refusal_hint.hpp"
#include "statics/calendars/joint_calendar.hpp"
#include "statics/calendars/jurisdictions.hpp"
#include "statics/time/ascii_case.hpp"

namespace zadezozad::calendars {

namespace lookup {
namespace {
std::string center_hint(std::string_view text);
}  // namespace
}  // namespace lookup

std::string CalendarParseError::display() const {
    switch (kind) {
        case Kind::Malformed: return fmt::format("malformed calendar lookup: {}", text);
        case Kind::UnknownCenter: return fmt::format("unknown business center: {}", text) + lookup::center_hint(text);
        case Kind::TooManyMembers:
            return fmt::format("a joint calendar takes at most {} members; got {}", lookup::kMaxListElements, text);
    }
    return text;
}

namespace lookup {
namespace {

using core::utf8::trim_white_space;

struct Alias {
    std::string_view key;
    std::string_view code;
};

// Business-centre keys first, then market keys; every canonical code is a key
// of its own. Keys are matched whole after ASCII upper-casing: FRA is
// Frankfurt, FR is Paris.
constexpr Alias kAliases[] = {
    {"EUTA", "EUTA"}, {"EU", "EUTA"}, {"TGT", "EUTA"}, {"EUTG", "EUTA"}, {"TARGET", "EUTA"},
    {"GBLO", "GBLO"}, {"UK", "GBLO"}, {"GB", "GBLO"}, {"LDN", "GBLO"}, {"LON", "GBLO"},
    {"USNY", "USNY"}, {"US", "USNY"}, {"NYC", "USNY"}, {"US-SETTLEMENT", "USNY"},
    {"DEFR", "DEFR"}, {"DE", "DEFR"}, {"FRA", "DEFR"}, {"GER", "DEFR"},
    {"JPTO", "JPTO"}, {"JP", "JPTO"}, {"TOK", "JPTO"}, {"JPN", "JPTO"}, {"TOKYO", "JPTO"},
    {"CHZU", "CHZU"}, {"CH", "CHZU"}, {"ZUR", "CHZU"}, {"SWI", "CHZU"}, {"ZURICH", "CHZU"},
    {"AUSY", "AUSY"}, {"AU", "AUSY"}, {"SYD", "AUSY"}, {"AUS", "AUSY"},
    {"CATO", "CATO"}, {"CA", "CATO"}, {"TOR", "CATO"}, {"CAN", "CATO"},
    {"FRPA", "FRPA"}, {"FR", "FRPA"}, {"PAR", "FRPA"}, {"PARIS", "FRPA"},
    {"SGSI", "SGSI"}, {"SG", "SGSI"}, {"SGP", "SGSI"}, {"SING", "SGSI"},
    {"HKHK", "HKHK"}, {"HK", "HKHK"}, {"HKG", "HKHK"},
    {"KRSE", "KRSE"}, {"KR", "KRSE"}, {"SEL", "KRSE"}, {"SEOUL", "KRSE"},
    {"BRBD", "BRBD"}, {"BR", "BRBD"}, {"BRA", "BRBD"},
    {"BRSP", "BRSP"}, {"B3", "BRSP"}, {"SAO", "BRSP"}, {"BOVESPA", "BRSP"},
    {"CNSH", "CNSH"}, {"CN", "CNSH"}, {"SSE", "CNSH"}, {"SHANGHAI", "CNSH"},
    {"MXMC", "MXMC"}, {"MX", "MXMC"}, {"MEX", "MXMC"},
    {"INMU", "INMU"}, {"IN", "INMU"}, {"BOM", "INMU"}, {"IND", "INMU"}, {"MUMBAI", "INMU"},
    {"NZAU", "NZAU"}, {"NZ", "NZAU"}, {"AKL", "NZAU"}, {"NZL", "NZAU"}, {"WLG", "NZAU"},
    {"ZAJO", "ZAJO"}, {"ZA", "ZAJO"}, {"JNB", "ZAJO"}, {"JHB", "ZAJO"}, {"ZAF", "ZAJO"},
    {"SEST", "SEST"}, {"SE", "SEST"}, {"STO", "SEST"}, {"SWE", "SEST"}, {"STOCKHOLM", "SEST"},
    {"NOOS", "NOOS"}, {"NO", "NOOS"}, {"OSL", "NOOS"}, {"NOR", "NOOS"}, {"OSLO", "NOOS"},
    {"DKCO", "DKCO"}, {"DK", "DKCO"}, {"CPH", "DKCO"}, {"DEN", "DKCO"}, {"COPENHAGEN", "DKCO"},
    {"CZPR", "CZPR"}, {"CZ", "CZPR"}, {"PRG", "CZPR"}, {"PRAGUE", "CZPR"},
    {"HUBU", "HUBU"}, {"HU", "HUBU"}, {"BUD", "HUBU"}, {"BUDAPEST", "HUBU"},
    {"PLWA", "PLWA"}, {"PL", "PLWA"}, {"WAW", "PLWA"}, {"WARSAW", "PLWA"},
    {"THBA", "THBA"}, {"TH", "THBA"}, {"BKK", "THBA"}, {"BANGKOK", "THBA"},
    {"ARBA", "ARBA"}, {"BA", "ARBA"}, {"AR", "ARBA"}, {"BUE", "ARBA"},
    {"ATVI", "ATVI"}, {"AT", "ATVI"}, {"VIE", "ATVI"}, {"VIENNA", "ATVI"},
    {"BWGA", "BWGA"}, {"BW", "BWGA"}, {"GABORONE", "BWGA"},
    {"CLSA", "CLSA"}, {"CL", "CLSA"}, {"SCL", "CLSA"}, {"SANTIAGO", "CLSA"},
    {"FIHE", "FIHE"}, {"FI", "FIHE"}, {"HEL", "FIHE"}, {"HELSINKI", "FIHE"},
    {"ISRE", "ISRE"}, {"IS", "ISRE"}, {"REK", "ISRE"}, {"REYKJAVIK", "ISRE"},
    {"IDJA", "IDJA"}, {"ID", "IDJA"}, {"JKT", "IDJA"}, {"JAKARTA", "IDJA"},
    {"ILTA", "ILTA"}, {"IL", "ILTA"}, {"TLV", "ILTA"}, {"TELAVIV", "ILTA"},
    {"ITMI", "ITMI"}, {"IT", "ITMI"}, {"MIL", "ITMI"}, {"MILAN", "ITMI"},
    {"ROBU", "ROBU"}, {"RO", "ROBU"}, {"BUH", "ROBU"}, {"BUCHAREST", "ROBU"},
    {"SARI", "SARI"}, {"SA", "SARI"}, {"RUH", "SARI"}, {"RIYADH", "SARI"},
    {"SKBR", "SKBR"}, {"SK", "SKBR"}, {"BTS", "SKBR"}, {"BRATISLAVA", "SKBR"},
    {"TWTA", "TWTA"}, {"TW", "TWTA"}, {"TPE", "TWTA"}, {"TAIPEI", "TWTA"},
    {"TRIS", "TRIS"}, {"TR", "TRIS"}, {"IST", "TRIS"}, {"ISTANBUL", "TRIS"},
    {"UAKI", "UAKI"}, {"UA", "UAKI"}, {"IEV", "UAKI"}, {"KIEV", "UAKI"}, {"KYIV", "UAKI"},
    {"USNY.NYSE", "USNY.NYSE"}, {"XNYS", "USNY.NYSE"}, {"NYSE", "USNY.NYSE"},
    {"USNY.SOFR", "USNY.SOFR"}, {"SOFR", "USNY.SOFR"},
    {"USNY.FED", "USNY.FED"}, {"FED", "USNY.FED"}, {"FRB", "USNY.FED"},
    {"USNY.GOVBOND", "USNY.GOVBOND"}, {"USGOV", "USNY.GOVBOND"}, {"GOVBOND", "USNY.GOVBOND"},
    {"USNY.NERC", "USNY.NERC"}, {"NERC", "USNY.NERC"},
    {"USNY.LIBOR", "USNY.LIBOR"}, {"LIBOR", "USNY.LIBOR"}, {"LIBOR-IMPACT", "USNY.LIBOR"},
    {"GBLO.LME", "GBLO.LME"}, {"LME", "GBLO.LME"}, {"METALS", "GBLO.LME"},
    {"DEFR.XETRA", "DEFR.XETRA"}, {"XETRA", "DEFR.XETRA"},
    {"DEFR.EUREX", "DEFR.EUREX"}, {"EUREX", "DEFR.EUREX"},
    {"CATO.TSX", "CATO.TSX"}, {"TSX", "CATO.TSX"},
    {"KRSE.KRX", "KRSE.KRX"}, {"KRX", "KRSE.KRX"},
    {"PLWA.WSE", "PLWA.WSE"}, {"WSE", "PLWA.WSE"},
    {"CNSH.IB", "CNSH.IB"}, {"IB", "CNSH.IB"},
};

constexpr std::size_t kLongestKey = 13;  // US-SETTLEMENT

// "; did you mean 'X'?" with the nearest key, or nothing.
std::string center_hint(std::string_view text) {
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> out;
        for (const Alias& a : kAliases) out.push_back(a.key);
        return out;
    }();
    const std::string hint = core::vocabulary::refusal_hint(trim_white_space(text), keys);
    return hint.empty() ? hint : "; " + hint;
}

const std::unordered_map<std::string_view, CalendarHandle>& alias_map() {
    static const auto map = [] {
        std::unordered_map<std::string_view, CalendarHandle> m;
        m.reserve(std::size(kAliases));
        for (const Alias& a : kAliases) m.emplace(a.key, jurisdictions::calendar_for(a.code));
        return m;
    }();
    return map;
}

std::expected<CalendarHandle, CalendarParseError> resolve(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    auto unknown = [&] { return std::unexpected(CalendarParseError{CalendarParseError::Kind::UnknownCenter, std::string(text)}); };
    if (trimmed.empty() || trimmed.size() > kLongestKey) return unknown();
    std::array<char, kLongestKey> upper{};
    for (std::size_t i = 0; i < trimmed.size(); ++i) upper[i] = time::detail::ascii_upper_char(trimmed[i]);
    const auto& map = alias_map();
    const auto it = map.find(std::string_view(upper.data(), trimmed.size()));
    if (it == map.end()) return unknown();
    return it->second;
}

std::unexpected<CalendarParseError> malformed(std::string_view text) {
    return std::unexpected(CalendarParseError{CalendarParseError::Kind::Malformed, std::string(text)});
}

// The elements of a comma list resolved in order; an empty element makes the
// whole list Malformed, an unknown one fails with its own text.
std::expected<std::vector<CalendarHandle>, CalendarParseError> resolve_list(std::string_view text) {
    if (const std::size_t elements = static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
        elements > kMaxListElements) {
        return std::unexpected(CalendarParseError{CalendarParseError::Kind::TooManyMembers, std::to_string(elements)});
    }
    std::vector<CalendarHandle> out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        const std::string_view piece =
            trim_white_space(text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
        if (piece.empty()) return malformed(text);
        auto r = resolve(piece);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return out;
}

// One element is that calendar itself; several make a new joint calendar. A
// joint calendar that cannot be built (its members' weekends close every
// day) leaves the list malformed.
std::expected<CalendarHandle, CalendarParseError> build_list(std::vector<CalendarHandle> list, std::string_view text) {
    if (list.size() == 1) return std::move(list.front());
    auto joint = JointCalendar::create(std::move(list));
    if (!joint) return malformed(text);
    return std::make_shared<const JointCalendar>(std::move(*joint));
}

// Looked up by the caller's string_view without copying it into a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct CompositeCache {
    std::shared_mutex mutex;
    std::unordered_map<std::string, CalendarHandle, TextHash, std::equal_to<>> map;
};

// A linked code: the business list before the bar and the settlement list
// after it, each joined on its own; the first error wins. Both lists are
// resolved before either joint grid is built, so a bad settlement code costs
// no grid.
std::expected<CalendarHandle, CalendarParseError> build_linked(std::string_view code, std::size_t bar) {
    if (code.find('|', bar + 1) != std::string_view::npos) return malformed(code);
    const std::string_view business_text = code.substr(0, bar);
    const std::string_view settlement_text = code.substr(bar + 1);
    if (trim_white_space(business_text).empty() || trim_white_space(settlement_text).empty()) return malformed(code);
    auto business_list = resolve_list(business_text);
    if (!business_list) return std::unexpected(std::move(business_list.error()));
    auto settlement_list = resolve_list(settlement_text);
    if (!settlement_list) return std::unexpected(std::move(settlement_list.error()));
    auto business = build_list(std::move(*business_list), business_text);
    if (!business) return business;
    auto settlement = build_list(std::move(*settlement_list), settlement_text);
    if (!settlement) return settlement;
    auto linked = LinkedCalendar::create(std::move(*business), std::move(*settlement));
    if (!linked) return malformed(code);
    return std::make_shared<const LinkedCalendar>(std::move(*linked));
}

CompositeCache& composite_cache() {
    static CompositeCache cache;
    return cache;
}

// The elements' own codes joined in the order written, e.g. "GBLO,EUTA".
std::optional<std::string> canonical_list(std::string_view text) {
    auto list = resolve_list(text);
    if (!list) return std::nullopt;
    std::string out;
    for (const CalendarHandle& member : *list) {
        if (!out.empty()) out.push_back(',');
        out.append(member->name());
    }
    return out;
}

// The spelling every way of writing one composite shares ("gblo, euta" and
// "LDN,TARGET" both give "GBLO,EUTA"); none when the code does not parse, in
// which case building it reports the error.
std::optional<std::string> canonical_composite(std::string_view code, std::size_t bar) {
    if (bar == std::string_view::npos) return canonical_list(code);
    if (code.find('|', bar + 1) != std::string_view::npos) return std::nullopt;
    auto business = canonical_list(code.substr(0, bar));
    auto settlement = business ? canonical_list(code.substr(bar + 1)) : std::nullopt;
    if (!settlement) return std::nullopt;
    return *business + "|" + *settlement;
}

}  // namespace

std::expected<CalendarHandle, CalendarParseError> resolve_one(std::string_view text) {
    return resolve(text);
}

std::expected<CalendarHandle, CalendarParseError> join(std::string_view text) {
    auto list = resolve_list(text);
    if (!list) return std::unexpected(std::move(list.error()));
    return build_list(std::move(*list), text);
}

std::expected<CalendarHandle, CalendarParseError> lookup(std::string_view code) {
    const std::size_t bar = code.find('|');
    if (bar == std::string_view::npos && code.find(',') == std::string_view::npos) {
        const std::string_view trimmed = trim_white_space(code);
        if (trimmed.empty()) return malformed(code);
        return resolve(trimmed);
    }

    // The same text seen before costs one hash of it under the read lock.
    CompositeCache& cache = composite_cache();
    {
        std::shared_lock read(cache.mutex);
        if (auto it = cache.map.find(code); it != cache.map.end()) return it->second;
    }

    // Every spelling of one composite shares one calendar: the cache also
    // holds it under the canonical spelling, and a new spelling of a known
    // composite is entered pointing at the same calendar.
    const std::optional<std::string> canonical = canonical_composite(code, bar);
    std::optional<CalendarHandle> known;
    if (canonical) {
        std::shared_lock read(cache.mutex);
        if (auto it = cache.map.find(*canonical); it != cache.map.end()) known = it->second;
    }
    std::expected<CalendarHandle, CalendarParseError> built =
        known ? std::expected<CalendarHandle, CalendarParseError>(*known)
              : (bar == std::string_view::npos ? join(code) : build_linked(code, bar));
    if (!built) return built;

    // Built outside the lock: two threads may build the same composite, and
    // the first to enter it wins for both. The cache is bounded; past the
    // bound composites are built and not kept.
    std::unique_lock write(cache.mutex);
    if (canonical) {
        if (auto it = cache.map.find(*canonical); it != cache.map.end()) {
            built = it->second;
        } else if (cache.map.size() < kMaxCachedComposites) {
            cache.map.emplace(*canonical, *built);
        }
    }
    if (auto it = cache.map.find(code); it != cache.map.end()) return it->second;
    if (cache.map.size() < kMaxCachedComposites) cache.map.emplace(std::string(code), *built);
    return built;
}

CalendarHandle center(std::string_view code) {
    auto c = lookup(code);
    if (!c) panic(fmt::format("unknown calendar center {}: {}", core::debug_quote(code), c.error().display()));
    return *c;
}

std::size_t cached_composites() {
    CompositeCache& cache = composite_cache();
    std::shared_lock read(cache.mutex);
    return cache.map.size();
}

}  // namespace lookup
}  // namespace zadezozad::calendars
