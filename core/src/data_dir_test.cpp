/*
 * Checks how the root of the data directory is chosen, which paths are built below it, and that
 * file calls work when those paths are very long. The tests of the choice steer DataDir::resolve()
 * through environment variables, while the layout and long-path tests build a DataDir directly and
 * do not depend on the environment for their root.
 */
#include "data_dir.h"

#include "file_lock.h"
#include "files.h"
#include "install_id.h"
#include "platform.h"
#include "settings.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

namespace larkeno {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;
using testkit::TempDir;

// The override is held only until this returns. A failed resolve is recorded with its message and
// gives an empty DataDir, so the caller's comparisons still run instead of reading a value that is
// not there.
DataDir resolve_with(std::optional<std::string> value) {
    ScopedEnv env("LARKENO_DATA_DIR", std::move(value));
    Result<DataDir> dir = DataDir::resolve();
    EXPECT_TRUE(dir.ok()) << (dir.ok() ? "" : dir.error().message());
    return dir.ok() ? *dir : DataDir{};
}

#ifndef _WIN32
// The user data folder comes from XDG_DATA_HOME / HOME here.
TEST(DataDirTest, DefaultsToTheUserDataFolder) {
    TempDir tmp;
    ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
    EXPECT_EQ(resolve_with(std::nullopt).root, tmp.path() / "Larkeno");
    // An empty override counts as none, since resolve() asks for a value that is both set and not
    // empty.
    EXPECT_EQ(resolve_with("").root, tmp.path() / "Larkeno");
}

TEST(DataDirTest, NoUserDataFolderIsAnError) {
    ScopedEnv data("LARKENO_DATA_DIR", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    // Called directly, because resolve_with() would record the expected error as a test failure.
    Result<DataDir> dir = DataDir::resolve();
    // Must stop the test: error() may be read only from a failed result.
    ASSERT_FALSE(dir.ok());
    EXPECT_TRUE(dir.error().is<error::Other>());
    EXPECT_EQ(dir.error().message(), "unable to locate the user data directory");
}
#endif

TEST(DataDirTest, OverrideIsUsedAsGivenAndNothingIsCreated) {
    TempDir tmp;
    fs::path missing = tmp / "not" / "there";
    DataDir dir = resolve_with(missing.string());
    EXPECT_EQ(dir.root, missing);
    (void)dir.settings_file();
    (void)dir.instance_dir("x");
    // Checking the topmost missing folder is enough, as nothing below it can exist without it.
    EXPECT_FALSE(fs::exists(tmp / "not"));
}

TEST(DataDirTest, RelativeOverrideIsMadeAbsoluteAgainstTheCurrentDirectory) {
    // A relative root is completed from the process's current directory, so the expected paths
    // start from it too.
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(resolve_with("data/dir").root, cwd / testkit::native("data/dir"));
#ifndef _WIN32  // Windows drops trailing spaces from names: no directory is named " "
    // Not trimmed: a single space is a directory named " ".
    DataDir space = resolve_with(" ");
    EXPECT_TRUE(space.root.is_absolute());
    EXPECT_EQ(space.root.filename(), " ");
    EXPECT_EQ(space.root.parent_path(), cwd);
#endif
}

TEST(DataDirTest, TrailingSeparatorIsNotDoubled) {
    TempDir tmp;
    std::string with_slash = tmp.path().string() + "/";
    DataDir dir = resolve_with(with_slash);
    // Compared as strings, because path comparison treats "/tmp/x//settings.json" and
    // "/tmp/x/settings.json" as equal and would miss a doubled separator.
    EXPECT_EQ(dir.settings_file().string(), with_slash + "settings.json");
    EXPECT_EQ(dir.assets_dir().string(), with_slash + (fs::path("minecraft") / "assets").string());
}

TEST(DataDirTest, Layout) {
    DataDir dir{"/data/Larkeno"};
    // Compared as paths, so that either separator passes on Windows.
    const std::pair<fs::path, fs::path> cases[] = {
        {dir.assets_dir(), "/data/Larkeno/minecraft/assets"},
        {dir.versions_dir(), "/data/Larkeno/minecraft/versions"},
        {dir.libraries_dir(), "/data/Larkeno/minecraft/libraries"},
        {dir.authlib_dir(), "/data/Larkeno/authlib-injector"},
        {dir.runtimes_dir(), "/data/Larkeno/runtimes"},
        {dir.instance_dir("survival-1"), "/data/Larkeno/instances/survival-1"},
        {dir.settings_file(), "/data/Larkeno/settings.json"},
        {dir.install_id_file(), "/data/Larkeno/install-id"},
        {dir.credentials_file(), "/data/Larkeno/credentials.json"},
        {dir.logs_dir(), "/data/Larkeno/logs"},
        {dir.cache_dir(), "/data/Larkeno/cache"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
    EXPECT_EQ(dir.instance_dir("survival-1"), dir.instance_dir("survival-1"));
}

// A long user name or a profile's deep files take paths past 260
// characters, which Windows refuses in their usual form unless a system
// setting is on: every file call of the data directory must still work.
TEST(DataDirTest, PathsPast300CharactersWork) {
    TempDir tmp;
    fs::path deep = tmp.path();
    while (deep.native().size() < 240) deep /= "a-folder-with-a-rather-long-name";
    const DataDir data{deep / "Larkeno"};
    const fs::path config = data.instance_dir("survival") / "config" / "a-mod-with-a-long-name" / "settings.json";
    // The loop stops at 240 characters or more and the parts joined after it add 71, so the path
    // has at least 311.
    ASSERT_GT(config.native().size(), 300u);

    EXPECT_TRUE(load_or_create_install_id(data).has_value());
    Settings settings;
    settings.jvm_args = "-Dlong=1";
    // The settings file lies higher up but is past 260 as well: 240, 8 for "/Larkeno" and 14 for
    // "/settings.json" make at least 262.
    ASSERT_TRUE(settings.save(data.settings_file()));
    EXPECT_EQ(Settings::load(data.settings_file()).jvm_args, "-Dlong=1");

    std::error_code ec;
    EXPECT_TRUE(platform::create_directories(config.parent_path(), ec)) << ec.message();
    // A dead writer's leftover is cleared on the way.
    TempDir::write(json_tmp_path(config), "left by a writer that died");
    ASSERT_TRUE(replace_json_file(config, R"({"deep":true})"));
    // std::filesystem is called directly here, so the path is put into the form for system calls
    // first; the helpers around it are given the plain path.
    EXPECT_FALSE(fs::exists(platform::system_path(json_tmp_path(config))));
    EXPECT_EQ(read_file(config).value_or(""), R"({"deep":true})");
    // The text {"deep":true} is 13 bytes long, so nothing such as a final line break was added.
    EXPECT_EQ(platform::regular_file_size(config.c_str()), 13u);
    auto lock = lock_file(lock_file_for(data.instance_dir("survival")));
    ASSERT_TRUE(lock.ok() && *lock) << (lock.ok() ? "" : lock.error().message());
    lock->reset();
    // The result is false on success; the next check confirms that the file is gone.
    EXPECT_FALSE(platform::remove_file(config));
    EXPECT_FALSE(fs::exists(platform::system_path(config)));
}

}  // namespace
}  // namespace larkeno
