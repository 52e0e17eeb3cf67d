/*
 * Checks the message, source and kind that CoreError values report, and how a Result hands an
 * error up through nested calls. Errors are built through the factory functions or straight from
 * the structs in the error namespace, then read back through the accessors. The tests share no
 * state. Expected strings are compared whole, so a change of wording or spacing in an error must
 * be made here too.
 */
#include "error.h"

#include <gtest/gtest.h>

namespace larkeno {
namespace {

TEST(CoreError, DisplayTexts) {
    struct Case {
        CoreError error;
        std::string text;
    };
    // Empty fields drop no punctuation: the 503 row keeps its brackets, colon and trailing space.
    std::vector<Case> cases = {
        {CoreError::network(HttpError{HttpError::Kind::Connect, "connection refused", {}, {}}),
         "network error: connection refused"},
        {CoreError::io(std::filesystem::path("/tmp/x"), IoError::from_errno(ENOENT)),
         "/tmp/x: No such file or directory"},
        {CoreError::invalid_data("settings", "bad"), "invalid data from settings: bad"},
        {error::Integrity{"/a/b.jar", "10 bytes", "9 bytes"},
         "integrity check failed for /a/b.jar: expected 10 bytes, got 9 bytes"},
        {error::Api{503, "", ""}, "server returned 503 (): "},
        {error::Api{404, "not_found", "no such profile"}, "server returned 404 (not_found): no such profile"},
        {error::Unauthorized{}, "authentication required"},
        {error::SignInDenied{}, "sign-in was denied"},
        {error::SignInExpired{}, "sign-in request expired"},
        {error::UnsupportedPlatform{"no runtime"}, "unsupported platform: no runtime"},
        {error::CredentialStore{"locked"}, "credential store error: locked"},
        {CoreError::other("unable to locate the user data directory"), "unable to locate the user data directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(CoreError, SourceOnlyForTransportAndIo) {
    // The source is the underlying failure alone, without the "ctx" that gives its context.
    EXPECT_EQ(CoreError::io(std::string_view("ctx"), IoError::other("short read")).source(), "short read");
    EXPECT_EQ(CoreError::network(HttpError{HttpError::Kind::Timeout, "timed out", {}, {}}).source(), "timed out");
    for (CoreError e : {CoreError(error::Unauthorized{}), CoreError::invalid_data("a", "b"),
                        CoreError(error::Api{500, "x", "y"}), CoreError::other("z"),
                        CoreError(error::Integrity{"p", "a", "b"}), CoreError(error::CredentialStore{"c"})})
        EXPECT_FALSE(e.source().has_value()) << e.debug();
}

TEST(CoreError, FromJsonPosition) {
    EXPECT_EQ(CoreError::from_json("x", ParseError{"expected value", 0, 0}).as<error::InvalidData>().message,
              "expected value");
    EXPECT_EQ(CoreError::from_json("x", ParseError{"expected value", 3, 14}).as<error::InvalidData>().message,
              "expected value at line 3 column 14");
}

TEST(CoreError, LossyPathContext) {
#ifdef _WIN32
    // Windows names are UTF-16 and may hold unpaired surrogates.
    std::wstring raw = std::wstring(L"/tmp/a") + wchar_t(0xD800) + L"b" + wchar_t(0xDC00);
    auto e = CoreError::io(std::filesystem::path(raw), IoError::from_errno(EACCES));
    // The b between the surrogates keeps them from forming a valid pair, so each becomes its own
    // U+FFFD (EF BF BD).
    EXPECT_EQ(e.as<error::Io>().context, "/tmp/a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
#else
    // The literal is split because a b straight after \xfe would be read as another hex digit.
    std::string raw = "/tmp/a\xff\xfe" "b";
    auto e = CoreError::io(std::filesystem::path(raw), IoError::from_errno(EACCES));
    // Each invalid byte gets its own U+FFFD; a run is not merged into one.
    EXPECT_EQ(e.as<error::Io>().context, "/tmp/a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
#endif
    EXPECT_FALSE(e.message().empty());
}

TEST(CoreError, ResultAndTry) {
    auto half = [](int x) -> Result<int> {
        if (x % 2) return CoreError::other("odd");
        return x / 2;
    };
    auto quarter = [&](int x) -> Result<int> {
        // On failure LK_TRY returns the error from quarter itself; otherwise it yields the value.
        int h = LK_TRY(half(x));
        return LK_TRY(half(h));
    };
    EXPECT_EQ(*quarter(8), 2);
    // The first halving gives 3, so the error comes from the second.
    EXPECT_EQ(quarter(6).error().message(), "odd");
    EXPECT_EQ(quarter(6).error().kind(), CoreError::Kind::Other);
}

}  // namespace
}  // namespace larkeno
