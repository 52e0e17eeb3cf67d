#include "lib.h"

#include "assets.h"
#include "config.h"
#include "data_dir.h"
#include "embedded.h"
#include "i18n.h"
#include "install_id.h"
#include "log.h"
#include "logging.h"
#include "runtime_bridge.h"
#include "state.h"
#include "theme.h"
#include "updater.h"
#include "views/root_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <memory>

namespace larkeno::app {

std::string StartupError::text() const {
    std::string out = context + ": " + error.message();
    if (auto source = error.source()) out += ": " + *source;
    return out;
}

WindowOptions main_window_options(std::optional<QRect> display) {
    WindowOptions options;
    options.app_id = QStringLiteral("com.larkeno.launcher");
    if (!display) {
        options.bounds = QRect(0, 0, 1120, 720);
    } else {
        const int width = std::min(1120, display->width());
        const int height = std::min(720, display->height());
        const int x = display->x() + display->width() / 2 - width / 2;
        const int y = display->y() + display->height() / 2 - height / 2;
        options.bounds = QRect(x, y, width, height);
    }
    // A minimum above the display's size would push the window off it.
    options.minimum_size = QSize(980, 640).boundedTo(options.bounds.size());
    return options;
}

MainWindow open_main_window(auth::SessionStore session_store, api::CoreContext core, Settings settings) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    apply_theme(*app);
    QApplication::setQuitOnLastWindowClosed(true);

    auto* state = new AppState(std::move(core), std::move(session_store), std::move(settings), app);
    // Whatever ends the run loop, a pending settings write is made first,
    // here on the GUI thread, so that no quit waits for a background task.
    QObject::connect(app, &QCoreApplication::aboutToQuit, state, [state] { state->save_settings_now(); });

    // The display less the taskbar and the docked bars: a window sized to
    // the whole display would have its bottom row under the taskbar.
    std::optional<QRect> display;
    if (QScreen* screen = QGuiApplication::primaryScreen()) display = screen->availableGeometry();
    const WindowOptions options = main_window_options(display);
    QGuiApplication::setDesktopFileName(options.app_id);

    // On Windows the root view draws the window's frame (its header is the
    // title bar); elsewhere the window keeps the system's title bar. Showing
    // a window cannot fail in a way Qt reports: there is no "unable to open"
    // path to log.
    auto* window = new RootView(state);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Larkeno Launcher"));
    if (auto logo = Assets::load(QStringLiteral("images/logo.png")); logo && *logo) {
        QPixmap pixmap;
        if (pixmap.loadFromData(**logo, "PNG")) window->setWindowIcon(QIcon(pixmap));
    }
    window->setMinimumSize(options.minimum_size);
    window->setGeometry(options.bounds);
    window->show();
    return {state, window};
}

std::optional<StartupError> run(int& argc, char** argv) {
    // Until the log file is open there is nowhere to log to.
    drop_all_log_events();
    auto data_dir = DataDir::resolve();
    if (!data_dir) return StartupError{"unable to locate the data directory", data_dir.error()};

    setup_logging(data_dir->logs_dir());
    log::info("larkeno_launcher", "starting",
              {{"version", launcher_version}, {"data", path_display(data_dir->root)}});

    update::remove_leftovers();

    auto config = LauncherConfig::load();
    if (!config) return StartupError{"invalid launcher configuration", config.error()};

    Settings settings = Settings::load(data_dir->settings_file());
    set_current_locale(resolve_locale(settings.language));

    auto core = api::CoreContext::create(std::move(*config), *data_dir);
    if (!core) return StartupError{"unable to initialize networking", core.error()};
    core->api.install_id = load_or_create_install_id(*data_dir);

    auto store = auth::SessionStore::create(core->data_dir);

    QApplication app(argc, argv);
    register_embedded_resources();
    QApplication::setApplicationName(QStringLiteral("Larkeno Launcher"));
    GuiExecutor executor;
    open_main_window(std::move(store), std::move(*core), std::move(settings));
    QApplication::exec();
    return std::nullopt;
}

}  // namespace larkeno::app
