/*
 * Runs install_minecraft from start to end against fake services and judges it by what it leaves
 * behind: files on disk, requests per path, the last progress value and the error. A test
 * describes the services, overrides single routes where needed, and only then installs through the
 * fixture, because the first installation already fills the cache in `data`. Request counts add up
 * for as long as a GameServices object lives, so after a second or third installation the expected
 * numbers are totals. A test that needs another cold start points `data` at an unused directory.
 * The sidecar parser is tested on its own with a table of bodies.
 */
#include "minecraft/install.h"

#include "launch_stage.h"
#include "testkit/child.h"
#include "testkit/digests.h"
#include "testkit/game_services.h"
#include "testkit/retry.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>

namespace larkeno::minecraft::install {
namespace {

namespace fs = std::filesystem;
using testkit::FakeAsset;
using testkit::FakeLibrary;
using testkit::GameServices;
using testkit::GameServicesDescription;
using testkit::Reply;
using testkit::TempDir;
using testkit::sha1_hex;

// A test starts with an empty data directory and its own progress channel. `data` is built from
// `dir`, so `dir` has to stay declared before it; members are initialised in declaration order.
struct GameInstall : ::testing::Test {
    TempDir dir;
    DataDir data{dir / "data"};
    http::HttpClient client = *http::build_http_client();
    // One channel serves all installations of a test, so a snapshot shows where the latest one
    // stopped.
    ProgressChannel channel = Progress::channel();
    const RetryPolicy& no_waits = testkit::retry_without_waits();

    // The context is built anew on each call from the current `data`, which is why assigning
    // `data` in the middle of a test redirects the next installation. No stop token is passed; the
    // cancellation test therefore calls install_minecraft itself.
    Result<InstalledVersion> install(const GameServices& services, bool verify,
                                     std::string_view version = "1.21.1", std::string loader = "0.16.9") {
        InstallContext context{data, client, services.roots(), no_waits};
        return install_minecraft(context, version, api::LoaderSpec{api::LoaderSpec::Kind::Fabric, loader},
                                 channel.sender, verify);
    }

    // Where the installer is expected to put a library: the relative path comes from the fake
    // services, so the tests and the served version files agree on it.
    fs::path library(const FakeLibrary& l) const { return data.libraries_dir() / GameServices::library_file(l); }
    // Takes the content, not the hash. The digest gives both parts of the path: its first two
    // digits name the directory, and the whole digest names the file. An object stored under an
    // upper-case hash is not found this way.
    fs::path object(std::string_view content) const {
        std::string hash = sha1_hex(content);
        return data.assets_dir() / "objects" / hash.substr(0, 2) / hash;
    }
    // Fixed to the default version of install(); a test that installs another version can't use
    // it.
    fs::path game_file() const { return data.versions_dir() / "1.21.1" / "1.21.1.json"; }
    // Directory and file share the name that loader_profile_id builds from loader 0.16.9 and game
    // 1.21.1.
    fs::path loader_file() const {
        return data.versions_dir() / "fabric-loader-0.16.9-1.21.1" / "fabric-loader-0.16.9-1.21.1.json";
    }
};

// Installs 1.21.1 with loader 0.16.9 into the data directory args[0] from
// the services at the roots args[1..4] (version manifest, loader metadata,
// asset objects, Maven repository); prints "ok" or the error.
LARKENO_CHILD_ROLE(install_game) {
    // The fake services live in the parent process, so the child learns their addresses from its
    // arguments. at() throws when one is missing, which ends the child instead of letting it run
    // with an empty root.
    ServiceRoots roots;
    roots.version_manifest = args.at(1);
    roots.loader_metadata = args.at(2);
    roots.asset_objects = args.at(3);
    roots.maven_repository = args.at(4);
    InstallContext context{DataDir{args.at(0)}, *http::build_http_client(), roots, testkit::retry_without_waits()};
    auto r = install_minecraft(context, "1.21.1", api::LoaderSpec{api::LoaderSpec::Kind::Fabric, "0.16.9"},
                               Progress::channel().sender, false);
    std::printf("%s\n", r ? "ok" : r.error().message().c_str());
    // The parent reads this value through wait(), where 0 means installed. The line printed before
    // it explains a failure in the parent's test output.
    return r ? 0 : 1;
}

// Two launchers install one game version at once: the second waits while
// the first is held in the middle of the client jar, then finds every file
// in place and fetches nothing.
TEST_F(GameInstall, TwoProcessesInstallOneVersionOnce) {
    GameServices services;
    // The hold takes effect after half of the jar's bytes, so the first child has begun the
    // download but can't finish it before release().
    testkit::Hold hold(services.description().client_jar.size() / 2);
    // The second reply is complete on purpose: if the second child did ask for the jar, it would
    // get it and exit, and the request count below would show the mistake, rather than the test
    // hanging on a held reply.
    services.server()
        .route("GET", services.client_path())
        .sequence({Reply::held(services.description().client_jar, hold), Reply::ok(services.description().client_jar)});
    const ServiceRoots roots = services.roots();
    const std::vector<std::string> args = {data.root.string(), roots.version_manifest, roots.loader_metadata,
                                           roots.asset_objects, roots.maven_repository};

    testkit::TestChild first = testkit::TestChild::start("install_game", args, dir.path());
    // The second child may start only when the first is known to be inside the download; otherwise
    // either of the two could come first and the roles would be left to chance.
    ASSERT_TRUE(hold.wait_reached());
    testkit::TestChild second = testkit::TestChild::start("install_game", args, dir.path());
    // Releasing before this text appears could let the first child finish early, and the second
    // would then find a completed installation without ever having waited.
    ASSERT_TRUE(second.wait_for_output("waiting for another launcher")) << second.output();
    hold.release();
    EXPECT_EQ(first.wait(), 0) << first.output();
    EXPECT_EQ(second.wait(), 0) << second.output();

    std::map<std::string, int> hits;
    // Counts the requests of both children together, documents as well as files. A path asked once
    // by each child would show 2.
    for (const auto& request : services.server().requests()) ++hits[request.path];
    for (const auto& [path, n] : hits) EXPECT_EQ(n, 1) << path;
    EXPECT_EQ(TempDir::read(data.versions_dir() / "1.21.1" / "1.21.1.jar"), services.description().client_jar);
}

// Same size, other bytes: only a digest check notices.
void corrupt(const fs::path& p) {
    // Flipping one bit guarantees a changed byte whatever it was: "icon" becomes "Icon", still
    // four bytes. The assertion on empty content leaves only this function, not the calling test,
    // but it does mark the test as failed.
    std::string bytes = TempDir::read(p);
    ASSERT_FALSE(bytes.empty());
    bytes[0] = static_cast<char>(bytes[0] ^ 0x20);
    TempDir::write(p, bytes);
}

// The reference case for a first installation: the merged result, the class path order, the stored
// bytes and the progress totals are all checked on one run, without verification.
TEST_F(GameInstall, ColdInstallFetchesEverythingAndReportsTheMergedVersion) {
    GameServices services;
    auto r = install(services, false);
    ASSERT_TRUE(r.ok()) << r.error().message();
    const InstalledVersion& v = *r;

    EXPECT_EQ(v.id, "fabric-loader-0.16.9-1.21.1");
    EXPECT_EQ(v.minecraft_version, "1.21.1");
    EXPECT_EQ(v.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    EXPECT_EQ(v.asset_index, "17");
    EXPECT_EQ(v.java_major, 21u);
    // The game's arguments first, then the loader's.
    ASSERT_EQ(v.jvm_arguments.size(), 4u);
    // Index 3 is the last of the four JVM arguments, so the loader's argument has to come after
    // the game's. The spaces inside the text are part of the value and must survive parsing and
    // merging.
    EXPECT_EQ(std::get<std::string>(v.jvm_arguments[3]), "-DFabricMcEmu= net.minecraft.client.main.Main ");
    EXPECT_EQ(v.game_arguments.size(), 3u);

    // Loader libraries first; libraries denied by their rules, the one
    // without a file and the game library the loader replaces are absent.
    std::string here(os_text(build_os));
    // The comparison below is exact in order as well as content. "shared:1.1" stands first as the
    // loader's library, and the natives entry depends on the system the test was built for.
    std::vector<fs::path> expected;
    for (std::string name : std::vector<std::string>{"com.example:shared:1.1", "net.fabricmc:fabric-loader:0.16.9",
                             "net.fabricmc:intermediary:1.21.1", "com.example:core:1.0",
                             "com.example:natives:1.0:natives-" + here, "com.example:windowed:1.0",
                             "org.example:plain:1.0"})
        expected.push_back(library(services.library(name)));
    expected.push_back(data.versions_dir() / "1.21.1" / "1.21.1.jar");
    EXPECT_EQ(v.classpath, expected);

    // Stops before the last entry, the client jar, whose content is compared on the next line.
    // Writing the bound as i + 1 < size also avoids the unsigned wrap that size - 1 would give on
    // an empty list.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_TRUE(fs::is_regular_file(expected[i])) << expected[i];
    EXPECT_EQ(TempDir::read(expected.back()), "client jar bytes");
    for (const FakeLibrary& l : services.description().libraries) {
        // Splits the described libraries by whether the class path should hold them. A wanted one
        // must have the served bytes; an unwanted one must not even have been requested. Libraries
        // without an artifact are left out of the second check, since there is no file to ask for.
        bool wanted = std::find(expected.begin(), expected.end(), library(l)) != expected.end();
        if (wanted) {
            EXPECT_EQ(TempDir::read(library(l)), l.content) << l.name;
        } else if (l.source != FakeLibrary::Source::NoArtifact) {
            EXPECT_EQ(services.hits(services.library_path(l)), 0u) << l.name;
        }
    }

    // Both documents stored; the loader profile with the service's bytes.
    EXPECT_EQ(TempDir::read(game_file()), services.version_file());
    EXPECT_EQ(TempDir::read(loader_file()), services.loader_profile());
    EXPECT_FALSE(fs::exists(loader_file().string() + ".tmp"));
    EXPECT_EQ(TempDir::read(data.assets_dir() / "indexes" / "17.json"), services.asset_index());

    // Two asset names with one hash: one file, one request.
    EXPECT_EQ(TempDir::read(object("step")), "step");
    EXPECT_EQ(TempDir::read(object("icon")), "icon");
    EXPECT_EQ(services.hits(services.object_path(sha1_hex("step"))), 1u);

    // The asset stage counts the index and each distinct object once.
    ProgressValue p = channel.receiver.snapshot();
    EXPECT_EQ(p.stage, stage_number(LaunchStage::Assets));
    // The 8 is "step" plus "icon", four bytes each. "step" is listed under two names, so counting
    // names instead of distinct objects would add 12.
    EXPECT_EQ(p.total, services.asset_index().size() + 8);
    EXPECT_EQ(p.done, p.total);
}

// The asset stage's reading runs ahead of its turn, but its effects stay in
// their place: with the index already fetched, a client jar that fails ends
// the installation in the game stage with the index written nowhere. The same index, damaged on the service, is fetched
// again in the asset stage and fails there as a download.
TEST_F(GameInstall, AssetIndexReadAheadShowsOnlyInTheAssetStage) {
    {
        GameServices services;
        services.server().route("GET", services.client_path()).handler([&](const testkit::RecordedRequest&) {
            // The jar's reply is held back until the index has been answered, for at most ten
            // seconds. This fixes the order the test is about: the index is already fetched when
            // the client jar fails. Without the wait the 404 could arrive first and the test would
            // prove nothing.
            services.server().wait_answered(services.asset_index_path(), 1, std::chrono::seconds(10));
            return Reply::status_only(404);
        });
        auto r = install(services, false);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().http_status(), 404);
        EXPECT_EQ(services.server().answered(services.asset_index_path()), 1u);
        // Not even the directory may exist: bytes read ahead are kept from the disk until the
        // asset stage begins.
        EXPECT_FALSE(fs::exists(data.assets_dir() / "indexes"));
        EXPECT_EQ(channel.receiver.snapshot().stage, stage_number(LaunchStage::Game));
    }
    {
        TempDir fresh;
        // The first block left files behind in the old directory, so this half starts cold again
        // in its own one.
        data = DataDir{fresh / "data"};
        GameServices services;
        std::string damaged = services.asset_index();
        // Replaces the last byte with white space and keeps the length, so the size still agrees
        // and the digest has to reveal the damage. The choice between space and newline ensures
        // that the byte really changes, even if the document already ended in a space.
        damaged.back() = damaged.back() == ' ' ? '\n' : ' ';
        services.server().route("GET", services.asset_index_path()).respond(Reply::json(damaged));
        auto r = install(services, false);
        ASSERT_FALSE(r.ok());
        ASSERT_TRUE(r.error().is<error::Integrity>()) << r.error().message();
        // The error names the final place of the index, although nothing was stored there.
        EXPECT_EQ(r.error().as<error::Integrity>().path, data.assets_dir() / "indexes" / "17.json");
        EXPECT_FALSE(fs::exists(data.assets_dir() / "indexes" / "17.json"));
        EXPECT_EQ(channel.receiver.snapshot().stage, stage_number(LaunchStage::Assets));
    }
}

TEST_F(GameInstall, SidecarsAreAskedForFilesWithoutDigestThatAreMissingOrVerified) {
    GameServices services;
    // `when_asked` is the running total of sidecar requests expected for a library that qualifies.
    // Libraries that state a digest or don't come from a Maven repository must stay at 0
    // throughout.
    auto sidecar_hits = [&](std::size_t when_asked) {
        for (const FakeLibrary& l : services.description().libraries) {
            bool maven = l.source == FakeLibrary::Source::Maven || l.source == FakeLibrary::Source::DefaultMaven;
            EXPECT_EQ(services.hits(services.sidecar_path(l)), maven && !l.states_digest ? when_asked : 0u) << l.name;
        }
    };
    ASSERT_TRUE(install(services, false).ok());
    sidecar_hits(1);
    // A normal launch takes present files as they are.
    ASSERT_TRUE(install(services, false).ok());
    sidecar_hits(1);
    // A verification asks again for every file that states no digest.
    ASSERT_TRUE(install(services, true).ok());
    // One request from the first installation, none from the second, one more from the
    // verification.
    sidecar_hits(2);
}

TEST_F(GameInstall, SidecarDigestIsCheckedAndAMissingSidecarMeansNoCheck) {
    // The repository's jars differ from what the sidecars describe, except
    // where there is no sidecar at all.
    GameServicesDescription d;
    FakeLibrary described;
    described.name = "org.example:described:1.0";
    described.content = "served bytes";
    described.source = FakeLibrary::Source::Maven;
    described.in_loader = true;
    described.sidecar = FakeLibrary::Sidecar::Custom;
    // The sidecar holds the digest of "other bytes" while the jar served is "served bytes", so the
    // download must fail its check. The newline at the end has to be ignored by the parser.
    described.sidecar_body = sha1_hex("other bytes") + "\n";
    d.libraries = {described};
    GameServices services(d);
    auto r = install(services, false);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is<error::Integrity>()) << r.error().message();
    EXPECT_EQ(r.error().as<error::Integrity>().expected, sha1_hex("other bytes"));
    // A download that fails its digest must leave nothing at the final path; a later normal launch
    // would accept a file of any content there.
    EXPECT_FALSE(fs::exists(library(described)));

    // Without a sidecar the same jar is accepted as served.
    data = DataDir{dir / "data2"};
    // The list holds copies, so the changed library has to be assigned to it again before the
    // second set of services is built.
    described.sidecar = FakeLibrary::Sidecar::Missing;
    d.libraries = {described};
    GameServices unchecked(d);
    ASSERT_TRUE(install(unchecked, false).ok());
    EXPECT_EQ(TempDir::read(library(described)), "served bytes");
}

TEST(SidecarDigest, FirstTokenMustBeFortyHexDigits) {
    const std::string digest = sha1_hex("x");
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string body;
        std::optional<std::string> digest;
    };
    // The refused digests each miss by one thing: substr(1) leaves 39 digits, adding "0" makes 41,
    // and 39 digits plus "g" have the right length but a character that isn't hexadecimal. In the
    // row with \xFF the first token alone would pass; the body is refused as a whole.
    std::vector<Case> cases = {
        {digest, digest},
        {upper, digest},
        {" \t\n" + digest + "  x.jar\n", digest},
        // U+00A0 and U+2003 are white space too.
        {"\xC2\xA0" + digest + "\xE2\x80\x83x.jar", digest},
        {digest.substr(1), std::nullopt},
        {digest + "0", std::nullopt},
        {digest.substr(1) + "g", std::nullopt},
        {digest + "x.jar", std::nullopt},
        {"", std::nullopt},
        {"   \n", std::nullopt},
        {digest + " \xFF", std::nullopt},  // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(sidecar_digest(c.body), c.digest) << c.body;
}

TEST_F(GameInstall, UpperCaseObjectHashKeepsItsCaseInUrlAndPath) {
    const std::string lower = sha1_hex("upper");
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    GameServicesDescription d = GameServicesDescription::standard();
    // The third value replaces the hash the index would state for this content, here the same
    // digest in capitals. The object is then served by hand under that spelling.
    d.assets.push_back(FakeAsset{"textures/upper.png", "upper", upper});
    GameServices services(d);
    services.server().route("GET", services.object_path(upper)).respond(Reply::ok("upper"));

    ASSERT_TRUE(install(services, false).ok());
    const fs::path stored = data.assets_dir() / "objects" / upper.substr(0, 2) / upper;
    EXPECT_EQ(TempDir::read(stored), "upper");
    EXPECT_EQ(services.hits(services.object_path(upper)), 1u);
    EXPECT_EQ(services.hits(services.object_path(lower)), 0u);

    // The digest is compared without regard to case, so a verification
    // finds the object intact.
    ASSERT_TRUE(install(services, true).ok());
    EXPECT_EQ(services.hits(services.object_path(upper)), 1u);
}

// An index above 1 MiB is read in parts and parsed in pieces while it is
// hashed: a damaged byte in its middle is still noticed, and the index
// fetched again.
TEST_F(GameInstall, LargeIndexOnDiskIsCheckedWhole) {
    GameServicesDescription d = GameServicesDescription::standard();
    // 300 names with 3800 filler characters each give 1,140,000 bytes, more than the 1,048,576 of
    // 1 MiB. They all share one content, so the index grows large while just one object is added
    // to the downloads.
    for (int i = 0; i < 300; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", i);
        d.assets.push_back(FakeAsset{"zz/" + std::string(number) + "/" + std::string(3800, 'n'), "shared", std::nullopt});
    }
    GameServices services(d);
    // Guards the purpose of the test: if the fake index were written more compactly and fell below
    // the limit, the reading in parts would no longer be exercised.
    ASSERT_GT(services.asset_index().size(), 1u << 20);
    ASSERT_TRUE(install(services, false).ok());
    const fs::path index = data.assets_dir() / "indexes" / "17.json";
    std::size_t before = services.total_requests();
    ASSERT_TRUE(install(services, false).ok());
    EXPECT_EQ(services.total_requests(), before);

    std::string bytes = TempDir::read(index);
    // A single flipped bit in the middle leaves the size as it was, so comparing sizes would not
    // notice it.
    bytes[bytes.size() / 2 + 11] ^= 0x01;
    TempDir::write(index, bytes);
    // This is a normal launch, not a verification: unlike libraries and objects, the index has its
    // digest checked here too.
    auto r = install(services, false);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(services.hits(services.asset_index_path()), 2u);
    EXPECT_EQ(TempDir::read(index), services.asset_index());
}

// The total covers documents, sidecars, jars and objects alike, so an unneeded request of any kind
// breaks the test. The class path must come out the same when it is built from the cached
// documents.
TEST_F(GameInstall, SecondNormalRunMakesNoRequest) {
    GameServices services;
    auto first = install(services, false);
    ASSERT_TRUE(first.ok()) << first.error().message();
    std::size_t before = services.total_requests();

    auto second = install(services, false);
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_EQ(services.total_requests(), before);
    EXPECT_EQ(second->classpath, first->classpath);
    EXPECT_EQ(second->id, first->id);
}

// The same damage is shown to both modes in turn. The normal launch must leave it alone and send
// nothing; the verification must then repair what a digest can expose, and fetch no intact game
// file again.
TEST_F(GameInstall, NormalModeTrustsSizesAndVerifyModeRepairs) {
    GameServices services;
    ASSERT_TRUE(install(services, false).ok());
    const FakeLibrary& core = services.library("com.example:core:1.0");
    // The loader's jars state no digest: their sidecars tell.
    const FakeLibrary& loader = services.library("net.fabricmc:fabric-loader:0.16.9");
    const FakeLibrary& intermediary = services.library("net.fabricmc:intermediary:1.21.1");
    corrupt(library(core));
    corrupt(library(loader));
    corrupt(library(intermediary));
    corrupt(object("icon"));
    // A stored profile that still reads but is not what the service sends.
    TempDir::write(loader_file(), services.loader_profile() + "\n\n");

    std::size_t before = services.total_requests();
    ASSERT_TRUE(install(services, false).ok());
    // Equal sizes are enough for a normal launch, and the altered profile still parses, so nothing
    // here causes a request.
    EXPECT_EQ(services.total_requests(), before);
    EXPECT_NE(TempDir::read(library(core)), core.content);

    auto r = install(services, true);
    ASSERT_TRUE(r.ok()) << r.error().message();
    // Both documents asked for again; the intact version file not re-fetched.
    EXPECT_EQ(services.hits(services.manifest_path()), 2u);
    EXPECT_EQ(services.hits(services.version_file_path()), 1u);
    EXPECT_EQ(services.hits(services.loader_profile_path()), 2u);
    EXPECT_EQ(TempDir::read(loader_file()), services.loader_profile());
    // The damaged files repaired, the others left alone.
    EXPECT_EQ(TempDir::read(library(core)), core.content);
    EXPECT_EQ(services.hits(services.library_path(core)), 2u);
    EXPECT_EQ(TempDir::read(library(loader)), loader.content);
    EXPECT_EQ(services.hits(services.library_path(loader)), 2u);
    // Without a sidecar nothing can tell, so the file stays.
    EXPECT_NE(TempDir::read(library(intermediary)), intermediary.content);
    EXPECT_EQ(services.hits(services.library_path(intermediary)), 1u);
    EXPECT_EQ(TempDir::read(object("icon")), "icon");
    EXPECT_EQ(services.hits(services.object_path(sha1_hex("icon"))), 2u);
    // The files nobody damaged stay at their one request from the first installation: they were
    // compared on disk, not downloaded again.
    EXPECT_EQ(services.hits(services.object_path(sha1_hex("step"))), 1u);
    EXPECT_EQ(services.hits(services.client_path()), 1u);
    EXPECT_EQ(services.hits(services.asset_index_path()), 1u);
}

TEST_F(GameInstall, CachedDocumentsThatDoNotReadAreFetchedAgain) {
    GameServices services;
    ASSERT_TRUE(install(services, false).ok());
    TempDir::write(game_file(), "{ damaged");
    fs::remove(loader_file());
    // A directory of this name can neither be read as the cached profile nor be replaced by a
    // file. The profile is therefore fetched, and the installation then fails when it tries to
    // store it.
    fs::create_directory(loader_file());  // unreadable as a file

    // The version file's digest no longer matches, so it is downloaded again.
    // The loader profile cannot be stored over a directory.
    auto r = install(services, false);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<error::Io>()) << r.error().message();
    EXPECT_EQ(services.hits(services.version_file_path()), 2u);
    // The version file was repaired before the profile failed, and the failure doesn't undo it.
    EXPECT_EQ(TempDir::read(game_file()), services.version_file());
    EXPECT_EQ(services.hits(services.loader_profile_path()), 2u);

    // With the empty directory out of the way, the next normal launch recovers without other help.
    fs::remove(loader_file());
    ASSERT_TRUE(install(services, false).ok());
    EXPECT_EQ(TempDir::read(loader_file()), services.loader_profile());
}

// The loader profile is stored while the merge, the library items and their
// sidecars go on: a store that fails is still the error, before that of a
// merge that fails too, and the game stage never begins.
TEST_F(GameInstall, ProfileThatCannotBeStoredFailsBeforeTheMerge) {
    GameServicesDescription d = GameServicesDescription::standard();
    // Makes the merge fail as well, since the profile now inherits from 1.21 and not from 1.21.1.
    // Two errors compete, and the one about storing the file has to be reported.
    d.edit_loader_profile = [](nlohmann::ordered_json& p) { p["inheritsFrom"] = "1.21"; };
    GameServices services(d);
    fs::create_directories(loader_file());  // no file can be stored over it
    auto r = install(services, false);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is<error::Io>()) << r.error().message();
    EXPECT_EQ(r.error().as<error::Io>().context, path_display(loader_file()));
    // Preparing as the last stage, together with no request for the client jar, shows that later
    // work was not started in spite of the steps that overlap with the store.
    EXPECT_EQ(channel.receiver.snapshot().stage, stage_number(LaunchStage::Preparing));
    EXPECT_EQ(services.hits(services.client_path()), 0u);
}

TEST_F(GameInstall, ServiceAnswersThatEndTheInstallation) {
    // `loader` stands last with a default so that rows may leave it out. `describe` changes what
    // the services are built from; `serve` replaces routes of services that already exist.
    struct Case {
        std::string name;
        std::function<void(GameServicesDescription&)> describe;
        std::function<void(GameServices&)> serve;
        std::string version;
        std::string message;
        std::string loader = "0.16.9";
    };
    auto json = [](std::string body) { return Reply::json(std::move(body)); };
    // A row expects the whole message, so the wording shown to the user is fixed here. Note the
    // two kinds of odd version: "1.2." is looked up and reported as unknown, while "1.21.1 " with
    // its space is refused as an invalid profile value.
    std::vector<Case> cases = {
        {"unknown version", nullptr, nullptr, "1.99", "Minecraft 1.99 does not exist"},
        // The services decide first, also for texts that could not be directories.
        {"unknown version ending with a dot", nullptr, nullptr, "1.2.", "Minecraft 1.2. does not exist"},
        {"unknown loader ending with a dot", nullptr, nullptr, "1.21.1",
         "Fabric loader 0.16. is not available for Minecraft 1.21.1", "0.16."},
        {"version with a space", nullptr, nullptr, "1.21.1 ", "invalid data from profile: invalid minecraft.version"},
        {"loader unknown",
         nullptr,
         [](GameServices& s) { s.server().route("GET", s.loader_profile_path()).respond(404); },
         "1.21.1",
         "Fabric loader 0.16.9 is not available for Minecraft 1.21.1"},
        {"loader not a version file",
         nullptr,
         [&](GameServices& s) { s.server().route("GET", s.loader_profile_path()).respond(json("{}")); },
         "1.21.1",
         "invalid data from Fabric profile: missing field `id` at line 1 column 2"},
        {"loader for another game version",
         [](GameServicesDescription& d) {
             d.edit_loader_profile = [](nlohmann::ordered_json& p) { p["inheritsFrom"] = "1.21"; };
         },
         nullptr,
         "1.21.1",
         "invalid data from loader profile: does not inherit from Minecraft 1.21.1"},
        {"no client download",
         [](GameServicesDescription& d) {
             d.edit_version_file = [](nlohmann::ordered_json& v) { v.erase("downloads"); };
         },
         nullptr,
         "1.21.1",
         "invalid data from version file: missing client download"},
        {"no asset index",
         [](GameServicesDescription& d) {
             d.edit_version_file = [](nlohmann::ordered_json& v) { v.erase("assetIndex"); };
         },
         nullptr,
         "1.21.1",
         "invalid data from version file: missing asset index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        // Without a directory of its own, a case could read documents cached by an earlier one and
        // never reach the answer it is meant to test.
        data = DataDir{fresh / "data"};
        GameServicesDescription d = GameServicesDescription::standard();
        if (c.describe) c.describe(d);
        GameServices services(d);
        if (c.serve) c.serve(services);
        auto r = install(services, false, c.version, c.loader);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST_F(GameInstall, CancelledInstallationStopsWithoutRequests) {
    GameServices services;
    std::stop_source stop;
    // Requested before the call, so the installation has to notice it ahead of its first request;
    // the count of 0 below depends on that.
    stop.request_stop();
    InstallContext context{data, client, services.roots(), no_waits};
    auto r = install_minecraft(context, "1.21.1", api::LoaderSpec{api::LoaderSpec::Kind::Fabric, "0.16.9"},
                               channel.sender, false, stop.get_token());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_cancelled(r.error())) << r.error().message();
    EXPECT_EQ(services.total_requests(), 0u);
}

TEST_F(GameInstall, ManifestThatDoesNotReadNamesItsUrl) {
    GameServices services;
    // "[]" is valid JSON of the wrong shape, so the failure comes from reading the document and
    // not from the transfer.
    services.server().route("GET", services.manifest_path()).respond(Reply::json("[]"));
    auto r = install(services, false);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is<error::InvalidData>());
    EXPECT_EQ(r.error().as<error::InvalidData>().what, services.roots().version_manifest);
}

TEST_F(GameInstall, HostilePathsAreRefusedBeforeAnythingIsWritten) {
    // `message` follows two fields with defaults, so rows that use positional values have to spell
    // out version and loader as well.
    struct Case {
        std::string name;
        std::function<void(GameServicesDescription&)> describe;
        std::string version = "1.21.1";
        std::string loader = "0.16.9";
        std::string message;
    };
    // Returns an edit for one library that is installed in the standard description. The path is
    // captured by value because the edit runs long after this call has returned.
    auto artifact_path = [](std::string path) {
        return [path](GameServicesDescription& d) {
            for (FakeLibrary& l : d.libraries)
                if (l.name == "com.example:windowed:1.0") l.artifact_path = path;
        };
    };
    // Adds an asset whose stated hash is the hostile text. Since the hash becomes part of both
    // address and path, it must be exactly 40 hexadecimal digits; 39 are refused too.
    auto object_hash = [](std::string hash) {
        return [hash](GameServicesDescription& d) { d.assets.push_back(FakeAsset{"evil", "evil", hash}); };
    };
    std::vector<Case> cases = {
        {"library path climbing out", artifact_path("../../../evil.jar"), "1.21.1", "0.16.9",
         R"(invalid data from path: "../../../evil.jar": empty, `.` or `..` component)"},
        {"absolute library path", artifact_path("/tmp/evil.jar"), "1.21.1", "0.16.9",
         R"(invalid data from path: "/tmp/evil.jar": empty, `.` or `..` component)"},
        {"drive library path", artifact_path("C:/evil.jar"), "1.21.1", "0.16.9",
         R"(invalid data from path: "C:/evil.jar": forbidden character)"},
        {"Maven coordinate naming a device", [](GameServicesDescription& d) {
             FakeLibrary l;
             // No path is given, so it is derived from the coordinate: group "aux", name "a" and
             // version "1" become "aux/a/1/a-1.jar". The reserved name arises only in that step.
             l.name = "aux:a:1";
             l.content = "x";
             l.source = FakeLibrary::Source::Maven;
             l.in_loader = true;
             d.libraries.push_back(l);
         }, "1.21.1", "0.16.9", R"(invalid data from path: "aux/a/1/a-1.jar": reserved file name)"},
        {"asset index id climbing out",
         [](GameServicesDescription& d) { d.asset_index_id = "../../../evil"; }, "1.21.1", "0.16.9",
         "invalid data from version file: invalid asset index id"},
        {"asset index id with a slash", [](GameServicesDescription& d) { d.asset_index_id = "a/b"; }, "1.21.1",
         "0.16.9", "invalid data from version file: invalid asset index id"},
        {"object hash climbing out", object_hash("../../../../../../../../../../../../evil.x"), "1.21.1", "0.16.9",
         "invalid data from asset index: invalid object hash"},
        {"object hash of 39 digits", object_hash(std::string(39, 'a')), "1.21.1", "0.16.9",
         "invalid data from asset index: invalid object hash"},
        {"game version climbing out", nullptr, "../../evil", "0.16.9",
         "invalid data from profile: invalid minecraft.version"},
        // Versions the services list, but that cannot be directory names.
        {"game version naming a device", [](GameServicesDescription& d) { d.minecraft_version = "con"; }, "con",
         "0.16.9", R"(invalid data from path: "con": reserved file name)"},
        {"game version with a trailing dot", [](GameServicesDescription& d) { d.minecraft_version = "1.21.1."; },
         "1.21.1.", "0.16.9", R"(invalid data from path: "1.21.1.": leading or trailing space or dot)"},
        {"loader version with a slash", nullptr, "1.21.1", "0.16/../../x",
         "invalid data from profile: invalid loader.version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        data = DataDir{fresh / "data"};
        GameServicesDescription d = GameServicesDescription::standard();
        if (c.describe) c.describe(d);
        GameServices services(d);
        auto r = install(services, false, c.version, c.loader);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), c.message);
        // Nothing of the step that met the path was fetched or written.
        if (c.message.find("from path") != std::string::npos) {
            // Limited to the path errors: an invalid object hash is found in the asset stage, when
            // libraries have already been stored.
            EXPECT_FALSE(fs::exists(data.libraries_dir()));
        }
        EXPECT_FALSE(fs::exists(data.assets_dir() / "objects"));
        // Walks from the temporary directory and not from `data`, so that a file which climbed one
        // level out of `data` is seen as well. The temporary directory also exists for sure,
        // whereas `data` may never have been created, and the iterator throws on a missing
        // directory.
        for (const auto& entry : fs::recursive_directory_iterator(fresh.path()))
            EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace larkeno::minecraft::install
