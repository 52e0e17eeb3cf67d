#pragma once
// The strict JSON record reader.
//
// `parse` reads exactly one document (UTF-8 checked, integers told from
// floats, nesting limited to 128, only white space after it) into a tree of
// `Value`s that keep their positions and every key, duplicates included.
// Records are then read from the tree by `Reader<T>` specialisations; inside
// them errors are thrown as `Failure` and turned into a `ParseError` (or a
// `CoreError`) at the outer `read`/`from_value`, so nothing escapes.
//
// A record reader looks like:
//
//   template <> struct json::Reader<Foo> {
//       static Foo read(const json::Value& v) {
//           Foo f;
//           json::Record r(v, "Foo", 3);      // object or array form, 3 fields
//           r.required("id", f.id);
//           r.optional("label", f.label);     // std::optional: absent or null
//           r.defaulted("tags", f.tags);      // keeps the preset value when absent
//           r.finish();
//           return f;
//       }
//   };
//   Result<Foo> foo = json::read<Foo>(text, "foo file");

#include "error.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace larkeno::json {

struct Pos {
    std::uint32_t line = 0;    // from 1; 0 when unknown
    std::uint32_t column = 0;  // from 1 (0 at the start of an empty text)
};

class Value {
public:
    enum class Type { Null, Bool, Int, UInt, Float, String, Array, Object };
    using Member = std::pair<std::string, Value>;

    // Declared so that clang does not define the constructor while Member is
    // still incomplete (std::pair asks whether Value is default-constructible).
    Value() = default;

    Type type = Type::Null;
    bool boolean = false;
    std::int64_t int_value = 0;    // Type::Int: a negative integer
    std::uint64_t uint_value = 0;  // Type::UInt: a non-negative integer
    double float_value = 0;        // Type::Float
    std::string string;
    std::vector<Value> array;
    std::vector<Member> object;  // in document order, duplicates kept
    Pos end;                     // position of the value's last character

    bool is_null() const { return type == Type::Null; }
    bool is_object() const { return type == Type::Object; }
    bool is_array() const { return type == Type::Array; }
    bool is_string() const { return type == Type::String; }
    // The first member with this key, or null.
    const Value* find(std::string_view key) const;
    // serde-style description of the value for "invalid type" messages:
    // "null", "boolean `true`", "integer `5`", "floating point `1.5`",
    // "string \"x\"", "sequence", "map".
    std::string describe() const;
};

// An error raised inside a Reader; carries the description and where.
struct Failure {
    std::string description;
    Pos pos;
};

[[noreturn]] void fail(const Value& at, std::string description);
[[noreturn]] void invalid_type(const Value& v, std::string_view expected);
[[noreturn]] void invalid_value(const Value& v, std::string_view expected);

// Parses one whole document.
std::variant<Value, ParseError> parse(std::string_view text);

template <class T, class = void>
struct Reader;  // specialise: static T read(const Value&)

// Reads a value of T. Defined for the built-in kinds below and for every
// type with a Reader specialisation.
template <class T>
T read_value(const Value& v) {
    return Reader<T>::read(v);
}

// The object or array form of a record, fields taken in declared order.
class Record {
public:
    Record(const Value& v, std::string_view name, std::size_t field_count);

    template <class T>
    void required(std::string_view key, T& out) {
        if (const Value* v = next(key)) {
            guard([&] { out = read_value<T>(*v); });
        } else {
            missing(key);
        }
    }
    // Absent or null: nullopt.
    template <class T>
    void optional(std::string_view key, std::optional<T>& out) {
        const Value* v = next(key);
        if (!v || v->is_null()) {
            out.reset();
        } else {
            guard([&] { out = read_value<T>(*v); });
        }
    }
    // Absent: `out` keeps the value it was given.
    template <class T>
    void defaulted(std::string_view key, T& out) {
        if (const Value* v = next(key)) guard([&] { out = read_value<T>(*v); });
    }
    // Reports the record's first error, as a reader going through the
    // document in order would meet it: the earliest faulty value, else the
    // first missing field, else extra elements of the array form. Must be
    // called after the last field; the fields are valid only once it returns.
    void finish();
    bool is_array_form() const { return value_.is_array(); }
    const Value& value() const { return value_; }

private:
    const Value* next(std::string_view key);
    void missing(std::string_view key);
    void keep_earliest(Failure f);
    template <class F>
    void guard(F&& read) {
        try {
            read();
        } catch (Failure& f) {
            keep_earliest(std::move(f));
        }
    }

    const Value& value_;
    std::string name_;
    std::size_t count_;
    std::size_t index_ = 0;
    std::optional<Failure> failure_;
    std::optional<std::string> missing_;
};

// An enumeration: a string, or an object with one key whose value is null.
// Returns the index of the written form in `forms`.
std::size_t read_enum(const Value& v, std::string_view name, std::initializer_list<std::string_view> forms);

// Tries each reader in turn; when none fits:
// "data did not match any variant of untagged enum {name}".
template <class T, class... Fns>
T untagged(const Value& v, std::string_view name, Fns&&... alternatives) {
    std::optional<T> result;
    auto attempt = [&](auto&& fn) {
        if (result) return;
        try {
            result.emplace(fn(v));
        } catch (const Failure&) {
        }
    };
    (attempt(alternatives), ...);
    if (!result) fail(v, "data did not match any variant of untagged enum " + std::string(name));
    return std::move(*result);
}

// The tag of an internally tagged value: the text of `tag_key` in an object.
std::string read_tag(const Value& v, std::string_view name, std::string_view tag_key);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_variants(std::initializer_list<std::string_view> forms);

// --- built-in kinds ---

template <>
struct Reader<bool> {
    static bool read(const Value& v);
};
template <>
struct Reader<std::string> {
    static std::string read(const Value& v);
};
template <>
struct Reader<double> {
    static double read(const Value& v);
};
template <>
struct Reader<Value> {
    static Value read(const Value& v) { return v; }
};

std::uint64_t read_unsigned(const Value& v, std::uint64_t max, std::string_view type_name);
std::int64_t read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type_name);

template <class T>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

template <class T>
struct Reader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T read(const Value& v) {
        if constexpr (std::is_unsigned_v<T>) {
            return static_cast<T>(read_unsigned(v, std::numeric_limits<T>::max(), integer_name<T>()));
        } else {
            return static_cast<T>(
                read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>()));
        }
    }
};

template <class T>
struct Reader<std::optional<T>> {
    static std::optional<T> read(const Value& v) {
        if (v.is_null()) return std::nullopt;
        return read_value<T>(v);
    }
};

template <class T>
struct Reader<std::vector<T>> {
    static std::vector<T> read(const Value& v) {
        if (!v.is_array()) invalid_type(v, "a sequence");
        std::vector<T> out;
        out.reserve(v.array.size());
        for (const auto& e : v.array) out.push_back(read_value<T>(e));
        return out;
    }
};

// Maps keep the later value of a repeated key.
template <class T>
struct Reader<std::map<std::string, T>> {
    static std::map<std::string, T> read(const Value& v) {
        if (!v.is_object()) invalid_type(v, "a map");
        std::map<std::string, T> out;
        for (const auto& [k, e] : v.object) out.insert_or_assign(k, read_value<T>(e));
        return out;
    }
};

// Ordered maps from remote data where document order matters.
template <class T>
struct Reader<std::vector<std::pair<std::string, T>>> {
    static std::vector<std::pair<std::string, T>> read(const Value& v) {
        if (!v.is_object()) invalid_type(v, "a map");
        std::vector<std::pair<std::string, T>> out;
        // Key to its place in `out`, so that many keys stay linear.
        std::unordered_map<std::string_view, std::size_t> index;
        for (const auto& [k, e] : v.object) {
            auto [at, added] = index.try_emplace(k, out.size());
            if (added) {
                out.emplace_back(k, read_value<T>(e));
            } else {
                out[at->second].second = read_value<T>(e);
            }
        }
        return out;
    }
};

// --- entry points ---

// Reads T from a whole document. The raw form keeps the reader's error.
template <class T>
std::variant<T, ParseError> read_raw(std::string_view text) {
    auto parsed = parse(text);
    if (auto* e = std::get_if<ParseError>(&parsed)) return *e;
    try {
        return read_value<T>(std::get<Value>(parsed));
    } catch (const Failure& f) {
        return ParseError{f.description, f.pos.line, f.pos.column};
    }
}

template <class T>
Result<T> read(std::string_view text, std::string_view what) {
    auto r = read_raw<T>(text);
    if (auto* e = std::get_if<ParseError>(&r)) return CoreError::from_json(what, *e);
    return std::get<T>(std::move(r));
}

// Reads T from a value parsed earlier; errors carry no position (line 0).
template <class T>
Result<T> from_value(const Value& v, std::string_view what) {
    try {
        return read_value<T>(v);
    } catch (const Failure& f) {
        return CoreError::from_json(what, ParseError{f.description, 0, 0});
    }
}

// Parses a document into the tree, as a Result.
Result<Value> parse_document(std::string_view text, std::string_view what);

}  // namespace larkeno::json
