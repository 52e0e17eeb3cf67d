/*
 * Makes a throwaway signing key pair and signs bytes with it in minisign's file format. The
 * constructor leaves the secret key in the temporary folder and keeps the encoded public key in
 * memory; each signature reads the secret back from that folder. One build runs the minisign
 * program and the other assembles the same text with libsodium, so a change to the format's
 * options belongs in both.
 */
#include "testing/minisign_keys.h"

#include "authlib.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <sodium.h>
#endif

namespace larkeno::app::testing {

std::string base64(std::string_view bytes) { return authlib::base64_encode(bytes); }

#ifndef _WIN32
namespace {

// With input from `/dev/null` a prompt meets end of file instead of blocking the test. Any nonzero
// status throws.
void run(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

// Single quotes keep spaces and `$` literal in the shell; the path itself must contain no single
// quote.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace

MinisignKeys::MinisignKeys() {
    // `-W` leaves the secret key without a password, so later signing asks for nothing.
    run("minisign -G -W -p " + quoted(dir_ / "key.pub") + " -s " + quoted(dir_ / "key.sec"));
    pubkey_ = base64(testkit::TempDir::read(dir_ / "key.pub"));
}

std::string MinisignKeys::signature_file(std::string_view bytes, bool legacy) const {
    // Shared by all instances and atomic, so every call gets its own file name and no earlier
    // signature is overwritten.
    static std::atomic<int> counter{0};
    const auto file = dir_ / ("package-" + std::to_string(counter++));
    testkit::TempDir::write(file, bytes);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(dir_ / "key.sec") + " -t 'test package' -m " +
        quoted(file));
    return testkit::TempDir::read(file.string() + ".minisig");
}
#else
// Debian's minisign program does not run here: the same files are made with
// libsodium. The secret key file holds the key's id and its Ed25519 secret.
MinisignKeys::MinisignKeys() {
    // A repeated initialisation returns 1, which is fine; only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    unsigned char id[8];
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    randombytes_buf(id, sizeof id);
    crypto_sign_keypair(public_key, secret_key);
    const std::string id_text(reinterpret_cast<const char*>(id), sizeof id);
    testkit::TempDir::write(dir_ / "key.sec", id_text + std::string(reinterpret_cast<const char*>(secret_key), sizeof secret_key));
    // Two tag bytes, 8 id bytes and 32 key bytes make 42 bytes, or 56 base64 characters. Lengths
    // are passed explicitly because random bytes may include zeros.
    const std::string key_line = "Ed" + id_text + std::string(reinterpret_cast<const char*>(public_key), sizeof public_key);
    pubkey_ = base64("untrusted comment: minisign public key\n" + base64(key_line) + "\n");
}

std::string MinisignKeys::signature_file(std::string_view bytes, bool legacy) const {
    const std::string secret = testkit::TempDir::read(dir_ / "key.sec");
    const std::string id = secret.substr(0, 8);
    // Points into `secret`, past the 8 id bytes, so that string must outlive every call of `sign`.
    const auto* secret_key = reinterpret_cast<const unsigned char*>(secret.data() + 8);
    auto sign = [&](std::string_view message) {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret_key);
        return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    };
    std::string signed_bytes(bytes);
    if (!legacy) {
        // The default mode signs the 64-byte BLAKE2b hash instead of the content, and the tag `ED`
        // below tells a verifier so; legacy mode signs the content under `Ed`.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                           0);
        signed_bytes.assign(reinterpret_cast<const char*>(hash), sizeof hash);
    }
    const std::string signature = sign(signed_bytes);
    // The second signature covers the first one's 64 raw bytes followed by these 12 characters, 76
    // in all, without the `trusted comment: ` label. Signing the label as well would make
    // verification fail.
    const std::string trusted = "test package";
    return "untrusted comment: signature from minisign secret key\n" +
           base64((legacy ? "Ed" : "ED") + id + signature) + "\ntrusted comment: " + trusted + "\n" +
           base64(sign(signature + trusted)) + "\n";
}
#endif

std::string MinisignKeys::signature(std::string_view bytes, bool legacy) const {
    return base64(signature_file(bytes, legacy));
}

}  // namespace larkeno::app::testing
