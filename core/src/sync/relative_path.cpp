/*
 * Splits a text at "/" and checks each component by itself, building the platform path as it goes
 * and stopping at the first fault. The fault's reason is joined to the quoted text to make the
 * error. Reserved names are compared in upper case after cutting the extension, so the component's
 * own spelling is what reaches the path.
 */
#include "sync/relative_path.h"

#include "ascii.h"
#include "utf8.h"

#include <optional>
#include <string>

namespace larkeno::sync {

namespace {

constexpr std::size_t kMaxPathBytes = 512;

// The C0 controls, DEL and the C1 controls.
bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

bool is_forbidden(char32_t c) {
    switch (c) {
        case '"': case '*': case ':': case '<': case '>': case '?': case '\\': case '|': return true;
        default: return is_control(c);
    }
}

// Gives the reason for refusal, or nullopt if the component is acceptable. The empty case must
// come first, since front() and back() below need at least one character.
std::optional<std::string_view> component_fault(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return "empty, `.` or `..` component";
    std::size_t pos = 0;
    while (pos < component.size()) {
        // Moves pos past the character it reads, which is what ends the loop.
        std::optional<char32_t> c = utf8::decode(component, pos);
        // Bytes that are not UTF-8 cannot name a file portably either.
        if (!c || is_forbidden(*c)) return "forbidden character";
    }
    if (component.front() == ' ' || component.back() == ' ' || component.back() == '.')
        return "leading or trailing space or dot";
    if (is_reserved_name(component)) return "reserved file name";
    return std::nullopt;
}

}  // namespace

bool is_reserved_name(std::string_view component) {
    // Windows reads the name up to its first dot, less the spaces before it.
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string stem(base);
    for (char& c : stem) c = ascii::upper(c);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (stem == device) return true;
    // From here the stem has at least three characters. "COM10" leaves "10" and "LPT" leaves
    // nothing, so neither is reserved.
    if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
    // A digit, or a superscript one, two or three (U+00B9, U+00B2, U+00B3).
    const std::string_view number = std::string_view(stem).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xc2\xb9" ||
           number == "\xc2\xb2" || number == "\xc2\xb3";
}

std::string debug_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        std::optional<char32_t> c = utf8::decode(text, pos);
        if (!c) {
            auto b = static_cast<unsigned char>(text[start]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0f];
            // Resumes one byte after the bad one, wherever decode stopped, so that no byte is
            // skipped.
            pos = start + 1;
            continue;
        }
        switch (*c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (is_control(*c)) {
                    out += "\\u{";
                    if (*c >= 0x10) out += kHex[(*c >> 4) & 0x0f];
                    out += kHex[*c & 0x0f];
                    out += "}";
                } else {
                    out.append(text.substr(start, pos - start));
                }
        }
    }
    return out + "\"";
}

Result<std::filesystem::path> validate_relative_path(std::string_view text) {
    auto fail = [&](std::string_view reason) {
        return CoreError::invalid_data("path", debug_quoted(text) + ": " + std::string(reason));
    };
    if (text.empty() || text.size() > kMaxPathBytes) return fail("empty or too long");

    std::filesystem::path out;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = text.find('/', start);
        std::string_view component =
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Must come before the join: appending an absolute path would replace what was built so
        // far. A leading "/" is caught here as an empty first component.
        if (auto reason = component_fault(component)) return fail(*reason);
        // Taken as UTF-8 on every platform, joined with the native separator.
        out /= std::filesystem::path(std::u8string(component.begin(), component.end()));
        if (slash == std::string_view::npos) break;
        // For "a/" this is the end of the text, so the next round sees an empty component and
        // refuses it.
        start = slash + 1;
    }
    return out;
}

}  // namespace larkeno::sync
