#pragma once
// The Java executable of a launch: the one the user configured, or a managed
// Eclipse Temurin runtime under runtimes/ in the data directory, installed
// from the Adoptium assets service when it is missing.
//
// A runtime directory counts as installed exactly when its runtime.json
// marker reads and names an existing executable inside it. The marker is
// written into the staging directory before that directory is moved into
// place, so a runtime directory never has a marker without its files.

#include "config.h"
#include "data_dir.h"
#include "error.h"
#include "file_lock.h"
#include "http.h"
#include "install.h"
#include "java_records.h"
#include "progress.h"
#include "runtime.h"
#include "service_roots.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace larkeno::java {

inline constexpr std::string_view log_target = "larkeno_core::java";

struct JavaRuntime {
    std::filesystem::path path;  // the Java executable
    std::string release;         // "custom", or the installed release's name

    bool operator==(const JavaRuntime&) const = default;
};

// How the build's platform appears to the Java service and in a runtime's
// layout.
struct JavaPlatform {
    std::string_view os;         // the service's "os" value
    std::string_view arch;       // the service's "architecture" value
    bool plain_executable_name;  // bin/java rather than bin/javaw.exe

    static JavaPlatform windows_x64();
    static JavaPlatform linux_x64();
    // The platform this build runs on.
    static JavaPlatform current();
};

// "java" when `plain`, else "javaw.exe".
std::string_view executable_name(bool plain);

// What the runtime installer needs from the core.
struct JavaContext {
    DataDir data_dir;
    JavaConfig config;
    http::HttpClient client;
    ServiceRoots roots;
    JavaPlatform platform = JavaPlatform::current();
    RetryPolicy retry = RetryPolicy::standard();
};

// runtimes/<distribution>-<image type>-<major>, e.g. runtimes/temurin-jre-21.
std::filesystem::path java_runtime_dir(const DataDir& data_dir, const JavaConfig& config, std::uint32_t major);

// The installed runtime of a directory; none when the marker is missing,
// unreadable, invalid, names a path that could leave the directory, or names
// no regular file. Never fails.
std::optional<JavaRuntime> read_runtime_marker(const std::filesystem::path& dir);

// The assets query for the latest release of one major version.
std::string adoptium_query_url(std::string_view adoptium_root, std::uint32_t major, JavaImageType image_type,
                               std::string_view os, std::string_view arch);

// The first asset of the service's answer; UnsupportedPlatform when the
// answer is empty, InvalidData {URL, reader error} when it does not read.
Result<AdoptiumAsset> latest_java_release(const http::HttpClient& client, std::string_view adoptium_root,
                                          std::uint32_t major, JavaImageType image_type, std::string_view os,
                                          std::string_view arch, std::stop_token stop = {},
                                          const RetryPolicy& retry = RetryPolicy::standard());

// Unpacks the archive into `dest` with the extension "installing" added,
// writes the marker there and moves the directory over `dest`. A name ending
// in ".zip" (any letter case) is read as ZIP, anything else as a gzip tar.
// No entry, link target or write through a link may reach outside the
// staging directory. Blocking; the caller holds the directory's lock.
Result<JavaRuntime> install_java_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                         std::string_view release, bool plain_executable_name);

// install_java_archive on the blocking pool. Once started it runs to its end,
// whatever becomes of the handle.
runtime::Task<Result<JavaRuntime>> install_java_archive_blocking(std::filesystem::path archive,
                                                                 std::filesystem::path dest, std::string release,
                                                                 bool plain_executable_name);

// Exclusive use of one runtime directory by this process and every other
// launcher on the data directory (a lock file beside it, see file_lock.h).
// An install holds it from its download to the end of its unpacking, so an
// unpacking left running by a cancelled launch, or another launcher's
// install, never shares its staging directory or cached archive with this
// one. None when `stop` comes first; Io when the lock file cannot be made.
Result<std::optional<FileLock>> lock_runtime_dir(const std::filesystem::path& dir, std::stop_token stop = {});

// The Java executable for a launch. A configured `java_path` must name a
// regular file (following links) and is used as it is; otherwise the managed
// runtime of `major` is read from its marker, or installed when it is absent.
// Cancelled through `stop` at any wait; an unpacking already started then
// runs to its end on the blocking pool and keeps the directory locked.
Result<JavaRuntime> ensure_java_runtime(const JavaContext& context, std::uint32_t major,
                                        const std::optional<std::filesystem::path>& java_path, Progress progress,
                                        std::stop_token stop = {});

}  // namespace larkeno::java
