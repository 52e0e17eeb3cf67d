/*
 * Stands in for the services a launch contacts and for the game process itself. The constructor
 * registers the replies on the API server, then `configure` and `connect` point a launcher
 * configuration and a state at them. The game is a program made by `game_script`, which
 * `chosen_java` writes to disk and `publish_runtime` packs as a Java download. Two marker files
 * link test and process: the game creates one when it starts, and the test creates the other to
 * let a holding game go.
 */
#include "testing/launch_services.h"

#include "platform.h"

#include "testkit/digests.h"
#include "testkit/temp_dir.h"

#include <string>
#include <vector>

namespace larkeno::app::testing {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testkit::Reply;

namespace {

testkit::GameServicesDescription tiny_game() {
    testkit::GameServicesDescription d;
    d.assets = {{"minecraft/sounds/step.ogg", "step", std::nullopt}};
    d.jvm_arguments = Json::array({"-cp", "${classpath}"});
    return d;
}

}  // namespace

LaunchServices::LaunchServices(testkit::HttpServer& api, const fs::path& dir)
    : game(tiny_game()),
      started_marker(dir / "game-started"),
      release_marker(dir / "game-release"),
      api_(api),
      dir_(dir) {
    // The file's `url` is relative to the manifest: `files/core.jar` beside `/manifests/main.json`
    // gives `mod_path`. Hash and size come from the same `mod` bytes that are served, so changing
    // `mod` keeps all three in step. The extra braces make `files` an array holding one object.
    Json manifest = {{"formatVersion", 1},
                     {"managedDirectories", {"mods"}},
                     {"files",
                      {{{"path", "mods/core.jar"},
                        {"url", "files/core.jar"},
                        {"sha256", testkit::sha256_hex(mod)},
                        {"size", mod.size()}}}}};
    api.route("GET", manifest_path).respond(Reply::json(manifest.dump()));
    api.route("GET", mod_path).respond(Reply::ok(mod));
    api.route("GET", "/authlib-injector.jar").respond(Reply::ok(agent_jar));
    api.route("POST", session_path)
        .respond(Reply::json(Json{{"accessToken", "game-access-token"},
                                  {"profile", {{"id", "0123abcd456789abcdef0123456789ab"}, {"name", "Ana"}}},
                                  {"yggdrasilUrl", "/yggdrasil"}}
                                 .dump()));
    api.route("GET", "/yggdrasil").respond(Reply::json("{}"));
}

Json LaunchServices::profile(const std::string& id, const std::string& name) {
    return {{"id", id},
            {"name", name},
            {"minecraft", {{"version", "1.21.1"}}},
            {"loader", {{"type", "fabric"}, {"version", "0.16.9"}}},
            {"manifestUrl", std::string(manifest_path)}};
}

void LaunchServices::configure(LauncherConfig& config) const {
    config.authlib_injector = {"1.2.5", api_.url("/authlib-injector.jar"), testkit::sha256_hex(agent_jar)};
}

void LaunchServices::connect(AppState& state) const {
    // This assignment replaces all the roots, so the Java service has to be set after it or its
    // address would be overwritten.
    state.core.roots = game.roots();
    state.core.roots.adoptium_api = adoptium.root();
}

std::string LaunchServices::game_script(int code, bool hold) const {
#ifdef _WIN32
    // The stand-in program, told what to do through the environment the
    // game inherits.
    stand_in_env_.clear();
    // The holders are kept in a member because the game starts after this function returns. The
    // next call clears them, so the latest `code` and `hold` are the ones in force.
    auto set = [&](const char* name, std::optional<std::string> value) {
        stand_in_env_.push_back(std::make_unique<testkit::ScopedEnv>(name, std::move(value)));
    };
    set("LARKENO_STAND_IN_MARKER", path_display(started_marker));
    set("LARKENO_STAND_IN_HOLD", hold ? std::optional<std::string>(path_display(release_marker)) : std::nullopt);
    set("LARKENO_STAND_IN_EXIT", std::to_string(code));
    return testkit::stand_in_program();
#endif
    // `pwd -P` resolves symbolic links, so an expected directory must be resolved too before it is
    // compared.
    std::string body = "#!/bin/sh\npwd -P > '" + started_marker.string() + "'\n";
    // Bounded, so that a failed test leaves no process behind for long.
    if (hold)
        body += "i=0; while [ ! -e '" + release_marker.string() +
                "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n";
    body += "exit " + std::to_string(code) + "\n";
    return body;
}

fs::path LaunchServices::chosen_java(int code, bool hold) const {
    const fs::path java = dir_ / "java" / fs::path(platform::java_executable).filename();
    testkit::TempDir::write(java, game_script(code, hold));
    // A shell script needs the execute bit before it can be started as a program.
    fs::permissions(java, fs::perms::owner_all);
    return java;
}

void LaunchServices::publish_runtime(int code, bool hold, std::uint32_t major) {
    // Major 21 gives the release `jdk-21.0.5+11` and the package directory name
    // `jdk-21.0.5+11-jre`.
    const std::string release = "jdk-" + std::to_string(major) + ".0.5+11";
    auto package = testkit::runtime_package(major, release + "-jre", game_script(code, hold));
    adoptium.publish(major, release, package.name, package.bytes);
}

bool LaunchServices::game_started() const { return fs::exists(started_marker); }

std::string LaunchServices::game_directory() const {
    if (!game_started()) return {};
    std::string text = testkit::TempDir::read(started_marker);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The script tests only that this file exists, so empty content is enough and releasing before the
// game reaches its wait also works. The file stays, so a later holding script in the same
// directory does not wait.
void LaunchServices::release_game() const { testkit::TempDir::write(release_marker, ""); }

}  // namespace larkeno::app::testing
