#pragma once
// The test binary as its own helper process. A test that needs a second
// (or third) launcher working on the same files starts this same binary
// again in a registered role, with arguments of its choosing, and can wait
// for it, read what it printed, wait until it printed a given text, or kill
// it outright, as a user closing a launcher from the task manager would.
//
//   LARKENO_CHILD_ROLE(save_settings) {        // int(const std::vector<std::string>& args)
//       return Settings{}.save(args.at(0)) ? 0 : 1;
//   }
//   ...
//   TestChild child = TestChild::start("save_settings", {path.string()}, dir.path());
//   EXPECT_EQ(child.wait(), 0);
//
// The child inherits the environment and prints its log lines to its
// output file; main() runs the role instead of the tests (see
// run_child_role).

#include "child_process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::testkit {

using ChildRoleMain = int (*)(const std::vector<std::string>& args);

struct ChildRoleRegistration {
    ChildRoleRegistration(const char* name, ChildRoleMain main);
};

#define LARKENO_CHILD_ROLE(name)                                                                          \
    static int larkeno_child_role_##name(const std::vector<std::string>& args);                          \
    static const ::larkeno::testkit::ChildRoleRegistration larkeno_child_role_registration_##name{#name, \
                                                                                  &larkeno_child_role_##name}; \
    static int larkeno_child_role_##name([[maybe_unused]] const std::vector<std::string>& args)

// When the command line asks for a role (`--larkeno-child-role <name>
// <args>...`), runs it and gives its exit status; none otherwise.
std::optional<int> run_child_role(int argc, char** argv);

class TestChild {
public:
    // Starts the test binary (or `program`, a copy of it under another
    // name) in `role` with `args`, working in `dir`, its output going to a
    // new file in `dir`. Fails the test (and gives an invalid child) when it
    // cannot start.
    static TestChild start(const std::string& role, std::vector<std::string> args, const std::filesystem::path& dir,
                           const std::filesystem::path& program = {});
    // The test binary's own path.
    static std::filesystem::path test_binary();

    TestChild(TestChild&&) noexcept = default;
    TestChild& operator=(TestChild&&) noexcept = default;
    ~TestChild();

    // Waits for the end; the exit status (-1 when it could not be had).
    int wait();
    // Kills the process at once (SIGKILL; TerminateProcess on Windows) and
    // waits for its end.
    void kill();
    // What it printed so far.
    std::string output() const;
    // Waits until its output holds `text` (true), or it ended, or `timeout`
    // passed without it (false).
    bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    TestChild() = default;
    platform::ChildProcess process_;
    std::filesystem::path output_;
    bool ended_ = false;
    int status_ = -1;
};

// Kills the process with this system identifier at once (SIGKILL;
// TerminateProcess on Windows), without waiting for its end.
void kill_process(std::int64_t id);

}  // namespace larkeno::testkit
