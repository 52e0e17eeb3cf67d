#pragma once
// ASCII-only character rules: protocol names, digests and identifiers are
// compared and folded without regard to the locale.

#include <string>
#include <string_view>
#include <vector>

namespace larkeno::ascii {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }
constexpr bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

constexpr bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The parts of `text` between the separators, empty ones included: "a..b"
// gives "a", "", "b"; "" gives one empty part. Narrow or wide text.
template <class Char>
std::vector<std::basic_string_view<Char>> split_text(std::basic_string_view<Char> text, Char separator) {
    std::vector<std::basic_string_view<Char>> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == text.npos) return parts;
        text.remove_prefix(at + 1);
    }
}
inline std::vector<std::string_view> split(std::string_view text, char separator) { return split_text(text, separator); }
inline std::vector<std::wstring_view> split(std::wstring_view text, wchar_t separator) {
    return split_text(text, separator);
}

}  // namespace larkeno::ascii
