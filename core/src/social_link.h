#pragma once
// One social button of the launcher: built into the launcher configuration
// and replaceable by the web API's remote configuration. Shared by both
// readers, so it lives on its own.

#include <optional>
#include <string>

namespace larkeno {

struct SocialLink {
    std::string id;                    // the network; picks the button's icon
    std::string url;                   // opened on click; checked where it is used
    std::optional<std::string> label;  // text of the button

    bool operator==(const SocialLink&) const = default;
};

}  // namespace larkeno
