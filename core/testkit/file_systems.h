#pragma once
// File systems that behave as a player's disk sometimes does, mounted for
// one test (Linux, as root; elsewhere `mounted()` is false and `why_not()`
// says why, for the test to skip with):
//
// - SmallFileSystem: a tmpfs of a few megabytes that fills up.
// - UnlockableFileSystem: a file system served by this process through
//   FUSE whose files cannot be locked with flock (it answers "No locks
//   available", as a network share without a lock manager does). It holds
//   one directory of files in memory.
//
//   SmallFileSystem disk(4 << 20);
//   if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
//   write_something(disk.path() / "x");

#include "testkit/temp_dir.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace larkeno::testkit {

class SmallFileSystem {
public:
    explicit SmallFileSystem(std::size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    std::filesystem::path path() const { return dir_ / "fs"; }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

class UnlockableFileSystem {
public:
    UnlockableFileSystem();
    ~UnlockableFileSystem();
    UnlockableFileSystem(const UnlockableFileSystem&) = delete;
    UnlockableFileSystem& operator=(const UnlockableFileSystem&) = delete;

    bool mounted() const { return server_ != nullptr; }
    const std::string& why_not() const { return why_not_; }
    std::filesystem::path path() const { return dir_ / "fs"; }

    struct Server;

private:
    TempDir dir_;
    std::unique_ptr<Server> server_;
    std::string why_not_;
};

}  // namespace larkeno::testkit
