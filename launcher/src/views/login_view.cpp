#include "views/login_view.h"

namespace larkeno::app {

LoginView::LoginView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    connect(state, &AppState::changed, this, &LoginView::render);
    render();
}

void LoginView::render() {}

}  // namespace larkeno::app
