#pragma once
// The background halves of the skin operations: reading a picked file and
// drawing the account's current skin, plus the conversion of the core's RGBA
// pictures into the images the views draw.
#include "api.h"
#include "error.h"
#include "skin.h"
#include "state.h"

#include <QImage>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace larkeno::app {

// The image of an RGBA picture (8-bit RGBA, lossless, as a PNG of it would
// be); none when the pixels do not match the size or the image cannot be
// allocated.
std::optional<QImage> to_png_image(const skin::RgbaImage& image);

// A skin file read from disk and checked.
struct SkinFile {
    std::string bytes;
    skin::RgbaImage skin;
};

// Reads a skin file for upload. The size is checked from the metadata before
// anything is read, so no file above 1 MiB is loaded; metadata that cannot be
// read fails the same way ("file is too large"). Blocking.
Result<SkinFile> read_skin_file(const std::filesystem::path& path);

// Fetches the account's skin from `url` and draws its body preview (scale 20)
// and head (scale 16). An image that cannot be made stays none.
Result<CurrentSkin> load_current_skin_task(const api::ApiClient& api, const std::string& url,
                                           api::SkinVariant model, std::stop_token stop = {});

}  // namespace larkeno::app
