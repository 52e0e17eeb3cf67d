/*
 * Runs the poll and the whole sign-in against a local HTTP server with scripted answers, while a
 * virtual clock stands in for the waiting, so minutes of polling take no real time. The table of
 * poll cases compares the outcome as text, the waits the clock recorded, the requests the server
 * saw and the warnings logged. The sign-in tests add a session store in a temporary directory to
 * show what reaches the disk. The last test uses a server that keeps state, from the first code
 * request to the token refused after signing out.
 */
#include "auth/device.h"

#include "log.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <limits>

namespace larkeno::auth {
namespace {

using namespace std::chrono_literals;
using testkit::HttpServer;
using testkit::RecordedRequest;
using testkit::Reply;
using testkit::TempDir;

constexpr std::string_view token_path = "/api/auth/device/token";

// Time that passes only when the poll sleeps; records every wait in seconds.
struct VirtualClock {
    // Read once; the reported time is start plus elapsed, so real time spent on HTTP does not move
    // the poll towards its deadline.
    PollClock::TimePoint start = std::chrono::steady_clock::now();
    std::chrono::nanoseconds elapsed{0};
    std::vector<std::int64_t> waits;

    // Both functions hold a pointer to this object, so it has to outlive the poll that uses the
    // returned clock.
    PollClock clock() {
        return PollClock{
            [this] { return start + elapsed; },
            [this](std::chrono::nanoseconds d, std::stop_token stop) {
                // Tested before the wait is recorded, so a stopped wait adds no entry to waits and
                // leaves the time where it was.
                if (stop.stop_requested()) return false;
                waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
                elapsed += d;
                return true;
            },
        };
    }
};

api::ApiClient client_for(const HttpServer& server) {
    http::ClientOptions o;
    o.connect_timeout = 2000ms;
    o.read_timeout = 2000ms;
    auto client = http::build_http_client(o);
    EXPECT_TRUE(client.ok());
    return api::ApiClient{*Url::parse(server.url("/")), "larkeno-launcher", "install-1", std::move(client).value()};
}

api::DeviceAuthorization authorization(std::uint64_t interval, std::uint64_t expires_in) {
    api::DeviceAuthorization a;
    a.device_code = "dc-1";
    a.user_code = "WXYZ2345";
    a.verification_uri = "http://127.0.0.1/activate";
    a.interval = interval;
    a.expires_in = expires_in;
    return a;
}

// This answer and slow_down come with status 400, yet they keep the poll going: pending leaves the
// interval as it is, slow_down adds 5 s to it.
Reply pending() { return Reply::json(R"({"error":"authorization_pending"})", 400); }
Reply slow_down() { return Reply::json(R"({"error":"slow_down"})", 400); }
Reply token(std::string t) {
    return Reply::json(nlohmann::ordered_json{{"access_token", t}, {"token_type", "Bearer"}}.dump());
}
// The connection closes in the middle of the answer: a transport failure.
Reply broken() { return Reply::drop(R"({"error":"authorization_pending"})", 4); }

// Flattens a result to one string so that a table row can state it. An error of a kind not listed
// here falls through to its debug text, which then shows up in the failed comparison.
std::string outcome(const Result<std::string>& r) {
    if (r.ok()) return "token " + *r;
    const CoreError& e = r.error();
    if (e.is<error::SignInExpired>()) return "expired";
    if (e.is<error::SignInDenied>()) return "denied";
    if (e.is<error::Network>()) return "network";
    if (auto* a = e.get_if<error::Api>()) return "api " + std::to_string(a->status) + " " + a->code;
    if (auto* d = e.get_if<error::InvalidData>()) return "invalid " + d->what + ": " + d->message;
    return e.debug();
}

std::vector<Reply> repeat(Reply r, int n) { return std::vector<Reply>(n, r); }
std::vector<Reply> concat(std::initializer_list<std::vector<Reply>> lists) {
    std::vector<Reply> out;
    for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
    return out;
}

TEST(DevicePoll, FollowsTheServersPaceAndAnswers) {
    struct Case {
        std::string name;
        std::uint64_t interval;
        std::uint64_t expires_in;
        std::vector<Reply> replies;
        std::vector<std::int64_t> waits;
        std::string outcome;
        std::size_t requests;
        std::string warned_failures;  // the "failures" field of each WARN, in order
    };
    // About 1.8e19 seconds, far beyond the 9.2e9 or so that a signed 64-bit count of nanoseconds
    // can hold. A deadline that wrapped into the past would turn this row's token into "expired".
    const auto max = std::numeric_limits<std::uint64_t>::max();
    // The poll waits before each request and looks at the deadline after the wait. With interval 5
    // and expires_in 10, the first wait ends at 5 s and a request gets pending; the second ends at
    // 10 s, which counts as expired, so two waits go with one request. In the slow_down reset row
    // the first six waits are 1 s and the next six 6 s: five failures, the answer that adds 5 s
    // and restarts the count, then five more failures and the token.
    const std::vector<Case> cases = {
        {"interval 0 waits one second", 0, 600, {pending(), token("t")}, {1, 1}, "token t", 2, ""},
        {"interval 5", 5, 600, {token("t")}, {5}, "token t", 1, ""},
        {"interval 600 is bounded to 60", 600, 3600, {token("t")}, {60}, "token t", 1, ""},
        {"slow_down adds 5 s beyond the bound", 60, 3600, {slow_down(), slow_down(), token("t")}, {60, 65, 70},
         "token t", 3, ""},
        {"expires_in 0 sends nothing", 5, 0, {token("t")}, {5}, "expired", 0, ""},
        {"deadline reached while pending", 5, 10, {pending()}, {5, 5}, "expired", 1, ""},
        {"largest lifetime", 1, max, {token("t")}, {1}, "token t", 1, ""},
        {"pending resets the failure count", 1, 600,
         concat({repeat(broken(), 5), {pending()}, repeat(broken(), 5), {token("t")}}),
         std::vector<std::int64_t>(12, 1), "token t", 12, "1,2,3,4,5,1,2,3,4,5,"},
        {"slow_down resets the failure count", 1, 600,
         concat({repeat(broken(), 5), {slow_down()}, repeat(broken(), 5), {token("t")}}),
         {1, 1, 1, 1, 1, 1, 6, 6, 6, 6, 6, 6}, "token t", 12, "1,2,3,4,5,1,2,3,4,5,"},
        {"the sixth failure in a row ends the poll", 1, 600, repeat(broken(), 6), std::vector<std::int64_t>(6, 1),
         "network", 6, "1,2,3,4,5,"},
        {"access_denied", 1, 600, {pending(), Reply::json(R"({"error":"access_denied"})", 400)}, {1, 1}, "denied", 2,
         ""},
        {"expired_token", 1, 600, {Reply::json(R"({"error":"expired_token"})", 400)}, {1}, "expired", 1, ""},
        {"401 is an api error", 1, 600, {Reply::json(R"({"error":"invalid_client"})", 401)}, {1},
         "api 401 invalid_client", 1, ""},
        {"unusable token after a failure", 1, 600, {broken(), Reply::json(R"({"access_token":""})")}, {1, 1},
         "invalid device token: missing access_token", 2, "1,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        server.route("POST", token_path).sequence(c.replies);
        VirtualClock time;
        log::Capture capture;

        auto r = poll_device_token(client_for(server), authorization(c.interval, c.expires_in), {}, time.clock());

        EXPECT_EQ(outcome(r), c.outcome);
        EXPECT_EQ(time.waits, c.waits);
        EXPECT_EQ(server.requests(token_path).size(), c.requests);
        std::string warned;
        // Tolerated failures are logged, while the one that ends the poll is returned instead: six
        // broken answers give the warnings 1 to 5 and a network outcome.
        for (const auto& e : capture.find(log::Level::Warn, "device token poll failed")) {
            EXPECT_EQ(e.target, "larkeno_core::auth");
            const std::string* err = e.field("error");
            ASSERT_NE(err, nullptr);
            EXPECT_FALSE(err->empty());
            EXPECT_EQ(err->rfind("network error", 0), std::string::npos) << *err;
            warned += (e.field("failures") ? *e.field("failures") : "?") + ",";
        }
        EXPECT_EQ(warned, c.warned_failures);
    }
}

// The pending answer makes the poll ask twice, so the repeated request is checked too. The body is
// compared as text, which fixes the order of the keys as well as their values. No Authorization
// header may appear, since there is no session yet.
TEST(DevicePoll, TokenRequestsCarryTheGrant) {
    HttpServer server;
    server.route("POST", token_path).sequence({pending(), token("t")});
    VirtualClock time;
    ASSERT_TRUE(poll_device_token(client_for(server), authorization(1, 60), {}, time.clock()).ok());
    for (const RecordedRequest& r : server.requests(token_path)) {
        EXPECT_EQ(r.body, R"({"grant_type":"urn:ietf:params:oauth:grant-type:device_code",)"
                          R"("device_code":"dc-1","client_id":"larkeno-launcher"})");
        EXPECT_EQ(r.header("X-Larkeno-Install-Id"), "install-1");
        EXPECT_FALSE(r.has_header("Authorization"));
    }
}

// The stop is requested before the poll starts, so the first wait returns false. The route would
// hand out a token, so a poll that ignored the stop would succeed and be caught by the first
// assertion.
TEST(DevicePoll, StopEndsTheWaitWithoutARequest) {
    HttpServer server;
    server.route("POST", token_path).respond(token("t"));
    std::stop_source stop;
    stop.request_stop();
    VirtualClock time;
    auto r = poll_device_token(client_for(server), authorization(1, 60), stop.get_token(), time.clock());
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is<error::Network>());
    EXPECT_EQ(r.error().as<error::Network>().error.kind, HttpError::Kind::Cancelled);
    EXPECT_TRUE(server.requests().empty());

    // The real sleeper also gives up at once.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PollClock::system().sleep(60s, stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

constexpr std::string_view user_json = R"({"id":"7","username":"ana","uuid":"u-7","roles":["member"]})";

TEST(FinishSignIn, StoresNothingWhenAStepFails) {
    struct Case {
        std::string name;
        Reply token_reply;
        Reply me_reply;
        // Puts a regular file where the store's directory belongs, so creating that directory
        // fails and the save ends in an Io error.
        bool data_dir_is_a_file;
        std::string expected;  // error kind
        std::size_t me_requests;
    };
    // The rows break the steps in order: token, account request, account record, save. me_requests
    // shows where the chain stopped: a denied grant must not reach the account, and the failed
    // save comes after the account was fetched.
    const std::vector<Case> cases = {
        {"denied", Reply::json(R"({"error":"access_denied"})", 400), Reply::json(std::string(user_json)), false,
         "SignInDenied", 0},
        {"account rejects the token", token("t"), Reply::json(R"({"error":"revoked"})", 401), false, "Unauthorized",
         1},
        {"account record unusable", token("t"), Reply::json(R"({"id":"7"})"), false, "InvalidData", 1},
        {"save fails", token("t"), Reply::json(std::string(user_json)), true, "Io", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        server.route("POST", token_path).respond(c.token_reply);
        server.route("GET", "/api/launcher/v1/me").respond(c.me_reply);
        TempDir dir;
        std::filesystem::path data = dir / "data";
        if (c.data_dir_is_a_file) TempDir::write(data, "not a directory");
        SessionStore store{CredentialStoreKind::File, data / "credentials.json"};
        VirtualClock time;

        auto r = finish_sign_in(store, client_for(server), authorization(1, 600), {}, time.clock());
        ASSERT_FALSE(r.ok());
        std::string kind;
        const CoreError& e = r.error();
        if (e.is<error::SignInDenied>()) kind = "SignInDenied";
        else if (e.is<error::Unauthorized>()) kind = "Unauthorized";
        else if (e.is<error::InvalidData>()) kind = "InvalidData";
        else if (e.is<error::Io>()) kind = "Io";
        else kind = e.debug();
        EXPECT_EQ(kind, c.expected);
        EXPECT_EQ(server.requests("/api/launcher/v1/me").size(), c.me_requests);
        // Works for the last row too: the parent of the path is a file there, which counts as not
        // found and does not throw.
        EXPECT_FALSE(std::filesystem::is_regular_file(store.path));
    }
}

// A small stand-in for the community API: one device grant, one account,
// a session token that stops working once signed out.
class FakeApi {
public:
    // The handlers keep their state in this object: the token is accepted until sign-out sets
    // revoked. The user code is sent with blanks around it, and the end-to-end test expects it
    // trimmed and split as wxyz-2345.
    FakeApi() {
        server.route("POST", "/api/auth/device/code")
            .respond(Reply::json(R"({"device_code":"dc-9","user_code":" wxyz2345 ","verification_uri":")" +
                                 server.url("/activate") + R"(","verification_uri_complete":")" +
                                 server.url("/activate?user_code=wxyz2345") + R"(","expires_in":900,"interval":2})"));
        server.route("POST", token_path).handler([this](const RecordedRequest& r) {
            if (r.body.find(R"("device_code":"dc-9")") == std::string::npos)
                return Reply::json(R"({"error":"invalid_grant"})", 400);
            // Polls 1 and 2 get pending and the third gets the token, so at the interval of 2 s
            // the sign-in waits 2, 2, 2.
            return ++polls < 3 ? pending() : token(session);
        });
        server.route("GET", "/api/launcher/v1/me").handler([this](const RecordedRequest& r) {
            // The token itself stays the same after signing out, so the flag is what makes a
            // correct header fail from then on.
            if (revoked || r.header("Authorization") != "Bearer " + session)
                return Reply::json(R"({"error":"invalid_token"})", 401);
            return Reply::json(std::string(user_json));
        });
        server.route("POST", "/api/auth/sign-out").handler([this](const RecordedRequest& r) {
            if (r.header("Authorization") != "Bearer " + session) return Reply::status_only(401);
            revoked = true;
            return Reply::status_only(204);
        });
    }

    HttpServer server;
    // Quotes, a backslash and a letter outside ASCII have to come through unchanged in the JSON
    // answer, the Authorization header and the credentials file.
    const std::string session = "sess-\"quoted\"-\\-é";
    std::atomic<int> polls{0};
    std::atomic<bool> revoked{false};
};

TEST(SignInEndToEnd, SignInRestoreAndSignOut) {
    FakeApi fake;
    auto api = client_for(fake.server);
    TempDir dir;
    SessionStore store{CredentialStoreKind::File, dir / "data" / "credentials.json"};

    // Sign in.
    auto started = api.start_device_authorization();
    ASSERT_TRUE(started.ok()) << started.error().debug();
    EXPECT_EQ(started->display_code(), "wxyz-2345");
    VirtualClock time;
    auto signed_in = finish_sign_in(store, api, *started, {}, time.clock());
    ASSERT_TRUE(signed_in.ok()) << signed_in.error().debug();
    EXPECT_EQ(signed_in->token, fake.session);
    EXPECT_EQ(signed_in->user.username, "ana");
    EXPECT_EQ(time.waits, (std::vector<std::int64_t>{2, 2, 2}));

    // Next run: restore from the store and ask for the account.
    SessionStore next_run{CredentialStoreKind::File, store.path};
    // A second store value shares nothing with the first but the path, so the token has to come
    // from the disk.
    auto restored = next_run.load();
    ASSERT_EQ(restored, fake.session);
    auto user = api.me(*restored);
    ASSERT_TRUE(user.ok()) << user.error().debug();
    EXPECT_EQ(*user, signed_in->user);

    // Sign out: the server forgets the token, the store is emptied.
    ASSERT_TRUE(api.sign_out(*restored).ok());
    ASSERT_TRUE(next_run.clear().ok());
    EXPECT_EQ(next_run.load(), std::nullopt);
    // The test still holds its copy of the token, so this shows that the server refuses it, not
    // merely that the store is empty.
    auto after = api.me(*restored);
    ASSERT_FALSE(after.ok());
    EXPECT_TRUE(after.error().is<error::Unauthorized>()) << after.error().debug();

    for (const RecordedRequest& r : fake.server.requests())
        EXPECT_EQ(r.header("X-Larkeno-Install-Id"), "install-1") << r.path;
}

}  // namespace
}  // namespace larkeno::auth
