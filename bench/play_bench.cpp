// Benchmark driver for the whole preparation of a Play. play_bench.sh runs it
// against a local nginx that also serves the game version written by
// install_bench; it has two commands:
//
//   play_bench generate <www-dir> [mods] [min-kib] [max-kib]
//       Writes the community side as static files under <www-dir>: `mods`
//       mods of min-kib to max-kib KiB (random content from a fixed seed)
//       under files/mods/, the profile's file manifest listing them with
//       their SHA-256 (manifests/bench.json, "mods" managed), the game
//       session answer (api/launcher/v1/game/session, to be served to a
//       POST), the authentication service's metadata (yggdrasil) and the
//       agent jar. Every URL in them is relative, so they serve any origin.
//       Prints "mods <count> bytes <total>".
//
//   play_bench play <origin> <data-dir> <java> [rounds]
//       Runs run_pipeline for the bench profile `rounds` times with <java>
//       as the configured Java executable, and prints for each round a
//       "round" line (bench_common.h) ending in "<stage>=<ms> ...". A stage
//       lasts from the moment it is
//       set to the next one; the last until run_pipeline returns, the first
//       ("start") from the call until the first stage. The call must
//       succeed; the process fails otherwise.

#include "api.h"
#include "bench_common.h"
#include "pipeline.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace larkeno;
using namespace larkeno::bench;
using Json = nlohmann::ordered_json;

const char* const larkeno::bench::kProgramName = "play_bench";

namespace {

constexpr std::uint64_t kSeed = 0x6c61726b656e6f03ULL;
constexpr const char* kProfileId = "bench-main";
constexpr const char* kAgentVersion = "1.2.5";
// The agent's bytes are fixed, so both commands know its digest.
constexpr std::string_view kAgentJar = "bench authlib-injector agent jar";

int generate(const fs::path& www, std::size_t mod_count, std::size_t min_kib, std::size_t max_kib) {
    std::mt19937_64 rng(kSeed);
    std::uniform_int_distribution<std::size_t> mod_size(min_kib << 10, max_kib << 10);

    Json files = Json::array();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < mod_count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "mod-%04zu.jar", i);
        std::string content = random_bytes(rng, mod_size(rng));
        write_file(www / "files" / "mods" / name, content);
        // Relative to the manifest's URL.
        files.push_back({{"path", std::string("mods/") + name},
                         {"url", std::string("../files/mods/") + name},
                         {"sha256", sha256_hex(content)},
                         {"size", content.size()}});
        total += content.size();
    }
    Json manifest = {{"formatVersion", 1},
                     {"version", "bench-1"},
                     {"managedDirectories", Json::array({"mods"})},
                     {"files", std::move(files)}};
    write_file(www / "manifests" / "bench.json", manifest.dump(2));

    Json session = {{"accessToken", "bench-game-access-token"},
                    {"profile", {{"id", "0123abcd-4567-89ab-cdef-0123456789ab"}, {"name", "Bench"}}},
                    {"yggdrasilUrl", "/yggdrasil"}};
    write_file(www / "api/launcher/v1/game/session", session.dump());
    write_file(www / "yggdrasil", Json{{"meta", {{"serverName", "Larkeno bench"}}}}.dump());
    write_file(www / (std::string("authlib-injector-") + kAgentVersion + ".jar"), kAgentJar);

    std::printf("mods %zu bytes %llu\n", mod_count, static_cast<unsigned long long>(total));
    return 0;
}

const char* stage_name(std::uint8_t stage) {
    switch (stage) {
        case 0: return "preparing";
        case 1: return "java";
        case 2: return "game";
        case 3: return "assets";
        case 4: return "mods";
        case 5: return "session";
        case 6: return "starting";
        default: return "other";
    }
}

int play(std::string origin, const fs::path& data_dir, const fs::path& java, int rounds) {
    origin = without_trailing_slashes(std::move(origin));

    LauncherConfig config;
    auto base = Url::parse(origin + "/");
    if (!base) die("bad origin " + origin);
    config.api.base_url = *base;
    config.api.client_id = "larkeno-launcher";
    config.java.major_version = 21;
    config.authlib_injector = {kAgentVersion, origin + "/authlib-injector-" + kAgentVersion + ".jar",
                               sha256_hex(kAgentJar)};
    auto created = CoreContext::create(config, DataDir{data_dir});
    if (!created) die("cannot build the context: " + created.error().message());
    CoreContext context = std::move(created).value();
    point_game_services_at(context.roots, origin);
    context.roots.adoptium_api = origin + "/adoptium";  // never asked: the Java executable is configured

    pipeline::LaunchRequest request;
    request.profile.id = kProfileId;
    request.profile.name = "Bench";
    request.profile.minecraft.version = kMinecraft;
    request.profile.loader = api::LoaderSpec{api::LoaderSpec::Kind::Fabric, kLoader};
    request.profile.manifest_url = "/manifests/bench.json";
    request.profile.address = api::ServerAddress{"play.larkeno.example", 25565};
    request.profile.jvm_args = {"-Dprofile=bench"};
    request.settings.memory_min_mb = 1024;
    request.settings.memory_max_mb = 4096;
    request.settings.auto_connect = true;
    request.settings.java_path = java;
    request.session_token = "bench-session-token";

    // The detail is the stages: "<stage>=<ms> <stage>_cpu=<ms> ...".
    run_rounds(rounds, true, [&](int) {
        auto channel = Progress::channel();
        struct Mark {
            std::uint8_t stage;
            Clock::time_point wall;
            double cpu;
        };
        std::mutex mutex;
        std::vector<Mark> marks;
        channel.receiver.observe_stages([&](std::uint8_t stage) {
            Mark mark{stage, Clock::now(), cpu_ms()};
            std::lock_guard lock(mutex);
            marks.push_back(mark);
        });

        RoundSpan span;
        auto prepared = pipeline::run_pipeline(context, request, channel.sender);
        const Mark end{0, Clock::now(), cpu_ms()};
        RoundTime round = span.stop();
        if (!prepared) die("run_pipeline failed: " + prepared.error().message());
        if (prepared->command.args.empty()) die("run_pipeline gave an empty command");

        char text[96];
        std::lock_guard lock(mutex);
        std::snprintf(text, sizeof text, "start=%.1f",
                      marks.empty() ? round.ms : elapsed_ms(span.wall, marks.front().wall));
        round.detail = text;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            const Mark& until = i + 1 < marks.size() ? marks[i + 1] : end;
            const char* name = stage_name(marks[i].stage);
            std::snprintf(text, sizeof text, " %s=%.1f %s_cpu=%.1f", name, elapsed_ms(marks[i].wall, until.wall), name,
                          until.cpu - marks[i].cpu);
            round.detail += text;
        }
        const auto& summary = prepared->sync_summary;
        round.detail += " downloaded=" + std::to_string(summary.downloaded) +
                        " removed=" + std::to_string(summary.removed);
        return round;
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "generate" && args.size() >= 2 && args.size() <= 5) {
        std::size_t mods = args.size() >= 3 ? std::stoul(args[2]) : 200;
        std::size_t min_kib = args.size() >= 4 ? std::stoul(args[3]) : 1024;
        std::size_t max_kib = args.size() >= 5 ? std::stoul(args[4]) : 8192;
        if (min_kib == 0 || max_kib < min_kib) die("bad mod sizes");
        return generate(args[1], mods, min_kib, max_kib);
    }
    if (!args.empty() && args[0] == "play" && (args.size() == 4 || args.size() == 5)) {
        int rounds = args.size() == 5 ? std::stoi(args[4]) : 1;
        return play(args[1], args[2], args[3], std::max(rounds, 1));
    }
    std::cerr << "usage: play_bench generate <www-dir> [mods min-kib max-kib]\n"
                 "       play_bench play <origin> <data-dir> <java> [rounds]\n";
    return 2;
}
