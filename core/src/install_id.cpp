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

// The identifier a read of the file gave, in its canonical text; none when
// the file could not be read or holds no identifier.
std::optional<std::string> stored_id(const Result<std::string>& text) {
    if (!text || !utf8::valid(*text)) return std::nullopt;
    // A stored identifier is kept in whatever accepted form it was written.
    return canonical_uuid(utf8::trim(*text));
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
    auto before = read_file(file);
    if (auto id = stored_id(before)) return id;
    // Only where there was no file at all is the new one created where
    // nothing may stand meanwhile; a file that is there holds no identifier
    // and is replaced.
    const bool absent = !before && before.error().as<error::Io>().source.code == std::errc::no_such_file_or_directory;

    std::array<std::uint8_t, 16> random{};
    if (!platform::random_bytes(random)) {
        // Never fall back to a predictable identifier shared by other installations.
        log::warn(kTarget, "unable to create the installation identifier",
                  {{"error", "the system random source failed"}});
        return std::nullopt;
    }
    std::string id = uuid_v4_text(random);

    std::error_code ec;
    platform::create_directories(data_dir.root, ec);
    if (ec) {
        warn_not_stored(ec);
        return std::nullopt;
    }
    // Written as a whole through a temporary file. Where there was no file, a
    // launcher starting at the same moment may store its own new identifier:
    // the file is then only created, never put over another's, and the
    // identifier that got there first is the one used.
    std::filesystem::path temp = file;
    temp += ".tmp";
    Replace replace = absent ? Replace::Never : Replace::Existing;
    for (;;) {
        auto stored = replace_file(file, temp, id, Durability::Flushed, FileAccess::Shared, replace);
        if (stored) return id;
        const std::error_code code = stored.error().as<error::Io>().source.code;
        if (replace == Replace::Never && code == std::errc::file_exists) {
            if (auto first = stored_id(read_file(file))) return first;
            replace = Replace::Existing;  // what got there is no identifier
            continue;
        }
        warn_not_stored(code);
        return std::nullopt;
    }
}

}  // namespace larkeno
