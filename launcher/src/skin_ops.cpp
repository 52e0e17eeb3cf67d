#include "state.h"

namespace larkeno::app {

void AppState::choose_skin_file() {}
void AppState::load_skin_file(std::filesystem::path) {}
void AppState::discard_skin_file() {}
void AppState::upload_skin() {}
void AppState::remove_skin() {}
void AppState::load_current_skin() {}
void AppState::skin_request_failed(const CoreError&) {}
void AppState::set_skin_model(api::SkinVariant) {}

}  // namespace larkeno::app
