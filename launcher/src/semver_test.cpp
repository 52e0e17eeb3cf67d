/*
 * Checks the parsing, printing and ordering of SemVer with tables of version texts.
 */
#include "semver.h"

#include <gtest/gtest.h>
#include <utility>

namespace larkeno::app {
namespace {

TEST(SemVerTest, OrdersByPrecedence) {
    const std::pair<const char*, const char*> ascending[] = {
        {"0.1.1", "0.1.2"},           {"0.1.9", "0.2.0"},
        {"0.9.0", "0.10.0"},          {"1.0.0-alpha", "1.0.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},      {"0.1.1", "v0.1.2"},
    };
    // Each pair is compared in both directions, so an order that answers "less" both ways would
    // fail.
    for (const auto& [lower, higher] : ascending) {
        auto a = SemVer::parse(lower);
        auto b = SemVer::parse(higher);
        ASSERT_TRUE(a && b) << lower << " " << higher;
        EXPECT_LT(*a, *b) << lower << " < " << higher;
        EXPECT_GT(*b, *a) << higher << " > " << lower;
    }
    // Equality follows precedence and ignores the build, while to_string keeps it and leaves out
    // the leading "v".
    EXPECT_EQ(*SemVer::parse("1.2.3+build.5"), *SemVer::parse("1.2.3"));
    EXPECT_EQ(SemVer::parse("v1.2.3-rc.1+b")->to_string(), "1.2.3-rc.1+b");
}

TEST(SemVerTest, RefusesWhatIsNotASemanticVersion) {
    // "vv1.2.3" loses one "v" and then fails on "v1". The 20-digit number exceeds UINT64_MAX and
    // is refused, not wrapped.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.x", "1.2.3-", "1.2.3-01",
                             "1.2.3-a..b", "1.2.3+", "1..3", "1.2.3-a_b", " 1.2.3", "vv1.2.3",
                             "99999999999999999999.0.0"}) {
        EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace larkeno::app
