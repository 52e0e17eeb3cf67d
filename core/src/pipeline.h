#pragma once
// The launch pipeline: everything between a Play (or verify) request and a
// running game.
//
// `run_pipeline` takes one profile, a snapshot of the user's settings and
// the session token and prepares the game in a fixed order, each step after
// the previous one: profile check, JVM arguments, the profile's file
// manifest, the game with its loader, the Java runtime, the profile's files,
// the game session, the authlib-injector agent and the command line. The
// first error ends it and is returned unchanged; nothing is undone. Stages
// written to `progress`: Preparing (here, then again by the installer), Game,
// Assets, Java (only when a runtime is installed), Mods, Session; Starting
// belongs to `start_game`.
//
// A verification run passes `verify_only` to the installer (digests of the
// present game files are checked) and otherwise does every step of a launch,
// the game session and the agent check included, but starts nothing.
//
// Cancellation: every wait observes `stop` and returns the cancellation
// error at once; files already in place stay. Once the game process exists
// the launch can no longer be taken back: `run_launch` then returns the
// process whatever `stop` says, so that the caller, who must still collect
// the result after cancelling, keeps following the running game.

#include "api.h"
#include "api/types.h"
#include "config.h"
#include "error.h"
#include "minecraft/install.h"
#include "minecraft/launch.h"
#include "progress.h"
#include "settings.h"
#include "sync/sync.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace larkeno::pipeline {

inline constexpr std::string_view log_target = "larkeno_core::pipeline";

using minecraft::launch::GameProcess;
using minecraft::launch::LaunchCommand;
using minecraft::launch::redact_args;
using minecraft::launch::Resolution;

// What the application hands to the pipeline: copies taken when the launch
// began, so later changes never reach a running launch.
struct LaunchRequest {
    api::Profile profile;
    Settings settings;
    std::string session_token;
    // Check and repair only; start nothing.
    bool verify_only = false;
};

struct PreparedLaunch {
    LaunchCommand command;
    std::filesystem::path game_dir;  // the profile's instance directory
    std::filesystem::path log_path;  // logs/game-<profile id>.log
    sync::SyncSummary sync_summary;
};

// The Java major version of a launch: the profile's when it names one, else
// the version file's, else the configuration's.
std::uint32_t java_major_version(const api::Profile& profile, const minecraft::install::InstalledVersion& version,
                                 const JavaConfig& config);

// The server to join at start: the profile's address when it has one and
// automatic joining is on.
std::optional<std::string> quick_play_server(const api::Profile& profile, const Settings& settings);

// The game window's size, only when both sides are set and non-zero.
std::optional<Resolution> launch_resolution(const Settings& settings);

// logs/game-<profile id>.log in the data directory.
std::filesystem::path game_log_path(const DataDir& data_dir, std::string_view profile_id);

Result<PreparedLaunch> run_pipeline(const CoreContext& context, const LaunchRequest& request, Progress progress,
                                    std::stop_token stop = {});

// Sets the stage Starting, logs "starting the game" with the access token
// redacted, and starts the process with its output in the game log. Waits
// for nothing and cannot be interrupted: a started game is always returned.
Result<GameProcess> start_game(const PreparedLaunch& prepared, Progress progress);

struct LaunchOutcome {
    PreparedLaunch prepared;
    // The running game; none after a verification.
    std::optional<GameProcess> game;
};

// The launch task's whole road: run_pipeline, then, unless `verify_only`,
// start_game. A stop seen before the start gives the cancellation error and
// no process. Once start_game has begun the start goes through and the
// process is returned even when stop was requested meanwhile: a running game
// must never be left unobserved while the launcher believes nothing runs.
Result<LaunchOutcome> run_launch(const CoreContext& context, const LaunchRequest& request, Progress progress,
                                 std::stop_token stop = {});

}  // namespace larkeno::pipeline
