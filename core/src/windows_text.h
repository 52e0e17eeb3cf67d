#pragma once
// UTF-8 <-> UTF-16 for calls into the Windows API. Included only by the
// *_windows.cpp files, after their own <windows.h> set-up.

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

#include "utf8.h"

namespace larkeno::platform::wide {

// Whether the API's int lengths can hold `size`.
inline bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

// UTF-8 to UTF-16; invalid sequences become U+FFFD. Nothing when the text is
// too long for the API or the conversion fails.
inline std::optional<std::wstring> from_utf8(std::string_view s) {
    if (s.empty()) return std::wstring();
    if (!fits_int(s.size())) return std::nullopt;
    const int slen = static_cast<int>(s.size());
    const int len = MultiByteToWideChar(CP_UTF8, 0, s.data(), slen, nullptr, 0);
    if (len <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(len), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, s.data(), slen, out.data(), len) != len) return std::nullopt;
    return out;
}

// Strict UTF-16 to UTF-8: an unpaired surrogate gives nothing rather than a
// changed text.
inline std::optional<std::string> to_utf8(std::wstring_view w) {
    if (w.empty()) return std::string();
    if (!fits_int(w.size())) return std::nullopt;
    const int wlen = static_cast<int>(w.size());
    const int len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), wlen, nullptr, 0, nullptr, nullptr);
    if (len <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(len), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), wlen, out.data(), len, nullptr, nullptr) != len)
        return std::nullopt;
    return out;
}

// The system's own text for an error code, without its final period and
// line end; "Windows error N" when the system has none.
inline std::string system_message(DWORD code) {
    LPWSTR buffer = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer != nullptr) {
        std::wstring_view w(buffer, n);
        while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
            w.remove_suffix(1);
        text = utf8::lossy(w);
    }
    if (buffer != nullptr) ::LocalFree(buffer);
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text;
}

}  // namespace larkeno::platform::wide
