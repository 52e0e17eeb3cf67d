#include "testkit/scoped_env.h"

#include <cstdlib>

namespace larkeno::testkit {

namespace {
void assign(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // _putenv_s with an empty value removes the variable; Windows tests do not need "set but empty".
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    assign(name_, value);
}

ScopedEnv::~ScopedEnv() {
    assign(name_, previous_);
}

}  // namespace larkeno::testkit
