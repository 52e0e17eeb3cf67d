/*
 * Runs the update check and the install of AppState against a local test server that answers with
 * prepared replies and records the requests. Building a state already starts the automatic check,
 * so a test sets its route first, then builds the state and waits for the status to leave
 * Checking. Results arrive through the event loop, so a status read straight after a call is the
 * one set before any answer. The full Windows install ends its own process and therefore runs in a
 * helper process.
 */
#include "state.h"

#include "lib.h"
#include "log.h"
#include "platform.h"
#include "testing/app_fixture.h"
#include "testing/minisign_keys.h"
#include "testkit/archive_builder.h"
#include "testkit/child.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace larkeno::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::pump_events;
using testing::wait_until;
using testkit::Reply;
using testkit::TempDir;

constexpr const char* endpoint = "/api/launcher/v1/update/{{target}}/{{arch}}/{{current_version}}";
// The path the launcher asks for once the markers of the endpoint are filled in. Replies are
// routed by it and requests counted by it, so it has to match to the character.
const std::string update_path =
    "/api/launcher/v1/update/" + std::string(platform::os_name) + "/" + std::string(platform::arch_name) + "/" +
    launcher_version;

// Version 99.0.0 stands above the launcher's own, so the check reports it as available. The
// signature is not examined by the check, only carried along in the descriptor.
std::string newer_manifest(const AppFixture& fx) {
    return R"({"version":"99.0.0","url":")" + fx.api.url("/files/launcher") +
           R"(","signature":"c2ln","format":"appimage"})";
}

// Each test gets a fixture of its own, so routes and recorded requests don't carry over from one
// test to the next.
class UpdateOpsTest : public ::testing::Test {
protected:
    AppFixture fx;

    // The updater settings are changed before the state exists, because its first check starts
    // during construction. The defaults give an enabled updater; pass a blank key or endpoint to
    // turn it off.
    std::unique_ptr<AppState> make_state(std::string pubkey = "key", std::string endpoint_text = endpoint) {
        return fx.make_state(Settings{}, [&](LauncherConfig& c) {
            c.updater.endpoint = endpoint_text;
            c.updater.pubkey = pubkey;
        });
    }
    // Runs until the status is the wanted one, or returns false when wait_until gives up. A status
    // that is already there passes at once, so start the operation before waiting for its result.
    bool status_is(const AppState& s, UpdateStatusKind kind) {
        return wait_until([&] { return s.update_status.kind == kind; });
    }
};

// Blank means empty or white space alone, for either value. Even a requested check must end as
// Disabled.
TEST_F(UpdateOpsTest, BlankEndpointOrKeyDisablesWithoutARequest) {
    const std::pair<std::string, std::string> configs[] = {{endpoint, ""}, {endpoint, " \n"}, {"", "key"}, {"  ", "key"}};
    for (const auto& [endpoint_text, pubkey] : configs) {
        auto state = make_state(pubkey, endpoint_text);
        EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Disabled) << endpoint_text << "/" << pubkey;
        state->check_for_update(true);
        EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Disabled);
    }
    // Gives a request sent by mistake time to reach the server before the list is searched.
    pump_events(50ms);
    for (const auto& r : fx.api.requests()) EXPECT_EQ(r.path.find("/update/"), std::string::npos) << r.path;
}

// Covers the check that construction starts, where failures end as Idle with a warning in the log
// and no word to the user.
TEST_F(UpdateOpsTest, AutomaticCheckOutcomes) {
    struct Case {
        const char* name;
        Reply reply;
        UpdateStatusKind expected;
    };
    const Case cases[] = {
        {"no content", Reply::status_only(204), UpdateStatusKind::UpToDate},
        {"same version",
         Reply::json(R"({"version":")" + std::string(launcher_version) + R"(","url":"u","signature":"s","format":"appimage"})"),
         UpdateStatusKind::UpToDate},
        {"newer", Reply::json(newer_manifest(fx)), UpdateStatusKind::Available},
        {"server error", Reply::status_only(500), UpdateStatusKind::Idle},  // automatic: no banner
        {"bad manifest", Reply::json("{}"), UpdateStatusKind::Idle},
    };
    // Each round sets the new reply before it builds a new state, and the fresh capture holds the
    // log entries of that round alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log::Capture logs;
        fx.api.route("GET", update_path).respond(c.reply);
        auto state = make_state();
        // No events have run since construction, so the answer can't have been taken in yet.
        EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Checking);
        ASSERT_TRUE(wait_until([&] { return state->update_status.kind != UpdateStatusKind::Checking; }));
        EXPECT_EQ(state->update_status.kind, c.expected);

        const auto warnings = logs.find(log::Level::Warn, "update check failed");
        // In this table Idle stands for the failed cases: these log exactly one warning, the
        // others none.
        if (c.expected == UpdateStatusKind::Idle) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].target, "larkeno_launcher::state");
            EXPECT_NE(warnings[0].field("error"), nullptr);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        // The descriptor must be kept together with the status, since the install reads its
        // address from there.
        if (c.expected == UpdateStatusKind::Available) {
            EXPECT_EQ(state->update_status.version, "99.0.0");
            ASSERT_TRUE(state->pending_update);
            EXPECT_EQ(state->pending_update->version, "99.0.0");
            EXPECT_EQ(state->pending_update->url, fx.api.url("/files/launcher"));
        } else {
            EXPECT_FALSE(state->pending_update);
        }
    }
}

// One state goes through failure, success and no news in turn, which shows that none of these
// results blocks the next check.
TEST_F(UpdateOpsTest, ManualCheckReportsFailureAndCanBeRepeated) {
    fx.api.route("GET", update_path).respond(500);
    auto state = make_state();
    // Waits for the automatic check to end; while it ran, the requested one below would be
    // refused.
    ASSERT_TRUE(status_is(*state, UpdateStatusKind::Idle));

    state->check_for_update(true);
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Checking);
    ASSERT_TRUE(status_is(*state, UpdateStatusKind::Failed));

    fx.api.route("GET", update_path).respond(Reply::json(newer_manifest(fx)));
    state->check_for_update(true);
    ASSERT_TRUE(status_is(*state, UpdateStatusKind::Available));

    // A later check that finds nothing keeps the descriptor for an install.
    fx.api.route("GET", update_path).respond(204);
    state->check_for_update(true);
    ASSERT_TRUE(status_is(*state, UpdateStatusKind::UpToDate));
    EXPECT_TRUE(state->pending_update);
    // One automatic check and three requested ones.
    EXPECT_EQ(fx.api.requests(update_path).size(), 4u);
}

TEST_F(UpdateOpsTest, ASecondCheckWhileOneRunsIsRefused) {
    // The delay keeps the first check open while the two calls below are made.
    fx.api.route("GET", update_path).respond(Reply::stall(200ms));
    auto state = make_state();
    int notifications = 0;
    // Connected after construction, so the notification of the automatic check isn't counted, and
    // zero means that both refused calls stayed silent.
    QObject::connect(state.get(), &AppState::changed, [&] { ++notifications; });
    state->check_for_update(true);
    state->check_for_update(true);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Checking);
    // The stalled answer is a 200 with an empty body: not a manifest, and the
    // automatic check it belongs to ends Idle.
    ASSERT_TRUE(status_is(*state, UpdateStatusKind::Idle));
    // Ending as Idle and not as Failed also shows that the result belongs to the automatic check:
    // a requested one would have reported the failure.
    EXPECT_EQ(fx.api.requests(update_path).size(), 1u);
}

#ifndef _WIN32  // signs with Debian's minisign program and installs an AppImage
// Walks one state through the refusals, a failed download and a second try. The download is made
// to fail, so nothing is installed and the test process keeps running.
TEST_F(UpdateOpsTest, InstallRules) {
    fx.api.route("GET", update_path).respond(Reply::json(newer_manifest(fx)));
    // The delay leaves time to see Installing, and the 404 then makes the download fail.
    Reply slow_missing = Reply::stall(200ms);
    slow_missing.status = 404;
    fx.api.route("GET", "/files/launcher").respond(slow_missing);
    auto state = make_state();
    ASSERT_TRUE(status_is(*state, UpdateStatusKind::Available));

    // Not while the game is prepared or runs.
    state->launch_state = launch::Running{"Survie"};
    state->install_update();
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Available);
    state->launch_state = launch::Preparing{false, {}};
    state->install_update();
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Available);

    // Starts after the two refused calls, so the single error expected below comes from the real
    // attempt.
    log::Capture logs;
    state->launch_state = launch::Idle{};
    state->install_update();
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Installing);
    // Neither a second install nor a check while it runs.
    state->install_update();
    state->check_for_update(true);
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Installing);

    ASSERT_TRUE(status_is(*state, UpdateStatusKind::Failed));
    // One download, although install_update was called twice after the game state became Idle.
    EXPECT_EQ(fx.api.requests("/files/launcher").size(), 1u);
    const auto errors = logs.find(log::Level::Error, "update failed");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].target, "larkeno_launcher::state");
    ASSERT_NE(errors[0].field("error"), nullptr);

    // The descriptor stays, so the install can be tried again.
    ASSERT_TRUE(state->pending_update);
    // Failed doesn't count as running, so the same descriptor can be used again without a new
    // check.
    state->install_update();
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Installing);
    ASSERT_TRUE(status_is(*state, UpdateStatusKind::Failed));
}
#endif

#ifdef _WIN32
// A launcher that edits a setting and installs an update at once: the
// setting's own write would come an hour later. The update ends this process
// as soon as its installer (the stand-in program) has started.
LARKENO_CHILD_ROLE(edit_a_setting_then_install_the_update) {
    AppFixture fx;
    // The signature below is made over the very bytes the server hands out, and the matching
    // public key goes into the config. A change to one of them without the others makes the update
    // fail.
    testing::MinisignKeys keys;
    const std::string installer = testkit::stand_in_program();
    fx.api.route("GET", update_path)
        .respond(Reply::json(R"({"version":"99.0.0","url":")" + fx.api.url("/files/setup.exe") + R"(","signature":")" +
                             keys.signature(installer) + R"(","format":"nsis"})"));
    fx.api.route("GET", "/files/setup.exe").respond(Reply::ok(installer));
    auto state = fx.make_state(Settings{}, [&](LauncherConfig& c) {
        c.updater.endpoint = endpoint;
        c.updater.pubkey = keys.pubkey();
    });
    // The install does nothing without a descriptor, so the role waits for the check first and
    // uses exit code 3 to tell this failure apart.
    if (!wait_until([&] { return state->update_status.kind == UpdateStatusKind::Available; })) return 3;
    // The parent process reads the path from this line. endl flushes it now, since the process may
    // end without flushing its streams.
    std::cout << "settings file: " << path_display(fx.data_dir().settings_file()) << std::endl;
    // Set before the edit, so the long delay already applies to it. The file can then hold the
    // edit only if the install itself wrote it.
    state->settings_save_delay = std::chrono::hours(1);
    state->set_fullscreen(true);
    state->install_update();
    testing::exec_until_quit(60s);
    return 4;  // the update did not end the process
}

// The parent's half of the test: it starts the role above as a separate process, waits for its
// end, then looks at the settings file and at the marker left by the installer.
TEST(UpdateInstallTest, ASettingsEditJustBeforeTheUpdateIsWrittenBeforeTheInstallerStarts) {
    TempDir dir;
    std::filesystem::create_directory(dir / "temp");
    // Windows looks at TMP first for its temporary folder, so temporary files land in the test's
    // own directory.
    testkit::ScopedEnv tmp("TMP", (dir / "temp").string());
    // The file doesn't exist yet; its appearance is the sign that the installer ran.
    const std::filesystem::path started = dir / "installer-started";
    testkit::ScopedEnv marker("LARKENO_STAND_IN_MARKER", path_display(started));
    // A copy of this program under another name: the update asks the other
    // processes of the launcher's own program to close, and this test runs
    // as that program.
    const std::filesystem::path self = testkit::TestChild::test_binary();
    // The process id keeps test runs at the same time from sharing a name. The copy lies beside
    // this program, so it finds the same libraries next to it.
    const std::filesystem::path copy = self.parent_path() / ("update-child-" + std::to_string(::GetCurrentProcessId()) + ".exe");
    std::error_code ec;
    std::filesystem::create_hard_link(self, copy, ec);
    // A hard link costs no copying but isn't possible on every file system. The copy overwrites
    // ec, so the assertion below judges the last attempt made.
    if (ec) std::filesystem::copy_file(self, copy, ec);
    ASSERT_FALSE(ec) << ec.message();
    auto child = testkit::TestChild::start("edit_a_setting_then_install_the_update", {}, dir.path(), copy);
    // The role itself returns only 3 or 4, so 0 means that the update ended the process.
    EXPECT_EQ(child.wait(), 0) << child.output();
    std::filesystem::remove(copy, ec);

    const std::string output = child.output();
    const std::size_t at = output.find("settings file: ");
    ASSERT_NE(at, std::string::npos) << output;
    // 15 is the length of "settings file: ". With the label at 100 and the line ending at 160, the
    // path is the 45 characters from 115 on.
    const std::string settings_file = output.substr(at + 15, output.find('\n', at) - at - 15);
    // Going through u8string has the bytes read as UTF-8; a plain string would be read in the
    // Windows code page and spoil a path with accents.
    EXPECT_TRUE(Settings::load(std::filesystem::path(std::u8string(settings_file.begin(), settings_file.end()))).fullscreen)
        << "the edit was lost";
    EXPECT_NE(output.find("the update starts"), std::string::npos) << output;
    // The installer is a process of its own and may write its marker after the launcher has ended,
    // so the test waits for the file.
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(started); })) << "the installer did not start";
}
#endif

// A 204 answer leaves no descriptor, so the install returns at its first check and the status
// stays as it was.
TEST_F(UpdateOpsTest, InstallWithoutAPendingUpdateDoesNothing) {
    fx.api.route("GET", update_path).respond(204);
    auto state = make_state();
    ASSERT_TRUE(status_is(*state, UpdateStatusKind::UpToDate));
    state->install_update();
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::UpToDate);
}

}  // namespace
}  // namespace larkeno::app
