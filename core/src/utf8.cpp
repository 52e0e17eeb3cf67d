/*
 * Turns UTF-8 into code points and back. The readers here loop over decode, which moves the
 * position past one whole sequence on success and leaves it alone on failure, so a caller that
 * goes on after a failure must step forward itself. Both lossy overloads write replacements
 * through append, and no state is kept between calls.
 */
#include "utf8.h"

namespace larkeno::utf8 {

// The end of the text gives nullopt too, so a caller compares pos with the size first to tell the
// end from an ill-formed sequence.
std::optional<char32_t> decode(std::string_view s, std::size_t& pos) {
    if (pos >= s.size()) return std::nullopt;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c0 = b(pos);
    if (c0 < 0x80) {
        ++pos;
        return c0;
    }
    std::size_t len;
    char32_t cp;
    char32_t min;
    // C0 and C1 could start only overlong forms of ASCII, and F5 and above only values past
    // U+10FFFF, so they fall through to nullopt with the stray continuation bytes.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        len = 2, cp = c0 & 0x1F, min = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        len = 3, cp = c0 & 0x0F, min = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        len = 4, cp = c0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before the loop, so that b never reads past the view.
    if (pos + len > s.size()) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char ci = b(pos + i);
        if ((ci & 0xC0) != 0x80) return std::nullopt;
        // Each step adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (ci & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 80 gives 0, below its min of 0x800, ED A0 80
    // gives 0xD800, and F4 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    pos += len;
    return cp;
}

bool valid(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        // Fast path for ASCII runs.
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!decode(s, pos)) return false;
    }
    return true;
}

// Expects a scalar value: the range is not checked here, and both lossy overloads replace
// surrogates and too large values before they call it.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t start = pos;
        if (decode(s, pos)) {
            out.append(s.substr(start, pos - start));
            continue;
        }
        // One U+FFFD for each maximal subpart of an ill-formed sequence, as
        // the standard decoder gives: the longest prefix of a well-formed
        // sequence, or else a single byte. The bounds of the second byte
        // exclude overlongs (E0, F0), surrogates (ED) and values past
        // U+10FFFF (F4).
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
        unsigned char c0 = byte(pos);
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c0 >= 0xC2 && c0 <= 0xDF) {
            need = 1;
        } else if (c0 >= 0xE0 && c0 <= 0xEF) {
            need = 2;
            if (c0 == 0xE0) lo = 0xA0;
            if (c0 == 0xED) hi = 0x9F;
        } else if (c0 >= 0xF0 && c0 <= 0xF4) {
            need = 3;
            if (c0 == 0xF0) lo = 0x90;
            if (c0 == 0xF4) hi = 0x8F;
        }
        // The first byte is consumed whatever it is, so the loop moves on even when need is 0.
        ++pos;
        for (std::size_t i = 0; i < need && pos < s.size() && byte(pos) >= lo && byte(pos) <= hi; ++i) {
            ++pos;
            // The narrowed bounds hold for the second byte only; later ones may be anything from
            // 80 to BF.
            lo = 0x80, hi = 0xBF;
        }
        append(out, 0xFFFD);
    }
    return out;
}

std::string lossy(std::wstring_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = static_cast<char32_t>(s[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
                char32_t d = static_cast<char32_t>(s[i + 1]);
                if (d >= 0xDC00 && d <= 0xDFFF) {
                    // D83D DCA9 gives 0x10000 + 0xF400 + 0xA9 = 0x1F4A9.
                    append(out, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
                    ++i;
                    continue;
                }
            }
        }
        // Reached by halves that found no partner above and, where wchar_t is wider, by any unit
        // that is no scalar value.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        append(out, c);
    }
    return out;
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// One forward pass finds both ends, since last_end follows each character that is not white space:
// "  a b " gives first 2 and last_end 5, so three bytes remain.
std::string_view trim(std::string_view s) {
    std::size_t pos = 0;
    std::size_t first = s.size();
    std::size_t last_end = 0;
    while (pos < s.size()) {
        std::size_t start = pos;
        auto c = decode(s, pos);
        if (!c) {
            // An invalid byte counts as one visible character, so it is kept and the loop still
            // advances.
            pos = start + 1;
            c = 0xFFFD;
        }
        if (!is_white_space(*c)) {
            if (first == s.size()) first = start;
            last_end = pos;
        }
    }
    if (first == s.size()) return s.substr(0, 0);
    return s.substr(first, last_end - first);
}

}  // namespace larkeno::utf8
