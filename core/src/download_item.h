#pragma once
// One file for the download engine to fetch.

#include "hash.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace larkeno {

struct DownloadItem {
    std::string url;             // absolute
    std::filesystem::path path;  // destination; also the key for dropping duplicates
    std::optional<std::uint64_t> size;   // none: no size check
    std::optional<ExpectedHash> hash;    // none: no digest check
    // Bearer token; set only for files on the community API's origin.
    std::optional<std::string> token;

    friend bool operator==(const DownloadItem&, const DownloadItem&) = default;
};

}  // namespace larkeno
