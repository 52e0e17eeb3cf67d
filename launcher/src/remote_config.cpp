#include "state.h"

namespace larkeno::app {

void AppState::load_remote_config() {}
void AppState::report_launcher_start() {}
bool AppState::update_required() const { return false; }

}  // namespace larkeno::app
