// A skin file is chosen by the player, possibly from anywhere, and is
// decoded before upload and for its previews. Any bytes give a 64x64 or
// 64x32 RGBA image or an InvalidData "skin" error, never a crash or a large
// allocation; the previews of an accepted image have their fixed sizes.
// fuzz options: -max_len=1258291
#include "api/types.h"
#include "error.h"
#include "skin.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace skin = larkeno::skin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = skin::validate_skin_file(std::span<const std::uint8_t>(data, size));
    if (!image) {
        if (!image.error().is<larkeno::error::InvalidData>() || image.error().message().empty()) std::abort();
        return 0;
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
    return 0;
}
