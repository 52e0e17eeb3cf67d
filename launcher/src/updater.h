#pragma once
// The self-update component: asks the update endpoint for a newer release,
// downloads its signed package and installs it. Knows no application state.
#include <string>

namespace larkeno::app::update {

// A release newer than the running launcher, as the update endpoint described it.
struct UpdateDescriptor {
    std::string version;
    std::string url;
    std::string signature;
    std::string format;
};

}  // namespace larkeno::app::update
