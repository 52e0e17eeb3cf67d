/*
 * Builds PNG files in memory, passes them to the skin check and compares the result text or the
 * decoded pixels, then draws small painted skins and reads pixels back from the pictures. An image
 * starts fully transparent and is painted by fill or gradient; encode turns it into file bytes
 * through libpng, while header_only writes its chunks by hand to declare sizes without holding
 * their pixels. The helpers keep no state between calls, so the tests do not depend on their
 * order. Positions on the drawn body follow a canvas of 16 × 32 units, multiplied by the scale.
 */
#include "skin.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace larkeno::skin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixel = std::array<std::uint8_t, 4>;

// --- PNG files built for the tests ---

struct PngSpec {
    // The defaults describe an ordinary 64 × 64 RGBA skin, so a test names just the fields that
    // differ. Designated initialisers must follow the order of declaration.
    std::uint32_t width = 64, height = 64;
    int color_type = PNG_COLOR_TYPE_RGBA;
    int bit_depth = 8;
    int interlace = PNG_INTERLACE_NONE;
    // May be shorter than the image: encode fills the missing bytes with zeros.
    Bytes raw{};  // the rows as libpng takes them
    std::vector<png_color> palette{};
    // Entry i belongs to palette index i; indexes past the end are opaque.
    Bytes trans{};  // palette alpha values
};

// libpng calls this for each piece of output. The io pointer is the vector handed to
// png_set_write_fn, which must outlive the writing.
void write_bytes(png_structp png, png_bytep data, std::size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// libpng does not allow an error handler to return. Ending the process also spares encode any
// error path or cleanup.
void abort_on_error(png_structp, png_const_charp msg) {
    std::fprintf(stderr, "PNG encoding failed: %s\n", msg);
    std::abort();
}

// The order is libpng's: the header first, since the row size depends on it, then palette and
// transparency, then png_write_info, and only then the rows.
Bytes encode(const PngSpec& s) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, abort_on_error, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, write_bytes, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.trans.empty()) png_set_tRNS(png, info, s.trans.data(), int(s.trans.size()), nullptr);
    png_write_info(png, info);
    // Follows from width, channels and depth: 64 pixels of 16-bit grey with alpha take 64 × 4 =
    // 256 bytes.
    std::size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    Bytes raw = s.raw;
    // Sized before the row pointers are taken, because a later resize could move the buffer and
    // leave them dangling. A copy is used since libpng wants pointers to mutable bytes.
    raw.resize(row_bytes * s.height);
    for (std::uint32_t y = 0; y < s.height; ++y) rows.push_back(raw.data() + y * row_bytes);
    // Takes whole rows in normal order even for Adam7: libpng makes the interlace passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes encode(const RgbaImage& image) {
    return encode(PngSpec{.width = image.width, .height = image.height, .raw = image.pixels});
}

// Writes length, type, data and checksum, the numbers big-endian as PNG requires. The type must
// have at least four characters, as exactly four are copied.
void append_chunk(Bytes& out, const char* type, const Bytes& data) {
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
    };
    be32(std::uint32_t(data.size()));
    // Marks the place after the length: the checksum covers type and data but not the length
    // field.
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// A header and nothing else: any declared size, in a few bytes.
Bytes header_only(std::uint32_t w, std::uint32_t h) {
    Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
    // Width and height as big-endian 32-bit numbers, then depth 8, colour type 6 (RGBA) and the
    // standard compression and filter methods without interlacing.
    Bytes ihdr = {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                  std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h),
                  8, 6, 0, 0, 0};
    append_chunk(out, "IHDR", ihdr);
    append_chunk(out, "IEND", {});
    return out;
}

// Overwrites all four channels without blending, so a colour with alpha 0 erases. There is no
// clipping: the rectangle must lie inside the image, as at() does not check.
void fill(RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, Pixel p) {
    for (std::uint32_t y = y0; y < y0 + h; ++y)
        for (std::uint32_t x = x0; x < x0 + w; ++x) std::copy(p.begin(), p.end(), img.at(x, y));
}

// Up to 64 × 64 no two pixels are alike, so a shifted or swapped pixel shows up: (5, 3) becomes
// {20, 12, 6, 255}. Beyond that red and green wrap around, x = 64 giving red 0 again.
RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
    RgbaImage img(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            Pixel p = {std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t(x ^ y), 255};
            std::copy(p.begin(), p.end(), img.at(x, y));
        }
    return img;
}

// Reduces a result to one string for the table below. An error of another kind, or with another
// what, gets its own prefix and so cannot pass for an expected message.
std::string outcome(const Bytes& bytes) {
    auto r = validate_skin_file(bytes);
    if (r) return "ok " + std::to_string(r->width) + "x" + std::to_string(r->height);
    const auto* e = r.error().get_if<error::InvalidData>();
    if (!e || e->what != "skin") return "wrong error: " + r.error().message();
    return e->message;
}

TEST(SkinFile, Checks) {
    Bytes skin64 = encode(gradient(64, 64));
    Bytes padded = skin64;
    // The raw pixels take only 16 KiB, so this lengthens the file to exactly 1,048,576 bytes and
    // does not cut it.
    padded.resize(kMaxSkinFileSize, 0);  // bytes after the end chunk are never read
    Bytes oversized = padded;
    oversized.push_back(0);
    // Half the file still has its signature, so it gets past that check and fails while decoding.
    Bytes truncated(skin64.begin(), skin64.begin() + std::ptrdiff_t(skin64.size() / 2));
    // A correct signature followed by a fixed byte pattern (11, 48, 85, ...) that forms no valid
    // chunk. Being computed, it is the same on each run.
    Bytes garbage = {137, 80, 78, 71, 13, 10, 26, 10};
    for (int i = 0; i < 100; ++i) garbage.push_back(std::uint8_t(i * 37 + 11));
    // Marks the rows whose message comes from the decoder, where the exact wording is not pinned.
    const std::string decoder = "<decoder>";

    struct Case {
        std::string name;
        Bytes bytes;
        std::string outcome;
    };
    // The oversized file is a valid skin apart from its length, so only the size limit can refuse
    // it. The huge headers must fail on their dimensions: 100000 × 100000 RGBA pixels would need
    // 40 GB, and they hold no pixel data that could be decoded.
    std::vector<Case> cases = {
        {"64x64", skin64, "ok 64x64"},
        {"64x32", encode(gradient(64, 32)), "ok 64x32"},
        {"exactly 1 MiB", padded, "ok 64x64"},
        {"one byte more", oversized, "file is larger than 1 MiB"},
        {"128x128", encode(gradient(128, 128)), "image is 128\u00d7128 pixels, expected 64\u00d764"},
        {"64x48", encode(gradient(64, 48)), "image is 64\u00d748 pixels, expected 64\u00d764"},
        {"32x64", encode(gradient(32, 64)), "image is 32\u00d764 pixels, expected 64\u00d764"},
        {"huge declared size", header_only(100000, 100000),
         "image is 100000\u00d7100000 pixels, expected 64\u00d764"},
        {"largest declared size", header_only(0x7fffffff, 0x7fffffff),
         "image is 2147483647\u00d72147483647 pixels, expected 64\u00d764"},
        {"header without pixels", header_only(64, 64), decoder},
        {"signature then garbage", garbage, decoder},
        {"truncated", truncated, decoder},
        {"empty", {}, "file is not a PNG image"},
        {"signature cut short", {137, 80, 78, 71}, "file is not a PNG image"},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 64, 0, 64, 0, 0, 0, 0}, "file is not a PNG image"},
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, "file is not a PNG image"},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "file is not a PNG image"},
    };
    for (const auto& c : cases) {
        std::string got = outcome(c.bytes);
        if (c.outcome == decoder) {
            // The decoder's own text: anything but success or one of the fixed messages.
            EXPECT_FALSE(got.empty() || got.starts_with("ok") || got.starts_with("image is") ||
                         got.starts_with("file is") || got.starts_with("wrong error"))
                << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.outcome) << c.name;
        }
    }
}

TEST(SkinFile, DecodesEveryPixelFormatToRgba) {
    // Palette with transparency: index 0 clear, 1 half, 2 opaque.
    PngSpec palette{.color_type = PNG_COLOR_TYPE_PALETTE,
                    .palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}},
                    .trans = {0, 128}};
    // One byte per pixel at depth 8. Index 2 has no transparency entry and must come out with
    // alpha 255.
    palette.raw.assign(64 * 64, 2);
    palette.raw[0] = 0;
    palette.raw[1] = 1;
    auto img = validate_skin_file(encode(palette));
    ASSERT_TRUE(img.ok()) << img.error().message();
    EXPECT_EQ(img->pixels.size(), 64u * 64 * 4);
    EXPECT_EQ(img->pixel(0, 0), (Pixel{10, 20, 30, 0}));
    EXPECT_EQ(img->pixel(1, 0), (Pixel{40, 50, 60, 128}));
    EXPECT_EQ(img->pixel(2, 0), (Pixel{70, 80, 90, 255}));

    // 16-bit grey with alpha, big-endian samples: the high byte remains.
    PngSpec grey{.height = 32, .color_type = PNG_COLOR_TYPE_GRAY_ALPHA, .bit_depth = 16};
    grey.raw.assign(64 * 32 * 4, 0);
    // A pixel is four bytes, grey high and low, then alpha high and low, so offsets 0 and 2 are
    // the two high bytes.
    grey.raw[0] = 0xAB, grey.raw[2] = 0x40;
    img = validate_skin_file(encode(grey));
    ASSERT_TRUE(img.ok()) << img.error().message();
    EXPECT_EQ(img->pixel(0, 0), (Pixel{0xAB, 0xAB, 0xAB, 0x40}));

    // RGB without alpha, interlaced: opaque, and rows in the right place.
    PngSpec rgb{.color_type = PNG_COLOR_TYPE_RGB, .interlace = PNG_INTERLACE_ADAM7};
    rgb.raw.assign(64 * 64 * 3, 0);
    // Column 5 of the last row: (63 × 64 + 5) × 3 = 12111. Adam7 sends odd rows in its last pass,
    // so a decoder that mixed up the passes would put this pixel elsewhere.
    std::size_t at = (std::size_t(63) * 64 + 5) * 3;
    rgb.raw[at] = 200, rgb.raw[at + 1] = 100, rgb.raw[at + 2] = 50;
    img = validate_skin_file(encode(rgb));
    ASSERT_TRUE(img.ok()) << img.error().message();
    EXPECT_EQ(img->pixel(5, 63), (Pixel{200, 100, 50, 255}));
    EXPECT_EQ(img->pixel(0, 0), (Pixel{0, 0, 0, 255}));

    // 8-bit RGBA comes back unchanged.
    RgbaImage source = gradient(64, 64);
    img = validate_skin_file(encode(source));
    ASSERT_TRUE(img.ok());
    // Compares the dimensions as well as the pixels.
    EXPECT_EQ(*img, source);
}

TEST(SkinRender, HeadAndBlend) {
    RgbaImage skin(64, 64);
    fill(skin, 8, 8, 8, 8, {200, 100, 0, 255});  // face
    RgbaImage face(8, 8);
    fill(face, 0, 0, 8, 8, {200, 100, 0, 255});
    EXPECT_EQ(render_head(skin, 16), scale_nearest(face, 16));  // clear hat: the face alone

    // The hat area starts at (40, 8), so this pixel lands on head pixel (0, 0) and the next one on
    // (1, 0), which at scale 16 begins at x = 16.
    fill(skin, 40, 8, 1, 1, {0, 255, 50, 128});  // half-transparent hat pixel
    fill(skin, 41, 8, 1, 1, {1, 2, 3, 255});     // opaque hat pixel
    RgbaImage head = render_head(skin, 16);
    ASSERT_EQ(head.width, 128u);
    ASSERT_EQ(head.height, 128u);
    // The weights 128 and 127 add up to 255 and the division drops the fraction, giving {99, 177,
    // 25, 255}.
    Pixel blended = {(0 * 128 + 200 * 127) / 255, (255 * 128 + 100 * 127) / 255, (50 * 128 + 0 * 127) / 255, 255};
    EXPECT_EQ(head.pixel(0, 0), blended);
    EXPECT_EQ(head.pixel(15, 15), blended);  // one 16 × 16 block
    EXPECT_EQ(head.pixel(16, 0), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(head.pixel(127, 127), (Pixel{200, 100, 0, 255}));

    // A half-transparent pixel over a clear one is copied as it is; alpha keeps the larger.
    RgbaImage canvas(2, 1);
    fill(canvas, 1, 0, 1, 1, {100, 100, 100, 200});
    RgbaImage src(2, 1);
    fill(src, 0, 0, 2, 1, {0, 0, 0, 100});
    blit_with_alpha(canvas, src, {0, 0, 2, 1, 0, 0, false});
    EXPECT_EQ(canvas.pixel(0, 0), (Pixel{0, 0, 0, 100}));
    // Colour is (0 × 100 + 100 × 155) / 255 = 60, and alpha is the larger of 200 and 100.
    EXPECT_EQ(canvas.pixel(1, 0), (Pixel{60, 60, 60, 200}));
}

// On the canvas the arms and the body share rows 8 to 19 and the legs take rows 20 to 31. Classic
// arms cover columns 0 to 3 and 12 to 15, the legs columns 4 to 7 and 8 to 11.
TEST(SkinRender, BodyPreview) {
    // An old-layout skin: each column of the right arm its own colour.
    RgbaImage old_skin(64, 32);
    // The front of the arm starts at (44, 20). Reds 10 to 13 tell its columns apart, so a left arm
    // copied without mirroring would show 13 at column 15 instead of 10.
    for (std::uint32_t c = 0; c < 4; ++c) fill(old_skin, 44 + c, 20, 1, 12, {std::uint8_t(10 + c), 0, 0, 255});
    fill(old_skin, 4, 20, 1, 12, {0, 77, 0, 255});  // leftmost column of the right leg
    RgbaImage body = render_body_preview(old_skin, api::SkinVariant::Classic, 1);
    ASSERT_EQ(body.width, 16u);
    ASSERT_EQ(body.height, 32u);
    EXPECT_EQ(body.pixel(0, 8), (Pixel{10, 0, 0, 255}));    // right arm as drawn
    EXPECT_EQ(body.pixel(3, 19), (Pixel{13, 0, 0, 255}));
    EXPECT_EQ(body.pixel(15, 8), (Pixel{10, 0, 0, 255}));   // left arm mirrored
    EXPECT_EQ(body.pixel(12, 19), (Pixel{13, 0, 0, 255}));
    EXPECT_EQ(body.pixel(4, 20), (Pixel{0, 77, 0, 255}));   // right leg
    EXPECT_EQ(body.pixel(11, 31), (Pixel{0, 77, 0, 255}));  // left leg mirrored

    // The new layout: own left limbs, outer layers over the base parts.
    RgbaImage skin(64, 64);
    // Everything starts opaque, outer layers included. Those over the left arm, body and left leg
    // are cleared below, or they would hide the base parts under test.
    fill(skin, 0, 0, 64, 64, {1, 1, 1, 255});
    fill(skin, 36, 52, 4, 12, {0, 0, 90, 255});    // left arm
    fill(skin, 52, 52, 4, 12, {0, 0, 0, 0});       // clear left sleeve
    fill(skin, 20, 36, 8, 12, {0, 0, 0, 0});       // clear jacket...
    fill(skin, 20, 36, 1, 1, {250, 0, 0, 255});    // ...but one pixel
    fill(skin, 4, 52, 4, 12, {0, 0, 0, 0});        // clear left trouser leg
    fill(skin, 20, 52, 4, 12, {0, 60, 0, 255});    // left leg
    body = render_body_preview(skin, api::SkinVariant::Classic, 20);
    ASSERT_EQ(body.width, 320u);
    ASSERT_EQ(body.height, 640u);
    // Reads the top right pixel of a 20 × 20 block, so a block placed one pixel off is noticed:
    // unit (12, 8) is read at (259, 160).
    auto at = [&](std::uint32_t x, std::uint32_t y) { return body.pixel(x * 20 + 19, y * 20); };
    EXPECT_EQ(at(12, 8), (Pixel{0, 0, 90, 255}));
    EXPECT_EQ(at(15, 19), (Pixel{0, 0, 90, 255}));
    EXPECT_EQ(at(8, 20), (Pixel{0, 60, 0, 255}));
    EXPECT_EQ(at(4, 8), (Pixel{250, 0, 0, 255}));  // jacket pixel
    EXPECT_EQ(at(5, 8), (Pixel{1, 1, 1, 255}));    // body under the clear jacket

    // Slim arms leave the outer columns of the arm rows clear; classic ones fill them.
    for (auto [model, clear] : {std::pair{api::SkinVariant::Slim, true}, std::pair{api::SkinVariant::Classic, false}}) {
        // Both layouts are tried, because the left arm comes from a mirrored right arm in one and
        // from its own area in the other.
        for (const RgbaImage* s : {&old_skin, &skin}) {
            RgbaImage b = render_body_preview(*s, model, 1);
            for (std::uint32_t y = 8; y < 20; ++y) {
                EXPECT_EQ(b.pixel(0, y)[3] == 0, clear) << y;
                EXPECT_EQ(b.pixel(15, y)[3] == 0, clear) << y;
            }
            // Columns 1 and 14 belong to the arms in both models, so the arms must be there and
            // not merely absent from the outer columns.
            EXPECT_EQ(b.pixel(1, 8)[3], 255);
            EXPECT_EQ(b.pixel(14, 8)[3], 255);
        }
    }
}

TEST(SkinRender, ClippingAndScaling) {
    RgbaImage skin = gradient(64, 32);
    RgbaImage canvas(4, 4);
    // The largest 32-bit value: far + 4 wraps to 3, so a bounds check that adds in 32 bits would
    // take such a region for one inside the image.
    const std::uint32_t far = 0xFFFFFFFFu;
    // The first region has only 2 × 2 source pixels left before the skin's edge, and the second
    // only 2 × 2 canvas pixels. The next two lie wholly outside the source and the canvas, and the
    // last is empty.
    for (Region r : {Region{62, 30, 8, 8, 0, 0, false}, Region{0, 0, 8, 8, 2, 2, true}, Region{far, far, 4, 4, 0, 0, false},
                     Region{0, 0, 4, 4, far - 1, far - 1, true}, Region{0, 0, 0, 4, 0, 0, false}}) {
        blit_with_alpha(canvas, skin, r);  // must not reach outside either image
    }
    EXPECT_EQ(canvas.pixel(0, 0), skin.pixel(62, 30));
    EXPECT_EQ(canvas.pixel(1, 1), skin.pixel(63, 31));
    EXPECT_EQ(canvas.pixel(3, 3), skin.pixel(6, 1));  // mirrored: column 3 ← 8 − 1 − 1
    // Touched by no region: the first one ends at column 1 and the second starts at row 2.
    EXPECT_EQ(canvas.pixel(2, 0), (Pixel{0, 0, 0, 0}));

    EXPECT_EQ(scale_nearest(skin, 0), skin);
    EXPECT_EQ(scale_nearest(skin, 1), skin);
    RgbaImage small = gradient(8, 8);
    RgbaImage big = scale_nearest(small, 16);
    ASSERT_EQ(big.width, 128u);
    ASSERT_EQ(big.height, 128u);
    // The steps 5 and 3 share no factor with 16, so the samples fall on varying places inside the
    // blocks.
    for (std::uint32_t y = 0; y < 128; y += 5)
        for (std::uint32_t x = 0; x < 128; x += 3) ASSERT_EQ(big.pixel(x, y), small.pixel(x / 16, y / 16));
}

}  // namespace
}  // namespace larkeno::skin
