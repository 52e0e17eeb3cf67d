/*
 * Exercises the Java runtime installer from its pure parts up to whole launches. Path, URL and
 * marker checks come first, then install_java_archive is run on archives built in memory, and last
 * ensure_java_runtime is run against a loopback HTTP service. The later tests build on the same
 * on-disk contract: an archive is unpacked into a sibling directory ending in .installing, and a
 * runtime counts as installed once its directory holds a valid runtime.json. The two fixtures give
 * each test its own temporary directory, and the concurrency tests use threads, child processes
 * and the directory lock.
 */
#include "java.h"

#include "log.h"
#include "platform.h"
#include "runtime.h"
#include "testkit/archive_builder.h"
#include "testkit/child.h"
#include "testkit/digests.h"
#include "testkit/file_systems.h"
#include "testkit/http_server.h"
#include "testkit/retry.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

namespace larkeno::java {
namespace {

namespace fs = std::filesystem;
using testkit::ArchiveEntry;
using testkit::FakeAdoptium;
using testkit::TempDir;
using namespace std::chrono_literals;


std::string read_file(const fs::path& p) { return TempDir::read(p); }

// ---- pure parts ----

TEST(JavaPaths, RuntimeDirectoryNamesDistributionImageTypeAndMajor) {
    DataDir data{"/data"};
    JavaConfig jre{21, JavaDistribution::Temurin, JavaImageType::Jre};
    // This config carries 21 while the call below passes 17, and the expected name ends in 17: the
    // directory follows the major version given as the argument, not the one in the config.
    JavaConfig jdk{21, JavaDistribution::Temurin, JavaImageType::Jdk};
    EXPECT_EQ(java_runtime_dir(data, jre, 21), data.runtimes_dir() / "temurin-jre-21");
    EXPECT_EQ(java_runtime_dir(data, jdk, 17), data.runtimes_dir() / "temurin-jdk-17");
}

TEST(JavaPaths, QueryUrlAndPlatformProfiles) {
    JavaPlatform win = JavaPlatform::windows_x64();
    // The whole URL is compared as text, so the order of the query parameters is part of the
    // expectation. The recorded requests in the Ensure tests are matched against the same order.
    EXPECT_EQ(adoptium_query_url("https://api.example", 21, JavaImageType::Jre, win.os, win.arch),
              "https://api.example/v3/assets/latest/21/hotspot?architecture=x64&image_type=jre&os=windows"
              "&vendor=eclipse");
    EXPECT_FALSE(win.plain_executable_name);
    EXPECT_EQ(executable_name(win.plain_executable_name), "javaw.exe");

    JavaPlatform linux = JavaPlatform::linux_x64();
    EXPECT_EQ(adoptium_query_url("https://api.example", 17, JavaImageType::Jdk, linux.os, linux.arch),
              "https://api.example/v3/assets/latest/17/hotspot?architecture=x64&image_type=jdk&os=linux"
              "&vendor=eclipse");
    EXPECT_EQ(executable_name(linux.plain_executable_name), "java");

    // The build's own profile agrees with the platform module's executable.
    JavaPlatform here = JavaPlatform::current();
    // These checks tie two separate sources together: the profile that selects the package to
    // download and the platform module that names the executable. If they drifted apart, a build
    // could fetch a package and then look for a file name it does not contain.
    EXPECT_EQ(here.os, larkeno::platform::os_name);
    EXPECT_EQ("bin/" + std::string(executable_name(here.plain_executable_name)), larkeno::platform::java_executable);
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(here.os, "linux");
    EXPECT_EQ(here.arch, "x64");
#endif
#ifdef _WIN32
    // The players' build asks for the Windows x64 ZIP package and runs javaw.exe.
    EXPECT_EQ(here.os, "windows");
    EXPECT_EQ(here.arch, "x64");
    EXPECT_FALSE(here.plain_executable_name);
    EXPECT_EQ(larkeno::platform::java_executable, "bin/javaw.exe");
    EXPECT_EQ(larkeno::platform::runtime_archive_type, "zip");
#endif
    EXPECT_EQ(ServiceRoots{}.adoptium_api, "https://api.adoptium.net");
}

// ---- the marker ----

TEST(JavaMarker, OnlyAValidMarkerNamingAFileInsideCounts) {
    // The optional marker keeps two situations apart: nullopt writes no runtime.json at all, while
    // a string, however malformed, is written as the file's content.
    struct Case {
        const char* name;
        std::optional<std::string> marker;  // none: no runtime.json
        bool installed;
    };
    // Both JSON shapes are accepted, and the array form takes release first, then executable. The
    // rejected rows cover text that does not parse, keys that are absent or repeated, and
    // executables that leave the directory or are not a regular file there.
    const std::vector<Case> cases = {
        {"valid", R"({"release": "jdk-21+35", "executable": "t/bin/java"})", true},
        {"array form", R"(["jdk-21+35", "t/bin/java"])", true},
        {"other keys ignored", R"({"x": 1, "release": "jdk-21+35", "executable": "t/bin/java"})", true},
        {"missing", std::nullopt, false},
        {"not JSON", "{", false},
        {"trailing text", R"({"release": "r", "executable": "t/bin/java"} x)", false},
        {"missing key", R"({"release": "r"})", false},
        {"duplicate key", R"({"release": "r", "release": "r", "executable": "t/bin/java"})", false},
        {"parent component", R"({"release": "r", "executable": "../outside/java"})", false},
        {"absolute", R"({"release": "r", "executable": "/bin/sh"})", false},
        {"executable gone", R"({"release": "r", "executable": "t/bin/nope"})", false},
        {"executable is a directory", R"({"release": "r", "executable": "t/bin"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        fs::path dir = tmp / "rt";
        TempDir::write(dir / "t" / "bin" / "java", "x");
        // This file makes the parent component case meaningful. Seen from rt, "../outside/java"
        // resolves to a file that exists, so the marker has to be refused for the shape of its
        // path and not because the executable is gone.
        TempDir::write(tmp / "outside" / "java", "x");
        if (c.marker) TempDir::write(dir / "runtime.json", *c.marker);
        std::optional<JavaRuntime> rt = read_runtime_marker(dir);
        ASSERT_EQ(rt.has_value(), c.installed);
        if (rt) {
            EXPECT_EQ(rt->path, dir / "t" / "bin" / "java");
            EXPECT_EQ(rt->release, "jdk-21+35");
        }
    }
    // A directory where the marker should be is no runtime (and no crash).
    TempDir tmp;
    fs::create_directories(tmp / "rt" / "runtime.json");
    EXPECT_FALSE(read_runtime_marker(tmp / "rt").has_value());
}

// ---- unpacking ----

struct Unpack : ::testing::Test {
    // tmp is declared before the paths because members are initialised in declaration order and
    // both paths are built from it.
    TempDir tmp;
    fs::path dest = tmp / "runtimes" / "temurin-jre-21";
    // The installer derives this name itself by appending .installing to the destination; the
    // tests repeat the rule here to look inside. Being a sibling of dest, it also decides where
    // the "../" paths of the hostile archives lead.
    fs::path staging = tmp / "runtimes" / "temurin-jre-21.installing";

    // Writes the bytes under cache and returns their path. The name matters as much as the
    // content, since the installer picks the archive format from it.
    fs::path archive(const std::string& name, const std::string& bytes) {
        fs::path p = tmp / "cache" / name;
        TempDir::write(p, bytes);
        return p;
    }
};

TEST_F(Unpack, ExecutableIsFoundInTheKnownLayouts) {
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
        bool plain;
        std::string expected;
    };
    // In the row with two candidates the root file is packed first, yet the one under T is
    // expected, so the choice does not follow archive order. In the last row plain is false, which
    // makes bin/javaw.exe the name sought and bin/java irrelevant.
    const std::vector<Case> cases = {
        {"one top directory", testkit::runtime_layout("jdk-21.0.5+11-jre"), true, "jdk-21.0.5+11-jre/bin/java"},
        {"at the root", {ArchiveEntry::file("bin/javaw.exe", "x", 0755)}, false, "bin/javaw.exe"},
        {"Contents/Home", {ArchiveEntry::file("T/Contents/Home/bin/java", "x", 0755)}, true, "T/Contents/Home/bin/java"},
        {"top directory wins over the root",
         {ArchiveEntry::file("bin/java", "root", 0755), ArchiveEntry::file("T/bin/java", "top", 0755)},
         true,
         "T/bin/java"},
        {"only the platform's name counts",
         {ArchiveEntry::file("T/bin/java", "x", 0755), ArchiveEntry::file("T/bin/javaw.exe", "x")},
         false,
         "T/bin/javaw.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one archive name and one destination, so each row after the first also
        // replaces the runtime that the previous row installed.
        fs::path a = archive("rt.tar.gz", testkit::build_tar_gz(c.entries));
        Result<JavaRuntime> rt = install_java_archive(a, dest, "jdk-21+35", c.plain);
        ASSERT_TRUE(rt.ok()) << rt.error().message();
        EXPECT_EQ(rt->path, dest / fs::path(c.expected));
        EXPECT_EQ(rt->release, "jdk-21+35");
        // The marker is compared byte for byte: two-space indentation, release before executable,
        // no final newline. The executable is stored relative to the runtime directory and with
        // forward slashes, while the returned path is absolute under dest.
        EXPECT_EQ(read_file(dest / "runtime.json"),
                  "{\n  \"release\": \"jdk-21+35\",\n  \"executable\": \"" + c.expected + "\"\n}");
        EXPECT_FALSE(fs::exists(staging));
    }
}

#ifndef _WIN32  // MinGW's library cannot create symbolic links, and Windows has no file modes
TEST_F(Unpack, ModesAndInnerLinksAreKept) {
    std::vector<ArchiveEntry> entries = testkit::runtime_layout("T");
    entries.push_back(ArchiveEntry::directory("T/legal/java.base/"));
    entries.push_back(ArchiveEntry::file("T/legal/java.base/LICENSE", "license"));
    // The two link kinds resolve their targets differently. A symbolic link is relative to its own
    // directory, so this one leads from T/legal/java.xml to T/legal/java.base/LICENSE. The hard
    // link below names its target from the archive root.
    entries.push_back(ArchiveEntry::symlink("T/legal/java.xml/LICENSE", "../java.base/LICENSE"));
    entries.push_back(ArchiveEntry::hardlink("T/lib/modules.copy", "T/lib/modules"));
    fs::path a = archive("rt.tar.gz", testkit::build_tar_gz(entries));

    Result<JavaRuntime> rt = install_java_archive(a, dest, "r", true);
    ASSERT_TRUE(rt.ok()) << rt.error().message();
    // Both directions are checked: bin/java must keep its execute bit, and the plain release file
    // must not gain one, which a blanket chmod over the tree would cause.
    fs::perms java_perms = fs::status(dest / "T/bin/java").permissions();
    EXPECT_NE(java_perms & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(dest / "T/release").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::is_symlink(dest / "T/legal/java.xml/LICENSE"));
    EXPECT_EQ(read_file(dest / "T/legal/java.xml/LICENSE"), "license");
    EXPECT_EQ(read_file(dest / "T/lib/modules.copy"), "modules");
}
#endif

TEST_F(Unpack, FormatFollowsTheNameAndAStaleInstallIsReplaced) {
    // A left-over staging directory and an old runtime directory go away.
    TempDir::write(staging / "junk", "x");
    TempDir::write(dest / "old" / "file", "x");

    // The upper-case suffix is deliberate: .ZIP has to select the ZIP reader just as .zip does.
    // The layout is built with javaw.exe to match the false passed as the last argument below.
    fs::path zip = archive("OpenJDK21U-jre_x64_windows.ZIP", testkit::build_zip(testkit::runtime_layout("T", "javaw.exe")));
    Result<JavaRuntime> rt = install_java_archive(zip, dest, "r", false);
    ASSERT_TRUE(rt.ok()) << rt.error().message();
    EXPECT_EQ(rt->path, dest / "T" / "bin" / "javaw.exe");
    EXPECT_FALSE(fs::exists(dest / "old"));
    EXPECT_FALSE(fs::exists(staging));

    // Any other name is a gzip tar: a ZIP under such a name does not read,
    // and a tar without gzip is refused too.
    fs::path misnamed = archive("rt.tar.gz", testkit::build_zip(testkit::runtime_layout("T")));
    // The two mismatches end in different error kinds. ZIP bytes read as a gzip tar give Io with
    // the archive path as context, while tar bytes read as a ZIP give InvalidData with the path in
    // its what member.
    Result<JavaRuntime> bad = install_java_archive(misnamed, dest, "r", true);
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().is<error::Io>()) << bad.error().debug();
    EXPECT_EQ(bad.error().as<error::Io>().context, path_display(misnamed));

    // A ZIP name over tar bytes is a ZIP reader failure.
    fs::path not_zip = archive("rt.zip", testkit::build_tar_gz(testkit::runtime_layout("T")));
    bad = install_java_archive(not_zip, dest, "r", true);
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().is<error::InvalidData>()) << bad.error().debug();
    EXPECT_EQ(bad.error().as<error::InvalidData>().what, path_display(not_zip));
}

TEST_F(Unpack, FailuresLeaveNoMarkedRuntime) {
    // No executable: the staging directory stays, without a marker, and the
    // runtime directory is not created.
    fs::path a = archive("rt.tar.gz", testkit::build_tar_gz({ArchiveEntry::file("T/lib/modules", "m")}));
    Result<JavaRuntime> rt = install_java_archive(a, dest, "r", true);
    ASSERT_FALSE(rt.ok());
    EXPECT_EQ(rt.error().message(), "invalid data from " + path_display(a) + ": no Java executable in archive");
    // The unpacked file shows that the search for an executable runs after extraction and inside
    // the staging directory. As the marker is absent and dest was not created, the next launch
    // sees no runtime and can start afresh.
    EXPECT_TRUE(fs::exists(staging / "T" / "lib" / "modules"));
    EXPECT_FALSE(fs::exists(staging / "runtime.json"));
    EXPECT_FALSE(fs::exists(dest));

    // Missing archive, and a staging directory that cannot be made (a
    // regular file in the way).
    rt = install_java_archive(tmp / "cache" / "missing.tar.gz", dest, "r", true);
    ASSERT_FALSE(rt.ok());
    EXPECT_EQ(rt.error().as<error::Io>().context, path_display(tmp / "cache" / "missing.tar.gz"));

    TempDir::write(tmp / "file", "x");
    // The parent of this destination is a regular file, so creating the directory fails before the
    // archive's content matters. The error names the .installing path, the first thing the
    // installer tries to make there.
    rt = install_java_archive(a, tmp / "file" / "rt", "r", true);
    ASSERT_FALSE(rt.ok());
    EXPECT_EQ(rt.error().as<error::Io>().context, path_display(tmp / "file" / "rt.installing"));
}

TEST_F(Unpack, AFullDiskFailsTheUnpackEvenWhenSpaceComesBackBeforeTheMarker) {
    // The disk holds 4 MiB. After the 2 MiB filler less than 2 MiB is left for 6 MiB of modules,
    // so that write must fail. Emptying the filler then frees enough for the small files, and an
    // unpacker that lost the write error would go on to mark a truncated runtime as installed.
    testkit::SmallFileSystem disk(4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    // The filler takes 2 MiB, the modules fill the rest of the disk and do
    // not fit; the filler's second entry (empty) frees its space again, so
    // the executable and the marker would fit afterwards.
    const std::string modules(6 << 20, 'm');
    fs::path a = archive("rt.tar.gz", testkit::build_tar_gz({
                                          ArchiveEntry::file("T/filler", std::string(2 << 20, 'f')),
                                          ArchiveEntry::file("T/lib/modules", modules),
                                          ArchiveEntry::file("T/filler", ""),
                                          ArchiveEntry::file("T/bin/java", "#!/bin/sh\n", 0755),
                                      }));
    // Just the destination lies on the small disk. The archive stays in the fixture's directory,
    // so running out of space can only come from the unpacking.
    const fs::path on_disk = disk.path() / "temurin-jre-21";
    Result<JavaRuntime> rt = install_java_archive(a, on_disk, "r", true);
    // The streamed text is evaluated only when the assertion fails, that is when the install
    // wrongly succeeded. That matters because file_size throws if the file does not exist, as is
    // the case after the expected failure.
    ASSERT_FALSE(rt.ok()) << "unpacked " << fs::file_size(on_disk / "T" / "lib" / "modules") << " bytes, "
                          << (read_file(on_disk / "T" / "lib" / "modules") == modules ? "whole" : "not as packed");
    EXPECT_NE(rt.error().message().find("No space left on device"), std::string::npos) << rt.error().message();
    EXPECT_FALSE(read_runtime_marker(on_disk).has_value());
    EXPECT_FALSE(fs::exists(on_disk));
}

TEST_F(Unpack, HostileArchivesWriteNothingOutsideTheStagingDirectory) {
    const fs::path outside = tmp / "outside";
    // Two existing files serve as targets: secret lies two levels above the staging directory and
    // down into outside, victim right beside the staging directory. Their contents are compared
    // after each case to notice a write that went through a link.
    TempDir::write(outside / "secret", "secret");
    TempDir::write(tmp / "runtimes" / "victim", "victim");
    const std::string abs_outside = (outside / "abs").string();
    const std::string abs_secret = (outside / "secret").string();

    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
    };
    // Paths are counted from the staging directory: one ".." is runtimes, two are tmp, so
    // "../../outside/dotdot" lands in tmp/outside. The redirected links work in two steps: once s
    // points to ".", the target "s/.." of up means runtimes, and up/victim names the file next to
    // the staging directory. Checking each link when it is created cannot see this, because s does
    // not exist yet when up is made.
    const std::vector<Case> cases = {
        {"parent entry", {ArchiveEntry::file("../../outside/dotdot", "pwned")}},
        {"inner parent entry", {ArchiveEntry::file("T/../../../outside/dotdot", "pwned")}},
        {"absolute entry", {ArchiveEntry::file(abs_outside, "pwned")}},
        {"symlink outside, then a write through it",
         {ArchiveEntry::symlink("T/out", "../../../outside"), ArchiveEntry::file("T/out/through", "pwned")}},
        {"absolute symlink, then a write through it",
         {ArchiveEntry::symlink("out", outside.string()), ArchiveEntry::file("out/through", "pwned")}},
        // "up" looks inside until "s" turns "s/.." into the parent directory.
        {"symlink redirected by a later link", {ArchiveEntry::symlink("up", "s/.."), ArchiveEntry::symlink("s", ".")}},
        {"write through a redirected link",
         {ArchiveEntry::symlink("up", "s/.."), ArchiveEntry::symlink("s", "."), ArchiveEntry::file("up/dotdot", "pwned")}},
        {"hard link to an outside file, then a write to it",
         {ArchiveEntry::hardlink("h", abs_secret), ArchiveEntry::file("h", "pwned")}},
        {"hard link climbing out", {ArchiveEntry::hardlink("h", "../../outside/secret"), ArchiveEntry::file("h", "pwned")}},
        {"hard link through a redirected link",
         {ArchiveEntry::symlink("up", "s/.."), ArchiveEntry::symlink("s", "."), ArchiveEntry::hardlink("h", "up/victim"),
          ArchiveEntry::file("h", "pwned")}},
    };
    for (const Case& c : cases) {
        for (bool zip : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (zip ? " (zip)" : " (tar)"));
            std::vector<ArchiveEntry> entries = c.entries;
            // A complete, installable runtime follows the crafted entries. Without it every case
            // would fail for lack of an executable, and the test would pass even if the entries
            // had been accepted.
            for (ArchiveEntry& e : testkit::runtime_layout("T")) entries.push_back(e);
            bool hardlinks = std::any_of(entries.begin(), entries.end(),
                                         [](const ArchiveEntry& e) { return e.type == ArchiveEntry::Type::Hardlink; });
            if (zip && hardlinks) continue;  // ZIP has no hard links
#ifdef _WIN32
            bool links = std::any_of(entries.begin(), entries.end(), [](const ArchiveEntry& e) {
                return e.type == ArchiveEntry::Type::Symlink || e.type == ArchiveEntry::Type::Hardlink;
            });
            if (links) continue;  // link creation needs a privilege there
#endif
            fs::path a = zip ? archive("rt.zip", testkit::build_zip(entries))
                             : archive("rt.tar.gz", testkit::build_tar_gz(entries));
            Result<JavaRuntime> rt = install_java_archive(a, dest, "r", true);
            ASSERT_FALSE(rt.ok());
            // Either kind is accepted because the cases may be refused at different points, by a
            // file system operation or by a check of the archive's data. What must hold for all of
            // them is the state on disk checked below.
            EXPECT_TRUE(rt.error().is<error::Io>() || rt.error().is<error::InvalidData>()) << rt.error().debug();
            EXPECT_FALSE(fs::exists(dest));
            EXPECT_EQ(read_file(outside / "secret"), "secret");
            EXPECT_EQ(read_file(tmp / "runtimes" / "victim"), "victim");
            std::vector<fs::path> outside_files;
            for (const auto& e : fs::recursive_directory_iterator(outside)) outside_files.push_back(e.path());
            // The listing catches new files under outside, the content checks above catch changed
            // ones. The two dotdot checks below cover the parent directories that a wrongly
            // resolved path would reach.
            EXPECT_EQ(outside_files, std::vector<fs::path>{outside / "secret"});
            EXPECT_FALSE(fs::exists(tmp / "dotdot"));
            EXPECT_FALSE(fs::exists(tmp / "runtimes" / "dotdot"));
        }
    }
}

// ---- ensure_java_runtime against a loopback service ----

struct Ensure : ::testing::Test {
    TempDir tmp;
    FakeAdoptium service;
    // The Linux profile is fixed and not taken from the build, so query strings, archive names and
    // bin/java are the same wherever the tests run. Retries are set to go without waits, which
    // keeps the failure cases quick.
    JavaContext context{DataDir{tmp.path()}, JavaConfig{21, JavaDistribution::Temurin, JavaImageType::Jre},
                        *http::build_http_client(), ServiceRoots{}, JavaPlatform::linux_x64(), testkit::retry_without_waits()};
    ProgressChannel channel = Progress::channel();
    fs::path dir = tmp / "runtimes" / "temurin-jre-21";

    // ServiceRoots starts out with the public service's address. Replacing it before each test
    // body sends the requests to the loopback service instead.
    void SetUp() override { context.roots.adoptium_api = service.root(); }

    // The release name and the archive's top directory differ by the "-jre" suffix, so a test can
    // tell a release taken from the service's answer from one derived from the directory name.
    void publish_good(const std::string& name = "OpenJDK21U-jre_x64_linux.tar.gz") {
        service.publish(21, "jdk-21.0.5+11", name, testkit::build_tar_gz(testkit::runtime_layout("jdk-21.0.5+11-jre")));
    }

    Result<JavaRuntime> ensure(std::optional<fs::path> java_path = std::nullopt, std::stop_token stop = {}) {
        return ensure_java_runtime(context, 21, java_path, channel.sender, stop);
    }
};

TEST_F(Ensure, InstallsOnceThenReadsTheMarker) {
    publish_good();
    // Starting from stage 2 makes the change visible: an install has to move the stage to 1, as
    // checked further down. Later the stage is set to 3 to show that finding an installed runtime
    // leaves it alone.
    channel.sender.set_stage(2);
    log::Capture logs;

    Result<JavaRuntime> rt = ensure();
    ASSERT_TRUE(rt.ok()) << rt.error().message();
    EXPECT_EQ(rt->path, dir / "jdk-21.0.5+11-jre" / "bin" / "java");
    EXPECT_EQ(rt->release, "jdk-21.0.5+11");
    EXPECT_EQ(read_runtime_marker(dir), *rt);

    std::vector<testkit::RecordedRequest> queries = service.server().requests(FakeAdoptium::query_path(21));
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].query, "architecture=x64&image_type=jre&os=linux&vendor=eclipse");
    EXPECT_EQ(service.archive_hits("OpenJDK21U-jre_x64_linux.tar.gz"), 1u);
    // A successful install deletes the downloaded archive from the cache; a failed unpack keeps
    // it, as FailedUnpackKeepsTheArchiveForInspection shows.
    EXPECT_FALSE(fs::exists(tmp / "cache" / "OpenJDK21U-jre_x64_linux.tar.gz"));

    ProgressValue p = channel.sender.snapshot();
    EXPECT_EQ(p.stage, 1);
    EXPECT_GT(p.total, 0u);
    EXPECT_EQ(p.done, p.total);
    auto installing = logs.find(log::Level::Info, "installing Java runtime");
    ASSERT_EQ(installing.size(), 1u);
    EXPECT_EQ(installing[0].target, "larkeno_core::java");
    EXPECT_EQ(*installing[0].field("release"), "jdk-21.0.5+11");

    // Installed: no request, no stage change.
    channel.sender.set_stage(3);
    Result<JavaRuntime> again = ensure();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *rt);
    // Two is the total of the first install, one query and one archive download, so the second
    // call added nothing.
    EXPECT_EQ(service.server().requests().size(), 2u);
    EXPECT_EQ(channel.sender.snapshot().stage, 3);

    // The jdk image type is a runtime of its own.
    context.config.image_type = JavaImageType::Jdk;
    service.answer(21, "[]");
    Result<JavaRuntime> jdk = ensure();
    ASSERT_FALSE(jdk.ok());
    EXPECT_EQ(service.server().requests().back().query, "architecture=x64&image_type=jdk&os=linux&vendor=eclipse");
}

TEST_F(Ensure, BrokenMarkerIsReinstalledOverTheOldDirectory) {
    publish_good();
    TempDir::write(dir / "jdk-21.0.5+11-jre" / "bin" / "java", "old");
    TempDir::write(dir / "stale", "x");
    // The parent components make this marker invalid although a file exists at the usual bin/java
    // place. The installer must not fall back on that file, and the stale file shows that the
    // directory is replaced as a whole and not merged.
    TempDir::write(dir / "runtime.json", R"({"release": "old", "executable": "../../../bin/sh"})");

    Result<JavaRuntime> rt = ensure();
    ASSERT_TRUE(rt.ok()) << rt.error().message();
    EXPECT_EQ(rt->release, "jdk-21.0.5+11");
    EXPECT_FALSE(fs::exists(dir / "stale"));
    EXPECT_EQ(service.query_hits(21), 1u);
}

TEST_F(Ensure, ConfiguredJavaPathIsUsedAsItIs) {
    publish_good();
    fs::path java = tmp / "my java" / "java";
    TempDir::write(java, "x");
    channel.sender.set_stage(2);

    Result<JavaRuntime> rt = ensure(java);
    ASSERT_TRUE(rt.ok());
    // A configured path skips the service and the marker: it is returned unchanged with the fixed
    // release "custom". The file holds a single "x", so the check is about existence and does not
    // run the program.
    EXPECT_EQ(*rt, (JavaRuntime{java, "custom"}));

#ifndef _WIN32  // MinGW's library cannot create symbolic links
    fs::path link = tmp / "java-link";
    fs::create_symlink(java, link);
    rt = ensure(link);
    ASSERT_TRUE(rt.ok());
    // The link itself is returned, not its target, so a user's link keeps working when it is later
    // pointed at another Java.
    EXPECT_EQ(rt->path, link);
#endif

    // A directory or a missing file fails, even with a managed runtime installed.
    ASSERT_TRUE(ensure().ok());
    size_t requests = service.server().requests().size();
    for (const fs::path& bad : {tmp / "my java", tmp / "missing" / "java"}) {
        SCOPED_TRACE(bad.string());
        Result<JavaRuntime> r = ensure(bad);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is<error::Other>());
        EXPECT_EQ(r.error().message(), "the configured Java executable does not exist: " + path_display(bad));
    }
    EXPECT_EQ(service.server().requests().size(), requests);
}

TEST_F(Ensure, ServiceAnswersThatEndTheLaunch) {
    // Nothing published for the platform.
    service.answer(21, "[]");
    Result<JavaRuntime> rt = ensure();
    ASSERT_FALSE(rt.ok());
    EXPECT_TRUE(rt.error().is<error::UnsupportedPlatform>());
    EXPECT_EQ(rt.error().message(), "unsupported platform: no Java 21 runtime is published for linux x64");

    context.platform = JavaPlatform::windows_x64();
    rt = ensure();
    ASSERT_FALSE(rt.ok());
    EXPECT_EQ(rt.error().message(), "unsupported platform: no Java 21 runtime is published for windows x64");
    EXPECT_EQ(service.server().requests().back().query,
              "architecture=x64&image_type=jre&os=windows&vendor=eclipse");
    // The platform goes back to Linux because the URL expected in the next step is built for linux
    // x64.
    context.platform = JavaPlatform::linux_x64();

    // Not a list of assets.
    service.answer(21, R"({"binary": {}})");
    rt = ensure();
    ASSERT_FALSE(rt.ok());
    ASSERT_TRUE(rt.error().is<error::InvalidData>());
    EXPECT_EQ(rt.error().as<error::InvalidData>().what,
              adoptium_query_url(service.root(), 21, JavaImageType::Jre, "linux", "x64"));

    // A package name that would leave the cache directory is refused before
    // any download.
    std::string archive = testkit::build_tar_gz(testkit::runtime_layout("T"));
    // The list mixes forward and backward slashes, a drive prefix, the parent directory and an
    // empty name, so the rule is the same on each platform and does not depend on the local path
    // syntax.
    for (std::string name : {"../evil.tar.gz", "a/b.tar.gz", "a\\b.zip", "c:evil.zip", "..", ""}) {
        SCOPED_TRACE(name);
        // Link, checksum and size are all genuine, which leaves the name as the sole reason to
        // refuse the asset. json::array is spelled out so that the outer braces become a list.
        service.answer(21, nlohmann::json::array({{{"binary", {{"package", {{"name", name},
                                                                              {"link", service.server().url("/x")},
                                                                              {"checksum", testkit::sha256_hex(archive)},
                                                                              {"size", archive.size()}}}}},
                                                   {"release_name", "r"}}})
                                   .dump());
        rt = ensure();
        ASSERT_FALSE(rt.ok());
        ASSERT_TRUE(rt.error().is<error::InvalidData>());
    }
    EXPECT_TRUE(service.server().requests("/x").empty());
    // "../evil.tar.gz" joined to the cache directory would end up here, directly in the data
    // directory.
    EXPECT_FALSE(fs::exists(tmp / "evil.tar.gz"));
}

TEST_F(Ensure, DigestMismatchInstallsNothing) {
    publish_good();
    std::string tampered = testkit::build_tar_gz(testkit::runtime_layout("jdk-21.0.5+11-jre"));
    // Flipping one bit keeps the length unchanged, so comparing sizes cannot reveal the change and
    // the digest has to. The service still announces the checksum of the archive that was
    // published, as only the download route is replaced.
    tampered.back() ^= 1;
    service.server().route("GET", FakeAdoptium::archive_path("OpenJDK21U-jre_x64_linux.tar.gz"))
        .respond(testkit::Reply::ok(tampered));
    Result<JavaRuntime> rt = ensure();
    ASSERT_FALSE(rt.ok());
    ASSERT_TRUE(rt.error().is<error::Integrity>()) << rt.error().debug();
    // A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits.
    EXPECT_EQ(rt.error().as<error::Integrity>().expected.size(), 64u);
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Ensure, FailedUnpackKeepsTheArchiveForInspection) {
    // The published checksum matches these bytes, so the download succeeds and the failure comes
    // from the unpacking, which finds no executable.
    service.publish(21, "r", "rt.tar.gz", testkit::build_tar_gz({ArchiveEntry::file("T/lib/modules", "m")}));
    Result<JavaRuntime> rt = ensure();
    ASSERT_FALSE(rt.ok());
    EXPECT_TRUE(rt.error().is<error::InvalidData>());
    EXPECT_TRUE(fs::exists(tmp / "cache" / "rt.tar.gz"));
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Ensure, ConcurrentInstallsOfOneRuntimeShareOneInstall) {
    publish_good();
    constexpr int kLaunches = 4;
    std::vector<runtime::Task<Result<JavaRuntime>>> tasks;
    // The tasks share the fixture's context and data directory within one process, so this covers
    // waiting between threads; TwoProcessesInstallOneRuntimeOnce covers it between processes.
    for (int i = 0; i < kLaunches; ++i) {
        tasks.push_back(runtime::spawn([this](std::stop_token stop) { return ensure(std::nullopt, stop); }));
    }
    std::vector<JavaRuntime> results;
    for (auto& t : tasks) {
        Result<JavaRuntime> rt = t.get();
        ASSERT_TRUE(rt.ok()) << rt.error().message();
        results.push_back(*rt);
    }
    for (const JavaRuntime& rt : results) EXPECT_EQ(rt, results.front());
    // The launches that waited found the runtime installed.
    EXPECT_EQ(service.query_hits(21), 1u);
    EXPECT_EQ(service.archive_hits("OpenJDK21U-jre_x64_linux.tar.gz"), 1u);
    EXPECT_EQ(read_runtime_marker(dir), results.front());
    EXPECT_FALSE(fs::exists(tmp / "runtimes" / "temurin-jre-21.installing"));
}

// Ensures runtime 21 in the data directory args[0] with the Adoptium
// stand-in at args[1]; prints "ok" and the executable, or the error.
LARKENO_CHILD_ROLE(ensure_java_21) {
    ServiceRoots roots;
    roots.adoptium_api = args.at(1);
    JavaContext context{DataDir{args.at(0)}, JavaConfig{21, JavaDistribution::Temurin, JavaImageType::Jre},
                        *http::build_http_client(), roots, JavaPlatform::linux_x64(), testkit::retry_without_waits()};
    auto rt = ensure_java_runtime(context, 21, std::nullopt, Progress::channel().sender);
    // The temporary strings behind both c_str() calls live until the end of the full expression,
    // so the pointers stay valid while printf runs. The parent test compares the end of this
    // output and the exit code.
    std::printf("%s\n", rt ? ("ok " + path_display(rt->path)).c_str() : rt.error().message().c_str());
    return rt ? 0 : 1;
}

// Two launchers need the same runtime at once: the second waits for the
// first. When the first finishes, the second finds the runtime installed;
// when the first is killed half-way through its download, the second
// installs it. Either way both launches that live succeed.
TEST_F(Ensure, TwoProcessesInstallOneRuntimeOnce) {
    const std::string name = "OpenJDK21U-jre_x64_linux.tar.gz";
    const std::string archive = testkit::build_tar_gz(testkit::runtime_layout("jdk-21.0.5+11-jre"));
    for (const bool first_killed : {false, true}) {
        SCOPED_TRACE(first_killed ? "the first is killed" : "the first finishes");
        // Each pass gets its own data directory and service, so no runtime is left over from the
        // pass before and the hit counts start at zero.
        TempDir data;
        FakeAdoptium adoptium;
        adoptium.publish(21, "jdk-21.0.5+11", name, archive);
        // The first archive request is held after half the bytes, which stops the first child in
        // mid-download while it owns the runtime directory. The second request in the sequence
        // gets the whole archive at once; it is used only if the first child is killed.
        testkit::Hold hold(archive.size() / 2);
        adoptium.server()
            .route("GET", FakeAdoptium::archive_path(name))
            .sequence({testkit::Reply::held(archive, hold), testkit::Reply::ok(archive)});
        const std::vector<std::string> args = {data.path().string(), adoptium.root()};

        testkit::TestChild first = testkit::TestChild::start("ensure_java_21", args, tmp.path());
        ASSERT_TRUE(hold.wait_reached());
        testkit::TestChild second = testkit::TestChild::start("ensure_java_21", args, tmp.path());
        // Waiting for this message proves that the second child is blocked before the first one
        // ends. Otherwise it might start late and simply find the runtime installed, without the
        // wait being tested.
        ASSERT_TRUE(second.wait_for_output("waiting for another launcher")) << second.output();

        const fs::path executable = data / "runtimes" / "temurin-jre-21" / "jdk-21.0.5+11-jre" / "bin" / "java";
        const std::string ok = "ok " + path_display(executable) + "\n";
        if (first_killed) {
            // Nothing in the first child gets to clean up here. The second can go on only if the
            // directory lock ends with the process that held it.
            first.kill();
        } else {
            hold.release();
            EXPECT_EQ(first.wait(), 0) << first.output();
            EXPECT_TRUE(first.output().ends_with(ok)) << first.output();
        }
        EXPECT_EQ(second.wait(), 0) << second.output();
        EXPECT_TRUE(second.output().ends_with(ok)) << second.output();

        // After a kill both children have sent a query and an archive request, giving 2 of each.
        // Otherwise the second finds the marker once its wait is over and sends neither, leaving
        // 1.
        const std::size_t installs = first_killed ? 2 : 1;
        EXPECT_EQ(adoptium.query_hits(21), installs);
        EXPECT_EQ(adoptium.archive_hits(name), installs);
        EXPECT_TRUE(read_runtime_marker(data / "runtimes" / "temurin-jre-21"));
        EXPECT_FALSE(fs::exists(data / "runtimes" / "temurin-jre-21.installing"));
        EXPECT_TRUE(fs::is_empty(data / "cache")) << "archive and temporary files are gone";
    }
}

TEST_F(Ensure, WaitingForABusyRuntimeDirectoryHonoursCancellation) {
    publish_good();
    // Another install (or an unpacking left by a cancelled launch) holds the
    // directory.
    auto busy = lock_runtime_dir(dir);
    // Two things are checked: that the call reported no error, and that it actually returned a
    // held lock.
    ASSERT_TRUE(busy.ok() && *busy) << (busy ? "" : busy.error().message());

    auto waiting = runtime::spawn([this](std::stop_token stop) { return ensure(std::nullopt, stop); });
    // A false result means the task is still running after 100 ms. Together with the zero query
    // count it shows that the lock is taken before the service is contacted.
    EXPECT_FALSE(waiting.join_for(100ms));
    EXPECT_EQ(service.query_hits(21), 0u);  // it has not started anything

    waiting.cancel();
    ASSERT_TRUE(waiting.join_for(5s));
    Result<JavaRuntime> cancelled = waiting.get();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(is_cancelled(cancelled.error()));

    // Once the holder is done, the next launch installs.
    auto next = runtime::spawn([this](std::stop_token stop) { return ensure(std::nullopt, stop); });
    EXPECT_FALSE(next.join_for(50ms));
    // Resetting the handle gives up the lock while the Result around it stays alive; this is what
    // lets the waiting task proceed.
    busy->reset();
    Result<JavaRuntime> rt = next.get();
    ASSERT_TRUE(rt.ok()) << rt.error().message();
    // The count covers the whole test, so a single query also shows that the cancelled launch sent
    // none.
    EXPECT_EQ(service.query_hits(21), 1u);

    // A different runtime directory is not held up by another's lock.
    auto other = lock_runtime_dir(tmp / "runtimes" / "temurin-jre-17");
    auto mine = lock_runtime_dir(tmp / "runtimes" / "temurin-jdk-21");
    EXPECT_TRUE(other.ok() && *other && mine.ok() && *mine);
}

}  // namespace
}  // namespace larkeno::java
