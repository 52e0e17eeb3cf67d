// The Windows installer and the self-update, end to end under Wine: the
// installer of the current version is installed silently into a fresh Wine
// prefix; the installed launcher runs on an X display (Xvfb) against a
// community API on loopback whose update endpoint offers a newer version;
// the user signs in and presses "Install and restart" on the real window;
// then the installed files, the running launcher, the settings and the
// stored session are checked.
//
// `scripts/windows-build.sh installer-test` builds both installers, signs the newer one with a
// throw-away key that the builds trust, starts Xvfb and runs this program with:
//   LARKENO_E2E_OLD_SETUP, LARKENO_E2E_OLD_DEPLOY, LARKENO_E2E_OLD_VERSION
//   LARKENO_E2E_NEW_SETUP, LARKENO_E2E_NEW_DEPLOY, LARKENO_E2E_NEW_VERSION
//       the installers, the folders they were made of, and their versions
//   LARKENO_E2E_NEW_SIGNATURE  base64 of the newer installer's signature file
//   LARKENO_E2E_BAD_SIGNATURE  the same made with a key the builds do not trust
//   LARKENO_E2E_FRAMEBUFFER    the screen of DISPLAY as a file (Xvfb -fbdir)
//   LARKENO_E2E_CERTIFICATE    the throw-away certificate the programs are signed with
#include "child_process.h"
#include "testkit/http_server.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace larkeno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testkit::Reply;
using testkit::ScopedEnv;
using testkit::TempDir;

constexpr std::string_view token = "tok-installer-e2e";
constexpr std::string_view me_path = "/api/launcher/v1/me";
constexpr std::string_view package_path = "/downloads/larkeno-launcher-setup.exe";

std::string input(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string(name) + " is not set: run scripts/windows-build.sh installer-test");
    return value;
}

// For what gives no event to wait on (pixels on the screen, lines in a
// file): checked every 100 ms, a screen capture being costly.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return testkit::wait_until(done, limit, 100ms);
}

// ---- processes ----

// Waits for `process` to end, at most `limit`; its exit code.
std::optional<std::int32_t> wait_exit(platform::ChildProcess& process, std::chrono::milliseconds limit) {
    std::stop_source stop;
    std::jthread timer([&stop, limit](std::stop_token own) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, own, limit, [] { return false; })) stop.request_stop();
    });
    auto code = process.wait(stop.get_token());
    if (!code || !*code) return std::nullopt;
    return **code;
}

// A program of PATH.
fs::path find_program(const std::string& name) {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const fs::path candidate = fs::path(path.substr(start, end - start)) / name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    throw std::runtime_error(name + " is not installed");
}

platform::ChildProcess start(const std::string& program, std::vector<std::string> args, const fs::path& output) {
    auto process = platform::spawn_process({find_program(program), std::move(args), fs::current_path()}, output);
    if (!process) throw std::runtime_error("unable to start " + program + ": " + process.error().message());
    return std::move(*process);
}

// Runs a program to its end, at most `limit`; its exit code.
std::optional<std::int32_t> run(const std::string& program, std::vector<std::string> args, const fs::path& output,
                                std::chrono::milliseconds limit) {
    auto process = start(program, std::move(args), output);
    return wait_exit(process, limit);
}

// ---- the screen ----

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    int center_x() const { return (left + right) / 2; }
    int center_y() const { return (top + bottom) / 2; }
    bool overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    bool operator==(const Box&) const = default;
};

// The screen's pixels as 0xRRGGBB, read from Xvfb's screen file (XWD format:
// a big-endian header, colour entries, then the pixel rows).
struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    static std::optional<Screen> read(const fs::path& file) {
        const std::string bytes = TempDir::read(file);
        auto field = [&](std::size_t i) -> std::uint32_t {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
            return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        };
        if (bytes.size() < 100) return std::nullopt;
        const std::uint32_t header_size = field(0), width = field(4), height = field(5), byte_order = field(7),
                            bits_per_pixel = field(11), bytes_per_line = field(12), colors = field(19);
        const std::size_t start = header_size + std::size_t(colors) * 12;
        if (bits_per_pixel != 32 || bytes.size() < start + std::size_t(bytes_per_line) * height) return std::nullopt;
        Screen s;
        s.width = int(width);
        s.height = int(height);
        s.pixels.resize(std::size_t(width) * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * bytes_per_line + x * 4;
                const std::uint32_t v = byte_order == 0 ? (std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0])
                                                        : (std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]);
                s.pixels[std::size_t(y) * width + x] = v;
            }
        }
        return s;
    }

    // The launcher's primary buttons: wide areas of the accent colour. The
    // logo and the other accent-tinted areas are either not wide or not of
    // the plain colour.
    std::vector<Box> primary_buttons() const {
        constexpr std::uint32_t accent = 0xfb2c36;
        std::vector<bool> seen(pixels.size(), false);
        std::vector<Box> found;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (seen[i] || pixels[i] != accent) continue;
            Box box{int(i % width), int(i / width), int(i % width) + 1, int(i / width) + 1};
            std::size_t count = 0;
            std::vector<std::size_t> todo{i};
            seen[i] = true;
            while (!todo.empty()) {
                const std::size_t at = todo.back();
                todo.pop_back();
                ++count;
                const int x = int(at % width), y = int(at / width);
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const std::size_t n = std::size_t(ny) * width + nx;
                    if (!seen[n] && pixels[n] == accent) {
                        seen[n] = true;
                        todo.push_back(n);
                    }
                }
            }
            if (box.height() >= 16 && box.height() <= 80 && box.width() >= 2 * box.height() &&
                count * 2 >= std::size_t(box.width()) * box.height()) {
                found.push_back(box);
            }
        }
        return found;
    }
};

// ---- the prefix ----

struct Installation {
    fs::path programs;        // the install folder, seen from Linux
    std::string programs_windows;  // the same, seen from Windows
    fs::path data;      // the launcher's data folder (roaming application data)
    fs::path shortcut;  // the Start-menu entry
    fs::path temp;      // the user's temporary folder
};

Installation installation_in(const fs::path& prefix) {
    fs::path user;
    for (const auto& e : fs::directory_iterator(prefix / "drive_c" / "users"))
        if (e.path().filename() != "Public" && e.is_directory()) user = e.path();
    if (user.empty()) throw std::runtime_error("the Wine prefix has no user folder");
    const std::string name = user.filename().string();
    return {user / "AppData" / "Local" / "Programs" / "Larkeno Launcher",
            "C:\\users\\" + name + "\\AppData\\Local\\Programs\\Larkeno Launcher",
            user / "AppData" / "Roaming" / "Larkeno",
            user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Larkeno Launcher.lnk",
            user / "AppData" / "Local" / "Temp"};
}

// Every file below `dir` with its bytes, by relative path.
std::map<std::string, std::string> files_below(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = TempDir::read(e.path());
    return files;
}

// The installed files equal the folder the installer was made of, plus the uninstaller.
::testing::AssertionResult installed_from(const fs::path& programs, const fs::path& deploy) {
    auto installed = files_below(programs);
    if (installed.erase("uninstall.exe") != 1) return ::testing::AssertionFailure() << "no uninstall.exe";
    if (installed.erase("installed-files.txt") != 1) return ::testing::AssertionFailure() << "no installed-files.txt";
    const auto expected = files_below(deploy);
    for (const auto& [name, bytes] : expected) {
        auto it = installed.find(name);
        if (it == installed.end()) return ::testing::AssertionFailure() << name << " is not installed";
        if (it->second != bytes) return ::testing::AssertionFailure() << name << " differs from " << deploy;
    }
    for (const auto& [name, bytes] : installed)
        if (!expected.contains(name)) return ::testing::AssertionFailure() << name << " should not be installed";
    return ::testing::AssertionSuccess();
}

// ---- the test ----

class InstallerUpdateTest : public ::testing::Test {
protected:
    std::string old_version = input("LARKENO_E2E_OLD_VERSION");
    std::string new_version = input("LARKENO_E2E_NEW_VERSION");
    fs::path old_deploy = input("LARKENO_E2E_OLD_DEPLOY");
    fs::path new_deploy = input("LARKENO_E2E_NEW_DEPLOY");
    fs::path framebuffer = input("LARKENO_E2E_FRAMEBUFFER");

    TempDir dir;
    fs::path prefix = dir / "prefix";
    testkit::HttpServer api;

    ScopedEnv wine_prefix{"WINEPREFIX", prefix.string()};
    ScopedEnv api_url{"LARKENO_API_URL", api.url("/")};

    // A new Wine prefix takes seconds to make: each test gets a copy of one.
    static inline std::optional<TempDir> suite_dir;
    static inline std::optional<ScopedEnv> wine_debug, wine_dlls;

    static fs::path fresh_prefix() { return *suite_dir / "prefix"; }

    static void SetUpTestSuite() {
        suite_dir.emplace();
        wine_debug.emplace("WINEDEBUG", "-all");
        // No Mono or Gecko installers for the new prefix; and no browser for
        // the sign-in's verification page, which would open on this machine.
        wine_dlls.emplace("WINEDLLOVERRIDES", "mscoree,mshtml=;winebrowser.exe=d");
        ScopedEnv prefix("WINEPREFIX", fresh_prefix().string());
        ASSERT_EQ(run("wineboot", {"-i"}, *suite_dir / "wineboot.log", 180s), 0)
            << TempDir::read(*suite_dir / "wineboot.log");
        // Its registry is whole once its server has ended.
        ASSERT_EQ(run("wineserver", {"-w"}, *suite_dir / "wineserver.log", 60s), 0);
    }

    static void TearDownTestSuite() {
        wine_dlls.reset();
        wine_debug.reset();
        suite_dir.reset();
    }

    Installation installed;
    std::optional<platform::ChildProcess> launcher;
    Box sign_in_button;

    std::string update_path(const std::string& version) const {
        return "/api/launcher/v1/update/windows/x86_64/" + version;
    }

    void serve(const std::string& signature) {
        const Json manifest = {
            {"version", new_version},
            {"notes", "A newer launcher"},
            {"platforms",
             {{"windows-x86_64", {{"url", api.url(package_path)}, {"signature", signature}, {"format", "nsis"}}}}}};
        api.route("GET", update_path(old_version)).respond(Reply::json(manifest.dump()));
        api.route("GET", update_path(new_version)).respond(Reply::status_only(204));
        api.route("GET", package_path).respond(Reply::ok(TempDir::read(input("LARKENO_E2E_NEW_SETUP"))));
        api.route("GET", "/api/launcher/v1/config").respond(Reply::json(R"({"socials":[]})"));
        api.route("POST", "/api/launcher/v1/events").respond(Reply::status_only(204));
        api.route("POST", "/api/auth/device/code")
            .respond(Reply::json(Json{{"device_code", "dc-e2e"},
                                             {"user_code", "WXYZ2345"},
                                             {"verification_uri", api.url("/activate")},
                                             {"expires_in", 600},
                                             {"interval", 1}}
                                            .dump()));
        api.route("POST", "/api/auth/device/token")
            .respond(Reply::json(Json{{"access_token", std::string(token)}, {"token_type", "Bearer"}}.dump()));
        api.route("GET", me_path)
            .respond(Reply::json(R"({"id":"7","username":"ana","uuid":"u-7","roles":["member"]})"));
        api.route("GET", "/api/launcher/v1/servers").respond(Reply::json(R"({"servers":[]})"));
    }

    // A fresh prefix with the current version installed silently, and the
    // settings of an earlier run.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(fresh_prefix() / "system.reg")) << "no Wine prefix";
        fs::copy(fresh_prefix(), prefix, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        ASSERT_EQ(run("wine", {input("LARKENO_E2E_OLD_SETUP"), "/S"}, dir / "setup.log", 120s), 0);
        installed = installation_in(prefix);
        ASSERT_TRUE(installed_from(installed.programs, old_deploy));
        ASSERT_TRUE(fs::exists(installed.shortcut));
        fs::create_directories(installed.data);
        TempDir::write(installed.data / "settings.json",
                       R"({"language":"en","memoryMaxMb":3072,"jvmArgs":"-Dlarkeno.e2e=1"})");
    }

    void TearDown() override {
        // Ends every program of the prefix: the launcher, the one the installer started.
        run("wineserver", {"-k"}, dir / "wineserver.log", 60s);
        if (launcher) wait_exit(*launcher, 30s);
    }

    std::optional<Box> find_button(const std::function<bool(const Box&)>& wanted) {
        auto screen = Screen::read(framebuffer);
        if (!screen) return std::nullopt;
        for (const Box& b : screen->primary_buttons())
            if (wanted(b)) return b;
        return std::nullopt;
    }

    // Waits until a wanted button is drawn at the same place twice in a row.
    std::optional<Box> wait_button(const std::function<bool(const Box&)>& wanted, std::chrono::milliseconds limit) {
        std::optional<Box> last, settled;
        poll_until(
            [&] {
                auto now = find_button(wanted);
                if (now && last && *now == *last) settled = now;
                last = now;
                return settled.has_value();
            },
            limit);
        return settled;
    }

    void click(const Box& b) {
        ASSERT_EQ(run("xdotool",
                      // The pointer leaves afterwards: a hovered button changes its colour.
                      {"mousemove", "--sync", std::to_string(b.center_x()), std::to_string(b.center_y()), "click", "1",
                       "mousemove", "0", "0"},
                      dir / "xdotool.log", 30s),
                  0)
            << TempDir::read(dir / "xdotool.log");
    }

    // Starts the installed launcher, signs in through the sign-in page, and
    // gives the update banner's install button once it is shown.
    std::optional<Box> start_and_sign_in() {
        launcher = start("wine", {installed.programs_windows + "\\larkeno_launcher.exe"}, dir / "launcher.log");
        EXPECT_TRUE(api.wait_answered(update_path(old_version), 1, 120s)) << "the installed launcher did not ask for an update";
        auto sign_in = wait_button([](const Box&) { return true; }, 60s);
        EXPECT_TRUE(sign_in) << "no sign-in button";
        if (!sign_in) return std::nullopt;
        sign_in_button = *sign_in;
        click(*sign_in);
        EXPECT_TRUE(api.wait_answered(me_path, 1, 60s)) << "the sign-in did not finish";
        // The banner sits in the sidebar, left of where the sign-in page was.
        auto install = wait_button([&](const Box& b) { return !b.overlaps(sign_in_button); }, 60s);
        EXPECT_TRUE(install) << "no update banner";
        return install;
    }

    std::size_t requests_to(std::string_view path) const { return api.requests(path).size(); }

    // The installed-programs entry's version, empty when there is no entry.
    std::string installed_programs_entry() {
        const fs::path listed = dir / "reg.log";
        const auto code = run("wine",
                              {"reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LarkenoLauncher",
                               "/v", "DisplayVersion"},
                              listed, 60s);
        return code == 0 ? TempDir::read(listed) : std::string();
    }

    bool log_has(std::string_view text) const {
        return TempDir::read(installed.data / "logs" / "launcher.log").find(text) != std::string::npos;
    }

    // The launchers running in this test's prefix: Wine gives each process
    // the Windows command line as its own, and passes on WINEPREFIX.
    std::size_t launchers_running() const {
        std::size_t count = 0;
        const std::string wanted_prefix = "WINEPREFIX=" + prefix.string();
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string pid = e.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string command, environment;
            try {
                command = TempDir::read(e.path() / "cmdline");
                environment = TempDir::read(e.path() / "environ");
            } catch (const std::exception&) {
                continue;  // ended meanwhile, or not ours to read
            }
            if (command.find("larkeno_launcher.exe") == std::string::npos) continue;
            std::size_t start = 0;
            for (std::size_t end; (end = environment.find('\0', start)) != std::string::npos; start = end + 1)
                if (environment.compare(start, end - start, wanted_prefix) == 0) ++count;
        }
        return count;
    }

    // Runs the newer installer as the self-update does, or with `extra`.
    std::optional<std::int32_t> run_new_installer(std::vector<std::string> args, std::chrono::milliseconds limit) {
        std::vector<std::string> line{input("LARKENO_E2E_NEW_SETUP")};
        line.insert(line.end(), args.begin(), args.end());
        line.push_back("/D=" + installed.programs_windows);
        return run("wine", line, dir / "new-setup.log", limit);
    }

    std::vector<fs::path> update_folders() const {
        std::vector<fs::path> found;
        if (fs::exists(installed.temp))
            for (const auto& e : fs::directory_iterator(installed.temp))
                if (e.path().filename().string().starts_with("larkeno-update-")) found.push_back(e.path());
        return found;
    }
};

TEST_F(InstallerUpdateTest, InstallAndRestartRunsTheNewerVersionWithTheSameSettingsAndSession) {
    serve(input("LARKENO_E2E_NEW_SIGNATURE"));
    auto install = start_and_sign_in();
    ASSERT_TRUE(install);
    click(*install);

    // The launcher ends with status 0 once the installer has started ...
    EXPECT_EQ(wait_exit(*launcher, 120s), 0);
    // ... and the installer starts the newer launcher, which restores the
    // session from the Credential Manager.
    ASSERT_TRUE(api.wait_answered(update_path(new_version), 1, 180s)) << "the newer launcher did not start";
    ASSERT_TRUE(api.wait_answered(me_path, 2, 60s)) << "the newer launcher did not restore the session";
    for (const auto& me : api.requests(me_path)) EXPECT_EQ(me.header("Authorization"), "Bearer " + std::string(token));
    EXPECT_EQ(requests_to(package_path), 1u);
    EXPECT_EQ(requests_to("/api/auth/device/code"), 1u);  // the newer launcher was never signed out

    EXPECT_TRUE(installed_from(installed.programs, new_deploy));
    EXPECT_FALSE(fs::exists(installed.data / "credentials.json"));  // the session is in the Credential Manager
    const Json settings = Json::parse(TempDir::read(installed.data / "settings.json"));
    EXPECT_EQ(settings.at("language"), "en");
    EXPECT_EQ(settings.at("memoryMaxMb"), 3072);
    EXPECT_EQ(settings.at("jvmArgs"), "-Dlarkeno.e2e=1");
    EXPECT_NE(installed_programs_entry().find(new_version), std::string::npos);
    // The uninstaller the installer wrote is signed like the installer.
    EXPECT_EQ(run("osslsigncode", {"verify", "-CAfile", input("LARKENO_E2E_CERTIFICATE"), "-in",
                                   (installed.programs / "uninstall.exe").string()},
                  dir / "verify.log", 60s),
              0)
        << TempDir::read(dir / "verify.log");

    // The next start removes the installer the update left in the temporary folder.
    run("wineserver", {"-k"}, dir / "wineserver.log", 60s);
    wait_exit(*launcher, 30s);
    launcher = start("wine", {installed.programs_windows + "\\larkeno_launcher.exe"}, dir / "launcher-again.log");
    ASSERT_TRUE(api.wait_answered(update_path(new_version), 2, 180s)) << "the newer launcher did not start again";
    EXPECT_TRUE(update_folders().empty()) << update_folders().front();

    // The uninstaller the update wrote removes the program and leaves the data.
    run("wineserver", {"-k"}, dir / "wineserver.log", 60s);
    ASSERT_EQ(run("wine", {installed.programs_windows + "\\uninstall.exe", "/S"}, dir / "uninstall.log", 60s), 0);
    // The uninstaller goes on from a copy of itself in the temporary folder:
    // done when the prefix's last program has ended.
    ASSERT_EQ(run("wineserver", {"-w"}, dir / "wineserver.log", 60s), 0);
    EXPECT_FALSE(fs::exists(installed.programs));
    EXPECT_FALSE(fs::exists(installed.shortcut));
    EXPECT_EQ(installed_programs_entry(), "");
    EXPECT_TRUE(fs::exists(installed.data / "settings.json"));
    EXPECT_TRUE(fs::exists(installed.data / "logs" / "launcher.log"));
}

TEST_F(InstallerUpdateTest, ASecondLauncherOpenIsAskedToCloseAndTheNewerVersionRuns) {
    serve(input("LARKENO_E2E_NEW_SIGNATURE"));
    auto install = start_and_sign_in();
    ASSERT_TRUE(install);
    // A second window of the same installed launcher, signed in from the
    // stored session, drawn over the first with the same banner.
    auto second = start("wine", {installed.programs_windows + "\\larkeno_launcher.exe"}, dir / "second.log");
    ASSERT_TRUE(api.wait_answered(update_path(old_version), 2, 120s)) << "the second launcher did not start";
    ASSERT_TRUE(api.wait_answered(me_path, 2, 60s));
    ASSERT_TRUE(poll_until(
        [&] {
            const fs::path out = dir / "xdotool-windows.log";
            run("xdotool", {"search", "--onlyvisible", "--name", "^Larkeno Launcher$"}, out, 30s);
            const std::string ids = TempDir::read(out);
            return std::count(ids.begin(), ids.end(), '\n') >= 2;
        },
        60s))
        << "the second window is not shown";
    auto banner = wait_button([&](const Box& b) { return !b.overlaps(sign_in_button); }, 60s);
    ASSERT_TRUE(banner);
    click(*banner);

    // Both end with status 0: the one that updates, and the other, asked to close.
    EXPECT_EQ(wait_exit(*launcher, 120s), 0) << TempDir::read(installed.data / "logs" / "launcher.log");
    EXPECT_EQ(wait_exit(second, 120s), 0);
    ASSERT_TRUE(api.wait_answered(update_path(new_version), 1, 180s)) << "the newer launcher did not start";
    EXPECT_TRUE(installed_from(installed.programs, new_deploy));
    EXPECT_EQ(launchers_running(), 1u);
}

TEST_F(InstallerUpdateTest, AnUpdateWhoseFilesStayBusyStartsTheLauncherInPlaceAgain) {
    serve(input("LARKENO_E2E_NEW_SIGNATURE"));
    // A launcher of the folder that stays open holds its files.
    launcher = start("wine", {installed.programs_windows + "\\larkeno_launcher.exe"}, dir / "launcher.log");
    ASSERT_TRUE(api.wait_answered(update_path(old_version), 1, 120s));
    // The installer waits 30 s for the files, gives up, and leaves the
    // player a launcher: it starts the one in place again.
    EXPECT_EQ(run_new_installer({"/S", "/UPDATE"}, 180s), 2);
    EXPECT_TRUE(api.wait_answered(update_path(old_version), 2, 120s)) << "no launcher was started again";
    EXPECT_TRUE(installed_from(installed.programs, old_deploy));
    EXPECT_NE(installed_programs_entry().find(old_version), std::string::npos);
}

TEST_F(InstallerUpdateTest, ACopyThatFailsRemovesNothingAndStartsWhatIsThere) {
    serve(input("LARKENO_E2E_NEW_SIGNATURE"));
    // A folder where a file of the newer version goes: that file cannot be written.
    const fs::path blocked = installed.programs / "imageformats" / "qico.dll";
    fs::remove(blocked);
    fs::create_directories(blocked / "in-the-way");
    EXPECT_EQ(run_new_installer({"/S", "/UPDATE"}, 180s), 2);
    // The launcher there is started again, whichever version it now is ...
    EXPECT_TRUE(poll_until(
        [&] { return requests_to(update_path(old_version)) + requests_to(update_path(new_version)) > 0; }, 120s))
        << "no launcher was started again";
    // ... and nothing of the version in place was removed: its files, its
    // entry in the installed programs, its Start-menu shortcut.
    EXPECT_TRUE(fs::exists(installed.programs / "retired.txt"));
    EXPECT_TRUE(fs::exists(installed.programs / "uninstall.exe"));
    EXPECT_TRUE(fs::exists(installed.shortcut));
    EXPECT_NE(installed_programs_entry().find(old_version), std::string::npos);
}

TEST_F(InstallerUpdateTest, AnUpdateShownToTheUserStartsOneLauncher) {
    serve(input("LARKENO_E2E_NEW_SIGNATURE"));
    std::vector<std::string> line{input("LARKENO_E2E_NEW_SETUP"), "/UPDATE", "/D=" + installed.programs_windows};
    auto setup = start("wine", line, dir / "new-setup.log");
    // The installer's pages keep their main button ("Install", then
    // "Finish", its "Run" box ticked) at one place from the window's bottom
    // right corner. Keys do not reach Wine's windows without a window manager.
    auto press_main_button = [&] {
        const fs::path out = dir / "xdotool-geometry.log";
        if (run("xdotool", {"search", "--onlyvisible", "--name", "^Larkeno Launcher Setup", "getwindowgeometry", "--shell", "%1"},
                out, 30s) != 0)
            return false;
        std::map<std::string, int> values;
        std::istringstream lines(TempDir::read(out));
        for (std::string line; std::getline(lines, line);)
            if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        if (!values.contains("WIDTH") || values["WIDTH"] < 400) return false;
        const int right = values["X"] + values["WIDTH"], bottom = values["Y"] + values["HEIGHT"];
        click(Box{right - 160, bottom - 25, right - 156, bottom - 21});
        return true;
    };
    auto ended = [&] {
        auto code = setup.try_wait();
        return code.ok() && code->has_value();
    };
    ASSERT_TRUE(poll_until(press_main_button, 60s)) << "no installer window";
    ASSERT_TRUE(poll_until([&] { return installed_programs_entry().find(new_version) != std::string::npos; }, 120s));
    EXPECT_TRUE(installed_from(installed.programs, new_deploy));
    // Until the last page has been shown and left.
    ASSERT_TRUE(poll_until([&] { return ended() || (press_main_button(), ended()); }, 60s));
    EXPECT_EQ(wait_exit(setup, 60s), 0);
    ASSERT_TRUE(api.wait_answered(update_path(new_version), 1, 180s)) << "no launcher was started";
    EXPECT_EQ(launchers_running(), 1u);
}

TEST_F(InstallerUpdateTest, APackageWithABadSignatureIsNeitherWrittenNorStarted) {
    serve(input("LARKENO_E2E_BAD_SIGNATURE"));
    auto install = start_and_sign_in();
    ASSERT_TRUE(install);
    click(*install);

    ASSERT_TRUE(api.wait_answered(package_path, 1, 60s));
    EXPECT_TRUE(poll_until([&] { return log_has("update failed"); }, 60s));
    EXPECT_TRUE(log_has("update signature was made with another key"));
    // Failed: the banner is gone, the launcher runs on, nothing was written
    // or started, and the installed version is the one before.
    EXPECT_TRUE(poll_until([&] { return !find_button([](const Box&) { return true; }); }, 30s));
    const auto running = launcher->try_wait();
    EXPECT_TRUE(running.ok() && !running->has_value()) << "the launcher ended";
    EXPECT_TRUE(update_folders().empty());
    EXPECT_EQ(requests_to(update_path(new_version)), 0u);
    EXPECT_TRUE(installed_from(installed.programs, old_deploy));
}

}  // namespace
}  // namespace larkeno
