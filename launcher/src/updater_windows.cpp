// Windows half of the update component: the verified NSIS installer is
// written to a new file of its own and started silently for the folder of the
// running launcher, which then ends for the installer to replace its files.
#include "updater.h"

#include <windows.h>

#include <tlhelp32.h>

#include "files.h"
#include "log.h"
#include "platform.h"
#include "windows_text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace larkeno::app::update {

namespace {

constexpr std::string_view log_target = "larkeno_launcher::update";
// How long the other launchers of the folder are given to close.
constexpr std::chrono::milliseconds other_launchers_wait{15'000};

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

// The user's temporary folder, with its final separator.
Result<std::wstring> temp_folder() {
    const DWORD size = GetTempPathW(0, nullptr);  // with the terminating null
    std::wstring temp(size, L'\0');
    const DWORD n = size == 0 ? 0 : GetTempPathW(size, temp.data());
    if (n == 0 || n >= size) return CoreError::io(std::string_view("unable to find the temporary folder"), last_error());
    temp.resize(n);
    return temp;
}

constexpr std::wstring_view update_folder_prefix = L"larkeno-update-";
constexpr std::size_t update_folder_random_bytes = 8;

// A new folder of this update's own in the user's temporary folder: created
// here, so nothing in it can be another's file or a link.
Result<std::filesystem::path> new_update_folder() {
    const std::wstring temp = LK_TRY(temp_folder());
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 8 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        std::array<std::uint8_t, update_folder_random_bytes> random{};
        if (!platform::random_bytes(random)) return CoreError::other("unable to name the update's folder");
        std::wstring name(update_folder_prefix);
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

bool is_update_folder_name(std::wstring_view name) {
    if (!name.starts_with(update_folder_prefix)) return false;
    const std::wstring_view random = name.substr(update_folder_prefix.size());
    return random.size() == 2 * update_folder_random_bytes &&
           std::all_of(random.begin(), random.end(), [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

// Removes the files of an update's folder, then the folder: nothing while
// its installer still runs (its file cannot be removed then), and never a
// folder or link inside (RemoveDirectoryW refuses a folder that is not empty).
bool remove_update_folder(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                (void)platform::remove_file(folder / entry.cFileName);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    return RemoveDirectoryW(folder.c_str());
}

// The running processes of `executable` other than this one, opened to be
// waited for.
std::vector<HANDLE> other_processes_of(const std::filesystem::path& executable) {
    std::vector<HANDLE> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const std::wstring name = executable.filename().native();
    const DWORD self = GetCurrentProcessId();
    auto same_text = [](std::wstring_view a, std::wstring_view b) {
        return platform::wide::fits_int(a.size()) && platform::wide::fits_int(b.size()) &&
               CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
                   CSTR_EQUAL;
    };
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || !same_text(entry.szExeFile, name)) continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (!process) continue;
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(process, 0, image.data(), &size) &&
            same_text(std::wstring_view(image.data(), size), executable.native()) && found.size() < MAXIMUM_WAIT_OBJECTS) {
            found.push_back(process);
        } else {
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
    return found;
}

// Asks the other launchers started from this launcher's folder to close, as
// the user would by closing their windows, and waits for them to end: the
// installer cannot replace files that they hold. The asking is repeated
// while they run, for a launcher still starting has no window yet. Fails
// when one is still running after the wait.
Result<void> close_other_launchers(const std::filesystem::path& executable) {
    std::vector<HANDLE> others = other_processes_of(executable);
    if (others.empty()) return ok();
    std::vector<DWORD> ids;
    for (HANDLE process : others) ids.push_back(GetProcessId(process));
    log::info(log_target, "asking the other launchers of this folder to close", {{"count", std::to_string(ids.size())}});
    const auto ask = [&ids] {
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                const auto& wanted = *reinterpret_cast<const std::vector<DWORD>*>(param);
                DWORD id = 0;
                GetWindowThreadProcessId(window, &id);
                if (IsWindowVisible(window) && std::find(wanted.begin(), wanted.end(), id) != wanted.end())
                    PostMessageW(window, WM_CLOSE, 0, 0);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&ids));
    };
    constexpr DWORD ask_every_ms = 500;
    const auto deadline = std::chrono::steady_clock::now() + other_launchers_wait;
    DWORD waited = WAIT_TIMEOUT;
    do {
        ask();
        waited = WaitForMultipleObjects(static_cast<DWORD>(others.size()), others.data(), TRUE, ask_every_ms);
    } while (waited == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline);
    for (HANDLE process : others) CloseHandle(process);
    if (waited >= WAIT_OBJECT_0 + others.size())
        return CoreError::other("another launcher of this folder is still running: close it, then install the update");
    return ok();
}

}  // namespace

bool can_install(std::string_view format) { return format == "nsis"; }

Result<std::filesystem::path> launcher_executable() {
    const platform::EnvVar appimage = platform::env("APPIMAGE");
    if (appimage.is_set()) return appimage.native;
    return running_executable();
}

Result<InstalledUpdate> install(const UpdateDescriptor& update, std::string_view package) {
    if (!can_install(update.format)) return CoreError::other("unsupported update format");
    // The installer replaces the files of the running launcher, wherever it is.
    const std::filesystem::path executable = LK_TRY(running_executable());
    const std::filesystem::path folder = executable.parent_path();
    LK_TRY(close_other_launchers(executable));
    const std::filesystem::path own = LK_TRY(new_update_folder());
    const std::filesystem::path installer = own / L"larkeno-launcher-setup.exe";
    // A folder that the installer cannot be given fails before the package is written.
    auto line = nsis_command_line(installer.native(), folder.native());
    if (!line) {
        remove_update_folder(own);
        return std::move(line).error();
    }
    // The writer's own file, readable by this user only, in place under its
    // name only once whole.
    auto written = replace_file(installer, own / L"larkeno-launcher-setup.exe.part", package, Durability::Unflushed,
                                FileAccess::Private, Replace::Never);
    if (!written) {
        remove_update_folder(own);
        return std::move(written).error();
    }
    return InstalledUpdate{installer, std::move(*line), own};
}

Result<void> start_installed(const InstalledUpdate& installed) {
    // Started in its own folder, so that it holds no other folder open.
    if (auto started = start(installed.program.native(), installed.command_line, "unable to start the installer",
                             installed.folder);
        !started) {
        remove_update_folder(installed.folder);
        return started;
    }
    // The installer waits for this process's files to be free. End at once:
    // no exit handlers or library clean-up while the other threads still run.
    TerminateProcess(GetCurrentProcess(), 0);
    return ok();  // not reached
}

void remove_leftovers() {
    auto temp = temp_folder();
    if (!temp) return;
    const std::filesystem::path base(*temp);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW((base / (std::wstring(update_folder_prefix) + L"*")).c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::filesystem::path> folders;
    do {
        // Only the update's own folders, never a link to another.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            is_update_folder_name(entry.cFileName))
            folders.push_back(base / entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    for (const auto& folder : folders) {
        if (remove_update_folder(folder))
            log::info(log_target, "removed an earlier update's installer", {{"folder", path_display(folder)}});
    }
}

Result<void> restart_launcher() {
    const std::filesystem::path program = LK_TRY(launcher_executable());
    return start(program.native(), quoted(program.native()), "unable to restart the launcher");
}

}  // namespace larkeno::app::update
