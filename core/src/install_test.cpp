#include "install.h"

#include "files.h"
#include "hash.h"
#include "log.h"
#include "runtime.h"
#include "testkit/child.h"
#include "testkit/digests.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

namespace larkeno {
namespace {

using testkit::Hold;
using testkit::HttpServer;
using testkit::Reply;
using testkit::native;
using testkit::TempDir;
using testkit::TestChild;
using namespace std::chrono_literals;

// Records the waits instead of sleeping.
struct RecordedWaits {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;
    RetryPolicy policy() {
        return RetryPolicy{[this](std::chrono::milliseconds d, std::stop_token) {
            std::lock_guard lock(mutex);
            waits.push_back(d);
            return true;
        }};
    }
};

struct Engine : ::testing::Test {
    HttpServer server;
    TempDir dir;
    http::HttpClient client = *http::build_http_client();
    ProgressChannel channel = Progress::channel();
    RecordedWaits waits;
    RetryPolicy retry = waits.policy();

    DownloadItem item(std::string name, std::string_view body, bool with_hash = true) {
        DownloadItem it{server.url("/" + name), dir / name, body.size(), std::nullopt, std::nullopt};
        if (with_hash) it.hash = ExpectedHash::sha1(testkit::sha1_hex(body));
        return it;
    }
};

TEST(DownloadPaths, PartialPath) {
    struct Case {
        std::string in, out;
    };
    for (const auto& c : std::vector<Case>{{"/d/a.jar", "/d/a.jar.part"},
                                           {"/d/jdk.tar.gz", "/d/jdk.tar.gz.part"},
                                           {"/d/install-id", "/d/install-id..part"},
                                           {"/d/.hidden", "/d/.hidden..part"}})
        EXPECT_EQ(partial_path(native(c.in)), native(c.out)) << c.in;
}

// A name outside ASCII: the download lands under the name given, through a
// temporary file named after it. On Windows a name need not be valid Unicode
// (an unpaired surrogate): its temporary name is built without conversion
// (Wine cannot create such a file on a Unix file system, so that download
// itself is not tried here).
TEST_F(Engine, DestinationNamesKeptAsGiven) {
#ifdef _WIN32
    const std::wstring lone = std::wstring(L"lone") + wchar_t(0xD800) + L".jar";
    EXPECT_EQ((dir / lone).filename().native(), lone);
    EXPECT_EQ(partial_path(dir / lone).filename().native(), lone + L".part");
#endif
    for (const auto& name : {std::filesystem::path(u8"\u00e9t\u00e9 \u6f22.jar")}) {
        SCOPED_TRACE(path_display(name));
        server.route("GET", "/named.jar").respond(Reply::ok("content"));
        DownloadItem it{server.url("/named.jar"), dir / name, 7, std::nullopt, std::nullopt};
        auto r = download_file(client, channel.sender, it, {}, retry);
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(TempDir::read(dir / name), "content");
        EXPECT_FALSE(std::filesystem::exists(partial_path(dir / name)));
        std::vector<std::filesystem::path> listed;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) listed.push_back(e.path().filename());
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
    }
}

TEST(DownloadPaths, DedupeKeepsFirst) {
    std::vector<DownloadItem> items = {{"u1", "/a", 1, {}, {}}, {"u2", "/b", {}, {}, {}}, {"u3", "/a", 3, {}, {}}};
    auto out = dedupe_downloads(items);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].url, "u1");
    EXPECT_EQ(out[1].url, "u2");

    // A long list with short and long paths repeated far apart, against the
    // plain rule.
    std::vector<DownloadItem> many;
    for (int i = 0; i < 3000; ++i) {
        int n = (i * 7919) % 1000;
        std::string path = n % 3 ? "/p" + std::to_string(n) : "/long/enough/to/live/outside/the/string/" + std::to_string(n);
        many.push_back(DownloadItem{std::to_string(i), path, {}, {}, {}});
    }
    std::vector<std::string> expected;
    std::set<std::filesystem::path::string_type> seen;
    for (const auto& item : many)
        if (seen.insert(item.path.native()).second) expected.push_back(item.url);
    std::vector<std::string> kept;
    for (const auto& item : dedupe_downloads(many)) kept.push_back(item.url);
    EXPECT_EQ(kept, expected);
}

TEST_F(Engine, RetriesServerErrorsWithGrowingWaits) {
    for (int status : {503, 429}) {
        log::Capture capture;
        waits.waits.clear();
        std::string path = "/s" + std::to_string(status);
        server.route("GET", path).respond(Reply::status_only(status));
        DownloadItem it{server.url(path), dir / "x.jar", std::nullopt, std::nullopt, std::nullopt};
        auto r = download_file(client, channel.sender, it, {}, retry);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().http_status(), status);
        EXPECT_EQ(server.requests(path).size(), 4u);
        EXPECT_EQ(waits.waits, (std::vector<std::chrono::milliseconds>{400ms, 800ms, 1600ms}));
        auto warns = capture.find(log::Level::Warn, "download failed, retrying");
        ASSERT_EQ(warns.size(), 3u);
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(warns[n].target, "larkeno_core::http");
            EXPECT_EQ(*warns[n].field("attempt"), std::to_string(n + 1));
            EXPECT_EQ(*warns[n].field("url"), it.url);
        }
        EXPECT_FALSE(std::filesystem::exists(partial_path(it.path)));
    }
}

TEST_F(Engine, RecoversAfterTransientFailures) {
    server.route("GET", "/f.jar").sequence({Reply::status_only(503), Reply::drop("0123456789", 4), Reply::ok("0123456789")});
    auto it = item("f.jar", "0123456789");
    ASSERT_TRUE(download_file(client, channel.sender, it, {}, retry).ok());
    EXPECT_EQ(TempDir::read(it.path), "0123456789");
    EXPECT_EQ(waits.waits.size(), 2u);
    // The bytes of the dropped attempt were taken back.
    EXPECT_EQ(channel.sender.snapshot().done, 10u);
}

TEST_F(Engine, FailsAtOnceOnOtherStatuses) {
    log::Capture capture;
    for (int status : {404, 403, 304}) {
        std::string path = "/n" + std::to_string(status);
        server.route("GET", path).respond(Reply::status_only(status, "not the file"));
        DownloadItem it{server.url(path), dir / ("n" + std::to_string(status)), std::nullopt, std::nullopt,
                        std::nullopt};
        auto r = download_file(client, channel.sender, it, {}, retry);
        ASSERT_FALSE(r.ok()) << status;
        EXPECT_EQ(r.error().http_status(), status);
        EXPECT_EQ(server.requests(path).size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(it.path));
        EXPECT_FALSE(std::filesystem::exists(partial_path(it.path)));
    }
    EXPECT_TRUE(waits.waits.empty());
    EXPECT_TRUE(capture.find(log::Level::Warn, "download failed, retrying").empty());
}

TEST_F(Engine, MismatchesAreRetriedOnce) {
    server.route("GET", "/d.jar").respond(Reply::ok("wrong body"));
    auto digest = item("d.jar", "right body");
    auto r = download_file(client, channel.sender, digest, {}, retry);
    ASSERT_FALSE(r.ok());
    const auto& integrity = r.error().as<error::Integrity>();
    EXPECT_EQ(integrity.expected, testkit::sha1_hex("right body"));
    EXPECT_EQ(integrity.actual, testkit::sha1_hex("wrong body"));
    EXPECT_EQ(integrity.actual.size(), 40u);
    EXPECT_EQ(server.requests("/d.jar").size(), 2u);
    EXPECT_EQ(waits.waits, (std::vector<std::chrono::milliseconds>{400ms}));

    server.route("GET", "/short.bin").respond(Reply::short_body("abc", 10));
    DownloadItem sized{server.url("/short.bin"), dir / "short.bin", 10, std::nullopt, std::nullopt};
    auto s = download_file(client, channel.sender, sized, {}, retry);
    ASSERT_FALSE(s.ok());
    // The connection closed early: a transport failure, or the size check.
    if (s.error().is<error::Integrity>()) {
        EXPECT_EQ(s.error().as<error::Integrity>().expected, "10 bytes");
    } else {
        EXPECT_TRUE(s.error().is<error::Network>()) << s.error().debug();
    }
    EXPECT_FALSE(std::filesystem::exists(sized.path));

    server.route("GET", "/small.bin").respond(Reply::ok("abc"));
    DownloadItem wrong_size{server.url("/small.bin"), dir / "small.bin", 10, std::nullopt, std::nullopt};
    auto w = download_file(client, channel.sender, wrong_size, {}, retry);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message(), "integrity check failed for " + wrong_size.path.string() +
                                       ": expected 10 bytes, got 3 bytes");
}

TEST_F(Engine, ABodyLongerThanTheItemIsCutAtItsSize) {
    // The server would send 4 MiB for an item of 5 bytes; it holds the rest
    // after the first MiB, which the engine must never need to wait for.
    Hold hold(1 << 20);
    server.route("GET", "/five.bin").respond(Reply::held(std::string(4 << 20, 'x'), hold));
    http::ClientOptions options;
    options.read_timeout = 5s;  // only a read past the size waits for the hold
    const http::HttpClient impatient = *http::build_http_client(options);
    DownloadItem five{server.url("/five.bin"), dir / "five.bin", 5, std::nullopt, std::nullopt};
    auto r = download_file(impatient, channel.sender, five, {}, retry);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is<error::Integrity>()) << r.error().debug();
    EXPECT_EQ(r.error().message(), "integrity check failed for " + five.path.string() +
                                       ": expected 5 bytes, got more than 5 bytes");
    EXPECT_EQ(server.requests("/five.bin").size(), 2u);  // retried once, as any mismatch
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Engine, AnyBodyWithoutSizeOrDigest) {
    server.route("GET", "/empty").respond(Reply::ok(""));
    DownloadItem it{server.url("/empty"), dir / "sub" / "empty", std::nullopt, std::nullopt, std::nullopt};
    ASSERT_TRUE(download_file(client, channel.sender, it, {}, retry).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(it.path));
    EXPECT_EQ(std::filesystem::file_size(it.path), 0u);
}

TEST_F(Engine, BearerTokenIsSent) {
    server.route("GET", "/m.jar").respond(Reply::ok("mod"));
    auto it = item("m.jar", "mod");
    it.token = "secret-token";
    ASSERT_TRUE(download_file(client, channel.sender, it, {}, retry).ok());
    EXPECT_EQ(server.requests("/m.jar")[0].header("Authorization"), "Bearer secret-token");
}

TEST_F(Engine, MissingChecksAndVerify) {
    server.route("GET", "/a.jar").respond(Reply::ok("aaaa"));
    server.route("GET", "/b.jar").respond(Reply::ok("bbbb"));
    auto a = item("a.jar", "aaaa");
    auto b = item("b.jar", "bbbb");
    auto dup = b;
    dup.url = server.url("/elsewhere");

    ASSERT_TRUE(download_missing({a, b, dup}, client, channel.sender, 12, false, {}, retry).ok());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(channel.sender.snapshot().total, 8u);

    // Right size, wrong content: kept without verify, fetched again with it.
    TempDir::write(a.path, "AAAA");
    ASSERT_TRUE(download_missing({a, b}, client, channel.sender, 12, false, {}, retry).ok());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(TempDir::read(a.path), "AAAA");
    ASSERT_TRUE(download_missing({a, b}, client, channel.sender, 12, true, {}, retry).ok());
    EXPECT_EQ(server.requests("/a.jar").size(), 2u);
    EXPECT_EQ(server.requests("/b.jar").size(), 1u);
    EXPECT_EQ(TempDir::read(a.path), "aaaa");

    // Verifying reads the length from the file it opens: another length is
    // fetched again even when the digest would match; no length, no check.
    auto longer = a;
    longer.size = 5;
    EXPECT_TRUE(needs_download(longer, true));
    auto unsized = a;
    unsized.size.reset();
    EXPECT_FALSE(needs_download(unsized, true));
    EXPECT_FALSE(needs_download(a, true));

    // A directory in the way counts as missing, in both modes; an empty list
    // changes nothing.
    std::filesystem::remove(b.path);
    std::filesystem::create_directories(b.path);
    EXPECT_TRUE(needs_download(b, false));
    EXPECT_TRUE(needs_download(b, true));
    auto before = channel.sender.snapshot();
    ASSERT_TRUE(download_missing({}, client, channel.sender, 12, true, {}, retry).ok());
    EXPECT_EQ(channel.sender.snapshot(), before);
}

TEST_F(Engine, MoreItemsThanCheckers) {
    // Concurrency 2 gives four checkers for thirty items, some present.
    std::vector<DownloadItem> items;
    for (int i = 0; i < 30; ++i) {
        std::string name = "many" + std::to_string(i);
        std::string body = "content of " + name;
        server.route("GET", "/" + name).respond(Reply::ok(body));
        items.push_back(item(name, body));
        if (i % 3 == 0) TempDir::write(items.back().path, body);
    }
    ASSERT_TRUE(download_missing(items, client, channel.sender, 2, true, {}, retry).ok());
    for (int i = 0; i < 30; ++i) {
        std::string name = "many" + std::to_string(i);
        EXPECT_EQ(TempDir::read(dir / name), "content of " + name);
        EXPECT_EQ(server.requests("/" + name).size(), i % 3 == 0 ? 0u : 1u) << name;
    }
}

// A verifying checker looks a file up by name after one it had to fetch;
// whatever it met before, every file present is still judged by its length
// and its digest, and only the missing and wrong ones are fetched.
TEST_F(Engine, VerifyJudgesEachFileWhateverCameBefore) {
    enum class State { Missing, Right, OtherLength, OtherContent };
    // Each state follows each other one at least once in this order.
    const std::vector<State> order = {State::Missing,      State::Right,        State::OtherLength,
                                      State::Right,        State::OtherContent, State::Right,
                                      State::Missing,      State::OtherLength,  State::Missing,
                                      State::OtherContent, State::Missing,      State::Missing,
                                      State::OtherLength,  State::OtherLength,  State::OtherContent,
                                      State::OtherContent, State::OtherLength,  State::Right,
                                      State::Right,        State::Missing};
    std::vector<DownloadItem> items;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string name = "v" + std::to_string(i);
        const std::string body = "content of " + name;
        server.route("GET", "/" + name).respond(Reply::ok(body));
        items.push_back(item(name, body));
        const auto& path = items.back().path;
        switch (order[i]) {
        case State::Missing: break;
        case State::Right: TempDir::write(path, body); break;
        case State::OtherLength: TempDir::write(path, body + "!"); break;
        case State::OtherContent: TempDir::write(path, "CONTENT" + body.substr(7)); break;
        }
    }
    // Concurrency 0: the fewest checkers, so that each meets long runs.
    ASSERT_TRUE(download_missing(items, client, channel.sender, 0, true, {}, retry).ok());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string name = "v" + std::to_string(i);
        EXPECT_EQ(server.requests("/" + name).size(), order[i] == State::Right ? 0u : 1u) << name;
        EXPECT_EQ(TempDir::read(items[i].path), "content of " + name);
    }
}

// A checker that finds a whole directory missing takes the files below it
// as missing without looking them up; files beside it, also under a name
// that only starts like it, are still looked at.
TEST_F(Engine, MissingTreesHideNoFileBesideThem) {
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify" : "no verify");
        const std::string round = verify ? "v" : "n";
        struct Case {
            std::string name;
            bool present;
        };
        const std::vector<Case> cases = {
            {"new/a/1", false}, {"new/a/2", false}, {"new/b/3", false}, {"newer/4", true},  {"new/c/5", false},
            {"old/6", true},    {"new/a/7", false}, {"old/8", false},   {"newer/9", true},  {"new/10", false},
            {"new-/11", true},  {"new/12", false}};
        std::vector<DownloadItem> items;
        for (const auto& c : cases) {
            const std::string url_name = round + "/" + c.name;
            const std::string body = "content of " + url_name;
            server.route("GET", "/" + url_name).respond(Reply::ok(body));
            DownloadItem it = item(url_name, body);
            if (c.present) TempDir::write(it.path, body);
            items.push_back(std::move(it));
        }
        // Concurrency 0: the fewest checkers, so that each meets many files.
        ASSERT_TRUE(download_missing(items, client, channel.sender, 0, verify, {}, retry).ok());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string url_name = round + "/" + cases[i].name;
            EXPECT_EQ(server.requests("/" + url_name).size(), cases[i].present ? 0u : 1u) << url_name;
            EXPECT_EQ(TempDir::read(items[i].path), "content of " + url_name);
        }
    }
}

TEST_F(Engine, DestinationDirectoriesAreMadeAndAFileInTheWayFailsAtOnce) {
    server.route("GET", "/a.jar").respond(Reply::ok("aaaa"));
    auto nested = item("a.jar", "aaaa");
    nested.path = dir / "x" / "y" / "a.jar";
    ASSERT_TRUE(download_file(client, channel.sender, nested, {}, retry).ok());
    EXPECT_EQ(TempDir::read(nested.path), "aaaa");

    // A file where the directory should be: an Io error naming that
    // directory, not retried.
    TempDir::write(dir / "blocker", "file");
    auto blocked = item("a.jar", "aaaa");
    blocked.path = dir / "blocker" / "a.jar";
    auto r = download_file(client, channel.sender, blocked, {}, retry);
    ASSERT_FALSE(r.ok());
    auto* io = r.error().get_if<error::Io>();
    ASSERT_NE(io, nullptr) << r.error().message();
    EXPECT_EQ(io->context, path_display(dir / "blocker"));
    EXPECT_TRUE(waits.waits.empty());
    EXPECT_EQ(TempDir::read(dir / "blocker"), "file");
}

TEST_F(Engine, LeftoversOfDeadDownloadsAreClearedAboveAGap) {
    // Dead downloads of a.jar left numbered temporary files above a free
    // first name; another file's leftover and a finished file stay.
    server.route("GET", "/a.jar").respond(Reply::ok("aaaa"));
    server.route("GET", "/b.jar").respond(Reply::ok("bbbb"));
    for (unsigned n : {2u, 3u, 63u}) TempDir::write(numbered_temp_path(dir / "a.jar.part", n), "left");
    TempDir::write(numbered_temp_path(dir / "c.jar.part", 2), "left");
    TempDir::write(dir / "d.7.jar", "a finished file");
    ASSERT_TRUE(download_missing({item("a.jar", "aaaa"), item("b.jar", "bbbb")}, client, channel.sender, 1, false, {},
                                 retry)
                    .ok());
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.jar", "b.jar", "c.jar.2.part", "d.7.jar"}));
}

TEST_F(Engine, RepeatedDestinationsAmongManyCheckers) {
    // Eight checkers meet each destination four times, spread over the list;
    // only the first item of each may be fetched (the later ones' URLs fail).
    std::vector<DownloadItem> items;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 50; ++i) {
            std::string name = "d" + std::to_string((i * 7 + round * 13) % 50);
            std::string body = "body of " + name;
            if (round == 0) server.route("GET", "/" + name).respond(Reply::ok(body));
            auto it = item(name, body);
            if (round > 0) it.url = server.url("/elsewhere/" + name);
            items.push_back(std::move(it));
        }
    }
    ASSERT_TRUE(download_missing(items, client, channel.sender, 4, true, {}, retry).ok());
    EXPECT_EQ(server.requests().size(), 50u);
    for (int i = 0; i < 50; ++i) {
        std::string name = "d" + std::to_string(i);
        EXPECT_EQ(server.requests("/" + name).size(), 1u) << name;
        EXPECT_EQ(TempDir::read(dir / name), "body of " + name);
    }
}

TEST_F(Engine, FirstFailureEndsDownloadAll) {
    std::vector<DownloadItem> items;
    for (int i = 0; i < 20; ++i) {
        std::string body(1000, static_cast<char>('a' + i));
        std::string name = "f" + std::to_string(i);
        server.route("GET", "/" + name).respond(Reply::ok(body));
        items.push_back(item(name, body));
    }
    server.route("GET", "/bad").respond(Reply::status_only(404));
    items.insert(items.begin() + 5, DownloadItem{server.url("/bad"), dir / "bad", 7, {}, {}});
    auto r = download_all(items, client, channel.sender, 4, {}, retry);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().http_status(), 404);
    // Sizes are announced once, before any transfer.
    EXPECT_EQ(channel.sender.snapshot().total, 20u * 1000 + 7);
    EXPECT_FALSE(std::filesystem::exists(dir / "bad"));
}

// The largest files start first, so that none is left to run alone at the
// end; one of unknown size counts as large, and equal sizes keep their order.
TEST_F(Engine, LargestDownloadsStartFirst) {
    std::vector<DownloadItem> items;
    for (auto [name, size] : {std::pair{"small", 10}, {"large", 3000}, {"mid-a", 200}, {"mid-b", 200}}) {
        std::string body(static_cast<std::size_t>(size), 'x');
        server.route("GET", std::string("/") + name).respond(Reply::ok(body));
        items.push_back(item(name, body));
    }
    server.route("GET", "/unsized").respond(Reply::ok("any length"));
    items.push_back(DownloadItem{server.url("/unsized"), dir / "unsized", std::nullopt, std::nullopt, std::nullopt});
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "download_missing" : "download_all");
        const std::size_t before = server.requests().size();
        for (const auto& it : items) std::filesystem::remove(it.path);
        auto r = missing ? download_missing(items, client, channel.sender, 1, false, {}, retry)
                         : download_all(items, client, channel.sender, 1, {}, retry);
        ASSERT_TRUE(r.ok()) << r.error().message();
        std::vector<std::string> order;
        const auto requests = server.requests();
        for (std::size_t k = before; k < requests.size(); ++k) order.push_back(requests[k].path);
        EXPECT_EQ(order, (std::vector<std::string>{"/unsized", "/large", "/mid-a", "/mid-b", "/small"}));
    }
}

TEST_F(Engine, CancellationLeavesTheDestinationUntouched) {
    std::string body(64 * 1024, 'z');
    server.route("GET", "/slow.jar").respond(Reply::drip(body, 5ms));
    auto it = item("slow.jar", body);
    TempDir::write(it.path, "old content");
    auto task = runtime::spawn([&](std::stop_token stop) {
        return download_missing({it}, client, channel.sender, 1, true, stop, retry);
    });
    while (channel.sender.snapshot().done < 10) std::this_thread::sleep_for(5ms);
    auto started = std::chrono::steady_clock::now();
    task.cancel();
    auto r = task.get();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_cancelled(r.error()));
    EXPECT_EQ(TempDir::read(it.path), "old content");
}

// Downloads args[0] to args[1] (SHA-1 args[2], size args[3]) and prints
// "ok" or the error.
LARKENO_CHILD_ROLE(download_one) {
    DownloadItem item{args.at(0), args.at(1), std::stoull(args.at(3)), ExpectedHash::sha1(args.at(2)), std::nullopt};
    auto done = download_file(*http::build_http_client(), Progress::channel().sender, item);
    std::printf("%s\n", done ? "ok" : done.error().message().c_str());
    return done ? 0 : 1;
}

std::vector<std::filesystem::path> partial_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".part") out.push_back(entry.path());
    return out;
}

// Two launchers fetch one file at once. A has most of it when B starts; A
// finishes while B is half-way, and B is killed there. A must install only
// what it received and checked, and B's leftover goes with the next
// download.
TEST(DownloadRace, EachProcessInstallsOnlyWhatItWroteAndALeftoverIsCleared) {
    TempDir dir;
    HttpServer server;
    std::string body(256 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
    Hold a_hold(192 * 1024);
    Hold b_hold(64 * 1024);
    server.route("GET", "/big.bin").sequence({Reply::held(body, a_hold), Reply::held(body, b_hold), Reply::ok(body)});
    const auto dest = dir / "files" / "big.bin";
    const std::vector<std::string> args = {server.url("/big.bin"), dest.string(), testkit::sha1_hex(body),
                                           std::to_string(body.size())};

    TestChild a = TestChild::start("download_one", args, dir.path());
    ASSERT_TRUE(a_hold.wait_reached());
    TestChild b = TestChild::start("download_one", args, dir.path());
    ASSERT_TRUE(b_hold.wait_reached());
    // Both are writing their files now.
    ASSERT_TRUE(testkit::wait_until([&] { return partial_files(dir / "files").size() == 2; }));

    a_hold.release();
    EXPECT_EQ(a.wait(), 0) << a.output();
    EXPECT_EQ(testkit::sha1_hex(TempDir::read(dest)), testkit::sha1_hex(body));
    b.kill();
    ASSERT_EQ(partial_files(dir / "files").size(), 1u);  // B's, left by its death

    ProgressChannel channel = Progress::channel();
    DownloadItem again{server.url("/big.bin"), dest, body.size(), ExpectedHash::sha1(testkit::sha1_hex(body)),
                       std::nullopt};
    ASSERT_TRUE(download_file(*http::build_http_client(), channel.sender, again));
    EXPECT_EQ(TempDir::read(dest), body);
    EXPECT_TRUE(partial_files(dir / "files").empty());
}

struct Doc {
    std::string name;
};

}  // namespace

template <>
struct json::Reader<Doc> {
    static Doc read(const json::Value& v) {
        Doc d;
        json::Record r(v, "Doc", 1);
        r.required("name", d.name);
        r.finish();
        return d;
    }
};

namespace {

TEST_F(Engine, FetchJson) {
    server.route("GET", "/doc.json").sequence({Reply::status_only(500), Reply::json(R"({"name":"x"})")});
    auto doc = fetch_json<Doc>(client, server.url("/doc.json"), {}, retry);
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    EXPECT_EQ(doc->name, "x");

    server.route("GET", "/bad.json").respond(Reply::json("{not json"));
    auto bad = fetch_json<Doc>(client, server.url("/bad.json"), {}, retry);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().as<error::InvalidData>().what, server.url("/bad.json"));
    EXPECT_EQ(server.requests("/bad.json").size(), 1u);

    server.route("GET", "/gone.json").respond(Reply::status_only(410));
    EXPECT_EQ(fetch_bytes(client, server.url("/gone.json"), {}, retry).error().http_status(), 410);
}

}  // namespace
}  // namespace larkeno
