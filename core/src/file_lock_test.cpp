#include "file_lock.h"

#include "log.h"
#include "runtime.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace larkeno {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::TestChild;
using namespace std::chrono_literals;

// Takes the lock of args[0] and keeps it until killed.
LARKENO_CHILD_ROLE(hold_file_lock) {
    auto lock = lock_file(args.at(0));
    if (!lock || !*lock) return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST(FileLock, ThreadsTakeTurnsAndAWaitEndsOnCancellation) {
    TempDir dir;
    const fs::path path = lock_file_for(dir / "runtime");
    EXPECT_EQ(path, dir / "runtime.lock");
    auto first = lock_file(path);
    ASSERT_TRUE(first.ok() && *first);

    auto cancelled = runtime::spawn([&](std::stop_token stop) { return lock_file(path, stop); });
    cancelled.cancel();
    auto none = cancelled.get();
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);

    auto waiting = runtime::spawn([&](std::stop_token stop) { return lock_file(path, stop); });
    (*first)->release();
    auto second = waiting.get();
    ASSERT_TRUE(second.ok() && *second);
    EXPECT_TRUE((*second)->held());

    // The lock file is opened, never followed through a link or replaced.
    EXPECT_TRUE(fs::is_regular_file(path));
    auto elsewhere = lock_file(dir / "missing" / "x.lock");
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_EQ(elsewhere.error().as<error::Io>().context, path_display(dir / "missing" / "x.lock"));
}

TEST(FileLock, AnotherProcesssLockIsWaitedForAndFreedByItsDeath) {
    TempDir dir;
    const fs::path path = dir / "v.lock";
    TestChild holder = TestChild::start("hold_file_lock", {path.string()}, dir.path());
    ASSERT_TRUE(holder.wait_for_output("locked")) << holder.output();

    log::Capture capture;
    auto cancelled = runtime::spawn([&](std::stop_token stop) { return lock_file(path, stop); });
    ASSERT_TRUE(capture.wait_for(log::Level::Info, "waiting for another launcher"));
    cancelled.cancel();
    auto none = cancelled.get();
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);

    auto waiting = runtime::spawn([&](std::stop_token stop) { return lock_file(path, stop); });
    // Killed while holding the lock: the system gives it up.
    holder.kill();
    auto taken = waiting.get();
    ASSERT_TRUE(taken.ok() && *taken);
    const auto waits = capture.find(log::Level::Info, "waiting for another launcher");
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits[0].target, "larkeno_core::files");
}

}  // namespace
}  // namespace larkeno
