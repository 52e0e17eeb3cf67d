#include "state.h"

#include "i18n.h"
#include "log.h"
#include "testing/app_fixture.h"

#include <fstream>
#include <gtest/gtest.h>

namespace larkeno::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::LocaleGuard;
using testing::pump_events;
using testing::wait_until;
namespace fs = std::filesystem;

// A state whose own start-up tasks cannot change the session or write
// anything, with a short debounce.
std::unique_ptr<AppState> quiet_state(AppFixture& fx, Settings settings = {}) {
    auto state = fx.make_state(std::move(settings));
    state->session_task.reset();
    state->settings_save_delay = 80ms;
    return state;
}

// Removes a file that a background save has just renamed into place. On
// Windows the writer may still hold it open for a moment after the rename,
// and a file held without delete sharing cannot be removed until it closes.
void remove_written(const fs::path& file) {
    ASSERT_TRUE(wait_until(
        [&] {
            std::error_code ec;
            fs::remove(file, ec);
            return !ec;
        },
        5s));
}

api::GameServer server(std::string id, std::vector<std::string> profile_ids = {}) {
    api::GameServer s;
    s.id = std::move(id);
    s.name = s.id;
    for (auto& pid : profile_ids) {
        api::Profile p;
        p.id = std::move(pid);
        s.profiles.push_back(std::move(p));
    }
    return s;
}

struct NotificationCount {
    int count = 0;
    explicit NotificationCount(AppState& state) {
        QObject::connect(&state, &AppState::changed, [this] { ++count; });
    }
};

TEST(SettingsSave, ABurstOfEditsIsWrittenOnceAfterTheLast) {
    AppFixture fx;
    auto state = quiet_state(fx);
    const fs::path file = fx.data_dir().settings_file();
    NotificationCount notified(*state);

    state->set_fullscreen(false);  // the value already present still counts
    state->set_auto_connect(false);
    state->update_settings([](Settings& s) { s.jvm_args = " -Xss2m "; });
    state->set_after_launch(AfterLaunch::Minimize);
    EXPECT_EQ(notified.count, 4);
    EXPECT_FALSE(fs::exists(file));

    ASSERT_TRUE(wait_until([&] { return fs::exists(file); }, 5s));
    const Settings written = Settings::load(file);
    EXPECT_EQ(written, state->settings);
    EXPECT_FALSE(written.auto_connect);
    EXPECT_EQ(written.jvm_args, " -Xss2m ");
    EXPECT_EQ(written.after_launch, AfterLaunch::Minimize);

    // The earlier edits of the burst were never written on their own.
    remove_written(file);
    pump_events(250ms);
    EXPECT_FALSE(fs::exists(file));
}

TEST(SettingsSave, SaveNowWritesOnlyWhenAnEditWasMade) {
    AppFixture fx;
    auto state = quiet_state(fx);
    const fs::path file = fx.data_dir().settings_file();

    state->save_settings_now();
    EXPECT_FALSE(fs::exists(file));

    // Within the debounce: written at once, and the waiting write never comes.
    state->set_fullscreen(true);
    state->save_settings_now();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(Settings::load(file).fullscreen);
    EXPECT_FALSE(state->settings_save_task.valid());
    fs::remove(file);
    pump_events(250ms);
    EXPECT_FALSE(fs::exists(file));
    state->save_settings_now();
    EXPECT_FALSE(fs::exists(file));

    // After the scheduled write: written once more.
    state->set_auto_connect(false);
    ASSERT_TRUE(wait_until([&] { return fs::exists(file); }, 5s));
    remove_written(file);
    state->save_settings_now();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(Settings::load(file).auto_connect);
}

TEST(SettingsSave, AFailedWriteIsLoggedAndTheEditKept) {
    AppFixture fx;
    auto state = quiet_state(fx);
    // The data directory lies under a regular file: it cannot be created.
    std::ofstream(fx.dir / "file") << "x";
    state->core.data_dir.root = fx.dir / "file" / "data";

    log::Capture capture;
    state->set_fullscreen(true);
    ASSERT_TRUE(wait_until([&] { return !capture.find(log::Level::Warn, "unable to save the settings").empty(); }, 5s));
    state->save_settings_now();
    const auto warnings = capture.find(log::Level::Warn, "unable to save the settings");
    ASSERT_EQ(warnings.size(), 2u);
    for (const auto& w : warnings) {
        EXPECT_EQ(w.target, "larkeno_launcher::state");
        ASSERT_NE(w.field("error"), nullptr);
        EXPECT_FALSE(w.field("error")->empty());
    }
    EXPECT_TRUE(state->settings.fullscreen);
}

TEST(SettingsEdit, NormalisedAgainstTheMachinesMemory) {
    AppFixture fx;
    auto state = quiet_state(fx);
    struct Case {
        std::optional<std::uint64_t> total;
        std::uint32_t max_in, min_in;
        std::uint32_t max_out, min_out;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 512, 1024, 1024, 1024},
        {std::nullopt, 100'000, 1024, 100'000, 1024},
        {8192, 16'384, 1024, 8192, 1024},
        {800, 4096, 256, 1024, 512},
        {8192, 2048, 3072, 2048, 2048},
    };
    for (const auto& c : cases) {
        state->total_memory_mb = c.total;
        state->update_settings([&](Settings& s) {
            s.memory_max_mb = c.max_in;
            s.memory_min_mb = c.min_in;
        });
        EXPECT_EQ(state->settings.memory_max_mb, c.max_out) << c.max_in;
        EXPECT_EQ(state->settings.memory_min_mb, c.min_out) << c.min_in;
    }
    state->update_settings([](Settings& s) {
        s.resolution_width = 0;
        s.resolution_height = 720;
    });
    EXPECT_FALSE(state->settings.resolution_width || state->settings.resolution_height);
    state->update_settings([](Settings& s) { s.resolution_width = 1280; });
    EXPECT_EQ(state->settings.resolution_width, 1280u);
    EXPECT_FALSE(state->settings.resolution_height);
}

TEST(SettingsSelection, ServerChoiceDuringALaunch) {
    AppFixture fx;
    fx.api.route("GET", "/api/launcher/v1/news").respond(testkit::Reply::json(R"({"items": []})"));
    Settings settings;
    settings.selected_server = "alpha";
    auto state = quiet_state(fx, settings);
    state->servers = servers::Loaded{{server("alpha"), server("beta")}};
    state->page = Page::Settings;
    state->launch_state = launch::Preparing{};
    NotificationCount notified(*state);

    // Another server: refused outright.
    state->select_server("beta");
    EXPECT_EQ(notified.count, 0);
    EXPECT_EQ(state->page, Page::Settings);
    EXPECT_EQ(state->settings.selected_server, "alpha");
    EXPECT_FALSE(state->settings_save_task.valid());

    // The server already selected: home and its news, without a write.
    state->select_server("alpha");
    EXPECT_EQ(state->page, Page::Home);
    EXPECT_GE(notified.count, 1);
    EXPECT_FALSE(state->settings_save_task.valid());
    ASSERT_TRUE(state->news.contains("alpha"));
    ASSERT_TRUE(wait_until([&] { return std::holds_alternative<news::Loaded>(state->news.at("alpha")); }));

    // Once the launch is over the other server is taken.
    state->launch_state = launch::Idle{};
    state->page = Page::Skin;
    state->select_server("beta");
    EXPECT_EQ(state->settings.selected_server, "beta");
    EXPECT_EQ(state->page, Page::Home);
    EXPECT_TRUE(state->settings_save_task.valid());
    EXPECT_TRUE(state->news.contains("beta"));
}

TEST(SettingsSelection, ServerChosenWhileTheListIsNotLoadedIsStored) {
    AppFixture fx;
    auto state = quiet_state(fx);
    state->page = Page::Settings;
    state->select_server("gamma");
    EXPECT_EQ(state->settings.selected_server, "gamma");
    EXPECT_EQ(state->page, Page::Home);
    EXPECT_TRUE(state->news.empty());
}

TEST(SettingsSelection, ProfileChoiceIsKeyedByTheSelectedServer) {
    AppFixture fx;
    Settings settings;
    settings.selected_server = "gone";
    settings.selected_profiles = {{"beta", "b1"}};
    auto state = quiet_state(fx, settings);

    // Refused while the list is not loaded, and during a launch.
    state->select_profile("a2");
    state->servers = servers::Loaded{{server("alpha", {"a1", "a2"}), server("beta", {"b1"})}};
    state->launch_state = launch::Preparing{};
    state->select_profile("a2");
    EXPECT_EQ(state->settings.selected_profiles, settings.selected_profiles);
    EXPECT_FALSE(state->settings_save_task.valid());

    // "gone" is not offered: the entry goes to the first server, the other stays.
    state->launch_state = launch::Idle{};
    state->page = Page::Settings;
    state->select_profile("a2");
    EXPECT_EQ(state->settings.selected_profiles,
              (std::map<std::string, std::string>{{"alpha", "a2"}, {"beta", "b1"}}));
    EXPECT_EQ(state->selected_profile()->id, "a2");
    EXPECT_EQ(state->page, Page::Settings);
    EXPECT_TRUE(state->settings_save_task.valid());

    state->servers = servers::Loaded{};
    state->select_profile("x");
    EXPECT_FALSE(state->settings.selected_profiles.contains(""));
    EXPECT_EQ(state->settings.selected_profiles.size(), 2u);
}

TEST(SettingsLanguage, OnlyAnotherResolvedLanguageReloadsTheNews) {
    LocaleGuard guard;
    set_current_locale(Locale::French);
    AppFixture fx;
    fx.api.route("GET", "/api/launcher/v1/news").respond(testkit::Reply::json(R"({"items": []})"));
    Settings settings;
    settings.selected_server = "alpha";
    auto state = quiet_state(fx, settings);
    state->servers = servers::Loaded{{server("alpha"), server("beta")}};
    state->news["alpha"] = news::Loaded{};
    state->news["beta"] = news::Loaded{};

    // Same language: written, the news stay and nothing is asked.
    state->set_language(Language::Fr);
    EXPECT_EQ(state->settings.language, Language::Fr);
    EXPECT_EQ(current_locale(), Locale::French);
    EXPECT_EQ(state->news.size(), 2u);
    EXPECT_TRUE(state->settings_save_task.valid());
    EXPECT_TRUE(fx.api.requests("/api/launcher/v1/news").empty());

    // Another language: every server's news go, the selected one's are asked
    // again in the new language, and the views render again.
    NotificationCount notified(*state);
    state->set_language(Language::En);
    EXPECT_EQ(state->settings.language, Language::En);
    EXPECT_EQ(current_locale(), Locale::English);
    EXPECT_FALSE(state->news.contains("beta"));
    ASSERT_TRUE(state->news.contains("alpha"));
    EXPECT_TRUE(std::holds_alternative<news::Loading>(state->news.at("alpha")));
    EXPECT_GE(notified.count, 2);
    ASSERT_TRUE(wait_until([&] { return std::holds_alternative<news::Loaded>(state->news.at("alpha")); }));
    const auto requests = fx.api.requests("/api/launcher/v1/news");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].query.find("locale=en"), std::string::npos) << requests[0].query;
    EXPECT_NE(requests[0].query.find("server=alpha"), std::string::npos) << requests[0].query;
}

TEST(SettingsJava, ThePromptsFirstFileBecomesTheJavaPath) {
    AppFixture fx;
    auto state = quiet_state(fx);
    std::function<void(std::vector<fs::path>)> answer;
    int prompts = 0;
    state->java_file_prompt = [&](std::function<void(std::vector<fs::path>)> reply) {
        ++prompts;
        answer = std::move(reply);
    };

    state->settings.java_path = fs::path("/opt/java/bin/java");
    state->choose_java();
    ASSERT_EQ(prompts, 1);
    answer({});  // cancelled
    EXPECT_EQ(state->settings.java_path, fs::path("/opt/java/bin/java"));
    EXPECT_FALSE(state->settings_save_task.valid());

    state->choose_java();
    answer({fx.dir / "jdk" / "java", fx.dir / "other"});
    EXPECT_EQ(state->settings.java_path, fx.dir / "jdk" / "java");
    EXPECT_TRUE(state->settings_save_task.valid());

    state->reset_java_path();
    EXPECT_FALSE(state->settings.java_path);

    // An answer after the state is gone does nothing.
    state->choose_java();
    state.reset();
    answer({fx.dir / "late"});
}

}  // namespace
}  // namespace larkeno::app
