/*
 * Streams bytes through an OpenSSL digest context and compares the resulting lower-case hex with
 * an expected text. A Hasher is set up on its first use after a restart or a digest; a failure on
 * the way is remembered and comes out as empty hex, which the matching functions reject. The file
 * functions feed each chunk that read_file_chunks delivers into a hasher and take the digest only
 * after the whole read has succeeded.
 */
#include "hash.h"

#include "ascii.h"
#include "files.h"
#include "utf8.h"

#include <openssl/evp.h>

#include <optional>
#include <utility>
#include <vector>

namespace larkeno {

namespace {

constexpr std::size_t kReadBufferSize = 128 * 1024;

// Fetched once: an implicit fetch on every init costs more than hashing a
// small asset.
const EVP_MD* digest_of(HashKind kind) {
    // Both digests are fetched on the first call, whichever kind is asked for, and are never
    // freed. A fetch that fails stays null for the rest of the process, so each hasher of that
    // kind is broken.
    static const EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    static const EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return kind == HashKind::Sha1 ? sha1 : sha256;
}

ExpectedHash expected(HashKind kind, std::string_view text) {
    return ExpectedHash{kind, ascii::lowered(utf8::trim(text))};
}

}  // namespace

ExpectedHash ExpectedHash::sha1(std::string_view text) { return expected(HashKind::Sha1, text); }
ExpectedHash ExpectedHash::sha256(std::string_view text) { return expected(HashKind::Sha256, text); }

Hasher::Hasher(HashKind kind) : kind_(kind), ctx_(EVP_MD_CTX_new()) {
    start();
}

void Hasher::start() {
    const EVP_MD* md = digest_of(kind_);
    // The null tests must come first, because EVP_DigestInit_ex with a null type would go on with
    // the digest the context already had. Assigning the flag anew also clears an earlier failure.
    broken_ = ctx_ == nullptr || md == nullptr || EVP_DigestInit_ex(ctx_, md, nullptr) != 1;
    started_ = true;
}

Hasher::~Hasher() { EVP_MD_CTX_free(ctx_); }

// The source is left with no context and marked broken. Restarting it does not revive it, since
// start() finds the null context and breaks it again.
Hasher::Hasher(Hasher&& other) noexcept
    : kind_(other.kind_), ctx_(std::exchange(other.ctx_, nullptr)), broken_(std::exchange(other.broken_, true)),
      started_(other.started_) {}

Hasher& Hasher::operator=(Hasher&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(ctx_);
        kind_ = other.kind_;
        ctx_ = std::exchange(other.ctx_, nullptr);
        broken_ = std::exchange(other.broken_, true);
        started_ = other.started_;
    }
    return *this;
}

void Hasher::restart(HashKind kind) {
    kind_ = kind;
    started_ = false;
}

void Hasher::update(const void* data, std::size_t size) {
    // Nothing is set up for empty input; finalize_hex() does that itself, so a file without bytes
    // still gets the digest of empty input.
    if (size == 0) return;
    if (!started_) start();
    if (broken_) return;
    if (EVP_DigestUpdate(ctx_, data, size) != 1) broken_ = true;
}

void Hasher::update(std::span<const std::uint8_t> bytes) { update(bytes.data(), bytes.size()); }
void Hasher::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

std::string Hasher::finalize_hex() {
    if (!started_) start();
    if (broken_) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, digest, &len) != 1) {
        broken_ = true;
        return {};
    }
    // Set up again by the next use, not here: a worker that restarts it
    // for its next file would set it up twice.
    started_ = false;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: the byte 0xa9 becomes 'a', then '9'.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0f]);
    }
    return out;
}

Result<void> hash_file(Hasher& hasher, const std::filesystem::path& path) {
    // Adds to whatever the hasher already holds and takes no digest. After a failed read the bytes
    // seen so far stay in it, so restart it before hashing anything else.
    return read_file_chunks(path, kReadBufferSize, [&](std::string_view chunk) { hasher.update(chunk); });
}

bool file_matches_hash(const ExpectedHash& expected, const std::filesystem::path& path) {
    Hasher hasher(expected.kind);
    if (!hash_file(hasher, path)) return false;
    std::string actual = hasher.finalize_hex();
    // Without the emptiness test, a broken hasher would match an empty expected text.
    return !actual.empty() && actual == expected.hex;
}

bool FileDigests::matches(const ExpectedHash& expected, const std::filesystem::path& path,
                          std::optional<std::uint64_t> size) {
    if (hasher_) {
        // Also drops bytes left over from a previous file whose read failed midway.
        hasher_->restart(expected.kind);
    } else {
        hasher_.emplace(expected.kind);
    }
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
    bool same_size = true;
    // A refused length ends the read without an error, so it is recorded here and tested
    // separately. Otherwise a 3-byte file checked with size 5 would go on to be compared by the
    // digest of no bytes at all.
    auto sized = [&](std::uint64_t length) { return same_size = !size || *size == length; };
    if (!read_file_chunks(path, std::span<char>(buffer_.get(), kReadBufferSize),
                          [&](std::string_view chunk) { hasher_->update(chunk); }, sized) ||
        !same_size)
        return false;
    std::string actual = hasher_->finalize_hex();
    return !actual.empty() && actual == expected.hex;
}

bool file_matches_hash_blocking(ExpectedHash expected, std::filesystem::path path) {
    return file_matches_hash(expected, path);
}

std::optional<std::string> hash_file_hex_blocking(std::filesystem::path path) {
    Hasher hasher(HashKind::Sha256);
    if (!hash_file(hasher, path)) return std::nullopt;
    std::string hex = hasher.finalize_hex();
    if (hex.empty()) return std::nullopt;
    return hex;
}

std::string digest_hex(HashKind kind, std::string_view bytes) {
    Hasher hasher(kind);
    hasher.update(bytes);
    return hasher.finalize_hex();
}

}  // namespace larkeno
