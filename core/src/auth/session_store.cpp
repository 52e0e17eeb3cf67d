#include "auth/session_store.h"

#include "files.h"
#include "credential_store.h"
#include "json.h"
#include "log.h"
#include "platform.h"
#include "utf8.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

namespace larkeno {

template <>
struct json::Reader<auth::StoredCredentials> {
    static auth::StoredCredentials read(const json::Value& v) {
        auth::StoredCredentials c;
        json::Record r(v, "StoredCredentials", 1);
        r.required("token", c.token);
        r.finish();
        return c;
    }
};

namespace auth {

namespace {

constexpr std::string_view log_target = "larkeno_core::auth";

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

}  // namespace

SessionStore SessionStore::create(const DataDir& data_dir) {
    platform::EnvVar var = platform::env("LARKENO_CREDENTIAL_STORE");
    bool file = var.state == platform::EnvVar::State::Set && var.value == "file";
    return SessionStore{file ? CredentialStoreKind::File : CredentialStoreKind::Keyring, data_dir.credentials_file()};
}

std::optional<std::string> SessionStore::load() const {
    if (kind == CredentialStoreKind::Keyring) {
        // The credential wins over a file left by an earlier fallback; an
        // empty stored secret is still a token.
        platform::CredentialOutcome got = platform::credential_get(credential_service, credential_user);
        if (got.ok() && utf8::valid(got.secret)) return std::move(got.secret);
    }
    return read_credentials_file(path);
}

Result<void> SessionStore::save(std::string_view token) const {
    if (kind == CredentialStoreKind::Keyring) {
        platform::CredentialOutcome set = platform::credential_set(credential_service, credential_user, token);
        if (set.ok()) {
            // A file from an earlier fallback would only hold a stale token.
            (void)platform::remove_file(path);
            return ok();
        }
        log::warn(log_target, "keychain unavailable, storing the session in a private file", {{"error", set.error}});
    }
    return write_credentials_file(path, token);
}

Result<void> SessionStore::clear() const {
    if (kind == CredentialStoreKind::Keyring) {
        (void)platform::credential_delete(credential_service, credential_user);
    }
    std::error_code ec = platform::remove_file(path);
    if (ec && ec != std::errc::no_such_file_or_directory) return CoreError::io(path, ec);
    return ok();
}

std::optional<std::string> read_credentials_file(const std::filesystem::path& path) {
    std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) return std::nullopt;
    auto record = json::read_raw<StoredCredentials>(*bytes);
    auto* credentials = std::get_if<StoredCredentials>(&record);
    if (credentials == nullptr || credentials->token.empty()) return std::nullopt;
    return std::move(credentials->token);
}

Result<void> write_credentials_file(const std::filesystem::path& path, std::string_view token) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        platform::create_directories(parent, ec);
        if (ec) return CoreError::io(parent, ec);
    }

    // The writer's own message would quote the offending byte of the token,
    // so its failure gets a text of ours.
    if (!utf8::valid(token)) return error::CredentialStore{"the session token is not valid UTF-8"};
    std::string text;
    try {
        nlohmann::ordered_json doc;
        doc["token"] = std::string(token);
        text = doc.dump();
    } catch (const nlohmann::json::exception&) {
        return error::CredentialStore{"the session token cannot be written as JSON"};
    }

    // Replaced as a whole through a temporary file of this writer's own, made
    // with user-only access from its first moment: the new file never
    // inherits what the old one allowed, and a reader never meets half a
    // token. Failures name the credentials file, the one the user knows.
    auto written = replace_file(path, json_tmp_path(path), text, Durability::Flushed, FileAccess::Private);
    if (!written && written.error().is<error::Io>()) return CoreError::io(path, written.error().as<error::Io>().source);
    return written;
}

}  // namespace auth
}  // namespace larkeno
