/*
 * Runs the updater through its whole path against a local HTTP server: a configured endpoint
 * becomes a request, the manifest in the answer becomes an UpdateDescriptor, and its package is
 * downloaded, verified, installed and started. The check tests stop at the descriptor; the install
 * tests either go through the download or hand bytes straight to install(), whose InstalledUpdate
 * goes on to start_installed(). Each test has its own server, keys and folders, but the
 * environment variables that choose the install target and the temporary folder belong to the
 * process and are set only for a scope. The last fixtures are compiled for one system each, since
 * Windows runs an installer where Linux replaces an AppImage.
 */
#include "updater.h"

#include "platform.h"
#include "testing/app_fixture.h"
#include "testing/minisign_keys.h"
#include "testkit/http_server.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
#include <algorithm>
#include <chrono>
#include <filesystem>

namespace larkeno::app::update {
namespace {

using namespace std::chrono_literals;
using testkit::HttpServer;
using testkit::Reply;
using testkit::TempDir;

// The leading slash makes this a path to be joined to the server's base URL.
constexpr std::string_view endpoint = "/api/launcher/v1/update/{{target}}/{{arch}}/{{current_version}}";
// The endpoint as expanded on the machine that runs the tests. It has 0.1.1 built in, so a test
// that routes this path must pass "0.1.1" as the current version, or its request goes to a path
// without a route.
const std::string update_path =
    "/api/launcher/v1/update/" + std::string(platform::os_name) + "/" + std::string(platform::arch_name) + "/0.1.1";

// The default key only has to be non-blank for the updater to count as enabled: the check hands
// the key on in the descriptor and verifies nothing with it.
UpdaterConfig config_with(std::string pubkey = "key") { return UpdaterConfig{std::string(endpoint), std::move(pubkey)}; }

std::string message_of(const CoreError& e) { return e.message(); }

TEST(UpdaterEndpointTest, JoiningRule) {
    struct Case {
        const char* base;
        const char* endpoint;
        const char* expected;
    };
    const Case cases[] = {
        {"https://larkeno.fr/", "/api/u", "https://larkeno.fr/api/u"},
        {"https://larkeno.fr", "/api/u", "https://larkeno.fr/api/u"},
        {"https://larkeno.fr///", "/api/u", "https://larkeno.fr/api/u"},
        {"https://larkeno.fr/base/", "/api/u", "https://larkeno.fr/base/api/u"},
        {"https://larkeno.fr/", "https://updates.example/u", "https://updates.example/u"},
        {"https://larkeno.fr/", "api/u", "api/u"},  // neither joined nor absolute: refused when parsed
    };
    for (const auto& c : cases) EXPECT_EQ(endpoint_text(c.endpoint, c.base), c.expected) << c.base << " + " << c.endpoint;
}

#ifdef _WIN32
// The players' build asks for the Windows x86-64 package.
TEST(UpdaterEndpointTest, WindowsTarget) {
    // System and architecture joined by a dash form the key looked up in a manifest's `platforms`;
    // the request path has them as two separate segments.
    EXPECT_EQ(target(), "windows-x86_64");
    HttpServer server;
    // Written out rather than taken from update_path, which is built from the same platform names
    // as the request and would follow a change in them unnoticed.
    server.route("GET", "/api/launcher/v1/update/windows/x86_64/0.1.1").respond(204);
    auto r = check_launcher_update(config_with(), server.url("/"), "0.1.1");
    ASSERT_TRUE(r.ok()) << message_of(r.error());
    EXPECT_EQ(server.requests("/api/launcher/v1/update/windows/x86_64/0.1.1").size(), 1u);
}
#endif

TEST(UpdaterEndpointTest, ReplacesPlaceholdersWrittenPlainlyOrEncoded) {
    EXPECT_EQ(expand_placeholders("https://h/{{target}}/{{arch}}/{{current_version}}", "linux", "x86_64", "0.1.1"),
              "https://h/linux/x86_64/0.1.1");
    // A brace may come percent-encoded, with hex digits of either case: both `%7B` and `%7b` are
    // recognised.
    EXPECT_EQ(expand_placeholders("https://h/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d?v=%7B%7Bcurrent_version%7D%7D",
                                  "windows", "x86_64", "0.1.1"),
              "https://h/windows/x86_64?v=0.1.1");
    // Other braces and unknown names stay.
    EXPECT_EQ(expand_placeholders("https://h/{{other}}/{target}/%7B", "linux", "x86_64", "0.1.1"),
              "https://h/{{other}}/{target}/%7B");
}

TEST(UpdaterEndpointTest, BlankEndpointOrKeyDisables) {
    EXPECT_TRUE(enabled(config_with("key")));
    EXPECT_FALSE(enabled(UpdaterConfig{"", "key"}));
    // White space alone counts as blank, for the endpoint as for the key.
    EXPECT_FALSE(enabled(UpdaterConfig{" \t\n", "key"}));
    EXPECT_FALSE(enabled(UpdaterConfig{std::string(endpoint), ""}));
    EXPECT_FALSE(enabled(UpdaterConfig{std::string(endpoint), "  \n"}));
    // A disabled updater never sends a request.
    HttpServer server;
    // A disabled updater returns an error, not an empty success, so a caller can tell it from a
    // launcher that is up to date. The base is a live server, so a request sent by mistake would
    // be recorded.
    auto r = check_launcher_update(UpdaterConfig{std::string(endpoint), " "}, server.url("/"), "0.1.1");
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(server.requests().empty());
}

TEST(UpdaterCheckTest, NoContentMeansNoUpdate) {
    HttpServer server;
    server.route("GET", update_path).respond(204);
    auto r = check_launcher_update(config_with(), server.url("/"), "0.1.1");
    ASSERT_TRUE(r.ok()) << message_of(r.error());
    // The result has two layers: ok() says that the check worked, and the optional inside says
    // whether there is an update.
    EXPECT_FALSE(*r);
    const auto requests = server.requests(update_path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST(UpdaterCheckTest, ManifestForms) {
    const std::string t = target();
    // The package of another system, which the check must pass over.
    const std::string other = t == "windows-x86_64" ? "linux-x86_64" : "windows-x86_64";
    // A case has one of three outcomes: an offered version, a check that succeeds without an
    // update, or a failure with a known message.
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> version;  // nullopt: no update
        std::string error;                   // non-empty: the check fails with this in its message
    };
    // Versions are compared with the running 0.1.1 by semantic-version rules: 0.1.1-rc.1 comes
    // before 0.1.1, so it is no update. A leading "v" is dropped from the version reported, and
    // `name` serves when `version` is absent. A `platforms` table without this system's key is an
    // error, not a lack of updates.
    const Case cases[] = {
        {"top level", R"({"version":"0.2.0","notes":"n","pub_date":"2026-01-01T00:00:00Z",
                         "url":"https://cdn.example/l.AppImage","signature":"c2ln","format":"appimage"})",
         "0.2.0", ""},
        {"platforms", R"({"version":"v1.0.0","platforms":{")" + other + R"(":{"url":"https://a/w","signature":"w","format":"nsis"},
                         ")" + t + R"(":{"url":"https://cdn.example/l.AppImage","signature":"c2ln","format":"appimage"}}})",
         "1.0.0", ""},
        {"name in place of version", R"({"name":"0.1.2","url":"https://cdn.example/l.AppImage","signature":"s","format":"appimage"})",
         "0.1.2", ""},
        {"same version", R"({"version":"0.1.1","url":"u","signature":"s","format":"appimage"})", std::nullopt, ""},
        {"older version", R"({"version":"0.1.0","url":"u","signature":"s","format":"appimage"})", std::nullopt, ""},
        {"pre-release of the same version", R"({"version":"0.1.1-rc.1","url":"u","signature":"s","format":"appimage"})",
         std::nullopt, ""},
        {"missing signature", R"({"version":"0.2.0","url":"https://a/l","format":"appimage"})", std::nullopt,
         "missing `signature`"},
        {"missing url in platforms", R"({"version":"0.2.0","platforms":{")" + t + R"(":{"signature":"s","format":"appimage"}}})",
         std::nullopt, "missing `url`"},
        {"target absent", R"({"version":"0.2.0","platforms":{")" + other + R"(":{"url":"https://a/w","signature":"w","format":"nsis"}}})",
         std::nullopt, "no package for " + t},
        {"unknown format", R"({"version":"0.2.0","url":"https://a/l","signature":"s","format":"deb"})", std::nullopt,
         "unknown package format"},
        {"invalid version", R"({"version":"latest","url":"https://a/l","signature":"s","format":"appimage"})",
         std::nullopt, "invalid version"},
        {"no version", R"({"url":"https://a/l","signature":"s","format":"appimage"})", std::nullopt, "missing `version`"},
        {"not JSON", "<html>", std::nullopt, "update manifest"},
        {"not an object", "[]", std::nullopt, "expected an object"},
        {"package URL of another scheme", R"({"version":"0.2.0","url":"file:///etc/passwd","signature":"s","format":"appimage"})",
         std::nullopt, "unsupported scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that no route or recorded request carries over.
        HttpServer server;
        server.route("GET", update_path).respond(Reply::json(c.body));
        // The white space around the key must be gone from the descriptor, which is compared with
        // "key" below.
        auto r = check_launcher_update(config_with(" key \n"), server.url("/"), "0.1.1");
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_NE(message_of(r.error()).find(c.error), std::string::npos) << message_of(r.error());
            continue;
        }
        ASSERT_TRUE(r.ok()) << message_of(r.error());
        // Checked before the value is used, since `**r` needs one. A failed ASSERT leaves the test
        // function, so the cases after it do not run.
        ASSERT_EQ(r->has_value(), c.version.has_value());
        if (!c.version) continue;
        const UpdateDescriptor& u = **r;
        EXPECT_EQ(u.version, *c.version);
        EXPECT_EQ(u.url, "https://cdn.example/l.AppImage");
        // This holds on Windows too: the check accepts a format that it knows, and whether the
        // running system can install it is decided by the installation.
        EXPECT_EQ(u.format, "appimage");
        EXPECT_EQ(u.pubkey, "key");
    }
}

TEST(UpdaterCheckTest, RelativePackageUrlIsResolvedAgainstTheEndpoint) {
    HttpServer server;
    server.route("GET", update_path)
        .respond(Reply::json(R"({"version":"0.2.0","url":"/files/l.AppImage","signature":"s","format":"appimage"})"));
    auto r = check_launcher_update(config_with(), server.url("/"), "0.1.1");
    // The message is read only when there is an error: the assertion also fails on a successful
    // check without an update, which has none.
    ASSERT_TRUE(r.ok() && *r) << (r.ok() ? "" : message_of(r.error()));
    // A path with a leading slash replaces the endpoint's whole path and keeps its host and port.
    EXPECT_EQ((*r)->url, server.url("/files/l.AppImage"));
}

TEST(UpdaterCheckTest, FailuresAreErrors) {
    HttpServer server;
    server.route("GET", update_path).respond(500, "boom");
    auto r = check_launcher_update(config_with(), server.url("/"), "0.1.1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().http_status(), 500);

    // An absolute endpoint, answered 404.
    r = check_launcher_update(UpdaterConfig{server.url("/nowhere/{{target}}"), "key"}, "https://ignored.example/",
                              "0.1.1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().http_status(), 404);
    // `{{target}}` becomes the system's name alone, without the architecture that target() adds.
    // The one recorded request also shows that an absolute endpoint is used instead of the base.
    // No route was set for this path, hence the 404.
    EXPECT_EQ(server.requests("/nowhere/" + std::string(platform::os_name)).size(), 1u);

    // With neither a leading slash nor a scheme, this endpoint passes the joining unchanged and
    // fails when it is parsed as a URL.
    r = check_launcher_update(UpdaterConfig{"not a url/{{target}}", "key"}, server.url("/"), "0.1.1");
    ASSERT_FALSE(r.ok());
    // rfind with position 0 looks only at the start, so this is a prefix test; the parser's own
    // reason follows the prefix.
    EXPECT_EQ(message_of(r.error()).rfind("invalid update endpoint: ", 0), 0u) << message_of(r.error());

    // Two numbers are not a full version. The launcher's own version is checked as well as the
    // manifest's, with a message of its own.
    r = check_launcher_update(config_with(), server.url("/"), "0.1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(message_of(r.error()), "invalid launcher version");

    // Nothing listens any more.
    const std::string base = server.url("/");
    // The address is read before the server stops; connecting to it must then give a Network
    // error, not an HTTP status.
    server.stop();
    r = check_launcher_update(config_with(), base, "0.1.1");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<error::Network>());
}

TEST(UpdaterCheckTest, TheWholeManifestRequestIsBoundedByTheTimeOut) {
    HttpServer server;
    // Each byte comes well within the time-out, the whole body does not.
    server.route("GET", update_path).respond(Reply::drip(std::string(40, ' ') + "{}", 50ms));
    const auto start = std::chrono::steady_clock::now();
    // The body is 42 bytes, so at 50 ms each it takes about 2.1 s. A limit on each read would
    // never expire with such short gaps; only one on the whole request ends it near 300 ms.
    auto r = check_launcher_update(config_with(), server.url("/"), "0.1.1", 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    const auto* net = r.error().get_if<error::Network>();
    ASSERT_TRUE(net) << message_of(r.error());
    EXPECT_TRUE(net->error.is_timeout()) << message_of(r.error());
    // Far enough above 300 ms for a slow machine, yet below the 2.1 s that reading the whole body
    // would take.
    EXPECT_LT(took, 1500ms);
}

// ---- signature ----

class UpdaterSignatureTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test. Where a foreign key is needed, a test
    // makes a second object, whose signatures must fail against this one's public key.
    testing::MinisignKeys keys;
};

TEST_F(UpdaterSignatureTest, AcceptsPrehashedAndLegacySignatures) {
    const std::string package = "package bytes\n\x00\x01\xff";
    EXPECT_TRUE(verify_signature(package, keys.signature(package), keys.pubkey()).ok());
    // Minisign signs either a BLAKE2b hash of the file or, in its legacy form, the file's bytes.
    // The flag switches the form, and both must verify with the same public key.
    EXPECT_TRUE(verify_signature(package, keys.signature(package, true), keys.pubkey()).ok());
    EXPECT_TRUE(verify_signature("", keys.signature(""), keys.pubkey()).ok());
}

TEST_F(UpdaterSignatureTest, RefusesEveryMismatch) {
    const std::string package = "the real package";
    // The plain text of a minisign signature: an untrusted comment, the signature line, the
    // trusted comment and a second signature. verify_signature expects this text encoded as one
    // base64 string, so the altered copies below are encoded again before use.
    const std::string file = keys.signature_file(package);
    testing::MinisignKeys other;

    std::string tampered_comment = file;
    // Twelve characters replace twelve. The package's own signature stays valid; the refusal comes
    // from the second signature, which covers the trusted comment.
    tampered_comment.replace(tampered_comment.find("test package"), 12, "evil package");

    std::string flipped = file;  // one bit of the signature line
    const std::size_t sig_line = flipped.find('\n') + 1;
    // Twenty base64 characters hold 15 bytes, so the change falls beyond the 2 bytes of algorithm
    // and 8 of key number that open the line. The key number still matches, and the signature
    // itself has to fail. The result is still valid base64.
    flipped[sig_line + 20] = flipped[sig_line + 20] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string package;
        std::string signature;
        std::string pubkey;
        std::string error;
    };
    const Case cases[] = {
        {"altered package", package + "!", testing::base64(file), keys.pubkey(), "does not match the package"},
        {"another key", package, other.signature(package), keys.pubkey(), "another key"},
        {"trusted comment changed", package, testing::base64(tampered_comment), keys.pubkey(), "trusted comment"},
        {"signature bytes changed", package, testing::base64(flipped), keys.pubkey(), ""},
        {"signature not base64", package, "!!!", keys.pubkey(), "invalid update signature"},
        {"signature file without trusted comment", package,
         testing::base64(file.substr(0, file.find("trusted comment:"))), keys.pubkey(), "invalid update signature"},
        {"bare signature file", package, file, keys.pubkey(), "invalid update signature"},
        {"public key not base64", package, testing::base64(file), "%%%", "invalid update public key"},
        {"empty public key", package, testing::base64(file), "", "invalid update public key"},
    };
    for (const auto& c : cases) {
        auto r = verify_signature(c.package, c.signature, c.pubkey);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_NE(message_of(r.error()).find(c.error), std::string::npos) << c.name << ": " << message_of(r.error());
    }
}

TEST(UpdaterFormatTest, PackagesOfOtherSystemsAreRefusedBeforeTheDownload) {
#ifdef _WIN32
    // Each list leaves out the one format that its system installs: "nsis" here, "appimage"
    // elsewhere.
    const char* others[] = {"appimage", "wix", "app"};
#else
    const char* others[] = {"nsis", "wix", "app"};
#endif
    HttpServer server;
    // The package can really be fetched, so a download started before the format check would show
    // in the server's requests.
    server.route("GET", "/package").respond(Reply::ok("package"));
    for (const char* format : others) {
        UpdateDescriptor update;
        update.version = "0.2.0";
        update.url = server.url("/package");
        update.signature = "c2ln";
        update.format = format;
        update.pubkey = "a2V5";
        auto r = install_update_blocking(update);
        ASSERT_FALSE(r.ok()) << format;
        // The exact text matters: it shows that the format was refused, and not the signature or
        // key, which are never reached.
        EXPECT_EQ(message_of(r.error()), "unsupported update format");
    }
    EXPECT_TRUE(server.requests().empty());
}

// ---- the installer's command line ----

TEST(UpdaterInstallerCommandLineTest, TheFolderGoesLastAndUnquoted) {
    // NSIS takes everything after `/D=` to the end of the line as the folder, spaces included, and
    // allows no quotes there. The option must therefore come last, while the setup program's path
    // is quoted as usual. Only text is built, so these tests run on every system.
    const std::wstring setup = L"C:\\Users\\Zoé\\AppData\\Local\\Temp\\larkeno-update-1\\setup.exe";
    struct Case {
        std::wstring folder;
        std::wstring passed;
    };
    // A `\\?\` prefix is removed, and `\\?\UNC\nas` becomes `\\nas`. Trailing backslashes go too.
    // Characters such as `&`, `%` and `^` pass unchanged: they mean something to a command shell,
    // and none reads this line.
    const Case cases[] = {
        {L"C:\\Users\\Zoé\\AppData\\Local\\Programs\\Larkeno Launcher",
         L"C:\\Users\\Zoé\\AppData\\Local\\Programs\\Larkeno Launcher"},
        {L"d:\\Jeux & co\\Larkeno (2) %PATH% ^x", L"d:\\Jeux & co\\Larkeno (2) %PATH% ^x"},
        {L"\\\\?\\C:\\Games\\Larkeno", L"C:\\Games\\Larkeno"},
        {L"\\\\?\\UNC\\nas\\games\\Larkeno", L"\\\\nas\\games\\Larkeno"},
        {L"\\\\nas\\games\\Larkeno\\", L"\\\\nas\\games\\Larkeno"},
        {L"C:\\Games\\Larkeno\\\\", L"C:\\Games\\Larkeno"},
    };
    for (const auto& c : cases) {
        auto line = nsis_command_line(setup, c.folder);
        ASSERT_TRUE(line.ok()) << line.error().message();
        EXPECT_EQ(*line, L"\"" + setup + L"\" /S /UPDATE /D=" + c.passed);
    }
}

TEST(UpdaterInstallerCommandLineTest, FoldersThatTheInstallerWouldReadOtherwiseAreRefused) {
    const std::wstring setup = L"C:\\Temp\\setup.exe";
    const std::wstring long_name(200, L'a');
    // Such folders are refused rather than corrected, for the installer could end up in a place
    // other than the one named: Windows drops a final dot or space from a name, and `..` in the
    // example leads to C:\Windows. The long one has 11 + 200 = 211 characters, so the limit is
    // stricter than Windows' usual 260.
    const std::wstring refused[] = {
        L"",
        L"Programs\\Larkeno",         // relative
        L"C:Larkeno",                  // relative to the drive's current folder
        L"C:\\",                       // a drive's root
        L"\\\\nas\\games",               // a share's root
        L"\\\\.\\pipe\\Larkeno",          // a device
        L"\\\\?\\Volume{0}\\Larkeno",     // a volume name
        L"C:\\Larkeno\\bin.",             // names ending in a dot or a space
        L"C:\\Larkeno \\bin",
        L"C:\\Larkeno\\..\\Windows",
        L"C:\\Lar\"keno",                // characters no file name holds
        L"C:\\Lar\nkeno",
        L"C:\\Lar/keno",
        L"C:\\Lar:keno",
        L"C:\\Larkeno\\" + long_name,    // longer than the installer's paths allow
    };
    for (const auto& folder : refused) {
        auto line = nsis_command_line(setup, folder);
        // Narrowing character by character is enough for the message, as these folders hold only
        // ASCII.
        EXPECT_FALSE(line.ok()) << std::string(folder.begin(), folder.end());
    }
    // The whole line must fit the installer's 1024 characters.
    EXPECT_FALSE(nsis_command_line(L"C:\\" + std::wstring(1000, L't') + L"\\setup.exe", L"C:\\Larkeno").ok());
    // A quote inside the setup path would end its quoted part early and shift everything after it.
    EXPECT_FALSE(nsis_command_line(L"C:\\Temp\\set\"up.exe", L"C:\\Larkeno").ok());
}

#ifdef _WIN32
// An "nsis" update whose installer goes to a temporary folder of the test's own.
class UpdaterWindowsInstallTest : public ::testing::Test {
protected:
    TempDir dir;
    // A member only so that the folder is created at this point: members are initialised in the
    // order of their declaration, after `dir` and before TMP names the folder.
    bool made = std::filesystem::create_directory(dir / "temp");
    // GetTempPathW looks at TMP first, so both the creation of update folders and their clean-up
    // stay inside the test's folder. This member is destroyed before `dir`, so TMP is restored
    // before the folder goes.
    testkit::ScopedEnv tmp{"TMP", (dir / "temp").string()};
    // No address, signature or key: install() is given the package's bytes directly and reads only
    // the format.
    UpdateDescriptor update = [] {
        UpdateDescriptor u;
        u.version = "0.2.0";
        u.format = "nsis";
        return u;
    }();
};

TEST_F(UpdaterWindowsInstallTest, AnInstallerThatCannotStartFailsInTheSystemsWordsAndLeavesNothing) {
    // install() writes the bytes without looking at them, so text that is no program fails only
    // when it is started. It first waits up to 15 seconds for other processes of the same
    // executable to end, so a second run of this test program at the same time can make it fail.
    auto installed = install(update, "MZ but not a program");
    ASSERT_TRUE(installed.ok()) << message_of(installed.error());
    EXPECT_EQ(TempDir::read(installed->program), "MZ but not a program");
    EXPECT_EQ(installed->program.parent_path(), installed->folder);
    // Only the failure can be tested here: after a successful start, start_installed ends the
    // calling process, which would be the test program.
    auto r = start_installed(*installed);
    ASSERT_FALSE(r.ok());
    const std::string message = message_of(r.error());
    EXPECT_EQ(message.rfind("unable to start the installer: ", 0), 0u) << message;
    // This would be the C++ library's text for a Windows error code it does not know; the message
    // must come from the system.
    EXPECT_EQ(message.find("Unknown error"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "temp"));
}

TEST_F(UpdaterWindowsInstallTest, TheNextStartRemovesTheFoldersOfEarlierUpdates) {
    auto earlier = install(update, "an earlier installer");
    ASSERT_TRUE(earlier.ok()) << message_of(earlier.error());
    // Each installation makes a folder with a random name, so the second leaves the first in
    // place.
    auto other = install(update, "another");
    ASSERT_TRUE(other.ok()) << message_of(other.error());
    // What the update's folders do not look like stays: another program's
    // folder, a folder with a folder inside.
    std::filesystem::create_directories(dir / "temp" / "larkeno-update-notes");
    // The installer beside this folder is deleted, but RemoveDirectoryW refuses a folder that is
    // not empty, so both folders remain.
    std::filesystem::create_directories(other->folder / "kept");
    // The sixteen hex digits are right, but the extension makes the name too long, and it is a
    // file rather than a folder.
    TempDir::write(dir / "temp" / "larkeno-update-0123456789abcdef.txt", "a file");
    {
        // An installer still running holds its file: its folder stays.
        HANDLE held = CreateFileW(earlier->program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // The handle does not share deletion, so the file cannot be deleted while it is open, as
        // with a running program.
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        remove_leftovers();
        CloseHandle(held);
        EXPECT_TRUE(std::filesystem::exists(earlier->program));
    }
    // The handle is closed by now, so the folder skipped by the first pass can go.
    remove_leftovers();
    EXPECT_FALSE(std::filesystem::exists(earlier->folder));
    EXPECT_FALSE(std::filesystem::exists(other->program));
    EXPECT_TRUE(std::filesystem::exists(other->folder / "kept"));
    EXPECT_TRUE(std::filesystem::exists(dir / "temp" / "larkeno-update-notes"));
    EXPECT_TRUE(std::filesystem::exists(dir / "temp" / "larkeno-update-0123456789abcdef.txt"));
}
#endif

#ifndef _WIN32  // signing runs Debian's minisign program; the packages installed are AppImages
// ---- download, install, restart ----

class UpdaterInstallTest : public ::testing::Test {
protected:
    TempDir dir;
    HttpServer server;
    testing::MinisignKeys keys;
    // Initialised from `dir`, so it must stay declared after it, as must the marker.
    std::filesystem::path launcher = dir / "Larkeno.AppImage";
    std::filesystem::path marker = dir / "started";

    void SetUp() override {
        TempDir::write(launcher, script("old"));
        // Neither 0644 nor 0755, so a later check can tell kept permissions from common defaults.
        std::filesystem::permissions(launcher, std::filesystem::perms(0750));
    }

    // A launcher that, when started, writes its name into the marker file.
    std::string script(std::string_view name) const {
        // The shell's echo adds a newline, hence the comparisons with "new\n" and "old\n". Single
        // quotes keep spaces in the folder's path from splitting it.
        return "#!/bin/sh\necho " + std::string(name) + " > '" + marker.string() + "'\n";
    }

    // Serves the package and describes it with any signature given, matching or not. A new call
    // replaces the answer for the same path, so descriptors from earlier calls then fetch the new
    // package.
    UpdateDescriptor offer(const std::string& package, std::string signature, std::string format = "appimage") {
        server.route("GET", "/l.AppImage").respond(Reply::ok(package));
        UpdateDescriptor u;
        u.version = "0.2.0";
        u.url = server.url("/l.AppImage");
        u.signature = std::move(signature);
        u.format = std::move(format);
        u.pubkey = keys.pubkey();
        u.timeout = 5s;
        return u;
    }

    // The files of the folder but the marker.
    std::vector<std::string> directory_entries() const {
        std::vector<std::string> names;
        // The marker is left out because a started script writes it at a moment of its own.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path() != marker) names.push_back(path_display(e.path().filename()));
        // A directory is listed in no particular order, so the names are sorted for comparison.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(UpdaterInstallTest, DownloadChecksTheSignature) {
    const std::string package = script("new");
    auto good = download(offer(package, keys.signature(package)));
    ASSERT_TRUE(good.ok()) << message_of(good.error());
    EXPECT_EQ(*good, package);
    EXPECT_EQ(server.requests("/l.AppImage").at(0).header("Accept"), "application/octet-stream");

    // One added byte, with the signature of the package without it.
    auto bad = download(offer(package + "#", keys.signature(package)));
    EXPECT_FALSE(bad.ok());

    // Made before the 404 is set, because offer() registers a successful answer for the same path.
    UpdateDescriptor missing = offer(package, keys.signature(package));
    server.route("GET", "/l.AppImage").respond(404);
    auto r = download(missing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().http_status(), 404);
}

TEST_F(UpdaterInstallTest, SignedAppImageReplacesTheLauncherAndIsStarted) {
    // APPIMAGE names the file to be replaced; without it, the running test program would be taken
    // for the launcher.
    testkit::ScopedEnv appimage("APPIMAGE", launcher.string());
    const std::string package = script("new");
    auto r = install_update_blocking(offer(package, keys.signature(package)));
    ASSERT_TRUE(r.ok()) << message_of(r.error());
    EXPECT_EQ(TempDir::read(launcher), package);
    EXPECT_EQ(r->program, launcher);
    // Nothing runs before it is started.
    EXPECT_FALSE(std::filesystem::exists(marker));
    ASSERT_TRUE(start_installed(*r).ok());
    // The file keeps its permissions, and no temporary file is left behind.
    EXPECT_EQ(std::filesystem::status(launcher).permissions(), std::filesystem::perms(0750));
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"Larkeno.AppImage"});
    // The start does not wait for the script, so the result is polled. The shell creates the file
    // before echo fills it, so the content is compared as well as the file's existence.
    ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(marker) && TempDir::read(marker) == "new\n"; }));
}

TEST_F(UpdaterInstallTest, BadSignatureLeavesTheLauncherAloneAndRunsNothing) {
    testkit::ScopedEnv appimage("APPIMAGE", launcher.string());
    const std::string evil = script("evil");
    testing::MinisignKeys other;
    // A genuine signature of other bytes, another key's signature of these bytes, and text that is
    // no signature.
    for (const auto& signature : {keys.signature(script("new")), other.signature(evil), std::string("bad")}) {
        auto r = install_update_blocking(offer(evil, signature));
        EXPECT_FALSE(r.ok());
    }
    EXPECT_EQ(TempDir::read(launcher), script("old"));
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"Larkeno.AppImage"});
    // That nothing starts cannot be waited for, so a script started by mistake is given some time
    // to leave its marker.
    testing::pump_events(100ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(UpdaterInstallTest, AnInstallTargetThatCannotBeReplacedFails) {
    const std::string package = script("new");
    const UpdateDescriptor update = offer(package, keys.signature(package));
    TempDir::write(dir / "file", "x");
    std::filesystem::create_directory(dir / "folder");
    // The first target is a directory, which a file cannot replace; the second has a regular file
    // where its parent folder should be.
    for (const auto& target : {dir / "folder", dir / "file" / "Larkeno.AppImage"}) {
        testkit::ScopedEnv appimage("APPIMAGE", target.string());
        // Called directly with a package that is correctly signed, so the failure can only come
        // from replacing the target.
        auto r = install(update, package);
        EXPECT_FALSE(r.ok()) << target;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_EQ(TempDir::read(dir / "file"), "x");
}

TEST_F(UpdaterInstallTest, RestartStartsTheAppImageNamedByTheEnvironment) {
    {
        testkit::ScopedEnv appimage("APPIMAGE", launcher.string());
        EXPECT_EQ(*launcher_executable(), launcher);
        // Returns once the new process is started and leaves this one running, so the test can go
        // on to wait for the marker.
        ASSERT_TRUE(restart_launcher().ok());
        ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(marker) && TempDir::read(marker) == "old\n"; }));
    }
    {
        // Set but empty: used as it is, and nothing can be started.
        testkit::ScopedEnv appimage("APPIMAGE", "");
        auto r = restart_launcher();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(message_of(r.error()).rfind("unable to restart the launcher", 0), 0u) << message_of(r.error());
    }
    {
        testkit::ScopedEnv appimage("APPIMAGE", std::nullopt);
        // With the variable removed, the launcher is the running executable, here the test program
        // itself.
        EXPECT_EQ(*launcher_executable(), std::filesystem::read_symlink("/proc/self/exe"));
    }
}

#endif  // _WIN32

}  // namespace
}  // namespace larkeno::app::update
