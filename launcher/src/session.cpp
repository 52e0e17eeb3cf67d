#include "state.h"

namespace larkeno::app {

void AppState::restore_session() {}
void AppState::sign_in() {}
void AppState::cancel_sign_in() {}
void AppState::sign_out() {}
void AppState::end_session(std::optional<QString>) {}
void AppState::set_signed_in(std::string, api::User) {}

const std::string* AppState::session_token() const {
    const auto* signed_in = std::get_if<session::SignedIn>(&session);
    return signed_in ? &signed_in->token : nullptr;
}

}  // namespace larkeno::app
