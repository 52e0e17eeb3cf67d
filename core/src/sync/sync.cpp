#include "sync/sync.h"

#include "platform.h"

#include "ascii.h"
#include "bounded.h"
#include "file_lock.h"
#include "files.h"
#include "json.h"
#include "log.h"
#include "runtime.h"
#include "sync/relative_path.h"
#include "utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace larkeno::json {

template <>
struct Reader<sync::SyncState> {
    static sync::SyncState read(const Value& v) {
        if (!v.is_object()) invalid_type(v, "struct SyncState");
        sync::SyncState s;
        Record r(v, "SyncState", 1);
        r.required("files", s.files);
        r.finish();
        return s;
    }
};

}  // namespace larkeno::json

namespace larkeno::sync {

namespace {

constexpr std::string_view kManifestWhat = "asset manifest";
constexpr std::string_view kStateDir = ".larkeno";

using ascii::iequals;
using ascii::lowered;

bool is_sha256_hex(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// The first entry on the way from `root` down `rel` that is a symbolic link
// (the last component only with `include_last`). Entries that do not exist
// yet end the walk: the directories created for them later are real ones.
std::optional<fs::path> linked_component(const fs::path& root, const fs::path& rel, bool include_last) {
    std::vector<fs::path> parts(rel.begin(), rel.end());
    if (!include_last && !parts.empty()) parts.pop_back();
    fs::path current = root;
    for (const auto& part : parts) {
        current /= part;
        std::error_code ec;
        fs::file_status st = fs::symlink_status(platform::system_path(current), ec);
        if (ec || !fs::exists(st)) return std::nullopt;
        if (fs::is_symlink(st)) return current;
    }
    return std::nullopt;
}

// Writing or pruning through a link could reach files outside the game
// directory, so such a link stops the synchronisation instead.
CoreError link_error(const fs::path& link) {
    return CoreError::io(link, IoError(std::make_error_code(std::errc::operation_not_permitted),
                                       "symbolic link in the game directory, not followed"));
}

// The SHA-256 of a regular file reached without any symbolic link below the
// game directory; none for anything else, so a link never leads the digest
// (or a later deletion) outside. Owns its arguments: runs on the blocking pool.
std::optional<std::string> hash_inside_blocking(fs::path game_dir, fs::path rel) {
    try {
        if (linked_component(game_dir, rel, true)) return std::nullopt;
        fs::path full = game_dir / rel;
        std::error_code ec;
        fs::file_status st = fs::symlink_status(platform::system_path(full), ec);
        if (ec || !fs::is_regular_file(st)) return std::nullopt;
        return hash_file_hex_blocking(std::move(full));
    } catch (const std::exception&) {
        // A job that ends without a result counts as a file without a hash.
        return std::nullopt;
    }
}

// True when some kept path lies below the directory text `dir_text`.
bool keeps_below(const KeepSet& keep, const std::string& dir_text) {
    std::string prefix = dir_text + "/";
    auto it = keep.lower_bound(prefix);
    return it != keep.end() && it->starts_with(prefix);
}

Result<std::uint64_t> prune_dir(const fs::path& dir, const std::string& dir_text, const KeepSet& keep, bool top) {
    std::error_code ec;
    // Entries come in the system's form of the path, for the calls made on them.
    fs::directory_iterator it(platform::system_path(dir), ec);
    if (ec) {
        if (top && ec == std::errc::no_such_file_or_directory) return std::uint64_t{0};
        return CoreError::io(dir, ec);
    }
    // Listed first, changed afterwards: removing entries while reading the
    // directory leaves it unspecified whether they are still reported.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator end; it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return CoreError::io(dir, ec);

    std::uint64_t count = 0;
    for (const auto& entry : entries) {
        // Names that are not valid Unicode become lossy text and never match.
        std::string text = dir_text + "/" + platform::fold_name_case(utf8::lossy(entry.path().filename().native()));
        // The kind the listing gave, without following links: a link to a
        // directory is a link, deleted as a file and never walked into.
        bool link = entry.is_symlink(ec);
        if (ec) return CoreError::io(dir, ec);
        bool directory = !link && entry.is_directory(ec);
        if (ec) return CoreError::io(dir, ec);

        if (directory) {
            count += LK_TRY(prune_dir(entry.path(), text, keep, false));
            if (keeps_below(keep, text)) continue;
            bool empty = fs::is_empty(entry.path(), ec);
            if (ec) return CoreError::io(entry.path(), ec);
            if (empty) {
                fs::remove(entry.path(), ec);
                if (ec) return CoreError::io(entry.path(), ec);
            }
            continue;
        }
        if (keep.contains(text)) continue;
        if (fs::remove(entry.path(), ec)) ++count;
        if (ec) return CoreError::io(entry.path(), ec);
    }
    return count;
}

}  // namespace

namespace {

// Whether a first component names the state directory: in any letter case,
// and on Windows also under its 8.3 short alias ("LARKEN~1").
bool names_state_dir(std::string_view first) {
    if (iequals(first, kStateDir)) return true;
#ifdef _WIN32
    const std::string folded = platform::fold_name_case(first);
    if (folded.size() > 7 && folded.starts_with("LARKEN~") &&
        std::all_of(folded.begin() + 7, folded.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
#endif
    return false;
}

}  // namespace

Result<fs::path> validate_managed_path(std::string_view text) {
    fs::path path = LK_TRY(validate_relative_path(text));
    if (names_state_dir(text.substr(0, text.find('/'))))
        return CoreError::invalid_data("path", debug_quoted(text) + ": reserved directory");
    return path;
}

Result<void> validate_manifest(const Manifest& manifest) {
    if (manifest.format_version != 1)
        return CoreError::invalid_data(kManifestWhat, "format version " + std::to_string(manifest.format_version) +
                                                          " is not supported by this launcher version");
    // Two paths that name one file (on Windows: in another letter case) are
    // refused: which of the two contents would stay is not for us to guess.
    std::set<std::string> seen;
    for (const auto& file : manifest.files) {
        LK_TRY(validate_managed_path(file.path));
        if (!seen.insert(platform::fold_name_case(file.path)).second)
            return CoreError::invalid_data(kManifestWhat, "duplicate path " + file.path);
        if (!is_sha256_hex(file.sha256))
            return CoreError::invalid_data(kManifestWhat, "invalid sha256 for " + file.path);
    }
    for (const auto& dir : manifest.managed_directories) LK_TRY(validate_managed_path(dir));
    return ok();
}

fs::path sync_state_path(const fs::path& game_dir) { return game_dir / kStateDir / "sync.json"; }

SyncState SyncState::load(const fs::path& game_dir) {
    auto bytes = read_file(sync_state_path(game_dir));
    if (!bytes) return {};
    auto state = json::read<SyncState>(*bytes, "sync state");
    if (!state) return {};
    return std::move(state).value();
}

Result<void> SyncState::save(const fs::path& game_dir) const {
    fs::path dir = game_dir / kStateDir;
    if (auto link = linked_component(game_dir, kStateDir, true)) return link_error(*link);
    std::error_code ec;
    platform::create_directories(dir, ec);
    if (ec) return CoreError::io(dir, ec);

    std::string text;
    try {
        // The map's order is the paths' byte order, which a sorted JSON object
        // keeps; an insertion-ordered one would search all keys at each insert.
        nlohmann::json doc;
        nlohmann::json map = nlohmann::json::object();
        auto& members = map.get_ref<nlohmann::json::object_t&>();
        for (const auto& [path, hash] : files) members.emplace_hint(members.end(), path, hash);
        doc.emplace("files", std::move(map));
        text = doc.dump(2);
    } catch (const nlohmann::ordered_json::exception& e) {
        return CoreError::invalid_data("sync state", e.what());
    }

    return replace_json_file(sync_state_path(game_dir), text);
}

Result<std::uint64_t> prune_managed_directory(const fs::path& dir, std::string_view dir_text, const KeepSet& keep) {
    // Compared as the platform compares names: on Windows "Mods/A.jar" is
    // the file "mods/a.jar", which a case-only rename must not delete.
    KeepSet folded;
    for (const auto& k : keep) folded.insert(platform::fold_name_case(k));
    return prune_dir(dir, platform::fold_name_case(dir_text), folded, true);
}

Result<std::uint64_t> prune_managed_directory_blocking(fs::path dir, std::string dir_text, KeepSet keep) {
    try {
        return prune_managed_directory(dir, dir_text, keep);
    } catch (const std::exception& e) {
        return CoreError::other(std::string("cleanup task failed: ") + e.what());
    }
}

Result<SyncSummary> sync_profile_files(const http::HttpClient& client, const Url& api_base, const Manifest& manifest,
                                       const Url& manifest_url, Progress progress, const fs::path& game_dir,
                                       std::string_view session_token, std::stop_token stop,
                                       const RetryPolicy& retry) {
    LK_TRY(validate_manifest(manifest));
    progress.set_stage(kModsStage);

    std::error_code ec;
    platform::create_directories(game_dir, ec);
    if (ec) return CoreError::io(game_dir, ec);
    // One synchronisation of a game directory at a time, in this process and
    // in every other launcher on the data directory; the lock file lies
    // beside the game directory, outside what the manifest governs.
    std::optional<FileLock> lock = LK_TRY(lock_file(lock_file_for(game_dir), stop));
    if (!lock) return cancelled_error();

    SyncState state = SyncState::load(game_dir);
    SyncSummary summary;
    KeepSet keep;
    for (const auto& file : manifest.files) keep.insert(file.path);

    // Managed directories: unlisted files go, one directory at a time.
    for (const auto& dir_text : manifest.managed_directories) {
        fs::path rel = LK_TRY(validate_managed_path(dir_text));
        if (auto link = linked_component(game_dir, rel, true)) return link_error(*link);
        auto task = runtime::spawn_blocking(
            [dir = game_dir / rel, dir_text, keep] { return prune_managed_directory_blocking(dir, dir_text, keep); });
        auto pruned = task.get(stop);
        if (!pruned) return cancelled_error();
        summary.removed += LK_TRY(std::move(*pruned));
    }

    // Stale files: installed by an earlier synchronisation, no longer listed.
    // Deleted only while they still hold what was installed.
    std::vector<std::string> stale;
    for (const auto& [path, hash] : state.files)
        if (!keep.contains(path)) stale.push_back(path);
    for (const auto& path : stale) {
        std::string recorded = std::move(state.files.extract(path).mapped());
        auto rel = validate_managed_path(path);
        if (!rel) continue;
        auto task = runtime::spawn_blocking([game_dir, rel = *rel] { return hash_inside_blocking(game_dir, rel); });
        auto local = task.get(stop);
        if (!local) return cancelled_error();
        if (!*local || **local != recorded) continue;
        fs::path full = game_dir / *rel;
        if (fs::remove(platform::system_path(full), ec)) ++summary.removed;
        if (ec) return CoreError::io(full, ec);
    }

    // Local digests of every manifest file, a bounded number at a time: as
    // many workers on the blocking pool, each hashing one file after another
    // in manifest order. A cancelled run stops waiting at once; a file being
    // hashed then is finished, and no worker starts another.
    struct Hashing {
        fs::path game_dir;
        std::vector<fs::path> rels;
        std::vector<std::optional<std::string>> local;
        std::atomic<std::size_t> next{0};
        std::stop_token stop;
    };
    auto hashing = std::make_shared<Hashing>();
    hashing->game_dir = game_dir;
    hashing->stop = stop;
    hashing->rels.reserve(manifest.files.size());
    for (const auto& file : manifest.files) hashing->rels.push_back(LK_TRY(validate_managed_path(file.path)));
    hashing->local.resize(manifest.files.size());
    const std::size_t workers = std::min(kSyncConcurrency, hashing->rels.size());
    bool hashed = run_bounded<bool>(
        workers, workers, stop,
        [&](std::size_t w, std::shared_ptr<Completions<bool>> done) {
            return runtime::spawn_blocking([w, done, hashing] {
                Hashing& h = *hashing;
                while (!h.stop.stop_requested()) {
                    std::size_t i = h.next.fetch_add(1, std::memory_order_relaxed);
                    if (i >= h.rels.size()) break;
                    h.local[i] = hash_inside_blocking(h.game_dir, h.rels[i]);
                }
                done->post(w, true);
            });
        },
        [](std::size_t, bool) { return true; }, Unfinished::Release);
    if (!hashed) return cancelled_error();
    const std::vector<fs::path>& rels = hashing->rels;
    const std::vector<std::optional<std::string>>& local = hashing->local;

    // Decisions, in manifest order.
    std::vector<DownloadItem> items;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const ManifestFile& file = manifest.files[i];
        std::string expected = lowered(file.sha256);
        if (local[i] && *local[i] == expected) {
            state.files.insert_or_assign(file.path, expected);
            continue;
        }
        if (local[i] && file.policy == FilePolicy::Editable) {
            auto recorded = state.files.find(file.path);
            bool untouched = recorded != state.files.end() && recorded->second == *local[i];
            if (!untouched) {
                ++summary.kept;
                continue;
            }
        }

        UrlResult url = Url::join(manifest_url, file.url);
        if (!url) return CoreError::invalid_data(kManifestWhat, file.url + ": " + url.error());
        if (url->scheme() != "http" && url->scheme() != "https")
            return CoreError::invalid_data(kManifestWhat, "unsupported URL scheme");

        fs::path destination = game_dir / rels[i];
        if (auto link = linked_component(game_dir, rels[i], false)) return link_error(*link);

        std::optional<std::string> token;
        if (!session_token.empty() && same_origin(api_base, url->str())) token = std::string(session_token);
        items.push_back(DownloadItem{url->str(), std::move(destination), file.size,
                                     ExpectedHash::sha256(file.sha256), std::move(token)});
        state.files.insert_or_assign(file.path, expected);
    }

    summary.downloaded = items.size();
    LK_TRY(download_all(std::move(items), client, progress, kSyncConcurrency, stop, retry));
    LK_TRY(state.save(game_dir));

    log::info(kLogTarget, "profile files synchronized",
              {{"manifest", manifest.version.value_or("unversioned")},
               {"downloaded", std::to_string(summary.downloaded)},
               {"kept", std::to_string(summary.kept)},
               {"removed", std::to_string(summary.removed)}});
    return summary;
}

}  // namespace larkeno::sync
