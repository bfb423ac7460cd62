#pragma once

#include <nanobind/nanobind.h>

#include <concepts>
#include <exception>
#include <expected>
#include <string>
#include <utility>

namespace zadezozad::py {

// Carries a library error's display text to the binding boundary, where the
// registered translator raises it as KorvaneError.
class KorvaneException : public std::exception {
public:
    explicit KorvaneException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

template <class E>
concept DisplayError = requires(const E& e) {
    { e.display() } -> std::convertible_to<std::string>;
};

[[noreturn]] inline void raise_korvane(std::string message) { throw KorvaneException(std::move(message)); }

template <class T, DisplayError E>
T unwrap(std::expected<T, E>&& result) {
    if (!result) raise_korvane(result.error().display());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <class T, DisplayError E>
T unwrap(const std::expected<T, E>& result) {
    if (!result) raise_korvane(result.error().display());
    if constexpr (!std::is_void_v<T>) return *result;
}

// The exception classes of the module: KorvaneError (a ValueError reporting
// the module "zadezozad") and the panic exception for broken invariants.
PyObject* korvane_error_type();
PyObject* panic_exception_type();
void register_error_translator();

// Classes report the package, not the extension module, as their module.
void finish_public_class(nanobind::handle cls);

// A class Python code does not construct (factories, builders or other calls
// make it): `__init__` raises TypeError "No constructor defined for NAME"
// (followed by "; MAKERS" where `say_makers` asks), and the class docstring
// ends with MAKERS, a sentence naming the calls that make one. The stubs
// declare `__init__` with a positional parameter of type Never, so a type
// checker refuses `NAME(...)` with any arguments or none.
enum class ConstructorRefusal { Name, NameAndMakers };

void append_class_doc(nanobind::handle cls, const std::string& paragraph);

template <class Class>
void refuse_construction(Class& cls, const char* name, const char* makers,
                         ConstructorRefusal text = ConstructorRefusal::Name) {
    std::string message = std::string("No constructor defined for ") + name;
    if (text == ConstructorRefusal::NameAndMakers) message += std::string("; ") + makers;
    cls.def(
        "__init__",
        [message](typename Class::Type*, nanobind::args, nanobind::kwargs) {
            throw nanobind::type_error(message.c_str());
        },
        nanobind::sig("def __init__(self, _no_constructor: typing.Never, /) -> None"));
    std::string paragraph = std::string("Not constructed directly: ") + makers;
    if (paragraph.back() != '.') paragraph += '.';
    append_class_doc(cls, paragraph);
}

}  // namespace zadezozad::py
