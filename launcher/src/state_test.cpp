#include "state.h"

#include "testing/app_fixture.h"

#include <gtest/gtest.h>

namespace larkeno::app {
namespace {

using testing::AppFixture;

TEST(AppStateTest, ConstructionNormalisesTheSettingsAndKeepsTheConfiguredLinks) {
    AppFixture fx;
    Settings settings;
    settings.memory_max_mb = 512;
    settings.memory_min_mb = 900;
    auto state = fx.make_state(settings);
    EXPECT_EQ(state->settings.memory_max_mb, 1024u);
    EXPECT_EQ(state->settings.memory_min_mb, 900u);
    EXPECT_EQ(state->page, Page::Home);
    EXPECT_TRUE(std::holds_alternative<servers::Loading>(state->servers));
    ASSERT_EQ(state->remote_config.socials.size(), state->core.config.links.socials.size());
}

}  // namespace
}  // namespace larkeno::app
