#pragma once
// Makes one game version with its Fabric loader ready to start: the version
// file and the loader profile, merged; the client jar, the libraries, the
// asset index and the asset objects below minecraft/ in the data directory.
//
// A normal launch trusts the disk: cached version files that read are used
// without a request, and a game file counts as current when it exists with
// the expected size. A verification fetches the version file and the loader
// profile again and compares the digest of every game file whose digest is
// known, fetching again what differs.
//
// Everything here blocks the calling task (a worker of the I/O runtime) and
// stops at its next wait once `stop` is requested.

#include "api/types.h"
#include "data_dir.h"
#include "error.h"
#include "http.h"
#include "../install.h"  // the download engine, not minecraft/install.h
#include "minecraft/libraries.h"
#include "minecraft/version.h"
#include "progress.h"
#include "service_roots.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::minecraft::install {

// What the installer needs of the core context.
struct InstallContext {
    DataDir data_dir;
    http::HttpClient client;
    ServiceRoots roots;
    RetryPolicy retry = RetryPolicy::standard();
};

// What the rest of the launch needs of the installed version.
struct InstalledVersion {
    std::string id;  // the loader profile's id; the command line's version name
    std::string minecraft_version;
    std::string main_class;
    // Library jars in the merged order, then the client jar.
    std::vector<std::filesystem::path> classpath;
    std::string asset_index;  // the game file's asset index id
    std::vector<Argument> jvm_arguments;   // the game's, then the loader's
    std::vector<Argument> game_arguments;  // the game's, then the loader's
    // What the game's own file asks for; none when it says nothing.
    std::optional<std::uint32_t> java_major;
};

// "fabric-loader-{loader}-{minecraft}": the directory and file name of the
// stored loader profile.
std::string loader_profile_id(std::string_view loader_version, std::string_view minecraft_version);

// The whole installation. Sets the stages Preparing, Game and Assets on
// `progress`; the library and client bytes count in Game, the asset index
// and object bytes in Assets. An unknown version is
// Other "Minecraft {} does not exist"; a loader the metadata service does not
// know (HTTP 400-499) is Other "Fabric loader {} is not available for
// Minecraft {}".
Result<InstalledVersion> install_minecraft(const InstallContext& context, std::string_view minecraft_version,
                                           const api::LoaderSpec& loader, Progress progress, bool verify,
                                           std::stop_token stop = {});

// A version file or loader profile from disk, read on the blocking pool:
// Io with the path as context, or InvalidData with the path as `what`.
Result<VersionJson> read_version_json(const std::filesystem::path& path, std::stop_token stop = {});

// Gives library items without a digest the SHA-1 of the repository's
// "<url>.sha1" sidecar, at most 4 fetched at once: items whose file is
// missing, and with `verify` also those whose file is present, so that a
// verification can tell a damaged jar (the loader's own jars state no
// digest). A sidecar that cannot be fetched or holds no digest leaves its
// item as it was. Never fails.
void fill_sidecar_digests(const http::HttpClient& client, std::vector<DownloadItem>& items,
                          std::stop_token stop = {}, const RetryPolicy& retry = RetryPolicy::standard(),
                          bool verify = false);

// The digest of a sidecar body: its first white-space-delimited token when
// that is 40 hexadecimal digits, in lower case.
std::optional<std::string> sidecar_digest(std::string_view body);

}  // namespace larkeno::minecraft::install
