#include "minecraft/install.h"

#include "ascii.h"
#include "file_lock.h"
#include "files.h"
#include "hash.h"
#include "launch_stage.h"
#include "platform.h"
#include "runtime.h"
#include "sync/relative_path.h"
#include "utf8.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>

namespace larkeno::minecraft::install {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDownloadConcurrency = 12;
constexpr std::size_t kSidecarConcurrency = 4;
// An asset index this large is hashed on the blocking pool while it is
// parsed, in pieces.
constexpr std::size_t kIndexBytesHashedApart = 1 << 20;
// Below this size, an asset index not on disk is fetched into memory before
// the asset stage (fetch_index).
constexpr std::size_t kIndexBytesFetchedAhead = 1 << 20;

// A document of the installation (a version file, a loader profile, the
// asset index: a few MB at most), read on the calling thread: handing the
// read to the blocking pool and waking for its answer costs more than the
// read. The reader opens only a regular file, without waiting, so nothing
// planted at the name (a pipe) can hold the launch.
Result<std::string> read_file(const fs::path& path, std::stop_token stop) {
    if (stop.stop_requested()) return cancelled_error();
    return larkeno::read_file(path);
}

// The loader profile keeps the service's bytes; it replaces the old one only
// once it is complete.
Result<void> store_profile_blocking(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    platform::create_directories(path.parent_path(), ec);
    if (ec) return CoreError::io(path.parent_path(), ec);

    return replace_json_file(path, bytes);
}

// A version text goes into the services' URLs, so it is held to the alphabet
// of Maven coordinates and is no dot segment, whatever validated it before.
Result<void> check_version_text(std::string_view text, std::string_view field) {
    bool plain = !text.empty() && text != "." && text != "..";
    for (char c : text)
        if (!ascii::is_alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') plain = false;
    if (!plain) return CoreError::invalid_data("profile", "invalid " + std::string(field));
    return ok();
}

// The directory of a version or loader profile below versions/. Only the
// services' answer tells whether a version exists, so this is asked once it
// has: the text must then also be a file name on every system (on Windows a
// trailing dot vanishes, and "1.2." would be the directory of "1.2").
Result<fs::path> version_dir(const fs::path& versions_dir, std::string_view id) {
    return versions_dir / LK_TRY(sync::validate_relative_path(id));
}

RuleEnvironment installation_environment() {
    return RuleEnvironment{};  // no features; the build's OS and architecture
}

// The game's version file: from disk when allowed and readable, else through
// the manifest.
Result<VersionJson> game_version_file(const InstallContext& context, const std::string& version,
                                      const Result<fs::path>& dir, bool verify, std::stop_token stop) {
    if (!verify && dir) {
        auto cached = read_version_json(*dir / (version + ".json"), stop);
        if (cached) return cached;
        if (stop.stop_requested()) return cancelled_error();
    }

    const std::string& manifest_url = context.roots.version_manifest;
    std::string body = LK_TRY(fetch_bytes(context.client, manifest_url, stop, context.retry));
    VersionManifest manifest = LK_TRY(parse_version_manifest(body, manifest_url));

    const VersionEntry* entry = nullptr;
    for (const VersionEntry& e : manifest.versions) {
        if (e.id == version) {
            entry = &e;
            break;
        }
    }
    if (!entry) return CoreError::other("Minecraft " + version + " does not exist");
    if (!dir) return dir.error();
    const fs::path path = *dir / (version + ".json");

    DownloadItem item;
    item.url = entry->url;
    item.path = path;
    item.hash = ExpectedHash::sha1(entry->sha1);
    // The version file never shows in the launch progress.
    Progress unseen = Progress::channel().sender;
    LK_TRY(download_missing({std::move(item)}, context.client, unseen, 1, true, stop, context.retry));
    return read_version_json(path, stop);
}

// The loader profile, and the storing of one just fetched, which runs on
// the blocking pool while the caller goes on with work that writes nothing:
// its outcome is taken before any later step's.
struct LoaderProfile {
    VersionJson json;
    std::optional<runtime::Task<Result<void>>> storing;

    // The storing's outcome; success when there was none.
    Result<void> stored(std::stop_token stop) {
        if (!storing) return ok();
        auto outcome = storing->get(stop);
        storing.reset();
        if (!outcome) return cancelled_error();
        return std::move(*outcome);
    }
};

Result<LoaderProfile> loader_profile(const InstallContext& context, const std::string& minecraft_version,
                                     const std::string& loader_version, const fs::path& versions_dir, bool verify,
                                     std::stop_token stop) {
    const std::string id = loader_profile_id(loader_version, minecraft_version);
    Result<fs::path> dir = version_dir(versions_dir, id);
    if (!verify && dir) {
        auto cached = read_version_json(*dir / (id + ".json"), stop);
        if (cached) return LoaderProfile{std::move(cached).value(), {}};
        if (stop.stop_requested()) return cancelled_error();
    }

    std::string url = context.roots.loader_metadata + "/versions/loader/" + minecraft_version + "/" +
                      loader_version + "/profile/json";
    auto fetched = fetch_bytes(context.client, url, stop, context.retry);
    if (!fetched) {
        auto status = fetched.error().http_status();
        if (status && *status >= 400 && *status <= 499)
            return CoreError::other("Fabric loader " + loader_version + " is not available for Minecraft " +
                                    minecraft_version);
        return std::move(fetched).error();
    }
    std::string body = std::move(fetched).value();
    VersionJson profile = LK_TRY(parse_version_json(body, "Fabric profile"));
    const fs::path path = LK_TRY(std::move(dir)) / (id + ".json");
    return LoaderProfile{std::move(profile), runtime::spawn_blocking([path, body = std::move(body)] {
                             return store_profile_blocking(path, body);
                         })};
}

// The library items of the merged version, in its order: those its rules
// allow and that have a file.
Result<std::vector<DownloadItem>> library_items(const MergedVersion& merged, const fs::path& libraries_dir,
                                                const std::string& maven_repository) {
    const RuleEnvironment environment = installation_environment();
    std::vector<DownloadItem> items;
    for (const Library& library : merged.libraries) {
        if (!rules_allow(environment, library.rules)) continue;
        auto item = LK_TRY(library_download(library, libraries_dir, maven_repository));
        if (item) items.push_back(std::move(*item));
    }
    return items;
}

// Runs the jobs on the blocking pool, the first one on the calling thread,
// and waits for all: they use the caller's data. Each is a short piece of
// work without waits of its own.
void run_on_blocking_pool(std::size_t count, const std::function<void(std::size_t)>& job) {
    std::vector<runtime::Task<void>> tasks;
    tasks.reserve(count);
    for (std::size_t k = 1; k < count; ++k) tasks.push_back(runtime::spawn_blocking([&job, k] { job(k); }));
    if (count > 0) job(0);
    for (auto& task : tasks) task.join();
}

// What the asset stage can learn before its turn without writing anything:
// the asset index's objects (or the error of reading them), from the index
// on disk when it is whole, else from its bytes fetched into memory; and,
// when every object hash is sound, the positions of the objects that must
// be fetched. Nothing of an index that neither gives.
struct AssetsAhead {
    // The index's bytes as fetched, whole by size and digest, for the asset
    // stage to store as its download would have.
    std::optional<std::string> fetched;
    std::optional<Result<AssetObjectList>> objects;
    std::optional<std::vector<std::size_t>> missing;
};

// The positions of the objects of a list that must be fetched; nothing when
// stopped.
using CheckObjects = std::function<std::optional<std::vector<std::size_t>>(const AssetObjectList&)>;

// The asset index on disk, read once: when it has the announced size, its
// bytes are hashed (on the blocking pool while they are parsed, in pieces,
// when large) and the parse is the answer when the digest matches; its
// objects are checked while a large index is still hashed. Only reads.
AssetsAhead present_asset_objects(const DownloadItem& index_item, const CheckObjects& check, std::stop_token stop) {
    const fs::path& path = index_item.path;
    auto present = platform::regular_file_size(path.c_str());
    if (!present || present != index_item.size) return {};
    const std::string what = path_display(path);
    if (*present < kIndexBytesHashedApart) {
        // A small index is read and hashed here: handing it over would cost more.
        auto bytes = read_file(path, stop);
        if (!bytes && is_cancelled(bytes.error())) return {{}, Result<AssetObjectList>(std::move(bytes).error()), {}};
        if (!bytes || bytes->size() != *index_item.size) return {};
        auto parsed = parse_asset_objects(*bytes, what);
        if (digest_hex(HashKind::Sha1, *bytes) != index_item.hash->hex) return {};
        auto missing = parsed && parsed->all_sha1_hex() ? check(*parsed) : std::nullopt;
        return {{}, std::move(parsed), std::move(missing)};
    }
    if (stop.stop_requested()) return {{}, Result<AssetObjectList>(cancelled_error()), {}};
    // A large one is read in parts at once (the buffer's pages are new and
    // each costs its fault), then hashed on the blocking pool while it is
    // parsed in pieces. Whatever the parts read, the digest is of the bytes
    // parsed.
    const std::size_t size = static_cast<std::size_t>(*present);
    std::shared_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(size);
    const std::size_t parts = std::min<std::size_t>(8, size / (kIndexBytesHashedApart / 2));
    std::atomic<bool> read_failed{false};
    run_on_blocking_pool(parts, [&](std::size_t k) {
        const std::size_t from = size / parts * k;
        const std::size_t to = k + 1 == parts ? size : size / parts * (k + 1);
        if (platform::read_file_at(path, from, std::span<char>(buffer.get() + from, to - from))) read_failed = true;
    });
    if (read_failed) return {};
    const std::string_view bytes(buffer.get(), size);
    auto hashing = runtime::spawn_blocking([buffer, bytes] { return digest_hex(HashKind::Sha1, bytes); });
    auto parsed = parse_asset_objects(bytes, what, run_on_blocking_pool);
    auto missing = parsed && parsed->all_sha1_hex() ? check(*parsed) : std::nullopt;
    auto actual = hashing.get(stop);
    if (!actual) return {{}, Result<AssetObjectList>(cancelled_error()), {}};
    if (*actual != index_item.hash->hex) return {};
    return {{}, std::move(parsed), std::move(missing)};
}

// The asset index fetched into memory in one attempt: nothing unless the
// body has the announced size and digest (the asset stage then downloads it
// as before, with its retries). Only a small index is held so, from now to
// the asset stage: a large one would raise the installation's peak memory
// for a gain that its many objects make small.
std::optional<std::string> fetch_index(const http::HttpClient& client, const DownloadItem& index_item,
                                       std::stop_token stop) {
    if (*index_item.size >= kIndexBytesFetchedAhead) return std::nullopt;
    auto response = client.send(http::Request::get(index_item.url), stop);
    if (!response) return std::nullopt;
    auto answered = http::error_for_status(std::move(response).value());
    if (!answered) return std::nullopt;
    auto body = answered->read_all(static_cast<std::size_t>(*index_item.size));
    if (!body || body->size() != *index_item.size) return std::nullopt;
    if (digest_hex(HashKind::Sha1, *body) != index_item.hash->hex) return std::nullopt;
    return std::move(body).value();
}

// The asset stage's reading, done ahead: the index on disk, else fetched.
AssetsAhead read_assets_ahead(const http::HttpClient& client, const DownloadItem& index_item,
                              const CheckObjects& check, std::stop_token stop) {
    AssetsAhead ahead = present_asset_objects(index_item, check, stop);
    if (ahead.objects || stop.stop_requested()) return ahead;
    ahead.fetched = fetch_index(client, index_item, stop);
    if (!ahead.fetched) return ahead;
    auto parsed = parse_asset_objects(*ahead.fetched, path_display(index_item.path), run_on_blocking_pool);
    if (parsed && parsed->all_sha1_hex()) ahead.missing = check(*parsed);
    ahead.objects = std::move(parsed);
    return ahead;
}

// The index fetched ahead, stored as its download would have been: its size
// counted in the stage's progress, written through a temporary file of its
// own, moved into place.
Result<void> store_fetched_index(const DownloadItem& index_item, std::string_view bytes, Progress& progress) {
    progress.add_total(bytes.size());
    progress.add_done(bytes.size());
    const fs::path parent = index_item.path.parent_path();
    std::error_code ec;
    platform::create_directories(parent, ec);
    if (ec) return CoreError::io(parent, ec);
    return replace_file(index_item.path, partial_path(index_item.path), bytes, Durability::Unflushed);
}

// The asset index's item: the game file's assetIndex, checked.
Result<DownloadItem> asset_index_item(const VersionJson& game, const fs::path& assets_dir) {
    if (!game.asset_index) return CoreError::invalid_data("version file", "missing asset index");
    const AssetIndexRef& index_ref = *game.asset_index;
    if (!is_plain_path_component(index_ref.id))
        return CoreError::invalid_data("version file", "invalid asset index id");
    DownloadItem item;
    item.url = index_ref.url;
    item.path = assets_dir / "indexes" / (index_ref.id + ".json");
    item.hash = ExpectedHash::sha1(index_ref.sha1);
    item.size = index_ref.size;
    return item;
}

// The asset objects: the index on disk when it is whole (read ahead while
// the game stage runs, see install_minecraft), else downloaded, then read
// and parsed.
Result<AssetObjectList> asset_objects(const InstallContext& context, const DownloadItem& index_item,
                                      std::optional<Result<AssetObjectList>> present, Progress& progress,
                                      std::stop_token stop) {
    if (present) return std::move(*present);
    LK_TRY(download_all({index_item}, context.client, progress, 1, stop, context.retry));
    std::string bytes = LK_TRY(read_file(index_item.path, stop));
    return parse_asset_objects(bytes, path_display(index_item.path), run_on_blocking_pool);
}

// The asset objects as the download engine's source. Each keeps only its
// entry in the list; its item is made when the engine checks or fetches it:
// "<root>/<prefix>/<hash>" into objects/<prefix>/<hash>, the prefix being
// the hash's first two characters, URL and path keeping the hash's case.
// The hashes must have been checked to be 40 hexadecimal digits.
class AssetObjects final : public DownloadSource {
public:
    AssetObjects(const AssetObjectList& objects, std::string_view objects_root, const fs::path& objects_dir)
        : objects_(objects), url_prefix_(objects_root), dir_prefix_(objects_dir.native()), objects_dir_(objects_dir) {
        while (!url_prefix_.empty() && url_prefix_.back() == '/') url_prefix_.pop_back();
        url_prefix_ += '/';
        dir_prefix_ += fs::path::preferred_separator;
    }

    std::size_t size() const override { return objects_.size(); }
    // The path follows from the hash alone.
    std::string_view destination_key(std::size_t i) const override { return objects_.hash(i); }
    std::optional<std::uint64_t> known_size(std::size_t i) const override { return objects_.object_size(i); }

    const DownloadItem& item(std::size_t i, DownloadItem& scratch) const override {
        const std::string_view hash = objects_.hash(i);
        scratch.url.assign(url_prefix_).append(hash.substr(0, 2)).append(1, '/').append(hash);
        fs::path::string_type text;
        scratch.path = fs::path(std::move(path_text(hash, text)));
        scratch.size = objects_.object_size(i);
        if (!scratch.hash) scratch.hash.emplace();
        scratch.hash->kind = HashKind::Sha1;
        scratch.hash->hex.assign(hash);
        for (char& c : scratch.hash->hex) c = ascii::lower(c);
        scratch.token.reset();
        return scratch;
    }

    // Presence and size need only the name below objects/, looked up from
    // there: no path object is made.
    bool needs_download(std::size_t i, bool verify, CheckScratch& scratch) const override {
        if (verify) return DownloadSource::needs_download(i, verify, scratch);
        fs::path::string_type& text = scratch.text;
        const std::string_view hash = objects_.hash(i);
        text.assign(hash.begin(), hash.begin() + 2);
        text += fs::path::preferred_separator;
        text.append(hash.begin(), hash.end());
        if (!scratch.directory) scratch.directory.emplace(objects_dir_);
        auto length = scratch.directory->regular_file_size(text);
        return !length || *length != objects_.object_size(i);
    }

private:
    // The destination's text, built in `text` at once: each `/` would make and
    // split a temporary path. The hash is ASCII, so it widens as it is.
    fs::path::string_type& path_text(std::string_view hash, fs::path::string_type& text) const {
        text.assign(dir_prefix_).append(hash.begin(), hash.begin() + 2);
        text += fs::path::preferred_separator;
        text.append(hash.begin(), hash.end());
        return text;
    }

    const AssetObjectList& objects_;
    std::string url_prefix_;
    fs::path::string_type dir_prefix_;
    fs::path objects_dir_;
};

}  // namespace

std::string loader_profile_id(std::string_view loader_version, std::string_view minecraft_version) {
    return "fabric-loader-" + std::string(loader_version) + "-" + std::string(minecraft_version);
}

Result<VersionJson> read_version_json(const fs::path& path, std::stop_token stop) {
    std::string bytes = LK_TRY(read_file(path, stop));
    return parse_version_json(bytes, path_display(path));
}

std::optional<std::string> sidecar_digest(std::string_view body) {
    if (!utf8::valid(body)) return std::nullopt;
    // The first token: leading white space skipped, ended by the next white
    // space. Anything after it (often a file name) is ignored.
    std::size_t pos = 0;
    std::size_t start = body.size();
    std::size_t end = body.size();
    while (pos < body.size()) {
        std::size_t at = pos;
        auto c = utf8::decode(body, pos);
        if (!c) return std::nullopt;
        bool space = utf8::is_white_space(*c);
        if (start == body.size()) {
            if (!space) start = at;
        } else if (space) {
            end = at;
            break;
        }
    }
    if (start == body.size()) return std::nullopt;
    std::string token(body.substr(start, end - start));
    if (!is_sha1_hex(token)) return std::nullopt;
    return ExpectedHash::sha1(token).hex;
}

void fill_sidecar_digests(const http::HttpClient& client, std::vector<DownloadItem>& items, std::stop_token stop,
                          const RetryPolicy& retry, bool verify) {
    struct Job {
        std::size_t position;
        std::string url;
        std::optional<std::string> digest;
    };
    struct Shared {
        std::vector<Job> jobs;
        std::atomic<std::size_t> next{0};
    };
    auto shared = std::make_shared<Shared>();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const DownloadItem& item = items[i];
        if (item.hash) continue;
        // A present file is taken as it is, unless it is to be verified.
        std::error_code ec;
        auto status = fs::status(platform::system_path(item.path), ec);
        if (!verify && !ec && fs::exists(status)) continue;
        shared->jobs.push_back(Job{i, item.url + ".sha1", std::nullopt});
    }
    if (shared->jobs.empty()) return;

    // Each worker takes the next job until none is left; a job's slot is
    // written by the one worker that took it.
    std::size_t workers = std::min(kSidecarConcurrency, shared->jobs.size());
    std::vector<runtime::Task<void>> tasks;
    tasks.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        tasks.push_back(runtime::spawn([shared, client, retry, stop] {
            for (;;) {
                std::size_t j = shared->next.fetch_add(1);
                if (j >= shared->jobs.size() || stop.stop_requested()) return;
                Job& job = shared->jobs[j];
                auto body = fetch_bytes(client, job.url, stop, retry);
                if (body) job.digest = sidecar_digest(*body);
            }
        }));
    }
    // The workers observe `stop` themselves, so this wait ends soon after it.
    for (auto& task : tasks) task.join();

    for (const Job& job : shared->jobs)
        if (job.digest) items[job.position].hash = ExpectedHash::sha1(*job.digest);
}

Result<InstalledVersion> install_minecraft(const InstallContext& context, std::string_view minecraft_version,
                                           const api::LoaderSpec& loader, Progress progress, bool verify,
                                           std::stop_token stop) {
    const std::string version(minecraft_version);
    const std::string loader_version = loader.version;

    set_stage(progress, LaunchStage::Preparing);

    LK_TRY(check_version_text(version, "minecraft.version"));
    LK_TRY(check_version_text(loader_version, "loader.version"));

    const fs::path versions_dir = context.data_dir.versions_dir();
    const fs::path libraries_dir = context.data_dir.libraries_dir();
    const fs::path assets_dir = context.data_dir.assets_dir();

    const Result<fs::path> game_dir = version_dir(versions_dir, version);
    // One installation of a game version at a time, in this process and in
    // every other launcher on the data directory: a second launch waits for
    // the first, then finds the files in place. A version text that cannot
    // name a directory installs nothing (the services only say whether it
    // exists), so it takes no lock either.
    std::optional<FileLock> lock;
    if (game_dir) {
        std::error_code ec;
        platform::create_directories(versions_dir, ec);
        if (ec) return CoreError::io(versions_dir, ec);
        lock = LK_TRY(lock_file(lock_file_for(*game_dir), stop));
        if (!lock) return cancelled_error();
    }

    VersionJson game = LK_TRY(game_version_file(context, version, game_dir, verify, stop));
    // The asset stage's reading runs while the loader profile is read and the
    // game stage runs: the index on disk read, hashed and parsed (else
    // fetched into memory and checked), its objects checked. Nothing is
    // written or counted before the asset stage, which takes the answer (or
    // downloads the index and checks its objects then) as before.
    std::optional<runtime::Task<AssetsAhead>> assets_ahead;
    if (auto item = asset_index_item(game, assets_dir)) {
        assets_ahead.emplace(runtime::spawn([item = std::move(item).value(), root = context.roots.asset_objects,
                                             objects_dir = assets_dir / "objects", verify,
                                             client = context.client](std::stop_token token) {
            auto check = [&](const AssetObjectList& objects) -> std::optional<std::vector<std::size_t>> {
                auto missing = missing_positions(AssetObjects(objects, root, objects_dir), kDownloadConcurrency,
                                                 verify, token);
                if (!missing) return std::nullopt;
                return std::move(missing).value();
            };
            return read_assets_ahead(client, item, check, token);
        }));
    }

    LoaderProfile fabric = LK_TRY(loader_profile(context, version, loader_version, versions_dir, verify, stop));

    // While a fetched profile is stored: the merge, the library items and
    // their sidecar digests, which write nothing. Their errors come after the
    // store's, in their own order, and the game stage begins as before.
    Result<MergedVersion> merged_or = merge_loader_profile(game, fabric.json);
    std::optional<Result<std::vector<DownloadItem>>> items_or;
    if (merged_or && game.downloads) {
        items_or = library_items(*merged_or, libraries_dir, context.roots.maven_repository);
        if (*items_or) fill_sidecar_digests(context.client, **items_or, stop, context.retry, verify);
    }
    LK_TRY(fabric.stored(stop));
    MergedVersion merged = LK_TRY(std::move(merged_or));

    set_stage(progress, LaunchStage::Game);
    if (!game.downloads) return CoreError::invalid_data("version file", "missing client download");
    const fs::path client_jar = *game_dir / (version + ".jar");

    std::vector<DownloadItem> items = LK_TRY(std::move(*items_or));
    if (stop.stop_requested()) return cancelled_error();

    InstalledVersion installed;
    installed.id = merged.id;
    installed.minecraft_version = version;
    installed.main_class = merged.main_class;
    for (const DownloadItem& item : items) installed.classpath.push_back(item.path);
    installed.classpath.push_back(client_jar);

    const ClientDownload& client = game.downloads->client;
    DownloadItem client_item;
    client_item.url = client.url;
    client_item.path = client_jar;
    client_item.hash = ExpectedHash::sha1(client.sha1);
    client_item.size = client.size;
    items.push_back(std::move(client_item));
    LK_TRY(download_missing(std::move(items), context.client, progress, kDownloadConcurrency, verify, stop,
                            context.retry));

    set_stage(progress, LaunchStage::Assets);
    const DownloadItem index_item = LK_TRY(asset_index_item(game, assets_dir));
    AssetsAhead ahead;
    if (assets_ahead) {
        auto got = assets_ahead->get(stop);
        if (!got) return cancelled_error();
        ahead = std::move(*got);
    }
    if (ahead.fetched) {
        LK_TRY(store_fetched_index(index_item, *ahead.fetched, progress));
        ahead.fetched.reset();
    }
    AssetObjectList objects = LK_TRY(asset_objects(context, index_item, std::move(ahead.objects), progress, stop));

    // Every hash is checked before any object is fetched: the hash becomes a
    // path.
    if (!objects.all_sha1_hex()) return CoreError::invalid_data("asset index", "invalid object hash");
    const AssetObjects source(objects, context.roots.asset_objects, assets_dir / "objects");
    std::vector<std::size_t> missing = ahead.missing ? std::move(*ahead.missing)
                                                     : LK_TRY(missing_positions(source, kDownloadConcurrency, verify, stop));
    LK_TRY(download_positions(source, std::move(missing), context.client, progress, kDownloadConcurrency, stop,
                              context.retry));

    installed.asset_index = game.asset_index->id;
    installed.jvm_arguments = std::move(merged.jvm_arguments);
    installed.game_arguments = std::move(merged.game_arguments);
    if (game.java_version) installed.java_major = game.java_version->major_version;
    return installed;
}

}  // namespace larkeno::minecraft::install
