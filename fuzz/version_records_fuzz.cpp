// The game's public metadata and the Java service's answer, read from remote
// documents. The first byte picks the reader, the rest is the document: each
// gives its record or an InvalidData error, never a crash. A version file is
// also merged over a fixed small game version, and every library file it
// names must stay inside the libraries directory.
// fuzz options: -max_len=16384
#include "error.h"
#include "install.h"
#include "java_records.h"
#include "log.h"
#include "minecraft/libraries.h"
#include "minecraft/version.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

namespace mc = larkeno::minecraft;
namespace install = larkeno::minecraft::install;
namespace fs = std::filesystem;

// An error of another kind, or one with no message, aborts; a proper refusal gives null. The
// pointer aims into the result passed in, so a caller that uses it keeps that result in a
// variable, while the switch below passes temporaries and drops the pointer.
template <class T>
const T* read_checked(const larkeno::Result<T>& r) {
    if (r) return &*r;
    if (!r.error().template is<larkeno::error::InvalidData>()) std::abort();
    if (r.error().message().empty()) std::abort();
    return nullptr;
}

const fs::path& libraries_dir() {
    static const fs::path dir = "/nonexistent/larkeno-fuzz/libraries";
    return dir;
}

// Lexically below the libraries directory, with no component that climbs.
void check_inside(const fs::path& path) {
    // The path has to start with the components of the directory: "/", "nonexistent",
    // "larkeno-fuzz", "libraries". Comparing whole components keeps a sibling such as "libraries2"
    // from passing.
    auto it = path.begin();
    for (const auto& part : libraries_dir()) {
        if (it == path.end() || *it != part) std::abort();
        ++it;
    }
    // The directory itself is no file inside it, so at least one more component has to follow.
    if (it == path.end()) std::abort();
    for (; it != path.end(); ++it) {
        const auto& part = it->native();
        // A trailing slash shows up as an empty last component.
        if (part.empty() || part == "." || part == ".." || it->has_root_path()) std::abort();
    }
}

void check_library(const mc::Library& library) {
    (void)install::library_key(library);
    auto item = install::library_download(library, libraries_dir());
    const auto* download = read_checked(item);
    // Success may still mean there is nothing to download; a path is checked only when there is
    // one.
    if (download && *download) check_inside((*download)->path);
}

const mc::VersionJson& game_version() {
    static const mc::VersionJson game = [] {
        auto v = mc::parse_version_json(R"({
            "id": "1.20.4",
            "mainClass": "net.minecraft.client.main.Main",
            "arguments": {"game": ["--username", "${auth_player_name}"], "jvm": ["-cp", "${classpath}"]},
            "libraries": [
                {"name": "org.ow2.asm:asm:9.5", "downloads": {"artifact": {"path": "org/ow2/asm/asm/9.5/asm-9.5.jar",
                 "sha1": "dc6ea1875f4d64fbc85e1691c95b96a3d8569c90", "size": 121863,
                 "url": "https://libraries.minecraft.net/org/ow2/asm/asm/9.5/asm-9.5.jar"}}},
                {"name": "com.mojang:logging:1.1.1"}
            ],
            "javaVersion": {"majorVersion": 17}
        })", "game version");
        // The text is fixed, so a failure here never depends on the fuzzed input.
        if (!v) std::abort();
        return std::move(v).value();
    }();
    return game;
}

void version_file(std::string_view text) {
    auto parsed = mc::parse_version_json(text, "version file");
    const auto* v = read_checked(parsed);
    if (!v) return;
    for (const auto& library : v->libraries) check_library(library);
    auto merge = install::merge_loader_profile(game_version(), *v);
    const auto* merged = read_checked(merge);
    if (!merged) return;
    // The merge has to leave one library per key: insert reports false for the second holder of a
    // key, whether the two came from the game, the version file or one of each.
    std::set<std::string> keys;
    for (const auto& library : merged->libraries)
        if (!keys.insert(install::library_key(library)).second) std::abort();
    // JVM arguments add up with none dropped: the game version has two, so a file with three has
    // to give five.
    if (merged->jvm_arguments.size() != game_version().arguments.jvm.size() + v->arguments.jvm.size()) std::abort();
}

void coordinate(std::string_view text) {
    auto parsed = install::parse_maven_coordinate(text);
    const auto* c = read_checked(parsed);
    if (c) {
        (void)install::maven_path(*c);
        // A coordinate's own text reads back as the same coordinate.
        auto again = install::parse_maven_coordinate(c->text());
        if (!again || !(*again == *c)) std::abort();
    }
    // Only the name is set, and the library is tried even when the text was refused as a
    // coordinate.
    mc::Library library;
    library.name = std::string(text);
    check_library(library);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        larkeno::log::set_filter([](larkeno::log::Level, std::string_view) { return false; });
        (void)game_version();
        // Parsing the fixed version on the first run makes a broken one fail at once, not only
        // when an input reaches the merge.
        return true;
    }();
    (void)quiet;
    // Without a first byte there is no reader to pick, and size - 1 would wrap around.
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0: read_checked(mc::parse_version_manifest(text, "version manifest")); break;
        case 1: version_file(text); break;
        case 2: read_checked(mc::parse_asset_index(text, "asset index")); break;
        case 3: read_checked(larkeno::java::parse_adoptium_assets(text, "adoptium")); break;
        case 4: coordinate(text); break;
    }
    return 0;
}
