// Benchmark driver for the game installer. install_bench.sh runs it against a
// local nginx; it has two commands:
//
//   install_bench generate <www-dir> <origin> [assets] [libraries] [client-mib]
//       Writes a synthetic game version as static files under <www-dir>, in
//       the layout of the game's and the loader's services: the version
//       manifest, the version file, the client jar, game libraries with
//       artifact downloads, loader libraries in a Maven repository with
//       ".sha1" sidecars (a few also state their digest), the loader
//       profile, the asset index and the asset objects. Every URL inside
//       the documents starts with <origin> (e.g. http://127.0.0.1:8080).
//       Contents are random from a fixed seed.
//
//   install_bench install <origin> <data-dir> <verify 0|1> [rounds]
//       Runs install_minecraft into <data-dir> `rounds` times and prints
//       "round <n> <ms> ..." for each, then "best <ms>". The call must
//       succeed; the process fails otherwise.

#include "hash.h"
#include "http.h"
#include "minecraft/install.h"
#include "minecraft/libraries.h"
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
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace larkeno;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::uint64_t kSeed = 0x6c61726b656e6f02ULL;
constexpr const char* kMinecraft = "1.21.1";
constexpr const char* kLoader = "0.16.9";
constexpr const char* kAssetIndexId = "17";

[[noreturn]] void die(const std::string& text) {
    std::cerr << "install_bench: " << text << '\n';
    std::exit(1);
}

std::string sha1_hex(std::string_view bytes) {
    Hasher hasher(HashKind::Sha1);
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

std::string coordinate_path(const std::string& name) {
    auto coordinate = minecraft::install::parse_maven_coordinate(name);
    if (!coordinate) die("bad coordinate " + name);
    return minecraft::install::maven_path(*coordinate);
}

// Two thirds of the libraries belong to the game's file with an artifact
// download; the rest come from the loader profile's Maven repository, every
// fifth of them also stating its digest and size.
int generate(const fs::path& www, std::string origin, std::size_t asset_count, std::size_t library_count,
             std::size_t client_mib) {
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    std::mt19937_64 rng(kSeed);
    std::uniform_int_distribution<std::size_t> asset_size(1024, 64 * 1024);
    std::uniform_int_distribution<std::size_t> library_size(10 * 1024, 500 * 1024);

    std::uint64_t total_bytes = 0;
    std::size_t total_files = 0;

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
            entry["downloads"] = {{"artifact",
                                   {{"path", path},
                                    {"sha1", digest},
                                    {"size", content.size()},
                                    {"url", origin + "/libraries/" + path}}}};
            game_libraries.push_back(std::move(entry));
        } else {
            write_file(www / "maven" / path, content);
            write_file(www / "maven" / (path + ".sha1"), digest);
            entry["url"] = origin + "/maven/";
            if ((i - game_count) % 5 == 0) {
                entry["sha1"] = digest;
                entry["size"] = content.size();
            }
            loader_libraries.push_back(std::move(entry));
        }
        total_bytes += content.size();
        ++total_files;
    }

    // Assets.
    Json objects = Json::object();
    for (std::size_t i = 0; i < asset_count; ++i) {
        std::string content = random_bytes(rng, asset_size(rng));
        std::string digest = sha1_hex(content);
        write_file(www / "assets" / digest.substr(0, 2) / digest, content);
        objects["minecraft/bench/" + std::to_string(i) + ".ogg"] = {{"hash", digest}, {"size", content.size()}};
        total_bytes += content.size();
        ++total_files;
    }
    std::string index = Json{{"objects", std::move(objects)}}.dump(2);
    std::string index_path = "/v1/packages/" + sha1_hex(index) + "/" + kAssetIndexId + ".json";
    write_file(www / index_path.substr(1), index);
    total_bytes += index.size();
    ++total_files;

    // Client jar.
    std::string client = random_bytes(rng, client_mib << 20);
    std::string client_path = "/v1/objects/" + sha1_hex(client) + "/client.jar";
    write_file(www / client_path.substr(1), client);
    total_bytes += client.size();
    ++total_files;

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
    total_bytes += version_file.size();
    ++total_files;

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
    write_file(www / "v2/versions/loader" / kMinecraft / kLoader / "profile/json", profile_text);
    total_bytes += profile_text.size();
    ++total_files;

    std::printf("installed files %zu bytes %llu\n", total_files, static_cast<unsigned long long>(total_bytes));
    return 0;
}

int install(std::string origin, const fs::path& data_dir, bool verify, int rounds) {
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    auto client = http::build_http_client();
    if (!client) die("cannot build the HTTP client: " + client.error().message());

    ServiceRoots roots;
    roots.version_manifest = origin + "/mc/game/version_manifest_v2.json";
    roots.loader_metadata = origin + "/v2";
    roots.asset_objects = origin + "/assets";
    roots.maven_repository = origin + "/libraries/";
    minecraft::install::InstallContext context{DataDir{data_dir}, *client, roots, RetryPolicy::standard()};

    double best = 0;
    for (int r = 1; r <= rounds; ++r) {
        auto channel = Progress::channel();
        auto start = std::chrono::steady_clock::now();
        auto result = minecraft::install::install_minecraft(
            context, kMinecraft, api::LoaderSpec{api::LoaderSpec::Kind::Fabric, kLoader}, channel.sender, verify);
        auto end = std::chrono::steady_clock::now();
        if (!result) die("install_minecraft failed: " + result.error().message());
        double ms = std::chrono::duration<double, std::milli>(end - start).count();
        auto p = channel.sender.snapshot();
        std::printf("round %d %.1f done=%llu total=%llu classpath=%zu\n", r, ms,
                    static_cast<unsigned long long>(p.done), static_cast<unsigned long long>(p.total),
                    result->classpath.size());
        best = r == 1 ? ms : std::min(best, ms);
    }
    std::printf("best %.1f\n", best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "generate" && args.size() >= 3 && args.size() <= 6) {
        std::size_t assets = args.size() >= 4 ? std::stoul(args[3]) : 4000;
        std::size_t libraries = args.size() >= 5 ? std::stoul(args[4]) : 300;
        std::size_t client_mib = args.size() >= 6 ? std::stoul(args[5]) : 20;
        return generate(args[1], args[2], assets, libraries, client_mib);
    }
    if (!args.empty() && args[0] == "install" && (args.size() == 4 || args.size() == 5)) {
        int rounds = args.size() == 5 ? std::stoi(args[4]) : 1;
        return install(args[1], args[2], args[3] == "1", std::max(rounds, 1));
    }
    std::cerr << "usage: install_bench generate <www-dir> <origin> [assets libraries client-mib]\n"
                 "       install_bench install <origin> <data-dir> <verify 0|1> [rounds]\n";
    return 2;
}
