/*
 * Parses semantic version text into a SemVer, writes it back as text and orders two versions.
 * Parsing cuts from the right, first the build, then the pre-release, then the three numbers, and
 * the first bad piece refuses the whole text. Both orderings go through compare_identifiers, which
 * works on the text of the identifiers and so needs no conversion to integers.
 */
#include "semver.h"

#include "ascii.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace larkeno::app {

namespace {

bool is_identifier_char(char c) { return ascii::is_alnum(c) || c == '-'; }

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return ascii::is_digit(c); });
}

// A numeric identifier: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. With value 1844674407370955161 a digit 5
        // gives exactly UINT64_MAX and passes, while a digit 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Numeric identifiers order by value and below alphanumeric ones, which order
// as ASCII text. Build identifiers may carry leading zeros: equal values then
// order by their spelling's length.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // For a text of zeros only, find_first_not_of gives npos; the min turns that into an empty
        // value, which ranks below every other number.
        const std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        const std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        // Without leading zeros the longer number is the larger, so "11" follows "2" at any
        // length. "007" and "7" both reduce to "7" and are told apart by the last line.
        if (auto c = a_value.size() <=> b_value.size(); c != 0) return c;
        if (auto c = a_value <=> b_value; c != 0) return c;
        return a.size() <=> b.size();
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

template <class A, class B>
std::strong_ordering compare_identifiers(const std::vector<A>& a, const std::vector<B>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    // When one list is the start of the other, the shorter comes first: alpha before alpha.1.
    return a.size() <=> b.size();
}

// The views point into the given string, which must outlive them.
std::vector<std::string_view> build_identifiers(const std::string& build) {
    return build.empty() ? std::vector<std::string_view>{} : ascii::split(build, '.');
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    SemVer v;
    // The build goes first because it may hold dashes: "1.2.3+a-b" has no pre-release.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        for (std::string_view id : ascii::split(v.build, '.'))
            if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    }
    // Just the first dash separates; later ones belong to an identifier, so "1.0.0-a-b" has the
    // single identifier "a-b".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (std::string_view id : ascii::split(text.substr(dash + 1), '.')) {
            if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
            // parse_number also fails beyond 64 bits. Build identifiers skip this check, so "+007"
            // is accepted.
            if (all_digits(id) && !parse_number(id)) return std::nullopt;  // leading zero
            v.pre.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    const auto core = ascii::split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = parse_number(core[0]);
    const auto minor = parse_number(core[1]);
    const auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string SemVer::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
    if (!build.empty()) out += "+" + build;
    return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
    // A pre-release ranks below its release.
    if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();
    // Both lists are non-empty here.
    return compare_identifiers(pre, o.pre);
}

std::strong_ordering compare_with_build(const SemVer& a, const SemVer& b) {
    // Versions equal under == can still differ below: 1.2.3+9 comes before 1.2.3+10.
    if (auto c = a <=> b; c != 0) return c;
    return compare_identifiers(build_identifiers(a.build), build_identifiers(b.build));
}

}  // namespace larkeno::app
