#include "testkit/temp_dir.h"

#include "files.h"
#include "platform.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace larkeno::testkit {

TempDir::TempDir() {
    // A new directory with a random name, created exclusively, private to
    // the user where the platform has modes.
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::array<std::uint8_t, 6> bytes{};
        if (!platform::random_bytes(bytes)) throw std::runtime_error("no random source");
        std::string name = "larkeno-test-";
        for (auto b : bytes) name += "0123456789abcdef"[b >> 4], name += "0123456789abcdef"[b & 15];
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec)) {
            path_ = base / name;
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
            return;
        }
        if (ec) throw std::runtime_error("cannot create a temporary directory: " + ec.message());
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    // A test that uses the directory itself as a game or runtime folder has
    // the product put that folder's lock file beside it, in the system's
    // temporary directory.
    std::filesystem::path lock = path_;
    lock += ".lock";
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(lock, ec))) std::filesystem::remove(lock, ec);
}

void TempDir::write(const std::filesystem::path& p, std::string_view bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("write failed: " + p.string());
}

std::string TempDir::read(const std::filesystem::path& p) {
    // Through the core's reader, which lets a writer replace the file
    // meanwhile: a test that polls a file must not make the product's
    // rename over it fail on Windows.
    return read_file(p).value_or(std::string());
}

std::filesystem::path native(std::string_view slash_separated) {
    return std::filesystem::path(std::u8string(slash_separated.begin(), slash_separated.end())).make_preferred();
}

}  // namespace larkeno::testkit
