/*
 * Turns bytes into hex digests by passing them to digest_hex with a fixed hash kind.
 */
#include "testkit/digests.h"

#include "hash.h"

namespace larkeno::testkit {

std::string sha1_hex(std::string_view bytes) { return digest_hex(HashKind::Sha1, bytes); }
std::string sha256_hex(std::string_view bytes) { return digest_hex(HashKind::Sha256, bytes); }

}  // namespace larkeno::testkit
