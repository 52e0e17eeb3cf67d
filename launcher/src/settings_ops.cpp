#include "state.h"

namespace larkeno::app {

void AppState::update_settings(Settings) {}
void AppState::reset_java_path() {}
void AppState::set_fullscreen(bool) {}
void AppState::set_auto_connect(bool) {}
void AppState::set_after_launch(AfterLaunch) {}
void AppState::select_server(const std::string&) {}
void AppState::select_profile(const std::string&) {}
void AppState::set_language(Language) {}
void AppState::choose_java() {}
void AppState::save_settings_now() {}

}  // namespace larkeno::app
