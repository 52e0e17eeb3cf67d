/*
 * Answers the platform module's questions with POSIX and Linux calls. Environment values come in
 * through env, which keeps the raw bytes beside the checked text; user_data_dir and system_locale
 * build on it and apply their own fallbacks. File questions go to stat, open and pread, and
 * failures come back as empty results, false or an error_code. A DirectoryLookup owns its
 * descriptor from construction to destruction and works with whole paths when it has none.
 */
#include "platform.h"

#include "utf8.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace larkeno::platform {

EnvVar env(std::string_view name) {
    EnvVar out;
    const char* raw = std::getenv(std::string(name).c_str());
    if (raw == nullptr) return out;
    std::string_view value(raw);
    // Kept before the UTF-8 check, so a path with other bytes in it stays usable although value is
    // left empty.
    out.native = std::filesystem::path(std::string(value));
    if (utf8::valid(value)) {
        out.state = EnvVar::State::Set;
        out.value = std::string(value);
    } else {
        out.state = EnvVar::State::NotUnicode;
    }
    return out;
}

std::optional<std::filesystem::path> user_data_dir() {
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    EnvVar xdg = env("XDG_DATA_HOME");
    // The native form is used, so a folder name that is not UTF-8 works too.
    if (xdg.is_set() && !xdg.native.empty() && xdg.native.is_absolute()) return xdg.native;

    EnvVar home = env("HOME");
    if (!home.is_set() || home.native.empty() || !home.native.is_absolute()) return std::nullopt;
    return home.native / ".local" / "share";
}

std::uint64_t physical_memory_bytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    // Widened before multiplying: where long has 32 bits, 2097152 pages of 4096 bytes (8 GiB)
    // would overflow.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

bool random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // getrandom may deliver fewer bytes than asked, so each round asks for the rest; a call
        // interrupted by a signal is repeated.
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string system_locale() {
    // The precedence of the C library for message texts.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        EnvVar var = env(name);
        if (var.state != EnvVar::State::Set || var.value.empty()) continue;
        std::string value = var.value;
        // "fr_FR.UTF-8@euro" -> "fr_FR"
        value = value.substr(0, value.find_first_of(".@"));
        // This ends the search: LC_ALL=C gives an empty name even when LANG names a language.
        // "C.UTF-8" has been cut to "C" by now.
        if (value == "C" || value == "POSIX") return {};
        return value;
    }
    return {};
}

std::string fold_name_case(std::string_view name) { return std::string(name); }

std::optional<std::uint64_t> regular_file_size(const char* native) {
    struct stat st;
    if (::stat(native, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool nothing_at(const char* native) {
    struct stat st;
    return ::stat(native, &st) != 0 && errno == ENOENT;
}

std::error_code read_file_at(const std::filesystem::path& path, std::uint64_t offset, std::span<char> out) {
    // Not blocking on a pipe planted at the name; only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code ec;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ec = {errno, std::generic_category()};
    } else if (!S_ISREG(st.st_mode)) {
        ec = std::make_error_code(std::errc::invalid_argument);
    }
    std::size_t done = 0;
    while (!ec && done < out.size()) {
        // pread takes the position with the call and moves no file offset. With offset 100 and 40
        // bytes already read, the next call starts at 140.
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ec = {errno, std::generic_category()};
        else if (n == 0) ec = std::make_error_code(std::errc::io_error);  // the file ended sooner
        else done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ec;
}

// O_PATH opens the directory merely as a starting point for lookups, which needs no read
// permission on it.
DirectoryLookup::DirectoryLookup(const std::filesystem::path& dir)
    : prefix_(dir.native() + "/"), fd_(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

DirectoryLookup::~DirectoryLookup() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::uint64_t> DirectoryLookup::regular_file_size(const std::string& relative) const {
    if (fd_ < 0) return platform::regular_file_size((prefix_ + relative).c_str());
    struct stat st;
    // Flags of 0 follow links, as stat does. The name must not begin with "/", or the open
    // directory would be ignored.
    if (::fstatat(fd_, relative.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::filesystem::path system_path(const std::filesystem::path& path) { return path; }

bool create_directories(const std::filesystem::path& path, std::error_code& ec) {
    return std::filesystem::create_directories(path, ec);
}

}  // namespace larkeno::platform
