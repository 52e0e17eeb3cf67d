#include "file_lock.h"

#include <windows.h>

#include "platform.h"

namespace larkeno {

struct FileLock::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool locked = false;
};

namespace platform {

namespace {
std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
}  // namespace

std::optional<IoError> open_lock_file(const std::filesystem::path& path, FileLock::Native*& out) {
    // Every kind of sharing: other launchers open the same file to wait for
    // the lock. A reparse point at the name is opened itself, never followed.
    // Reading is enough for LockFileEx, so a read-only lock file still locks.
    HANDLE handle = ::CreateFileW(system_path(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return IoError(error_of(::GetLastError()));
    out = new FileLock::Native{handle};
    return std::nullopt;
}

Result<bool> try_lock_file(FileLock::Native& lock, const std::filesystem::path& path) {
    OVERLAPPED at{};
    if (::LockFileEx(lock.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        lock.locked = true;
        return true;
    }
    DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
    return CoreError::io(path, error_of(code));
}

void close_lock_file(FileLock::Native* lock) {
    // Closing the handle would release the lock too, but at a time the
    // system leaves open: the next launcher may wait on it for a while.
    if (lock->locked) {
        OVERLAPPED at{};
        ::UnlockFileEx(lock->handle, 0, 1, 0, &at);
    }
    ::CloseHandle(lock->handle);
    delete lock;
}

}  // namespace platform
}  // namespace larkeno
