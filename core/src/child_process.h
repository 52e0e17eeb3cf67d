#pragma once
// Starting a detached program and waiting for its end. One implementation
// per platform: child_process_linux.cpp and child_process_windows.cpp, with
// the parts they share in child_process.cpp. (Not process.h: on this include
// path that name would hide the C runtime's <process.h>, which the Windows
// headers include.)
//
// The program is started directly, never through a shell: each argument
// reaches it as one argument, whatever characters it holds. It gets the null
// device as standard input, one output file for standard output and standard
// error, and none of the caller's other descriptors or handles. It is not
// tied to the caller: it runs in a session of its own (Linux) or without a
// console (Windows), dropping its handle does not stop it, and it keeps
// running when the caller exits.
//
// Exit codes: a normal exit gives the code the program passed to exit (on
// Windows the process's 32-bit exit code, read as signed). On Linux a death
// by a signal gives 128 plus the signal number, as shells report it (SIGKILL:
// 137, SIGSEGV: 139), so such a death is never read as success.

#include "error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::platform {

struct ProcessCommand {
    std::filesystem::path program;  // made absolute against the current directory before the start
    std::vector<std::string> args;  // UTF-8, without the program itself
    std::filesystem::path working_dir;  // must exist
};

// A started process. Move-only, and for one waiting thread at a time.
// Destroying it neither stops nor waits for the process (on Linux a process
// that is never waited for stays listed as ended until the launcher exits).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool valid() const;
    // The system's process identifier.
    std::int64_t id() const;

    // Waits for the end of the process and gives its exit code (see the
    // header comment). Gives nothing, at once, when `stop` is requested first;
    // the process is then left running and can be waited for again. Once the
    // end has been seen, every later call gives the same code.
    std::optional<Result<std::int32_t>> wait(std::stop_token stop);
    // The exit code when the process has ended, nothing while it runs.
    Result<std::optional<std::int32_t>> try_wait();

    struct Native;
    explicit ChildProcess(Native* native) : native_(native) {}

private:
    // try_wait() shaped for wait(): the exit code or the error once the
    // process has ended, nothing while it runs.
    std::optional<Result<std::int32_t>> ended();

    Native* native_ = nullptr;
};

// Starts `command` with standard input from the null device and standard
// output and standard error into `output_file`, which is created or
// truncated. Failures are Io errors: opening the output file (or duplicating
// its handle) has the file's path as context; starting the program has
// "unable to start <program>".
Result<ChildProcess> spawn_process(const ProcessCommand& command, const std::filesystem::path& output_file);

// The Windows command line for a program and its arguments: each element
// quoted so that the usual argument parser of a Windows program gives it back
// unchanged. Kept here, not in the Windows half, so that it can be tested
// everywhere.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace larkeno::platform
