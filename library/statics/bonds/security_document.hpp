#pragma once

#include <expected>

#include "core/doc_reader.hpp"
#include "core/doc_value.hpp"
#include "core/doc_writer.hpp"
#include "statics/bonds/security_records.hpp"

// The security-master document as a tree: writing records in their key order
// with the values a record does not hold left out, and reading them back
// with the document's structural rules (keys in any order, unknown keys
// skipped, the first missing key in writing order reported, the list forms).
namespace zadezozad::bonds::securities {

using core::DocError;
using core::DocValue;
using core::doc::Source;

void write_security(const SecurityDto& security, core::DocWriter& writer);
void write_master(const MasterDto& master, core::DocWriter& writer);
// The same as trees.
DocValue write_security(const SecurityDto& security);
DocValue write_master(const MasterDto& master);

// A record whose "kind" tag may stand anywhere among its keys.
std::expected<SecurityDto, DocError> read_security(const DocValue& v, Source source);
// The record's own keys without the tag (which is skipped like any unknown key).
std::expected<BondStaticDto, DocError> read_bare_fixed(const DocValue& v, Source source);
std::expected<FloatingBondStaticDto, DocError> read_bare_floating(const DocValue& v, Source source);
std::expected<InflationBondStaticDto, DocError> read_bare_inflation(const DocValue& v, Source source);
// {"securities": [{"isin": ..., "security": ...}, ...]}. From Python values an
// error inside an entry ends with " (entry {i}: {quoted isin})".
std::expected<MasterDto, DocError> read_master(const DocValue& v, Source source);

}  // namespace zadezozad::bonds::securities
