#include "authlib.h"

#include "api.h"
#include "hash.h"
#include "install.h"
#include "json.h"
#include "log.h"
#include "url.h"

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace larkeno::authlib {

std::string agent_jar_name(std::string_view version) {
    std::string name = "authlib-injector-";
    name += version;
    name += ".jar";
    return name;
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                          (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                          std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (rest == 2) n |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<AuthlibAgent> prepare_authlib_agent(const api::CoreContext& context, std::string_view yggdrasil_url,
                                           Progress progress, std::stop_token stop) {
    const AuthlibInjectorConfig& config = context.config.authlib_injector;
    AuthlibAgent agent;
    agent.jar_path = context.data_dir.authlib_dir() / agent_jar_name(config.version);

    // Verified on every launch: the agent runs inside the game with the
    // player's session, so a jar that differs from the pinned one is never used.
    std::vector<DownloadItem> items{DownloadItem{config.url, agent.jar_path, std::nullopt,
                                                 ExpectedHash::sha256(config.sha256), std::nullopt}};
    LK_TRY(download_missing(std::move(items), context.client, progress, 1, true, stop, context.retry));

    Url api_url = LK_TRY(parse_http_url(context.api.base_url, yggdrasil_url));
    agent.api_url = api_url.str();

    // Plain GET: the service is public, no credentials go with it.
    auto metadata = fetch_bytes(context.client, agent.api_url, stop, context.retry);
    if (!metadata) {
        if (stop.stop_requested() || is_cancelled(metadata.error())) return cancelled_error(agent.api_url);
        log::warn(log_target, "unable to prefetch Yggdrasil metadata", {{"error", metadata.error().message()}});
        return agent;
    }
    // Only a JSON document is handed on; the agent gets the bytes as received.
    if (std::holds_alternative<json::Value>(json::parse(*metadata))) agent.prefetched = base64_encode(*metadata);
    return agent;
}

}  // namespace larkeno::authlib
