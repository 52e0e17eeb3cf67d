#include "utf8.h"

#include <gtest/gtest.h>

namespace larkeno::utf8 {
namespace {

TEST(Utf8Lossy, OneReplacementPerMaximalSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"a\xC3\xA9" "b\xF0\x9F\x92\xA9", "a\xC3\xA9" "b\xF0\x9F\x92\xA9"},
        {"\xFF", r},
        {"\x80\xBF", r + r},
        {"\xC0\x80", r + r},                  // overlong lead bytes never start a sequence
        {"\xE0\x80\x80", r + r + r},          // overlong: 80 is outside E0's A0-BF
        {"\xED\xA0\x80", r + r + r},          // surrogate: A0 is outside ED's 80-9F
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\xF5\x80", r + r},
        {"\xE2\x82", r},                      // truncated at the end: one
        {"\xE2\x82" "A", r + "A"},
        {"\xF0\x9F\x92" "A", r + "A"},
        {"\xE1\x80\xE2\x82\xAC", r + "\xE2\x82\xAC"},
        // The example of the Unicode standard's "U+FFFD substitution of maximal subparts".
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy(c.bytes), c.text) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(valid(lossy(c.bytes)));
    }
}

}  // namespace
}  // namespace larkeno::utf8
