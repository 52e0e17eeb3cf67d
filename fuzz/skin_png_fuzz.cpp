// A skin file is chosen by the player, possibly from anywhere, and is
// decoded before upload and for its previews. Any bytes give a 64x64 or
// 64x32 RGBA image or an InvalidData "skin" error, never a crash or a large
// allocation; the previews of an accepted image have their fixed sizes.
// Each input is checked as it is and again with every chunk's CRC made
// right, so that mutations inside chunks reach the decoder.
// fuzz options: -max_len=1258291
#include "api/types.h"
#include "error.h"
#include "skin.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include <zlib.h>

namespace skin = larkeno::skin;

namespace {

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// A copy with the CRC of every whole chunk recomputed; false when none changed.
bool fix_crcs(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    out.assign(data, data + size);
    bool changed = false;
    std::size_t pos = 8;
    while (pos + 12 <= size) {
        std::size_t length = read_be32(data + pos);
        if (length > size - pos - 12) break;
        std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, data + pos + 4, static_cast<uInt>(length + 4)));
        std::uint8_t* at = out.data() + pos + 8 + length;
        const std::uint8_t want[4] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                                      std::uint8_t(crc)};
        for (int i = 0; i < 4; ++i) {
            changed = changed || at[i] != want[i];
            at[i] = want[i];
        }
        pos += length + 12;
    }
    return changed;
}

void check(const std::uint8_t* data, std::size_t size) {
    auto image = skin::validate_skin_file(std::span<const std::uint8_t>(data, size));
    if (!image) {
        if (!image.error().is<larkeno::error::InvalidData>() || image.error().message().empty()) std::abort();
        return;
    }
    if (size > skin::kMaxSkinFileSize) std::abort();
    if (image->width != 64 || (image->height != 64 && image->height != 32)) std::abort();
    if (image->pixels.size() != std::size_t(image->width) * image->height * 4) std::abort();

    // The scale from the last byte, small enough to stay quick.
    const std::uint32_t scale = data[size - 1] % 5;
    const std::uint32_t k = scale == 0 ? 1 : scale;
    auto head = skin::render_head(*image, scale);
    if (head.width != 8 * k || head.height != 8 * k || head.pixels.size() != std::size_t(head.width) * head.height * 4)
        std::abort();
    for (auto variant : {larkeno::api::SkinVariant::Classic, larkeno::api::SkinVariant::Slim}) {
        auto body = skin::render_body_preview(*image, variant, scale);
        if (body.width != 16 * k || body.height != 32 * k) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(data, size);
    std::vector<std::uint8_t> fixed;
    if (size <= skin::kMaxSkinFileSize && fix_crcs(data, size, fixed)) check(fixed.data(), fixed.size());
    return 0;
}
