#pragma once
// Start-up: from a bare process to the open main window.
#include "api.h"
#include "auth/session_store.h"
#include "error.h"
#include "settings.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <string>

namespace larkeno::app {

// The build's version (LARKENO_VERSION of the CMake configuration).
inline constexpr const char* launcher_version = LARKENO_VERSION;

// A start-up failure: what was being done, and why it failed.
struct StartupError {
    std::string context;
    CoreError error;
    // The context, the error's message and each further cause, joined by ": ".
    std::string text() const;
};

// Resolves the data directory, sets up the log file, loads the configuration
// and the settings, builds the core context and runs the GUI application
// until it quits. `argc`/`argv` are handed to Qt.
std::optional<StartupError> run(int& argc, char** argv);

struct WindowOptions {
    QRect bounds;
    QSize minimum_size;
    QString app_id;
};

// The main window's bounds: 1120×720 (each side at most the display's),
// centred on the primary display's available area (the display less the
// taskbar); at (0, 0) without one. The minimum size is
// 980×640, or the window's size on a display too small for that.
WindowOptions main_window_options(std::optional<QRect> primary_display);

class AppState;
class RootView;

struct MainWindow {
    AppState* state;  // owned by the application object
    RootView* window;  // deleted when closed
};

// Applies the palette, creates the application state (which starts its own
// start-up work), makes the quit write pending settings, and opens the main
// window, with the product's icon, on the primary display. The QApplication must exist.
MainWindow open_main_window(auth::SessionStore session_store, api::CoreContext core, Settings settings);

}  // namespace larkeno::app
