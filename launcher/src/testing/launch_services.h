#pragma once
// What a launch reaches, on loopback: the profile's files, the agent and the
// game session on the community API; the game's and the loader's public
// services for a tiny game; the Java runtime service. The game itself is a
// shell script standing in for the Java executable, so a started game is a
// real process whose start the test sees and whose exit it decides.
#include "config.h"
#include "state.h"
#include "testkit/archive_builder.h"
#include "testkit/game_services.h"
#include "testkit/http_server.h"
#include "testkit/scoped_env.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::app::testing {

class LaunchServices {
public:
    static constexpr std::string_view manifest_path = "/manifests/main.json";
    static constexpr std::string_view mod_path = "/manifests/files/core.jar";
    static constexpr std::string_view session_path = "/api/launcher/v1/game/session";

    // Serves the profile's side on `api`; the game's markers live in `dir`.
    LaunchServices(testkit::HttpServer& api, const std::filesystem::path& dir);

    // A Fabric profile of the tiny game, as the server list gives it; every
    // such profile has the files served here.
    static nlohmann::ordered_json profile(const std::string& id, const std::string& name);

    // The agent of the launcher configuration: the jar served here.
    void configure(LauncherConfig& config) const;
    // Points the state's game and Java services here.
    void connect(AppState& state) const;

    // The game: writes its working directory to `started_marker`, waits (at
    // most 10 s) for `release_marker` when `hold`, then exits with `code`.
    std::string game_script(int code, bool hold) const;
    // The game installed as a Java executable of the user's choice.
    std::filesystem::path chosen_java(int code, bool hold) const;
    // The game published as the runtime of Java `major` by the runtime service.
    void publish_runtime(int code, bool hold, std::uint32_t major = 21);

    bool game_started() const;
    // The working directory the game was started in, as it wrote it; empty
    // until it has.
    std::string game_directory() const;
    // Lets a holding game exit.
    void release_game() const;

    testkit::GameServices game;
    testkit::FakeAdoptium adoptium;
    const std::string mod = std::string(4096, 'm');
    const std::string agent_jar = "agent jar bytes";
    const std::filesystem::path started_marker;
    const std::filesystem::path release_marker;

private:
    testkit::HttpServer& api_;
    std::filesystem::path dir_;
    // The stand-in game's instructions on Windows (its environment).
    mutable std::vector<std::unique_ptr<testkit::ScopedEnv>> stand_in_env_;
};

}  // namespace larkeno::app::testing
