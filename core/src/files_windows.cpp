#include "files.h"

#include <windows.h>
#include <sddl.h>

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

}  // namespace

TempSlot reclaim_temp_slot(const std::filesystem::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? TempSlot::Free : TempSlot::Foreign;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A link to a directory goes (only the link); a real one stays.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return TempSlot::Foreign;
        return ::RemoveDirectoryW(path.c_str()) ? TempSlot::Free : TempSlot::Foreign;
    }
    // Deleting fails exactly while a writer holds the file; a link is
    // removed itself, never what it leads to.
    if (::DeleteFileW(path.c_str())) return TempSlot::Free;
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return TempSlot::Free;
    return is_sharing_failure(code) ? TempSlot::Live : TempSlot::Foreign;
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
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, security, CREATE_NEW,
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
    std::error_code ec;
    const std::wstring target = std::filesystem::absolute(to, ec).native();
    if (ec) return ec;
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
    if (remove) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        ::SetFileInformationByHandle(file->handle, FileDispositionInfo, &disposition, sizeof(disposition));
    }
    ::CloseHandle(file->handle);
    delete file;
}

std::optional<IoError> read_chunks(const std::filesystem::path& path, std::size_t buffer_size,
                                   const std::function<bool(std::string_view)>& sink) {
    // Shared for deletion: a writer may rename its new file over this one
    // while it is read.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return IoError(last_error());
    // A device name ("nul", "con") opens a device, not a file.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return not_a_regular_file();
    }
    // Left unfilled: every read overwrites what it hands on.
    const std::size_t size = std::min<std::size_t>(buffer_size > 0 ? buffer_size : 1, 0x40000000u);
    auto buffer = std::make_unique_for_overwrite<char[]>(size);
    std::optional<IoError> failure;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer.get(), static_cast<DWORD>(size), &got, nullptr)) {
            failure = IoError(last_error());
            break;
        }
        if (got == 0 || !sink(std::string_view(buffer.get(), got))) break;
    }
    ::CloseHandle(handle);
    return failure;
}

std::error_code remove_file(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str())) return last_error();
    return {};
}

}  // namespace platform
}  // namespace larkeno
