#include "core/doc_writer.hpp"

#include <string>

namespace zadezozad::core {

DocValue* TreeWriter::place(DocValue v) {
    if (open_.empty()) {
        root_ = std::move(v);
        return &root_;
    }
    DocValue& parent = *open_.back();
    if (parent.kind == DocValue::Kind::Object) return &parent.add(std::move(pending_key_), std::move(v));
    parent.items.push_back(std::move(v));
    return &parent.items.back();
}

void TreeWriter::begin_object() { open_.push_back(place(DocValue::object())); }
void TreeWriter::end_object() { open_.pop_back(); }
void TreeWriter::begin_array() { open_.push_back(place(DocValue::array())); }
void TreeWriter::end_array() { open_.pop_back(); }
void TreeWriter::key(std::string_view name) { pending_key_ = std::string(name); }
void TreeWriter::string(std::string_view text) { place(DocValue::string(std::string(text))); }
void TreeWriter::number(double value) { place(DocValue::real(value)); }
void TreeWriter::integer(std::int64_t value) { place(DocValue::whole(value)); }
void TreeWriter::boolean(bool value) { place(DocValue::flag(value)); }
void TreeWriter::null() { place(DocValue{}); }

void write_tree(const DocValue& v, DocWriter& w) {
    using Kind = DocValue::Kind;
    switch (v.kind) {
        case Kind::Bool: w.boolean(v.boolean); return;
        case Kind::Int: w.integer(v.integer); return;
        case Kind::UInt: w.number(static_cast<double>(v.uinteger)); return;
        case Kind::Double: w.number(v.number); return;
        case Kind::String: w.string(v.text); return;
        case Kind::Array:
        case Kind::Set:
            w.begin_array();
            for (const auto& item : v.items) write_tree(item, w);
            w.end_array();
            return;
        case Kind::Object:
            w.begin_object();
            for (const auto& [key, value] : v.members) {
                w.key(key);
                write_tree(value, w);
            }
            w.end_object();
            return;
        default: w.null(); return;
    }
}

}  // namespace zadezozad::core
