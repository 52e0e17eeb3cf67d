#include "state.h"

#include "testing/app_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace larkeno::app {
namespace {

using testing::AppFixture;

TEST(AppStateTest, StartsRestoringOnTheHomePageWithTheConfiguredLinks) {
    AppFixture fx;
    auto state = fx.make_state(Settings{}, [](LauncherConfig& config) {
        config.links.socials = {SocialLink{"discord", "https://discord.example/larkeno", "Discord"},
                                SocialLink{"youtube", "https://youtube.example/larkeno", std::nullopt}};
    });
    // Nothing has been applied yet: no event was processed since construction.
    EXPECT_TRUE(std::holds_alternative<session::Restoring>(state->session));
    EXPECT_TRUE(state->session_task.valid());
    EXPECT_TRUE(std::holds_alternative<servers::Loading>(state->servers));
    EXPECT_TRUE(std::holds_alternative<launch::Idle>(state->launch_state));
    EXPECT_EQ(state->page, Page::Home);
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Disabled);  // the fixture's updater is off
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
        EXPECT_EQ(state->total_memory_mb, total_memory_mib());
    }
}

}  // namespace
}  // namespace larkeno::app
