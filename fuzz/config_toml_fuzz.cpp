// The launcher configuration is a TOML document: any text gives a
// configuration or an InvalidData error with a message, never a crash. An
// accepted base URL reads back as itself.
// fuzz options: -max_len=8192
#include "config.h"
#include "error.h"
#include "url.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = larkeno::LauncherConfig::parse(text);
    if (!config) {
        if (!config.error().is<larkeno::error::InvalidData>() || config.error().message().empty()) std::abort();
        return 0;
    }
    auto again = larkeno::Url::parse(config->api.base_url.str());
    if (!again || !(*again == config->api.base_url)) std::abort();
    (void)larkeno::to_string(config->java.image_type);
    return 0;
}
