#pragma once
// The game's command line and process: the last step of a launch.
//
// `build_launch_command` is pure: it reads nothing from disk and starts
// nothing. The arguments, in order:
//   -Xms<min(min, max)>M, -Xmx<max>M; the profile's JVM arguments; the user's
//   extra JVM arguments; the agent options (when there is an agent); the
//   version's JVM arguments; the main class; the version's game arguments;
//   "--fullscreen" when asked for.
// Only the version's own arguments go through rules and "${name}"
// substitution; everything else is passed as it stands, one text, one
// argument.
//
// `spawn_game` starts that command without a shell, with its output in the
// game log (truncated at each start), standard input from the null device,
// the game directory as working directory, and nothing tying the game to the
// launcher (see child_process.h). Waiting for the end of the game is
// `GameProcess::wait(stop_token)` on the I/O runtime; it gives the exit code,
// where a death by a signal reads as 128 plus the signal number.
//
// What the launch pipeline calls: `build_launch_command` with a filled
// `LaunchSpec` as its last step; then, to start the game, `log_game_start`
// (after setting the stage Starting) and `spawn_game` with the command and
// logs/game-<profile id>.log.
//
// The access token is in the argument list that is started, and nowhere
// else: the logged copy has it replaced by "<redacted>".

#include "authlib.h"
#include "data_dir.h"
#include "error.h"
#include "minecraft/install.h"
#include "minecraft/libraries.h"
#include "minecraft/version.h"
#include "child_process.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::minecraft::launch {

inline constexpr std::string_view launcher_name = "larkeno-launcher";
inline constexpr std::string_view launcher_version = LARKENO_VERSION;
// Between the entries of the Java class path.
#ifdef _WIN32
inline constexpr std::string_view classpath_separator = ";";
#else
inline constexpr std::string_view classpath_separator = ":";
#endif

// The launch features that version-file rules may ask for; no other is ever
// active.
inline constexpr std::string_view feature_custom_resolution = "has_custom_resolution";
inline constexpr std::string_view feature_quick_play_multiplayer = "is_quick_play_multiplayer";

// Stands for the access token in logged command lines.
inline constexpr std::string_view redacted_placeholder = "<redacted>";

struct Resolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct LaunchSpec {
    // The server to join at start ("host" or "host:port"); none when the
    // profile has no address or automatic joining is off.
    std::optional<std::string> quick_play;
    std::string player_name;
    std::string player_uuid;  // as the session gave it; normalised here
    std::string access_token;
    std::filesystem::path java_executable;
    std::filesystem::path game_dir;
    std::vector<std::string> profile_jvm_args;
    std::vector<std::string> extra_jvm_args;  // the user's, already split
    std::optional<authlib::AuthlibAgent> agent;
    install::InstalledVersion installed_version;
    DataDir data_dir;
    std::uint32_t memory_min_mb = 0;
    std::uint32_t memory_max_mb = 0;
    // Only when both sides are set and non-zero.
    std::optional<Resolution> resolution;
    bool fullscreen = false;
};

struct LaunchCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::filesystem::path working_dir;
    // Not passed to the process: kept to hide the token when logging.
    std::string access_token;
};

using FeatureSet = install::FeatureSet;
using LaunchVariables = std::map<std::string, std::string, std::less<>>;
using GameProcess = platform::ChildProcess;

FeatureSet launch_features(const LaunchSpec& spec);

// The 21 values that "${name}" in version arguments may refer to. Fails only
// when the player UUID is not one.
Result<LaunchVariables> launch_variables(const LaunchSpec& spec);

// Replaces each "${name}" by its value, left to right; a name not in the map
// (or an empty one) gives nothing; a "${" without a later "}" stays as it is.
// Values are never scanned again.
std::string substitute_variables(std::string_view text, const LaunchVariables& variables);

// Appends the arguments the rules allow, substituted; a list value gives one
// argument per element.
void expand_arguments(const std::vector<Argument>& arguments, const FeatureSet& features,
                      const LaunchVariables& variables, std::vector<std::string>& out);

// The UUID as 32 lower-case hexadecimal digits, hyphens dropped wherever they
// stand. Anything else is InvalidData{"player profile", "invalid UUID"}.
Result<std::string> normalize_uuid(std::string_view text);

Result<LaunchCommand> build_launch_command(const LaunchSpec& spec);

// A copy of `args` with every occurrence of `token` replaced by the
// placeholder; with an empty token, an identical copy.
std::vector<std::string> redact_args(const std::vector<std::string>& args, std::string_view token);

// Logs INFO "starting the game" (target larkeno_core::pipeline) with the
// fields `program` and `args`, the args redacted and written as a JSON list.
void log_game_start(const LaunchCommand& command);

// Creates the log's directory, the game directory and its "natives"
// directory, then starts the command with standard output and standard error
// in `log_path` (created or truncated). Io errors: a directory that cannot be
// created has its path as context, the log file its path, the start
// "unable to start <program>". Nothing is cleaned up after a failure. Waits
// for nothing and may be called on any thread.
Result<GameProcess> spawn_game(const LaunchCommand& command, const std::filesystem::path& log_path);

}  // namespace larkeno::minecraft::launch
