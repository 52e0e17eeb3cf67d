/*
 * Builds real AppState objects through AppFixture and checks what construction leaves behind and
 * how shown messages react to a language change. The constructor starts background work, but its
 * results are applied only while the GUI thread processes events. The first two tests never turn
 * the event loop, so they read exactly what the constructor set. The last one turns it through
 * wait_until, with a RootView attached, until an answer has become visible text.
 */
#include "state.h"

#include "i18n.h"
#include "testing/app_fixture.h"
#include "testing/poll_clock.h"
#include "testing/widgets.h"
#include "views/root_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace larkeno::app {
namespace {

using testing::AppFixture;
using testing::wait_until;
using testkit::Reply;

TEST(AppStateTest, StartsRestoringOnTheHomePageWithTheConfiguredLinks) {
    AppFixture fx;
    auto state = fx.make_state(Settings{}, [](LauncherConfig& config) {
        config.links.socials = {SocialLink{"discord", "https://discord.example/larkeno", "Discord"},
                                SocialLink{"youtube", "https://youtube.example/larkeno", std::nullopt}};
    });
    // Nothing has been applied yet: no event was processed since construction.
    EXPECT_TRUE(std::holds_alternative<session::Restoring>(state->session));
    // Restoring is also the field's initial value, so the valid task is what shows that the
    // constructor began the restore.
    EXPECT_TRUE(state->session_task.valid());
    EXPECT_TRUE(std::holds_alternative<servers::Loading>(state->servers));
    EXPECT_TRUE(std::holds_alternative<launch::Idle>(state->launch_state));
    EXPECT_EQ(state->page, Page::Home);
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Disabled);  // the fixture's updater is off
    // An assertion, because the lines below index both entries. The links are here already since
    // the constructor copies them from the configuration before it asks for the remote one.
    ASSERT_EQ(state->remote_config.socials.size(), 2u);
    EXPECT_EQ(state->remote_config.socials[0].id, "discord");
    EXPECT_EQ(state->remote_config.socials[0].label, "Discord");
    EXPECT_EQ(state->remote_config.socials[1].url, "https://youtube.example/larkeno");
    EXPECT_FALSE(state->remote_config.socials[1].label);
    EXPECT_FALSE(state->remote_config.maintenance);
    EXPECT_FALSE(state->remote_config.min_launcher_version);
    EXPECT_TRUE(state->news.empty());
    EXPECT_TRUE(state->images.empty() && state->requested_images.empty() && state->failed_images.empty());
    EXPECT_FALSE(state->launch_notice || state->picked_skin || state->skin_notice || state->pending_update);
    EXPECT_EQ(state->skin_model, api::SkinVariant::Classic);
    EXPECT_FALSE(state->skin_busy);
}

TEST(AppStateTest, ConstructionNormalisesTheStoredMemory) {
    // The first case also fixes the order of the bounds: 512/900 raises the maximum to 1024 first,
    // so 900 still fits. Capping the minimum first would give 512.
    struct Case {
        std::uint32_t max, min;
        std::uint32_t expected_max, expected_min;
    };
    // Sizes well below any test machine's memory, so that only the fixed bounds apply.
    const std::vector<Case> cases = {
        {512, 900, 1024, 900},     // the maximum is raised to 1024 MiB
        {2048, 3000, 2048, 2048},  // a minimum above the maximum becomes the maximum
        {2048, 100, 2048, 512},    // the minimum is at least 512 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + "/" + std::to_string(c.min));
        AppFixture fx;
        Settings settings;
        settings.memory_max_mb = c.max;
        settings.memory_min_mb = c.min;
        auto state = fx.make_state(settings);
        EXPECT_EQ(state->settings.memory_max_mb, c.expected_max);
        EXPECT_EQ(state->settings.memory_min_mb, c.expected_min);
        // Both sides are optional, so this also holds where the memory size cannot be read.
        EXPECT_EQ(state->total_memory_mb, total_memory_mib());
    }
}

// A message made in French by a real operation is shown in English as soon as
// the language is switched, on the page that shows it.
TEST(AppStateTest, EveryShownMessageFollowsALanguageChange) {
    // `serve` runs before the state exists, because construction already sends requests; `act`
    // runs once the view is shown. Either may be empty, but `text` is called for every row, once
    // per language.
    struct Row {
        const char* name;
        bool signed_in;  // by hand, so that no restore answer interferes
        Page page;
        std::function<void(AppFixture&)> serve;  // the community API's answers
        std::function<void(AppState&, AppFixture&)> act;  // what makes the message
        std::function<QString()> text;  // the message in the current language
    };
    const std::vector<Row> rows = {
        {"sign-in notice: the stored token refused", false, Page::Home,
         [](AppFixture& fx) {
             // Saved in the same file store that make_state hands to the state, so the restore
             // finds this token and meets the 401.
             ASSERT_TRUE(fx.file_store().save("tok-1").ok());
             fx.api.route("GET", "/api/launcher/v1/me").respond(Reply::status_only(401));
         },
         {}, [] { return t("login.session_expired"); }},
        {"sign-in notice: the sign-in denied", false, Page::Home,
         [](AppFixture& fx) {
             fx.api.route("POST", "/api/auth/device/code")
                 .respond(Reply::json(R"({"device_code":"dc-1","user_code":"ABCD1234","verification_uri":")" +
                                      fx.api.url("/activate") + R"(","expires_in":600,"interval":5})"));
             fx.api.route("POST", "/api/auth/device/token").respond(Reply::json(R"({"error":"access_denied"})", 400));
         },
         [](AppState& state, AppFixture&) {
             // With no stored token the restore ends signed out. Waiting for that keeps its result
             // from landing on the sign-in started below.
             ASSERT_TRUE(wait_until([&] { return std::holds_alternative<session::SignedOut>(state.session); }));
             state.open_browser = [](const QString&) {};
             // Must be set before sign_in, which copies the clock when it starts.
             state.sign_in_clock = testing::TestClock().clock();
             state.sign_in();
         },
         [] { return t("login.denied"); }},
        {"skin notice", true, Page::Skin, {},
         [](AppState& state, AppFixture& fx) {
             const std::filesystem::path file = fx.dir / "not-a-skin.png";
             // The temporary stream closes at the end of this statement, so the text is on disk
             // before the file is loaded.
             std::ofstream(file) << "not a PNG";
             state.load_skin_file(file);
         },
         [] { return t("skin.invalid"); }},
        {"server-list error", true, Page::Home,
         [](AppFixture& fx) { fx.api.route("GET", "/api/launcher/v1/servers").respond(Reply::status_only(500)); },
         [](AppState& state, AppFixture&) { state.load_profiles(); }, [] { return t("error.server"); }},
        {"update status", true, Page::Settings, {}, {}, [] { return t("update.disabled"); }},
    };
    testing::LocaleGuard guard;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_current_locale(Locale::French);
        AppFixture fx;
        if (row.serve) row.serve(fx);
        Settings settings;
        settings.language = Language::Fr;
        auto state = fx.make_state(settings);
        if (row.signed_in) {
            // Cancels the restore before any event is processed; its result would otherwise
            // replace the account set by hand.
            state->session_task.reset();
            state->session = session::SignedIn{"tok-1", api::User{"u1", "Ana", "uuid", {}, std::nullopt}};
        }
        state->page = row.page;
        // Declared after the state it points to, so it is destroyed first.
        RootView view(state.get(), RootView::Frame::System);
        view.resize(1120, 720);
        view.show();
        // The fields above were assigned directly, which emits no change signal.
        state->notify();
        if (row.act) row.act(*state, fx);

        const QString french = row.text();
        // Stops the row here if the French text never appears; its absence after the switch would
        // then prove nothing.
        ASSERT_TRUE(wait_until([&] { return testing::shows_text(&view, french); })) << french.toStdString();
        // No event is processed between this call and the checks, so the visible texts must change
        // within the call itself.
        state->set_language(Language::En);
        ASSERT_EQ(current_locale(), Locale::English);
        const QString english = row.text();
        // With equal translations the two checks below could not both hold.
        ASSERT_NE(english, french);
        EXPECT_TRUE(testing::shows_text(&view, english)) << english.toStdString();
        EXPECT_FALSE(testing::shows_text(&view, french)) << french.toStdString();
    }
}

}  // namespace
}  // namespace larkeno::app
