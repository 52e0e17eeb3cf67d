#pragma once
// The launcher's fixed settings: one TOML document compiled into the library,
// read at every start. Only the API base URL can be replaced, through
// LARKENO_API_URL, for development against another server.

#include "error.h"
#include "url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno {

enum class JavaDistribution { Temurin };
enum class JavaImageType { Jre, Jdk };

// Written forms, also used in directory names and Adoptium queries.
std::string_view to_string(JavaDistribution d);  // "temurin"
std::string_view to_string(JavaImageType t);     // "jre", "jdk"

struct ApiConfig {
    Url base_url;
    std::string client_id;
};

struct JavaConfig {
    std::uint32_t major_version = 0;
    JavaDistribution distribution = JavaDistribution::Temurin;
    JavaImageType image_type = JavaImageType::Jre;
};

struct AuthlibInjectorConfig {
    std::string version;
    std::string url;     // not parsed when loaded
    std::string sha256;  // trimmed and lower-cased by its users
};

struct UpdaterConfig {
    std::string endpoint;
    std::string pubkey;  // empty: self-update off
};

struct SocialLink {
    std::string id;
    std::string url;  // not parsed when loaded
    std::optional<std::string> label;
};

struct LinksConfig {
    std::string website;  // not parsed when loaded
    std::vector<SocialLink> socials;
};

struct LauncherConfig {
    ApiConfig api;
    JavaConfig java;
    AuthlibInjectorConfig authlib_injector;
    UpdaterConfig updater;
    LinksConfig links;

    // The embedded document, with LARKENO_API_URL replacing api.base_url when
    // it is set to a non-blank Unicode value. A value that does not parse is
    // InvalidData (what "LARKENO_API_URL", message the URL parser's text).
    static Result<LauncherConfig> load();
    // Reads a TOML document; errors are CoreError::from_toml("launcher.toml", ...).
    static Result<LauncherConfig> parse(std::string_view toml_text);
    // The TOML document compiled into the library.
    static std::string_view embedded_text();
};

}  // namespace larkeno
