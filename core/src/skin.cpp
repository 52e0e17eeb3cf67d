/*
 * Checks and decodes skin images and draws small previews from them. An uploaded file passes cheap
 * tests on length, signature and header before libpng sees it, and the decoder then writes 8-bit
 * RGBA into a buffer sized for the largest accepted skin. The renderers copy rectangles of such an
 * image onto a small transparent canvas, base layers before overlays, and enlarge the result as
 * the last step.
 */
#include "skin.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace larkeno::skin {

namespace {

constexpr std::uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::uint32_t kSkinWidth = 64;
// Bounds three things that must agree: the row table, the decoder's height limit and the pixel
// buffer allocated before decoding.
constexpr std::uint32_t kMaxSkinHeight = 64;

bool valid_skin_size(std::uint32_t w, std::uint32_t h) { return w == kSkinWidth && (h == 32 || h == 64); }

CoreError size_error(std::uint32_t w, std::uint32_t h) {
    return CoreError::invalid_data(
        "skin", "image is " + std::to_string(w) + "\u00d7" + std::to_string(h) + " pixels, expected 64\u00d764");
}

// The bytes are widened before shifting, since a plain byte would become a signed int and a shift
// by 24 could reach its sign bit. The bytes 0, 0, 0, 64 give 64. Four bytes must be readable at p.
std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// --- decoding ---
//
// libpng reports errors by longjmp, so everything between setjmp and the
// decoder's calls is plain data: no object with a destructor may be skipped.

struct DecodeState {
    const std::uint8_t* data;
    std::size_t size;
    // Never exceeds size, which keeps the subtraction in the read callback from wrapping.
    std::size_t pos;
    char error[256];
};

// WrongSize is separate from Failed because the width and height are known by then and belong in
// the message, while Failed leaves its text in the state.
enum class DecodeOutcome { Ok, Failed, WrongSize };

// Must not return to libpng. The message is copied first, cut to fit the buffer, because the jump
// abandons the calling frames.
void on_png_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message ? message : "PNG decoding failed");
    png_longjmp(png, 1);
}

// Replaces libpng's own handler, which prints to stderr; decoding goes on after a warning.
void on_png_warning(png_structp, png_const_charp) {}

// libpng expects exactly the requested length, so a short remainder is an error, and png_error
// does not come back.
void on_png_read(png_structp png, png_bytep out, std::size_t length) {
    auto* state = static_cast<DecodeState*>(png_get_io_ptr(png));
    if (state->size - state->pos < length) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, state->data + state->pos, length);
    state->pos += length;
}

// Decodes into `pixels`, which has room for a 64 × 64 RGBA image; larger
// images are refused by the decoder's own limits before any allocation.
DecodeOutcome decode_png(DecodeState* state, std::uint8_t* pixels, std::uint32_t* width, std::uint32_t* height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(state->error, sizeof state->error, "%s", "unable to start the PNG decoder");
        return DecodeOutcome::Failed;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(state->error, sizeof state->error, "%s", "unable to start the PNG decoder");
        return DecodeOutcome::Failed;
    }
    png_bytep rows[kMaxSkinHeight];
    // Reached a second time, with a nonzero result, when the error callback jumps. Neither png nor
    // info changes between this point and such a jump, so both still hold what has to be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodeOutcome::Failed;
    }
    png_set_read_fn(png, state, on_png_read);
    png_set_user_limits(png, kSkinWidth, kMaxSkinHeight);
    // Caps the memory one chunk may take, so that a small compressed text chunk cannot expand
    // without limit; the next call caps how many extra chunks are kept.
    png_set_chunk_malloc_max(png, kMaxSkinFileSize);
    png_set_chunk_cache_max(png, 256);

    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    // The row pointers below rely on this check: the buffer has room for 64 × 64 × 4 bytes, and no
    // other test guards the lower sizes here.
    if (!valid_skin_size(*width, *height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodeOutcome::WrongSize;
    }

    // Whatever the colour type and depth: 8-bit RGBA, transparency as alpha.
    int color_type = png_get_color_type(png, info);
    // Turns palette entries into RGB, grey of fewer bits into 8 bits, and tRNS transparency into
    // alpha. All these requests must come before png_read_update_info.
    png_set_expand(png);
    png_set_strip_16(png);
    if (!(color_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    // Opaque alpha is added only where none will exist; with a tRNS chunk the expansion above
    // already supplies the fourth channel.
    if (!(color_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Four bytes for each of 64 pixels make 256. A longer row would run past its place in the
    // buffer.
    if (png_get_rowbytes(png, info) != std::size_t(*width) * 4) png_error(png, "unexpected PNG pixel layout");

    for (std::uint32_t y = 0; y < *height; ++y) rows[y] = pixels + std::size_t(y) * *width * 4;
    png_read_image(png, rows);
    // Reads on to the end of the file's chunks, so a file damaged after its pixels still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeOutcome::Ok;
}

}  // namespace

// Zero bytes are transparent black, which the blit treats as an empty target.
RgbaImage::RgbaImage(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t(w) * h * 4, 0) {}

Result<RgbaImage> validate_skin_file(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxSkinFileSize) return CoreError::invalid_data("skin", "file is larger than 1 MiB");
    if (bytes.size() < sizeof kPngSignature || !std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin()))
        return CoreError::invalid_data("skin", "file is not a PNG image");

    // A small file can declare an enormous image: refuse any size but the
    // two skin sizes from the header, before anything is decoded.
    if (bytes.size() >= 24 && read_be32(bytes.data() + 8) == 13 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        // The signature takes 8 bytes, the chunk length 4 and its type 4, so the width starts at
        // 16 and the height at 20. A file whose first chunk looks different goes on to the
        // decoder.
        std::uint32_t w = read_be32(bytes.data() + 16);
        std::uint32_t h = read_be32(bytes.data() + 20);
        if (!valid_skin_size(w, h)) return size_error(w, h);
    }

    RgbaImage image(kSkinWidth, kMaxSkinHeight);
    DecodeState state{bytes.data(), bytes.size(), 0, {}};
    std::uint32_t width = 0, height = 0;
    switch (decode_png(&state, image.pixels.data(), &width, &height)) {
        case DecodeOutcome::Failed: return CoreError::invalid_data("skin", state.error);
        case DecodeOutcome::WrongSize: return size_error(width, height);
        case DecodeOutcome::Ok: break;
    }
    // The buffer was made for 64 rows. An image of 32 rows keeps the first 8192 of 16384 bytes,
    // and as rows lie one after another, cutting the end is enough.
    image.height = height;
    image.pixels.resize(std::size_t(width) * height * 4);
    return image;
}

Result<RgbaImage> validate_skin_file(std::string_view bytes) {
    return validate_skin_file(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Source and target are clipped pixel by pixel, so a region may reach over the edge of either
// image and the part that fits is still drawn.
void blit_with_alpha(RgbaImage& canvas, const RgbaImage& skin, const Region& r) {
    // 64-bit coordinates: a region near the end of the 32-bit range must clip, not wrap.
    for (std::uint64_t i = 0; i < r.height; ++i) {
        std::uint64_t sy = std::uint64_t(r.sy) + i, dy = std::uint64_t(r.dy) + i;
        if (sy >= skin.height || dy >= canvas.height) continue;
        for (std::uint64_t j = 0; j < r.width; ++j) {
            std::uint64_t sx = std::uint64_t(r.sx) + j;
            if (sx >= skin.width) continue;
            const std::uint8_t* src = skin.at(std::uint32_t(sx), std::uint32_t(sy));
            std::uint32_t a = src[3];
            if (a == 0) continue;
            // Mirroring flips the target column only: with a width of 4, source columns 0 to 3
            // land on 3 to 0.
            std::uint64_t dx = std::uint64_t(r.dx) + (r.mirrored ? r.width - 1 - j : j);
            if (dx >= canvas.width) continue;
            std::uint8_t* dst = canvas.at(std::uint32_t(dx), std::uint32_t(dy));
            // An empty target takes the pixel as it is; blending would mix in its black.
            if (a == 255 || dst[3] == 0) {
                std::memcpy(dst, src, 4);
            } else {
                // Weighted by the source alpha: 200 over 100 at alpha 128 gives (25600 + 12700) /
                // 255, which is 150 after the division drops the rest.
                for (int c = 0; c < 3; ++c) dst[c] = std::uint8_t((src[c] * a + dst[c] * (255 - a)) / 255);
                dst[3] = std::uint8_t(std::max<std::uint32_t>(a, dst[3]));
            }
        }
    }
}

// A factor of 0 counts as 1. Otherwise each pixel becomes a square of k by k, since dividing the
// target position by k finds its source: with k = 2, columns 0 and 1 both read column 0.
RgbaImage scale_nearest(const RgbaImage& image, std::uint32_t factor) {
    std::uint32_t k = factor == 0 ? 1 : factor;
    if (k == 1) return image;
    RgbaImage out(image.width * k, image.height * k);
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) std::memcpy(out.at(x, y), image.at(x / k, y / k), 4);
    return out;
}

// The hat goes on second, so its transparent pixels let the face show through.
RgbaImage render_head(const RgbaImage& skin, std::uint32_t scale) {
    RgbaImage canvas(8, 8);
    blit_with_alpha(canvas, skin, {8, 8, 8, 8, 0, 0, false});   // face
    blit_with_alpha(canvas, skin, {40, 8, 8, 8, 0, 0, false});  // hat
    return scale_nearest(canvas, scale);
}

// The canvas is 16 wide: 4 for an arm, 8 for the body, 4 for the other arm. A slim right arm is 3
// wide and starts at 1, so it still touches the body at column 4.
RgbaImage render_body_preview(const RgbaImage& skin, api::SkinVariant model, std::uint32_t scale) {
    const std::uint32_t w = model == api::SkinVariant::Slim ? 3 : 4;  // arm width
    const std::uint32_t a = model == api::SkinVariant::Slim ? 1 : 0;  // right arm offset
    RgbaImage canvas(16, 32);
    auto copy = [&](Region r) { blit_with_alpha(canvas, skin, r); };
    copy({8, 8, 8, 8, 4, 0, false});    // head
    copy({40, 8, 8, 8, 4, 0, false});   // hat
    copy({20, 20, 8, 12, 4, 8, false});  // body
    copy({44, 20, w, 12, a, 8, false});  // right arm
    copy({4, 20, 4, 12, 4, 20, false});  // right leg
    // Validated skins are 32 or 64 high, so this picks the tall layout; the regions read here
    // start at row 36 or lower down, which a 32-row image does not have.
    if (skin.height > 63) {
        copy({36, 52, w, 12, 12, 8, false});  // left arm
        copy({20, 52, 4, 12, 8, 20, false});  // left leg
        copy({20, 36, 8, 12, 4, 8, false});   // jacket
        copy({44, 36, w, 12, a, 8, false});   // right sleeve
        copy({52, 52, w, 12, 12, 8, false});  // left sleeve
        copy({4, 36, 4, 12, 4, 20, false});   // right trouser leg
        copy({4, 52, 4, 12, 8, 20, false});   // left trouser leg
    } else {
        // The old layout has no left limbs: the right ones serve, mirrored.
        copy({44, 20, w, 12, 12, 8, true});
        copy({4, 20, 4, 12, 8, 20, true});
    }
    return scale_nearest(canvas, scale);
}

}  // namespace larkeno::skin
