#pragma once
// Every call into the operating system goes through this module. One
// implementation per platform: platform_linux.cpp and platform_windows.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace larkeno::platform {

// Texts of the platform being built for.
#ifdef _WIN32
inline constexpr std::string_view os_name = "windows";
inline constexpr std::string_view java_executable = "bin/javaw.exe";
inline constexpr std::string_view runtime_archive_type = "zip";
#else
inline constexpr std::string_view os_name = "linux";
inline constexpr std::string_view java_executable = "bin/java";
inline constexpr std::string_view runtime_archive_type = "tar.gz";
#endif
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view arch_name = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view arch_name = "aarch64";
#else
inline constexpr std::string_view arch_name = "x86";
#endif

// An environment variable, telling unset, non-UTF-8 and empty apart.
struct EnvVar {
    enum class State { Unset, NotUnicode, Set };
    State state = State::Unset;
    std::string value;        // UTF-8 text when Set (may be empty)
    std::filesystem::path native;  // the raw value as a path, whenever the variable is set
    bool is_set() const { return state != State::Unset; }
};
EnvVar env(std::string_view name);

// The per-user folder of roaming application data (Windows), or
// $XDG_DATA_HOME / ~/.local/share (Linux); nullopt when it cannot be had.
std::optional<std::filesystem::path> user_data_dir();

// Total physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

// Fills the buffer from the system's random source; false on failure.
bool random_bytes(std::span<std::uint8_t> out);

// A file name (UTF-8) in the form that the platform's file names compare
// in: upper case as Windows folds names (the invariant locale), unchanged
// where names are case-sensitive.
std::string fold_name_case(std::string_view name);

// The system locale's name ("en_US", "fr-FR"...); empty when unknown.
std::string system_locale();

// The path as the system's file calls take it whatever its length. On
// Windows an absolute path on a drive or a share, in the long form that
// needs no system setting past 260 characters ("\\?\C:\..." and
// "\\?\UNC\server\share\..."), made absolute, its separators, "." and
// ".." resolved as Windows resolves them in the usual form; a path already
// in a long or device form stays as it is. Elsewhere the path itself. Every
// call into the system with a path of the data directory goes through it
// on Windows; std::filesystem's own operations do not all take the long
// form there, hence create_directories below.
std::filesystem::path system_path(const std::filesystem::path& path);

// Creates the directory and the missing ones above it; true when it created
// the last one. Failure (a file in the way) through `ec`.
bool create_directories(const std::filesystem::path& path, std::error_code& ec);

// The length of the regular file that the native path text names, links
// followed; none when there is no such file or it cannot be examined. Takes
// the bare text so that a caller checking thousands of files need not build
// a path object for each.
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path::value_type* native);

// True only when the system says that nothing is at the native path text
// (not when it cannot tell, as when access is denied).
bool nothing_at(const std::filesystem::path::value_type* native);

// Reads exactly `out.size()` bytes of the regular file at `path` from
// `offset` on, sharing the file as the other reads do; a file that ends
// sooner, or is not a regular file, is an error. Lets several threads read
// parts of one large file at once.
std::error_code read_file_at(const std::filesystem::path& path, std::uint64_t offset, std::span<char> out);

// A directory below which many files are examined: where the system allows
// it, it is held open and each name is looked up from there, not walked from
// the path's start again for every file. A directory that cannot be opened
// (missing, say) is looked up by its path each time.
class DirectoryLookup {
public:
    explicit DirectoryLookup(const std::filesystem::path& dir);
    ~DirectoryLookup();
    DirectoryLookup(const DirectoryLookup&) = delete;
    DirectoryLookup& operator=(const DirectoryLookup&) = delete;

    // regular_file_size of the file at `relative` (native separators) below
    // the directory.
    std::optional<std::uint64_t> regular_file_size(const std::filesystem::path::string_type& relative) const;

private:
    std::filesystem::path::string_type prefix_;  // the directory's text and a separator
    int fd_ = -1;                                // Linux: the open directory
};

}  // namespace larkeno::platform
