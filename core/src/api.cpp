/*
 * Talks to the launcher's web API over HTTP and turns answers into typed records or errors. Apart
 * from fetch_image, the endpoint methods start from ApiClient::request, add a bearer, query or
 * body where needed, and then go through fetch_record or status_only. Both of those pass through
 * send_checked, which turns a non-2xx status into an error, so a record is read only from an
 * accepted answer. The device-token request judges its own status, because there a refusal can
 * mean "ask again". Methods are const and keep no state between calls; the base URL, client id and
 * installation id come from the ApiClient value itself.
 */
#include "api.h"

#include "ascii.h"
#include "utf8.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace larkeno::api {

namespace {

// nlohmann reads a braced list of pairs that each start with a string as an object, which the
// callers rely on. dump() throws on text that is not valid UTF-8, so strings passed in must
// already be valid.
std::string compact(const nlohmann::ordered_json& j) { return j.dump(); }

// The first `count` characters of `text` (valid UTF-8).
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        // Steps over the lead byte, then over its continuation bytes (10xxxxxx), so the cut never
        // splits a character. With count 1, "é!" gives pos 2 and returns "é".
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
    return text.substr(0, pos);
}

// A parsed body holds one value per key, as any JSON object does: a key
// given twice counts with its last value.
const json::Value* member(const json::Value& object, std::string_view key) {
    // Scans to the end instead of stopping at the first match, which is what makes the last value
    // win. The result points into `object` and is valid only as long as it is.
    const json::Value* found = nullptr;
    for (const auto& [k, v] : object.object)
        if (k == key) found = &v;
    return found;
}

// A missing key and a value of another type both give null, so callers need one test for either.
const std::string* string_member(const json::Value& object, std::string_view key) {
    const json::Value* v = member(object, key);
    return v && v->is_string() ? &v->string : nullptr;
}

// Drops the response unread: any 2xx answer is success, whatever its body.
Result<void> status_only(const ApiClient& api, http::Request request, std::stop_token stop) {
    LK_TRY(api.send_checked(std::move(request), stop));
    return ok();
}

// Keeps the response in a named variable because read_json takes it by reference to read its body.
// T needs a json reader.
template <class T>
Result<T> fetch_record(const ApiClient& api, http::Request request, std::stop_token stop) {
    auto response = LK_TRY(api.send_checked(std::move(request), stop));
    return read_json<T>(response);
}

std::string launcher_path(std::string_view path) { return std::string(launcher_prefix) + std::string(path); }
std::string auth_path(std::string_view path) { return std::string(auth_prefix) + std::string(path); }

}  // namespace

ApiErrorBody parse_error_body(std::string_view body) {
    auto parsed = json::parse(body);
    if (std::holds_alternative<ParseError>(parsed)) {
        // The lossy decoding comes first because first_chars needs valid UTF-8.
        return {"unknown", first_chars(utf8::lossy(body), 200)};
    }
    const json::Value& value = std::get<json::Value>(parsed);
    // Valid JSON of another shape, such as `[1]`, gives no message at all; the raw text is used
    // only when parsing fails.
    if (!value.is_object()) return {"unknown", ""};

    // Both pointers refer into `parsed`; the return below copies the texts before it goes away.
    const std::string* code = nullptr;
    const std::string* message = nullptr;
    const json::Value* error = member(value, "error");
    // A text or object under "error" takes precedence over top-level "code" and "message". For
    // example, {"error": "slow_down", "error_description": "wait"} gives code "slow_down" and
    // message "wait".
    if (error && error->is_string()) {
        code = &error->string;
        message = string_member(value, "error_description");
    } else if (error && error->is_object()) {
        code = string_member(*error, "code");
        message = string_member(*error, "message");
    } else {
        // Also reached when "error" is present but is neither text nor object, such as null or a
        // number.
        code = string_member(value, "code");
        message = string_member(value, "message");
    }
    // request_device_token compares the code with lower-case literals, so the lowering here is
    // what makes its matches independent of case.
    return {ascii::lowered(code ? *code : "unknown"), message ? *message : ""};
}

std::string_view to_string(NewsLocale locale) { return locale == NewsLocale::French ? "fr" : "en"; }

std::string response_path(const http::Response& response) {
    auto url = Url::parse(response.url());
    if (url) return url->path();
    std::string text = response.url();
    // Cuts the query and fragment by hand when the URL does not parse, so they stay out of error
    // labels. Without either, find_first_of gives npos and the whole text is kept.
    return text.substr(0, text.find_first_of("?#"));
}

http::Request ApiClient::request(http::Method method, std::string_view path) const {
    // `path` must bring its own leading "/", since the base loses all of its trailing ones: a base
    // ending in "/site//" plus "/api" ends in "/site/api".
    std::string url = base_url.str();
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += path;
    http::Request r(method, std::move(url));
    if (install_id) r.header(std::string(install_id_header), *install_id);
    return r;
}

Result<http::Response> ApiClient::send_checked(http::Request request, std::stop_token stop) const {
    auto response = LK_TRY(client.send(std::move(request), stop));
    // The body stays unread so that the caller can choose how to read it; fetch_image sets a size
    // limit, status_only drops it.
    if (response.is_success()) return response;
    // An unreadable error body counts as empty.
    auto body = response.read_all();
    // 401 has its own error kind, without code or message, so callers can tell a lost session from
    // other refusals.
    if (response.status() == 401) return error::Unauthorized{};
    // The view refers into `body`, which outlives the call; ApiErrorBody holds its own copies.
    ApiErrorBody parsed = parse_error_body(body ? std::string_view(*body) : std::string_view());
    return error::Api{response.status(), std::move(parsed.code), std::move(parsed.message)};
}

Result<RemoteConfig> ApiClient::remote_config(std::stop_token stop) const {
    return fetch_record<RemoteConfig>(*this, request(http::Method::Get, launcher_path("/config")), stop);
}

Result<void> ApiClient::report_event(std::stop_token stop) const {
    auto r = request(http::Method::Post, launcher_path("/events"));
    r.json(compact({{"name", "launcher_started"}}));
    return status_only(*this, std::move(r), stop);
}

Result<NewsList> ApiClient::news(std::string_view server_id, NewsLocale locale, std::stop_token stop) const {
    auto r = request(http::Method::Get, launcher_path("/news"));
    r.query("server", server_id).query("limit", std::to_string(news_limit)).query("locale", to_string(locale));
    return fetch_record<NewsList>(*this, std::move(r), stop);
}

Result<std::string> ApiClient::fetch_image(std::string_view url, std::stop_token stop) const {
    Url resolved = LK_TRY(parse_http_url(base_url, url));
    auto too_large = [&] { return CoreError::invalid_data(resolved.str(), "image is too large"); };
    // A plain client request: image hosts get neither the installation
    // identifier nor the account's token.
    auto response = LK_TRY(send_checked(http::Request::get(resolved.str()), stop));
    // A declared length over the limit is refused before any of the body is read. The header may
    // be absent, so the read below carries the limit too.
    if (auto length = response.content_length(); length && *length > max_image_size) return too_large();
    auto body = response.read_all(max_image_size);
    if (!body) {
        // With a limit given, an InvalidData error from the read is taken to mean the limit was
        // passed and gets the image's URL as label. Other errors, such as a lost connection, are
        // returned unchanged.
        if (body.error().is<error::InvalidData>()) return too_large();
        return std::move(body).error();
    }
    return std::move(*body);
}

Result<User> ApiClient::me(std::string_view token, std::stop_token stop) const {
    auto r = request(http::Method::Get, launcher_path("/me"));
    r.bearer(token);
    return fetch_record<User>(*this, std::move(r), stop);
}

Result<std::vector<GameServer>> ApiClient::servers(std::string_view token, std::stop_token stop) const {
    auto r = request(http::Method::Get, launcher_path("/servers"));
    r.bearer(token);
    auto list = LK_TRY(fetch_record<ServerList>(*this, std::move(r), stop));
    // ServerList holds its entries as raw JSON, so one unusable server is skipped here instead of
    // failing the whole answer.
    return parse_server_list(list.servers);
}

Result<Skin> ApiClient::upload_skin(std::string_view token, std::string file_bytes, SkinVariant variant,
                                    std::stop_token stop) const {
    auto r = request(http::Method::Put, launcher_path("/skin"));
    r.bearer(token);
    // The server sees one fixed file name and type, whatever the file was
    // called on disk.
    r.multipart({
        http::MultipartPart::text("variant", std::string(to_string(variant))),
        http::MultipartPart::file("file", std::move(file_bytes), "skin.png", "image/png"),
    });
    return fetch_record<Skin>(*this, std::move(r), stop);
}

Result<void> ApiClient::remove_skin(std::string_view token, std::stop_token stop) const {
    auto r = request(http::Method::Delete, launcher_path("/skin"));
    r.bearer(token);
    return status_only(*this, std::move(r), stop);
}

Result<void> ApiClient::sign_out(std::string_view token, std::stop_token stop) const {
    auto r = request(http::Method::Post, auth_path("/sign-out"));
    r.bearer(token).json("{}");
    return status_only(*this, std::move(r), stop);
}

Result<GameSession> ApiClient::create_game_session(std::string_view token, std::string_view profile_id,
                                                   std::stop_token stop) const {
    auto r = request(http::Method::Post, launcher_path("/game/session"));
    r.bearer(token).json(compact({{"profileId", profile_id}}));
    return fetch_record<GameSession>(*this, std::move(r), stop);
}

Result<DeviceAuthorization> ApiClient::start_device_authorization(std::stop_token stop) const {
    auto r = request(http::Method::Post, auth_path("/device/code"));
    r.json(compact({{"client_id", client_id}}));
    auto authorization = LK_TRY(fetch_record<DeviceAuthorization>(*this, std::move(r), stop));
    // The user is sent to these pages with the code; only the API's own site
    // may receive it.
    bool on_site = same_origin(base_url, authorization.verification_uri) &&
                   (!authorization.verification_uri_complete ||
                    same_origin(base_url, *authorization.verification_uri_complete));
    // Checked before the authorization is returned, so callers never hold a code paired with a
    // foreign page. An absent complete URI passes; one that is present must match as well.
    if (!on_site)
        return CoreError::invalid_data("device authorization", "verification URL is not on the Larkeno website");
    return authorization;
}

Result<DeviceTokenAnswer> ApiClient::request_device_token(std::string_view device_code, std::stop_token stop) const {
    auto r = request(http::Method::Post, auth_path("/device/token"));
    r.json(compact({
        {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
        {"device_code", device_code},
        {"client_id", client_id},
    }));
    // Not send_checked: a 401 here is an answer of the grant, not a lost
    // session.
    auto response = LK_TRY(client.send(std::move(r), stop));
    // Read before the status is looked at, because both outcomes need the body. A failed read ends
    // the request with that error.
    std::string body = LK_TRY(response.read_all());

    if (response.is_success()) {
        auto parsed = json::parse(body);
        if (auto* e = std::get_if<ParseError>(&parsed)) return CoreError::from_json("device token", *e);
        const json::Value& value = std::get<json::Value>(parsed);
        const std::string* token = value.is_object() ? string_member(value, "access_token") : nullptr;
        // Missing, non-text and empty tokens are all refused, so a Kind::Token answer always
        // carries a non-empty token.
        if (!token || token->empty()) return CoreError::invalid_data("device token", "missing access_token");
        return DeviceTokenAnswer{DeviceTokenAnswer::Kind::Token, *token};
    }

    // The code alone decides among the known answers, whatever the non-2xx status is. Pending and
    // slow-down return as values so the caller can go on polling; denial, expiry and anything
    // unrecognised return as errors that end it.
    ApiErrorBody error = parse_error_body(body);
    if (error.code == "authorization_pending") return DeviceTokenAnswer{DeviceTokenAnswer::Kind::Pending, {}};
    if (error.code == "slow_down") return DeviceTokenAnswer{DeviceTokenAnswer::Kind::SlowDown, {}};
    if (error.code == "access_denied") return error::SignInDenied{};
    if (error.code == "expired_token") return error::SignInExpired{};
    return error::Api{response.status(), std::move(error.code), std::move(error.message)};
}

Result<CoreContext> CoreContext::create(LauncherConfig config, DataDir data_dir) {
    http::HttpClient client = LK_TRY(http::build_http_client());
    // Built while `config` is still intact, as the return statement moves from it. `client` is
    // copied here and moved below, so the context and its API client share one HTTP client.
    ApiClient api{config.api.base_url, config.api.client_id, std::nullopt, client};
    return CoreContext{std::move(config), std::move(data_dir), std::move(api), std::move(client), ServiceRoots{},
                       RetryPolicy::standard()};
}

}  // namespace larkeno::api
