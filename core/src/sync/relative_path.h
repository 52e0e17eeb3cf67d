#pragma once
// The one check that every relative path taken from remote data passes before
// it is joined to one of the launcher's directories: the result can neither
// leave that directory nor name a file that Windows cannot create.

#include "error.h"

#include <filesystem>
#include <string_view>

namespace larkeno::sync {

// A "/"-separated relative text of 1 to 512 bytes to the platform path, or
// InvalidData {"path", "<quoted text>: <reason>"}. Touches no file.
Result<std::filesystem::path> validate_relative_path(std::string_view text);

}  // namespace larkeno::sync
