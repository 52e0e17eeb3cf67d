#pragma once
// The one check that every relative path taken from remote data passes before
// it is joined to one of the launcher's directories: the result can neither
// leave that directory nor name a file that Windows cannot create.

#include "error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace larkeno::sync {

// A "/"-separated relative text of 1 to 512 bytes to the platform path, or
// InvalidData {"path", "<quoted text>: <reason>"}. Touches no file.
Result<std::filesystem::path> validate_relative_path(std::string_view text);

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, COM¹-COM³, LPT0-LPT9 and
// LPT¹-LPT³ in any letter case, with or without an extension, spaces before
// the extension ignored: names that Windows gives to devices, not files.
bool is_reserved_name(std::string_view component);

// The text between double quotes, with quotes, backslashes and control
// characters escaped (bytes that are not UTF-8 as \xNN): how path errors
// show remote text, so that a hostile path cannot forge a log line.
std::string debug_quoted(std::string_view text);

}  // namespace larkeno::sync
