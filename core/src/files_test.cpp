/*
 * Drives the temporary-file writer and the whole-file reads on real directories, and judges them
 * by what is on disk afterwards as well as by the returned results. Most writer cases plant files
 * at the names a writer would use, save or create over them, and then compare the directory's
 * complete list of names, so a stray temporary file fails the case whatever it is called. One case
 * needs a second process that can be killed, since a dead writer's file differs from a live one's
 * only in that its hold is gone. Links, FIFOs, size limits and unlockable file systems are covered
 * outside Windows only.
 */
#include "files.h"

#include "testkit/child.h"
#include "testkit/file_systems.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <future>
#endif

namespace larkeno {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::TestChild;

// Sorted because directory_iterator gives entries in no specified order, and callers compare the
// whole list. Subdirectories are named but not entered.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only the last dot counts: in "install-id..part" the first dot belongs to the stem, so number 2
// lands between "install-id." and ".part".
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

// One process is enough here: on Linux a flock belongs to the open descriptor, so the second
// create meets the first one's lock just as another process would.
TEST(OwnTempFile, WritersOfOneTargetEachWriteTheirOwnFile) {
    TempDir dir;
    const fs::path target = dir / "t.json";
    const fs::path first = json_tmp_path(target);
    auto a = OwnTempFile::create(first);
    auto b = OwnTempFile::create(first);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->path(), first);
    // Number 0 is held by the first writer, so the second moves on to number 1 without removing
    // anything.
    EXPECT_EQ(b->path(), dir / "t.json.1.tmp");
    ASSERT_TRUE(a->write("from a"));
    ASSERT_TRUE(b->write("from b"));

    ASSERT_TRUE(a->commit(target, Durability::Flushed));
    EXPECT_EQ(TempDir::read(target), "from a");
    // The later commit wins whole. Had the two shared a temporary file, the first rename would
    // have taken it away from the second writer.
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
    // It stands below the leftover at 4, so the sweep has to step over it and go on.
    fs::create_directories(game / "t.json.3.tmp");  // not a writer's: stays
#ifndef _WIN32
    // Links planted where writers put their files, and at the target.
    fs::create_symlink(dir / "outside" / "secret", game / "t.json.1.tmp");
    // A hard link looks like any regular file and nobody locks it, so it is reclaimed as a
    // leftover. Only this name may go: truncating the file instead of unlinking it would destroy
    // the content outside.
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

// With leftovers at 2 and 5, number 0 is free and taken at once, and 1, 3 and 4 are gaps. A sweep
// that stopped at the first free number would never reach them.
TEST(OwnTempFile, LeftoversAboveAGapAreClearedToo) {
    // Writers that finished freed the numbers below; the leftovers of the
    // ones that were killed stand above those gaps.
    struct Case {
        const char* first;
        std::vector<unsigned> left;
    };
    for (const Case& c : std::vector<Case>{{"settings.json.tmp", {2, 5}}, {"x.jar.part", {2, 3, 63}}}) {
        SCOPED_TRACE(c.first);
        TempDir dir;
        const fs::path first = dir / c.first;
        for (unsigned n : c.left) TempDir::write(numbered_temp_path(first, n), "left by a writer that died");
        auto file = OwnTempFile::create(first);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path(), first);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.first});
    }
}

TEST(OwnTempFile, NoFailureLeavesTheTemporaryFileBehind) {
    TempDir dir;
    {
        // The rename fails: a directory stands at the target.
        fs::create_directories(dir / "a" / "t.json");
        auto r = replace_json_file(dir / "a" / "t.json", "x");
        ASSERT_FALSE(r);
        // The error names the target, not the temporary file, because writing succeeded and the
        // rename was the step that failed.
        EXPECT_EQ(r.error().as<error::Io>().context, path_display(dir / "a" / "t.json"));
        EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{"t.json"});
    }
    {
        // Given up without a commit.
        fs::create_directories(dir / "b");
        auto file = OwnTempFile::create(dir / "b" / "t.part");
        // The destructor runs at the closing brace, so the directory is checked only after it.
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
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
        // writer can report.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Of the 65536 bytes the first 4096 fit; the write loop then tries the rest and gets the
        // error. The limit covers the whole process, so it is lifted before any assertion can
        // leave the test.
        auto r = replace_json_file(dir / "c" / "t.json", std::string(64 * 1024, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        ASSERT_FALSE(r);
        // Here the temporary path is named: the rename was never reached, which is also why the
        // old content survives.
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
    // Output that is not a terminal is fully buffered, and the endless loop below would never
    // flush it, leaving the parent waiting.
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST(OwnTempFile, AnotherProcesssFileIsLeftAloneWhileItLives) {
    TempDir dir;
    const fs::path target = dir / "settings.json";
    const fs::path first = json_tmp_path(target);
    TestChild child = TestChild::start("hold_temp_file", {first.string()}, dir.path());
    // Without this wait the parent could save before the child has its file, and would then take
    // the first name itself.
    ASSERT_TRUE(child.wait_for_output("holding")) << child.output();

    ASSERT_TRUE(replace_json_file(target, "parent's"));
    EXPECT_EQ(TempDir::read(target), "parent's");
    EXPECT_TRUE(fs::exists(first));  // the live writer's file is untouched

    // Killed, its file is a leftover that the next save clears.
    child.kill();
    // A killed process runs no destructor, so the name remains, while the system drops the lock
    // with the descriptor.
    EXPECT_TRUE(fs::exists(first));
    ASSERT_TRUE(replace_json_file(target, "again"));
    EXPECT_EQ(TempDir::read(target), "again");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(numbered_temp_path(first, 1)));
}

#ifndef _WIN32
TEST(OwnTempFile, AWriterThatCannotLockStillWritesAndLeavesNothing) {
    testkit::UnlockableFileSystem share;
    // Such a file system may not be available on the machine, so the case is skipped then, not
    // failed.
    if (!share.mounted()) GTEST_SKIP() << share.why_not();
    const fs::path target = share.path() / "settings.json";
    for (const char* text : {"first", "second", "third"}) {
        auto saved = replace_json_file(target, text);
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(TempDir::read(target), text);
        EXPECT_EQ(names_in(share.path()), std::vector<std::string>{"settings.json"});
    }
    // Two at once still get a file each, and a file given up goes.
    auto a = OwnTempFile::create(json_tmp_path(target));
    auto b = OwnTempFile::create(json_tmp_path(target));
    ASSERT_TRUE(a && b);
    // The second writer cannot lock the first one's file, so it counts it as live and takes
    // another name.
    EXPECT_NE(a->path(), b->path());
    a->discard();
    b->discard();
    EXPECT_EQ(names_in(share.path()), std::vector<std::string>{"settings.json"});
}
#endif

TEST(Files, ReadFileReturnsTheWholeFile) {
    TempDir dir;
    // Sizes around the first read, which is sized from the file's length.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{300001}}) {
        std::string bytes(size, '\0');
        // The pattern runs through all 256 byte values, newline (index 1) and zero (index 219)
        // included, so text conversion, a cut at a zero byte or a small shift would show.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
        TempDir::write(dir / "f", bytes);
        auto read = read_file(dir / "f");
        ASSERT_TRUE(read.ok()) << read.error().message();
        EXPECT_EQ(*read, bytes) << size;
    }
}

TEST(Files, ReadFileFailsWithThePath) {
    TempDir dir;
    // The two fail at different steps on Linux: the missing file cannot be opened, while the
    // directory opens and is then refused by its type.
    for (const auto& path : {dir / "missing", dir.path()}) {
        auto read = read_file(path);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.error().message().starts_with(path_display(path))) << read.error().message();
    }
}

#ifndef _WIN32
TEST(Files, ReadFileRefusesAnythingButARegularFileAndBoundsTheSize) {
    TempDir dir;
    // A FIFO is refused at once, never waited on.
    const fs::path fifo = dir / "settings.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read on another thread, so that a read that blocks becomes a reported failure and not a hung
    // test run.
    auto reading = std::async(std::launch::async, [&] { return read_file(fifo); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "reading a FIFO waits for a writer";
        // Opening and closing the write end gives a blocked reader its end of file. Otherwise
        // get() below would wait forever.
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the read end
        ::close(writer);
    }
    auto from_fifo = reading.get();
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(from_fifo.error().message(), path_display(fifo) + ": not a regular file");

    // A link to a device: the device is not read.
    const fs::path zero = dir / "sync.json";
    // Reads follow links, so the refusal must rest on the type of the opened file; /dev/zero has
    // no end to read to.
    fs::create_symlink("/dev/zero", zero);
    auto from_zero = read_file(zero);
    ASSERT_FALSE(from_zero);
    EXPECT_EQ(from_zero.error().message(), path_display(zero) + ": not a regular file");

    // A regular file past the bound (sparse, so cheap) is refused whole.
    const fs::path huge = dir / "runtime.json";
    TempDir::write(huge, "{}");
    // 67108865 bytes, one more than the default bound.
    fs::resize_file(huge, (64u << 20) + 1);
    auto from_huge = read_file(huge);
    ASSERT_FALSE(from_huge);
    EXPECT_EQ(from_huge.error().message(), path_display(huge) + ": larger than 67108864 bytes");
}
#endif

}  // namespace
}  // namespace larkeno
