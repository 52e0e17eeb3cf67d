#pragma once
// Digests of bytes held in memory, for fixtures that state the digest a file
// or a document publishes.

#include <string>
#include <string_view>

namespace larkeno::testkit {

// The lower-case hex SHA-1 of `bytes`.
std::string sha1_hex(std::string_view bytes);
// The lower-case hex SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

}  // namespace larkeno::testkit
