#pragma once
// The core library's one error type and the Result<T> that every fallible core
// operation returns. No exception crosses the core's interface.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace larkeno {

// A transport failure of the HTTP client, or a failed HTTP status turned into
// an error by the download engine. The retry rule needs to know the status.
struct HttpError {
    enum class Kind { Connect, Timeout, Transfer, Status, Redirect, Builder, Body, Cancelled };
    Kind kind = Kind::Transfer;
    std::string text;                   // the client's own description
    std::optional<std::uint16_t> status;  // set only when a status was received
    std::string url;                    // the URL concerned, when known

    bool has_status() const { return status.has_value(); }
    bool is_timeout() const { return kind == Kind::Timeout; }
    std::string message() const;
};

// An I/O failure: an error code and, where the code alone says too little
// (a short read, a malformed archive), a text of its own.
struct IoError {
    std::error_code code;
    std::string text;

    IoError() = default;
    explicit IoError(std::error_code c) : code(c) {}
    IoError(std::error_code c, std::string t) : code(c), text(std::move(t)) {}
    static IoError from_errno(int e) { return IoError(std::error_code(e, std::generic_category())); }
    // The error of the last failed system call; a generic I/O error when errno says nothing.
    static IoError from_last_errno();
    static IoError other(std::string t) { return IoError(std::make_error_code(std::errc::io_error), std::move(t)); }
    std::string message() const { return text.empty() ? code.message() : text; }
};

// The reader's error (JSON or TOML): a description and, for JSON, the position
// counted from 1; line 0 means the error has no position.
struct ParseError {
    std::string description;
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message() const;
};

namespace error {
struct Network { HttpError error; };
struct Io { std::string context; IoError source; };
struct InvalidData { std::string what; std::string message; };
struct Integrity { std::filesystem::path path; std::string expected; std::string actual; };
struct Api { std::uint16_t status = 0; std::string code; std::string message; };
struct Unauthorized {};
struct SignInDenied {};
struct SignInExpired {};
struct UnsupportedPlatform { std::string text; };
struct CredentialStore { std::string text; };
struct Other { std::string text; };
}  // namespace error

class CoreError {
public:
    enum class Kind : std::uint8_t {
        Network, Io, InvalidData, Integrity, Api, Unauthorized, SignInDenied,
        SignInExpired, UnsupportedPlatform, CredentialStore, Other
    };
    using Variant = std::variant<error::Network, error::Io, error::InvalidData, error::Integrity,
                                 error::Api, error::Unauthorized, error::SignInDenied,
                                 error::SignInExpired, error::UnsupportedPlatform,
                                 error::CredentialStore, error::Other>;

    template <class V>
        requires(std::is_constructible_v<Variant, V &&> && !std::is_same_v<std::decay_t<V>, CoreError>)
    CoreError(V&& v) : v_(std::forward<V>(v)) {}

    static CoreError network(HttpError e) { return error::Network{std::move(e)}; }
    static CoreError from_json(std::string_view what, const ParseError& e);
    static CoreError from_toml(std::string_view what, const ParseError& e);
    static CoreError invalid_data(std::string_view what, std::string_view message);
    static CoreError io(const std::filesystem::path& path, IoError e);
    static CoreError io(std::string_view context, IoError e);
    static CoreError io(const std::filesystem::path& path, std::error_code ec) { return io(path, IoError(ec)); }
    static CoreError other(std::string text) { return error::Other{std::move(text)}; }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    template <class T> bool is() const { return std::holds_alternative<T>(v_); }
    template <class T> const T& as() const { return std::get<T>(v_); }
    template <class T> const T* get_if() const { return std::get_if<T>(&v_); }
    const Variant& variant() const { return v_; }

    // The one-line display text.
    std::string message() const;
    // The wrapped transport or I/O error's text, when there is one.
    std::optional<std::string> source() const;
    // The structural form for developers.
    std::string debug() const;
    // The HTTP status carried by a Network error, if any.
    std::optional<std::uint16_t> http_status() const;

private:
    Variant v_;
};

// The display text of a path: parts that are not valid UTF-8 shown lossily.
std::string path_display(const std::filesystem::path& p);

template <class T>
class [[nodiscard]] Result {
public:
    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    template <class U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, Result> &&
                 !std::is_same_v<std::decay_t<U>, CoreError> && !std::is_constructible_v<CoreError::Variant, U &&>)
    Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    Result(CoreError e) : v_(std::in_place_index<1>, std::move(e)) {}
    template <class V>
        requires(std::is_constructible_v<CoreError::Variant, V &&> && !std::is_same_v<std::decay_t<V>, CoreError> &&
                 !std::is_constructible_v<T, V &&>)
    Result(V&& e) : v_(std::in_place_index<1>, CoreError(std::forward<V>(e))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const CoreError& error() const& { return std::get<1>(v_); }
    CoreError&& error() && { return std::get<1>(std::move(v_)); }
    template <class U> T value_or(U&& d) const& { return ok() ? value() : T(std::forward<U>(d)); }

private:
    std::variant<T, CoreError> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(CoreError e) : e_(std::move(e)) {}
    template <class V>
        requires(std::is_constructible_v<CoreError::Variant, V &&> && !std::is_same_v<std::decay_t<V>, CoreError>)
    Result(V&& e) : e_(CoreError(std::forward<V>(e))) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const CoreError& error() const& { return *e_; }
    CoreError&& error() && { return std::move(*e_); }

private:
    std::optional<CoreError> e_;
};

inline Result<void> ok() { return {}; }

}  // namespace larkeno

// Unwraps a Result or returns its error from the enclosing function
// (a GCC/Clang statement expression).
#define LK_TRY(...)                                          \
    ({                                                       \
        auto lk_try_r_ = (__VA_ARGS__);                      \
        if (!lk_try_r_) return std::move(lk_try_r_).error(); \
        std::move(lk_try_r_).value();                        \
    })
