#pragma once
// A game profile's file manifest: every file of the profile with its digest,
// and the directories that synchronisation keeps free of unlisted files.
// Only read here; validation and use belong to the synchronisation.

#include "error.h"
#include "json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::sync {

// Strict: always made identical to the manifest. Editable: left alone once
// changed locally since the last synchronisation.
enum class FilePolicy { Strict, Editable };

struct ManifestFile {
    std::string path;    // "/"-separated, relative to the game directory
    std::string url;     // absolute, or relative to the manifest's URL
    std::string sha256;  // hexadecimal; its form is checked by the caller
    std::uint64_t size = 0;
    FilePolicy policy = FilePolicy::Strict;
};

// Field order matters for the array form: managedDirectories before files.
struct Manifest {
    std::uint32_t format_version = 0;
    std::optional<std::string> version;
    std::vector<std::string> managed_directories;
    std::vector<ManifestFile> files;
};

// The whole body: exactly one JSON document, white space around it allowed.
// A failure is InvalidData{what, "<reader error> at line L column C"}.
Result<Manifest> parse_manifest(std::string_view bytes, std::string_view what = "asset manifest");

}  // namespace larkeno::sync

namespace larkeno::json {

template <>
struct Reader<sync::FilePolicy> {
    static sync::FilePolicy read(const Value& v);
};
template <>
struct Reader<sync::ManifestFile> {
    static sync::ManifestFile read(const Value& v);
};
template <>
struct Reader<sync::Manifest> {
    static sync::Manifest read(const Value& v);
};

}  // namespace larkeno::json
