// The whole window measured as a player sees it, at the default size and at
// the smallest one, in English and in French: no text cut, nothing drawn over
// something else, nothing cut off by a frame. With LARKENO_SCREENSHOT_DIR set
// (the test command runs these tests under Xvfb with it), each case is also
// saved there as a PNG.
#include "i18n.h"
#include "launch_stage.h"
#include "testing/app_fixture.h"
#include "testing/layout_check.h"
#include "testing/picture.h"
#include "testing/theme_scope.h"
#include "testing/widgets.h"
#include "views/root_view.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace larkeno::app {
namespace {

using testing::AppFixture;

// A signed-in account with four servers of four profiles, news with
// pictures, and a profile whose description runs over two lines.
void sign_in_with_content(AppState& state) {
    state.session = session::SignedIn{"token", api::User{"u1", "Alexandrine_Delacroix", "uuid", {}, std::nullopt}};
    std::vector<api::GameServer> list;
    int seed = 0;
    for (int i = 0; i < 4; ++i) {
        api::GameServer server;
        server.id = "s" + std::to_string(i);
        server.name = i == 0 ? "Survie Larkeno" : "Server " + std::to_string(i + 1);
        server.logo_url = "https://cdn.larkeno.example/logos/" + server.id + ".png";
        state.images[*server.logo_url] = testing::gradient_picture(256, 256, ++seed);
        for (int j = 0; j < 4; ++j) {
            api::Profile profile;
            profile.id = server.id + "-p" + std::to_string(j);
            profile.name = j == 0 ? "Survie 1.21" : "Profile " + std::to_string(j + 1);
            profile.channel = j == 0 ? "release" : j == 1 ? "beta" : j == 2 ? "dev" : "event";
            profile.description =
                "A world for the whole community, with weekly events, a shop and a market run by the players. "
                "Reset planned for spring.";
            profile.minecraft.version = "1.21.1";
            profile.loader.version = "0.16.9";
            profile.image_url = "https://cdn.larkeno.example/images/" + profile.id + ".jpg";
            state.images[*profile.image_url] = testing::gradient_picture(1280, 720, ++seed);
            server.profiles.push_back(profile);
        }
        list.push_back(server);
    }
    state.servers = servers::Loaded{list};
    std::vector<api::NewsItem> items;
    for (int i = 0; i < 4; ++i) {
        api::NewsItem item;
        item.id = "n" + std::to_string(i);
        item.title = "Patch notes " + std::to_string(i + 1) + ": new dungeons and a faster spawn for everyone";
        item.excerpt = "What changes this week on the server, and what is planned for the next community event.";
        item.url = "https://larkeno.example/news/" + item.id;
        item.image_url = "https://cdn.larkeno.example/news/" + item.id + ".jpg";
        item.published_at = std::chrono::sys_days{std::chrono::year{2025} / 3 / (i + 1)};
        state.images[*item.image_url] = testing::gradient_picture(800, 450, ++seed);
        items.push_back(item);
    }
    state.news["s0"] = news::Loaded{items};
}

struct Scene {
    const char* name;
    std::function<void(AppState&)> set;
};

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        {"login-code",
         [](AppState& s) {
             api::DeviceAuthorization code;
             code.user_code = "WDJBMJHT";
             code.verification_uri = "https://larkeno.example/device";
             s.session = session::AwaitingAuthorization{code};
         }},
        {"login-signed-out",
         [](AppState& s) { s.session = session::SignedOut{t("error.network"), true}; }},
        {"home-launch",
         [](AppState& s) {
             sign_in_with_content(s);
             s.remote_config.maintenance = api::Maintenance{true, "Back at 18:00 after the weekly restart."};
             s.launch_state = launch::Preparing{false, {52'000'000, 180'000'000, stage_number(LaunchStage::Mods)}};
         }},
        {"home-error",
         [](AppState& s) {
             sign_in_with_content(s);
             s.remote_config.min_launcher_version = "9.0.0";
             s.launch_state = launch::Failed{t("error.integrity")};
         }},
        {"skin",
         [](AppState& s) {
             sign_in_with_content(s);
             s.page = Page::Skin;
         }},
        {"settings",
         [](AppState& s) {
             sign_in_with_content(s);
             s.page = Page::Settings;
             s.settings.jvm_args = "-Dname=\"open";
             s.launch_notice = Notice{t("launch.verified"), NoticeKind::Success};
             s.update_status = UpdateStatus{UpdateStatusKind::Available, "0.2.0"};
         }},
    };
    return all;
}

struct Case {
    QSize size;
    Locale locale;
};

std::string case_name(const Scene& scene, const Case& c) {
    return std::string(scene.name) + "-" + std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
           (c.locale == Locale::English ? "-en" : "-fr");
}

TEST(LayoutTest, NoTextCutAndNothingOverlapsAtBothSizesInBothLanguages) {
#ifdef _WIN32
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "Qt's offscreen platform on Windows has no fonts: every glyph is a box as wide as it is high";
#endif
    testing::ThemeScope theme;
    const Locale saved = current_locale();
    const QString screenshots = qEnvironmentVariable("LARKENO_SCREENSHOT_DIR");
    if (!screenshots.isEmpty()) QDir().mkpath(screenshots);
    const Case cases[] = {{{1120, 720}, Locale::English},
                          {{1120, 720}, Locale::French},
                          {{980, 640}, Locale::English},
                          {{980, 640}, Locale::French}};
    for (const Scene& scene : scenes()) {
        for (const Case& c : cases) {
            const std::string name = case_name(scene, c);
            SCOPED_TRACE(name);
            AppFixture fx;
            auto state = fx.make_state();
            state->session_task.reset();
            set_current_locale(c.locale);
            scene.set(*state);
            // The window as Windows shows it: the launcher's own header and frame.
            RootView window(state.get(), RootView::Frame::Own);
            window.resize(c.size);
            window.show();
            state->notify();
            testing::settle();
            ASSERT_EQ(window.size(), c.size);

            for (const std::string& fault : testing::layout_faults(&window)) ADD_FAILURE() << fault;

            // The sign-in code: whole, at its full height, and on screen.
            if (auto* code = testing::shown_child<QLabel>(&window, "code")) {
                EXPECT_GE(code->height(), code->sizeHint().height());
                EXPECT_EQ(code->visibleRegion().boundingRect(), code->rect());
            }
            if (!screenshots.isEmpty()) {
                EXPECT_TRUE(window.grab().save(screenshots + "/" + QString::fromStdString(name) + ".png"));
            }
        }
    }
    set_current_locale(saved);
}

}  // namespace
}  // namespace larkeno::app
