#pragma once
// SHA-1 and SHA-256 digests of files and byte streams, compared as lower-case
// hexadecimal text.

#include "error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace larkeno {

enum class HashKind { Sha1, Sha256 };

// The digest published with a file. `hex` is not checked for length or
// alphabet: a malformed text simply never matches.
struct ExpectedHash {
    HashKind kind = HashKind::Sha1;
    std::string hex;

    // White space trimmed at both ends, ASCII letters lowered.
    static ExpectedHash sha1(std::string_view text);
    static ExpectedHash sha256(std::string_view text);

    friend bool operator==(const ExpectedHash&, const ExpectedHash&) = default;
};

// A streaming digest; used by one task at a time.
class Hasher {
public:
    explicit Hasher(HashKind kind);
    ~Hasher();
    Hasher(Hasher&& other) noexcept;
    Hasher& operator=(Hasher&& other) noexcept;
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    HashKind kind() const { return kind_; }

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    void update(const void* data, std::size_t size);

    // The digest in lower-case hex (40 characters for SHA-1, 64 for SHA-256).
    // The hasher starts afresh afterwards. Empty only when the digest could
    // not be set up at all, which no expected text matches.
    std::string finalize_hex();

    // Starts afresh with `kind`, keeping the state's memory: a worker that
    // hashes one file after another needs one hasher.
    void restart(HashKind kind);

private:
    // Sets the state up for kind_; done at the first use after a restart
    // or a digest.
    void start();

    HashKind kind_;
    evp_md_ctx_st* ctx_ = nullptr;
    bool broken_ = false;
    bool started_ = false;
};

// The lower-case hex digest of `bytes` held in memory.
std::string digest_hex(HashKind kind, std::string_view bytes);

// Reads the whole file into the hasher, 128 KiB at a time.
Result<void> hash_file(Hasher& hasher, const std::filesystem::path& path);

// True only when the file can be read and its digest equals `expected.hex`
// exactly. Never fails.
bool file_matches_hash(const ExpectedHash& expected, const std::filesystem::path& path);

// file_matches_hash for one thread checking file after file: it keeps its
// digest state and its read buffer from one file to the next.
class FileDigests {
public:
    // With `size`, a file of another length does not match (and is not read).
    bool matches(const ExpectedHash& expected, const std::filesystem::path& path,
                 std::optional<std::uint64_t> size = std::nullopt);

private:
    std::optional<Hasher> hasher_;
    std::unique_ptr<char[]> buffer_;
};

// Bodies for the blocking pool; they own their arguments.
bool file_matches_hash_blocking(ExpectedHash expected, std::filesystem::path path);
// The file's SHA-256, or nullopt when it cannot be opened or read.
std::optional<std::string> hash_file_hex_blocking(std::filesystem::path path);

}  // namespace larkeno
