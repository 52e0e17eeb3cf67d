#pragma once
// Profile file synchronisation: brings a profile's game directory into line
// with its file manifest. Missing or outdated files are downloaded, a user's
// changes to editable files are kept, unlisted files in managed directories
// are pruned, and files an earlier synchronisation installed that the
// manifest no longer lists are removed unless the user changed them. What
// was installed is remembered in .larkeno/sync.json inside the game directory.
//
// Nothing outside the game directory is written or removed: every manifest
// path passes the relative-path rules, and symbolic links met below the game
// directory are never followed (a linked directory on the way to a managed
// directory or a manifest file fails the synchronisation; a link in a
// managed directory is removed as a link; a link at a file's place counts as
// no file).

#include "error.h"
#include "hash.h"
#include "http.h"
#include "install.h"
#include "manifest.h"
#include "progress.h"
#include "url.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace larkeno::sync {

inline constexpr std::string_view kLogTarget = "larkeno_core::sync";

// The progress stage of the profile's files.
inline constexpr std::uint8_t kModsStage = 4;

// At most this many manifest files are hashed, and downloaded, at once.
inline constexpr std::size_t kSyncConcurrency = 12;

// The manifest's path texts, compared exactly (letter case included).
using KeepSet = std::set<std::string, std::less<>>;

// validate_relative_path, then refuses ".larkeno" (in any letter case) as the
// first component: that directory holds the sync state. Pure.
Result<std::filesystem::path> validate_managed_path(std::string_view text);

// Format version 1; every file path valid, not repeated and with a 64-digit
// hexadecimal sha256; every managed directory valid. Pure.
Result<void> validate_manifest(const Manifest& manifest);

// What the last successful synchronisation installed in a game directory.
struct SyncState {
    // Manifest path (as written in the manifest) -> lower-case SHA-256 hex,
    // ordered by the bytes of the path.
    std::map<std::string, std::string> files;

    // Missing, unreadable or invalid state files give an empty state.
    static SyncState load(const std::filesystem::path& game_dir);
    // Pretty JSON written to sync.json.tmp and moved over sync.json. Blocking.
    Result<void> save(const std::filesystem::path& game_dir) const;

    bool operator==(const SyncState&) const = default;
};

// <game dir>/.larkeno/sync.json
std::filesystem::path sync_state_path(const std::filesystem::path& game_dir);

struct SyncSummary {
    std::uint64_t downloaded = 0;  // files handed to the download engine
    std::uint64_t kept = 0;        // editable files left as the user changed them
    std::uint64_t removed = 0;     // files deleted, by pruning or as stale files

    bool operator==(const SyncSummary&) const = default;
};

// Deletes every file below `dir` whose text "<dir_text>/<name>..." is not in
// `keep`, and every directory left empty that no kept path lies below. Links
// are removed as files, never followed. A missing `dir` removes nothing.
// Returns the number of files deleted. Blocking.
Result<std::uint64_t> prune_managed_directory(const std::filesystem::path& dir, std::string_view dir_text,
                                              const KeepSet& keep);
// The body for the blocking pool; owns its arguments. An unexpected failure
// of the walk is Other "cleanup task failed: {}".
Result<std::uint64_t> prune_managed_directory_blocking(std::filesystem::path dir, std::string dir_text, KeepSet keep);

// Synchronises `game_dir` with a manifest fetched from `manifest_url`.
// Relative file URLs resolve against `manifest_url`; `session_token` goes
// only to files on the origin of `api_base`. Runs inside a task of the I/O
// runtime; pruning and hashing run on the blocking pool. When `stop` is
// requested it returns at its current wait with the download engine's
// cancellation error, and the sync state is not written.
Result<SyncSummary> sync_profile_files(const http::HttpClient& client, const Url& api_base, const Manifest& manifest,
                                       const Url& manifest_url, Progress progress,
                                       const std::filesystem::path& game_dir, std::string_view session_token,
                                       std::stop_token stop = {}, const RetryPolicy& retry = RetryPolicy::standard());

}  // namespace larkeno::sync
