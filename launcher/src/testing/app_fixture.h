#pragma once
// What launcher tests share: a loopback community API, a data directory in a
// temporary folder, a core context pointing at both, and waits that keep the
// GUI event loop turning.
#include "api.h"
#include "auth/session_store.h"
#include "i18n.h"
#include "settings.h"
#include "state.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace larkeno::app::testing {

// Processes GUI events, and deletes what was handed to deleteLater, until
// `done()` holds or `timeout` passes; the result of the last `done()`. Widget
// pointers taken before a wait may be gone after it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Processes GUI events, and deletes what was handed to deleteLater, for `duration`.
void pump_events(std::chrono::milliseconds duration);
// Waits until the core's runtime has no work queued or running, then applies
// on the GUI thread every result that work handed over, until both are
// quiet: a check that some answer changed nothing then sees the answer
// handled, however late it came. False when the runtime did not become idle
// within `timeout`.
bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the application's event loop until something quits it, at most
// `limit`; true when it was quit rather than given up on.
bool exec_until_quit(std::chrono::milliseconds limit = std::chrono::seconds(5));

// The process-wide language, restored when a test changed it.
struct LocaleGuard {
    Locale saved = current_locale();
    ~LocaleGuard() { set_current_locale(saved); }
};

struct AppFixture {
    testkit::TempDir dir;
    testkit::HttpServer api;

    AppFixture();

    DataDir data_dir() const;
    // A context whose API is `api`, with no retry waits and the updater off
    // unless `config` says otherwise.
    api::CoreContext context(std::function<void(LauncherConfig&)> edit_config = {}) const;
    // A file session store in the data directory (no Secret Service needed).
    auth::SessionStore file_store() const;
    // A state over `context()` and `file_store()`.
    std::unique_ptr<AppState> make_state(Settings settings = Settings{},
                                         std::function<void(LauncherConfig&)> edit_config = {});
};

}  // namespace larkeno::app::testing
