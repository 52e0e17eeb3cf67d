// The JSON reader on remote documents: any text gives a tree or an error,
// never a crash. Accepted trees survive a write and re-read unchanged, the
// parser agrees with nlohmann on which texts are JSON, and a few records of
// the kinds the launcher reads (record forms, an enumeration, an untagged and
// an internally tagged value, maps, integers) are read from every tree.
// fuzz options: -max_len=16384
#include "json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using larkeno::json::Value;
namespace json = larkeno::json;

// The reader below casts the result of read_enum straight to this type, so the enumerators and its
// list of names must stay in the same order.
enum class Channel { Stable, Beta, Nightly };

struct Download {
    std::string url;
    std::optional<std::string> sha1;
    std::uint64_t size = 0;
};

// An argument is a plain string or a rule-guarded string or list of strings.
struct Argument {
    std::vector<Value> rules;
    std::vector<std::string> values;
};

// One flat struct serves both variants. The reader fills `target` only for "open" and `port` only
// for "listen"; the other member keeps its initial value, so `type` has to be looked at first.
struct Action {
    std::string type;
    std::optional<std::string> target;
    std::uint16_t port = 0;
};

struct Entry {
    std::string id;
    std::optional<std::string> label;
    std::uint32_t count = 7;
    Channel channel = Channel::Stable;
    std::map<std::string, std::string> tags;
    std::vector<Download> downloads;
    // Unlike the map in `tags`, a vector of pairs keeps the sequence and can hold the same key
    // twice.
    std::vector<std::pair<std::string, std::int64_t>> order;
    double weight = 0;
    bool flag = false;
    // The integer members differ in width and sign, so a number can fit one and not another: 300
    // fits `count` but is out of range here.
    std::int8_t small = 0;
    std::vector<Argument> arguments;
    std::optional<Action> action;
};

}  // namespace

// The specialisations stand between two unnamed namespaces because an explicit specialisation must
// be declared in a namespace that encloses larkeno::json, as the global one does. The record types
// and the `json` alias are still visible here.
template <>
struct json::Reader<Channel> {
    static Channel read(const Value& v) {
        return static_cast<Channel>(json::read_enum(v, "Channel", {"stable", "beta", "nightly"}));
    }
};

template <>
struct json::Reader<Download> {
    static Download read(const Value& v) {
        Download d;
        // The number matches the count of member names the record knows, here url, sha1 and size.
        // Adding a member to one of these readers means changing it too.
        json::Record r(v, "Download", 3);
        r.required("url", d.url);
        r.optional("sha1", d.sha1);
        r.defaulted("size", d.size);
        r.finish();
        return d;
    }
};

template <>
struct json::Reader<Argument> {
    static Argument read(const Value& v) {
        // Both shapes end in the same struct: "a" gives no rules and the values {"a"}, just as a
        // guarded object with an empty rule list and the value "a" does.
        return json::untagged<Argument>(
            v, "Argument", [](const Value& x) { return Argument{{}, {json::read_value<std::string>(x)}}; },
            [](const Value& x) {
                Argument a;
                json::Record r(x, "GuardedArgument", 2);
                r.required("rules", a.rules);
                // Taken as a raw tree first, since whether it is one string or a list is settled
                // only by the nested untagged read.
                Value value;
                r.required("value", value);
                r.finish();
                a.values = json::untagged<std::vector<std::string>>(
                    value, "ArgumentValue",
                    [](const Value& y) { return std::vector<std::string>{json::read_value<std::string>(y)}; },
                    [](const Value& y) { return json::read_value<std::vector<std::string>>(y); });
                return a;
            });
    }
};

template <>
struct json::Reader<Action> {
    static Action read(const Value& v) {
        Action a;
        a.type = json::read_tag(v, "Action", "type");
        if (a.type == "open") {
            // The count of 2 includes the tag, which read_tag has already read, although only one
            // further member is requested here.
            json::Record r(v, "Open", 2);
            r.required("target", a.target);
            r.finish();
        } else if (a.type == "listen") {
            json::Record r(v, "Listen", 2);
            r.required("port", a.port);
            r.finish();
        } else {
            // Tags are compared as exact text, so "Open" or an empty tag ends up here as well.
            json::fail(v, "unknown variant `" + a.type + "`, expected " + json::expected_variants({"open", "listen"}));
        }
        return a;
    }
};

// This reader comes last because a specialisation must be declared before a use that would
// instantiate it, and Entry contains Channel, Download, Argument and Action.
template <>
struct json::Reader<Entry> {
    static Entry read(const Value& v) {
        Entry e;
        json::Record r(v, "Entry", 12);
        r.required("id", e.id);
        r.optional("label", e.label);
        r.defaulted("count", e.count);
        r.defaulted("channel", e.channel);
        r.defaulted("tags", e.tags);
        r.defaulted("downloads", e.downloads);
        r.defaulted("order", e.order);
        r.defaulted("weight", e.weight);
        r.defaulted("flag", e.flag);
        r.defaulted("small", e.small);
        r.defaulted("arguments", e.arguments);
        r.optional("action", e.action);
        r.finish();
        return e;
    }
};

namespace {

void write_string(std::string& out, const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters; as unsigned they reach the last branch and UTF-8 is copied
        // unchanged.
        auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0x0f];
        } else {
            out += c;
        }
    }
    out += '"';
}

// Writes members in stored order, repeated keys included, because `same` compares objects position
// by position.
void write(std::string& out, const Value& v) {
    switch (v.type) {
        case Value::Type::Null: out += "null"; break;
        case Value::Type::Bool: out += v.boolean ? "true" : "false"; break;
        case Value::Type::Int: out += std::to_string(v.int_value); break;
        // The digits don't show whether a value was Int or UInt, so the round trip holds only if
        // the parser chooses the type from the number itself.
        case Value::Type::UInt: out += std::to_string(v.uint_value); break;
        case Value::Type::Float: {
            char buf[64];
            // Without a precision, to_chars gives the shortest text that reads back as the same
            // double, at most 24 characters, so the buffer is ample.
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v.float_value);
            std::string text(buf, p);
            // A whole number such as 1.0 comes out as "1" and would be read back as an integer,
            // which `same` rejects. The suffix makes it "1.0", and "-0" becomes "-0.0".
            if (text.find_first_of(".e") == std::string::npos) text += ".0";
            out += text;
            break;
        }
        case Value::Type::String: write_string(out, v.string); break;
        case Value::Type::Array:
            out += '[';
            for (std::size_t i = 0; i < v.array.size(); ++i) {
                if (i > 0) out += ',';
                write(out, v.array[i]);
            }
            out += ']';
            break;
        case Value::Type::Object:
            out += '{';
            for (std::size_t i = 0; i < v.object.size(); ++i) {
                if (i > 0) out += ',';
                write_string(out, v.object[i].first);
                out += ':';
                write(out, v.object[i].second);
            }
            out += '}';
            break;
    }
}

// Stricter than JSON equality: the number type counts, and so does member order, so {"a":1,"b":2}
// differs from {"b":2,"a":1}.
bool same(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case Value::Type::Null: return true;
        case Value::Type::Bool: return a.boolean == b.boolean;
        case Value::Type::Int: return a.int_value == b.int_value;
        case Value::Type::UInt: return a.uint_value == b.uint_value;
        case Value::Type::Float:
            // Bit for bit, so that -0.0 and 0.0 differ.
            return std::signbit(a.float_value) == std::signbit(b.float_value) && a.float_value == b.float_value;
        case Value::Type::String: return a.string == b.string;
        case Value::Type::Array:
            if (a.array.size() != b.array.size()) return false;
            for (std::size_t i = 0; i < a.array.size(); ++i)
                if (!same(a.array[i], b.array[i])) return false;
            return true;
        case Value::Type::Object:
            if (a.object.size() != b.object.size()) return false;
            for (std::size_t i = 0; i < a.object.size(); ++i)
                if (a.object[i].first != b.object[i].first || !same(a.object[i].second, b.object[i].second))
                    return false;
            return true;
    }
    return false;
}

template <class T>
void read_from(const Value& v) {
    // A tree that doesn't fit T is an expected outcome; only an error of another kind or without a
    // message aborts. A value that was read is dropped.
    auto r = json::from_value<T>(v, "fuzz input");
    if (!r) {
        if (!r.error().template is<larkeno::error::InvalidData>()) std::abort();
        if (r.error().message().empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = json::parse(text);

    // nlohmann skips a byte order mark, takes a NUL byte for the end of the
    // text and has no nesting limit; elsewhere both must agree on what is a
    // JSON text.
    bool comparable = !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos;
    if (auto* e = std::get_if<larkeno::ParseError>(&parsed)) {
        if (e->description.empty() || e->message().empty()) std::abort();
        // Matched by its exact wording: if the parser's description changes, deeply nested input
        // that nlohmann accepts will abort below.
        if (e->description == "recursion limit exceeded") comparable = false;
    }
    if (comparable && nlohmann::json::accept(text) != std::holds_alternative<Value>(parsed)) std::abort();

    // The record layer over the whole text, with positions in its errors.
    auto entry = json::read<Entry>(text, "fuzz input");
    if (!entry && entry.error().message().empty()) std::abort();

    // Text that isn't JSON stops here, after its error has been checked; the rest needs a tree.
    auto* tree = std::get_if<Value>(&parsed);
    if (!tree) return 0;

    std::string written;
    write(written, *tree);
    auto again = json::parse(written);
    auto* tree2 = std::get_if<Value>(&again);
    // A null tree2 means the parser refused the writer's output, so a mistake in `write` aborts
    // here just like one in the parser.
    if (!tree2 || !same(*tree, *tree2)) std::abort();

    // Entry is read a second time, now from the parsed tree through from_value instead of from the
    // text.
    read_from<Entry>(*tree);
    read_from<std::vector<Argument>>(*tree);
    read_from<std::map<std::string, Download>>(*tree);
    read_from<std::vector<std::pair<std::string, Channel>>>(*tree);
    read_from<Action>(*tree);
    read_from<std::vector<std::optional<double>>>(*tree);
    read_from<std::vector<std::int64_t>>(*tree);
    (void)tree->describe();
    return 0;
}
