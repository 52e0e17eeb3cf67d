// settings.json is the user's own file, edited by hand: any content gives
// settings within their ranges (the defaults when it is not valid), and what
// is loaded is saved and loaded back unchanged.
// fuzz options: -max_len=8192
#include "log.h"
#include "settings.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "larkeno-settings-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        // The warning for each invalid file would drown the fuzzer's output.
        larkeno::log::set_filter([](larkeno::log::Level, std::string_view) { return false; });
        return std::filesystem::path(pattern);
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

void write(const std::filesystem::path& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = scratch_dir() / "settings.json";
    write(path, reinterpret_cast<const char*>(data), size);

    larkeno::Settings s = larkeno::Settings::load(path);
    if (s.memory_max_mb < 1024 || s.memory_min_mb < 512 || s.memory_min_mb > s.memory_max_mb) std::abort();
    if (s.resolution_width == 0u || s.resolution_height == 0u) std::abort();

    auto text = larkeno::settings_to_json(s);
    if (!text) {
        if (!text.error().is<larkeno::error::InvalidData>()) std::abort();
        return 0;
    }
    if (!s.save(path)) std::abort();
    if (!(larkeno::Settings::load(path) == s)) std::abort();
    return 0;
}
