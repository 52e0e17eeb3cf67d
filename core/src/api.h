#pragma once
// The client of the community web API: the context built once at start-up,
// the API client value that every request task clones, the shared steps of
// every exchange (request building, status judgement, record reading, error
// bodies) and one operation per endpoint.
//
// Every operation blocks its calling thread until the answer is in and is
// meant to run on the I/O runtime; each takes a std::stop_token and ends
// promptly (with a Cancelled network error) once stop is requested.

#include "api/types.h"
#include "config.h"
#include "data_dir.h"
#include "error.h"
#include "http.h"
#include "install.h"
#include "json.h"
#include "service_roots.h"
#include "url.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkeno::api {

inline constexpr std::string_view launcher_prefix = "/api/launcher/v1";
inline constexpr std::string_view auth_prefix = "/api/auth";
inline constexpr std::string_view install_id_header = "X-Larkeno-Install-Id";
// Largest image body accepted by fetch_image (8 MiB).
inline constexpr std::size_t max_image_size = 8'388'608;
// The news count asked for.
inline constexpr int news_limit = 6;

// The code and message of a non-success answer.
struct ApiErrorBody {
    std::string code;  // ASCII lower case; "unknown" when the body names none
    std::string message;
    bool operator==(const ApiErrorBody&) const = default;
};

// Reads any body as an error body; never fails. Accepts {"error": code,
// "error_description": message}, {"error": {"code", "message"}} and top-level
// "code"/"message". A body that is not JSON gives "unknown" and its first 200
// characters (decoded lossily).
ApiErrorBody parse_error_body(std::string_view body);

// The interface language the news are asked in.
enum class NewsLocale { English, French };
// "en" or "fr".
std::string_view to_string(NewsLocale locale);

// One answer of the device-token endpoint that does not end the poll with an
// error.
struct DeviceTokenAnswer {
    enum class Kind { Token, Pending, SlowDown };
    Kind kind = Kind::Pending;
    std::string access_token;  // only for Kind::Token
};

// The API client. Cheap to copy: the texts are copied, the HTTP client is a
// shared handle.
struct ApiClient {
    Url base_url;
    std::string client_id;
    // Set by start-up before any request; stays empty for a run in which a new
    // identifier could not be stored.
    std::optional<std::string> install_id;
    http::HttpClient client;

    // A request to the base URL (every trailing "/" removed) followed by
    // `path`, with the installation header when the identifier is known. No
    // authorization: endpoints that need the account add the bearer.
    http::Request request(http::Method method, std::string_view path) const;

    // Sends and judges the status: 2xx gives the response with its body
    // unread, 401 Unauthorized, anything else Api with the error body's code
    // and message. Transport failures are Network.
    Result<http::Response> send_checked(http::Request request, std::stop_token stop = {}) const;

    // --- endpoints ---

    Result<RemoteConfig> remote_config(std::stop_token stop = {}) const;
    // Reports the launcher start; the answer counts only by its status.
    Result<void> report_event(std::stop_token stop = {}) const;
    Result<NewsList> news(std::string_view server_id, NewsLocale locale, std::stop_token stop = {}) const;
    // An image named by a record, relative texts resolved against the base
    // URL. Plain GET: no installation header, no bearer. At most 8 MiB.
    Result<std::string> fetch_image(std::string_view url, std::stop_token stop = {}) const;
    Result<User> me(std::string_view token, std::stop_token stop = {}) const;
    // The servers and profiles that pass their checks, in answer order.
    Result<std::vector<GameServer>> servers(std::string_view token, std::stop_token stop = {}) const;
    Result<Skin> upload_skin(std::string_view token, std::string file_bytes, SkinVariant variant,
                             std::stop_token stop = {}) const;
    Result<void> remove_skin(std::string_view token, std::stop_token stop = {}) const;
    Result<void> sign_out(std::string_view token, std::stop_token stop = {}) const;
    Result<GameSession> create_game_session(std::string_view token, std::string_view profile_id,
                                            std::stop_token stop = {}) const;

    // --- device authorization (RFC 8628) ---

    // Asks for a device code; its verification pages must lie on the API's
    // origin.
    Result<DeviceAuthorization> start_device_authorization(std::stop_token stop = {}) const;
    // One token request. Pending and slow-down answers are values; 401 is an
    // Api error like any other status here.
    Result<DeviceTokenAnswer> request_device_token(std::string_view device_code, std::stop_token stop = {}) const;
};

// The path of a response's final URL, the label of its data in errors.
std::string response_path(const http::Response& response);

// Reads the whole body of an accepted response as one record. A body that
// does not fit is InvalidData labelled with the final URL's path.
template <class T>
Result<T> read_json(http::Response& response) {
    std::string label = response_path(response);
    std::string body = LK_TRY(response.read_all());
    return json::read<T>(body, label);
}

// The shared context of one run, built once by start-up.
struct CoreContext {
    LauncherConfig config;
    DataDir data_dir;
    ApiClient api;
    // The same client as api.client.
    http::HttpClient client;
    // The public game, loader and Java services: always the built-in
    // constants in the launcher; tests point them at loopback servers.
    ServiceRoots roots;
    // How downloads and fetches wait between attempts; tests inject one
    // that does not sleep.
    RetryPolicy retry = RetryPolicy::standard();

    // Builds the shared HTTP client and the API client (installation
    // identifier empty). The only failure is the HTTP client's, as Network.
    static Result<CoreContext> create(LauncherConfig config, DataDir data_dir);
};

}  // namespace larkeno::api

namespace larkeno {
using api::ApiClient;
using api::CoreContext;
}  // namespace larkeno
