#pragma once
// Semantic versions (2.0.0), as the update endpoint and the remote
// configuration write them.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::app {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers
    std::string build;             // build metadata, without the "+"

    // Strict form, with one leading "v" tolerated; nullopt when invalid.
    static std::optional<SemVer> parse(std::string_view text);
    std::string to_string() const;
    // Precedence: build metadata is ignored.
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Precedence, then build metadata (none orders first; identifiers compare
// like pre-release ones, numeric ones by value).
std::strong_ordering compare_with_build(const SemVer& a, const SemVer& b);

}  // namespace larkeno::app
