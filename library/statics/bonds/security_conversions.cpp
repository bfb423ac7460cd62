#include "statics/bonds/security_conversions.hpp"

#include "statics/bonds/static_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "core/debug_quote.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/refusal_hint.hpp"
#include "statics/bonds/security_document.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/indices/index_code_hint.hpp"

namespace zadezozad::bonds::securities {
namespace {

using core::debug_quote;

StaticError quoted(std::string_view format_head, std::string_view text, std::string_view tail = "") {
    return StaticError{fmt::format("{}{}{}", format_head, debug_quote(text), tail)};
}

// A code its vocabulary does not hold: the designed text, then the hint that
// every vocabulary parser gives (the nearest code, or the few there are).
template <class Set>
StaticError unknown_code(std::string_view format_head, std::string_view text) {
    return StaticError{core::vocabulary::with_refusal_hint(quoted(format_head, text).text, text, Set::kCodes)};
}

template <class T>
std::expected<T, StaticError> fail(StaticError e) {
    return std::unexpected(std::move(e));
}

ExDivDto ex_div_to_dto(const ExDivRule& rule) { return ExDivDto{rule.days, std::string(rule.day_type.code())}; }

std::expected<ExDivRule, StaticError> ex_div_from_dto(const ExDivDto& dto) {
    auto type = ex_div_day_type_from_str(dto.day_type);
    if (!type) return fail<ExDivRule>(type.error());
    return ExDivRule{dto.days, *type};
}

std::string frequency_code(const time::Frequency& f) { return f.code(); }

}  // namespace

std::string date_to_iso(Date date) { return date.to_string(); }

std::expected<Date, StaticError> date_from_iso(std::string_view text) {
    auto d = Date::parse(text);
    if (!d) return fail<Date>(quoted("unparseable date ", text, " (expected YYYY-MM-DD)"));
    return *d;
}

std::expected<time::DayCountFraction, StaticError> day_count_from_str(std::string_view text) {
    auto dc = time::DayCountFraction::from_str(text);
    if (!dc) return fail<time::DayCountFraction>(unknown_code<time::DayCountFractionTraits>("unknown day count ", text));
    return *dc;
}

std::expected<time::Frequency, StaticError> frequency_from_str(std::string_view text) {
    auto f = time::Frequency::from_str(text);
    if (!f) return fail<time::Frequency>(quoted("unknown payment frequency ", text));
    return *f;
}

std::expected<Seniority, StaticError> seniority_from_str(std::string_view text) {
    auto s = Seniority::from_str(text);
    if (!s) return fail<Seniority>(unknown_code<Seniority>("unknown seniority ", text));
    return *s;
}

std::expected<ExDivDayType, StaticError> ex_div_day_type_from_str(std::string_view text) {
    auto t = ExDivDayType::from_str(text);
    if (!t) return fail<ExDivDayType>(unknown_code<ExDivDayType>("unknown ex-div day type ", text));
    return *t;
}

std::expected<indices::IborIndex, StaticError> index_from_code(std::string_view code) {
    auto index = indices::registry::lookup(code);
    if (!index) return fail<indices::IborIndex>(quoted("unknown index code ", code, indices::registry::unknown_code_hint(code)));
    auto* ibor = std::get_if<indices::IborIndex>(&*index);
    if (!ibor) return fail<indices::IborIndex>(quoted("index ", code, " is not a term (IBOR) index"));
    return std::move(*ibor);
}

std::expected<void, StaticError> check_coupon_step_days(std::optional<std::uint16_t> days) {
    if (days && *days == 0) {
        return std::unexpected(StaticError{"coupon_step_days must be positive, got 0 (a chain that never advances)"});
    }
    return {};
}

std::expected<Callability, StaticError> callability_from_dto(const CallabilityDto& dto) {
    Callability c;
    if (dto.kind == "Call") c.kind = CallabilityType::Call;
    else if (dto.kind == "Put") c.kind = CallabilityType::Put;
    else return fail<Callability>(quoted("unknown callability kind ", dto.kind));
    auto date = date_from_iso(dto.date);
    if (!date) return fail<Callability>(date.error());
    c.date = *date;
    if (const auto* clean = std::get_if<CleanPriceDto>(&dto.price)) c.price = CleanPrice{clean->price};
    else if (const auto* dirty = std::get_if<DirtyPriceDto>(&dto.price)) c.price = DirtyPrice{dirty->price};
    else {
        const auto& mw = std::get<MakeWholeDto>(dto.price);
        c.price = MakeWhole{mw.benchmark, mw.spread_bp};
    }
    return c;
}

std::expected<BondCalcMode, StaticError> calc_mode_from_dto(const CalcModeDto& dto) {
    const auto err = [](const CalcModeError& e) { return StaticError{e.text}; };
    if (const auto* name = std::get_if<std::string>(&dto)) {
        auto mode = BondCalcMode::from_code(*name);
        if (!mode) return fail<BondCalcMode>(err(mode.error()));
        return *mode;
    }
    const auto& axes = std::get<CalcModeAxesDto>(dto);
    BondCalcMode mode;
    if (axes.accrual) {
        auto a = parse_accrual(*axes.accrual);
        if (!a) return fail<BondCalcMode>(err(a.error()));
        mode.accrual = *a;
    }
    const auto exponent = [&](const ExponentDto& e) -> std::expected<PeriodExponent, CalcModeError> {
        if (const auto* basis = std::get_if<double>(&e)) return exponent_from_basis(*basis);
        if (const auto* word = std::get_if<std::string>(&e)) return parse_exponent_word(*word);
        return RegularFraction{};
    };
    auto first = exponent(axes.first_exponent);
    if (!first) return fail<BondCalcMode>(err(first.error()));
    auto final_ = exponent(axes.final_exponent);
    if (!final_) return fail<BondCalcMode>(err(final_.error()));
    mode.first_exponent = *first;
    mode.final_exponent = *final_;
    if (axes.first_cashflow) {
        auto s = parse_cashflow_shape(*axes.first_cashflow, "first");
        if (!s) return fail<BondCalcMode>(err(s.error()));
        mode.first_cashflow = *s;
    }
    if (axes.mid_cashflow) {
        auto s = parse_cashflow_shape(*axes.mid_cashflow, "mid");
        if (!s) return fail<BondCalcMode>(err(s.error()));
        mode.mid_cashflow = *s;
    }
    return mode;
}

CalcModeDto calc_mode_to_dto(const BondCalcMode& mode) {
    if (const auto name = mode.registry_name()) return std::string(*name);
    const auto exponent = [](const PeriodExponent& e) -> ExponentDto {
        if (const auto word = exponent_word(e)) return std::string(*word);
        return std::get<DayCountPerYear>(e).basis;
    };
    return CalcModeAxesDto{std::string(accrual_word(mode.accrual)), exponent(mode.first_exponent),
                           exponent(mode.final_exponent), std::string(cashflow_word(mode.first_cashflow)),
                           std::string(cashflow_word(mode.mid_cashflow))};
}

BondStaticDto bond_to_dto(const BondStatic& b) {
    BondStaticDto dto;
    dto.instrument_id = b.instrument_id;
    dto.currency = b.currency;
    dto.coupon_rate = b.coupon_rate;
    dto.coupon_type = std::string(b.coupon_type.code());
    dto.day_count = std::string(b.day_count.code());
    dto.payment_frequency = frequency_code(b.payment_frequency);
    dto.face_amount = b.face_amount;
    dto.issue = date_to_iso(b.issue);
    dto.maturity = date_to_iso(b.maturity);
    if (b.seniority) dto.seniority = std::string(b.seniority->code());
    dto.call_put_schedule.reserve(b.call_put_schedule.size());
    for (const auto& c : b.call_put_schedule) {
        CallabilityDto entry;
        entry.kind = c.kind == CallabilityType::Call ? "Call" : "Put";
        entry.date = date_to_iso(c.date);
        if (const auto* clean = std::get_if<CleanPrice>(&c.price)) entry.price = CleanPriceDto{clean->price};
        else if (const auto* dirty = std::get_if<DirtyPrice>(&c.price)) entry.price = DirtyPriceDto{dirty->price};
        else {
            const auto& mw = std::get<MakeWhole>(c.price);
            entry.price = MakeWholeDto{mw.benchmark, mw.spread_bp};
        }
        dto.call_put_schedule.push_back(std::move(entry));
    }
    dto.credit_entity = b.credit_entity;
    if (b.yield_convention != YieldConvention::Default) dto.yield_convention = std::string(b.yield_convention.code());
    if (b.ex_div) dto.ex_div = ex_div_to_dto(*b.ex_div);
    dto.calc_type = b.calc_type;
    dto.coupon_step_days = b.coupon_step_days;
    dto.repo_group = b.repo_group;
    if (b.ex_div_dates) {
        std::vector<ExDivDateDto> pairs;
        pairs.reserve(b.ex_div_dates->size());
        for (const auto& [coupon, ex_date] : *b.ex_div_dates) {
            pairs.push_back(ExDivDateDto{date_to_iso(coupon), date_to_iso(ex_date)});
        }
        dto.ex_div_dates = std::move(pairs);
    }
    dto.settlement_days = b.settlement_days;
    dto.pays_in_kind = b.pays_in_kind;
    if (b.calc_mode) dto.calc_mode = calc_mode_to_dto(*b.calc_mode);
    dto.end_of_month = b.end_of_month;
    if (b.schedule_override) {
        std::vector<std::string> dates;
        dates.reserve(b.schedule_override->size());
        for (const Date d : *b.schedule_override) dates.push_back(date_to_iso(d));
        dto.schedule_override = std::move(dates);
    }
    return dto;
}

std::expected<FloatingBondStaticDto, StaticError> floating_to_dto(const FloatingBondStatic& b) {
    std::optional<std::string> code;
    for (const auto& row : indices::registry::codes()) {
        if (row.kind != "Ibor") continue;
        const auto index = indices::registry::lookup(row.code);
        if (!index) continue;
        const auto* ibor = std::get_if<indices::IborIndex>(&*index);
        if (ibor && same_definition(*ibor, b.index)) {
            code = std::string(row.code);
            break;
        }
    }
    if (!code) {
        return fail<FloatingBondStaticDto>(StaticError{fmt::format(
            "floating bond {} carries an off-registry index {} that cannot be serialized (no registry code)",
            debug_quote(b.instrument_id), debug_quote(b.index.name))});
    }
    FloatingBondStaticDto dto;
    dto.instrument_id = b.instrument_id;
    dto.index = std::move(*code);
    dto.quoted_margin = b.quoted_margin;
    dto.gearing = b.gearing;
    dto.fixing_lag = b.fixing_lag;
    dto.face_amount = b.face_amount;
    dto.issue = date_to_iso(b.issue);
    dto.maturity = date_to_iso(b.maturity);
    if (b.seniority) dto.seniority = std::string(b.seniority->code());
    dto.credit_entity = b.credit_entity;
    dto.calc_type = b.calc_type;
    dto.coupon_step_days = b.coupon_step_days;
    dto.repo_group = b.repo_group;
    return dto;
}

InflationBondStaticDto inflation_to_dto(const InflationBondStatic& b) {
    InflationBondStaticDto dto;
    dto.instrument_id = b.instrument_id;
    dto.currency = b.currency;
    dto.index = b.index;
    dto.base_index = b.base_index;
    dto.real_coupon = b.real_coupon;
    dto.indexation_lag_months = b.indexation_lag_months;
    dto.day_count = std::string(b.day_count.code());
    dto.payment_frequency = frequency_code(b.payment_frequency);
    dto.face_amount = b.face_amount;
    dto.issue = date_to_iso(b.issue);
    dto.maturity = date_to_iso(b.maturity);
    if (b.seniority) dto.seniority = std::string(b.seniority->code());
    dto.credit_entity = b.credit_entity;
    dto.calc_type = b.calc_type;
    if (b.ex_div) dto.ex_div = ex_div_to_dto(*b.ex_div);
    if (b.indexation_style == IndexationStyle::InterestIndexed) dto.indexation_style = "InterestIndexed";
    dto.redemption_floor = b.redemption_floor;
    dto.repo_group = b.repo_group;
    return dto;
}

#define ZZ_TRY(var, expr)                                              \
    auto var = (expr);                                                 \
    if (!var) return std::unexpected(std::move(var).error())

namespace {

// The coupon terms the fixed and inflation records share, checked in the
// documents' order: day count, frequency, issue, maturity.
struct CouponTerms {
    time::DayCountFraction day_count;
    time::Frequency frequency;
    Date issue;
    Date maturity;
};

std::expected<CouponTerms, StaticError> coupon_terms(std::string_view day_count, std::string_view frequency,
                                                     std::string_view issue, std::string_view maturity) {
    ZZ_TRY(dc, day_count_from_str(day_count));
    ZZ_TRY(freq, frequency_from_str(frequency));
    ZZ_TRY(first, date_from_iso(issue));
    ZZ_TRY(last, date_from_iso(maturity));
    return CouponTerms{*dc, *freq, *first, *last};
}

std::expected<std::optional<Seniority>, StaticError> optional_seniority(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    ZZ_TRY(s, seniority_from_str(*text));
    return *s;
}

}  // namespace

std::expected<BondStatic, StaticError> bond_from_dto(const BondStaticDto& dto) {
    auto coupon_type = CouponType::from_str(dto.coupon_type);
    if (!coupon_type) return fail<BondStatic>(unknown_code<CouponType>("unknown coupon type ", dto.coupon_type));
    ZZ_TRY(terms, coupon_terms(dto.day_count, dto.payment_frequency, dto.issue, dto.maturity));
    BondStatic b;
    b.instrument_id = dto.instrument_id;
    b.currency = dto.currency;
    b.coupon_rate = dto.coupon_rate;
    b.coupon_type = *coupon_type;
    b.day_count = terms->day_count;
    b.payment_frequency = terms->frequency;
    b.face_amount = dto.face_amount;
    b.issue = terms->issue;
    b.maturity = terms->maturity;
    ZZ_TRY(seniority, optional_seniority(dto.seniority));
    b.seniority = *seniority;
    b.call_put_schedule.reserve(dto.call_put_schedule.size());
    for (const auto& entry : dto.call_put_schedule) {
        ZZ_TRY(c, callability_from_dto(entry));
        b.call_put_schedule.push_back(std::move(*c));
    }
    b.credit_entity = dto.credit_entity;
    if (dto.yield_convention) {
        auto y = YieldConvention::from_str(*dto.yield_convention);
        if (!y) return fail<BondStatic>(
                unknown_code<YieldConvention>("unknown yield convention ", *dto.yield_convention));
        b.yield_convention = *y;
    }
    if (dto.ex_div) {
        ZZ_TRY(rule, ex_div_from_dto(*dto.ex_div));
        b.ex_div = *rule;
    }
    b.calc_type = dto.calc_type;
    ZZ_TRY(step_ok, check_coupon_step_days(dto.coupon_step_days));
    b.coupon_step_days = dto.coupon_step_days;
    b.repo_group = dto.repo_group;
    if (dto.ex_div_dates) {
        std::vector<std::pair<Date, Date>> pairs;
        pairs.reserve(dto.ex_div_dates->size());
        for (const auto& p : *dto.ex_div_dates) {
            ZZ_TRY(coupon, date_from_iso(p.coupon));
            ZZ_TRY(ex_date, date_from_iso(p.ex_date));
            pairs.emplace_back(*coupon, *ex_date);
        }
        b.ex_div_dates = std::move(pairs);
    }
    b.settlement_days = dto.settlement_days;
    b.pays_in_kind = dto.pays_in_kind;
    if (dto.calc_mode) {
        ZZ_TRY(mode, calc_mode_from_dto(*dto.calc_mode));
        b.calc_mode = *mode;
    }
    b.end_of_month = dto.end_of_month;
    if (dto.schedule_override) {
        std::vector<Date> dates;
        dates.reserve(dto.schedule_override->size());
        for (const auto& text : *dto.schedule_override) {
            ZZ_TRY(d, date_from_iso(text));
            dates.push_back(*d);
        }
        b.schedule_override = std::move(dates);
    }
    ZZ_TRY(checked, check_static(b));
    return b;
}

std::expected<FloatingBondStatic, StaticError> floating_from_dto(const FloatingBondStaticDto& dto) {
    ZZ_TRY(index, index_from_code(dto.index));
    ZZ_TRY(issue, date_from_iso(dto.issue));
    ZZ_TRY(maturity, date_from_iso(dto.maturity));
    FloatingBondStatic b;
    b.instrument_id = dto.instrument_id;
    b.index = std::move(*index);
    b.quoted_margin = dto.quoted_margin;
    b.gearing = dto.gearing;
    b.fixing_lag = dto.fixing_lag;
    b.face_amount = dto.face_amount;
    b.issue = *issue;
    b.maturity = *maturity;
    ZZ_TRY(seniority, optional_seniority(dto.seniority));
    b.seniority = *seniority;
    b.credit_entity = dto.credit_entity;
    b.calc_type = dto.calc_type;
    ZZ_TRY(step_ok, check_coupon_step_days(dto.coupon_step_days));
    b.coupon_step_days = dto.coupon_step_days;
    b.repo_group = dto.repo_group;
    ZZ_TRY(checked, check_static(b));
    return b;
}

std::expected<InflationBondStatic, StaticError> inflation_from_dto(const InflationBondStaticDto& dto) {
    ZZ_TRY(terms, coupon_terms(dto.day_count, dto.payment_frequency, dto.issue, dto.maturity));
    InflationBondStatic b;
    b.instrument_id = dto.instrument_id;
    b.currency = dto.currency;
    b.index = dto.index;
    b.base_index = dto.base_index;
    b.real_coupon = dto.real_coupon;
    b.indexation_lag_months = dto.indexation_lag_months;
    b.day_count = terms->day_count;
    b.payment_frequency = terms->frequency;
    b.face_amount = dto.face_amount;
    b.issue = terms->issue;
    b.maturity = terms->maturity;
    ZZ_TRY(seniority, optional_seniority(dto.seniority));
    b.seniority = *seniority;
    b.credit_entity = dto.credit_entity;
    b.calc_type = dto.calc_type;
    if (dto.ex_div) {
        ZZ_TRY(rule, ex_div_from_dto(*dto.ex_div));
        b.ex_div = *rule;
    }
    if (dto.indexation_style) {
        auto style = IndexationStyle::from_str(*dto.indexation_style);
        if (!style) return fail<InflationBondStatic>(
                unknown_code<IndexationStyle>("unknown indexation style ", *dto.indexation_style));
        b.indexation_style = *style;
    }
    b.redemption_floor = dto.redemption_floor;
    b.repo_group = dto.repo_group;
    ZZ_TRY(checked, check_static(b));
    return b;
}

std::expected<MasterDto, StaticError> master_to_dto(const Securities& master) {
    // Sorted by key bytes, then map (fixed, floating, inflation): the same
    // order, and so the same first failure, on every run.
    struct Row {
        std::string_view key;
        int rank;
        const void* record;
        bool operator<(const Row& other) const { return std::tie(key, rank) < std::tie(other.key, other.rank); }
    };
    std::vector<Row> rows;
    rows.reserve(master.fixed().size() + master.floating().size() + master.inflation().size());
    for (const auto& [key, value] : master.fixed()) rows.push_back(Row{key, 0, &value});
    for (const auto& [key, value] : master.floating()) rows.push_back(Row{key, 1, &value});
    for (const auto& [key, value] : master.inflation()) rows.push_back(Row{key, 2, &value});
    std::sort(rows.begin(), rows.end());
    MasterDto dto;
    dto.securities.reserve(rows.size());
    for (const Row& row : rows) {
        SecEntryDto entry;
        entry.isin = std::string(row.key);
        if (row.rank == 0) entry.security = bond_to_dto(*static_cast<const BondStatic*>(row.record));
        else if (row.rank == 2) entry.security = inflation_to_dto(*static_cast<const InflationBondStatic*>(row.record));
        else {
            ZZ_TRY(floating, floating_to_dto(*static_cast<const FloatingBondStatic*>(row.record)));
            entry.security = std::move(*floating);
        }
        dto.securities.push_back(std::move(entry));
    }
    return dto;
}

std::expected<Securities, StaticError> master_from_dto(const MasterDto& dto) {
    Securities master;
    for (std::size_t i = 0; i < dto.securities.size(); ++i) {
        const auto& entry = dto.securities[i];
        const auto tag = [&](StaticError e) {
            e.text += core::doc::entry_suffix(i, &entry.isin);
            return std::unexpected(std::move(e));
        };
        if (const auto* fixed = std::get_if<BondStaticDto>(&entry.security)) {
            auto b = bond_from_dto(*fixed);
            if (!b) return tag(b.error());
            master.insert(entry.isin, std::move(*b));
        } else if (const auto* floating = std::get_if<FloatingBondStaticDto>(&entry.security)) {
            auto b = floating_from_dto(*floating);
            if (!b) return tag(b.error());
            master.insert_floating(entry.isin, std::move(*b));
        } else {
            auto b = inflation_from_dto(std::get<InflationBondStaticDto>(entry.security));
            if (!b) return tag(b.error());
            master.insert_inflation(entry.isin, std::move(*b));
        }
    }
    return master;
}

std::expected<SecurityDto, StaticError> single_dto(const Securities& master, std::string_view id) {
    const std::string key(id);
    if (const auto it = master.fixed().find(key); it != master.fixed().end()) return bond_to_dto(it->second);
    if (const auto it = master.floating().find(key); it != master.floating().end()) {
        ZZ_TRY(dto, floating_to_dto(it->second));
        return std::move(*dto);
    }
    if (const auto it = master.inflation().find(key); it != master.inflation().end()) {
        return inflation_to_dto(it->second);
    }
    return fail<SecurityDto>(quoted("no security registered for ", id));
}

std::expected<std::string, StaticError> master_to_json(const Securities& master) {
    ZZ_TRY(dto, master_to_dto(master));
    return core::to_json([&](core::DocWriter& w) { write_master(*dto, w); });
}

std::expected<Securities, StaticError> master_from_json(std::string_view text) {
    auto dto =
        core::read_json_document(text, [](const core::DocValue& tree) { return read_master(tree, core::doc::Source::Json); });
    if (!dto) return fail<Securities>(StaticError{std::move(dto.error())});
    return master_from_dto(*dto);
}

#undef ZZ_TRY

}  // namespace zadezozad::bonds::securities
