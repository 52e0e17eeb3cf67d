/*
 * Drives AppState's session changes against a scripted HTTP API and a token store on disk, from
 * restoring a saved token to ending a session. A test lays down the stored token and the API
 * replies first, because a state is already restoring when it is made; it then wraps the state in
 * a Harness and waits until the session settles before acting. Results of background work are
 * applied later by the event loop, so what a call changes directly is checked at once and the rest
 * is waited for. Checks that something does not happen pump events for a while first.
 */
#include "i18n.h"
#include "log.h"
#include "runtime.h"
#include "state.h"
#include "testing/app_fixture.h"
#include "testing/poll_clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace larkeno::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::TestClock;
using testing::pump_events;
using testing::wait_until;
using testkit::Reply;

constexpr std::string_view me_path = "/api/launcher/v1/me";
constexpr std::string_view code_path = "/api/auth/device/code";
constexpr std::string_view token_path = "/api/auth/device/token";
constexpr std::string_view sign_out_path = "/api/auth/sign-out";
// Complete enough to be read as a user; the restore failures use a shorter object with just an id
// to get an unreadable answer.
constexpr std::string_view user_json = R"({"id":"7","username":"ana","uuid":"u-7","roles":["member"]})";

Reply user_reply() { return Reply::json(std::string(user_json)); }
// Status 400 with this error code means "ask again" in the device flow, so the poll goes on
// instead of failing as it does for access_denied.
Reply pending() { return Reply::json(R"({"error":"authorization_pending"})", 400); }
Reply token_reply(const std::string& token) {
    return Reply::json(nlohmann::ordered_json{{"access_token", token}, {"token_type", "Bearer"}}.dump());
}
// Without the complete URI the field is absent, not empty, which makes sign_in fall back to
// verification_uri. The two links differ by their query, so a test can tell which one was opened.
Reply device_code(const AppFixture& fx, const std::string& code, bool with_complete = true) {
    nlohmann::ordered_json body{{"device_code", code},
                                {"user_code", "ABCD1234"},
                                {"verification_uri", fx.api.url("/activate")},
                                {"expires_in", 600},
                                {"interval", 5}};
    if (with_complete) body["verification_uri_complete"] = fx.api.url("/activate?user_code=ABCD1234");
    return Reply::json(body.dump());
}

// A state whose desktop hooks are recorded instead of acting.
struct Harness {
    // The hooks set on the state capture this Harness by address, so it must stay where it was
    // built and not be moved.
    std::unique_ptr<AppState> state;
    std::vector<std::string> events;  // session kinds as they change, and "open <url>"
    std::vector<QString> opened;
    int activations = 0;

    // The hooks keep the tests away from the real browser and windows. The clock has to be in
    // place before sign_in is called, since sign_in copies it for the poll that follows.
    explicit Harness(std::unique_ptr<AppState> s, TestClock clock = TestClock()) : state(std::move(s)) {
        state->open_browser = [this](const QString& url) {
            opened.push_back(url);
            // Only the word goes into the event list, which fixes its place among the session
            // kinds; the URL itself is kept in opened.
            events.push_back("open");
        };
        state->activate_application = [this] { ++activations; };
        state->sign_in_clock = clock.clock();
        // The session's kind at each notification that shows a new kind: later
        // notifications of other fields (the server list loading) repeat it.
        QObject::connect(state.get(), &AppState::changed, [this] {
            // "open" equals no kind name, so the first notification after it is recorded even if
            // the kind were unchanged. A full sign-in gives Starting, open, AwaitingAuthorization,
            // SignedIn.
            if (events.empty() || events.back() != kind()) events.push_back(kind());
        });
    }

    std::string kind() const {
        // Indexed by the variant's position, so the names must follow the order of the
        // alternatives in the session type. A reordered or added alternative needs the same change
        // here, or kinds are mislabelled or read past the end.
        static const char* names[] = {"Restoring", "SignedOut", "Starting", "AwaitingAuthorization", "SignedIn"};
        return names[state->session.index()];
    }
    template <class S>
    bool is() const {
        return std::holds_alternative<S>(state->session);
    }
    // Throws std::bad_variant_access in another state, so tests assert SignedOut before they read
    // the notice or the retry flag.
    const session::SignedOut& signed_out() const { return std::get<session::SignedOut>(state->session); }
    // True for SignedOut and SignedIn. sign_in and restore_session leave these states before they
    // return, so a wait that follows such a call cannot succeed on the old session.
    bool settled() const { return !is<session::Restoring>() && !is<session::Starting>() && !is<session::AwaitingAuthorization>(); }
};

void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the function returns.
    std::ofstream(path) << text;
}

// ---- restore ---------------------------------------------------------------

TEST(SessionRestoreTest, NothingStoredEndsSignedOutWithoutNoticeOrRetry) {
    AppFixture fx;
    Harness h(fx.make_state());
    // Nothing has pumped the event loop yet, so even a restore that has already finished cannot
    // have been applied.
    EXPECT_TRUE(h.is<session::Restoring>());
    ASSERT_TRUE(wait_until([&] { return h.settled(); }));
    ASSERT_TRUE(h.is<session::SignedOut>());
    EXPECT_FALSE(h.signed_out().notice);
    EXPECT_FALSE(h.signed_out().can_retry);
    // With no token the restore ends before it reaches the API.
    EXPECT_TRUE(fx.api.requests(me_path).empty());
}

TEST(SessionRestoreTest, AcceptedTokenSignsInOnTheHomePageWithoutActivating) {
    AppFixture fx;
    // The token has to be on disk before make_state, which starts the restore that reads it.
    ASSERT_TRUE(fx.file_store().save("tok-1").ok());
    fx.api.route("GET", me_path).respond(user_reply());
    Harness h(fx.make_state());
    // Set while the restore is still unapplied, so that finding Home afterwards proves the sign-in
    // moved the page.
    h.state->page = Page::Settings;

    ASSERT_TRUE(wait_until([&] { return h.settled(); }));
    ASSERT_TRUE(h.is<session::SignedIn>());
    const auto& in = std::get<session::SignedIn>(h.state->session);
    EXPECT_EQ(in.token, "tok-1");
    EXPECT_EQ(in.user.username, "ana");
    EXPECT_EQ(h.state->page, Page::Home);
    // Bringing the windows forward belongs to the return from the browser; a restore goes through
    // set_signed_in alone.
    EXPECT_EQ(h.activations, 0);
    ASSERT_EQ(fx.api.requests(me_path).size(), 1u);
    EXPECT_EQ(fx.api.requests(me_path)[0].header("Authorization"), "Bearer tok-1");
}

TEST(SessionRestoreTest, FailuresEndSignedOutAndOnlyARefusedTokenIsForgotten) {
    struct Case {
        const char* name;
        Reply me;
        std::optional<QString> notice;  // nullopt: any non-empty text
        bool can_retry;
        bool token_kept;
    };
    // Only the 401 drops the token and rules out a retry. The other three say nothing certain
    // about the token, so it stays for another attempt: the 503, for instance, shows the text for
    // its own description, "Back soon", and leaves can_retry true.
    const std::vector<Case> cases = {
        {"refused", Reply::status_only(401), t("login.session_expired"), false, false},
        {"connection lost", Reply::drop(std::string(user_json), 5), std::nullopt, true, true},
        {"server error", Reply::json(R"({"error":"down","error_description":"Back soon"})", 503),
         error_message(error::Api{503, "down", "Back soon"}), true, true},
        {"unreadable", Reply::json(R"({"id":"7"})"), std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fx;
        ASSERT_TRUE(fx.file_store().save("tok-1").ok());
        fx.api.route("GET", me_path).respond(c.me);
        Harness h(fx.make_state());

        ASSERT_TRUE(wait_until([&] { return h.settled(); }));
        ASSERT_TRUE(h.is<session::SignedOut>());
        ASSERT_TRUE(h.signed_out().notice);
        if (c.notice) {
            EXPECT_EQ(h.signed_out().notice->text().toStdString(), c.notice->toStdString());
        } else {
            EXPECT_FALSE(h.signed_out().notice->text().isEmpty());
        }
        EXPECT_EQ(h.signed_out().can_retry, c.can_retry);
        // No wait is needed here: after a 401 the restore task waits for the clear to finish
        // before it reports the error. Ending a session clears in the background instead, and its
        // tests have to wait.
        EXPECT_EQ(fx.file_store().load(), c.token_kept ? std::optional<std::string>("tok-1") : std::nullopt);
        EXPECT_EQ(std::filesystem::exists(fx.data_dir().credentials_file()), c.token_kept);
    }
}

TEST(SessionRestoreTest, RetryAfterANetworkFailureSignsInWithoutTheBrowser) {
    AppFixture fx;
    ASSERT_TRUE(fx.file_store().save("tok-1").ok());
    // The first read of the user fails and the second succeeds, so the retry meets a recovered
    // connection with the same stored token.
    fx.api.route("GET", me_path).sequence({Reply::drop(std::string(user_json), 5), user_reply()});
    Harness h(fx.make_state());
    ASSERT_TRUE(wait_until([&] { return h.settled(); }));
    ASSERT_TRUE(h.is<session::SignedOut>());
    ASSERT_TRUE(h.signed_out().can_retry);

    h.state->restore_session();
    EXPECT_TRUE(h.is<session::Restoring>());
    ASSERT_TRUE(wait_until([&] { return h.settled(); }));
    EXPECT_TRUE(h.is<session::SignedIn>());
    EXPECT_TRUE(h.opened.empty());
    // A retry reuses the stored token, so no new device code is requested.
    EXPECT_TRUE(fx.api.requests(code_path).empty());
}

TEST(SessionRestoreTest, ACancelledRestoreNeverApplies) {
    AppFixture fx;
    ASSERT_TRUE(fx.file_store().save("tok-1").ok());
    // The answer is held until the restore is under way, then arrives before
    // the cancellation, which must drop it all the same.
    testkit::Hold hold(0);
    fx.api.route("GET", me_path).respond(Reply::held(std::string(user_json), hold).with_content_type("application/json"));
    Harness h(fx.make_state());
    ASSERT_TRUE(wait_until([&] { return fx.api.requests(me_path).size() == 1; }));
    hold.release();
    ASSERT_TRUE(fx.api.wait_answered(me_path, 1));
    // Waits for the background work without running the event loop, which leaves the successful
    // result queued. This is the narrow moment the test needs: the work is done, but its callback
    // has not run.
    ASSERT_TRUE(runtime::io_runtime().wait_idle(10s));  // the answer is in, not yet applied

    // Restore and sign-in share the session_task slot, so cancelling a sign-in drops a pending
    // restore as well.
    h.state->cancel_sign_in();
    ASSERT_TRUE(h.is<session::SignedOut>());
    // Gives the dropped result its chance to be applied; without this the next check would pass
    // even if cancelling did nothing.
    ASSERT_TRUE(testing::settle());
    EXPECT_TRUE(h.is<session::SignedOut>());
    EXPECT_FALSE(h.signed_out().notice);
}

// ---- sign-in ---------------------------------------------------------------

TEST(SignInTest, DeviceSignInOpensTheVerificationPageThenSignsInAndStoresTheToken) {
    for (bool with_complete : {true, false}) {
        SCOPED_TRACE(with_complete ? "complete URI" : "plain URI");
        AppFixture fx;
        fx.api.route("POST", code_path).respond(device_code(fx, "dc-1", with_complete));
        // Two refusals to go on and then a token make exactly three polls, the count checked
        // below.
        fx.api.route("POST", token_path).sequence({pending(), pending(), token_reply("tok-new")});
        fx.api.route("GET", me_path).respond(user_reply());
        Harness h(fx.make_state());
        ASSERT_TRUE(wait_until([&] { return h.settled(); }));
        h.state->page = Page::Skin;
        // Forgets what the initial restore recorded, so the list starts with the sign-in.
        h.events.clear();

        h.state->sign_in();
        EXPECT_TRUE(h.is<session::Starting>());
        ASSERT_TRUE(wait_until([&] { return h.is<session::SignedIn>(); }));

        // The page opens before the state becomes AwaitingAuthorization, because sign_in handles
        // the link first and only then stores the authorization and notifies.
        EXPECT_EQ(h.events, (std::vector<std::string>{"Starting", "open", "AwaitingAuthorization", "SignedIn"}));
        ASSERT_EQ(h.opened.size(), 1u);
        EXPECT_EQ(h.opened[0].toStdString(),
                  with_complete ? fx.api.url("/activate?user_code=ABCD1234") : fx.api.url("/activate"));
        const auto& in = std::get<session::SignedIn>(h.state->session);
        EXPECT_EQ(in.token, "tok-new");
        EXPECT_EQ(in.user.id, "7");
        EXPECT_EQ(h.state->page, Page::Home);
        // The callback that sets SignedIn also activates the application before it returns to the
        // event loop, so the wait above covers both.
        EXPECT_EQ(h.activations, 1);
        EXPECT_EQ(fx.file_store().load(), "tok-new");
        EXPECT_EQ(fx.api.requests(token_path).size(), 3u);
        EXPECT_EQ(fx.api.requests(me_path)[0].header("Authorization"), "Bearer tok-new");
    }
}

TEST(SignInTest, FailuresEndSignedOutWithTheirNoticeAndStoreNothing) {
    struct Case {
        const char* name;
        std::optional<Reply> code;  // nullopt: a valid device code
        Reply token;
        Reply me;
        bool break_store;
        std::optional<QString> notice;  // nullopt: any non-empty text
        bool browser_opened;
    };
    // Each case fails one step further along; replies for steps after the failure are only
    // fillers. A 401 for the user here gives the plain Unauthorized text, not the "session
    // expired" one, since only a restore makes that substitution.
    const std::vector<Case> cases = {
        {"device code refused", Reply::json(R"({"error":"rate_limited","error_description":"Slow down"})", 429), pending(),
         user_reply(), false, error_message(error::Api{429, "rate_limited", "Slow down"}), false},
        {"denied", std::nullopt, Reply::json(R"({"error":"access_denied"})", 400), user_reply(), false, t("login.denied"),
         true},
        {"expired", std::nullopt, Reply::json(R"({"error":"expired_token"})", 400), user_reply(), false,
         t("login.expired"), true},
        {"user read refused", std::nullopt, token_reply("tok-new"), Reply::status_only(401), false,
         error_message(error::Unauthorized{}), true},
        {"token not saved", std::nullopt, token_reply("tok-new"), user_reply(), true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fx;
        fx.api.route("POST", code_path).respond(c.code ? *c.code : device_code(fx, "dc-1"));
        fx.api.route("POST", token_path).respond(c.token);
        fx.api.route("GET", me_path).respond(c.me);
        // A copy whose path may be changed below. The same object goes to the state and is read at
        // the end, so both look at the same place.
        auth::SessionStore store = fx.file_store();
        if (c.break_store) {
            // The store's folder is a regular file: the save cannot create it.
            write_file(fx.dir / "blocker", "x");
            store.path = fx.dir / "blocker" / "credentials.json";
        }
        // Built directly rather than through make_state, so that the state gets this store and not
        // the fixture's usual one.
        Harness h(std::make_unique<AppState>(fx.context(), store, Settings{}));
        ASSERT_TRUE(wait_until([&] { return h.settled(); }));

        h.state->sign_in();
        ASSERT_TRUE(wait_until([&] { return h.settled(); }));
        ASSERT_TRUE(h.is<session::SignedOut>());
        ASSERT_TRUE(h.signed_out().notice);
        if (c.notice) {
            EXPECT_EQ(h.signed_out().notice->text().toStdString(), c.notice->toStdString());
        } else {
            EXPECT_FALSE(h.signed_out().notice->text().isEmpty());
        }
        // Retrying means restoring a stored token again, and a failed sign-in leaves none to
        // restore.
        EXPECT_FALSE(h.signed_out().can_retry);
        // sign_in returns before it touches the link when the device code is refused, so that case
        // alone opens nothing.
        EXPECT_EQ(h.opened.size(), c.browser_opened ? 1u : 0u);
        EXPECT_EQ(h.activations, 0);
        EXPECT_FALSE(store.load());
    }
}

TEST(SignInTest, CancelStopsThePollAndALaterApprovalChangesNothing) {
    AppFixture fx;
    fx.api.route("POST", code_path).respond(device_code(fx, "dc-1"));
    auto& token_route = fx.api.route("POST", token_path).respond(pending());
    fx.api.route("GET", me_path).respond(user_reply());
    Harness h(fx.make_state(), TestClock(2ms));
    ASSERT_TRUE(wait_until([&] { return h.settled(); }));

    h.state->sign_in();
    // Two polls show that the loop is really repeating before it is cancelled.
    ASSERT_TRUE(wait_until([&] { return token_route.hits() >= 2; }));
    ASSERT_TRUE(h.is<session::AwaitingAuthorization>());
    EXPECT_EQ(std::get<session::AwaitingAuthorization>(h.state->session).authorization.device_code, "dc-1");

    h.state->cancel_sign_in();
    ASSERT_TRUE(h.is<session::SignedOut>());
    EXPECT_FALSE(h.signed_out().notice);
    EXPECT_FALSE(h.signed_out().can_retry);
    // cancel_sign_in empties the slot itself, so this holds at once, without waiting for the
    // worker to stop.
    EXPECT_FALSE(h.state->session_task.valid());

    // The approval arrives after the cancellation: a poll that was still alive would now get a
    // token, store it and sign in.
    token_route.respond(token_reply("tok-late"));
    pump_events(50ms);  // a request in flight when cancelled may still land
    // The count is taken after the grace period, so one late request is tolerated but any poll
    // after that makes the next comparison fail.
    const std::size_t polls = token_route.hits();
    pump_events(100ms);
    EXPECT_EQ(token_route.hits(), polls);
    EXPECT_TRUE(h.is<session::SignedOut>());
    EXPECT_FALSE(fx.file_store().load());
    EXPECT_TRUE(fx.api.requests(me_path).empty());
}

TEST(SignInTest, ASecondSignInReplacesTheFirstWhosePollStops) {
    AppFixture fx;
    // Counts the device codes handed out, and so tells the token handler whether the second
    // sign-in has begun.
    std::atomic<int> codes{0};
    fx.api.route("POST", code_path).handler([&](const testkit::RecordedRequest&) {
        return device_code(fx, "dc-" + std::to_string(++codes));
    });
    // The first code is approved, but only once the second sign-in has asked for its code.
    fx.api.route("POST", token_path).handler([&](const testkit::RecordedRequest& r) {
        // The quotes are part of the search, so only the exact code matches: "dc-1" would not be
        // found in a body that holds "dc-10".
        if (r.body.find("\"dc-1\"") != std::string::npos)
            return codes >= 2 ? token_reply("tok-first") : pending();
        return token_reply("tok-second");
    });
    fx.api.route("GET", me_path).respond(user_reply());
    Harness h(fx.make_state(), TestClock(2ms));
    ASSERT_TRUE(wait_until([&] { return h.settled(); }));

    h.state->sign_in();
    // The second sign-in starts only when the first is already polling, so it replaces a poll
    // under way and not a request for a code.
    ASSERT_TRUE(wait_until([&] { return fx.api.requests(token_path).size() >= 1; }));
    h.state->sign_in();
    ASSERT_TRUE(wait_until([&] { return h.is<session::SignedIn>(); }));
    // Leaves time for a surviving first poll to overwrite the session or the stored token.
    pump_events(100ms);

    EXPECT_EQ(std::get<session::SignedIn>(h.state->session).token, "tok-second");
    EXPECT_EQ(fx.file_store().load(), "tok-second");
    EXPECT_EQ(h.opened.size(), 2u);
    EXPECT_EQ(h.activations, 1);
    // No request carries tok-first, so the first sign-in never got as far as reading the user.
    for (const auto& r : fx.api.requests(me_path)) EXPECT_EQ(r.header("Authorization"), "Bearer tok-second");
}

// ---- sign-out and end of session -------------------------------------------

struct SignedInHarness {
    // Declared before the harness, so it is destroyed after it: the API and the folder outlast the
    // state that uses them.
    AppFixture fx;
    std::unique_ptr<Harness> h;

    SignedInHarness() {
        // Expectations rather than assertions, because a fatal assertion returns from the function
        // and cannot be used in a constructor.
        EXPECT_TRUE(fx.file_store().save("tok-1").ok());
        fx.api.route("GET", me_path).respond(user_reply());
        h = std::make_unique<Harness>(fx.make_state());
        EXPECT_TRUE(wait_until([&] { return h->is<session::SignedIn>(); }));
    }

    // Fill everything that the end of a session resets or keeps.
    void dirty() {
        AppState& s = *h->state;
        s.servers = servers::Loaded{};
        s.news["main"] = news::Loading{};
        s.skin_notice = Notice{Message("skin.uploaded"), NoticeKind::Success};
        s.current_skin.head = QImage(8, 8, QImage::Format_RGBA8888);
        s.skin_model = api::SkinVariant::Slim;
        s.skin_busy = true;
        // These last three, the page, the launch notice and the failed images, are the ones that
        // must survive the end of the session; those above them are to be reset.
        s.page = Page::Settings;
        s.launch_notice = Notice{Message("launch.verified"), NoticeKind::Success};
        s.failed_images.insert("http://img/x.png");
    }
};

TEST(SignOutTest, RevokesTheTokenClearsTheStoreAndResetsTheSignedInState) {
    SignedInHarness s;
    auto& revoke = s.fx.api.route("POST", sign_out_path).respond(204);
    s.dirty();

    // The fields are reset before this returns, while the revoke and the clearing of the store run
    // in the background. Hence the direct checks first and the wait further down.
    s.h->state->sign_out();
    AppState& state = *s.h->state;
    ASSERT_TRUE(s.h->is<session::SignedOut>());
    EXPECT_FALSE(s.h->signed_out().notice);
    EXPECT_FALSE(s.h->signed_out().can_retry);
    EXPECT_TRUE(std::holds_alternative<servers::Loading>(state.servers));
    EXPECT_TRUE(state.news.empty());
    EXPECT_FALSE(state.picked_skin);
    EXPECT_FALSE(state.skin_notice);
    EXPECT_FALSE(state.current_skin.head);
    EXPECT_EQ(state.skin_model, api::SkinVariant::Classic);
    EXPECT_FALSE(state.skin_busy);
    // Not part of the session.
    EXPECT_EQ(state.page, Page::Settings);
    EXPECT_TRUE(state.launch_notice);
    EXPECT_EQ(state.failed_images.size(), 1u);

    // The two background jobs are independent and may finish in either order, so the wait asks for
    // both.
    ASSERT_TRUE(wait_until([&] { return revoke.hits() == 1 && !s.fx.file_store().load(); }));
    const auto request = s.fx.api.requests(sign_out_path)[0];
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(request.body, "{}");
    EXPECT_FALSE(std::filesystem::exists(s.fx.data_dir().credentials_file()));
}

TEST(SignOutTest, AFailedRevokeIsOnlyLogged) {
    // Created before the state, so that it is already capturing when the warning is logged and
    // outlives the work that logs it.
    log::Capture capture;
    SignedInHarness s;
    s.fx.api.route("POST", sign_out_path).respond(500);
    s.h->state->sign_out();
    ASSERT_TRUE(s.h->is<session::SignedOut>());
    ASSERT_TRUE(wait_until([&] { return !capture.find(log::Level::Warn, "unable to revoke the session").empty(); }));
    const auto warning = capture.find(log::Level::Warn, "unable to revoke the session")[0];
    EXPECT_EQ(warning.target, "larkeno_launcher::state");
    ASSERT_TRUE(warning.field("error"));
    // The error text goes to the log, which must not reveal the token that was being revoked.
    EXPECT_EQ(warning.field("error")->find("tok-1"), std::string::npos);
    // The local token goes even though the server refused the revoke: neither job waits for the
    // other.
    EXPECT_TRUE(wait_until([&] { return !s.fx.file_store().load(); }));
    EXPECT_FALSE(s.h->signed_out().notice);
}

TEST(SignOutTest, SigningOutWhileSignedOutSendsNoRevoke) {
    AppFixture fx;
    auto& revoke = fx.api.route("POST", sign_out_path).respond(204);
    Harness h(fx.make_state());
    ASSERT_TRUE(wait_until([&] { return h.settled(); }));
    // session_token gives null here, so the revoke is skipped, but end_session still runs and
    // leaves the state SignedOut.
    h.state->sign_out();
    EXPECT_TRUE(h.is<session::SignedOut>());
    pump_events(50ms);
    EXPECT_EQ(revoke.hits(), 0u);
}

// A stand-in for the launch's job: runtime work that runs until asked to stop.
struct LaunchJob {
    // Shared with the worker, which can then set the flag even after this object or the task
    // handle is gone.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    ForegroundTask start(AppState* state) {
        return spawn_foreground(
            state,
            [stopped = stopped](std::stop_token stop) {
                // Returns early on a stop request; the 10 seconds only limit a run that nobody
                // stops. The flag then stays false, so true means a stop was really asked for.
                runtime::sleep_for(10s, stop);
                *stopped = stop.stop_requested();
                return true;
            },
            [](bool) {});
    }
};

TEST(EndSessionTest, APreparationIsCancelledButARunningGameStays) {
    SignedInHarness s;
    AppState& state = *s.h->state;

    LaunchJob preparing;
    // end_session decides by launch_state and not by the job, so each half of the test sets both.
    state.launch_state = launch::Preparing{};
    state.launch_job = preparing.start(&state);
    state.end_session(Message("login.session_expired"));
    EXPECT_TRUE(std::holds_alternative<launch::Idle>(state.launch_state));
    EXPECT_FALSE(state.launch_job.valid());
    // Dropping the task only requests the stop; the worker notices it in its own time.
    EXPECT_TRUE(wait_until([&] { return preparing.stopped->load(); }));
    ASSERT_TRUE(s.h->is<session::SignedOut>());
    EXPECT_EQ(s.h->signed_out().notice, Message("login.session_expired"));
    EXPECT_FALSE(s.h->signed_out().can_retry);

    LaunchJob running;
    state.launch_state = launch::Running{"Survival"};
    // The session is already over at this point. Ending it again is allowed, and this time the
    // Running state must shield both the job and the profile name.
    state.launch_job = running.start(&state);
    state.end_session(std::nullopt);
    ASSERT_TRUE(std::holds_alternative<launch::Running>(state.launch_state));
    EXPECT_EQ(std::get<launch::Running>(state.launch_state).profile_name, "Survival");
    EXPECT_TRUE(state.launch_job.valid());
    // Time for a wrongly requested stop to reach the worker, which would set the flag.
    pump_events(30ms);
    EXPECT_FALSE(running.stopped->load());
    // Stops the worker now, since end_session left it in its long sleep.
    state.launch_job.reset();
}

TEST(EndSessionTest, AStoreThatCannotBeClearedIsLogged) {
    log::Capture capture;
    AppFixture fx;
    auth::SessionStore store = fx.file_store();
    // A folder with content where the file should be: its removal fails.
    write_file(store.path / "inside", "x");
    Harness h(std::make_unique<AppState>(fx.context(), store, Settings{}));
    // The initial restore cannot get a token from a folder either, but it treats a failed load
    // like an empty store and settles as SignedOut without logging this warning.
    ASSERT_TRUE(wait_until([&] { return h.settled(); }));

    h.state->end_session(std::nullopt);
    ASSERT_TRUE(wait_until([&] { return !capture.find(log::Level::Warn, "unable to clear the stored session").empty(); }));
    const auto warning = capture.find(log::Level::Warn, "unable to clear the stored session")[0];
    EXPECT_EQ(warning.target, "larkeno_launcher::state");
    EXPECT_TRUE(warning.field("error"));
    // The session ends whether or not the store could be cleared; the failure reaches the log and
    // not the user.
    EXPECT_TRUE(h.is<session::SignedOut>());
}

}  // namespace
}  // namespace larkeno::app
