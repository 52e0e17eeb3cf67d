#pragma once
// The authlib-injector Java agent, which points the game's authentication at
// the community's service: the jar, checked against the configured digest on
// every launch, and the service's metadata document, prefetched so that the
// agent does not have to ask for it while the game starts.

#include "error.h"
#include "progress.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace larkeno::api {
struct CoreContext;
}

namespace larkeno::authlib {

inline constexpr std::string_view log_target = "larkeno_core::authlib";

// What the game's command line needs of the agent.
struct AuthlibAgent {
    std::filesystem::path jar_path;
    // The authentication service's URL, in the parsed URL's normalised text.
    std::string api_url;
    // The service's metadata document in standard base64; none when it could
    // not be fetched or was not JSON.
    std::optional<std::string> prefetched;
};

// "authlib-injector-{version}.jar"
std::string agent_jar_name(std::string_view version);

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

// Makes sure the configured agent jar is present with its SHA-256 (fetched
// from the configured URL, without credentials, when it is missing or
// differs), resolves `yggdrasil_url` against the API base URL (http and https
// only) and prefetches the service's metadata. A failed prefetch is logged
// and leaves `prefetched` empty; a body that is not JSON leaves it empty
// silently. Runs inside the launch task; blocks until done or cancelled.
Result<AuthlibAgent> prepare_authlib_agent(const api::CoreContext& context, std::string_view yggdrasil_url,
                                           Progress progress, std::stop_token stop = {});

}  // namespace larkeno::authlib
