#include "url.h"

#include <gtest/gtest.h>

namespace larkeno {
namespace {

Url must_parse(std::string_view text) {
    UrlResult r = Url::parse(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Url();
}

struct NormalCase {
    const char* text;
    const char* normalised;
};

TEST(UrlParse, NormalisesSchemeHostPortAndPath) {
    const NormalCase cases[] = {
        {"https://h:443/", "https://h/"},
        {"https://h", "https://h/"},
        {"http://h:80", "http://h/"},
        {"http://h:443/", "http://h:443/"},
        {"HTTPS://Larkeno.FR:8443/A/b?Q=1#F", "https://larkeno.fr:8443/A/b?Q=1#F"},
        {"ws://h:80/x", "ws://h/x"},
        {"wss://h:443/x", "wss://h/x"},
        {"ftp://h:21/x", "ftp://h/x"},
        {"http://[FE80::1]:8080/x", "http://[fe80::1]:8080/x"},
        {"http://h/a/../b/./c", "http://h/b/c"},
        {"  https://h/x \n", "https://h/x"},
        {"https://h/a b", "https://h/a%20b"},
        {"https://h?x=1", "https://h/?x=1"},
        {"file:///tmp/x", "file:///tmp/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(must_parse(c.text).str(), c.normalised) << c.text;
    }
}

TEST(UrlParse, Accessors) {
    Url u = must_parse("HTTPS://Example.COM:8443/api/v1?a=b#top");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.host(), "example.com");
    EXPECT_EQ(u.port(), 8443);
    EXPECT_EQ(u.port_or_default(), 8443);
    EXPECT_EQ(u.path(), "/api/v1");
    EXPECT_EQ(u.query(), "a=b");
    EXPECT_EQ(u.fragment(), "top");

    Url d = must_parse("https://example.com:443");
    EXPECT_EQ(d.port(), std::nullopt);
    EXPECT_EQ(d.port_or_default(), 443);
    EXPECT_EQ(d.path(), "/");
    EXPECT_EQ(d.query(), std::nullopt);
    EXPECT_EQ(d.fragment(), std::nullopt);
    EXPECT_EQ(d.origin(), (Origin{"https", "example.com", 443}));

    EXPECT_EQ(must_parse("gopher://h/x").port_or_default(), std::nullopt);
    EXPECT_EQ(must_parse("gopher://h/x").origin(), std::nullopt);
}

struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(UrlParse, Errors) {
    const ErrorCase cases[] = {
        {"larkeno.fr", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"/api/x", "relative URL without a base"},
        {"   ", "relative URL without a base"},
        {"http://[::1", "invalid IPv6 address"},
        {"http://h:99999/", "invalid port number"},
        {"http://h:abc/", "invalid port number"},
        {"http://", "empty host"},
        {"http://a b/", "invalid host name"},
        {"localhost:8080", "expected \"//\" after the scheme"},
        {"http://h/a\x01" "b", "invalid character in path"},
    };
    for (const auto& c : cases) {
        UrlResult r = Url::parse(c.text);
        ASSERT_FALSE(r.ok()) << c.text << " parsed as " << r->str();
        EXPECT_EQ(r.error(), c.message) << c.text;
    }
}

TEST(UrlJoin, ResolvesReferencesAgainstTheBase) {
    Url base = must_parse("https://larkeno.fr:8443/api/launcher/v1?old=1#frag");
    const NormalCase cases[] = {
        {"img/a.png", "https://larkeno.fr:8443/api/launcher/img/a.png"},
        {"/x/y", "https://larkeno.fr:8443/x/y"},
        {"../a", "https://larkeno.fr:8443/api/a"},
        {"//Other.Host/p", "https://other.host/p"},
        {"//other.host:443/p", "https://other.host/p"},
        {"?q=2", "https://larkeno.fr:8443/api/launcher/v1?q=2"},
        {"#top", "https://larkeno.fr:8443/api/launcher/v1?old=1#top"},
        {"", "https://larkeno.fr:8443/api/launcher/v1?old=1"},
        {"HTTP://CDN.Example/z", "http://cdn.example/z"},
    };
    for (const auto& c : cases) {
        UrlResult r = Url::join(base, c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(r->str(), c.normalised) << c.text;
    }
    EXPECT_EQ(Url::join(must_parse("https://larkeno.fr"), "img/a.png")->str(), "https://larkeno.fr/img/a.png");
    EXPECT_EQ(Url::join(Url(), "img/a.png").error(), "relative URL without a base");
    EXPECT_EQ(Url::join(base, "//[::1/x").error(), "invalid IPv6 address");
}

TEST(ParseHttpUrl, ResolvesAndChecksTheScheme) {
    Url base = must_parse("https://larkeno.fr/api/launcher/v1");
    const NormalCase ok_cases[] = {
        {"/files/a.jar", "https://larkeno.fr/files/a.jar"},
        {"img/a.png", "https://larkeno.fr/api/launcher/img/a.png"},
        {"http://cdn.example/x", "http://cdn.example/x"},
        {"HTTPS://CDN.EXAMPLE/X", "https://cdn.example/X"},
        {"//cdn.example/x", "https://cdn.example/x"},
    };
    for (const auto& c : ok_cases) {
        Result<Url> r = parse_http_url(base, c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
        EXPECT_EQ(r->str(), c.normalised) << c.text;
    }

    const ErrorCase bad_cases[] = {
        {"ftp://files.example/a", "ftp://files.example/a: unsupported scheme"},
        {"file:///etc/passwd", "file:///etc/passwd: unsupported scheme"},
        {"http://[::1/x", "http://[::1/x: invalid IPv6 address"},
        {"https://h:70000/x", "https://h:70000/x: invalid port number"},
        {"//[::1/x", "//[::1/x: invalid IPv6 address"},
    };
    for (const auto& c : bad_cases) {
        Result<Url> r = parse_http_url(base, c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        ASSERT_TRUE(r.error().is<error::InvalidData>());
        EXPECT_EQ(r.error().as<error::InvalidData>().what, "URL");
        EXPECT_EQ(r.error().as<error::InvalidData>().message, c.message);
    }
}

TEST(SameOrigin, ComparesSchemeHostAndPort) {
    Url base = must_parse("https://larkeno.fr/api/");
    struct Case {
        const char* text;
        bool same;
    };
    const Case cases[] = {
        {"https://LARKENO.fr:443/device", true},
        {"https://larkeno.fr/other?x#y", true},
        {"http://larkeno.fr/api/", false},
        {"https://larkeno.fr:8443/api/", false},
        {"https://evil.example/api/", false},
        {"https://larkeno.fr.evil.example/", false},
        {"/api/device", false},
        {"//larkeno.fr/api/", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_origin(base, c.text), c.same) << c.text;

    EXPECT_TRUE(same_origin(must_parse("http://h:8080/"), "http://H:8080/x"));
    // Schemes without a tuple origin never match, not even themselves.
    EXPECT_FALSE(same_origin(must_parse("file:///tmp/a"), "file:///tmp/a"));
}

}  // namespace
}  // namespace larkeno
