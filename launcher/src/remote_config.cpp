#include "lib.h"
#include "log.h"
#include "runtime.h"
#include "state.h"

#include <algorithm>
#include <charconv>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::app {

namespace {

constexpr std::string_view log_target = "larkeno_launcher::state";

// A semantic version: major.minor.patch, then optional pre-release and build
// identifiers ("1.2.0-beta.1+20250101").
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string_view> pre;
    std::vector<std::string_view> build;
};

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A version number: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

// Dot-separated identifiers of letters, digits and "-"; numeric pre-release
// identifiers carry no leading zero.
std::optional<std::vector<std::string_view>> parse_identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string_view> parts = split_dots(s);
    for (std::string_view part : parts) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return std::nullopt;
        if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    }
    return parts;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::vector<std::string_view> core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    auto major = parse_number(core[0]);
    auto minor = parse_number(core[1]);
    auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// Numeric identifiers order numerically and below alphanumeric ones, which
// order as ASCII text.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // Build identifiers may have leading zeros: compare the values, then
        // the spelling.
        std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (auto c = a_value.size() <=> b_value.size(); c != 0) return c;
        if (auto c = a_value <=> b_value; c != 0) return c;
        return a.size() <=> b.size();
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

std::strong_ordering compare_identifiers(const std::vector<std::string_view>& a,
                                         const std::vector<std::string_view>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    }
    return a.size() <=> b.size();
}

// Semantic-version order: major, minor, patch, then pre-release (a release
// orders above its pre-releases), then build metadata (none orders first).
std::strong_ordering compare(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    return compare_identifiers(a.build, b.build);
}

}  // namespace

void AppState::load_remote_config() {
    spawn_foreground(
        this,
        [api = core.api](std::stop_token stop) {
            auto received = api.remote_config(std::move(stop));
            // Logged here so that a failure is seen even when the window has
            // closed meanwhile.
            if (!received)
                log::warn(log_target, "unable to load the launcher configuration",
                          {{"error", received.error().message()}});
            return received;
        },
        [this](Result<api::RemoteConfig> received) {
            if (!received) return;
            api::RemoteConfig config = std::move(*received);
            // No links in the answer: the configured ones stay.
            if (config.socials.empty()) config.socials = std::move(remote_config.socials);
            remote_config = std::move(config);
            notify();
        })
        .detach();
}

void AppState::report_launcher_start() {
    // The answer counts for nothing but a debug line; the state is not involved.
    runtime::spawn_detached([api = core.api](std::stop_token stop) {
        if (auto reported = api.report_event(std::move(stop)); !reported)
            log::debug(log_target, "unable to report the launcher start", {{"error", reported.error().message()}});
    });
}

bool AppState::update_required() const {
    if (!remote_config.min_launcher_version) return false;
    std::string_view minimum = *remote_config.min_launcher_version;
    minimum.remove_prefix(std::min(minimum.find_first_not_of('v'), minimum.size()));
    auto required = parse_semver(minimum);
    auto own = parse_semver(launcher_version);
    if (!required || !own) return false;
    return compare(*own, *required) < 0;
}

}  // namespace larkeno::app
