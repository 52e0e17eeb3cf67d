#include "private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace larkeno::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

std::error_code remove_file(const std::filesystem::path& path) {
    // unlink refuses directories, unlike remove().
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

std::error_code write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL: never reuse what is there (it may be readable by others or a
    // link elsewhere); the mode applies from the first moment of the file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) return last_error();

    std::error_code ec;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && !ec) ec = last_error();
    if (ec) ::unlink(path.c_str());
    return ec;
}

}  // namespace larkeno::platform
