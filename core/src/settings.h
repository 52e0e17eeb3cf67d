#pragma once
// The user's settings (settings.json in the data directory): the record with
// its defaults, its tolerant reader, the range rules and the atomic save; and
// the two helpers that belong to them, the JVM-argument splitter and the
// machine's memory figure.

#include "error.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno {

enum class Language { Auto, Fr, En };
enum class AfterLaunch { KeepOpen, Minimize, Close };

// The texts these values have in settings.json.
std::string_view language_text(Language value);
std::string_view after_launch_text(AfterLaunch value);

// A plain value: copies are independent. A default-constructed value holds the
// defaults, which are already normal.
struct Settings {
    Language language = Language::Auto;
    std::uint32_t memory_max_mb = 4096;
    std::uint32_t memory_min_mb = 1024;
    std::string jvm_args;
    std::optional<std::filesystem::path> java_path;
    std::optional<std::uint32_t> resolution_width;
    std::optional<std::uint32_t> resolution_height;
    bool fullscreen = false;
    bool auto_connect = true;
    AfterLaunch after_launch = AfterLaunch::KeepOpen;
    std::optional<std::string> selected_server;
    std::map<std::string, std::string> selected_profiles;  // server id -> profile id

    static Settings defaults() { return Settings{}; }

    // Never fails: a missing or unreadable file gives the defaults silently, an
    // invalid one gives the defaults and a warning. The result is normalised
    // without a memory bound.
    static Settings load(const std::filesystem::path& path);

    // Brings the memory values and the window size into range; the machine's
    // memory in MiB, when known, caps the maximum (never below 1024).
    void normalize(std::optional<std::uint64_t> total_mib);

    // Writes the pretty-printed record next to `path` and renames it over the
    // file, creating missing directories first. Saves of the whole process are
    // serialised, so two writers never share the temporary file.
    Result<void> save(const std::filesystem::path& path) const;

    bool operator==(const Settings&) const = default;
};

// The exact text that `save` writes (no final line feed). Fails with
// InvalidData "settings" when a text or the Java path is not valid Unicode.
Result<std::string> settings_to_json(const Settings& settings);

// The body of a scheduled save on the blocking pool.
Result<void> save_settings_blocking(Settings settings, const std::filesystem::path& path);

// Splits JVM arguments at Unicode white space; single or double quotes group,
// with no escapes. An open quote at the end is InvalidData "JVM arguments".
Result<std::vector<std::string>> split_jvm_args(std::string_view text);

// The machine's physical memory in whole MiB; nullopt when the platform gives
// no figure.
std::optional<std::uint64_t> total_memory_mib();
std::optional<std::uint64_t> memory_mib_from_bytes(std::uint64_t bytes);

}  // namespace larkeno
