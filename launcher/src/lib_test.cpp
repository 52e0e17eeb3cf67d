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

#ifdef _WIN32
#include <windows.h>
#endif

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
// The work area is the display less the taskbar. Wine's virtual desktop has
// none: a strip along the bottom is taken from the work area here, as a
// taskbar would, and given back afterwards.
class WorkArea {
public:
    explicit WorkArea(RECT area) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &before_, 0);
        set(area);
    }
    ~WorkArea() { set(before_); }
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

private:
    static void set(RECT area) {
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &area, SPIF_SENDCHANGE);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect wanted(area.left, area.top, area.right - area.left, area.bottom - area.top);
        testing::wait_until([&] { return screen->availableGeometry() == wanted; });
    }
    RECT before_{};
};

TEST(OpenMainWindowTest, FitsAndIsCentredInTheAreaAboveTheTaskbar) {
    if (QGuiApplication::platformName() != "windows") GTEST_SKIP() << "needs the Windows platform plugin";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect display = screen->geometry();
    // A taskbar that leaves less height than the window's own.
    const RECT taskbar_above{display.left(), display.top(), display.right() + 1, display.top() + 660};
    WorkArea work_area(taskbar_above);
    ASSERT_EQ(screen->availableGeometry(), QRect(display.left(), display.top(), display.width(), 660))
        << "the system did not take the work area";

    AppFixture fx;
    MainWindow main = open_main_window(fx.file_store(), fx.context(), Settings{});
    QPointer<RootView> window = main.window;
    ASSERT_TRUE(window);
    testing::settle();
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(frame.height(), 660);
    EXPECT_EQ(frame.top(), display.top());
    EXPECT_EQ(frame.center().x(), display.center().x());
    EXPECT_TRUE(screen->availableGeometry().contains(frame)) << "the window reaches under the taskbar";
    delete main.window;
    delete main.state;
}
#endif

TEST(OpenMainWindowTest, OpensOnThePrimaryDisplayAndWritesPendingSettingsWhenClosed) {
    AppFixture fx;
    const Settings loaded;
    MainWindow main = open_main_window(fx.file_store(), fx.context(), loaded);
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
