#include "config.h"

#include "platform.h"
#include "toml_reader.h"
#include "utf8.h"

// The release key; a test build can embed a throw-away key of its own
// (LARKENO_TEST_UPDATER_PUBKEY in CMake).
#ifndef LARKENO_UPDATER_PUBKEY
#define LARKENO_UPDATER_PUBKEY \
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDUxMzIyRDVEQTI2NzI1MwpSV1JUY2liYTFTSVQxU0xzMS84V1I0Wk1DNTJadnFtTzA5RWVPWjUzczUxaEM0U05Fc24zaFJ2aQo="
#endif

namespace larkeno {

namespace {

constexpr std::string_view kEmbedded = R"toml(# Default launcher configuration, compiled into the program.
#
# Development overrides, read from the environment:
#   LARKENO_API_URL           replaces base_url in [api]
#   LARKENO_DATA_DIR          replaces the data directory
#   LARKENO_CREDENTIAL_STORE  "keyring" or "file": where the session token is kept

[api]
# Every web API endpoint is relative to base_url.
base_url = "https://larkeno.fr/"
# The OAuth client identifier of the device sign-in; the website must accept it.
client_id = "larkeno-launcher"

[java]
# The runtime installed when a profile does not ask for a version. A profile
# can override the major version with its java.majorVersion field.
major_version = 25
# Only "temurin" (Eclipse Temurin from Adoptium) is supported.
distribution = "temurin"
# "jre" or "jdk"; "jre" is the smaller image.
image_type = "jre"

[authlib_injector]
# The agent points the game at the community's authentication API instead of
# Mojang's. The jar is downloaded from url and checked against sha256.
version = "1.2.8"
url = "https://larkeno.fr/downloads/authlib-injector-1.2.8.jar"
# SHA-256 of the jar the community publishes at url, 64 lower-case hexadecimal
# characters. Placeholder until the published file's digest is filled in: no
# jar matches it, so the agent check fails rather than trusting any file.
sha256 = "0000000000000000000000000000000000000000000000000000000000000000"

[updater]
# Relative to the API base URL when it begins with "/", else an absolute URL.
# {{target}}, {{arch}} and {{current_version}} are replaced by the platform,
# the processor architecture and the launcher's version.
endpoint = "/api/launcher/v1/update/{{target}}/{{arch}}/{{current_version}}"
# The minisign public key that update packages must be signed with: the base64
# text of the whole public-key file. Self-update stays off while it is empty.
pubkey = ")toml" LARKENO_UPDATER_PUBKEY R"toml("

[links]
# The website button, first in the row of links.
website = "https://larkeno.fr/"

# Fallback social buttons, shown when the web API's /api/launcher/v1/config
# endpoint cannot be reached. Ids with a dedicated icon: discord, youtube,
# tiktok, twitter, x, instagram and twitch.
# [[links.socials]]
# id = "discord"
# url = "https://discord.gg/your-invite"
# label = "Discord"
)toml";

}  // namespace

std::string_view to_string(JavaDistribution) { return "temurin"; }

std::string_view to_string(JavaImageType t) { return t == JavaImageType::Jdk ? "jdk" : "jre"; }

namespace toml_reader {

template <>
struct Reader<JavaDistribution> {
    static JavaDistribution read(const toml::node& n) {
        return read_enum<JavaDistribution>(n, {{"temurin", JavaDistribution::Temurin}});
    }
};

template <>
struct Reader<JavaImageType> {
    static JavaImageType read(const toml::node& n) {
        return read_enum<JavaImageType>(n, {{"jre", JavaImageType::Jre}, {"jdk", JavaImageType::Jdk}});
    }
};

template <>
struct Reader<ApiConfig> {
    static ApiConfig read(const toml::node& n) {
        ApiConfig c;
        Record r(n, "ApiConfig", 2);
        r.required("base_url", c.base_url);
        r.required("client_id", c.client_id);
        r.finish();
        return c;
    }
};

template <>
struct Reader<JavaConfig> {
    static JavaConfig read(const toml::node& n) {
        JavaConfig c;
        Record r(n, "JavaConfig", 3);
        r.required("major_version", c.major_version);
        r.defaulted("distribution", c.distribution);
        r.defaulted("image_type", c.image_type);
        r.finish();
        return c;
    }
};

template <>
struct Reader<AuthlibInjectorConfig> {
    static AuthlibInjectorConfig read(const toml::node& n) {
        AuthlibInjectorConfig c;
        Record r(n, "AuthlibInjectorConfig", 3);
        r.required("version", c.version);
        r.required("url", c.url);
        r.required("sha256", c.sha256);
        r.finish();
        return c;
    }
};

template <>
struct Reader<UpdaterConfig> {
    static UpdaterConfig read(const toml::node& n) {
        UpdaterConfig c;
        Record r(n, "UpdaterConfig", 2);
        r.required("endpoint", c.endpoint);
        r.defaulted("pubkey", c.pubkey);
        r.finish();
        return c;
    }
};

template <>
struct Reader<SocialLink> {
    static SocialLink read(const toml::node& n) {
        SocialLink c;
        Record r(n, "SocialLink", 3);
        r.required("id", c.id);
        r.required("url", c.url);
        r.optional("label", c.label);
        r.finish();
        return c;
    }
};

template <>
struct Reader<LinksConfig> {
    static LinksConfig read(const toml::node& n) {
        LinksConfig c;
        Record r(n, "LinksConfig", 2);
        r.required("website", c.website);
        r.defaulted("socials", c.socials);
        r.finish();
        return c;
    }
};

template <>
struct Reader<LauncherConfig> {
    static LauncherConfig read(const toml::node& n) {
        LauncherConfig c;
        Record r(n, "LauncherConfig", 5);
        r.required("api", c.api);
        r.required("java", c.java);
        r.required("authlib_injector", c.authlib_injector);
        r.required("updater", c.updater);
        r.required("links", c.links);
        r.finish();
        return c;
    }
};

}  // namespace toml_reader

Result<LauncherConfig> LauncherConfig::parse(std::string_view toml_text) {
    return toml_reader::read<LauncherConfig>(toml_text, "launcher.toml");
}

std::string_view LauncherConfig::embedded_text() { return kEmbedded; }

Result<LauncherConfig> LauncherConfig::load() {
    LauncherConfig config = LK_TRY(parse(kEmbedded));
    // Unset or not Unicode: the embedded URL stays, without a message.
    platform::EnvVar var = platform::env("LARKENO_API_URL");
    if (var.state != platform::EnvVar::State::Set) return config;
    std::string_view text = utf8::trim(var.value);
    if (text.empty()) return config;
    UrlResult url = Url::parse(text);
    if (!url) return CoreError::invalid_data("LARKENO_API_URL", url.error());
    config.api.base_url = std::move(url).value();
    return config;
}

}  // namespace larkeno
