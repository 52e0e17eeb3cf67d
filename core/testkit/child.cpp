/*
 * Starts child processes for tests, by default this same binary run again in a named role, and
 * follows their output and end. start puts the flag and the role before the arguments, and in the
 * new process run_child_role looks the role up in the table that ChildRoleRegistration fills. Once
 * ended_ is set, the process is neither waited for nor signalled again, and status_ keeps its
 * result.
 */
#include "testkit/child.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "files.h"
#include "testkit/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

namespace larkeno::testkit {

namespace {

constexpr std::string_view kRoleFlag = "--larkeno-child-role";

// A static inside the function exists from its first use, so registrations made during static
// initialization in other files find the map ready whatever their order.
std::map<std::string, ChildRoleMain>& roles() {
    static std::map<std::string, ChildRoleMain> registered;
    return registered;
}

std::filesystem::path self_executable() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // Cuts the buffer to the length written; a failed call returns 0 and leaves an empty path.
    buffer.resize(n);
    return std::filesystem::path(buffer);
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

}  // namespace

void kill_process(std::int64_t id) {
#ifdef _WIN32
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
    if (process) {
        ::TerminateProcess(process, 137);
        ::CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(id), SIGKILL);
#endif
}

ChildRoleRegistration::ChildRoleRegistration(const char* name, ChildRoleMain main) { roles()[name] = main; }

// nullopt means the command line is not a child's, while an unknown role ends with 2. The role's
// function gets only what follows the role name.
std::optional<int> run_child_role(int argc, char** argv) {
    if (argc < 3 || argv[1] != kRoleFlag) return std::nullopt;
#ifdef _WIN32
    // Lines end in "\n" as on every platform, not in the text mode's CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    auto it = roles().find(argv[2]);
    if (it == roles().end()) return 2;
    return it->second(std::vector<std::string>(argv + 3, argv + argc));
}

std::filesystem::path TestChild::test_binary() { return self_executable(); }

TestChild TestChild::start(const std::string& role, std::vector<std::string> args, const std::filesystem::path& dir,
                           const std::filesystem::path& program) {
    static std::atomic<int> started{0};
    TestChild child;
    args.insert(args.begin(), {std::string(kRoleFlag), role});
    platform::ProcessCommand command{program.empty() ? self_executable() : program, std::move(args), dir};
    // The counter gives each start its own file, such as role-1.out and then role-2.out, even for
    // the same role and directory.
    child.output_ = dir / (role + "-" + std::to_string(++started) + ".out");
    auto process = platform::spawn_process(command, child.output_);
    EXPECT_TRUE(process) << (process ? "" : process.error().message());
    if (process) {
        child.process_ = std::move(*process);
    } else {
        // With no process to wait for, this keeps wait, kill and the destructor away from the
        // empty handle.
        child.ended_ = true;
    }
    return child;
}

TestChild::~TestChild() {
    // A test that failed half-way leaves no process behind.
    if (!ended_ && process_.valid()) kill();
}

int TestChild::wait() {
    if (!ended_) {
        auto status = process_.wait(std::stop_token{});
        ended_ = true;
        if (status && *status) status_ = **status;
    }
    return status_;
}

void TestChild::kill() {
    // Signals only a child not yet known to have ended, since the system may give an old id to
    // another process. The wait that follows collects the killed child.
    if (!ended_) kill_process(process_.id());
    wait();
}

std::string TestChild::output() const {
    auto text = read_file(output_);
    return text ? *text : std::string();
}

bool TestChild::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
    // The output is a file the child appends to: it is read again until the
    // text shows, with the child's end as the other way out.
    bool seen = false;
    wait_until(
        [&] {
            seen = output().find(text) != std::string::npos;
            if (seen || ended_) return true;
            auto ended = process_.try_wait();
            // A successful call without a status means the child is still running, so polling goes
            // on.
            if (ended && !*ended) return false;
            ended_ = true;
            // A failed query also counts as the end, with -1 as the status.
            status_ = ended && *ended ? **ended : -1;
            // Read once more, because the child may have written the text between the first read
            // and its end.
            seen = output().find(text) != std::string::npos;
            return true;
        },
        timeout);
    return seen;
}

}  // namespace larkeno::testkit
