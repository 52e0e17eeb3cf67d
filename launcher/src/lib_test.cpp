/*
 * Checks where the main window is placed and how it behaves when it closes. The bounds calculation
 * and the maximised area are tested from tables of plain rectangles, without a window. The
 * remaining tests open a real window through open_main_window and compare it with what
 * main_window_options gives for the same screen. Because the application object owns the state and
 * outlives each test, these tests delete the state themselves, after the window that was built on
 * it.
 */
#include "lib.h"

#include "state.h"
#include "testing/app_fixture.h"
#include "views/root_view.h"
#include "views/window_frame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>


namespace larkeno::app {
namespace {

using testing::AppFixture;

// On the full HD display x is 0 + 960 - 560 = 400 and y is 540 - 360 = 180. The small display cuts
// the window to 1024×600, so the minimum height drops from 640 to 600 while the minimum width
// stays 980.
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

// The last two numbers of an Area are its right and bottom edges, not a size: with a taskbar on
// the left and top, {2, 2, 1920, 1040} moves only the near edges. Each named edge gives up two
// pixels.
TEST(MaximisedAreaTest, EdgesWhereATaskbarHidesStayFree) {
    const frame::Area work{0, 0, 1920, 1040};
    const struct {
        unsigned edges;
        frame::Area area;
    } cases[] = {
        {0, work},
        {frame::EdgeBottom, {0, 0, 1920, 1038}},
        {frame::EdgeLeft | frame::EdgeTop, {2, 2, 1920, 1040}},
        {frame::EdgeRight, {0, 0, 1918, 1040}},
    };
    for (const auto& c : cases) EXPECT_EQ(frame::maximised_area(work, c.edges), c.area) << c.edges;
}

#ifdef _WIN32
// Run by the test command under the Windows platform plugin on a screen
// whose work area leaves a taskbar strip at the bottom: 1280×720 less 48
// pixels, a 1920×1080 laptop at 150 %.
TEST(OpenMainWindowTest, FitsAndIsCentredInTheAreaAboveTheTaskbar) {
    if (QGuiApplication::platformName() != "windows") GTEST_SKIP() << "needs the Windows platform plugin";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect display = screen->geometry();
    const QRect available = screen->availableGeometry();
    // Without a taskbar strip both rectangles agree, and the test could not tell which of them the
    // window was sized to.
    if (available == display) GTEST_SKIP() << "the screen has no taskbar";

    AppFixture fx;
    MainWindow main = open_main_window(fx.file_store(), fx.context(), Settings{});
    ASSERT_TRUE(main.window);
    testing::settle();
    const QRect frame = main.window->frameGeometry();
    EXPECT_EQ(frame, main_window_options(available).bounds);
    EXPECT_TRUE(available.contains(frame)) << "the window reaches under the taskbar";
    // Halving odd heights in whole numbers can shift the centre, hence the tolerance of one pixel.
    EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 1) << "not centred above the taskbar";
    delete main.window;
    delete main.state;
}
#endif

TEST(OpenMainWindowTest, OpensOnThePrimaryDisplayAndWritesPendingSettingsWhenClosed) {
    AppFixture fx;
    const Settings loaded;
    MainWindow main = open_main_window(fx.file_store(), fx.context(), loaded);
    // The window deletes itself on closing; the QPointer then turns null, where the raw pointer
    // would dangle.
    QPointer<RootView> window = main.window;
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Larkeno Launcher");
    const WindowOptions options = main_window_options(QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(window->geometry(), options.bounds);
    EXPECT_FALSE(window->windowIcon().isNull()) << "the window shows the product's icon";
    EXPECT_EQ(window->minimumSize(), options.minimum_size);
    window->resize(100, 100);
    EXPECT_EQ(window->size(), options.minimum_size);

    // A settings change made just before the window closes is still written
    // when the application quits.
    const auto settings_file = fx.data_dir().settings_file();
    // The close has to happen inside the event loop, so it is queued here and runs once
    // exec_until_quit starts. The lambda's references stay valid because that call returns before
    // the locals go.
    QTimer::singleShot(0, main.state, [&] {
        main.state->set_fullscreen(!loaded.fullscreen);
        window->close();
    });
    EXPECT_TRUE(testing::exec_until_quit()) << "closing the last window did not quit";
    EXPECT_FALSE(window) << "the window is deleted when closed";
    ASSERT_TRUE(std::filesystem::exists(settings_file));
    // The expected value is the opposite of the one loaded, so a file holding the old setting
    // would not pass.
    EXPECT_EQ(Settings::load(settings_file).fullscreen, !loaded.fullscreen);
    delete main.state;
}

}  // namespace
}  // namespace larkeno::app
