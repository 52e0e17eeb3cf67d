#include "authlib.h"

#include "api.h"
#include "hash.h"
#include "log.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <stop_token>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

namespace larkeno::authlib {
namespace {

namespace fs = std::filesystem;
using testkit::HttpServer;
using testkit::Reply;
using testkit::TempDir;

std::string sha256_of(std::string_view s) {
    Hasher h(HashKind::Sha256);
    h.update(s);
    return h.finalize_hex();
}

TEST(Base64, StandardAlphabetWithPadding) {
    // RFC 4648 test vectors, and bytes that need "+" and "/".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << out;
    // Long input: never a line break.
    EXPECT_EQ(base64_encode(std::string(300, 'x')).find('\n'), std::string::npos);
}

struct AuthlibAgentTest : ::testing::Test {
    TempDir dir;
    HttpServer api;  // the community API, also the Yggdrasil service
    HttpServer cdn;  // where the agent jar lives
    std::string jar = "agent jar bytes";
    std::string metadata = "{\"meta\": {\"serverName\": \"Larkeno\"}}\n  ";
    ProgressChannel channel = Progress::channel();
    CoreContext context = make_context();

    AuthlibAgentTest() {
        cdn.route("GET", "/authlib-injector.jar").respond(Reply::ok(jar));
        api.route("GET", "/api/yggdrasil").respond(Reply::json(metadata));
    }

    CoreContext make_context() {
        LauncherConfig config;
        config.api.base_url = *Url::parse(api.url("/"));
        config.api.client_id = "larkeno-launcher";
        std::string upper = sha256_of(jar);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Stored digests may be written in upper case with spaces around.
        config.authlib_injector = {"1.2.5", cdn.url("/authlib-injector.jar"), "  " + upper + "\t"};
        CoreContext c = *CoreContext::create(config, DataDir{dir / "data"});
        c.api.install_id = "00000000-0000-4000-8000-000000000000";
        c.retry = RetryPolicy{[](std::chrono::milliseconds, std::stop_token) { return true; }};
        return c;
    }

    fs::path jar_path() const { return context.data_dir.authlib_dir() / "authlib-injector-1.2.5.jar"; }
    Result<AuthlibAgent> prepare(std::string_view url = "/api/yggdrasil") {
        return prepare_authlib_agent(context, url, channel.sender);
    }
};

TEST_F(AuthlibAgentTest, DownloadsTheJarAndPrefetchesTheMetadataWithoutCredentials) {
    channel.sender.set_stage(5);
    log::Capture logs;
    auto agent = prepare();
    ASSERT_TRUE(agent) << agent.error().message();
    EXPECT_EQ(agent->jar_path, jar_path());
    EXPECT_EQ(TempDir::read(jar_path()), jar);
    EXPECT_EQ(agent->api_url, api.url("/api/yggdrasil"));
    // Byte for byte, trailing white space included.
    EXPECT_EQ(agent->prefetched, base64_encode(metadata));
    EXPECT_TRUE(logs.find(log::Level::Warn, "unable to prefetch Yggdrasil metadata").empty());
    // The jar's bytes count as done while no total is known; the stage stays.
    EXPECT_EQ(channel.receiver.snapshot(), (ProgressValue{jar.size(), 0, 5}));

    auto jar_requests = cdn.requests("/authlib-injector.jar");
    auto meta_requests = api.requests("/api/yggdrasil");
    ASSERT_EQ(jar_requests.size(), 1u);
    ASSERT_EQ(meta_requests.size(), 1u);
    for (const auto* r : {&jar_requests[0], &meta_requests[0]}) {
        EXPECT_FALSE(r->has_header("Authorization"));
        EXPECT_FALSE(r->has_header("X-Larkeno-Install-Id"));
    }
}

TEST_F(AuthlibAgentTest, JarIsCheckedOnEveryLaunch) {
    ASSERT_TRUE(prepare());
    // A good jar stays untouched, without a request.
    ASSERT_TRUE(prepare());
    EXPECT_EQ(cdn.requests("/authlib-injector.jar").size(), 1u);
    // Same size, other bytes: fetched again.
    TempDir::write(jar_path(), std::string(jar.size(), 'x'));
    ASSERT_TRUE(prepare());
    EXPECT_EQ(cdn.requests("/authlib-injector.jar").size(), 2u);
    EXPECT_EQ(TempDir::read(jar_path()), jar);
}

TEST_F(AuthlibAgentTest, JarThatDoesNotMatchFailsTheLaunch) {
    cdn.route("GET", "/authlib-injector.jar").respond(Reply::ok("tampered agent"));
    auto agent = prepare();
    ASSERT_FALSE(agent);
    EXPECT_TRUE(agent.error().is<error::Integrity>()) << agent.error().message();
    EXPECT_FALSE(fs::exists(jar_path()));
    EXPECT_TRUE(api.requests("/api/yggdrasil").empty());
}

TEST_F(AuthlibAgentTest, ServiceUrlForms) {
    struct Case {
        std::string given;
        std::string expected;  // empty: InvalidData "URL"
    };
    const std::string port = std::to_string(api.port());
    for (const auto& c : std::vector<Case>{
             {"/api/yggdrasil", api.url("/api/yggdrasil")},
             {"HTTP://127.0.0.1:" + port, "http://127.0.0.1:" + port + "/"},
             {"http://LOCALHOST:" + port + "/api/yggdrasil", "http://localhost:" + port + "/api/yggdrasil"},
             {"ftp://127.0.0.1/api/yggdrasil", ""},
             {"file:///etc/passwd", ""},
         }) {
        auto agent = prepare(c.given);
        if (c.expected.empty()) {
            ASSERT_FALSE(agent) << c.given;
            ASSERT_TRUE(agent.error().is<error::InvalidData>()) << agent.error().message();
            EXPECT_EQ(agent.error().as<error::InvalidData>().what, "URL");
        } else {
            ASSERT_TRUE(agent) << c.given << ": " << agent.error().message();
            EXPECT_EQ(agent->api_url, c.expected);
        }
    }
}

TEST_F(AuthlibAgentTest, MetadataThatCannotBeUsedIsLeftOut) {
    struct Case {
        std::string name;
        Reply reply;
        bool warns;
    };
    for (auto& c : std::vector<Case>{
             {"503 every time", Reply::status_only(503), true},
             {"404", Reply::status_only(404), true},
             {"plain text", Reply::ok("Larkeno authentication"), false},
             {"trailing text after JSON", Reply::ok("{} x"), false},
             {"too deep", Reply::ok(std::string(200, '[') + std::string(200, ']')), false},
         }) {
        HttpServer meta;
        meta.route("GET", "/m").respond(c.reply);
        log::Capture logs;
        auto agent = prepare(meta.url("/m"));
        ASSERT_TRUE(agent) << c.name << ": " << agent.error().message();
        EXPECT_FALSE(agent->prefetched) << c.name;
        auto warns = logs.find(log::Level::Warn, "unable to prefetch Yggdrasil metadata");
        EXPECT_EQ(warns.size(), c.warns ? 1u : 0u) << c.name;
        if (c.warns) {
            EXPECT_EQ(warns[0].target, "larkeno_core::authlib");
            ASSERT_NE(warns[0].field("error"), nullptr);
        }
        // Retried like any fetch: 4 attempts for a 503, one for the rest.
        EXPECT_EQ(meta.requests("/m").size(), c.name == "503 every time" ? 4u : 1u) << c.name;
    }
}

TEST_F(AuthlibAgentTest, CancelledPrefetchIsNotSwallowed) {
    HttpServer meta;
    meta.route("GET", "/m").respond(Reply::stall(std::chrono::seconds(30), "{}"));
    std::stop_source stop;
    std::jthread canceller([&] {
        while (meta.requests("/m").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop.request_stop();
    });
    log::Capture logs;
    auto agent = prepare_authlib_agent(context, meta.url("/m"), channel.sender, stop.get_token());
    ASSERT_FALSE(agent);
    EXPECT_TRUE(is_cancelled(agent.error())) << agent.error().message();
    EXPECT_TRUE(logs.find(log::Level::Warn, "unable to prefetch Yggdrasil metadata").empty());
    meta.stop();
}

}  // namespace
}  // namespace larkeno::authlib
