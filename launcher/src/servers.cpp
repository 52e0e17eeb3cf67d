#include "state.h"

namespace larkeno::app {

void AppState::load_profiles() {}
void AppState::load_news() {}
void AppState::load_image(const std::string&) {}

const api::GameServer* AppState::selected_server() const { return nullptr; }
const api::Profile* AppState::selected_profile() const { return nullptr; }
const NewsState* AppState::selected_news() const { return nullptr; }

}  // namespace larkeno::app
