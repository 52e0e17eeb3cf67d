// The JVM arguments the user types in the settings: any text splits into
// arguments made of its own bytes, or is refused for an open quote.
// fuzz options: -max_len=4096
#include "settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto args = larkeno::split_jvm_args(text);
    if (!args) {
        if (!args.error().is<larkeno::error::InvalidData>()) std::abort();
        return 0;
    }
    std::size_t total = 0;
    for (const auto& a : *args) total += a.size();
    if (total > text.size()) std::abort();

    // Without quotes the arguments hold no separator: joined with spaces they
    // split into themselves.
    if (text.find_first_of("\"'") == std::string_view::npos) {
        std::string joined;
        for (const auto& a : *args) {
            if (a.empty()) std::abort();
            if (!joined.empty()) joined += ' ';
            joined += a;
        }
        auto again = larkeno::split_jvm_args(joined);
        if (!again || *again != *args) std::abort();
    }
    return 0;
}
