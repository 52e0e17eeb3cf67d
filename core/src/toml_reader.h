#pragma once
// The typed TOML reader.
//
// `read<T>(text, what)` parses one TOML document with toml++ and reads it into
// a `T` through `Reader<T>` specialisations. A record is a table (header,
// inline or dotted keys) or an array of its values in field order, where
// values with a default may be left off at the end. Unknown keys are
// ignored. An enumeration is a string or a table with one entry whose value
// is an empty table. Inside readers errors are thrown as `Failure` and turned
// into `CoreError::from_toml` at `read`, so nothing escapes; every message
// carries the line and column of the node at fault.
//
//   template <> struct toml_reader::Reader<Foo> {
//       static Foo read(const toml::node& n) {
//           Foo f;
//           toml_reader::Record r(n, "Foo", 2);
//           r.required("name", f.name);
//           r.defaulted("size", f.size);
//           r.finish();
//           return f;
//       }
//   };

#include "error.h"
#include "url.h"

#include <toml++/toml.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkeno::toml_reader {

// An error raised inside a Reader: the description and the node at fault.
struct Failure {
    std::string description;
    toml::source_position pos;
};

[[noreturn]] void fail(const toml::node& at, std::string description);

// serde-style text of a value for "invalid type" messages: "string \"x\"",
// "integer `5`", "floating point `1.5`", "boolean `true`", "sequence", "map",
// "datetime".
std::string describe(const toml::node& n);

// "invalid type: {found}, expected {wanted}".
[[noreturn]] void fail_type(const toml::node& at, std::string_view wanted);

template <class T>
struct Reader;

template <>
struct Reader<std::string> {
    static std::string read(const toml::node& n);
};
template <>
struct Reader<bool> {
    static bool read(const toml::node& n);
};
template <>
struct Reader<std::uint32_t> {
    static std::uint32_t read(const toml::node& n);
};
template <>
struct Reader<std::uint64_t> {
    static std::uint64_t read(const toml::node& n);
};
// A string holding an absolute URL.
template <>
struct Reader<Url> {
    static Url read(const toml::node& n);
};
template <class T>
struct Reader<std::vector<T>> {
    static std::vector<T> read(const toml::node& n) {
        const toml::array* a = n.as_array();
        if (a == nullptr) fail_type(n, "a sequence");
        std::vector<T> out;
        out.reserve(a->size());
        for (const toml::node& e : *a) out.push_back(Reader<T>::read(e));
        return out;
    }
};

// The written form of an enumeration value: the string, or the key of a
// one-entry table whose value is an empty table.
std::string_view enum_form(const toml::node& n);
// "unknown variant `x`, expected `a` or `b`".
[[noreturn]] void fail_unknown_variant(const toml::node& n, std::string_view form,
                                       const std::vector<std::string_view>& allowed);

// Reads an enumeration from its written forms, compared exactly.
template <class E>
E read_enum(const toml::node& n, std::initializer_list<std::pair<std::string_view, E>> forms) {
    std::string_view form = enum_form(n);
    for (const auto& [text, value] : forms) {
        if (text == form) return value;
    }
    std::vector<std::string_view> names;
    for (const auto& f : forms) names.push_back(f.first);
    fail_unknown_variant(n, form, names);
}

// Reads the fields of one record, from a table or from an array of values.
class Record {
public:
    // `name` is the record's name ("ApiConfig"), `fields` its number of fields.
    Record(const toml::node& n, std::string_view name, std::size_t fields);

    template <class T>
    void required(std::string_view key, T& out) {
        if (const toml::node* v = next(key, true)) out = Reader<T>::read(*v);
    }
    // Keeps the preset value when absent.
    template <class T>
    void defaulted(std::string_view key, T& out) {
        if (const toml::node* v = next(key, false)) out = Reader<T>::read(*v);
    }
    template <class T>
    void optional(std::string_view key, std::optional<T>& out) {
        if (const toml::node* v = next(key, false)) out = Reader<T>::read(*v);
    }
    // Checks that an array form has no values beyond the fields.
    void finish();

private:
    // The value of the next field, nullptr when absent (failing when required).
    const toml::node* next(std::string_view key, bool required);
    [[noreturn]] void fail_length();

    const toml::node& node_;
    const toml::table* table_ = nullptr;
    const toml::array* array_ = nullptr;
    std::string name_;
    std::size_t fields_;
    std::size_t index_ = 0;
};

// Parses a TOML text and reads the root table; any failure, of the syntax or
// of the reading, is CoreError::from_toml(what, ...) with the position in its text.
Result<void> read_into(std::string_view text, std::string_view what,
                       void (*reader)(const toml::node& root, void* out), void* out);

template <class T>
Result<T> read(std::string_view text, std::string_view what) {
    T value{};
    Result<void> r = read_into(
        text, what, [](const toml::node& root, void* out) { *static_cast<T*>(out) = Reader<T>::read(root); },
        &value);
    if (!r) return std::move(r).error();
    return value;
}

}  // namespace larkeno::toml_reader
