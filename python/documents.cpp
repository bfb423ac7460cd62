#include "documents.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_set>

#include "adapters.hpp"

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

nb::object document_to_python(const core::DocValue& v) {
    switch (v.kind) {
        case Kind::Null: return nb::none();
        case Kind::Bool: return nb::bool_(v.boolean);
        case Kind::Int: return nb::int_(v.integer);
        case Kind::UInt: return nb::steal(PyLong_FromUnsignedLongLong(v.uinteger));
        case Kind::Double: return nb::float_(v.number);
        case Kind::String: return nb::str(v.text.data(), v.text.size());
        case Kind::Object: {
            nb::dict d;
            for (const auto& [key, value] : v.members) d[nb::str(key.data(), key.size())] = document_to_python(value);
            return std::move(d);
        }
        case Kind::Array:
        case Kind::Set: {
            nb::list l;
            for (const auto& item : v.items) l.append(document_to_python(item));
            return std::move(l);
        }
        default: return nb::none();
    }
}

}  // namespace zadezozad::py
