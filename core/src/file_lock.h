#pragma once
// Exclusive use of one piece of the data directory (a Java runtime
// directory, a game version, an instance's files) among the threads of this
// process and every other launcher sharing the data directory, so that two
// launches never do the same installation at once: the second waits, then
// finds the work done.
//
// The lock is an operating-system lock on a lock file beside what it guards
// (flock on Linux, LockFileEx on Windows). The system releases it when the
// process holding it ends in any way, so a launcher killed half-way never
// blocks the next one, which then finds and redoes the unfinished work. The
// lock file itself stays; it holds nothing.

#include "error.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>

namespace larkeno {

// A held lock, released when destroyed. Move-only; may be handed to another
// thread (an unpacking that outlives the launch that started it keeps it).
class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool held() const { return native_ != nullptr; }
    void release();

    struct Turn;
    struct Native;

private:
    friend Result<std::optional<FileLock>> lock_file(const std::filesystem::path&, std::stop_token);
    std::shared_ptr<Turn> turn_;
    Native* native_ = nullptr;
};

// The lock file that guards `path`: its path with ".lock" appended
// (runtimes/temurin-jre-21.lock).
std::filesystem::path lock_file_for(const std::filesystem::path& path);

// Waits for the lock of `lock_path`, creating the file when it is missing
// (its directory must exist; a link there is not followed). Threads of this
// process take turns without polling; while another process holds the lock,
// it is tried again at short intervals and the wait is logged once. None
// when `stop` is requested first. Io with the lock file's path when it
// cannot be created or opened, when something else than a regular file
// stands at its name ("not a regular file"), or when the file system
// cannot lock.
Result<std::optional<FileLock>> lock_file(const std::filesystem::path& lock_path, std::stop_token stop = {});

namespace platform {

// The operating system's half (file_lock_linux.cpp, file_lock_windows.cpp).
// Opens the lock file, creating it when missing. Anything but a regular
// file at the name is refused (not_a_regular_file()); on Linux an empty
// directory there is replaced by the lock file.
std::optional<IoError> open_lock_file(const std::filesystem::path& path, FileLock::Native*& out);
// True when the lock was taken; false while another process holds it.
Result<bool> try_lock_file(FileLock::Native& lock, const std::filesystem::path& path);
// Releases the lock and closes the file.
void close_lock_file(FileLock::Native* lock);

}  // namespace platform

}  // namespace larkeno
