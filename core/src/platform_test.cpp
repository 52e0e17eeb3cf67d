/*
 * Checks the platform module against the real system: temporary directories for the file calls,
 * environment variables set for the length of a scope, and the machine's own memory and random
 * source. Cases that depend on the platform are chosen by _WIN32, so system_path is held to the
 * long form on Windows and to no change elsewhere, while the environment tests are built only
 * outside Windows. Where a function has several fallbacks, a table lists the inputs beside the
 * expected result, and the failure message names the inputs.
 */
#include "platform.h"

#include "error.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace larkeno::platform {
namespace {

using testkit::ScopedEnv;
using testkit::TempDir;

// Two draws of 64 bytes are compared, since a single one cannot show that the values change. Equal
// draws, or 16 zero bytes at the tail, are too unlikely from a working source to make the test
// unstable.
TEST(PlatformTest, RandomBytesFillsTheWholeBuffer) {
    std::array<std::uint8_t, 64> a{};
    std::array<std::uint8_t, 64> b{};
    ASSERT_TRUE(random_bytes(a));
    ASSERT_TRUE(random_bytes(b));
    EXPECT_NE(a, b);
    // The tail is written too, not only the first chunk.
    EXPECT_FALSE(std::all_of(a.begin() + 48, a.end(), [](std::uint8_t x) { return x == 0; }));
    // An empty buffer counts as success, as there is nothing left to fill.
    EXPECT_TRUE(random_bytes(std::span<std::uint8_t>()));
}

TEST(PlatformTest, RegularFileSizeFollowsLinksAndKnowsOnlyRegularFiles) {
    TempDir dir;
    TempDir::write(dir / "seven", "1234567");
    TempDir::write(dir / "empty", "");
    std::filesystem::create_directory(dir / "sub");
    std::error_code ec;
    // Creating a link can be refused, on Windows for want of a privilege, so the error is kept and
    // the link is checked only when it exists.
    std::filesystem::create_symlink(dir / "seven", dir / "link", ec);
    EXPECT_EQ(regular_file_size((dir / "seven").c_str()), 7u);
    // An empty file has a length of 0, which must stay distinct from no file at all.
    EXPECT_EQ(regular_file_size((dir / "empty").c_str()), 0u);
    if (!ec) {
        EXPECT_EQ(regular_file_size((dir / "link").c_str()), 7u);
    }
    EXPECT_EQ(regular_file_size((dir / "sub").c_str()), std::nullopt);
    EXPECT_EQ(regular_file_size((dir / "missing").c_str()), std::nullopt);
    // Here a regular file stands where a directory would have to be, which is a different system
    // error from a missing name but gives the same empty result.
    EXPECT_EQ(regular_file_size((dir / "seven" / "below").c_str()), std::nullopt);
}

TEST(PlatformTest, SystemPathGivesWindowsTheLongForm) {
#ifdef _WIN32
    const struct {
        const wchar_t* given;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\Users\\ana\\settings.json", L"\\\\?\\C:\\Users\\ana\\settings.json"},
        {L"C:/Users/ana/mods/a.jar", L"\\\\?\\C:\\Users\\ana\\mods\\a.jar"},
        {L"C:\\a\\.\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
        {L"\\\\server\\share\\Larkeno\\x", L"\\\\?\\UNC\\server\\share\\Larkeno\\x"},
        {L"\\\\?\\C:\\already\\long", L"\\\\?\\C:\\already\\long"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
    };
    // The path is printed through path_display, as the wide text cannot go into the message
    // directly.
    for (const auto& c : cases) EXPECT_EQ(system_path(c.given).native(), c.expected) << path_display(c.given);
    // A relative path is made absolute first.
    const std::wstring relative = system_path(L"a\\b").native();
    // The middle of the result depends on the current directory, so only its two ends are
    // compared.
    EXPECT_TRUE(relative.starts_with(L"\\\\?\\")) << path_display(relative);
    EXPECT_TRUE(relative.ends_with(L"\\a\\b")) << path_display(relative);
    // Shown as the user knows it.
    EXPECT_EQ(path_display(system_path(L"C:\\Users\\ana")), "C:\\Users\\ana");
    EXPECT_EQ(path_display(system_path(L"\\\\server\\share\\x")), "\\\\server\\share\\x");
#else
    // "a/../b" must keep its "..": if a is a link, dropping the pair as text could name another
    // place.
    for (const char* p : {"/home/ana/.local/share/Larkeno", "relative/x", "a/../b"}) EXPECT_EQ(system_path(p), p);
#endif
}

TEST(PlatformTest, CreateDirectoriesMakesEachMissingOneAndStopsAtAFile) {
    TempDir dir;
    std::error_code ec;
    // The namespace is spelled out because the path argument also brings in
    // std::filesystem::create_directories, and the bare name would be ambiguous.
    EXPECT_TRUE(platform::create_directories(dir / "a" / "b" / "c", ec));
    EXPECT_FALSE(ec);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
    EXPECT_FALSE(platform::create_directories(dir / "a" / "b", ec));  // there already
    EXPECT_FALSE(ec);
    TempDir::write(dir / "file", "x");
    // The file blocks the way as a parent here, and as the target itself in the next call; both
    // must report an error.
    EXPECT_FALSE(platform::create_directories(dir / "file" / "below", ec));
    EXPECT_TRUE(ec);
    EXPECT_FALSE(platform::create_directories(dir / "file", ec));
    EXPECT_TRUE(ec);
}

TEST(PlatformTest, PhysicalMemoryIsKnown) {
    // The bound of 64 MiB also rules out 0, the answer for an unknown size.
    EXPECT_GT(physical_memory_bytes(), 64u * 1024 * 1024);
}

#ifndef _WIN32  // Windows environment texts are UTF-16: no byte string is ever non-Unicode there
TEST(PlatformTest, EnvTellsUnsetEmptyAndNonUnicodeApart) {
    {
        ScopedEnv v("LARKENO_TEST_VAR", std::nullopt);
        EXPECT_EQ(env("LARKENO_TEST_VAR").state, EnvVar::State::Unset);
    }
    {
        ScopedEnv v("LARKENO_TEST_VAR", "");
        EnvVar e = env("LARKENO_TEST_VAR");
        EXPECT_EQ(e.state, EnvVar::State::Set);
        EXPECT_EQ(e.value, "");
    }
    {
        // The two bytes c3 a9 are one valid UTF-8 letter, so the text must come back unchanged.
        ScopedEnv v("LARKENO_TEST_VAR", "caf\xc3\xa9");
        EnvVar e = env("LARKENO_TEST_VAR");
        EXPECT_EQ(e.state, EnvVar::State::Set);
        EXPECT_EQ(e.value, "caf\xc3\xa9");
    }
    {
        // The bytes ff and fe occur in no UTF-8 text. The path must still carry them, as value
        // cannot.
        ScopedEnv v("LARKENO_TEST_VAR", "/tmp/\xff\xfe");
        EnvVar e = env("LARKENO_TEST_VAR");
        EXPECT_EQ(e.state, EnvVar::State::NotUnicode);
        EXPECT_TRUE(e.is_set());
        EXPECT_EQ(e.native.native(), "/tmp/\xff\xfe");
    }
}

TEST(PlatformTest, UserDataDirFollowsXdgThenHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::filesystem::path> expected;
    };
    // An unset, empty or relative XDG_DATA_HOME falls through to HOME; a HOME that is unset, empty
    // or relative leaves no answer.
    const Case cases[] = {
        {"/xdg/data", "/home/u", "/xdg/data"},
        {std::nullopt, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {"relative/data", "/home/u", "/home/u/.local/share"},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, "relative-home", std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(user_data_dir(), c.expected)
            << "XDG_DATA_HOME=" << c.xdg.value_or("<unset>") << " HOME=" << c.home.value_or("<unset>");
    }
}

TEST(PlatformTest, SystemLocaleTakesTheFirstSetVariableWithoutEncoding) {
    struct Case {
        std::optional<std::string> lc_all, lc_messages, lang;
        std::string expected;
    };
    // The rows cover, in order, LC_ALL winning, an empty LC_ALL being skipped, a modifier without
    // an encoding, the two names that mean no language, and nothing set.
    const Case cases[] = {
        {"en_GB.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "en_GB"},
        {"", "fr_FR.UTF-8@euro", "en_US", "fr_FR"},
        {std::nullopt, std::nullopt, "de_DE@euro", "de_DE"},
        {std::nullopt, std::nullopt, "C.UTF-8", ""},
        {std::nullopt, std::nullopt, "POSIX", ""},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // All three variables are set or cleared for each row, so the locale of the machine
        // running the test cannot leak in.
        ScopedEnv a("LC_ALL", c.lc_all);
        ScopedEnv m("LC_MESSAGES", c.lc_messages);
        ScopedEnv l("LANG", c.lang);
        EXPECT_EQ(system_locale(), c.expected) << c.lang.value_or("<unset>");
    }
}
#endif

}  // namespace
}  // namespace larkeno::platform
