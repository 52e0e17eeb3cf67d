/*
 * Checks how the application state applies the fetched launcher configuration, reports its start
 * and decides that an update is required. Creating the state through the fixture is what sets both
 * requests going, so routes and a log capture have to be in place before make_state. The requests
 * run on worker threads, but a configuration answer is applied by the GUI event loop, so
 * remote_config stays as it is until a test processes events. The tests use that gap to plant
 * values first or to destroy the state while its request is open.
 */
#include "lib.h"
#include "log.h"
#include "state.h"
#include "testing/app_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace larkeno::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::pump_events;
using testing::wait_until;
using testkit::Reply;

constexpr std::string_view config_path = "/api/launcher/v1/config";
constexpr std::string_view events_path = "/api/launcher/v1/events";

// The one configured link has an id that no answer uses: "discord" in a result means the
// configured links were kept, "youtube" that the answer replaced them.
void configure_discord(LauncherConfig& config) {
    config.links.socials = {SocialLink{"discord", "https://discord.example/larkeno", std::nullopt}};
}

std::vector<std::string> social_ids(const api::RemoteConfig& config) {
    std::vector<std::string> ids;
    for (const SocialLink& link : config.socials) ids.push_back(link.id);
    return ids;
}

TEST(RemoteConfigTest, TheAnswerReplacesTheConfigurationButAnEmptyLinkListKeepsTheConfiguredLinks) {
    struct Case {
        const char* body;
        std::vector<std::string> socials;
        std::optional<api::Maintenance> maintenance;
        std::optional<std::string> minimum;
    };
    const std::vector<Case> cases = {
        {R"({"socials":[{"id":"youtube","url":"https://youtube.example/larkeno","label":"YouTube"}],
             "maintenance":{"active":true,"message":"Back at 18:00"},"minLauncherVersion":"0.2.0"})",
         {"youtube"}, api::Maintenance{true, "Back at 18:00"}, "0.2.0"},
        // Absent keys clear what the state held before the answer.
        {R"({"socials":[]})", {"discord"}, std::nullopt, std::nullopt},
        {R"({})", {"discord"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        AppFixture fx;
        fx.api.route("GET", config_path).respond(Reply::json(c.body));
        auto state = fx.make_state(Settings{}, configure_discord);
        // Held before the answer is applied (no event has been processed yet).
        state->remote_config.maintenance = api::Maintenance{true, std::nullopt};
        // Doubles as the signal that the answer was applied. An answer without a minimum leaves an
        // empty optional, which also differs from "before", so the wait below ends in every case.
        state->remote_config.min_launcher_version = "before";

        ASSERT_TRUE(wait_until([&] { return state->remote_config.min_launcher_version != "before"; }));
        EXPECT_EQ(social_ids(state->remote_config), c.socials);
        EXPECT_EQ(state->remote_config.maintenance, c.maintenance);
        EXPECT_EQ(state->remote_config.min_launcher_version, c.minimum);
        const auto request = fx.api.requests(config_path).at(0);
        EXPECT_FALSE(request.has_header("Authorization"));
    }
}

TEST(RemoteConfigTest, AFailedFetchIsLoggedAndChangesNothing) {
    // Installed before the state exists, because the fetch may fail and log as soon as make_state
    // has started it.
    log::Capture capture;
    AppFixture fx;
    fx.api.route("GET", config_path).respond(Reply::json(R"({"error":"down"})", 503));
    auto state = fx.make_state(Settings{}, configure_discord);
    ASSERT_TRUE(wait_until(
        [&] { return !capture.find(log::Level::Warn, "unable to load the launcher configuration").empty(); }));
    const auto warning = capture.find(log::Level::Warn, "unable to load the launcher configuration")[0];
    EXPECT_EQ(warning.target, "larkeno_launcher::state");
    ASSERT_TRUE(warning.field("error"));
    EXPECT_NE(warning.field("error")->find("503"), std::string::npos);

    // The worker writes the warning before its result is posted to the GUI thread, so the wait
    // above can end before the callback has run. Without this pump the checks below could pass
    // merely because nothing had been applied yet.
    pump_events(20ms);
    EXPECT_EQ(social_ids(state->remote_config), std::vector<std::string>{"discord"});
    EXPECT_FALSE(state->remote_config.maintenance);
    EXPECT_FALSE(state->update_required());
}

TEST(RemoteConfigTest, AnAnswerAfterTheStateIsGoneIsDropped) {
    AppFixture fx;
    fx.api.route("GET", config_path)
        .respond(Reply::stall(50ms, R"({"minLauncherVersion":"9.0.0"})").with_content_type("application/json"));
    auto state = fx.make_state();
    // The state must go while the fetch is in flight: the request has arrived, but its answer is
    // stalled for 50ms. The callback captures the state's address, so it may run only while the
    // context object still exists.
    ASSERT_TRUE(wait_until([&] { return fx.api.requests(config_path).size() == 1; }));
    state.reset();
    pump_events(150ms);  // the sanitizer reports any use of the released state
}

TEST(StartReportTest, ReportsTheStartWithoutTokenAndOnlyLogsAFailure) {
    for (int status : {204, 500}) {
        SCOPED_TRACE(status);
        log::Capture capture;
        AppFixture fx;
        fx.api.route("POST", events_path).respond(status);
        auto state = fx.make_state();
        ASSERT_TRUE(wait_until([&] { return fx.api.requests(events_path).size() == 1; }));
        const auto request = fx.api.requests(events_path)[0];
        EXPECT_EQ(request.body, R"({"name":"launcher_started"})");
        EXPECT_FALSE(request.has_header("Authorization"));

        const bool failed = status != 204;
        if (failed) {
            // The request is recorded before the worker has handled its answer, so the debug line
            // needs a wait of its own.
            ASSERT_TRUE(wait_until(
                [&] { return !capture.find(log::Level::Debug, "unable to report the launcher start").empty(); }));
            EXPECT_EQ(capture.find(log::Level::Debug, "unable to report the launcher start")[0].target,
                      "larkeno_launcher::state");
        } else {
            // The absence of a line cannot be waited for; this gives the worker time to write one
            // if it were going to.
            pump_events(30ms);
            EXPECT_TRUE(capture.find(log::Level::Debug, "unable to report the launcher start").empty());
        }
    }
}

TEST(UpdateRequiredTest, OnlyAValidMinimumAboveTheOwnVersionRequiresAnUpdate) {
    // Against the version 0.1.1, whatever version this build has.
    struct Case {
        std::optional<std::string> minimum;
        bool required;
    };
    // Leading v characters are removed before parsing: "vv0.2.0" becomes 0.2.0, which is above
    // 0.1.1, so an update is required. "v" alone leaves an empty text, which does not parse. A
    // minimum that does not parse never requires an update, so a malformed answer cannot lock
    // users out.
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {"0.1.1", false},
        {"0.1.0", false},
        {"0.0.9", false},
        {"0.1.2", true},
        {"0.1.10", true},  // numbers, not text
        {"0.10.0", true},
        {"1.0.0", true},
        {"v0.2.0", true},
        {"vv0.2.0", true},
        {"v0.1.1", false},
        {"V0.2.0", false},  // only a lower-case v is dropped; the rest does not parse
        {"0.1.1-beta", false},  // a release orders above its pre-releases
        {"0.1.2-beta.1", true},
        {"0.1.1+build.7", true},  // build metadata orders after none
        {"0.2.0+build", true},
        {"latest", false},
        {"", false},
        {"v", false},
        {"0.2", false},
        {"0.2.0.0", false},
        {" 0.2.0", false},
        {"0.2.0 ", false},
        {"01.0.0", false},  // leading zero
        {"0.2.0-rc.01", false},  // leading zero in a numeric pre-release identifier
        {"0.2.0-", false},
        {"0.2.0-rc..1", false},
        {"0.2.0+", false},
        {"0.2.0-rc_1", false},
        {"18446744073709551616.0.0", false},  // above 64 bits
        {"18446744073709551615.0.0", true},
    };
    for (const Case& c : cases) {
        // The placeholder tells the missing minimum apart from the empty string in a failure
        // message.
        SCOPED_TRACE(c.minimum.value_or("(none)"));
        EXPECT_EQ(version_below_minimum("0.1.1", c.minimum), c.required);
    }

    // The state compares with the build's own version.
    AppFixture fx;
    auto state = fx.make_state();
    // No events are processed from here on, so an answer to the state's own fetch cannot overwrite
    // the planted minimum. An equal version compares as 0, which is not below the minimum.
    state->remote_config.min_launcher_version = launcher_version;
    EXPECT_FALSE(state->update_required());
    state->remote_config.min_launcher_version = "v99.0.0";
    EXPECT_TRUE(state->update_required());
}

}  // namespace
}  // namespace larkeno::app
