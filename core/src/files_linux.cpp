#include "files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace larkeno {

// The open descriptor, with the flock that marks the file as a live writer's.
struct OwnTempFile::Native {
    int fd = -1;
};

namespace platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when `path` still names the file open as `fd`.
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat open_st;
    struct stat named_st;
    return ::fstat(fd, &open_st) == 0 && ::lstat(path.c_str(), &named_st) == 0 && same_file(open_st, named_st);
}

TempSlot unlink_slot(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return TempSlot::Free;
    return TempSlot::Foreign;
}

}  // namespace

TempSlot reclaim_temp_slot(const std::filesystem::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? TempSlot::Free : TempSlot::Foreign;
    if (S_ISDIR(st.st_mode)) return TempSlot::Foreign;
    // A link, a pipe or a device was never a writer's file: only its name
    // goes, whatever it leads to stays as it is. Nothing but a regular file
    // is opened, so no device is ever touched.
    if (!S_ISREG(st.st_mode)) return unlink_slot(path);

    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return TempSlot::Free;
        if (errno == ELOOP) return unlink_slot(path);  // replaced by a link meanwhile
        return TempSlot::Foreign;
    }
    TempSlot result = TempSlot::Live;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Its writer is gone. Holding the lock, nobody else can take this
        // file over, so the name is removed only while it is still this one.
        if (still_named(fd, path))
            result = unlink_slot(path);
        else
            result = TempSlot::Free;
    }
    ::close(fd);
    return result;
}

std::error_code create_own_file(const std::filesystem::path& path, FileAccess access, OwnTempFile::Native*& out) {
    const mode_t mode = access == FileAccess::Private ? (S_IRUSR | S_IWUSR) : 0666;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return last_error();
    // Between the creation and the lock another writer may have taken the
    // new file for a dead one's: it holds the lock and removes the file, so
    // the file is no longer ours. A file system that cannot lock at all
    // leaves the file ours by its exclusive creation, and other writers
    // leave a file they cannot lock alone.
    int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR) locked = ::flock(fd, LOCK_EX | LOCK_NB);
    // Writers remove a dead one's file by its name and never move one, so a
    // file still linked is still at its name: one fstat tells.
    struct stat st;
    if ((locked != 0 && errno == EWOULDBLOCK) || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return std::make_error_code(std::errc::file_exists);
    }
    out = new OwnTempFile::Native{fd};
    return {};
}

std::error_code write_own_file(OwnTempFile::Native& file, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(file.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code flush_own_file(OwnTempFile::Native& file) {
    if (::fdatasync(file.fd) != 0) return last_error();
    return {};
}

std::error_code rename_own_file(OwnTempFile::Native&, const std::filesystem::path& from,
                                const std::filesystem::path& to, Replace replace) {
    // The lock is held until the descriptor closes, so no other writer takes
    // `from` for a leftover while it is moved.
    if (replace == Replace::Existing) {
        if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
        return {};
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // A file system without that kind of rename: a new hard link cannot
    // replace anything either.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    ::unlink(from.c_str());
    return {};
}

std::error_code flush_directory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code ec;
    if (::fsync(fd) != 0) ec = last_error();
    ::close(fd);
    return ec;
}

void close_own_file(OwnTempFile::Native* file, const std::filesystem::path& path, bool remove) {
    // Removed while still locked: the name cannot have passed to anyone else.
    if (remove) ::unlink(path.c_str());
    ::close(file->fd);
    delete file;
}

std::optional<IoError> read_chunks(const std::filesystem::path& path, std::span<char> buffer,
                                   const std::function<bool(std::string_view)>& sink,
                                   const std::function<bool(std::uint64_t)>& sized) {
    // Without waiting: opening a FIFO for reading would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return IoError::from_errno(errno);
    struct stat st;
    std::optional<IoError> refused;
    if (::fstat(fd, &st) != 0)
        refused = IoError::from_errno(errno);
    else if (!S_ISREG(st.st_mode))
        refused = not_a_regular_file();
    if (refused) {
        ::close(fd);
        return refused;
    }
    if (sized && !sized(static_cast<std::uint64_t>(st.st_size))) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<IoError> failure;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = IoError::from_errno(errno);
            break;
        }
        if (n == 0 || !sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
    }
    ::close(fd);
    return failure;
}

std::error_code remove_file(const std::filesystem::path& path) {
    // unlink refuses directories, unlike remove().
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

}  // namespace platform
}  // namespace larkeno
