#include "file_lock.h"

#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace larkeno {

struct FileLock::Native {
    int fd = -1;
};

namespace platform {

namespace {

// Read-only is enough for flock, so a lock file that its owner cannot write
// still locks. Never through a link, never waiting (a FIFO).
int open_lock(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

}  // namespace

std::optional<IoError> open_lock_file(const std::filesystem::path& path, FileLock::Native*& out) {
    int fd = open_lock(path);
    // An empty directory at the name is replaced; rmdir removes nothing else.
    if (fd < 0 && errno == EISDIR && ::rmdir(path.c_str()) == 0) fd = open_lock(path);
    if (fd < 0) {
        // A directory with files in it, or a link (O_NOFOLLOW).
        if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST || errno == ELOOP) return not_a_regular_file();
        return IoError::from_errno(errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return not_a_regular_file();
    }
    out = new FileLock::Native{fd};
    return std::nullopt;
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
