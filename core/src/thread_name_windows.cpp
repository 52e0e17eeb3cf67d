#include "thread_name.h"

#include <windows.h>

namespace larkeno::platform {

void set_current_thread_name(std::string_view name) {
    if (name.empty()) return;
    int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (n <= 0) return;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
    SetThreadDescription(GetCurrentThread(), wide.c_str());
}

std::string current_thread_name() {
    PWSTR wide = nullptr;
    if (FAILED(GetThreadDescription(GetCurrentThread(), &wide)) || wide == nullptr) return {};
    std::string out;
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
        out.resize(static_cast<std::size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(n - 1));
    }
    LocalFree(wide);
    return out;
}

}  // namespace larkeno::platform
