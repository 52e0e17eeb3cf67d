// Linux half of the update component: an AppImage is replaced in place and
// started again; installers of the other systems are refused.
#include "updater.h"

#include "platform.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace larkeno::app::update {

namespace {

IoError errno_error() { return IoError::from_errno(errno); }

// Writes `bytes` to a new file beside `target` and renames it over the
// target, so the launcher file is either the old one or the whole new one.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes) {
    // The file an AppImage link points to is the one to update.
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(target, ec);
    if (ec) resolved = target;

    mode_t mode = 0755;
    struct stat st {};
    if (::stat(resolved.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return CoreError::io(resolved, IoError(std::make_error_code(std::errc::is_a_directory)));
        mode = st.st_mode & 07777;
    }

    std::string temp = (resolved.parent_path() / ("." + resolved.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return CoreError::io(std::filesystem::path(temp), errno_error());
    auto fail = [&](IoError e) -> CoreError {
        ::close(fd);
        ::unlink(temp.c_str());
        return CoreError::io(std::filesystem::path(temp), std::move(e));
    };
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error());
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(errno_error());
    if (::close(fd) != 0) {
        const IoError e = errno_error();
        ::unlink(temp.c_str());
        return CoreError::io(std::filesystem::path(temp), e);
    }
    if (::rename(temp.c_str(), resolved.c_str()) != 0) {
        const IoError e = errno_error();
        ::unlink(temp.c_str());
        return CoreError::io(resolved, e);
    }
    return ok();
}

}  // namespace

bool can_install(std::string_view format) { return format == "appimage"; }

Result<std::filesystem::path> launcher_executable() {
    const platform::EnvVar appimage = platform::env("APPIMAGE");
    if (appimage.is_set()) return appimage.native;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return CoreError::io(std::string_view("unable to locate the launcher executable"), IoError(ec));
    return self;
}

Result<void> install(const UpdateDescriptor& update, std::string_view package) {
    if (!can_install(update.format)) return CoreError::other("unsupported update format");
    const std::filesystem::path target = LK_TRY(launcher_executable());
    if (target.empty()) return CoreError::other("unable to locate the launcher executable");
    return replace_file(target, package);
}

Result<void> restart_launcher() {
    const std::filesystem::path program = LK_TRY(launcher_executable());
    const std::string path = program.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
        return CoreError::io(std::string_view("unable to restart the launcher"), IoError::from_errno(rc));
    // Standard handles are kept; the launcher's other descriptors are not.
    int rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    if (rc == 0) rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return CoreError::io(std::string_view("unable to restart the launcher"), IoError::from_errno(rc));
    return ok();
}

}  // namespace larkeno::app::update
