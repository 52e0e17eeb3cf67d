#pragma once
// File operations whose exact semantics matter for secrets on disk.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace larkeno::platform {

// Removes a file (never a directory, even an empty one).
std::error_code remove_file(const std::filesystem::path& path);

// Creates `path` anew with access for the current user only and writes
// `bytes` to it. Fails when anything already exists at `path`, so an existing
// file is never overwritten and there is no moment when the new file is
// readable by others. A partly written file is removed again.
std::error_code write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace larkeno::platform
