#include "thread_name.h"

#include "utf8.h"

#include <windows.h>

#include "windows_text.h"

namespace larkeno::platform {

void set_current_thread_name(std::string_view name) {
    if (name.empty()) return;
    auto wide_name = wide::from_utf8(name);
    if (!wide_name) return;
    SetThreadDescription(GetCurrentThread(), wide_name->c_str());
}

std::string current_thread_name() {
    PWSTR description = nullptr;
    if (FAILED(GetThreadDescription(GetCurrentThread(), &description)) || description == nullptr) return {};
    // Lenient: a description set by other code may hold unpaired surrogates.
    std::string out = utf8::lossy(std::wstring_view(description));
    LocalFree(description);
    return out;
}

}  // namespace larkeno::platform
