#include "files.h"

#include "testkit/child.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace larkeno {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::TestChild;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OwnTempFile, NumberedNamesKeepTheLastExtension) {
    struct Case {
        const char* first;
        unsigned number;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{{"settings.json.tmp", 0, "settings.json.tmp"},
                                           {"settings.json.tmp", 1, "settings.json.1.tmp"},
                                           {"client.jar.part", 12, "client.jar.12.part"},
                                           {"install-id..part", 2, "install-id..2.part"}}) {
        EXPECT_EQ(numbered_temp_path(fs::path("d") / c.first, c.number), fs::path("d") / c.name) << c.first;
    }
}

TEST(OwnTempFile, WritersOfOneTargetEachWriteTheirOwnFile) {
    TempDir dir;
    const fs::path target = dir / "t.json";
    const fs::path first = json_tmp_path(target);
    auto a = OwnTempFile::create(first);
    auto b = OwnTempFile::create(first);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->path(), first);
    EXPECT_EQ(b->path(), dir / "t.json.1.tmp");
    ASSERT_TRUE(a->write("from a"));
    ASSERT_TRUE(b->write("from b"));

    ASSERT_TRUE(a->commit(target, Durability::Flushed));
    EXPECT_EQ(TempDir::read(target), "from a");
    ASSERT_TRUE(b->commit(target, Durability::Flushed));
    EXPECT_EQ(TempDir::read(target), "from b");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.json"});

    // A name freed by a finished writer is the next one's again.
    auto c = OwnTempFile::create(first);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->path(), first);
}

TEST(OwnTempFile, LeftoversAreClearedAndLinksNeverFollowed) {
    TempDir dir;
    TempDir::write(dir / "outside" / "secret", "keep");
    const fs::path game = dir / "game";
    const fs::path target = game / "t.json";
    TempDir::write(game / "t.json.tmp", "left by a writer that died");
    TempDir::write(game / "t.json.4.tmp", "left as well");
    fs::create_directories(game / "t.json.3.tmp");  // not a writer's: stays
#ifndef _WIN32
    // Links planted where writers put their files, and at the target.
    fs::create_symlink(dir / "outside" / "secret", game / "t.json.1.tmp");
    fs::create_hard_link(dir / "outside" / "secret", game / "t.json.2.tmp");
    fs::create_symlink(dir / "outside" / "secret", target);
#else
    TempDir::write(game / "t.json.1.tmp", "x");
    TempDir::write(game / "t.json.2.tmp", "x");
#endif

    ASSERT_TRUE(replace_json_file(target, "new"));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(TempDir::read(target), "new");
    EXPECT_EQ(TempDir::read(dir / "outside" / "secret"), "keep");
    EXPECT_EQ(names_in(game), (std::vector<std::string>{"t.json", "t.json.3.tmp"}));
    EXPECT_TRUE(fs::is_directory(game / "t.json.3.tmp"));
}

TEST(OwnTempFile, NoFailureLeavesTheTemporaryFileBehind) {
    TempDir dir;
    {
        // The rename fails: a directory stands at the target.
        fs::create_directories(dir / "a" / "t.json");
        auto r = replace_json_file(dir / "a" / "t.json", "x");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().as<error::Io>().context, path_display(dir / "a" / "t.json"));
        EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{"t.json"});
    }
    {
        // Given up without a commit.
        fs::create_directories(dir / "b");
        auto file = OwnTempFile::create(dir / "b" / "t.part");
        ASSERT_TRUE(file && file->write("half"));
    }
    EXPECT_TRUE(fs::is_empty(dir / "b"));
#ifndef _WIN32
    {
        // A write fails part-way, as on a full disk: here the file size limit
        // of the process stops it.
        TempDir::write(dir / "c" / "t.json", "old");
        struct rlimit old_limit;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        struct rlimit small = old_limit;
        small.rlim_cur = 4096;
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        auto r = replace_json_file(dir / "c" / "t.json", std::string(64 * 1024, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().as<error::Io>().context, path_display(dir / "c" / "t.json.tmp"));
        EXPECT_EQ(TempDir::read(dir / "c" / "t.json"), "old");
        EXPECT_EQ(names_in(dir / "c"), std::vector<std::string>{"t.json"});
    }
#endif
}

// Takes a temporary file of its own for args[0] and holds it until killed.
LARKENO_CHILD_ROLE(hold_temp_file) {
    auto file = OwnTempFile::create(args.at(0));
    if (!file || !file->write("child's")) return 1;
    std::printf("holding %s\n", path_display(file->path()).c_str());
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST(OwnTempFile, AnotherProcesssFileIsLeftAloneWhileItLives) {
    TempDir dir;
    const fs::path target = dir / "settings.json";
    const fs::path first = json_tmp_path(target);
    TestChild child = TestChild::start("hold_temp_file", {first.string()}, dir.path());
    ASSERT_TRUE(child.wait_for_output("holding")) << child.output();

    ASSERT_TRUE(replace_json_file(target, "parent's"));
    EXPECT_EQ(TempDir::read(target), "parent's");
    EXPECT_TRUE(fs::exists(first));  // the live writer's file is untouched

    // Killed, its file is a leftover that the next save clears.
    child.kill();
    EXPECT_TRUE(fs::exists(first));
    ASSERT_TRUE(replace_json_file(target, "again"));
    EXPECT_EQ(TempDir::read(target), "again");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(numbered_temp_path(first, 1)));
}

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
