#pragma once
// The Adoptium assets service's answer to the query for the latest runtime of
// one major version: a JSON list of assets. Only the members the runtime
// installer uses are read; keys are the service's own snake_case names.

#include "error.h"
#include "json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::java {

struct AdoptiumPackage {
    std::string name;      // archive file name
    std::string link;      // download URL
    std::string checksum;  // SHA-256, hexadecimal
    std::uint64_t size = 0;
};

struct AdoptiumBinary {
    AdoptiumPackage package;
};

struct AdoptiumAsset {
    AdoptiumBinary binary;
    std::string release_name;
};

// The whole answer body; it must be an array (possibly empty). A failure is
// InvalidData{what, "<reader error> at line L column C"}.
Result<std::vector<AdoptiumAsset>> parse_adoptium_assets(std::string_view bytes, std::string_view what);

}  // namespace larkeno::java

namespace larkeno::json {

template <>
struct Reader<java::AdoptiumPackage> {
    static java::AdoptiumPackage read(const Value& v);
};
template <>
struct Reader<java::AdoptiumBinary> {
    static java::AdoptiumBinary read(const Value& v);
};
template <>
struct Reader<java::AdoptiumAsset> {
    static java::AdoptiumAsset read(const Value& v);
};

}  // namespace larkeno::json
