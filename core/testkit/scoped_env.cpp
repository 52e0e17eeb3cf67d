#include "testkit/scoped_env.h"

#include "platform.h"
#include "utf8.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace larkeno::testkit {

namespace {

#ifdef _WIN32
// UTF-8 to UTF-16 where each byte that is not part of valid UTF-8 becomes the
// unpaired surrogate U+DC00 + byte: a value that is not valid UTF-8 in a test
// is one that is not valid Unicode on Windows.
std::wstring wide(std::string_view s) {
    std::wstring out;
    for (std::size_t pos = 0; pos < s.size();) {
        if (auto c = utf8::decode(s, pos)) {
            if (*c >= 0x10000) {
                out.push_back(static_cast<wchar_t>(0xD800 + ((*c - 0x10000) >> 10)));
                out.push_back(static_cast<wchar_t>(0xDC00 + ((*c - 0x10000) & 0x3FF)));
            } else {
                out.push_back(static_cast<wchar_t>(*c));
            }
        } else {
            out.push_back(static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(s[pos++])));
        }
    }
    return out;
}
#endif

void assign(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // Both the process environment and the C runtime's copy (std::getenv);
    // an empty value removes a variable from the latter, so "set but empty"
    // is set in the process environment only.
    const std::wstring wname = wide(name);
    if (!value) {
        _wputenv_s(wname.c_str(), L"");
        ::SetEnvironmentVariableW(wname.c_str(), nullptr);
    } else if (value->empty()) {
        _wputenv_s(wname.c_str(), L"");
        ::SetEnvironmentVariableW(wname.c_str(), L"");
    } else {
        _wputenv_s(wname.c_str(), wide(*value).c_str());
    }
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    auto old = platform::env(name_);
    if (old.is_set()) previous_ = old.value;
    assign(name_, value);
}

ScopedEnv::~ScopedEnv() {
    assign(name_, previous_);
}

}  // namespace larkeno::testkit
