#include "state.h"

namespace larkeno::app {

void AppState::launch(LaunchMode) {}
void AppState::cancel_launch() {}
void AppState::set_launch_state(LaunchState) {}

}  // namespace larkeno::app
