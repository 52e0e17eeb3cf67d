/*
 * Feeds single texts to validate_relative_path and compares the reason for refusal, then checks
 * the length limit, the joined path and the full error message. The tables go through reason_of,
 * which cuts the reason out of the message, so a row needs only the text and one of the constants
 * below. Nothing here touches the file system.
 */
#include "sync/relative_path.h"

#include <gtest/gtest.h>

namespace larkeno::sync {
namespace {

// These repeat the reasons word for word; a change of wording in the validator must be made here
// too.
constexpr const char* kEmptyOrLong = "empty or too long";
constexpr const char* kBadComponent = "empty, `.` or `..` component";
constexpr const char* kForbidden = "forbidden character";
constexpr const char* kSpaceOrDot = "leading or trailing space or dot";
constexpr const char* kReserved = "reserved file name";

// Returns "accepted" or the bare reason. Errors of another kind give a text that no row expects.
std::string reason_of(std::string_view text) {
    Result<std::filesystem::path> r = validate_relative_path(text);
    if (r.ok()) return "accepted";
    const auto* invalid = r.error().get_if<error::InvalidData>();
    if (invalid == nullptr || invalid->what != "path") return "unexpected error: " + r.error().debug();
    const std::string& m = invalid->message;
    // Searches from the end because the quoted text may itself contain a colon and a space, while
    // the reasons do not.
    return m.substr(m.rfind(": ") + 2);
}

TEST(RelativePathTest, Rules) {
    struct Case {
        // A std::string with an explicit length can hold the zero byte of one of the rows, which a
        // plain literal would end at.
        std::string text;
        std::string expected;
    };
    // Some literals are split, as in "a\x7f" "b", because the hex escape would otherwise take the
    // b as another digit. ".con" is accepted since nothing stands before its first dot.
    const Case cases[] = {
        {"mods/sodium.jar", "accepted"},
        {"a", "accepted"},
        {".config/x", "accepted"},
        {"config/.hidden", "accepted"},
        {"COM10", "accepted"},
        {"lpt", "accepted"},
        {"CONSOLE", "accepted"},
        {".con", "accepted"},
        {"con_x/a", "accepted"},
        {"mods/caf\xc3\xa9 d\xc3\xa9j\xc3\xa0.jar", "accepted"},
        {"a b/c d", "accepted"},
        {"", kEmptyOrLong},
        {"a//b", kBadComponent},
        {"a/", kBadComponent},
        {"/etc/passwd", kBadComponent},
        {"./a", kBadComponent},
        {"a/../../b", kBadComponent},
        {"..", kBadComponent},
        {"C:/x", kForbidden},
        {"a\\b", kForbidden},
        {"..\\evil", kForbidden},
        {"a:b", kForbidden},
        {"a\"b", kForbidden},
        {"a*b", kForbidden},
        {"a<b", kForbidden},
        {"a>b", kForbidden},
        {"a?b", kForbidden},
        {"a|b", kForbidden},
        {std::string("a\0b", 3), kForbidden},
        {"a\tb", kForbidden},
        {"a\x7f" "b", kForbidden},
        {"a\xc2\x85" "b", kForbidden},    // U+0085, a C1 control
        {"a\xc2\xa0" "b", "accepted"},    // U+00A0 is past the C1 range
        {"a\xff" "b", kForbidden},
        {" a", kSpaceOrDot},
        {"dir/a ", kSpaceOrDot},
        {"a.", kSpaceOrDot},
        {"...", kSpaceOrDot},
        {"con", kReserved},
        {"Aux.txt", kReserved},
        {"com1.jar", kReserved},
        {"mods/lpt9.txt", kReserved},
        {"NUL.json", kReserved},
        {"prn.tar.gz", kReserved},
        {"COM0", kReserved},
        // Windows trims the spaces before the extension, and knows the
        // superscript digits and the console's own names too.
        {"mods/CON .jar", kReserved},
        {"mods/nul .txt", kReserved},
        {"mods/aux  .a.b", kReserved},
        {"mods/COM\xc2\xb9.jar", kReserved},  // COM¹
        {"mods/LPT\xc2\xb2", kReserved},      // LPT²
        {"com\xc2\xb3", kReserved},           // com³
        {"mods/CONIN$", kReserved},
        {"conout$.log", kReserved},
        {"COM\xc2\xb4", "accepted"},          // ´ is no digit
        {"COM\xc2\xb9x", "accepted"},
        {"CONIN$x", "accepted"},
        {"CON x.jar", "accepted"},
        // The first failing component decides.
        {"con/a:b", kReserved},
        {"a:b/con", kForbidden},
    };
    for (const Case& c : cases) EXPECT_EQ(reason_of(c.text), c.expected) << '"' << c.text << '"';
}

TEST(RelativePathTest, LengthLimitIsInBytes) {
    // 255 + 1 + 256 = 512 bytes, exactly the limit with the slash counted; one more byte must
    // fail.
    std::string path = std::string(255, 'a') + "/" + std::string(256, 'b');
    ASSERT_EQ(path.size(), 512u);
    EXPECT_EQ(reason_of(path), "accepted");
    EXPECT_EQ(reason_of(path + "b"), kEmptyOrLong);
    // 171 three-byte characters are 513 bytes, not 171.
    std::string wide;
    // The characters are otherwise permitted, so only a count in bytes, 171 × 3 = 513, refuses the
    // text.
    for (int i = 0; i < 171; ++i) wide += "\xe2\x82\xac";
    EXPECT_EQ(reason_of(wide), kEmptyOrLong);
}

TEST(RelativePathTest, JoinsWithTheNativeSeparator) {
    Result<std::filesystem::path> r = validate_relative_path("libraries/org/ow2/asm-9.6.jar");
    ASSERT_TRUE(r.ok());
    // Built from separate parts, so the expected value has the platform's own separator.
    EXPECT_EQ(*r, std::filesystem::path("libraries") / "org" / "ow2" / "asm-9.6.jar");
    EXPECT_TRUE(r->is_relative());
}

TEST(RelativePathTest, MessageQuotesTheText) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The third row shows both kinds of escape: the line feed has a short form, while U+0001 is
    // written as a number.
    const Case cases[] = {
        {"a\\b", "\"a\\\\b\": forbidden character"},
        {"say \"hi\"", "\"say \\\"hi\\\"\": forbidden character"},
        {"a\nb\x01", "\"a\\nb\\u{1}\": forbidden character"},
        {"x/..", "\"x/..\": empty, `.` or `..` component"},
    };
    for (const Case& c : cases) {
        Result<std::filesystem::path> r = validate_relative_path(c.text);
        ASSERT_FALSE(r.ok());
        // Compares the whole message including its prefix, so a change to how errors are worded
        // shows here as well.
        EXPECT_EQ(r.error().message(), "invalid data from path: " + c.message);
    }
}

}  // namespace
}  // namespace larkeno::sync
