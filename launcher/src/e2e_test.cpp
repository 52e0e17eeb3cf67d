// A user's whole road through the main window, driven only by clicks on the
// elements the user sees, against a community API, the game's services and
// a stand-in game on loopback: sign in with a device code, choose a server
// and a profile, play until the game exits, change a setting, sign out.
#include "state.h"

#include "i18n.h"
#include "settings.h"
#include "testing/app_fixture.h"
#include "testing/launch_services.h"
#include "testing/poll_clock.h"
#include "testing/theme_scope.h"
#include "testkit/temp_dir.h"
#include "views/login_view.h"
#include "views/root_view.h"
#include "views/settings_view.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace larkeno::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::AppFixture;
using testing::LaunchServices;
using testing::wait_until;
using testkit::RecordedRequest;
using testkit::Reply;

constexpr std::string_view code_path = "/api/auth/device/code";
constexpr std::string_view token_path = "/api/auth/device/token";
constexpr std::string_view me_path = "/api/launcher/v1/me";
constexpr std::string_view servers_path = "/api/launcher/v1/servers";
constexpr std::string_view news_path = "/api/launcher/v1/news";
constexpr std::string_view sign_out_path = "/api/auth/sign-out";
constexpr std::string_view token = "tok-e2e-4f1c";

// Holds a route's answers until opened, at most 10 s.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        open_changed_.wait_for(lock, 10s, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        open_changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable open_changed_;
    bool open_ = false;
};

// A gate opened at the latest when the test ends, so that a failing test
// never leaves a server thread waiting.
struct GateGuard {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ~GateGuard() { gate->open(); }
};

// The main window as the user sees it: elements are found by their id among
// the widgets on screen, and clicked only when on screen and enabled. A user
// acts between turns of the event loop, so every look lets it turn first.
class Screen {
public:
    explicit Screen(QWidget* window) : window_(window) {}

    template <class T = QWidget>
    T* find(const QString& id) const {
        QCoreApplication::processEvents();
        for (T* widget : window_->findChildren<T*>(id))
            if (on_screen(widget)) return widget;
        return nullptr;
    }
    bool shows(const QString& id) const { return find(id) != nullptr; }
    QString text(const QString& id) const {
        const QLabel* label = find<QLabel>(id);
        return label ? label->text() : QString();
    }
    // The text of the label `label_id` inside the element `id`.
    QString text_in(const QString& id, const QString& label_id) const {
        const QWidget* element = find(id);
        const QLabel* label = element ? element->findChild<QLabel*>(label_id) : nullptr;
        return label ? label->text() : QString();
    }
    bool enabled(const QString& id) const {
        const QWidget* element = find(id);
        return element && element->isEnabled();
    }
    [[nodiscard]] bool click(const QString& id) const {
        QAbstractButton* button = find<QAbstractButton>(id);
        if (!button || !button->isEnabled()) {
            ADD_FAILURE() << "nothing to click at \"" << id.toStdString() << "\"";
            return false;
        }
        button->click();
        return true;
    }

private:
    // No widget on the way up to the window is hidden on purpose. A widget
    // that a render has just placed in a layout is shown by Qt at the next
    // turn of the event loop, by this same rule, so it counts as shown: a
    // render that comes in during a look must not hide what the user sees.
    bool on_screen(const QWidget* widget) const {
        for (; widget && widget != window_; widget = widget->parentWidget())
            if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
        return widget == window_;
    }

    QWidget* window_;
};

// The settings file as last written; an empty object while it cannot be read.
Json read_json(const fs::path& path) {
    Json json = Json::parse(testkit::TempDir::read(path), nullptr, false);
    return json.is_object() ? json : Json::object();
}

TEST(EndToEndTest, SignInPlayChangeASettingAndSignOut) {
    AppFixture fx;
    testing::ThemeScope theme;
    LaunchServices services(fx.api, fx.dir.path());
    // No Java of the user's: the launch installs the runtime, whose java is the game.
    services.publish_runtime(0, /*hold=*/true);

    // ---- the community API ----
    fx.api.route("GET", "/api/launcher/v1/config").respond(Reply::json(R"({"socials":[]})"));
    auto& started_report = fx.api.route("POST", "/api/launcher/v1/events").respond(204);
    fx.api.route("POST", code_path)
        .respond(Reply::json(Json{{"device_code", "dc-e2e"},
                                  {"user_code", "WXYZ2345"},
                                  {"verification_uri", fx.api.url("/activate")},
                                  {"verification_uri_complete", fx.api.url("/activate?user_code=WXYZ2345")},
                                  {"expires_in", 600},
                                  {"interval", 5}}
                                 .dump()));
    // Pending until the user approves the code in the browser.
    auto approved = std::make_shared<std::atomic<bool>>(false);
    auto pending = std::make_shared<std::atomic<int>>(0);
    fx.api.route("POST", token_path).handler([approved, pending](const RecordedRequest&) {
        if (!*approved) {
            ++*pending;
            return Reply::json(R"({"error":"authorization_pending"})", 400);
        }
        return Reply::json(Json{{"access_token", std::string(token)}, {"token_type", "Bearer"}}.dump());
    });
    fx.api.route("GET", me_path)
        .respond(Reply::json(R"({"id":"7","username":"ana","uuid":"u-7","roles":["member"]})"));
    const Json servers = {
        {"servers",
         {{{"id", "survival"}, {"name", "Survival"}, {"profiles", {LaunchServices::profile("survival-main", "Main")}}},
          {{"id", "creative"},
           {"name", "Creative"},
           {"profiles",
            {LaunchServices::profile("creative-main", "Creative Main"),
             LaunchServices::profile("creative-test", "Creative Test")}}}}}};
    fx.api.route("GET", servers_path).respond(Reply::json(servers.dump()));
    fx.api.route("GET", news_path).handler([](const RecordedRequest& r) {
        if (r.query.find("server=creative") == std::string::npos) return Reply::json(R"({"items":[]})");
        return Reply::json(Json{{"items",
                                 {{{"id", "n1"},
                                   {"title", "Build contest"},
                                   {"url", "https://larkeno.example/news/contest"},
                                   {"publishedAt", "2025-05-01T10:00:00Z"}}}}}
                               .dump());
    });
    auto& revoke = fx.api.route("POST", sign_out_path).respond(204);

    // Settings of an earlier run: the launcher gets out of the way while the game runs.
    const fs::path settings_file = fx.data_dir().settings_file();
    testkit::TempDir::write(settings_file, R"({"afterLaunch":"minimize"})");

    // ---- the main window ----
    std::unique_ptr<AppState> state = fx.make_state(Settings::load(settings_file), [&](LauncherConfig& c) {
        services.configure(c);
    });
    services.connect(*state);
    std::vector<QString> browser;
    state->open_browser = [&](const QString& url) { browser.push_back(url); };
    int activations = 0;
    state->activate_application = [&] { ++activations; };
    state->sign_in_clock = testing::TestClock(5ms).clock();
    RootView window(state.get());
    window.resize(1120, 720);
    window.show();
    Screen screen(&window);

    // ---- 1. sign in with a device code ----
    ASSERT_TRUE(wait_until([&] { return screen.shows("sign-in"); }));
    EXPECT_TRUE(screen.shows("login-page"));
    EXPECT_FALSE(screen.shows("retry"));
    EXPECT_FALSE(screen.shows("status-banner"));
    EXPECT_FALSE(screen.shows("sign-out"));
    EXPECT_TRUE(fx.api.requests(me_path).empty());  // nothing stored, nothing to check

    ASSERT_TRUE(screen.click("sign-in"));
    ASSERT_TRUE(wait_until([&] { return screen.shows("code"); }));
    EXPECT_EQ(screen.text("code"), "WXYZ-2345");
    EXPECT_EQ(browser, std::vector<QString>{QString::fromStdString(fx.api.url("/activate?user_code=WXYZ2345"))});
    EXPECT_TRUE(screen.shows("reopen"));
    EXPECT_TRUE(screen.shows("cancel"));

    // The user approves once the launcher has been told to wait.
    ASSERT_TRUE(wait_until([&] { return *pending >= 1; }));
    EXPECT_TRUE(screen.shows("code"));
    *approved = true;
    ASSERT_TRUE(wait_until([&] { return screen.shows("server-1"); }));
    EXPECT_FALSE(window.findChild<LoginView*>()->isVisibleTo(&window));
    EXPECT_EQ(screen.text("user-name"), "ana");
    EXPECT_EQ(screen.text_in("server-0", "server-name"), "Survival");
    EXPECT_EQ(screen.text_in("server-1", "server-name"), "Creative");
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(fx.file_store().load(), std::string(token));
    const std::string bearer = "Bearer " + std::string(token);
    EXPECT_EQ(fx.api.requests(me_path).at(0).header("Authorization"), bearer);
    EXPECT_EQ(fx.api.requests(servers_path).at(0).header("Authorization"), bearer);
    const std::vector<RecordedRequest> polls = fx.api.requests(token_path);
    ASSERT_EQ(polls.size(), static_cast<std::size_t>(*pending) + 1);  // pending, then the token
    EXPECT_NE(polls.back().body.find("\"dc-e2e\""), std::string::npos);

    // ---- 2. choose a server and a profile, play ----
    ASSERT_TRUE(wait_until([&] { return screen.text("profile-name") == "Main"; }));
    EXPECT_FALSE(screen.shows("profile-0"));  // one profile: no chips
    ASSERT_TRUE(screen.click("server-1"));
    ASSERT_TRUE(wait_until([&] { return screen.shows("profile-1") && screen.shows("news-0"); }));
    EXPECT_EQ(screen.text("profile-name"), "Creative Main");
    EXPECT_EQ(screen.text_in("news-0", "news-title"), "Build contest");
    const QWidget* chosen = screen.find("server-1");
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->property("active").toBool());

    ASSERT_TRUE(screen.click("profile-1"));
    EXPECT_EQ(screen.text("profile-name"), "Creative Test");

    // The profile's mod is held back, so the launch waits in the mods stage.
    GateGuard mods;
    fx.api.route("GET", LaunchServices::mod_path)
        .handler([gate = mods.gate, mod = services.mod](const RecordedRequest&) {
            gate->pass();
            return Reply::ok(mod);
        });
    ASSERT_TRUE(screen.click("play"));
    ASSERT_TRUE(screen.shows("launch-card"));
    ASSERT_TRUE(wait_until([&] { return screen.text("launch-stage") == t("launch.mods"); }));
    ASSERT_TRUE(wait_until([&] { return screen.text("launch-percent") == "0 %"; }));
    ASSERT_TRUE(screen.shows("launch-progress"));
    EXPECT_EQ(screen.find<QProgressBar>("launch-progress")->value(), 0);
    EXPECT_TRUE(screen.shows("cancel-launch"));
    EXPECT_TRUE(screen.shows("server-0"));
    EXPECT_FALSE(screen.enabled("server-0"));  // no other server while preparing
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(services.game_started());
    EXPECT_EQ(services.adoptium.query_hits(21), 1u);  // the runtime came from the Java service

    mods.gate->open();
    ASSERT_TRUE(wait_until([&] { return window.isMinimized(); }));
    ASSERT_TRUE(wait_until([&] { return !services.game_directory().empty(); }));
    EXPECT_EQ(services.game_directory(), fs::canonical(fx.data_dir().instance_dir("creative-test")).string());
    EXPECT_EQ(screen.text("launch-running"), t_args("launch.running", {{"profile", "Creative Test"}}));
    EXPECT_EQ(screen.text_in("play", "play-label"), t("home.playing"));
    ASSERT_EQ(fx.api.requests(LaunchServices::session_path).size(), 1u);
    EXPECT_EQ(fx.api.requests(LaunchServices::session_path)[0].body, R"({"profileId":"creative-test"})");
    EXPECT_EQ(fx.api.requests(LaunchServices::session_path)[0].header("Authorization"), bearer);

    services.release_game();
    ASSERT_TRUE(wait_until([&] { return !window.isMinimized(); }));
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(wait_until([&] { return screen.find<QAbstractButton>("play") != nullptr; }));
    EXPECT_EQ(screen.text_in("play", "play-label"), t("home.play"));
    EXPECT_FALSE(screen.shows("launch-error"));

    // ---- 3. change a setting, sign out ----
    // The choices of step 2 have long been written.
    ASSERT_TRUE(wait_until([&] { return read_json(settings_file).value("selectedServer", "") == "creative"; }));
    Json saved = read_json(settings_file);
    EXPECT_EQ(saved["selectedProfiles"], (Json{{"creative", "creative-test"}}));
    EXPECT_EQ(saved["afterLaunch"], "minimize");
    EXPECT_EQ(saved["fullscreen"], false);

    ASSERT_TRUE(screen.click("open-settings"));
    EXPECT_TRUE(window.findChild<SettingsView*>()->isVisibleTo(&window));
    ASSERT_TRUE(screen.shows("fullscreen"));
    EXPECT_FALSE(screen.find<QAbstractButton>("fullscreen")->isChecked());
    const auto clicked = fs::file_time_type::clock::now();
    ASSERT_TRUE(screen.click("fullscreen"));
    ASSERT_TRUE(screen.shows("fullscreen"));
    EXPECT_TRUE(screen.find<QAbstractButton>("fullscreen")->isChecked());
    ASSERT_TRUE(wait_until([&] { return read_json(settings_file).value("fullscreen", false); }));
    // Written only once the debounce has passed; file times run a few
    // milliseconds behind the clock.
#ifndef _WIN32  // Wine's file times do not follow its clock
    EXPECT_GE(fs::last_write_time(settings_file) - clicked, state->settings_save_delay - 20ms);
#else
    (void)clicked;
#endif
    saved = read_json(settings_file);
    EXPECT_EQ(saved["selectedServer"], "creative");
    EXPECT_EQ(saved["selectedProfiles"], (Json{{"creative", "creative-test"}}));
    EXPECT_EQ(saved["afterLaunch"], "minimize");

    ASSERT_TRUE(screen.click("sign-out"));
    ASSERT_TRUE(wait_until([&] { return screen.shows("sign-in"); }));
    EXPECT_TRUE(window.findChild<LoginView*>()->isVisibleTo(&window));
    EXPECT_FALSE(screen.shows("retry"));
    EXPECT_FALSE(screen.shows("status-banner"));
    EXPECT_FALSE(screen.shows("server-0"));
    ASSERT_TRUE(wait_until([&] { return revoke.hits() == 1 && !fs::exists(fx.data_dir().credentials_file()); }));
    EXPECT_EQ(fx.api.requests(sign_out_path)[0].header("Authorization"), bearer);
    EXPECT_EQ(fx.api.requests(sign_out_path)[0].body, "{}");
    EXPECT_FALSE(fx.file_store().load());
    EXPECT_EQ(read_json(settings_file)["fullscreen"], true);  // the session's end keeps the settings
    EXPECT_TRUE(wait_until([&] { return started_report.hits() == 1; }));  // the start was reported once
}

}  // namespace
}  // namespace larkeno::app
