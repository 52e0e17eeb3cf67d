#include "child_process.h"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // explicit handle lists for child processes need Vista or later
#endif
#include <windows.h>

#include "platform.h"
#include "windows_text.h"

#include <utility>
#include <vector>

namespace larkeno::platform {

struct ChildProcess::Native {
    HANDLE process = nullptr;
    DWORD pid = 0;
    std::optional<std::int32_t> exit_code;
};

namespace {

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() {
        if (h_ != nullptr) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }

private:
    HANDLE h_;
};

// With the system's own text: the C++ library knows no Windows error codes.
IoError last_error() {
    const DWORD code = GetLastError();
    return IoError(std::error_code(static_cast<int>(code), std::system_category()), wide::system_message(code));
}

CoreError wait_error(DWORD pid, IoError e) {
    return CoreError::io(std::string_view("unable to wait for process " + std::to_string(pid)), std::move(e));
}

// Frees the attribute list on every path out.
struct AttributeList {
    std::vector<unsigned char> buffer;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    ~AttributeList() {
        if (list != nullptr) DeleteProcThreadAttributeList(list);
    }
};

}  // namespace

ChildProcess::~ChildProcess() {
    if (native_ == nullptr) return;
    // Closing our handle leaves the process running.
    if (native_->process != nullptr) CloseHandle(native_->process);
    delete native_;
}

std::int64_t ChildProcess::id() const { return native_->pid; }

Result<std::optional<std::int32_t>> ChildProcess::try_wait() {
    if (native_->exit_code) return native_->exit_code;
    DWORD r = WaitForSingleObject(native_->process, 0);
    if (r == WAIT_TIMEOUT) return std::optional<std::int32_t>{};
    if (r != WAIT_OBJECT_0) return wait_error(native_->pid, last_error());
    DWORD code = 0;
    if (!GetExitCodeProcess(native_->process, &code)) return wait_error(native_->pid, last_error());
    native_->exit_code = static_cast<std::int32_t>(code);
    return native_->exit_code;
}

std::optional<Result<std::int32_t>> ChildProcess::wait(std::stop_token stop) {
    if (auto r = ended()) return r;

    Handle wake(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (wake.get() == nullptr) return Result<std::int32_t>(wait_error(native_->pid, last_error()));
    std::stop_callback on_stop(stop, [h = wake.get()] { SetEvent(h); });
    HANDLE handles[2] = {native_->process, wake.get()};
    DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0 + 1) return std::nullopt;
    if (r != WAIT_OBJECT_0) return Result<std::int32_t>(wait_error(native_->pid, last_error()));
    return ended();
}

Result<ChildProcess> spawn_process(const ProcessCommand& command, const std::filesystem::path& output_file) {
    // Only the handles named in the child's handle list below are inherited,
    // so marking these inheritable hands nothing else of ours to the child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out(CreateFileW(system_path(output_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.get() == nullptr) return CoreError::io(output_file, last_error());
    HANDLE err_raw = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), out.get(), GetCurrentProcess(), &err_raw, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return CoreError::io(output_file, last_error());
    Handle err(err_raw);

    const std::string context = "unable to start " + path_display(command.program);
    auto fail = [&](IoError e) { return CoreError::io(std::string_view(context), std::move(e)); };
    auto invalid = [&] { return fail(IoError(std::make_error_code(std::errc::invalid_argument))); };

    Handle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (in.get() == nullptr) return fail(last_error());

    std::error_code ec;
    const std::filesystem::path program = std::filesystem::absolute(command.program, ec);
    if (ec) return fail(IoError(ec));
    for (const auto& arg : command.args) {
        if (arg.find('\0') != std::string::npos) return invalid();
    }
    auto line = wide::from_utf8(windows_command_line(path_display(program), command.args));
    if (!line) return invalid();

    AttributeList attributes;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.buffer.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.buffer.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return fail(last_error());
    attributes.list = list;
    HANDLE inherited[3] = {in.get(), out.get(), err.get()};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr))
        return fail(last_error());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.get();
    startup.StartupInfo.hStdOutput = out.get();
    startup.StartupInfo.hStdError = err.get();
    startup.lpAttributeList = list;

    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, command.working_dir.c_str(),
                        &startup.StartupInfo, &info))
        return fail(last_error());
    CloseHandle(info.hThread);

    auto* native = new ChildProcess::Native;
    native->process = info.hProcess;
    native->pid = info.dwProcessId;
    return ChildProcess(native);
}

}  // namespace larkeno::platform
