#pragma once
// The per-user directory that holds everything the launcher writes, and the
// fixed layout below it. Resolving it touches no file; writers create the
// directories they need.

#include "error.h"

#include <filesystem>
#include <string_view>

namespace larkeno {

struct DataDir {
    std::filesystem::path root;

    // LARKENO_DATA_DIR when set and not empty (made absolute against the
    // current directory), otherwise the platform's user data folder joined
    // with "Larkeno".
    static Result<DataDir> resolve();

    std::filesystem::path assets_dir() const;
    std::filesystem::path versions_dir() const;
    std::filesystem::path libraries_dir() const;
    std::filesystem::path authlib_dir() const;
    std::filesystem::path runtimes_dir() const;
    // The identifier is appended unchanged as one component.
    std::filesystem::path instance_dir(std::string_view profile_id) const;
    std::filesystem::path settings_file() const;
    std::filesystem::path install_id_file() const;
    std::filesystem::path credentials_file() const;
    std::filesystem::path logs_dir() const;
    std::filesystem::path cache_dir() const;
};

}  // namespace larkeno
