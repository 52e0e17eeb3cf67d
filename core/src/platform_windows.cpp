/*
 * Answers the platform module's questions with Win32 calls, turning text between UTF-8 and UTF-16
 * at the border. The file functions pass their paths through system_path first, so that long paths
 * work without a system setting; DirectoryLookup reaches it through the free regular_file_size.
 * Calls that report a needed size are repeated with a larger buffer, and large reads and random
 * fills are cut into pieces that fit the 32-bit counts of the system. Handles and system buffers
 * are released in the function that obtained them.
 */
#include "platform.h"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // known folders and locale names need Vista or later
#endif
#include <windows.h>

#include <bcrypt.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "windows_text.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace larkeno::platform {

namespace {

std::wstring widen_ascii(std::string_view s) {
    // Variable names are ASCII constants of the program.
    std::wstring out;
    out.reserve(s.size());
    // Going through unsigned char keeps a byte above 127 from being sign-extended into an
    // unrelated wide character.
    for (char c : s) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

EnvVar env(std::string_view name) {
    EnvVar out;
    std::wstring wname = widen_ascii(name);
    // A value of 300 characters makes the first call return 301; the buffer grows to that, and the
    // second call returns 300 and ends the loop. It is a loop because the value may grow between
    // two calls.
    std::vector<wchar_t> buf(256);
    for (;;) {
        // A result of 0 stands for both an empty and an unset variable, and only the last error
        // tells them apart. Clearing it first keeps an older error from being mistaken for this
        // call's.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return out;
            buf[0] = L'\0';  // set to the empty text
            break;
        }
        if (n < buf.size()) break;  // n excludes the terminator on success
        buf.resize(n);              // n is the size needed, terminator included
    }
    std::wstring value(buf.data());
    out.native = std::filesystem::path(value);
    if (auto text = wide::to_utf8(value)) {
        out.state = EnvVar::State::Set;
        out.value = std::move(*text);
    } else {
        out.state = EnvVar::State::NotUnicode;
    }
    return out;
}

std::optional<std::filesystem::path> user_data_dir() {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && raw != nullptr) out = std::filesystem::path(std::wstring(raw));
    // The buffer is ours to free whether or not the call succeeded.
    CoTaskMemFree(raw);
    return out;
}

std::uint64_t physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    // The system checks this size, so it must be filled in before the call.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return static_cast<std::uint64_t>(status.ullTotalPhys);
}

bool random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t chunk = out.size() - done;
        // The call takes a 32-bit length, so a larger buffer is filled in several rounds.
        if (chunk > std::numeric_limits<ULONG>::max()) chunk = std::numeric_limits<ULONG>::max();
        // The null algorithm handle goes with the flag that selects the system's preferred
        // generator.
        NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + done),
                                          static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) return false;
        done += chunk;
    }
    return true;
}

std::string system_locale() {
    wchar_t buf[LOCALE_NAME_MAX_LENGTH] = {};
    int n = GetUserDefaultLocaleName(buf, LOCALE_NAME_MAX_LENGTH);
    // The count includes the terminator: "fr-FR" gives 6, of which 5 characters are used. 0 is a
    // failure and 1 an empty name.
    if (n <= 1) return {};
    return wide::to_utf8(std::wstring_view(buf, static_cast<std::size_t>(n - 1))).value_or(std::string());
}

std::string fold_name_case(std::string_view name) {
    auto wide_name = wide::from_utf8(name);
    // Names that are not UTF-8, are empty or are too long for an int length are compared as they
    // stand.
    if (!wide_name || wide_name->empty() || !wide::fits_int(wide_name->size())) return std::string(name);
    const int n = static_cast<int>(wide_name->size());
    std::wstring upper(wide_name->size(), L'\0');
    // With an explicit length no terminator is written, so success means exactly n units. The
    // invariant locale keeps the result the same for every user, whereas Turkish rules would map
    // "i" differently.
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide_name->data(), n, upper.data(), n, nullptr, nullptr,
                      0) != n)
        return std::string(name);
    return wide::to_utf8(upper).value_or(std::string(name));
}

std::filesystem::path system_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    // Already long (\\?\), or a device (\\.\) or NT (\??\) path: as it is.
    if (text.size() >= 4 && (text[0] == L'\\' || text[0] == L'/') && (text[1] == L'\\' || text[1] == L'/' || text[1] == L'?') &&
        (text[2] == L'?' || text[2] == L'.') && (text[3] == L'\\' || text[3] == L'/'))
        return path;
    if (text.empty()) return path;
    // The extra MAX_PATH leaves room for the current directory in front of a relative path, so one
    // call is usually enough.
    std::wstring full(text.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return path;
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);  // n is the size needed, terminator included
    }
    // The long form switches off the system's own path clean-up, so the prefix goes on only after
    // GetFullPathNameW has resolved separators and dots: "C:/a/../b" becomes "C:\b" and then
    // "\\?\C:\b".
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return std::filesystem::path(L"\\\\?\\" + full);
    // For a share, "UNC\" replaces the two leading separators: "\\server\share\x" becomes
    // "\\?\UNC\server\share\x".
    if (full.size() >= 3 && full[0] == L'\\' && full[1] == L'\\' && full[2] != L'\\')
        return std::filesystem::path(L"\\\\?\\UNC\\" + full.substr(2));
    return std::filesystem::path(full);
}

bool create_directories(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    const std::wstring target = system_path(path).native();
    auto is_directory = [](const std::wstring& p) {
        const DWORD attributes = GetFileAttributesW(p.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    // A folder that is there already gives false with `ec` clear, which callers can tell from a
    // failure.
    if (is_directory(target)) return false;
    // Up to the deepest folder that exists, then down creating each one. The
    // root (\\?\C:\ or \\?\UNC\server\share\) is never created.
    const std::size_t root_end = target.starts_with(L"\\\\?\\UNC\\")
                                     ? target.find(L'\\', target.find(L'\\', 8) + 1)
                                     : target.find(L'\\', 4);
    // For "\\?\C:\a\b" with both folders missing, root_end is 6 and the ends collected are 10 and
    // 8. Walking them backwards creates "\\?\C:\a" first and then "\\?\C:\a\b"; the climb stops at
    // 6, the root's separator.
    std::vector<std::size_t> ends;  // where each missing folder's name ends
    // Trailing separators are dropped, so that the last folder is not counted a second time under
    // an empty name.
    std::size_t end = target.size();
    while (!target.empty() && target[end - 1] == L'\\') --end;
    while (end != std::wstring::npos && root_end != std::wstring::npos && end > root_end + 1 &&
           !is_directory(target.substr(0, end))) {
        ends.push_back(end);
        end = target.rfind(L'\\', end - 1);
    }
    bool created = false;
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        const std::wstring folder = target.substr(0, *it);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            created = true;
            continue;
        }
        const DWORD code = GetLastError();
        // Made meanwhile by another: fine, when it is a folder.
        if (code == ERROR_ALREADY_EXISTS && is_directory(folder)) continue;
        // Something other than a folder holds the name, so the error says that instead of "already
        // exists", which a caller could take for success.
        ec = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? std::make_error_code(std::errc::not_a_directory)
                                                                       : std::error_code(static_cast<int>(code), std::system_category());
        return false;
    }
    return created;
}

std::optional<std::uint64_t> regular_file_size(const wchar_t* native) {
    // Links followed, as the file's own attributes come from opening it.
    HANDLE file = CreateFileW(system_path(native).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    // FILE_FLAG_BACKUP_SEMANTICS lets directories be opened as well, so they have to be sorted out
    // here by the Directory field.
    FILE_STANDARD_INFO info{};
    const bool ok = GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) && !info.Directory;
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
}

bool nothing_at(const wchar_t* native) {
    if (GetFileAttributesW(system_path(native).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    // Other errors, such as denied access, leave the question open and therefore give false.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::error_code read_file_at(const std::filesystem::path& path, std::uint64_t offset, std::span<char> out) {
    HANDLE file = CreateFileW(system_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {static_cast<int>(GetLastError()), std::system_category()};
    std::error_code ec;
    // Pipes and consoles can be opened by name too, but have no offsets to read from. A directory
    // already fails at the open, which lacks the backup flag.
    if (GetFileType(file) != FILE_TYPE_DISK) ec = std::make_error_code(std::errc::invalid_argument);
    std::size_t done = 0;
    while (!ec && done < out.size()) {
        // The position travels with each read, split into two halves: 5 GiB is 0x140000000, giving
        // Offset 0x40000000 and OffsetHigh 1.
        const std::uint64_t at = offset + done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        // ReadFile counts in 32 bits, so one call asks for at most 1 GiB and the loop fetches the
        // rest.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, out.data() + done, want, &got, &where)) {
            ec = {static_cast<int>(GetLastError()), std::system_category()};
        } else if (got == 0) {
            ec = std::make_error_code(std::errc::io_error);  // the file ended sooner
        } else {
            done += got;
        }
    }
    CloseHandle(file);
    return ec;
}

// Windows looks names up from the path's start whatever the caller holds.
DirectoryLookup::DirectoryLookup(const std::filesystem::path& dir) : prefix_(dir.native() + L"\\") {}

// fd_ keeps its -1 on Windows, so there is nothing to close.
DirectoryLookup::~DirectoryLookup() = default;

std::optional<std::uint64_t> DirectoryLookup::regular_file_size(const std::wstring& relative) const {
    // The namespace is needed because the member of the same name hides the free function.
    return platform::regular_file_size((prefix_ + relative).c_str());
}

}  // namespace larkeno::platform
