// Windows half of the update component: the verified NSIS installer is
// written to a new file of its own and started silently for the folder of the
// running launcher, which then ends for the installer to replace its files.
#include "updater.h"

#include <windows.h>

#include "files.h"
#include "platform.h"
#include "windows_text.h"

#include <array>
#include <cstdint>
#include <string>
#include <system_error>

namespace larkeno::app::update {

namespace {

// With the system's own text: the C++ library knows no Windows error codes.
IoError windows_error(DWORD code) {
    return IoError(std::error_code(static_cast<int>(code), std::system_category()), platform::wide::system_message(code));
}
IoError last_error() { return windows_error(GetLastError()); }

// Starts `program` with `command_line` (the program first), in `folder` when
// given, else in this process's current folder, and does not wait for it.
Result<void> start(const std::wstring& program, std::wstring command_line, std::string_view context,
                   const std::filesystem::path& folder = {}) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        return CoreError::io(context, last_error());
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok();
}

std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

Result<std::filesystem::path> running_executable() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size())
        return CoreError::io(std::string_view("unable to locate the launcher executable"), last_error());
    buffer.resize(n);
    return std::filesystem::path(buffer);
}

// A new folder of this update's own in the user's temporary folder: created
// here, so nothing in it can be another's file or a link.
Result<std::filesystem::path> new_update_folder() {
    const DWORD size = GetTempPathW(0, nullptr);  // with the terminating null
    std::wstring temp(size, L'\0');
    const DWORD n = size == 0 ? 0 : GetTempPathW(size, temp.data());
    if (n == 0 || n >= size) return CoreError::io(std::string_view("unable to find the temporary folder"), last_error());
    temp.resize(n);
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 8 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        std::array<std::uint8_t, 8> random{};
        if (!platform::random_bytes(random)) return CoreError::other("unable to name the update's folder");
        std::wstring name = L"larkeno-update-";
        for (std::uint8_t b : random) {
            name += L"0123456789abcdef"[b >> 4];
            name += L"0123456789abcdef"[b & 15];
        }
        const std::filesystem::path folder = std::filesystem::path(temp) / name;
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) return CoreError::io(folder, windows_error(error));
    }
    return CoreError::io(std::string_view("unable to create the update's folder"), windows_error(error));
}

}  // namespace

bool can_install(std::string_view format) { return format == "nsis"; }

Result<std::filesystem::path> launcher_executable() {
    const platform::EnvVar appimage = platform::env("APPIMAGE");
    if (appimage.is_set()) return appimage.native;
    return running_executable();
}

Result<void> install(const UpdateDescriptor& update, std::string_view package) {
    if (!can_install(update.format)) return CoreError::other("unsupported update format");
    // The installer replaces the files of the running launcher, wherever it is.
    const std::filesystem::path folder = LK_TRY(running_executable()).parent_path();
    const std::filesystem::path own = LK_TRY(new_update_folder());
    const std::filesystem::path installer = own / L"larkeno-launcher-setup.exe";
    auto discard = [&] {
        platform::remove_file(installer);
        RemoveDirectoryW(own.c_str());
    };
    // A folder that the installer cannot be given fails before the package is written.
    auto line = nsis_command_line(installer.native(), folder.native());
    if (!line) {
        discard();
        return std::move(line).error();
    }
    // The writer's own file, readable by this user only, in place under its
    // name only once whole.
    auto written = replace_file(installer, own / L"larkeno-launcher-setup.exe.part", package, Durability::Unflushed,
                                FileAccess::Private, Replace::Never);
    if (!written) {
        discard();
        return written;
    }
    // Started in its own folder, so that it holds no other folder open.
    if (auto started = start(installer.native(), std::move(*line), "unable to start the installer", own); !started) {
        discard();
        return started;
    }
    // The installer waits for this process's files to be free. End at once:
    // no exit handlers or library clean-up while the other threads still run.
    TerminateProcess(GetCurrentProcess(), 0);
    return ok();  // not reached
}

Result<void> restart_launcher() {
    const std::filesystem::path program = LK_TRY(launcher_executable());
    return start(program.native(), quoted(program.native()), "unable to restart the launcher");
}

}  // namespace larkeno::app::update
