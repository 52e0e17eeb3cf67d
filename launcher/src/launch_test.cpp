/*
 * Drives a launch from the request to the game's exit, with the pipeline working against local
 * test services and a script in place of Java. The work runs off the test's thread and its results
 * are applied while the test processes events, so a test acts, then pumps events until the outcome
 * shows. The launch state, the notice, the emitted events, the request counts and the script's
 * marker files together tell what happened and what didn't. make_state comes first in each test,
 * as it builds the signed-in state the rest works on.
 */
#include "state.h"

#include "i18n.h"
#include "launch_stage.h"
#include "log.h"
#include "testing/app_fixture.h"
#include "testing/launch_services.h"
#include "testkit/game_services.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace larkeno::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::AppFixture;
using testing::pump_events;
using testing::wait_until;
using testkit::Reply;

constexpr std::string_view kToken = "session-token-launch";

// Null when another alternative is held, which the tests use as the check itself. The pointer
// leads into s, so it has to be fetched again once the state may have changed.
template <class T>
const T* as(const LaunchState& s) {
    return std::get_if<T>(&s);
}

// A signed-in state over the fixture's API and the launch services; the
// "java" of the settings is the stand-in game.
struct LaunchTest : ::testing::Test {
    // The order of these members matters: services is built from fx, and the references from
    // services. Destruction runs the other way, so the state is gone before the services it talks
    // to.
    AppFixture fx;
    testing::LaunchServices services{fx.api, fx.dir.path()};
    testkit::GameServices& game = services.game;
    const std::string& mod = services.mod;
    const fs::path& started_marker = services.started_marker;
    const fs::path& release_marker = services.release_marker;
    std::unique_ptr<AppState> state;
    std::vector<GameEvent> events;

    // The list holds one server with one profile, so no test has to select one; "Survival Main" is
    // the name a running launch then carries.
    LaunchTest() {
        Json servers = {{"servers",
                         {{{"id", "survival"},
                           {"name", "Survival"},
                           {"profiles", {testing::LaunchServices::profile("survival-main", "Survival Main")}}}}}};
        fx.api.route("GET", "/api/launcher/v1/servers").respond(Reply::json(servers.dump()));
    }

    // Signed in, the server list loaded; `edit` adjusts the settings.
    void make_state(int exit_code = 0, bool hold = false, std::function<void(Settings&)> edit = {}) {
        // A test may call this again: the new state replaces and destroys the earlier one, while
        // fx and events are not rebuilt. A loop that counts events clears them itself.
        Settings settings;
        settings.java_path = services.chosen_java(exit_code, hold);
        // Runs after the Java path is set, so an edit can override that too. The test for an empty
        // function is needed, as calling one throws std::bad_function_call.
        if (edit) edit(settings);
        state = fx.make_state(settings, [&](LauncherConfig& c) { services.configure(c); });
        services.connect(*state);
        state->session_task.reset();  // whatever the restore finds, this test is signed in
        state->session = session::SignedIn{std::string(kToken), api::User{"u1", "Ana", "uuid", {}, std::nullopt}};
        // Fetched right here and not through a task, so the profile is in place when make_state
        // returns and launch can be called at once.
        auto servers = state->core.api.servers(std::string(kToken));
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(servers) << servers.error().message();
        state->servers = servers::Loaded{std::move(*servers)};
        // Connected last, so what happens during the setup isn't recorded. Capturing this is fine
        // because the fixture owns the state and outlives it.
        QObject::connect(state.get(), &AppState::game_event, [this](GameEvent e) { events.push_back(e); });
    }

    bool idle() const { return as<launch::Idle>(state->launch_state) != nullptr; }
    // Counts over the whole test so far, not since the latest launch; tests that launch more than
    // once compare with an earlier count.
    std::size_t requests(std::string_view path) const { return fx.api.requests(path).size(); }
};

TEST_F(LaunchTest, VerificationEndsIdleWithTheVerifiedNoticeAndStartsNothing) {
    make_state();
    // Of the launch states, Preparing and Running refuse a new launch; Failed doesn't, and is
    // simply replaced.
    state->launch_state = launch::Failed{Message::plain("old error")};
    state->launch(LaunchMode::Verify);
    // launch sets Preparing before it returns, so this needs no events. The pointer is stale once
    // the wait below has let the state move on.
    const auto* preparing = as<launch::Preparing>(state->launch_state);
    ASSERT_NE(preparing, nullptr);
    EXPECT_TRUE(preparing->verify_only);
    EXPECT_EQ(preparing->progress, ProgressValue{});

    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(state->launch_notice, (Notice{Message("launch.verified"), NoticeKind::Success}));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fs::exists(started_marker));
    // A verification still asks for the game session and downloads the mods; what it leaves out is
    // starting the process, hence no marker and no events.
    EXPECT_EQ(requests("/api/launcher/v1/game/session"), 1u);
    EXPECT_TRUE(fs::exists(fx.data_dir().instance_dir("survival-main") / "mods" / "core.jar"));

    // The next launch drops the notice as it begins.
    state->launch(LaunchMode::Play);
    EXPECT_FALSE(state->launch_notice.has_value());
    // The two events are GameStarted and GameExited, so the game has ended before the fixture goes
    // away.
    ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
}

TEST_F(LaunchTest, PipelineErrorIsFailedForPlayAndANoticeForVerify) {
    // A local check that fails before any request.
    const Message expected(CoreError::invalid_data("JVM arguments", "unterminated quote"));
    for (LaunchMode mode : {LaunchMode::Play, LaunchMode::Verify}) {
        SCOPED_TRACE(mode == LaunchMode::Play ? "play" : "verify");
        // The single quote is opened and not closed, which makes the arguments impossible to
        // split.
        make_state(0, false, [](Settings& s) { s.jvm_args = "-Dx='open"; });
        // A new capture for each pass, so the single log entry expected below belongs to this
        // launch.
        log::Capture logs;
        state->launch(mode);
        // Waits for the end of Preparing rather than for a given state, since the two modes end in
        // different ones.
        ASSERT_TRUE(wait_until([&] { return !as<launch::Preparing>(state->launch_state); }));
        if (mode == LaunchMode::Play) {
            const auto* failed = as<launch::Failed>(state->launch_state);
            ASSERT_NE(failed, nullptr);
            // Messages compare by their text in the current language, so this holds whichever
            // language the run uses.
            EXPECT_EQ(failed->message, expected);
            EXPECT_FALSE(state->launch_notice.has_value());
        } else {
            EXPECT_TRUE(idle());
            EXPECT_EQ(state->launch_notice, (Notice{expected, NoticeKind::Error}));
        }
        auto logged = logs.find(log::Level::Error, "launch failed");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].target, "larkeno_launcher::state");
        ASSERT_NE(logged[0].field("error"), nullptr);
        // The log carries the error's own message, not the translated text the user sees.
        EXPECT_EQ(*logged[0].field("error"), "invalid data from JVM arguments: unterminated quote");
        EXPECT_FALSE(fs::exists(started_marker));
    }
}

// A launch's error and a verification's result are shown in the language of
// the moment: made in French, they read in English once it is chosen.
TEST_F(LaunchTest, ErrorAndVerificationTextsFollowALanguageChange) {
    testing::LocaleGuard guard;
    const CoreError error = CoreError::invalid_data("JVM arguments", "unterminated quote");
    struct Row {
        LaunchMode mode;
        const char* jvm_args;
        // A function rather than a string, so the same row gives its expectation first in French
        // and then in English.
        std::function<QString()> text;  // what is shown, in the current language
    };
    // The rows cover three routes to the screen: the message of a failed Play, the error notice of
    // a verification and its success notice.
    const Row rows[] = {
        {LaunchMode::Play, "-Dx='open", [&] { return error_message(error); }},
        {LaunchMode::Verify, "-Dx='open", [&] { return error_message(error); }},
        {LaunchMode::Verify, "", [] { return t("launch.verified"); }},
    };
    for (const Row& row : rows) {
        set_current_locale(Locale::French);
        make_state(0, false, [&](Settings& s) {
            s.jvm_args = row.jvm_args;
            s.language = Language::Fr;
        });
        state->launch(row.mode);
        ASSERT_TRUE(wait_until([&] { return !as<launch::Preparing>(state->launch_state); }));
        // Failed is looked at first, then the notice. With neither, the empty string fails the
        // comparison, as the expected texts aren't empty.
        auto shown = [&] {
            const auto* failed = as<launch::Failed>(state->launch_state);
            return failed                ? failed->message.text()
                   : state->launch_notice ? state->launch_notice->message.text()
                                          : QString();
        };
        const QString french = row.text();
        EXPECT_EQ(shown().toStdString(), french.toStdString());
        state->set_language(Language::En);
        ASSERT_EQ(current_locale(), Locale::English);
        // If the two languages had the same text here, the last comparison would pass even for a
        // message stuck in French.
        ASSERT_NE(row.text(), french);
        EXPECT_EQ(shown().toStdString(), row.text().toStdString());
    }
}

TEST_F(LaunchTest, UnauthorizedEndsTheSession) {
    // The 401 reaches the launch result as Unauthorized, which is handled before the mode is
    // looked at. Both modes therefore end alike: Idle, with the reason given by the signed-out
    // session instead of a launch error or notice.
    fx.api.route("GET", "/manifests/main.json").respond(Reply::status_only(401));
    for (LaunchMode mode : {LaunchMode::Play, LaunchMode::Verify}) {
        make_state();
        log::Capture logs;
        state->launch(mode);
        ASSERT_TRUE(wait_until([&] { return !as<launch::Preparing>(state->launch_state); }));
        EXPECT_TRUE(idle());
        EXPECT_FALSE(state->launch_notice.has_value());
        EXPECT_EQ(logs.find(log::Level::Error, "launch failed").size(), 1u);
        const auto* signed_out = std::get_if<session::SignedOut>(&state->session);
        ASSERT_NE(signed_out, nullptr);
        EXPECT_EQ(signed_out->notice, Message("login.session_expired"));
        EXPECT_FALSE(signed_out->can_retry);
    }
}

TEST_F(LaunchTest, AnUpdateRequiredRefusesPlayButNotVerify) {
    make_state();
    // Maintenance alone refuses nothing here.
    state->remote_config.maintenance = api::Maintenance{true, "Down for a while"};
    state->launch(LaunchMode::Play);
    ASSERT_NE(as<launch::Preparing>(state->launch_state), nullptr);
    // The game has to end first: while it is Running the next Play would be refused for that
    // reason, and the version check would go untested.
    ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
    events.clear();

    state->remote_config.min_launcher_version = "99.0.0";
    ASSERT_TRUE(state->update_required());
    state->launch(LaunchMode::Play);
    EXPECT_TRUE(idle());
    // Leaves time for a request to go out if the refused Play had begun after all; the count of 1
    // comes from the first Play.
    pump_events(20ms);
    EXPECT_EQ(requests("/manifests/main.json"), 1u);
    // The version check applies to Play, so a verification goes through under the same
    // requirement.
    state->launch(LaunchMode::Verify);
    ASSERT_NE(as<launch::Preparing>(state->launch_state), nullptr);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(state->launch_notice, (Notice{Message("launch.verified"), NoticeKind::Success}));
}

TEST_F(LaunchTest, WhilePreparingAnotherLaunchIsRefusedAndCancelStopsThePipeline) {
    // The mod arrives one byte every 5 ms: the launch stays in the mods stage.
    fx.api.route("GET", "/manifests/files/core.jar").sequence({Reply::drip(mod, 5ms), Reply::ok(mod)});
    make_state();
    state->launch(LaunchMode::Play);

    // The progress task copies the pipeline's progress into the state.
    const std::uint8_t mods = stage_number(LaunchStage::Mods);
    // Some bytes have arrived and the total is known, so the cancel below lands in the middle of a
    // download.
    ASSERT_TRUE(wait_until([&] {
        const auto* p = as<launch::Preparing>(state->launch_state);
        return p && p->progress.stage == mods && p->progress.total == mod.size() && p->progress.done > 0;
    }));

    state->launch(LaunchMode::Play);
    state->launch(LaunchMode::Verify);
    // Still the first Play: had the Verify been accepted, verify_only would be true.
    const auto* preparing = as<launch::Preparing>(state->launch_state);
    ASSERT_NE(preparing, nullptr);
    EXPECT_FALSE(preparing->verify_only);
    EXPECT_EQ(requests("/manifests/main.json"), 1u);

    // Both tasks are dropped inside the call, the job by cancel_launch and the progress task by
    // set_launch_state, so the checks that follow need no events.
    state->cancel_launch();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(state->launch_notice.has_value());
    EXPECT_FALSE(state->progress_task.valid());
    EXPECT_FALSE(state->launch_job.valid());
    // A late result or a further request from the dropped launch would show up during this pause.
    pump_events(150ms);
    EXPECT_TRUE(idle());
    EXPECT_EQ(requests("/api/launcher/v1/game/session"), 0u);
    EXPECT_EQ(requests("/manifests/files/core.jar"), 1u);
    EXPECT_FALSE(fs::exists(started_marker));
    EXPECT_TRUE(events.empty());

    // A new Play starts from scratch and reaches the game, reusing the files
    // the cancelled one had completed.
    const std::size_t client_fetches = game.hits(game.client_path());
    // The client was fetched before the mods stage was reached, so the cancelled launch left it
    // complete. The same count after the second Play means it was reused, while the manifest is
    // asked for again.
    ASSERT_EQ(client_fetches, 1u);
    state->launch(LaunchMode::Play);
    ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
    EXPECT_TRUE(idle());
    EXPECT_EQ(requests("/api/launcher/v1/game/session"), 1u);
    EXPECT_EQ(requests("/manifests/main.json"), 2u);
    EXPECT_EQ(game.hits(game.client_path()), client_fetches);
}

TEST_F(LaunchTest, StartedGameRunsUntilItsExit) {
    struct Case {
        int code;
        std::optional<Message> failure;
    };
    // Exit code 0 returns to Idle; 3 gives Failed with the code filled into the text.
    for (const Case& c : {Case{0, std::nullopt}, Case{3, Message("launch.crashed", {{"code", "3"}})}}) {
        SCOPED_TRACE(c.code);
        // The markers are files and outlast a pass. A leftover release marker would let the held
        // game exit early, and a leftover started marker would satisfy the wait below before the
        // script has run. On the first pass there is nothing to remove, which fs::remove reports
        // as false without throwing.
        fs::remove(release_marker);
        fs::remove(started_marker);
        events.clear();
        make_state(c.code, true);
        state->launch(LaunchMode::Play);
        ASSERT_TRUE(wait_until([&] { return !events.empty(); }));
        EXPECT_EQ(events, std::vector<GameEvent>{GameEvent::GameStarted});
        const auto* running = as<launch::Running>(state->launch_state);
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->profile_name, "Survival Main");
        // The event follows the spawn; the script writes its marker a moment later.
        EXPECT_TRUE(wait_until([&] { return fs::exists(started_marker); }));

        // Neither a cancel nor another launch touches a running game, and
        // neither does the end of the session: its exit is still followed.
        const std::size_t sessions = requests("/api/launcher/v1/game/session");
        // cancel_launch acts on Preparing alone, so the job that waits for the exit is kept;
        // dropping it would lose GameExited.
        state->cancel_launch();
        state->launch(LaunchMode::Play);
        state->launch(LaunchMode::Verify);
        state->end_session(std::nullopt);
        pump_events(50ms);
        EXPECT_NE(as<launch::Running>(state->launch_state), nullptr);
        EXPECT_EQ(requests("/api/launcher/v1/game/session"), sessions);

        services.release_game();
        ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
        EXPECT_EQ(events, (std::vector<GameEvent>{GameEvent::GameStarted, GameEvent::GameExited}));
        if (c.failure) {
            const auto* failed = as<launch::Failed>(state->launch_state);
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->message, *c.failure);
        } else {
            EXPECT_TRUE(idle());
        }
    }
}

// A cancel that comes once the process exists cannot take the start back:
// the game is followed all the same rather than left running unseen.
TEST_F(LaunchTest, CancelAfterTheGameStartedStillFollowsIt) {
    // The game is held open, so it is still running when the cancel comes and can't have reported
    // its exit.
    make_state(0, true);
    state->launch(LaunchMode::Play);
    // No events are processed meanwhile, so the launch result is not applied.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(started_marker) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(fs::exists(started_marker));
    // The process exists, yet the state still says Preparing, because the closure that would make
    // it Running needs the event loop.
    ASSERT_NE(as<launch::Preparing>(state->launch_state), nullptr);
    // Dropping the job requests its stop, and the stop callback takes the started game and posts
    // it to the GUI thread. If the stop comes before the task has registered that callback,
    // std::stop_callback runs it during construction, so the game is handed over either way.
    state->cancel_launch();
    EXPECT_TRUE(idle());

    // Processing events runs the posted hand-over, which finds the state Idle and so follows the
    // game as after a normal start.
    ASSERT_TRUE(wait_until([&] { return !events.empty(); }));
    ASSERT_NE(as<launch::Running>(state->launch_state), nullptr);
    services.release_game();
    ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<GameEvent>{GameEvent::GameStarted, GameEvent::GameExited}));
    EXPECT_TRUE(idle());
}

TEST_F(LaunchTest, RefusedWithoutSessionOrProfile) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> setup;
    };
    // The first case lacks the token, the others a profile; launch checks both before it changes
    // or announces anything.
    const std::vector<Case> cases = {
        {"signed out", [](AppState& s) { s.session = session::SignedOut{}; }},
        {"no servers", [](AppState& s) { s.servers = servers::Loaded{}; }},
        {"server without profiles",
         [](AppState& s) { std::get<servers::Loaded>(s.servers).servers.at(0).profiles.clear(); }},
        {"list still loading", [](AppState& s) { s.servers = servers::Loading{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_state();
        c.setup(*state);
        int notified = 0;
        // Connected after the setup, so the count covers the two launch calls alone.
        QObject::connect(state.get(), &AppState::changed, [&] { ++notified; });
        state->launch(LaunchMode::Play);
        state->launch(LaunchMode::Verify);
        EXPECT_TRUE(idle());
        EXPECT_EQ(notified, 0);
        EXPECT_FALSE(state->launch_job.valid());
    }
    // One pause after the loop is enough: the request count belongs to the shared fixture and
    // covers the four cases together.
    pump_events(20ms);
    EXPECT_EQ(requests("/manifests/main.json"), 0u);
}

}  // namespace
}  // namespace larkeno::app
