/*
 * Runs fetch_manifest against two local HTTP servers, one acting as the API and one as a foreign
 * origin, and checks both the result and the requests that arrived. Each test gets a fresh
 * fixture, but the rows of a table share its servers, so they count requests relative to the
 * number before the call.
 */
#include "sync/fetch.h"

#include "api.h"
#include "hash.h"
#include "testkit/http_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace larkeno::sync {
namespace {

using testkit::HttpServer;
using testkit::Reply;

// A manifest with one file whose hash and size match the content "a". Any format other than 1
// keeps the JSON well formed, so only the version can be refused.
std::string manifest_json(unsigned format = 1) {
    Hasher h(HashKind::Sha256);
    h.update("a");
    return "{\"formatVersion\":" + std::to_string(format) +
           ",\"managedDirectories\":[\"mods\"],\"files\":[{\"path\":\"mods/a.jar\",\"url\":\"files/a.jar\","
           "\"sha256\":\"" + h.finalize_hex() + "\",\"size\":1}]}";
}

struct FetchManifest : ::testing::Test {
    HttpServer api;
    HttpServer other;
    // Must stay below api: members are initialised in order of declaration, and this one asks the
    // running server for its address.
    CoreContext context = [&] {
        LauncherConfig config;
        config.api.base_url = *Url::parse(api.url("/"));
        CoreContext c = *CoreContext::create(config, DataDir{"/unused"});
        // Set so that the missing installation header in the tests means it was left out, not that
        // there was no value to send.
        c.api.install_id = "00000000-0000-4000-8000-000000000000";
        return c;
    }();
};

TEST_F(FetchManifest, StatusesAndBodies) {
    struct Case {
        std::string name;
        Reply reply;
        std::function<void(const CoreError&)> check;  // empty: success
    };
    auto network_status = [](std::uint16_t status) {
        return [status](const CoreError& e) {
            ASSERT_TRUE(e.is<error::Network>()) << e.message();
            EXPECT_EQ(e.http_status(), status);
        };
    };
    auto invalid = [](std::string what, std::string message_start) {
        // Captures by copy, as the returned function outlives the two parameters.
        return [=](const CoreError& e) {
            ASSERT_TRUE(e.is<error::InvalidData>()) << e.message();
            EXPECT_EQ(e.as<error::InvalidData>().what, what);
            // rfind from position 0 is a prefix test; an empty start accepts any message.
            EXPECT_EQ(e.as<error::InvalidData>().message.rfind(message_start, 0), 0u) << e.message();
        };
    };
    for (auto& c : std::vector<Case>{
             {"ok", Reply::json(manifest_json()), {}},
             {"white space around", Reply::json("\n " + manifest_json() + " \n"), {}},
             {"401", Reply::status_only(401),
              [](const CoreError& e) { EXPECT_TRUE(e.is<error::Unauthorized>()) << e.message(); }},
             {"403", Reply::json(R"({"error":"forbidden"})", 403), network_status(403)},
             {"404", Reply::status_only(404), network_status(404)},
             {"500, not retried", Reply::status_only(500), network_status(500)},
             {"trailing text", Reply::json(manifest_json() + " x"), invalid("asset manifest", "trailing characters")},
             {"not JSON", Reply::ok("<html>"), invalid("asset manifest", "")},
             {"format 2", Reply::json(manifest_json(2)),
              invalid("asset manifest", "format version 2 is not supported")},
         }) {
        api.route("GET", "/m.json").respond(c.reply);
        const std::size_t before = api.requests("/m.json").size();
        auto r = fetch_manifest(context, "/m.json", "tok");
        // Exactly one more request, whatever the status: a retry after the 500 would make it two.
        EXPECT_EQ(api.requests("/m.json").size(), before + 1) << c.name;
        if (!c.check) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().message();
            EXPECT_EQ(r->manifest.files.at(0).path, "mods/a.jar");
            EXPECT_EQ(r->url.str(), api.url("/m.json"));
        } else {
            ASSERT_FALSE(r) << c.name;
            // The checks do not know their row, so the trace adds its name to a failure inside
            // them.
            SCOPED_TRACE(c.name);
            c.check(r.error());
        }
    }
}

TEST_F(FetchManifest, TokenOnlyForTheApiOrigin) {
    api.route("GET", "/m.json").respond(Reply::json(manifest_json()));
    other.route("GET", "/m.json").respond(Reply::json(manifest_json()));
    // Leaves the API's origin on the way.
    api.route("GET", "/moved.json").respond(Reply::redirect(other.url("/m.json")));
    struct Case {
        std::string url;
        // The server where the request for the manifest must finally arrive, which after a
        // redirect is not the one first asked.
        HttpServer* served_by;
        bool bearer;
    };
    // The localhost row reaches the same server as the API, but the host name differs from the one
    // in the base URL. That makes it another origin, so no token is sent.
    for (const auto& c : std::vector<Case>{
             {"/m.json", &api, true},
             {api.url("/m.json"), &api, true},
             {"m.json", &api, true},
             {other.url("/m.json"), &other, false},
             {"http://localhost:" + std::to_string(api.port()) + "/m.json", &api, false},
             {"/moved.json", &other, false},
         }) {
        const std::size_t before = c.served_by->requests("/m.json").size();
        auto r = fetch_manifest(context, c.url, "tok");
        ASSERT_TRUE(r) << c.url << ": " << r.error().message();
        auto requests = c.served_by->requests("/m.json");
        ASSERT_EQ(requests.size(), before + 1) << c.url;
        // An absent header compares equal to nullopt, so this also fails if an empty Authorization
        // header is sent.
        EXPECT_EQ(requests.back().header("Authorization"),
                  c.bearer ? std::optional<std::string>("Bearer tok") : std::nullopt)
            << c.url;
        // Not an API request.
        EXPECT_FALSE(requests.back().has_header("X-Larkeno-Install-Id")) << c.url;
        // The URL as requested, not where redirects ended.
        if (c.url == "/moved.json") {
            EXPECT_EQ(r->url.str(), api.url("/moved.json"));
        }
    }
}

TEST_F(FetchManifest, UrlThatIsNotHttpIsRejectedBeforeAnyRequest) {
    // Two other schemes and an http URL without a host; all three must fail while the URL is
    // parsed.
    for (std::string url : {"ftp://127.0.0.1/m.json", "file:///m.json", "http://"}) {
        auto r = fetch_manifest(context, url, "tok");
        ASSERT_FALSE(r) << url;
        ASSERT_TRUE(r.error().is<error::InvalidData>()) << r.error().message();
        EXPECT_EQ(r.error().as<error::InvalidData>().what, "URL");
    }
    EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace larkeno::sync
