// The identifier read back from install-id, a file users may edit: any text
// is refused or becomes the canonical lower-case hyphenated form, which is
// read back as itself.
// fuzz options: -max_len=128
#include "install_id.h"
#include "utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool is_canonical(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

void check(std::string_view text) {
    auto id = larkeno::canonical_uuid(text);
    if (!id) return;
    if (!is_canonical(*id)) std::abort();
    if (larkeno::canonical_uuid(*id) != id) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text);
    // The stored file is read as UTF-8 with white space around it dropped.
    if (larkeno::utf8::valid(text)) check(larkeno::utf8::trim(text));
    return 0;
}
