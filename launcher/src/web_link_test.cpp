/*
 * Runs is_web_link over a table that pairs each text with the expected answer; a failure prints
 * the text in quotes, which keeps outer spaces visible.
 */
#include "web_link.h"

#include <gtest/gtest.h>

namespace larkeno::app {
namespace {

TEST(IsWebLinkTest, OnlyHttpAndHttpsUrlsWithAHost) {
    struct Case {
        std::string_view text;
        bool web;
    };
    // Spaces around a link, a user name, a port and a numeric host pass; a space within the host
    // fails.
    const Case cases[] = {
        {"https://larkeno.fr", true},
        {"http://larkeno.fr/discord?x=1", true},
        {"HTTPS://Larkeno.fr/", true},  // schemes compare after lower-casing
        {"  https://larkeno.fr  ", true},
        {"https://user@127.0.0.1:8080/", true},
        {"larkeno.fr/discord", false},  // no scheme
        {"//larkeno.fr", false},
        {"http://", false},
        {"ftp://larkeno.fr", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:team@larkeno.fr", false},
        {"https://exa mple.com", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_web_link(c.text), c.web) << '"' << c.text << '"';
}

}  // namespace
}  // namespace larkeno::app
