/*
 * Turns JSON text into a tree of values and then checks that tree against the shape a caller
 * expects. Parsing walks the bytes once by recursive descent: value() picks a routine by the first
 * byte, and each routine leaves the shared index just past what it consumed. A parsed value keeps
 * the position of its last byte, so later type, range and record errors can still point into the
 * text. Both stages throw Failure; parse() turns it into a ParseError, while record and reader
 * code lets it travel up. A Record gathers failures while fields are taken and reports one in
 * finish(), which must come last.
 */
#include "json.h"

#include "utf8.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace larkeno::json {

namespace {

// Tested before a container is entered. The outermost value has depth 0, so the 128th nested
// bracket sees 127 and passes, while the 129th sees 128 and is refused. The bound keeps deeply
// nested input from exhausting the call stack.
constexpr int kMaxDepth = 128;

// Recursive-descent pull parser over bytes. Errors are thrown as Failure with
// the position of the offending byte (or of the end of the text).
class Parser {
public:
    // Keeps only a view, so the text must outlive the parser. Strings are copied out, so the
    // finished tree does not depend on it.
    explicit Parser(std::string_view text) : s_(text) {}

    Value document() {
        skip_ws();
        if (i_ >= s_.size()) error_at_end("EOF while parsing a value");
        Value v = value(0);
        skip_ws();
        if (i_ < s_.size()) error_here("trailing characters");
        return v;
    }

private:
    std::string_view s_;
    // Next byte to read. Routines for a token expect it on the token's first byte and leave it one
    // past the last.
    std::size_t i_ = 0;
    // Line bookkeeping: the line of i_ and the offset where it starts.
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;

    // Position of the byte at index idx (idx < size), counted from 1.
    Pos pos_of(std::size_t idx) const {
        // Callers pass idx >= line_start_ for the current line.
        return Pos{line_, static_cast<std::uint32_t>(idx - line_start_ + 1)};
    }
    // Column of the last byte before i_, hence no + 1 as in pos_of. Three spaces give column 3, an
    // empty text gives 0, and a text that ends in a newline gives column 0 of the following line.
    Pos pos_end() const { return Pos{line_, static_cast<std::uint32_t>(i_ - line_start_)}; }

    [[noreturn]] void error_here(const char* msg) const { throw Failure{msg, pos_of(i_)}; }
    [[noreturn]] void error_at(std::size_t idx, const char* msg) const { throw Failure{msg, pos_of(idx)}; }
    [[noreturn]] void error_at_end(const char* msg) const { throw Failure{msg, pos_end()}; }

    // The one place that advances line_. That is enough because a raw newline inside a string is
    // rejected and no other token can hold one. A carriage return counts as an ordinary column, so
    // CR LF makes one new line, not two.
    void skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++i_;
                ++line_;
                line_start_ = i_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else {
                break;
            }
        }
    }

    bool literal(std::string_view word) {
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (i_ + k >= s_.size()) {
                // Moves to the end first, so that pos_end reports the last byte of the text: "nul"
                // fails at column 3, not at the column before the word.
                i_ = s_.size();
                error_at_end("EOF while parsing a value");
            }
            if (s_[i_ + k] != word[k]) error_at(i_ + k, "expected ident");
        }
        i_ += word.size();
        return true;
    }

    // Callers skip white space first, since a blank here would be reported as an unexpected value.
    // The depth is the number of containers already open around this value.
    Value value(int depth) {
        if (i_ >= s_.size()) error_at_end("EOF while parsing a value");
        Value v;
        char c = s_[i_];
        switch (c) {
            case 'n':
                literal("null");
                v.type = Value::Type::Null;
                break;
            case 't':
                literal("true");
                v.type = Value::Type::Bool;
                v.boolean = true;
                break;
            case 'f':
                literal("false");
                v.type = Value::Type::Bool;
                break;
            case '"':
                v.type = Value::Type::String;
                v.string = string();
                break;
            case '[':
                if (depth >= kMaxDepth) error_here("recursion limit exceeded");
                array(v, depth + 1);
                break;
            case '{':
                if (depth >= kMaxDepth) error_here("recursion limit exceeded");
                object(v, depth + 1);
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    number(v);
                } else {
                    error_here("expected value");
                }
        }
        // i_ is now one past the value, so this difference is the column of its last byte counted
        // from 1. For a container, line_ is the line of the closing bracket, which is where errors
        // about the whole value are placed.
        v.end = Pos{line_, static_cast<std::uint32_t>(i_ - line_start_)};
        return v;
    }

    void array(Value& v, int depth) {
        v.type = Value::Type::Array;
        ++i_;  // [
        skip_ws();
        // The empty list is settled before the loop, so inside the loop a value must follow. A `]`
        // met after a comma is then a trailing comma, not an end.
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            return;
        }
        for (;;) {
            skip_ws();
            v.array.push_back(value(depth));
            skip_ws();
            if (i_ >= s_.size()) error_at_end("EOF while parsing a list");
            if (s_[i_] == ',') {
                ++i_;
                skip_ws();
                // Looked for here because value() would call the bracket an unexpected value. If
                // the text ends after the comma, the next round's value() reports the end instead.
                if (i_ < s_.size() && s_[i_] == ']') error_here("trailing comma");
                continue;
            }
            if (s_[i_] == ']') {
                ++i_;
                return;
            }
            error_here("expected `,` or `]`");
        }
    }

    void object(Value& v, int depth) {
        v.type = Value::Type::Object;
        ++i_;  // {
        skip_ws();
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            return;
        }
        for (;;) {
            skip_ws();
            if (i_ >= s_.size()) error_at_end("EOF while parsing an object");
            if (s_[i_] != '"') {
                // An empty object has already returned above, so a closing brace in key position
                // can only follow a comma.
                if (s_[i_] == '}') error_here("trailing comma");
                error_here("key must be a string");
            }
            std::string key = string();
            skip_ws();
            if (i_ >= s_.size()) error_at_end("EOF while parsing an object");
            if (s_[i_] != ':') error_here("expected `:`");
            ++i_;
            skip_ws();
            Value member = value(depth);
            // Appended without looking for an equal key. Whether a repeat is an error, or which
            // one wins, is left to whoever reads the tree.
            v.object.emplace_back(std::move(key), std::move(member));
            skip_ws();
            if (i_ >= s_.size()) error_at_end("EOF while parsing an object");
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (s_[i_] == '}') {
                ++i_;
                return;
            }
            error_here("expected `,` or `}`");
        }
    }

    // Reads exactly four hex digits into a number from 0 to 0xFFFF, leaving i_ after the fourth.
    // On a bad digit i_ still points at it, so the error names that byte.
    unsigned hex4() {
        unsigned cp = 0;
        for (int k = 0; k < 4; ++k) {
            if (i_ >= s_.size()) error_at_end("EOF while parsing a string");
            char h = s_[i_];
            unsigned d;
            if (h >= '0' && h <= '9') d = static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') d = static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') d = static_cast<unsigned>(h - 'A' + 10);
            else error_here("invalid escape");
            cp = cp * 16 + d;
            ++i_;
        }
        return cp;
    }

    // Returns the unescaped text as UTF-8. Plain runs are copied whole, and the loop stops only
    // for a quote, a backslash, a control byte or a byte from 0x80 up, each of which needs its own
    // handling.
    std::string string() {
        ++i_;  // opening quote
        std::string out;
        for (;;) {
            // Copy a run of plain bytes at once.
            std::size_t run = i_;
            while (run < s_.size()) {
                unsigned char b = static_cast<unsigned char>(s_[run]);
                if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
                ++run;
            }
            out.append(s_.substr(i_, run - i_));
            i_ = run;
            if (i_ >= s_.size()) error_at_end("EOF while parsing a string");
            unsigned char b = static_cast<unsigned char>(s_[i_]);
            if (b == '"') {
                ++i_;
                return out;
            }
            if (b < 0x20) error_here("control character (\\u0000-\\u001F) found while parsing a string");
            if (b >= 0x80) {
                // Saved because i_ moves during decoding. It marks the sequence's first byte for
                // the error, and on success it bounds the bytes to copy unchanged.
                std::size_t start = i_;
                if (!utf8::decode(s_, i_)) error_at(start, "invalid unicode code point");
                out.append(s_.substr(start, i_ - start));
                continue;
            }
            // Escape.
            ++i_;
            if (i_ >= s_.size()) error_at_end("EOF while parsing a string");
            char e = s_[i_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = hex4();
                    // A low surrogate means something only after a high one, so meeting it first
                    // is an error. i_ - 1 is the last hex digit of the escape.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) error_at(i_ - 1, "lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                            if (i_ >= s_.size()) error_at_end("EOF while parsing a string");
                            error_here("unexpected end of hex escape");
                        }
                        i_ += 2;
                        unsigned lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) error_at(i_ - 1, "lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    utf8::append(out, cp);
                    break;
                }
                default:
                    error_at(i_ - 1, "invalid escape");
            }
        }
    }

    // Checks the JSON grammar by hand and only then converts, because the library converters
    // accept forms JSON forbids. The type follows the spelling: a point or exponent makes a Float
    // even when the value is whole, so 2e2 is a Float.
    void number(Value& v) {
        std::size_t start = i_;
        bool negative = false;
        if (s_[i_] == '-') {
            negative = true;
            ++i_;
        }
        if (i_ >= s_.size()) error_at_end("EOF while parsing a value");
        if (s_[i_] == '0') {
            ++i_;
            // A leading zero must stand alone before any point or exponent, so 01 fails at its
            // second digit while 0.1 and 0e1 pass.
            if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') error_here("invalid number");
        } else if (s_[i_] >= '1' && s_[i_] <= '9') {
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        } else {
            error_here("invalid number");
        }
        bool is_float = false;
        if (i_ < s_.size() && s_[i_] == '.') {
            is_float = true;
            ++i_;
            if (i_ >= s_.size()) error_at_end("EOF while parsing a value");
            if (!(s_[i_] >= '0' && s_[i_] <= '9')) error_here("invalid number");
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            is_float = true;
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (i_ >= s_.size()) error_at_end("EOF while parsing a value");
            if (!(s_[i_] >= '0' && s_[i_] <= '9')) error_here("invalid number");
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        std::string_view text = s_.substr(start, i_ - start);
        if (!is_float) {
            // The sign is cut off because the conversion is to an unsigned type. Reading the size
            // alone also lets both the largest unsigned and the smallest signed value go through
            // one path.
            std::string_view digits = negative ? text.substr(1) : text;
            std::uint64_t u = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
            if (ec == std::errc() && p == digits.data() + digits.size()) {
                if (!negative) {
                    v.type = Value::Type::UInt;
                    v.uint_value = u;
                    return;
                }
                if (u == 0) {
                    v.type = Value::Type::Float;  // -0 has no integer form
                    v.float_value = -0.0;
                    return;
                }
                // The negative range reaches one further than the positive. For
                // -9223372036854775808, u is 2^63, equal to INT64_MAX + 1; 0 - u wraps to the same
                // bits, which become INT64_MIN. One more, and the number falls through to floating
                // point.
                if (u <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                    v.type = Value::Type::Int;
                    v.int_value = static_cast<std::int64_t>(0 - u);
                    return;
                }
            }
            // Too large for 64 bits: read as a floating-point number.
        }
        // strtod needs a terminating NUL, which a view into the middle of the text does not have.
        std::string copy(text);
        errno = 0;
        char* endp = nullptr;
        double d = std::strtod(copy.c_str(), &endp);
        // Overflow is refused, so 1e999 is an error placed at its last digit. Underflow is not:
        // 1e-999 is read as zero.
        if (std::isinf(d)) error_at(i_ - 1, "number out of range");
        v.type = Value::Type::Float;
        v.float_value = d;
    }
};

// Writes the shortest digits that read back as the same double, then adds ".0" if nothing marks
// them as a float. Thus 200 is shown as `200.0`, and a message cannot be mistaken for one about an
// integer.
std::string format_float(double d) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, p);
    if (s.find_first_of(".eE") == std::string::npos && s.find("inf") == std::string::npos &&
        s.find("nan") == std::string::npos)
        s += ".0";
    return s;
}

}  // namespace

// A linear scan; with repeated keys the earliest wins. On a parsed value that is not an object the
// list is empty, so the answer is null. The pointer goes into this value and lasts only while its
// member list is unchanged.
const Value* Value::find(std::string_view key) const {
    for (const auto& [k, v] : object)
        if (k == key) return &v;
    return nullptr;
}

std::string Value::describe() const {
    switch (type) {
        case Type::Null: return "null";
        case Type::Bool: return boolean ? "boolean `true`" : "boolean `false`";
        case Type::Int: return "integer `" + std::to_string(int_value) + "`";
        case Type::UInt: return "integer `" + std::to_string(uint_value) + "`";
        case Type::Float: return "floating point `" + format_float(float_value) + "`";
        case Type::String: {
            std::string out = "string \"";
            // Quotes and backslashes get a backslash in front and a newline becomes \n, which
            // keeps the message on one line in that case. Other bytes are copied as they are.
            for (char c : string) {
                if (c == '"' || c == '\\') out += '\\';
                if (c == '\n') {
                    out += "\\n";
                    continue;
                }
                out += c;
            }
            return out + "\"";
        }
        case Type::Array: return "sequence";
        case Type::Object: return "map";
    }
    return "value";
}

// Places the error at the last character of the value, so in {"id": 5} a complaint about 5 names
// column 8.
void fail(const Value& at, std::string description) {
    throw Failure{std::move(description), at.end};
}

void invalid_type(const Value& v, std::string_view expected) {
    fail(v, "invalid type: " + v.describe() + ", expected " + std::string(expected));
}

void invalid_value(const Value& v, std::string_view expected) {
    fail(v, "invalid value: " + v.describe() + ", expected " + std::string(expected));
}

// Only Failure is caught. Other exceptions, such as running out of memory, pass through to the
// caller.
std::variant<Value, ParseError> parse(std::string_view text) {
    try {
        return Parser(text).document();
    } catch (const Failure& f) {
        return ParseError{f.description, f.pos.line, f.pos.column};
    }
}

Result<Value> parse_document(std::string_view text, std::string_view what) {
    auto r = parse(text);
    if (auto* e = std::get_if<ParseError>(&r)) return CoreError::from_json(what, *e);
    return std::get<Value>(std::move(r));
}

// --- Record ---

Record::Record(const Value& v, std::string_view name, std::size_t field_count)
    : value_(v), name_(name), count_(field_count) {
    if (!v.is_object() && !v.is_array()) invalid_type(v, "struct " + name_);
}

const Value* Record::next(std::string_view key) {
    // Advances for every field, present or not. In the array form the key is ignored and this
    // number alone picks the element, so the order of the calls is part of the format.
    std::size_t index = index_++;
    if (value_.is_object()) {
        // A field given twice makes the record invalid; keys the record does
        // not read are skipped whatever they hold.
        const Value* found = nullptr;
        for (const auto& [k, member] : value_.object) {
            if (k != key) continue;
            if (found) {
                // The scan goes on past the first match just to find a repeat, and the error
                // points at the second value. Null is returned as for an absent key, but finish()
                // will throw the stored failure.
                keep_earliest(Failure{"duplicate field `" + k + "`", member.end});
                return nullptr;
            }
            found = &member;
        }
        return found;
    }
    if (index < value_.array.size()) return &value_.array[index];
    return nullptr;
}

// Fields are taken in declared order, which may differ from document order. In {"count": null,
// "id": 5}, with id read first, the failure at column 23 is stored and then replaced by the one at
// column 14. On equal positions the first stays.
void Record::keep_earliest(Failure f) {
    auto before = [](const Pos& a, const Pos& b) {
        return a.line < b.line || (a.line == b.line && a.column < b.column);
    };
    if (!failure_ || before(f.pos, failure_->pos)) failure_ = std::move(f);
}

void Record::missing(std::string_view key) {
    // A repeated key also arrives here as null. When its duplicate failure is the one kept, the
    // field is not noted as missing. Otherwise only the first missing name is remembered.
    if (failure_ && failure_->description.starts_with("duplicate field `" + std::string(key) + "`")) return;
    if (!missing_) missing_ = std::string(key);
}

void Record::finish() {
    if (failure_) throw std::move(*failure_);
    if (missing_) {
        // An array has no names to report, so a missing required element becomes a length error. A
        // short array passes if only optional or defaulted fields are left out.
        if (value_.is_array()) {
            fail(value_, "invalid length " + std::to_string(value_.array.size()) + ", expected struct " + name_ +
                             " with " + std::to_string(count_) + (count_ == 1 ? " element" : " elements"));
        }
        fail(value_, "missing field `" + *missing_ + "`");
    }
    if (value_.is_array() && value_.array.size() > count_) fail(value_.array[count_], "trailing characters");
}

// --- enumerations and tags ---

std::string expected_variants(std::initializer_list<std::string_view> forms) {
    std::string out;
    std::size_t n = forms.size(), k = 0;
    if (n == 0) return "no variants";
    if (n > 2) out = "one of ";
    for (auto f : forms) {
        if (k > 0) out += (n == 2) ? " or " : ", ";
        out += "`" + std::string(f) + "`";
        ++k;
    }
    return out;
}

std::size_t read_enum(const Value& v, std::string_view name, std::initializer_list<std::string_view> forms) {
    const std::string* text = nullptr;
    const Value* at = &v;
    if (v.is_string()) {
        text = &v.string;
    } else if (v.is_object()) {
        // An empty map and one with several keys, repeats included, are both refused, so front()
        // below is the sole member.
        if (v.object.size() != 1) fail(v, "invalid type: map, expected enum " + std::string(name));
        const auto& [key, inner] = v.object.front();
        std::size_t k = 0;
        for (auto f : forms) {
            if (f == key) {
                if (!inner.is_null()) invalid_type(inner, "unit variant");
                return k;
            }
            ++k;
        }
        // The key matched no form. Control goes on to the shared error at the end, with the
        // position taken from the member's value because keys carry none.
        text = &key;
        at = &inner;
    } else {
        invalid_type(v, "enum " + std::string(name));
    }
    std::size_t k = 0;
    for (auto f : forms) {
        if (f == *text) return k;
        ++k;
    }
    fail(*at, "unknown variant `" + *text + "`, expected " + expected_variants(forms));
}

// The tag may stand anywhere in the object, and if it is repeated the first one decides. Whether
// the text names a known variant is for the caller to check.
std::string read_tag(const Value& v, std::string_view name, std::string_view tag_key) {
    if (!v.is_object()) invalid_type(v, "internally tagged enum " + std::string(name));
    const Value* tag = v.find(tag_key);
    if (!tag) fail(v, "missing field `" + std::string(tag_key) + "`");
    if (!tag->is_string()) invalid_type(*tag, "a string");
    return tag->string;
}

// --- built-in kinds ---

bool Reader<bool>::read(const Value& v) {
    if (v.type != Value::Type::Bool) invalid_type(v, "a boolean");
    return v.boolean;
}

std::string Reader<std::string>::read(const Value& v) {
    if (!v.is_string()) invalid_type(v, "a string");
    return v.string;
}

double Reader<double>::read(const Value& v) {
    switch (v.type) {
        case Value::Type::Float: return v.float_value;
        // Whole numbers are accepted as doubles. Above 2^53 the conversion can round.
        case Value::Type::UInt: return static_cast<double>(v.uint_value);
        case Value::Type::Int: return static_cast<double>(v.int_value);
        default: invalid_type(v, "f64");
    }
}

std::uint64_t read_unsigned(const Value& v, std::uint64_t max, std::string_view type_name) {
    switch (v.type) {
        case Value::Type::UInt:
            if (v.uint_value > max) invalid_value(v, type_name);
            return v.uint_value;
        case Value::Type::Int:
            // Int holds only negative numbers, so none fits an unsigned type. The kind is right
            // but the range is wrong, hence an invalid value and not an invalid type. Floats fall
            // to the default even when whole, such as 1.0 or -0.
            invalid_value(v, type_name);
        default:
            invalid_type(v, type_name);
    }
}

std::int64_t read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type_name) {
    switch (v.type) {
        case Value::Type::UInt:
            // max must not be negative, or the cast would turn it into a huge limit. For an i8 the
            // limit is 127, so 200 is refused here and -129 by the test against min below.
            if (v.uint_value > static_cast<std::uint64_t>(max)) invalid_value(v, type_name);
            return static_cast<std::int64_t>(v.uint_value);
        case Value::Type::Int:
            if (v.int_value < min || v.int_value > max) invalid_value(v, type_name);
            return v.int_value;
        default:
            invalid_type(v, type_name);
    }
}

}  // namespace larkeno::json
