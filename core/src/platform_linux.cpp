#include "platform.h"

#include "utf8.h"

#include <cstdlib>

namespace larkeno::platform {

EnvVar env(std::string_view name) {
    EnvVar v;
    const char* raw = std::getenv(std::string(name).c_str());
    if (raw == nullptr) return v;
    std::string bytes(raw);
    v.native = std::filesystem::path(bytes);
    if (utf8::valid(bytes)) {
        v.state = EnvVar::State::Set;
        v.value = std::move(bytes);
    } else {
        v.state = EnvVar::State::NotUnicode;
    }
    return v;
}

}  // namespace larkeno::platform
