#pragma once
// Skin images: the check of a skin file before upload, and the two pictures
// of the skin page (head avatar, flat front view of the body). Pure functions
// on memory.

#include "api/types.h"
#include "error.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace larkeno::skin {

// The largest skin file accepted, in bytes.
inline constexpr std::size_t kMaxSkinFileSize = 1024 * 1024;

// 8-bit RGBA pixels, row by row from the top, alpha not premultiplied.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    RgbaImage() = default;
    // Fully transparent black.
    RgbaImage(std::uint32_t w, std::uint32_t h);

    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &pixels[(std::size_t(y) * width + x) * 4]; }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return &pixels[(std::size_t(y) * width + x) * 4];
    }
    std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const {
        const auto* p = at(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    bool operator==(const RgbaImage&) const = default;
};

// One rectangle of the skin copied onto a canvas, optionally flipped left to right.
struct Region {
    std::uint32_t sx = 0, sy = 0, width = 0, height = 0, dx = 0, dy = 0;
    bool mirrored = false;
};

// Checks a skin file (at most 1 MiB, a PNG of 64×64 or 64×32 pixels) and
// decodes it. Every failure is InvalidData with what "skin".
Result<RgbaImage> validate_skin_file(std::span<const std::uint8_t> bytes);
Result<RgbaImage> validate_skin_file(std::string_view bytes);

// The face with the hat layer over it: 8k × 8k pixels (k = scale, 0 taken as 1).
RgbaImage render_head(const RgbaImage& skin, std::uint32_t scale);
// The front view of the whole body: 16k × 32k pixels.
RgbaImage render_body_preview(const RgbaImage& skin, api::SkinVariant model, std::uint32_t scale);

// Copies a region of the skin over the canvas, blending half-transparent
// pixels and clipping at both images' edges.
void blit_with_alpha(RgbaImage& canvas, const RgbaImage& skin, const Region& region);
// Each pixel becomes a k × k block (k = factor, 0 taken as 1).
RgbaImage scale_nearest(const RgbaImage& image, std::uint32_t factor);

}  // namespace larkeno::skin
