#include "file_lock.h"

#include "log.h"
#include "runtime.h"
#include "testkit/child.h"
#include "testkit/file_systems.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// lock_file on a thread of its own whose permission checks hold even for
// root (capabilities belong to each thread), as they do for a player.
Result<std::optional<FileLock>> lock_as_a_player(const fs::path& path) {
    std::optional<Result<std::optional<FileLock>>> out;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            ::syscall(SYS_capset, &header, data);
        }
        out.emplace(lock_file(path));
    }).join();
    return std::move(*out);
}

TEST(FileLock, WhatStandsAtTheLockFilesNameIsUsedReplacedOrNamed) {
    TempDir dir;
    // A lock file its owner cannot write still locks.
    const fs::path read_only = dir / "a.lock";
    TempDir::write(read_only, "");
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        auto lock = lock_as_a_player(read_only);
        ASSERT_TRUE(lock.ok()) << lock.error().message();
        EXPECT_TRUE(*lock && (*lock)->held());
    }
    // An empty directory is replaced by the lock file.
    const fs::path empty_dir = dir / "b.lock";
    fs::create_directory(empty_dir);
    {
        auto lock = lock_as_a_player(empty_dir);
        ASSERT_TRUE(lock.ok()) << lock.error().message();
        EXPECT_TRUE(*lock && (*lock)->held());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(empty_dir)));
    }
    // Anything else is named in the error, and left as it is: a directory
    // with files, a link (never followed) and a FIFO (never waited on).
    TempDir::write(dir / "c.lock" / "kept", "x");
    TempDir::write(dir / "elsewhere", "kept");
    fs::create_symlink(dir / "elsewhere", dir / "d.lock");
    ASSERT_EQ(::mkfifo((dir / "e.lock").c_str(), 0600), 0);
    for (const char* name : {"c.lock", "d.lock", "e.lock"}) {
        SCOPED_TRACE(name);
        auto lock = lock_as_a_player(dir / name);
        ASSERT_FALSE(lock.ok());
        EXPECT_EQ(lock.error().message(), path_display(dir / name) + ": not a regular file");
    }
    EXPECT_EQ(TempDir::read(dir / "c.lock" / "kept"), "x");
    EXPECT_EQ(TempDir::read(dir / "elsewhere"), "kept");
    EXPECT_TRUE(fs::is_symlink(dir / "d.lock"));
}

TEST(FileLock, AFileSystemWithoutLocksGivesAnErrorThatSaysSo) {
    testkit::UnlockableFileSystem share;
    if (!share.mounted()) GTEST_SKIP() << share.why_not();
    const fs::path path = share.path() / "v.lock";
    auto lock = lock_file(path);
    ASSERT_FALSE(lock.ok());
    const auto& io = lock.error().as<error::Io>();
    EXPECT_EQ(io.context, path_display(path));
    EXPECT_EQ(io.source.code, std::errc::no_lock_available) << lock.error().message();
}
#endif

}  // namespace
}  // namespace larkeno
