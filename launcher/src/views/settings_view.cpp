#include "views/settings_view.h"

namespace larkeno::app {

SettingsView::SettingsView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    connect(state, &AppState::changed, this, &SettingsView::render);
    render();
}

void SettingsView::render() {}

}  // namespace larkeno::app
