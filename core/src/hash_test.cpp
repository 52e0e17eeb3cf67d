/*
 * Checks the hashers against known digests first, then uses the one-update helper as the reference
 * for input in pieces and for files. The file tests write into a temporary directory and cover
 * sizes around the read buffer, normalised and exact comparison, and paths that cannot be read.
 */
#include "hash.h"

#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

namespace larkeno {
namespace {

using testkit::TempDir;

// Digests of zero bytes, expected for an empty string, an empty file and a hasher finalized again
// without new input.
constexpr const char* kEmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// One update and one digest. KnownDigests ties its results to fixed texts, so the later tests can
// rely on it for content of their own.
std::string hex_of(HashKind kind, std::string_view bytes) {
    Hasher h(kind);
    h.update(bytes);
    return h.finalize_hex();
}

TEST(HashTest, KnownDigests) {
    EXPECT_EQ(hex_of(HashKind::Sha1, ""), kEmptySha1);
    EXPECT_EQ(hex_of(HashKind::Sha256, ""), kEmptySha256);
    EXPECT_EQ(hex_of(HashKind::Sha1, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex_of(HashKind::Sha256, "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashTest, UpdatesInPiecesEqualOneUpdate) {
    Hasher pieces(HashKind::Sha256);
    pieces.update("a");
    // A default string_view has a null pointer and size 0; it must leave the running digest
    // unchanged.
    pieces.update(std::string_view());
    pieces.update("bc");
    EXPECT_EQ(pieces.finalize_hex(), hex_of(HashKind::Sha256, "abc"));
    // Spent hashers start afresh.
    EXPECT_EQ(pieces.finalize_hex(), kEmptySha256);
}

// The second input begins with U+2003 in UTF-8, so trimming has to cover more than ASCII white
// space. The last literal is split before "A" because a hex escape would otherwise take that
// letter as another digit.
TEST(HashTest, ExpectedHashIsTrimmedAndLowered) {
    EXPECT_EQ(ExpectedHash::sha1("ABCDEF0123\n"), (ExpectedHash{HashKind::Sha1, "abcdef0123"}));
    EXPECT_EQ(ExpectedHash::sha256("\xe2\x80\x83 Ab\t"), (ExpectedHash{HashKind::Sha256, "ab"}));
    // Only ASCII letters change case.
    EXPECT_EQ(ExpectedHash::sha1("\xc3\x89" "A").hex, "\xc3\x89" "a");
}

TEST(HashTest, FileOverOneBufferHashesLikeWholeContent) {
    TempDir tmp;
    // One byte more than the 128 KiB buffer (131072 + 1), so the file cannot fit into a single
    // read.
    std::string content(131073, '\0');
    // The bytes run 7, 38, 69 and so on; as 31 is odd, all 256 values occur before the pattern
    // repeats.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
    TempDir::write(tmp / "big", content);

    for (HashKind kind : {HashKind::Sha1, HashKind::Sha256}) {
        Hasher h(kind);
        ASSERT_TRUE(hash_file(h, tmp / "big").ok());
        EXPECT_EQ(h.finalize_hex(), hex_of(kind, content));
    }
    // Exactly one buffer long: the read that ends the file returns nothing.
    TempDir::write(tmp / "exact", content.substr(0, 131072));
    Hasher h(HashKind::Sha256);
    ASSERT_TRUE(hash_file(h, tmp / "exact").ok());
    EXPECT_EQ(h.finalize_hex(), hex_of(HashKind::Sha256, content.substr(0, 131072)));
}

TEST(HashTest, FileMatchesHash) {
    TempDir tmp;
    TempDir::write(tmp / "empty", "");
    TempDir::write(tmp / "abc", "abc");
    std::filesystem::create_directory(tmp / "dir");

    EXPECT_TRUE(file_matches_hash(ExpectedHash::sha256(kEmptySha256), tmp / "empty"));
    EXPECT_TRUE(file_matches_hash(ExpectedHash::sha1(kEmptySha1), tmp / "empty"));
    // Upper case and a trailing newline match here because sha1() normalises the text before the
    // exact comparison.
    EXPECT_TRUE(file_matches_hash_blocking(ExpectedHash::sha1("A9993E364706816ABA3E25717850C26C9CD0D89D\n"),
                                           tmp / "abc"));
    // Kind matters: the SHA-1 text never matches a SHA-256 digest.
    EXPECT_FALSE(file_matches_hash(ExpectedHash::sha256(kEmptySha1), tmp / "empty"));
    // A prefix of the right digest has a different length.
    EXPECT_FALSE(file_matches_hash(ExpectedHash::sha256(std::string(kEmptySha256).substr(0, 63)), tmp / "empty"));
    // Compared exactly: upper case set directly never matches.
    EXPECT_FALSE(file_matches_hash(ExpectedHash{HashKind::Sha1, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
                                   tmp / "empty"));
    EXPECT_FALSE(file_matches_hash(ExpectedHash::sha256(kEmptySha256), tmp / "missing"));
    EXPECT_FALSE(file_matches_hash(ExpectedHash::sha256(kEmptySha256), tmp / "dir"));
    // An empty expected text must not turn a failed read into a match.
    EXPECT_FALSE(file_matches_hash(ExpectedHash::sha256(""), tmp / "dir"));
}

TEST(HashTest, HashFileReportsUnreadableFiles) {
    TempDir tmp;
    TempDir::write(tmp / "file", "x");
    std::filesystem::create_directory(tmp / "dir");
    // The last name treats a regular file as a directory. All three must fail as I/O errors
    // instead of yielding the digest of no bytes.
    for (const char* name : {"missing", "dir", "file/below"}) {
        Hasher h(HashKind::Sha1);
        Result<void> r = hash_file(h, tmp / name);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_TRUE(r.error().is<error::Io>()) << name;
    }
}

TEST(HashTest, HashFileHexBlocking) {
    TempDir tmp;
    TempDir::write(tmp / "abc", "abc");
    EXPECT_EQ(hash_file_hex_blocking(tmp / "abc"), hex_of(HashKind::Sha256, "abc"));
    // A failed read gives nullopt, which a caller can tell from the valid digest of an empty file.
    EXPECT_EQ(hash_file_hex_blocking(tmp / "missing"), std::nullopt);
}

}  // namespace
}  // namespace larkeno
