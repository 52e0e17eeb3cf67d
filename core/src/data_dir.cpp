#include "data_dir.h"

#include "platform.h"

#include <system_error>

namespace larkeno {

// path::operator/ inserts the native separator only when the base does not
// already end with one, so a root given with a trailing separator stays clean.

Result<DataDir> DataDir::resolve() {
    platform::EnvVar var = platform::env("LARKENO_DATA_DIR");
    if (var.is_set() && !var.native.empty()) {
        // The game runs in its instance directory; a relative root would give
        // it class-path entries and asset paths that point nowhere.
        std::error_code ec;
        std::filesystem::path root = std::filesystem::absolute(var.native, ec);
        if (ec) return CoreError::io(std::string_view("current directory"), IoError(ec));
        return DataDir{std::move(root)};
    }
    auto base = platform::user_data_dir();
    if (!base) return CoreError::other("unable to locate the user data directory");
    return DataDir{*base / "Larkeno"};
}

std::filesystem::path DataDir::assets_dir() const { return root / "minecraft" / "assets"; }
std::filesystem::path DataDir::versions_dir() const { return root / "minecraft" / "versions"; }
std::filesystem::path DataDir::libraries_dir() const { return root / "minecraft" / "libraries"; }
std::filesystem::path DataDir::authlib_dir() const { return root / "authlib-injector"; }
std::filesystem::path DataDir::runtimes_dir() const { return root / "runtimes"; }

std::filesystem::path DataDir::instance_dir(std::string_view profile_id) const {
    return root / "instances" / std::filesystem::path(std::string(profile_id));
}

std::filesystem::path DataDir::settings_file() const { return root / "settings.json"; }
std::filesystem::path DataDir::install_id_file() const { return root / "install-id"; }
std::filesystem::path DataDir::credentials_file() const { return root / "credentials.json"; }
std::filesystem::path DataDir::logs_dir() const { return root / "logs"; }
std::filesystem::path DataDir::cache_dir() const { return root / "cache"; }

}  // namespace larkeno
