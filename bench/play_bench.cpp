// Benchmark driver for the whole preparation of a Play. play_bench.sh runs it
// against a local nginx that also serves the game version written by
// install_bench; it has two commands:
//
//   play_bench generate <www-dir> [mods] [min-mib] [max-mib]
//       Writes the community side as static files under <www-dir>: `mods`
//       mods of min-mib to max-mib MiB (random content from a fixed seed)
//       under files/mods/, the profile's file manifest listing them with
//       their SHA-256 (manifests/bench.json, "mods" managed), the game
//       session answer (api/launcher/v1/game/session, to be served to a
//       POST), the authentication service's metadata (yggdrasil) and the
//       agent jar. Every URL in them is relative, so they serve any origin.
//       Prints "mods <count> bytes <total>".
//
//   play_bench play <origin> <data-dir> <java> [rounds]
//       Runs run_pipeline for the bench profile `rounds` times with <java>
//       as the configured Java executable, and prints for each round
//       "round <n> <ms> <stage>=<ms> ...", then "best <ms> <stage>=<ms> ..."
//       (the stages of the best round). A stage lasts from the moment it is
//       set to the next one; the last until run_pipeline returns, the first
//       ("start") from the call until the first stage. The call must
//       succeed; the process fails otherwise.

#include "api.h"
#include "hash.h"
#include "pipeline.h"
#include "progress.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace larkeno;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kSeed = 0x6c61726b656e6f03ULL;
constexpr const char* kMinecraft = "1.21.1";
constexpr const char* kLoader = "0.16.9";
constexpr const char* kProfileId = "bench-main";
constexpr const char* kAgentVersion = "1.2.5";
// The agent's bytes are fixed, so both commands know its digest.
constexpr std::string_view kAgentJar = "bench authlib-injector agent jar";

[[noreturn]] void die(const std::string& text) {
    std::cerr << "play_bench: " << text << '\n';
    std::exit(1);
}

std::string sha256_hex(std::string_view bytes) {
    Hasher hasher(HashKind::Sha256);
    hasher.update(bytes);
    return hasher.finalize_hex();
}

std::string random_bytes(std::mt19937_64& rng, std::size_t size) {
    std::string bytes((size + 7) & ~std::size_t{7}, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t v = rng();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    bytes.resize(size);
    return bytes;
}

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) die("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) die("cannot write " + path.string());
}

int generate(const fs::path& www, std::size_t mod_count, std::size_t min_mib, std::size_t max_mib) {
    std::mt19937_64 rng(kSeed);
    std::uniform_int_distribution<std::size_t> mod_size(min_mib << 20, max_mib << 20);

    Json files = Json::array();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < mod_count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "mod-%03zu.jar", i);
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

struct Round {
    double ms = 0;
    std::string stages;  // "<stage>=<ms> ..."
};

int play(std::string origin, const fs::path& data_dir, const fs::path& java, int rounds) {
    while (!origin.empty() && origin.back() == '/') origin.pop_back();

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
    context.roots.version_manifest = origin + "/mc/game/version_manifest_v2.json";
    context.roots.loader_metadata = origin + "/v2";
    context.roots.asset_objects = origin + "/assets";
    context.roots.maven_repository = origin + "/libraries/";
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

    Round best;
    for (int r = 1; r <= rounds; ++r) {
        auto channel = Progress::channel();
        std::mutex mutex;
        std::vector<std::pair<std::uint8_t, Clock::time_point>> marks;
        channel.receiver.observe_stages([&](std::uint8_t stage) {
            auto now = Clock::now();
            std::lock_guard lock(mutex);
            marks.emplace_back(stage, now);
        });

        auto start = Clock::now();
        auto prepared = pipeline::run_pipeline(context, request, channel.sender);
        auto end = Clock::now();
        if (!prepared) die("run_pipeline failed: " + prepared.error().message());
        if (prepared->command.args.empty()) die("run_pipeline gave an empty command");

        auto ms = [](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::milli>(b - a).count();
        };
        Round round;
        round.ms = ms(start, end);
        char text[64];
        std::lock_guard lock(mutex);
        std::snprintf(text, sizeof text, "start=%.1f", marks.empty() ? round.ms : ms(start, marks.front().second));
        round.stages = text;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            auto until = i + 1 < marks.size() ? marks[i + 1].second : end;
            std::snprintf(text, sizeof text, " %s=%.1f", stage_name(marks[i].first), ms(marks[i].second, until));
            round.stages += text;
        }
        const auto& summary = prepared->sync_summary;
        std::printf("round %d %.1f %s (mods downloaded=%llu removed=%llu)\n", r, round.ms, round.stages.c_str(),
                    static_cast<unsigned long long>(summary.downloaded),
                    static_cast<unsigned long long>(summary.removed));
        std::fflush(stdout);
        if (r == 1 || round.ms < best.ms) best = std::move(round);
    }
    std::printf("best %.1f %s\n", best.ms, best.stages.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "generate" && args.size() >= 2 && args.size() <= 5) {
        std::size_t mods = args.size() >= 3 ? std::stoul(args[2]) : 200;
        std::size_t min_mib = args.size() >= 4 ? std::stoul(args[3]) : 1;
        std::size_t max_mib = args.size() >= 5 ? std::stoul(args[4]) : 8;
        if (min_mib == 0 || max_mib < min_mib) die("bad mod sizes");
        return generate(args[1], mods, min_mib, max_mib);
    }
    if (!args.empty() && args[0] == "play" && (args.size() == 4 || args.size() == 5)) {
        int rounds = args.size() == 5 ? std::stoi(args[4]) : 1;
        return play(args[1], args[2], args[3], std::max(rounds, 1));
    }
    std::cerr << "usage: play_bench generate <www-dir> [mods min-mib max-mib]\n"
                 "       play_bench play <origin> <data-dir> <java> [rounds]\n";
    return 2;
}
