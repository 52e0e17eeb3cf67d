// Benchmark driver for the game installer. install_bench.sh runs it against a
// local nginx; it has two commands:
//
//   install_bench generate <www-dir> <origin> <manifest> [assets] [libraries]
//                          [client-mib]
//       Writes a synthetic game version as static files under <www-dir>, in
//       the layout of the game's and the loader's services: the version
//       manifest, the version file, the client jar, game libraries with
//       artifact downloads, loader libraries in a Maven repository with
//       ".sha1" sidecars (a few also state their digest), the loader
//       profile, the asset index and the asset objects. Every URL inside
//       the documents starts with <origin> (e.g. http://127.0.0.1:8080).
//       Contents are random from a fixed seed. <manifest> gets one line per
//       file the installation writes, for the limits program:
//       "<url path>\t<path in the data directory>\t<size>\t<sha1>".
//
//   install_bench install <origin> <data-dir> <verify 0|1> [rounds]
//       Runs install_minecraft into <data-dir> `rounds` times and prints a
//       "round" line for each (bench_common.h). The call must succeed; the
//       process fails otherwise.

#include "bench_common.h"
#include "http.h"
#include "minecraft/install.h"
#include "minecraft/libraries.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace larkeno;
using namespace larkeno::bench;
using Json = nlohmann::ordered_json;

const char* const larkeno::bench::kProgramName = "install_bench";

namespace {

constexpr std::uint64_t kSeed = 0x6c61726b656e6f02ULL;
constexpr const char* kAssetIndexId = "17";

std::string coordinate_path(const std::string& name) {
    auto coordinate = minecraft::install::parse_maven_coordinate(name);
    if (!coordinate) die("bad coordinate " + name);
    return minecraft::install::maven_path(*coordinate);
}

// Two thirds of the libraries belong to the game's file with an artifact
// download; the rest come from the loader profile's Maven repository, every
// fifth of them also stating its digest and size.
int generate(const fs::path& www, std::string origin, const fs::path& manifest_path, std::size_t asset_count,
             std::size_t library_count, std::size_t client_mib) {
    origin = without_trailing_slashes(std::move(origin));
    std::mt19937_64 rng(kSeed);
    std::uniform_int_distribution<std::size_t> asset_size(1024, 64 * 1024);
    std::uniform_int_distribution<std::size_t> library_size(10 * 1024, 500 * 1024);

    std::uint64_t total_bytes = 0;
    std::size_t total_files = 0;
    std::ofstream listing(manifest_path, std::ios::binary | std::ios::trunc);
    if (!listing) die("cannot write " + manifest_path.string());
    auto installs = [&](const std::string& url_path, const std::string& data_path, std::string_view content) {
        listing << url_path << '\t' << data_path << '\t' << content.size() << '\t' << sha1_hex(content) << '\n';
        total_bytes += content.size();
        ++total_files;
    };

    // Libraries.
    Json game_libraries = Json::array();
    Json loader_libraries = Json::array();
    const std::size_t game_count = library_count * 2 / 3;
    for (std::size_t i = 0; i < library_count; ++i) {
        const bool in_game = i < game_count;
        std::string name = in_game ? "org.bench.game:lib" + std::to_string(i) + ":1.0"
                                   : "org.bench.loader:lib" + std::to_string(i) + ":1.0";
        std::string content = random_bytes(rng, library_size(rng));
        std::string path = coordinate_path(name);
        std::string digest = sha1_hex(content);
        Json entry = {{"name", name}};
        if (in_game) {
            write_file(www / "libraries" / path, content);
            installs("libraries/" + path, "minecraft/libraries/" + path, content);
            entry["downloads"] = {{"artifact",
                                   {{"path", path},
                                    {"sha1", digest},
                                    {"size", content.size()},
                                    {"url", origin + "/libraries/" + path}}}};
            game_libraries.push_back(std::move(entry));
        } else {
            write_file(www / "maven" / path, content);
            installs("maven/" + path, "minecraft/libraries/" + path, content);
            write_file(www / "maven" / (path + ".sha1"), digest);
            entry["url"] = origin + "/maven/";
            if ((i - game_count) % 5 == 0) {
                entry["sha1"] = digest;
                entry["size"] = content.size();
            }
            loader_libraries.push_back(std::move(entry));
        }
    }

    // Assets.
    Json objects = Json::object();
    for (std::size_t i = 0; i < asset_count; ++i) {
        std::string content = random_bytes(rng, asset_size(rng));
        std::string digest = sha1_hex(content);
        write_file(www / "assets" / digest.substr(0, 2) / digest, content);
        // Sorted by name, as the game's own indexes are.
        char name[48];
        std::snprintf(name, sizeof name, "minecraft/bench/%07zu.ogg", i);
        objects[name] = {{"hash", digest}, {"size", content.size()}};
        std::string object_path = digest.substr(0, 2) + "/" + digest;
        installs("assets/" + object_path, "minecraft/assets/objects/" + object_path, content);
    }
    std::string index = Json{{"objects", std::move(objects)}}.dump(2);
    std::string index_path = "/v1/packages/" + sha1_hex(index) + "/" + kAssetIndexId + ".json";
    write_file(www / index_path.substr(1), index);
    installs(index_path.substr(1), std::string("minecraft/assets/indexes/") + kAssetIndexId + ".json", index);

    // Client jar.
    std::string client = random_bytes(rng, client_mib << 20);
    std::string client_path = "/v1/objects/" + sha1_hex(client) + "/client.jar";
    write_file(www / client_path.substr(1), client);
    const std::string version_dir = std::string("minecraft/versions/") + kMinecraft + "/" + kMinecraft;
    installs(client_path.substr(1), version_dir + ".jar", client);

    // Version file and manifest.
    Json version = {
        {"arguments", {{"game", Json::array({"--username", "${auth_player_name}"})}, {"jvm", Json::array({"-cp", "${classpath}"})}}},
        {"assetIndex",
         {{"id", kAssetIndexId},
          {"sha1", sha1_hex(index)},
          {"size", index.size()},
          {"totalSize", 0},
          {"url", origin + index_path}}},
        {"downloads",
         {{"client", {{"sha1", sha1_hex(client)}, {"size", client.size()}, {"url", origin + client_path}}}}},
        {"id", kMinecraft},
        {"libraries", std::move(game_libraries)},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"type", "release"},
        {"javaVersion", {{"component", "java-runtime-delta"}, {"majorVersion", 21}}},
    };
    std::string version_file = version.dump(2);
    std::string version_path = "/v1/packages/" + sha1_hex(version_file) + "/" + kMinecraft + ".json";
    write_file(www / version_path.substr(1), version_file);
    installs(version_path.substr(1), version_dir + ".json", version_file);

    Json manifest = {{"latest", {{"release", kMinecraft}}},
                     {"versions", Json::array({{{"id", kMinecraft},
                                                {"type", "release"},
                                                {"url", origin + version_path},
                                                {"sha1", sha1_hex(version_file)}}})}};
    write_file(www / "mc/game/version_manifest_v2.json", manifest.dump(2));

    // Loader profile, where the loader's metadata service keeps it.
    Json profile = {
        {"id", minecraft::install::loader_profile_id(kLoader, kMinecraft)},
        {"inheritsFrom", kMinecraft},
        {"type", "release"},
        {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
        {"arguments", {{"game", Json::array()}, {"jvm", Json::array()}}},
        {"libraries", std::move(loader_libraries)},
    };
    std::string profile_text = profile.dump(4);
    const std::string profile_url = std::string("v2/versions/loader/") + kMinecraft + "/" + kLoader + "/profile/json";
    write_file(www / profile_url, profile_text);
    const std::string loader_id = profile["id"];
    installs(profile_url, "minecraft/versions/" + loader_id + "/" + loader_id + ".json", profile_text);
    if (!listing.flush()) die("cannot write " + manifest_path.string());

    std::printf("installed files %zu bytes %llu\n", total_files, static_cast<unsigned long long>(total_bytes));
    return 0;
}

int install(std::string origin, const fs::path& data_dir, bool verify, int rounds) {
    origin = without_trailing_slashes(std::move(origin));
    auto client = http::build_http_client();
    if (!client) die("cannot build the HTTP client: " + client.error().message());

    ServiceRoots roots;
    point_game_services_at(roots, origin);
    minecraft::install::InstallContext context{DataDir{data_dir}, *client, roots, RetryPolicy::standard()};

    // Normal mode with the version in place sends nothing.
    const bool requests = verify || !fs::exists(data_dir / "minecraft" / "versions" / kMinecraft);
    run_rounds(rounds, requests, [&](int) {
        auto channel = Progress::channel();
        RoundSpan span;
        auto result = minecraft::install::install_minecraft(
            context, kMinecraft, api::LoaderSpec{api::LoaderSpec::Kind::Fabric, kLoader}, channel.sender, verify);
        RoundTime time = span.stop();
        if (!result) die("install_minecraft failed: " + result.error().message());
        time.detail = progress_counts(channel.sender.snapshot()) + " classpath=" + std::to_string(result->classpath.size());
        return time;
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "generate" && args.size() >= 4 && args.size() <= 7) {
        std::size_t assets = args.size() >= 5 ? std::stoul(args[4]) : 4000;
        std::size_t libraries = args.size() >= 6 ? std::stoul(args[5]) : 300;
        std::size_t client_mib = args.size() >= 7 ? std::stoul(args[6]) : 20;
        return generate(args[1], args[2], args[3], assets, libraries, client_mib);
    }
    if (!args.empty() && args[0] == "install" && (args.size() == 4 || args.size() == 5)) {
        int rounds = args.size() == 5 ? std::stoi(args[4]) : 1;
        return install(args[1], args[2], args[3] == "1", std::max(rounds, 1));
    }
    std::cerr << "usage: install_bench generate <www-dir> <origin> <manifest> [assets libraries client-mib]\n"
                 "       install_bench install <origin> <data-dir> <verify 0|1> [rounds]\n";
    return 2;
}
