/*
 * Deletes files and creates new ones whose access list names only the current user, through the
 * Win32 API. The user's SID is read from the process token and built into a security descriptor
 * that CreateFileW receives, so the restriction holds from creation on. Failures come back as
 * system error codes.
 */
#include "private_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>

namespace larkeno::platform {

namespace {

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// The SID of the user this process runs as, in its text form.
std::error_code current_user_sid(std::wstring& out) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return last_error();
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The call above is only a size query and is expected to fail, so the size is tested instead
    // of the return value.
    if (size == 0) {
        // Read before CloseHandle, which could replace the thread's last error.
        std::error_code ec = last_error();
        ::CloseHandle(token);
        return ec;
    }
    // The SID pointer inside TOKEN_USER points into this same buffer, so the buffer must outlive
    // the conversion to text below.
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

}  // namespace

std::error_code remove_file(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str())) return last_error();
    return {};
}

std::error_code write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
    // A protected DACL with one entry: full access for the current user, no
    // inherited entries from the folder.
    std::wstring sid;
    if (std::error_code ec = current_user_sid(sid)) return ec;
    std::wstring sddl = L"D:P(A;;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return last_error();
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;

    // CREATE_NEW fails when anything exists at the path.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::error_code ec;
    // Taken before LocalFree can replace it. The descriptor has to live until CreateFileW has
    // returned.
    if (file == INVALID_HANDLE_VALUE) ec = last_error();
    ::LocalFree(descriptor);
    if (ec) return ec;

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile counts in 32 bits, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
        // is offered as 1, 1 and 0.5 GiB.
        DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, p, chunk, &written, nullptr)) {
            ec = last_error();
            break;
        }
        p += written;
        left -= written;
    }
    if (!::CloseHandle(file) && !ec) ec = last_error();
    // The handle was opened without sharing, so deleting has to wait until it is closed.
    if (ec) ::DeleteFileW(path.c_str());
    return ec;
}

}  // namespace larkeno::platform
