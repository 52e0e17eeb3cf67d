#include "url.h"

#include <gtest/gtest.h>

namespace larkeno {
namespace {

Url must_parse(std::string_view text) {
    UrlResult r = Url::parse(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Url();
}

// One case of the URL standard's parsing tests: `text` against `base`
// (none: parsed alone) reads as `href`, or fails when `href` is null.
struct StandardCase {
    const char* text;
    const char* base;
    const char* href;
};

void check_standard_cases(const std::vector<StandardCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\" base " << (c.base ? c.base : "none"));
        UrlResult r = c.base ? Url::join(must_parse(c.base), c.text) : Url::parse(c.text);
        if (!c.href) {
            EXPECT_FALSE(r.ok()) << "parsed as " << r->str();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->str(), c.href);
        // The text of a URL reads back as the same URL.
        UrlResult again = Url::parse(r->str());
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again->str(), r->str());
    }
}

constexpr const char* kBase = "http://example.org/foo/bar";

TEST(UrlStandard, SpecialSchemesReadBackslashesAndSchemeRelativeForms) {
    check_standard_cases({
        // Backslashes are slashes in http(s), anywhere before the query.
        {"\\x", kBase, "http://example.org/x"},
        {"\\\\x\\hello", kBase, "http://x/hello"},
        {"http:\\\\foo.com\\", nullptr, "http://foo.com/"},
        {"http:\\\\a\\b:c\\d@foo.com\\", nullptr, "http://a/b:c/d@foo.com/"},
        {"http://example.com\\\\foo\\\\bar", nullptr, "http://example.com//foo//bar"},
        {"http://foo.com/\\@", nullptr, "http://foo.com//@"},
        {"https://evil.example\\@larkeno.fr/", nullptr, "https://evil.example/@larkeno.fr/"},
        {"\\img\\a.png", "https://larkeno.fr/api/launcher/v1", "https://larkeno.fr/img/a.png"},
        {"#\\", kBase, "http://example.org/foo/bar#\\"},
        {"http://h/?a\\b", nullptr, "http://h/?a\\b"},
        // Outside the special schemes a backslash is a plain character.
        {"foo://h\\x/", nullptr, nullptr},
        {"foo:/a\\b", nullptr, "foo:/a\\b"},
        // The base's scheme written out is still a relative reference.
        {"https:img/a.png", "https://larkeno.fr/api/launcher/v1", "https://larkeno.fr/api/launcher/img/a.png"},
        {"http:foo.com", kBase, "http://example.org/foo/foo.com"},
        {"http:/example.com/", kBase, "http://example.org/example.com/"},
        {"http:example.com/", kBase, "http://example.org/foo/example.com/"},
        {"http::@c:29", kBase, "http://example.org/foo/:@c:29"},
        {"http:", kBase, "http://example.org/foo/bar"},
        // Another special scheme names a host even with one slash or none.
        {"https:/example.com/", kBase, "https://example.com/"},
        {"https:example.com/", kBase, "https://example.com/"},
        {"ftp:/example.com/", kBase, "ftp://example.com/"},
        {"ws:/example.com/", kBase, "ws://example.com/"},
        {"https:img/a.png", nullptr, "https://img/a.png"},
        {"http:/\\/\\/example.com", nullptr, "http://example.com/"},
        {"https:/%38", nullptr, "https://0.0.0.8/"},
        // Other schemes keep what follows the colon.
        {"madeupscheme:/example.com/", kBase, "madeupscheme:/example.com/"},
        {"madeupscheme:example.com/", kBase, "madeupscheme:example.com/"},
        {"data:/example.com/", kBase, "data:/example.com/"},
        {"mailto:/example.com/", kBase, "mailto:/example.com/"},
        {"localhost:8080", nullptr, "localhost:8080"},
        {"p:/%38", nullptr, "p:/%38"},
        {"//foo/bar", kBase, "http://foo/bar"},
        {"//Other.Host:80/p", kBase, "http://other.host/p"},
    });
}

TEST(UrlStandard, RelativeReferences) {
    check_standard_cases({
        {"", kBase, "http://example.org/foo/bar"},
        {"  \t", kBase, "http://example.org/foo/bar"},
        {" foo.com  ", kBase, "http://example.org/foo/foo.com"},
        {"\t   :foo.com   \n", kBase, "http://example.org/foo/:foo.com"},
        {":foo.com/", kBase, "http://example.org/foo/:foo.com/"},
        {":", kBase, "http://example.org/foo/:"},
        {":#", kBase, "http://example.org/foo/:#"},
        {"::23", kBase, "http://example.org/foo/::23"},
        {"/:23", kBase, "http://example.org/:23"},
        {"[61:24:74]:98", kBase, "http://example.org/foo/[61:24:74]:98"},
        {"http:[61:27]/:foo", kBase, "http://example.org/foo/[61:27]/:foo"},
        {"#", kBase, "http://example.org/foo/bar#"},
        {"#/", kBase, "http://example.org/foo/bar#/"},
        {"#;?", kBase, "http://example.org/foo/bar#;?"},
        {"?", kBase, "http://example.org/foo/bar?"},
        {"/", kBase, "http://example.org/"},
        {"../a", kBase, "http://example.org/a"},
        {"../../../a", kBase, "http://example.org/a"},
        {"?q=2", "https://larkeno.fr:8443/api/v1?old=1#frag", "https://larkeno.fr:8443/api/v1?q=2"},
        {"#top", "https://larkeno.fr:8443/api/v1?old=1#frag", "https://larkeno.fr:8443/api/v1?old=1#top"},
        {"", "https://larkeno.fr:8443/api/v1?old=1#frag", "https://larkeno.fr:8443/api/v1?old=1"},
        {"img/a.png", "https://larkeno.fr", "https://larkeno.fr/img/a.png"},
        {"x", "https://u:p@h:8443/a/b", "https://u:p@h:8443/a/x"},
        {"//h2/x", "https://u:p@h:8443/a/b", "https://h2/x"},
        // Against a URL with an opaque path only a fragment resolves.
        {"#f", "mailto:a@b?q", "mailto:a@b?q#f"},
        {"x", "mailto:a@b", nullptr},
        {"x", "foo://h", "foo://h/x"},
        {"foo://", kBase, "foo://"},
    });
}

TEST(UrlStandard, HostsArePercentDecodedAndNumbersReadAsIpv4) {
    check_standard_cases({
        {"http://Example.COM/", nullptr, "http://example.com/"},
        {"http://example\t.\norg", nullptr, "http://example.org/"},
        {"http://%41.com", nullptr, "http://a.com/"},
        {"https://%6c%61rkeno.fr/", nullptr, "https://larkeno.fr/"},
        {"http://www/foo%2Ehtml", nullptr, "http://www/foo%2Ehtml"},
        // Every IPv4 form reads as the dotted decimal address.
        {"http://192.0x00A80001", nullptr, "http://192.168.0.1/"},
        {"http://%30%78%63%30%2e%30%32%35%30.01", nullptr, "http://192.168.0.1/"},
        {"http://%30%78%63%30%2e%30%32%35%30.01%2e", nullptr, "http://192.168.0.1/"},
        {"http://123", nullptr, "http://0.0.0.123/"},
        {"http://0x7F000001", nullptr, "http://127.0.0.1/"},
        {"http://0177.0.0.1", nullptr, "http://127.0.0.1/"},
        {"http://127.1", nullptr, "http://127.0.0.1/"},
        {"http://127.0.1", nullptr, "http://127.0.0.1/"},
        {"http://0x7f.1", nullptr, "http://127.0.0.1/"},
        {"http://127.0.0.1.", nullptr, "http://127.0.0.1/"},
        {"http://0x.0x.0", nullptr, "http://0.0.0.0/"},
        {"http://4294967295", nullptr, "http://255.255.255.255/"},
        {"http://0xffffffff", nullptr, "http://255.255.255.255/"},
        {"http://00000000000000000000000000000000001", nullptr, "http://0.0.0.1/"},
        {"http://0x7f.0.0.0x7g", nullptr, "http://0x7f.0.0.0x7g/"},
        {"http://0X7F.0.0.0X7G", nullptr, "http://0x7f.0.0.0x7g/"},
        {"http://09.com", nullptr, "http://09.com/"},
        {"http://1.2.3.4.5", nullptr, nullptr},
        {"http://1.2.3.4.5.", nullptr, nullptr},
        {"http://256.0.0.1/test", nullptr, nullptr},
        {"http://192.168.0.257", nullptr, nullptr},
        {"http://4294967296", nullptr, nullptr},
        {"http://0xffffffff1", nullptr, nullptr},
        {"http://0x100000000/test", nullptr, nullptr},
        {"http://0999999999999999999/", nullptr, nullptr},
        {"http://1.2.3.09", nullptr, nullptr},
        {"http://foo.09", nullptr, nullptr},
        {"http://foo.0x4", nullptr, nullptr},
        {"http://foo.0x", nullptr, nullptr},
        {"http://0..0x300/", nullptr, nullptr},
        // Characters that cannot be in a host, before or after decoding.
        {"http://a b/", nullptr, nullptr},
        {"http://example example.com", nullptr, nullptr},
        {"http://Goo%20 goo%7C|.com", nullptr, nullptr},
        {"http://%zz%66%a.com", nullptr, nullptr},
        {"http://%25", nullptr, nullptr},
        {"http://hello%00", nullptr, nullptr},
        {"http://a%2Fb/", nullptr, nullptr},
        {"http://a%3Ab/", nullptr, nullptr},
        {"http://a<b/", nullptr, nullptr},
        {"http://a^b/", nullptr, nullptr},
        {"http://[www.google.com]/", nullptr, nullptr},
        // International names are not supported; "xn--" labels must decode
        // to a valid label, whatever the letter case of the prefix.
        {"http://caf\xC3\xA9.fr/", nullptr, nullptr},
        {"http://caf%C3%A9.fr/", nullptr, nullptr},
        {"http://xn--caf-dma.fr/", nullptr, "http://xn--caf-dma.fr/"},
        {"http://XN--CAF-DMA.fr/", nullptr, "http://xn--caf-dma.fr/"},
        {"http://xn--ls8h/", nullptr, "http://xn--ls8h/"},
        {"http://xn--zca/", nullptr, "http://xn--zca/"},  // "ß" is valid as it is
        {"http://xn--/", nullptr, nullptr},
        {"http://xn--a-.com/", nullptr, nullptr},
        {"http://a.b.c.xn--pokxncvks", nullptr, nullptr},  // circled and squared signs
        {"http://a.b.c.XN--pokxncvks", nullptr, nullptr},
        {"http://10.0.0.xn--pokxncvks", nullptr, nullptr},
        {"http://10.0.0.Xn--pokxncvks.", nullptr, nullptr},
        {"http://xn--dca.fr/", nullptr, nullptr},     // a capital letter ("É")
        {"http://xn--a-wbb/", nullptr, nullptr},      // a combining mark first
        {"http://xn--xn---epa/", nullptr, nullptr},   // "xn--" again once decoded
        {"http://xn---ls8h/", nullptr, nullptr},      // a first "-" is no delimiter
        // Opaque hosts of other schemes stay as written.
        {"foo://Ex%41mple.com/", nullptr, "foo://Ex%41mple.com/"},
        {"foo://h\xC3\xA9/", nullptr, "foo://h%C3%A9/"},
        {"foo://a b/", nullptr, nullptr},
    });
}

TEST(UrlStandard, Ipv6Hosts) {
    check_standard_cases({
        {"http://[2001::1]", nullptr, "http://[2001::1]/"},
        {"http://[2001::1]:80", nullptr, "http://[2001::1]/"},
        {"http://[FE80::1]:8080/x", nullptr, "http://[fe80::1]:8080/x"},
        {"http://[::127.0.0.1]", nullptr, "http://[::7f00:1]/"},
        {"http://[0:0:0:0:0:0:13.1.68.3]", nullptr, "http://[::d01:4403]/"},
        {"http://[1:0:0:2::3:0]/", nullptr, "http://[1::2:0:0:3:0]/"},
        {"http://[0:0:1:0:0:0:0:0]/", nullptr, "http://[0:0:1::]/"},
        {"http://[1:2:3:4:5:6:7:8]/", nullptr, "http://[1:2:3:4:5:6:7:8]/"},
        {"http://[::]/", nullptr, "http://[::]/"},
        {"http://[::1", nullptr, nullptr},
        {"http://[1::2]:3:4", nullptr, nullptr},
        {"http://2001::1", nullptr, nullptr},
        {"http://2001::1]", nullptr, nullptr},
        {"http://[]", nullptr, nullptr},
        {"http://[:]", nullptr, nullptr},
        {"http://[0:1:2:3:4:5:6:7:8]", nullptr, nullptr},
        {"http://[::1.2.3.]", nullptr, nullptr},
        {"http://[::1.2.]", nullptr, nullptr},
        {"http://[::1.]", nullptr, nullptr},
        {"http://[::.1.2]", nullptr, nullptr},
        {"http://[::1.2.3.4x]", nullptr, nullptr},
        {"http://[::01.2.3.4]", nullptr, nullptr},
        {"http://[::256.2.3.4]", nullptr, nullptr},
        {"http://[fe80::1%25eth0]/", nullptr, nullptr},
    });
}

TEST(UrlStandard, PortsAndCredentials) {
    check_standard_cases({
        {"http://f:/c", nullptr, "http://f/c"},
        {"http://f:00000000000000/c", nullptr, "http://f:0/c"},
        {"http://f:00000000000000000000080/c", nullptr, "http://f/c"},
        {"http://f:\n/c", nullptr, "http://f/c"},
        {"http://foo:80/", nullptr, "http://foo/"},
        {"http://foo:443/", nullptr, "http://foo:443/"},
        {"https://foo:443/", nullptr, "https://foo/"},
        {"https://foo:80/", nullptr, "https://foo:80/"},
        {"ws://foo:80/", nullptr, "ws://foo/"},
        {"wss://foo:443/", nullptr, "wss://foo/"},
        {"ftp://foo:21/", nullptr, "ftp://foo/"},
        {"gopher://foo:70/", nullptr, "gopher://foo:70/"},
        {"httpa://foo:80/", nullptr, "httpa://foo:80/"},
        {"http://f:b/c", nullptr, nullptr},
        {"http://f: /c", nullptr, nullptr},
        {"http://f:fifty-two/c", nullptr, nullptr},
        {"http://f:999999/c", nullptr, nullptr},
        {"http://f:65536/c", nullptr, nullptr},
        {"http://f:4294967377/c", nullptr, nullptr},
        {"http://foo:-80/", nullptr, nullptr},
        {"http://f:21 / b ? d # e ", nullptr, nullptr},
        {"http://user:pass@foo:21/bar;par?b#c", nullptr, "http://user:pass@foo:21/bar;par?b#c"},
        {"https://test:@test", nullptr, "https://test@test/"},
        {"https://:@test", nullptr, "https://test/"},
        {"http://&a:foo(b]c@d:2/", nullptr, "http://&a:foo(b%5Dc@d:2/"},
        {"http://::@c@d:2", nullptr, "http://:%3A%40c@d:2/"},
        {"http://foo.com:b@d/", nullptr, "http://foo.com:b@d/"},
        {"http://www.@pple.com", nullptr, "http://www.@pple.com/"},
        {"http:a:@www.example.com", nullptr, "http://a@www.example.com/"},
        {"http://%25DOMAIN:foobar@foodomain.com/", nullptr, "http://%25DOMAIN:foobar@foodomain.com/"},
        {"http://a b:c d@h/", nullptr, "http://a%20b:c%20d@h/"},
        {"http://user:pass@/", nullptr, nullptr},
        {"http://@/www.example.com", nullptr, nullptr},
        {"http:@:www.example.com", nullptr, nullptr},
        {"http://a:b@/www.example.com", nullptr, nullptr},
        {"http://", nullptr, nullptr},
        {"http:///", nullptr, nullptr},
        {"https://?x", nullptr, nullptr},
    });
}

TEST(UrlStandard, PathsQueriesAndFragments) {
    check_standard_cases({
        {"http://f:21/ b ? d # e ", nullptr, "http://f:21/%20b%20?%20d%20#%20e"},
        {"http://example.com/././foo", nullptr, "http://example.com/foo"},
        {"http://example.com/./.foo", nullptr, "http://example.com/.foo"},
        {"http://example.com/foo/.", nullptr, "http://example.com/foo/"},
        {"http://example.com/foo/bar/..", nullptr, "http://example.com/foo/"},
        {"http://example.com/foo/..bar", nullptr, "http://example.com/foo/..bar"},
        {"http://example.com/foo/bar/../ton/../../a", nullptr, "http://example.com/a"},
        {"http://example.com/foo/../../..", nullptr, "http://example.com/"},
        {"http://example.com/foo/%2e", nullptr, "http://example.com/foo/"},
        {"http://example.com/foo/%2e%2", nullptr, "http://example.com/foo/%2e%2"},
        {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", nullptr, "http://example.com/%2e.bar"},
        {"http://example.com/foo/%2E%2E/x", nullptr, "http://example.com/x"},
        {"http://example.com////../..", nullptr, "http://example.com//"},
        {"http://example.com/foo/bar//..", nullptr, "http://example.com/foo/bar/"},
        {"http://example.com/foo%", nullptr, "http://example.com/foo%"},
        {"http://example.com/foo%2zbar", nullptr, "http://example.com/foo%2zbar"},
        {"http://example.com/foo%41%7a", nullptr, "http://example.com/foo%41%7a"},
        {"http://example.com/foo\tbar", nullptr, "http://example.com/foobar"},
        {"http://example.com/(%28:%3A%29)", nullptr, "http://example.com/(%28:%3A%29)"},
        {"http://example.com/@asdf%40", nullptr, "http://example.com/@asdf%40"},
        {"http://example.com/\xE4\xBD\xA0\xE5\xA5\xBD", nullptr, "http://example.com/%E4%BD%A0%E5%A5%BD"},
        {"http://example.com/\xE2\x80\xA5/foo", nullptr, "http://example.com/%E2%80%A5/foo"},
        {"http://h/a\x01" "b\x7F", nullptr, "http://h/a%01b%7F"},
        {"http://h/\"<>`{}|", nullptr, "http://h/%22%3C%3E%60%7B%7D|"},
        {"http://h/a^b", nullptr, "http://h/a%5Eb"},
        {"foo://host/^", nullptr, "foo://host/%5E"},
        {"http://h/a b", nullptr, "http://h/a%20b"},
        {"https://h?x=1", nullptr, "https://h/?x=1"},
        {"http://h/?'\"<> `{}", nullptr, "http://h/?%27%22%3C%3E%20`{}"},
        {"foo://h/?'\"", nullptr, "foo://h/?'%22"},
        {"http://h/#'\"<> `{}#", nullptr, "http://h/#'%22%3C%3E%20%60{}#"},
        {"http://www.google.com/foo?bar=baz# \xC2\xBB", nullptr, "http://www.google.com/foo?bar=baz#%20%C2%BB"},
        {"http://foo/path;a??e#f#g", nullptr, "http://foo/path;a??e#f#g"},
        {"http://foo/abcd#foo?bar", nullptr, "http://foo/abcd#foo?bar"},
        {"#\xCE\xB2", kBase, "http://example.org/foo/bar#%CE%B2"},
        // Paths of other schemes, with and without a host.
        {"foo:/", nullptr, "foo:/"},
        {"foo://///////", nullptr, "foo://///////"},
        {"foo:////://///", nullptr, "foo:////://///"},
        {"foo:/.//x", nullptr, "foo:/.//x"},
        {"foo:/..//x", nullptr, "foo:/.//x"},
        {"foo://h", nullptr, "foo://h"},
        {"data:text/html,a b#c", nullptr, "data:text/html,a b#c"},
        // A space that ends an opaque path before "?" or "#" is written %20.
        {"non-special:opaque  ?hi", nullptr, "non-special:opaque %20?hi"},
        {"non-special:opaque \t\t  \t#hi", nullptr, "non-special:opaque  %20#hi"},
        {"non-special:opaque x?hi", nullptr, "non-special:opaque x?hi"},
        {"a:\t foo.com", nullptr, "a: foo.com"},
        {"tel:1234567890", nullptr, "tel:1234567890"},
    });
}

TEST(UrlStandard, FileUrls) {
    const char* base = "file:///tmp/mock/path";
    check_standard_cases({
        {"file:c:\\foo\\bar.html", base, "file:///c:/foo/bar.html"},
        {"  File:c|////foo\\bar.html", base, "file:///c:////foo/bar.html"},
        {"C|/foo/bar", base, "file:///C:/foo/bar"},
        {"/C|\\foo\\bar", base, "file:///C:/foo/bar"},
        {"//C|/foo/bar", base, "file:///C:/foo/bar"},
        {"//server/file", base, "file://server/file"},
        {"\\\\server\\file", base, "file://server/file"},
        {"file://localhost/test", base, "file:///test"},
        {"file://test", base, "file://test/"},
        {"///", base, "file:///"},
        {"test", base, "file:///tmp/mock/test"},
        {"file:test", base, "file:///tmp/mock/test"},
        {"file:///C:/a/../..", nullptr, "file:///C:/"},
        {"file:/tmp/x", nullptr, "file:///tmp/x"},
    });
}

TEST(UrlParse, AccessorsAndOrigin) {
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

    EXPECT_EQ(must_parse("http://[::1]:8080/").host(), "[::1]");
    EXPECT_EQ(must_parse("http://0x7f.1/").origin(), (Origin{"http", "127.0.0.1", 80}));
    EXPECT_EQ(must_parse("mailto:a@b").path(), "a@b");
    EXPECT_EQ(must_parse("gopher://h/x").port_or_default(), std::nullopt);
    EXPECT_EQ(must_parse("gopher://h/x").origin(), std::nullopt);

    // A blob URL has the origin of the http(s) URL it wraps; any other is opaque.
    struct BlobCase {
        const char* text;
        std::optional<Origin> origin;
    };
    const BlobCase blobs[] = {
        {"blob:https://example.com:443/", Origin{"https", "example.com", 443}},
        {"blob:http://H:8080/x", Origin{"http", "h", 8080}},
        {"blob:d3958f5c-0777-0845-9dcf-2cb28783acaf", std::nullopt},
        {"blob:ws://example.org/", std::nullopt},
        {"blob:blob:https://example.org/", std::nullopt},
        {"blob:http%3a//example.org/", std::nullopt},
        {"blob://example.org/x", std::nullopt},
    };
    for (const auto& c : blobs) EXPECT_EQ(must_parse(c.text).origin(), c.origin) << c.text;
}

// Texts already in normal form are read without the full parser; texts a
// character away from it are not. Either way the URL is the one the full
// parser gives (against an empty base a text always goes through it).
TEST(UrlParse, TextsAtTheEdgeOfNormalFormReadAsTheFullParserReadsThem) {
    const char* const texts[] = {
        "http://h/", "https://larkeno.fr/api/launcher/v1?a=b&c=%41#top", "http://127.0.0.1:50829/tiny/ab/ab12",
        "https://resources.download.example.net/ab/ab12cd?x=?y#f#g", "http://a-b_c.d9/x//y/", "http://h:0/",
        "http://h:65535/", "http://h:65536/", "http://h:80/", "https://h:443/", "http://h:443/", "https://h:080/",
        "http://h:/", "http://H/", "HTTP://h/", "http://h", "http://h?q", "http://h#f", "http://u@h/",
        "http://u:p@h/", "http://[::1]/", "http://h%41/", "http://xn--caf-dma.fr/", "http://xn--zz.fr/",
        "http://a..b/", "http://.h/", "http://h./", "http://1.2.3.4/", "http://1.2.3.4./", "http://1.2.3/",
        "http://01.2.3.4/", "http://1.2.3.256/", "http://0x7f.0.0.1/", "http://a.0x/", "http://a.0xg/",
        "http://a.1/", "http://1.a/", "http://999.com/", "http://h/a/./b", "http://h/a/../b", "http://h/%2E/b",
        "http://h/.%2e", "http://h/.a/..b", "http://h/a\\b", "http://h\\x/", "http://h/a b", "http://h/a\tb",
        " http://h/", "http://h/\x7f", "http://h/caf\xC3\xA9", "http://h/{x}", "http://h/?'", "http://h/?a\\b",
        "http://h/#`", "http://h/#a b", "http://h/^", "ftp://h/", "ws://h/", "file:///tmp/x", "http:/h/",
        "http:\\\\h/", "https:h/",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        UrlResult quick = Url::parse(text);
        UrlResult full = Url::join(Url(), text);
        ASSERT_EQ(quick.ok(), full.ok());
        if (!quick) {
            EXPECT_EQ(quick.error(), full.error());
            continue;
        }
        EXPECT_EQ(quick->str(), full->str());
        EXPECT_EQ(quick->scheme(), full->scheme());
        EXPECT_EQ(quick->host(), full->host());
        EXPECT_EQ(quick->port(), full->port());
        EXPECT_EQ(quick->path(), full->path());
        EXPECT_EQ(quick->query(), full->query());
        EXPECT_EQ(quick->fragment(), full->fragment());
        EXPECT_EQ(quick->origin(), full->origin());
    }
    EXPECT_EQ(must_parse("https://h:8443/a?b#c").port(), 8443);
    EXPECT_EQ(must_parse("http://h/a?b#c").query(), "b");
    EXPECT_EQ(must_parse("http://h/a#c?d").query(), std::nullopt);
    EXPECT_EQ(must_parse("http://h/a#c?d").fragment(), "c?d");
}

struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(UrlParse, ErrorTexts) {
    const ErrorCase cases[] = {
        {"larkeno.fr", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"/api/x", "relative URL without a base"},
        {"   ", "relative URL without a base"},
        {"http://[::1", "invalid IPv6 address"},
        {"http://h:99999/", "invalid port number"},
        {"http://h:abc/", "invalid port number"},
        {"http://", "empty host"},
        {"http://u@/", "empty host"},
        {"http://a b/", "invalid host name"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://caf\xC3\xA9.fr/", "international domain names are not supported"},
    };
    for (const auto& c : cases) {
        UrlResult r = Url::parse(c.text);
        ASSERT_FALSE(r.ok()) << c.text << " parsed as " << r->str();
        EXPECT_EQ(r.error(), c.message) << c.text;
    }
    EXPECT_EQ(Url::join(Url(), "img/a.png").error(), "relative URL without a base");
    EXPECT_EQ(Url::join(must_parse("https://h/"), "//[::1/x").error(), "invalid IPv6 address");
}

struct NormalCase {
    const char* text;
    const char* normalised;
};

TEST(ParseHttpUrl, ResolvesAndChecksTheScheme) {
    Url base = must_parse("https://larkeno.fr/api/launcher/v1");
    const NormalCase ok_cases[] = {
        {"/files/a.jar", "https://larkeno.fr/files/a.jar"},
        {"img/a.png", "https://larkeno.fr/api/launcher/img/a.png"},
        {"\\img\\a.png", "https://larkeno.fr/img/a.png"},
        {"https:img/a.png", "https://larkeno.fr/api/launcher/img/a.png"},
        {"http://cdn.example/x", "http://cdn.example/x"},
        {"HTTPS://CDN.EXAMPLE/X", "https://cdn.example/X"},
        {"//cdn.example/x", "https://cdn.example/x"},
        {"mods/a b.jar", "https://larkeno.fr/api/launcher/mods/a%20b.jar"},
    };
    for (const auto& c : ok_cases) {
        Result<Url> r = parse_http_url(base, c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
        EXPECT_EQ(r->str(), c.normalised) << c.text;
    }

    const ErrorCase bad_cases[] = {
        {"ftp://files.example/a", "ftp://files.example/a: unsupported scheme"},
        {"file:///etc/passwd", "file:///etc/passwd: unsupported scheme"},
        {"data:text/plain,x", "data:text/plain,x: unsupported scheme"},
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

TEST(SameOrigin, ComparesSchemeHostAndPortAsTheStandardReadsThem) {
    Url base = must_parse("https://larkeno.fr/api/");
    struct Case {
        const char* text;
        bool same;
    };
    const Case cases[] = {
        {"https://LARKENO.fr:443/device", true},
        {"https://larkeno.fr/other?x#y", true},
        {"https://%6Carkeno.fr/", true},
        {"https:\\\\larkeno.fr\\device", true},
        {"https://larkeno.fr\\@evil.example/", true},
        {"https://evil.example\\@larkeno.fr/", false},
        {"https://evil.example\\.larkeno.fr/", false},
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

    // Number hosts compare in the one form they are read in.
    EXPECT_TRUE(same_origin(must_parse("http://127.0.0.1:8080/"), "http://0x7f.1:8080/x"));
    EXPECT_TRUE(same_origin(must_parse("http://h:8080/"), "http://H:8080/x"));
    // Schemes without a tuple origin never match, not even themselves.
    EXPECT_FALSE(same_origin(must_parse("file:///tmp/a"), "file:///tmp/a"));
    // Nor do blob URLs, which are never fetched, whatever they wrap.
    EXPECT_FALSE(same_origin(base, "blob:https://larkeno.fr/api/"));
}

}  // namespace
}  // namespace larkeno
