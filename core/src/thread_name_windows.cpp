#include "thread_name.h"

#include "utf8.h"

#include <windows.h>

#include "windows_text.h"

namespace larkeno::platform {

namespace {

// Thread descriptions came with Windows 10 1607, and older import libraries
// lack them: both calls are looked up at run time, so that the program still
// starts where they are missing (and threads then simply stay unnamed).
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <typename Fn>
Fn kernel32_function(const char* name) {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) return nullptr;
    // Through void (*)(): GetProcAddress gives a generic function pointer.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel32, name)));
}

SetDescription set_description() {
    static const SetDescription fn = kernel32_function<SetDescription>("SetThreadDescription");
    return fn;
}

GetDescription get_description() {
    static const GetDescription fn = kernel32_function<GetDescription>("GetThreadDescription");
    return fn;
}

}  // namespace

void set_current_thread_name(std::string_view name) {
    if (name.empty()) return;
    const SetDescription set = set_description();
    if (set == nullptr) return;
    auto wide_name = wide::from_utf8(name);
    if (!wide_name) return;
    set(GetCurrentThread(), wide_name->c_str());
}

std::string current_thread_name() {
    const GetDescription get = get_description();
    if (get == nullptr) return {};
    PWSTR description = nullptr;
    if (FAILED(get(GetCurrentThread(), &description)) || description == nullptr) return {};
    // Lenient: a description set by other code may hold unpaired surrogates.
    std::string out = utf8::lossy(std::wstring_view(description));
    LocalFree(description);
    return out;
}

}  // namespace larkeno::platform
