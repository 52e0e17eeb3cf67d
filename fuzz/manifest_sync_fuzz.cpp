// A profile's file manifest comes from the community server and the sync
// state file lies in the game directory where anyone may edit it. The first
// byte picks the reader, the rest is the input: the manifest gives a record
// or InvalidData, and a manifest that passes its checks names only paths that
// stay inside the game directory and outside its state directory; a managed
// path alone is checked the same way; any state file loads (empty when
// invalid), and what loads is saved and loaded back unchanged.
// fuzz options: -max_len=16384
#include "ascii.h"
#include "error.h"
#include "log.h"
#include "manifest.h"
#include "sync/sync.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace sync = larkeno::sync;
namespace fs = std::filesystem;

const fs::path& scratch_dir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "larkeno-manifest-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

// Relative, climbing nowhere, and not into the state directory.
void check_managed(std::string_view text) {
    auto path = sync::validate_managed_path(text);
    if (!path) {
        if (!path.error().is<larkeno::error::InvalidData>() || path.error().message().empty()) std::abort();
        return;
    }
    if (path->empty() || path->has_root_path()) std::abort();
    bool first = true;
    for (const auto& part : *path) {
        const auto& s = part.native();
        if (s.empty() || s == "." || s == "..") std::abort();
        if (first && larkeno::ascii::iequals(s, ".larkeno")) std::abort();
        first = false;
    }
    fs::path joined = (scratch_dir() / *path).lexically_normal();
    auto rel = joined.lexically_relative(scratch_dir());
    if (rel.empty() || *rel.begin() == "..") std::abort();
}

void manifest(std::string_view text) {
    auto m = sync::parse_manifest(text);
    if (!m) {
        if (!m.error().is<larkeno::error::InvalidData>() || m.error().message().empty()) std::abort();
        return;
    }
    auto valid = sync::validate_manifest(*m);
    if (!valid) {
        if (!valid.error().is<larkeno::error::InvalidData>() || valid.error().message().empty()) std::abort();
        return;
    }
    for (const auto& file : m->files) check_managed(file.path);
    for (const auto& dir : m->managed_directories) check_managed(dir);
}

void state(std::string_view text) {
    const fs::path game = scratch_dir() / "game";
    const fs::path file = sync::sync_state_path(game);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) std::abort();
    }
    sync::SyncState loaded = sync::SyncState::load(game);
    auto saved = loaded.save(game);
    if (!saved) {
        if (!saved.error().is<larkeno::error::InvalidData>()) std::abort();
        return;
    }
    if (!(sync::SyncState::load(game) == loaded)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        larkeno::log::set_filter([](larkeno::log::Level, std::string_view) { return false; });
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: manifest(text); break;
        case 1: check_managed(text); break;
        case 2: state(text); break;
    }
    return 0;
}
