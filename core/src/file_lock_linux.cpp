#include "file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace larkeno {

struct FileLock::Native {
    int fd = -1;
};

namespace platform {

std::error_code open_lock_file(const std::filesystem::path& path, FileLock::Native*& out) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return {errno, std::generic_category()};
    out = new FileLock::Native{fd};
    return {};
}

Result<bool> try_lock_file(FileLock::Native& lock, const std::filesystem::path& path) {
    for (;;) {
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return CoreError::io(path, IoError::from_errno(errno));
    }
}

void close_lock_file(FileLock::Native* lock) {
    // Closing the descriptor releases the lock.
    ::close(lock->fd);
    delete lock;
}

}  // namespace platform
}  // namespace larkeno
