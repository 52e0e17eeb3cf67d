/*
 * Tests the synchronisation from the inside out: the path and manifest rules first, then the state
 * file and pruning on real temporary directories, then whole runs against a loopback server.
 * Bodies are turned into manifest entries by one helper, so digest and size agree with what the
 * server sends unless a test changes them. The fixture holds the server, the client and a game
 * directory, and its run method starts one synchronisation with them. Whole-run tests plant files
 * and a saved state, run, and compare the summary, the files on disk, the reloaded state and the
 * requests the server saw. The last test starts two child processes, since only separate processes
 * can show the lock at work between launchers.
 */
#include "sync/sync.h"

#include "install.h"
#include "log.h"
#include "testkit/child.h"
#include "testkit/digests.h"
#include "testkit/http_server.h"
#include "testkit/retry.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace larkeno::sync {
namespace {

namespace fs = std::filesystem;
using testkit::HttpServer;
using testkit::Reply;
using testkit::sha256_hex;
using testkit::TempDir;

// Checks the type before the fields are read. ASSERT_TRUE leaves only this helper, so the calling
// test goes on after a wrong error type, with the failure recorded.
void expect_invalid(const CoreError& e, std::string_view what, std::string_view message) {
    ASSERT_TRUE(e.is<error::InvalidData>()) << e.message();
    EXPECT_EQ(e.as<error::InvalidData>().what, what);
    EXPECT_EQ(e.as<error::InvalidData>().message, message);
}

// The URL is relative, so it resolves against the manifest's own address: "mods/a.jar" becomes
// "files/mods/a.jar", which below /m/manifest.json is /m/files/mods/a.jar. Digest and size are
// computed from the body, so a test that wants a mismatch must change the entry afterwards.
ManifestFile file_entry(std::string path, std::string_view body, FilePolicy policy = FilePolicy::Strict) {
    return ManifestFile{path, "files/" + path, sha256_hex(body), body.size(), policy};
}

// Only the whole first component is reserved: "mods/.larkeno/x" has the name further down and
// ".larkenos/x" merely begins with it, so both pass. "/etc/passwd" fails the relative rules
// because the text before its leading slash is an empty component.
TEST(ManagedPath, ReservedDirectoryAndRelativeRules) {
    struct Case {
        std::string text;
        std::optional<std::string> error;  // none: accepted
    };
    for (const auto& c : std::vector<Case>{
             {"mods/a.jar", {}},
             {"mods/.larkeno/x", {}},
             {".larkenos/x", {}},
             {".larkeno", "\".larkeno\": reserved directory"},
             {".larkeno/sync.json", "\".larkeno/sync.json\": reserved directory"},
             {".LarKeno/x", "\".LarKeno/x\": reserved directory"},
             {"../outside", "\"../outside\": empty, `.` or `..` component"},
             {"mods/../../x", "\"mods/../../x\": empty, `.` or `..` component"},
             {"/etc/passwd", "\"/etc/passwd\": empty, `.` or `..` component"},
         }) {
        auto r = validate_managed_path(c.text);
        if (!c.error) {
            ASSERT_TRUE(r) << c.text << ": " << r.error().message();
            // Compared in generic form, with forward slashes, so the expectation does not depend
            // on the platform's preferred separator.
            EXPECT_EQ(r->generic_string(), c.text);
        } else {
            ASSERT_FALSE(r) << c.text;
            expect_invalid(r.error(), "path", *c.error);
        }
    }
}

// Each case makes at most one change to a valid manifest, so an error can come only from that
// change. Path errors carry the context "path" because validate_manifest passes them on as they
// are; its own refusals carry "asset manifest".
TEST(ValidateManifest, Cases) {
    const std::string hash = sha256_hex("a");
    // A lambda rather than a shared object: the cases modify their manifest, and each must begin
    // from an unmodified one.
    auto base = [&] {
        Manifest m;
        m.format_version = 1;
        m.files = {ManifestFile{"mods/a.jar", "a", hash, 1, FilePolicy::Strict}};
        m.managed_directories = {"mods"};
        return m;
    };
    struct Case {
        std::string name;
        std::function<void(Manifest&)> change;
        std::optional<std::pair<std::string, std::string>> error;  // what, message
    };
    // Upper-case hexadecimal must be accepted here, because the digest is lowered only later, when
    // a run compares it with the local file.
    std::string upper = hash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& c : std::vector<Case>{
             {"valid", [](Manifest&) {}, {}},
             {"format 2", [](Manifest& m) { m.format_version = 2; },
              std::pair{"asset manifest", "format version 2 is not supported by this launcher version"}},
             {"duplicate", [&](Manifest& m) { m.files.push_back(m.files[0]); },
              std::pair{"asset manifest", "duplicate path mods/a.jar"}},
             {"case differs", [&](Manifest& m) { m.files.push_back({"Mods/a.jar", "a", hash, 1}); }, {}},
             {"upper-case digest", [&](Manifest& m) { m.files[0].sha256 = upper; }, {}},
             {"short digest", [&](Manifest& m) { m.files[0].sha256.pop_back(); },
              std::pair{"asset manifest", "invalid sha256 for mods/a.jar"}},
             {"non-hex digest", [&](Manifest& m) { m.files[0].sha256[5] = 'g'; },
              std::pair{"asset manifest", "invalid sha256 for mods/a.jar"}},
             {"traversal", [&](Manifest& m) { m.files[0].path = "mods/../../x"; },
              std::pair{"path", "\"mods/../../x\": empty, `.` or `..` component"}},
             {"reserved file", [&](Manifest& m) { m.files[0].path = ".Larkeno/sync.json"; },
              std::pair{"path", "\".Larkeno/sync.json\": reserved directory"}},
             {"reserved managed", [&](Manifest& m) { m.managed_directories.push_back(".LARKENO"); },
              std::pair{"path", "\".LARKENO\": reserved directory"}},
             {"managed traversal", [&](Manifest& m) { m.managed_directories.push_back(".."); },
              std::pair{"path", "\"..\": empty, `.` or `..` component"}},
         }) {
        Manifest m = base();
        c.change(m);
        auto r = validate_manifest(m);
        if (!c.error) {
            EXPECT_TRUE(r) << c.name << ": " << r.error().message();
        } else {
            ASSERT_FALSE(r) << c.name;
            expect_invalid(r.error(), c.error->first, c.error->second);
        }
    }
}

// The exact text is pinned because it is the format on disk: two-space indentation, no final
// newline, keys in byte order.
TEST(SyncStateFile, RoundTripWithExactText) {
    TempDir dir;
    SyncState state;
    // Given out of order on purpose. The map sorts by bytes, so "Mods/Z" comes first ('M' is
    // 0x4D), then "config/a.toml" ('c' is 0x63), then "mods/b.jar" ('m' is 0x6D).
    state.files = {{"mods/b.jar", sha256_hex("b")}, {"config/a.toml", sha256_hex("a")}, {"Mods/Z", sha256_hex("z")}};
    ASSERT_TRUE(state.save(dir.path()));

    EXPECT_EQ(TempDir::read(dir / ".larkeno/sync.json"),
              "{\n  \"files\": {\n    \"Mods/Z\": \"" + sha256_hex("z") + "\",\n    \"config/a.toml\": \"" +
                  sha256_hex("a") + "\",\n    \"mods/b.jar\": \"" + sha256_hex("b") + "\"\n  }\n}");
    EXPECT_FALSE(fs::exists(dir / ".larkeno/sync.json.tmp"));
    EXPECT_EQ(SyncState::load(dir.path()), state);

    // Saving again must replace the earlier file as a whole; an empty state still writes the
    // "files" member, which load requires.
    ASSERT_TRUE(SyncState{}.save(dir.path()));
    EXPECT_EQ(TempDir::read(dir / ".larkeno/sync.json"), "{\n  \"files\": {}\n}");
}

// An unusable state must not stop a run. With an empty state no file counts as stale, and an
// edited editable file counts as the user's, so losing the record deletes nothing on its account.
TEST(SyncStateFile, UnusableFilesGiveAnEmptyState) {
    // In turn: empty text, no JSON, a hash that is not a string, the required member absent, an
    // array in place of the object, text after the document, and a repeated member.
    for (std::string text : {"", "not json", "{\"files\": {\"a\": 1}}", "{\"other\": {}}", "[{\"a\": \"b\"}]",
                             "{\"files\": {\"a\": \"b\"}} x", "{\"files\": {}, \"files\": {}}"}) {
        TempDir dir;
        TempDir::write(dir / ".larkeno/sync.json", text);
        EXPECT_TRUE(SyncState::load(dir.path()).files.empty()) << text;
    }
    TempDir dir;
    EXPECT_TRUE(SyncState::load(dir.path()).files.empty());
    // With a directory in the file's place the read itself fails, which load treats like a missing
    // file.
    fs::create_directories(dir / ".larkeno/sync.json");
    EXPECT_TRUE(SyncState::load(dir.path()).files.empty());

    // The counterpart to the refusals above: surrounding white space and an unknown member do not
    // invalidate the state.
    TempDir::write(dir / "ok/.larkeno/sync.json", " {\"files\": {\"a\": \"b\"}, \"extra\": 1}\n ");
    EXPECT_EQ(SyncState::load(dir / "ok").files, (std::map<std::string, std::string>{{"a", "b"}}));
}

TEST(SyncStateFile, SaveFailuresNameThePath) {
    TempDir dir;
    // .larkeno is a regular file: the directory cannot be created.
    TempDir::write(dir / "a/.larkeno", "x");
    // The error names the directory and not sync.json, since creating the directory comes first
    // and fails there.
    auto r = SyncState{}.save(dir / "a");
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<error::Io>());
    EXPECT_EQ(r.error().as<error::Io>().context, path_display(dir / "a" / ".larkeno"));

    // sync.json is a directory: the move into place fails.
    fs::create_directories(dir / "b/.larkeno/sync.json/x");
    // The target directory is not empty, so no platform can replace it by a rename. The error
    // names the final path, not the temporary file that was being moved.
    r = SyncState{}.save(dir / "b");
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<error::Io>());
    EXPECT_EQ(r.error().as<error::Io>().context, path_display(dir / "b" / ".larkeno" / "sync.json"));
}

// Covers the three outcomes for directories: removed once their contents are gone, removed when
// empty from the start, and kept when a listed path lies below them.
TEST(Prune, DeletesUnlistedFilesAndEmptyDirectories) {
    TempDir dir;
    fs::path mods = dir / "mods";
    TempDir::write(mods / "a.jar", "a");
    TempDir::write(mods / "c.jar", "c");
    TempDir::write(mods / "deep/x/y.txt", "y");
    fs::create_directories(mods / "old");
    fs::create_directories(mods / "sub");
    // Nothing exists at "mods/sub/b.jar", yet the entry protects the empty directory "sub".
    // "other/c.jar" does not protect "mods/c.jar", because whole path texts are compared and not
    // file names.
    KeepSet keep = {"mods/a.jar", "mods/sub/b.jar", "other/c.jar"};

    auto r = prune_managed_directory(mods, "mods", keep);
    ASSERT_TRUE(r) << r.error().message();
    // Directories do not count, although "deep/x", "deep" and "old" are removed too.
    EXPECT_EQ(*r, 2u);  // c.jar and deep/x/y.txt
    EXPECT_TRUE(fs::exists(mods / "a.jar"));
    EXPECT_FALSE(fs::exists(mods / "c.jar"));
    EXPECT_FALSE(fs::exists(mods / "deep"));
    EXPECT_FALSE(fs::exists(mods / "old"));
    EXPECT_TRUE(fs::is_directory(mods / "sub"));  // a listed path lies below it

    // Only the top directory may be missing without an error, as a profile's first run has not
    // created it yet.
    auto missing = prune_managed_directory(dir / "none", "none", keep);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, 0u);

    // A managed "directory" that is a file cannot be listed.
    TempDir::write(dir / "file", "x");
    auto not_dir = prune_managed_directory(dir / "file", "file", keep);
    ASSERT_FALSE(not_dir);
    EXPECT_EQ(not_dir.error().as<error::Io>().context, path_display(dir / "file"));
}

#ifndef _WIN32  // MinGW's library cannot create symbolic links
// A directory link is the dangerous case: walking into it would apply the keep list to files
// outside the game directory and delete those not listed.
TEST(Prune, LinksAreRemovedAsLinksNeverFollowed) {
    TempDir dir;
    fs::path outside = dir / "outside";
    TempDir::write(outside / "secret.txt", "secret");
    TempDir::write(outside / "tree/kept.txt", "kept");
    fs::path mods = dir / "game/mods";
    fs::create_directories(mods);
    fs::create_symlink(outside / "secret.txt", mods / "file-link");
    fs::create_directory_symlink(outside / "tree", mods / "dir-link");

    // Even a kept path "below" the linked directory does not make it walked.
    auto r = prune_managed_directory_blocking(mods, "mods", {"mods/dir-link/kept.txt"});
    ASSERT_TRUE(r) << r.error().message();
    // Each link counts as one deleted file, the link to a directory included.
    EXPECT_EQ(*r, 2u);
    // Asked through symlink_status, which looks at the link itself. A plain exists would follow
    // the link, and so would report a link left behind with a missing target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(mods / "file-link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(mods / "dir-link")));
    EXPECT_EQ(TempDir::read(outside / "secret.txt"), "secret");
    EXPECT_EQ(TempDir::read(outside / "tree/kept.txt"), "kept");
}
#endif

// A game directory, a loopback server that serves the files below /m/files/
// and a manifest fetched from /m/manifest.json; the API is on the same origin.
struct SyncRun : ::testing::Test {
    // Members are initialised in the order of declaration, so the server and the temporary
    // directory must stay above the URLs and the path built from them.
    HttpServer server;
    TempDir dir;
    // Only the path is formed. The directory does not exist until a test or a run creates it,
    // which lets a test check that a refused manifest creates nothing.
    fs::path game = dir / "instances/p";
    http::HttpClient client = *http::build_http_client();
    ProgressChannel channel = Progress::channel();
    // Failed requests are retried under the same rules but without the pauses, so the error cases
    // finish quickly.
    RetryPolicy retry = testkit::retry_without_waits();
    Url api_base = Url::parse(server.url("/api/launcher/v1")).value();
    Url manifest_url = Url::parse(server.url("/m/manifest.json")).value();

    // Registers the route and returns the matching entry, so that the body served and the digest
    // expected cannot drift apart. The route must match the relative URL that file_entry builds.
    ManifestFile serve(std::string path, std::string body, FilePolicy policy = FilePolicy::Strict) {
        server.route("GET", "/m/files/" + path).respond(Reply::ok(body));
        return file_entry(path, body, policy);
    }
    static Manifest manifest(std::vector<ManifestFile> files, std::vector<std::string> managed = {}) {
        Manifest m;
        m.format_version = 1;
        m.files = std::move(files);
        m.managed_directories = std::move(managed);
        return m;
    }
    // Passes the token "tok" in each run, which the origin test looks for in the requests. The
    // overload without a directory uses the fixture's own; table tests pass a new one for each
    // case.
    Result<SyncSummary> run(const Manifest& m, const fs::path& where) {
        return sync_profile_files(client, api_base, m, manifest_url, channel.sender, where, "tok", {}, retry);
    }
    Result<SyncSummary> run(const Manifest& m) { return run(m, game); }
};

// The full decision table. A local file equal to the manifest is left alone; a strict file that
// differs is always replaced; an editable one that differs is replaced only if its hash is the
// recorded one, meaning the user has not touched it.
TEST_F(SyncRun, DecisionsByLocalFilePolicyAndRecord) {
    const std::string v1 = "version 1", v2 = "version 2", user = "edited by the user";
    ManifestFile strict = serve("mods/s.jar", v2);
    ManifestFile editable = serve("config/e.toml", v2, FilePolicy::Editable);
    struct Case {
        std::string name;
        ManifestFile file;
        // An empty optional means no local file, or no record of the path.
        std::optional<std::string> local, recorded;  // contents
        bool download;
        std::optional<std::string> entry;  // content whose hash sync.json records after
    };
    for (const auto& c : std::vector<Case>{
             {"strict missing", strict, {}, {}, true, v2},
             {"strict current", strict, v2, {}, false, v2},
             {"strict edited", strict, user, v1, true, v2},
             {"strict edited, no record", strict, user, {}, true, v2},
             {"editable missing", editable, {}, v1, true, v2},
             {"editable current", editable, v2, user, false, v2},
             {"editable edited, hash unchanged", editable, user, v2, false, v2},
             {"editable edited, hash changed", editable, user, v1, false, v1},
             {"editable untouched, hash changed", editable, v1, v1, true, v2},
             {"editable there before the first sync", editable, user, {}, false, {}},
         }) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, since the state and the file that one case leaves would
        // decide the next.
        TempDir where;
        fs::path target = where / c.file.path;
        if (c.local) TempDir::write(target, *c.local);
        SyncState before;
        if (c.recorded) before.files[c.file.path] = sha256_hex(*c.recorded);
        ASSERT_TRUE(before.save(where.path()));
        // The server is shared by the cases and keeps its request list, so only the difference
        // before and after the run counts.
        std::size_t requests = server.requests().size();

        auto r = run(manifest({c.file}), where.path());
        ASSERT_TRUE(r) << r.error().message();

        std::uint64_t downloads = c.download ? 1 : 0;
        // A file counts as kept only if it stays although it differs from the manifest. "strict
        // current" holds v2 and gives 0; "editable edited, hash changed" holds the user's text and
        // gives 1.
        bool kept = !c.download && c.local != v2;
        EXPECT_EQ(*r, (SyncSummary{downloads, kept ? 1u : 0u, 0}));
        EXPECT_EQ(server.requests().size() - requests, downloads);
        EXPECT_EQ(TempDir::read(target), c.download ? v2 : *c.local);
        auto after = SyncState::load(where.path()).files;
        // For a kept file the old record must survive. With v1 recorded and the user's text on
        // disk, the next run again sees two different hashes and keeps the file; recording v2
        // would claim an installation that never took place.
        if (c.entry) {
            EXPECT_EQ(after, (std::map<std::string, std::string>{{c.file.path, sha256_hex(*c.entry)}}));
        } else {
            EXPECT_TRUE(after.empty());
        }
    }
}

// Pruning and stale removal follow different rules. In a managed directory an unlisted file goes
// whatever it contains; elsewhere only a recorded file goes, and only while its hash is the
// recorded one.
TEST_F(SyncRun, PrunesManagedDirectoriesAndRemovesUnchangedStaleFiles) {
    ManifestFile a = serve("mods/a.jar", "new mod");
    // What an earlier synchronisation installed.
    SyncState before;
    for (auto [path, content] : std::vector<std::pair<std::string, std::string>>{{"mods/old.jar", "old mod"},
                                                                                  {"config/old.toml", "old"},
                                                                                  {"config/edited.toml", "orig"},
                                                                                  {"../escape", "escape"}}) {
        // The records hold the hashes of the original contents, so the files overwritten further
        // down no longer match theirs. "../escape" leads from instances/p to instances/escape,
        // outside the game directory.
        before.files[path] = sha256_hex(content);
        TempDir::write(game / path, content);
    }
    ASSERT_TRUE(before.save(game));
    TempDir::write(game / "mods/old.jar", "changed, but in a managed directory");
    TempDir::write(game / "config/edited.toml", "changed by the user");
    TempDir::write(game / "mods/user.jar", "added by the user");
    TempDir::write(game / "options.txt", "outside the managed directories");
    fs::create_directories(game / "mods/empty");

    Manifest m = manifest({a}, {"mods"});
    m.version = "2.0";
    // Must exist before the run, as it has to be listening when the summary line is logged.
    log::Capture capture;
    auto r = run(m);
    ASSERT_TRUE(r) << r.error().message();

    EXPECT_EQ(*r, (SyncSummary{1, 0, 3}));
    EXPECT_EQ(TempDir::read(game / "mods/a.jar"), "new mod");
    EXPECT_FALSE(fs::exists(game / "mods/old.jar"));
    EXPECT_FALSE(fs::exists(game / "mods/user.jar"));
    EXPECT_FALSE(fs::exists(game / "mods/empty"));
    EXPECT_FALSE(fs::exists(game / "config/old.toml"));
    EXPECT_EQ(TempDir::read(game / "config/edited.toml"), "changed by the user");
    EXPECT_EQ(TempDir::read(game / "options.txt"), "outside the managed directories");
    // A recorded path that breaks the path rules is dropped, never deleted.
    EXPECT_EQ(TempDir::read(dir / "instances/escape"), "escape");
    // The record of config/edited.toml is dropped although the file stays. From then on it is an
    // ordinary file of the user's, which later runs do not consider stale.
    EXPECT_EQ(SyncState::load(game).files, (std::map<std::string, std::string>{{"mods/a.jar", a.sha256}}));
    EXPECT_EQ(channel.receiver.snapshot().stage, kModsStage);

    auto events = capture.find(log::Level::Info, "profile files synchronized");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "larkeno_core::sync");
    EXPECT_EQ(*events[0].field("manifest"), "2.0");
    EXPECT_EQ(*events[0].field("downloaded"), "1");
    EXPECT_EQ(*events[0].field("kept"), "0");
    EXPECT_EQ(*events[0].field("removed"), "3");
}

// The state is saved even without a download, so files that were already in place become known as
// installed. A later run can then remove them as stale.
TEST_F(SyncRun, NothingToDownloadStillWritesStateWithLowerCaseDigests) {
    ManifestFile a = file_entry("mods/a.jar", "a");
    // An upper-case digest would never equal the lower-case hash of the local file if the run
    // compared it as written.
    for (char& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    TempDir::write(game / "mods/a.jar", "a");
    log::Capture capture;

    auto r = run(manifest({a}));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (SyncSummary{0, 0, 0}));
    // A needless download would show up here as a request, even though no route is set and it
    // would fail.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(SyncState::load(game).files, (std::map<std::string, std::string>{{"mods/a.jar", sha256_hex("a")}}));
    auto events = capture.find(log::Level::Info, "profile files synchronized");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(*events[0].field("manifest"), "unversioned");
    EXPECT_EQ(*events[0].field("downloaded"), "0");
}

TEST_F(SyncRun, RelativeUrlsAndTokenOnlyForTheApiOrigin) {
    // The port belongs to the origin, so the same host is not enough to receive the session token.
    HttpServer other;  // same host, another port: another origin
    other.route("GET", "/cdn/b.jar").respond(Reply::ok("b"));
    server.route("GET", "/root/c.jar").respond(Reply::ok("c"));
    ManifestFile a = serve("mods/a.jar", "a");  // "files/mods/a.jar", relative to the manifest
    ManifestFile b = file_entry("mods/b.jar", "b");
    b.url = other.url("/cdn/b.jar");
    ManifestFile c = file_entry("mods/c.jar", "c");
    // The leading slash replaces the manifest's whole path: /m/manifest.json leads to /root/c.jar,
    // not to /m/root/c.jar. It is still the API's origin, as only the origin counts and not the
    // path of the API base.
    c.url = "/root/c.jar";

    auto r = run(manifest({a, b, c}));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->downloaded, 3u);

    auto to_a = server.requests("/m/files/mods/a.jar");
    auto to_c = server.requests("/root/c.jar");
    auto to_b = other.requests("/cdn/b.jar");
    ASSERT_EQ(to_a.size(), 1u);
    ASSERT_EQ(to_c.size(), 1u);
    ASSERT_EQ(to_b.size(), 1u);
    EXPECT_EQ(to_a[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(to_c[0].header("Authorization"), "Bearer tok");
    // The file must arrive all the same: leaving out the token is not a reason to refuse another
    // host.
    EXPECT_FALSE(to_b[0].has_header("Authorization"));
    EXPECT_EQ(TempDir::read(game / "mods/b.jar"), "b");
}

// The state is written as the last step, after the downloads. A failure in between must leave the
// old record, or files would be listed as installed that never arrived.
TEST_F(SyncRun, FailuresLeaveTheOldState) {
    SyncState old;
    old.files["mods/x.jar"] = sha256_hex("x");
    struct Case {
        std::string name;
        ManifestFile file;
        std::function<void(const CoreError&)> check;
    };
    ManifestFile missing = file_entry("mods/missing.jar", "m");  // no route: 404
    ManifestFile ftp = file_entry("mods/f.jar", "f");
    // Parses as a URL but is refused for its scheme while the decisions are made, before a
    // download starts.
    ftp.url = "ftp://127.0.0.1/f.jar";
    ManifestFile bad = file_entry("mods/b.jar", "b");
    // The bracket of the IPv6 address is never closed, so joining it with the manifest's URL
    // fails.
    bad.url = "http://[::1";
    for (const auto& c : std::vector<Case>{
             {"404", missing, [](const CoreError& e) { EXPECT_EQ(e.http_status(), 404); }},
             {"scheme", ftp,
              [](const CoreError& e) { expect_invalid(e, "asset manifest", "unsupported URL scheme"); }},
             {"unparsable", bad,
              [](const CoreError& e) {
                  ASSERT_TRUE(e.is<error::InvalidData>()) << e.message();
                  EXPECT_EQ(e.as<error::InvalidData>().what, "asset manifest");
                  // Only the beginning is compared, the URL as the manifest gives it; the rest is
                  // the URL parser's own wording.
                  EXPECT_TRUE(e.as<error::InvalidData>().message.starts_with("http://[::1: "))
                      << e.as<error::InvalidData>().message;
              }},
         }) {
        SCOPED_TRACE(c.name);
        TempDir where;
        ASSERT_TRUE(old.save(where.path()));
        std::string text = TempDir::read(where / ".larkeno/sync.json");
        auto r = run(manifest({c.file}), where.path());
        ASSERT_FALSE(r);
        c.check(r.error());
        // Compared as text, not as a loaded state. "mods/x.jar" is stale in these runs and is
        // already dropped from the state in memory, which must not reach the disk.
        EXPECT_EQ(TempDir::read(where / ".larkeno/sync.json"), text);
    }
}

TEST_F(SyncRun, CancelledRunWritesNoState) {
    ManifestFile a = serve("mods/a.jar", "a");
    std::stop_source stop;
    // Requested before the run starts, so the result does not depend on timing.
    stop.request_stop();
    auto r = sync_profile_files(client, api_base, manifest({a}), manifest_url, channel.sender, game, "tok",
                                stop.get_token(), retry);
    ASSERT_FALSE(r);
    EXPECT_TRUE(is_cancelled(r.error())) << r.error().message();
    EXPECT_FALSE(fs::exists(sync_state_path(game)));
    EXPECT_FALSE(fs::exists(game / "mods/a.jar"));
}

// Validation is the first step of a run, ahead of creating the game directory, so a refused
// manifest leaves no trace at all.
TEST_F(SyncRun, InvalidManifestTouchesNothing) {
    ManifestFile good = serve("mods/a.jar", "a");
    struct Case {
        std::string name;
        Manifest m;
        std::string what, message;
    };
    Manifest v2 = manifest({good});
    v2.format_version = 2;
    ManifestFile up = good;
    up.path = "../a.jar";
    ManifestFile reserved = good;
    reserved.path = ".larkeno/sync.json";
    for (const auto& c : std::vector<Case>{
             {"format", v2, "asset manifest", "format version 2 is not supported by this launcher version"},
             {"traversal", manifest({good, up}), "path", "\"../a.jar\": empty, `.` or `..` component"},
             {"reserved", manifest({reserved}), "path", "\".larkeno/sync.json\": reserved directory"},
             {"reserved managed", manifest({good}, {".Larkeno"}), "path", "\".Larkeno\": reserved directory"},
         }) {
        SCOPED_TRACE(c.name);
        auto r = run(c.m);
        ASSERT_FALSE(r);
        expect_invalid(r.error(), c.what, c.message);
        EXPECT_FALSE(fs::exists(game));
        EXPECT_TRUE(server.requests().empty());
    }
}

#ifndef _WIN32  // MinGW's library cannot create symbolic links
// Two separate checks refuse the link: one covers the managed directory itself, the other the
// directories on the way to a file that is to be downloaded.
TEST_F(SyncRun, LinkedDirectoriesAreRefused) {
    fs::path outside = dir / "outside";
    TempDir::write(outside / "theirs.jar", "not ours");
    fs::create_directories(game);
    fs::create_directory_symlink(outside, game / "mods");

    // Pruning a linked managed directory would delete outside it.
    auto pruned = run(manifest({}, {"mods"}));
    ASSERT_FALSE(pruned);
    ASSERT_TRUE(pruned.error().is<error::Io>()) << pruned.error().message();
    EXPECT_EQ(pruned.error().as<error::Io>().context, path_display(game / "mods"));

    // Downloading below it would write outside it.
    auto written = run(manifest({serve("mods/a.jar", "a")}));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().as<error::Io>().context, path_display(game / "mods"));

    EXPECT_EQ(TempDir::read(outside / "theirs.jar"), "not ours");
    // The single entry is theirs.jar, so neither the download nor a temporary file was written
    // through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_TRUE(server.requests().empty());
}
#endif

#ifndef _WIN32  // MinGW's library cannot create symbolic links
// A link at a file's place has no hash. The same rule therefore leads to a download for a listed
// path and to leaving the link alone for a stale one.
TEST_F(SyncRun, LinkedFilesCountAsMissing) {
    fs::path outside = dir / "outside";
    TempDir::write(outside / "a.jar", "a");
    TempDir::write(outside / "old.jar", "old");
    TempDir::write(outside / "precious.txt", "precious");
    ManifestFile a = serve("mods/a.jar", "a");
    fs::create_directories(game / "mods");
    // Same content as the manifest wants, yet only through a link.
    fs::create_symlink(outside / "a.jar", game / "mods/a.jar");
    // A leftover temporary file that is a link: the download must not write through it.
    fs::create_symlink(outside / "precious.txt", game / "mods/a.jar.part");
    // A stale path whose link leads to a file with the recorded content.
    fs::create_symlink(outside / "old.jar", game / "old.jar");
    // The recorded hash equals the content behind the link, so following the link would make
    // old.jar look unchanged and delete it.
    SyncState before;
    before.files["old.jar"] = sha256_hex("old");
    ASSERT_TRUE(before.save(game));

    auto r = run(manifest({a}));
    ASSERT_TRUE(r) << r.error().message();
    // "mods" is not a managed directory here, so nothing is pruned: the link at mods/a.jar is
    // replaced by the download and does not count as removed.
    EXPECT_EQ(*r, (SyncSummary{1, 0, 0}));
    EXPECT_FALSE(fs::is_symlink(game / "mods/a.jar"));
    EXPECT_EQ(TempDir::read(game / "mods/a.jar"), "a");
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "mods/a.jar.part")));
    // The link stays on disk, but its record is gone from the state compared below.
    EXPECT_TRUE(fs::is_symlink(game / "old.jar"));
    EXPECT_EQ(TempDir::read(outside / "a.jar"), "a");
    EXPECT_EQ(TempDir::read(outside / "old.jar"), "old");
    EXPECT_EQ(TempDir::read(outside / "precious.txt"), "precious");
    EXPECT_EQ(SyncState::load(game).files, (std::map<std::string, std::string>{{"mods/a.jar", a.sha256}}));
}
#endif

// Synchronises the game directory args[0] with the manifest at args[1]
// (API base args[2]); prints "ok" or the error.
LARKENO_CHILD_ROLE(sync_instance) {
    http::HttpClient client = *http::build_http_client();
    Url manifest_url = Url::parse(args.at(1)).value();
    // A lambda, because LK_TRY returns an error from the function around it, and the role itself
    // must return an exit status.
    auto synced = [&]() -> Result<SyncSummary> {
        std::string body = LK_TRY(fetch_bytes(client, args.at(1)));
        Manifest manifest = LK_TRY(parse_manifest(body));
        return sync_profile_files(client, Url::parse(args.at(2)).value(), manifest, manifest_url,
                                  Progress::channel().sender, args.at(0), "tok", {}, testkit::retry_without_waits());
    }();
    std::printf("%s\n", synced ? "ok" : synced.error().message().c_str());
    // The test reads the exit status as the result; the printed line is there to explain a
    // failure.
    return synced ? 0 : 1;
}

// Sorted because the order of a directory listing is unspecified. Links to directories are listed
// but not entered, which is the iterator's default.
std::vector<std::string> entries_below(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), dir).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// Two launchers synchronise one instance: the second waits for the first,
// which is killed in the middle of a download. The second then does the
// whole work, writing nothing through the links planted where temporary
// files go, and leaves no temporary file.
TEST_F(SyncRun, TwoProcessesOnOneInstanceWithLinksPlantedAtTheTemporaryNames) {
    const fs::path outside = dir / "outside";
    TempDir::write(outside / "state.txt", "outside state");
    TempDir::write(outside / "precious.txt", "precious");
    fs::create_directories(game / ".larkeno");
    fs::create_directories(game / "mods");
    fs::create_symlink(outside / "state.txt", game / ".larkeno/sync.json.tmp");
    // "mods" is managed, so pruning deletes this unlisted link before the downloads begin. The
    // link at sync.json.tmp lies outside the managed directories and is still there when the state
    // is saved.
    fs::create_symlink(outside / "precious.txt", game / "mods/b.jar.part");

    const std::string a = "mod a";
    // 262144 bytes with a pattern that repeats every 251 bytes. That period does not divide a
    // power-of-two block size, so blocks that were swapped or written twice would change the
    // digest.
    std::string b(256 * 1024, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 13 % 251);
    server.route("GET", "/m/files/mods/a.jar").respond(Reply::ok(a));
    // The first answer stops after 131072 bytes, which keeps the first child inside its download
    // for as long as the test needs.
    testkit::Hold hold(b.size() / 2);
    // The first request gets the held answer, the next one the whole body, so the second child can
    // finish once it has its turn.
    server.route("GET", "/m/files/mods/b.jar").sequence({Reply::held(b, hold), Reply::ok(b)});
    nlohmann::ordered_json manifest = {
        {"formatVersion", 1},
        {"files",
         {{{"path", "mods/a.jar"}, {"url", "files/mods/a.jar"}, {"sha256", sha256_hex(a)}, {"size", a.size()}},
          {{"path", "mods/b.jar"}, {"url", "files/mods/b.jar"}, {"sha256", sha256_hex(b)}, {"size", b.size()}}}},
        {"managedDirectories", {"mods"}}};
    server.route("GET", "/m/manifest.json").respond(Reply::json(manifest.dump()));
    // The order is the one in which the child role reads them: game directory, manifest URL, API
    // base.
    const std::vector<std::string> args = {game.string(), manifest_url.str(), api_base.str()};

    testkit::TestChild first = testkit::TestChild::start("sync_instance", args, dir.path());
    // Waiting here guarantees that the first child is past the lock and downloading before the
    // second starts. Otherwise either of them could get the lock first.
    ASSERT_TRUE(hold.wait_reached());
    testkit::TestChild second = testkit::TestChild::start("sync_instance", args, dir.path());
    // The message proves that the second child is blocked on the lock. Killing the first any
    // earlier could let the second run without ever waiting.
    ASSERT_TRUE(second.wait_for_output("waiting for another launcher")) << second.output();
    first.kill();
    // Success requires that the lock ends with the killed process; a lock that outlived it would
    // leave the second child waiting.
    EXPECT_EQ(second.wait(), 0) << second.output();

    EXPECT_EQ(sha256_hex(TempDir::read(game / "mods/a.jar")), sha256_hex(a));
    EXPECT_EQ(sha256_hex(TempDir::read(game / "mods/b.jar")), sha256_hex(b));
    // The temporary name was a link, so moving that link into place would have made the state file
    // a link to the file outside.
    EXPECT_FALSE(fs::is_symlink(game / ".larkeno/sync.json"));
    EXPECT_EQ(SyncState::load(game).files, (std::map<std::string, std::string>{{"mods/a.jar", sha256_hex(a)},
                                                                                {"mods/b.jar", sha256_hex(b)}}));
    EXPECT_EQ(TempDir::read(outside / "state.txt"), "outside state");
    EXPECT_EQ(TempDir::read(outside / "precious.txt"), "precious");
    // The full listing shows that neither the killed download nor the planted links left anything
    // behind. The lock file is absent because it lies beside the game directory.
    EXPECT_EQ(entries_below(game), (std::vector<std::string>{".larkeno", ".larkeno/sync.json", "mods",
                                                             "mods/a.jar", "mods/b.jar"}));
}

}  // namespace
}  // namespace larkeno::sync
