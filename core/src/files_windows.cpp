#include "files.h"

#include <windows.h>
#include <sddl.h>

#include "platform.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace larkeno {

// The handle, opened with DELETE access and without sharing deletion: while
// it is open no other process can remove or rename the file, which is what
// tells a live writer's file from a leftover; and the writer renames or
// removes the file through the handle itself.
struct OwnTempFile::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace platform {

namespace {

// The codes that callers test for in their portable form; the others as
// the system gave them.
std::error_code error_of(DWORD code) {
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return std::make_error_code(std::errc::no_such_file_or_directory);
    return {static_cast<int>(code), std::system_category()};
}

std::error_code last_error() { return error_of(::GetLastError()); }

// The SID of the user this process runs as, in its text form.
std::error_code current_user_sid(std::wstring& out) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return last_error();
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        std::error_code ec = last_error();
        ::CloseHandle(token);
        return ec;
    }
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
        std::error_code ec = last_error();
        ::CloseHandle(token);
        return ec;
    }
    ::CloseHandle(token);
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) return last_error();
    out = text;
    ::LocalFree(text);
    return {};
}

// A protected DACL with one entry, full access for the current user, and no
// entries inherited from the folder. Freed with LocalFree.
std::error_code private_descriptor(PSECURITY_DESCRIPTOR& out) {
    std::wstring sid;
    if (std::error_code ec = current_user_sid(sid)) return ec;
    std::wstring sddl = L"D:P(A;;FA;;;" + sid + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &out, nullptr))
        return last_error();
    return {};
}

bool is_sharing_failure(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// Opens what stands at `path` itself for deletion: a link or junction is
// opened as the link, never followed, and a directory can be opened too.
// Every kind of sharing, so that only a handle that refuses deletion (a live
// writer's) stands in the way.
std::error_code open_name_for_removal(const std::filesystem::path& path, HANDLE& out) {
    out = ::CreateFileW(system_path(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (out == INVALID_HANDLE_VALUE) return last_error();
    return {};
}

// The name goes when the last handle to it closes.
bool mark_for_deletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

TempSlot reclaim_temp_slot(const std::filesystem::path& path) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (std::error_code ec = open_name_for_removal(path, handle)) {
        if (ec == std::errc::no_such_file_or_directory) return TempSlot::Free;
        // Opening for deletion fails exactly while a writer holds the file.
        return is_sharing_failure(static_cast<DWORD>(ec.value())) ? TempSlot::Live : TempSlot::Foreign;
    }
    FILE_BASIC_INFO basic{};
    TempSlot slot = TempSlot::Foreign;
    // A link to a directory goes (only the link); a real one stays.
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        (!(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        slot = mark_for_deletion(handle) ? TempSlot::Free : TempSlot::Foreign;
    ::CloseHandle(handle);
    return slot;
}

std::error_code create_own_file(const std::filesystem::path& path, FileAccess access, OwnTempFile::Native*& out) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{};
    SECURITY_ATTRIBUTES* security = nullptr;
    if (access == FileAccess::Private) {
        if (std::error_code ec = private_descriptor(descriptor)) return ec;
        attributes.nLength = sizeof(attributes);
        attributes.lpSecurityDescriptor = descriptor;
        attributes.bInheritHandle = FALSE;
        security = &attributes;
    }
    // CREATE_NEW fails when anything exists at the path; a reparse point
    // there is the point itself, never where it leads.
    HANDLE handle = ::CreateFileW(system_path(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    std::error_code ec;
    if (handle == INVALID_HANDLE_VALUE) ec = last_error();
    if (descriptor) ::LocalFree(descriptor);
    if (ec) return ec;
    out = new OwnTempFile::Native{handle};
    return {};
}

std::error_code write_own_file(OwnTempFile::Native& file, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file.handle, p, chunk, &written, nullptr)) return last_error();
        p += written;
        left -= written;
    }
    return {};
}

std::error_code flush_own_file(OwnTempFile::Native& file) {
    if (!::FlushFileBuffers(file.handle)) return last_error();
    return {};
}

std::error_code rename_own_file(OwnTempFile::Native& file, const std::filesystem::path&,
                                const std::filesystem::path& to, Replace replace) {
    const std::wstring target = system_path(to).native();
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.c_str(), name_bytes);
    const DWORD size = static_cast<DWORD>(buffer.size());

    // POSIX semantics (Windows 10 1607 and later, NTFS) let the old target
    // go even while a reader has it open; where they are not supported the
    // plain rename is used. The headers of the targeted Windows version do
    // not name that class and its flags yet. A program that opened the
    // target without sharing deletion (a virus scanner) holds up either for
    // a moment only.
    constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    constexpr DWORD kReplaceIfExists = 0x1;
    constexpr DWORD kPosixSemantics = 0x2;
    bool posix = true;
    for (int attempt = 0;;) {
        if (posix) {
            info->Flags = kPosixSemantics | (replace == Replace::Existing ? kReplaceIfExists : 0);
        } else {
            info->Flags = 0;
            info->ReplaceIfExists = replace == Replace::Existing ? TRUE : FALSE;
        }
        if (::SetFileInformationByHandle(file.handle, posix ? kRenameInfoEx : FileRenameInfo, info, size)) return {};
        const DWORD code = ::GetLastError();
        if (posix && (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION)) {
            posix = false;
            continue;
        }
        if (!is_sharing_failure(code) || ++attempt > 20) return error_of(code);
        ::Sleep(25);
    }
}

std::error_code flush_directory(const std::filesystem::path&) { return {}; }

void close_own_file(OwnTempFile::Native* file, const std::filesystem::path&, bool remove) {
    if (remove) mark_for_deletion(file->handle);
    ::CloseHandle(file->handle);
    delete file;
}

std::optional<IoError> read_chunks(const std::filesystem::path& path, std::span<char> buffer,
                                   const std::function<bool(std::string_view)>& sink,
                                   const std::function<bool(std::uint64_t)>& sized) {
    // Shared for deletion: a writer may rename its new file over this one
    // while it is read.
    HANDLE handle = ::CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return IoError(last_error());
    // A device name ("nul", "con") opens a device, not a file.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return not_a_regular_file();
    }
    if (sized) {
        LARGE_INTEGER length{};
        if (!::GetFileSizeEx(handle, &length)) {
            IoError error(last_error());
            ::CloseHandle(handle);
            return error;
        }
        if (!sized(static_cast<std::uint64_t>(length.QuadPart))) {
            ::CloseHandle(handle);
            return std::nullopt;
        }
    }
    const std::size_t size = std::min<std::size_t>(buffer.size(), 0x40000000u);
    std::optional<IoError> failure;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer.data(), static_cast<DWORD>(size), &got, nullptr)) {
            failure = IoError(last_error());
            break;
        }
        if (got == 0 || !sink(std::string_view(buffer.data(), got))) break;
    }
    ::CloseHandle(handle);
    return failure;
}

std::error_code remove_file(const std::filesystem::path& path) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (std::error_code ec = open_name_for_removal(path, handle)) return ec;
    std::error_code ec;
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        ec = last_error();
    else if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ec = std::make_error_code(std::errc::is_a_directory);
    else if (!mark_for_deletion(handle))
        ec = last_error();
    ::CloseHandle(handle);
    return ec;
}

}  // namespace platform
}  // namespace larkeno
