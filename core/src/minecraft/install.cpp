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

Result<std::string> read_file_blocking(const fs::path& path) {
    return larkeno::read_file(path);
}

// Runs `fn` on the blocking pool and waits for it, unless `stop` comes
// first; the work then runs to its end unobserved.
template <class F>
auto on_blocking_pool(F&& fn, std::stop_token stop) -> std::invoke_result_t<std::decay_t<F>&> {
    auto task = runtime::spawn_blocking(std::forward<F>(fn));
    auto result = task.get(stop);
    if (!result) return cancelled_error();
    return std::move(*result);
}

Result<std::string> read_file(const fs::path& path, std::stop_token stop) {
    return on_blocking_pool([path] { return read_file_blocking(path); }, stop);
}

// The loader profile keeps the service's bytes; it replaces the old one only
// once it is complete.
Result<void> store_profile_blocking(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    platform::create_directories(path.parent_path(), ec);
    if (ec) return CoreError::io(path.parent_path(), ec);

    return replace_json_file(path, bytes);
}

bool is_sha1_hex(std::string_view text) {
    if (text.size() != 40) return false;
    for (char c : text)
        if (!ascii::is_hex_digit(c)) return false;
    return true;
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

Result<VersionJson> loader_profile(const InstallContext& context, const std::string& minecraft_version,
                                   const std::string& loader_version, const fs::path& versions_dir, bool verify,
                                   std::stop_token stop) {
    const std::string id = loader_profile_id(loader_version, minecraft_version);
    Result<fs::path> dir = version_dir(versions_dir, id);
    if (!verify && dir) {
        auto cached = read_version_json(*dir / (id + ".json"), stop);
        if (cached) return cached;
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
    LK_TRY(on_blocking_pool([path, body = std::move(body)] { return store_profile_blocking(path, body); }, stop));
    return profile;
}

// The asset objects as the download engine's source. Each keeps only its
// entry in the list; its item is made when the engine checks or fetches it:
// "<root>/<prefix>/<hash>" into objects/<prefix>/<hash>, the prefix being
// the hash's first two characters, URL and path keeping the hash's case.
// The hashes must have been checked to be 40 hexadecimal digits.
class AssetObjects final : public DownloadSource {
public:
    AssetObjects(const AssetObjectList& objects, std::string_view objects_root, const fs::path& objects_dir)
        : objects_(objects), url_prefix_(objects_root), dir_prefix_(objects_dir.native()) {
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

    // Presence and size need only the path's text: no path object is made.
    bool needs_download(std::size_t i, bool verify, DownloadItem& scratch) const override {
        if (verify) return DownloadSource::needs_download(i, verify, scratch);
        thread_local fs::path::string_type text;
        auto length = platform::regular_file_size(path_text(objects_.hash(i), text).c_str());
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
    const RuleEnvironment environment = installation_environment();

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
    VersionJson fabric = LK_TRY(loader_profile(context, version, loader_version, versions_dir, verify, stop));

    MergedVersion merged = LK_TRY(merge_loader_profile(game, fabric));

    set_stage(progress, LaunchStage::Game);
    if (!game.downloads) return CoreError::invalid_data("version file", "missing client download");
    const fs::path client_jar = *game_dir / (version + ".jar");

    std::vector<DownloadItem> items;
    for (const Library& library : merged.libraries) {
        if (!rules_allow(environment, library.rules)) continue;
        auto item = LK_TRY(library_download(library, libraries_dir, context.roots.maven_repository));
        if (item) items.push_back(std::move(*item));
    }
    fill_sidecar_digests(context.client, items, stop, context.retry, verify);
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
    if (!game.asset_index) return CoreError::invalid_data("version file", "missing asset index");
    const AssetIndexRef& index_ref = *game.asset_index;
    if (!is_plain_path_component(index_ref.id))
        return CoreError::invalid_data("version file", "invalid asset index id");

    const fs::path index_path = assets_dir / "indexes" / (index_ref.id + ".json");
    DownloadItem index_item;
    index_item.url = index_ref.url;
    index_item.path = index_path;
    index_item.hash = ExpectedHash::sha1(index_ref.sha1);
    index_item.size = index_ref.size;
    LK_TRY(download_missing({std::move(index_item)}, context.client, progress, 1, true, stop, context.retry));

    AssetObjectList objects = LK_TRY([&]() -> Result<AssetObjectList> {
        std::string index_bytes = LK_TRY(read_file(index_path, stop));
        return parse_asset_objects(index_bytes, path_display(index_path));
    }());

    // Every hash is checked before any object is fetched: the hash becomes a
    // path.
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (!is_sha1_hex(objects.hash(i))) return CoreError::invalid_data("asset index", "invalid object hash");
    LK_TRY(download_missing(AssetObjects(objects, context.roots.asset_objects, assets_dir / "objects"), context.client,
                            progress, kDownloadConcurrency, verify, stop, context.retry));

    installed.asset_index = index_ref.id;
    installed.jvm_arguments = std::move(merged.jvm_arguments);
    installed.game_arguments = std::move(merged.game_arguments);
    if (game.java_version) installed.java_major = game.java_version->major_version;
    return installed;
}

}  // namespace larkeno::minecraft::install
