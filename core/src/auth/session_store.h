#pragma once
// Keeps the session token (the web API's bearer token) from one run to the
// next: in the platform credential store, or in credentials.json of the data
// directory when that store fails or the file store is chosen. Every
// operation blocks; callers run them off the GUI thread.

#include "data_dir.h"
#include "error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace larkeno::auth {

// The one platform credential that holds the token.
inline constexpr std::string_view credential_service = "com.larkeno.launcher";
inline constexpr std::string_view credential_user = "session";

enum class CredentialStoreKind : std::uint8_t {
    Keyring = 0,  // the platform credential store, the file as fallback
    File = 1,     // the file only
};

// The record of credentials.json.
struct StoredCredentials {
    std::string token;
};

// A plain value, copied into every background job; it never changes.
struct SessionStore {
    CredentialStoreKind kind = CredentialStoreKind::Keyring;
    std::filesystem::path path;  // credentials.json

    // File kind only when LARKENO_CREDENTIAL_STORE is exactly "file".
    // Reads nothing yet.
    static SessionStore create(const DataDir& data_dir);

    // The stored token, or nullopt. Never fails and logs nothing.
    std::optional<std::string> load() const;
    // Fails only when the file has to be written and cannot be.
    Result<void> save(std::string_view token) const;
    // Fails only when credentials.json exists and cannot be removed.
    Result<void> clear() const;
};

// The token of a credentials file; nullopt for any failure or an empty token.
std::optional<std::string> read_credentials_file(const std::filesystem::path& path);
// Replaces the file with a new one readable by the current user only.
Result<void> write_credentials_file(const std::filesystem::path& path, std::string_view token);

}  // namespace larkeno::auth
