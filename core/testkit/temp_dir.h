#pragma once
// A real temporary directory, removed with everything below it.

#include <filesystem>
#include <string>
#include <string_view>

namespace larkeno::testkit {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

    // Small file helpers for fixtures.
    static void write(const std::filesystem::path& p, std::string_view bytes);
    static std::string read(const std::filesystem::path& p);

private:
    std::filesystem::path path_;
};

// A "/"-separated path in the platform's own form ("\\" between the names on
// Windows), as the code's joins give it.
std::filesystem::path native(std::string_view slash_separated);

}  // namespace larkeno::testkit
