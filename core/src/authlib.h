#pragma once
// The authlib-injector Java agent, which points the game's authentication at
// the community's service.

#include <filesystem>
#include <optional>
#include <string>

namespace larkeno::authlib {

// What the game's command line needs of the agent.
struct AuthlibAgent {
    std::filesystem::path jar_path;
    // The authentication service's URL, in the parsed URL's normalised text.
    std::string api_url;
    // The service's metadata document in standard base64; none when it could
    // not be fetched or was not JSON.
    std::optional<std::string> prefetched;
};

}  // namespace larkeno::authlib
