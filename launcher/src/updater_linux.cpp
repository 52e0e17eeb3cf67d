// Linux half of the update component: an AppImage is replaced in place and
// started again; installers of the other systems are refused.
#include "updater.h"

#include "files.h"
#include "platform.h"

#include <cerrno>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace larkeno::app::update {

namespace {

IoError errno_error() { return IoError::from_errno(errno); }

// Puts `bytes` in place of `target` through the file writer: a file of its
// own beside the target, renamed over it once whole, so the launcher file is
// either the old one or the whole new one. It keeps the target's permissions.
Result<void> replace_launcher(const std::filesystem::path& target, std::string_view bytes) {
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
    OwnTempFile file =
        LK_TRY(OwnTempFile::create(resolved.parent_path() / ("." + resolved.filename().string() + ".update")));
    LK_TRY(file.write(bytes));
    if (::chmod(file.path().c_str(), mode) != 0) return CoreError::io(file.path(), errno_error());
    return file.commit(resolved, Durability::Flushed);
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

Result<InstalledUpdate> install(const UpdateDescriptor& update, std::string_view package) {
    if (!can_install(update.format)) return CoreError::other("unsupported update format");
    const std::filesystem::path target = LK_TRY(launcher_executable());
    if (target.empty()) return CoreError::other("unable to locate the launcher executable");
    LK_TRY(replace_launcher(target, package));
    return InstalledUpdate{target, {}, {}};
}

Result<void> start_installed(const InstalledUpdate&) { return restart_launcher(); }

// The AppImage is replaced in place: nothing is left behind.
void remove_leftovers() {}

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
