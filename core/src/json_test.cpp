/*
 * Checks the JSON reader in two stages: text against the parser, and text or parsed trees against
 * a small sample record. Two helpers reduce an outcome to one string, either "ok" or the full
 * error message, so tables of inputs can pin wording and position together. The sample's Reader
 * specialisations come before the record tests that use them and follow the same pattern as
 * production readers. Further tests use very large inputs, where slow lookups would show up as
 * time, and documents stored on disk.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace larkeno {
namespace {

std::string parse_error(std::string_view text) {
    auto r = json::parse(text);
    if (auto* e = std::get_if<ParseError>(&r)) return e->message();
    return "ok";
}

TEST(JsonParse, AcceptsAndRejectsDocuments) {
    struct Case {
        std::string text;
        std::string result;
    };
    // Columns count bytes from 1 and point at the offending byte, or at the last byte when the
    // text ends early. The byte order mark is not skipped, so it fails at column 1. The pair C0 AF
    // is an overlong spelling of `/`, which UTF-8 forbids, and FF never occurs in UTF-8. In the
    // surrogate cases the column is that of the last hex digit read: 7 for the first escape, 13
    // for the second.
    std::vector<Case> cases = {
        {"{}", "ok"},
        {" \t\r\n[1, -2, 3.5, 1e3, \"a\", true, false, null] \n", "ok"},
        {"\"caf\xC3\xA9 \\u00e9 \\ud83d\\ude00\"", "ok"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}\nx", "trailing characters at line 2 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e999", "number out of range at line 1 column 5"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{\"a\":[1,{", "EOF while parsing an object at line 1 column 9"},
    };
    // The input is printed on failure because all rows share this one assertion.
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.result) << c.text;
}

TEST(JsonParse, NestingLimit) {
    // Both sides of the limit are tested: 128 levels pass, and the 129th bracket is itself the
    // reported byte.
    EXPECT_EQ(parse_error(std::string(128, '[') + std::string(128, ']')), "ok");
    EXPECT_EQ(parse_error(std::string(129, '[') + std::string(129, ']')),
              "recursion limit exceeded at line 1 column 129");
    // Deep garbage must not exhaust the stack.
    EXPECT_NE(parse_error(std::string(1'000'000, '[')), "ok");
}

TEST(JsonParse, IntegersToldFromFloats) {
    // The values sit on the borders: 2^64 - 1 is the last UInt and 2^64 the first to become a
    // Float, while -2^63 is the lowest Int. Of the small ones, 1.0 and 2e2 are Floats by spelling,
    // and -0 because no integer can hold its sign.
    auto v = std::get<json::Value>(json::parse("[0, 18446744073709551615, -9223372036854775808, 18446744073709551616, "
                                                "1.0, -0, 2e2]"));
    using T = json::Value::Type;
    std::vector<T> types;
    for (auto& e : v.array) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<T>{T::UInt, T::UInt, T::Int, T::Float, T::Float, T::Float, T::Float}));
    EXPECT_EQ(v.array[1].uint_value, UINT64_MAX);
    EXPECT_EQ(v.array[2].int_value, INT64_MIN);
}

TEST(JsonParse, DuplicateKeysAreKept) {
    auto v = std::get<json::Value>(json::parse(R"({"a":1,"a":2})"));
    ASSERT_EQ(v.object.size(), 2u);
    // find() gives the first of the two, whereas map readers keep the last; the tree holds both so
    // that each can choose.
    EXPECT_EQ(v.find("a")->uint_value, 1u);
}

// The order must match the list of names in the reader below, which casts a list index straight to
// this type.
enum class Color { Red, Green, Blue };

struct Sample {
    std::string id;
    std::optional<std::string> label;
    // A preset other than zero shows that an absent count keeps its value and is not merely
    // cleared.
    std::uint32_t count = 7;
    Color color = Color::Red;
    std::map<std::string, std::string> tags;
};

}  // namespace

// Specialisations must stand in a namespace that encloses json, so the unnamed namespace is closed
// before them and opened again afterwards.
template <>
struct json::Reader<Color> {
    static Color read(const json::Value& v) {
        return static_cast<Color>(json::read_enum(v, "Color", {"red", "green", "blue"}));
    }
};

template <>
struct json::Reader<Sample> {
    static Sample read(const json::Value& v) {
        Sample s;
        // Five is the number of field calls that follow. Adding a field means changing both, and
        // its place among the calls fixes its place in the array form.
        json::Record r(v, "Sample", 5);
        r.required("id", s.id);
        r.optional("label", s.label);
        r.defaulted("count", s.count);
        r.defaulted("color", s.color);
        r.defaulted("tags", s.tags);
        // Field errors are only stored until this call throws them, so returning without it would
        // hand back a half-filled sample.
        r.finish();
        return s;
    }
};

namespace {

// Uses the raw form so that messages lack the "invalid data from sample" prefix that read() adds.
std::string read_error(std::string_view text) {
    auto r = json::read_raw<Sample>(text);
    if (auto* e = std::get_if<ParseError>(&r)) return e->message();
    return "ok";
}

TEST(JsonRecord, Forms) {
    // One object covers several allowances: an unknown key with nested content is skipped, a null
    // label counts as absent, and a colour may be written as a map with a null value.
    auto s = json::read<Sample>(R"({"extra": {"deep": [1]}, "id": "a", "label": null, "color": {"blue": null},
                                   "tags": {"k": "1", "k": "2"}})",
                                "sample");
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(s->id, "a");
    EXPECT_FALSE(s->label.has_value());
    EXPECT_EQ(s->count, 7u);
    EXPECT_EQ(s->color, Color::Blue);
    EXPECT_EQ(s->tags.at("k"), "2");  // the later key wins in maps

    // Three elements for five fields are enough, since the two left out have presets.
    auto a = json::read<Sample>(R"(["b", "x", 3])", "sample");
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(a->label, "x");
    EXPECT_EQ(a->count, 3u);
    EXPECT_EQ(a->color, Color::Red);
}

TEST(JsonRecord, Errors) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Positions are those of the last character of the faulty value. A missing field has no value,
    // so the closing brace is named: column 14 in the first row. A repeated key is an error only
    // if the record reads it, which is why the doubled "x" passes. The count of -1 is an invalid
    // value, being an integer out of range, while 1.5 is an invalid type.
    std::vector<Case> cases = {
        {R"({"label": "x"})", "missing field `id` at line 1 column 14"},
        {R"({"id": "a", "id": "b"})", "duplicate field `id` at line 1 column 21"},
        {R"({"x": 1, "id": "a", "x": 2})", "ok"},
        {R"({"id": 5})", "invalid type: integer `5`, expected a string at line 1 column 8"},
        {R"({"id": null})", "invalid type: null, expected a string at line 1 column 11"},
        {R"({"id": "a", "count": null})", "invalid type: null, expected u32 at line 1 column 25"},
        {R"({"id": "a", "count": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 23"},
        {R"({"id": "a", "count": 4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
        {R"({"id": "a", "count": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 24"},
        {R"({"id": "a", "color": "Red"})",
         "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 26"},
        {R"({"id": "a", "color": 1})", "invalid type: integer `1`, expected enum Color at line 1 column 22"},
        {R"({"id": "a", "color": {"red": 1}})", "invalid type: integer `1`, expected unit variant at line 1 column 30"},
        {R"({"id": "a", "tags": {"k": 1}})", "invalid type: integer `1`, expected a string at line 1 column 27"},
        {R"([])", "invalid length 0, expected struct Sample with 5 elements at line 1 column 2"},
        {R"(["a", null, 1, "red", {}, 6])", "trailing characters at line 1 column 27"},
        {R"("a")", "invalid type: string \"a\", expected struct Sample at line 1 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(JsonRecord, FromValueHasNoPosition) {
    auto v = std::get<json::Value>(json::parse("{\n\"label\": \"x\"}"));
    auto r = json::from_value<Sample>(v, "sample");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "invalid data from sample: missing field `id`");
    EXPECT_EQ(json::read<Sample>("{\n\"label\": \"x\"}", "sample").error().message(),
              "invalid data from sample: missing field `id` at line 2 column 13");
}

TEST(JsonRecord, Untagged) {
    auto read_arg = [](std::string_view text) -> std::string {
        // Reading a Value just copies the tree, so this is plain parsing. The result must stay
        // alive while v refers into it.
        auto r = json::read_raw<json::Value>(text);
        const auto& v = std::get<json::Value>(r);
        // untagged() swallows the failure of each alternative but throws its own when none fits,
        // and no entry point stands around it here to catch that.
        try {
            return json::untagged<std::string>(
                v, "Argument", [](const json::Value& x) { return json::read_value<std::string>(x); },
                [](const json::Value& x) {
                    auto list = json::read_value<std::vector<std::string>>(x);
                    std::string joined;
                    for (auto& s : list) joined += s;
                    return joined;
                });
        } catch (const json::Failure& f) {
            return "error: " + f.description;
        }
    };
    EXPECT_EQ(read_arg(R"("a")"), "a");
    EXPECT_EQ(read_arg(R"(["a","b"])"), "ab");
    EXPECT_EQ(read_arg(R"(5)"), "error: data did not match any variant of untagged enum Argument");
}

// An ordered map keeps the first place of a repeated key, in time linear in
// the number of keys (a pairwise scan took minutes on this text).
TEST(JsonRecord, OrderedMapManyKeys) {
    std::string text = "{";
    for (int i = 0; i < 50'000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Repeats the second key at the far end. The size stays 50,000, the new value 9 lands in place
    // 1, and k49999 is still last.
    text += "\"k1\":9}";
    auto ordered = json::read<std::vector<std::pair<std::string, std::uint32_t>>>(text, "map");
    ASSERT_TRUE(ordered.ok()) << ordered.error().message();
    ASSERT_EQ(ordered->size(), 50'000u);
    EXPECT_EQ((*ordered)[1], (std::pair<std::string, std::uint32_t>{"k1", 9}));
    EXPECT_EQ(ordered->back().first, "k49999");
}

TEST(JsonRecord, ExpectedVariants) {
    EXPECT_EQ(json::expected_variants({"a"}), "`a`");
    EXPECT_EQ(json::expected_variants({"a", "b"}), "`a` or `b`");
    EXPECT_EQ(json::expected_variants({"a", "b", "c"}), "one of `a`, `b`, `c`");
}

TEST(JsonParse, AcceptsRealDocuments) {
    for (const char* name : {"version_manifest_v2.json", "game-version-1.20.1.json", "game-version-1.12.2.json",
                             "asset-index-1.16.json", "fabric-loader-profile-0.15.6-1.20.4.json"}) {
        // Binary mode hands the parser the bytes as stored, without newline translation on
        // platforms that do it.
        std::ifstream f(std::string(LARKENO_TEST_DATA_DIR) + "/real/" + name, std::ios::binary);
        ASSERT_TRUE(f) << name;
        std::stringstream ss;
        ss << f.rdbuf();
        EXPECT_EQ(parse_error(ss.str()), "ok") << name;
    }
}

}  // namespace
}  // namespace larkeno

namespace larkeno {
namespace {

// A record with very many keys is read in time linear in its size
// (a quadratic duplicate check would not finish within the test's time-out).
TEST(JsonRecord, ManyKeysStayFast) {
    std::string text = "{";
    for (int i = 0; i < 200000; ++i) text += "\"k" + std::to_string(i) + "\":0,";
    // The required field comes last, behind 200,000 keys the record never reads. Each of the five
    // fields scans the whole list once, about a million key comparisons in all.
    text += "\"id\":\"x\"}";
    auto s = json::read<Sample>(text, "sample");
    ASSERT_TRUE(s.ok()) << s.error().message();
}

}  // namespace
}  // namespace larkeno
