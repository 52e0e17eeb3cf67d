/*
 * Turns URL text into scheme, credentials, host, port, path, query and fragment plus one normal
 * text, and resolves references against a base. Text is stripped by prepare and walked by the
 * state machine in parse_record, which hands hosts to parse_host and fills a Record;
 * UrlBuilder::from_record then writes the Url's fields and its text from that Record. Url::parse
 * first tries read_normal_http, a short cut that fills the Url directly when the text is already
 * in normal form. Joining and dropping credentials start from an existing Url, so to_record turns
 * it back into a Record first. Failures come back as messages inside the result types.
 */
#include "url.h"

#include "ascii.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace larkeno {

namespace {

// The parser works on bytes. Every byte outside ASCII is percent-encoded
// wherever it lands (or refused in a host), which is what encoding each
// code point as UTF-8 first would give for valid UTF-8 text.

constexpr int kEof = -1;

// Compares exactly, so the scheme must already be lower case; the parser lowers it while reading.
// The answer decides whether "\" counts as "/", whether an empty host is refused and whether a
// host is read as a domain or kept opaque.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// "file" is special yet has no port, so it gives nullopt like an unknown scheme. Url::origin
// relies on that to give such URLs no origin.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// --- percent-encoding ---

using EncodeSet = bool (*)(unsigned char);

// Takes in bytes from 0x80 up as well as controls. The other sets all build on this one, so none
// of them lets a byte outside ASCII through raw.
bool c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool fragment_set(unsigned char c) {
    return c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
// Holds "#", which would end the query, but not the "`" that fragment_set has.
bool query_set(unsigned char c) {
    return c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool special_query_set(unsigned char c) { return query_set(c) || c == '\''; }
// "%" is in none of the sets, so an escape already in the text, such as "%20", stays as it is and
// is not encoded a second time.
bool path_set(unsigned char c) { return query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }
// The range from "[" to "^" covers "[", "\", "]" and "^". With ":" and "@" encoded too, the
// credentials in the finished text can be split again without doubt.
bool userinfo_set(unsigned char c) {
    return path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|';
}

// `c` must be a byte from 0 to 255 and never kEof, which the cast would turn into 0xFF and write
// as "%FF". A space (0x20) in a set that holds it becomes "%20": high half 2, low half 0.
void encode_to(std::string& out, int c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto b = static_cast<unsigned char>(c);
    if (set(b)) {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    } else {
        out += static_cast<char>(b);
    }
}

// Gives -1 for anything but a hex digit, so callers test the sign before using the value.
int hex_value(char c) {
    if (ascii::is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass: "%2541" gives "%41", not "A". A "%" without two hex digits after it is
// copied as it stands.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// --- hosts ---

struct HostResult {
    // Left empty when `error` is set, so look at `error` first.
    std::string host;
    std::optional<std::string> error;
};

HostResult host_failure(std::string message) { return {{}, std::move(message)}; }

// "%" is not in this list, so an opaque host may carry escapes; forbidden_domain_char adds it for
// domains.
bool forbidden_host_char(unsigned char c) {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
        case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Applied after percent-decoding, so a "%" found here was an incomplete escape or an encoded
// percent sign: "a%25b" decodes to "a%b" and is refused.
bool forbidden_domain_char(unsigned char c) { return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// One part of an IPv4 address: decimal, octal with a leading "0", or
// hexadecimal with "0x". Values beyond 32 bits are held at 2^32 + 1, which
// every caller refuses.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    // An empty part is no number, which makes parse_ipv4 refuse "1..2".
    if (s.empty()) return std::nullopt;
    unsigned radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // "0x" with nothing after it leaves an empty text, and the loop below then gives 0.
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        // Needs two characters, so "0" alone stays decimal. "08" becomes "8" in radix 8 and is
        // refused.
        s.remove_prefix(1);
        radix = 8;
    }
    // Capping after each digit keeps `value * radix` far inside 64 bits however long the part is,
    // while the cap itself stays too big for any address.
    constexpr std::uint64_t kTooLarge = (std::uint64_t{1} << 32) + 1;
    std::uint64_t value = 0;
    for (char c : s) {
        int d = hex_value(c);
        // hex_value gives up to 15, so this one test against the radix serves all three notations.
        if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
        value = std::min(value * radix + static_cast<unsigned>(d), kTooLarge);
    }
    return value;
}

// Whether a host is to be read as an IPv4 address: its last label (a
// trailing "." aside) is a number.
bool ends_in_number(std::string_view host) {
    auto parts = ascii::split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // A label of digits counts even where ipv4_number refuses it. "09" is not valid octal, but it
    // still makes the host an address, so parse_ipv4 fails it instead of the host passing as a
    // name.
    bool digits = !last.empty();
    for (char c : last) digits = digits && ascii::is_digit(c);
    return digits || ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
    auto parts = ascii::split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // One to four parts are allowed; a trailing "." was dropped just before and does not count.
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    // Only the last part may go beyond one byte, since it fills whatever the earlier parts leave.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    const std::uint64_t last = numbers.back();
    // The last part has 5 minus the part count bytes to fill. In "127.1" that is 3 bytes, so it
    // must stay below 2^24; a lone number must stay below 2^32, which also stops the capped value
    // from ipv4_number.
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = last;
    // For "127.1" this adds 127 << 24 to 1, giving 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

// Reads the text between the brackets. `piece` is the index of the next 16-bit group to fill, and
// `compress` the index where the groups after "::" begin; the groups are stored in a row first and
// moved to the end once all are known.
std::optional<Ipv6> parse_ipv6(std::string_view s) {
    Ipv6 address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Gives kEof beyond the end, so the code below can look ahead without a bounds check.
    auto at = [&](std::size_t i) { return i < s.size() ? static_cast<int>(static_cast<unsigned char>(s[i])) : kEof; };

    // A leading ":" is valid only as part of "::". Counting a piece for it leaves one zero group
    // in place, so "::" stands for at least one.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEof) {
        // All eight groups are filled and text is left over.
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // The ":" that ends a group was consumed with that group, so a ":" here is the second
            // of "::". Two gaps would be ambiguous, so only one is accepted.
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Stops after four digits; a fifth is then neither ":" nor the end and is refused below.
        while (length < 4 && at(p) != kEof && hex_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last 32 bits.
            if (length == 0) return std::nullopt;
            // The digits just read as hexadecimal are the first decimal number of the address, so
            // go back and read them again as decimal.
            p -= length;
            // The dotted form fills two groups, so at most six may be taken before it.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != kEof) {
                if (numbers_seen > 0) {
                    // Numbers after the first need a "." before them, and anything that follows
                    // the fourth number is refused.
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (at(p) == kEof || !ascii::is_digit(static_cast<char>(at(p)))) return std::nullopt;
                std::optional<unsigned> ipv4_piece;
                while (at(p) != kEof && ascii::is_digit(static_cast<char>(at(p)))) {
                    unsigned number = static_cast<unsigned>(at(p) - '0');
                    // Once the number is 0, another digit is an error, so "0" is valid and "01" is
                    // not.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    // Checked after each digit, so the number stays small whatever the length.
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two numbers share one group: 192 then 168 gives 192 * 0x100 + 168 = 0xC0A8. The
                // index moves on after the second and the fourth.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single ":" at the end promises a group that is not there. "1::" passes, as its
            // second ":" is still unread at this point.
            if (at(p) == kEof) return std::nullopt;
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the groups after the gap to the end, last one first, and brings zeros into the
        // gap. For "::1", `compress` is 1 and `piece` is 2, so one swap takes the 1 from index 1
        // to index 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::" all eight groups must be written out.
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> compress;
    // Starting at 1 keeps a lone zero group from being shortened; the strict comparison below
    // keeps the first of two equal runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        // Steps by one where no run began, or the loop would stand still on a non-zero group.
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // A group before the gap has already written its own ":", so one more completes the
            // "::". Only at the very start are both needed.
            out += i == 0 ? "::" : ":";
            // Skips the rest of the run; the loop's own step accounts for its first group.
            i += best - 1;
            continue;
        }
        std::string piece;
        // Digits come out lowest first and are put in front, which leaves no leading zeros. The
        // test for an empty piece makes the value 0 print as "0".
        for (unsigned v = address[i]; v != 0 || piece.empty(); v >>= 4) piece.insert(piece.begin(), kHex[v & 0xF]);
        out += piece;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// Punycode (RFC 3492) decoding of the part of an "xn--" label after the prefix.
std::optional<std::vector<std::uint32_t>> punycode_decode(std::string_view input) {
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    // The largest value of the 32-bit counters below; the overflow tests compare against it before
    // adding or multiplying.
    constexpr std::uint32_t max = 0xFFFFFFFF;
    // Fits the digit thresholds to the size of the last delta, so that deltas of similar size take
    // few digits. The first delta is damped by 700 instead of 2, since it also covers the jump
    // from ASCII to the label's script.
    auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    std::vector<std::uint32_t> output;
    std::size_t in = 0;
    // The basic code points come before the last "-"; a "-" with none before
    // it is no delimiter but a digit, and no digit is "-".
    if (auto dash = input.rfind('-'); dash != std::string_view::npos && dash > 0) {
        // Copied without a check; parse_host has already refused bytes from 0x80 up.
        for (std::size_t i = 0; i < dash; ++i) output.push_back(static_cast<unsigned char>(input[i]));
        in = dash + 1;
    }
    // `n` is the code point to insert next and `i` the position for it. Both only grow, with `i`
    // wrapping round the label and each wrap raising `n`.
    std::uint32_t n = 128, i = 0, bias = 72;
    while (in < input.size()) {
        std::uint32_t old_i = i, w = 1;
        // Reads one number of variable length, lowest digit first. A digit below its threshold `t`
        // ends the number, so no separator is needed; input that stops midway is refused.
        for (std::uint32_t k = base;; k += base) {
            if (in >= input.size()) return std::nullopt;
            char c = input[in++];
            // Letters stand for 0 to 25 and digits for 26 to 35. Anything else becomes `base`,
            // which the next test refuses.
            std::uint32_t digit = ascii::is_digit(c) ? static_cast<std::uint32_t>(c - '0' + 26)
                                  : ascii::is_alpha(c) ? static_cast<std::uint32_t>(ascii::lower(c) - 'a')
                                                       : base;
            // Dividing the room left by `w` shows whether `i + digit * w` would pass 32 bits
            // without computing it.
            if (digit >= base || digit > (max - i) / w) return std::nullopt;
            i += digit * w;
            std::uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
            if (digit < t) break;
            if (w > max / (base - t)) return std::nullopt;
            w *= base - t;
        }
        // Counts the label as it will be after this insertion, which is also the number of places
        // the new code point can go.
        auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > max - n) return std::nullopt;
        // For "mnchen-3ya", "3ya" decodes to 29 + 24 * 35 = 869. With 7 places that is 124 wraps
        // and remainder 1, so code point 128 + 124 = 252 goes in at index 1, giving "münchen".
        n += i / points;
        i %= points;
        // Surrogates and values past the end of Unicode are not characters, so a label that yields
        // one is refused.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), n);
        // Steps past the code point just inserted, so that the next one lands after it unless `i`
        // wraps.
        ++i;
    }
    return output;
}

// Runs of code points by what they may be in a decoded label: the first code
// point of the run << 2 | its class.
enum class LabelClass : std::uint32_t { Invalid = 0, Valid = 1, CombiningMark = 2 };
// The runs must be in rising order of code point, as label_class finds them by binary search.
constexpr std::uint32_t kLabelRuns[] = {
#include "idna_table.inc"
};
// Keeps `run[-1]` in label_class inside the table: with a run at 0, the search can never stop at
// the first entry.
static_assert(kLabelRuns[0] >> 2 == 0, "the first run starts at code point 0");

LabelClass label_class(std::uint32_t code_point) {
    // Finds the first run that starts after the code point; the run before it is the one that
    // holds it, and its low two bits are the class.
    const auto* run = std::upper_bound(std::begin(kLabelRuns), std::end(kLabelRuns), code_point,
                                       [](std::uint32_t cp, std::uint32_t r) { return cp < (r >> 2); });
    return static_cast<LabelClass>(run[-1] & 3);
}

// Whether an "xn--" label (lower case, without the prefix) is the ASCII
// form of a valid international label, as the standard requires of hosts
// even though this reader takes none in Unicode: it must decode to a label
// that is neither empty nor plain ASCII, does not begin with "xn--" again
// nor with a combining mark, and holds only code points valid in a label
// (not capitals, compatibility forms such as circled letters, controls,
// private use and the like). Not checked, for want of the data:
// normalisation form C, the joiner rules and the bidirectional rule.
bool encoded_label_ok(std::string_view input) {
    auto label = punycode_decode(input);
    if (!label || label->empty()) return false;
    // Such a label would be a second spelling of a plain name: "xn--abc-" decodes to just "abc".
    if (std::all_of(label->begin(), label->end(), [](std::uint32_t c) { return c < 0x80; })) return false;
    static constexpr std::uint32_t kPrefix[] = {'x', 'n', '-', '-'};
    if (label->size() >= 4 && std::equal(std::begin(kPrefix), std::end(kPrefix), label->begin())) return false;
    // `front` needs the test for an empty label above. Combining marks further on in the label are
    // accepted.
    if (label_class(label->front()) == LabelClass::CombiningMark) return false;
    return std::none_of(label->begin(), label->end(),
                        [](std::uint32_t c) { return label_class(c) == LabelClass::Invalid; });
}

// Takes one of three ways: an IPv6 address in brackets, an opaque host for schemes that are not
// special, or a domain that may turn out to be an IPv4 address. The host given back is the normal
// form, so different spellings of one address compare equal.
HostResult parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        // Also stops a lone "[", so the text has at least two characters when the brackets are cut
        // off.
        if (input.back() != ']') return host_failure("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return host_failure("invalid IPv6 address");
        return {serialize_ipv6(*address), std::nullopt};
    }
    if (!special) {
        // An opaque host, kept as written apart from percent-encoding.
        std::string out;
        for (char c : input) {
            if (forbidden_host_char(static_cast<unsigned char>(c))) return host_failure("invalid host name");
            encode_to(out, static_cast<unsigned char>(c), c0_control_set);
        }
        return {out, std::nullopt};
    }
    // Decoding comes before all other steps so that they see the real bytes: "%41" is lowered to
    // "a", and an encoded "/" is refused like a raw one.
    std::string domain = percent_decode(input);
    for (char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80) return host_failure("international domain names are not supported");
    // Must come before the "xn--" test, which matches lower case only, as does the label check
    // behind it.
    domain = ascii::lowered(domain);
    for (std::string_view label : ascii::split(domain, '.'))
        if (label.starts_with("xn--") && !encoded_label_ok(label.substr(4))) return host_failure("invalid host name");
    if (domain.empty()) return host_failure("empty host");
    for (char c : domain)
        if (forbidden_domain_char(static_cast<unsigned char>(c))) return host_failure("invalid host name");
    if (ends_in_number(domain)) {
        auto address = parse_ipv4(domain);
        if (!address) return host_failure("invalid IPv4 address");
        return {serialize_ipv4(*address), std::nullopt};
    }
    return {domain, std::nullopt};
}

// Whether `host`, as written in an http(s) URL, is one the host parser
// keeps exactly as it is: labels of lower-case letters, digits, "-" and "_",
// none empty nor in the "xn--" form, or a dotted IPv4 address in its own
// form. A last label that reads as a number makes the host an address, so
// such a host is plain only when it is that address written out.
bool plain_host(std::string_view host) {
    if (host.empty() || host.front() == '.' || host.back() == '.') return false;
    std::size_t labels = 0;
    bool all_decimal = true;
    std::string_view last;
    // The last label sets `start` to one past the size, which ends the loop.
    for (std::size_t start = 0; start <= host.size();) {
        std::size_t dot = host.find('.', start);
        if (dot == std::string_view::npos) dot = host.size();
        const std::string_view label = host.substr(start, dot - start);
        if (label.empty() || label.starts_with("xn--")) return false;
        for (char c : label) {
            if (!((c >= 'a' && c <= 'z') || ascii::is_digit(c) || c == '-' || c == '_')) return false;
        }
        // A decimal label in the address's own form: 0 to 255, no leading zero.
        unsigned value = 0;
        // At most three characters, and a leading zero only for "0" itself.
        bool decimal = label.size() <= 3 && (label.size() == 1 || label[0] != '0');
        for (char c : label) {
            decimal = decimal && ascii::is_digit(c);
            // Meaningful only while `decimal` holds. For other labels the sum may wrap, which
            // unsigned arithmetic allows, and is then ignored.
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        decimal = decimal && value <= 255;
        all_decimal = all_decimal && decimal;
        ++labels;
        last = label;
        start = dot + 1;
    }
    // Must agree with ends_in_number. Octal parts are all digits already, and a bare "0x" counts
    // as a number here as it does there.
    const bool number = std::all_of(last.begin(), last.end(), ascii::is_digit) ||
                        (last.starts_with("0x") && std::all_of(last.begin() + 2, last.end(), ascii::is_hex_digit));
    if (!number) return true;
    return labels == 4 && all_decimal;
}

// --- the URL record and its parser ---

struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    // Also unset when the text names the scheme's default port.
    std::optional<std::uint16_t> port;
    // Tells which path is in use: `opaque_path` when true, `path` when false.
    bool opaque = false;
    std::string opaque_path;
    // Encoded segments without their slashes. A trailing slash shows as an empty last segment, so
    // "/a/" is "a" and "".
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const { return is_special(scheme); }
};

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && ascii::is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }
// What follows the letter must be the end or a delimiter, so "C|x" is an ordinary segment.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// The path keeps "%2e" as written, so the encoded spellings of a dot have to be recognised here.
bool is_single_dot(std::string_view s) { return s == "." || ascii::iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
    return s == ".." || ascii::iequals(s, ".%2e") || ascii::iequals(s, "%2e.") || ascii::iequals(s, "%2e%2e");
}

void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

// C0 controls and spaces at both ends go, tabs and line breaks anywhere go.
std::string prepare(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    std::string out;
    out.reserve(e - b);
    for (std::size_t i = b; i < e; ++i)
        if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out += text[i];
    return out;
}

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

struct ParseResult {
    // Left default when `error` is set; nothing half parsed is handed out.
    Record url;
    std::optional<std::string> error;
};

// The standard's basic URL parser, without state overrides (no setters here).
ParseResult parse_record(const std::string& input, const Record* base) {
    Record url;
    State state = State::SchemeStart;
    // Shared by the states for the piece being read. A state empties it before it moves on, except
    // FileHost, which leaves a drive letter in it for Path.
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    auto at = [&](std::ptrdiff_t i) {
        return i >= 0 && i < n ? static_cast<int>(static_cast<unsigned char>(input[static_cast<std::size_t>(i)]))
                               : kEof;
    };
    auto fail = [&](std::string message) { return ParseResult{{}, std::move(message)}; };
    // The text after position `p`. `p` may be the end position itself, where `substr` would throw
    // for `p + 1`.
    auto rest = [&](std::ptrdiff_t p) {
        return p + 1 <= n ? std::string_view(input).substr(static_cast<std::size_t>(p + 1)) : std::string_view();
    };
    auto from = [&](std::ptrdiff_t p) {
        return p <= n ? std::string_view(input).substr(static_cast<std::size_t>(p)) : std::string_view();
    };
    // "?" opens the query, "#" the fragment; false for any other character.
    auto open_query_or_fragment = [&](int c) {
        if (c == '?') {
            // Set to empty rather than left unset, so that a "?" with nothing after it is kept.
            // The fragment is handled the same way.
            url.query = "";
            state = State::Query;
        } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
        } else {
            return false;
        }
        return true;
    };
    // Uses `base` without a test: Relative and RelativeSlash are entered only when there is one.
    auto take_authority = [&] {
        url.username = base->username;
        url.password = base->password;
        url.host = base->host;
        url.port = base->port;
    };

    // A state that does `--p` passes the same character on to the next state, as the loop adds one
    // again. The position runs one past the last byte, so states see kEof and can finish what they
    // were reading; `p` is signed because it may drop to -1.
    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = at(p);
        // Worked out before the switch, so it reflects the scheme as it was before this step; a
        // state that sets the scheme must ask `url.special()` again.
        const bool special = url.special();
        // In special URLs "\" ends a component like "/".
        const bool slash = c == '/' || (special && c == '\\');
        switch (state) {
        case State::SchemeStart:
            if (c != kEof && ascii::is_alpha(static_cast<char>(c))) {
                buffer += ascii::lower(static_cast<char>(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --p;
            }
            break;

        case State::Scheme:
            if (c != kEof && (ascii::is_alnum(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
                buffer += ascii::lower(static_cast<char>(c));
            } else if (c == ':') {
                url.scheme = std::move(buffer);
                buffer.clear();
                // Tested first because "file" is special too, but has its own states for hosts and
                // drive letters.
                if (url.scheme == "file") {
                    state = State::File;
                } else if (url.special() && base && base->scheme == url.scheme) {
                    // "http:x" against an http base is read as the relative "x".
                    state = State::SpecialRelativeOrAuthority;
                } else if (url.special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (rest(p).starts_with('/')) {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    url.opaque = true;
                    state = State::OpaquePath;
                }
            } else {
                // Not a scheme after all: start over as a relative reference.
                buffer.clear();
                state = State::NoScheme;
                // The loop's step makes this 0, so the whole text is read again.
                p = -1;
            }
            break;

        case State::NoScheme:
            if (!base) return fail("relative URL without a base");
            // A base such as "mailto:a" has no segments to resolve against; only a fragment can be
            // put on it.
            if (base->opaque && c != '#') return fail("relative URL against a URL without a hierarchical path");
            if (base->opaque) {
                url.scheme = base->scheme;
                url.opaque = true;
                url.opaque_path = base->opaque_path;
                url.query = base->query;
                url.fragment = "";
                state = State::Fragment;
            } else {
                state = base->scheme == "file" ? State::File : State::Relative;
                --p;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && rest(p).starts_with('/')) {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                // The leading "/" is already consumed, so "foo:/x" gives the single segment "x"
                // with no empty one before it.
                state = State::Path;
                --p;
            }
            break;

        case State::Relative:
            url.scheme = base->scheme;
            // Asks the URL anew, since the scheme was set only one line earlier and `special` does
            // not know it yet.
            if (url.special() ? (c == '/' || c == '\\') : c == '/') {
                state = State::RelativeSlash;
            } else {
                // Starts as a copy of the base. An empty reference stops there and gives the base
                // without its fragment.
                take_authority();
                url.path = base->path;
                url.query = base->query;
                if (!open_query_or_fragment(c) && c != kEof) {
                    // Any other character starts a new path: the base's query goes and its last
                    // segment is replaced, so "c" against "/a/b?q" gives "/a/c".
                    url.query.reset();
                    shorten_path(url);
                    state = State::Path;
                    --p;
                }
            }
            break;

        case State::RelativeSlash:
            if (special && (c == '/' || c == '\\')) {
                // "//h/x" keeps only the scheme of the base.
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                // "/x" keeps the host, port and credentials of the base, but none of its path.
                take_authority();
                state = State::Path;
                --p;
            }
            break;

        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && rest(p).starts_with('/'))
                ++p;
            else
                --p;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            // Skips however many further slashes there are before the authority.
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;

        case State::Authority:
            if (c == '@') {
                // The "@" seen earlier was part of the credentials after all. In "a@b@h" the first
                // gives user name "a", the second adds "%40b", and the host is "h".
                if (at_sign_seen) buffer.insert(0, "%40");
                at_sign_seen = true;
                for (char b : buffer) {
                    // Only the first ":" parts name from password; later ones are encoded into the
                    // password.
                    if (b == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    encode_to(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                              userinfo_set);
                }
                buffer.clear();
            } else if (c == kEof || slash || c == '?' || c == '#') {
                if (at_sign_seen && buffer.empty()) return fail("empty host");
                // Goes back to just after the last "@", one more to offset the loop's step, so
                // that Host reads those bytes again. This state only collects them because it
                // cannot know before a delimiter whether another "@" follows.
                p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case State::Host:
            // Inside brackets a ":" belongs to the IPv6 address and does not start the port.
            if (c == ':' && !inside_brackets) {
                if (buffer.empty()) return fail("empty host");
                HostResult host = parse_host(buffer, special);
                if (host.error) return fail(*host.error);
                url.host = std::move(host.host);
                buffer.clear();
                state = State::Port;
            } else if (c == kEof || slash || c == '?' || c == '#') {
                --p;
                if (special && buffer.empty()) return fail("empty host");
                HostResult host = parse_host(buffer, special);
                if (host.error) return fail(*host.error);
                url.host = std::move(host.host);
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[') inside_brackets = true;
                if (c == ']') inside_brackets = false;
                buffer += static_cast<char>(c);
            }
            break;

        case State::Port:
            if (c != kEof && ascii::is_digit(static_cast<char>(c))) {
                buffer += static_cast<char>(c);
            } else if (c == kEof || slash || c == '?' || c == '#') {
                // A ":" with no digits after it leaves the port unset.
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char d : buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(d - '0');
                        // Checked after each digit, so the sum cannot overflow. Leading zeros do
                        // no harm: "00081" is 81.
                        if (port > 65535) return fail("invalid port number");
                    }
                    if (default_port(url.scheme) == port)
                        url.port.reset();
                    else
                        url.port = static_cast<std::uint16_t>(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                return fail("invalid port number");
            }
            break;

        case State::File:
            // Set here because a relative reference against a file base arrives without a scheme.
            url.scheme = "file";
            url.host = "";
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base && base->scheme == "file") {
                url.host = base->host;
                url.path = base->path;
                url.query = base->query;
                if (!open_query_or_fragment(c) && c != kEof) {
                    url.query.reset();
                    if (!starts_with_windows_drive_letter(from(p)))
                        shorten_path(url);
                    else
                        url.path.clear();
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base && base->scheme == "file") {
                    url.host = base->host;
                    if (!starts_with_windows_drive_letter(from(p)) && !base->path.empty() &&
                        is_normalized_windows_drive_letter(base->path[0]))
                        url.path.push_back(base->path[0]);
                }
                state = State::Path;
                --p;
            }
            break;

        case State::FileHost:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(buffer)) {
                    // "file://C:/x": the drive letter starts the path; the buffer goes on there.
                    state = State::Path;
                } else if (buffer.empty()) {
                    url.host = "";
                    state = State::PathStart;
                } else {
                    // Read as a domain, since "file" is special. A ":" or "@" was collected with
                    // the rest, so parse_host refuses a port or a user name here.
                    HostResult host = parse_host(buffer, true);
                    if (host.error) return fail(*host.error);
                    // "localhost" and no host mean the same for files, so both are stored as
                    // empty.
                    url.host = host.host == "localhost" ? "" : std::move(host.host);
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case State::PathStart:
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\') --p;
            } else if (!open_query_or_fragment(c) && c != kEof) {
                state = State::Path;
                if (c != '/') --p;
            }
            break;

        case State::Path:
            if (c == kEof || slash || c == '?' || c == '#') {
                if (is_double_dot(buffer)) {
                    shorten_path(url);
                    // A dot segment at the end still leaves a trailing slash: "/a/b/.." becomes
                    // "/a/". If a slash follows, the next segment is added in its own turn.
                    if (!slash) url.path.emplace_back();
                } else if (is_single_dot(buffer)) {
                    if (!slash) url.path.emplace_back();
                } else {
                    // Only the first segment can be a drive, and "C|" is stored as "C:" so that
                    // the later drive tests know it.
                    if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
                    url.path.push_back(std::move(buffer));
                }
                // Needed after the move as well, which leaves the content unspecified.
                buffer.clear();
                // After a slash or at the end this changes nothing and the state stays Path.
                open_query_or_fragment(c);
            } else {
                encode_to(buffer, c, path_set);
            }
            break;

        case State::OpaquePath:
            if (open_query_or_fragment(c) || c == kEof) break;
            // A space right before "?" or "#" is encoded, so that the text
            // does not end in a space once the query and fragment are gone.
            if (c == ' ' && (at(p + 1) == '?' || at(p + 1) == '#'))
                url.opaque_path += "%20";
            else
                encode_to(url.opaque_path, c, c0_control_set);
            break;

        case State::Query:
            if (c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (c != kEof) {
                encode_to(*url.query, c, special ? special_query_set : query_set);
            }
            break;

        case State::Fragment:
            if (c != kEof) encode_to(*url.fragment, c, fragment_set);
            break;
        }
        // Comes after the switch, so the last state has seen kEof. A state that stepped back keeps
        // `p` below `n`, and the next one sees kEof too.
        if (p >= n) break;
    }
    return {std::move(url), std::nullopt};
}

}  // namespace

// Moves between the parser's record and the Url with its text.
struct UrlBuilder {
    // Fills the fields and composes the text from them, so the two always agree; code that changes
    // a part should go through a Record and come back here.
    static Url from_record(Record r) {
        Url url;
        url.scheme_ = std::move(r.scheme);
        url.username_ = std::move(r.username);
        url.password_ = std::move(r.password);
        url.has_host_ = r.host.has_value();
        // Empty both for no host and for an empty one; `has_host_` tells them apart.
        url.host_ = r.host.value_or("");
        url.port_ = r.port;
        url.opaque_path_ = r.opaque;
        if (r.opaque) {
            url.path_ = std::move(r.opaque_path);
        } else {
            // A slash goes before each segment, so "a" and "" give "/a/", and no segments give an
            // empty path.
            for (const std::string& segment : r.path) url.path_ += "/" + segment;
        }
        url.query_ = std::move(r.query);
        url.fragment_ = std::move(r.fragment);

        std::string& t = url.text_;
        t = url.scheme_ + ":";
        if (url.has_host_) {
            t += "//";
            if (!url.username_.empty() || !url.password_.empty()) {
                t += url.username_;
                if (!url.password_.empty()) t += ":" + url.password_;
                t += "@";
            }
            t += url.host_;
            if (url.port_) t += ":" + std::to_string(*url.port_);
        } else if (!r.opaque && r.path.size() > 1 && r.path[0].empty()) {
            // "/." keeps a path that begins with "//" from reading back as a host.
            t += "/.";
        }
        // The "/." above is only in the text; `path_` does not hold it, so to_record gets back the
        // segments as they were.
        t += url.path_;
        if (url.query_) t += "?" + *url.query_;
        if (url.fragment_) t += "#" + *url.fragment_;
        return url;
    }

    // A text that is already an http(s) URL in the form the parser gives
    // (the URLs the core sends are nearly all such texts, a download's
    // thousands among them), read without the parser's record: lower-case
    // scheme "http" or "https", "//", a plain lower-case host name or a
    // dotted IPv4 address, a port other than the default written without
    // leading zeros, and a path, query and fragment of printable ASCII that
    // the parser would keep as they are, without dot segments. Anything else
    // (upper case, a user name, an IPv6 host, a percent sign or "xn--" in the
    // host, a backslash, a character the parser would encode) gives false
    // and is left to the parser, so the result is the parser's.
    static bool read_normal_http(std::string_view text, Url& url) {
        std::string_view scheme;
        if (text.starts_with("http://")) scheme = "http";
        else if (text.starts_with("https://")) scheme = "https";
        else return false;
        // The 3 is for "://".
        const std::size_t host_at = scheme.size() + 3;
        const std::size_t path_at = text.find('/', host_at);
        if (path_at == std::string_view::npos) return false;
        const std::string_view authority = text.substr(host_at, path_at - host_at);
        const std::size_t colon = authority.find(':');
        // With no colon the length is npos, which takes the whole authority.
        const std::string_view host = authority.substr(0, colon);
        if (!plain_host(host)) return false;
        std::optional<std::uint16_t> port;
        if (colon != std::string_view::npos) {
            const std::string_view digits = authority.substr(colon + 1);
            // Five digits at most also keep the value below within 32 bits. A plain "0" is
            // accepted, as by the parser.
            if (digits.empty() || digits.size() > 5 || (digits[0] == '0' && digits.size() > 1)) return false;
            std::uint32_t value = 0;
            for (char d : digits) {
                if (!ascii::is_digit(d)) return false;
                value = value * 10 + static_cast<std::uint32_t>(d - '0');
            }
            // The parser drops a default port, so a text that names one would change.
            if (value > 65535 || default_port(scheme) == value) return false;
            port = static_cast<std::uint16_t>(value);
        }

        std::size_t end = text.size();
        // The fragment is found first, because a "?" after the "#" belongs to it and opens no
        // query.
        const std::size_t hash = text.find('#', path_at);
        if (hash != std::string_view::npos) end = hash;
        const std::size_t question = text.substr(0, end).find('?', path_at);
        const std::size_t path_end = question != std::string_view::npos ? question : end;
        const std::string_view path = text.substr(path_at, path_end - path_at);
        std::size_t segment = 1;
        // Runs one past the end so that the last segment is tested too. The path begins with "/",
        // so the first segment starts at 1.
        for (std::size_t i = 1; i <= path.size(); ++i) {
            if (i < path.size() && path[i] != '/') continue;
            const std::string_view s = path.substr(segment, i - segment);
            if (is_single_dot(s) || is_double_dot(s)) return false;
            segment = i + 1;
        }
        // True if the parser would copy the part unchanged. Each part gets the set that
        // parse_record uses for it.
        auto kept = [](std::string_view part, EncodeSet set) {
            for (char c : part) {
                const auto b = static_cast<unsigned char>(c);
                if (b <= 0x20 || set(b)) return false;
            }
            return true;
        };
        // In http(s) a backslash in the path is a slash, written as one.
        if (!kept(path, path_set) || path.find('\\') != std::string_view::npos) return false;
        std::optional<std::string_view> query;
        if (question != std::string_view::npos) {
            query = text.substr(question + 1, end - question - 1);
            if (!kept(*query, special_query_set)) return false;
        }
        std::optional<std::string_view> fragment;
        if (hash != std::string_view::npos) {
            fragment = text.substr(hash + 1);
            if (!kept(*fragment, fragment_set)) return false;
        }

        // Written only after every test has passed, so a false result leaves `url` untouched. The
        // text is taken as it is, and the credentials keep their defaults since such a URL has
        // none.
        url.text_ = text;
        url.scheme_ = scheme;
        url.has_host_ = true;
        url.host_ = host;
        url.port_ = port;
        url.path_ = path;
        if (query) url.query_.emplace(*query);
        if (fragment) url.fragment_.emplace(*fragment);
        return true;
    }

    // The way back from from_record, used to resolve against a Url or to change one.
    static Record to_record(const Url& url) {
        Record r;
        r.scheme = url.scheme_;
        r.username = url.username_;
        r.password = url.password_;
        // Set only when there is a host, so that an empty host does not turn into none or the
        // reverse.
        if (url.has_host_) r.host = url.host_;
        r.port = url.port_;
        r.opaque = url.opaque_path_;
        if (url.opaque_path_) {
            r.opaque_path = url.path_;
        } else if (!url.path_.empty()) {
            // Segments never hold a raw "/", so the text splits back into them.
            auto segments = ascii::split(std::string_view(url.path_).substr(1), '/');
            r.path.assign(segments.begin(), segments.end());
        }
        r.query = url.query_;
        r.fragment = url.fragment_;
        return r;
    }
};

namespace {

// prepare must run first: parse_record expects no tabs or line breaks and no blanks at the ends.
UrlResult parse_with(std::string_view text, const Record* base) {
    ParseResult r = parse_record(prepare(text), base);
    if (r.error) return UrlResult::failure(std::move(*r.error));
    return UrlBuilder::from_record(std::move(r.url));
}

}  // namespace

UrlResult Url::parse(std::string_view text) {
    // The short cut refuses what prepare would strip, so skipping prepare gives the same result.
    if (Url url; UrlBuilder::read_normal_http(text, url)) return url;
    return parse_with(text, nullptr);
}

UrlResult Url::join(const Url& base, std::string_view text) {
    // An empty base counts as none, so a full URL still works and a relative one fails with the
    // parser's message.
    if (base.empty()) return parse_with(text, nullptr);
    Record record = UrlBuilder::to_record(base);
    return parse_with(text, &record);
}

std::optional<std::uint16_t> Url::port_or_default() const {
    if (port_) return port_;
    return default_port(scheme_);
}

std::optional<Origin> Url::origin() const {
    // A blob URL carries another URL as its path and takes its origin from there. Only an http or
    // https inner URL is asked, so this goes no deeper than one level.
    if (scheme_ == "blob") {
        UrlResult inner = Url::parse(path_);
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return std::nullopt;
    }
    auto port = default_port(scheme_);
    // Leaves "file" and unknown schemes without an origin, even when a port is written.
    if (!port) return std::nullopt;
    // The port is always filled in, so an origin with the default port compares equal to one with
    // no port written.
    return Origin{scheme_, host_, port_.value_or(*port)};
}

// Goes through a Record so that the text is composed again without the credentials; with none to
// remove, a plain copy is enough.
Url Url::without_credentials() const {
    if (username_.empty() && password_.empty()) return *this;
    Record record = UrlBuilder::to_record(*this);
    record.username.clear();
    record.password.clear();
    return UrlBuilder::from_record(std::move(record));
}

Result<Url> parse_http_url(const Url& base, std::string_view text) {
    UrlResult r = Url::join(base, text);
    if (!r) return CoreError::invalid_data("URL", std::string(text) + ": " + r.error());
    // Tested after joining, so it judges the final scheme, whether it came from the text or from
    // the base.
    if (r->scheme() != "http" && r->scheme() != "https") {
        return CoreError::invalid_data("URL", std::string(text) + ": unsupported scheme");
    }
    return std::move(r).value();
}

// The text is parsed on its own, not against `base`, so a relative reference gives false. Blob
// URLs are refused on both sides, although origin() could give them their inner origin.
bool same_origin(const Url& base, std::string_view text) {
    UrlResult r = Url::parse(text);
    if (!r || r->scheme() == "blob" || base.scheme() == "blob") return false;
    auto a = base.origin();
    auto b = r->origin();
    // Both origins must exist, so two file URLs are never of the same origin.
    return a && b && *a == *b;
}

}  // namespace larkeno
