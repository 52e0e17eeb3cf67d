// The launcher executable's start-up failures, seen from outside: what it
// writes to standard error, its exit status and its log file.
#include "config.h"
#include "process.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace larkeno::app {
namespace {

using testkit::ScopedEnv;
using testkit::TempDir;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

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
    EXPECT_EQ(outcome.output, "Larkeno Launcher: " + text + "\n");

    // The log holds the start line, then the failure, and nothing else.
    const auto log = lines_of(TempDir::read(data / "logs" / "launcher.log"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find(" INFO larkeno_launcher: starting version=0.1.1 data=" + data.string()), std::string::npos)
        << log[0];
    EXPECT_NE(log[1].find("ERROR larkeno_launcher: " + text), std::string::npos) << log[1];
}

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

}  // namespace
}  // namespace larkeno::app
