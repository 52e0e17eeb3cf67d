/*
 * Builds the core's errors and turns them into text: one line for display, or a structural form
 * with quoted fields. The factories copy the views they are given, so an error can outlive the
 * arguments it was made from. Both texts come from std::visit with one lambda for each
 * alternative, so an alternative added to the variant without its lambdas does not compile. Paths
 * go through path_display() on their way into a text, which keeps the result printable as UTF-8.
 */
#include "error.h"

#include "utf8.h"

#include <cerrno>
#include <sstream>

namespace larkeno {

// The kind, status and URL are not part of this text; CoreError::debug() adds the last two.
std::string HttpError::message() const {
    return text;
}

IoError IoError::from_last_errno() {
    // Copied first, before another call can change errno. A code of 0 would read as success, so a
    // generic I/O error takes its place.
    int e = errno;
    return e != 0 ? from_errno(e) : IoError(std::make_error_code(std::errc::io_error));
}

std::string ParseError::message() const {
    if (line == 0) return description;
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string path_display(const std::filesystem::path& p) {
#ifdef _WIN32
    // The long form the system calls are given reads as the usual one.
    std::wstring_view text(p.native());
    // The prefix has 8 characters and stands for the two leading backslashes of a network path:
    // \\?\UNC\server\share is shown as \\server\share.
    if (text.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + utf8::lossy(text.substr(8));
    // \\?\C:\data is shown as C:\data. The size test protects the look at text[5], and a long form
    // without a drive letter keeps its prefix.
    if (text.starts_with(L"\\\\?\\") && text.size() >= 6 && text[5] == L':') return utf8::lossy(text.substr(4));
#endif
    return utf8::lossy(p.native());
}

CoreError CoreError::from_json(std::string_view what, const ParseError& e) {
    // InvalidData has no fields for a position, so the line and column survive only inside the
    // message.
    return error::InvalidData{std::string(what), e.message()};
}

CoreError CoreError::from_toml(std::string_view what, const ParseError& e) {
    return error::InvalidData{std::string(what), e.message()};
}

CoreError CoreError::invalid_data(std::string_view what, std::string_view message) {
    return error::InvalidData{std::string(what), std::string(message)};
}

CoreError CoreError::io(const std::filesystem::path& path, IoError e) {
    return error::Io{path_display(path), std::move(e)};
}

// The context is used unchanged. A string literal converts equally well to a path and to a view,
// so callers must pass a std::string_view explicitly to choose this overload.
CoreError CoreError::io(std::string_view context, IoError e) {
    return error::Io{std::string(context), std::move(e)};
}

namespace {
// Joins the call operators of several lambdas in one object, so that overload resolution picks the
// one for the alternative held.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

// Escapes quotes and backslashes only: a"b becomes "a\"b". Line breaks and other control
// characters are copied as they are.
std::string quote_text(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

// std::visit needs the same return type from each lambda, which is why the fixed texts are wrapped
// in std::string.
std::string CoreError::message() const {
    return std::visit(
        Overload{
            [](const error::Network& e) { return "network error: " + e.error.message(); },
            [](const error::Io& e) { return e.context + ": " + e.source.message(); },
            [](const error::InvalidData& e) { return "invalid data from " + e.what + ": " + e.message; },
            [](const error::Integrity& e) {
                return "integrity check failed for " + path_display(e.path) + ": expected " + e.expected +
                       ", got " + e.actual;
            },
            [](const error::Api& e) {
                // For example "server returned 404 (not_found): no such file".
                return "server returned " + std::to_string(e.status) + " (" + e.code + "): " + e.message;
            },
            [](const error::Unauthorized&) { return std::string("authentication required"); },
            [](const error::SignInDenied&) { return std::string("sign-in was denied"); },
            [](const error::SignInExpired&) { return std::string("sign-in request expired"); },
            [](const error::UnsupportedPlatform& e) { return "unsupported platform: " + e.text; },
            [](const error::CredentialStore& e) { return "credential store error: " + e.text; },
            [](const error::Other& e) { return e.text; },
        },
        v_);
}

// For both alternatives this text is already the end of message(), so printing the two together
// repeats it.
std::optional<std::string> CoreError::source() const {
    if (auto* n = get_if<error::Network>()) return n->error.message();
    if (auto* i = get_if<error::Io>()) return i->source.message();
    return std::nullopt;
}

// Looks at Network alone: the status of an Api error is not returned here.
std::optional<std::uint16_t> CoreError::http_status() const {
    if (auto* n = get_if<error::Network>()) return n->error.status;
    return std::nullopt;
}

std::string CoreError::debug() const {
    return std::visit(
        Overload{
            [](const error::Network& e) {
                std::string s = "Network(HttpError { text: " + quote_text(e.error.text);
                // Status and URL are left out when unknown, so the shortest form is
                // Network(HttpError { text: "timed out" }).
                if (e.error.status) s += ", status: " + std::to_string(*e.error.status);
                if (!e.error.url.empty()) s += ", url: " + quote_text(e.error.url);
                return s + " })";
            },
            [](const error::Io& e) {
                return "Io { context: " + quote_text(e.context) + ", source: " + quote_text(e.source.message()) + " }";
            },
            [](const error::InvalidData& e) {
                return "InvalidData { what: " + quote_text(e.what) + ", message: " + quote_text(e.message) + " }";
            },
            [](const error::Integrity& e) {
                return "Integrity { path: " + quote_text(path_display(e.path)) + ", expected: " + quote_text(e.expected) +
                       ", actual: " + quote_text(e.actual) + " }";
            },
            [](const error::Api& e) {
                return "Api { status: " + std::to_string(e.status) + ", code: " + quote_text(e.code) +
                       ", message: " + quote_text(e.message) + " }";
            },
            [](const error::Unauthorized&) { return std::string("Unauthorized"); },
            [](const error::SignInDenied&) { return std::string("SignInDenied"); },
            [](const error::SignInExpired&) { return std::string("SignInExpired"); },
            [](const error::UnsupportedPlatform& e) { return "UnsupportedPlatform(" + quote_text(e.text) + ")"; },
            [](const error::CredentialStore& e) { return "CredentialStore(" + quote_text(e.text) + ")"; },
            [](const error::Other& e) { return "Other(" + quote_text(e.text) + ")"; },
        },
        v_);
}

}  // namespace larkeno
