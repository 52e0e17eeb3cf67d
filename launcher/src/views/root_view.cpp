#include "views/root_view.h"

namespace larkeno::app {

RootView::RootView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    connect(state, &AppState::changed, this, &RootView::render);
    render();
}

void RootView::render() {}

}  // namespace larkeno::app
