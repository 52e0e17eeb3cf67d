/*
 * Resolves the address, sends one request, sorts out the status, then reads, parses and validates
 * the body; LK_TRY hands the first failure straight to the caller.
 */
#include "sync/fetch.h"

#include "api.h"
#include "http.h"
#include "sync/sync.h"

#include <utility>

namespace larkeno::sync {

Result<FetchedManifest> fetch_manifest(const api::CoreContext& context, std::string_view manifest_url,
                                       std::string_view session_token, std::stop_token stop) {
    Url url = LK_TRY(parse_http_url(context.api.base_url, manifest_url));

    // Not an API request: no installation header, and the account's token
    // only for the API's own origin.
    http::Request request = http::Request::get(url.str());
    // Compares the resolved URL, so a relative address counts as the API's own.
    if (same_origin(context.api.base_url, url.str())) request.bearer(session_token);

    http::Response response = LK_TRY(context.client.send(std::move(request), stop));
    const std::uint16_t status = response.status();
    if (status == 401) return error::Unauthorized{};
    // Other statuses go on to the body, where the parser decides.
    if (status >= 400 && status <= 599) return http::status_error(status, response.url());

    std::string body = LK_TRY(response.read_all());
    Manifest manifest = LK_TRY(parse_manifest(body));
    LK_TRY(validate_manifest(manifest));
    return FetchedManifest{std::move(manifest), std::move(url)};
}

}  // namespace larkeno::sync
