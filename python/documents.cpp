#include "documents.hpp"

#include <fmt/format.h>
#include <nanobind/stl/string.h>

#include <string>
#include <unordered_set>

#include "argument_converters.hpp"

namespace nb = nanobind;

namespace zadezozad::py {
namespace {

using core::DocValue;
using Kind = DocValue::Kind;

PyObject* abc_type(const char* name) {
    // Held for the life of the process: a static owner would release it after
    // the interpreter has gone.
    static PyObject* const abc = nb::module_::import_("collections.abc").release().ptr();
    static PyObject* const mapping = nb::getattr(abc, "Mapping").release().ptr();
    static PyObject* const sequence = nb::getattr(abc, "Sequence").release().ptr();
    return std::string_view(name) == "Mapping" ? mapping : sequence;
}

bool is_instance(nb::handle obj, PyObject* type) {
    const int r = PyObject_IsInstance(obj.ptr(), type);
    if (r < 0) throw nb::python_error();
    return r == 1;
}

std::string utf8(nb::handle str) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
    if (data == nullptr) throw nb::python_error();
    return {data, static_cast<std::size_t>(size)};
}

class Reader {
public:
    DocValue read(nb::handle obj) {
        PyObject* p = obj.ptr();
        if (p == Py_None) return DocValue{};
        if (PyBool_Check(p)) return DocValue::flag(p == Py_True);
        if (PyLong_Check(p)) return integer(obj);
        if (PyFloat_Check(p)) return DocValue::real(PyFloat_AsDouble(p));
        if (PyUnicode_Check(p)) return DocValue::string(utf8(obj));
        if (PyBytes_Check(p) || PyByteArray_Check(p) || PyMemoryView_Check(p)) return named(Kind::Bytes, obj);
        if (PyDict_Check(p)) return mapping(obj, true);
        if (PyList_Check(p) || PyTuple_Check(p)) return sequence(obj, Kind::Array);
        if (PyAnySet_Check(p)) return sequence(obj, Kind::Set);
        if (is_instance(obj, abc_type("Mapping"))) return mapping(obj, false);
        if (is_instance(obj, abc_type("Sequence"))) return sequence(obj, Kind::Array);
        return named(Kind::Foreign, obj);
    }

private:
    static DocValue named(Kind kind, nb::handle obj) {
        DocValue v;
        v.kind = kind;
        v.text = type_qualname(obj);
        return v;
    }

    static DocValue integer(nb::handle obj) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
        if (value == -1 && PyErr_Occurred()) throw nb::python_error();
        if (overflow == 0) return DocValue::whole(value);
        DocValue v;
        if (overflow > 0) {
            const unsigned long long u = PyLong_AsUnsignedLongLong(obj.ptr());
            if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
                v.kind = Kind::UInt;
                v.uinteger = u;
                return v;
            }
            PyErr_Clear();
        }
        v.kind = Kind::BigInt;
        v.text = utf8(nb::str(obj));
        return v;
    }

    void enter() {
        if (++depth_ > core::kDocumentDepthLimit) raise_korvane("recursion limit exceeded");
    }

    DocValue mapping(nb::handle obj, bool is_dict) {
        enter();
        DocValue out = DocValue::object();
        out.text = type_qualname(obj);
        const auto add = [&](nb::handle key, nb::handle value) {
            if (!PyUnicode_Check(key.ptr())) raise_korvane("dict keys must have type str");
            out.add(utf8(key), read(value));
        };
        if (is_dict) {
            // A snapshot of the items: reading a value may run Python code
            // (an ABC's instance check) that changes the dict.
            const nb::object items = nb::steal(PyDict_Items(obj.ptr()));
            if (!items.is_valid()) throw nb::python_error();
            const Py_ssize_t n = PyList_Size(items.ptr());
            for (Py_ssize_t i = 0; i < n; ++i) {
                PyObject* pair = PyList_GetItem(items.ptr(), i);
                add(nb::handle(PyTuple_GetItem(pair, 0)), nb::handle(PyTuple_GetItem(pair, 1)));
            }
        } else {
            std::unordered_set<std::string> seen;
            for (nb::handle key : nb::iter(obj)) {
                const nb::object k = nb::borrow(key);
                if (PyUnicode_Check(k.ptr()) && !seen.insert(utf8(k)).second) {
                    raise_korvane(fmt::format("duplicate field `{}`", utf8(k)));
                }
                const nb::object value = nb::steal(PyObject_GetItem(obj.ptr(), k.ptr()));
                if (!value.is_valid()) throw nb::python_error();
                add(k, value);
            }
        }
        --depth_;
        return out;
    }

    DocValue sequence(nb::handle obj, Kind kind) {
        enter();
        DocValue out;
        out.kind = kind;
        out.text = type_qualname(obj);
        for (nb::handle item : nb::iter(obj)) {
            const nb::object held = nb::borrow(item);
            out.items.push_back(read(held));
        }
        --depth_;
        return out;
    }

    int depth_ = 0;
};

}  // namespace

core::DocValue document_from_python(nb::handle obj) {
    try {
        return Reader{}.read(obj);
    } catch (nb::python_error& e) {
        // A document's own objects failed (a broken mapping, a str that is not
        // valid text): the input is bad, not the library.
        if (!e.matches(PyExc_Exception)) throw;
        const std::string type = nb::cast<std::string>(nb::getattr(e.type(), "__qualname__"));
        raise_korvane(fmt::format("{}: {}", type, nb::str(e.value()).c_str()));
    }
}

void PythonWriter::place(nb::object value, bool container) {
    if (open_.empty()) {
        root_ = value;
    } else if (PyDict_Check(open_.back().ptr())) {
        if (PyDict_SetItem(open_.back().ptr(), pending_key_.ptr(), value.ptr()) != 0) throw nb::python_error();
    } else if (PyList_Append(open_.back().ptr(), value.ptr()) != 0) {
        throw nb::python_error();
    }
    if (container) open_.push_back(std::move(value));
}

void PythonWriter::begin_object() { place(nb::dict(), true); }
void PythonWriter::begin_array() { place(nb::list(), true); }
void PythonWriter::key(std::string_view name) { pending_key_ = nb::str(name.data(), name.size()); }
void PythonWriter::string(std::string_view text) { place(nb::str(text.data(), text.size()), false); }
void PythonWriter::number(double value) { place(nb::float_(value), false); }
void PythonWriter::integer(std::int64_t value) { place(nb::int_(value), false); }
void PythonWriter::boolean(bool value) { place(nb::bool_(value), false); }
void PythonWriter::null() { place(nb::none(), false); }

nb::object document_to_python(const core::DocValue& v) {
    return python_document([&](core::DocWriter& w) { core::write_tree(v, w); });
}

}  // namespace zadezozad::py
