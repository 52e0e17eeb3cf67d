/*
 * Finds the Java executable for a launch, installing a managed runtime when none is there.
 * ensure_java_runtime takes a configured path as it stands; otherwise it reads the marker of the
 * managed directory and, failing that, locks the directory, asks the service for a release,
 * downloads the archive and passes the unpacking to a blocking thread. install_java_archive has
 * Unpacker fill a staging directory, looks for the executable there, writes the marker and then
 * renames the directory into place. The lock moves into the blocking work and comes back with the
 * result, so it outlasts a launch that stops waiting.
 */
#include "java.h"

#include "ascii.h"
#include "files.h"
#include "json.h"
#include "launch_stage.h"
#include "log.h"
#include "platform.h"
#include "sync/relative_path.h"
#include "utf8.h"

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <iterator>
#include <vector>

namespace larkeno::java {

// runtime.json: the release and the executable's path relative to the
// runtime directory.
struct Marker {
    std::string release;
    std::string executable;
};

}  // namespace larkeno::java

namespace larkeno::json {

// Lets json::read<Marker> turn the file's text into a Marker. The specialization has to stand in
// larkeno::json and ahead of its first use in read_runtime_marker, which is why the java namespace
// is closed and reopened around it.
template <>
struct Reader<java::Marker> {
    static java::Marker read(const Value& v) {
        java::Marker m;
        Record r(v, "Marker", 2);
        r.required("release", m.release);
        r.required("executable", m.executable);
        r.finish();
        return m;
    }
};

}  // namespace larkeno::json

namespace larkeno::java {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkerFile = "runtime.json";

// Copying into a u8string makes the path constructor take the bytes as UTF-8. A plain narrow
// string would be read in the platform's own encoding, which on Windows need not be UTF-8.
fs::path from_utf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The generic form separates with "/" on every platform, so names in error texts look alike and
// the ".zip" test sees the same text.
std::string to_utf8(const fs::path& p) {
    std::u8string s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

// A missing file, a broken link and a failed query all give false, so callers need no separate
// error path.
bool is_regular_file_following_links(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    return !ec && fs::is_regular_file(st);
}

// A single file name that names the same file on every platform.
bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // The colon is refused because Windows gives it a meaning of its own in paths. The cast
        // matters where char is signed: a byte such as 0xC3 would otherwise be negative, count as
        // below 0x20 and refuse names with non-ASCII letters.
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

bool ends_with_zip(std::string_view text) {
    // Without this check size() - 4 would wrap around for a shorter text, and substr would throw.
    if (text.size() < 4) return false;
    return ascii::iequals(text.substr(text.size() - 4), ".zip");
}

// True when `p` is `base` or lies below it; both canonical.
bool is_within(const fs::path& base, const fs::path& p) {
    // Compares whole components, not characters: "/r/in" contains "/r/in/x" but not "/r/inner",
    // although the text of the latter starts the same way. A path that runs out before the base
    // does lies above it and is refused.
    auto b = base.begin();
    auto q = p.begin();
    for (; b != base.end(); ++b, ++q) {
        if (q == p.end() || *b != *q) return false;
    }
    return true;
}

// Where `p` really leads, resolving every link that exists so far.
std::optional<fs::path> resolve(const fs::path& p) {
    std::error_code ec;
    // Components that do not exist yet are kept and only normalized, so this works for a target
    // about to be created. An error, such as a loop of links, gives no path, and the callers treat
    // that as a refusal.
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    return r;
}

// An archive entry's name as a relative path text: leading "./" and trailing
// "/" dropped. Empty for the archive's root entry.
std::string entry_text(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    // Taken together, "./jdk/bin/" becomes "jdk/bin", while "./", "." and "/" all become empty.
    // Other leading slashes stay in place for the path validation to judge.
    if (name == ".") name = {};
    while (name.ends_with('/')) name.remove_suffix(1);
    return std::string(name);
}

// A link target text, taken relative to the link's own directory `from`,
// stays inside the root when ".." never climbs above it.
bool link_text_stays_inside(std::string_view from, std::string_view target) {
    // An absolute target does not depend on the link's place, so it is refused outright. Backslash
    // and colon are refused on every platform, since Windows would read them as a separator or a
    // drive.
    if (target.empty() || target.front() == '/' || target.find('\\') != std::string_view::npos ||
        target.find(':') != std::string_view::npos)
        return false;
    std::vector<std::string_view> stack;
    // Both texts are walked over one shared stack, so the target starts at the depth `from` has
    // reached. With from "a/b", the target "../../c" pops both names and leaves "c", which passes;
    // "../../../c" finds the stack empty at its third ".." and fails. Empty components and "."
    // change nothing.
    auto walk = [&](std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t slash = text.find('/', start);
            std::string_view c = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
            if (c == "..") {
                if (stack.empty()) return false;
                stack.pop_back();
            } else if (!c.empty() && c != ".") {
                stack.push_back(c);
            }
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        return true;
    };
    return walk(from) && walk(target);
}

struct ArchiveReader {
    // Owned for the lifetime of run(), so every early return there frees the handle.
    struct archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

struct DiskWriter {
    // Freeing also closes the writer, but the outcome would be lost here; run() therefore closes
    // it explicitly on the success path.
    struct archive* a = archive_write_disk_new();
    ~DiskWriter() { archive_write_free(a); }
};

// Unpacks one archive under a staging directory, refusing every entry that
// could put or reach a file outside it.
class Unpacker {
public:
    // Both paths are copied, so the arguments need not outlive the constructor.
    Unpacker(const fs::path& archive, const fs::path& staging, bool zip)
        : archive_(archive), staging_(staging), zip_(zip) {}

    Result<void> run() {
        std::error_code ec;
        fs::file_status st = fs::status(archive_, ec);
        if (ec) return CoreError::io(archive_, ec);
        // Caught here so that a directory gives the same plain error on every platform, whatever
        // the archive library would say about it.
        if (fs::is_directory(st)) return CoreError::io(archive_, std::make_error_code(std::errc::is_a_directory));

        // The staging directory's real path: entries are written below it by
        // absolute name, and no component of it may be a link for the
        // writer's link checks to pass.
        std::optional<fs::path> base = resolve(staging_);
        if (!base) return CoreError::io(staging_, std::make_error_code(std::errc::no_such_file_or_directory));
        // Set before the first entry is read: extract() and check_links() measure every location
        // against this resolved path, and comparing with an unresolved one would refuse good
        // entries if the data directory were reached through a link.
        base_ = *base;

        ArchiveReader reader;
        // Only the expected format is registered, so content of another kind fails to open or read
        // instead of being detected and unpacked. The seekable ZIP reader works from the directory
        // at the end of the file.
        if (zip_) {
            archive_read_support_format_zip_seekable(reader.a);
        } else {
            archive_read_support_filter_gzip(reader.a);
            archive_read_support_format_tar(reader.a);
        }
#ifdef _WIN32
        int opened = archive_read_open_filename_w(reader.a, archive_.c_str(), 64 * 1024);
#else
        int opened = archive_read_open_filename(reader.a, archive_.c_str(), 64 * 1024);
#endif
        if (opened != ARCHIVE_OK) {
            int e = archive_errno(reader.a);
            // Trouble in reaching the file keeps its system error code. Everything else concerns
            // the content and goes through failure(), with the library's own text.
            if (e == ENOENT || e == EACCES || e == EPERM || e == EISDIR || e == ENOTDIR)
                return CoreError::io(archive_, IoError::from_errno(e));
            return failure(reader.a);
        }
        // Filter 0 is the outermost one. Registering gzip only permits it, so an uncompressed tar
        // would still open; this check turns it down.
        if (!zip_ && archive_filter_code(reader.a, 0) != ARCHIVE_FILTER_GZIP)
            return failure("not gzip-compressed data");

        DiskWriter writer;
        // Modes are kept (less the umask, without set-id bits); owners and
        // times are not. The writer refuses ".." and writes through links.
        archive_write_disk_set_options(writer.a,
                                       ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

        for (;;) {
            struct archive_entry* entry = nullptr;
            int r = archive_read_next_header(reader.a, &entry);
            if (r == ARCHIVE_EOF) break;
            // Codes below ARCHIVE_WARN are hard failures. A mere warning about a header lets the
            // entry go on to extract(), which makes its own checks.
            if (r < ARCHIVE_WARN) return failure(reader.a);
            LK_TRY(extract(reader.a, writer.a, entry));
        }
        // Closing carries out work the writer has put off, such as final directory permissions,
        // and can still fail. It comes before check_links() so that the links are examined in the
        // finished tree.
        if (archive_write_close(writer.a) != ARCHIVE_OK) return failure(writer.a);
        return check_links();
    }

private:
    CoreError failure(std::string_view text) const {
        // Content errors differ by format: a ZIP reports invalid data, a gzip tar reports an I/O
        // error with the same text. Callers that tell error kinds apart will see this difference.
        if (zip_) return CoreError::invalid_data(path_display(archive_), text);
        return CoreError::io(archive_, IoError::other(std::string(text)));
    }
    CoreError failure(struct archive* a) const {
        const char* text = archive_error_string(a);
        return failure(text ? std::string_view(text) : std::string_view("archive error"));
    }
    // A failed write names the file and the system's reason (a full disk).
    CoreError write_failure(struct archive* a, const fs::path& target) const {
        // The library uses positive numbers for system errors and a negative one for its own
        // unspecific failures. Only the positive ones can be reported as an errno; for the rest
        // its message text is used.
        if (int e = archive_errno(a); e > 0) return CoreError::io(target, IoError::from_errno(e));
        return failure(a);
    }
    CoreError unsafe(std::string_view what, std::string_view name) const {
        return failure("unsafe entry " + std::string(what) + ": " + std::string(name));
    }

    // An entry's name checked by the rules for paths from remote data, so
    // that it can be neither absolute nor climb out.
    Result<fs::path> checked_name(const char* raw, std::string_view what) const {
        // The UTF-8 accessor returns null when the stored name cannot be converted, so there is no
        // text to validate or to show.
        if (!raw) return failure("entry name is not Unicode");
        std::string text = entry_text(raw);
        Result<fs::path> rel = sync::validate_relative_path(text);
        if (!rel) return unsafe(what, raw);
        return rel;
    }

    Result<void> extract(struct archive* in, struct archive* out, struct archive_entry* entry) {
        const char* raw = archive_entry_pathname_utf8(entry);
        if (raw && entry_text(raw).empty()) {
            // The root entry stands for the staging directory, which already exists. Its data, if
            // it has some, is skipped so that the reader is ready for the next header.
            archive_read_data_skip(in);
            return ok();
        }
        fs::path rel = LK_TRY(checked_name(raw, "path"));
        fs::path target = base_ / rel;

        // Every directory above the entry must still lead inside.
        std::optional<fs::path> parent = resolve(target.parent_path());
        if (!parent || !is_within(base_, *parent)) return unsafe("path", raw);

        if (archive_entry_hardlink(entry) != nullptr) {
            const char* link_raw = archive_entry_hardlink_utf8(entry);
            fs::path link_rel = LK_TRY(checked_name(link_raw, "hard link target"));
            fs::path link_target = base_ / link_rel;
            std::error_code ec;
            // symlink_status does not follow links, so the target itself must be a regular file
            // that has already been unpacked. A hard link to a symbolic link, to a directory or to
            // an entry that comes later in the archive is refused.
            fs::file_status st = fs::symlink_status(link_target, ec);
            std::optional<fs::path> real = resolve(link_target);
            if (ec || !fs::is_regular_file(st) || !real || !is_within(base_, *real)) return unsafe("hard link", raw);
            // Written back as an absolute path, because the writer would otherwise look for a
            // relative one from the process's working directory.
            set_hardlink(entry, link_target);
        } else {
            switch (archive_entry_filetype(entry)) {
                case AE_IFREG:
                case AE_IFDIR:
                    break;
                case AE_IFLNK: {
                    const char* to = archive_entry_symlink_utf8(entry);
                    if (!to || !link_text_stays_inside(entry_text(raw), to)) return unsafe("symbolic link", raw);
                    // Resolving on disk follows the links unpacked so far, which the text check
                    // cannot see. The target need not exist yet, so links to later entries are
                    // accepted.
                    std::optional<fs::path> real = resolve(target.parent_path() / from_utf8(to));
                    if (!real || !is_within(base_, *real)) return unsafe("symbolic link", raw);
                    break;
                }
                default:
                    // Devices, pipes, sockets and other special entries have no place in a
                    // runtime, and they end the whole installation instead of being skipped.
                    return unsafe("type", raw);
            }
        }
        // Replaces the name with the absolute target, so the result does not depend on the working
        // directory.
        set_pathname(entry, target);

        // The disk writer reports a failed write (a full disk) as a mere
        // warning, and then fills the rest of the file with a hole: any
        // warning of a write is a failure.
        if (archive_write_header(out, entry) != ARCHIVE_OK) return write_failure(out, target);
        const bool regular = archive_entry_hardlink(entry) == nullptr && archive_entry_filetype(entry) == AE_IFREG;
        // A regular file is read even when its size is 0, since an archive may leave the size
        // unset in the header and accessors then report 0. Entries of other kinds, hard links
        // included, can carry data too and are read when they declare some.
        if (archive_entry_size(entry) > 0 || regular) {
            for (;;) {
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                int r = archive_read_data_block(in, &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r < ARCHIVE_WARN) return failure(in);
                // Blocks arrive with their own offsets, which need not be contiguous in a sparse
                // file, so the offset is passed on with each one.
                if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) return write_failure(out, target);
            }
        }
        // Finishing the entry completes the file, so it has to come before the size is read back
        // below.
        if (archive_write_finish_entry(out) != ARCHIVE_OK) return write_failure(out, target);
        // What reached the disk is as long as the archive says.
        if (regular && archive_entry_size_is_set(entry)) {
            std::error_code ec;
            const auto written = fs::file_size(target, ec);
            if (ec) return CoreError::io(target, ec);
            if (written != static_cast<std::uintmax_t>(archive_entry_size(entry)))
                return failure("unpacked " + std::to_string(written) + " of " +
                               std::to_string(archive_entry_size(entry)) + " bytes of " + std::string(raw));
        }
        return ok();
    }

    // Links are checked again once every entry is in place: a link made
    // early can be redirected by a link made later (a link through "s/.."
    // followed by "s" -> ".").
    Result<void> check_links() const {
        std::error_code ec;
        // By default the iterator does not descend into linked directories, so each link is
        // examined once where it lies and a link to "." cannot make the walk endless.
        for (fs::recursive_directory_iterator it(base_, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_symlink(ec)) continue;
            fs::path to = fs::read_symlink(it->path(), ec);
            if (ec) break;
            // A relative target counts from the link's own directory. An absolute one replaces the
            // whole left side of the join and is then judged by where it leads.
            std::optional<fs::path> real = resolve(it->path().parent_path() / to);
            if (!real || !is_within(base_, *real)) return unsafe("symbolic link", to_utf8(it->path()));
        }
        if (ec) return failure(ec.message());
        return ok();
    }

    // The native path type is wide on Windows and narrow elsewhere, so each platform uses the
    // matching setter and no name goes through a conversion. The entry keeps a copy, so `p` may be
    // a temporary.
    static void set_pathname(struct archive_entry* entry, const fs::path& p) {
#ifdef _WIN32
        archive_entry_copy_pathname_w(entry, p.c_str());
#else
        archive_entry_copy_pathname(entry, p.c_str());
#endif
    }
    static void set_hardlink(struct archive_entry* entry, const fs::path& p) {
#ifdef _WIN32
        archive_entry_copy_hardlink_w(entry, p.c_str());
#else
        archive_entry_copy_hardlink(entry, p.c_str());
#endif
    }

    fs::path archive_;
    fs::path staging_;
    // Empty until run() has resolved staging_; the private methods that use it rely on that.
    fs::path base_;
    bool zip_;
};

// The first candidate that names a regular file: under each top directory
// "<dir>/Contents/Home/bin/<exe>" then "<dir>/bin/<exe>", finally "bin/<exe>".
std::optional<std::string> find_executable(const fs::path& staging, std::string_view exe) {
    std::vector<std::string> candidates;
    std::error_code ec;
    fs::directory_iterator it(staging, ec);
    if (ec) return std::nullopt;
    // When increment fails it also makes the iterator equal to end, which finishes the loop; the
    // check after the loop is what catches that case.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        std::error_code sec;
        if (!fs::is_directory(fs::status(it->path(), sec))) continue;
        std::u8string name8 = it->path().filename().u8string();
        std::string name(name8.begin(), name8.end());
        // The name becomes part of the marker's executable path, and the JSON writer rejects text
        // that is not valid UTF-8.
        if (!utf8::valid(name)) continue;
        candidates.push_back(name + "/Contents/Home/bin/" + std::string(exe));
        candidates.push_back(name + "/bin/" + std::string(exe));
    }
    if (ec) return std::nullopt;
    candidates.push_back("bin/" + std::string(exe));
    // For a top directory "jdk" and "java" the tries are "jdk/Contents/Home/bin/java",
    // "jdk/bin/java" and, after all other directories, "bin/java". The relative text is returned,
    // not the staging path, so it still holds after the directory has been renamed.
    for (const std::string& c : candidates) {
        if (is_regular_file_following_links(staging / from_utf8(c))) return c;
    }
    return std::nullopt;
}

Result<void> write_marker(const fs::path& file, const Marker& marker) {
    std::string text;
    // The strict handler makes dump() throw on invalid UTF-8, which the release name could
    // contain. The catch turns that into an ordinary error, so no exception leaves the installer.
    try {
        nlohmann::ordered_json j;
        j["release"] = marker.release;
        j["executable"] = marker.executable;
        text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return CoreError::invalid_data("runtime marker", e.what());
    }
    // Replaces an entry of the archive by that name.
    return replace_json_file(file, text);
}

}  // namespace

JavaPlatform JavaPlatform::windows_x64() { return {"windows", "x64", false}; }
JavaPlatform JavaPlatform::linux_x64() { return {"linux", "x64", true}; }

JavaPlatform JavaPlatform::current() {
    // The service says "x64" where the platform layer says "x86_64"; other architecture names pass
    // unchanged.
    std::string_view arch = platform::arch_name == "x86_64" ? std::string_view("x64") : platform::arch_name;
    return {platform::os_name, arch, platform::os_name != "windows"};
}

std::string_view executable_name(bool plain) { return plain ? "java" : "javaw.exe"; }

fs::path java_runtime_dir(const DataDir& data_dir, const JavaConfig& config, std::uint32_t major) {
    std::string name = std::string(to_string(config.distribution)) + "-" + std::string(to_string(config.image_type)) +
                       "-" + std::to_string(major);
    return data_dir.runtimes_dir() / name;
}

// Each failed step gives the same empty answer, which ensure_java_runtime takes as "not installed"
// and answers with a fresh installation. A damaged runtime directory is thus replaced, not
// reported.
std::optional<JavaRuntime> read_runtime_marker(const fs::path& dir) {
    Result<std::string> text = read_file(dir / std::string(kMarkerFile));
    if (!text) return std::nullopt;
    Result<Marker> marker = json::read<Marker>(*text, "runtime marker");
    if (!marker) return std::nullopt;
    Result<fs::path> rel = sync::validate_relative_path(marker->executable);
    if (!rel) return std::nullopt;
    fs::path exe = dir / *rel;
    if (!is_regular_file_following_links(exe)) return std::nullopt;
    return JavaRuntime{exe, marker->release};
}

std::string adoptium_query_url(std::string_view adoptium_root, std::uint32_t major, JavaImageType image_type,
                               std::string_view os, std::string_view arch) {
    std::string url(adoptium_root);
    url += "/v3/assets/latest/" + std::to_string(major) + "/hotspot?architecture=" + std::string(arch) +
           "&image_type=" + std::string(to_string(image_type)) + "&os=" + std::string(os) + "&vendor=eclipse";
    return url;
}

Result<AdoptiumAsset> latest_java_release(const http::HttpClient& client, std::string_view adoptium_root,
                                          std::uint32_t major, JavaImageType image_type, std::string_view os,
                                          std::string_view arch, std::stop_token stop, const RetryPolicy& retry) {
    // The URL also labels the parse error, so a malformed answer can be traced to its query.
    std::string url = adoptium_query_url(adoptium_root, major, image_type, os, arch);
    std::string body = LK_TRY(fetch_bytes(client, url, stop, retry));
    std::vector<AdoptiumAsset> assets = LK_TRY(parse_adoptium_assets(body, url));
    // An empty list is a well-formed answer, hence its own error kind; the check also guards the
    // front() below.
    if (assets.empty()) {
        return error::UnsupportedPlatform{"no Java " + std::to_string(major) + " runtime is published for " +
                                          std::string(os) + " " + std::string(arch)};
    }
    return std::move(assets.front());
}

Result<JavaRuntime> install_java_archive(const fs::path& archive, const fs::path& dest, std::string_view release,
                                         bool plain_executable_name) {
    fs::path staging = dest;
    // += extends the last name instead of adding a component, so the staging directory is a
    // sibling of `dest` and the final rename stays within one parent directory.
    staging += ".installing";
    std::error_code ec;
    // Clears what an interrupted or failed attempt left behind. Its files would otherwise mix with
    // the new ones, and find_executable could pick one of them.
    fs::remove_all(staging, ec);
    platform::create_directories(staging, ec);
    if (ec) return CoreError::io(staging, ec);

    bool zip = ends_with_zip(to_utf8(archive));
    LK_TRY(Unpacker(archive, staging, zip).run());

    std::optional<std::string> exe = find_executable(staging, executable_name(plain_executable_name));
    if (!exe) return CoreError::invalid_data(path_display(archive), "no Java executable in archive");

    LK_TRY(write_marker(staging / std::string(kMarkerFile), Marker{std::string(release), *exe}));

    // A directory cannot be renamed over one that has content, so the old runtime goes first. If
    // its removal fails, the rename is what reports the problem.
    fs::remove_all(dest, ec);
    fs::rename(staging, dest, ec);
    if (ec) return CoreError::io(dest, ec);

    // Reads the result the way a later launch will, which also yields the executable's path under
    // `dest` instead of the staging directory.
    std::optional<JavaRuntime> installed = read_runtime_marker(dest);
    if (!installed) return CoreError::other("Java runtime installation is incomplete");
    return *installed;
}

// Parameters are taken by value and moved into the closure, because the work may outlast the
// caller's variables.
runtime::Task<Result<JavaRuntime>> install_java_archive_blocking(fs::path archive, fs::path dest, std::string release,
                                                                 bool plain_executable_name) {
    return runtime::spawn_blocking(
        [archive = std::move(archive), dest = std::move(dest), release = std::move(release), plain_executable_name] {
            return install_java_archive(archive, dest, release, plain_executable_name);
        });
}

// --- runtime directory locks ---

Result<std::optional<FileLock>> lock_runtime_dir(const fs::path& dir, std::stop_token stop) {
    std::error_code ec;
    // The lock file lies beside the runtime directory, so the parent must exist before it can be
    // made; on a first launch it may not.
    platform::create_directories(dir.parent_path(), ec);
    if (ec) return CoreError::io(dir.parent_path(), ec);
    return lock_file(lock_file_for(dir), stop);
}

// --- the launch's entry point ---

namespace {

// The install's result and the directory's lock travel together, so that
// the lock is released only once nobody can touch the directory any more:
// by the launch after it has cleaned up, or, when the launch has gone away,
// when the finished work is dropped.
struct LockedInstall {
    Result<JavaRuntime> result;
    FileLock lock;
};

}  // namespace

Result<JavaRuntime> ensure_java_runtime(const JavaContext& context, std::uint32_t major,
                                        const std::optional<fs::path>& java_path, Progress progress,
                                        std::stop_token stop) {
    if (java_path) {
        if (is_regular_file_following_links(*java_path)) return JavaRuntime{*java_path, "custom"};
        return CoreError::other("the configured Java executable does not exist: " + path_display(*java_path));
    }

    fs::path dir = java_runtime_dir(context.data_dir, context.config, major);
    // A check without the lock, so that a launch with an installed runtime does not wait for
    // another one's installation.
    if (std::optional<JavaRuntime> installed = read_runtime_marker(dir)) return *installed;

    std::optional<FileLock> lock = LK_TRY(lock_runtime_dir(dir, stop));
    // An empty lock without an error means `stop` came during the wait.
    if (!lock) return cancelled_error();
    // Another launch may have finished the same runtime while this one waited.
    if (std::optional<JavaRuntime> installed = read_runtime_marker(dir)) return *installed;

    set_stage(progress, LaunchStage::Java);
    const JavaPlatform& platform = context.platform;
    AdoptiumAsset asset = LK_TRY(latest_java_release(context.client, context.roots.adoptium_api, major,
                                                     context.config.image_type, platform.os, platform.arch, stop,
                                                     context.retry));
    log::info(log_target, "installing Java runtime", {{"release", asset.release_name}});
    const AdoptiumPackage& package = asset.binary.package;
    progress.add_total(package.size);

    // The name comes from the service and is joined to the cache directory below; one like "../x"
    // would put the download elsewhere.
    if (!is_plain_file_name(package.name)) {
        return CoreError::invalid_data(
            adoptium_query_url(context.roots.adoptium_api, major, context.config.image_type, platform.os,
                               platform.arch),
            "the package name is not a plain file name: " + package.name);
    }
    fs::path archive = context.data_dir.cache_dir() / from_utf8(package.name);
    DownloadItem item{package.link, archive, package.size, ExpectedHash::sha256(package.checksum), std::nullopt};
    LK_TRY(download_file(context.client, progress, item, stop, context.retry));

    // The lock is moved into the closure, so it stays held while unpacking runs even if this
    // function has returned. The lambda is mutable because it moves `held` out again into its
    // result.
    auto task = runtime::spawn_blocking([archive, dir, release = asset.release_name,
                                         plain = platform.plain_executable_name, held = std::move(*lock)]() mutable {
        Result<JavaRuntime> result = install_java_archive(archive, dir, release, plain);
        return LockedInstall{std::move(result), std::move(held)};
    });
    std::optional<LockedInstall> done = task.get(stop);
    // No value means `stop` ended the wait, not the work; the closure still owns the lock then.
    if (!done) return cancelled_error();
    if (!done->result) return std::move(done->result).error();

    std::error_code ignored;
    // `done` still holds the lock here, so the archive is gone before another install of this
    // directory can start its download. A failed removal only leaves a cached file and does not
    // spoil the installation.
    fs::remove(archive, ignored);
    return std::move(done->result).value();
}

}  // namespace larkeno::java
