#include "views/skin_view.h"

namespace larkeno::app {

SkinView::SkinView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    connect(state, &AppState::changed, this, &SkinView::render);
    render();
}

void SkinView::render() {}

}  // namespace larkeno::app
