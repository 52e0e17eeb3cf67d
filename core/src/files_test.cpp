#include "files.h"

#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace larkeno {
namespace {

using testkit::TempDir;

TEST(Files, ReadFileReturnsTheWholeFile) {
    TempDir dir;
    // Sizes around the first read, which is sized from the file's length.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{300001}}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
        TempDir::write(dir / "f", bytes);
        auto read = read_file(dir / "f");
        ASSERT_TRUE(read.ok()) << read.error().message();
        EXPECT_EQ(*read, bytes) << size;
    }
}

TEST(Files, ReadFileFailsWithThePath) {
    TempDir dir;
    for (const auto& path : {dir / "missing", dir.path()}) {
        auto read = read_file(path);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.error().message().starts_with(path_display(path))) << read.error().message();
    }
}

}  // namespace
}  // namespace larkeno
