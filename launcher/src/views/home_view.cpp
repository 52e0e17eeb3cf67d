#include "views/home_view.h"

namespace larkeno::app {

HomeView::HomeView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    connect(state, &AppState::changed, this, &HomeView::render);
    render();
}

void HomeView::render() {}

}  // namespace larkeno::app
