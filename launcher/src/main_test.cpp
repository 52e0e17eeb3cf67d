// The launcher executable's start-up failures, seen from outside: what it
// writes to standard error, its exit status and its log file.
#include "api.h"
#include "config.h"
#include "lib.h"
#include "child_process.h"
#include "testkit/child.h"
#include "testkit/http_server.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#else
#include <windows.h>
#endif

namespace larkeno::app {
namespace {

using testkit::HttpServer;
using testkit::ScopedEnv;
using testkit::TempDir;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Standard error is a text stream: Windows ends its lines with CR LF.
#ifdef _WIN32
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

struct Outcome {
    std::int32_t status = -1;
    std::string output;  // standard output and standard error
};

// Runs the launcher with the environment set by the caller.
Outcome run_launcher(const TempDir& dir) {
    platform::ProcessCommand command;
    command.program = LARKENO_LAUNCHER_EXE;
    command.working_dir = dir.path();
    const auto output = dir / "output.txt";
    auto child = platform::spawn_process(command, output);
    EXPECT_TRUE(child) << (child ? "" : child.error().message());
    if (!child) return {};
    auto status = child->wait(std::stop_token{});
    EXPECT_TRUE(status && *status);
    return {status && *status ? **status : -1, TempDir::read(output)};
}

TEST(LauncherStartupTest, InvalidApiUrlGivesOneErrorLineAndStatusOne) {
    TempDir dir;
    const auto data = dir / "data";
    ScopedEnv data_env("LARKENO_DATA_DIR", data.string());
    ScopedEnv url_env("LARKENO_API_URL", "not a url");
    ScopedEnv log_env("LARKENO_LOG", std::nullopt);
    auto config = LauncherConfig::load();
    ASSERT_FALSE(config);
    const std::string text = "invalid launcher configuration: " + config.error().message();

    const Outcome outcome = run_launcher(dir);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "Larkeno Launcher: " + text + line_end);

    // The log holds the start line, then the failure, and nothing else.
    const auto log = lines_of(TempDir::read(data / "logs" / "launcher.log"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find(" INFO larkeno_launcher: starting version=" + std::string(launcher_version) + " data=" + data.string()), std::string::npos)
        << log[0];
    EXPECT_NE(log[1].find("ERROR larkeno_launcher: " + text), std::string::npos) << log[1];
}

#ifdef _WIN32
// The program declares itself aware of long paths and made for Windows 10
// and 11, in the manifest that Windows reads when it starts.
TEST(LauncherStartupTest, ApplicationManifest) {
    const std::wstring exe = std::filesystem::path(std::u8string(u8"" LARKENO_LAUNCHER_EXE)).wstring();
    HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    const std::string manifest(bytes, ::SizeofResource(module, found));
    ::FreeLibrary(module);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"),
              std::string::npos);
    EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos);
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
}

// Explorer, the taskbar, the Start menu and the installed programs show the
// program's first icon and its version resource.
TEST(LauncherStartupTest, ProductIconAtEverySizeAndVersionResource) {
    const std::wstring exe = std::filesystem::path(std::u8string(u8"" LARKENO_LAUNCHER_EXE)).wstring();
    HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    // The icon group: a 6-byte header, then 14-byte entries whose first byte
    // is the width (0 for 256).
    HRSRC group = ::FindResourceW(module, L"IDI_ICON1", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* icons = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, group)));
    const DWORD icons_size = ::SizeofResource(module, group);
    std::vector<int> widths;
    for (std::size_t i = 0; i < std::size_t(icons[4] | icons[5] << 8) && 6 + 14 * (i + 1) <= icons_size; ++i)
        widths.push_back(icons[6 + 14 * i] == 0 ? 256 : icons[6 + 14 * i]);
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));

    HRSRC version = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
    ASSERT_NE(version, nullptr);
    const auto* info = static_cast<const wchar_t*>(::LockResource(::LoadResource(module, version)));
    const std::wstring text(info, ::SizeofResource(module, version) / sizeof(wchar_t));
    ::FreeLibrary(module);
    // The values follow their keys, each padded to 32 bits.
    const auto value_of = [&](std::wstring_view key) {
        std::size_t at = text.find(key);
        if (at == std::wstring_view::npos) return std::wstring();
        at += key.size();
        while (at < text.size() && text[at] == L'\0') ++at;
        return std::wstring(text.substr(at, text.find(L'\0', at) - at));
    };
    const std::filesystem::path expected(std::u8string(u8"" LARKENO_VERSION));
    EXPECT_EQ(value_of(L"ProductVersion"), expected.wstring());
    EXPECT_EQ(value_of(L"FileVersion"), expected.wstring());
    EXPECT_EQ(value_of(L"ProductName"), L"Larkeno Launcher");
}
#endif

#ifndef _WIN32  // the roaming application data folder always exists on Windows
TEST(LauncherStartupTest, NoDataDirectoryGivesOneErrorLineAndTouchesNothing) {
    TempDir dir;
    ScopedEnv data_env("LARKENO_DATA_DIR", std::nullopt);
    ScopedEnv xdg_env("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home_env("HOME", std::nullopt);
    const Outcome outcome = run_launcher(dir);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output,
              "Larkeno Launcher: unable to locate the data directory: unable to locate the user data directory\n");
    // Only the test's own output file is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
#endif

// A normal start runs until its window closes: the test watches it reach the
// API, then ends it (SIGTERM; on Windows at once, the log being written line
// by line).
TEST(LauncherStartupTest, NormalStartLogsStartingFirstAndSendsTheInstallId) {
    const std::string install_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        const char* name;
        bool log_blocked;  // a file named logs where the logs directory goes
    };
    for (const Case c : {Case{"with a log file", false}, Case{"logs directory blocked", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto data = dir / "data";
        if (c.log_blocked) {
            TempDir::write(data / "logs", "not a directory");
        } else {
            TempDir::write(data / "logs" / "launcher.log", "an earlier run\n");
        }
        TempDir::write(data / "install-id", install_id);
        HttpServer api;
        ScopedEnv data_env("LARKENO_DATA_DIR", data.string());
        ScopedEnv url_env("LARKENO_API_URL", api.origin());
        ScopedEnv log_env("LARKENO_LOG", std::nullopt);
        ScopedEnv store_env("LARKENO_CREDENTIAL_STORE", "file");
        ScopedEnv platform_env("QT_QPA_PLATFORM", "offscreen");

        platform::ProcessCommand command;
        command.program = LARKENO_LAUNCHER_EXE;
        command.working_dir = dir.path();
        auto child = platform::spawn_process(command, dir / "output.txt");
        ASSERT_TRUE(child) << child.error().message();
        // The remote configuration is among the first requests of the open window.
        EXPECT_TRUE(api.wait_answered("/api/launcher/v1/config", 1)) << TempDir::read(dir / "output.txt");
#ifdef _WIN32
        testkit::kill_process(child->id());
#else
        ::kill(static_cast<pid_t>(child->id()), SIGTERM);
#endif
        EXPECT_TRUE(child->wait(std::stop_token{}));
        const auto config = api.requests("/api/launcher/v1/config");
        ASSERT_FALSE(config.empty()) << "the launcher never reached the API";
        EXPECT_EQ(config[0].header(api::install_id_header), install_id);

        if (c.log_blocked) {
            EXPECT_EQ(TempDir::read(data / "logs"), "not a directory");
        } else {
            const auto log = lines_of(TempDir::read(data / "logs" / "launcher.log"));
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[0], "an earlier run");
            EXPECT_NE(log[1].find(" INFO larkeno_launcher: starting version=" + std::string(launcher_version) + " data=" + data.string()),
                      std::string::npos)
                << log[1];
        }
    }
}
}  // namespace
}  // namespace larkeno::app
