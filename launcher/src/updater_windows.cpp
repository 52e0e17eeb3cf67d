// Windows half of the update component: the verified installer is written to
// the temporary folder and started, and the process ends for it to run.
#include "updater.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform.h"
#include "windows_text.h"

#include <fstream>
#include <string>
#include <system_error>

namespace larkeno::app::update {

namespace {

// With the system's own text: the C++ library knows no Windows error codes.
IoError last_error() {
    const DWORD code = GetLastError();
    return IoError(std::error_code(static_cast<int>(code), std::system_category()), platform::wide::system_message(code));
}

// Starts `command_line` (program first) without waiting for it.
Result<void> start(const std::wstring& program, std::wstring command_line, std::string_view context) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        return CoreError::io(context, last_error());
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok();
}

std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

}  // namespace

bool can_install(std::string_view format) { return format == "nsis" || format == "wix"; }

Result<std::filesystem::path> launcher_executable() {
    const platform::EnvVar appimage = platform::env("APPIMAGE");
    if (appimage.is_set()) return appimage.native;
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size())
        return CoreError::io(std::string_view("unable to locate the launcher executable"), last_error());
    buffer.resize(n);
    return std::filesystem::path(buffer);
}

Result<void> install(const UpdateDescriptor& update, std::string_view package) {
    if (!can_install(update.format)) return CoreError::other("unsupported update format");
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec) / "larkeno-update";
    if (ec) return CoreError::io(std::string_view("unable to find the temporary folder"), IoError(ec));
    std::filesystem::create_directories(dir, ec);
    if (ec) return CoreError::io(dir, ec);
    const std::filesystem::path file =
        dir / (update.format == "wix" ? L"larkeno-launcher-setup.msi" : L"larkeno-launcher-setup.exe");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(package.data(), static_cast<std::streamsize>(package.size()));
        out.close();
        if (!out) return CoreError::io(file, IoError::other("unable to write the installer"));
    }
    if (update.format == "wix") {
        wchar_t system[MAX_PATH];
        const UINT len = GetSystemDirectoryW(system, MAX_PATH);
        if (len == 0 || len >= MAX_PATH) return CoreError::io(std::string_view("unable to start the installer"), last_error());
        const std::wstring msiexec = std::wstring(system, len) + L"\\msiexec.exe";
        LK_TRY(start(msiexec, quoted(msiexec) + L" /i " + quoted(file.wstring()), "unable to start the installer"));
    } else {
        LK_TRY(start(file.wstring(), quoted(file.wstring()), "unable to start the installer"));
    }
    // The installer replaces the running files: end now, as the installer expects.
    ExitProcess(0);
    return ok();  // not reached
}

Result<void> restart_launcher() {
    const std::filesystem::path program = LK_TRY(launcher_executable());
    return start(program.wstring(), quoted(program.wstring()), "unable to restart the launcher");
}

}  // namespace larkeno::app::update
