#include "testkit/digests.h"

#include "hash.h"

namespace larkeno::testkit {

namespace {

std::string digest_hex(HashKind kind, std::string_view bytes) {
    Hasher hasher(kind);
    hasher.update(bytes);
    return hasher.finalize_hex();
}

}  // namespace

std::string sha1_hex(std::string_view bytes) { return digest_hex(HashKind::Sha1, bytes); }
std::string sha256_hex(std::string_view bytes) { return digest_hex(HashKind::Sha256, bytes); }

}  // namespace larkeno::testkit
