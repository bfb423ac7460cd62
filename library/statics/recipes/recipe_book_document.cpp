#include "statics/recipes/recipe_book_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "core/debug_quote.hpp"
#include "statics/recipes/pillar_quote.hpp"

namespace zadezozad::recipes::book {
namespace {

namespace doc = core::doc;
using Kind = DocValue::Kind;
using doc::Result;

constexpr std::string_view kBookFields[] = {"recipes", "auto_triangulate"};
constexpr std::string_view kEntryFields[] = {"key", "recipe"};
constexpr std::string_view kRecipeFields[] = {"currency", "discount", "projection", "triangulated"};
constexpr std::string_view kDiscountFields[] = {"kind", "curve_id", "locator", "whole_strip", "window_end"};
constexpr std::string_view kProjPillarFields[] = {"kind", "curve_id", "locator"};

struct Shape {
    std::string_view name;  // "BookDto"
    std::span<const std::string_view> fields;
    std::size_t required;
};

constexpr Shape kBook{"BookDto", kBookFields, 1};
constexpr Shape kEntry{"EntryDto", kEntryFields, 2};
constexpr Shape kRecipe{"RecipeDto", kRecipeFields, 3};
constexpr Shape kDiscountPillar{"DiscountPillarDto", kDiscountFields, 3};
constexpr Shape kProjPillar{"ProjPillarDto", kProjPillarFields, 3};

std::string expected_fields(std::span<const std::string_view> fields) {
    if (fields.size() == 2) return fmt::format("`{}` or `{}`", fields[0], fields[1]);
    std::string text = "one of ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += ", ";
        text += fmt::format("`{}`", fields[i]);
    }
    return text;
}

using OnField = std::function<Result(std::size_t, const DocValue&)>;

// A record as a mapping of its fields, or in JSON also as a list of its
// values in field order. Unlike the other documents, a key the record does not
// know is refused: a misspelt optional key would otherwise vanish unnoticed.
Result read_strict(const DocValue& v, Source source, const Shape& shape, const OnField& on_field) {
    if (v.kind == Kind::Array && source == Source::Json) {
        const std::size_t given = v.items.size();
        if (given > shape.fields.size()) {
            return std::unexpected(doc::error_at(v.items[shape.fields.size()], "trailing characters"));
        }
        for (std::size_t i = 0; i < given; ++i) {
            if (auto r = on_field(i, v.items[i]); !r) return r;
        }
        if (given < shape.required) {
            return std::unexpected(doc::error_at(v, fmt::format("invalid length {}, expected struct {} with {} elements",
                                                                given, shape.name, shape.fields.size())));
        }
        return {};
    }
    if (v.kind != Kind::Object) {
        if (source == Source::Python) return std::unexpected(doc::unexpected_python_type(v, "Mapping"));
        return std::unexpected(doc::invalid_type(v, source, fmt::format("struct {}", shape.name)));
    }
    std::vector<bool> seen(shape.fields.size(), false);
    for (const auto& [key, value] : v.members) {
        const auto it = std::find(shape.fields.begin(), shape.fields.end(), key);
        if (it == shape.fields.end()) {
            return std::unexpected(doc::error_at(
                value, fmt::format("unknown field `{}`, expected {}", key, expected_fields(shape.fields))));
        }
        const auto index = static_cast<std::size_t>(it - shape.fields.begin());
        if (seen[index]) return std::unexpected(doc::duplicate_field(value, key));
        seen[index] = true;
        if (auto r = on_field(index, value); !r) return r;
    }
    for (std::size_t i = 0; i < shape.required; ++i) {
        if (!seen[i]) return std::unexpected(doc::missing_field(v, shape.fields[i]));
    }
    return {};
}

using doc::read_text;

Result read_optional_text(const DocValue& v, Source source, std::optional<std::string>& out) {
    if (doc::is_null(v)) {
        out.reset();
        return {};
    }
    std::string text;
    if (auto r = read_text(v, source, text); !r) return r;
    out = std::move(text);
    return {};
}

// JSON takes only true and false. Python values count by their truth, except
// a text: "false" would read as true.
Result read_flag(const DocValue& v, Source source, bool& out) {
    if (source == Source::Json) {
        auto flag = doc::read_bool(v, source);
        if (!flag) return std::unexpected(flag.error());
        out = *flag;
        return {};
    }
    switch (v.kind) {
        case Kind::Bool: out = v.boolean; return {};
        case Kind::Null: out = false; return {};
        case Kind::Int: out = v.integer != 0; return {};
        case Kind::UInt:
        case Kind::BigInt: out = true; return {};
        case Kind::Double: out = v.number != 0.0; return {};
        case Kind::Array: out = !v.items.empty(); return {};
        case Kind::Object: out = !v.members.empty(); return {};
        default: return std::unexpected(doc::unexpected_python_type(v, "bool"));
    }
}

// A list; in Python values a list, tuple or other sequence, never a set,
// whose order is undefined.
std::expected<std::span<const DocValue>, DocError> read_items(const DocValue& v, Source source) {
    if (source == Source::Python && v.kind != Kind::Array) {
        return std::unexpected(doc::unexpected_python_type(v, "Sequence"));
    }
    return doc::read_list(v, source);
}

template <class T, class ReadOne>
Result read_sequence(const DocValue& v, Source source, std::vector<T>& out, ReadOne read_one) {
    auto items = read_items(v, source);
    if (!items) return std::unexpected(items.error());
    out.reserve(items->size());
    for (const DocValue& item : *items) {
        auto one = read_one(item);
        if (!one) return std::unexpected(one.error());
        out.push_back(std::move(*one));
    }
    return {};
}

std::expected<KeyDto, DocError> read_key(const DocValue& v) {
    if (v.kind == Kind::String) return KeyDto{v.text, std::nullopt};
    if (v.kind == Kind::Array && v.items.size() == 2 && v.items[0].kind == Kind::String &&
        v.items[1].kind == Kind::String) {
        if (v.items[0].text == v.items[1].text) return KeyDto{v.items[0].text, std::nullopt};
        return KeyDto{v.items[0].text, v.items[1].text};
    }
    return std::unexpected(doc::error_at(v, "data did not match any variant of untagged enum KeyDto"));
}

std::expected<DiscountPillarDto, DocError> read_discount_pillar(const DocValue& v, Source source) {
    DiscountPillarDto dto;
    auto r = read_strict(v, source, kDiscountPillar, [&](std::size_t i, const DocValue& f) -> Result {
        switch (i) {
            case 0: return read_text(f, source, dto.kind);
            case 1: return read_text(f, source, dto.curve_id);
            case 2: return read_text(f, source, dto.locator);
            case 3: return read_flag(f, source, dto.whole_strip);
            default: return read_optional_text(f, source, dto.window_end);
        }
    });
    if (!r) return std::unexpected(r.error());
    return dto;
}

// Untagged: the keyword, or {"pillars": [...]}; any fault inside gives one text.
std::expected<ProjSourceDto, DocError> read_projection_source(const DocValue& v, Source source) {
    const auto mismatch = [&] {
        return std::unexpected(doc::error_at(v, "data did not match any variant of untagged enum ProjSourceDto"));
    };
    if (v.kind == Kind::String) return ProjSourceDto{v.text, {}};
    if (v.kind != Kind::Object) return mismatch();
    const auto it = std::find_if(v.members.begin(), v.members.end(), [](const auto& m) { return m.first == "pillars"; });
    if (it == v.members.end()) return mismatch();
    ProjSourceDto dto;
    auto r = read_sequence(it->second, source, dto.pillars, [&](const DocValue& item) -> std::expected<ProjPillarDto, DocError> {
        ProjPillarDto pillar;
        auto rr = read_strict(item, source, kProjPillar, [&](std::size_t i, const DocValue& f) -> Result {
            return read_text(f, source, i == 0 ? pillar.kind : i == 1 ? pillar.curve_id : pillar.locator);
        });
        if (!rr) return std::unexpected(rr.error());
        return pillar;
    });
    if (!r) return mismatch();
    return dto;
}

Result read_projection(const DocValue& v, Source source, RecipeDto& dto) {
    if (v.kind != Kind::Object) {
        if (source == Source::Python) return std::unexpected(doc::unexpected_python_type(v, "Mapping"));
        return std::unexpected(doc::invalid_type(v, source, "a map"));
    }
    for (const auto& [index, value] : v.members) {
        auto projection = read_projection_source(value, source);
        if (!projection) return std::unexpected(projection.error());
        dto.projection.insert_or_assign(index, std::move(*projection));
    }
    return {};
}

std::expected<RecipeDto, DocError> read_recipe(const DocValue& v, Source source) {
    RecipeDto dto;
    auto r = read_strict(v, source, kRecipe, [&](std::size_t i, const DocValue& f) -> Result {
        switch (i) {
            case 0: return read_text(f, source, dto.currency);
            case 1:
                return read_sequence(f, source, dto.discount,
                                     [&](const DocValue& item) { return read_discount_pillar(item, source); });
            case 2: return read_projection(f, source, dto);
            default: return read_optional_text(f, source, dto.triangulated);
        }
    });
    if (!r) return std::unexpected(r.error());
    return dto;
}

std::expected<EntryDto, DocError> read_entry(const DocValue& v, Source source) {
    EntryDto dto;
    auto r = read_strict(v, source, kEntry, [&](std::size_t i, const DocValue& f) -> Result {
        if (i == 0) {
            auto key = read_key(f);
            if (!key) return std::unexpected(key.error());
            dto.key = std::move(*key);
            return {};
        }
        auto recipe = read_recipe(f, source);
        if (!recipe) return std::unexpected(recipe.error());
        dto.recipe = std::move(*recipe);
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return dto;
}

// ---- conversion ------------------------------------------------------------

std::string date_text(Date d) { return d.to_string(); }

RecipeBookError period_error(const time::PeriodParseError& e) { return RecipeBookError{e.display()}; }

std::expected<RecipePillar, RecipeBookError> discount_pillar_from_dto(const DiscountPillarDto& dto) {
    const auto start = Date::parse(dto.locator);
    if (!dto.window_end) {
        if (start) {
            if (dto.whole_strip) {
                return std::unexpected(RecipeBookError{fmt::format(
                    "whole-strip discount pillar must be tenor-located, got date locator {}",
                    core::debug_quote(dto.locator))});
            }
            return RecipePillar{dto.kind, dto.curve_id, PillarLocator{*start}, false, std::nullopt};
        }
        auto tenor = time::Period::from_str(dto.locator);
        if (!tenor) return std::unexpected(period_error(tenor.error()));
        return RecipePillar{dto.kind, dto.curve_id, PillarLocator{*tenor}, dto.whole_strip, std::nullopt};
    }
    if (!start) {
        if (time::Period::from_str(dto.locator)) {
            return std::unexpected(RecipeBookError{
                fmt::format("windowed pillar {} {} must have a date locator (its window start), got tenor {}", dto.kind,
                            dto.curve_id, core::debug_quote(dto.locator))});
        }
        return std::unexpected(period_error(time::Period::from_str(dto.locator).error()));
    }
    const auto end = Date::parse(*dto.window_end);
    if (!end) {
        return std::unexpected(RecipeBookError{fmt::format("windowed pillar {} {}: window_end {} is not an ISO date",
                                                           dto.kind, dto.curve_id,
                                                           core::debug_quote(*dto.window_end))});
    }
    return RecipePillar{dto.kind, dto.curve_id, PillarLocator{*start}, false, *end};
}

std::expected<CurveRecipe, RecipeBookError> recipe_from_dto(const RecipeDto& dto) {
    CurveRecipe recipe = CurveRecipe::for_currency(dto.currency);
    if (dto.triangulated) {
        if (!dto.discount.empty()) {
            return std::unexpected(RecipeBookError{
                fmt::format("recipe {}: `triangulated` is exclusive with discount pillars — a triangulated discount "
                            "is derived, not bootstrapped",
                            dto.currency)});
        }
        recipe.triangulated = *dto.triangulated;
    } else {
        recipe.discount.reserve(dto.discount.size());
        for (const DiscountPillarDto& pillar : dto.discount) {
            auto converted = discount_pillar_from_dto(pillar);
            if (!converted) return std::unexpected(converted.error());
            recipe.discount.push_back(std::move(*converted));
        }
    }
    for (const auto& [index, source] : dto.projection) {
        if (source.keyword) {
            if (*source.keyword != "discount") {
                return std::unexpected(RecipeBookError{
                    fmt::format("projection {}: unknown source keyword {} (expected \"discount\")", index,
                                core::debug_quote(*source.keyword))});
            }
            recipe.projection.insert_or_assign(index, ProjectionSource{TelescopingSource{}});
            continue;
        }
        if (source.pillars.empty()) continue;
        std::vector<RecipePillar> pillars;
        pillars.reserve(source.pillars.size());
        for (const ProjPillarDto& pillar : source.pillars) {
            auto locator = parse_quote_locator(pillar.locator);
            if (!locator) return std::unexpected(period_error(locator.error()));
            pillars.push_back(RecipePillar{pillar.kind, pillar.curve_id, *locator, false, std::nullopt});
        }
        recipe.projection.insert_or_assign(index, ProjectionSource{std::move(pillars)});
    }
    return recipe;
}

template <class Pillar>
void write_pillar_head(const Pillar& pillar, core::DocWriter& w) {
    w.field("kind", pillar.kind);
    w.field("curve_id", pillar.curve_id);
    w.field("locator", pillar.locator);
}

}  // namespace

void write_recipe(const RecipeDto& dto, core::DocWriter& w) {
    w.begin_object();
    w.field("currency", dto.currency);
    w.key("discount");
    w.begin_array();
    for (const DiscountPillarDto& pillar : dto.discount) {
        w.begin_object();
        write_pillar_head(pillar, w);
        w.key("whole_strip");
        w.boolean(pillar.whole_strip);
        if (pillar.window_end) w.field("window_end", *pillar.window_end);
        w.end_object();
    }
    w.end_array();
    w.key("projection");
    w.begin_object();
    for (const auto& [index, source] : dto.projection) {
        w.key(index);
        if (source.keyword) {
            w.string(*source.keyword);
            continue;
        }
        w.begin_object();
        w.key("pillars");
        w.begin_array();
        for (const ProjPillarDto& pillar : source.pillars) {
            w.begin_object();
            write_pillar_head(pillar, w);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_object();
    if (dto.triangulated) w.field("triangulated", *dto.triangulated);
    w.end_object();
}

void write_book(const BookDto& dto, core::DocWriter& w) {
    w.begin_object();
    w.key("recipes");
    w.begin_array();
    for (const EntryDto& entry : dto.recipes) {
        w.begin_object();
        w.key("key");
        if (entry.key.collateral) {
            w.begin_array();
            w.string(entry.key.cashflow);
            w.string(*entry.key.collateral);
            w.end_array();
        } else {
            w.string(entry.key.cashflow);
        }
        w.key("recipe");
        write_recipe(entry.recipe, w);
        w.end_object();
    }
    w.end_array();
    if (dto.auto_triangulate) {
        w.key("auto_triangulate");
        w.boolean(true);
    }
    w.end_object();
}

std::expected<BookDto, DocError> read_book(const DocValue& v, Source source) {
    BookDto dto;
    auto r = read_strict(v, source, kBook, [&](std::size_t i, const DocValue& f) -> Result {
        if (i == 1) return read_flag(f, source, dto.auto_triangulate);
        return read_sequence(f, source, dto.recipes, [&](const DocValue& item) { return read_entry(item, source); });
    });
    if (!r) return std::unexpected(r.error());
    return dto;
}

RecipeDto recipe_to_dto(const CurveRecipe& recipe) {
    RecipeDto dto;
    dto.currency = recipe.currency;
    dto.discount.reserve(recipe.discount.size());
    for (const RecipePillar& pillar : recipe.discount) {
        dto.discount.push_back(DiscountPillarDto{
            pillar.kind, pillar.curve_id, locator_str(pillar.locator), pillar.whole_strip,
            pillar.window_end ? std::optional<std::string>(date_text(*pillar.window_end)) : std::nullopt});
    }
    for (const auto& [index, source] : recipe.projection) {
        ProjSourceDto out;
        if (std::holds_alternative<TelescopingSource>(source)) {
            out.keyword = "discount";
        } else {
            for (const RecipePillar& pillar : std::get<std::vector<RecipePillar>>(source)) {
                out.pillars.push_back(ProjPillarDto{pillar.kind, pillar.curve_id, locator_str(pillar.locator)});
            }
        }
        dto.projection.emplace(index, std::move(out));
    }
    dto.triangulated = recipe.triangulated;
    return dto;
}

BookDto book_to_dto(const CurveRecipes& book) {
    BookDto dto;
    dto.auto_triangulate = book.auto_triangulate();
    for (const CollateralSpec& key : book.effective_keys()) {
        const auto recipe = book.resolve(key);
        if (!recipe) continue;
        KeyDto key_dto{std::string(key.cashflow_ccy.view()), std::nullopt};
        if (!key.is_cash()) key_dto.collateral = std::string(key.collateral_ccy.view());
        dto.recipes.push_back(EntryDto{std::move(key_dto), recipe_to_dto(*recipe)});
    }
    return dto;
}

std::expected<CurveRecipes, RecipeBookError> book_from_dto(const BookDto& dto) {
    CurveRecipes book(dto.auto_triangulate);
    std::vector<const EntryDto*> order;
    order.reserve(dto.recipes.size());
    for (const EntryDto& entry : dto.recipes) {
        if (!entry.recipe.triangulated) order.push_back(&entry);
    }
    for (const EntryDto& entry : dto.recipes) {
        if (entry.recipe.triangulated) order.push_back(&entry);
    }
    for (const EntryDto* entry : order) {
        auto recipe = recipe_from_dto(entry->recipe);
        if (!recipe) return std::unexpected(recipe.error());
        const CollateralSpec key = entry->key.collateral
                                       ? CollateralSpec::collateralized(entry->key.cashflow, *entry->key.collateral)
                                       : CollateralSpec::cash(entry->key.cashflow);
        if (auto inserted = book.insert(key, std::move(*recipe)); !inserted) {
            return std::unexpected(RecipeBookError{inserted.error().display()});
        }
    }
    return book;
}

}  // namespace zadezozad::recipes::book
