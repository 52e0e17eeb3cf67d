#include "state.h"

#include "settings.h"

namespace larkeno::app {

AppState::AppState(api::CoreContext core_context, auth::SessionStore store, Settings loaded, QObject* parent)
    : QObject(parent), core(std::move(core_context)), session_store(std::move(store)), settings(std::move(loaded)) {
    total_memory_mb = total_memory_mib();
    settings.normalize(total_memory_mb);
    remote_config.socials = core.config.links.socials;
    restore_session();
    load_remote_config();
    report_launcher_start();
    check_for_update(false);
}

// Dropping the task slots cancels their work; detached tasks find the state
// gone and drop their results.
AppState::~AppState() = default;

void AppState::open_page(Page shown) {
    page = shown;
    notify(Topic::Page);
}

}  // namespace larkeno::app
