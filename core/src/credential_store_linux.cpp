/*
 * Keeps each credential as one Secret Service item through libsecret's synchronous calls, which
 * block the caller until the service answers. The three operations address an item by the same
 * schema and the same two attributes, so what one stores the others find. Each starts with a null
 * GError and looks at it before the return value, because a null secret or a false result alone
 * does not tell a missing item from a failed call.
 */
#include "credential_store.h"

#include "utf8.h"

#include <libsecret/secret.h>

#include <string.h>

namespace larkeno::platform {

namespace {

// Items are found by these two attributes; the schema name keeps them apart
// from other applications' items that use the same attribute names.
const SecretSchema& schema() {
    // Built once, on the first call. The entry with a null name ends the attribute list.
    static const SecretSchema s = {
        "com.larkeno.launcher.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return s;
}

// Takes over the error, which must not be null: its text is copied before the free, and the caller
// must not use the pointer afterwards.
CredentialOutcome from_error(GError* error) {
    std::string text = error->message ? error->message : "unknown Secret Service error";
    g_error_free(error);
    return CredentialOutcome::failed(std::move(text));
}

}  // namespace

CredentialOutcome credential_get(std::string_view service, std::string_view user) {
    // The variadic arguments must be C strings and a view need not end in a zero, hence the
    // copies.
    const std::string s(service), u(user);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(),
                                                nullptr);
    if (error != nullptr) {
        if (secret != nullptr) secret_password_free(secret);
        return from_error(error);
    }
    // No error and no secret: the search worked and matched nothing.
    if (secret == nullptr) return CredentialOutcome::not_found();
    CredentialOutcome out = CredentialOutcome::found(secret);
    secret_password_free(secret);  // wipes the library's copy
    return out;
}

CredentialOutcome credential_set(std::string_view service, std::string_view user, std::string_view secret) {
    // Tested before the secret is copied, so this return leaves nothing to wipe.
    if (!utf8::valid(secret)) return CredentialOutcome::failed("the secret is not valid UTF-8 text");
    const std::string s(service), u(user);
    std::string value(secret);  // needs a terminator
    // For display only, such as "games (alice)"; lookups go by the attributes.
    const std::string label = s + " (" + u + ")";
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
    ::explicit_bzero(value.data(), value.size());
    // Both failure checks come after the wipe, so the copy is cleared whatever the outcome.
    if (error != nullptr) return from_error(error);
    if (!stored) return CredentialOutcome::failed("the Secret Service did not store the item");
    return CredentialOutcome::done();
}

CredentialOutcome credential_delete(std::string_view service, std::string_view user) {
    const std::string s(service), u(user);
    GError* error = nullptr;
    gboolean removed =
        secret_password_clear_sync(&schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
    if (error != nullptr) return from_error(error);
    return removed ? CredentialOutcome::done() : CredentialOutcome::not_found();
}

}  // namespace larkeno::platform
