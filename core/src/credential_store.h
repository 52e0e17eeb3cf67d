#pragma once
// The operating system's credential store: the Secret Service on Linux
// (libsecret, default collection), the Credential Manager on Windows. One
// credential is identified by a service and a user name; its secret is text.
//
// Error texts come from the store itself and never contain the secret.

#include <string>
#include <string_view>
#include <utility>

namespace larkeno::platform {

struct CredentialOutcome {
    enum class Status { Ok, NotFound, Error };
    Status status = Status::Error;
    std::string secret;  // the stored secret, for a successful read
    std::string error;   // the store's description, for Status::Error

    bool ok() const { return status == Status::Ok; }
    static CredentialOutcome found(std::string secret) { return {Status::Ok, std::move(secret), {}}; }
    static CredentialOutcome done() { return {Status::Ok, {}, {}}; }
    static CredentialOutcome not_found() { return {Status::NotFound, {}, {}}; }
    static CredentialOutcome failed(std::string text) { return {Status::Error, {}, std::move(text)}; }
};

// Ok with the secret, NotFound when no such credential exists, or Error.
CredentialOutcome credential_get(std::string_view service, std::string_view user);
// Creates or replaces the credential: Ok or Error.
CredentialOutcome credential_set(std::string_view service, std::string_view user, std::string_view secret);
// Ok when removed, NotFound when there was none, or Error.
CredentialOutcome credential_delete(std::string_view service, std::string_view user);

}  // namespace larkeno::platform
