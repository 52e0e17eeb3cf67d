#include "install_id.h"

#include "ascii.h"
#include "files.h"
#include "log.h"
#include "platform.h"
#include "utf8.h"

#include <system_error>

namespace larkeno {

namespace {

constexpr std::string_view kTarget = "larkeno_core::install";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format(const std::array<std::uint8_t, 16>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0f]);
    }
    return out;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text || !utf8::valid(*text)) return std::nullopt;
    return std::move(text).value();
}

void warn_not_stored(const std::error_code& ec) {
    log::warn(kTarget, "unable to store the installation identifier", {{"error", ec.message()}});
}

}  // namespace

std::optional<std::string> canonical_uuid(std::string_view text) {
    constexpr std::string_view kUrn = "urn:uuid:";
    if (text.size() == 36 + kUrn.size() && ascii::iequals(text.substr(0, kUrn.size()), kUrn)) {
        text.remove_prefix(kUrn.size());
    } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    const bool hyphenated = text.size() == 36;
    if (!hyphenated && text.size() != 32) return std::nullopt;

    std::array<std::uint8_t, 16> bytes{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int v = hex_value(text[i]);
        if (v < 0) return std::nullopt;
        bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
        ++digit;
    }
    return format(bytes);
}

std::string uuid_v4_text(std::array<std::uint8_t, 16> random) {
    random[6] = static_cast<std::uint8_t>((random[6] & 0x0f) | 0x40);
    random[8] = static_cast<std::uint8_t>((random[8] & 0x3f) | 0x80);
    return format(random);
}

std::optional<std::string> load_or_create_install_id(const DataDir& data_dir) {
    const std::filesystem::path file = data_dir.install_id_file();
    if (auto text = read_text(file)) {
        // A stored identifier is kept in whatever accepted form it was written.
        if (auto id = canonical_uuid(utf8::trim(*text))) return id;
    }

    std::array<std::uint8_t, 16> random{};
    if (!platform::random_bytes(random)) {
        // Never fall back to a predictable identifier shared by other installations.
        log::warn(kTarget, "unable to create the installation identifier",
                  {{"error", "the system random source failed"}});
        return std::nullopt;
    }
    std::string id = uuid_v4_text(random);

    std::error_code ec;
    std::filesystem::create_directories(data_dir.root, ec);
    if (ec) {
        warn_not_stored(ec);
        return std::nullopt;
    }
    // Replaced as a whole: a launcher starting at the same time reads the
    // old identifier or the new one, never part of one.
    std::filesystem::path temp = file;
    temp += ".tmp";
    auto stored = replace_file(file, temp, id);
    if (!stored) {
        warn_not_stored(stored.error().as<error::Io>().source.code);
        return std::nullopt;
    }
    return id;
}

}  // namespace larkeno
