#include "state.h"

namespace larkeno::app {

void AppState::check_for_update(bool) {}
void AppState::install_update() {}

}  // namespace larkeno::app
