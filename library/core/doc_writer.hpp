#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/doc_value.hpp"

namespace zadezozad::core {

// Receives a document in writing order, so that each encoding (JSON text,
// Python values, a tree) is emitted directly from the records, without an
// intermediate copy. Keys come before their values; containers nest.
class DocWriter {
public:
    virtual ~DocWriter() = default;
    virtual void begin_object() = 0;
    virtual void end_object() = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void key(std::string_view name) = 0;
    virtual void string(std::string_view text) = 0;
    virtual void number(double value) = 0;
    virtual void integer(std::int64_t value) = 0;
    virtual void boolean(bool value) = 0;
    virtual void null() = 0;

    // A member with a value, the common case.
    void field(std::string_view name, std::string_view text) {
        key(name);
        string(text);
    }
};

// Builds the document as a tree (tests and tools inspect it).
class TreeWriter final : public DocWriter {
public:
    void begin_object() override;
    void end_object() override;
    void begin_array() override;
    void end_array() override;
    void key(std::string_view name) override;
    void string(std::string_view text) override;
    void number(double value) override;
    void integer(std::int64_t value) override;
    void boolean(bool value) override;
    void null() override;

    DocValue take() { return std::move(root_); }

private:
    DocValue* place(DocValue v);

    DocValue root_;
    std::vector<DocValue*> open_;
    std::string pending_key_;
};

// A master document: {"<list_key>": [{"<key_name>": key, "<value_name>":
// record}, ...]}, the entries in the order given.
template <class Entries, class KeyOf, class WriteRecord>
void write_master_entries(DocWriter& w, std::string_view list_key, std::string_view key_name,
                          std::string_view value_name, const Entries& entries, KeyOf key_of, WriteRecord write_record) {
    w.begin_object();
    w.key(list_key);
    w.begin_array();
    for (const auto& entry : entries) {
        w.begin_object();
        w.field(key_name, key_of(entry));
        w.key(value_name);
        write_record(entry);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

// Replays a tree into a writer.
void write_tree(const DocValue& value, DocWriter& writer);

// The tree of whatever `write(writer)` emits.
template <class F>
DocValue to_tree(F&& write) {
    TreeWriter writer;
    write(writer);
    return writer.take();
}

}  // namespace zadezozad::core
