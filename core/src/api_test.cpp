/*
 * Runs the launcher's API client against a local HTTP server and checks both what goes out
 * (method, path, query, headers, body) and what comes back as a record or a typed error. A test
 * first registers routes and canned replies, then builds a client whose base URL points at that
 * server, makes the call, and reads the recorded requests. The error tests turn a result into a
 * short string so that a table of replies can be compared with a table of outcomes. Body parsing,
 * URL joining and context creation are tested without a server.
 */
#include "api.h"

#include "testkit/http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace larkeno::api {
namespace {

using namespace std::chrono_literals;
using testkit::HttpServer;
using testkit::RecordedRequest;
using testkit::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Both timeouts are two seconds, so a server that stalls ends a test with an error instead of
// hanging it. The check is EXPECT because gtest's ASSERT macros need a function returning void; a
// failed build is therefore recorded before value() is reached.
http::HttpClient test_client() {
    http::ClientOptions o;
    o.connect_timeout = 2000ms;
    o.read_timeout = 2000ms;
    auto c = http::build_http_client(o);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
}

// Accepts text that must parse as a URL. A failed parse is recorded along with the text, and
// value() is still called on the result, so callers should pass valid literals or the test
// server's own URLs.
Url url(std::string_view text) {
    auto u = Url::parse(text);
    EXPECT_TRUE(u.ok()) << text;
    return std::move(u).value();
}

// The client carries an install id unless the caller passes std::nullopt. The base path is part of
// the server URL: "/portal/" makes the client ask for /portal/api/launcher/v1/me, so routes must
// be registered with that prefix.
ApiClient client_for(const HttpServer& server, std::optional<std::string> install_id = "0f8e2a44-6a0c-4d2e-9a43-1b2c3d4e5f60",
                     std::string_view base_path = "/") {
    return ApiClient{url(server.url(base_path)), "larkeno-launcher", std::move(install_id), test_client()};
}

std::string error_text(const CoreError& e) { return e.debug(); }

// --- error bodies ---

TEST(ApiErrorBody, ReadsTheThreeFormsAndFallsBackToUnknown) {
    struct Case {
        std::string body;
        ApiErrorBody expected;
    };
    // A string "error" selects the first form, even when empty, which is why {"error":""} gives an
    // empty code and not "unknown". An object selects the nested form. With a number or null, the
    // top-level "code" and "message" are read, so {"error":42,"code":"E1","message":"m"} gives e1
    // and m. A code that is absent or not a string becomes "unknown", and such a message becomes
    // empty.
    const std::vector<Case> cases = {
        {R"({"error":"Not_Found","error_description":"No skin"})", {"not_found", "No skin"}},
        {R"({"error":"X","error_description":5})", {"x", ""}},
        {R"({"error":"","error_description":"d"})", {"", "d"}},
        {R"({"error":{"code":"RATE","message":"slow"}})", {"rate", "slow"}},
        // An "error" object hides the top level.
        {R"({"error":{"message":"x"},"code":"E1"})", {"unknown", "x"}},
        {R"({"error":42,"code":"E1","message":"m"})", {"e1", "m"}},
        {R"({"error":null,"code":"E1"})", {"e1", ""}},
        {R"({"code":7,"message":"m"})", {"unknown", "m"}},
        // Only ASCII letters are lowered.
        {R"({"code":"ÉTAT_X"})", {"État_x", ""}},
        {R"([{"error":"x"}])", {"unknown", ""}},
        {"42", {"unknown", ""}},
        {R"("text")", {"unknown", ""}},
        {"", {"unknown", ""}},
        {"{}x", {"unknown", "{}x"}},
        {"  {\"code\":\"A\"}\r\n\t", {"a", ""}},
        // A key given twice counts with its last value.
        {R"({"error":"first","error":{"code":"Second","message":"m"}})", {"second", "m"}},
        {R"({"error":{"code":"a","code":"B","message":"x","message":"y"}})", {"b", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error_body(c.body), c.expected) << c.body;
}

// The limit counts characters, not bytes, so the kept text may be longer than 200 bytes but does
// not end inside a multi-byte character.
TEST(ApiErrorBody, NonJsonMessageIsTheFirst200Characters) {
    // 6 bytes of tag plus 4994 letters make 5000 one-byte characters, so here 200 characters are
    // also 200 bytes.
    std::string html = "<html>" + std::string(4994, 'a');
    EXPECT_EQ(parse_error_body(html).message, html.substr(0, 200));

    // Each of these letters takes two bytes in UTF-8: 300 of them are 600 bytes, and the first 200
    // are 400 bytes. A cut at 200 bytes would keep only 100 letters.
    std::string two_byte;
    for (int i = 0; i < 300; ++i) two_byte += "é";
    auto m = parse_error_body(two_byte).message;
    EXPECT_EQ(m.size(), 400u);
    EXPECT_EQ(m, two_byte.substr(0, 400));

    // One invalid byte is one replacement character; an overlong or a
    // surrogate is one per byte, which moves the cut.
    std::string bad = "\xff" + std::string(250, 'b');
    // The three bytes EF BF BD are U+FFFD in UTF-8. It counts as one character, which leaves room
    // for 199 of the 250 letters.
    EXPECT_EQ(parse_error_body(bad).message, "\xEF\xBF\xBD" + std::string(199, 'b'));
    // ED A0 80 would encode a surrogate, which UTF-8 forbids. Its three bytes become three
    // replacement characters, so 197 letters complete the 200.
    std::string surrogate = "\xED\xA0\x80" + std::string(250, 'b');
    EXPECT_EQ(parse_error_body(surrogate).message, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(197, 'b'));
}

// --- request building ---

TEST(ApiClientRequest, JoinsBaseAndPathWithOneSlash) {
    struct Case {
        std::string base;
        std::string expected;
    };
    // Trailing slashes of the base are dropped, however many there are, while its own path is
    // kept: "/portal///" and "/portal/" lead to the same URL.
    const std::vector<Case> cases = {
        {"https://larkeno.example", "https://larkeno.example/api/launcher/v1/me"},
        {"https://larkeno.example/", "https://larkeno.example/api/launcher/v1/me"},
        {"https://larkeno.example/portal/", "https://larkeno.example/portal/api/launcher/v1/me"},
        {"https://larkeno.example/portal///", "https://larkeno.example/portal/api/launcher/v1/me"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/launcher/v1/me"},
    };
    for (const auto& c : cases) {
        ApiClient api{url(c.base), "id", std::nullopt, test_client()};
        // The request is built but not sent, so no server has to exist behind these addresses.
        EXPECT_EQ(api.request(http::Method::Get, "/api/launcher/v1/me").url(), c.expected) << c.base;
    }
}

TEST(CoreContext, SharesOneClientAndStartsWithoutInstallId) {
    LauncherConfig config;
    config.api.base_url = url("https://larkeno.example/base/");
    config.api.client_id = "larkeno-launcher";
    auto ctx = CoreContext::create(config, DataDir{"/data"});
    ASSERT_TRUE(ctx.ok()) << ctx.error().message();
    EXPECT_EQ(ctx->api.base_url, config.api.base_url);
    EXPECT_EQ(ctx->api.client_id, "larkeno-launcher");
    EXPECT_FALSE(ctx->api.install_id.has_value());
    EXPECT_EQ(ctx->data_dir.root, std::filesystem::path("/data"));
    // Addresses are compared, not values: two separately built clients could hold equal options,
    // but only a shared one returns the same object from both places.
    EXPECT_EQ(&ctx->api.client.options(), &ctx->client.options());
    // The installers reach the real public services, with real waits.
    EXPECT_EQ(ctx->roots.version_manifest, default_version_manifest_url);
    EXPECT_EQ(ctx->roots.loader_metadata, default_loader_metadata_root);
    EXPECT_EQ(ctx->roots.asset_objects, default_asset_objects_root);
    EXPECT_EQ(ctx->roots.maven_repository, default_maven_repository);
    EXPECT_EQ(ctx->roots.adoptium_api, default_adoptium_api_root);
    EXPECT_FALSE(ctx->retry.sleep);
}

// --- endpoints ---

constexpr std::string_view user_json = R"({"id":"7","username":"ana","uuid":"u-7","roles":["member"]})";
// The variant is "slim" so that a test uploading a classic skin can tell the server's answer from
// an echo of its own argument.
constexpr std::string_view skin_json = R"({"url":"/skins/7.png","variant":"slim"})";

// One route answering every endpoint with a record that fits.
void serve_endpoints(HttpServer& server) {
    // Replies are the smallest ones the calls in endpoint_cases() accept. A call that gains a
    // required field needs it here too, or its success check fails.
    server.route("GET", "/api/launcher/v1/config").respond(Reply::json(R"({"minLauncherVersion":"1.2.0"})"));
    server.route("POST", "/api/launcher/v1/events").respond(204);
    server.route("GET", "/api/launcher/v1/news").respond(Reply::json(R"({"items":[]})"));
    server.route("GET", "/api/launcher/v1/me").respond(Reply::json(std::string(user_json)));
    // The single entry is one the client refuses, yet the call must still succeed, with an empty
    // list.
    server.route("GET", "/api/launcher/v1/servers").respond(Reply::json(R"({"servers":[{"id":"Bad"}]})"));
    server.route("PUT", "/api/launcher/v1/skin").respond(Reply::json(std::string(skin_json)));
    server.route("DELETE", "/api/launcher/v1/skin").respond(204);
    // The body is not JSON on purpose: sign-out succeeds on its status, without a record to read.
    server.route("POST", "/api/auth/sign-out").respond(200, "whatever");
    server.route("POST", "/api/launcher/v1/game/session")
        .respond(Reply::json(R"({"accessToken":"g","profile":{"id":"p","name":"ana"},"yggdrasilUrl":"/ygg"})"));
    // The verification address is built from this server's own URL, because
    // start_device_authorization() refuses a page on another origin and the port belongs to the
    // running server.
    server.route("POST", "/api/auth/device/code")
        .respond(Reply::json(R"({"device_code":"dc","user_code":"ABCD1234","verification_uri":")" +
                             server.url("/activate") + R"(","expires_in":600})"));
    server.route("POST", "/api/auth/device/token").respond(Reply::json(R"({"access_token":"t"})"));
}

// One row of the endpoint table: a call, and the request it must produce.
struct EndpointCase {
    std::string name;
    // Reducing the result to ok() lets calls with different result types share one table; the
    // records themselves are checked in ReturnTheRecordsRead.
    std::function<bool(const ApiClient&)> call;  // true on success
    std::string method;
    std::string path;
    bool bearer;
    // An empty value also means that the body is not compared. The skin upload relies on this: it
    // sends multipart data, which SkinUploadIsVariantThenSkinPng examines.
    std::string body;  // JSON body sent, empty for none
};

// The arguments reappear in the expectations: "tok" in the Authorization header, "p-1" and "dc" in
// the bodies. Bodies are compared as text, so the order of the JSON keys matters as well as their
// values.
std::vector<EndpointCase> endpoint_cases() {
    return {
        {"remote_config", [](const ApiClient& a) { return a.remote_config().ok(); }, "GET", "/api/launcher/v1/config",
         false, ""},
        {"report_event", [](const ApiClient& a) { return a.report_event().ok(); }, "POST", "/api/launcher/v1/events",
         false, R"({"name":"launcher_started"})"},
        {"news", [](const ApiClient& a) { return a.news("survie", NewsLocale::French).ok(); }, "GET",
         "/api/launcher/v1/news", false, ""},
        {"me", [](const ApiClient& a) { return a.me("tok").ok(); }, "GET", "/api/launcher/v1/me", true, ""},
        {"servers", [](const ApiClient& a) { return a.servers("tok").ok(); }, "GET", "/api/launcher/v1/servers", true,
         ""},
        {"upload_skin", [](const ApiClient& a) { return a.upload_skin("tok", "png", SkinVariant::Slim).ok(); }, "PUT",
         "/api/launcher/v1/skin", true, ""},
        {"remove_skin", [](const ApiClient& a) { return a.remove_skin("tok").ok(); }, "DELETE",
         "/api/launcher/v1/skin", true, ""},
        {"sign_out", [](const ApiClient& a) { return a.sign_out("tok").ok(); }, "POST", "/api/auth/sign-out", true,
         "{}"},
        {"create_game_session", [](const ApiClient& a) { return a.create_game_session("tok", "p-1").ok(); }, "POST",
         "/api/launcher/v1/game/session", true, R"({"profileId":"p-1"})"},
        {"start_device_authorization", [](const ApiClient& a) { return a.start_device_authorization().ok(); }, "POST",
         "/api/auth/device/code", false, R"({"client_id":"larkeno-launcher"})"},
        {"request_device_token", [](const ApiClient& a) { return a.request_device_token("dc").ok(); }, "POST",
         "/api/auth/device/token", false,
         R"({"grant_type":"urn:ietf:params:oauth:grant-type:device_code","device_code":"dc","client_id":"larkeno-launcher"})"},
    };
}

TEST(ApiEndpoints, SendTheirMethodPathBearerAndBody) {
    // Two full passes show that the install id header follows the client's setting on every
    // endpoint, with or without a bearer token.
    for (bool with_install_id : {true, false}) {
        HttpServer server;
        serve_endpoints(server);
        auto api = client_for(server, with_install_id ? std::optional<std::string>("install-1") : std::nullopt);
        for (const auto& c : endpoint_cases()) {
            SCOPED_TRACE(c.name + (with_install_id ? " with install id" : " without install id"));
            // The server is shared by the whole pass, so the count is taken before the call.
            // Finding exactly one more request afterwards rules out a hidden retry or a second
            // call.
            std::size_t before = server.requests().size();
            EXPECT_TRUE(c.call(api));
            auto reqs = server.requests();
            // This must stop the test on failure, since back() on an empty list is undefined.
            ASSERT_EQ(reqs.size(), before + 1);
            const RecordedRequest& r = reqs.back();
            EXPECT_EQ(r.method, c.method);
            EXPECT_EQ(r.path, c.path);
            // Comparing with nullopt demands that the header be absent; a header sent with an
            // empty value would fail.
            EXPECT_EQ(r.header("Authorization"), c.bearer ? std::optional<std::string>("Bearer tok") : std::nullopt);
            EXPECT_EQ(r.header("X-Larkeno-Install-Id"),
                      with_install_id ? std::optional<std::string>("install-1") : std::nullopt);
            if (!c.body.empty()) {
                EXPECT_EQ(r.body, c.body);
                EXPECT_THAT(r.header("Content-Type").value_or(""), StartsWith("application/json"));
            }
        }
    }
}

TEST(ApiEndpoints, ReturnTheRecordsRead) {
    HttpServer server;
    serve_endpoints(server);
    auto api = client_for(server);

    auto user = api.me("tok");
    ASSERT_TRUE(user.ok()) << error_text(user.error());
    EXPECT_EQ(user->username, "ana");
    EXPECT_EQ(user->roles, std::vector<std::string>{"member"});

    // Entries that fail their checks are dropped, never the whole list.
    auto servers = api.servers("tok");
    ASSERT_TRUE(servers.ok()) << error_text(servers.error());
    EXPECT_TRUE(servers->empty());

    auto skin = api.upload_skin("tok", "x", SkinVariant::Classic);
    ASSERT_TRUE(skin.ok());
    // Classic was uploaded and Slim is expected, so the record has to come from the response.
    EXPECT_EQ(*skin, (Skin{"/skins/7.png", SkinVariant::Slim}));

    auto config = api.remote_config();
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->min_launcher_version, "1.2.0");
}

// The query is compared as one string, which fixes both the parameter order and the escaping.
TEST(ApiEndpoints, NewsQueryIsFormEncodedInOrder) {
    HttpServer server;
    serve_endpoints(server);
    auto api = client_for(server);
    ASSERT_TRUE(api.news("survie", NewsLocale::French).ok());
    ASSERT_TRUE(api.news("a b&c=é", NewsLocale::English).ok());
    auto reqs = server.requests("/api/launcher/v1/news");
    ASSERT_EQ(reqs.size(), 2u);
    // The caller does not pass a limit; the client adds limit=6 itself.
    EXPECT_EQ(reqs[0].query, "server=survie&limit=6&locale=fr");
    // In form encoding a space becomes "+". "&" and "=" must be escaped as %26 and %3D, or the
    // server name would split into further parameters, and é becomes its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(reqs[1].query, "server=a+b%26c%3D%C3%A9&limit=6&locale=en");
}

TEST(ApiEndpoints, SkinUploadIsVariantThenSkinPng) {
    HttpServer server;
    serve_endpoints(server);
    auto api = client_for(server);
    // The explicit length of 10 keeps the zero byte and the one after it. Built from the pointer
    // alone, the string would end after 8 bytes and the test would no longer cover binary content.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\x01", 10);
    for (auto variant : {SkinVariant::Classic, SkinVariant::Slim}) {
        ASSERT_TRUE(api.upload_skin("tok", bytes, variant).ok());
        // The list is held in a named variable because `parts` refers into it. The server also
        // remembers the first pass, so the latest upload is the last entry.
        const auto reqs = server.requests("/api/launcher/v1/skin");
        const auto& parts = reqs.back().parts;
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].name, "variant");
        EXPECT_EQ(parts[0].content, variant == SkinVariant::Slim ? "slim" : "classic");
        EXPECT_EQ(parts[0].filename, "");
        EXPECT_EQ(parts[1].name, "file");
        EXPECT_EQ(parts[1].filename, "skin.png");
        EXPECT_EQ(parts[1].content_type, "image/png");
        EXPECT_EQ(parts[1].content, bytes);
    }
}

// Uses remove_skin() because it returns no record: the outcome depends on the status and the error
// body, not on parsing a success body.
TEST(ApiEndpoints, StatusesAreJudgedAlike) {
    struct Case {
        Reply reply;
        std::string expected;  // "ok", "unauthorized" or "api <status> <code> <message>"
    };
    std::vector<Case> cases;
    cases.push_back({Reply::status_only(204), "ok"});
    cases.push_back({Reply::ok("{\"anything\":1}"), "ok"});
    // 401 becomes Unauthorized and its code is not reported, whereas the other error statuses
    // below keep status, code and message.
    cases.push_back({Reply::json(R"({"error":"access_denied"})", 401), "unauthorized"});
    cases.push_back({Reply::json(R"({"error":"Not_Found","error_description":"No skin"})", 404),
                     "api 404 not_found No skin"});
    cases.push_back({Reply::json(R"({"error":{"code":"NOPE","message":"off"}})", 501), "api 501 nope off"});
    cases.push_back({Reply::status_only(500, "<h1>Oops</h1>"), "api 500 unknown <h1>Oops</h1>"});
    // 304 is neither a success nor followed as a redirect. With no body, the code is "unknown" and
    // the message empty.
    cases.push_back({Reply::status_only(304), "api 304 unknown "});
    // A body cut short counts as empty.
    cases.push_back({Reply::drop(R"({"error":"x","error_description":"long"})", 5), "api 503 unknown "});
    // The status is set on the stored reply so that the case covers an error answer. Neither "x"
    // nor "long" may show up in the result, although the body began to arrive.
    cases.back().reply.status = 503;

    // Each case gets a fresh server, so no reply or recorded request carries over from the one
    // before.
    for (auto& c : cases) {
        HttpServer server;
        server.route("DELETE", "/api/launcher/v1/skin").respond(c.reply);
        auto r = client_for(server).remove_skin("tok");
        std::string got;
        if (r.ok()) got = "ok";
        else if (r.error().is<error::Unauthorized>()) got = "unauthorized";
        else if (auto* a = r.error().get_if<error::Api>())
            got = "api " + std::to_string(a->status) + " " + a->code + " " + a->message;
        else got = r.error().debug();
        EXPECT_EQ(got, c.expected) << c.reply.status;
    }
}

// InvalidData names the path of the URL that finally answered. It has no host or query, but it
// does include the base path.
TEST(ApiEndpoints, RecordMismatchIsLabelledWithTheFinalPath) {
    HttpServer server;
    server.route("GET", "/portal/api/launcher/v1/me").respond(Reply::json(R"({"id":"7"})"));
    // The redirect shows which path is used: the label becomes "/elsewhere", without "?x=1", and
    // not the servers path first asked for.
    server.route("GET", "/portal/api/launcher/v1/servers").respond(Reply::redirect("/elsewhere?x=1"));
    server.route("GET", "/elsewhere").respond(Reply::json("[]"));
    auto api = client_for(server, std::nullopt, "/portal/");

    auto me = api.me("tok");
    ASSERT_FALSE(me.ok());
    ASSERT_TRUE(me.error().is<error::InvalidData>()) << me.error().debug();
    EXPECT_EQ(me.error().as<error::InvalidData>().what, "/portal/api/launcher/v1/me");
    EXPECT_THAT(me.error().as<error::InvalidData>().message, HasSubstr("missing field `username`"));
    // Just the start of the position is matched, so the test does not depend on the exact column.
    EXPECT_THAT(me.error().as<error::InvalidData>().message, HasSubstr(" at line 1 column "));

    auto servers = api.servers("tok");
    ASSERT_FALSE(servers.ok());
    ASSERT_TRUE(servers.error().is<error::InvalidData>()) << servers.error().debug();
    EXPECT_EQ(servers.error().as<error::InvalidData>().what, "/elsewhere");
}

TEST(ApiEndpoints, TransportFailureIsNetwork) {
    // The URL outlives its server: leaving the block destroys the server, and the request then
    // goes to a port where it no longer answers.
    std::string dead_url;
    {
        HttpServer gone;
        dead_url = gone.url("/");
    }
    ApiClient api{url(dead_url), "id", std::nullopt, test_client()};
    auto r = api.me("tok");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<error::Network>()) << r.error().debug();
}

// --- images ---

TEST(FetchImage, RelativeUrlGoesToTheApiOriginWithoutInstallIdOrToken) {
    // The base path is "/portal/", but an image URL starting with a slash replaces the whole path,
    // so the route is registered without the prefix.
    HttpServer server;
    server.route("GET", "/media/logo.png").respond(Reply::ok("PNGDATA"));
    auto api = client_for(server, "install-1", "/portal/");
    auto img = api.fetch_image("/media/logo.png");
    ASSERT_TRUE(img.ok()) << error_text(img.error());
    EXPECT_EQ(*img, "PNGDATA");
    auto reqs = server.requests("/media/logo.png");
    ASSERT_EQ(reqs.size(), 1u);
    // Images may live on any host, so the client's install id must not travel with them, even
    // though this client has one.
    EXPECT_FALSE(reqs[0].has_header("X-Larkeno-Install-Id"));
    EXPECT_FALSE(reqs[0].has_header("Authorization"));

    // Relative to the base path, and absolute URLs stand alone.
    server.route("GET", "/portal/a.png").respond(Reply::ok("A"));
    // Without a leading slash the name is resolved against the base path: "a.png" becomes
    // /portal/a.png.
    EXPECT_EQ(api.fetch_image("a.png").value_or(""), "A");
    EXPECT_EQ(api.fetch_image(server.url("/media/logo.png")).value_or(""), "PNGDATA");
}

TEST(FetchImage, SizeCapHoldsWithAndWithoutContentLength) {
    HttpServer server;
    // Exactly the maximum is accepted and one byte more is refused, which pins the comparison on
    // both sides.
    const std::string exact(max_image_size, 'x');
    server.route("GET", "/exact").respond(Reply::ok(exact));
    server.route("GET", "/exact-gz").respond(Reply::ok(exact).gzipped());
    server.route("GET", "/over").respond(Reply::ok(exact + "y"));
    // A run of one repeated letter compresses to far less than the cap. This case therefore fails
    // unless the limit is applied to the decoded bytes.
    server.route("GET", "/over-gz").respond(Reply::ok(exact + "y").gzipped());
    auto api = client_for(server);

    for (std::string path : {"/exact", "/exact-gz"}) {
        auto r = api.fetch_image(path);
        ASSERT_TRUE(r.ok()) << path << ": " << error_text(r.error());
        EXPECT_EQ(r->size(), max_image_size) << path;
    }
    for (std::string path : {"/over", "/over-gz"}) {
        auto r = api.fetch_image(path);
        ASSERT_FALSE(r.ok()) << path;
        ASSERT_TRUE(r.error().is<error::InvalidData>()) << r.error().debug();
        // Here the label is the full URL, unlike the endpoint calls, which give the path alone.
        EXPECT_EQ(r.error().as<error::InvalidData>().what, server.url(path));
        EXPECT_EQ(r.error().as<error::InvalidData>().message, "image is too large");
    }
}

TEST(FetchImage, RejectsOtherSchemesBeforeAnyRequestAndMaps401) {
    HttpServer server;
    server.route("GET", "/private.png").respond(401);
    auto api = client_for(server);

    auto ftp = api.fetch_image("ftp://127.0.0.1/a.png");
    ASSERT_FALSE(ftp.ok());
    ASSERT_TRUE(ftp.error().is<error::InvalidData>());
    // The label is the plain word "URL", as the refusal concerns the address and not a response.
    EXPECT_EQ(ftp.error().as<error::InvalidData>().what, "URL");
    EXPECT_TRUE(server.requests().empty());

    auto denied = api.fetch_image("/private.png");
    ASSERT_FALSE(denied.ok());
    // A 401 gives Unauthorized here as well, although no token was sent.
    EXPECT_TRUE(denied.error().is<error::Unauthorized>()) << denied.error().debug();
}

// --- device authorization ---

TEST(DeviceAuthorizationStart, VerificationPagesMustBeOnTheApiOrigin) {
    // Both servers are on the same host, so their origins differ by port alone.
    HttpServer server;
    HttpServer other;
    struct Case {
        std::string uri;
        std::optional<std::string> complete;
        bool accepted;
    };
    // Scheme, host and port must all match, and both addresses must pass when both are given.
    // "localhost" is refused although it usually reaches the same machine, since the host is
    // compared as written. A relative "/activate" is refused too, not resolved against the base.
    const std::vector<Case> cases = {
        {server.url("/activate"), std::nullopt, true},
        {server.url("/activate"), server.url("/activate?code=ABCD1234"), true},
        {server.url("/activate"), other.url("/activate?code=ABCD1234"), false},
        {other.url("/activate"), server.url("/activate"), false},
        {"http://localhost:" + std::to_string(server.port()) + "/activate", std::nullopt, false},
        {"https://127.0.0.1:" + std::to_string(server.port()) + "/activate", std::nullopt, false},
        {"/activate", std::nullopt, false},
        {"javascript:alert(1)", std::nullopt, false},
        // "\" ends the host in http(s): the page is on the other server.
        {"http://127.0.0.1:" + std::to_string(other.port()) + "\\@127.0.0.1:" + std::to_string(server.port()) +
             "/activate",
         std::nullopt, false},
        {server.url("/activate"), "http:\\\\127.0.0.1:" + std::to_string(server.port()) + "\\activate", true},
    };
    for (const auto& c : cases) {
        nlohmann::ordered_json body = {{"device_code", "dc"},
                                       {"user_code", "ABCD1234"},
                                       {"verification_uri", c.uri},
                                       {"expires_in", 600}};
        // The key is left out when the case has no second address, which tests an absent field and
        // not a null one.
        if (c.complete) body["verification_uri_complete"] = *c.complete;
        server.route("POST", "/api/auth/device/code").respond(Reply::json(body.dump()));
        auto r = client_for(server).start_device_authorization();
        EXPECT_EQ(r.ok(), c.accepted) << c.uri << " " << c.complete.value_or("-");
        // The error is examined where refusal was expected; a page refused by mistake has already
        // been reported by the check above.
        if (!r.ok() && !c.accepted) {
            ASSERT_TRUE(r.error().is<error::InvalidData>());
            EXPECT_EQ(r.error().as<error::InvalidData>().what, "device authorization");
            EXPECT_EQ(r.error().as<error::InvalidData>().message, "verification URL is not on the Larkeno website");
        }
        if (r.ok()) {
            // The reply contains no interval, so this is the default of five seconds.
            EXPECT_EQ(r->interval, 5u);
        }
    }
}

TEST(DeviceToken, AnswersAreClassifiedByStatusAndCode) {
    struct Case {
        Reply reply;
        std::string expected;
    };
    std::vector<Case> cases;
    // The spaces around the token survive, so the client must pass it on untrimmed.
    cases.push_back({Reply::json(R"({"access_token":" t1 ","token_type":"Bearer"})"), "token  t1 "});
    // An empty token, a number, an array as the answer and an empty object all end in the same
    // error, so a caller never receives an unusable token as a success.
    cases.push_back({Reply::json(R"({"access_token":""})"), "invalid device token: missing access_token"});
    cases.push_back({Reply::json(R"({"access_token":5})"), "invalid device token: missing access_token"});
    cases.push_back({Reply::json(R"(["t"])"), "invalid device token: missing access_token"});
    cases.push_back({Reply::json("{}"), "invalid device token: missing access_token"});
    cases.push_back({Reply::json(R"({"access_token":"","access_token":"t2"})"), "token t2"});
    // The upper-case code still counts as pending because codes are lowered before they are
    // compared.
    cases.push_back({Reply::json(R"({"error":"AUTHORIZATION_PENDING"})", 400), "pending"});
    cases.push_back({Reply::json(R"({"error":"slow_down"})", 400), "slow_down"});
    cases.push_back({Reply::json(R"({"error":"access_denied"})", 400), "denied"});
    cases.push_back({Reply::json(R"({"error":"expired_token"})", 400), "expired"});
    // Not a lost session: 401 is an answer of the grant like any other.
    cases.push_back({Reply::json(R"({"error":"invalid_client","error_description":"who?"})", 401),
                     "api 401 invalid_client who?"});
    cases.push_back({Reply::status_only(502, "Bad gateway"), "api 502 unknown Bad gateway"});

    for (auto& c : cases) {
        HttpServer server;
        server.route("POST", "/api/auth/device/token").respond(c.reply);
        auto r = client_for(server).request_device_token("dc");
        // Sign-in errors are tested before the general API error, so a denied or expired grant
        // shows its own type. The last branch prints the error in full, to make an unexpected one
        // readable in the failure.
        std::string got;
        if (r.ok()) {
            switch (r->kind) {
                case DeviceTokenAnswer::Kind::Token: got = "token " + r->access_token; break;
                case DeviceTokenAnswer::Kind::Pending: got = "pending"; break;
                case DeviceTokenAnswer::Kind::SlowDown: got = "slow_down"; break;
            }
        } else if (r.error().is<error::SignInDenied>()) {
            got = "denied";
        } else if (r.error().is<error::SignInExpired>()) {
            got = "expired";
        } else if (auto* a = r.error().get_if<error::Api>()) {
            got = "api " + std::to_string(a->status) + " " + a->code + " " + a->message;
        } else if (auto* d = r.error().get_if<error::InvalidData>()) {
            got = "invalid " + d->what + ": " + d->message;
        } else {
            got = r.error().debug();
        }
        EXPECT_EQ(got, c.expected) << c.reply.body;
    }

    HttpServer server;
    // A body that is not JSON at all gets the parser's message with a position, not "missing
    // access_token", so it is matched by substring outside the table.
    server.route("POST", "/api/auth/device/token").respond(Reply::json("not json"));
    auto r = client_for(server).request_device_token("dc");
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is<error::InvalidData>());
    EXPECT_EQ(r.error().as<error::InvalidData>().what, "device token");
    EXPECT_THAT(r.error().as<error::InvalidData>().message, HasSubstr(" at line 1 column "));
}

}  // namespace
}  // namespace larkeno::api
