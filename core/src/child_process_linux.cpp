#include "child_process.h"

#include "runtime.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace larkeno::platform {

struct ChildProcess::Native {
    pid_t pid = -1;
    int pidfd = -1;  // -1 when the kernel has no process descriptors: the wait then polls
    std::optional<std::int32_t> exit_code;
};

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// How often the wait looks again when it has no process descriptor.
constexpr std::chrono::milliseconds poll_interval{20};

std::int32_t exit_code_of(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

CoreError wait_error(pid_t pid, int err) {
    return CoreError::io(std::string_view("unable to wait for process " + std::to_string(pid)), IoError::from_errno(err));
}

// Frees the spawn attribute objects on every path out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actions_ok = false;
    bool attr_ok = false;
    ~SpawnSetup() {
        if (actions_ok) posix_spawn_file_actions_destroy(&actions);
        if (attr_ok) posix_spawnattr_destroy(&attr);
    }
};

// The steps of building the child: file actions and attributes, 0 or the
// error number of the first failing call.
int prepare(SpawnSetup& s, int in, int out, int err, const char* working_dir) {
    int rc = posix_spawn_file_actions_init(&s.actions);
    if (rc != 0) return rc;
    s.actions_ok = true;
    if ((rc = posix_spawn_file_actions_adddup2(&s.actions, in, STDIN_FILENO)) != 0) return rc;
    if ((rc = posix_spawn_file_actions_adddup2(&s.actions, out, STDOUT_FILENO)) != 0) return rc;
    if ((rc = posix_spawn_file_actions_adddup2(&s.actions, err, STDERR_FILENO)) != 0) return rc;
    // Descriptors that some library opened without close-on-exec stay with us.
    if ((rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, STDERR_FILENO + 1)) != 0) return rc;
    if ((rc = posix_spawn_file_actions_addchdir_np(&s.actions, working_dir)) != 0) return rc;

    rc = posix_spawnattr_init(&s.attr);
    if (rc != 0) return rc;
    s.attr_ok = true;
    // A session of its own: the launcher's terminal and process group signals
    // do not reach the game. Signals the launcher blocks or ignores (SIGPIPE)
    // are given back their defaults.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if ((rc = posix_spawnattr_setsigmask(&s.attr, &none)) != 0) return rc;
    if ((rc = posix_spawnattr_setsigdefault(&s.attr, &all)) != 0) return rc;
    return posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Moves a descriptor above the standard three. Should the launcher run with
// one of those closed, a new descriptor could take its number, and setting up
// the child's 0, 1 and 2 in turn would then overwrite one of its sources.
int above_standard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

ChildProcess::~ChildProcess() {
    if (native_ == nullptr) return;
    if (native_->pidfd >= 0) ::close(native_->pidfd);
    delete native_;
}

std::int64_t ChildProcess::id() const { return native_->pid; }

Result<std::optional<std::int32_t>> ChildProcess::try_wait() {
    if (native_->exit_code) return native_->exit_code;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(native_->pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return wait_error(native_->pid, errno);
    if (r == 0) return std::optional<std::int32_t>{};
    native_->exit_code = exit_code_of(status);
    if (native_->pidfd >= 0) {
        ::close(native_->pidfd);
        native_->pidfd = -1;
    }
    return native_->exit_code;
}

std::optional<Result<std::int32_t>> ChildProcess::wait(std::stop_token stop) {

    Fd wake(native_->pidfd >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1);
    if (wake.get() < 0) {
        // No process descriptor (or no event descriptor): look every few
        // milliseconds, sleeping in a way that a stop request cuts short.
        for (;;) {
            if (auto r = ended()) return r;
            if (!runtime::sleep_for(poll_interval, stop)) return std::nullopt;
        }
    }

    std::stop_callback on_stop(stop, [fd = wake.get()] {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    });
    for (;;) {
        if (auto r = ended()) return r;
        if (stop.stop_requested()) return std::nullopt;
        pollfd fds[2] = {{native_->pidfd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return Result<std::int32_t>(wait_error(native_->pid, errno));
    }
}

Result<ChildProcess> spawn_process(const ProcessCommand& command, const std::filesystem::path& output_file) {
    Fd out(above_standard(::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644)));
    if (out.get() < 0) return CoreError::io(output_file, IoError::from_errno(errno));
    Fd err(::fcntl(out.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (err.get() < 0) return CoreError::io(output_file, IoError::from_errno(errno));

    const std::string context = "unable to start " + path_display(command.program);
    auto fail = [&](int e) { return CoreError::io(std::string_view(context), IoError::from_errno(e)); };

    Fd in(above_standard(::open("/dev/null", O_RDONLY | O_CLOEXEC | O_NOCTTY)));
    if (in.get() < 0) return fail(errno);

    std::error_code ec;
    const std::filesystem::path program = std::filesystem::absolute(command.program, ec);
    if (ec) return CoreError::io(std::string_view(context), IoError(ec));
    // An argument cut at a NUL byte would reach the program changed.
    if (holds_nul(program.native()) || holds_nul(command.working_dir.native())) return fail(EINVAL);
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : command.args) {
        if (holds_nul(arg)) return fail(EINVAL);
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (int rc = prepare(setup, in.get(), out.get(), err.get(), command.working_dir.c_str()); rc != 0) return fail(rc);

    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ); rc != 0)
        return fail(rc);

    auto* native = new ChildProcess::Native;
    native->pid = pid;
    // Optional: the wait falls back to polling without it. Kept off the
    // standard numbers too, where a later redirection of the launcher's own
    // output would silently replace it.
    native->pidfd = above_standard(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return ChildProcess(native);
}

}  // namespace larkeno::platform
