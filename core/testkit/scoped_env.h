#pragma once
// Sets or unsets an environment variable for the lifetime of the object and
// restores the previous state afterwards.

#include <optional>
#include <string>

namespace larkeno::testkit {

class ScopedEnv {
public:
    // nullopt unsets the variable.
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace larkeno::testkit
