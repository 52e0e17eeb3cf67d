#include "config.h"

#include "testkit/scoped_env.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace larkeno {
namespace {

using testkit::ScopedEnv;

std::string base64_decode(const std::string& in) {
    std::string out(in.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    for (auto it = in.rbegin(); it != in.rend() && *it == '=' && padding < 2; ++it) ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

TEST(LauncherConfig, EmbeddedDocument) {
    ScopedEnv env("LARKENO_API_URL", std::nullopt);
    Result<LauncherConfig> r = LauncherConfig::load();
    ASSERT_TRUE(r.ok()) << r.error().message();
    const LauncherConfig& c = *r;
    EXPECT_EQ(c.api.base_url.str(), "https://larkeno.fr/");
    EXPECT_EQ(c.api.client_id, "larkeno-launcher");
    EXPECT_EQ(c.java.major_version, 25u);
    EXPECT_EQ(c.java.distribution, JavaDistribution::Temurin);
    EXPECT_EQ(c.java.image_type, JavaImageType::Jre);
    EXPECT_EQ(c.authlib_injector.version, "1.2.8");
    EXPECT_NE(c.authlib_injector.url.find("authlib-injector-1.2.8.jar"), std::string::npos);
    EXPECT_EQ(c.authlib_injector.sha256.size(), 64u);
    EXPECT_EQ(c.authlib_injector.sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(c.updater.endpoint, "/api/launcher/v1/update/{{target}}/{{arch}}/{{current_version}}");
    EXPECT_EQ(c.links.website, "https://larkeno.fr/");
    EXPECT_TRUE(c.links.socials.empty());

    // The key is a whole minisign public-key file: comment line and key line.
    ASSERT_EQ(c.updater.pubkey.size(), 152u);
    std::string file = base64_decode(c.updater.pubkey);
    EXPECT_EQ(file.rfind("untrusted comment: minisign public key ", 0), 0u) << file;
    std::size_t eol = file.find('\n');
    ASSERT_NE(eol, std::string::npos);
    EXPECT_EQ(file.size() - eol - 1, 57u);  // 56 base64 characters and a line feed
    EXPECT_EQ(file.back(), '\n');

    EXPECT_EQ(to_string(c.java.distribution), "temurin");
    EXPECT_EQ(to_string(JavaImageType::Jdk), "jdk");
}

TEST(LauncherConfig, ApiUrlOverride) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::optional<std::string> base_url;  // nullopt: load fails
        std::string error;
    };
    const Case cases[] = {
        {"unset", std::nullopt, "https://larkeno.fr/", ""},
        {"empty", "", "https://larkeno.fr/", ""},
        {"blank", " \t\n ", "https://larkeno.fr/", ""},
        {"unicode blank", "\xe3\x80\x80\xc2\xa0", "https://larkeno.fr/", ""},
        {"not UTF-8", "\xff\xfehttp://x/", "https://larkeno.fr/", ""},
        {"trimmed", "  http://127.0.0.1:8080/dev  ", "http://127.0.0.1:8080/dev", ""},
        {"unicode trimmed", "\xe2\x80\x83https://Dev.Example\xe2\x80\x83", "https://dev.example/", ""},
        {"no scheme", "larkeno.fr", std::nullopt, "relative URL without a base"},
        {"bad port", "http://h:99999/", std::nullopt, "invalid port number"},
        {"number host", "https:/%38", "https://0.0.0.8/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("LARKENO_API_URL", c.value);
        Result<LauncherConfig> r = LauncherConfig::load();
        if (c.base_url) {
            ASSERT_TRUE(r.ok()) << r.error().message();
            EXPECT_EQ(r->api.base_url.str(), *c.base_url);
            // Nothing else follows the override.
            EXPECT_EQ(r->links.website, "https://larkeno.fr/");
            EXPECT_EQ(r->updater.endpoint, "/api/launcher/v1/update/{{target}}/{{arch}}/{{current_version}}");
            EXPECT_EQ(r->api.client_id, "larkeno-launcher");
        } else {
            ASSERT_FALSE(r.ok());
            ASSERT_TRUE(r.error().is<error::InvalidData>()) << r.error().debug();
            EXPECT_EQ(r.error().as<error::InvalidData>().what, "LARKENO_API_URL");
            EXPECT_EQ(r.error().as<error::InvalidData>().message, c.error);
        }
    }
}

// A valid document built from its sections, so that each case changes one.
struct Doc {
    std::string top;  // keys of the root table: before every header
    std::string api = "[api]\nbase_url = \"https://larkeno.fr/\"\nclient_id = \"c\"\n";
    std::string java = "[java]\nmajor_version = 21\n";
    std::string authlib = "[authlib_injector]\nversion = \"1.2.8\"\nurl = \"u\"\nsha256 = \"s\"\n";
    std::string updater = "[updater]\nendpoint = \"/e\"\npubkey = \"k\"\n";
    std::string links = "[links]\nwebsite = \"w\"\n";
    std::string text() const { return top + api + java + authlib + updater + links; }
};

TEST(LauncherConfig, ReadsEveryForm) {
    struct Case {
        const char* name;
        std::function<void(Doc&)> edit;
        std::function<void(const LauncherConfig&)> check;
    };
    const Case cases[] = {
        {"defaults", [](Doc&) {},
         [](const LauncherConfig& c) {
             EXPECT_EQ(c.java.major_version, 21u);
             EXPECT_EQ(c.java.distribution, JavaDistribution::Temurin);
             EXPECT_EQ(c.java.image_type, JavaImageType::Jre);
             EXPECT_TRUE(c.links.socials.empty());
         }},
        {"no pubkey", [](Doc& d) { d.updater = "[updater]\nendpoint = \"/e\"\n"; },
         [](const LauncherConfig& c) { EXPECT_EQ(c.updater.pubkey, ""); }},
        {"unknown keys", [](Doc& d) {
             d.top = "extra = [1, {a = 2}]\n";
             d.api = d.api + "timeout = 5\nnested = { x = 1 }\n";
             d.links += "other = true\n[[links.socials]]\nid = \"x\"\nurl = \"u\"\ncolor = \"red\"\n";
         },
         [](const LauncherConfig& c) {
             EXPECT_EQ(c.api.client_id, "c");
             ASSERT_EQ(c.links.socials.size(), 1u);
             EXPECT_EQ(c.links.socials[0].id, "x");
         }},
        {"image type as table", [](Doc& d) { d.java += "image_type = { jdk = {} }\n"; },
         [](const LauncherConfig& c) { EXPECT_EQ(c.java.image_type, JavaImageType::Jdk); }},
        {"largest major version", [](Doc& d) { d.java = "[java]\nmajor_version = 4294967295\n"; },
         [](const LauncherConfig& c) { EXPECT_EQ(c.java.major_version, 4294967295u); }},
        {"sections as arrays", [](Doc& d) {
             d.top += "api = [\"HTTPS://Dev.Example:443\", \"id\"]\n"; d.api = "";
             d.top += "java = [17, \"temurin\", \"jdk\"]\n"; d.java = "";
             d.top += "updater = [\"/e\"]\n"; d.updater = "";
         },
         [](const LauncherConfig& c) {
             EXPECT_EQ(c.api.base_url.str(), "https://dev.example/");
             EXPECT_EQ(c.api.client_id, "id");
             EXPECT_EQ(c.java.major_version, 17u);
             EXPECT_EQ(c.java.image_type, JavaImageType::Jdk);
             EXPECT_EQ(c.updater.pubkey, "");
         }},
        {"dotted and inline sections", [](Doc& d) {
             d.top = "api.base_url = \"https://a.example\"\napi.client_id = \"d\"\n"
                     "java = { major_version = 8, image_type = \"jdk\" }\n";
             d.api = "";
             d.java = "";
         },
         [](const LauncherConfig& c) {
             EXPECT_EQ(c.api.base_url.str(), "https://a.example/");
             EXPECT_EQ(c.java.major_version, 8u);
             EXPECT_EQ(c.java.image_type, JavaImageType::Jdk);
         }},
        {"social links", [](Doc& d) {
             d.links = "[links]\nwebsite = \"w\"\nsocials = [{ id = \"discord\", url = \"https://d\", label = \"Chat\" },"
                       " { id = \"x\", url = \"https://x\" }, [\"twitch\", \"https://t\"]]\n";
         },
         [](const LauncherConfig& c) {
             ASSERT_EQ(c.links.socials.size(), 3u);
             EXPECT_EQ(c.links.socials[0].label, "Chat");
             EXPECT_EQ(c.links.socials[1].label, std::nullopt);
             EXPECT_EQ(c.links.socials[2].id, "twitch");
             EXPECT_EQ(c.links.socials[2].url, "https://t");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        c.edit(d);
        Result<LauncherConfig> r = LauncherConfig::parse(d.text());
        ASSERT_TRUE(r.ok()) << r.error().message() << "\n" << d.text();
        c.check(*r);
    }
}

TEST(LauncherConfig, ReadErrors) {
    struct Case {
        std::function<void(Doc&)> edit;
        std::string message;  // the start of the message; the position follows
    };
    const Case cases[] = {
        {[](Doc& d) { d.links = ""; }, "missing field `links`"},
        {[](Doc& d) { d.api = "[api]\nbase_url = \"https://h/\"\n"; }, "missing field `client_id`"},
        {[](Doc& d) { d.links += "[[links.socials]]\nid = \"discord\"\n"; }, "missing field `url`"},
        {[](Doc& d) { d.java += "image_type = \"JRE\"\n"; }, "unknown variant `JRE`, expected `jre` or `jdk`"},
        {[](Doc& d) { d.java += "distribution = \"corretto\"\n"; }, "unknown variant `corretto`, expected `temurin`"},
        {[](Doc& d) { d.java += "image_type = { JDK = {} }\n"; }, "unknown variant `JDK`, expected `jre` or `jdk`"},
        {[](Doc& d) { d.java += "image_type = 1\n"; }, "wanted string or table"},
        {[](Doc& d) { d.java += "image_type = {}\n"; }, "wanted exactly 1 element, found 0 elements"},
        {[](Doc& d) { d.java += "image_type = { jre = {}, jdk = {} }\n"; },
         "wanted exactly 1 element, more than 1 element"},
        {[](Doc& d) { d.java += "image_type = { jdk = 1 }\n"; }, "expected empty table"},
        {[](Doc& d) { d.java += "image_type = { jdk = { a = 1 } }\n"; }, "expected empty table"},
        {[](Doc& d) { d.java = "[java]\nmajor_version = -1\n"; }, "invalid value: integer `-1`, expected u32"},
        {[](Doc& d) { d.java = "[java]\nmajor_version = 4294967296\n"; },
         "invalid value: integer `4294967296`, expected u32"},
        {[](Doc& d) { d.java = "[java]\nmajor_version = \"25\"\n"; }, "invalid type: string \"25\", expected u32"},
        {[](Doc& d) { d.api = "[api]\nbase_url = 5\nclient_id = \"c\"\n"; },
         "invalid type: integer `5`, expected a string representing an URL"},
        {[](Doc& d) { d.api = "[api]\nbase_url = \"larkeno.fr\"\nclient_id = \"c\"\n"; },
         "relative URL without a base: \"larkeno.fr\""},
        {[](Doc& d) { d.api = "[api]\nbase_url = \"http://[::1\\t\"\nclient_id = \"c\"\n"; },
         "invalid IPv6 address: \"http://[::1\\t\""},
        {[](Doc& d) { d.top += "api = 5\n"; d.api = ""; },
         "invalid type: integer `5`, expected struct ApiConfig"},
        {[](Doc& d) { d.top += "updater = \"x\"\n"; d.updater = ""; },
         "invalid type: string \"x\", expected struct UpdaterConfig"},
        {[](Doc& d) { d.top += "links = true\n"; d.links = ""; },
         "invalid type: boolean `true`, expected struct LinksConfig"},
        {[](Doc& d) { d.links = "[links]\nwebsite = \"w\"\nsocials = [1]\n"; },
         "invalid type: integer `1`, expected struct SocialLink"},
        {[](Doc& d) { d.links = "[links]\nwebsite = \"w\"\nsocials = 1\n"; },
         "invalid type: integer `1`, expected a sequence"},
        {[](Doc& d) { d.top += "api = [\"https://h/\"]\n"; d.api = ""; },
         "invalid length 1, expected struct ApiConfig with 2 elements"},
        {[](Doc& d) { d.top += "java = []\n"; d.java = ""; },
         "invalid length 0, expected struct JavaConfig with 3 elements"},
        {[](Doc& d) { d.top += "java = [1, \"temurin\", \"jre\", 4]\n"; d.java = ""; },
         "invalid length 4, expected struct JavaConfig with 3 elements"},
    };
    for (const Case& c : cases) {
        Doc d;
        c.edit(d);
        SCOPED_TRACE(d.text());
        Result<LauncherConfig> r = LauncherConfig::parse(d.text());
        ASSERT_FALSE(r.ok());
        ASSERT_TRUE(r.error().is<error::InvalidData>()) << r.error().debug();
        const auto& e = r.error().as<error::InvalidData>();
        EXPECT_EQ(e.what, "launcher.toml");
        EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << e.message;
        EXPECT_NE(e.message.find(" at line "), std::string::npos) << e.message;
    }
}

TEST(LauncherConfig, ErrorsCarryThePosition) {
    Doc d;
    d.java = "[java]\nmajor_version = -1\n";  // lines 4 and 5 of the document
    Result<LauncherConfig> r = LauncherConfig::parse(d.text());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().as<error::InvalidData>().message,
              "invalid value: integer `-1`, expected u32 at line 5 column 17");

    Result<LauncherConfig> syntax = LauncherConfig::parse("[api]\nbase_url = \"x\"\nclient_id = = 1\n");
    ASSERT_FALSE(syntax.ok());
    const auto& e = syntax.error().as<error::InvalidData>();
    EXPECT_EQ(e.what, "launcher.toml");
    EXPECT_NE(e.message.find(" at line 3 column "), std::string::npos) << e.message;
    EXPECT_EQ(syntax.error().message().rfind("invalid data from launcher.toml: ", 0), 0u)
        << syntax.error().message();
}

}  // namespace
}  // namespace larkeno
