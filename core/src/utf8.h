#pragma once
// UTF-8 helpers: validation, lossy decoding, Unicode White_Space.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace larkeno::utf8 {

// Strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid(std::string_view s);

// Decodes one scalar at s[pos]; on success advances pos. Returns nullopt on an
// invalid sequence (pos unchanged).
std::optional<char32_t> decode(std::string_view s, std::size_t& pos);

void append(std::string& out, char32_t c);

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD, as
// the standard (WHATWG) decoder does: "\xC0\x80" gives two.
std::string lossy(std::string_view s);
// UTF-16 text (Windows paths); unpaired surrogates become U+FFFD.
std::string lossy(std::wstring_view s);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes White_Space characters at both ends of valid UTF-8 text.
std::string_view trim(std::string_view s);

}  // namespace larkeno::utf8
