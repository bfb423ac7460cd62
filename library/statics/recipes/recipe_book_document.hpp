#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/doc_reader.hpp"
#include "core/doc_value.hpp"
#include "core/doc_writer.hpp"
#include "statics/recipes/curve_recipe.hpp"
#include "statics/recipes/curve_recipes.hpp"

// The recipe-book document: a hand-editable file of collateral keys and the
// recipes that build their curves. The reader is strict (unknown keys,
// repeated keys and unordered sets are refused) because a silently dropped
// line of a hand-written book would change which curves get built.
namespace zadezozad::recipes::book {

using core::DocError;
using core::DocValue;
using core::doc::Source;

struct DiscountPillarDto {
    std::string kind;
    std::string curve_id;
    std::string locator;
    bool whole_strip = false;
    std::optional<std::string> window_end;
};

struct ProjPillarDto {
    std::string kind;
    std::string curve_id;
    std::string locator;
};

// A keyword ("discount") or an own forward curve's pillars.
struct ProjSourceDto {
    std::optional<std::string> keyword;
    std::vector<ProjPillarDto> pillars;
};

struct RecipeDto {
    std::string currency;
    std::vector<DiscountPillarDto> discount;
    std::map<std::string, ProjSourceDto, std::less<>> projection;  // bytewise by index
    std::optional<std::string> triangulated;
};

// An own key ("EUR") or a cross key (cashflow, collateral).
struct KeyDto {
    std::string cashflow;
    std::optional<std::string> collateral;
};

struct EntryDto {
    KeyDto key;
    RecipeDto recipe;
};

struct BookDto {
    std::vector<EntryDto> recipes;
    bool auto_triangulate = false;
};

// A refusal of the conversion from document records to a book.
struct RecipeBookError {
    std::string text;
    std::string display() const { return text; }
};

// Writing: keys in declared order; optional keys only when set. A cross key
// is a two-element list (a tuple in the Python encoding).
void write_recipe(const RecipeDto& dto, core::DocWriter& writer);
void write_book(const BookDto& dto, core::DocWriter& writer);

// Reading from a JSON tree or Python values, with the structure texts users
// see from every document reader.
std::expected<BookDto, DocError> read_book(const DocValue& v, Source source);

RecipeDto recipe_to_dto(const CurveRecipe& recipe);
// Every effective key with its resolved recipe, keys sorted.
BookDto book_to_dto(const CurveRecipes& book);
// A new book over the built-in recipes: plain entries first, then the
// triangulated ones, each in document order, so a triangle finds its sources
// wherever the document lists them. The first refusal ends the import.
std::expected<CurveRecipes, RecipeBookError> book_from_dto(const BookDto& dto);

}  // namespace zadezozad::recipes::book
