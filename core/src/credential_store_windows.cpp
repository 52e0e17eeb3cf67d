/*
 * Keeps each credential as one generic entry of the Credential Manager, with the secret as UTF-8
 * bytes in its blob. The three operations build the entry's target name in the same way, so what
 * one writes the others find. When a call fails, GetLastError decides the outcome: reads and
 * deletes turn ERROR_NOT_FOUND into NotFound, and other codes become Error with the system's text.
 * The blobs exchanged with the system are overwritten before they are released.
 */
#include "credential_store.h"

#include "utf8.h"

#include <windows.h>
#include <wincred.h>

#include "windows_text.h"

#include <optional>
#include <string>

namespace larkeno::platform {

namespace {

// Names are converted leniently: invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view text) { return wide::from_utf8(text).value_or(std::wstring()); }

std::string error_text(DWORD code) { return wide::system_message(code); }

// One generic credential per service and user, named "user.service".
std::wstring target_name(std::string_view service, std::string_view user) {
    // User "alice" and service "games" give "alice.games". A change to this form would put entries
    // already stored out of reach.
    return widen(user) + L"." + widen(service);
}

}  // namespace

CredentialOutcome credential_get(std::string_view service, std::string_view user) {
    const std::wstring target = target_name(service, user);
    PCREDENTIALW cred = nullptr;
    // On success the system allocates the block behind `cred`, and CredFree must release it; on
    // failure there is nothing to free.
    if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_NOT_FOUND) return CredentialOutcome::not_found();
        return CredentialOutcome::failed(error_text(code));
    }
    // The secret is the token's UTF-8 bytes.
    CredentialOutcome out = CredentialOutcome::failed("the stored secret is not valid UTF-8 text");
    // The blob has no terminator, so its length comes from the size field, which counts bytes.
    std::string_view blob(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    if (utf8::valid(blob)) out = CredentialOutcome::found(std::string(blob));
    // Done after `out` has its own copy and before CredFree, which would release the bytes as they
    // are. An empty blob has nothing to wipe.
    if (cred->CredentialBlob != nullptr && cred->CredentialBlobSize > 0)
        ::SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
    ::CredFree(cred);
    return out;
}

CredentialOutcome credential_set(std::string_view service, std::string_view user, std::string_view secret) {
    const std::wstring target = target_name(service, user);
    const std::wstring user_name = widen(user);
    if (!utf8::valid(secret)) return CredentialOutcome::failed("the secret is not valid UTF-8 text");
    // The secret is the token's UTF-8 bytes.
    std::string blob(secret);
    const std::size_t blob_bytes = blob.size();
    // The limit counts bytes, not characters, so a letter of two UTF-8 bytes counts twice. A
    // secret of exactly the limit passes.
    if (blob_bytes > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
        ::SecureZeroMemory(blob.data(), blob_bytes);
        return CredentialOutcome::failed("the secret is too long for the Credential Manager");
    }

    // Fields not set below stay zero. The structure only borrows the buffers of `target`,
    // `user_name` and `blob`, so these must live until CredWriteW returns.
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = const_cast<LPWSTR>(target.c_str());
    cred.UserName = const_cast<LPWSTR>(user_name.c_str());
    cred.CredentialBlobSize = static_cast<DWORD>(blob_bytes);
    cred.CredentialBlob = blob_bytes > 0 ? reinterpret_cast<LPBYTE>(blob.data()) : nullptr;
    // Kept on this machine only: the session is not carried to other ones.
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;

    BOOL written = ::CredWriteW(&cred, 0);
    // Read before the wipe, since a later call may change the thread's last error.
    DWORD code = written ? ERROR_SUCCESS : ::GetLastError();
    if (blob_bytes > 0) ::SecureZeroMemory(blob.data(), blob_bytes);
    if (!written) return CredentialOutcome::failed(error_text(code));
    return CredentialOutcome::done();
}

CredentialOutcome credential_delete(std::string_view service, std::string_view user) {
    const std::wstring target = target_name(service, user);
    if (!::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_NOT_FOUND) return CredentialOutcome::not_found();
        return CredentialOutcome::failed(error_text(code));
    }
    return CredentialOutcome::done();
}

}  // namespace larkeno::platform
