/*
 * Parses TOML text with toml++ and checks each node while converting it to a C++ value, wording
 * errors in serde's style. Control enters at read_into, which hands the root to a reader callback;
 * that callback walks the tree through the scalar readers and Record. A mismatch at any depth
 * throws a Failure carrying the node's start position, which unwinds to read_into and becomes a
 * CoreError there. Only Record keeps state between calls, namely its place in an array form.
 */
#include "toml_reader.h"

#include <cstdio>

namespace larkeno::toml_reader {

namespace {

// A text in double quotes with the escapes of Rust's debug form, which the
// reader's messages use for strings.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string with_position(std::string description, const toml::source_position& pos) {
    // Lines count from 1 in toml++; 0 marks a node without a known source position, so no suffix
    // is added.
    if (pos.line == 0) return description;
    return description + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

}  // namespace

void fail(const toml::node& at, std::string description) {
    throw Failure{std::move(description), at.source().begin};
}

std::string describe(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string " + debug_quoted(n.as_string()->get());
        case toml::node_type::integer: return "integer `" + std::to_string(n.as_integer()->get()) + "`";
        case toml::node_type::floating_point: {
            char buf[64];
            // %g keeps six significant digits and drops trailing zeros: 1.50 is shown as `1.5` and
            // 2.0 as `2`.
            std::snprintf(buf, sizeof buf, "%g", n.as_floating_point()->get());
            return std::string("floating point `") + buf + "`";
        }
        case toml::node_type::boolean: return n.as_boolean()->get() ? "boolean `true`" : "boolean `false`";
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        default: return "datetime";
    }
}

void fail_type(const toml::node& at, std::string_view wanted) {
    fail(at, "invalid type: " + describe(at) + ", expected " + std::string(wanted));
}

std::string Reader<std::string>::read(const toml::node& n) {
    const auto* s = n.as_string();
    if (s == nullptr) fail_type(n, "a string");
    return s->get();
}

bool Reader<bool>::read(const toml::node& n) {
    const auto* b = n.as_boolean();
    if (b == nullptr) fail_type(n, "a boolean");
    return b->get();
}

std::uint32_t Reader<std::uint32_t>::read(const toml::node& n) {
    const auto* i = n.as_integer();
    if (i == nullptr) fail_type(n, "u32");
    std::int64_t v = i->get();
    // The comparison is made in 64 bits, before the narrowing cast: 4294967295 passes, while
    // 4294967296 fails instead of wrapping to 0.
    if (v < 0 || v > 0xFFFFFFFFLL) fail(n, "invalid value: integer `" + std::to_string(v) + "`, expected u32");
    return static_cast<std::uint32_t>(v);
}

std::uint64_t Reader<std::uint64_t>::read(const toml::node& n) {
    const auto* i = n.as_integer();
    if (i == nullptr) fail_type(n, "u64");
    std::int64_t v = i->get();
    // TOML integers arrive as signed 64-bit values, so only the lower bound needs a check and the
    // largest readable value is 9223372036854775807.
    if (v < 0) fail(n, "invalid value: integer `" + std::to_string(v) + "`, expected u64");
    return static_cast<std::uint64_t>(v);
}

Url Reader<Url>::read(const toml::node& n) {
    const auto* s = n.as_string();
    if (s == nullptr) fail_type(n, "a string representing an URL");
    UrlResult r = Url::parse(s->get());
    if (!r) fail(n, r.error() + ": " + debug_quoted(s->get()));
    return std::move(r).value();
}

// The returned view points into the parsed tree and must not outlive it. For example, both "fast"
// and { fast = {} } yield fast.
std::string_view enum_form(const toml::node& n) {
    if (const auto* s = n.as_string()) return s->get();
    const auto* t = n.as_table();
    if (t == nullptr) fail(n, "wanted string or table");
    if (t->empty()) fail(n, "wanted exactly 1 element, found 0 elements");
    if (t->size() > 1) fail(n, "wanted exactly 1 element, more than 1 element");
    // The iterator owns the entry it points at, so it must outlive its use.
    auto entry = t->begin();
    const toml::node& value = entry->second;
    const auto* inner = value.as_table();
    if (inner == nullptr || !inner->empty()) fail(value, "expected empty table");
    return entry->first.str();
}

void fail_unknown_variant(const toml::node& n, std::string_view form, const std::vector<std::string_view>& allowed) {
    std::string text = "unknown variant `" + std::string(form) + "`, expected ";
    // Replaces the prefix built above, since with no variants nothing can follow "expected".
    if (allowed.empty()) {
        text = "unknown variant `" + std::string(form) + "`, there are no variants";
    } else if (allowed.size() == 1) {
        text += "`" + std::string(allowed[0]) + "`";
    } else if (allowed.size() == 2) {
        text += "`" + std::string(allowed[0]) + "` or `" + std::string(allowed[1]) + "`";
    } else {
        text += "one of ";
        for (std::size_t i = 0; i < allowed.size(); ++i) {
            if (i > 0) text += ", ";
            text += "`" + std::string(allowed[i]) + "`";
        }
    }
    // An enumeration met as a one-entry table is reported at the table.
    fail(n, std::move(text));
}

// Once constructed, exactly one of table_ and array_ is set; next and finish rely on this. The
// node is held by reference and must outlive the record.
Record::Record(const toml::node& n, std::string_view name, std::size_t fields)
    : node_(n), name_(name), fields_(fields) {
    table_ = n.as_table();
    if (table_ == nullptr) array_ = n.as_array();
    if (table_ == nullptr && array_ == nullptr) fail_type(n, "struct " + name_);
}

// A table is searched by key, so call order is irrelevant there. An array ignores the key and
// hands out values by position, so callers must ask for fields in their declared order.
const toml::node* Record::next(std::string_view key, bool required) {
    if (table_ != nullptr) {
        const toml::node* v = table_->get(key);
        if (v == nullptr && required) fail(node_, "missing field `" + std::string(key) + "`");
        return v;
    }
    // The index advances even when the value is absent. With one value for two fields, the first
    // call gets element 0 and the second finds index 1 past the end: a failure if required,
    // otherwise nullptr, which leaves the preset value.
    std::size_t i = index_++;
    if (i < array_->size()) return array_->get(i);
    if (required) fail_length();
    return nullptr;
}

void Record::finish() {
    // Too few values were already handled in next, so only a surplus is left to detect: three
    // values for two fields fail with "invalid length 3".
    if (array_ != nullptr && array_->size() > fields_) fail_length();
}

void Record::fail_length() {
    fail(node_, "invalid length " + std::to_string(array_->size()) + ", expected struct " + name_ + " with " +
                    std::to_string(fields_) + (fields_ == 1 ? " element" : " elements"));
}

Result<void> read_into(std::string_view text, std::string_view what,
                       void (*reader)(const toml::node& root, void* out), void* out) {
    // Declared outside both try blocks because the reader works on nodes owned by this table after
    // parsing has ended.
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        return CoreError::from_toml(what, ParseError{with_position(std::string(e.description()), e.source().begin)});
    }
    try {
        reader(root, out);
    } catch (const Failure& f) {
        return CoreError::from_toml(what, ParseError{with_position(f.description, f.pos)});
    }
    return ok();
}

}  // namespace larkeno::toml_reader
