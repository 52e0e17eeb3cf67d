#pragma once
// Whole-file reads, and replacing a JSON file so that a reader sees the old content or the new one,
// never a mix: the bytes go to the sibling "<name>.json.tmp", which is then
// renamed over the target.

#include "error.h"

#include <filesystem>
#include <string_view>

namespace larkeno {

// The whole file. Io with the path on any failure (a directory included).
Result<std::string> read_file(const std::filesystem::path& path);

// The temporary sibling: the target with its extension replaced by "json.tmp".
std::filesystem::path json_tmp_path(const std::filesystem::path& target);

// Writes `bytes` to json_tmp_path(target) and renames it over `target`. The
// target's directory must exist. Io with the temporary path when writing fails,
// with the target when the rename fails (the temporary file then stays).
Result<void> replace_json_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace larkeno
