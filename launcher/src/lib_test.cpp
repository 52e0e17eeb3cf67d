#include "lib.h"

#include "state.h"
#include "testing/app_fixture.h"
#include "views/root_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

namespace larkeno::app {
namespace {

using testing::AppFixture;

TEST(MainWindowOptionsTest, CentredOnThePrimaryDisplayAndNeverLargerThanIt) {
    struct Case {
        const char* name;
        std::optional<QRect> display;
        QRect bounds;
        QSize minimum;
    };
    const Case cases[] = {
        {"small display", QRect(0, 0, 1024, 600), QRect(0, 0, 1024, 600), QSize(980, 600)},
        {"full HD", QRect(0, 0, 1920, 1080), QRect(400, 180, 1120, 720), QSize(980, 640)},
        {"display right of another", QRect(1920, 0, 1920, 1080), QRect(2320, 180, 1120, 720), QSize(980, 640)},
        {"no display", std::nullopt, QRect(0, 0, 1120, 720), QSize(980, 640)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowOptions options = main_window_options(c.display);
        EXPECT_EQ(options.bounds, c.bounds);
        EXPECT_EQ(options.minimum_size, c.minimum);
        EXPECT_EQ(options.app_id, "com.larkeno.launcher");
    }
}

TEST(OpenMainWindowTest, OpensOnThePrimaryDisplayAndWritesPendingSettingsWhenClosed) {
    AppFixture fx;
    const Settings loaded;
    MainWindow main = open_main_window(fx.file_store(), fx.context(), loaded);
    QPointer<RootView> window = main.window;
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Larkeno Launcher");
    const WindowOptions options = main_window_options(QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(window->geometry(), options.bounds);
    EXPECT_EQ(window->minimumSize(), options.minimum_size);
    window->resize(100, 100);
    EXPECT_EQ(window->size(), options.minimum_size);

    // A settings change made just before the window closes is still written
    // when the application quits.
    const auto settings_file = fx.data_dir().settings_file();
    QTimer::singleShot(0, main.state, [&] {
        main.state->set_fullscreen(!loaded.fullscreen);
        window->close();
    });
    EXPECT_TRUE(testing::exec_until_quit()) << "closing the last window did not quit";
    EXPECT_FALSE(window) << "the window is deleted when closed";
    ASSERT_TRUE(std::filesystem::exists(settings_file));
    EXPECT_EQ(Settings::load(settings_file).fullscreen, !loaded.fullscreen);
    delete main.state;
}

}  // namespace
}  // namespace larkeno::app
