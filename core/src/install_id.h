#pragma once
// The installation's random identifier, kept in install-id of the data
// directory and sent with every request to the community web API.

#include "data_dir.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkeno {

// The stored identifier in canonical form, or a new version-4 UUID written to
// install-id. nullopt when a new identifier cannot be stored (a warning is
// logged); the launcher then runs without one.
std::optional<std::string> load_or_create_install_id(const DataDir& data_dir);

// Any text form of a UUID (32 digits, 8-4-4-4-12, in braces, urn:uuid:) to the
// canonical lower-case hyphenated text; nullopt when it is none of them.
std::optional<std::string> canonical_uuid(std::string_view text);

// Sets the version-4 and variant bits on 16 random bytes and formats them.
std::string uuid_v4_text(std::array<std::uint8_t, 16> random);

}  // namespace larkeno
