// Paths taken from remote data: any text is either refused with InvalidData
// or becomes a relative path that stays below the directory it is joined to.
// fuzz options: -max_len=1024
#include "sync/relative_path.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = larkeno::sync::validate_relative_path(text);
    if (!r) {
        if (!r.error().is<larkeno::error::InvalidData>()) std::abort();
        return 0;
    }
    const std::filesystem::path& p = *r;
    if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) std::abort();
    for (const auto& part : p) {
        if (part.empty() || part == "." || part == "..") std::abort();
    }
    return 0;
}
